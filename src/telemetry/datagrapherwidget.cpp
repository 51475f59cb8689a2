/*
 * Shows one line chart per data set, of which only one at a time is current: its plot sits in the
 * graph area and its curves' rows sit in the curve-list grid. Each data set and each curve gets an
 * id from a counter that only ever goes up. A curve is also known by a key made of its name
 * followed by its data set's id. Labels are refreshed either on each appendData or on the ticks of
 * the values timer, depending on the update interval. The splitter state, averaging window and
 * time span are saved through QSettings.
 */
#include "datagrapherwidget.h"
#include "ui_datagrapherwidget.h"

#include "linechartplot.h"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

#include <limits>

namespace {

const QString SplitterStateKey = QStringLiteral("DATAGRAPHER_SPLITTER_STATE");
const QString AvgSamplesKey = QStringLiteral("DATAGRAPHER_AVG_SAMPLES");
const QString TimeSpanKey = QStringLiteral("DATAGRAPHER_TIME_SPAN");

// Every new data set's chart starts with this window until the Time Span setting reaches it.
constexpr quint64 InitialPlotInterval = 8000;

// Labels start hidden and are shown only when their data set becomes current and they are placed
// in the grid; the represents property tags each label with the column it fills.
QLabel* makeLabel(QWidget* parent, const QString& text, const QString& objectName, const char* represents)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setProperty("represents", QString::fromLatin1(represents));
    label->hide();
    return label;
}

// The type picks the format. For example, 3.14159 gives "3.14" for "f", "3.142" for "d" (four
// significant digits), and "3" for any other type.
QString formatValue(double v, const QString& type)
{
    if (type == QLatin1String("f"))
        return QString::number(v, 'f', 2);
    if (type == QLatin1String("d"))
        return QString::number(v, 'g', 4);
    return QString::number(v, 'f', 0);
}

} // namespace

// The key joins the name and the data set id, so "rpm" in data set 2 becomes "rpm2"; the object
// names of all the row's widgets are built from this key.
DataItem::DataItem(int dataSetId, const QString& name, const QString& unit, const QString& type, QWidget* parent)
    : dataSetId(dataSetId), key(name + QString::number(dataSetId)), name(name), unit(unit), type(type)
{
    // With a unit, the name label reads like "Voltage (V)"; without one, it shows just the name.
    const QString nameText = unit.isEmpty() ? name : name + QStringLiteral(" (") + unit + QLatin1Char(')');
    nameLabel = makeLabel(parent, nameText, QStringLiteral("name_") + key, "name");
    unitLabel = makeLabel(parent, unit, QStringLiteral("unit_") + key, "unit");
    unitLabel->setToolTip(DataGrapherWidget::tr("Unit type of %1").arg(name));
    valueLabel = makeLabel(parent, QStringLiteral("0"), QStringLiteral("value_") + key, "value");
    valueLabel->setToolTip(DataGrapherWidget::tr("Current value of %1").arg(name));
    maxLabel = makeLabel(parent, QStringLiteral("0"), QStringLiteral("max_") + key, "max");
    maxLabel->setToolTip(DataGrapherWidget::tr("Maximum recorded value of %1").arg(name));
    minLabel = makeLabel(parent, QStringLiteral("0"), QStringLiteral("min_") + key, "min");
    minLabel->setToolTip(DataGrapherWidget::tr("Minimum recorded value of %1").arg(name));
    meanLabel = makeLabel(parent, QStringLiteral("0"), QStringLiteral("mean_") + key, "mean");
    meanLabel->setToolTip(DataGrapherWidget::tr("Arithmetic mean of %1").arg(name));
    varianceLabel = makeLabel(parent, QStringLiteral("0"), QStringLiteral("variance_") + key, "variance");
    varianceLabel->setToolTip(DataGrapherWidget::tr("Variance of %1 in (%2)^2 units").arg(name, unit));

    colorSwatch = new QWidget(parent);
    colorSwatch->setObjectName(QStringLiteral("color_") + key);
    colorSwatch->setFixedSize(5, 14);
    colorSwatch->setToolTip(DataGrapherWidget::tr("Graph line color."));
    colorSwatch->hide();

    selector = new QCheckBox(parent);
    selector->setObjectName(QStringLiteral("selector_") + key);
    selector->setToolTip(DataGrapherWidget::tr("Graph this value."));
    selector->hide();

    // This order is the order of the grid columns: setActiveDataSet puts widgets[c] in column c.
    // unitLabel is not in this list, so it is never placed and is freed separately.
    widgets = {selector, colorSwatch, nameLabel, valueLabel, minLabel, maxLabel, meanLabel, varianceLabel};
}

DataGrapherWidget::DataGrapherWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::DataGrapherWidget), valuesTimer(new QTimer(this))
{
    // The settings are read before any plot exists; this is why readSettings blocks the spin
    // boxes' slots.
    ui->setupUi(this);
    readSettings();

    // The graph area gets its layout only here, and hideDataSet and setActiveDataSet reach it
    // later through layout().
    auto* graphLayout = new QHBoxLayout(ui->graphArea);
    graphLayout->setContentsMargins(4, 4, 4, 2);
    ui->curvesListLayout->setAlignment(Qt::AlignTop);

    connect(valuesTimer, &QTimer::timeout, this, &DataGrapherWidget::onValuesTimer);
}

DataGrapherWidget::~DataGrapherWidget()
{
    // The settings are saved first, while the form still holds its values.
    writeSettings();
    qDeleteAll(plots);
    plots.clear();
    currentPlot = nullptr;
    for (DataItem* row : qAsConst(rows)) {
        // The row widgets are children of the curve list widget, so they are released with
        // deleteLater, while the DataItem that only points to them is deleted at once.
        for (QWidget* w : qAsConst(row->widgets))
            w->deleteLater();
        row->unitLabel->deleteLater();
        delete row;
    }
    rows.clear();
}

int DataGrapherWidget::dataSetId(const QString& name) const
{
    // Returns -1 for a name that is not known, which callers test as "< 0".
    return dataSets.value(name, -1);
}

bool DataGrapherWidget::hasCurve(const QString& dsName, const QString& curve) const
{
    // The key is built the same way as DataItem's; an unknown data set name gives the suffix "-1".
    return curveIds.contains(curve + QString::number(dataSetId(dsName)));
}

int DataGrapherWidget::curveId(const QString& key) const
{
    return curveIds.value(key, -1);
}

void DataGrapherWidget::addDataSet(QString name, int chartType)
{
    // One kind of chart only: the type is accepted for the callers' sake.
    Q_UNUSED(chartType)
    if (dataSetId(name) >= 0)
        return;
    const int dsId = nextDataSetId++;
    dataSets.insert(name, dsId);

    auto* plot = new LinechartPlot(this, dsId, InitialPlotInterval);
    // A child made before the grapher is shown would appear with it; only the current chart is shown.
    plot->hide();
    plot->setAverageWindow(ui->spinBox_avgWindow->value());
    // The time span spin box is in seconds and the plot takes milliseconds: 10 becomes 10000.
    plot->setPlotInterval(ui->spinBox_timeSpan->value() * 1000);
    plot->setAutoScroll(true);
    plot->enforceGroundTime(true);
    plots.insert(dsId, plot);

    // These signals go to every data set's plot; the curve key carries the data set id.
    connect(this, &DataGrapherWidget::curveVisChanged, plot, &LinechartPlot::setVisibleById);
    connect(this, &DataGrapherWidget::activeChanged, plot, &LinechartPlot::setActive);

    // The first data set added becomes the current one.
    if (!currentPlot)
        setActiveDataSet(name);
}

// Any plot is deactivated, but only the current one has rows in the grid and a place in the graph
// area to clear. With del set, its curves are deleted as well as hidden.
void DataGrapherWidget::hideDataSet(int dsId, bool del)
{
    LinechartPlot* plot = plots.value(dsId, nullptr);
    if (!plot)
        return;
    plot->setActive(false);
    if (plot != currentPlot)
        return;
    const QList<int> ids = rowIdsOf(dsId);
    for (int cId : ids)
        removeCurve(cId, del);
    ui->graphArea->layout()->removeWidget(plot);
    plot->hide();
    currentPlot = nullptr;
}

void DataGrapherWidget::setActiveDataSet(QString name)
{
    const int dsId = dataSetId(name);
    if (dsId < 0)
        return;
    // The id is stored before the old chart is hidden, so hideDataSet's own checks run against the
    // old currentPlot.
    currentDataSetId = dsId;
    // The old rows leave the grid first, so the new ones can fill it from row 1.
    if (currentPlot)
        hideDataSet(currentPlot->getPlotId(), false);
    LinechartPlot* plot = plots.value(dsId, nullptr);
    if (!plot)
        return;
    currentPlot = plot;

    int r = 1; // row 0 is the header
    const QList<int> ids = rowIdsOf(dsId);
    for (int cId : ids) {
        const DataItem* row = rows.value(cId);
        for (int c = 0; c < row->widgets.size(); ++c) {
            ui->curvesListLayout->addWidget(row->widgets.at(c), r, c);
            row->widgets.at(c)->show();
        }
        ++r;
    }

    ui->graphArea->layout()->addWidget(plot);
    plot->show();
    plot->setActive(true);
    // The labels are filled at once instead of waiting for the next sample or timer tick.
    updateValues(dsId);
}

void DataGrapherWidget::removeDataSet(QString name)
{
    const int dsId = dataSetId(name);
    if (dsId < 0)
        return;
    LinechartPlot* plot = plots.value(dsId, nullptr);
    if (!plot)
        return;
    // Cuts every connection from the grapher to this plot, so curveVisChanged and activeChanged no
    // longer reach it before it is deleted.
    disconnect(this, nullptr, plot, nullptr);
    plot->setActive(false);
    // The curves are deleted here only if this data set is current; otherwise its rows are still
    // held and are freed by the loop below.
    hideDataSet(dsId, true);

    // Rows of a data set that was not shown are still kept.
    const QList<int> ids = rowIdsOf(dsId);
    for (int cId : ids) {
        DataItem* row = rows.take(cId);
        curveIds.remove(row->key);
        for (QWidget* w : qAsConst(row->widgets))
            w->deleteLater();
        row->unitLabel->deleteLater();
        delete row;
    }

    plots.remove(dsId);
    plot->deleteLater();
    // Clearing the id makes updateValue skip everything until another data set is made current.
    if (currentDataSetId == dsId)
        currentDataSetId = -1;
}

void DataGrapherWidget::addCurve(QString dsName, QString curve, QString unit, QString type)
{
    const int dsId = dataSetId(dsName);
    if (dsId < 0)
        return;
    LinechartPlot* plot = plots.value(dsId, nullptr);
    if (!plot)
        return;

    // Curve ids come from one counter shared by all data sets, so rowIdsOf returns them in the
    // order they were added.
    const int cId = nextCurveId++;
    auto* row = new DataItem(dsId, curve, unit, type, ui->curveListWidget);
    rows.insert(cId, row);
    curveIds.insert(row->key, cId);

    row->selector->setProperty("dataItemId", cId);
    row->selector->setProperty("dataItemName", row->key);
    // The select-all box checks or unchecks every selector, and each one then reports through
    // curveToggled like a click would.
    connect(ui->checkBox_selectAll, &QCheckBox::toggled, row->selector, &QCheckBox::setChecked);
    connect(row->selector, &QCheckBox::toggled, this, &DataGrapherWidget::curveToggled);

    plot->addCurve(row->key);
    // The colour is only set while this data set is current, since setCurveColor returns early for
    // any other.
    setCurveColor(cId);
    // The selector starts unchecked, so the curve starts hidden.
    plot->setVisibleById(row->key, false);

    emit curveAdded(row->key);
}

void DataGrapherWidget::removeCurve(int cId, bool del)
{
    // Needs a current plot, because with del set the curve is removed from currentPlot, not from
    // the plot the row belongs to.
    if (!currentPlot)
        return;
    DataItem* row = rows.value(cId, nullptr);
    if (!row)
        return;
    for (QWidget* w : qAsConst(row->widgets)) {
        ui->curvesListLayout->removeWidget(w);
        w->hide();
    }
    // Without del, the row is only taken out of the grid and hidden; it is kept so that it can be
    // shown again.
    if (!del)
        return;
    currentPlot->removeCurve(row->key);
    emit curveRemoved(row->key);
    rows.remove(cId);
    curveIds.remove(row->key);
    for (QWidget* w : qAsConst(row->widgets))
        w->deleteLater();
    row->unitLabel->deleteLater();
    delete row;
}

void DataGrapherWidget::clearCurves(int dsId)
{
    const QList<int> ids = rowIdsOf(dsId);
    for (int cId : ids)
        removeCurve(cId, true);
}

void DataGrapherWidget::appendData(QString dsName, QString curve, QVariant variant, qulonglong msec)
{
    const int dsId = dataSetId(dsName);
    if (dsId < 0)
        return;
    LinechartPlot* plot = plots.value(dsId, nullptr);
    if (!plot)
        return;
    const QString key = curve + QString::number(dsId);
    const int cId = curveIds.value(key, -1);
    if (cId < 0)
        return;
    bool ok = false;
    const double value = variant.toDouble(&ok);
    // A value that does not convert to a number (for example the text "abc") is dropped without a
    // message.
    if (!ok)
        return;
    plot->appendData(key, msec, value);
    // With a values timer running the rows are refreshed on its ticks instead.
    if (updateInterval < 0)
        updateValue(cId);
}

void DataGrapherWidget::updateValue(int cId)
{
    // Only rows of the data set on show are refreshed; the others keep their old labels until
    // their set is made current.
    if (!currentPlot || currentPlot->getPlotId() != currentDataSetId)
        return;
    const DataItem* row = rows.value(cId, nullptr);
    if (!row)
        return;
    const QString& key = row->key;
    row->valueLabel->setText(formatValue(currentPlot->getCurrentValue(key), row->type));
    row->meanLabel->setText(formatValue(currentPlot->getMean(key), row->type));
    // The variance always shows four significant digits, whatever the row's type, since its unit
    // is the square of the curve's unit.
    row->varianceLabel->setText(QString::number(currentPlot->getVariance(key), 'g', 4));
    // The statistics' initial values mean that no sample has come yet.
    const double min = currentPlot->getMinValue(key);
    row->minLabel->setText(min == std::numeric_limits<double>::max() ? QStringLiteral("?")
                                                                     : formatValue(min, row->type));
    const double max = currentPlot->getMaxValue(key);
    row->maxLabel->setText(max == std::numeric_limits<double>::lowest() ? QStringLiteral("?")
                                                                        : formatValue(max, row->type));
}

void DataGrapherWidget::updateValues(int dsId)
{
    const QList<int> ids = rowIdsOf(dsId);
    for (int cId : ids)
        updateValue(cId);
}

void DataGrapherWidget::setCurveColor(int curveId)
{
    if (!currentPlot)
        return;
    const DataItem* row = rows.value(curveId, nullptr);
    if (!row || row->dataSetId != currentPlot->getPlotId())
        return;
    // Each call moves on to the next palette colour, and the swatch is painted to match the curve.
    const QColor color = currentPlot->getNextColor();
    currentPlot->setCurveColor(row->key, color);
    row->colorSwatch->setStyleSheet(QStringLiteral("QWidget { background-color: #%1%2%3; }")
                                        .arg(QString::number(color.red(), 16), QString::number(color.green(), 16),
                                             QString::number(color.blue(), 16)));
}

void DataGrapherWidget::recolor()
{
    if (!currentPlot)
        return;
    // The visible curves are recoloured first; then every row of the current set takes the
    // following palette colours in curve id order, and the curves and swatches keep those.
    currentPlot->shuffleColors();
    const QList<int> ids = rowIdsOf(currentPlot->getPlotId());
    for (int cId : ids)
        setCurveColor(cId);
}

void DataGrapherWidget::setActive(bool active)
{
    this->active = active;
    // With a negative interval there is no timer to drive, and appendData refreshes the labels
    // itself.
    if (updateInterval >= 0) {
        if (active)
            valuesTimer->start();
        else
            valuesTimer->stop();
    }
    // Every plot gets this signal, so all charts pause or resume together with the grapher.
    emit activeChanged(active);
}

void DataGrapherWidget::setValuesUpdateInterval(int interval)
{
    if (interval == updateInterval)
        return;
    updateInterval = interval;
    // The timer runs while the grapher is active and an interval is set; a negative one hands the refresh
    // back to appendData.
    if (interval >= 0) {
        valuesTimer->setInterval(interval);
        if (active && !valuesTimer->isActive())
            valuesTimer->start();
    } else {
        valuesTimer->stop();
    }
    emit valuesUpdateIntervalChanged(interval);
}

void DataGrapherWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Showing and hiding the grapher drives the active state, so the timer and the plots run only
    // while it is visible.
    setActive(true);
}

void DataGrapherWidget::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    setActive(false);
}

void DataGrapherWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The form's texts are set again when the application language changes.
    if (e->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void DataGrapherWidget::curveToggled(bool on)
{
    if (!currentPlot)
        return;
    // The sender is the row's selector; its dataItemName property holds the curve key set in
    // addCurve.
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    emit curveVisChanged(box->property("dataItemName").toString(), on);
}

void DataGrapherWidget::on_splitter_splitterMoved(int pos, int index)
{
    Q_UNUSED(pos)
    Q_UNUSED(index)
    writeSettings();
}

void DataGrapherWidget::on_spinBox_timeSpan_valueChanged(int interval)
{
    writeSettings();
    // Only the chart on show gets the new span; converted from seconds to milliseconds, so 5
    // becomes 5000.
    if (currentPlot)
        currentPlot->setPlotInterval(interval * 1000);
}

void DataGrapherWidget::on_spinBox_avgWindow_valueChanged(int window)
{
    writeSettings();
    // Like the time span, the new window reaches only the current chart.
    if (currentPlot)
        currentPlot->setAverageWindow(window);
}

void DataGrapherWidget::on_btn_recolor_clicked()
{
    recolor();
}

void DataGrapherWidget::on_btn_reset_clicked()
{
    if (!currentPlot)
        return;
    currentPlot->resetStoredValues(QString());
    // The labels are refreshed right after the reset instead of waiting for the next sample or
    // tick.
    updateValues(currentDataSetId);
}

void DataGrapherWidget::readSettings()
{
    // Putting a value into a spin box runs its slot, which writes all three keys: every stored value is read
    // before any is applied, and the slots are held back meanwhile (no plot exists yet for them to act on),
    // or keys not yet applied would be overwritten by the form's values.
    QSettings settings;
    const QVariant splitterState = settings.value(SplitterStateKey);
    // When a key is missing, the default is the form's own value, so setValue leaves that box as
    // it is.
    const int avgSamples = settings.value(AvgSamplesKey, ui->spinBox_avgWindow->value()).toInt();
    const int timeSpan = settings.value(TimeSpanKey, ui->spinBox_timeSpan->value()).toInt();

    // Without a stored state the splitter keeps the form's: restoring one saved before the first layout would
    // pin the sizes the widgets have before they are laid out.
    if (splitterState.isValid())
        ui->splitter->restoreState(splitterState.toByteArray());
    const QSignalBlocker holdAvg(ui->spinBox_avgWindow);
    const QSignalBlocker holdSpan(ui->spinBox_timeSpan);
    ui->spinBox_avgWindow->setValue(avgSamples);
    ui->spinBox_timeSpan->setValue(timeSpan);
}

void DataGrapherWidget::writeSettings()
{
    // All three keys are written together each time, so any change saves the whole form.
    QSettings settings;
    settings.setValue(SplitterStateKey, ui->splitter->saveState());
    settings.setValue(AvgSamplesKey, ui->spinBox_avgWindow->value());
    settings.setValue(TimeSpanKey, ui->spinBox_timeSpan->value());
}

void DataGrapherWidget::onValuesTimer()
{
    // Each tick refreshes only the current data set's rows.
    updateValues(currentDataSetId);
}

QList<int> DataGrapherWidget::rowIdsOf(int dsId) const
{
    // Rows are keyed by curve id, so this is curve id order.
    QList<int> ids;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.value()->dataSetId == dsId)
            ids.append(it.key());
    }
    return ids;
}
