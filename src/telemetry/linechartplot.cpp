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
// scales to are taken straight from the arrays, skipping values that have no place on an axis (not a number,
// infinite), rather than point by point through the series interface.
class WindowData : public QwtCPointerData
{
public:
    using QwtCPointerData::QwtCPointerData;

    QRectF boundingRect() const override
    {
        if (d_boundingRect.width() >= 0.0)
            return d_boundingRect;
        const double* xs = xData();
        const double* ys = yData();
        double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
        const size_t n = size();
        bool any = false;
        for (size_t i = 0; i < n; i++) {
            const double x = xs[i];
            const double y = ys[i];
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            if (!any) {
                left = right = x;
                top = bottom = y;
                any = true;
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        d_boundingRect = any ? QRectF(left, top, right - left, bottom - top) : QRectF(0.0, 0.0, -1.0, -1.0);
        return d_boundingRect;
    }
};

// A line curve that draws at most four points per pixel column (the first, the lowest, the highest and the
// last of the samples falling into it) once the window holds more samples than the canvas has columns. The
// line covers the same pixels, but a 30 s window at 1000 Hz costs a few thousand segments, not 30000: Qwt's
// own point filter only drops points that land on the very same pixel, which a noisy signal rarely does.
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
        const double* xs = window->xData();
        const double* ys = window->yData();
        QPolygonF line;
        line.reserve(int(4 * columns + 16));

        bool open = false;
        double column = 0.0;
        QPointF first, low, high, last;
        bool lowFirst = true;
        auto flush = [&]() {
            line.append(first);
            line.append(lowFirst ? low : high);
            line.append(lowFirst ? high : low);
            line.append(last);
        };

        for (int i = from; i <= to; i++) {
            double x = xMap.transform(xs[i]);
            double y = yMap.transform(ys[i]);
            // A value with no place on the axis has no pixel to draw.
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            if (align) {
                x = roundPixel(x);
                y = roundPixel(y);
            }
            const QPointF p(x, y);
            const double c = std::floor(x);
            if (open && c == column) {
                if (y < low.y()) {
                    low = p;
                    lowFirst = false;
                } else if (y > high.y()) {
                    high = p;
                    lowFirst = true;
                }
                last = p;
                continue;
            }
            if (open)
                flush();
            open = true;
            column = c;
            first = low = high = last = p;
            lowFirst = true;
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
        curve->setData(new WindowData(store->plotX(), store->plotY(), size_t(store->plotCount())));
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
    // Stores only ever widen their window; the axis clips what a shorter one does not show.
    if (newInterval > plotInterval) {
        for (TimeSeriesData* store : qAsConst(series))
            store->setPlotInterval(newInterval);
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
