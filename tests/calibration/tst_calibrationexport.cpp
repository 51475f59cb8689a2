// What the page does with a fitted result, driven through "Use Existing Log": the results plot with its legend,
// the peak gauges, the result file and the graph export, and what a following failed fit leaves behind.
#include "calibrationlogs.h"
#include "calibrationpagefixture.h"

#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLCDNumber>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QtTest>

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_textlabel.h>

#include <functional>

using namespace calpage;

namespace {

// Returns the whole file, or a fixed marker when it cannot be opened, so a missing file fails a
// byte comparison with a readable value instead of an empty array that could match an expected
// empty result.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

// Row count of the current-limiter log; plot_data expects both the sampled and the calculated CL
// curves to hold exactly this many points.
constexpr int kClRows = 400;

// plot_data reads these bytes back by skipping the first line and taking only rows of five
// comma-separated fields, so the header must stay a single line.
QByteArray clLog()
{
    return callogs::header() + callogs::clRows(kClRows);
}

// Every step at one RPM, 0: the motor stood, and the fit has nothing to tell FF1 from FF2 by.
QByteArray singularLog()
{
    // Eight steps, all at 0 RPM.
    return callogs::header() + callogs::r2vSteps(QVector<double>(8, 0.0), 50, false);
}

// Found by object name, so it returns null while no result is drawn; the tests use that null as
// "no plot on the page".
QwtPlot* plotOf(Fixture& b)
{
    return b.page->findChild<QwtPlot*>(QStringLiteral("resultsPlot"));
}

// Searches only curve items and returns the first whose title matches, or null; plot checks there
// are exactly three curves, so titles do not repeat there.
QwtPlotCurve* curve(QwtPlot* plot, const QString& title)
{
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        if (item->title().text() == title)
            return static_cast<QwtPlotCurve*>(item);
    }
    return nullptr;
}

// Null when the plot has no QwtLegend or the item maps to anything but exactly one widget, so
// callers can check the result before touching it.
QwtLegendLabel* legendLabel(QwtPlot* plot, QwtPlotItem* item)
{
    auto* legend = qobject_cast<QwtLegend*>(plot->legend());
    if (!legend)
        return nullptr;
    const QList<QWidget*> widgets = legend->legendWidgets(plot->itemToInfo(item));
    return widgets.size() == 1 ? qobject_cast<QwtLegendLabel*>(widgets.first()) : nullptr;
}

// Titles in the plot's item order; used both to count curves and to list them when a lookup fails.
QStringList curveTitles(QwtPlot* plot)
{
    QStringList titles;
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        titles << item->title().text();
    return titles;
}

// All three export buttons on. This is not the negation of resultButtonsDisabled: a mixed state
// makes both false, so each test asserts the one it means.
bool resultButtonsEnabled(Fixture& b)
{
    return b.find<QPushButton>("btn_saveToFile")->isEnabled() && b.find<QPushButton>("btn_saveToEsc")->isEnabled() &&
           b.find<QPushButton>("btn_saveGraph")->isEnabled();
}

// All three export buttons off; see resultButtonsEnabled for why both helpers exist.
bool resultButtonsDisabled(Fixture& b)
{
    return !b.find<QPushButton>("btn_saveToFile")->isEnabled() && !b.find<QPushButton>("btn_saveToEsc")->isEnabled() &&
           !b.find<QPushButton>("btn_saveGraph")->isEnabled();
}

// The result lines as the pane shows them: everything after "Results:" and its line break.
QString paneResults(const Fixture& b)
{
    // Only the first "Results:" heading counts; the text after it is returned unchanged, trailing
    // line breaks included.
    const QString pane = b.pane();
    // Without the heading the result is empty. With a heading, 9 is the length of "Results:\n":
    // for "x\nResults:\nA = 1" the heading starts at 2, so the text from 11 on, "A = 1", is
    // returned.
    const int at = pane.indexOf(QStringLiteral("Results:\n"));
    return at < 0 ? QString() : pane.mid(at + 9);
}

// The status log's lines after its first `from` characters, without their time stamps.
QStringList statusLinesAfter(const Fixture& b, int from)
{
    // Strips a leading "[h:mm:ss] " stamp with any number of hour digits; a line without a stamp
    // stays as it is.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d+:\\d\\d:\\d\\d\\] "));
    QStringList lines;
    // Callers pass the log's length taken before an action, so only text added after it is split;
    // empty lines are skipped, so a trailing line break adds no entry.
    for (const QString& line : b.statusLog().mid(from).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

QStringList entries(const QString& folder)
{
    // Sorted by name so listings compare as lists; Hidden and System widen the listing beyond
    // plain visible files, so before/after comparisons also catch dot files and special entries
    // such as the link made in resultFileCannotBeOpened.
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// True when the gauge looks exactly as it would showing `digits`; it shows them afterwards.
bool gaugeShows(QLCDNumber* lcd, const QString& digits)
{
    // Compares the current rendering with one made after display(digits), which catches padding
    // and decimal count that value() cannot show. The gauge keeps showing `digits` afterwards, so
    // check each gauge once. A null grab counts as a mismatch.
    const QImage shown = lcd->grab().toImage();
    lcd->display(digits);
    const QImage expected = lcd->grab().toImage();
    return !shown.isNull() && shown == expected;
}

} // namespace

// Each slot builds its own Fixture; the shared state between tests is the default settings store
// and the default locale, both reset around every test.
class TestCalibrationExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    // Empties the default settings store before each test so nothing an earlier test saved can
    // change the next one.
    void init() { QSettings().clear(); }
    // Resets the default locale after every test, even one that stopped early after
    // resultFileFromPane changed it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void plot_data();
    void plot();
    void legend_data();
    void legend();
    void peakGauges_data();
    void peakGauges();
    void failedFitDropsResult();
    void nothingToExportBeforeResults();

    void resultFileBytes();
    void resultFileName_data();
    void resultFileName();
    void resultFileFromPane_data();
    void resultFileFromPane();
    void userEditIsSaved();
    void resultFileCannotBeOpened_data();
    void resultFileCannotBeOpened();

    void saveGraph_data();
    void saveGraph();
    void saveGraphCannotBeWritten_data();
    void saveGraphCannotBeWritten();
    void saveGraphReplaces_data();
    void saveGraphReplaces();
};

// ---------------------------------------------------------------------------------------------------------------
// The plot

void TestCalibrationExport::plot_data()
{
    // One row per calibration kind: the log fed in, the plot title and first label line expected,
    // the curve sizes and style, and the expected peaks.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<int>("sampledPoints");
    QTest::addColumn<int>("calculatedPoints");
    QTest::addColumn<bool>("calculatedIsLine");
    // Peaks are compared to the sampled curves' maxima within a tenth of a percent of the expected
    // value.
    QTest::addColumn<double>("peakVolts");
    QTest::addColumn<double>("peakAmps");

    // R2V: 8 sampled points and 1001 calculated ones drawn as a joined line that must run from (0,
    // 0) to the sampled maximum.
    QTest::newRow("rpm to voltage") << callogs::settledR2vLog() << "RPM to Voltage"
                                    << "FF1TERM = " << 8 << 1001 << true << 1360.0 << 10.0;

    // The CL peaks are taken from the log itself: row 0 is the header, and fields 2 and 3 of each
    // five-field row are volts and amps. Starting from 0 means a peak is never taken below 0.
    double clVolts = 0;
    double clAmps = 0;
    const QList<QByteArray> rows = clLog().split('\n');
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> f = rows.at(i).split(',');
        if (f.size() == 5) {
            clVolts = qMax(clVolts, f.at(2).toDouble());
            clAmps = qMax(clAmps, f.at(3).toDouble());
        }
    }
    // CL: one calculated point per log row, drawn unjoined like the samples.
    QTest::newRow("current limiter") << clLog() << "Current Limiter"
                                     << "CL1TERM = " << kClRows << kClRows << false << clVolts << clAmps;
}

void TestCalibrationExport::plot()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, title);
    QFETCH(QString, firstLine);
    QFETCH(int, sampledPoints);
    QFETCH(int, calculatedPoints);
    QFETCH(bool, calculatedIsLine);
    QFETCH(double, peakVolts);
    QFETCH(double, peakAmps);

    // analyseNew takes a file name and the log bytes; these tests rely on its returning true and
    // then read the page's state.
    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), log));
    QwtPlot* plot = plotOf(b);
    // The pane goes into the failure message, so a fit that produced no plot shows its reason.
    QVERIFY2(plot, qPrintable(b.pane()));
    auto* group = b.find<QGroupBox>("groupBox_results");
    // The plot must sit in the results group's own layout, not merely somewhere under the page.
    QVERIFY(group->layout()->indexOf(plot) >= 0);
    QCOMPARE(group->layout()->objectName(), QStringLiteral("layout_results"));

    QCOMPARE(plot->title().text(), title);
    QCOMPARE(plot->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("RPM"));
    QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Volts/Amps"));
    QCOMPARE(plot->canvasBackground().style(), Qt::SolidPattern);
    QCOMPARE(plot->canvasBackground().color(), QColor(Qt::black));

    // Exactly three curves, so a curve left over from an earlier draw would fail here.
    QCOMPARE(curveTitles(plot).size(), 3);
    QwtPlotCurve* sampledA = curve(plot, QStringLiteral("Sampled A"));
    QwtPlotCurve* sampledV = curve(plot, QStringLiteral("Sampled V"));
    QwtPlotCurve* calculatedV = curve(plot, QStringLiteral("Calculated V"));
    QVERIFY2(sampledA && sampledV && calculatedV, qPrintable(curveTitles(plot).join(QLatin1Char(','))));
    QCOMPARE(int(sampledA->dataSize()), sampledPoints);
    QCOMPARE(int(sampledV->dataSize()), sampledPoints);
    QCOMPARE(int(calculatedV->dataSize()), calculatedPoints);

    // Measured points are never joined; the fitted R2V curve is a line, the CL one points at the log's rows.
    QCOMPARE(sampledA->style(), QwtPlotCurve::NoCurve);
    QCOMPARE(sampledV->style(), QwtPlotCurve::NoCurve);
    QCOMPARE(calculatedV->style(), calculatedIsLine ? QwtPlotCurve::Lines : QwtPlotCurve::NoCurve);
    QVERIFY(sampledA->symbol() && sampledV->symbol());
    // The symbol is set exactly when the calculated curve is not joined: unjoined points show only
    // through their symbol.
    QCOMPARE(calculatedV->symbol() != nullptr, !calculatedIsLine);

    // Volts and amps each on their own curve, against RPM.
    QVERIFY2(qAbs(sampledV->maxYValue() - peakVolts) < 1e-3 * peakVolts,
             qPrintable(QString::number(sampledV->maxYValue())));
    // Relative tolerance: a 10 A peak allows 0.01 A.
    QVERIFY2(qAbs(sampledA->maxYValue() - peakAmps) < 1e-3 * peakAmps,
             qPrintable(QString::number(sampledA->maxYValue())));
    // Both sampled curves span the same RPM range, one x per log point.
    QCOMPARE(sampledA->maxXValue(), sampledV->maxXValue());

    // The calculated volts follow the sampled ones: the fit, drawn from the coefficients it found.
    if (calculatedIsLine) {
        // The drawn fit starts exactly at the origin.
        QCOMPARE(calculatedV->sample(0).x(), 0.0);
        QCOMPARE(calculatedV->sample(0).y(), 0.0);
        const QPointF last = calculatedV->sample(calculatedV->dataSize() - 1);
        // The last x is computed, so it is compared at float precision against the largest sampled
        // RPM.
        QVERIFY2(qFuzzyCompare(float(last.x()), float(sampledV->maxXValue())), qPrintable(QString::number(last.x())));
        QVERIFY2(qAbs(last.y() - sampledV->maxYValue()) < 1e-3 * peakVolts, qPrintable(QString::number(last.y())));
    } else {
        // CL: point by point, x must match exactly and y within 0.01; the largest gap is kept for
        // the failure message.
        double worst = 0;
        for (size_t i = 0; i < calculatedV->dataSize(); ++i) {
            QCOMPARE(calculatedV->sample(i).x(), sampledV->sample(i).x());
            worst = qMax(worst, qAbs(calculatedV->sample(i).y() - sampledV->sample(i).y()));
        }
        QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
    }

    // Exactly one text label, whose text must equal the pane's result lines: the graph and the
    // pane show the same result.
    const QList<QwtPlotItem*> labels = plot->itemList(QwtPlotItem::Rtti_PlotTextLabel);
    QCOMPARE(labels.size(), 1);
    const QString labelText = static_cast<QwtPlotTextLabel*>(labels.first())->text().text();
    QVERIFY2(labelText.startsWith(firstLine), qPrintable(labelText));
    // MAX_CURRENT is checked as a later line, after the first line checked above.
    QVERIFY2(labelText.contains(QStringLiteral("\nMAX_CURRENT = ")), qPrintable(labelText));
    QCOMPARE(labelText, paneResults(b));
}

void TestCalibrationExport::legend_data()
{
    QTest::addColumn<QByteArray>("log");
    // Whether the Sampled A curve and its legend label start out shown.
    QTest::addColumn<bool>("ampsShown");

    QTest::newRow("volts far above amps") << callogs::settledR2vLog() << true;
    // This row and the next differ only in the second argument, 31 against 31.5, and expect
    // opposite visibility.
    QTest::newRow("amps 1.0 above volts") << callogs::settledR2vLog(1000, 31) << true;
    QTest::newRow("amps 1.5 above volts") << callogs::settledR2vLog(1000, 31.5) << false;
    // For the CL log the amps curve starts hidden.
    QTest::newRow("current limiter, amps above volts") << clLog() << false;
}

void TestCalibrationExport::legend()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, ampsShown);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), log));
    QwtPlot* plot = plotOf(b);
    QVERIFY2(plot, qPrintable(b.pane()));
    // Shown so the legend label exists on screen and takes a real mouse click.
    b.page->show();

    const QStringList titles{QStringLiteral("Sampled A"), QStringLiteral("Sampled V"), QStringLiteral("Calculated V")};
    for (const QString& title : titles) {
        QwtPlotCurve* c = curve(plot, title);
        QVERIFY2(c, qPrintable(title));
        QwtLegendLabel* label = legendLabel(plot, c);
        QVERIFY2(label, qPrintable(title));
        // Only Sampled A, the first title, depends on the row; the other two always start shown.
        // Curve and label must agree.
        const bool shown = title != titles.first() || ampsShown;
        QVERIFY2(c->isVisible() == shown && label->isChecked() == shown, qPrintable(title));
    }

    // A click on the legend label shows or hides its curve.
    QwtPlotCurve* sampledA = curve(plot, titles.first());
    QwtLegendLabel* label = legendLabel(plot, sampledA);
    // One click flips both the label's check state and the curve's visibility.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(label->isChecked(), !ampsShown);
    QCOMPARE(sampledA->isVisible(), !ampsShown);
    // And so does the legend's own signal when the label is checked in code.
    label->setChecked(ampsShown);
    // The page follows QwtLegend::checked with the item's info; index 0 is the item's single
    // label, as legendLabel required.
    emit static_cast<QwtLegend*>(plot->legend())->checked(plot->itemToInfo(sampledA), ampsShown, 0);
    QCOMPARE(sampledA->isVisible(), ampsShown);
}

// ---------------------------------------------------------------------------------------------------------------
// Gauges and the state around a result

void TestCalibrationExport::peakGauges_data()
{
    // RPM is compared as an integer, volts and amps as doubles; the digit strings are the five
    // characters each gauge should render.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("rpm");
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<QString>("rpmDigits");
    QTest::addColumn<QString>("voltsDigits");
    QTest::addColumn<QString>("ampsDigits");

    // Peak volts are 2e-5 rpm^2 + 0.01 rpm.
    QTest::newRow("1000 and above: no decimals")
        << callogs::settledR2vLog(12000, 2000) << 12000 << 3000.0 << 2000.0 << "12000"
        << "03000"
        << "02000";
    // 3000 RPM gives 2e-5 × 9,000,000 + 30 = 210 V, between 100 and 1000, so one decimal. The
    // expected strings pad RPM with a blank and volts and amps with zeros.
    QTest::newRow("100 to 1000: one decimal") << callogs::settledR2vLog(3000, 150) << 3000 << 210.0 << 150.0 << " 3000"
                                              << "210.0"
                                              << "150.0";
    // 1000 RPM gives 2e-5 × 1,000,000 + 10 = 30 V; 30 V and 5 A are both below 100, so two
    // decimals: 30.00 and 05.00.
    QTest::newRow("below 100: two decimals") << callogs::settledR2vLog(1000, 5) << 1000 << 30.0 << 5.0 << " 1000"
                                             << "30.00"
                                             << "05.00";
}

void TestCalibrationExport::peakGauges()
{
    QFETCH(QByteArray, log);
    QFETCH(int, rpm);
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(QString, rpmDigits);
    QFETCH(QString, voltsDigits);
    QFETCH(QString, ampsDigits);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), log));
    QVERIFY2(plotOf(b), qPrintable(b.pane()));
    // The value the gauge holds; gaugeShows below checks how it is rendered.
    QCOMPARE(b.lcd("lcd_rpm_pk")->intValue(), rpm);
    QCOMPARE(b.lcd("lcd_volts_pk")->value(), volts);
    QCOMPARE(b.lcd("lcd_amps_pk")->value(), amps);
    QVERIFY(gaugeShows(b.lcd("lcd_rpm_pk"), rpmDigits));
    QVERIFY(gaugeShows(b.lcd("lcd_volts_pk"), voltsDigits));
    QVERIFY(gaugeShows(b.lcd("lcd_amps_pk"), ampsDigits));
    QVERIFY(resultButtonsEnabled(b));
    // The log action remains enabled with a result shown.
    QVERIFY(b.action("actionCalculateFromFile")->isEnabled());
}

void TestCalibrationExport::failedFitDropsResult()
{
    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("good.csv"), callogs::settledR2vLog()));
    // A guarded pointer turns null once the plot widget is deleted, which is how the test sees the
    // old result go.
    QPointer<QwtPlot> old = plotOf(b);
    QVERIFY2(old, qPrintable(b.pane()));
    QVERIFY(resultButtonsEnabled(b));

    // A second analysis on the same page, now with a log whose fit fails.
    QVERIFY(b.analyseNew(QStringLiteral("singular.csv"), singularLog()));
    QVERIFY2(b.pane().contains(QStringLiteral("The fit failed")), qPrintable(b.pane()));
    QVERIFY(!b.pane().contains(QStringLiteral("Results:")));
    // All three export buttons are turned off again, not just left as they were.
    QVERIFY(resultButtonsDisabled(b));
    QVERIFY(b.action("actionCalculateFromFile")->isEnabled());
    // Polls while processing events, so a deferred deletion of the old plot gets time to happen.
    QTRY_VERIFY(old.isNull());
    QVERIFY(!plotOf(b));
    // Scans the whole results layout, so a plot under another object name would also be caught.
    QLayout* results = b.find<QGroupBox>("groupBox_results")->layout();
    for (int i = 0; i < results->count(); ++i)
        QVERIFY(!qobject_cast<QwtPlot*>(results->itemAt(i)->widget()));
    // All three peak gauges are reset to zero with the dropped result.
    QCOMPARE(b.lcd("lcd_rpm_pk")->value(), 0.0);
    QCOMPARE(b.lcd("lcd_volts_pk")->value(), 0.0);
    QCOMPARE(b.lcd("lcd_amps_pk")->value(), 0.0);

    // The actions on the dropped result, reached past their disabled buttons, find nothing to act on.
    const QStringList before = entries(b.folder());
    const QString log = b.statusLog();
    // Counts file dialogs; seen staying 0 proves no dialog opened.
    FileDialogAnswer answer(FileDialogAnswer::pick(QString()));
    // Calling the slots by name reaches them past the disabled buttons; invokeMethod returns false
    // for a name that does not resolve, so a misspelt slot fails here.
    QVERIFY(QMetaObject::invokeMethod(b.page, "on_btn_saveGraph_clicked"));
    QVERIFY(QMetaObject::invokeMethod(b.page, "on_btn_saveToFile_clicked"));
    QCOMPARE(answer.seen, 0);
    QCOMPARE(entries(b.folder()), before);
    // Not even a status line is written.
    QCOMPARE(b.statusLog(), log);
}

void TestCalibrationExport::nothingToExportBeforeResults()
{
    Fixture b;
    QVERIFY(resultButtonsDisabled(b));
    QVERIFY(!plotOf(b));
    // The export's dialog is modal: had it opened, the call would have returned only after the answer closed it.
    FileDialogAnswer answer(FileDialogAnswer::pick(QString()));
    QVERIFY(QMetaObject::invokeMethod(b.page, "on_btn_saveGraph_clicked"));
    QCOMPARE(answer.seen, 0);
    // The fixture's folder starts empty and stays so.
    QVERIFY(entries(b.folder()).isEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// The result file

void TestCalibrationExport::resultFileBytes()
{
    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("Dravik_v2_cal_R2V_20A.csv"), callogs::settledR2vLog()));
    // The file must carry the pane's exact value text, so the expected bytes are built from it.
    const QString ff1 = b.paneValue(QStringLiteral("FF1TERM"));
    const QString ff2 = b.paneValue(QStringLiteral("FF2TERM"));
    QVERIFY2(!ff1.isEmpty() && !ff2.isEmpty(), qPrintable(b.pane()));

    b.find<QPushButton>("btn_saveToFile")->click();
    // The log's name with ".csv" replaced by "_result.txt", in the log's folder.
    const QString path = b.folder() + QStringLiteral("/Dravik_v2_cal_R2V_20A_result.txt");
    // 10 A peak plus a tenth; 95 % of 8000 RPM in single precision falls just short of 7600.
    const QByteArray expected = "FF1TERM \t " + ff1.toUtf8() + "\nFF2TERM \t " + ff2.toUtf8() +
                                "\nMAX_CURRENT \t 11.0\nPWM_RPM_SCALE \t 7500\n\n";
    // Each line is the name, a blank, a tab, a blank and the value; the file ends with an empty
    // line.
    QCOMPARE(readFile(path), expected);
    QVERIFY2(b.statusLog().contains(QStringLiteral("Saved calibration parameters to file: ") + path),
             qPrintable(b.statusLog()));
}

void TestCalibrationExport::resultFileName_data()
{
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("resultName");

    QTest::newRow("first") << "Dravik_v2_cal_R2V_20A.csv" << QString() << "Dravik_v2_cal_R2V_20A_result.txt";
    // The free name is taken, so "-1" is added before the extension and the earlier file is left
    // alone.
    QTest::newRow("first taken") << "Dravik_v2_cal_R2V_20A.csv"
                                 << "Dravik_v2_cal_R2V_20A_result.txt"
                                 << "Dravik_v2_cal_R2V_20A_result-1.txt";
    // Only a lower-case ".csv" is stripped; ".CSV" stays part of the name.
    QTest::newRow("upper-case extension kept") << "Bench.CSV" << QString() << "Bench.CSV_result.txt";
    // Both ".csv" endings go.
    QTest::newRow("every .csv removed") << "run.csv.csv" << QString() << "run_result.txt";
    // Angle brackets and an entity must reach the file name and the rich-text status log
    // literally.
    QTest::newRow("rich-text characters") << "a<b>&amp;c.csv" << QString() << "a<b>&amp;c_result.txt";
}

void TestCalibrationExport::resultFileName()
{
    QFETCH(QString, logName);
    QFETCH(QString, existing);
    QFETCH(QString, resultName);

    Fixture b;
    // Written before the analysis, so the page finds the name taken when it saves.
    if (!existing.isEmpty())
        QVERIFY(writeFile(b.folder() + QLatin1Char('/') + existing, "earlier\n"));
    QVERIFY(b.analyseNew(logName, callogs::settledR2vLog()));
    QVERIFY2(resultButtonsEnabled(b), qPrintable(b.pane()));

    b.find<QPushButton>("btn_saveToFile")->click();
    const QString path = b.folder() + QLatin1Char('/') + resultName;
    // On failure the folder listing shows what name was actually written.
    QVERIFY2(readFile(path).startsWith("FF1TERM \t "), qPrintable(entries(b.folder()).join(QLatin1Char(','))));
    if (!existing.isEmpty())
        QCOMPARE(readFile(b.folder() + QLatin1Char('/') + existing), QByteArray("earlier\n"));
    // The status log shows rich text; the path must come out as written.
    QVERIFY2(b.statusLog().contains(QStringLiteral("Saved calibration parameters to file: ") + path),
             qPrintable(b.statusLog()));
}

void TestCalibrationExport::resultFileFromPane_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<QString>("message"); // the new status log line; empty: none
    QTest::addColumn<QLocale>("locale");  // the user's locale when the file is saved

    const QString saved = QStringLiteral("Saved calibration parameters to file: ");
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    // An empty pane: no file and no status line.
    QTest::newRow("cleared") << QString() << QByteArray() << QString() << c;
    // A heading with nothing after it: no file and no status line either.
    QTest::newRow("heading alone") << "Reading\n\nResults:\n" << QByteArray() << QString() << c;
    // A single result line is refused with a message and no file.
    QTest::newRow("one line") << "\nResults:\nFF1TERM = 1" << QByteArray() << "No calibration parameters to save." << c;
    // Each line is trimmed and each "=" becomes a tab with the blanks around it kept: "  A = 1  "
    // becomes "A \t 1" and "B=2" becomes "B\t2"; every line is followed by a line break.
    QTest::newRow("two lines trimmed") << "x\nResults:\n  A = 1  \nB=2" << QByteArray("A \t 1\nB\t2\n") << saved << c;
    // "A = 1 = 2\n\n" splits into that line and two empty ones, each written with its own line
    // break: three in all.
    QTest::newRow("every = and empty line kept") << "\nResults:\nA = 1 = 2\n\n"
                                                 << QByteArray("A \t 1 \t 2\n\n\n") << saved << c;
    // Only a value that the locale's form alone takes is written in C form; grouped digits, run-on text and
    // values already in C form stay as the pane shows them.
    QTest::newRow("German decimal commas")
        << "\nResults:\nCL4TERM = 7,29658e-05\nCL1TERM = -1234,5678\n  CL2TERM=0,5  \nFF1TERM = 2e-05\n"
           "MAX_CURRENT = 22.0\nA = 1.234,5\nB = 2,5 A\nC = 1,5 = 2\n"
        << QByteArray("CL4TERM \t 7.29658e-05\nCL1TERM \t -1234.57\nCL2TERM\t0.5\nFF1TERM \t 2e-05\n"
                      "MAX_CURRENT \t 22.0\nA \t 1.234,5\nB \t 2,5 A\nC \t 1,5 \t 2\n\n")
        << saved << german;
    // Under US English neither value is rewritten, so both keep their commas.
    QTest::newRow("decimal comma in a point locale") << "\nResults:\nCL4TERM = 7,29658e-05\nCL5TERM = 1,234.5\n"
                                                     << QByteArray("CL4TERM \t 7,29658e-05\nCL5TERM \t 1,234.5\n\n")
                                                     << saved << QLocale(QLocale::English, QLocale::UnitedStates);
}

// The save reads the pane as the user left it.
void TestCalibrationExport::resultFileFromPane()
{
    QFETCH(QString, pane);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(QLocale, locale);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), callogs::settledR2vLog()));
    QVERIFY2(resultButtonsEnabled(b), qPrintable(b.pane()));
    // Replaces the pane text after a real result, so the buttons are enabled but the save reads
    // only this row's text.
    b.find<QPlainTextEdit>("calOutput")->setPlainText(pane);
    const QString before = b.statusLog();

    // The locale is changed only around the click and put back at once, so the checks run in C.
    QLocale::setDefault(locale);
    b.find<QPushButton>("btn_saveToFile")->click();
    QLocale::setDefault(QLocale::c());
    const QString path = b.folder() + QStringLiteral("/bench_result.txt");
    // The file exists exactly when the row expects bytes.
    QCOMPARE(QFile::exists(path), !file.isEmpty());
    if (!file.isEmpty())
        QCOMPARE(readFile(path), file);
    // The folder holds the analysed log plus at most the result file.
    QCOMPARE(entries(b.folder()).size(), file.isEmpty() ? 1 : 2);
    const QStringList added = statusLinesAfter(b, before.size());
    // A "Saved" line ends with the file's path; other messages stand alone.
    if (message.startsWith(QStringLiteral("Saved")))
        QCOMPARE(added, QStringList{message + path});
    else
        QCOMPARE(added, message.isEmpty() ? QStringList() : QStringList{message});
}

void TestCalibrationExport::userEditIsSaved()
{
    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), callogs::settledR2vLog()));
    auto* pane = b.find<QPlainTextEdit>("calOutput");
    // Shown, exposed and focused so the key clicks go to a visible editor as a user's typing
    // would.
    b.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.page));
    pane->setFocus();

    // The user selects the MAX_CURRENT value and types another, with stray blanks after it.
    QTextCursor cursor = pane->document()->find(QStringLiteral("MAX_CURRENT = 11.0"));
    QVERIFY2(!cursor.isNull(), qPrintable(b.pane()));
    // find selects the whole match; stepping back 4 from its end lands before "11.0", and
    // selecting the next 4 characters covers exactly that value.
    cursor.setPosition(cursor.selectionEnd() - 4);
    cursor.setPosition(cursor.position() + 4, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    // Typing replaces the selection; the two trailing blanks stay in the pane.
    QTest::keyClicks(pane, QStringLiteral("12.5  "));
    QVERIFY2(b.pane().contains(QStringLiteral("MAX_CURRENT = 12.5  \n")), qPrintable(b.pane()));

    b.find<QPushButton>("btn_saveToFile")->click();
    const QStringList lines = fileLines(b.folder() + QStringLiteral("/bench_result.txt"));
    // The saved line is trimmed, so the blanks typed after 12.5 do not reach the file.
    QVERIFY2(lines.contains(QStringLiteral("MAX_CURRENT \t 12.5")), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("11.0")));
}

void TestCalibrationExport::resultFileCannotBeOpened_data()
{
    // True: the folder loses write access. False: the result name is made a dangling link.
    QTest::addColumn<bool>("readOnlyFolder");

    QTest::newRow("folder not writable") << true;
    // Also for root, who writes into any folder: the free name is a link into a folder that is not there.
    QTest::newRow("name links into a missing folder") << false;
}

void TestCalibrationExport::resultFileCannotBeOpened()
{
    QFETCH(bool, readOnlyFolder);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("bench.csv"), callogs::settledR2vLog()));
    QVERIFY2(resultButtonsEnabled(b), qPrintable(b.pane()));
    const QString folder = b.folder();
    const QString path = folder + QStringLiteral("/bench_result.txt");
    // Kept so the folder's access can be restored whatever happens.
    const QFileDevice::Permissions perms = QFile::permissions(folder);
    if (readOnlyFolder) {
        // Read and enter for everyone, write for no one.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        QFile probe(folder + QStringLiteral("/probe"));
        // If a file can still be created here the test cannot fail the save this way: remove the
        // probe, restore access and skip.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, perms);
            QSKIP("This user writes into read-only folders.");
        }
    } else {
        // The save then opens through this link, whose target folder does not exist.
        QVERIFY(QFile::link(folder + QStringLiteral("/missing/target.txt"), path));
    }
    const QStringList before = entries(folder);
    const QString log = b.statusLog();

    b.find<QPushButton>("btn_saveToFile")->click();
    // Both results are collected before access is restored, and access is restored before any
    // check, so a failing check cannot leave the folder read-only.
    const QStringList after = entries(folder);
    const QStringList added = statusLinesAfter(b, log.size());
    QFile::setPermissions(folder, perms);
    QCOMPARE(after, before);
    // The failed open must not create the link target's folder.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/missing")));
    QCOMPARE(added.size(), 1);
    // One line: the path, then the reason after the colon.
    QVERIFY2(added.first().startsWith(QStringLiteral("Could not open file %1: ").arg(path)), qPrintable(added.first()));
}

// ---------------------------------------------------------------------------------------------------------------
// The graph export

namespace {

// Answers the graph's save dialog: picks the name filter that starts with `filter` (none: the offered one), types
// `path` into the name field (none: keeps the offered name) and saves.
std::function<void(QFileDialog*)> saveAs(const QString& path, const QString& filter)
{
    // Captures by value, so the answer outlives the caller's strings.
    return [path, filter](QFileDialog* fd) {
        if (!filter.isEmpty()) {
            // No break: if several filters start with the prefix, the last one is selected.
            for (const QString& f : fd->nameFilters()) {
                if (f.startsWith(filter))
                    fd->selectNameFilter(f);
            }
        }
        // A non-empty path goes through pick; otherwise the offered name is accepted, queued so
        // accept runs from the event loop rather than inside this call.
        if (!path.isEmpty())
            FileDialogAnswer::pick(path)(fd);
        else
            QMetaObject::invokeMethod(fd, &QDialog::accept, Qt::QueuedConnection);
    };
}

// Acts on every modal widget that becomes the active one, also on one that is active again after another closed.
class ModalAnswer : public QObject
{
public:
    // Polls every 20 ms for the active modal widget; each newly active one is acted on once.
    explicit ModalAnswer(std::function<void(QWidget*)> act) : act(std::move(act))
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // A pointer that turned null on deletion never equals w, so a new dialog at a freed
            // address still counts as new, and a file dialog active again after a message box
            // closed is acted on again.
            if (!w || w == current)
                return;
            current = w;
            // this-> names the member; the moved-from constructor parameter of the same name is in
            // scope here.
            this->act(w);
        });
        timer.start(20);
    }

private:
    std::function<void(QWidget*)> act;
    QPointer<QWidget> current;
    QTimer timer;
};

} // namespace

void TestCalibrationExport::saveGraph_data()
{
    // Empty typed keeps the offered name, empty filter keeps the offered one, empty written
    // cancels, and format picks the content check.
    QTest::addColumn<QString>("typed");   // empty: the offered name
    QTest::addColumn<QString>("filter");  // empty: the offered one
    QTest::addColumn<QString>("written"); // empty: cancel, nothing written
    QTest::addColumn<QString>("format");

    // The offered name, the log's base name with ".pdf", accepted unchanged.
    QTest::newRow("offered name") << QString() << QString() << "Dravik_v2_cal_R2V_20A.pdf"
                                  << "pdf";
    QTest::newRow("svg") << "graph.svg" << QString() << "graph.svg"
                         << "svg";
    QTest::newRow("png") << "graph.png" << QString() << "graph.png"
                         << "png";
    // No suffix typed: the SVG filter adds ".svg".
    QTest::newRow("no suffix, SVG filter") << "graph"
                                           << "SVG"
                                           << "graph.svg"
                                           << "svg";
    // The dots do not form a known suffix, so the image filter adds ".png".
    QTest::newRow("dots but no known suffix, image filter") << "Dravik_v3.2"
                                                            << "Images"
                                                            << "Dravik_v3.2.png"
                                                            << "png";
    QTest::newRow("cancel") << QString() << QString() << QString() << QString();
}

void TestCalibrationExport::saveGraph()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, format);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("Dravik_v2_cal_R2V_20A.csv"), callogs::settledR2vLog()));
    QVERIFY2(plotOf(b), qPrintable(b.pane()));
    const QString path = written.isEmpty() ? QString() : b.folder() + QLatin1Char('/') + written;
    const QString log = b.statusLog();

    FileDialogAnswer answer(written.isEmpty()
                                ? FileDialogAnswer::pick(QString())
                                : saveAs(typed.isEmpty() ? QString() : b.folder() + QLatin1Char('/') + typed, filter));
    b.find<QPushButton>("btn_saveGraph")->click();
    // Exactly one dialog, opened in the log's folder, offering the log's base name with ".pdf".
    QCOMPARE(answer.seen, 1);
    QCOMPARE(answer.directory, QDir(b.folder()).absolutePath());
    QCOMPARE(answer.proposedName, QStringLiteral("Dravik_v2_cal_R2V_20A.pdf"));

    // The log analysed plus, unless cancelled, the written file, sorted to match the listing.
    QStringList expected{QStringLiteral("Dravik_v2_cal_R2V_20A.csv")};
    if (!written.isEmpty())
        expected << written;
    expected.sort();
    QCOMPARE(entries(b.folder()), expected);
    const QStringList added = statusLinesAfter(b, log.size());
    if (written.isEmpty())
        QCOMPARE(added, QStringList());
    else
        QCOMPARE(added, QStringList{QStringLiteral("Saved graph image to file: ") + path});

    if (format == QLatin1String("pdf")) {
        const QByteArray pdf = readFile(path);
        // More than 1000 bytes, so a PDF with a header but no drawing fails.
        QVERIFY2(pdf.startsWith("%PDF-") && pdf.size() > 1000, pdf.left(200).constData());
    } else if (format == QLatin1String("svg")) {
        const QByteArray svg = readFile(path);
        QVERIFY2(svg.startsWith("<?xml") && svg.contains("<svg"), svg.left(200).constData());
    } else if (format == QLatin1String("png")) {
        QImage image;
        QVERIFY(image.load(path, "PNG"));
        // 300 x 200 mm at 85 dots per inch.
        QVERIFY2(qAbs(image.width() - 1004) <= 2 && qAbs(image.height() - 669) <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    }
    // The export leaves the plot on the page.
    QVERIFY(plotOf(b));
}

void TestCalibrationExport::saveGraphCannotBeWritten_data()
{
    QTest::addColumn<QString>("typed");

    // Also for root, who writes into any folder.
    QTest::newRow("folder missing") << "missing/graph.pdf";
    // The log file itself used as the folder.
    QTest::newRow("folder is a file") << "Dravik_v2_cal_R2V_20A.csv/graph.pdf";
}

void TestCalibrationExport::saveGraphCannotBeWritten()
{
    QFETCH(QString, typed);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("Dravik_v2_cal_R2V_20A.csv"), callogs::settledR2vLog()));
    QVERIFY2(plotOf(b), qPrintable(b.pane()));
    const QString path = b.folder() + QLatin1Char('/') + typed;
    const QStringList before = entries(b.folder());
    const QString log = b.statusLog();

    FileDialogAnswer answer(saveAs(path, QString()));
    b.find<QPushButton>("btn_saveGraph")->click();
    QCOMPARE(answer.seen, 1);
    // Nothing is created, not even the missing folder.
    QCOMPARE(entries(b.folder()), before);
    QVERIFY(!QFileInfo::exists(b.folder() + QStringLiteral("/missing")));
    const QStringList added = statusLinesAfter(b, log.size());
    QCOMPARE(added.size(), 1);
    // With the system's reason after the path.
    const QString start = QStringLiteral("Could not write graph image %1: ").arg(path);
    // Something must follow the path and colon.
    QVERIFY2(added.first().startsWith(start) && added.first().size() > start.size(), qPrintable(added.first()));
}

void TestCalibrationExport::saveGraphReplaces_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("replace");

    // The file dialog asks about the name as typed; the page asks about the name it completed.
    QTest::newRow("name as typed, replaced") << "graph.svg" << QString() << true;
    // Each answer is tried both where the file dialog asks and where the page asks.
    QTest::newRow("name as typed, kept") << "graph.svg" << QString() << false;
    QTest::newRow("suffix added, replaced") << "graph"
                                            << "SVG" << true;
    QTest::newRow("suffix added, kept") << "graph"
                                        << "SVG" << false;
}

void TestCalibrationExport::saveGraphReplaces()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(bool, replace);

    Fixture b;
    QVERIFY(b.analyseNew(QStringLiteral("Dravik_v2_cal_R2V_20A.csv"), callogs::settledR2vLog()));
    QVERIFY2(plotOf(b), qPrintable(b.pane()));
    const QString path = b.folder() + QStringLiteral("/graph.svg");
    // The file to be replaced or kept.
    QVERIFY(writeFile(path, "earlier\n"));
    const QString log = b.statusLog();

    // Counts file dialog appearances; after a "No" the dialog returns and is then rejected.
    int fileDialogs = 0;
    QStringList questions;
    const auto save = saveAs(b.folder() + QLatin1Char('/') + typed, filter);
    ModalAnswer answer([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            questions << box->text();
            // Yes or No as the row asks; the question text is kept to check there was exactly one.
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        } else if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            // Back after a "No": the user gives up.
            if (fileDialogs++ == 0)
                save(fd);
            else
                QMetaObject::invokeMethod(fd, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    b.find<QPushButton>("btn_saveGraph")->click();
    // Exactly one question whichever side asked, never both.
    QCOMPARE(questions, QStringList{QStringLiteral("graph.svg already exists.\nDo you want to replace it?")});

    const QStringList added = statusLinesAfter(b, log.size());
    if (replace) {
        // Replaced: the file now holds an SVG and one status line names it.
        QVERIFY2(readFile(path).contains("<svg"), readFile(path).left(200).constData());
        QCOMPARE(added, QStringList{QStringLiteral("Saved graph image to file: ") + path});
    } else {
        // Kept: the earlier bytes remain and no status line is written.
        QCOMPARE(readFile(path), QByteArray("earlier\n"));
        QCOMPARE(added, QStringList());
    }
}

KELMO_TEST_GUI_MAIN(TestCalibrationExport)
#include "tst_calibrationexport.moc"
