#ifndef DATAGRAPHERWIDGET_H
#define DATAGRAPHERWIDGET_H

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class LinechartPlot;
class QCheckBox;
class QEvent;
class QHideEvent;
class QLabel;
class QShowEvent;
class QTimer;

namespace Ui {
class DataGrapherWidget;
}

// One row of the value table: the labels of one graphed value and the check box that shows its curve.
// The key ("Amps0": name and data set id) is the curve's id in its plot and the row's key in the grapher.
struct DataItem {
    DataItem(int dataSetId, const QString& name, const QString& unit, const QString& type, QWidget* parent);

    int dataSetId;
    QString key;
    QString name;
    QString unit;
    QString type;
    QLabel* nameLabel;
    QLabel* unitLabel; // made, never placed in the table
    QLabel* valueLabel;
    QLabel* maxLabel;
    QLabel* minLabel;
    QLabel* meanLabel;
    QLabel* varianceLabel;
    QWidget* colorSwatch;
    QCheckBox* selector;
    // The widgets in the table's column order.
    QList<QWidget*> widgets;
};

// The lower half of the telemetry page: a table of values with their statistics and a real-time line chart,
// one data set (one chart and its rows) shown at a time.
class DataGrapherWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int valuesUpdateInterval READ valuesUpdateInterval WRITE setValuesUpdateInterval NOTIFY
                   valuesUpdateIntervalChanged)

public:
    explicit DataGrapherWidget(QWidget* parent = nullptr);
    ~DataGrapherWidget() override;

    bool isActive() const { return active; }
    int valuesUpdateInterval() const { return updateInterval; }

    // -1 for a name that is not registered.
    int dataSetId(const QString& name) const;
    bool hasCurve(const QString& dsName, const QString& curve) const;
    // -1 for a key that is not registered.
    int curveId(const QString& key) const;

public slots:
    void addDataSet(QString name, int chartType = 0);
    void hideDataSet(int dsId, bool del = false);
    void setActiveDataSet(QString name);
    void removeDataSet(QString name);
    void addCurve(QString dsName, QString curve, QString unit, QString type = QStringLiteral("f"));
    void removeCurve(int cId, bool del = false);
    void clearCurves(int dsId);
    void appendData(QString dsName, QString curve, QVariant variant, qulonglong msec);
    void updateValue(int cId);
    void updateValues(int dsId);
    void setCurveColor(int curveId);
    void recolor();
    void setActive(bool active);
    void setValuesUpdateInterval(int interval);

signals:
    void curveAdded(QString curve);
    void curveRemoved(QString curve);
    void curveVisChanged(QString curve, bool visible);
    void activeChanged(bool active);
    void valuesUpdateIntervalChanged(int interval);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

protected slots:
    void curveToggled(bool on);
    void on_splitter_splitterMoved(int pos, int index);
    void on_spinBox_timeSpan_valueChanged(int interval);
    void on_spinBox_avgWindow_valueChanged(int window);
    void on_btn_recolor_clicked();
    void on_btn_reset_clicked();

private:
    void readSettings();
    void writeSettings();
    void onValuesTimer();
    QList<int> rowIdsOf(int dsId) const;

    std::unique_ptr<Ui::DataGrapherWidget> ui;
    LinechartPlot* currentPlot = nullptr;
    QTimer* valuesTimer;
    int nextDataSetId = 0;
    int nextCurveId = 0;
    int currentDataSetId = -1;
    int updateInterval = -1;
    bool active = false;
    QMap<QString, int> dataSets;
    QMap<int, LinechartPlot*> plots;
    QMap<int, DataItem*> rows;
    QMap<QString, int> curveIds;
};

#endif // DATAGRAPHERWIDGET_H
