#ifndef LINECHARTPLOT_H
#define LINECHARTPLOT_H

#include "chartplot.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

class QHideEvent;
class QShowEvent;
class QTimer;
class QwtPlotCurve;
class TimeSeriesData;

// The real-time line chart of one data set: a curve and a sample store per value id, value against time (ms
// since the epoch) on the bottom axis. Appending a sample only points the curve at the store's plot window;
// drawing happens on the plot's own timer, which also scrolls the window with the newest sample.
class LinechartPlot : public ChartPlot
{
    Q_OBJECT

public:
    LinechartPlot(QWidget* parent, int plotid, quint64 interval);
    ~LinechartPlot() override;

    int getPlotId() const { return plotId; }

    // Statistics of a curve's store; 0.0 for an id without a curve.
    double getCurrentValue(const QString& id) const;
    double getMean(const QString& id) const;
    double getVariance(const QString& id) const;
    double getMaxValue(const QString& id) const;
    double getMinValue(const QString& id) const;

    using ChartPlot::isVisible;
    // False for an id without a curve.
    bool isVisible(const QString& id) const;
    bool anyCurveVisible() const;
    QList<QwtPlotCurve*> getCurves() const;
    void removeAllData();

    static quint64 currentTimeMs();

    quint64 getWindowPosition() const { return windowPosition; }
    quint64 getMinTime() const { return minTime; }
    quint64 getMaxTime() const { return maxTime; }
    quint64 getPlotInterval() const { return plotInterval; }
    quint64 getTimeSpan() const { return timeSpan; }
    int getAverageWindow() const { return averageWindow; }

public slots:
    void setRefreshRate(int ms);
    void addCurve(const QString& id);
    void appendData(const QString& dataname, qulonglong ms, double value);
    void hideCurve(const QString& id);
    void showCurve(const QString& id);
    void removeCurve(const QString& id);
    void resetStoredValues(const QString& id = QString());
    void setActive(bool active);
    void setVisibleById(const QString& id, bool visible);
    void setCurveColor(const QString& id, const QColor& color);
    void enforceGroundTime(bool enforce);
    bool groundTime() const { return groundTimeEnforced; }
    void setWindowPosition(qulonglong end);
    void setPlotInterval(int interval);
    void setScaling(int scaling);
    void setAutoScroll(bool active);
    void paintRealtime();
    void setLogarithmicScaling();
    void setLinearScaling();
    void setAverageWindow(int windowSize);
    void removeTimedOutCurves();

signals:
    void curveAdded(QString idstring);
    void curveRemoved(QString name);
    void windowPositionChanged(qulonglong position);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setTimeAxis(quint64 end);

    int plotId;
    QMap<QString, TimeSeriesData*> series;
    QMap<QString, quint64> lastUpdate;
    int scaling = -1;
    quint64 minTime = 0;
    quint64 lastTime = 0;
    quint64 maxTime = 100;
    quint64 timeSpan = 0;
    int averageWindow = 50;
    quint64 plotInterval;
    quint64 windowPosition = 0;
    QTimer* updateTimer = nullptr;
    // All calls come on the GUI thread; the locks keep appends and window moves whole should that change.
    QMutex dataLock;
    QMutex timeLock;
    quint64 timeScaleStep = 8000;
    bool autoScroll = false;
    bool active = false;
    bool groundTimeEnforced = true;
};

#endif // LINECHARTPLOT_H
