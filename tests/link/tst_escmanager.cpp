// The ESC manager: ids, the list and its signals, the active ESC, relays, removal while other operations
// wait on the same ESC, several ESCs at once, and shut-down.
#include "escmanager.h"
#include "escrig.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A manager of its own per test; the process-wide instance is not touched.
struct Fixture {
    // Each test gets a fresh manager, so ids start again at 1 and no ESC is left over from an
    // earlier test.
    std::unique_ptr<EscManager> mgr{new EscManager};
    // The manager is reset before the flush, so objects that its destructor schedules with
    // deleteLater are also deleted before the next test starts.
    ~Fixture()
    {
        mgr.reset();
        testsupport::flushDeferredDeletes();
    }
};

// The link is created without a parent. connectEscLink takes it when it accepts; in
// connectEscLinkRules the refused link is deleted by the test itself.
DravikSerialLink* linkTo(const SimulatedEsc& sim)
{
    auto* link = new DravikSerialLink;
    link->setPortName(sim.portName());
    return link;
}

QList<int> ids(const QList<Dravik*>& list)
{
    QList<int> out;
    for (Dravik* e : list)
        out.append(e->getId());
    return out;
}

} // namespace

class TestEscManager : public QObject
{
    Q_OBJECT

private slots:
    void idsAreNeverReused();
    void addEmitsAddedThenList();
    void removingActiveEsc();
    void setActiveEscAlwaysEmits();
    void connectEscLinkRules();
    void relaysNameAndVersionInOrder();
    void relayIgnoresForeignSender();
    void twoEscsEachRelayTheirOwnTelemetry();
    void removalDuringDisconnectWaitsForIt();
    void shutdownStopsRunningMotor();
    void instanceIsSingle();
};

// Ids come from a counter that removal never rewinds: after 1, 2, 3 and removing 2, the next add
// gets 4. getEsc looks up by id, not position, so getEsc(2) is null while getEsc(3) still returns
// e3, and id 0 is never assigned.
void TestEscManager::idsAreNeverReused()
{
    Fixture f;
    Dravik* e1 = f.mgr->addEsc();
    Dravik* e2 = f.mgr->addEsc();
    Dravik* e3 = f.mgr->addEsc();
    QCOMPARE(ids(f.mgr->escList()), (QList<int>{1, 2, 3}));
    f.mgr->removeEsc(e2);
    Dravik* e4 = f.mgr->addEsc();
    QCOMPARE(e4->getId(), 4);
    QCOMPARE(f.mgr->escList(), (QList<Dravik*>{e1, e3, e4}));
    QCOMPARE(f.mgr->getEsc(0), nullptr);
    QCOMPARE(f.mgr->getEsc(2), nullptr);
    QCOMPARE(f.mgr->getEsc(3), e3);
    // The default name holds the id and a marker for an ESC added without a link.
    QCOMPARE(e3->getName(), QStringLiteral("ESC 3 [no link]"));
}

void TestEscManager::addEmitsAddedThenList()
{
    Fixture f;
    QStringList order;
    connect(f.mgr.get(), &EscManager::escAdded, this,
            [&](Dravik* e) { order << QStringLiteral("added:%1").arg(e->getId()); });
    connect(f.mgr.get(), &EscManager::escListChanged, this,
            [&](const QList<Dravik*>& l) { order << QStringLiteral("list:%1").arg(l.size()); });
    f.mgr->addEsc();
    f.mgr->addEsc();
    // For each add, escAdded comes before escListChanged, and the list signal carries the new
    // size.
    QCOMPARE(order, (QStringList{"added:1", "list:1", "added:2", "list:2"}));
}

void TestEscManager::removingActiveEsc()
{
    Fixture f;
    Dravik* e1 = f.mgr->addEsc();
    Dravik* e2 = f.mgr->addEsc();
    f.mgr->setActiveEsc(e2);
    QStringList order;
    connect(f.mgr.get(), &EscManager::activeEscChanged, this,
            [&](int o, int n) { order << QStringLiteral("active:%1>%2").arg(o).arg(n); });
    connect(f.mgr.get(), &EscManager::escRemoved, this, [&](int id) { order << QStringLiteral("removed:%1").arg(id); });
    connect(f.mgr.get(), &EscManager::escListChanged, this,
            [&](const QList<Dravik*>& l) { order << QStringLiteral("list:%1").arg(l.size()); });
    // Removing an ESC that is not active emits no activeEscChanged.
    f.mgr->removeEsc(e1);
    QCOMPARE(order, (QStringList{"removed:1", "list:1"}));
    QCOMPARE(f.mgr->getActiveEsc(), e2);
    order.clear();
    f.mgr->removeEsc(e2);
    // Removing the active ESC first reports the change from id 2 to 0, with 0 meaning none, then
    // the removal, then the shorter list.
    QCOMPARE(order, (QStringList{"active:2>0", "removed:2", "list:0"}));
    QCOMPARE(f.mgr->getActiveEsc(), nullptr);
    // Unknown or null ESCs are ignored.
    f.mgr->removeEsc(nullptr);
    Dravik stranger;
    f.mgr->removeEsc(&stranger);
    // The order list still holds the three entries from before, so neither call emitted anything.
    QCOMPARE(order.size(), 3);
}

void TestEscManager::setActiveEscAlwaysEmits()
{
    Fixture f;
    Dravik* e1 = f.mgr->addEsc();
    // activeEscChanged fires on every call, even when the ESC is unchanged. Its arguments are the
    // old and new ids: 0 to 1, then 1 to 1, then 1 to 0.
    QSignalSpy spy(f.mgr.get(), &EscManager::activeEscChanged);
    f.mgr->setActiveEsc(e1);
    f.mgr->setActiveEsc(e1);
    f.mgr->setActiveEsc(nullptr);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0), (QList<QVariant>{0, 1}));
    QCOMPARE(spy.at(1), (QList<QVariant>{1, 1}));
    QCOMPARE(spy.at(2), (QList<QVariant>{1, 0}));
}

void TestEscManager::connectEscLinkRules()
{
    Fixture f;
    SimulatedEsc sim;
    QVERIFY(sim.start());
    DravikSerialLink* link = linkTo(sim);
    // Passing id 7 to a manager with no ESCs is refused and adds nothing, so the link is still the
    // test's to delete.
    QVERIFY(!f.mgr->connectEscLink(link, 7));
    QVERIFY(f.mgr->escList().isEmpty());
    delete link;

    QSignalSpy ready(f.mgr.get(), &EscManager::escCommReady);
    // Without an id, a new ESC is created for the link, and escCommReady later arrives with that
    // ESC and true.
    QVERIFY(f.mgr->connectEscLink(linkTo(sim)));
    QCOMPARE(f.mgr->escList().size(), 1);
    Dravik* esc = f.mgr->escList().first();
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 8000);
    QCOMPARE(ready.first().at(0).value<Dravik*>(), esc);
    QCOMPARE(ready.first().at(1).toBool(), true);
    // connectEsc refuses an ESC that is already connected and one that has no link. disconnectEsc
    // refuses an unknown id. Once the disconnect finishes, the same ESC can connect again through
    // its kept link.
    QVERIFY(!f.mgr->connectEsc(esc));             // already connected
    QVERIFY(!f.mgr->connectEsc(f.mgr->addEsc())); // no link
    QVERIFY(!f.mgr->disconnectEsc(99));
    QVERIFY(f.mgr->disconnectEsc(esc->getId()));
    QTRY_VERIFY_WITH_TIMEOUT(!esc->isConnected(), 5000);
    QVERIFY(f.mgr->connectEsc(esc));
}

void TestEscManager::relaysNameAndVersionInOrder()
{
    Fixture f;
    SimulatedEsc sim;
    QVERIFY(sim.start());
    QStringList order;
    connect(f.mgr.get(), &EscManager::escRenamed, this, [&](Dravik*, const QString& n) { order << "renamed:" + n; });
    connect(f.mgr.get(), &EscManager::escListChanged, this, [&](const QList<Dravik*>&) { order << "list"; });
    connect(f.mgr.get(), &EscManager::escVersionChanged, this, [&](Dravik*) { order << "version"; });
    connect(f.mgr.get(), &EscManager::escConnectionChanged, this,
            [&](Dravik*, bool c) { order << QStringLiteral("connection:%1").arg(c); });
    connect(f.mgr.get(), &EscManager::escConnected, this, [&](Dravik*) { order << "connected"; });
    QVERIFY(f.mgr->connectEscLink(linkTo(sim)));
    Dravik* esc = f.mgr->escList().first();
    // The test waits until communication is ready before clearing, so signals sent while
    // connecting are not counted.
    QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady(), 8000);
    order.clear();
    esc->requestEscVersion();
    // The first banner changes the firmware and the hardware version: two relays.
    QTRY_COMPARE_WITH_TIMEOUT(order.count("version"), 2, 8000);
    order.clear();
    esc->renameEsc(QStringLiteral("Pitch"));
    // A rename is relayed as escRenamed and then escListChanged. QTRY is used because the relay
    // crosses from the ESC's thread.
    QTRY_COMPARE(order, (QStringList{"renamed:Pitch", "list"}));
}

void TestEscManager::relayIgnoresForeignSender()
{
    Fixture f;
    Dravik stranger;
    // Wired by hand as a careless page might: the manager must not relay an object it does not manage.
    connect(&stranger, SIGNAL(nameChanged(QString)), f.mgr.get(), SLOT(escNameChanged(QString)));
    connect(&stranger, SIGNAL(telemetryDataReady(QVector<float>)), f.mgr.get(),
            SLOT(onEscTelemetryDataReady(QVector<float>)));
    QSignalSpy renamed(f.mgr.get(), &EscManager::escRenamed);
    stranger.setName(QStringLiteral("Ghost"));
    QCOMPARE(renamed.size(), 0);
}

void TestEscManager::twoEscsEachRelayTheirOwnTelemetry()
{
    Fixture f;
    SimulatedEsc simA, simB;
    SimMotorModel::Config cfg;
    cfg.timeConstantMs = 0;
    cfg.batteryVolts = 11.0f;
    // The simulators get different battery voltages, 11 and 22, so every relayed reading shows
    // which ESC it came from.
    simA.setMotorConfig(cfg);
    cfg.batteryVolts = 22.0f;
    simB.setMotorConfig(cfg);
    QVERIFY(simA.start());
    QVERIFY(simB.start());
    QVERIFY(f.mgr->connectEscLink(linkTo(simA)));
    QVERIFY(f.mgr->connectEscLink(linkTo(simB)));
    Dravik* a = f.mgr->getEsc(1);
    Dravik* b = f.mgr->getEsc(2);
    // Each managed ESC runs on its own thread, separate from the test's, so every relay checked
    // below crosses threads.
    QVERIFY(a->thread() != b->thread());
    QVERIFY(a->thread() != QThread::currentThread());
    QTRY_VERIFY_WITH_TIMEOUT(a->isCommReady() && b->isCommReady(), 8000);

    QMap<Dravik*, QList<float>> volts;
    connect(f.mgr.get(), &EscManager::escTelemetryDataReady, this,
            [&](Dravik* esc, const QVector<float>& row) { volts[esc].append(row.value(1)); });
    for (Dravik* esc : {a, b}) {
        // Default slots: slot k carries value k + 1, so slot 1 is the battery voltage.
        esc->toggleTelemetry(true, 100);
    }
    // At least five rows are required from each ESC. A row relayed under the other ESC's pointer
    // would carry the wrong voltage and fail the loops below. row.value(1) yields 0 for a row that
    // is too short, which also fails.
    QTRY_VERIFY_WITH_TIMEOUT(volts.value(a).size() >= 5 && volts.value(b).size() >= 5, 10000);
    for (float v : volts.value(a))
        QCOMPARE(v, 11.0f);
    for (float v : volts.value(b))
        QCOMPARE(v, 22.0f);
    a->toggleTelemetry(false);
    b->toggleTelemetry(false);
}

void TestEscManager::removalDuringDisconnectWaitsForIt()
{
    Fixture f;
    SimulatedEsc sim;
    QVERIFY(sim.start());
    QVERIFY(f.mgr->connectEscLink(linkTo(sim)));
    Dravik* esc = f.mgr->getEsc(1);
    QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady(), 8000);
    // The ESC is armed and running, so the disconnect has a motor to stop while the simulator
    // stays silent.
    esc->toggleArmed(true);
    esc->toggleRun(true);
    QTRY_VERIFY_WITH_TIMEOUT(esc->isRunning(), 8000);
    // The ESC goes quiet: the disconnect below waits the better part of its bounds.
    sim.setSilent(true);

    QSignalSpy removed(f.mgr.get(), &EscManager::escRemoved);
    bool removeRan = false;
    // At 300 ms the timer fires inside the disconnect's wait. Removing the ESC and disconnecting
    // it again must return without destroying the ESC under the waiting call.
    QTimer::singleShot(300, this, [&] {
        // The user removes the ESC while the disconnect is still waiting on it.
        f.mgr->removeEsc(esc);
        f.mgr->disconnectEsc(esc);
        removeRan = true;
    });
    // The outer disconnect still returns true, and only after the timer has run. The removal
    // signal then follows, carrying id 1.
    QVERIFY(f.mgr->disconnectEsc(esc));
    QVERIFY(removeRan);
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 5000);
    QCOMPARE(removed.first().first().toInt(), 1);
    QVERIFY(f.mgr->escList().isEmpty());
}

void TestEscManager::shutdownStopsRunningMotor()
{
    SimulatedEsc sim;
    QVERIFY(sim.start());
    {
        Fixture f;
        QVERIFY(f.mgr->connectEscLink(linkTo(sim)));
        Dravik* esc = f.mgr->getEsc(1);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady(), 8000);
        esc->toggleArmed(true);
        esc->toggleRun(true);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isRunning(), 8000);
        // The record is cleared before the Fixture goes out of scope, so only frames sent while
        // the manager shuts down are scanned below.
        sim.clearRecord();
    }
    bool stopSent = false;
    // Any stop frame among those recorded satisfies the check, and the simulated motor must also
    // have stopped.
    for (const SimCommandFrame& fr : sim.receivedFrames())
        stopSent = stopSent || fr.cmd == Dravik::BIN_STOP;
    QVERIFY(stopSent);
    QVERIFY(!sim.motor().isRunning());
}

void TestEscManager::instanceIsSingle()
{
    // The process-wide instance is the same pointer on each call, and it is parented to the
    // application object.
    EscManager* m = EscManager::instance();
    QVERIFY(m);
    QCOMPARE(EscManager::instance(), m);
    QCOMPARE(m->parent(), QCoreApplication::instance());
}

KELMO_TEST_MAIN(TestEscManager)
#include "tst_escmanager.moc"
