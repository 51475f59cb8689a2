/*
 * Checks the calibration log analysis through analyseLog(). A data table feeds log bodies with a
 * calibration type and a from-file flag, then compares the pane messages, the type after analysis,
 * the step count, the data rows and the peak values. Further cases trace the running averages
 * across steps, the cap on stored steps, what happens after a parse failure, and the German texts
 * of both the analysis and the log reader. folded() collapses the fitted result lines, so the
 * table checks which messages appear and leaves the fit numbers to other tests.
 */
#include "calibrationanalysis.h"
#include "calibrationlogs.h"
#include "testsupport.h"

#include <QTranslator>
#include <QtTest>

#include <cmath>

using namespace callogs;

namespace {

// Expected English texts, compared exactly; any change to the analysis's wording must be made here
// too.
const QString kWrongFormat = QStringLiteral("The log appears to be in the wrong format (expected at least 4 columns).");
const QString kNotFloat = QStringLiteral("Error parsing log data, can't convert to float: %1");
const QString kTooFewSteps =
    QStringLiteral("Could not find enough duty step separator records in R2V log file, aborting.");
const QString kSwitchToCL =
    QStringLiteral("The log file appears to be for CL calibration, switching calibration type.");
const QString kSwitchToR2V =
    QStringLiteral("The log file appears to be for R2V calibration, switching calibration type.");
const QString kLooksLikeR2V = QStringLiteral("The log file appears to be for R2V calibration, aborting.");
const QString kCalcR2V = QStringLiteral("Calculating R2V...");
const QString kCalcCL = QStringLiteral("Calculating CL...");
const QString kResults = QStringLiteral("\nResults:");

// The pane with the result lines folded into one token: their numbers are the fit tests' business.
QStringList folded(const QStringList& pane)
{
    QStringList out;
    for (const QString& entry : pane) {
        if (entry.startsWith(QLatin1String("FF1TERM = ")))
            out << QStringLiteral("<FF lines>");
        else if (entry.startsWith(QLatin1String("CL1TERM = ")))
            out << QStringLiteral("<CL lines>");
        else
            out << entry;
    }
    return out;
}

QByteArray data(const char* rpm, const char* volts, const char* amps)
{
    // Field order as the peaks column reports it: a leading 0, RPM, volts, amps and a final 3;
    // only the middle three vary here.
    return QByteArray("0,") + rpm + ',' + volts + ',' + amps + ",3\n";
}

} // namespace

class Tst_CalibrationAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void logs_data();
    void logs();
    void averagesRunOverAllRows();
    void stepsBeyondTheMatrixAreIgnored();
    void rowsAfterAFailureAreIgnored();
    void germanTexts();
};

void Tst_CalibrationAnalysis::logs_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("calType");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<int>("calTypeAfter");
    QTest::addColumn<int>("stepCount");
    QTest::addColumn<int>("dataRows");
    // Built in logs() with RPM as an integer and volts and amps to 6 significant digits, so 1e30
    // amps prints "1e+30".
    QTest::addColumn<QString>("peaks"); // maxRpm maxVolts maxAmps

    const int r2v = CalibrationAnalysis::RpmToVoltage;
    const int cl = CalibrationAnalysis::CurrentLimiter;
    const QByteArray d = data("1000", "30", "2");
    const QByteArray sep = separator();

    // Row handling.
    QTest::newRow("adjacent separators close one step")
        << d + d + sep + sep + sep + d << r2v << false << QStringList{kTooFewSteps} << r2v << 1 << 3 << "1000 30 2";
    QTest::newRow("separators only") << sep + sep + sep << r2v << false << QStringList{kTooFewSteps} << r2v << 1 << 0
                                     << "0 0 0";
    // A short "0,--" line still closes a step, unlike the short data row below, which fails the
    // format check.
    QTest::newRow("a separator with fewer than 4 fields")
        << d + "0,--\n" + d << r2v << false << QStringList{kTooFewSteps} << r2v << 1 << 2 << "1000 30 2";
    // The failing row stops the analysis: only the row before it is kept, and no step is closed.
    QTest::newRow("an empty line") << d + "\n" + d << r2v << false << QStringList{kWrongFormat} << r2v << 0 << 1
                                   << "1000 30 2";
    QTest::newRow("a short row") << d + "0,1000,30\n"
                                 << r2v << false << QStringList{kWrongFormat} << r2v << 0 << 1 << "1000 30 2";
    // Non-finite values, RPM beyond the int range (1e30, 3e9) and volts beyond the float range
    // (1e40) are all rejected as not a float; the peaks keep only the first row.
    QTest::newRow("abc in volts") << d + data("2000", "abc", "3") << r2v << false << QStringList{kNotFloat.arg("abc")}
                                  << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("inf in amps") << d + data("2000", "40", "inf") << r2v << false << QStringList{kNotFloat.arg("inf")}
                                 << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("nan in volts") << d + data("2000", "nan", "3") << r2v << false << QStringList{kNotFloat.arg("nan")}
                                  << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("-inf in RPM") << d + data("-inf", "40", "3") << r2v << false << QStringList{kNotFloat.arg("-inf")}
                                 << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("1e30 in RPM, beyond an int") << d + data("1e30", "40", "3") << r2v << false
                                                << QStringList{kNotFloat.arg("1e30")} << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("3e9 in RPM, beyond an int") << d + data("3e9", "40", "3") << r2v << false
                                               << QStringList{kNotFloat.arg("3e9")} << r2v << 0 << 1 << "1000 30 2";
    QTest::newRow("1e40 in volts, beyond a float")
        << d + data("2000", "1e40", "3") << r2v << false << QStringList{kNotFloat.arg("1e40")} << r2v << 0 << 1
        << "1000 30 2";
    // 1e30 fits a float, so as amps it is accepted, and the peak amps become 1e+30.
    QTest::newRow("1e30 in amps is a number") << d + data("2000", "40", "1e30") << r2v << false
                                              << QStringList{kTooFewSteps} << r2v << 0 << 2 << "2000 40 1e+30";
    // 2147483520 is 2^31 − 128, the largest float below 2^31, and -2147483648 is exactly −2^31, so
    // both fit an int; the peak is the larger.
    QTest::newRow("largest RPM below 2^31 and a negative one")
        << data("2147483520", "1", "1") + data("-2147483648", "1", "1") << r2v << false << QStringList{kTooFewSteps}
        << r2v << 0 << 2 << "2147483520 1 1";
    // The peak RPM is truncated, not rounded: 199.9 becomes 199.
    QTest::newRow("peak RPM 199.9 gives 199") << data("199.9", "5", "1") + data("12", "1", "0.5") << r2v << false
                                              << QStringList{kTooFewSteps} << r2v << 0 << 2 << "199 5 1";

    // Separator runs and the calibration type.
    const QByteArray fiveRuns = r2vSteps(evenSteps(6, 6000), 20, false);
    const QByteArray sixRuns = r2vSteps(evenSteps(7, 7000), 20, false);
    // On failure the open last step is not counted: 5 steps, not 6.
    QTest::newRow("R2V: 5 separator runs followed by data are too few")
        << fiveRuns << r2v << true << QStringList{kTooFewSteps} << r2v << 5 << 120 << "6000 780 10";
    // With six runs the fit goes ahead, and the open step after the last separator is closed as
    // well, so the count is 7.
    QTest::newRow("R2V: 6 separator runs are fitted, with the step after the last")
        << sixRuns << r2v << false << QStringList{kCalcR2V, kResults, "<FF lines>"} << r2v << 7 << 140
        << "7000 1050 10";
    QTest::newRow("R2V: 6 separator runs ending the log")
        << r2vSteps(evenSteps(6, 6000), 20, true) << r2v << false << QStringList{kCalcR2V, kResults, "<FF lines>"}
        << r2v << 6 << 120 << "6000 780 10";
    // From a file, a log without separators is taken as CL and the type changes; in a live run the
    // same log fails as R2V.
    QTest::newRow("R2V from a file without separators switches to CL")
        << clRows(400) << r2v << true << QStringList{kSwitchToCL, kCalcCL, kResults, "<CL lines>"} << cl << 0 << 400
        << "4701 5.80716 20";
    QTest::newRow("R2V in a run without separators")
        << clRows(400) << r2v << false << QStringList{kTooFewSteps} << r2v << 0 << 400 << "4701 5.80716 20";
    QTest::newRow("CL without separators") << clRows(400) << cl << false << QStringList{kCalcCL, kResults, "<CL lines>"}
                                           << cl << 0 << 400 << "4701 5.80716 20";
    // In a live run, CL refuses any log with separator runs, whether 6 or 2.
    QTest::newRow("CL in a run with 6 separator runs")
        << sixRuns << cl << false << QStringList{kLooksLikeR2V} << cl << 6 << 140 << "7000 1050 10";
    QTest::newRow("CL in a run with 2 separator runs") << r2vSteps(evenSteps(3, 3000), 20, false) << cl << false
                                                       << QStringList{kLooksLikeR2V} << cl << 2 << 60 << "3000 210 10";
    QTest::newRow("CL from a file with 6 separator runs switches to R2V")
        << sixRuns << cl << true << QStringList{kSwitchToR2V, kCalcR2V, kResults, "<FF lines>"} << r2v << 7 << 140
        << "7000 1050 10";
    // From a file, 6 runs switch to R2V but 3 do not; the analysis aborts instead.
    QTest::newRow("CL from a file with 3 separator runs")
        << r2vSteps(evenSteps(4, 4000), 20, false) << cl << true << QStringList{kLooksLikeR2V} << cl << 3 << 80
        << "4000 360 10";
    // Only the first 100 steps are stored, but all 150 × 3 = 450 rows are counted.
    QTest::newRow("a log with 150 steps uses the first 100")
        << r2vSteps(evenSteps(150, 15000), 3, true) << r2v << false << QStringList{kCalcR2V, kResults, "<FF lines>"}
        << r2v << 100 << 450 << "15000 4650 10";
}

void Tst_CalibrationAnalysis::logs()
{
    QFETCH(QByteArray, body);
    QFETCH(int, calType);
    QFETCH(bool, fromFile);
    QFETCH(QStringList, pane);
    QFETCH(int, calTypeAfter);
    QFETCH(int, stepCount);
    QFETCH(int, dataRows);
    QFETCH(QString, peaks);

    CalibrationAnalysis analysis;
    const Analysed a = analyseLog(analysis, body, calType, fromFile);
    QCOMPARE(folded(a.pane), pane);
    // finished must agree with failed(), and failed() with failure().isError; the type is checked
    // only for a finished analysis, since a failed one gives no outcome.
    QCOMPARE(a.finished, !analysis.failed());
    QCOMPARE(analysis.failed(), analysis.failure().isError);
    if (a.finished)
        QCOMPARE(a.outcome.calType, calTypeAfter);
    QCOMPARE(a.outcome.results.valid, pane.contains(kResults));
    QCOMPARE(analysis.stepCount(), stepCount);
    // The step matrix keeps StepRows rows in every row of the table, whatever the step count.
    QCOMPARE(analysis.stepMatrix().rows(), Eigen::Index(CalibrationAnalysis::StepRows));
    QCOMPARE(analysis.dataRows().size(), dataRows);
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(analysis.maxRpm())
                 .arg(double(analysis.maxVolts()), 0, 'g', 6)
                 .arg(double(analysis.maxAmps()), 0, 'g', 6),
             peaks);
}

void Tst_CalibrationAnalysis::averagesRunOverAllRows()
{
    // 200 rows at 1000 RPM, a step break, 300 rows at 3000 RPM, a step break. The averages start at 0 and are
    // never reset between steps, so each step holds its share of the one before.
    CalibrationAnalysis analysis;
    QByteArray body;
    for (int i = 0; i < 200; ++i)
        body += data("1000", "12", "4");
    body += separator();
    for (int i = 0; i < 300; ++i)
        body += data("3000", "36", "8");
    body += separator();
    analyseLog(analysis, body, CalibrationAnalysis::CurrentLimiter, false);

    // Each row keeps 0.99 of the average: after 200 rows from 0 the first step holds 1000·(1 −
    // 0.99^200) ≈ 866 RPM, and the second moves from there toward 3000, 3000 − (3000 −
    // 866)·0.99^300 ≈ 2895.
    const double keep1 = std::pow(0.99, 200);
    const double keep2 = std::pow(0.99, 300);
    const double rpm1 = 1000.0 * (1.0 - keep1);
    const double rpm2 = 3000.0 - (3000.0 - rpm1) * keep2;
    QCOMPARE(analysis.stepCount(), 2);
    QVERIFY2(std::fabs(analysis.stepMatrix()(0, 0) - rpm1) < 0.01, qPrintable(QString::number(rpm1)));
    QVERIFY(std::fabs(analysis.stepMatrix()(0, 1) - 12.0 * (1.0 - keep1)) < 1e-3);
    QVERIFY(std::fabs(analysis.stepMatrix()(0, 2) - 4.0 * (1.0 - keep1)) < 1e-3);
    QVERIFY2(std::fabs(analysis.stepMatrix()(1, 0) - rpm2) < 0.01, qPrintable(QString::number(rpm2)));
    // No row follows the last separator, so the live average still equals the second step.
    QVERIFY(std::fabs(double(analysis.runningAverages()[0]) - rpm2) < 0.01);

    // A new analysis starts from nothing.
    analysis.reset();
    QCOMPARE(analysis.stepCount(), 0);
    QCOMPARE(analysis.dataRows().size(), 0);
    QCOMPARE(analysis.runningAverages()[0], 0.0f);
    QCOMPARE(analysis.maxRpm(), 0);
}

void Tst_CalibrationAnalysis::stepsBeyondTheMatrixAreIgnored()
{
    // 100 separator runs with data after them, then the step that calcR2V closes: 101 steps, one too many.
    CalibrationAnalysis analysis;
    QByteArray body;
    for (int k = 0; k < 100; ++k)
        body += data("1000", "30", "2") + separator();
    body += data("5000", "550", "9");
    const Analysed a = analyseLog(analysis, body, CalibrationAnalysis::RpmToVoltage, false);
    QCOMPARE(analysis.stepCount(), CalibrationAnalysis::StepRows);
    QVERIFY(a.finished);
    // The dropped step was the only one at 5000 RPM.
    QVERIFY(analysis.largestStepRpm() < 1000.0f);
    // Once the matrix is full, storeStep() refuses and leaves the count at StepRows.
    QVERIFY(!analysis.storeStep(1, 2, 3));
    QCOMPARE(analysis.stepCount(), CalibrationAnalysis::StepRows);
}

void Tst_CalibrationAnalysis::rowsAfterAFailureAreIgnored()
{
    // Rows already queued by the reader still arrive after the failure; they change nothing, and the end of the
    // file gives no outcome.
    CalibrationAnalysis analysis;
    QVERIFY(analysis.addRow({"0", "1000", "30", "2", "3"}));
    // The bad field fails the row and sets the failure text; rows after it return true but are not
    // stored, so the 9000 row changes neither the row count nor the peak.
    QVERIFY(!analysis.addRow({"0", "1000", "x", "2", "3"}));
    QCOMPARE(analysis.failure().text, kNotFloat.arg("x"));
    QVERIFY(analysis.addRow({"0", "9000", "30", "2", "3"}));
    QVERIFY(analysis.addRow({"0", "--", "--", "--", "--"}));
    QCOMPARE(analysis.dataRows().size(), 1);
    QCOMPARE(analysis.maxRpm(), 1000);
    QCOMPARE(analysis.stepCount(), 0);
    // Finishing after a failure gives no messages and no valid result.
    const CalibrationOutcome out = analysis.finish(CalibrationAnalysis::CurrentLimiter, true, 20.0);
    QVERIFY(out.messages.isEmpty());
    QVERIFY(!out.results.valid);
}

void Tst_CalibrationAnalysis::germanTexts()
{
    // The analysis speaks in the page's translation context, the reader in its own.
    QTranslator german;
    QVERIFY2(german.load(QStringLiteral(KELMO_GERMAN_QM)), KELMO_GERMAN_QM);
    QCoreApplication::installTranslator(&german);

    CalibrationAnalysis analysis;
    QVERIFY(!analysis.addRow({"0", "1000", "abc", "2", "3"}));
    QCOMPARE(analysis.failure().text,
             QStringLiteral("Fehler beim Auswerten der Protokolldaten, keine Umwandlung in eine Zahl möglich: abc"));
    analysis.reset();
    // After reset(), the empty analysis read from a file is treated like a log without separators:
    // it switches to CL and calculates, and the third message reports a failed fit, compared only
    // on its first 29 characters.
    const CalibrationOutcome out = analysis.finish(CalibrationAnalysis::RpmToVoltage, true, 20.0);
    QCOMPARE(out.messages.size(), 3);
    QCOMPARE(out.messages.at(0).text, QStringLiteral("Die Protokolldatei scheint zu einer CL-Kalibrierung zu gehören, "
                                                     "der Kalibriertyp wird gewechselt."));
    QCOMPARE(out.messages.at(1).text, QStringLiteral("CL wird berechnet..."));
    QCOMPARE(out.messages.at(2).text.left(29), QStringLiteral("Die Anpassung ist fehlgeschla"));

    // A path that cannot exist makes readLog() fail; its German open-failure text is caught
    // through statusMessage.
    LogReader reader(QStringLiteral("/nonexistent/log.csv"), 0, true);
    QString message;
    connect(&reader, &LogReader::statusMessage, this, [&message](const QString& m) { message = m; });
    QVERIFY(!reader.readLog());
    QVERIFY2(message.startsWith(QStringLiteral("Die Protokolldatei konnte nicht geöffnet werden: ")),
             qPrintable(message));

    // Removed before `german` goes out of scope, because the application holds only a pointer to
    // it.
    QCoreApplication::removeTranslator(&german);
}

KELMO_TEST_MAIN(Tst_CalibrationAnalysis)
#include "tst_calibrationanalysis.moc"
