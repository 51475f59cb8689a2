// Whole calibration runs through the page against a simulated ESC, with the worker's clock scaled: the
// preparation on the wire, the log's header, rows and separators, the gauges, the not-running watch on the
// page's own clock, every way a run ends (completion, current limit, user abort, errors, disconnect, program
// close) with the motor stopped and MAX_CURRENT back on the ESC, and the options a run keeps.
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLCDNumber>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <functional>

using namespace calpage;

namespace {

const QString Header = QStringLiteral("Timestamp,RPM,Volts,Amps,State");

// Rows a test hands the page: the page's clock in ms, the state value.
using WatchRows = QList<QPair<int, float>>;

// A page clock the test moves by hand, in milliseconds.
struct ManualClock {
    qint64 ms = 0;
    CalibrationWidget::Clock clock()
    {
        return [this] { return ms * 1000000; };
    }
};

// Data rows (five fields, the stamp an integer) and separator rows of a log, checked for their form.
struct LogContent {
    QString header;
    QList<QStringList> data;
    int separators = 0;
    QString problem;
};

LogContent readLog(const QString& path)
{
    LogContent out;
    const QStringList lines = fileLines(path);
    if (lines.isEmpty()) {
        out.problem = QStringLiteral("empty log");
        return out;
    }
    out.header = lines.first();
    qint64 lastStamp = -1;
    static const QRegularExpression stamp(QStringLiteral("^\\d+$"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(QLatin1Char(','));
        if (f.size() != 5 || !stamp.match(f.at(0)).hasMatch()) {
            out.problem = QStringLiteral("line %1: %2").arg(i).arg(lines.at(i));
            return out;
        }
        const qint64 t = f.at(0).toLongLong();
        if (t < lastStamp) {
            out.problem = QStringLiteral("line %1 goes back in time").arg(i);
            return out;
        }
        lastStamp = t;
        if (f.mid(1) == QStringList{"--", "--", "--", "--"})
            ++out.separators;
        else
            out.data << f;
    }
    return out;
}

// The run's end on the wire: motion ends with stop and disarm, and MAX_CURRENT was written back after the
// preparation set it to 0. Returns what is wrong, or nothing.
QString checkEnd(const QStringList& cmds, float restored)
{
    const QStringList m = motion(cmds);
    if (m.size() < 2 || m.mid(m.size() - 2) != QStringList{QStringLiteral("11"), QStringLiteral("4")})
        return QStringLiteral("motion does not end with stop, disarm: ") + m.mid(qMax(0, m.size() - 8)).join(' ');
    const int zero = cmds.indexOf(maxCurrentWrite(0));
    if (zero < 0)
        return QStringLiteral("MAX_CURRENT never set to 0");
    if (cmds.lastIndexOf(maxCurrentWrite(restored)) < zero)
        return QStringLiteral("MAX_CURRENT not restored: ") + cmds.mid(zero).filter(QStringLiteral("8:")).join(' ');
    return QString();
}

} // namespace

class TestCalibrationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QSettings().clear(); }

    void r2vRun();
    void runEnds_data();
    void runEnds();
    void clEndsAtCurrentLimit();
    void loggedCurrentReachesWorker();
    void notRunningWatch_data();
    void notRunningWatch();
    void gauges();
    void optionsKeptDuringRun();
};

void TestCalibrationRun::r2vRun()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // Well above what the motor draws at full duty, steps included: the sweep runs to its end.
    setOptions(b, 0, 50.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(50);
    const int from = frameCount(sim);

    // Markup in the prefix reaches the status log as text.
    QVERIFY(b.start(QStringLiteral("r2v<i>run")));
    QCOMPARE(b.lastProposed, QStringLiteral("Dravik_v3.2.5_cal_R2V_50A"));
    QVERIFY(b.action("actionCalibration")->isChecked());
    QVERIFY(b.waitIdle(120000));

    // The restore comes last, after the worker's stop sequence.
    QTRY_COMPARE(commands(sim, from).last(), maxCurrentWrite(18));
    QTRY_COMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    const QStringList cmds = commands(sim, from);
    QCOMPARE(cmds.mid(0, 22), preparationCommands());
    // The preparation's telemetry off and stop, then the worker's run.
    QStringList expected{"12:0", "11", "1", "9", "5:20", "12:500"};
    for (int d = 20; d <= 100; d += 2)
        expected << QStringLiteral("5:%1").arg(d);
    expected << "12:0";
    for (int d = 98; d >= 20; d -= 2)
        expected << QStringLiteral("5:%1").arg(d);
    expected << "11"
             << "4";
    QVERIFY2(motion(cmds) == expected,
             qPrintable(motion(cmds).join(' ').right(200) + "\n" + b.pane().right(400) + b.statusLog().right(300)));

    const QString path = b.folder() + QStringLiteral("/r2v<i>run.csv");
    QCOMPARE(b.csvFiles(), QStringList{QStringLiteral("r2v<i>run.csv")});
    const LogContent log = readLog(path);
    QVERIFY2(log.problem.isEmpty(), qPrintable(log.problem));
    QCOMPARE(log.header, Header);
    QCOMPARE(log.separators, 41);
    QVERIFY(log.data.size() > 100);
    for (const QStringList& row : log.data) {
        const float state = row.at(4).toFloat();
        QVERIFY2(state == 3.0f, qPrintable(row.join(',')));
    }
    QVERIFY(b.statusLog().contains(QStringLiteral("Log file started: ") + path));
    QVERIFY(b.statusLog().contains(QStringLiteral("Log file closed: ") + path));

    for (const QString& line :
         {QStringLiteral("Setting temporary MAX_CURRENT to 0"), QStringLiteral("Checking ESC status..."),
          QStringLiteral("Arming..."), QStringLiteral("Setting DUTY = 100%"), QStringLiteral("Spindown..."),
          QStringLiteral("Stopped."), QStringLiteral("Resetting MAX_CURRENT to 18")})
        QVERIFY2(b.paneCount(line) == 1, qPrintable(line + "\n" + b.pane()));
    QVERIFY(!b.pane().contains(QStringLiteral("Aborting")));
    QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(esc->getId()), "start", "end"}));

    // Live gauges off and at 0, the peaks kept.
    QVERIFY(!b.lcd("lcd_rpm")->isEnabled());
    QCOMPARE(b.lcd("lcd_rpm")->value(), 0.0);
    QVERIFY(b.lcd("lcd_rpm_pk")->value() > 1000);
    QVERIFY(b.lcd("lcd_volts_pk")->value() > 1);
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("ok"));
    QVERIFY(b.find<QSpinBox>("minDuty")->isEnabled());
    QVERIFY(b.action("actionCalculateFromFile")->isEnabled());
}

void TestCalibrationRun::runEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("paneLine");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("user abort") << "abort"
                                << "Aborting calibration..." << QString();
    QTest::newRow("communication error") << "comm"
                                         << "ESC error detected!" << QString();
    QTest::newRow("failed reply") << "nack"
                                  << "ESC error detected!" << QString();
    QTest::newRow("motor stops") << "stall"
                                 << "ESC reports not running, aborting." << QString();
    QTest::newRow("logger error") << "logger"
                                  << "Aborting calibration..."
                                  << "Could not interpret value at position 0.";
    QTest::newRow("disconnect") << "disconnect"
                                << "Aborting calibration..." << QString();
    QTest::newRow("program close") << "close" << QString() << QString();
}

void TestCalibrationRun::runEnds()
{
    QFETCH(QString, how);
    QFETCH(QString, paneLine);
    QFETCH(QString, logLine);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    // Slow enough that an error the ESC object takes seconds to report still comes mid-sweep.
    CalibrationWidget::setWorkerTimeScale(20);
    const int from = frameCount(sim);
    QVERIFY(b.start(QStringLiteral("end")));
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("Setting DUTY = 22%")), 30000);

    if (how == QLatin1String("abort")) {
        b.action("actionCalibration")->trigger();
    } else if (how == QLatin1String("comm")) {
        // Every send of one command goes unanswered as far as the program can tell.
        sim.corruptNextReplies(5);
    } else if (how == QLatin1String("nack")) {
        sim.setNackedCommands({Dravik::BIN_SET_DUTY});
    } else if (how == QLatin1String("stall")) {
        sim.stallMotor();
    } else if (how == QLatin1String("logger")) {
        emit b.page->logDataReady(esc->getId(), QVariantList{QVariant()});
    } else if (how == QLatin1String("disconnect")) {
        QVERIFY(EscManager::instance()->disconnectEsc(esc));
    } else if (how == QLatin1String("close")) {
        delete b.page;
        b.page = nullptr;
    }

    if (b.page) {
        QVERIFY(b.waitIdle(60000));
        QVERIFY2(b.pane().contains(paneLine), qPrintable(b.pane()));
        QVERIFY(!b.pane().contains(QStringLiteral("Setting DUTY = 100%")));
        QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(esc->getId()), "start", "end"}));
        QVERIFY(b.action("actionCalculateFromFile")->isEnabled());
    }
    if (!logLine.isEmpty())
        QVERIFY2(b.statusLog().contains(logLine), qPrintable(b.statusLog()));

    sim.setNackedCommands({});
    QString problem;
    QTRY_VERIFY2_WITH_TIMEOUT((problem = checkEnd(commands(sim, from), 18)).isEmpty(), qPrintable(problem), 30000);
    if (how != QLatin1String("disconnect"))
        QTRY_COMPARE_WITH_TIMEOUT(commands(sim, from).last(), maxCurrentWrite(18), 10000);
    QTRY_COMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);

    // The log holds what was logged up to the end (the test's own bad row aside).
    if (how == QLatin1String("logger"))
        return;
    const LogContent log = readLog(b.folder() + QStringLiteral("/end.csv"));
    QVERIFY2(log.problem.isEmpty(), qPrintable(log.problem));
    QCOMPARE(log.header, Header);
    QVERIFY(log.separators >= 1);
}

void TestCalibrationRun::clEndsAtCurrentLimit()
{
    Fixture b;
    // Second-generation hardware: no question about current-limiter results first.
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 1, 1.0, 10, 500);
    CalibrationWidget::setWorkerTimeScale(20);
    // The peak gauge's state as the run ends: the analysis that follows shows the log's peaks and starts them
    // from "ok" again, and may be over before any later look.
    QStringList peakStatusAtEnd;
    QObject::connect(b.page, &CalibrationWidget::endCalibration, &b.context,
                     [&] { peakStatusAtEnd << b.lcd("lcd_amps_pk")->property("status").toString(); });
    const int from = frameCount(sim);
    QVERIFY(b.start(QStringLiteral("cl")));
    QCOMPARE(b.lastProposed, QStringLiteral("Dravik_v2.4.1_cal_CL_1A"));
    QVERIFY(b.waitIdle(60000));

    // A 1 A limit is passed at the lowest duties: the run completes long before the sweep's end. How many ranges
    // run before the current reaches the worker depends on how the machine's load orders the threads, since the
    // page hands each logged current over as its row comes.
    // (The worker names the limit when it sees it during a wait; a current handed over during the pause after
    // the capture ends the series just the same, without the message.)
    QCOMPARE(b.paneCount(QStringLiteral("Testing DUTY range: 10% to 15%")), 1);
    QVERIFY(!b.pane().contains(QStringLiteral("to 100%")));
    QVERIFY(!b.pane().contains(QStringLiteral("Aborting")));
    QCOMPARE(b.paneCount(QStringLiteral("Stopped.")), 1);
    QString problem;
    QTRY_VERIFY2((problem = checkEnd(commands(sim, from), 18)).isEmpty(), qPrintable(problem));
    QTRY_COMPARE(commands(sim, from).last(), maxCurrentWrite(18));

    const LogContent log = readLog(b.folder() + QStringLiteral("/cl.csv"));
    QVERIFY2(log.problem.isEmpty(), qPrintable(log.problem));
    QCOMPARE(log.separators, 0);
    QVERIFY(!log.data.isEmpty());
    QCOMPARE(peakStatusAtEnd, QStringList{QStringLiteral("error")});
}

void TestCalibrationRun::loggedCurrentReachesWorker()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 1.0, 20, 500);
    CalibrationWidget::setWorkerTimeScale(10);

    // A first run ends with logging off, as every run does; the next one starts that way.
    QVERIFY(b.start(QStringLiteral("first")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());

    // The run read the ESC's MAX_CURRENT for itself: the option keeps the user's choice.
    QCOMPARE(b.find<QDoubleSpinBox>("maxCurrent")->value(), 1.0);
    setOptions(b, 0, 1.0, 20, 500);
    QVERIFY(b.start(QStringLiteral("second")));
    QVERIFY(b.waitRunning());
    // A row that is not logged raises the page's peak far above what the logged rows will show.
    emit esc->telemetryDataReady(QVector<float>{3000.0f, 5.0f, 30.0f, 3.0f});
    QCOMPARE(b.lcd("lcd_amps_pk")->value(), 0.0);
    QVERIFY(b.waitIdle(60000));
    // The logged currents, a few amps at 20 % duty, still reached the worker's limit check.
    QVERIFY2(b.pane().contains(QStringLiteral("Current limit exceeded: ")), qPrintable(b.pane()));
    QVERIFY(!b.pane().contains(QStringLiteral("Setting DUTY = 30%")));
    QString problem;
    QTRY_VERIFY2((problem = checkEnd(commands(sim), 18)).isEmpty(), qPrintable(problem));
}

void TestCalibrationRun::notRunningWatch_data()
{
    QTest::addColumn<WatchRows>("rows");
    QTest::addColumn<bool>("aborts");

    using Rows = WatchRows;
    QTest::newRow("2000 ms not running") << Rows{{1000, 5.0f}, {2000, 5.0f}, {3000, 5.0f}} << false;
    QTest::newRow("2001 ms not running") << Rows{{1000, 5.0f}, {3000, 5.0f}, {3001, 5.0f}} << true;
    QTest::newRow("3.9 counts as running") << Rows{{1000, 1.0f}, {2500, 3.9f}, {3001, 1.0f}, {5001, 1.0f}} << false;
    QTest::newRow("4 counts as running") << Rows{{1000, 0.0f}, {2500, 4.0f}, {3001, 0.0f}, {5001, 0.0f}} << false;
    QTest::newRow("watch restarts after running")
        << Rows{{1000, 0.0f}, {2500, 3.0f}, {3001, 0.0f}, {5002, 0.0f}} << true;
}

void TestCalibrationRun::notRunningWatch()
{
    QFETCH(WatchRows, rows);
    QFETCH(bool, aborts);

    Fixture b;
    ManualClock clock;
    b.page->setClock(clock.clock());
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    // Real time: the worker's 5 s start-up, with telemetry off, leaves room for rows of the test's own.
    QVERIFY(b.start(QStringLiteral("watch")));
    QVERIFY(b.waitRunning());

    // A fresh page logs from the start: the rows' stamps count from the run's start on the page's clock.
    for (const auto& r : rows) {
        clock.ms = r.first;
        emit esc->telemetryDataReady(QVector<float>{1000.0f, 2.0f, 1.0f, r.second});
    }
    const QString line = QStringLiteral("ESC reports not running, aborting.");
    QCOMPARE(b.paneCount(line), aborts ? 1 : 0);
    if (aborts) {
        const QString pane = b.pane();
        const int at = pane.indexOf(line);
        QVERIFY(pane.indexOf(QStringLiteral("ESC error detected!"), at) > at);
        QVERIFY(pane.indexOf(QStringLiteral("Aborting calibration..."), at) > at);
    } else {
        b.action("actionCalibration")->trigger();
    }
    QVERIFY(b.waitIdle());

    const LogContent log = readLog(b.folder() + QStringLiteral("/watch.csv"));
    QVERIFY2(log.problem.isEmpty(), qPrintable(log.problem));
    QCOMPARE(log.data.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(log.data.at(i).at(0).toLongLong(), qint64(rows.at(i).first) * 1000);
    QString problem;
    QTRY_VERIFY2((problem = checkEnd(commands(sim), 18)).isEmpty(), qPrintable(problem));
}

void TestCalibrationRun::gauges()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    QVERIFY(b.start(QStringLiteral("gauges")));
    QVERIFY(b.waitRunning());
    for (const char* name : {"lcd_amps", "lcd_volts", "lcd_rpm"})
        QVERIFY2(b.lcd(name)->isEnabled(), name);

    const auto row = [esc](float rpm, float volts, float amps) {
        emit esc->telemetryDataReady(QVector<float>{rpm, volts, amps, 3.0f});
    };
    // Two decimals below 100, one up to 1000, none above; RPM truncated.
    row(1234.9f, 99.994f, 5.0f);
    QCOMPARE(b.lcd("lcd_rpm")->intValue(), 1234);
    QCOMPARE(b.lcd("lcd_volts")->value(), 99.99);
    QCOMPARE(b.lcd("lcd_amps")->value(), 5.0);
    row(1000.0f, 123.456f, 20.0f);
    QCOMPARE(b.lcd("lcd_volts")->value(), 123.5);
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("ok"));
    row(900.0f, 1000.7f, 20.05f);
    QCOMPARE(b.lcd("lcd_volts")->value(), 1001.0);
    QCOMPARE(b.lcd("lcd_amps_pk")->value(), 20.05);
    // Above the max-current setting.
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("error"));
    row(800.0f, 5.0f, 1.0f);
    QCOMPARE(b.lcd("lcd_rpm_pk")->intValue(), 1234);
    QCOMPARE(b.lcd("lcd_volts_pk")->value(), 1001.0);
    QCOMPARE(b.lcd("lcd_amps_pk")->value(), 20.05);
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("error"));

    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    // The peaks stay until the next run starts.
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("error"));
    QVERIFY(!b.lcd("lcd_amps")->isEnabled());
    QVERIFY(b.start(QStringLiteral("gauges")));
    QCOMPARE(b.lcd("lcd_amps_pk")->property("status").toString(), QStringLiteral("ok"));
    QCOMPARE(b.lcd("lcd_volts_pk")->value(), 0.0);
    QCOMPARE(b.csvFiles(), (QStringList{"gauges-1.csv", "gauges.csv"}));
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    // The second run logged nothing: its file goes, the first run's stays.
    QCOMPARE(b.csvFiles(), QStringList{"gauges.csv"});
}

void TestCalibrationRun::optionsKeptDuringRun()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 20.0, 20, 500);
    QVERIFY(b.start(QStringLiteral("options")));
    QVERIFY(b.waitRunning());
    for (const char* name : {"calType", "maxCurrent", "minDuty", "telemRate"})
        QVERIFY2(!b.page->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);

    // A language change during the run does not reload the options.
    QSettings().setValue(QStringLiteral("CALIB_MIN_DUTY"), 8);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(b.page, &change);
    QCOMPARE(b.find<QSpinBox>("minDuty")->value(), 20);

    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("Stabilizing RPM...")), 20000);
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    for (const char* name : {"calType", "maxCurrent", "minDuty", "telemRate"})
        QVERIFY2(b.page->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
    // The run drove the motor at the minimum it started with.
    QVERIFY(motion(commands(sim)).contains(QStringLiteral("5:20")));
    QCoreApplication::sendEvent(b.page, &change);
    QCOMPARE(b.find<QSpinBox>("minDuty")->value(), 8);
}

KELMO_TEST_GUI_MAIN(TestCalibrationRun)
#include "tst_calibrationwidgetrun.moc"
