/*
 * Sets up the look shared by the real-time charts and hands out curve colours from a fixed palette
 * of 20, one after another. styleChanged reapplies the pens and colours and restarts the colour
 * turn, so the first visible curve always gets the first palette colour again.
 */
#include "chartplot.h"

#include "scrollzoomer.h"

#include <QBrush>
#include <QPen>
#include <qwt_picker.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>

namespace {

const QRgb curveColors[] = {
    0x4650F2, 0xE8212F, 0x74FB6E, 0x51B7F4, 0xEA266B, 0x5CF7D9, 0x973BEF, 0xE7481C, 0xEC30DD, 0x4B85F3,
    0xCBFE79, 0x6840F0, 0xC836EE, 0x68FA8A, 0xEB2BA5, 0x62F8B0, 0xA1FC74, 0x57E7F6, 0xE67E17, 0xF2FF80,
};

const QColor minorGridColor(140, 140, 140, 150);
const QColor majorGridColor(183, 183, 183, 150);
const QColor rubberBandColor(184, 211, 230, 255);
const QColor trackerColor(74, 235, 247, 255);

} // namespace

ChartPlot::ChartPlot(QWidget* parent)
    : QwtPlot(parent), symbolWidth(4.0f), curveWidth(1.0f), gridWidth(0.8f), zoomerWidth(2.0f)
{
    // Setting enableXMin also draws minor grid lines across the x axis, with the dotted minor pen
    // set in styleChanged.
    grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->attach(this);

    // The zoomer sits on the canvas, so rubber-band zooming and the position tracker follow the
    // mouse over the plotting area only.
    zoomer = new ScrollZoomer(canvas());
    zoomer->setTrackerMode(QwtPicker::AlwaysOn);

    // getNextColor reads the palette with at(), so the palette must hold its colours before any
    // curve asks for one.
    for (const QRgb rgb : curveColors)
        colorPalette.append(QColor::fromRgb(rgb));

    styleChanged();
}

ChartPlot::~ChartPlot() = default;

QColor ChartPlot::getNextColor()
{
    // For example, with 20 colours an index of 20 returns colour 0 and sets the index to 1, so the
    // next call gives colour 1.
    if (colorIndex >= colorPalette.size()) {
        colorIndex = 1;
        return colorPalette.at(0);
    }
    return colorPalette.at(colorIndex++);
}

void ChartPlot::shuffleColors()
{
    // Curves are visited in the map's id order, so the colours they get depend on their ids, not
    // on the order they were added.
    for (QwtPlotCurve* curve : qAsConst(curves)) {
        if (!curve->isVisible())
            continue;
        QPen pen = curve->pen();
        pen.setColor(getNextColor());
        curve->setPen(pen);
    }
}

QColor ChartPlot::getColorForCurve(const QString& id) const
{
    const QwtPlotCurve* curve = curves.value(id);
    return curve ? curve->pen().color() : QColor();
}

void ChartPlot::styleChanged()
{
    // The turn restarts here, so the first visible curve gets colour 0.
    colorIndex = 0;
    shuffleColors();

    grid->setMinorPen(QPen(QBrush(minorGridColor), gridWidth, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->setMajorPen(QPen(QBrush(majorGridColor), gridWidth, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    zoomer->setRubberBandPen(QPen(QBrush(rubberBandColor), zoomerWidth, Qt::DotLine));
    zoomer->setTrackerPen(QPen(trackerColor));
    setCanvasBackground(QBrush(Qt::black));
    replot();
}
