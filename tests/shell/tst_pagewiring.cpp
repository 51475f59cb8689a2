// The connections the main window makes between its pages, driven through the real pages and a simulated ESC
// connected through the connection panel: calibration mode, calibration results into the parameter editor
// (those of a whole run on to the ESC, also beside a name whose id the ESC refuses), and a baud-rate change
// saved by the editor that makes the panel reconnect, with what the ESC holds only in volatile memory followed
// across that reconnect.

#include "calibrationlogs.h"
#include "escrig.h"
#include "testsupport.h"

#include "calibrationwidget.h"
#include "connectionwidget.h"
#include "dravikseriallink.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "mainwindow.h"
#include "simframecodec.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "telemetrywidget.h"
#include "textbrowser.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>

class TestPageWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void calibrationModeToggles();
    void calibrationStartReleasesTelemetry();
    void calibrationResultsReachEditor_data();
    void calibrationResultsReachEditor();
    void calibrationSaveShowsResultsFirst();
    void calibrationRunSavedToEsc();
    void calibrationSavedBesideUnresolvedName_data();
    void calibrationSavedBesideUnresolvedName();
    void calibrationStartKeepsEditorEdits();
    void germanCurrentLimiterSaved_data();
    void germanCurrentLimiterSaved();
    void editorBaudRateReconnects();
    void baudRateReconnectKeepsUnsavedValues();
    void lostFlashWriteAfterBaudRateIsReported();

private:
    // Connects the simulated ESC through the panel, as a user would, and waits for its parameters in the editor
    // and their ids, of which the ESC refuses that of `unresolved`, if given.
    void connectThroughPanel(const QString& unresolved = QString());
    // Writes `body` as a log into `folder` and analyses it with the calibration page's "Use Existing Log" as
    // calibration type `calType`, until its results can be saved.
    void analyseLog(CalibrationWidget* page, const QString& folder, int calType, const QByteArray& body);
    // Answers the editor's verify dialog: `inspect` sees it first, then the named button is clicked.
    void answerVerifyDialog(std::function<void(QDialog*)> inspect, const QString& button);
    template <typename T> T* find(const QString& name) const { return window->findChild<T*>(name); }
    // Selects a new speed in the editor and saves it through the verify dialog's `button`.
    void saveBaudRate(int baud, const QString& button);
    // Sets up an R2V run on the calibration page and presses its start button, answering its dialogs, until the
    // preparation that follows the press has started the worker or given up: the number of start dialogs seen.
    int startCalibrationRun(CalibrationWidget* page, const QString& folder);
    // Saves the editor's changes, or the unsaved values alone, through the verify dialog's `button`.
    void saveThrough(const QString& button);
    // Waits until the ESC is connected and ready again, and the editor has shown its values once more: by
    // then the ESC has reported every change of its unsaved flag that the new connection brings.
    void waitForReconnectSettled(int loadedBefore);
    int logCount(const QString& text) const
    {
        return StatusWidget::instance()->textBrowser()->toPlainText().count(text);
    }
    QLabel* unsavedWarning() const { return find<QLabel>(QStringLiteral("label_unsavedWarning")); }

    QPointer<MainWindow> window;
    std::unique_ptr<SimulatedEsc> sim;
    QPointer<Dravik> esc;
    bool dialogSeen = false;
};

void TestPageWiring::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestPageWiring::init()
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    dialogSeen = false;
    sim = std::make_unique<SimulatedEsc>();
    sim->setFriendlyName(QStringLiteral("Wiring ESC"));
    sim->setParameterValue(QStringLiteral("MAX_CURRENT"), 18.0f);
    QVERIFY(sim->start());
    window = MainWindow::instance();
}

void TestPageWiring::cleanup()
{
    delete window.data();
    QLocale::setDefault(QLocale::c());
    CalibrationWidget::setWorkerTimeScale(1.0);
    // The ESC manager goes with deferred deletion and ends every ESC thread as it goes.
    testsupport::flushDeferredDeletes();
    sim.reset();
    testsupport::flushDeferredDeletes();
}

void TestPageWiring::connectThroughPanel(const QString& unresolved)
{
    auto* ports = find<QComboBox>(QStringLiteral("portName"));
    QVERIFY(ports);
    QTRY_VERIFY_WITH_TIMEOUT(ports->findData(sim->portName(), ConnectionWidget::PortNameRole) >= 0, 10000);
    ports->setCurrentIndex(ports->findData(sim->portName(), ConnectionWidget::PortNameRole));
    find<QAction>(QStringLiteral("actionConnect"))->trigger();

    EscManager* manager = EscManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(manager->getActiveEsc() && manager->getActiveEsc()->isCommReady(), 30000);
    esc = manager->getActiveEsc();
    auto* maxCurrent = find<QDoubleSpinBox>(QStringLiteral("MAX_CURRENT"));
    QVERIFY(maxCurrent);
    QTRY_COMPARE_WITH_TIMEOUT(maxCurrent->value(), 18.0, 30000);
    if (unresolved.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(esc->areParamIdsKnown(), 30000);
    else
        QVERIFY(testsupport::waitForIdLookUps(esc, {unresolved}));
}

void TestPageWiring::answerVerifyDialog(std::function<void(QDialog*)> inspect, const QString& button)
{
    QTimer::singleShot(0, this, [this, inspect, button] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            answerVerifyDialog(inspect, button);
            return;
        }
        dialogSeen = true;
        inspect(dlg);
        auto* b = dlg->findChild<QAbstractButton*>(button);
        if (b)
            b->click();
        else
            dlg->reject();
    });
}

void TestPageWiring::calibrationModeToggles()
{
    auto* calibration = window->findChild<CalibrationWidget*>();
    QVERIFY(calibration);
    const QStringList locked{"actionConfig", "actionTelemetry",  "actionConsole",
                             "actionUpdate", "connectedEscList", "connectedEscCombo"};
    const QStringList untouched{"actionCalibrate", "actionAbout", "actionExit", "actionConnect", "actionAdd"};
    const auto enabled = [this](const QString& name) {
        if (QAction* a = find<QAction>(name))
            return a->isEnabled();
        QWidget* w = find<QWidget>(name);
        return w && w->isEnabled();
    };

    for (const QString& name : locked + untouched)
        QVERIFY2(enabled(name), qPrintable(name));
    emit calibration->startCalibration();
    for (const QString& name : locked)
        QVERIFY2(!enabled(name), qPrintable(name));
    for (const QString& name : untouched)
        QVERIFY2(enabled(name), qPrintable(name));
    emit calibration->endCalibration();
    for (const QString& name : locked + untouched)
        QVERIFY2(enabled(name), qPrintable(name));
    // Ending when nothing runs changes nothing.
    emit calibration->endCalibration();
    for (const QString& name : locked + untouched)
        QVERIFY2(enabled(name), qPrintable(name));
    // The lock begins with a run's preparation, before its worker starts.
    emit calibration->escCalibrationStarting(1);
    for (const QString& name : locked)
        QVERIFY2(!enabled(name), qPrintable(name));
    emit calibration->endCalibration();
    for (const QString& name : locked + untouched)
        QVERIFY2(enabled(name), qPrintable(name));
}

void TestPageWiring::calibrationStartReleasesTelemetry()
{
    connectThroughPanel();
    auto* telemetry = window->findChild<TelemetryWidget*>();
    QTemporaryDir dir;
    telemetry->findChild<FolderSelectorWidget*>()->setFolderPath(dir.path());
    QAction* telemetryOn = telemetry->findChild<QAction*>(QStringLiteral("actionTelemetry"));
    QAction* logging = telemetry->findChild<QAction*>(QStringLiteral("actionLogging"));
    // The connection's own reads are text commands: one still to go would switch the link to text mode, which
    // ends the telemetry turned on here. The serial number is asked for once the version has come, as the editor
    // asks for its list again: by the time it is known, all of them have been queued.
    QTRY_VERIFY_WITH_TIMEOUT(!esc->getSerNo().isEmpty() && esc->pendingCommandCount() == 0, 30000);
    telemetryOn->trigger();
    QVERIFY(telemetryOn->isChecked());
    QTimer::singleShot(200, this, [] {
        if (auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()))
            dlg->accept();
    });
    logging->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(logging->isChecked(), 10000);

    // The calibration page's preparation reprograms the ESC's telemetry slots: the telemetry page lets go.
    emit window->findChild<CalibrationWidget*>()->escCalibrationStarting(esc->getId());
    QVERIFY(!telemetryOn->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!logging->isChecked(), 10000);
    QTRY_COMPARE(logCount(QStringLiteral("Log file closed: ")), 1);
}

void TestPageWiring::calibrationResultsReachEditor_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("editState");
    // The source arrives as 2, so the editor compares with the ESC's own value.
    QTest::newRow("differs from the ESC") << 25.0 << 1;
    QTest::newRow("same as the ESC") << 18.0 << 0;
}

void TestPageWiring::calibrationResultsReachEditor()
{
    QFETCH(double, value);
    QFETCH(int, editState);
    connectThroughPanel();
    auto* calibration = window->findChild<CalibrationWidget*>();
    emit calibration->configParamsChanged(QMap<QString, float>{{QStringLiteral("MAX_CURRENT"), float(value)}}, 2);
    auto* maxCurrent = find<QDoubleSpinBox>(QStringLiteral("MAX_CURRENT"));
    QCOMPARE(maxCurrent->value(), value);
    QCOMPARE(maxCurrent->property("editState").toInt(), editState);
}

void TestPageWiring::calibrationSaveShowsResultsFirst()
{
    connectThroughPanel();
    auto* calibration = window->findChild<CalibrationWidget*>();
    double shownWhenAsked = 0;
    QString table;
    answerVerifyDialog(
        [&](QDialog* dlg) {
            shownWhenAsked = find<QDoubleSpinBox>(QStringLiteral("MAX_CURRENT"))->value();
            if (auto* t = dlg->findChild<QTextEdit*>(QStringLiteral("changeTable")))
                table = t->toPlainText();
        },
        QStringLiteral("btn_saveToRam"));
    emit calibration->configParamsChanged(QMap<QString, float>{{QStringLiteral("MAX_CURRENT"), 25.0f}}, 2);
    emit calibration->saveParams();
    QVERIFY(dialogSeen);
    QCOMPARE(shownWhenAsked, 25.0);
    QVERIFY2(table.contains(QStringLiteral("MAX_CURRENT")), qPrintable(table));
    QTRY_COMPARE_WITH_TIMEOUT(sim->parameterValue(QStringLiteral("MAX_CURRENT")), 25.0f, 20000);
}

namespace {

// The value of "NAME = value" in the calibration page's Status pane; NaN when missing.
double resultValue(const QString& pane, const QString& name)
{
    const QRegularExpression re(QStringLiteral("^%1 = (\\S+)$").arg(name), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(pane);
    bool ok = false;
    const double v = m.hasMatch() ? m.captured(1).toDouble(&ok) : 0;
    return ok ? v : qQNaN();
}

// The value a parameter field of the editor shows.
float editorValue(QWidget* w)
{
    if (auto* le = qobject_cast<QLineEdit*>(w))
        return le->text().toFloat();
    if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w))
        return float(dsb->value());
    if (auto* sb = qobject_cast<QSpinBox*>(w))
        return float(sb->value());
    return qQNaN();
}

// The worker's clock runs this many times faster than real time. Every telemetry row lies on the motor's curve,
// but the page's step averages start at 0 and take each row with a weight of 1/100: the first steps need rows
// enough to leave the 0 behind, or their points sit above the curve and FF1TERM comes out low. The first step
// gets 4000 / scale rows at 500 a second, fewer when a loaded machine loses some; from about 40 on, a heavily
// loaded run came out 2 % low.
constexpr double RunTimeScale = 30;

} // namespace

// A whole R2V run on the calibration page through the main window, its results checked against the simulated
// motor, and "Save Results to ESC..." carrying them through the editor's save onto the ESC.
void TestPageWiring::calibrationRunSavedToEsc()
{
    connectThroughPanel();
    auto* page = window->findChild<CalibrationWidget*>();
    QTemporaryDir dir;
    QCOMPARE(startCalibrationRun(page, dir.path()), 1);
    auto* run = page->findChild<QAction*>(QStringLiteral("actionCalibration"));
    QVERIFY(run->isChecked());

    auto* output = page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"));
    auto* saveToEsc = page->findChild<QPushButton*>(QStringLiteral("btn_saveToEsc"));
    QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 180000);
    QTRY_VERIFY2_WITH_TIMEOUT(saveToEsc->isEnabled(), qPrintable(output->toPlainText().right(600)), 60000);

    const QString pane = output->toPlainText();
    const SimMotorModel motor = sim->motor();
    const double ff1 = resultValue(pane, QStringLiteral("FF1TERM"));
    const double ff2 = resultValue(pane, QStringLiteral("FF2TERM"));
    const QString fit = QStringLiteral("FF1TERM %1 (true %2), FF2TERM %3 (true %4)\n")
                            .arg(ff1)
                            .arg(motor.ff1Term())
                            .arg(ff2)
                            .arg(motor.ff2Term()) +
                        pane.right(300);
    QVERIFY2(qAbs(ff1 - motor.ff1Term()) <= 0.02 * motor.ff1Term(), qPrintable(fit));
    QVERIFY2(qAbs(ff2 - motor.ff2Term()) <= 0.02 * motor.ff2Term(), qPrintable(fit));

    auto* plot = page->findChild<QWidget*>(QStringLiteral("resultsPlot"));
    QVERIFY(plot && plot->inherits("QwtPlot"));
    QVERIFY(page->findChild<QLayout*>(QStringLiteral("layout_results"))->indexOf(plot) >= 0);
    QVERIFY(plot->isVisibleTo(page));

    const QStringList names{"FF1TERM", "FF2TERM", "MAX_CURRENT", "PWM_RPM_SCALE"};
    QMap<QString, float> results;
    QMap<QString, float> before;
    for (const QString& name : names) {
        const double v = resultValue(pane, name);
        QVERIFY2(!qIsNaN(v), qPrintable(name + "\n" + pane.right(300)));
        results.insert(name, float(v));
        before.insert(name, esc->getParamValue(name));
    }
    QMap<QString, float> shown;
    QMap<QString, int> states;
    answerVerifyDialog(
        [&](QDialog*) {
            for (const QString& name : names) {
                QWidget* w = find<QWidget>(name);
                shown.insert(name, w ? editorValue(w) : qQNaN());
                states.insert(name, w ? w->property("editState").toInt() : -1);
            }
        },
        QStringLiteral("btn_saveToRom"));
    saveToEsc->click();
    QVERIFY(dialogSeen);
    for (const QString& name : names) {
        QCOMPARE(shown.value(name), results.value(name));
        QCOMPARE(states.value(name), results.value(name) == before.value(name) ? 0 : 1);
    }
    // They went over the wire, into the ESC's active values and its flash.
    for (const QString& name : names) {
        QTRY_COMPARE_WITH_TIMEOUT(sim->parameterValue(name), results.value(name), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->parameterValue(name, SimulatedEsc::ParamSet::Flash), results.value(name), 20000);
    }
}

int TestPageWiring::startCalibrationRun(CalibrationWidget* page, const QString& folder)
{
    find<QAction>(QStringLiteral("actionCalibrate"))->trigger();
    page->findChild<FolderSelectorWidget*>()->setFolderPath(folder);
    page->findChild<QComboBox*>(QStringLiteral("calType"))->setCurrentIndex(0);
    // Well above what the motor draws at full duty: the sweep runs to its end.
    page->findChild<QDoubleSpinBox*>(QStringLiteral("maxCurrent"))->setValue(50.0);
    page->findChild<QSpinBox*>(QStringLiteral("minDuty"))->setValue(20);
    page->findChild<QSpinBox*>(QStringLiteral("telemRate"))->setValue(500);
    CalibrationWidget::setWorkerTimeScale(RunTimeScale);

    // The start dialog is accepted with the proposed name; a confirmation, should one come, is answered yes.
    int startDialogs = 0;
    QPointer<QWidget> answered;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            answered = modal;
            ++startDialogs;
            QMetaObject::invokeMethod(input, &QDialog::accept, Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answered = modal;
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                QMetaObject::invokeMethod(yes, &QAbstractButton::click, Qt::QueuedConnection);
        }
    });
    answer.start(20);
    QSignalSpy starting(page, &CalibrationWidget::escCalibrationStarting);
    QSignalSpy started(page, &CalibrationWidget::startCalibration);
    QSignalSpy ended(page, &CalibrationWidget::endCalibration);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("btn_start")), Qt::LeftButton);
    answer.stop();
    // The preparation follows the press, until the worker starts or the start is given up.
    if (!starting.isEmpty() && !QTest::qWaitFor([&] { return !started.isEmpty() || !ended.isEmpty(); }, 60000))
        qWarning() << "the start neither began its run nor gave up";
    return startDialogs;
}

// A value typed into the parameter editor and not yet saved: the start's read of MAX_CURRENT leaves it where
// it is, and the editor's save still offers it.
void TestPageWiring::calibrationStartKeepsEditorEdits()
{
    connectThroughPanel();
    auto* pterm = find<QDoubleSpinBox>(QStringLiteral("PTERM"));
    QVERIFY(pterm);
    const double typed = pterm->value() + 0.5;
    pterm->setValue(typed);

    auto* page = window->findChild<CalibrationWidget*>();
    QTemporaryDir dir;
    QCOMPARE(startCalibrationRun(page, dir.path()), 1);
    auto* run = page->findChild<QAction*>(QStringLiteral("actionCalibration"));
    QVERIFY(run->isChecked());
    QCOMPARE(pterm->value(), typed);
    run->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isChecked(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(page->findChildren<QObject*>(QStringLiteral("commandConfirmation")).isEmpty() &&
                                 esc->pendingCommandCount() == 0,
                             30000);
    QCOMPARE(pterm->value(), typed);

    QString table;
    answerVerifyDialog(
        [&](QDialog* dlg) {
            if (auto* t = dlg->findChild<QTextEdit*>(QStringLiteral("changeTable")))
                table = t->toPlainText();
        },
        QStringLiteral("btn_saveToRam"));
    window->findChild<EscConfigWidget*>()->saveParams();
    QVERIFY(dialogSeen);
    QVERIFY2(table.contains(QStringLiteral("PTERM")), qPrintable(table));
    QTRY_COMPARE_WITH_TIMEOUT(sim->parameterValue(QStringLiteral("PTERM")), float(typed), 20000);
}

namespace {

// Picks `path` in the next file dialog that opens, as typed into its name field.
class FileDialogPick : public QObject
{
public:
    explicit FileDialogPick(const QString& path)
    {
        connect(&poll, &QTimer::timeout, this, [this, path] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd || fd == answered)
                return;
            answered = fd;
            ++seen;
            fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(fd, &QDialog::accept, Qt::QueuedConnection);
        });
        poll.start(20);
    }
    int seen = 0;

private:
    QTimer poll;
    QPointer<QFileDialog> answered;
};

// A current-limiter log on V = 0.35 + 0.00115 rpm - 0.042 A - 1.6e-5 rpm sqrt(A) + 0.21 sqrt(A).
QByteArray currentLimiterLog()
{
    QByteArray body = "Timestamp,RPM,Volts,Amps,State\n";
    for (int i = 0; i < 3000; ++i) {
        const double rpm = 1500.0 + 8000.0 * (i % 997) / 997.0;
        const double amps = 1.0 + 19.0 * (0.5 + 0.5 * std::sin(i * 0.7));
        const double s = std::sqrt(amps);
        const double volts = 0.35 + 0.00115 * rpm - 0.042 * amps - 1.6e-5 * rpm * s + 0.21 * s;
        body += QByteArray::number(i) + ',' + QByteArray::number(float(rpm), 'g', 6) + ',' +
                QByteArray::number(float(volts), 'g', 6) + ',' + QByteArray::number(float(amps), 'g', 6) + ",3\n";
    }
    return body;
}

// A number as a field of the parameter editor shows it: in the field's locale or in C form.
float fieldValue(QWidget* w)
{
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        bool ok = false;
        const float v = le->locale().toFloat(le->text(), &ok);
        return ok ? v : le->text().toFloat();
    }
    if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w))
        return float(dsb->value());
    return qQNaN();
}

} // namespace

void TestPageWiring::analyseLog(CalibrationWidget* page, const QString& folder, int calType, const QByteArray& body)
{
    page->findChild<FolderSelectorWidget*>()->setFolderPath(folder);
    page->findChild<QComboBox*>(QStringLiteral("calType"))->setCurrentIndex(calType);
    const QString log = QDir(folder).filePath(QStringLiteral("bench.csv"));
    {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    {
        FileDialogPick pick(log);
        page->findChild<QAction*>(QStringLiteral("actionCalculateFromFile"))->trigger();
        QCOMPARE(pick.seen, 1);
    }
    auto* output = page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"));
    QTRY_VERIFY2_WITH_TIMEOUT(page->findChild<QPushButton*>(QStringLiteral("btn_saveToEsc"))->isEnabled(),
                              qPrintable(output->toPlainText()), 60000);
}

void TestPageWiring::germanCurrentLimiterSaved_data()
{
    QTest::addColumn<bool>("throughFile");
    QTest::newRow("Save Results to ESC") << false;
    QTest::newRow("Save Results to File, loaded in the editor") << true;
}

// A current-limiter result in German, whose coefficients the pane shows with a decimal comma, reaches the
// editor and the ESC as the pane shows it, through either of the page's save buttons.
void TestPageWiring::germanCurrentLimiterSaved()
{
    QFETCH(bool, throughFile);
    // The user's locale from the start, as the program has it: the pages read it as they are built.
    delete window.data();
    // The ESC manager goes with deferred deletion; the new window must not take it on its way out.
    testsupport::flushDeferredDeletes();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window = MainWindow::instance();
    connectThroughPanel();

    auto* page = window->findChild<CalibrationWidget*>();
    QTemporaryDir dir;
    analyseLog(page, dir.path(), 1, currentLimiterLog());
    auto* output = page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"));

    // The pane's CL values, each with a decimal comma, as German numbers.
    const QString pane = output->toPlainText();
    QMap<QString, float> results;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("CL%1TERM").arg(i);
        const QRegularExpression re(QStringLiteral("^%1 = (\\S+)$").arg(name), QRegularExpression::MultilineOption);
        const QString text = re.match(pane).captured(1);
        QVERIFY2(text.contains(QLatin1Char(',')), qPrintable(name + "\n" + pane));
        bool ok = false;
        results.insert(name, QLocale().toFloat(text, &ok));
        QVERIFY2(ok && results.value(name) != 0.0f && results.value(name) != sim->parameterValue(name),
                 qPrintable(name + "\n" + pane));
    }

    const int logLines = StatusWidget::instance()->textBrowser()->document()->blockCount();
    QMap<QString, float> shown;
    const auto readEditor = [&] {
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            shown.insert(it.key(), fieldValue(find<QWidget>(it.key())));
    };
    if (throughFile) {
        page->findChild<QPushButton*>(QStringLiteral("btn_saveToFile"))->click();
        const QString resultFile = dir.filePath(QStringLiteral("bench_result.txt"));
        QVERIFY(QFile::exists(resultFile));
        auto* editor = window->findChild<EscConfigWidget*>();
        editor->setFileDialogOptions(QFileDialog::DontUseNativeDialog);
        {
            FileDialogPick pick(resultFile);
            editor->findChild<QAbstractButton*>(QStringLiteral("btn_loadFromFile"))->click();
            QCOMPARE(pick.seen, 1);
        }
        readEditor();
        saveThrough(QStringLiteral("btn_saveToRam"));
    } else {
        answerVerifyDialog([&](QDialog*) { readEditor(); }, QStringLiteral("btn_saveToRam"));
        page->findChild<QPushButton*>(QStringLiteral("btn_saveToEsc"))->click();
        QVERIFY(dialogSeen);
    }
    QCOMPARE(shown, results);
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        QTRY_COMPARE_WITH_TIMEOUT(sim->parameterValue(it.key()), it.value(), 20000);
    // Nothing was refused on the way.
    const QString added =
        StatusWidget::instance()->textBrowser()->toPlainText().section(QLatin1Char('\n'), logLines - 1);
    QVERIFY2(!added.contains(QStringLiteral("Could not save parameter")) &&
                 !added.contains(QStringLiteral("not loaded")),
             qPrintable(added));
}

void TestPageWiring::calibrationSavedBesideUnresolvedName_data()
{
    QTest::addColumn<QString>("unresolved");
    QTest::newRow("a name the results do not hold") << "PTERM";
    QTest::newRow("one of the results") << "PWM_RPM_SCALE";
}

// The ESC lists a name but gives no id for it. "Save Results to ESC..." still writes the results the ESC can
// take and confirms them; a result of that name is reported and not written.
void TestPageWiring::calibrationSavedBesideUnresolvedName()
{
    QFETCH(QString, unresolved);
    sim->setUnresolvedParameters({unresolved});
    connectThroughPanel(unresolved);
    auto* page = window->findChild<CalibrationWidget*>();
    QTemporaryDir dir;
    analyseLog(page, dir.path(), 0, callogs::settledR2vLog());
    auto* output = page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"));
    auto* saveToEsc = page->findChild<QPushButton*>(QStringLiteral("btn_saveToEsc"));
    QVERIFY(saveToEsc->isEnabled());

    const QStringList names{"FF1TERM", "FF2TERM", "MAX_CURRENT", "PWM_RPM_SCALE"};
    QMap<QString, float> results;
    for (const QString& name : names) {
        const double v = resultValue(output->toPlainText(), name);
        QVERIFY2(!qIsNaN(v), qPrintable(name + "\n" + output->toPlainText()));
        results.insert(name, float(v));
    }
    const float unresolvedBefore = sim->parameterValue(unresolved);
    // A result of that name would change it.
    if (results.contains(unresolved))
        QVERIFY(results.value(unresolved) != unresolvedBefore);
    sim->clearRecord();

    answerVerifyDialog([](QDialog*) {}, QStringLiteral("btn_saveToRam"));
    saveToEsc->click();
    QVERIFY(dialogSeen);
    QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Parameters saved to volatile memory.")), 1, 20000);
    for (const QString& name : names) {
        if (name != unresolved)
            QCOMPARE(sim->parameterValue(name), results.value(name));
    }
    QCOMPARE(sim->parameterValue(unresolved), unresolvedBefore);
    const QString refused =
        QStringLiteral("%1 cannot save the parameter %2: it gives no id for it.").arg(esc->getName(), unresolved);
    QCOMPARE(logCount(refused), results.contains(unresolved) ? 1 : 0);
    QCOMPARE(logCount(QStringLiteral("are not known yet")), 0);
    for (const SimCommandFrame& f : sim->receivedFrames()) {
        if (f.cmd == Dravik::BIN_SET_PARAM)
            QVERIFY(SimFrameCodec::floatAt(f.params, 0) >= 0.0f);
    }
}

void TestPageWiring::editorBaudRateReconnects()
{
    connectThroughPanel();
    DravikSerialLink* link = esc->getLink();
    QVERIFY(link);
    QCOMPARE(link->getBaudRate(), 230400);

    auto* editorBaud = find<QComboBox>(QStringLiteral("BAUD_RATE"));
    QVERIFY(editorBaud);
    const int index = editorBaud->findData(115200);
    QVERIFY(index >= 0);
    editorBaud->setCurrentIndex(index);

    answerVerifyDialog([](QDialog*) {}, QStringLiteral("btn_saveToRam"));
    window->findChild<EscConfigWidget*>()->saveParams();
    QVERIFY(dialogSeen);

    auto* panelSpeed = find<QComboBox>(QStringLiteral("portSpeed"));
    QTRY_COMPARE_WITH_TIMEOUT(panelSpeed->currentData().toInt(), 115200, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->getLink()->getBaudRate(), 115200, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(esc->isConnected() && esc->isCommReady(), 30000);
    QCOMPARE(sim->parameterValue(QStringLiteral("BAUD_RATE")), 115200.0f);
}

namespace {

const QString SavedToRom = QStringLiteral("Parameters saved to permanent memory.");
const QString FlashFailed = QStringLiteral("Could not save parameters to permanent memory.");
const QString Loaded = QStringLiteral("Loaded active configuration parameter values for ");

} // namespace

void TestPageWiring::saveBaudRate(int baud, const QString& button)
{
    auto* editorBaud = find<QComboBox>(QStringLiteral("BAUD_RATE"));
    QVERIFY(editorBaud);
    const int index = editorBaud->findData(baud);
    QVERIFY(index >= 0);
    editorBaud->setCurrentIndex(index);
    saveThrough(button);
}

void TestPageWiring::saveThrough(const QString& button)
{
    dialogSeen = false;
    answerVerifyDialog([](QDialog*) {}, button);
    window->findChild<EscConfigWidget*>()->saveParams();
    QVERIFY(dialogSeen);
}

void TestPageWiring::waitForReconnectSettled(int loadedBefore)
{
    QTRY_VERIFY_WITH_TIMEOUT(esc && esc->isConnected() && esc->isCommReady(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(logCount(Loaded) > loadedBefore, 30000);
}

void TestPageWiring::baudRateReconnectKeepsUnsavedValues()
{
    connectThroughPanel();
    QSignalSpy connection(EscManager::instance(), &EscManager::escConnectionChanged);
    const int loaded = logCount(Loaded);

    // The ESC takes the new speed into volatile memory and is reconnected at it, without a restart.
    saveBaudRate(115200, QStringLiteral("btn_saveToRam"));
    waitForReconnectSettled(loaded);
    QCOMPARE(esc->getLink()->getBaudRate(), 115200);
    QCOMPARE(connection.size(), 2);
    QCOMPARE(connection.at(0).at(1).toBool(), false);
    QCOMPARE(connection.at(1).at(1).toBool(), true);
    QCOMPARE(logCount(QStringLiteral("RE-CONNECTING: ")), 1);
    QTRY_VERIFY(esc->hasUnsavedParams());
    QVERIFY(!unsavedWarning()->isHidden());

    // So the next save offers the unsaved values alone, and writes them to flash.
    saveThrough(QStringLiteral("btn_saveToRom"));
    QTRY_COMPARE_WITH_TIMEOUT(logCount(SavedToRom), 1, 20000);
    QCOMPARE(sim->parameterValue(QStringLiteral("BAUD_RATE"), SimulatedEsc::ParamSet::Flash), 115200.0f);
    QTRY_VERIFY(unsavedWarning()->isHidden());
    QVERIFY(!esc->hasUnsavedParams());

    // A disconnection and connection by the user may span a restart of the ESC: the flag goes as before.
    find<QDoubleSpinBox>(QStringLiteral("MAX_CURRENT"))->setValue(22.0);
    saveThrough(QStringLiteral("btn_saveToRam"));
    QTRY_VERIFY_WITH_TIMEOUT(!unsavedWarning()->isHidden(), 20000);
    auto* connect = find<QAction>(QStringLiteral("actionConnect"));
    connect->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!esc->isConnected() && connect->isEnabled(), 20000);
    QTRY_VERIFY(unsavedWarning()->isHidden());
    const int loadedAgain = logCount(Loaded);
    connect->trigger();
    waitForReconnectSettled(loadedAgain);
    QVERIFY(unsavedWarning()->isHidden());
    QVERIFY(!esc->hasUnsavedParams());
}

void TestPageWiring::lostFlashWriteAfterBaudRateIsReported()
{
    connectThroughPanel();
    // An ESC that hears nothing at the old speed once it has taken the new one: from the acknowledgement of
    // the BAUD_RATE write until the link closes it answers nothing. Both run in the ESC object's thread, so
    // the silence begins before the flash write can be queued and ends before the new connection's test.
    SimulatedEsc* escSide = sim.get();
    const int baudId = SimulatedEsc::parameterId(QStringLiteral("BAUD_RATE"));
    QObject watch;
    QObject::connect(
        esc, &Dravik::commandResponseReceived, &watch,
        [escSide, baudId](TxStateData r) {
            if (r.cmd == Dravik::BIN_SET_PARAM && r.status == DravikTypes::CmdDone && r.param1.toInt() == baudId)
                escSide->setSilent(true);
        },
        Qt::DirectConnection);
    QObject::connect(
        esc, &Dravik::connectedChanged, &watch,
        [escSide](bool connected) {
            if (!connected)
                escSide->setSilent(false);
        },
        Qt::DirectConnection);
    const int loaded = logCount(Loaded);

    saveBaudRate(115200, QStringLiteral("btn_saveToRom"));
    QTRY_COMPARE_WITH_TIMEOUT(logCount(FlashFailed), 1, 30000);
    waitForReconnectSettled(loaded);
    QObject::disconnect(esc, nullptr, &watch, nullptr);
    QCOMPARE(logCount(SavedToRom), 0);
    QCOMPARE(esc->getLink()->getBaudRate(), 115200);
    QCOMPARE(sim->parameterValue(QStringLiteral("BAUD_RATE")), 115200.0f);
    QCOMPARE(sim->parameterValue(QStringLiteral("BAUD_RATE"), SimulatedEsc::ParamSet::Flash), 230400.0f);
    // The values are still only in volatile memory, and the page says so.
    QTRY_VERIFY(esc->hasUnsavedParams());
    QVERIFY(!unsavedWarning()->isHidden());
}

KELMO_TEST_GUI_MAIN(TestPageWiring)
#include "tst_pagewiring.moc"
