// The data grapher: its form, data sets and their rows, number formats, the header check box, reset,
// colours, the spin boxes reaching the charts, the values timer, and settings that survive a restart.

#include "testsupport.h"

#include "datagrapherwidget.h"
#include "linechartplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTranslator>

#include <memory>

namespace {

// Keys the grapher reads at construction and writes when a spin box changes. The restart tests
// seed and inspect them directly through a default QSettings, so they must match the keys the
// widget itself uses.
const char* const SplitterKey = "DATAGRAPHER_SPLITTER_STATE";
const char* const AvgKey = "DATAGRAPHER_AVG_SAMPLES";
const char* const SpanKey = "DATAGRAPHER_TIME_SPAN";

// A shown grapher and ways into it by object name.
struct Grapher {
    // Each Grapher owns one widget. It sizes the widget, shows it and waits until the window is
    // exposed, so that splitter sizes and widget visibility come from a real, laid-out window. A
    // failed wait only warns, so the later comparisons are what fail.
    Grapher()
    {
        g = std::make_unique<DataGrapherWidget>();
        g->resize(1203, 712);
        g->show();
        // Laid out, so the splitter's state is that of the shown window.
        if (!QTest::qWaitForWindowExposed(g.get()))
            qWarning("grapher not exposed");
        // Pending LayoutRequest events are delivered now rather than on a later event-loop pass.
        // Without this, splitter sizes() or a row's visibility read right after construction could
        // come from before the layout was applied.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // findChild searches recursively, so the name may belong to any descendant. A missing child
    // gives a warning and a null pointer rather than a test failure, which leaves the check to the
    // caller's QVERIFY.
    template <typename T> T* child(const QString& name) const
    {
        T* w = g->findChild<T*>(name);
        if (!w)
            qWarning("no child %s", qPrintable(name));
        return w;
    }
    QLabel* label(const QString& name) const { return child<QLabel>(name); }
    // Takes the first QGridLayout under curveListWidget. The tests treat grid row 0 as the header
    // and every later row as a curve row.
    QGridLayout* table() const { return child<QWidget>(QStringLiteral("curveListWidget"))->findChild<QGridLayout*>(); }
    QGroupBox* graphArea() const { return child<QGroupBox>(QStringLiteral("graphArea")); }

    // Scans every LinechartPlot below the grapher and matches getPlotId against the data set id,
    // which is assigned in order of addition: ESC A is 0, ESC B is 1. An id with no plot, such as
    // one already destroyed, gives null.
    LinechartPlot* plot(int dsId) const
    {
        const QList<LinechartPlot*> all = g->findChildren<LinechartPlot*>();
        for (LinechartPlot* p : all) {
            if (p->getPlotId() == dsId)
                return p;
        }
        return nullptr;
    }

    // The plots placed in the graph area.
    QList<QWidget*> shownPlots() const
    {
        QList<QWidget*> out;
        // Items are taken in layout order. A spacer or nested layout would add a null entry, so
        // comparing this list with a list of plots also checks that the graph area holds nothing
        // else.
        QLayout* layout = graphArea()->layout();
        for (int i = 0; i < layout->count(); ++i)
            out.append(layout->itemAt(i)->widget());
        return out;
    }

    // Object names of the table's rows below the header, column by column.
    QList<QStringList> tableRows() const
    {
        QList<QStringList> out;
        QGridLayout* grid = table();
        // Starts at 1 to skip the header. A grid keeps its rowCount after widgets are taken out,
        // which leaves empty rows behind; the isEmpty check below drops them so removed rows do
        // not show up as empty lists.
        for (int r = 1; r < grid->rowCount(); ++r) {
            QStringList names;
            // Columns are read left to right, so each list follows the on-screen column order.
            // Empty cells are skipped rather than recorded, which is why the unplaced unit_ labels
            // never appear here.
            for (int c = 0; c < grid->columnCount(); ++c) {
                QLayoutItem* item = grid->itemAtPosition(r, c);
                if (item && item->widget())
                    names.append(item->widget()->objectName());
            }
            if (!names.isEmpty())
                out.append(names);
        }
        return out;
    }

    // Builds the expected object names of one table row in column order. For example, "Amps0"
    // gives selector_Amps0, color_Amps0, name_Amps0, value_Amps0 and so on through variance_Amps0.
    // There is no unit_ entry because that label is never placed in the grid.
    static QStringList rowNames(const QString& key)
    {
        QStringList names;
        for (const char* prefix : {"selector_", "color_", "name_", "value_", "min_", "max_", "mean_", "variance_"})
            names.append(QLatin1String(prefix) + key);
        return names;
    }

    // The figures of one row, in the order value, min, max, mean, variance.
    QStringList figures(const QString& key) const
    {
        QStringList out;
        for (const char* prefix : {"value_", "min_", "max_", "mean_", "variance_"})
            out.append(label(QLatin1String(prefix) + key)->text());
        return out;
    }

    // Held by unique_ptr so the widget is destroyed at scope end, or earlier by reset(), which
    // settingsSurviveRestart uses to tear one grapher down before starting the next.
    std::unique_ptr<DataGrapherWidget> g;
};

void flushDeferredDeletes()
{
    // Delivers pending DeferredDelete events, so objects released with deleteLater are destroyed
    // now. QPointers to them then read null, which the removal checks depend on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Every slot builds its own Grapher, and init wipes the stored settings before each one. No test
// therefore inherits another's spin-box values or splitter state.
class TestDataGrapherWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form_data();
    void form();
    void spinBoxes_data();
    void spinBoxes();
    void dataSets();
    void removingDataSets();
    void rows();
    void beforeSamples();
    void numberFormats_data();
    void numberFormats();
    void samplesThatAreNotNumbers();
    void selectAll();
    void resetKeepsHiddenDataSets();
    void colours();
    void spinBoxesReachTheCurrentPlot();
    void valuesTimer();
    void settingsSurviveRestart_data();
    void settingsSurviveRestart();
    void settingsWrittenOnChange();
    void languageChange();
};

void TestDataGrapherWidget::initTestCase()
{
    // The organisation and application names decide where a default-constructed QSettings keeps
    // its data. IniFormat makes that a file. Setting these once before any QSettings is created
    // means every default QSettings in this file reaches the same store.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestDataGrapherWidget::init()
{
    // The grapher restores stored values when it is built, and spin-box changes store them.
    // Without this clear, a value such as 120 from settingsWrittenOnChange would replace the
    // defaults of 30 and 200 that later tests expect.
    QSettings().clear();
}

void TestDataGrapherWidget::form_data()
{
    // Each header cell is described by its object name, its grid column from 0 to 7 and its shown
    // text. The check box and the colour header have empty text.
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("select all") << "checkBox_selectAll" << 0 << "";
    QTest::newRow("color") << "label_color" << 1 << "";
    QTest::newRow("name") << "label_name" << 2 << "Name";
    QTest::newRow("value") << "label_value" << 3 << "Value";
    QTest::newRow("min") << "label_min" << 4 << "Min.";
    QTest::newRow("max") << "label_max" << 5 << "Max.";
    QTest::newRow("mean") << "label_mean" << 6 << "Mean";
    QTest::newRow("variance") << "label_variance" << 7 << "Variance";
}

// The header row: each cell in its column, aligned to the top and marked for the style sheet.
void TestDataGrapherWidget::form()
{
    QFETCH(QString, object);
    QFETCH(int, column);
    QFETCH(QString, text);

    Grapher gr;
    QCOMPARE(gr.g->windowTitle(), QStringLiteral("Data Grapher"));
    QWidget* cell = gr.child<QWidget>(object);
    QVERIFY(cell);
    QLayoutItem* item = gr.table()->itemAtPosition(0, column);
    QVERIFY(item);
    QCOMPARE(item->widget(), cell);
    QCOMPARE(item->alignment(), Qt::AlignTop);
    // Every header cell must carry a true "header" dynamic property.
    QCOMPARE(cell->property("header").toBool(), true);
    // A header cell is either a label or the select-all check box, so its text is read through
    // whichever cast succeeds.
    const QString shown =
        qobject_cast<QLabel*>(cell) ? qobject_cast<QLabel*>(cell)->text() : qobject_cast<QCheckBox*>(cell)->text();
    QCOMPARE(shown, text);
    // Only the select-all cell has its tool tip checked.
    if (object == QLatin1String("checkBox_selectAll"))
        QCOMPARE(cell->toolTip(), QStringLiteral("<html><head/><body><p>Toggle selection of all values for "
                                                 "graphing.</p></body></html>"));
}

void TestDataGrapherWidget::spinBoxes_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("toolTip");

    // 30 s and 200 samples are also the values settingsSurviveRestart expects when nothing is
    // stored. The time span suffix begins with a space.
    QTest::newRow("time span") << "spinBox_timeSpan" << 1 << 1200 << 10 << 30 << " s"
                               << "<html><head/><body><p>Time span of graph window, in seconds.</p></body></html>";
    QTest::newRow("avg window") << "spinBox_avgWindow" << 1 << 9999 << 10 << 200 << ""
                                << "<html><head/><body><p>Number of samples used to calculate mean and "
                                   "variance.</p></body></html>";
}

void TestDataGrapherWidget::spinBoxes()
{
    QFETCH(QString, object);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(int, value);
    QFETCH(QString, suffix);
    QFETCH(QString, toolTip);

    Grapher gr;
    auto* box = gr.child<QSpinBox>(object);
    QVERIFY(box);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->value(), value);
    QCOMPARE(box->suffix(), suffix);
    QCOMPARE(box->toolTip(), toolTip);
    // A bit test rather than equality, because the alignment may also carry vertical flags.
    QVERIFY(box->alignment() & Qt::AlignRight);
}

// The first data set is shown at once; a second stays hidden until named; hiding takes the shown one off.
void TestDataGrapherWidget::dataSets()
{
    Grapher gr;
    // Data set ids follow the order of first addition. The repeated "ESC A" adds no third plot, so
    // the count below stays at 2.
    gr.g->addDataSet(QStringLiteral("ESC A"));
    gr.g->addDataSet(QStringLiteral("ESC B"), 1);
    gr.g->addDataSet(QStringLiteral("ESC A")); // known: nothing
    QCOMPARE(gr.g->dataSetId(QStringLiteral("ESC A")), 0);
    QCOMPARE(gr.g->dataSetId(QStringLiteral("ESC B")), 1);
    QCOMPARE(gr.g->dataSetId(QStringLiteral("nope")), -1);
    QCOMPARE(gr.g->findChildren<LinechartPlot*>().size(), 2);

    LinechartPlot* a = gr.plot(0);
    LinechartPlot* b = gr.plot(1);
    // Only the first data set is placed, because the graph area was empty when it was added. ESC B
    // is made but hidden.
    QCOMPARE(gr.shownPlots(), QList<QWidget*>{a});
    // The call is qualified because LinechartPlot also declares isVisible(QString) for curves,
    // used further down. That declaration hides the base overload, so QWidget:: is needed to ask
    // about the widget itself.
    QVERIFY(a->QWidget::isVisible());
    QVERIFY(!b->QWidget::isVisible());

    // Curve keys are the curve name followed by the data set id, so Amps gives Amps0 in ESC A and
    // Amps1 in ESC B. Curve ids count across all data sets in order of addition: Amps0 is 0, Amps1
    // is 1 and RPM0 is 2. The curve for "nope" adds nothing, and ESC B has no RPM, so RPM1 is -1.
    gr.g->addCurve(QStringLiteral("ESC A"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    gr.g->addCurve(QStringLiteral("ESC B"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    gr.g->addCurve(QStringLiteral("ESC A"), QStringLiteral("RPM"), QString(), QStringLiteral("i"));
    gr.g->addCurve(QStringLiteral("nope"), QStringLiteral("RPM"), QString(), QStringLiteral("i"));
    QVERIFY(gr.g->hasCurve(QStringLiteral("ESC A"), QStringLiteral("RPM")));
    QVERIFY(!gr.g->hasCurve(QStringLiteral("ESC B"), QStringLiteral("RPM")));
    QVERIFY(!gr.g->hasCurve(QStringLiteral("nope"), QStringLiteral("Amps")));
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps0")), 0);
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps1")), 1);
    QCOMPARE(gr.g->curveId(QStringLiteral("RPM0")), 2);
    QCOMPARE(gr.g->curveId(QStringLiteral("RPM1")), -1);

    // Rows reach the table only when their data set is shown.
    QCOMPARE(gr.tableRows(), QList<QStringList>());
    // Rows are placed by setActiveDataSet and not by addCurve. That is why the table was empty
    // even though plot A was already shown.
    gr.g->setActiveDataSet(QStringLiteral("ESC A"));
    QCOMPARE(gr.tableRows(), (QList<QStringList>{Grapher::rowNames("Amps0"), Grapher::rowNames("RPM0")}));
    QVERIFY(gr.label(QStringLiteral("value_Amps0"))->isVisible());
    // Amps1's label already exists but stays hidden, because ESC B is not the shown data set.
    QVERIFY(!gr.label(QStringLiteral("value_Amps1"))->isVisible());

    gr.g->setActiveDataSet(QStringLiteral("ESC B"));
    QCOMPARE(gr.shownPlots(), QList<QWidget*>{b});
    QVERIFY(!a->QWidget::isVisible());
    QVERIFY(b->QWidget::isVisible());
    QCOMPARE(gr.tableRows(), QList<QStringList>{Grapher::rowNames("Amps1")});
    QVERIFY(!gr.label(QStringLiteral("value_Amps0"))->isVisible());

    // An unknown name leaves the current plot in place.
    gr.g->setActiveDataSet(QStringLiteral("nope"));
    QCOMPARE(gr.shownPlots(), QList<QWidget*>{b});

    // Hiding the shown one empties graph and table but keeps its rows.
    gr.g->hideDataSet(1);
    QCOMPARE(gr.shownPlots(), QList<QWidget*>());
    QCOMPARE(gr.tableRows(), QList<QStringList>());
    QVERIFY(!b->QWidget::isVisible());
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps1")), 1);
    gr.g->setActiveDataSet(QStringLiteral("ESC B"));
    QCOMPARE(gr.tableRows(), QList<QStringList>{Grapher::rowNames("Amps1")});
}

void TestDataGrapherWidget::removingDataSets()
{
    Grapher gr;
    // Both data sets get Amps and RPM, so the keys are Amps0, RPM0, Amps1 and RPM1. ESC A, added
    // first, is shown at once.
    for (const char* ds : {"ESC A", "ESC B"}) {
        gr.g->addDataSet(QLatin1String(ds));
        gr.g->addCurve(QLatin1String(ds), QStringLiteral("Amps"), QStringLiteral("A"));
        gr.g->addCurve(QLatin1String(ds), QStringLiteral("RPM"), QString(), QStringLiteral("i"));
    }
    // QPointers let the test see when the plots and labels are destroyed, without keeping raw
    // pointers that would dangle.
    QPointer<LinechartPlot> a = gr.plot(0);
    QPointer<LinechartPlot> b = gr.plot(1);
    QPointer<QLabel> hiddenRow = gr.label(QStringLiteral("value_Amps1"));
    QPointer<QLabel> shownRow = gr.label(QStringLiteral("value_Amps0"));
    QPointer<QLabel> unitLabel = gr.label(QStringLiteral("unit_Amps0"));
    gr.g->setActiveDataSet(QStringLiteral("ESC A"));
    QSignalSpy removed(gr.g.get(), &DataGrapherWidget::curveRemoved);

    // The hidden one: its rows go without a signal, the shown one stays.
    gr.g->removeDataSet(QStringLiteral("ESC B"));
    gr.g->removeDataSet(QStringLiteral("nope"));
    flushDeferredDeletes();
    QVERIFY(b.isNull());
    QVERIFY(hiddenRow.isNull());
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps1")), -1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(gr.shownPlots(), QList<QWidget*>{a.data()});
    QCOMPARE(gr.tableRows().size(), 2);

    // The shown one: graph area empty, only the header row left.
    gr.g->removeDataSet(QStringLiteral("ESC A"));
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("Amps0"));
    QCOMPARE(removed.at(1).at(0).toString(), QStringLiteral("RPM0"));
    QCOMPARE(gr.shownPlots(), QList<QWidget*>());
    QCOMPARE(gr.tableRows(), QList<QStringList>());
    // label_name still sits at (0, 2), which shows that removal cleared only the rows below the
    // header.
    QCOMPARE(gr.table()->itemAtPosition(0, 2)->widget()->objectName(), QStringLiteral("label_name"));
    flushDeferredDeletes();
    QVERIFY(a.isNull());
    QVERIFY(shownRow.isNull());
    QVERIFY(unitLabel.isNull());
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps0")), -1);

    // With nothing shown, the next data set is shown at once.
    gr.g->addDataSet(QStringLiteral("ESC C"));
    QCOMPARE(gr.shownPlots(), QList<QWidget*>{gr.plot(2)});
}

// A new row: its widgets, texts and properties; its curve is hidden and its selector unchecked.
void TestDataGrapherWidget::rows()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    // curveAdded reports each new curve's key, in order of addition.
    QSignalSpy added(gr.g.get(), &DataGrapherWidget::curveAdded);
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("RPM"), QString(), QStringLiteral("i"));
    QCOMPARE(added.count(), 2);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("Amps0"));
    QCOMPARE(added.at(1).at(0).toString(), QStringLiteral("RPM0"));
    gr.g->setActiveDataSet(QStringLiteral("ESC"));

    // The unit is added in parentheses only when it is not empty: "Amps (A)" but plain "RPM".
    QCOMPARE(gr.label(QStringLiteral("name_Amps0"))->text(), QStringLiteral("Amps (A)"));
    QCOMPARE(gr.label(QStringLiteral("name_RPM0"))->text(), QStringLiteral("RPM"));
    QCOMPARE(gr.label(QStringLiteral("unit_Amps0"))->text(), QStringLiteral("A"));
    QCOMPARE(gr.label(QStringLiteral("unit_Amps0"))->toolTip(), QStringLiteral("Unit type of Amps"));
    QCOMPARE(gr.label(QStringLiteral("value_Amps0"))->toolTip(), QStringLiteral("Current value of Amps"));
    QCOMPARE(gr.label(QStringLiteral("max_Amps0"))->toolTip(), QStringLiteral("Maximum recorded value of Amps"));
    QCOMPARE(gr.label(QStringLiteral("min_Amps0"))->toolTip(), QStringLiteral("Minimum recorded value of Amps"));
    QCOMPARE(gr.label(QStringLiteral("mean_Amps0"))->toolTip(), QStringLiteral("Arithmetic mean of Amps"));
    // The variance tool tip squares the unit, giving (A)^2.
    QCOMPARE(gr.label(QStringLiteral("variance_Amps0"))->toolTip(), QStringLiteral("Variance of Amps in (A)^2 units"));
    // Each row label carries a "represents" property equal to its object-name prefix, for example
    // "mean" for mean_Amps0.
    for (const char* what : {"name", "unit", "value", "max", "min", "mean", "variance"})
        QCOMPARE(gr.label(QLatin1String(what) + QStringLiteral("_Amps0"))->property("represents").toString(),
                 QLatin1String(what));

    QWidget* swatch = gr.child<QWidget>(QStringLiteral("color_Amps0"));
    // The colour swatch has a fixed 5 by 14 size.
    QCOMPARE(swatch->size(), QSize(5, 14));
    QCOMPARE(swatch->toolTip(), QStringLiteral("Graph line color."));

    auto* selector = gr.child<QCheckBox>(QStringLiteral("selector_RPM0"));
    QCOMPARE(selector->toolTip(), QStringLiteral("Graph this value."));
    QVERIFY(!selector->isChecked());
    // dataItemId is the curve id, so RPM0, the second curve added, has 1. dataItemName is its key.
    QCOMPARE(selector->property("dataItemId").toInt(), 1);
    QCOMPARE(selector->property("dataItemName").toString(), QStringLiteral("RPM0"));
    // New curves start hidden on the plot, matching their unchecked selectors.
    QVERIFY(!gr.plot(0)->isVisible(QStringLiteral("Amps0")));
    QVERIFY(!gr.plot(0)->isVisible(QStringLiteral("RPM0")));

    // The unit label is never placed.
    QCOMPARE(gr.table()->indexOf(gr.label(QStringLiteral("unit_Amps0"))), -1);
    QCOMPARE(gr.tableRows(), (QList<QStringList>{Grapher::rowNames("Amps0"), Grapher::rowNames("RPM0")}));

    // Taking a row off keeps it; with del it goes with its curve.
    QSignalSpy removed(gr.g.get(), &DataGrapherWidget::curveRemoved);
    // removeCurve(0) takes Amps0's row out of the table but keeps it registered, with no signal.
    // clearCurves(0) then emits curveRemoved for both curves, including Amps0, which was already
    // out of the table, and leaves plot 0 with no curves.
    gr.g->removeCurve(0);
    QCOMPARE(gr.tableRows(), QList<QStringList>{Grapher::rowNames("RPM0")});
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps0")), 0);
    QCOMPARE(removed.count(), 0);
    gr.g->clearCurves(0);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(gr.g->curveId(QStringLiteral("Amps0")), -1);
    QCOMPARE(gr.plot(0)->getCurves().size(), 0);
}

// Once shown, a row without samples reads "?" for min and max.
void TestDataGrapherWidget::beforeSamples()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("RPM"), QString(), QStringLiteral("i"));
    // Made before it is shown: the form's zeros.
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"0", "0", "0", "0", "0"}));
    gr.g->setActiveDataSet(QStringLiteral("ESC"));
    // Once shown, labels are formatted by curve type: "f" shows two decimals and "i" an integer.
    // Min and max read "?" until a sample arrives, and variance stays "0".
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"0.00", "?", "?", "0.00", "0"}));
    QCOMPARE(gr.figures(QStringLiteral("RPM0")), (QStringList{"0", "?", "?", "0", "0"}));
}

void TestDataGrapherWidget::numberFormats_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<double>>("samples");
    // The expected strings follow a worked pair of samples, 10 and 12.3456. The value is the last
    // sample. The mean is 11.1728: "11.17" for f and d, and "11" for i. The variance divides by n:
    // deviations of ±1.1728 give 1.3755, shown as "1.375" whatever the type.
    QTest::addColumn<QStringList>("figures"); // value, min, max, mean, variance

    const QList<double> pair{10.0, 12.3456};
    QTest::newRow("f") << "f" << pair << QStringList{"12.35", "10.00", "12.35", "11.17", "1.375"};
    // For "d", the strings match a general format with four significant digits: 12.3456 becomes
    // "12.35", 10 becomes "10", and 1234567 becomes "1.235e+06". An unknown type such as "x" is
    // formatted like "i".
    QTest::newRow("d") << "d" << pair << QStringList{"12.35", "10", "12.35", "11.17", "1.375"};
    QTest::newRow("i") << "i" << pair << QStringList{"12", "10", "12", "11", "1.375"};
    QTest::newRow("other type") << "x" << pair << QStringList{"12", "10", "12", "11", "1.375"};
    QTest::newRow("d large") << "d" << QList<double>{1234567.0}
                             << QStringList{"1.235e+06", "1.235e+06", "1.235e+06", "1.235e+06", "0"};
    QTest::newRow("f zeros") << "f" << QList<double>{0.0, 0.0} << QStringList{"0.00", "0.00", "0.00", "0.00", "0"};
    // With -3 then -5, the value is the last sample, -5. The mean is -4, and the variance is (1 +
    // 1) / 2 = 1.
    QTest::newRow("i negatives") << "i" << QList<double>{-3.0, -5.0} << QStringList{"-5", "-5", "-3", "-4", "1"};
}

void TestDataGrapherWidget::numberFormats()
{
    QFETCH(QString, type);
    QFETCH(QList<double>, samples);
    QFETCH(QStringList, figures);

    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    // The curve's key is "V0", being the name "V" followed by data set id 0.
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("V"), QStringLiteral("u"), type);
    gr.g->setActiveDataSet(QStringLiteral("ESC"));
    for (double v : samples)
        gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("V"), v, 0);
    QCOMPARE(gr.figures(QStringLiteral("V0")), figures);
}

// Samples that do not convert to a number, or name no registered row, change nothing.
void TestDataGrapherWidget::samplesThatAreNotNumbers()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    // Labels update on a sample even though setActiveDataSet was never called. Min, max and mean
    // are all the single sample, and the variance is 0.
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), 2.5, 0);
    const QStringList before = gr.figures(QStringLiteral("Amps0"));
    QCOMPARE(before, (QStringList{"2.50", "2.50", "2.50", "2.50", "0"}));

    // "abc" and an empty QVariant do not convert to numbers. "Volts" names no registered curve and
    // "nope" no data set. None of these adds a plot curve or moves the max away from 2.5.
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("abc"), 0);
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), QVariant(), 0);
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Volts"), 7.0, 0);
    gr.g->appendData(QStringLiteral("nope"), QStringLiteral("Amps"), 7.0, 0);
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), before);
    QCOMPARE(gr.plot(0)->getCurves().size(), 1);
    QCOMPARE(gr.plot(0)->getMaxValue(QStringLiteral("Amps0")), 2.5);

    // A string that does hold a number is a sample.
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("4.5"), 0);
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"4.50", "2.50", "4.50", "3.50", "1"}));
}

// The header check box ticks every row's selector; each announces its curve, which the plot shows.
void TestDataGrapherWidget::selectAll()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    const QStringList names{"Amps", "RPM", "Duty"};
    for (const QString& n : names)
        gr.g->addCurve(QStringLiteral("ESC"), n, QString());
    LinechartPlot* plot = gr.plot(0);
    QSignalSpy vis(gr.g.get(), &DataGrapherWidget::curveVisChanged);

    // Checking the header ticks each selector in curve order. Each selector emits curveVisChanged
    // with its key and true, and the plot shows that curve.
    gr.child<QCheckBox>(QStringLiteral("checkBox_selectAll"))->setChecked(true);
    QCOMPARE(vis.count(), 3);
    for (int i = 0; i < names.size(); ++i) {
        const QString key = names.at(i) + QLatin1Char('0');
        QCOMPARE(vis.at(i).at(0).toString(), key);
        QCOMPARE(vis.at(i).at(1).toBool(), true);
        QVERIFY(gr.child<QCheckBox>(QStringLiteral("selector_") + key)->isChecked());
        QVERIFY(plot->isVisible(key));
    }

    vis.clear();
    gr.child<QCheckBox>(QStringLiteral("selector_RPM0"))->setChecked(false);
    QCOMPARE(vis.count(), 1);
    QVERIFY(!plot->isVisible(QStringLiteral("RPM0")));
    QVERIFY(plot->isVisible(QStringLiteral("Amps0")));

    vis.clear();
    gr.child<QCheckBox>(QStringLiteral("checkBox_selectAll"))->setChecked(false);
    // Unchecking the header emits only for selectors whose state actually changes.
    QCOMPARE(vis.count(), 2); // RPM0 was already unchecked
    QVERIFY(!plot->anyCurveVisible());
}

// Reset clears the shown plot's statistics and refreshes its rows; a hidden data set keeps its own.
void TestDataGrapherWidget::resetKeepsHiddenDataSets()
{
    Grapher gr;
    // Each data set gets samples 3 and 5 on its Amps curve: Amps0 in ESC A, which is shown, and
    // Amps1 in ESC B, which is hidden. The mean is 4 and the variance is 1.
    for (const char* ds : {"ESC A", "ESC B"}) {
        gr.g->addDataSet(QLatin1String(ds));
        gr.g->addCurve(QLatin1String(ds), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
        gr.g->appendData(QLatin1String(ds), QStringLiteral("Amps"), 3.0, 0);
        gr.g->appendData(QLatin1String(ds), QStringLiteral("Amps"), 5.0, 0);
    }
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"5.00", "3.00", "5.00", "4.00", "1"}));

    QTest::mouseClick(gr.child<QPushButton>(QStringLiteral("btn_reset")), Qt::LeftButton);
    // After reset, the value keeps the last sample, 5.00. Min and max return to "?", the mean to
    // 0.00 and the variance to 0. Plot 1's statistics below are untouched.
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"5.00", "?", "?", "0.00", "0"}));
    QCOMPARE(gr.plot(1)->getMinValue(QStringLiteral("Amps1")), 3.0);
    QCOMPARE(gr.plot(1)->getMean(QStringLiteral("Amps1")), 4.0);

    gr.g->setActiveDataSet(QStringLiteral("ESC B"));
    QCOMPARE(gr.figures(QStringLiteral("Amps1")), (QStringList{"5.00", "3.00", "5.00", "4.00", "1"}));

    // The next sample after a reset: min and max are that sample.
    gr.g->setActiveDataSet(QStringLiteral("ESC A"));
    gr.g->appendData(QStringLiteral("ESC A"), QStringLiteral("Amps"), 4.0, 0);
    // The first sample after a reset sets both min and max to 4.
    QCOMPARE(gr.figures(QStringLiteral("Amps0")).mid(0, 3), (QStringList{"4.00", "4.00", "4.00"}));
}

// Each curve takes the plot's colour and then the grapher's: the first is E8212F, the 11th repeats it.
// Recolor rotates on from where the palette stands; a visible curve takes one more colour in the shuffle.
void TestDataGrapherWidget::colours()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    // Eleven curves, c1 to c11, get keys c10 to c110: each name followed by data set id 0.
    for (int i = 1; i <= 11; ++i)
        gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("c%1").arg(i), QString());
    LinechartPlot* plot = gr.plot(0);
    // Returns the style sheet of a row's colour swatch. The expected colours are written in
    // lowercase hex.
    auto swatch = [&](const char* key) { return gr.child<QWidget>(QLatin1String("color_") + key)->styleSheet(); };
    QCOMPARE(plot->getColorForCurve(QStringLiteral("c10")), QColor(0xE8, 0x21, 0x2F));
    QCOMPARE(swatch("c10"), QStringLiteral("QWidget { background-color: #e8212f; }"));
    QCOMPARE(swatch("c20"), QStringLiteral("QWidget { background-color: #51b7f4; }"));
    QCOMPARE(swatch("c110"), swatch("c10"));
    QCOMPARE(plot->getColorForCurve(QStringLiteral("c110")), QColor(0xE8, 0x21, 0x2F));

    // 22 colours handed out: the palette stands at index 2. c1 visible takes 2 in the shuffle, then every
    // row takes the next one in curve order: c1 gets 3 (51B7F4), c2 gets 4 (EA266B).
    gr.child<QCheckBox>(QStringLiteral("selector_c10"))->setChecked(true);
    QTest::mouseClick(gr.child<QPushButton>(QStringLiteral("btn_recolor")), Qt::LeftButton);
    QCOMPARE(swatch("c10"), QStringLiteral("QWidget { background-color: #51b7f4; }"));
    QCOMPARE(plot->getColorForCurve(QStringLiteral("c10")), QColor(0x51, 0xB7, 0xF4));
    QCOMPARE(swatch("c20"), QStringLiteral("QWidget { background-color: #ea266b; }"));
    QCOMPARE(plot->getColorForCurve(QStringLiteral("c20")), QColor(0xEA, 0x26, 0x6B));

    // Rows of a hidden data set draw no colour.
    gr.g->addDataSet(QStringLiteral("ESC B"));
    gr.g->addCurve(QStringLiteral("ESC B"), QStringLiteral("x"), QString());
    QCOMPARE(swatch("x1"), QString());
}

// Time Span and Avg. Samples act on the shown plot and on data sets made later; a hidden one keeps its own.
void TestDataGrapherWidget::spinBoxesReachTheCurrentPlot()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC A"));
    gr.g->addDataSet(QStringLiteral("ESC B"));
    // The time span in seconds becomes the plot interval in milliseconds: 30 gives 30000.
    QCOMPARE(gr.plot(0)->getPlotInterval(), quint64(30000));
    QCOMPARE(gr.plot(0)->getAverageWindow(), 200);

    gr.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->setValue(60);
    gr.child<QSpinBox>(QStringLiteral("spinBox_avgWindow"))->setValue(9999);
    // Only the shown plot 0 takes the new values. Plot 1 keeps 30000 and 200.
    QCOMPARE(gr.plot(0)->getPlotInterval(), quint64(60000));
    QCOMPARE(gr.plot(0)->getAverageWindow(), 9999);
    QCOMPARE(gr.plot(1)->getPlotInterval(), quint64(30000));
    QCOMPARE(gr.plot(1)->getAverageWindow(), 200);

    // A data set made after the change starts with the current spin-box values.
    gr.g->addDataSet(QStringLiteral("ESC C"));
    QCOMPARE(gr.plot(2)->getPlotInterval(), quint64(60000));
    QCOMPARE(gr.plot(2)->getAverageWindow(), 9999);
}

// With an interval set, rows are refreshed by the values timer instead of per sample.
void TestDataGrapherWidget::valuesTimer()
{
    Grapher gr;
    gr.g->addDataSet(QStringLiteral("ESC"));
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("A"), QStringLiteral("f"));
    // -1 is the default, under which labels refresh on every sample.
    QCOMPARE(gr.g->valuesUpdateInterval(), -1);
    QSignalSpy changed(gr.g.get(), &DataGrapherWidget::valuesUpdateIntervalChanged);
    gr.g->setValuesUpdateInterval(100);
    // Setting the same interval twice emits valuesUpdateIntervalChanged only once. The property
    // can also be read by name.
    gr.g->setValuesUpdateInterval(100);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(gr.g->property("valuesUpdateInterval").toInt(), 100);

    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), 7.25, 0);
    // With the timer running, the sample does not reach the label at once, so the form's "0"
    // remains. QTRY then waits up to 10 s for the timer to refresh it.
    QCOMPARE(gr.label(QStringLiteral("value_Amps0"))->text(), QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(gr.label(QStringLiteral("value_Amps0"))->text(), QStringLiteral("7.25"), 10000);
    QCOMPARE(gr.figures(QStringLiteral("Amps0")), (QStringList{"7.25", "7.25", "7.25", "7.25", "0"}));

    // Back to the per-sample refresh.
    gr.g->setValuesUpdateInterval(-1);
    gr.g->appendData(QStringLiteral("ESC"), QStringLiteral("Amps"), 8.5, 0);
    QCOMPARE(gr.label(QStringLiteral("value_Amps0"))->text(), QStringLiteral("8.50"));

    // active follows showing and hiding.
    QSignalSpy active(gr.g.get(), &DataGrapherWidget::activeChanged);
    // Hiding the widget emits activeChanged once, and isActive is then false.
    gr.g->hide();
    QCOMPARE(active.count(), 1);
    QCOMPARE(gr.g->isActive(), false);
}

void TestDataGrapherWidget::settingsSurviveRestart_data()
{
    // Rows cover the presence of all three keys, of each key alone, and of none.
    QTest::addColumn<bool>("storeSplitter");
    QTest::addColumn<bool>("storeAvg");
    QTest::addColumn<bool>("storeSpan");

    QTest::newRow("all three") << true << true << true;
    QTest::newRow("splitter only") << true << false << false;
    QTest::newRow("avg samples only") << false << true << false;
    QTest::newRow("time span only") << false << false << true;
    QTest::newRow("none") << false << false << false;
}

// Stored values come back at start, and a value not yet applied is never overwritten by the form's.
void TestDataGrapherWidget::settingsSurviveRestart()
{
    QFETCH(bool, storeSplitter);
    QFETCH(bool, storeAvg);
    QFETCH(bool, storeSpan);

    QList<int> defaultSizes;
    QList<int> movedSizes;
    QByteArray movedState;
    {
        Grapher gr;
        auto* splitter = gr.child<QSplitter>(QStringLiteral("splitter"));
        defaultSizes = splitter->sizes();
        const int total = defaultSizes.at(0) + defaultSizes.at(1);
        splitter->setSizes({total / 2 - 100, total / 2 + 100});
        movedSizes = splitter->sizes();
        movedState = splitter->saveState();
        QVERIFY(movedSizes != defaultSizes);
    }
    // Clears anything the first grapher stored, so only the keys seeded below exist.
    QSettings().clear();
    {
        QSettings settings;
        if (storeSplitter)
            settings.setValue(SplitterKey, movedState);
        if (storeAvg)
            settings.setValue(AvgKey, 4321);
        if (storeSpan)
            settings.setValue(SpanKey, 90);
    }

    // The second grapher reads the seeded keys as it is built. Any missing key gives the form's
    // default.
    Grapher gr;
    const QList<int> expectSizes = storeSplitter ? movedSizes : defaultSizes;
    const int expectAvg = storeAvg ? 4321 : 200;
    const int expectSpan = storeSpan ? 90 : 30;
    QCOMPARE(gr.child<QSplitter>(QStringLiteral("splitter"))->sizes(), expectSizes);
    QCOMPARE(gr.child<QSpinBox>(QStringLiteral("spinBox_avgWindow"))->value(), expectAvg);
    QCOMPARE(gr.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->value(), expectSpan);
    {
        // Reading wrote nothing, over what was stored or in place of what was not.
        QSettings settings;
        QCOMPARE(settings.contains(SplitterKey), storeSplitter);
        QCOMPARE(settings.contains(AvgKey), storeAvg);
        QCOMPARE(settings.contains(SpanKey), storeSpan);
        if (storeSplitter)
            QCOMPARE(settings.value(SplitterKey).toByteArray(), movedState);
        if (storeAvg)
            QCOMPARE(settings.value(AvgKey).toInt(), 4321);
        if (storeSpan)
            QCOMPARE(settings.value(SpanKey).toInt(), 90);
    }
    // A data set made now uses the restored span in milliseconds and the restored average window.
    gr.g->addDataSet(QStringLiteral("ESC"));
    QCOMPARE(gr.plot(0)->getPlotInterval(), quint64(expectSpan) * 1000);
    QCOMPARE(gr.plot(0)->getAverageWindow(), expectAvg);

    // And once more through a destruction and a new start. (A splitter never moved saves Qt's size hints rather
    // than its sizes, so only a moved one has sizes to compare.)
    gr.g.reset();
    Grapher again;
    if (storeSplitter)
        QCOMPARE(again.child<QSplitter>(QStringLiteral("splitter"))->sizes(), movedSizes);
    QCOMPARE(again.child<QSpinBox>(QStringLiteral("spinBox_avgWindow"))->value(), expectAvg);
    QCOMPARE(again.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->value(), expectSpan);
}

// A change of either spin box stores all three keys at once.
void TestDataGrapherWidget::settingsWrittenOnChange()
{
    Grapher gr;
    // A change to one spin box stores all three keys. The span is 120, the average window keeps
    // its default of 200, and the splitter key matches the splitter's current saveState.
    gr.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->setValue(120);
    QSettings settings;
    QCOMPARE(settings.value(SpanKey).toInt(), 120);
    QCOMPARE(settings.value(AvgKey).toInt(), 200);
    QCOMPARE(settings.value(SplitterKey).toByteArray(), gr.child<QSplitter>(QStringLiteral("splitter"))->saveState());
    gr.child<QSpinBox>(QStringLiteral("spinBox_avgWindow"))->setValue(50);
    // A fresh QSettings is used, so the value is read from the store rather than from an object
    // opened before the write.
    QCOMPARE(QSettings().value(AvgKey).toInt(), 50);
}

// A language change re-applies the form's texts; rows made afterwards carry the new language.
void TestDataGrapherWidget::languageChange()
{
    Grapher gr;
    QTranslator german;
    // KELMO_GERMAN_QM supplies the path of the translation file. If the load fails, the message
    // names that path.
    QVERIFY2(german.load(QStringLiteral(KELMO_GERMAN_QM)), KELMO_GERMAN_QM);
    QCoreApplication::installTranslator(&german);
    // installTranslator posts a LanguageChange event rather than delivering it at once, so QTRY
    // spins the event loop until the form's texts have been re-applied.
    QTRY_COMPARE(gr.child<QGroupBox>(QStringLiteral("valueListArea"))->title(), QStringLiteral("Werte"));
    QCOMPARE(gr.child<QPushButton>(QStringLiteral("btn_reset"))->text(), QStringLiteral("Zurücksetzen"));
    QCOMPARE(gr.label(QStringLiteral("label_mean"))->text(), QStringLiteral("Mittel"));
    QCOMPARE(gr.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->toolTip(),
             QStringLiteral("<html><head/><body><p>Zeitspanne des Diagrammfensters in Sekunden.</p></body></html>"));
    gr.g->addDataSet(QStringLiteral("ESC"));
    // A row made after the translator is installed takes its tool tips in the new language.
    gr.g->addCurve(QStringLiteral("ESC"), QStringLiteral("Amps"), QStringLiteral("A"));
    QCOMPARE(gr.label(QStringLiteral("variance_Amps0"))->toolTip(), QStringLiteral("Varianz von Amps in (A)^2"));

    // Removing the translator brings the English texts back. Retranslation leaves the spin box
    // value of 30 unchanged.
    QCoreApplication::removeTranslator(&german);
    QTRY_COMPARE(gr.child<QGroupBox>(QStringLiteral("valueListArea"))->title(), QStringLiteral("Values"));
    QCOMPARE(gr.child<QSpinBox>(QStringLiteral("spinBox_timeSpan"))->value(), 30);
}

// The test class is declared in this .cpp with Q_OBJECT, so its moc output is included at the end
// of the file.
KELMO_TEST_GUI_MAIN(TestDataGrapherWidget)
#include "tst_datagrapherwidget.moc"
