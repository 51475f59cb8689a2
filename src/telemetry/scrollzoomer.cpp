/*
 * Adds to QwtPlotZoomer a scroll bar per orientation that pans the zoom rectangle across the zoom
 * base. rescale runs on each zoom change: it freezes the scale layout on entering a zoom and
 * restores it on returning to the base, then calls updateScrollBars. That method creates bars on
 * demand, shows or hides them by mode, sets their base and slider, and widens or narrows the
 * layout's canvas margin by each bar's extent on its axis side. A bar change comes back through
 * scrollBarMoved, which moves the zoom rectangle. The canvas event filter lays the bars out again
 * on resize and forgets children the canvas drops.
 */
#include "scrollzoomer.h"

#include "scrollbar.h"

#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>
#include <qwt_plot.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

// The saved flags are indexed directly by the QwtPlot axis id.
static_assert(QwtPlot::axisCnt == 4, "one saved alignment flag per plot axis");

ScrollZoomer::ScrollZoomer(QWidget* canvas) : QwtPlotZoomer(canvas, true)
{
    // Without a canvas no scroll data exist; every accessor checks for that and answers with the
    // default mode or position.
    if (canvas) {
        hScrollData = new ScrollData;
        vScrollData = new ScrollData;
    }
}

ScrollZoomer::~ScrollZoomer()
{
    // The bars and the corner are canvas children; a QPointer the canvas has already cleared
    // yields null here, and deleting null does nothing.
    delete corner.data();
    if (hScrollData)
        delete hScrollData->scrollBar.data();
    if (vScrollData)
        delete vScrollData->scrollBar.data();
    delete hScrollData;
    delete vScrollData;
}

ScrollZoomer::ScrollData* ScrollZoomer::scrollData(Qt::Orientation orientation) const
{
    return orientation == Qt::Horizontal ? hScrollData : vScrollData;
}

ScrollBar* ScrollZoomer::scrollBar(Qt::Orientation orientation)
{
    ScrollData* data = scrollData(orientation);
    if (!data)
        return nullptr;
    if (!data->scrollBar) {
        data->scrollBar = new ScrollBar(orientation, canvas());
        data->scrollBar->hide();
        // Connected to valueChanged rather than sliderMoved, so keyboard and wheel pans move the
        // zoom as well as drags do.
        connect(data->scrollBar.data(), &ScrollBar::valueChanged, this, &ScrollZoomer::scrollBarMoved);
    }
    return data->scrollBar;
}

ScrollBar* ScrollZoomer::horizontalScrollBar() const
{
    return hScrollData ? hScrollData->scrollBar.data() : nullptr;
}

ScrollBar* ScrollZoomer::verticalScrollBar() const
{
    return vScrollData ? vScrollData->scrollBar.data() : nullptr;
}

void ScrollZoomer::setHScrollBarMode(Qt::ScrollBarPolicy mode)
{
    if (hScrollData && hScrollData->mode != mode) {
        hScrollData->mode = mode;
        updateScrollBars();
    }
}

void ScrollZoomer::setVScrollBarMode(Qt::ScrollBarPolicy mode)
{
    if (vScrollData && vScrollData->mode != mode) {
        vScrollData->mode = mode;
        updateScrollBars();
    }
}

Qt::ScrollBarPolicy ScrollZoomer::hScrollBarMode() const
{
    return hScrollData ? hScrollData->mode : Qt::ScrollBarAsNeeded;
}

Qt::ScrollBarPolicy ScrollZoomer::vScrollBarMode() const
{
    return vScrollData ? vScrollData->mode : Qt::ScrollBarAsNeeded;
}

void ScrollZoomer::setHScrollBarPosition(ScrollBarPosition position)
{
    setScrollBarPosition(Qt::Horizontal, position);
}

void ScrollZoomer::setVScrollBarPosition(ScrollBarPosition position)
{
    setScrollBarPosition(Qt::Vertical, position);
}

void ScrollZoomer::setScrollBarPosition(Qt::Orientation orientation, ScrollBarPosition position)
{
    ScrollData* data = scrollData(orientation);
    if (!data || data->position == position)
        return;
    // A shown bar holds canvas margin on its old side: hand it back there, the update takes it on the new side.
    ScrollBar* sb = data->scrollBar;
    if (sb && sb->isVisibleTo(canvas())) {
        const int axis = scrollBarAxis(orientation);
        QwtPlotLayout* layout = plot()->plotLayout();
        sb->hide();
        layout->setCanvasMargin(layout->canvasMargin(axis) - sb->extent(), axis);
    }
    data->position = position;
    updateScrollBars();
}

ScrollZoomer::ScrollBarPosition ScrollZoomer::hScrollBarPosition() const
{
    return hScrollData ? hScrollData->position : OppositeToScale;
}

ScrollZoomer::ScrollBarPosition ScrollZoomer::vScrollBarPosition() const
{
    return vScrollData ? vScrollData->position : OppositeToScale;
}

QWidget* ScrollZoomer::cornerWidget() const
{
    return corner.data();
}

void ScrollZoomer::setCornerWidget(QWidget* widget)
{
    if (widget == corner.data() || !canvas())
        return;
    // The old corner is deleted and the new one is moved onto the canvas, where layoutScrollBars
    // places it in canvas coordinates.
    delete corner.data();
    corner = widget;
    if (widget && widget->parent() != canvas())
        widget->setParent(canvas());
    updateScrollBars();
}

void ScrollZoomer::rescale()
{
    QwtPlot* plt = plot();
    if (!plt)
        return;
    QwtScaleWidget* xScale = plt->axisWidget(xAxis());
    QwtScaleWidget* yScale = plt->axisWidget(yAxis());
    QwtPlotLayout* layout = plt->plotLayout();

    // Index 0 is the zoom base: on leaving the zoom, the border distances and the align flags
    // saved on entry are put back, once.
    if (zoomRectIndex() <= 0) {
        if (inZoom) {
            xScale->setMinBorderDist(0, 0);
            yScale->setMinBorderDist(0, 0);
            for (int axis = 0; axis < QwtPlot::axisCnt; axis++)
                layout->setAlignCanvasToScale(axis, alignCanvasToScales[axis]);
            inZoom = false;
        }
    } else if (!inZoom) {
        // Freeze the scale layout while zoomed in, so that the scales do not jump with every pan.
        int start = 0;
        int end = 0;
        // The distances the scales need now become their minimum, which holds them while the zoom
        // pans.
        xScale->getBorderDistHint(start, end);
        xScale->setMinBorderDist(start, end);
        yScale->getBorderDistHint(start, end);
        yScale->setMinBorderDist(start, end);
        for (int axis = 0; axis < QwtPlot::axisCnt; axis++)
            alignCanvasToScales[axis] = layout->alignCanvasToScale(axis);
        layout->setAlignCanvasToScales(false);
        inZoom = true;
    }

    // The bars follow the axes' new state, so the scale direction read for inverting the
    // horizontal bar is current.
    QwtPlotZoomer::rescale();
    updateScrollBars();
}

bool ScrollZoomer::needScrollBar(Qt::Orientation orientation) const
{
    const ScrollData* data = scrollData(orientation);
    if (!data || data->mode == Qt::ScrollBarAlwaysOff)
        return false;
    if (data->mode == Qt::ScrollBarAlwaysOn)
        return true;

    // With ScrollBarAsNeeded a bar shows only when the zoom rectangle lies inside the base on that
    // side: base 0 .. 100 and rect 20 .. 40 gives a bar.
    const QRectF base = zoomBase();
    const QRectF rect = zoomRect();
    if (orientation == Qt::Horizontal)
        return rect.left() > base.left() || rect.right() < base.right();
    return rect.top() > base.top() || rect.bottom() < base.bottom();
}

int ScrollZoomer::oppositeAxis(int axis) const
{
    switch (axis) {
    case QwtPlot::xBottom:
        return QwtPlot::xTop;
    case QwtPlot::xTop:
        return QwtPlot::xBottom;
    case QwtPlot::yLeft:
        return QwtPlot::yRight;
    case QwtPlot::yRight:
        return QwtPlot::yLeft;
    default:
        // Any other value is returned unchanged.
        return axis;
    }
}

int ScrollZoomer::scrollBarAxis(Qt::Orientation orientation) const
{
    const int axis = orientation == Qt::Horizontal ? xAxis() : yAxis();
    const ScrollData* data = scrollData(orientation);
    // With the default OppositeToScale and an xBottom zoomer, the horizontal bar sits on the xTop
    // side.
    return data && data->position == OppositeToScale ? oppositeAxis(axis) : axis;
}

void ScrollZoomer::updateScrollBars()
{
    QwtPlot* plt = plot();
    if (!canvas() || !plt)
        return;

    QwtPlotLayout* layout = plt->plotLayout();
    const QRectF base = zoomBase();
    const QRectF rect = zoomRect();

    const bool showHScrollBar = needScrollBar(Qt::Horizontal);
    const int hAxis = scrollBarAxis(Qt::Horizontal);
    if (showHScrollBar) {
        ScrollBar* sb = scrollBar(Qt::Horizontal);
        sb->setPalette(plt->palette());
        // A decreasing x axis inverts the bar, so the slider lies where the shown range lies on
        // the axis.
        sb->setInverted(!plt->axisScaleDiv(xAxis()).isIncreasing());
        sb->setBase(base.left(), base.right());
        sb->moveSlider(rect.left(), rect.right());
        // The margin grows only when the bar goes from hidden to shown, so repeated updates do not
        // add it twice.
        if (!sb->isVisibleTo(canvas())) {
            sb->show();
            layout->setCanvasMargin(layout->canvasMargin(hAxis) + sb->extent(), hAxis);
        }
    } else if (ScrollBar* sb = horizontalScrollBar(); sb && sb->isVisibleTo(canvas())) {
        sb->hide();
        layout->setCanvasMargin(layout->canvasMargin(hAxis) - sb->extent(), hAxis);
    }

    const bool showVScrollBar = needScrollBar(Qt::Vertical);
    const int vAxis = scrollBarAxis(Qt::Vertical);
    if (showVScrollBar) {
        ScrollBar* sb = scrollBar(Qt::Vertical);
        sb->setPalette(plt->palette());
        sb->setBase(base.top(), base.bottom());
        sb->moveSlider(rect.top(), rect.bottom());
        if (!sb->isVisibleTo(canvas())) {
            sb->show();
            layout->setCanvasMargin(layout->canvasMargin(vAxis) + sb->extent(), vAxis);
        }
    } else if (ScrollBar* sb = verticalScrollBar(); sb && sb->isVisibleTo(canvas())) {
        sb->hide();
        layout->setCanvasMargin(layout->canvasMargin(vAxis) - sb->extent(), vAxis);
    }

    if (showHScrollBar && showVScrollBar) {
        // The corner fills the square where both bars meet; it is made once, in the plot's
        // palette.
        if (!corner) {
            corner = new QWidget(canvas());
            corner->setAutoFillBackground(true);
            corner->setPalette(plt->palette());
        }
        corner->show();
    } else if (corner) {
        corner->hide();
    }

    layoutScrollBars(canvas()->contentsRect());
    // The plot lays itself out again so that the changed canvas margins take effect.
    plt->updateLayout();
}

void ScrollZoomer::layoutScrollBars(const QRect& rect)
{
    ScrollBar* hsb = horizontalScrollBar();
    ScrollBar* vsb = verticalScrollBar();
    if (!hsb && !vsb)
        return;

    const int hAxis = scrollBarAxis(Qt::Horizontal);
    const int vAxis = scrollBarAxis(Qt::Vertical);
    const int hExtent = hsb ? hsb->extent() : 0;
    const int vExtent = vsb ? vsb->extent() : 0;
    const bool hVisible = hsb && hsb->isVisibleTo(canvas());
    const bool vVisible = vsb && vsb->isVisibleTo(canvas());

    if (hVisible) {
        int x = rect.x();
        // A bar at the bottom fills the last rows of the rect: rows 0 .. 399 and extent 16 give y
        // = 384, rows 384 .. 399.
        const int y = hAxis == QwtPlot::xTop ? rect.top() : rect.bottom() - hExtent + 1;
        int w = rect.width();
        // Where both bars show, the horizontal one gives up the vertical bar's width, moving right
        // when that bar is on the left.
        if (vVisible) {
            w -= vExtent;
            if (vAxis == QwtPlot::yLeft)
                x += vExtent;
        }
        hsb->setGeometry(x, y, w, hExtent);
    }
    if (vVisible) {
        const int x = vAxis == QwtPlot::yLeft ? rect.left() : rect.right() - vExtent + 1;
        int y = rect.y();
        int h = rect.height();
        if (hVisible) {
            h -= hExtent;
            if (hAxis == QwtPlot::xTop)
                y += hExtent;
        }
        vsb->setGeometry(x, y, vExtent, h);
    }
    if (hVisible && vVisible && corner)
        corner->setGeometry(vsb->x(), hsb->y(), vExtent, hExtent);
}

void ScrollZoomer::scrollBarMoved(Qt::Orientation o, double min, double max)
{
    // Only the start of the range is used: the slider page equals the zoom rectangle's width, so
    // moving its corner pans without resizing. moveSlider blocks signals, so placing the bar again
    // from the new rectangle does not call back here.
    Q_UNUSED(max)
    if (o == Qt::Horizontal)
        moveTo(QPointF(min, zoomRect().top()));
    else
        moveTo(QPointF(zoomRect().left(), min));
    emit zoomed(zoomRect());
}

bool ScrollZoomer::eventFilter(QObject* object, QEvent* event)
{
    if (object && object == canvas()) {
        switch (event->type()) {
        case QEvent::Resize: {
            // The new contents rect is taken from the event's size: 400 x 300 with margins of 1
            // gives (1, 1) to (398, 298).
            const QMargins m = canvas()->contentsMargins();
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            QRect rect;
            rect.setTopLeft(QPoint(m.left(), m.top()));
            rect.setBottomRight(QPoint(size.width() - 1 - m.right(), size.height() - 1 - m.bottom()));
            layoutScrollBars(rect);
            break;
        }
        case QEvent::ChildRemoved: {
            const QObject* child = static_cast<QChildEvent*>(event)->child();
            // Clearing the pointer lets scrollBar or updateScrollBars create a fresh widget the
            // next time one is needed.
            if (child == corner.data())
                corner = nullptr;
            else if (hScrollData && child == hScrollData->scrollBar.data())
                hScrollData->scrollBar = nullptr;
            else if (vScrollData && child == vScrollData->scrollBar.data())
                vScrollData->scrollBar = nullptr;
            break;
        }
        default:
            break;
        }
    }
    // Every event is still passed on, so the zoomer's own mouse and key handling sees the canvas
    // events as well.
    return QwtPlotZoomer::eventFilter(object, event);
}
