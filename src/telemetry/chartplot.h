#ifndef CHARTPLOT_H
#define CHARTPLOT_H

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <qwt_plot.h>

class QwtPlotCurve;
class QwtPlotGrid;
class ScrollZoomer;

// Base of the real-time charts: a black canvas with a dotted grid, a zoomer with scroll bars and an always-on
// position tracker, the curves by id, and a fixed palette of 20 curve colours handed out in turn. The curve
// map is filled and its curves are owned by the derived chart.
class ChartPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit ChartPlot(QWidget* parent = nullptr);
    ~ChartPlot() override;

    // The next palette colour, in turn; after the last one it starts again at the first.
    QColor getNextColor();
    // Gives every visible curve, in id order, the next palette colour; hidden curves keep theirs.
    void shuffleColors();
    // The colour of the curve's pen; an invalid colour for an id without a curve.
    QColor getColorForCurve(const QString& id) const;

public slots:
    // Reapplies the style and recolours the visible curves from the first palette colour.
    void styleChanged();

protected:
    QList<QColor> colorPalette;
    int colorIndex = 0;
    QMap<QString, QwtPlotCurve*> curves;
    ScrollZoomer* zoomer = nullptr;
    QwtPlotGrid* grid = nullptr;

    float symbolWidth;
    float curveWidth;
    float gridWidth;
    float zoomerWidth;
};

#endif // CHARTPLOT_H
