#ifndef CALIBRATIONANALYSIS_H
#define CALIBRATIONANALYSIS_H

#include <QCoreApplication>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <Eigen/Dense>

#include <array>

// One entry for the calibration page's Status pane.
struct CalibrationMessage {
    QString text;
    bool isError = false;
};

// A fit's results. Not valid when no fit ran or the log did not determine the coefficients; then nothing else
// here is set and nothing may be shown or saved.
struct CalibrationResults {
    bool valid = false;
    int calType = 0;        // the type that was fitted: 0 RPM to Voltage, 1 Current Limiter
    QString title;          // the plot's title
    Eigen::MatrixXd result; // 2 x 1 (FF1, FF2) or 5 x 1 (CL1 to CL5)
    float resMaxCurrent = 0;
    int resPwmRpmScale = 0; // 0: none
    QString plabel;         // the result lines, each ending in a line break
};

// What the end of a log leads to.
struct CalibrationOutcome {
    // Every entry the page appends to the Status pane, in order; with valid results the last two are
    // "\nResults:" and the result lines.
    QVector<CalibrationMessage> messages;
    int calType = 0; // the calibration type afterwards; differs from the one asked for when a log from a file
                     // turned out to be of the other type
    CalibrationResults results;
};

// The analysis of one calibration log and its fits, as plain data: the page feeds the reader's rows in, asks
// for the outcome at the end of the file and shows it. GUI thread (or any single thread).
//
// Rows: each data row moves the running averages (factor 0.01, over every row of the log, in 32-bit floats);
// the first of a run of separator rows closes a duty step, which stores the averages as a row of stepMatrix.
// Fits: least squares by the normal equations; a system that its points do not determine is reported as a
// failed fit with no results rather than solved into absurd coefficients.
class CalibrationAnalysis
{
    Q_DECLARE_TR_FUNCTIONS(CalibrationWidget)

public:
    enum CalType { RpmToVoltage = 0, CurrentLimiter = 1 };
    // Rows of stepMatrix; steps beyond them are ignored.
    static constexpr int StepRows = 100;
    // RPM, volts, amps.
    using DataRow = std::array<float, 3>;

    CalibrationAnalysis();

    // The start of an analysis (or of a run): no rows, no steps, averages and peaks 0.
    void reset();

    // One row from the log reader. Returns false for the row that ends the analysis (too few fields, or a value
    // that does not convert); failure() then holds the message, and every later row is ignored.
    bool addRow(const QStringList& logRecord);
    bool failed() const { return m_failed; }
    CalibrationMessage failure() const { return m_failure; }

    // Counts one separator row and closes the step on the first of a run.
    void addR2Vdata();
    // Stores the running averages as the next step.
    void storeStepAverages();
    // Stores one step; false (and nothing stored) when stepMatrix is full.
    bool storeStep(double rpm, double volts, double amps);

    // The end of the file: chooses the fit by the calibration type (0 RPM to Voltage, any other Current Limiter)
    // and the steps found, switching the type for a log from a file. maxCurrentSetting caps MAX_CURRENT unless
    // fromFile. CL lines use `locale`. After a failed row: no messages, no results.
    CalibrationOutcome finish(int calType, bool fromFile, double maxCurrentSetting, const QLocale& locale = QLocale());
    // The fits themselves. calcR2V first closes the last step (addR2Vdata).
    CalibrationOutcome calcR2V(bool fromFile, double maxCurrentSetting);
    CalibrationOutcome calcCL(bool fromFile, double maxCurrentSetting, const QLocale& locale = QLocale()) const;

    const std::array<float, 3>& runningAverages() const { return m_runningAverages; }
    // StepRows x 3 (RPM, volts, amps); rows from stepCount() on are not in use.
    const Eigen::MatrixXd& stepMatrix() const { return m_stepMatrix; }
    int stepCount() const { return m_stepCount; }
    int separatorCount() const { return m_separatorCount; }
    const QVector<DataRow>& dataRows() const { return m_dataRows; }
    int maxRpm() const { return m_maxRpm; }
    float maxVolts() const { return m_maxVolts; }
    float maxAmps() const { return m_maxAmps; }

    // The largest step RPM as the R2V graph tracks it (a 32-bit float from -1e9); -1e9 without steps.
    float largestStepRpm() const;
    // The calculated R2V curve from 0 to largestRpm: 1001 evenly spaced points, one point at 0 when
    // largestRpm is 0, none when it is negative or not finite.
    static QVector<QPointF> r2vCurve(const Eigen::MatrixXd& result, float largestRpm);
    // The CL model's volts at one point.
    static double clVolts(const Eigen::MatrixXd& result, double rpm, double amps);

    // "FF1TERM = 2e-05\n..." with a decimal point whatever the locale.
    static QString r2vLines(const Eigen::MatrixXd& result);
    // "CL1TERM = ...\n" to CL5 in the locale's decimal form, never with digit grouping.
    static QString clLines(const Eigen::MatrixXd& result, const QLocale& locale = QLocale());
    // A value as the log and the result lines hold it: decimal point, no digit grouping, finite.
    static bool toValue(const QString& text, float* value);
    // A result value as the pane may show it: in C form, or else in `locale`'s form without digit grouping (the
    // CL lines are written the locale's way). `localeOnly` tells which form took it.
    static bool toResultValue(const QString& text, const QLocale& locale, float* value, bool* localeOnly = nullptr);

private:
    CalibrationOutcome fitFailed(CalibrationOutcome out) const;
    void resultsCommon(CalibrationOutcome& out, bool fromFile, double maxCurrentSetting) const;

    std::array<float, 3> m_runningAverages{};
    Eigen::MatrixXd m_stepMatrix;
    int m_stepCount = 0;
    int m_separatorCount = 0;
    QVector<DataRow> m_dataRows;
    int m_maxRpm = 0;
    float m_maxVolts = 0;
    float m_maxAmps = 0;
    bool m_failed = false;
    CalibrationMessage m_failure;
};

#endif // CALIBRATIONANALYSIS_H
