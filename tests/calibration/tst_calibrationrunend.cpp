// How a calibration run ends on the ESC when it cannot end the usual way, and what the page says about it: the
// run's ESC disconnected or removed, or the page closed, mid-sweep (stop, disarm and the MAX_CURRENT restore at
// once, no spin-down); "Stopped." and the restore only as the ESC confirms them; MAX_CURRENT read from the ESC
// itself at the start; the run's own log kept, removed or analysed by how the run ended, with the run's type.
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

using namespace calpage;

namespace {

const QString StopWarning =
    QStringLiteral("The ESC did not confirm the stop: the motor may still be armed or running.");

QString restoreWarning(const QString& value)
{
    return QStringLiteral("The ESC did not confirm MAX_CURRENT %1: it may still hold MAX_CURRENT 0, which means no "
                          "current limit.")
        .arg(value);
}

// The parameter writes among the page's commands.
QStringList paramWrites(const QStringList& cmds)
{
    QStringList out;
    for (const QString& c : cmds) {
        if (c.startsWith(QStringLiteral("8:")))
            out << c;
    }
    return out;
}

// The page's commands from the first telemetry-off on: what it sent once the run had to end.
QStringList fromTelemetryOff(const QStringList& cmds)
{
    const int at = cmds.indexOf(QStringLiteral("12:0"));
    return at < 0 ? QStringList() : cmds.mid(at);
}

// Starts a run and waits until the worker holds the motor well above the minimum duty, where a stop sequence of
// its own would spin down.
bool runTo30Percent(Fixture& b, SimulatedEsc& sim, const QString& prefix)
{
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);
    const int from = frameCount(sim);
    return b.start(prefix) &&
           QTest::qWaitFor([&sim, from] { return commands(sim, from).contains(QStringLiteral("5:30")); }, 60000);
}

} // namespace

class TestCalibrationRunEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QSettings().clear(); }

    void escGoesMidRun_data();
    void escGoesMidRun();
    void stopConfirmation_data();
    void stopConfirmation();
    void maxCurrentReadAfresh();
    void maxCurrentReadAfreshPerEsc();
    void maxCurrentUnreadable_data();
    void maxCurrentUnreadable();
    void abortInStartUpReportsDeletion();
    void cleanRunWithoutRowsIsAnalysed();
    void analysedWithRunType();
};

void TestCalibrationRunEnd::escGoesMidRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("disconnect") << "disconnect";
    QTest::newRow("removal") << "removal";
    QTest::newRow("program close") << "close";
}

void TestCalibrationRunEnd::escGoesMidRun()
{
    QFETCH(QString, how);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QPointer<Dravik> esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(runTo30Percent(b, sim, QStringLiteral("gone")));
    const int mark = frameCount(sim);

    if (how == QLatin1String("disconnect")) {
        QVERIFY(EscManager::instance()->disconnectEsc(esc.data()));
    } else if (how == QLatin1String("removal")) {
        EscManager::instance()->removeEsc(esc.data());
        QTRY_VERIFY(esc.isNull());
    } else {
        delete b.page;
        b.page = nullptr;
    }

    // Telemetry off, stop, disarm and the restore, in this order, and no duty command after them; a duty step
    // the worker queued before the request may come first.
    const QStringList expected{QStringLiteral("12:0"), QStringLiteral("11"), QStringLiteral("4"), maxCurrentWrite(18)};
    QTRY_COMPARE_WITH_TIMEOUT(fromTelemetryOff(commands(sim, mark)), expected, 20000);
    const QStringList before = commands(sim, mark).mid(0, commands(sim, mark).indexOf(QStringLiteral("12:0")));
    for (const QString& c : before)
        QVERIFY2(c.startsWith(QStringLiteral("5:")), qPrintable(commands(sim, mark).join(' ')));
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);

    if (b.page) {
        QVERIFY(b.waitIdle(30000));
        // The ESC answered while its object drained the queue.
        QCOMPARE(b.paneCount(QStringLiteral("Stopped.")), 1);
        QCOMPARE(b.paneCount(QStringLiteral("Aborting calibration...")), 1);
        QVERIFY(!b.pane().contains(QStringLiteral("Spindown...")));
        QVERIFY(!b.pane().contains(StopWarning));
        QVERIFY(!b.pane().contains(restoreWarning(QStringLiteral("18"))));
    }
    // Nothing more reaches the ESC afterwards.
    QTest::qWait(300);
    QCOMPARE(fromTelemetryOff(commands(sim, mark)), expected);
}

void TestCalibrationRunEnd::stopConfirmation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("answered") << "abort" << true;
    QTest::newRow("link hung up") << "hangUp" << false;
    QTest::newRow("ESC silent") << "silent" << false;
}

void TestCalibrationRunEnd::stopConfirmation()
{
    QFETCH(QString, how);
    QFETCH(bool, confirmed);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);
    QVERIFY(b.start(QStringLiteral("confirm")));
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("Setting DUTY = 22%")), 30000);

    if (how == QLatin1String("hangUp")) {
        // The run ends on the ESC object's report of the lost link.
        sim.hangUp();
    } else {
        if (how == QLatin1String("silent"))
            sim.setSilent(true);
        b.action("actionCalibration")->trigger();
    }
    // The ESC object gives each unanswered command its retries before it drops it.
    QVERIFY(b.waitIdle(90000));

    const QString pane = b.pane();
    QCOMPARE(b.paneCount(QStringLiteral("Stopped.")), confirmed ? 1 : 0);
    QCOMPARE(b.paneCount(StopWarning), confirmed ? 0 : 1);
    QVERIFY2(pane.contains(QStringLiteral("Resetting MAX_CURRENT to 18")), qPrintable(pane));
    QCOMPARE(b.paneCount(restoreWarning(QStringLiteral("18"))), confirmed ? 0 : 1);
    if (confirmed)
        QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
}

void TestCalibrationRunEnd::maxCurrentReadAfresh()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QCOMPARE(esc->getParamValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    // As the console's "set" does: the ESC object's map still holds 18.
    QVERIFY(sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 5.0f, SimulatedEsc::ParamSet::Active));
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);
    const int from = frameCount(sim);

    QVERIFY(b.start(QStringLiteral("fresh")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());

    const QStringList writes = paramWrites(commands(sim, from));
    QCOMPARE(writes, (QStringList{maxCurrentWrite(0), maxCurrentWrite(5)}));
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 5.0f);
    QCOMPARE(b.paneCount(QStringLiteral("Resetting MAX_CURRENT to 5")), 1);
}

void TestCalibrationRunEnd::maxCurrentReadAfreshPerEsc()
{
    Fixture b;
    SimulatedEsc& first = b.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 45.0f); });
    SimulatedEsc& second = b.addSim();
    Dravik* other = b.connect(second, false);
    QVERIFY(other);
    Dravik* esc = b.connect(first);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);

    QVERIFY(b.start(QStringLiteral("first")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    QCOMPARE(first.parameterValue(QStringLiteral("MAX_CURRENT")), 45.0f);

    QVERIFY(second.setParameterValue(QStringLiteral("MAX_CURRENT"), 12.0f, SimulatedEsc::ParamSet::Active));
    EscManager::instance()->setActiveEsc(other);
    const int from = frameCount(second);
    QVERIFY(b.start(QStringLiteral("second")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    QCOMPARE(paramWrites(commands(second, from)), (QStringList{maxCurrentWrite(0), maxCurrentWrite(12)}));
    QCOMPARE(second.parameterValue(QStringLiteral("MAX_CURRENT")), 12.0f);
    QCOMPARE(first.parameterValue(QStringLiteral("MAX_CURRENT")), 45.0f);
}

void TestCalibrationRunEnd::maxCurrentUnreadable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("list refused") << "refused";
    QTest::newRow("no answer") << "silent";
}

void TestCalibrationRunEnd::maxCurrentUnreadable()
{
    QFETCH(QString, how);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    if (how == QLatin1String("refused"))
        sim.setRefusedTextCommands({QStringLiteral("set list")});
    else
        sim.setSilent(true);
    const int from = frameCount(sim);

    QVERIFY(!b.start(QStringLiteral("unread")));
    QCOMPARE(b.paneCount(QStringLiteral("Could not read MAX_CURRENT from the ESC, aborting.")), 1);
    QVERIFY(!b.pane().contains(QStringLiteral("Setting temporary MAX_CURRENT")));
    QVERIFY(b.waitIdle());
    sim.setSilent(false);
    QTest::qWait(300);
    QCOMPARE(paramWrites(commands(sim, from)), QStringList());
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    QCOMPARE(b.csvFiles(), QStringList());
}

void TestCalibrationRunEnd::abortInStartUpReportsDeletion()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    setOptions(b, 0, 20.0, 20, 500);
    // Real time: the worker's start-up waits (1 s, then 4 s) are under way when the abort comes.
    QVERIFY(b.start(QStringLiteral("early")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());

    const QString path = b.folder() + QStringLiteral("/early.csv");
    QVERIFY2(b.statusLog().contains(QStringLiteral("Deleted log file: ") + path), qPrintable(b.statusLog()));
    QVERIFY(!QFile::exists(path));
}

void TestCalibrationRunEnd::cleanRunWithoutRowsIsAnalysed()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    sim.setTelemetryPaused(true);
    setOptions(b, 0, 20.0, 90, 500);
    CalibrationWidget::setWorkerTimeScale(50);
    QVERIFY(b.start(QStringLiteral("norows")));
    QVERIFY(b.waitIdle(60000));

    // Kept, and analysed: the analysis names what is missing.
    const QString path = b.folder() + QStringLiteral("/norows.csv");
    QVERIFY(QFile::exists(path));
    const QString message =
        QStringLiteral("Could not find enough duty step separator records in R2V log file, aborting.");
    QTRY_VERIFY2(b.pane().contains(message), qPrintable(b.pane()));
    QVERIFY2(!b.pane().contains(QStringLiteral("Could not open log file")), qPrintable(b.pane()));
    QVERIFY(!b.statusLog().contains(QStringLiteral("Deleted log file")));
}

void TestCalibrationRunEnd::analysedWithRunType()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    setOptions(b, 0, 50.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(50);
    // The stop enables the options again before the analysis starts: the type is changed in between.
    QComboBox* type = b.find<QComboBox>("calType");
    QObject::connect(b.page, &CalibrationWidget::endCalibration, &b.context, [type] { type->setCurrentIndex(1); });
    QVERIFY(b.start(QStringLiteral("typed")));
    QVERIFY(b.waitIdle(120000));

    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("Results:")), 30000);
    QVERIFY2(b.pane().contains(QStringLiteral("Calculating R2V...")), qPrintable(b.pane()));
    QVERIFY(!b.pane().contains(QStringLiteral("The log file appears to be for R2V calibration, aborting.")));
    // The user's choice stays.
    QCOMPARE(type->currentIndex(), 1);
}

KELMO_TEST_GUI_MAIN(TestCalibrationRunEnd)
#include "tst_calibrationrunend.moc"
