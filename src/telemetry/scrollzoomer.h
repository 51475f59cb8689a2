#ifndef SCROLLZOOMER_H
#define SCROLLZOOMER_H

#include <QPointer>
#include <qwt_plot_zoomer.h>

class ScrollBar;
class QEvent;
class QRect;

// The charts' zoomer: while the user is zoomed in, a scroll bar per orientation pans the zoomed rectangle
// across the zoom base. Each bar takes its room from the plot layout's canvas margin on its side and gives it
// back when it hides.
class ScrollZoomer : public QwtPlotZoomer
{
    Q_OBJECT

public:
    enum ScrollBarPosition {
        AttachedToScale = 0, // on the side of the zoomer's axis
        OppositeToScale = 1,
    };

    explicit ScrollZoomer(QWidget* canvas);
    ~ScrollZoomer() override;

    ScrollBar* horizontalScrollBar() const;
    ScrollBar* verticalScrollBar() const;

    void setHScrollBarMode(Qt::ScrollBarPolicy mode);
    void setVScrollBarMode(Qt::ScrollBarPolicy mode);
    Qt::ScrollBarPolicy hScrollBarMode() const;
    Qt::ScrollBarPolicy vScrollBarMode() const;

    void setHScrollBarPosition(ScrollBarPosition position);
    void setVScrollBarPosition(ScrollBarPosition position);
    ScrollBarPosition hScrollBarPosition() const;
    ScrollBarPosition vScrollBarPosition() const;

    QWidget* cornerWidget() const;
    virtual void setCornerWidget(QWidget* widget);

    bool eventFilter(QObject* object, QEvent* event) override;

    void rescale() override;

protected:
    virtual ScrollBar* scrollBar(Qt::Orientation orientation);
    virtual void updateScrollBars();
    virtual void layoutScrollBars(const QRect& rect);

private slots:
    void scrollBarMoved(Qt::Orientation o, double min, double max);

private:
    struct ScrollData {
        // Guarded: the bars are children of the canvas, which may delete them before the zoomer.
        QPointer<ScrollBar> scrollBar;
        ScrollBarPosition position = OppositeToScale;
        Qt::ScrollBarPolicy mode = Qt::ScrollBarAsNeeded;
    };

    bool needScrollBar(Qt::Orientation orientation) const;
    int oppositeAxis(int axis) const;
    int scrollBarAxis(Qt::Orientation orientation) const;
    ScrollData* scrollData(Qt::Orientation orientation) const;
    void setScrollBarPosition(Qt::Orientation orientation, ScrollBarPosition position);

    QPointer<QWidget> corner;
    ScrollData* hScrollData = nullptr;
    ScrollData* vScrollData = nullptr;
    bool inZoom = false;
    // Align-canvas-to-scale flags of the layout before zooming in, per axis (yLeft, yRight, xBottom, xTop).
    bool alignCanvasToScales[4] = {false, false, false, false};
};

#endif // SCROLLZOOMER_H
