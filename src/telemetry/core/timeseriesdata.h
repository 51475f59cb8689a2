#ifndef TIMESERIESDATA_H
#define TIMESERIESDATA_H

#include <QMutex>
#include <QString>
#include <QVector>
#include <QtGlobal>

class LinechartPlot;

// The samples of one chart curve: times (ms since the epoch) and values in two parallel vectors that the
// curve draws from without copying, plus the curve's running statistics. GUI thread only.
//
// Only what can still be drawn or averaged is kept: the plot window and at least kMinKeptSamples newest samples
// (more when a larger averaging window is set). Older slots are dropped in blocks when the vectors run out of
// spare slots, so minimum, maximum, mean and variance are the same as if every sample had been kept.
//
// Beside the samples the store keeps, for runs of runLength(level) slots aligned to multiples of that length,
// the earliest and latest time, the smallest and largest finite value and where they lie. They are kept as
// samples arrive, so the extremes of any stretch of slots take a few steps per run length, however many
// samples it holds: the chart finds its value range and the extremes of each pixel column from them without
// reading the samples themselves.
class TimeSeriesData
{
public:
    struct Run {
        double earliest;
        double latest;
        // Finite values only; unset while minAt is kNoValue.
        double lowest;
        double highest;
        double first;
        double last;
        // Offsets inside the run of the lowest, the highest, the first and the last finite value, or kNoValue.
        quint16 minAt;
        quint16 maxAt;
        quint16 firstAt;
        quint16 lastAt;
    };
    static constexpr quint16 kNoValue = 0xffff;
    // Runs of 16, 128, 1024 and 8192 slots.
    static constexpr int kRunLevels = 4;
    static constexpr int runShift(int level) { return 4 + 3 * level; }
    static constexpr quint64 runLength(int level) { return quint64(1) << runShift(level); }

    // The largest averaging window the grapher offers; at least this many newest samples are always kept so
    // that the window can be raised at any time.
    static constexpr int kMinKeptSamples = 9999;
    // Slots added when the vectors run short; fewer than kSpareSlots spare slots trigger growth.
    static constexpr int kGrowSlots = 10000;
    static constexpr int kSpareSlots = 100;

    TimeSeriesData(LinechartPlot* owner, QString name, quint64 plotInterval);

    void append(quint64 t, double value);
    // Clears min, max, mean and variance until the next sample; the samples stay.
    void reset();
    // Widens the plot window only: a shorter interval than the store's own leaves it as it is. A wider one takes
    // the samples still held that it covers back into the window.
    void setPlotInterval(quint64 ms);
    void setAverageWindow(int samples);

    LinechartPlot* owner() const { return m_owner; }
    QString name() const { return m_name; }

    double min() const { return m_min; }
    double max() const { return m_max; }
    // Mean and population variance over the averaging window as it stood at the last append (0.0 before the
    // first sample and after reset). Computed when read and cached until the next append or reset, so
    // appending costs nothing for them; the figures are those an eager per-sample computation gives.
    double mean() const;
    double variance() const;
    double lastValue() const { return m_lastValue; }

    // Samples held in slots 0 .. count-1, oldest first; also the slot of the next write. Once old slots have
    // been dropped this is no longer the number of samples appended since creation.
    int count() const { return int(m_count); }
    // Newest samples inside the plot window: slots count - plotCount .. count - 1.
    int plotCount() const { return int(m_plotCount); }
    // Number of slots of the vectors (used and spare).
    int size() const { return m_times.size(); }

    const double* timesData() const { return m_times.constData(); }
    const double* valuesData() const { return m_values.constData(); }
    // Oldest sample inside the plot window; valid until the next append.
    const double* plotX() const { return m_times.constData() + (m_count - m_plotCount); }
    const double* plotY() const { return m_values.constData() + (m_count - m_plotCount); }

    // The run of `level` holding slot `slot`; valid for slots below count, until the next append.
    const Run& run(int level, quint64 slot) const { return m_runs[level].at(int(slot >> runShift(level))); }

    // Range of the slots from .. to-1: earliest and latest time, and the smallest and largest finite value
    // (false, values untouched, when none is finite). Needs from < to <= count.
    void timeRange(quint64 from, quint64 to, double* earliest, double* latest) const;
    bool valueRange(quint64 from, quint64 to, double* lowest, double* highest) const;

    quint64 minTime() const { return m_minTime; }
    quint64 maxTime() const { return m_maxTime; }
    quint64 span() const { return m_span; }
    quint64 plotInterval() const { return m_plotInterval; }
    int averageWindow() const { return m_averageWindow; }

private:
    void dropOldSlots();
    void updateRuns(quint64 slot);
    // Calls visit(level, first slot) for the fewest runs (level -1: a single slot) that cover from .. to-1.
    template <typename Visit> void forEachRun(quint64 from, quint64 to, Visit visit) const;
    void computeStatistics() const;

    LinechartPlot* m_owner;
    QString m_name;
    quint64 m_minTime;
    quint64 m_maxTime = 0;
    quint64 m_span = 0;
    quint64 m_plotInterval;
    quint64 m_plotCount = 0;
    double m_lastValue = 0.0;
    double m_min;
    double m_max;
    QMutex m_lock;
    quint64 m_count = 0;
    QVector<double> m_times;
    QVector<double> m_values;
    QVector<Run> m_runs[kRunLevels];
    int m_averageWindow = 50;
    // The largest averaging window ever set: slots it may still need are not dropped.
    int m_keptWindow = kMinKeptSamples;

    // Lazy statistics: the window size of the last append (statistics are as of that sample), whether they
    // are valid at all (false before the first sample and after reset), and the cached figures.
    int m_statsWindow = 0;
    bool m_statsSet = false;
    mutable bool m_statsCached = false;
    mutable double m_mean = 0.0;
    mutable double m_variance = 0.0;
};

#endif // TIMESERIESDATA_H
