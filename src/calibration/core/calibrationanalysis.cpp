#include "calibrationanalysis.h"

#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A fit whose diagonally scaled normal matrix has a reciprocal condition number below this is taken as
// singular. Rounding alone leaves an exactly dependent system near 1e-16 (1e-14 after summing millions of
// rows), while a merely narrow sweep (two steps 1 RPM apart) stays near 1e-8; below 1e-12 the log's six
// significant digits no longer determine any coefficient.
constexpr double kMinRcond = 1e-12;

// The normal equations of the current-limiter fit are summed in blocks of this many rows, so that rounding
// does not grow with the length of an hour's log.
constexpr int kBlockRows = 1024;

// Points of the calculated R2V curve, less one.
constexpr int kCurveIntervals = 1000;

// An R2V fit needs more steps than this (counted before calcR2V closes the last one).
constexpr int kTooFewR2VSteps = 5;

// Solves A c = b. The regressors differ by orders of magnitude (rpm^4 beside rpm^2), so the system is judged
// and solved with its diagonal scaled to 1: its condition then tells how nearly the regressors depend on each
// other, not what units they are in.
bool solveNormalEquations(const Eigen::MatrixXd& a, const Eigen::VectorXd& b, Eigen::VectorXd* c)
{
    if (!a.allFinite() || !b.allFinite())
        return false;
    Eigen::VectorXd d(a.rows());
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        if (!(a(i, i) > 0.0)) // a regressor that is 0 in every row
            return false;
        d(i) = 1.0 / std::sqrt(a(i, i));
    }
    if (!d.allFinite())
        return false;
    const Eigen::MatrixXd scaled = d.asDiagonal() * a * d.asDiagonal();
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(scaled);
    if (!(lu.rcond() >= kMinRcond))
        return false;
    *c = d.asDiagonal() * (lu.inverse() * (d.asDiagonal() * b));
    return c->allFinite();
}

} // namespace

CalibrationAnalysis::CalibrationAnalysis() : m_stepMatrix(Eigen::MatrixXd::Zero(StepRows, 3)) {}

void CalibrationAnalysis::reset()
{
    m_dataRows.clear();
    m_runningAverages.fill(0.0f);
    m_stepMatrix.setZero();
    m_stepCount = 0;
    m_separatorCount = 0;
    m_maxAmps = 0.0f;
    m_maxVolts = 0.0f;
    m_maxRpm = 0;
    m_failed = false;
    m_failure = CalibrationMessage();
}

bool CalibrationAnalysis::toValue(const QString& text, float* value)
{
    // QString's conversion is the C locale's: decimal point, digit grouping refused. It takes "inf" and "nan",
    // which no log row or result may carry.
    bool ok = false;
    const float v = text.toFloat(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool CalibrationAnalysis::toResultValue(const QString& text, const QLocale& locale, float* value, bool* localeOnly)
{
    if (localeOnly)
        *localeOnly = false;
    if (toValue(text, value))
        return true;
    // In a comma locale neither form takes the other's numbers, in a point locale they are the same; a group
    // separator is refused, since "1.234" would be 1234 in German and 1.234 in C.
    QLocale plain(locale);
    plain.setNumberOptions(plain.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const float v = plain.toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    if (localeOnly)
        *localeOnly = true;
    return true;
}

bool CalibrationAnalysis::addRow(const QStringList& logRecord)
{
    if (m_failed)
        return true;

    if (logRecord.contains(QLatin1String("--"))) {
        if (m_separatorCount == 0)
            storeStepAverages();
        if (m_separatorCount < std::numeric_limits<int>::max())
            ++m_separatorCount;
        return true;
    }

    if (logRecord.size() < 4) {
        m_failed = true;
        m_failure = {QStringLiteral("The log appears to be in the wrong format (expected at least 4 columns)."), true};
        return false;
    }

    m_separatorCount = 0;
    float values[3];
    for (int i = 0; i < 3; ++i) {
        const QString& field = logRecord.at(i + 1);
        // The RPM is kept as an int as well: one beyond its range converts no better than text.
        const bool ok =
            toValue(field, &values[i]) && (i != 0 || (values[0] >= -2147483648.0 && values[0] < 2147483648.0));
        if (!ok) {
            m_failed = true;
            m_failure = {tr("Error parsing log data, can't convert to float: %1").arg(field), true};
            return false;
        }
    }

    for (int i = 0; i < 3; ++i) {
        const double average = m_runningAverages[i];
        m_runningAverages[i] = float(average - (average - double(values[i])) * 0.01);
    }
    m_dataRows.append(DataRow{values[0], values[1], values[2]});
    m_maxRpm = std::max(m_maxRpm, int(values[0]));
    m_maxAmps = std::max(m_maxAmps, values[2]);
    m_maxVolts = std::max(m_maxVolts, values[1]);
    return true;
}

void CalibrationAnalysis::addR2Vdata()
{
    if (m_separatorCount == 0)
        storeStepAverages();
    if (m_separatorCount < std::numeric_limits<int>::max())
        ++m_separatorCount;
}

void CalibrationAnalysis::storeStepAverages()
{
    storeStep(m_runningAverages[0], m_runningAverages[1], m_runningAverages[2]);
}

bool CalibrationAnalysis::storeStep(double rpm, double volts, double amps)
{
    if (m_stepCount >= StepRows)
        return false;
    m_stepMatrix(m_stepCount, 0) = rpm;
    m_stepMatrix(m_stepCount, 1) = volts;
    m_stepMatrix(m_stepCount, 2) = amps;
    ++m_stepCount;
    return true;
}

CalibrationOutcome CalibrationAnalysis::finish(int calType, bool fromFile, double maxCurrentSetting,
                                               const QLocale& locale)
{
    CalibrationOutcome out;
    out.calType = calType;
    if (m_failed)
        return out;

    // The count does not hold the step that calcR2V closes after the last separator run, so five runs followed
    // by data rows are still too few.
    if (calType == RpmToVoltage) {
        if (m_stepCount > kTooFewR2VSteps)
            return calcR2V(fromFile, maxCurrentSetting);
        if (m_stepCount == 0 && fromFile) {
            const CalibrationMessage note{
                tr("The log file appears to be for CL calibration, switching calibration type."), false};
            out = calcCL(fromFile, maxCurrentSetting, locale);
            out.messages.prepend(note);
            return out;
        }
        out.messages.append({tr("Could not find enough duty step separator records in R2V log file, aborting."), true});
        return out;
    }

    if (m_stepCount == 0)
        return calcCL(fromFile, maxCurrentSetting, locale);
    if (m_stepCount > kTooFewR2VSteps && fromFile) {
        const CalibrationMessage note{tr("The log file appears to be for R2V calibration, switching calibration type."),
                                      false};
        out = calcR2V(fromFile, maxCurrentSetting);
        out.messages.prepend(note);
        return out;
    }
    out.messages.append({tr("The log file appears to be for R2V calibration, aborting."), true});
    return out;
}

CalibrationOutcome CalibrationAnalysis::calcR2V(bool fromFile, double maxCurrentSetting)
{
    CalibrationOutcome out;
    out.calType = RpmToVoltage;
    out.results.calType = RpmToVoltage;
    out.messages.append({tr("Calculating R2V..."), false});

    addR2Vdata();

    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2, 2);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(2);
    for (int r = 0; r < m_stepCount; ++r) {
        const double x = m_stepMatrix(r, 0);
        const double y = m_stepMatrix(r, 1);
        const double x2 = x * x;
        a(0, 0) += x2 * x2;
        a(0, 1) += x2 * x;
        a(1, 0) += x2 * x;
        a(1, 1) += x2;
        b(0) += x2 * y;
        b(1) += x * y;
    }

    Eigen::VectorXd c;
    if (!solveNormalEquations(a, b, &c))
        return fitFailed(out);

    out.results.result = c;
    out.results.title = tr("RPM to Voltage");
    out.results.plabel = r2vLines(c);
    resultsCommon(out, fromFile, maxCurrentSetting);
    return out;
}

CalibrationOutcome CalibrationAnalysis::calcCL(bool fromFile, double maxCurrentSetting, const QLocale& locale) const
{
    CalibrationOutcome out;
    out.calType = CurrentLimiter;
    out.results.calType = CurrentLimiter;
    out.messages.append({tr("Calculating CL..."), false});

    using Vector5 = Eigen::Matrix<double, 5, 1>;
    using Matrix5 = Eigen::Matrix<double, 5, 5>;
    Matrix5 a = Matrix5::Zero();
    Vector5 b = Vector5::Zero();
    Matrix5 blockA = Matrix5::Zero();
    Vector5 blockB = Vector5::Zero();
    for (int r = 0; r < m_dataRows.size(); ++r) {
        const DataRow& row = m_dataRows.at(r);
        const double rpm = row[0];
        const double volts = row[1];
        const double amps = row[2];
        const double rootAmps = std::sqrt(std::fabs(amps));
        Vector5 x;
        x << 1.0, rpm, amps, rpm * rootAmps, rootAmps;
        blockA.noalias() += x * x.transpose();
        blockB.noalias() += x * volts;
        if ((r + 1) % kBlockRows == 0) {
            a += blockA;
            b += blockB;
            blockA.setZero();
            blockB.setZero();
        }
    }
    a += blockA;
    b += blockB;

    Eigen::VectorXd c;
    if (!solveNormalEquations(a, b, &c))
        return fitFailed(out);

    out.results.result = c;
    out.results.title = tr("Current Limiter");
    out.results.plabel = clLines(c, locale);
    resultsCommon(out, fromFile, maxCurrentSetting);
    return out;
}

CalibrationOutcome CalibrationAnalysis::fitFailed(CalibrationOutcome out) const
{
    out.results = CalibrationResults();
    out.results.calType = out.calType;
    out.messages.append(
        {tr("The fit failed: the log does not hold enough distinct points to determine the coefficients."), true});
    return out;
}

void CalibrationAnalysis::resultsCommon(CalibrationOutcome& out, bool fromFile, double maxCurrentSetting) const
{
    CalibrationResults& r = out.results;
    r.resPwmRpmScale = 0;
    r.resMaxCurrent = float(double(m_maxAmps) + double(m_maxAmps) * double(0.1f));
    // Only a live run is bound by the limit it ran with; a log from a file may come from another set-up.
    if (!fromFile)
        r.resMaxCurrent = std::min(r.resMaxCurrent, float(maxCurrentSetting));
    // Peak amps near the float's limit overflow by the margin: no current limit rather than "inf".
    if (!std::isfinite(r.resMaxCurrent))
        r.resMaxCurrent = 0.0f;
    // 0.05 is the 32-bit constant: a peak of exactly 10000 RPM gives 9400.
    if (r.calType == RpmToVoltage)
        r.resPwmRpmScale = int(std::trunc((m_maxRpm - m_maxRpm * double(0.05f)) / 100.0)) * 100;

    if (r.resMaxCurrent > 0.0f)
        r.plabel += QStringLiteral("MAX_CURRENT = %1\n").arg(QString::number(double(r.resMaxCurrent), 'f', 1));
    if (r.resPwmRpmScale > 0)
        r.plabel += QStringLiteral("PWM_RPM_SCALE = %1\n").arg(r.resPwmRpmScale);

    r.valid = true;
    out.messages.append({QStringLiteral("\nResults:"), false});
    out.messages.append({r.plabel, false});
}

float CalibrationAnalysis::largestStepRpm() const
{
    float largest = -1e9f;
    for (int i = 0; i < m_stepCount; ++i)
        largest = std::max(largest, float(m_stepMatrix(i, 0)));
    return largest;
}

QVector<QPointF> CalibrationAnalysis::r2vCurve(const Eigen::MatrixXd& result, float largestRpm)
{
    QVector<QPointF> points;
    if (result.size() < 2 || !std::isfinite(largestRpm) || largestRpm < 0.0f)
        return points;
    const double ff1 = result(0);
    const double ff2 = result(1);
    // Counted, not stepped by largest / 1000: that step is 0 for a largest RPM of 0 or a tiny one.
    const int intervals = largestRpm > 0.0f ? kCurveIntervals : 0;
    points.reserve(intervals + 1);
    for (int k = 0; k <= intervals; ++k) {
        const double r = intervals == 0 ? 0.0 : double(largestRpm) * k / intervals;
        points.append(QPointF(r, ff1 * r * r + ff2 * r));
    }
    return points;
}

double CalibrationAnalysis::clVolts(const Eigen::MatrixXd& result, double rpm, double amps)
{
    const double rootAmps = std::sqrt(std::fabs(amps));
    return result(0) + result(1) * rpm + result(2) * amps + result(3) * rpm * rootAmps + result(4) * rootAmps;
}

QString CalibrationAnalysis::r2vLines(const Eigen::MatrixXd& result)
{
    // The ESC's parameter fields and the result files read these back: never localised.
    QString text;
    for (int i = 1; i <= 2; ++i)
        text += QStringLiteral("FF%1TERM = %2\n").arg(i).arg(QString::number(result(i - 1), 'g', 6));
    return text;
}

QString CalibrationAnalysis::clLines(const Eigen::MatrixXd& result, const QLocale& locale)
{
    // A group separator would turn 1234 into "1.234" in German, which reads back as 1.234.
    QLocale plain(locale);
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    QString text;
    for (int i = 1; i <= 5; ++i)
        text += QStringLiteral("CL%1TERM = %2\n").arg(i).arg(plain.toString(result(i - 1), 'g', 6));
    return text;
}
