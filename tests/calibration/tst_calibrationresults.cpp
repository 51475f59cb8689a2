// The analysis of calibration logs through the page: "Use Existing Log" with its type switch and its errors, a
// second analysis or the page's end while a long log is read, and what the end of a run keeps or deletes.
#include "calibrationlogs.h"
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "folderselectorwidget.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

using namespace calpage;

namespace {

bool resultsEnabled(Fixture& b)
{
    return b.find<QPushButton>("btn_saveToFile")->isEnabled() && b.find<QPushButton>("btn_saveToEsc")->isEnabled() &&
           b.find<QPushButton>("btn_saveGraph")->isEnabled();
}

} // namespace

class TestCalibrationResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QSettings().clear(); }

    void existingLog_data();
    void existingLog();
    void secondAnalysisInterruptsLongRead();
    void abortedRunLog_data();
    void abortedRunLog();
    void runWhoseLogNeverStarted();
};

void TestCalibrationResults::existingLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("results");
    QTest::addColumn<int>("typeAfter");

    QTest::newRow("r2v") << callogs::settledR2vLog() << 0 << QString() << true << 0;
    QTest::newRow("r2v log with type cl")
        << callogs::settledR2vLog() << 1
        << "The log file appears to be for R2V calibration, switching calibration type." << true << 0;
    QTest::newRow("value not a number") << QByteArray(callogs::header() + callogs::row(1000, 10, 1) +
                                                      "0,1000,abc,1,3\n" +
                                                      callogs::settledR2vLog().mid(callogs::header().size()))
                                        << 0 << "Error parsing log data, can't convert to float: abc" << false << 0;
    QTest::newRow("too few steps") << QByteArray(callogs::header() +
                                                 callogs::r2vSteps(callogs::evenSteps(5, 5000), 20, true))
                                   << 0
                                   << "Could not find enough duty step separator records in R2V log file, aborting."
                                   << false << 0;
}

void TestCalibrationResults::existingLog()
{
    QFETCH(QByteArray, body);
    QFETCH(int, type);
    QFETCH(QString, line);
    QFETCH(bool, results);
    QFETCH(int, typeAfter);

    Fixture b;
    b.find<QComboBox>("calType")->setCurrentIndex(type);
    const QString sub = b.folder() + QStringLiteral("/older");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/bench<1>.csv");
    QVERIFY(writeFile(path, body));
    b.find<QPlainTextEdit>("calOutput")->appendPlainText(QStringLiteral("earlier text"));

    QVERIFY(b.useExistingLog(path));
    QVERIFY(QTest::qWaitFor([&b] { return b.action("actionCalculateFromFile")->isEnabled(); }, 60000));
    const QString pane = b.pane();
    QVERIFY2(pane.startsWith(QStringLiteral("Reading log file: bench<1>.csv\n")), qPrintable(pane));
    if (!line.isEmpty())
        QVERIFY2(b.paneCount(line) == 1, qPrintable(pane));
    QCOMPARE(b.find<QComboBox>("calType")->currentIndex(), typeAfter);
    QCOMPARE(resultsEnabled(b), results);
    // The next "Use Existing Log" starts where this log was.
    QCOMPARE(b.page->findChild<FolderSelectorWidget*>()->folderPath(), sub);
    if (!results) {
        QVERIFY(!pane.contains(QStringLiteral("FF1TERM")));
        return;
    }
    // The 32-bit running average leaves the terms a little off the model's.
    const double ff1 = b.paneValue(QStringLiteral("FF1TERM")).toDouble();
    const double ff2 = b.paneValue(QStringLiteral("FF2TERM")).toDouble();
    QVERIFY2(qAbs(ff1 - 2e-5) < 2e-7, qPrintable(pane));
    QVERIFY2(qAbs(ff2 - 0.01) < 1e-4, qPrintable(pane));
    QCOMPARE(b.paneCount(QStringLiteral("Results:")), 1);
}

void TestCalibrationResults::secondAnalysisInterruptsLongRead()
{
    Fixture b;
    // A current-limiter log far longer than the test waits for: only an interrupted read lets the page go on.
    const QString longPath = b.folder() + QStringLiteral("/long.csv");
    {
        QFile f(longPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(callogs::header());
        const QByteArray block = callogs::clRows(1000);
        for (int i = 0; i < 300; ++i)
            f.write(block);
    }
    const QString shortPath = b.folder() + QStringLiteral("/short.csv");
    QVERIFY(writeFile(shortPath, callogs::settledR2vLog()));

    b.page->parseLog(longPath);
    // Rows of the long log are on their way when the second analysis starts; none of them may count.
    QTest::qWait(200);
    b.page->parseLog(shortPath);
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("FF2TERM")), 60000);
    const QString pane = b.pane();
    QCOMPARE(b.paneCount(QStringLiteral("Results:")), 1);
    QVERIFY2(!pane.contains(QStringLiteral("CL1TERM")), qPrintable(pane));
    QVERIFY2(qAbs(b.paneValue(QStringLiteral("FF1TERM")).toDouble() - 2e-5) < 2e-7, qPrintable(pane));
    QVERIFY2(qAbs(b.paneValue(QStringLiteral("FF2TERM")).toDouble() - 0.01) < 1e-4, qPrintable(pane));

    // Closing the page while the long log is read.
    b.page->parseLog(longPath);
    QTest::qWait(200);
    delete b.page;
    b.page = nullptr;
}

void TestCalibrationResults::abortedRunLog_data()
{
    QTest::addColumn<float>("kv");
    QTest::addColumn<bool>("deleted");

    // At 16 V the motor turns 0.8 RPM per % of duty with a kv of 0.05: it never reaches 200 RPM.
    QTest::newRow("below 200 rpm") << 0.05f << true;
    QTest::newRow("above 200 rpm") << 600.0f << false;
}

void TestCalibrationResults::abortedRunLog()
{
    QFETCH(float, kv);
    QFETCH(bool, deleted);

    Fixture b;
    SimulatedEsc& sim = b.addSim([kv](SimulatedEsc& s) {
        SimMotorModel::Config cfg;
        cfg.kvRpmPerVolt = kv;
        s.setMotorConfig(cfg);
    });
    QVERIFY(b.connect(sim));
    b.find<QComboBox>("calType")->setCurrentIndex(0);
    b.find<QDoubleSpinBox>("maxCurrent")->setValue(20.0);
    b.find<QSpinBox>("minDuty")->setValue(20);
    CalibrationWidget::setWorkerTimeScale(20);

    // The results shown come from an earlier log: the run must not take it for its own.
    const QString earlier = b.folder() + QStringLiteral("/earlier.csv");
    QVERIFY(writeFile(earlier, callogs::settledR2vLog()));
    b.page->parseLog(earlier);
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("FF2TERM")), 60000);

    QVERIFY(b.start(QStringLiteral("run<i>")));
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("Setting DUTY = 22%")), 30000);
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle(60000));

    const QString own = b.folder() + QStringLiteral("/run<i>.csv");
    const QString line = QStringLiteral("Deleted log file: ") + own;
    QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(own), !deleted, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.statusLog().contains(line), deleted, 10000);
    QVERIFY(QFile::exists(earlier));
    // An aborted run is not analysed.
    QVERIFY(!b.pane().contains(QStringLiteral("Reading log file")));
    QCOMPARE(b.csvFiles(), deleted ? QStringList{QStringLiteral("earlier.csv")}
                                   : (QStringList{QStringLiteral("earlier.csv"), QStringLiteral("run<i>.csv")}));
}

void TestCalibrationResults::runWhoseLogNeverStarted()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    const QString earlier = b.folder() + QStringLiteral("/earlier.csv");
    QVERIFY(writeFile(earlier, callogs::settledR2vLog()));
    b.page->parseLog(earlier);
    QTRY_VERIFY_WITH_TIMEOUT(b.pane().contains(QStringLiteral("FF2TERM")), 60000);

    // A log name that cannot be written: the run never gets its log.
    const QString path = b.folder() + QStringLiteral("/nolog.csv");
    QVERIFY(QFile::link(b.folder() + QStringLiteral("/missing/target.csv"), path));
    QVERIFY(!b.start(QStringLiteral("nolog")));
    QVERIFY(b.waitIdle());
    QVERIFY(QFile::exists(earlier));
    QVERIFY(!b.statusLog().contains(QStringLiteral("Deleted log file")));
}

KELMO_TEST_GUI_MAIN(TestCalibrationResults)
#include "tst_calibrationresults.moc"
