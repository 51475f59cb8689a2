#ifndef SCROLLBAR_H
#define SCROLLBAR_H

#include <QScrollBar>

// A scroll bar over a double range: the whole bar stands for the base range (minBase .. maxBase), mapped onto
// baseTicks integer ticks, and the slider's page is the range shown. Slider moves come out as double ranges.
// A vertical bar is inverted, so that its top stands for the largest value, as on a y axis.
class ScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit ScrollBar(QWidget* parent = nullptr);
    explicit ScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ScrollBar(double minBase, double maxBase, Qt::Orientation orientation, QWidget* parent = nullptr);

    void setInverted(bool inverted);
    bool isInverted() const { return inverted; }

    double minBaseValue() const { return minBase; }
    double maxBaseValue() const { return maxBase; }

    double minSliderValue() const;
    double maxSliderValue() const;

    // Thickness of the bar in the current style.
    int extent() const;

signals:
    void sliderMoved(Qt::Orientation orientation, double min, double max);
    void valueChanged(Qt::Orientation orientation, double min, double max);

public slots:
    virtual void setBase(double min, double max);
    virtual void moveSlider(double min, double max);

protected:
    void sliderRange(int value, double& min, double& max) const;
    int mapToTick(double v) const;
    double mapFromTick(int tick) const;

private slots:
    void catchValueChanged(int value);
    void catchSliderMoved(int value);

private:
    void init(Qt::Orientation orientation);

    bool inverted = false;
    double minBase = 0.0;
    double maxBase = 1.0;
    int baseTicks = 1000000;
};

#endif // SCROLLBAR_H
