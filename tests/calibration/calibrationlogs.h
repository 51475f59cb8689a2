#ifndef CALIBRATIONLOGS_H
#define CALIBRATIONLOGS_H

// Calibration logs for the analysis and fit tests, written as the data logger writes them (numbers in 'g' with
// six significant digits), and read back through a LogReader as the page reads them.
#include "calibrationanalysis.h"
#include "logreader.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>

#include <array>
#include <cmath>

namespace callogs {

inline QByteArray header()
{
    return "Timestamp,RPM,Volts,Amps,State\n";
}

inline QByteArray row(double rpm, double volts, double amps, qint64 t = 0)
{
    return QByteArray::number(t) + ',' + QByteArray::number(float(rpm), 'g', 6) + ',' +
           QByteArray::number(float(volts), 'g', 6) + ',' + QByteArray::number(float(amps), 'g', 6) + ",3\n";
}

inline QByteArray separator(qint64 t = 0)
{
    return QByteArray::number(t) + ",--,--,--,--\n";
}

inline double r2vVolts(double rpm)
{
    return 2e-5 * rpm * rpm + 0.01 * rpm;
}

// Duty steps of an R2V run: one block of rows per step RPM, a separator after each block but the last (and
// after the last too when endWithSeparator). Volts lie on V = 2e-5 rpm^2 + 0.01 rpm; amps rise with the step up
// to peakAmps.
inline QByteArray r2vSteps(const QVector<double>& stepRpms, int rowsPerStep, bool endWithSeparator,
                           double peakAmps = 10.0)
{
    QByteArray body;
    for (int k = 0; k < stepRpms.size(); ++k) {
        const double amps = peakAmps * (k + 1) / stepRpms.size();
        for (int i = 0; i < rowsPerStep; ++i)
            body += row(stepRpms.at(k), r2vVolts(stepRpms.at(k)), amps);
        if (k + 1 < stepRpms.size() || endWithSeparator)
            body += separator();
    }
    return body;
}

// `count` step RPMs evenly up to `peak`.
inline QVector<double> evenSteps(int count, double peak)
{
    QVector<double> rpms;
    for (int k = 1; k <= count; ++k)
        rpms.append(peak * k / count);
    return rpms;
}

// A whole R2V log: eight duty steps up to peakRpm, long enough that each step's running average settles. The
// peak volts are r2vVolts(peakRpm).
inline QByteArray settledR2vLog(double peakRpm = 8000, double peakAmps = 10)
{
    return header() + r2vSteps(evenSteps(8, peakRpm), 1000, false, peakAmps);
}

// The current-limiter model with known coefficients.
constexpr std::array<double, 5> kTrueCL = {0.35, 0.00115, -0.042, -1.6e-5, 0.21};

inline double clVolts(double rpm, double amps)
{
    const double s = std::sqrt(std::fabs(amps));
    return kTrueCL[0] + kTrueCL[1] * rpm + kTrueCL[2] * amps + kTrueCL[3] * rpm * s + kTrueCL[4] * s;
}

// A current-limiter run: RPM sweeps slowly while the current varies apart from it, as a changing load makes it.
inline QByteArray clRows(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        const double rpm = 1500.0 + 8000.0 * (i % 997) / 997.0;
        const double amps = 1.0 + 19.0 * (0.5 + 0.5 * std::sin(i * 0.7));
        body += row(rpm, clVolts(rpm, amps), amps, i);
    }
    return body;
}

// What the page shows of one analysis.
struct Analysed {
    CalibrationOutcome outcome;
    QStringList pane; // Status pane entries, in order
    bool finished = false;
};

// Reads header + body through a LogReader on this thread and feeds the analysis as the page does: rows until one
// ends the analysis (its message goes to the pane, the rest of the file is not looked at), then the outcome.
inline Analysed analyseLog(CalibrationAnalysis& analysis, const QByteArray& body, int calType, bool fromFile,
                           double maxCurrentSetting = 100.0, const QLocale& locale = QLocale())
{
    Analysed result;
    QTemporaryFile file;
    if (!file.open() || file.write(header() + body) != header().size() + body.size() || !file.flush()) {
        result.pane << QStringLiteral("(could not write the log)");
        return result;
    }
    file.close();

    analysis.reset();
    LogReader reader(file.fileName(), 0, true);
    QObject context;
    bool stopped = false;
    QObject::connect(&reader, &LogReader::logRowReady, &context, [&](const QStringList& logRecord) {
        if (stopped)
            return;
        if (!analysis.addRow(logRecord)) {
            result.pane << analysis.failure().text;
            stopped = true;
        }
    });
    QObject::connect(&reader, &LogReader::readerFinished, &context, [&] {
        if (stopped)
            return;
        result.finished = true;
        result.outcome = analysis.finish(calType, fromFile, maxCurrentSetting, locale);
        for (const CalibrationMessage& m : qAsConst(result.outcome.messages))
            result.pane << m.text;
    });
    reader.readLog();
    return result;
}

} // namespace callogs

#endif // CALIBRATIONLOGS_H
