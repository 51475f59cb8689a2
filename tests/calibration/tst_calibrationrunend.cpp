// How a calibration run ends on the ESC when it cannot end the usual way, and what the page says about it: the
// run's ESC disconnected or removed, or the page closed, mid-sweep (stop, disarm and the MAX_CURRENT restore at
// once, no spin-down), or once the run is over while a slow ESC still has its spin-down queued ahead of them; an
// ESC silent mid-sweep, whose queued duty steps must not reach the motor after the abort; "Stopped." and the
// restore only as the ESC confirms them; MAX_CURRENT read from the ESC itself at the start, for the page alone,
// and never written without its id; the run's own log kept, removed or analysed by how the run ended, with the
// run's type.
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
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

// Starts an R2V run from 20 % and waits until the ESC has been sent `duty`: well above the minimum duty, where a
// stop sequence of the worker's own would spin down.
bool runToDuty(Fixture& b, SimulatedEsc& sim, const QString& prefix, int duty, int rate = 500, double scale = 20)
{
    setOptions(b, 0, 20.0, 20, rate);
    CalibrationWidget::setWorkerTimeScale(scale);
    const int from = frameCount(sim);
    const QString step = QStringLiteral("5:%1").arg(duty);
    return b.start(prefix) && QTest::qWaitFor([&sim, from, step] { return commands(sim, from).contains(step); }, 60000);
}

// Lets an R2V run from 20 % end by itself, the ESC answering 400 ms late from the worker's stop on, until the page
// has queued the MAX_CURRENT restore: the spin-down's duty steps, queued faster than the ESC answers, are then
// still ahead of the stop, the disarm and the restore, and the motor runs.
bool runToRestore(Fixture& b, SimulatedEsc& sim)
{
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(50);
    auto* pane = b.find<QPlainTextEdit>("calOutput");
    QObject::connect(pane, &QPlainTextEdit::textChanged, &b.context, [pane, &sim] {
        if (pane->toPlainText().contains(QStringLiteral("Stopping...")))
            sim.setReplyDelayMs(400);
    });
    return b.start(QStringLiteral("restoring")) &&
           QTest::qWaitFor([&b] { return b.pane().contains(QStringLiteral("Resetting MAX_CURRENT to 18")); }, 60000) &&
           !b.action("actionCalibration")->isChecked() && sim.motor().isRunning();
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
    void maxCurrentReadKeepsOption();
    void unknownParameterIds_data();
    void unknownParameterIds();
    void silentEscNotDrivenAfterAbort();
    void abortInStartUpReportsDeletion();
    void cleanRunWithoutRowsIsAnalysed();
    void analysedWithRunType();
    void resultsEndThePane_data();
    void resultsEndThePane();
};

void TestCalibrationRunEnd::escGoesMidRun_data()
{
    QTest::addColumn<QString>("how");
    // The run has ended by itself and the page has queued the MAX_CURRENT restore, but the ESC answers so slowly
    // that the spin-down's duty steps are still queued ahead of the worker's stop and disarm and the restore.
    QTest::addColumn<bool>("restoring");
    QTest::newRow("disconnect") << "disconnect" << false;
    QTest::newRow("removal") << "removal" << false;
    QTest::newRow("program close") << "close" << false;
    QTest::newRow("disconnect, restore queued on a slow ESC") << "disconnect" << true;
    QTest::newRow("removal, restore queued on a slow ESC") << "removal" << true;
}

void TestCalibrationRunEnd::escGoesMidRun()
{
    QFETCH(QString, how);
    QFETCH(bool, restoring);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QPointer<Dravik> esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(restoring ? runToRestore(b, sim) : runToDuty(b, sim, QStringLiteral("gone"), 30));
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

    // Mid-sweep the page sends telemetry off, the stop, the disarm and the restore; at the run's end the stop and
    // disarm the worker queued go, and the restore. In this order, and no duty command after them; a duty step
    // queued before (and at the end the worker's telemetry off) may come first.
    QStringList expected{QStringLiteral("11"), QStringLiteral("4"), maxCurrentWrite(18)};
    if (!restoring)
        expected.prepend(QStringLiteral("12:0"));
    const auto fromFirst = [&sim, mark, &expected] {
        const QStringList cmds = commands(sim, mark);
        const int at = cmds.indexOf(expected.first());
        return at < 0 ? QStringList() : cmds.mid(at);
    };
    QTRY_COMPARE_WITH_TIMEOUT(fromFirst(), expected, 20000);
    const QStringList cmds = commands(sim, mark);
    for (const QString& c : cmds.mid(0, cmds.indexOf(expected.first())))
        QVERIFY2(c.startsWith(QStringLiteral("5:")) || (restoring && c == QLatin1String("12:0")),
                 qPrintable(cmds.join(' ')));
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    QTRY_COMPARE(sim.motorState(), 0);

    if (b.page) {
        QVERIFY(b.waitIdle(30000));
        // The ESC answered while its object drained the queue.
        QCOMPARE(b.paneCount(QStringLiteral("Stopped.")), 1);
        QCOMPARE(b.paneCount(QStringLiteral("Aborting calibration...")), restoring ? 0 : 1);
        if (!restoring)
            QVERIFY(!b.pane().contains(QStringLiteral("Spindown...")));
        QVERIFY(!b.pane().contains(StopWarning));
        QVERIFY(!b.pane().contains(restoreWarning(QStringLiteral("18"))));
    }
    // Nothing more reaches the ESC afterwards.
    QTest::qWait(300);
    QCOMPARE(fromFirst(), expected);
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
    // A key's zero byte left in the ESC's line by the console: the ESC reads an empty line, the prompt alone.
    QTest::newRow("prompt alone") << "zero";
}

void TestCalibrationRunEnd::maxCurrentUnreadable()
{
    QFETCH(QString, how);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    if (how == QLatin1String("refused")) {
        sim.setRefusedTextCommands({QStringLiteral("set list")});
    } else if (how == QLatin1String("zero")) {
        esc->setCliMode();
        QTRY_VERIFY_WITH_TIMEOUT(esc->getLink()->isTextMode() && esc->pendingCommandCount() == 0, 10000);
        sim.clearRecord();
        const char zero = '\0';
        esc->getLink()->writeBytes(&zero, 1);
    } else {
        sim.setSilent(true);
    }
    const int from = frameCount(sim);
    // What the parameter editor shows and saves from.
    const ParamMap values = esc->getParamValues();
    const QMap<QString, int> ids = esc->getParamIds();

    QVERIFY(!b.start(QStringLiteral("unread")));
    QCOMPARE(b.paneCount(QStringLiteral("Could not read MAX_CURRENT from the ESC, aborting.")), 1);
    QVERIFY(!b.pane().contains(QStringLiteral("Setting temporary MAX_CURRENT")));
    QVERIFY(b.waitIdle());
    if (how == QLatin1String("zero")) {
        // No line end of the program's own went ahead of the read.
        QCOMPARE(sim.receivedBytes(), QByteArray("\0set list\n", 10));
    }
    QCOMPARE(esc->getParamValues(), values);
    sim.setSilent(false);
    // The list the start gave up on is answered late, or dropped after its last send.
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 40000);
    QTest::qWait(300);
    QCOMPARE(esc->getParamValues(), values);
    QCOMPARE(esc->getParamIds(), ids);
    QVERIFY(esc->areParamIdsKnown());
    QCOMPARE(paramWrites(commands(sim, from)), QStringList());
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    QCOMPARE(b.csvFiles(), QStringList());
}

void TestCalibrationRunEnd::maxCurrentReadKeepsOption()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 35.0f); });
    QVERIFY(b.connect(sim));
    auto* option = b.find<QDoubleSpinBox>("maxCurrent");
    // The ESC's value is proposed once its list is loaded; the user chooses another.
    QTRY_COMPARE(option->value(), 35.0);
    setOptions(b, 0, 10.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);

    QVERIFY(b.start(QStringLiteral("kept")));
    QVERIFY(b.waitRunning());
    QCOMPARE(option->value(), 10.0);
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    QCOMPARE(option->value(), 10.0);
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 35.0f);
}

void TestCalibrationRunEnd::unknownParameterIds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("runs");
    // The ESC lists a name whose id it cannot tell: the name keeps id -1, MAX_CURRENT's is known.
    QTest::newRow("one look-up refused") << "lookup" << true;
    // A new firmware version empties the ids; nothing looks them up again before the start.
    QTest::newRow("ids emptied by a version change") << "version" << false;
}

void TestCalibrationRunEnd::unknownParameterIds()
{
    QFETCH(QString, how);
    QFETCH(bool, runs);
    const QString unresolved = QStringLiteral("AUDIO_VOLUME");

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = nullptr;
    if (how == QLatin1String("lookup")) {
        // The list is answered as it stood when asked; the look-ups that follow it find the name gone.
        b.setAskVersion(false);
        esc = b.openEsc(sim, true);
        QVERIFY(esc);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady(), 20000);
        sim.setReplyDelayMs(300);
        esc->requestEscVersion();
        esc->requestParamsList();
        const auto listAsked = [&sim] {
            for (const SimTextLine& line : sim.receivedLines()) {
                if (line.text == QLatin1String("set list"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listAsked(), 20000);
        sim.removeParameter(unresolved);
        sim.setReplyDelayMs(0);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady() && esc->pendingCommandCount() == 0 && esc->hasParam(unresolved) &&
                                     esc->getParamId(QStringLiteral("MAX_CURRENT")) >= 0,
                                 30000);
        QCOMPARE(esc->getParamId(unresolved), -1);
        QVERIFY(!esc->areParamIdsKnown());
    } else {
        esc = b.connect(sim);
        QVERIFY(esc);
        sim.setVersion(esc->getFwVerMaj(), esc->getFwVerMin() + 1, 0);
        esc->requestEscVersion();
        QTRY_VERIFY_WITH_TIMEOUT(esc->getParamIds().isEmpty() && esc->pendingCommandCount() == 0, 20000);
    }
    setOptions(b, 0, 20.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(20);
    const int from = frameCount(sim);

    QCOMPARE(b.start(QStringLiteral("ids")), runs);
    if (runs) {
        QTRY_VERIFY_WITH_TIMEOUT(motion(commands(sim, from)).contains(QStringLiteral("9")), 30000);
        QCOMPARE(paramWrites(commands(sim, from)).value(0), maxCurrentWrite(0));
        b.action("actionCalibration")->trigger();
    } else {
        QCOMPARE(b.paneCount(QStringLiteral("Error while setting MAX_CURRENT parameter, aborting.")), 1);
    }
    QVERIFY(b.waitIdle());
    QVERIFY2(!b.pane().contains(QStringLiteral("ESC command error detected, aborting.")), qPrintable(b.pane()));
    const QStringList cmds = commands(sim, from);
    if (runs) {
        QVERIFY2(motion(cmds).mid(0, 2) == (QStringList{"12:0", "11"}) && motion(cmds).contains(QStringLiteral("1")),
                 qPrintable(cmds.join(' ')));
        QCOMPARE(paramWrites(cmds), (QStringList{maxCurrentWrite(0), maxCurrentWrite(18)}));
    } else {
        QVERIFY2(paramWrites(cmds).isEmpty() && !cmds.contains(QStringLiteral("1")) &&
                     !cmds.contains(QStringLiteral("9")),
                 qPrintable(cmds.join(' ')));
    }
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
}

void TestCalibrationRunEnd::silentEscNotDrivenAfterAbort()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // A step every 600 ms at 40 %: several are queued while the ESC object still resends the one it awaits (five
    // sends, 600 ms each), and the sweep is far from its end when the page aborts.
    QVERIFY(runToDuty(b, sim, QStringLiteral("silent"), 40, 1000, 5));

    sim.setSilent(true);
    const float silentDuty = sim.motor().dutyTarget();
    QTRY_VERIFY2_WITH_TIMEOUT(b.pane().contains(QStringLiteral("ESC error detected!")), qPrintable(b.pane()), 60000);
    // Whatever the page asked of the ESC object until now has been done in its thread. Bytes it wrote before may
    // still be on their way on a loaded machine: a no-op frame written there, behind them and before anything
    // it writes later, marks where the record of what follows the abort begins. The silent ESC never runs it.
    const uint16_t markerSeq = 0xFFF0;
    QMetaObject::invokeMethod(
        esc,
        [esc, markerSeq] {
            const TxStateData marker = Dravik::encodeBinaryCommand(Dravik::BIN_NOOP, markerSeq);
            esc->getLink()->writeBytes(marker.data.constData(), marker.data.size());
        },
        Qt::BlockingQueuedConnection);
    const auto markerEnd = [&sim, markerSeq] {
        const QList<SimCommandFrame> frames = sim.receivedFrames();
        for (int i = 0; i < frames.size(); ++i) {
            if (frames.at(i).cmd == Dravik::BIN_NOOP && frames.at(i).seq == markerSeq)
                return i + 1;
        }
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markerEnd() > 0, 30000);
    const int mark = markerEnd();
    sim.setSilent(false);
    QVERIFY(b.waitIdle(90000));

    const QStringList after = motion(commands(sim, mark));
    float last = silentDuty;
    for (const QString& c : after) {
        if (!c.startsWith(QStringLiteral("5:")))
            continue;
        const float duty = c.mid(2).toFloat();
        QVERIFY2(duty <= last, qPrintable(QStringLiteral("at %1 %: ").arg(double(silentDuty)) + after.join(' ')));
        last = duty;
    }
    QVERIFY2(after.contains(QStringLiteral("11")) && after.contains(QStringLiteral("4")), qPrintable(after.join(' ')));
    QTRY_COMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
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

void TestCalibrationRunEnd::resultsEndThePane_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("slowStop");
    // The ESC answers the stop while the analysis is already under way.
    QTest::newRow("current limiter") << 1 << false;
    // Its answers come well after the worker's end.
    QTest::newRow("R2V, stop answered late") << 0 << true;
}

void TestCalibrationRunEnd::resultsEndThePane()
{
    QFETCH(int, type);
    QFETCH(bool, slowStop);

    Fixture b;
    // Second-generation hardware: no question about current-limiter results first.
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
    QVERIFY(b.connect(sim));
    setOptions(b, type, type == 1 ? 20.0 : 50.0, type == 1 ? 10 : 20, 500);
    CalibrationWidget::setWorkerTimeScale(type == 1 ? 20 : 50);
    auto* pane = b.find<QPlainTextEdit>("calOutput");
    bool delayed = false;
    QObject::connect(pane, &QPlainTextEdit::textChanged, &b.context, [&] {
        if (slowStop && !delayed && pane->toPlainText().contains(QStringLiteral("Stopping..."))) {
            delayed = true;
            sim.setReplyDelayMs(300);
        }
    });

    QVERIFY(b.start(QStringLiteral("ends")));
    QVERIFY(b.waitIdle(120000));
    QTRY_VERIFY2_WITH_TIMEOUT(b.find<QPushButton>("btn_saveToFile")->isEnabled(), qPrintable(b.pane()), 60000);
    QCOMPARE(delayed, slowStop);

    const QString text = b.pane();
    QCOMPARE(b.paneCount(QStringLiteral("Stopped.")), 1);
    const int at = text.indexOf(QStringLiteral("Results:\n"));
    QVERIFY2(at > text.indexOf(QStringLiteral("Stopped.")), qPrintable(text));
    const QStringList lines = text.mid(at + 9).split(QLatin1Char('\n'));
    static const QRegularExpression resultLine(QStringLiteral("^\\w+ = \\S+$"));
    QVERIFY2(lines.size() >= 3 && lines.last().isEmpty(), qPrintable(text));
    QByteArray expected;
    for (const QString& line : lines) {
        QVERIFY2(line.isEmpty() ? &line == &lines.last() : resultLine.match(line).hasMatch(), qPrintable(text));
        expected += line.trimmed().replace(QLatin1Char('='), QLatin1Char('\t')).toUtf8() + '\n';
    }

    b.find<QPushButton>("btn_saveToFile")->click();
    QFile file(b.folder() + QStringLiteral("/ends_result.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

KELMO_TEST_GUI_MAIN(TestCalibrationRunEnd)
#include "tst_calibrationrunend.moc"
