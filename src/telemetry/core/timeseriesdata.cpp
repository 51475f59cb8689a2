#include "timeseriesdata.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

TimeSeriesData::TimeSeriesData(LinechartPlot* owner, QString name, quint64 plotInterval)
    : m_owner(owner), m_name(std::move(name)), m_minTime(std::numeric_limits<quint64>::max()),
      m_plotInterval(plotInterval), m_min(std::numeric_limits<double>::max()),
      m_max(std::numeric_limits<double>::lowest())
{
}

void TimeSeriesData::append(quint64 t, double value)
{
    QMutexLocker locker(&m_lock);

    if (quint64(m_times.size()) < m_count + kSpareSlots) {
        dropOldSlots();
        if (quint64(m_times.size()) < m_count + kSpareSlots) {
            // resize() grows the allocation geometrically, so a growing store is not copied every 10000 slots.
            m_times.resize(m_times.size() + kGrowSlots);
            m_values.resize(m_values.size() + kGrowSlots);
            for (int level = 0; level < kRunLevels; ++level)
                m_runs[level].resize(int((quint64(m_times.size()) + runLength(level) - 1) >> runShift(level)));
        }
    }

    m_times[int(m_count)] = double(t);
    m_values[int(m_count)] = value;
    m_lastValue = value;
    updateRuns(m_count);

    // The statistics are those of this sample's window; they are worked out when first read.
    m_statsWindow = int(std::min<qint64>(m_averageWindow, qint64(m_count) + 1));
    m_statsSet = true;
    m_statsCached = false;

    m_minTime = std::min(m_minTime, t);
    m_maxTime = std::max(m_maxTime, t);
    m_span = m_maxTime - m_minTime;

    if (m_span > m_plotInterval) {
        // span > plotInterval implies maxTime > plotInterval; the guard keeps the start from ever wrapping.
        const double windowStart = m_maxTime > m_plotInterval ? double(m_maxTime - m_plotInterval) : 0.0;
        while (m_plotCount > 0 && m_times[int(m_count - m_plotCount)] < windowStart)
            --m_plotCount;
    }

    ++m_count;
    ++m_plotCount;

    if (value < m_min)
        m_min = value;
    if (value > m_max)
        m_max = value;
}

void TimeSeriesData::updateRuns(quint64 slot)
{
    const double t = m_times.at(int(slot));
    const double value = m_values.at(int(slot));
    const bool finite = std::isfinite(value);
    for (int level = 0; level < kRunLevels; ++level) {
        const int shift = runShift(level);
        const auto at = quint16(slot - (slot >> shift << shift));
        Run& run = m_runs[level][int(slot >> shift)];
        if (at == 0) {
            const quint16 valueAt = finite ? 0 : kNoValue;
            run = Run{t, t, value, value, value, value, valueAt, valueAt, valueAt, valueAt};
            continue;
        }
        run.earliest = std::min(run.earliest, t);
        run.latest = std::max(run.latest, t);
        if (!finite)
            continue;
        run.lastAt = at;
        run.last = value;
        if (run.minAt == kNoValue) {
            run.lowest = run.highest = run.first = value;
            run.minAt = run.maxAt = run.firstAt = at;
            continue;
        }
        // Ties keep the earlier slot.
        if (value < run.lowest) {
            run.lowest = value;
            run.minAt = at;
        }
        if (value > run.highest) {
            run.highest = value;
            run.maxAt = at;
        }
    }
}

template <typename Visit> void TimeSeriesData::forEachRun(quint64 from, quint64 to, Visit visit) const
{
    quint64 slot = from;
    while (slot < to) {
        int level = kRunLevels - 1;
        while (level >= 0 && ((slot & (runLength(level) - 1)) != 0 || slot + runLength(level) > to))
            --level;
        visit(level, slot);
        slot += level < 0 ? 1 : runLength(level);
    }
}

void TimeSeriesData::timeRange(quint64 from, quint64 to, double* earliest, double* latest) const
{
    const double* times = m_times.constData();
    double lo = times[from];
    double hi = lo;
    forEachRun(from, to, [&](int level, quint64 first) {
        if (level < 0) {
            lo = std::min(lo, times[first]);
            hi = std::max(hi, times[first]);
        } else {
            const Run& r = run(level, first);
            lo = std::min(lo, r.earliest);
            hi = std::max(hi, r.latest);
        }
    });
    *earliest = lo;
    *latest = hi;
}

bool TimeSeriesData::valueRange(quint64 from, quint64 to, double* lowest, double* highest) const
{
    const double* values = m_values.constData();
    bool any = false;
    double lo = 0.0;
    double hi = 0.0;
    auto take = [&](double a, double b) {
        if (!any) {
            lo = a;
            hi = b;
            any = true;
            return;
        }
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    };
    forEachRun(from, to, [&](int level, quint64 first) {
        if (level < 0) {
            if (std::isfinite(values[first]))
                take(values[first], values[first]);
            return;
        }
        const Run& r = run(level, first);
        if (r.minAt != kNoValue)
            take(r.lowest, r.highest);
    });
    if (any) {
        *lowest = lo;
        *highest = hi;
    }
    return any;
}

// Called only when the vectors are short of spare slots. Keeps the plot window and the newest samples that an
// averaging window may still ask for, and moves them to the front once at least half the slots can be freed:
// each move of k samples buys at least k appends before the next, so an append stays amortised O(1) and the
// vectors stop growing once the plot window is full. The curve's raw pointers are set again after every
// append, so moving the samples under them is safe. Whole runs of the longest length are dropped, so every
// run keeps its slots and moves with them.
void TimeSeriesData::dropOldSlots()
{
    quint64 keep = std::min(m_count, std::max<quint64>(m_plotCount, quint64(m_keptWindow)));
    quint64 drop = m_count - keep;
    if (drop == 0 || drop < quint64(m_times.size()) / 2)
        return;
    drop -= drop % runLength(kRunLevels - 1);
    if (drop == 0)
        return;
    keep = m_count - drop;

    double* times = m_times.data();
    double* values = m_values.data();
    std::memmove(times, times + drop, keep * sizeof(double));
    std::memmove(values, values + drop, keep * sizeof(double));
    // Slots from count on are spare and zero.
    std::fill(times + keep, times + m_count, 0.0);
    std::fill(values + keep, values + m_count, 0.0);
    for (int level = 0; level < kRunLevels; ++level) {
        Run* runs = m_runs[level].data();
        const int shift = runShift(level);
        std::memmove(runs, runs + (drop >> shift), ((keep + runLength(level) - 1) >> shift) * sizeof(Run));
    }
    m_count = keep;
}

void TimeSeriesData::reset()
{
    m_min = std::numeric_limits<double>::max();
    m_max = std::numeric_limits<double>::lowest();
    m_statsSet = false;
    m_statsCached = false;
}

void TimeSeriesData::setPlotInterval(quint64 ms)
{
    QMutexLocker locker(&m_lock);
    if (ms <= m_plotInterval)
        return;
    m_plotInterval = ms;
    // Held samples that the wider window covers join it again, back to the first older one.
    const double windowStart = m_maxTime > m_plotInterval ? double(m_maxTime - m_plotInterval) : 0.0;
    while (m_plotCount < m_count && m_times[int(m_count - m_plotCount - 1)] >= windowStart)
        ++m_plotCount;
}

void TimeSeriesData::setAverageWindow(int samples)
{
    // Takes effect at the next sample, as the statistics always describe the window of the newest sample.
    m_averageWindow = samples;
    m_keptWindow = std::max(m_keptWindow, samples);
}

double TimeSeriesData::mean() const
{
    if (!m_statsCached)
        computeStatistics();
    return m_mean;
}

double TimeSeriesData::variance() const
{
    if (!m_statsCached)
        computeStatistics();
    return m_variance;
}

// Two passes over the window, newest sample first; a window of n < 1 divides 0 by n (0/0 is NaN) like the sums
// over an empty window would.
void TimeSeriesData::computeStatistics() const
{
    if (!m_statsSet) {
        m_mean = 0.0;
        m_variance = 0.0;
    } else {
        const int n = m_statsWindow;
        const double* v = m_values.constData();
        const qint64 newest = qint64(m_count) - 1;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += v[newest - i];
        const double mean = sum / n;
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = v[newest - i] - mean;
            squares += d * d;
        }
        m_mean = mean;
        m_variance = squares / n;
    }
    m_statsCached = true;
}
