// The real-time chart classes: the scroll bar's tick arithmetic, the zoomer's scroll bars and the canvas margin
// they borrow, the chart palette, and the line chart's time window, scrolling and hand-over of samples to its
// curves. Plots are driven with the caller's time stamps (ground time off) wherever times must be exact.
#include "chartplot.h"
#include "linechartplot.h"
#include "scrollbar.h"
#include "scrollzoomer.h"
#include "testsupport.h"
#include "timescaledraw.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_transform.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

namespace {

// A plot whose protected parts the tests reach: the zoomer and the curve map.
class PeekPlot : public LinechartPlot
{
public:
    explicit PeekPlot(quint64 interval = 10000) : LinechartPlot(nullptr, 7, interval) {}
    ScrollZoomer* zoom() const { return zoomer; }
    QwtPlotCurve* curve(const QString& id) const { return curves.value(id); }
};

class PeekChart : public ChartPlot
{
public:
    ScrollZoomer* zoom() const { return zoomer; }
};

QList<int> canvasMargins(QwtPlot* plot)
{
    QList<int> margins;
    for (int axis = 0; axis < QwtPlot::axisCnt; axis++)
        margins << plot->plotLayout()->canvasMargin(axis);
    return margins;
}

QList<bool> canvasAlignment(QwtPlot* plot)
{
    QList<bool> align;
    for (int axis = 0; axis < QwtPlot::axisCnt; axis++)
        align << plot->plotLayout()->alignCanvasToScale(axis);
    return align;
}

// A plot fed by the caller's clock, scrolling with its newest sample.
std::unique_ptr<PeekPlot> callerTimedPlot(quint64 interval)
{
    auto plot = std::make_unique<PeekPlot>(interval);
    plot->enforceGroundTime(false);
    plot->setAutoScroll(true);
    plot->setActive(true);
    return plot;
}

// A paint device that only records the points a painter hands it.
class PointRecorder : public QPaintEngine
{
public:
    PointRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode) override { points.append(QVector<QPointF>(p, p + n)); }
    void drawPolygon(const QPoint* p, int n, PolygonDrawMode) override
    {
        for (int i = 0; i < n; i++)
            points.append(QPointF(p[i]));
    }
    void drawLines(const QLineF* lines, int n) override
    {
        for (int i = 0; i < n; i++)
            points << lines[i].p1() << lines[i].p2();
    }
    void drawPoints(const QPointF* p, int n) override { points.append(QVector<QPointF>(p, p + n)); }
    void drawPath(const QPainterPath& path) override
    {
        for (int i = 0; i < path.elementCount(); i++)
            points.append(QPointF(path.elementAt(i)));
    }
    QVector<QPointF> points;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(const QSize& size) : size(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable PointRecorder engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize size;
};

// The identity on the time axis, counting how often a time is mapped to a pixel: how many samples a drawing
// looks at.
class CountingTransform : public QwtTransform
{
public:
    explicit CountingTransform(qint64* count) : count(count) {}
    double transform(double v) const override
    {
        ++*count;
        return v;
    }
    double invTransform(double v) const override { return v; }
    QwtTransform* copy() const override { return new CountingTransform(count); }

private:
    qint64* count;
};

void restoreTimeZone(const QByteArray& tz)
{
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();
}

} // namespace

class TestCharts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Qt::Orientation>(); }

    void scrollBarMapsRangeToTicks();
    void verticalScrollBarIsInverted();

    void zoomingInAndOutGivesTheCanvasMarginBack();
    void scrollBarPansTheZoomRectangle();
    void alwaysOnScrollBarShowsAtZoomBase();

    void paletteOrderAndWrapAround();
    void styleChangedRecoloursOnlyVisibleCurves();
    void absentCurveIds();

    void firstSampleCreatesCurveAndRestartsWindow();
    void plotIntervalSetsTimeStep_data();
    void plotIntervalSetsTimeStep();
    void storesKeepTheWidestWindow();
    void spanSequencesKeepTheHistory_data();
    void spanSequencesKeepTheHistory();
    void windowPosition_data();
    void windowPosition();
    void timerScrollsWindowWithNewestSample();
    void timerKeepsZoomAndResetsBaseWhenZoomedOut();
    void curvesDrawTheStoreWindowAfterEveryAppend();
    void timedOutCurvesAreRemoved();
    void denseWindowDrawsTheSameLine_data();
    void denseWindowDrawsTheSameLine();
    void drawingCostsTheCanvasWidth_data();
    void drawingCostsTheCanvasWidth();

    void timeLabels_data();
    void timeLabels();
};

// ---------------------------------------------------------------------------------------------------------------
// ScrollBar

void TestCharts::scrollBarMapsRangeToTicks()
{
    ScrollBar bar(Qt::Horizontal, nullptr);
    QVERIFY(!bar.isInverted());
    QSignalSpy moved(&bar, &ScrollBar::valueChanged);

    bar.setBase(0.0, 100.0);
    bar.moveSlider(25.0, 75.0);
    QCOMPARE(bar.pageStep(), 500000);
    QCOMPARE(bar.minimum(), 250000);
    QCOMPARE(bar.maximum(), 750000);
    QCOMPARE(bar.singleStep(), 2500);
    QCOMPARE(bar.value(), 500000);
    QCOMPARE(bar.minSliderValue(), 25.0);
    QCOMPARE(bar.maxSliderValue(), 75.0);
    // Moved by the program: nobody is told.
    QCOMPARE(moved.count(), 0);

    // The user moves it: the range keeps its width.
    bar.setValue(300000);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(moved.at(0).at(1).toDouble(), 5.0);
    QCOMPARE(moved.at(0).at(2).toDouble(), 55.0);

    // A page under 200 ticks still steps by one.
    bar.moveSlider(50.0, 50.01);
    QCOMPARE(bar.pageStep(), 100);
    QCOMPARE(bar.singleStep(), 1);
}

void TestCharts::verticalScrollBarIsInverted()
{
    ScrollBar bar(0.0, 100.0, Qt::Vertical, nullptr);
    QVERIFY(bar.isInverted());
    bar.moveSlider(10.0, 30.0);
    // Centre 20 is tick 200000, counted from the other end.
    QCOMPARE(bar.value(), 800000);
    QCOMPARE(bar.minSliderValue(), 10.0);
    QCOMPARE(bar.maxSliderValue(), 30.0);

    QSignalSpy changed(&bar, &ScrollBar::valueChanged);
    QSignalSpy dragged(&bar, &ScrollBar::sliderMoved);
    bar.setValue(300000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<Qt::Orientation>(), Qt::Vertical);
    QCOMPARE(changed.at(0).at(1).toDouble(), 60.0);
    QCOMPARE(changed.at(0).at(2).toDouble(), 80.0);

    bar.setSliderDown(true);
    bar.setSliderPosition(600000);
    bar.setSliderDown(false);
    QCOMPARE(dragged.count(), 1);
    QCOMPARE(dragged.at(0).at(1).toDouble(), 30.0);
    QCOMPARE(dragged.at(0).at(2).toDouble(), 50.0);
}

// ---------------------------------------------------------------------------------------------------------------
// ScrollZoomer

void TestCharts::zoomingInAndOutGivesTheCanvasMarginBack()
{
    PeekChart plot;
    plot.resize(640, 480);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.plotLayout()->setAlignCanvasToScale(QwtPlot::yLeft, true);
    ScrollZoomer* zoomer = plot.zoom();
    const QRectF base = zoomer->zoomBase();
    const QList<int> margins = canvasMargins(&plot);
    const QList<bool> align = canvasAlignment(&plot);

    const QRectF inner(base.left() + base.width() / 4, base.top() + base.height() / 4, base.width() / 2,
                       base.height() / 2);
    const QRectF innermost(inner.left(), inner.top(), inner.width() / 2, inner.height() / 2);
    for (int round = 0; round < 3; round++) {
        zoomer->zoom(inner);
        if (round == 2)
            zoomer->zoom(innermost);
        QVERIFY(zoomer->horizontalScrollBar() && zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
        QVERIFY(zoomer->verticalScrollBar() && zoomer->verticalScrollBar()->isVisibleTo(plot.canvas()));
        QVERIFY(zoomer->cornerWidget() && zoomer->cornerWidget()->isVisibleTo(plot.canvas()));
        // Both bars sit opposite their scales and take their room from the margin there.
        QList<int> zoomed = margins;
        zoomed[QwtPlot::xTop] += zoomer->horizontalScrollBar()->extent();
        zoomed[QwtPlot::yRight] += zoomer->verticalScrollBar()->extent();
        QCOMPARE(canvasMargins(&plot), zoomed);
        QCOMPARE(canvasAlignment(&plot), QList<bool>({false, false, false, false}));

        // Back out one step at a time, or to the base at once.
        if (round == 1) {
            zoomer->zoom(-1);
        } else {
            zoomer->zoom(0);
        }
        QCOMPARE(zoomer->zoomRectIndex(), 0u);
        QCOMPARE(canvasMargins(&plot), margins);
        QCOMPARE(canvasAlignment(&plot), align);
        QVERIFY(!zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
        QVERIFY(!zoomer->verticalScrollBar()->isVisibleTo(plot.canvas()));
        QVERIFY(!zoomer->cornerWidget()->isVisibleTo(plot.canvas()));
    }

    // A bar moved to the other side while shown hands its margin back on the side it leaves.
    zoomer->zoom(inner);
    zoomer->setHScrollBarPosition(ScrollZoomer::AttachedToScale);
    QList<int> moved = margins;
    moved[QwtPlot::xBottom] += zoomer->horizontalScrollBar()->extent();
    moved[QwtPlot::yRight] += zoomer->verticalScrollBar()->extent();
    QCOMPARE(canvasMargins(&plot), moved);
    zoomer->zoom(0);
    QCOMPARE(canvasMargins(&plot), margins);
}

void TestCharts::scrollBarPansTheZoomRectangle()
{
    PeekChart plot;
    plot.setAxisScale(QwtPlot::xBottom, 0.0, 1000.0);
    plot.setAxisScale(QwtPlot::yLeft, 0.0, 100.0);
    plot.resize(640, 480);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    ScrollZoomer* zoomer = plot.zoom();
    zoomer->setZoomBase(true);
    zoomer->zoom(QRectF(250.0, 0.0, 500.0, 100.0));
    // Only x is zoomed: one bar, no corner.
    QVERIFY(zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
    QVERIFY(!zoomer->verticalScrollBar() || !zoomer->verticalScrollBar()->isVisibleTo(plot.canvas()));
    QVERIFY(!zoomer->cornerWidget() || !zoomer->cornerWidget()->isVisibleTo(plot.canvas()));

    QSignalSpy zoomed(zoomer, &QwtPlotZoomer::zoomed);
    zoomer->horizontalScrollBar()->setValue(300000);
    QVERIFY(zoomed.count() >= 1);
    QCOMPARE(zoomer->zoomRect(), QRectF(50.0, 0.0, 500.0, 100.0));
    QCOMPARE(zoomed.last().at(0).toRectF(), QRectF(50.0, 0.0, 500.0, 100.0));
    QCOMPARE(plot.axisInterval(QwtPlot::xBottom).minValue(), 50.0);
    QCOMPARE(plot.axisInterval(QwtPlot::xBottom).maxValue(), 550.0);
    // Still zoomed in, so the bar stays.
    QVERIFY(zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
}

void TestCharts::alwaysOnScrollBarShowsAtZoomBase()
{
    PeekChart plot;
    plot.resize(640, 480);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    ScrollZoomer* zoomer = plot.zoom();
    const QList<int> margins = canvasMargins(&plot);

    zoomer->setHScrollBarMode(Qt::ScrollBarAlwaysOn);
    QVERIFY(zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
    QList<int> shown = margins;
    shown[QwtPlot::xTop] += zoomer->horizontalScrollBar()->extent();
    QCOMPARE(canvasMargins(&plot), shown);

    zoomer->setHScrollBarMode(Qt::ScrollBarAlwaysOff);
    QVERIFY(!zoomer->horizontalScrollBar()->isVisibleTo(plot.canvas()));
    QCOMPARE(canvasMargins(&plot), margins);
}

// ---------------------------------------------------------------------------------------------------------------
// ChartPlot

void TestCharts::paletteOrderAndWrapAround()
{
    const QStringList palette = {"#4650f2", "#e8212f", "#74fb6e", "#51b7f4", "#ea266b", "#5cf7d9", "#973bef",
                                 "#e7481c", "#ec30dd", "#4b85f3", "#cbfe79", "#6840f0", "#c836ee", "#68fa8a",
                                 "#eb2ba5", "#62f8b0", "#a1fc74", "#57e7f6", "#e67e17", "#f2ff80"};
    ChartPlot plot;
    QStringList handedOut;
    for (int i = 0; i < 22; i++) {
        const QColor c = plot.getNextColor();
        QCOMPARE(c.alpha(), 255);
        handedOut << c.name();
    }
    QCOMPARE(handedOut.mid(0, 20), palette);
    QCOMPARE(handedOut.at(20), QStringLiteral("#4650f2"));
    QCOMPARE(handedOut.at(21), QStringLiteral("#e8212f"));

    // A new curve takes a palette colour of its own, so whoever colours it next gets the one after.
    PeekPlot line;
    line.addCurve(QStringLiteral("Amps0"));
    QCOMPARE(line.getColorForCurve(QStringLiteral("Amps0")).name(), QStringLiteral("#4650f2"));
    QCOMPARE(line.getNextColor().name(), QStringLiteral("#e8212f"));
}

void TestCharts::styleChangedRecoloursOnlyVisibleCurves()
{
    PeekPlot plot;
    for (const char* id : {"a", "b", "c"})
        plot.addCurve(QString::fromLatin1(id));
    plot.setVisibleById(QStringLiteral("b"), false);
    QVERIFY(!plot.isVisible(QStringLiteral("b")));
    QVERIFY(plot.isVisible(QStringLiteral("a")));
    QVERIFY(!plot.itemList(QwtPlotItem::Rtti_PlotCurve).contains(plot.curve(QStringLiteral("b"))));
    plot.setCurveColor(QStringLiteral("b"), QColor(1, 2, 3));

    plot.styleChanged();
    QCOMPARE(plot.getColorForCurve(QStringLiteral("a")).name(), QStringLiteral("#4650f2"));
    QCOMPARE(plot.getColorForCurve(QStringLiteral("c")).name(), QStringLiteral("#e8212f"));
    QCOMPARE(plot.getColorForCurve(QStringLiteral("b")), QColor(1, 2, 3));
    // The pen keeps its width and style; only two palette entries went.
    QCOMPARE(plot.curve(QStringLiteral("c"))->pen().widthF(), 1.0);
    QCOMPARE(plot.curve(QStringLiteral("c"))->pen().style(), Qt::SolidLine);
    QCOMPARE(plot.getNextColor().name(), QStringLiteral("#74fb6e"));

    plot.showCurve(QStringLiteral("b"));
    QVERIFY(plot.itemList(QwtPlotItem::Rtti_PlotCurve).contains(plot.curve(QStringLiteral("b"))));
    QVERIFY(plot.anyCurveVisible());
    // The plot is destroyed with a hidden curve in it: the leak check sees it freed.
    plot.hideCurve(QStringLiteral("a"));
}

void TestCharts::absentCurveIds()
{
    PeekPlot plot;
    plot.addCurve(QStringLiteral("a"));
    QSignalSpy removed(&plot, &LinechartPlot::curveRemoved);

    QVERIFY(!plot.getColorForCurve(QStringLiteral("x")).isValid());
    plot.setCurveColor(QStringLiteral("x"), Qt::red);
    plot.setVisibleById(QStringLiteral("x"), true);
    plot.resetStoredValues(QStringLiteral("x"));
    QVERIFY(!plot.isVisible(QStringLiteral("x")));
    QCOMPARE(plot.getCurves().size(), 1);
    QCOMPARE(plot.getCurrentValue(QStringLiteral("x")), 0.0);
    QCOMPARE(plot.getMinValue(QStringLiteral("x")), 0.0);
    QCOMPARE(plot.getVariance(QStringLiteral("x")), 0.0);
    plot.removeCurve(QStringLiteral("x"));
    QCOMPARE(removed.count(), 0);

    plot.hideCurve(QStringLiteral("a"));
    QVERIFY(!plot.anyCurveVisible());
    plot.removeCurve(QStringLiteral("a"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("a"));
    QVERIFY(plot.getCurves().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// LinechartPlot

void TestCharts::firstSampleCreatesCurveAndRestartsWindow()
{
    PeekPlot plot;
    plot.enforceGroundTime(true);
    QSignalSpy added(&plot, &LinechartPlot::curveAdded);

    const quint64 before = LinechartPlot::currentTimeMs();
    plot.appendData(QStringLiteral("Amps0"), 5, 1.5);
    const quint64 after = LinechartPlot::currentTimeMs();
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("Amps0"));
    QCOMPARE(plot.getCurves().size(), 1);
    QCOMPARE(plot.getCurves().at(0)->title().text(), QStringLiteral("Amps0"));
    QCOMPARE(plot.getColorForCurve(QStringLiteral("Amps0")).name(), QStringLiteral("#4650f2"));
    // Stamped on arrival, not with the 5 ms given.
    QVERIFY(plot.getMinTime() >= before && plot.getMaxTime() <= after);
    QCOMPARE(plot.curve(QStringLiteral("Amps0"))->dataSize(), size_t(1));
    QVERIFY(plot.curve(QStringLiteral("Amps0"))->sample(0).x() >= double(before));
    QCOMPARE(plot.getCurrentValue(QStringLiteral("Amps0")), 1.5);

    // A second curve restarts the window; samples of a known curve do not.
    QTest::qWait(20);
    const quint64 second = LinechartPlot::currentTimeMs();
    plot.appendData(QStringLiteral("Volts0"), 0, 12.0);
    QCOMPARE(added.count(), 2);
    QVERIFY(plot.getMinTime() >= second);
    const quint64 restarted = plot.getMinTime();
    QTest::qWait(20);
    plot.appendData(QStringLiteral("Amps0"), 0, 2.5);
    QCOMPARE(added.count(), 2);
    QCOMPARE(plot.getMinTime(), restarted);
    QCOMPARE(plot.getTimeSpan(), plot.getMaxTime() - plot.getMinTime());
}

void TestCharts::plotIntervalSetsTimeStep_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("step");
    QTest::newRow("0") << 0 << 8000.0;
    QTest::newRow("30 s") << 30000 << 8000.0;
    QTest::newRow("59999") << 59999 << 8000.0;
    QTest::newRow("60000") << 60000 << 30000.0;
    QTest::newRow("239999") << 239999 << 30000.0;
    QTest::newRow("240000") << 240000 << 60000.0;
    QTest::newRow("300000") << 300000 << 60000.0;
    QTest::newRow("300001") << 300001 << 120000.0;
    QTest::newRow("20 min") << 1200000 << 120000.0;
    QTest::newRow("negative") << -1 << 120000.0;
}

void TestCharts::plotIntervalSetsTimeStep()
{
    QFETCH(int, interval);
    QFETCH(double, step);
    PeekPlot plot(8000);
    plot.enforceGroundTime(true);
    plot.setAutoScroll(true);
    plot.setActive(true);
    plot.appendData(QStringLiteral("a"), 0, 1.0);

    plot.paintRealtime();
    QCOMPARE(plot.axisStepSize(QwtPlot::xBottom), 8000.0);

    plot.setPlotInterval(interval);
    QCOMPARE(plot.getPlotInterval(), quint64(qint64(interval)));
    // The axis takes it at the next repaint.
    QCOMPARE(plot.axisStepSize(QwtPlot::xBottom), 8000.0);
    plot.paintRealtime();
    QCOMPARE(plot.axisStepSize(QwtPlot::xBottom), step);

    if (interval == 0)
        return; // an empty window: the axis has no scale to check
    const QwtInterval axis = plot.axisInterval(QwtPlot::xBottom);
    QCOMPARE(axis.maxValue(), double(plot.getWindowPosition()));
    // A negative interval reads as a huge one: the window starts at 0, never wraps around.
    const double start = interval < 0 ? 0.0 : double(plot.getWindowPosition() - quint64(interval));
    QCOMPARE(axis.minValue(), start);
}

void TestCharts::storesKeepTheWidestWindow()
{
    auto plot = callerTimedPlot(10000);
    const QString id = QStringLiteral("a");
    plot->setPlotInterval(30000);
    for (quint64 t = 1000; t <= 60000; t += 1000)
        plot->appendData(id, t, 1.0);
    // 30000 .. 60000
    QCOMPARE(plot->curve(id)->dataSize(), size_t(31));

    plot->setPlotInterval(10000);
    for (quint64 t = 61000; t <= 70000; t += 1000)
        plot->appendData(id, t, 1.0);
    // The store still holds 40000 .. 70000; the axis shows the last 10 s of it.
    QCOMPARE(plot->curve(id)->dataSize(), size_t(31));
    QCOMPARE(plot->curve(id)->sample(0).x(), 40000.0);
    plot->paintRealtime();
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom).minValue(), 60000.0);

    // A wider window reaches the stores at once and takes back the samples it covers.
    plot->setPlotInterval(50000);
    QCOMPARE(plot->curve(id)->dataSize(), size_t(51));
    QCOMPARE(plot->curve(id)->sample(0).x(), 20000.0);
    for (quint64 t = 71000; t <= 80000; t += 1000)
        plot->appendData(id, t, 1.0);
    QCOMPARE(plot->curve(id)->dataSize(), size_t(51));
    QCOMPARE(plot->curve(id)->sample(0).x(), 30000.0);
}

void TestCharts::spanSequencesKeepTheHistory_data()
{
    // Spans in seconds as the grapher sets them one after the other, a sample arriving after each: a typed
    // "120" passes through 1 and 12, the arrows step by 10.
    QTest::addColumn<QList<int>>("spans");
    QTest::addColumn<int>("heldSeconds"); // 0: every sample
    QTest::newRow("typed 120") << QList<int>{1, 12, 120} << 0;
    QTest::newRow("arrows down and up") << QList<int>{20, 10, 20, 30} << 30;
    QTest::newRow("120 at once") << QList<int>{120} << 0;
    QTest::newRow("35 after 1") << QList<int>{1, 35} << 35;
}

void TestCharts::spanSequencesKeepTheHistory()
{
    QFETCH(QList<int>, spans);
    QFETCH(int, heldSeconds);
    // 40 s of samples at 10 Hz under a 30 s span, and on at 10 Hz.
    auto plot = callerTimedPlot(30000);
    const QString id = QStringLiteral("a");
    const quint64 t0 = 1700000000000;
    int n = 0;
    for (; n <= 400; n++)
        plot->appendData(id, t0 + 100 * quint64(n), double(n));
    QCOMPARE(plot->curve(id)->dataSize(), size_t(301));

    for (int span : spans) {
        plot->setPlotInterval(span * 1000);
        plot->appendData(id, t0 + 100 * quint64(n), double(n));
        n++;
    }
    const QwtPlotCurve* curve = plot->curve(id);
    const int held = heldSeconds == 0 ? n : heldSeconds * 10 + 1;
    QCOMPARE(curve->dataSize(), size_t(held));
    for (int i = 0; i < held; i++) {
        const int k = n - held + i;
        QCOMPARE(curve->sample(size_t(i)), QPointF(double(t0 + 100 * quint64(k)), double(k)));
    }
}

void TestCharts::windowPosition_data()
{
    // Samples at 20 s .. 50 s, window 10 s; without ground time the window's earliest time is 0.
    QTest::addColumn<qulonglong>("end");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("newest") << qulonglong(50000) << true;
    QTest::newRow("inside") << qulonglong(30000) << true;
    QTest::newRow("earliest") << qulonglong(10000) << true;
    QTest::newRow("beyond newest") << qulonglong(50001) << false;
    QTest::newRow("before earliest") << qulonglong(9999) << false;
    QTest::newRow("zero") << qulonglong(0) << false;
    QTest::newRow("largest") << ~qulonglong(0) << false;
}

void TestCharts::windowPosition()
{
    QFETCH(qulonglong, end);
    QFETCH(bool, accepted);
    auto plot = callerTimedPlot(10000);
    plot->setAutoScroll(false);
    for (quint64 t = 20000; t <= 50000; t += 5000)
        plot->appendData(QStringLiteral("a"), t, 1.0);
    plot->setWindowPosition(40000);
    plot->replot();
    QSignalSpy moved(plot.get(), &LinechartPlot::windowPositionChanged);

    plot->setWindowPosition(end);
    plot->replot();
    const QwtInterval axis = plot->axisInterval(QwtPlot::xBottom);
    if (accepted) {
        QCOMPARE(plot->getWindowPosition(), quint64(end));
        QCOMPARE(axis.minValue(), double(end - 10000));
        QCOMPARE(axis.maxValue(), double(end));
    } else {
        QCOMPARE(plot->getWindowPosition(), quint64(40000));
        QCOMPARE(axis.minValue(), 30000.0);
        QCOMPARE(axis.maxValue(), 40000.0);
    }
    QCOMPARE(moved.count(), 0);
}

void TestCharts::timerScrollsWindowWithNewestSample()
{
    auto plot = callerTimedPlot(10000);
    plot->resize(640, 480);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    QSignalSpy moved(plot.get(), &LinechartPlot::windowPositionChanged);

    // Less than a window of time so far: the window starts at 0.
    plot->appendData(QStringLiteral("a"), 3000, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(plot->axisInterval(QwtPlot::xBottom).maxValue(), 3000.0, 10000);
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom).minValue(), 0.0);
    QVERIFY(moved.count() >= 1);
    QCOMPARE(moved.last().at(0).toULongLong(), qulonglong(3000));

    // A late sample does not move the window back.
    plot->appendData(QStringLiteral("a"), 25000, 2.0);
    plot->appendData(QStringLiteral("a"), 24000, 3.0);
    QTRY_COMPARE_WITH_TIMEOUT(plot->axisInterval(QwtPlot::xBottom).maxValue(), 25000.0, 10000);
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom).minValue(), 15000.0);
    QCOMPARE(plot->getWindowPosition(), quint64(25000));

    // Inactive, the timer leaves the window alone; hiding and showing the plot does not change that.
    plot->setActive(false);
    plot->hide();
    plot->show();
    moved.clear();
    plot->appendData(QStringLiteral("a"), 40000, 1.0);
    QTest::qWait(400);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom).maxValue(), 25000.0);
    plot->setActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(plot->axisInterval(QwtPlot::xBottom).maxValue(), 40000.0, 10000);
}

void TestCharts::timerKeepsZoomAndResetsBaseWhenZoomedOut()
{
    auto plot = callerTimedPlot(10000);
    plot->resize(640, 480);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->setActive(false); // ticks by hand
    plot->setActive(true);
    ScrollZoomer* zoomer = plot->zoom();
    for (quint64 t = 1000; t <= 30000; t += 1000)
        plot->appendData(QStringLiteral("a"), t, double(t % 7000));
    plot->paintRealtime();
    QCOMPARE(zoomer->zoomBase().left(), 20000.0);
    QCOMPARE(zoomer->zoomBase().right(), 30000.0);

    const QRectF base = zoomer->zoomBase();
    zoomer->zoom(QRectF(base.left() + 2000, base.top(), 4000, base.height()));
    QCOMPARE(zoomer->zoomRectIndex(), 1u);
    plot->appendData(QStringLiteral("a"), 31000, 1.0);
    plot->paintRealtime();
    // Zoomed in: the zoom stack survives the tick.
    QCOMPARE(zoomer->zoomRectIndex(), 1u);
    QCOMPARE(zoomer->zoomStack().size(), 2);
    QCOMPARE(zoomer->zoomBase(), base);

    // Zoomed fully out: the next tick makes the scrolled scales the base.
    zoomer->zoom(0);
    plot->appendData(QStringLiteral("a"), 32000, 1.0);
    plot->paintRealtime();
    QCOMPARE(zoomer->zoomStack().size(), 1);
    QCOMPARE(zoomer->zoomBase().left(), 22000.0);
    QCOMPARE(zoomer->zoomBase().right(), 32000.0);
}

void TestCharts::curvesDrawTheStoreWindowAfterEveryAppend()
{
    // 1 ms apart with a 1 s window: the store drops old slots many times over. After each append the curve
    // must draw exactly the window, from live memory (a stale pointer is caught by the address sanitizer).
    auto plot = callerTimedPlot(1000);
    plot->resize(640, 480);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    const QString id = QStringLiteral("a");
    for (quint64 t = 1; t <= 60000; t++) {
        plot->appendData(id, t, double(t) * 0.5);
        if (t % 9973 == 0 || t == 60000 || t == 1) {
            const QwtPlotCurve* curve = plot->curve(id);
            const size_t n = t > 1000 ? 1001 : t;
            QCOMPARE(curve->dataSize(), n);
            QCOMPARE(curve->sample(0).x(), double(t + 1 - n));
            QCOMPARE(curve->sample(n - 1).x(), double(t));
            QCOMPARE(curve->sample(n - 1).y(), double(t) * 0.5);
            plot->paintRealtime();
            plot->grab();
        }
    }
}

void TestCharts::timedOutCurvesAreRemoved()
{
    auto plot = callerTimedPlot(10000);
    QSignalSpy removed(plot.get(), &LinechartPlot::curveRemoved);
    const quint64 now = LinechartPlot::currentTimeMs();
    plot->appendData(QStringLiteral("old"), now - 60000, 1.0);
    plot->appendData(QStringLiteral("fresh"), now, 1.0);
    plot->appendData(QStringLiteral("future"), now + 60000, 1.0);

    plot->removeTimedOutCurves();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("old"));
    QCOMPARE(plot->getCurves().size(), 2);

    plot->removeAllData();
    QCOMPARE(removed.count(), 3);
    QVERIFY(plot->getCurves().isEmpty());
}

namespace {

// A noisy swing with values that cannot be drawn here and there, and a stretch of them.
double denseValue(quint64 t, quint32& noise)
{
    noise = noise * 1103515245u + 12345u;
    if (t % 7919 == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (t % 10007 == 0)
        return t % 2 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    if (t >= 30000 && t < 35500)
        return std::numeric_limits<double>::quiet_NaN();
    return std::sin(double(t) / 600.0) * 10.0 + double((noise >> 16) % 1000) / 250.0;
}

} // namespace

void TestCharts::denseWindowDrawsTheSameLine_data()
{
    // Samples at 1000 Hz with a time span; then the view: the whole span, zoomed in on a stretch of it, or a
    // shorter span than the store keeps.
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("span");
    QTest::addColumn<double>("zoomFrom"); // share of the axis; 0 and 1: not zoomed
    QTest::addColumn<double>("zoomTo");
    QTest::addColumn<int>("shortSpan"); // 0: none
    QTest::newRow("2 s") << 8000 << 2000 << 0.0 << 1.0 << 0;
    QTest::newRow("60 s with gaps") << 60000 << 60000 << 0.0 << 1.0 << 0;
    QTest::newRow("zoomed in") << 60000 << 60000 << 0.3 << 0.45 << 0;
    QTest::newRow("zoomed in further") << 60000 << 60000 << 0.7 << 0.71 << 0;
    QTest::newRow("shorter span than the store") << 60000 << 60000 << 0.0 << 1.0 << 7000;
    QTest::newRow("after the store let old slots go") << 100000 << 20000 << 0.0 << 1.0 << 0;
}

void TestCharts::denseWindowDrawsTheSameLine()
{
    // Far more samples than the canvas has columns: drawn filtered to a few points per column, the line must be
    // the full line to within a pixel.
    QFETCH(int, samples);
    QFETCH(int, span);
    QFETCH(double, zoomFrom);
    QFETCH(double, zoomTo);
    QFETCH(int, shortSpan);
    auto plot = callerTimedPlot(quint64(span));
    plot->setActive(false);
    plot->resize(400, 300);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    const QString id = QStringLiteral("a");
    quint32 noise = 12345;
    for (quint64 t = 1; t <= quint64(samples); t++)
        plot->appendData(id, t, denseValue(t, noise));
    if (shortSpan > 0)
        plot->setPlotInterval(shortSpan);
    plot->setAutoScroll(true);
    plot->setActive(true);
    plot->paintRealtime();
    QCOMPARE(plot->curve(id)->dataSize(), size_t(std::min(samples, span + 1)));
    QVERIFY(plot->canvas()->width() * 4 < 2001);
    if (zoomFrom > 0.0 || zoomTo < 1.0) {
        const QRectF base = plot->zoom()->zoomBase();
        plot->zoom()->zoom(QRectF(base.left() + base.width() * zoomFrom, base.top(), base.width() * (zoomTo - zoomFrom),
                                  base.height()));
        QCOMPARE(plot->zoom()->zoomRectIndex(), 1u);
    }

    // The full line joins every sample that has a place on the axis, in turn, as Qwt draws it unfiltered.
    QwtPlotCurve* curve = plot->curve(id);
    QVector<QPointF> drawable;
    for (size_t i = 0; i < curve->dataSize(); i++) {
        if (std::isfinite(curve->sample(i).y()))
            drawable << curve->sample(i);
    }
    QwtPlotCurve reference;
    reference.setPen(curve->pen());
    reference.setSamples(drawable);
    auto draw = [&](QwtPlotCurve* shown, QwtPlotCurve* hidden) {
        hidden->detach();
        shown->attach(plot.get());
        plot->replot(); // the canvas paints from its backing store until a replot
        QImage image(plot->canvas()->size(), QImage::Format_RGB32);
        plot->canvas()->render(&image);
        return image;
    };
    const QImage full = draw(&reference, curve);
    const QImage filtered = draw(curve, &reference);
    // Within a pixel: every pixel either line lights has a lit pixel of the other line next to it or on it.
    const QRgb line = plot->getColorForCurve(id).rgb();
    auto litNear = [line](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                const QPoint p(x + dx, y + dy);
                if (image.rect().contains(p) && image.pixel(p) == line)
                    return true;
            }
        }
        return false;
    };
    int lit = 0;
    QStringList astray;
    for (int y = 0; y < full.height(); y++) {
        for (int x = 0; x < full.width(); x++) {
            const bool a = full.pixel(x, y) == line;
            const bool b = filtered.pixel(x, y) == line;
            lit += a;
            if ((a && !litNear(filtered, x, y)) || (b && !litNear(full, x, y)))
                astray << QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(a ? "missing" : "extra");
        }
    }
    QVERIFY(lit > 200);
    QVERIFY2(astray.isEmpty(), qPrintable(astray.mid(0, 20).join(QLatin1String(", "))));
}

void TestCharts::drawingCostsTheCanvasWidth_data()
{
    QTest::addColumn<double>("zoomFrom"); // share of the axis; 0 and 1: not zoomed
    QTest::addColumn<double>("zoomTo");
    QTest::addColumn<int>("shortSpan"); // 0: none
    QTest::newRow("whole window") << 0.0 << 1.0 << 0;
    QTest::newRow("zoomed in") << 0.4 << 0.41 << 0;
    QTest::newRow("span shorter than the store's window") << 0.0 << 1.0 << 30000;
}

// 600,000 samples in the window: one drawing of the curve hands the painter at most four points per pixel
// column of the canvas and looks at a few samples per column, not at every sample; the y range is the
// window's smallest and largest finite value.
void TestCharts::drawingCostsTheCanvasWidth()
{
    QFETCH(double, zoomFrom);
    QFETCH(double, zoomTo);
    QFETCH(int, shortSpan);
    const int samples = 600000;
    auto plot = callerTimedPlot(quint64(samples));
    plot->setActive(false);
    plot->resize(800, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    const QString id = QStringLiteral("a");
    quint32 noise = 777;
    for (quint64 t = 1; t <= quint64(samples); t++) {
        double v = denseValue(t, noise);
        // The extremes sit inside runs, not at their ends.
        if (t == 123457)
            v = 1234.5;
        else if (t == 456789)
            v = -987.25;
        plot->appendData(id, t, v);
    }
    if (shortSpan > 0)
        plot->setPlotInterval(shortSpan);
    plot->setAutoScroll(true);
    plot->setActive(true);
    plot->paintRealtime();
    const QwtPlotCurve* curve = plot->curve(id);
    QCOMPARE(curve->dataSize(), size_t(samples));

    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (size_t i = 0; i < curve->dataSize(); i++) {
        const double v = curve->sample(i).y();
        if (std::isfinite(v)) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    QCOMPARE(lowest, -987.25);
    QCOMPARE(highest, 1234.5);
    QCOMPARE(curve->boundingRect().top(), lowest);
    QCOMPARE(curve->boundingRect().bottom(), highest);
    QCOMPARE(curve->boundingRect().left(), 1.0);
    QCOMPARE(curve->boundingRect().right(), double(samples));
    QVERIFY(plot->axisInterval(QwtPlot::yLeft).minValue() <= lowest);
    QVERIFY(plot->axisInterval(QwtPlot::yLeft).maxValue() >= highest);

    if (zoomFrom > 0.0 || zoomTo < 1.0) {
        const QRectF base = plot->zoom()->zoomBase();
        plot->zoom()->zoom(QRectF(base.left() + base.width() * zoomFrom, base.top(), base.width() * (zoomTo - zoomFrom),
                                  base.height()));
    }
    qint64 timesMapped = 0;
    plot->axisScaleEngine(QwtPlot::xBottom)->setTransformation(new CountingTransform(&timesMapped));
    plot->replot();

    const QRectF canvasRect = plot->canvas()->contentsRect();
    RecordingDevice device(plot->canvas()->size());
    {
        QPainter painter(&device);
        const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
        timesMapped = 0;
        curve->draw(&painter, xMap, yMap, canvasRect);
    }
    const QVector<QPointF>& points = device.engine.points;
    const int columns = int(canvasRect.width());
    QVERIFY(columns > 500);
    // At most four points in any pixel column, and outside the canvas (and a pen's reach beyond it) only the
    // line's way in and its way out.
    QMap<int, int> perColumn;
    int outside = 0;
    for (const QPointF& p : points) {
        ++perColumn[int(std::floor(p.x()))];
        outside += p.x() < canvasRect.left() - 4 || p.x() > canvasRect.right() + 4;
    }
    for (auto it = perColumn.cbegin(); it != perColumn.cend(); ++it)
        QVERIFY2(it.value() <= 4, qPrintable(QStringLiteral("column %1: %2 points").arg(it.key()).arg(it.value())));
    QVERIFY2(outside <= 8, qPrintable(QStringLiteral("%1 points outside the canvas").arg(outside)));
    QVERIFY2(points.size() >= columns, qPrintable(QString::number(points.size())));
    QVERIFY2(timesMapped <= 100 * qint64(columns),
             qPrintable(QStringLiteral("%1 times mapped for %2 columns").arg(timesMapped).arg(columns)));
}

// ---------------------------------------------------------------------------------------------------------------
// TimeScaleDraw

void TestCharts::timeLabels_data()
{
    // POSIX zone strings, so no zone database is needed; they name the offset west of UTC.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("label");
    QTest::newRow("utc") << QByteArray("UTC0") << 1700000000000.0 << "22:13:20";
    QTest::newRow("utc, ms dropped") << QByteArray("UTC0") << 1700000000999.0 << "22:13:20";
    QTest::newRow("half-hour east, next day") << QByteArray("XST-5:30") << 1700000000000.0 << "03:43:20";
    QTest::newRow("west") << QByteArray("XST5") << 1700000000000.0 << "17:13:20";
    QTest::newRow("year 2100") << QByteArray("UTC0") << 4102444799000.0 << "23:59:59";
    QTest::newRow("epoch") << QByteArray("UTC0") << 0.0 << "00:00:00";
}

void TestCharts::timeLabels()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, ms);
    QFETCH(QString, label);
    const QByteArray oldZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    tzset();

    TimeScaleDraw draw;
    const QwtText text = draw.label(ms);
    restoreTimeZone(hadZone ? oldZone : QByteArray());
    QCOMPARE(text.text(), label);
}

KELMO_TEST_GUI_MAIN(TestCharts)
#include "tst_charts.moc"
