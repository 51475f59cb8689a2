/*
 * Checks the calibration fits as CalibrationAnalysis computes them: R2V coefficients from steps
 * stored directly or read through a log, current-limiter coefficients recovered from rows built
 * with known terms, and the MAX_CURRENT and PWM_RPM_SCALE lines that follow them. It also covers
 * the CL and FF line formats under several locales, the text-to-float conversion, fits that must
 * fail on degenerate data, and the sampled R2V curve. The helpers here flatten an outcome's
 * messages, pick the result lines after the coefficients, and build one-column matrices. The
 * default QLocale is shared by every test, so each test that changes it holds a DefaultLocale
 * guard.
 */
#include "calibrationanalysis.h"
#include "calibrationlogs.h"
#include "testsupport.h"

#include <QtTest>

#include <cmath>

using namespace callogs;

namespace {

// singularFits expects this exact text as the second and last message of each failed fit.
const QString kFitFailed =
    QStringLiteral("The fit failed: the log does not hold enough distinct points to determine the coefficients.");

// Collects the message texts in order, so a whole outcome is checked with one QCOMPARE.
QStringList texts(const CalibrationOutcome& out)
{
    QStringList list;
    for (const CalibrationMessage& m : out.messages)
        list << m.text;
    return list;
}

// The result lines after the coefficient lines.
QStringList tailLines(const QString& plabel)
{
    // The empty piece after the final '\n' matches neither prefix, so it never reaches the tail.
    QStringList lines = plabel.split('\n');
    QStringList tail;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("MAX_CURRENT")) || line.startsWith(QLatin1String("PWM_RPM_SCALE")))
            tail << line;
    return tail;
}

// Builds an n×1 matrix; linear indexing with m(i++) is valid because there is only one column. For
// example, column({2e-5, 0.01}) is the 2×1 FF1/FF2 pair.
Eigen::MatrixXd column(std::initializer_list<double> values)
{
    Eigen::MatrixXd m(int(values.size()), 1);
    int i = 0;
    for (double v : values)
        m(i++) = v;
    return m;
}

// Restores the default locale when a test that changed it ends, passed or not.
struct DefaultLocale {
    // A failed QVERIFY returns from the test early, so the reset in the destructor still runs and
    // later rows start from the C locale.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

class Tst_CalibrationFits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void r2vFromExactSteps_data();
    void r2vFromExactSteps();
    void r2vThroughALog();
    void clFromKnownCoefficients();
    void maxCurrentAndPwmScale_data();
    void maxCurrentAndPwmScale();
    void clLines_data();
    void clLines();
    void valuesThatConvert_data();
    void valuesThatConvert();
    void singularFits_data();
    void singularFits();
    void r2vCurve_data();
    void r2vCurve();
};

void Tst_CalibrationFits::initTestCase()
{
    // Tests without a guard then start from C, whatever locale the environment gives.
    QLocale::setDefault(QLocale::c());
}

void Tst_CalibrationFits::r2vFromExactSteps_data()
{
    QTest::addColumn<QVector<double>>("rpms");
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("eight steps") << evenSteps(8, 8000) << QLocale::c();
    // The expected lines stay "2e-05" and "0.01" under German, because the FF lines do not follow
    // the default locale.
    QTest::newRow("eight steps, German locale") << evenSteps(8, 8000) << QLocale(QLocale::German, QLocale::Germany);
    // Poorly conditioned, not singular: shown as computed.
    QTest::newRow("two steps 1 RPM apart") << QVector<double>{1000, 1001} << QLocale::c();
}

void Tst_CalibrationFits::r2vFromExactSteps()
{
    QFETCH(QVector<double>, rpms);
    QFETCH(QLocale, locale);
    // The guard lives until the end of the test, so the whole analysis runs under the row's
    // locale.
    DefaultLocale useLocale(locale);

    // Points put straight into the step matrix, no amps and no peak RPM: the coefficient lines alone.
    CalibrationAnalysis analysis;
    for (double rpm : rpms)
        QVERIFY(analysis.storeStep(rpm, r2vVolts(rpm), 0.0));
    const CalibrationOutcome out = analysis.calcR2V(true, 20.0);
    const QString lines = QStringLiteral("FF1TERM = 2e-05\nFF2TERM = 0.01\n");
    // Only three messages come back here, because amps were zero and no peak RPM was logged. No
    // MAX_CURRENT or PWM_RPM_SCALE line follows the coefficients.
    QCOMPARE(texts(out), (QStringList{"Calculating R2V...", "\nResults:", lines}));
    QVERIFY(out.results.valid);
    QCOMPARE(out.results.plabel, lines);
    QCOMPARE(out.results.title, QStringLiteral("RPM to Voltage"));
    // Two rows: FF1TERM and FF2TERM.
    QCOMPARE(out.results.result.rows(), Eigen::Index(2));
    QCOMPARE(out.results.calType, int(CalibrationAnalysis::RpmToVoltage));
}

void Tst_CalibrationFits::r2vThroughALog()
{
    // Through a log the 32-bit running averages lag a little behind each step: close, not exact.
    CalibrationAnalysis analysis;
    const Analysed a =
        analyseLog(analysis, r2vSteps(evenSteps(10, 10000), 1000, true), CalibrationAnalysis::RpmToVoltage, false);
    QVERIFY(a.outcome.results.valid);
    const Eigen::MatrixXd& c = a.outcome.results.result;
    // The error is checked as a ratio, so the tolerance scales with the coefficient. FF1 must be
    // within 1e-4 of 2e-5 and FF2 within 1e-3 of 0.01.
    QVERIFY2(std::fabs(c(0) / 2e-5 - 1.0) < 1e-4, qPrintable(a.outcome.results.plabel));
    QVERIFY2(std::fabs(c(1) / 0.01 - 1.0) < 1e-3, qPrintable(a.outcome.results.plabel));
    // Despite the lag, the printed FF1 term must still begin with the digit 2.
    QVERIFY(a.outcome.results.plabel.startsWith(QLatin1String("FF1TERM = 2")));
}

void Tst_CalibrationFits::clFromKnownCoefficients()
{
    // Written to six significant digits and read back: the coefficients return to about that precision.
    CalibrationAnalysis analysis;
    const Analysed a = analyseLog(analysis, clRows(20000), CalibrationAnalysis::CurrentLimiter, true, 100.0,
                                  QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(a.outcome.results.valid);
    const Eigen::MatrixXd& c = a.outcome.results.result;
    QCOMPARE(c.rows(), Eigen::Index(5));
    for (int i = 0; i < 5; ++i) {
        // Relative error against the known term, so large and small coefficients get the same
        // tolerance.
        const double error = std::fabs(c(i) - kTrueCL[i]) / std::fabs(kTrueCL[i]);
        // On failure, the fitted term is printed to nine significant digits so the size of the
        // drift is visible.
        QVERIFY2(error < 2e-5, qPrintable(QStringLiteral("CL%1: %2").arg(i + 1).arg(c(i), 0, 'g', 9)));
    }
    QCOMPARE(a.outcome.results.title, QStringLiteral("Current Limiter"));

    // The German lines carry a decimal comma and read back in that locale.
    const QStringList lines = a.outcome.results.plabel.split('\n');
    QCOMPARE(lines.size(), 7); // five CL lines, MAX_CURRENT, and the empty last line
    const QLocale german(QLocale::German, QLocale::Germany);
    for (int i = 0; i < 5; ++i) {
        const QString prefix = QStringLiteral("CL%1TERM = ").arg(i + 1);
        QVERIFY2(lines.at(i).startsWith(prefix) && lines.at(i).contains(','), qPrintable(lines.at(i)));
        bool ok = false;
        // Parses only the number after "CLnTERM = "; the German locale reads the decimal comma
        // back.
        const double value = german.toDouble(lines.at(i).mid(prefix.size()), &ok);
        QVERIFY(ok);
        QVERIFY(std::fabs(value - kTrueCL[i]) / std::fabs(kTrueCL[i]) < 1e-4);
    }
    // "22.0" keeps a decimal point even under German, so the MAX_CURRENT line does not follow the
    // locale.
    QCOMPARE(lines.at(5), QStringLiteral("MAX_CURRENT = 22.0"));
}

void Tst_CalibrationFits::maxCurrentAndPwmScale_data()
{
    QTest::addColumn<int>("calType");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<double>("maxCurrentSetting");
    QTest::addColumn<double>("peakRpm");
    QTest::addColumn<double>("peakAmps");
    QTest::addColumn<QStringList>("tail");

    const int r2v = CalibrationAnalysis::RpmToVoltage;
    const int cl = CalibrationAnalysis::CurrentLimiter;
    // From these rows: read from a file, MAX_CURRENT is 22.0 whatever the setting. In a run it is
    // the smaller of 22.0 and the setting, so 15 stays 15.0 and 30 gives 22.0.
    QTest::newRow("peak amps 20 from a file")
        << r2v << true << 15.0 << 8000.0 << 20.0 << QStringList{"MAX_CURRENT = 22.0", "PWM_RPM_SCALE = 7500"};
    QTest::newRow("peak amps 20 in a run limited to 15")
        << r2v << false << 15.0 << 8000.0 << 20.0 << QStringList{"MAX_CURRENT = 15.0", "PWM_RPM_SCALE = 7500"};
    QTest::newRow("peak amps 20 in a run limited to 30")
        << r2v << false << 30.0 << 8000.0 << 20.0 << QStringList{"MAX_CURRENT = 22.0", "PWM_RPM_SCALE = 7500"};
    // With zero current, no MAX_CURRENT line is written at all.
    QTest::newRow("no current") << r2v << true << 15.0 << 8000.0 << 0.0 << QStringList{"PWM_RPM_SCALE = 7500"};
    QTest::newRow("peak RPM 10000") << r2v << true << 15.0 << 10000.0 << 20.0
                                    << QStringList{"MAX_CURRENT = 22.0", "PWM_RPM_SCALE = 9400"};
    // Peak RPM 10000 expects 9400 but 10021 expects 9500, so the rounding of the scale is pinned
    // at this boundary.
    QTest::newRow("peak RPM 10021") << r2v << true << 15.0 << 10021.0 << 20.0
                                    << QStringList{"MAX_CURRENT = 22.0", "PWM_RPM_SCALE = 9500"};
    // At a peak of 105 RPM, no PWM_RPM_SCALE line is expected.
    QTest::newRow("peak RPM 105") << r2v << true << 15.0 << 105.0 << 20.0 << QStringList{"MAX_CURRENT = 22.0"};
    QTest::newRow("current limiter: no PWM_RPM_SCALE")
        << cl << true << 15.0 << 10000.0 << 20.0 << QStringList{"MAX_CURRENT = 22.0"};
}

void Tst_CalibrationFits::maxCurrentAndPwmScale()
{
    QFETCH(int, calType);
    QFETCH(bool, fromFile);
    QFETCH(double, maxCurrentSetting);
    QFETCH(double, peakRpm);
    QFETCH(double, peakAmps);
    QFETCH(QStringList, tail);

    QByteArray body;
    if (calType == CalibrationAnalysis::RpmToVoltage) {
        body = r2vSteps(evenSteps(7, peakRpm), 10, false, peakAmps);
    } else {
        // Peak RPM and peak current come from two separate rows. The peakRpm row carries 5 A, and
        // the peakAmps row runs at 2000 RPM, so neither peak hides in the other.
        body = clRows(300) + row(peakRpm, clVolts(peakRpm, 5.0), 5.0) + row(2000, clVolts(2000, peakAmps), peakAmps);
    }
    CalibrationAnalysis analysis;
    const Analysed a = analyseLog(analysis, body, calType, fromFile, maxCurrentSetting);
    QVERIFY(a.outcome.results.valid);
    QCOMPARE(tailLines(a.outcome.results.plabel), tail);
    QVERIFY(a.outcome.results.plabel.endsWith('\n'));
    // section(' ', 2) takes the third space-separated field, so "PWM_RPM_SCALE = 7500" yields
    // 7500. Without a PWM line, the stored scale must be 0.
    QCOMPARE(a.outcome.results.resPwmRpmScale,
             tail.last().startsWith(QLatin1String("PWM")) ? tail.last().section(' ', 2).toInt() : 0);
}

void Tst_CalibrationFits::clLines_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const QLocale c = QLocale::c();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // CL terms use six significant digits, the locale's decimal separator and no grouping. For
    // example, German 1234567 becomes 1,23457e+06.
    QTest::newRow("C 0.5") << c << 0.5 << "0.5";
    QTest::newRow("English 1234.5, no grouping") << english << 1234.5 << "1234.5";
    QTest::newRow("English 123456") << english << 123456.0 << "123456";
    QTest::newRow("German 0.5") << german << 0.5 << "0,5";
    QTest::newRow("German -2e-05") << german << -2e-5 << "-2e-05";
    QTest::newRow("German 1234.5, no grouping") << german << 1234.5 << "1234,5";
    QTest::newRow("German 1234, no grouping") << german << 1234.0 << "1234";
    QTest::newRow("German 1234567") << german << 1234567.0 << "1,23457e+06";
}

void Tst_CalibrationFits::clLines()
{
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(QString, text);
    // Five terms give five lines, each ending in '\n'; only the first line's number is compared.
    const QString lines = CalibrationAnalysis::clLines(column({value, 1, 2, 3, 4}), locale);
    QCOMPARE(lines.section('\n', 0, 0), "CL1TERM = " + text);
    QCOMPARE(lines.count('\n'), 5);
    // FF lines never follow the locale.
    DefaultLocale useLocale(locale);
    // QString::number ignores the default locale, so the expected FF1 text is the C form even
    // while the row's locale is the default.
    QCOMPARE(CalibrationAnalysis::r2vLines(column({value, 0.01})),
             "FF1TERM = " + QString::number(value, 'g', 6) + "\nFF2TERM = 0.01\n");
}

void Tst_CalibrationFits::valuesThatConvert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<float>("value");
    QTest::newRow("decimal point") << "1234.5" << true << 1234.5f;
    // Surrounding blanks are accepted, but grouping separators, a decimal comma, infinities, NaN,
    // values beyond float range and empty text are all refused.
    QTest::newRow("blanks around") << " 22.0 " << true << 22.0f;
    QTest::newRow("exponent") << "2e-05" << true << 2e-5f;
    QTest::newRow("1e30") << "1e30" << true << 1e30f;
    QTest::newRow("English grouping") << "1,234.5" << false << 0.0f;
    QTest::newRow("decimal comma") << "1234,5" << false << 0.0f;
    QTest::newRow("inf") << "inf" << false << 0.0f;
    QTest::newRow("-inf") << "-inf" << false << 0.0f;
    QTest::newRow("nan") << "nan" << false << 0.0f;
    QTest::newRow("beyond a float") << "1e40" << false << 0.0f;
    QTest::newRow("empty") << "" << false << 0.0f;
}

void Tst_CalibrationFits::valuesThatConvert()
{
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(float, value);
    // The -1 sentinel shows that a refused conversion leaves the output untouched.
    float v = -1.0f;
    QCOMPARE(CalibrationAnalysis::toValue(text, &v), converts);
    if (converts)
        QCOMPARE(v, value);
    else
        QCOMPARE(v, -1.0f);
}

void Tst_CalibrationFits::singularFits_data()
{
    QTest::addColumn<int>("calType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVector<double>>("stepRpms"); // put straight into the step matrix

    const int r2v = CalibrationAnalysis::RpmToVoltage;
    const int cl = CalibrationAnalysis::CurrentLimiter;
    // Eight steps at one RPM, or all at 0 RPM, give no spread in RPM to fit against.
    QTest::newRow("R2V: every step at one RPM") << r2v << QByteArray() << QVector<double>(8, 1234.567);
    QTest::newRow("R2V: no step off 0 RPM") << r2v << QByteArray() << QVector<double>(8, 0.0);
    QTest::newRow("R2V: the motor stood in every step")
        << r2v << r2vSteps(QVector<double>(7, 0.0), 20, false) << QVector<double>();
    QTest::newRow("CL: no rows") << cl << QByteArray() << QVector<double>();

    QByteArray constantAmps, constantRpm, noCurrent;
    for (int i = 0; i < 20000; ++i) {
        // The RPM sweeps from 1500 toward 9500 with period 997, and the current swings between 1
        // and 20 A. For example, at i=0 the RPM is 1500 and the current is 10.5 A. Each body
        // varies only one of the two, or has no current, so the CL fit has a direction it cannot
        // determine.
        const double rpm = 1500.0 + 8000.0 * (i % 997) / 997.0;
        const double amps = 1.0 + 19.0 * (0.5 + 0.5 * std::sin(i * 0.7));
        constantAmps += row(rpm, clVolts(rpm, 7.3), 7.3);
        constantRpm += row(4321.5, clVolts(4321.5, amps), amps);
        noCurrent += row(rpm, clVolts(rpm, 0.0), 0.0);
    }
    QTest::newRow("CL: constant current, 20000 rows") << cl << constantAmps << QVector<double>();
    QTest::newRow("CL: constant RPM, 20000 rows") << cl << constantRpm << QVector<double>();
    QTest::newRow("CL: no current") << cl << noCurrent << QVector<double>();
}

void Tst_CalibrationFits::singularFits()
{
    QFETCH(int, calType);
    QFETCH(QByteArray, body);
    QFETCH(QVector<double>, stepRpms);

    CalibrationAnalysis analysis;
    CalibrationOutcome out;
    if (!stepRpms.isEmpty()) {
        for (double rpm : stepRpms)
            QVERIFY(analysis.storeStep(rpm, r2vVolts(rpm), 1.0));
        out = analysis.calcR2V(true, 20.0);
    } else {
        out = analyseLog(analysis, body, calType, false).outcome;
    }
    const QString calculating = calType == CalibrationAnalysis::RpmToVoltage ? QStringLiteral("Calculating R2V...")
                                                                             : QStringLiteral("Calculating CL...");
    // Exactly two messages: no "Results:" line follows a failed fit.
    QCOMPARE(texts(out), (QStringList{calculating, kFitFailed}));
    QVERIFY(out.messages.last().isError);
    QVERIFY(!out.results.valid);
    QVERIFY(out.results.plabel.isEmpty());
    // A failed fit leaves an empty result matrix, not a zero-filled one.
    QCOMPARE(out.results.result.size(), Eigen::Index(0));
}

void Tst_CalibrationFits::r2vCurve_data()
{
    QTest::addColumn<float>("largest");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("lastX");
    QTest::addColumn<double>("lastY");

    // -1e9 matches largestStepRpm() before any step is stored, as checked below.
    QTest::newRow("no steps") << -1e9f << 0 << 0.0 << 0.0;
    QTest::newRow("negative") << -1.0f << 0 << 0.0 << 0.0;
    QTest::newRow("0 RPM: one point at 0") << 0.0f << 1 << 0.0 << 0.0;
    // Even though a thousandth of a denormal underflows, 1001 points with strictly increasing x
    // are expected, ending exactly at the largest RPM.
    QTest::newRow("its thousandth underflows") << 1e-44f << 1001 << double(1e-44f) << 0.01 * double(1e-44f);
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 0 << 0.0 << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0 << 0.0 << 0.0;
    // y = 2e-5·x² + 0.01·x, so at 10000 RPM y = 2000 + 100 = 2100.
    QTest::newRow("10000 RPM") << 10000.0f << 1001 << 10000.0 << 2100.0;
}

void Tst_CalibrationFits::r2vCurve()
{
    QFETCH(float, largest);
    QFETCH(int, points);
    QFETCH(double, lastX);
    QFETCH(double, lastY);
    const QVector<QPointF> curve = CalibrationAnalysis::r2vCurve(column({2e-5, 0.01}), largest);
    QCOMPARE(curve.size(), points);
    if (points == 0)
        return;
    QCOMPARE(curve.first(), QPointF(0.0, 0.0));
    QCOMPARE(curve.last().x(), lastX);
    QCOMPARE(curve.last().y(), lastY);
    // Strictly increasing x, so no two points of the curve coincide.
    for (int i = 1; i < curve.size(); ++i)
        QVERIFY(curve.at(i).x() > curve.at(i - 1).x());

    // The graph tracks the largest step RPM the same way.
    CalibrationAnalysis analysis;
    QCOMPARE(analysis.largestStepRpm(), -1e9f);
    analysis.storeStep(2500, 1, 1);
    analysis.storeStep(7500.5, 1, 1);
    analysis.storeStep(300, 1, 1);
    // The largest of 2500, 7500.5 and 300, whatever the order they were stored in.
    QCOMPARE(analysis.largestStepRpm(), 7500.5f);
}

KELMO_TEST_MAIN(Tst_CalibrationFits)
#include "tst_calibrationfits.moc"
