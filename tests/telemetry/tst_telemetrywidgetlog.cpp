// The telemetry page's CSV logs against simulated ESCs: the proposed and typed prefixes, unique names, the
// header and the rows, two ESCs logging at once, logs that end by removal, communication errors and write
// errors (also while another ESC is shown), a start whose folder is gone, stops at 1000 rows a second, and no
// row lost between the simulated ESC, the log file and the grapher.
#include "telemetryfixture.h"

#include "datagrapherwidget.h"
#include "dravik.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qwt_plot_curve.h>

#include <csignal>
#include <sys/resource.h>

using namespace telemetryfixture;

namespace {

const QString Header = QStringLiteral("Timestamp,Amps,Batt. Volts,Motor Volts,RPM,Duty,Comm. Period,Bad Detects,ADC "
                                      "Window,Idle Time,State,Phase A Avg.,Phase B Avg.,Phase C Avg.,Composite "
                                      "Avg.,FET Step");

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot open %1>").arg(path)};
    const QString text = QString::fromLatin1(f.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The prefix the page proposes for an ESC on a pseudo-terminal: "ESC 3 on /dev/pts/7" becomes
// Dravik_ESC_3_on__dev_pts_7_telemetry.
QString expectedPrefix(const Dravik* esc)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^ESC (\\d+) on /dev/pts/(\\d+)$")).match(esc->getName());
    if (!m.hasMatch())
        return QStringLiteral("<unexpected name %1>").arg(esc->getName());
    return QStringLiteral("Dravik_ESC_%1_on__dev_pts_%2_telemetry").arg(m.captured(1), m.captured(2));
}

bool cancelLog(Fixture& b, const std::function<void(QInputDialog*)>& answer)
{
    PrefixAnswer a(answer);
    b.action("actionLogging")->trigger();
    return a.seen;
}

// A log whose file has been closed: the page reported it and took the logger down.
bool waitClosed(const QString& path)
{
    return QTest::qWaitFor([&] { return lineCount(QStringLiteral("Log file closed: %1").arg(path)) == 1; }, 20000);
}

} // namespace

class TestTelemetryLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void proposedAndTypedPrefixes();
    void uniqueNamesAndCancel();
    void typedPrefixNeverTruncates_data();
    void typedPrefixNeverTruncates();
    void headerAndRows();
    void twoEscsLogAtOnce();
    void closedByRemovalOrCommError_data();
    void closedByRemovalOrCommError();
    void writeErrorClosesTheLog();
    void startWhoseFolderIsGone();
    void stopsAtFullRate();
    void nothingLost_data();
    void nothingLost();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    Fixture* prepared(Fixture& b)
    {
        b.folderSelector()->setFolderPath(folder);
        return &b;
    }
};

void TestTelemetryLog::initTestCase()
{
    prepareApplication();
}

void TestTelemetryLog::init()
{
    clearLog();
    QSettings().clear();
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    folder = dir->path();
}

void TestTelemetryLog::proposedAndTypedPrefixes()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);

    // The port path in the name becomes part of the file name, not folders that do not exist.
    QString proposed;
    QVERIFY(b.startLog(QString(), &proposed));
    QCOMPARE(proposed, expectedPrefix(esc));
    const QString path = folder + QLatin1Char('/') + proposed + QStringLiteral(".csv");
    QVERIFY(QFile::exists(path));
    QCOMPARE(lineCount(QStringLiteral("Log file started: %1").arg(path)), 1);
    QVERIFY(b.stopLog());
    QVERIFY(waitClosed(path));

    // Blanks and control characters too.
    QMetaObject::invokeMethod(
        esc, [esc] { esc->setName(QStringLiteral("  Bench\tESC /x\001y ")); }, Qt::BlockingQueuedConnection);
    QVERIFY(b.startLog(QString(), &proposed));
    QCOMPARE(proposed, QStringLiteral("Dravik_Bench_ESC__x_y_telemetry"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/Dravik_Bench_ESC__x_y_telemetry.csv")));
    QVERIFY(b.stopLog());

    // A typed prefix may name a folder inside the log folder.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    QVERIFY(b.startLog(QStringLiteral("sub/mylog")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/sub/mylog.csv")));
    QVERIFY(b.stopLog());
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
}

void TestTelemetryLog::uniqueNamesAndCancel()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    for (const char* name : {"telemetry.csv", "telemetry-1.csv"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(b.startLog(QStringLiteral("telemetry")));
    const QString path = folder + QStringLiteral("/telemetry-2.csv");
    QCOMPARE(lineCount(QStringLiteral("Log file started: %1").arg(path)), 1);
    QCOMPARE(fileLines(path), QStringList{Header});
    // Another start for an ESC that logs does nothing, not even ask.
    {
        PrefixAnswer a([](QInputDialog* d) { d->reject(); });
        b.action("actionLogging")->setChecked(false);
        b.action("actionLogging")->trigger();
        QTest::qWait(200);
        QVERIFY(!a.seen);
    }
    b.action("actionLogging")->setChecked(true);
    QVERIFY(b.stopLog());
    QVERIFY(waitClosed(path));

    // Cancel, or an empty prefix: nothing starts, nothing is said.
    clearLog();
    const QStringList before = QDir(folder).entryList(QDir::Files);
    QVERIFY(
        cancelLog(b, [](QInputDialog* d) { QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection); }));
    QVERIFY(cancelLog(b, [](QInputDialog* d) {
        d->setTextValue(QString());
        QMetaObject::invokeMethod(d, &QDialog::accept, Qt::QueuedConnection);
    }));
    QTest::qWait(200);
    QVERIFY(!b.action("actionLogging")->isChecked());
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    QVERIFY(lines().isEmpty());
}

void TestTelemetryLog::typedPrefixNeverTruncates_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("plain") << "run";
    QTest::newRow("subfolder") << "sub/run";
    QTest::newRow("absolute") << "/run";
}

// Whatever the prefix, a file already at the path the log would open keeps its content.
void TestTelemetryLog::typedPrefixNeverTruncates()
{
    QFETCH(QString, prefix);
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    const QString taken = folder + QLatin1Char('/') + prefix + QStringLiteral(".csv");
    {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier run\n");
    }

    QVERIFY(b.startLog(prefix));
    const QString path = folder + QLatin1Char('/') + prefix + QStringLiteral("-1.csv");
    QCOMPARE(lineCount(QStringLiteral("Log file started: %1").arg(path)), 1);
    QVERIFY(b.stopLog());
    QVERIFY(waitClosed(path));
    QCOMPARE(fileLines(taken), QStringList{QStringLiteral("earlier run")});
    QCOMPARE(fileLines(path).value(0), Header);
}

void TestTelemetryLog::headerAndRows()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QSignalSpy rows(b.page, &TelemetryWidget::logDataReady);
    QVERIFY(b.startLog(QStringLiteral("rows")));
    QVERIFY(b.telemetryOn(100));
    QTRY_VERIFY_WITH_TIMEOUT(rows.count() >= 20, 10000);
    QVERIFY(b.telemetryOff());
    QVERIFY(b.stopLog());
    const QString path = folder + QStringLiteral("/rows.csv");
    QVERIFY(waitClosed(path));

    const QStringList lines = fileLines(path);
    QCOMPARE(lines.first(), Header);
    QCOMPARE(lines.size() - 1, rows.count());
    const QRegularExpression row(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}(,[-0-9.e+]+){15}$"));
    for (int i = 1; i < lines.size(); ++i) {
        QVERIFY2(row.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
        const QStringList cols = lines.at(i).split(QLatin1Char(','));
        QCOMPARE(cols.at(2), QStringLiteral("16")); // Batt. Volts
        QCOMPARE(cols.at(10), QStringLiteral("0")); // State: disarmed
    }
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
}

void TestTelemetryLog::twoEscsLogAtOnce()
{
    Fixture b;
    prepared(b);
    auto volts = [](float v) {
        return [v](SimulatedEsc& s) {
            SimMotorModel::Config c;
            c.batteryVolts = v;
            s.setMotorConfig(c);
        };
    };
    SimulatedEsc& simA = b.addSim(volts(16.0f));
    SimulatedEsc& simB = b.addSim(volts(12.0f));
    Dravik* a = b.connect(simA);
    QVERIFY(a);
    QVERIFY(b.telemetryOn(100));
    QVERIFY(b.startLog(QStringLiteral("a")));
    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    QVERIFY(!b.action("actionLogging")->isChecked());
    QVERIFY(b.telemetryOn(100));
    QVERIFY(b.startLog(QStringLiteral("b")));
    QTest::qWait(500);

    QVERIFY(b.stopLog());
    b.select(a);
    // A's log ran on while B was shown.
    QVERIFY(b.action("actionLogging")->isChecked());
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Stop &Logging"));
    QVERIFY(b.stopLog());
    QVERIFY(waitClosed(folder + QStringLiteral("/a.csv")));
    QVERIFY(waitClosed(folder + QStringLiteral("/b.csv")));

    // Each row in the file of its own ESC only.
    for (const auto& f : {qMakePair(QStringLiteral("a.csv"), QStringLiteral("16")),
                          qMakePair(QStringLiteral("b.csv"), QStringLiteral("12"))}) {
        const QStringList lines = fileLines(folder + QLatin1Char('/') + f.first);
        QVERIFY2(lines.size() > 10, qPrintable(f.first));
        QCOMPARE(lines.first(), Header);
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).split(QLatin1Char(',')).at(2), f.second);
    }
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
}

void TestTelemetryLog::closedByRemovalOrCommError_data()
{
    QTest::addColumn<bool>("removal");
    QTest::addColumn<bool>("shown");
    QTest::newRow("removal, shown") << true << true;
    QTest::newRow("removal, another shown") << true << false;
    QTest::newRow("communication error, shown") << false << true;
    QTest::newRow("communication error, another shown") << false << false;
}

void TestTelemetryLog::closedByRemovalOrCommError()
{
    QFETCH(bool, removal);
    QFETCH(bool, shown);

    Fixture b;
    prepared(b);
    SimulatedEsc& simL = b.addSim();
    SimulatedEsc& simO = b.addSim();
    Dravik* other = b.connect(simO);
    QVERIFY(other);
    Dravik* logged = b.connect(simL);
    QVERIFY(logged);
    QVERIFY(b.telemetryOn(50));
    QVERIFY(b.startLog(QStringLiteral("closing")));
    const QString path = folder + QStringLiteral("/closing.csv");
    QTest::qWait(300);
    if (!shown)
        b.select(other);

    if (removal) {
        EscManager::instance()->removeEsc(logged);
    } else {
        // A command that no reply answers ends in a communication error.
        simL.setSilent(true);
        logged->toggleTelemetry(true, 40);
    }
    QVERIFY(waitClosed(path));
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
    QVERIFY(!b.action("actionLogging")->isChecked());
    const QStringList lines = fileLines(path);
    QCOMPARE(lines.first(), Header);
    QVERIFY(lines.size() > 1);
    if (removal)
        return;

    // The ESC can log again, and its button says so.
    simL.setSilent(false);
    b.select(logged);
    QVERIFY(!b.action("actionLogging")->isChecked());
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Start &Logging"));
    QVERIFY(b.startLog(QStringLiteral("closing")));
    QCOMPARE(lineCount(QStringLiteral("Log file started: %1/closing-1.csv").arg(folder)), 1);
    QVERIFY(b.stopLog());
}

void TestTelemetryLog::writeErrorClosesTheLog()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.startLog(QStringLiteral("full")));
    const QString path = folder + QStringLiteral("/full.csv");

    // A file-size limit makes the writes fail as a full disk would; the signal it raises is ignored.
    constexpr rlim_t Limit = 48 * 1024;
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = Limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QVERIFY(b.telemetryOn(1000));
    const bool closed = QTest::qWaitFor([&] { return !b.action("actionLogging")->isChecked(); }, 30000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY(closed);

    QVERIFY(waitClosed(path));
    const QStringList errors = linesAt(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("File write error: ")), qPrintable(errors.first()));
    QVERIFY(QFileInfo(path).size() <= qint64(Limit));
    QCOMPARE(fileLines(path).first(), Header);

    // And it can log again.
    QVERIFY(b.startLog(QStringLiteral("again")));
    QVERIFY(b.stopLog());
}

void TestTelemetryLog::startWhoseFolderIsGone()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(1000));
    QTest::qWait(200);

    // The folder of the file does not exist when the logger opens it: one line, then nothing while rows flow.
    {
        PrefixAnswer a([](QInputDialog* d) {
            d->setTextValue(QStringLiteral("gone/log"));
            QMetaObject::invokeMethod(d, &QDialog::accept, Qt::QueuedConnection);
        });
        b.action("actionLogging")->trigger();
        QVERIFY(a.seen);
    }
    const QString missing = QStringLiteral("File path %1/gone does not exist.").arg(folder);
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(missing), 1, 10000);
    QTest::qWait(1000);
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList{missing});
    QCOMPARE(lines().size(), 1);
    QVERIFY(!b.action("actionLogging")->isChecked());

    // The next start works.
    QVERIFY(b.startLog(QStringLiteral("log")));
    QVERIFY(b.stopLog());
    QVERIFY(waitClosed(folder + QStringLiteral("/log.csv")));
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList{missing});
}

void TestTelemetryLog::stopsAtFullRate()
{
    Fixture b;
    prepared(b);
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(1000));
    for (int i = 0; i < 3; ++i) {
        const QString prefix = QStringLiteral("fast%1").arg(i);
        QVERIFY(b.startLog(prefix));
        QTest::qWait(400);
        QVERIFY(b.stopLog());
        QVERIFY(waitClosed(folder + QLatin1Char('/') + prefix + QStringLiteral(".csv")));
    }
    // Rows behind a stop request never reach a closed log.
    QTest::qWait(300);
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList());
}

void TestTelemetryLog::nothingLost_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("paced at 230400 baud") << 230400;
    QTest::newRow("unpaced") << 0;
}

void TestTelemetryLog::nothingLost()
{
    QFETCH(int, baud);

    Fixture b;
    prepared(b);
    // A time span that holds every sample of the run, so the curve's size is the count graphed.
    b.grapher()->findChild<QSpinBox*>(QStringLiteral("spinBox_timeSpan"))->setValue(1200);
    SimulatedEsc& sim = b.addSim([baud](SimulatedEsc& s) { s.setLineBaudRate(baud); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QSignalSpy accepted(b.page, &TelemetryWidget::logDataReady);

    // The log first, so every row sent belongs to it.
    const int abandonedBefore = abandonedFrames();
    QVERIFY(b.startLog(QStringLiteral("all")));
    QVERIFY(b.telemetryOn(1000));
    QTest::qWait(3000);
    sim.setTelemetryPaused(true);
    // Nothing in transit any more: the page has every row the ESC wrote, and no more come. The second wait
    // is for a block the ESC still had under way when the counts first met.
    const auto met = [&] { return qint64(accepted.count()) == sim.telemetryRowsSent(); };
    (void)QTest::qWaitFor(met, 20000);
    QTest::qWait(300);
    (void)QTest::qWaitFor(met, 20000);
    const qint64 sent = sim.telemetryRowsSent();
    const qint64 taken = accepted.count();
    QVERIFY2(sent > 300, qPrintable(QString::number(sent)));
    QVERIFY(b.stopLog());
    const QString path = folder + QStringLiteral("/all.csv");
    QVERIFY(waitClosed(path));

    // Every row the page took in is in the file and in the grapher.
    QCOMPARE(qint64(fileLines(path).size() - 1), taken);
    QwtPlotCurve* rpm = b.curve(esc->getId(), QStringLiteral("RPM"));
    QVERIFY(rpm);
    QCOMPARE(qint64(rpm->dataSize()), taken);
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList());
    // And the page took in every row the ESC sent, except that each frame the link gave up because the
    // simulated ESC left it unfinished for longer than the link waits (a thread starved on a loaded machine) may
    // cost the rows of one block, as many as the largest the ESC sent. That the counts met for a moment while
    // waiting decides nothing: a row the ESC had under way when the pause came can still follow, and be the one
    // left unfinished.
    const int abandoned = abandonedFrames() - abandonedBefore;
    const int largestBlock = sim.largestTelemetryBlockSent();
    QVERIFY2(taken <= sent && sent - taken <= qint64(abandoned) * largestBlock,
             qPrintable(QStringLiteral("%1 of %2 rows taken in, %3 frames abandoned, blocks of %4 rows at the most")
                            .arg(taken)
                            .arg(sent)
                            .arg(abandoned)
                            .arg(largestBlock)));
}

KELMO_TEST_GUI_MAIN(TestTelemetryLog)
#include "tst_telemetrywidgetlog.moc"
