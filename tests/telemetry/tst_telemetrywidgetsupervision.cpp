// The telemetry page supervising running motors from their telemetry, against simulated ESCs whose motors fail
// on demand: an ESC that disarms by itself, a start that never runs, a stall; and two ESCs at once, each with
// its own state: switching between them, selecting the shown one again, the faults of one after the user
// stopped the other, removals and communication errors.
#include "telemetryfixture.h"

#include "datagrapherwidget.h"
#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace telemetryfixture;

namespace {

const QString Disarmed = QStringLiteral("ESC unexpectedly entered disarmed state.");
const QString NotRunning = QStringLiteral("ESC could not start, or unexpectedly stopped running.");

// When the page checked and unchecked the run action, on the page's own clock: the slots run synchronously
// where the page decides, so the interval between them is the page's, not the test's polling.
struct RunWatch {
    explicit RunWatch(QAction* run)
    {
        clock.start();
        QObject::connect(run, &QAction::toggled, &context, [this](bool on) {
            if (on)
                checkedAt = clock.elapsed();
            else
                uncheckedAt = clock.elapsed();
        });
    }
    QObject context;
    QElapsedTimer clock;
    qint64 checkedAt = -1;
    qint64 uncheckedAt = -1;
};

QStringList dutyCommands(const QStringList& commands)
{
    return commands.filter(QRegularExpression(QStringLiteral("^5:")));
}

QStringList rpmCommands(const QStringList& commands)
{
    return commands.filter(QRegularExpression(QStringLiteral("^7:")));
}

} // namespace

class TestTelemetrySupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void unexpectedDisarm_data();
    void unexpectedDisarm();
    void startThatNeverRuns();
    void stallAfterRunning();
    void twoEscsKeepTheirRunType();
    void selectingTheShownEscAgain();
    void faultsAfterTheUserStoppedTheOther();
    void communicationErrors();
    void removals();
};

void TestTelemetrySupervision::initTestCase()
{
    prepareApplication();
}

void TestTelemetrySupervision::init()
{
    clearLog();
    QSettings().clear();
}

void TestTelemetrySupervision::unexpectedDisarm_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("userDisarm");
    QTest::newRow("armed") << false << false;
    QTest::newRow("running") << true << false;
    QTest::newRow("disarmed by the user") << false << true;
}

void TestTelemetrySupervision::unexpectedDisarm()
{
    QFETCH(bool, running);
    QFETCH(bool, userDisarm);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(50));
    QVERIFY(b.arm());
    if (running)
        QVERIFY(b.runAtDuty(30));
    QTest::qWait(300);
    QVERIFY(lines().isEmpty());

    if (userDisarm) {
        b.action("actionArm")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!b.action("actionArm")->isChecked(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 0, 5000);
        QTest::qWait(500);
        QVERIFY(lines().isEmpty());
        return;
    }

    sim.disarmByItself();
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(Disarmed), 1, 10000);
    QCOMPARE(linesAt(QStringLiteral("warning")), QStringList{Disarmed});
    // Disarmed means stopped: Arm is free again, Run waits for it.
    QVERIFY(!b.action("actionArm")->isChecked());
    QVERIFY(!b.action("actionRun")->isChecked());
    QVERIFY(b.action("actionArm")->isEnabled());
    QVERIFY(!b.action("actionRun")->isEnabled());
    QVERIFY(b.radio("radio_runRpm")->isEnabled());
    // Once: every further state-0 row finds the ESC disarmed.
    QTest::qWait(500);
    QCOMPARE(lineCount(Disarmed), 1);
    QVERIFY(lines().size() == 1);

    // And the user can go on.
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(20));
    QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 3, 5000);
}

void TestTelemetrySupervision::startThatNeverRuns()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(50));
    QVERIFY(b.arm());
    sim.setStartFails(true);
    RunWatch watch(b.action("actionRun"));

    // The start is acknowledged; the rows keep saying armed and stopped.
    QVERIFY(b.runAtDuty(30));
    QVERIFY(watch.checkedAt >= 0);
    sim.clearRecord();
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(NotRunning), 1, 15000);
    // The warning comes with a stop, so the ESC does not start late while shown stopped.
    const auto stopSent = [&sim] {
        const QList<SimCommandFrame> frames = sim.receivedFrames();
        return std::any_of(frames.cbegin(), frames.cend(),
                           [](const SimCommandFrame& f) { return f.cmd == 11 && f.checksumOk; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(stopSent(), 5000);
    // Just over the grace, counted from the first row after the start: never before it.
    QVERIFY(watch.uncheckedAt >= 0);
    const qint64 waited = watch.uncheckedAt - watch.checkedAt;
    QVERIFY2(waited > 2000, qPrintable(QString::number(waited)));
    QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
    QCOMPARE(linesAt(QStringLiteral("warning")), QStringList{NotRunning});

    QVERIFY(!b.action("actionRun")->isChecked());
    QVERIFY(b.action("actionArm")->isChecked());
    QVERIFY(b.action("actionArm")->isEnabled());
    QVERIFY(b.radio("radio_runRpm")->isEnabled());
    QTest::qWait(500);
    QCOMPARE(lines().size(), 1);
}

void TestTelemetrySupervision::stallAfterRunning()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(50));
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(40));
    // Running rows for longer than the grace give no warning.
    QTest::qWait(2500);
    QVERIFY(lines().isEmpty());

    RunWatch watch(b.action("actionRun"));
    const qint64 stalledAt = watch.clock.elapsed();
    sim.stallMotor();
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(NotRunning), 1, 15000);
    const qint64 waited = watch.uncheckedAt - stalledAt;
    QVERIFY2(waited > 2000, qPrintable(QString::number(waited)));
    QVERIFY(!b.action("actionRun")->isChecked());
    QCOMPARE(lines().size(), 1);

    // A stop the user asked for is no fault.
    QVERIFY(b.runAtDuty(40));
    QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 3, 5000);
    QVERIFY(b.stop());
    QTest::qWait(2500);
    QCOMPARE(lines().size(), 1);
}

void TestTelemetrySupervision::twoEscsKeepTheirRunType()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim();
    SimulatedEsc& simB = b.addSim();
    Dravik* a = b.connect(simA);
    QVERIFY(a);
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(50));

    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    // B's own state: disarmed, stopped, telemetry off.
    QVERIFY(!b.action("actionArm")->isChecked());
    QVERIFY(!b.action("actionRun")->isChecked());
    QVERIFY(b.radio("radio_runDuty")->isEnabled());
    QVERIFY(b.arm());
    QVERIFY(b.runAtRpm(3000));
    QTRY_COMPARE_WITH_TIMEOUT(simB.motorState(), 4, 5000);

    // Back and forth: each ESC is only ever sent set-points of the mode it runs in.
    for (int round = 0; round < 2; ++round) {
        const int markA = frameCount(simA);
        const int markB = frameCount(simB);
        b.select(a);
        QVERIFY(b.radio("radio_runDuty")->isChecked());
        QVERIFY(!b.radio("radio_runRpm")->isEnabled());
        QVERIFY(b.action("actionRun")->isChecked());
        QCOMPARE(b.spin("runDuty")->value(), 50);
        b.select(bEsc);
        QVERIFY(b.radio("radio_runRpm")->isChecked());
        QVERIFY(!b.radio("radio_runDuty")->isEnabled());
        QCOMPARE(b.spin("runRpm")->value(), 3000);
        QTest::qWait(300);
        QCOMPARE(rpmCommands(pageCommands(simA, markA)), QStringList());
        QCOMPARE(dutyCommands(pageCommands(simB, markB)), QStringList());
        // Any resend repeats what that ESC already runs at.
        for (const QString& c : dutyCommands(pageCommands(simA, markA)))
            QCOMPARE(c, QStringLiteral("5:50"));
        for (const QString& c : rpmCommands(pageCommands(simB, markB)))
            QCOMPARE(c, QStringLiteral("7:3000"));
    }
    QCOMPARE(simA.motorState(), 3);
    QCOMPARE(simB.motorState(), 4);
    QCOMPARE(simA.motor().dutyTarget(), 50.0f);
    QCOMPARE(simB.motor().rpmTarget(), 3000.0f);
    QVERIFY(lines().isEmpty());
}

void TestTelemetrySupervision::selectingTheShownEscAgain()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(50));
    int mark = frameCount(sim);
    b.spin("runDuty")->setValue(10);
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), QStringList{QStringLiteral("5:10")}, 5000);

    // A click in the ESC list selects it again: nothing older is sent.
    mark = frameCount(sim);
    b.select(esc);
    QTest::qWait(300);
    QCOMPARE(pageCommands(sim, mark), QStringList());
    QCOMPARE(b.spin("runDuty")->value(), 10);
    QCOMPARE(sim.motor().dutyTarget(), 10.0f);

    // A rate edited while telemetry is off was never sent: it falls back.
    b.spin("telemFreq")->setValue(77);
    b.select(esc);
    QCOMPARE(b.spin("telemFreq")->value(), 10);
}

void TestTelemetrySupervision::faultsAfterTheUserStoppedTheOther()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim();
    SimulatedEsc& simB = b.addSim();
    Dravik* a = b.connect(simA);
    QVERIFY(a);
    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    // B sends rows; A does not, so no row of A resets the shared timer.
    QVERIFY(b.telemetryOn(50));
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(30));

    b.select(a);
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(30));
    QVERIFY(b.stop());
    QTRY_COMPARE_WITH_TIMEOUT(simB.motorState(), 3, 5000);
    QVERIFY(lines().isEmpty());

    // B stalls while A is shown: its own record, its warning, A's actions untouched.
    simB.stallMotor();
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(NotRunning), 1, 15000);
    QVERIFY(b.action("actionArm")->isChecked());
    QVERIFY(!b.action("actionRun")->isChecked());

    // The user disarms A; B disarms by itself.
    b.action("actionArm")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!b.action("actionArm")->isChecked(), 10000);
    simB.disarmByItself();
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(Disarmed), 1, 10000);
    QCOMPARE(lines().size(), 2);

    b.select(bEsc);
    QVERIFY(!b.action("actionRun")->isChecked());
    QVERIFY(!b.action("actionArm")->isChecked());
    QVERIFY(b.action("actionArm")->isEnabled());
    QVERIFY(b.action("actionTelemetry")->isChecked());
}

void TestTelemetrySupervision::communicationErrors()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim();
    SimulatedEsc& simB = b.addSim();
    Dravik* a = b.connect(simA);
    QVERIFY(a);
    QVERIFY(b.telemetryOn(20));
    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    QVERIFY(b.telemetryOn(20));
    QSignalSpy errors(EscManager::instance(), &EscManager::escCommError);

    // The shown ESC: a rate that no reply answers ends in a communication error, which turns telemetry off.
    simB.setSilent(true);
    b.spin("telemFreq")->setValue(30);
    QVERIFY(errors.wait(20000));
    QVERIFY(!b.action("actionTelemetry")->isChecked());
    simB.setSilent(false);

    // One that is not shown: its record, found again when it is shown.
    b.select(a);
    QVERIFY(b.action("actionTelemetry")->isChecked());
    simA.setSilent(true);
    a->toggleTelemetry(true, 30);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 20000);
    simA.setSilent(false);
    b.select(bEsc);
    QVERIFY(!b.action("actionTelemetry")->isChecked());
    b.select(a);
    QVERIFY(!b.action("actionTelemetry")->isChecked());
    // Nothing of the page's own: the error text reaches the status log elsewhere.
    QVERIFY(lines().isEmpty());
}

void TestTelemetrySupervision::removals()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim();
    SimulatedEsc& simB = b.addSim();
    Dravik* a = b.connect(simA);
    QVERIFY(a);
    const QString dsA = QStringLiteral("esc_%1").arg(a->getId());
    QVERIFY(b.telemetryOn(20));
    QVERIFY(b.arm());
    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    const QString dsB = QStringLiteral("esc_%1").arg(bEsc->getId());
    QVERIFY(b.telemetryOn(20));
    QVERIFY(b.arm());

    // A, not shown, goes: its data set with it.
    EscManager::instance()->removeEsc(a);
    QVERIFY(!b.grapher()->hasCurve(dsA, QStringLiteral("Amps")));
    QVERIFY(b.grapher()->hasCurve(dsB, QStringLiteral("Amps")));
    QVERIFY(b.action("actionArm")->isChecked());

    // B, shown, goes: nothing is shown as on any more.
    EscManager::instance()->removeEsc(bEsc);
    QVERIFY(!b.grapher()->hasCurve(dsB, QStringLiteral("Amps")));
    for (const char* name : {"actionTelemetry", "actionArm", "actionRun", "actionLogging"})
        QVERIFY2(!b.action(name)->isChecked(), name);
    QVERIFY(lines().isEmpty());
}

KELMO_TEST_GUI_MAIN(TestTelemetrySupervision)
#include "tst_telemetrywidgetsupervision.moc"
