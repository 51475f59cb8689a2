#include "linechartplot.h"

#include "scrollzoomer.h"
#include "timescaledraw.h"
#include "timeseriesdata.h"

#include <QDateTime>
#include <QHideEvent>
#include <QMutexLocker>
#include <QPen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <qwt_painter.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_point_data.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

namespace {

// Rounds a pixel coordinate as Qwt's point mapper does for an integer-aligned painter, without a libm call
// per point. Coordinates beyond 2^52 are whole numbers already (and far outside any canvas).
inline double roundPixel(double v)
{
    if (std::fabs(v) >= 4503599627370496.0)
        return v;
    return double(qint64(v >= 0.0 ? v + 0.5 : v - 0.5));
}

// The store's window as the curve's samples, without a copy, like raw samples. The bounds that the y axis
// scales to come from the store's runs, a few steps per run length rather than one per sample, and leave out
// values that have no place on an axis (not a number, infinite).
class WindowData : public QwtCPointerData
{
public:
    explicit WindowData(const TimeSeriesData* store)
        : QwtCPointerData(store->plotX(), store->plotY(), size_t(store->plotCount())), m_store(store),
          m_first(quint64(store->count() - store->plotCount()))
    {
    }

    const TimeSeriesData* store() const { return m_store; }
    // The store's slot of sample 0.
    quint64 firstSlot() const { return m_first; }

    QRectF boundingRect() const override
    {
        if (d_boundingRect.width() >= 0.0)
            return d_boundingRect;
        const quint64 end = m_first + quint64(size());
        double lowest = 0.0, highest = 0.0, earliest = 0.0, latest = 0.0;
        if (size() == 0 || !m_store->valueRange(m_first, end, &lowest, &highest)) {
            d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
        } else {
            m_store->timeRange(m_first, end, &earliest, &latest);
            d_boundingRect = QRectF(earliest, lowest, latest - earliest, highest - lowest);
        }
        return d_boundingRect;
    }

private:
    const TimeSeriesData* m_store;
    quint64 m_first;
};

// A line curve that draws at most four points per pixel column (the first, the lowest, the highest and the
// last of the samples falling into it) once the window holds more samples than the canvas has columns. The
// line covers the same pixels, but a 30 s window at 1000 Hz costs a few thousand segments, not 30000: Qwt's
// own point filter only drops points that land on the very same pixel, which a noisy signal rarely does.
//
// The samples are not walked one by one: the store's runs give each column its extremes. A run joins a column
// whole if it reaches no further than into the next column (then it joins the column its middle falls in, so
// no sample is drawn more than a pixel away from its place), else its shorter runs are taken, down to single
// samples. A drawing thus reads a few runs per column, not the samples, and its cost follows the width of the
// canvas rather than the points in the window. Everything left of the canvas is one column, of which only
// the last sample is drawn, and everything right of it one, of which only the first is: no segment between
// two points out there reaches the canvas.
class WindowCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override
    {
        const auto* window = dynamic_cast<const WindowData*>(data());
        const qint64 columns = qint64(canvasRect.width()) + 1;
        if (!window || !testPaintAttribute(FilterPoints) || testCurveAttribute(Fitted) ||
            brush().style() != Qt::NoBrush || to - from + 1 <= 4 * columns) {
            QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
            return;
        }

        const bool align = QwtPainter::roundingAlignment(painter);
        const TimeSeriesData* store = window->store();
        const double* xs = store->timesData();
        const double* ys = store->valuesData();
        const double reach = std::ceil(std::max(1.0, pen().widthF())) + 2.0;
        const double leftOff = std::floor(canvasRect.left()) - reach - 1.0;
        const double rightOff = std::ceil(canvasRect.right()) + reach + 1.0;

        auto pixel = [align](double v) { return align && std::isfinite(v) ? roundPixel(v) : v; };
        auto columnOfTime = [&](double t) {
            const double x = pixel(xMap.transform(t));
            if (x < leftOff + 1.0)
                return leftOff;
            if (x >= rightOff)
                return rightOff;
            return std::floor(x);
        };
        // Not finite for a value with no place on the axis: it has no pixel to draw.
        auto pixelY = [&](double value) { return pixel(yMap.transform(value)); };

        struct Sample {
            quint64 slot;
            double y; // pixel
        };
        QPolygonF line;
        line.reserve(int(4 * columns + 16));
        bool open = false;
        double column = 0.0;
        Sample first{}, low{}, high{}, last{};
        auto add = [&](double x, double y) {
            // A point that repeats the one before adds nothing to the line.
            const QPointF p(x, y);
            if (std::isfinite(y) && (line.isEmpty() || line.last() != p))
                line.append(p);
        };
        auto addSample = [&](quint64 slot) { add(pixel(xMap.transform(xs[slot])), pixelY(ys[slot])); };
        auto flush = [&]() {
            if (column == leftOff) {
                addSample(last.slot);
                return;
            }
            if (column == rightOff) {
                addSample(first.slot);
                return;
            }
            const double x = align ? column : column + 0.5;
            add(x, first.y);
            add(x, low.slot <= high.slot ? low.y : high.y);
            add(x, low.slot <= high.slot ? high.y : low.y);
            add(x, last.y);
        };
        auto take = [&](const Sample& s) {
            if (s.y < low.y)
                low = s;
            else if (s.y > high.y)
                high = s;
        };
        // Samples of one column in slot order: the first, the extremes in any order, the last.
        auto join = [&](double c, const Sample& a, const Sample& lo, const Sample& hi, const Sample& z) {
            if (!open || c != column) {
                if (open)
                    flush();
                open = true;
                column = c;
                first = low = high = a;
            }
            take(lo);
            take(hi);
            last = z;
        };

        const quint64 end = window->firstSlot() + quint64(to) + 1;
        quint64 slot = window->firstSlot() + quint64(from);
        while (slot < end) {
            bool consumed = false;
            for (int level = TimeSeriesData::kRunLevels - 1; level >= 0; --level) {
                const quint64 length = TimeSeriesData::runLength(level);
                if ((slot & (length - 1)) != 0 || slot + length > end)
                    continue;
                const TimeSeriesData::Run& run = store->run(level, slot);
                if (run.minAt != TimeSeriesData::kNoValue) {
                    const double early = columnOfTime(run.earliest);
                    const double late = columnOfTime(run.latest);
                    if (late - early > 1.0 || early - late > 1.0)
                        continue;
                    const Sample lo{slot + run.minAt, pixelY(run.lowest)};
                    const Sample hi{slot + run.maxAt, pixelY(run.highest)};
                    const Sample a{slot + run.firstAt, pixelY(run.first)};
                    const Sample z{slot + run.lastAt, pixelY(run.last)};
                    if (!std::isfinite(lo.y) || !std::isfinite(hi.y) || !std::isfinite(a.y) || !std::isfinite(z.y))
                        continue;
                    const double c = early == late ? early : columnOfTime((run.earliest + run.latest) / 2.0);
                    join(c, a, lo, hi, z);
                }
                // A run without a finite value has nothing to draw.
                consumed = true;
                slot += length;
                break;
            }
            if (consumed)
                continue;

            const Sample s{slot, pixelY(ys[slot])};
            if (std::isfinite(s.y))
                join(columnOfTime(xs[slot]), s, s, s, s);
            ++slot;
        }
        if (open)
            flush();

        QwtPainter::drawPolyline(painter, line);
    }
};

} // namespace

LinechartPlot::LinechartPlot(QWidget* parent, int plotid, quint64 interval)
    : ChartPlot(parent), plotId(plotid), plotInterval(interval)
{
    setAxisScaleEngine(QwtPlot::yLeft, new QwtLinearScaleEngine(10));
    setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw);
    setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignHCenter | Qt::AlignBottom);

    // Room at both ends of the time axis, so that the first and last labels are not cut off.
    QwtScaleWidget* timeAxis = axisWidget(QwtPlot::xBottom);
    const int fh = timeAxis->fontMetrics().height();
    timeAxis->setMinBorderDist(2 * fh, int(1.5 * fh));
    plotLayout()->setAlignCanvasToScales(true);

    updateTimer = new QTimer(this);
    updateTimer->setInterval(100);
    connect(updateTimer, &QTimer::timeout, this, &LinechartPlot::paintRealtime);
}

LinechartPlot::~LinechartPlot()
{
    // Hidden curves are detached, so the plot would not free them.
    qDeleteAll(curves);
    curves.clear();
    qDeleteAll(series);
    series.clear();
}

quint64 LinechartPlot::currentTimeMs()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return quint64(now.toSecsSinceEpoch()) * 1000 + quint64(now.time().msec());
}

void LinechartPlot::setRefreshRate(int ms)
{
    updateTimer->setInterval(ms);
}

void LinechartPlot::addCurve(const QString& id)
{
    const QColor color = getNextColor();
    auto* curve = new WindowCurve(id);
    curves.insert(id, curve);
    curve->setStyle(QwtPlotCurve::Lines);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    setCurveColor(id, color);
    curve->attach(this);

    auto* store = new TimeSeriesData(this, id, plotInterval);
    store->setAverageWindow(averageWindow);
    series.insert(id, store);
    emit curveAdded(id);
}

void LinechartPlot::appendData(const QString& dataname, qulonglong ms, double value)
{
    // Created before the lock is taken: addCurve announces the curve, and no signal leaves under a lock.
    if (!series.contains(dataname)) {
        addCurve(dataname);
        // A new curve restarts the time window.
        enforceGroundTime(groundTimeEnforced);
    }

    QMutexLocker locker(&dataLock);
    TimeSeriesData* store = series.value(dataname);
    const quint64 t = groundTimeEnforced ? currentTimeMs() : ms;
    store->append(t, value);

    lastUpdate[dataname] = t;
    minTime = qMin(minTime, t);
    maxTime = qMax(maxTime, t);
    timeSpan = maxTime - minTime;
    lastTime = qMax(lastTime, t);

    // The store may move or drop its samples in append, so the curve is pointed at them again every time.
    // Only the plot window is handed over; nothing is copied and nothing is drawn until the timer fires.
    if (QwtPlotCurve* curve = curves.value(dataname))
        curve->setData(new WindowData(store));
}

void LinechartPlot::hideCurve(const QString& id)
{
    setVisibleById(id, false);
}

void LinechartPlot::showCurve(const QString& id)
{
    setVisibleById(id, true);
}

void LinechartPlot::removeCurve(const QString& id)
{
    QwtPlotCurve* curve = nullptr;
    TimeSeriesData* store = nullptr;
    {
        QMutexLocker locker(&dataLock);
        curve = curves.take(id);
        store = series.take(id);
    }
    // Deleted after the lock: a curve leaving the plot notifies the plot's listeners.
    if (curve) {
        delete curve;
        emit curveRemoved(id);
    }
    delete store;
    replot();
}

void LinechartPlot::resetStoredValues(const QString& id)
{
    if (id.isEmpty()) {
        for (TimeSeriesData* store : qAsConst(series))
            store->reset();
    } else if (TimeSeriesData* store = series.value(id)) {
        store->reset();
    }
}

void LinechartPlot::setActive(bool active)
{
    this->active = active;
    if (active)
        updateTimer->start();
    else
        updateTimer->stop();
}

void LinechartPlot::setVisibleById(const QString& id, bool visible)
{
    QwtPlotCurve* curve = curves.value(id);
    if (!curve)
        return;
    curve->setVisible(visible);
    if (visible)
        curve->attach(this);
    else
        curve->detach();
}

void LinechartPlot::setCurveColor(const QString& id, const QColor& color)
{
    QwtPlotCurve* curve = curves.value(id);
    if (!curve)
        return;
    curve->setPen(QPen(QBrush(color), curveWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    if (const QwtSymbol* symbol = curve->symbol()) {
        const int size = int(symbolWidth);
        curve->setSymbol(new QwtSymbol(symbol->style(), QBrush(color), QPen(color, symbolWidth), QSize(size, size)));
    }
}

void LinechartPlot::enforceGroundTime(bool enforce)
{
    groundTimeEnforced = enforce;
    if (enforce) {
        const quint64 now = currentTimeMs();
        lastTime = now;
        windowPosition = now;
        maxTime = now;
        minTime = now;
    } else {
        lastTime = 0;
        windowPosition = 0;
        minTime = 0;
        maxTime = 100;
    }
}

void LinechartPlot::setTimeAxis(quint64 end)
{
    // Before a window's worth of time has passed the window starts at 0 rather than wrapping around.
    const quint64 start = end > plotInterval ? end - plotInterval : 0;
    setAxisScale(QwtPlot::xBottom, double(start), double(end), double(timeScaleStep));
}

void LinechartPlot::setWindowPosition(qulonglong end)
{
    QMutexLocker locker(&timeLock);
    // end >= minTime + plotInterval, written so that neither side can wrap around.
    if (end > maxTime || end < plotInterval || end - plotInterval < minTime)
        return;
    windowPosition = end;
    setTimeAxis(end);
}

void LinechartPlot::setPlotInterval(int interval)
{
    const quint64 newInterval = quint64(qint64(interval));
    // Stores only ever widen their window, whatever the plot's interval was a moment ago (a typed span passes
    // through shorter ones); the axis clips what a shorter one does not show. A wider window may take samples
    // back in, so the curves are pointed at it now rather than at the next sample.
    {
        QMutexLocker locker(&dataLock);
        for (auto it = series.cbegin(); it != series.cend(); ++it) {
            it.value()->setPlotInterval(newInterval);
            if (QwtPlotCurve* curve = curves.value(it.key()))
                curve->setData(new WindowData(it.value()));
        }
    }
    plotInterval = newInterval;

    if (interval < 0)
        timeScaleStep = 120000;
    else if (interval < 60000)
        timeScaleStep = 8000;
    else if (interval < 240000)
        timeScaleStep = 30000;
    else if (interval <= 300000)
        timeScaleStep = 60000;
    else
        timeScaleStep = 120000;
}

void LinechartPlot::setScaling(int scaling)
{
    this->scaling = scaling;
    if (scaling == 0)
        setLinearScaling();
    else if (scaling == 2)
        setLogarithmicScaling();
}

void LinechartPlot::setAutoScroll(bool active)
{
    autoScroll = active;
}

void LinechartPlot::paintRealtime()
{
    if (!active)
        return;

    bool scrolled = false;
    quint64 position = 0;
    {
        QMutexLocker locker(&timeLock);
        if (autoScroll) {
            windowPosition = lastTime;
            position = windowPosition;
            setTimeAxis(lastTime);
            scrolled = true;
        }
    }
    if (scrolled)
        emit windowPositionChanged(position);

    // Zoomed in: keep the user's zoom stack. Otherwise the scrolled scales become the base to zoom from.
    if (zoomer->zoomRectIndex() > 0) {
        replot();
    } else {
        // Zooming fixes the value scale; once zoomed out again it must follow the data, or new values stay
        // clipped at the range the user last saw.
        setAxisAutoScale(QwtPlot::yLeft);
        zoomer->setZoomBase(true);
    }
}

void LinechartPlot::setLogarithmicScaling()
{
    setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine(10));
}

void LinechartPlot::setLinearScaling()
{
    setAxisScaleEngine(QwtPlot::yLeft, new QwtLinearScaleEngine(10));
}

void LinechartPlot::setAverageWindow(int windowSize)
{
    averageWindow = windowSize;
    for (TimeSeriesData* store : qAsConst(series))
        store->setAverageWindow(windowSize);
}

void LinechartPlot::removeTimedOutCurves()
{
    const quint64 now = currentTimeMs();
    const QList<QString> ids = lastUpdate.keys();
    for (const QString& id : ids) {
        const quint64 t = lastUpdate.value(id);
        if (now > t && now - t > 10000)
            removeCurve(id);
    }
}

double LinechartPlot::getCurrentValue(const QString& id) const
{
    const TimeSeriesData* store = series.value(id);
    return store ? store->lastValue() : 0.0;
}

double LinechartPlot::getMean(const QString& id) const
{
    const TimeSeriesData* store = series.value(id);
    return store ? store->mean() : 0.0;
}

double LinechartPlot::getVariance(const QString& id) const
{
    const TimeSeriesData* store = series.value(id);
    return store ? store->variance() : 0.0;
}

double LinechartPlot::getMaxValue(const QString& id) const
{
    const TimeSeriesData* store = series.value(id);
    return store ? store->max() : 0.0;
}

double LinechartPlot::getMinValue(const QString& id) const
{
    const TimeSeriesData* store = series.value(id);
    return store ? store->min() : 0.0;
}

bool LinechartPlot::isVisible(const QString& id) const
{
    const QwtPlotCurve* curve = curves.value(id);
    return curve && curve->isVisible();
}

bool LinechartPlot::anyCurveVisible() const
{
    for (const QwtPlotCurve* curve : curves) {
        if (curve->isVisible())
            return true;
    }
    return false;
}

QList<QwtPlotCurve*> LinechartPlot::getCurves() const
{
    return curves.values();
}

void LinechartPlot::removeAllData()
{
    const QList<QString> ids = curves.keys();
    for (const QString& id : ids)
        removeCurve(id);
}

void LinechartPlot::showEvent(QShowEvent* event)
{
    ChartPlot::showEvent(event);
    updateTimer->start();
}

void LinechartPlot::hideEvent(QHideEvent* event)
{
    ChartPlot::hideEvent(event);
    updateTimer->stop();
}
