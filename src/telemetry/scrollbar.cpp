/*
 * Maps a double range onto the integer ticks of a QScrollBar and back. moveSlider turns a shown
 * range into a slider page and a centred position, and sliderRange turns a tick value back into
 * the range it stands for. Qt's own sliderMoved and valueChanged are relayed through sliderRange
 * as double-range signals carrying the orientation. setBase and setInverted re-place the slider
 * through moveSlider, which blocks signals, so program moves reach no listener.
 */
#include "scrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <limits>

namespace {

// A zero-width base or a range far outside it gives non-finite or huge tick counts; converting those to int
// is undefined, so they are pinned to the int range (NaN to 0).
int toTick(double v)
{
    // NaN compares false with everything, so it must be caught before the range tests or it would
    // fall through to the cast.
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(parent)
{
    init(Qt::Horizontal);
}

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    init(orientation);
}

ScrollBar::ScrollBar(double minBase, double maxBase, Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    init(orientation);
    setBase(minBase, maxBase);
    moveSlider(minBase, maxBase);
}

void ScrollBar::init(Qt::Orientation orientation)
{
    inverted = orientation == Qt::Vertical;
    baseTicks = 1000000;
    minBase = 0.0;
    maxBase = 1.0;
    // With base 0 .. 1 and 1000000 ticks, the slider covers the whole bar: its page is 1000000 and
    // its range shrinks to 500000 .. 500000.
    moveSlider(minBase, maxBase);

    connect(this, &QAbstractSlider::sliderMoved, this, &ScrollBar::catchSliderMoved);
    connect(this, &QAbstractSlider::valueChanged, this, &ScrollBar::catchValueChanged);
}

void ScrollBar::setInverted(bool inverted)
{
    if (this->inverted != inverted) {
        this->inverted = inverted;
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

void ScrollBar::setBase(double min, double max)
{
    if (min != minBase || max != maxBase) {
        minBase = min;
        maxBase = max;
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

void ScrollBar::moveSlider(double min, double max)
{
    // The page is the shown width in ticks and the position is its centre. Base 0 .. 100 and range
    // 20 .. 40 give sliderTicks = 200000 and position = 300000, or 700000 when inverted.
    const int sliderTicks = toTick(std::round(baseTicks * (max - min) / (maxBase - minBase)));
    int position = toTick(baseTicks * (min + (max - min) * 0.5 - minBase) / (maxBase - minBase));
    if (inverted)
        position = baseTicks - position;

    // Moved by the program, not by the user: nobody is told.
    const bool wasBlocked = blockSignals(true);
    // The value is the page centre, so limiting it to half a page from each end keeps the page
    // inside the bar: 100000 .. 900000 in the example above.
    setRange(sliderTicks / 2, baseTicks - sliderTicks / 2);
    // A single step is half a percent of the page, and never less than one tick.
    setSingleStep(qMax(sliderTicks / 200, 1));
    setPageStep(sliderTicks);
    setSliderPosition(position);
    blockSignals(wasBlocked);
}

double ScrollBar::minSliderValue() const
{
    double min = 0.0;
    double max = 0.0;
    sliderRange(value(), min, max);
    return min;
}

double ScrollBar::maxSliderValue() const
{
    double min = 0.0;
    double max = 0.0;
    sliderRange(value(), min, max);
    return max;
}

void ScrollBar::sliderRange(int value, double& min, double& max) const
{
    if (inverted)
        value = baseTicks - value;
    // Half a page on each side of the centre value: value 300000 with page 200000 on base 0 .. 100
    // gives 20 .. 40. An odd page loses one tick to the integer halving.
    const int half = pageStep() / 2;
    min = minBase + (maxBase - minBase) * (value - half) / baseTicks;
    max = minBase + (maxBase - minBase) * (value + half) / baseTicks;
}

int ScrollBar::mapToTick(double v) const
{
    // Plain linear mapping onto the ticks: unlike moveSlider and sliderRange, it neither mirrors
    // for inversion nor centres on a page.
    return toTick(baseTicks * (v - minBase) / (maxBase - minBase));
}

double ScrollBar::mapFromTick(int tick) const
{
    return minBase + (maxBase - minBase) * tick / baseTicks;
}

void ScrollBar::catchValueChanged(int value)
{
    double min = 0.0;
    double max = 0.0;
    sliderRange(value, min, max);
    // Raised for every value change, including keyboard, wheel and setValue, not only for drags.
    emit valueChanged(orientation(), min, max);
}

void ScrollBar::catchSliderMoved(int value)
{
    double min = 0.0;
    double max = 0.0;
    sliderRange(value, min, max);
    emit sliderMoved(orientation(), min, max);
}

int ScrollBar::extent() const
{
    // Mirrors the bar's current state in a style option, so the style measures this bar and not a
    // default one.
    QStyleOptionSlider opt;
    opt.initFrom(this);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = orientation();
    opt.minimum = minimum();
    opt.maximum = maximum();
    opt.sliderPosition = sliderPosition();
    opt.sliderValue = value();
    opt.singleStep = singleStep();
    opt.pageStep = pageStep();
    opt.upsideDown = invertedAppearance();
    if (orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, &opt, this);
}
