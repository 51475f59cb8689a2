/*
 * Test helpers that run ESC objects against simulated devices and record what those objects emit.
 * EscRecorder turns each Dravik signal into a short text event and keeps responses, telemetry rows
 * and error texts in their own lists. EscRig builds one Dravik on a worker thread, linked to a
 * simulator's port, and polls the recorder in connectAndWaitReady. ManagedEscs instead goes
 * through the EscManager singleton, opening one ESC per simulator and removing ESCs before
 * stopping simulators. flushDeferredDeletes and waitForIdLookUps are shared waits.
 */
#include "escrig.h"

#include "escmanager.h"

namespace testsupport {

EscRecorder::EscRecorder(Dravik* esc)
{
    // Every connection uses `this` as context, so nothing fires after the recorder is destroyed.
    // For an ESC on another thread, the lambdas are queued to the recorder's thread.
    auto note = [this](const QString& e) { events.append(e); };
    connect(esc, &Dravik::connectedChanged, this, [note](bool c) { note(QStringLiteral("connected:%1").arg(c)); });
    connect(esc, &Dravik::escCommReady, this, [note](bool r) { note(QStringLiteral("ready:%1").arg(r)); });
    connect(esc, &Dravik::commStateIsKnown, this, [note](bool k) { note(QStringLiteral("known:%1").arg(k)); });
    connect(esc, &Dravik::fwVerChanged, this, [note] { note(QStringLiteral("fwVer")); });
    connect(esc, &Dravik::hwVerChanged, this, [note] { note(QStringLiteral("hwVer")); });
    connect(esc, &Dravik::nameChanged, this, [note](const QString& n) { note(QStringLiteral("name:") + n); });
    connect(esc, &Dravik::serialNumberChanged, this, [note](const QString& s) { note(QStringLiteral("serno:") + s); });
    connect(esc, &Dravik::paramsLoaded, this, [note] { note(QStringLiteral("paramsLoaded")); });
    connect(esc, &Dravik::paramIdsKnownChanged, this, [note](bool k) { note(QStringLiteral("idsKnown:%1").arg(k)); });
    connect(esc, &Dravik::paramSendResult, this, [note](const QString& n, int id, bool ack) {
        note(QStringLiteral("sent:%1:%2:%3").arg(n).arg(id).arg(ack));
    });
    connect(esc, &Dravik::flashLockStatusChanged, this,
            [note](uint8_t s) { note(QStringLiteral("flash:%1").arg(int(s))); });
    connect(esc, &Dravik::bootingInBootloaderMode, this, [note] { note(QStringLiteral("bootloader")); });
    connect(esc, &Dravik::aboutToDisconnect, this, [note] { note(QStringLiteral("aboutToDisconnect")); });
    // An error goes into `errors` and also into `events`, so its order relative to other signals
    // is kept.
    connect(esc, &Dravik::communicationError, this, [this](const QString&, const QString& e) {
        errors.append(e);
        events.append(QStringLiteral("error:") + e);
    });
    connect(esc, &Dravik::commandResponseReceived, this, [this](const TxStateData& r) {
        responses.append(r);
        // For example, type 3, cmd 7 and status 0 are recorded as "response:3:7:0".
        events.append(QStringLiteral("response:%1:%2:%3").arg(r.type).arg(r.cmd).arg(int(r.status)));
    });
    connect(esc, &Dravik::telemetryDataReady, this, [this](const QVector<float>& row) { rows.append(row); });
}

QList<TxStateData> EscRecorder::responsesTo(int type, int cmd) const
{
    QList<TxStateData> out;
    for (const TxStateData& r : responses) {
        if (r.type == type && r.cmd == cmd)
            out.append(r);
    }
    return out;
}

void EscRecorder::clear()
{
    events.clear();
    responses.clear();
    rows.clear();
    errors.clear();
}

EscRig::EscRig(SimulatedEsc* configuredSim)
{
    // With no simulator given, the rig creates and owns one and stops it in the destructor. A
    // given simulator is only started if it is not already serving.
    if (!configuredSim) {
        owned.reset(new SimulatedEsc);
        configuredSim = owned.get();
    }
    simulator = configuredSim;
    if (!simulator->isServing())
        simulator->start();

    // The recorder is created before the move, so it stays on the caller's thread while the Dravik
    // runs on `thread`.
    escObject = new Dravik;
    escObject->setId(1);
    recorder.reset(new EscRecorder(escObject));
    escObject->moveToThread(&thread);
    thread.start();

    linkObject = new DravikSerialLink(nullptr, QString(), 230400, false, false, 8, 1);
    linkObject->setPortName(simulator->portName());
    escObject->setLink(linkObject);
}

EscRig::~EscRig()
{
    if (escObject) {
        escObject->disconnectLink();
        // Deletion is queued so the Dravik is deleted on its own thread. The thread is then joined
        // before an owned simulator is stopped.
        QMetaObject::invokeMethod(escObject, &QObject::deleteLater, Qt::QueuedConnection);
    }
    thread.quit();
    thread.wait();
    flushDeferredDeletes();
    if (owned)
        owned->stop();
}

bool EscRig::connectAndWaitReady(int timeoutMs)
{
    if (!escObject->connectLink())
        return false;
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms. qWait also runs the event loop, which lets queued recorder events arrive.
    // "ready:0" ends the wait early with false.
    while (clock.elapsed() < timeoutMs) {
        if (recorder->has(QStringLiteral("ready:1")))
            return true;
        if (recorder->has(QStringLiteral("ready:0")))
            return false;
        QTest::qWait(20);
    }
    return false;
}

ManagedEscs::ManagedEscs(Ask ask)
{
    // Uses `panel` as context, so the requests stop with this object. askVersion is read at each
    // emission, so it can be changed after construction.
    QObject::connect(EscManager::instance(), &EscManager::escCommReady, &panel, [this, ask](Dravik* esc, bool rdy) {
        if (!esc || !rdy || !askVersion)
            return;
        esc->requestEscVersion();
        if (ask == Ask::VersionAndParams)
            esc->requestParamsList();
    });
}

ManagedEscs::~ManagedEscs()
{
    // ESCs are removed from the manager before their simulators stop serving.
    removeEscs();
    stopSims();
    flushDeferredDeletes();
}

SimulatedEsc& ManagedEscs::addSim(const std::function<void(SimulatedEsc&)>& configure)
{
    // The vector owns each simulator through a pointer, so the returned reference survives later
    // additions.
    sims.emplace_back(new SimulatedEsc);
    if (configure)
        configure(*sims.back());
    return *sims.back();
}

Dravik* ManagedEscs::openEsc(SimulatedEsc& sim, bool makeActive)
{
    if (!sim.isServing() && !sim.start())
        return nullptr;
    EscManager* mgr = EscManager::instance();
    auto* link = new DravikSerialLink;
    link->setPortName(sim.portName());
    if (!mgr->connectEscLink(link, 0))
        return nullptr;
    // Takes the last ESC in the manager's list as the one just connected.
    Dravik* esc = mgr->escList().last();
    escs.append(esc);
    if (makeActive)
        mgr->setActiveEsc(esc);
    return esc;
}

void ManagedEscs::unmuteSims()
{
    for (auto& s : sims) {
        s->setSilent(false);
        s->setNackedCommands({});
        s->setReplyDelayMs(0);
    }
}

void ManagedEscs::removeEscs()
{
    EscManager* mgr = EscManager::instance();
    for (Dravik* esc : qAsConst(escs)) {
        if (esc)
            mgr->removeEsc(esc);
    }
    escs.clear();
}

void ManagedEscs::stopSims()
{
    for (auto& s : sims)
        s->stop();
}

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The second send handles deferred deletes posted while events were processed, such as a
    // deleteLater issued from a slot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitForIdLookUps(Dravik* esc, const QStringList& refused, int timeoutMs)
{
    // Settled means the ESC exists, has no pending commands, and refuses every listed name.
    const auto settled = [esc, refused] {
        if (!esc || esc->pendingCommandCount() != 0)
            return false;
        for (const QString& name : refused) {
            if (!esc->isParamIdRefused(name))
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(settled, timeoutMs))
        return false;
    // Checked again after processing events, so a command queued in response to a late reply is
    // also waited for.
    QCoreApplication::processEvents();
    return QTest::qWaitFor(settled, timeoutMs);
}

} // namespace testsupport
