#include "calibrationwidget.h"
#include "ui_calibrationwidget.h"

#include "calibrationworker.h"
#include "commandconfirmation.h"
#include "datalogger.h"
#include "dravik.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "logreader.h"
#include "statuswidget.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QInputDialog>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStyle>
#include <QThread>

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_picker.h>
#include <qwt_plot_renderer.h>
#include <qwt_plot_textlabel.h>
#include <qwt_series_data.h>
#include <qwt_text.h>

#include <algorithm>
#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcCalibrationPage, "kelmo.calibration.page")

namespace {

const QString MaxCurrentParam = QStringLiteral("MAX_CURRENT");

// The start goes on without the missing replies after this.
constexpr int replyWaitMs = 5000;
// Opening a file in the logger's thread takes milliseconds; this only bounds a logger that never answers.
constexpr int logStartWaitMs = 5000;
// The worker's longest way out once asked to stop: a current-limiter pause (250 ms), the stop sequence's
// pause (5 ms) and a spin-down from 100 % (48 steps of 200 ms), with room for a loaded machine.
constexpr unsigned long workerStopLimitMs = 250 + 5 + 9600 + 2000;
constexpr qint64 notRunningLimitMs = 2000;
// Rows of a log on their way from the reader to the page: enough to keep both threads busy, few enough that the
// queued rows neither hold a long log in memory nor keep the page from repainting.
constexpr int RowsInFlight = 2000;

// Telemetry values are floats from the wire: NaN or huge values must not reach a float-to-int conversion.
int truncated(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return v > 0 ? INT_MAX : (v < 0 ? INT_MIN : 0);
    return static_cast<int>(v);
}

double workerTimeScale = 1.0;

// A wait of the start that did not run its course here: the page was destroyed during it (its destructor undid
// the start), or another wait held the gate. Either way the caller must not touch the preparation.
bool waitedHere(GuardedWait::Outcome outcome)
{
    return outcome != GuardedWait::Gone && outcome != GuardedWait::Refused;
}

// A CL curve over the analysis's data rows where they are (the vector is shared, not copied): an hour's log
// would otherwise be held again as points, three times. The calculated volts are worked out as they are drawn.
class DataRowSeries : public QwtSeriesData<QPointF>
{
public:
    enum Y { Volts, Amps, CalculatedVolts };

    DataRowSeries(const QVector<CalibrationAnalysis::DataRow>& rows, Y y, const Eigen::MatrixXd& result = {})
        : rows(rows), y(y), result(result)
    {
    }

    size_t size() const override { return size_t(rows.size()); }

    QPointF sample(size_t i) const override
    {
        const CalibrationAnalysis::DataRow& row = rows.at(int(i));
        const double rpm = row[0];
        switch (y) {
        case Volts:
            return QPointF(rpm, row[1]);
        case Amps:
            return QPointF(rpm, row[2]);
        case CalculatedVolts:
            break;
        }
        return QPointF(rpm, CalibrationAnalysis::clVolts(result, rpm, row[2]));
    }

    QRectF boundingRect() const override
    {
        if (d_boundingRect.width() < 0.0)
            d_boundingRect = qwtBoundingRect(*this);
        return d_boundingRect;
    }

private:
    const QVector<CalibrationAnalysis::DataRow> rows;
    const Y y;
    const Eigen::MatrixXd result;
};

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CalibrationWidget::CalibrationWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::CalibrationWidget), clock(steadyNowNs)
{
    ui->setupUi(this);
    escMgr = EscManager::instance();

    folderSelector = new FolderSelectorWidget(this, tr("Log and Results Folder:"), QStringLiteral("CALIB_FILES_PATH"),
                                              DefaultDataPath + QLatin1Char('/') +
                                                  tr("Calibration", "name of default calibration files folder"));
    ui->btn_start->setDefaultAction(ui->actionCalibration);
    ui->btn_calFromFile->setDefaultAction(ui->actionCalculateFromFile);
    ui->layout_folderSelector->addWidget(folderSelector);
    ui->resultTerms->hide();

    connect(escMgr, &EscManager::activeEscChanged, this, &CalibrationWidget::onActiveEscChanged);
    connect(escMgr, &EscManager::escParamsLoaded, this, &CalibrationWidget::onEscParamsLoaded);
    connect(escMgr, &EscManager::escRemoved, this, &CalibrationWidget::onEscRemoved);

    toggleLiveGauges(false);
    loadSettings();
    // The default action gave the button the action's text, which has no mnemonic.
    on_actionCalibration_toggled(ui->actionCalibration->isChecked());
    setPeakStatus(QStringLiteral("ok"));
}

CalibrationWidget::~CalibrationWidget()
{
    destroying = true;
    if (preparing) {
        unwindStart();
    } else if (running || workerThread) {
        // Closing the program during a run: the stop and the MAX_CURRENT restore are queued on the ESC first,
        // while the ESC objects still exist (they go after the pages); the worker, without its ESC, ends at once.
        stopAtOnce();
        calAbort();
        toggleCalibration(false);
    }
    // The ESCs disconnect after the pages are gone, each draining its queue for a few seconds only.
    clearWayForRestores();
    deleteLogReader();
    deleteLogger();
    writeSettings();
    // Their reports would write to a page that is going.
    qDeleteAll(findChildren<CommandConfirmation*>(QString(), Qt::FindDirectChildrenOnly));
}

void CalibrationWidget::setClock(Clock c)
{
    clock = c ? std::move(c) : Clock(steadyNowNs);
}

void CalibrationWidget::setWorkerTimeScale(double scale)
{
    workerTimeScale = scale > 0 ? scale : 1.0;
}

qint64 CalibrationWidget::nowNs() const
{
    return clock();
}

qint64 CalibrationWidget::logStamp() const
{
    return logStartNs < 0 ? 0 : (nowNs() - logStartNs) / 1000;
}

void CalibrationWidget::status(const QString& text, const QString& level)
{
    qCDebug(lcCalibrationPage).noquote() << QStringLiteral("[%1] %2").arg(level, text);
    // The status log shows rich text; paths and the prefix the user typed may hold '<' or '&'.
    if (StatusWidget* log = StatusWidget::instance())
        log->setStatusText(text.toHtmlEscaped(), level);
}

// ---------------------------------------------------------------------------------------------------------------
// Settings and language

void CalibrationWidget::loadSettings()
{
    QSettings settings;
    ui->minDuty->setValue(settings.value(QStringLiteral("CALIB_MIN_DUTY"), ui->minDuty->value()).toInt());
    ui->telemRate->setValue(settings.value(QStringLiteral("CALIB_TELEMETRY_FREQ"), ui->telemRate->value()).toInt());
    ui->maxCurrent->setValue(settings.value(QStringLiteral("CALIB_MAX_CURRENT"), ui->maxCurrent->value()).toDouble());
    // Last: a type that differs from the current one resets the minimum duty just loaded.
    ui->calType->setCurrentIndex(settings.value(QStringLiteral("CALIB_TYPE"), ui->calType->currentIndex()).toInt());
}

void CalibrationWidget::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("CALIB_MIN_DUTY"), ui->minDuty->value());
    settings.setValue(QStringLiteral("CALIB_TELEMETRY_FREQ"), ui->telemRate->value());
    settings.setValue(QStringLiteral("CALIB_MAX_CURRENT"), ui->maxCurrent->value());
    settings.setValue(QStringLiteral("CALIB_TYPE"), ui->calType->currentIndex());
    settings.sync();
}

void CalibrationWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange || !ui)
        return;
    ui->retranslateUi(this);
    folderSelector->setLabelText(tr("Log and Results Folder:"));
    on_actionCalibration_toggled(ui->actionCalibration->isChecked());
    // A run keeps the options it started with, and so do its (disabled) widgets.
    if (!starting && !running && !workerThread)
        loadSettings();
}

// ---------------------------------------------------------------------------------------------------------------
// Widgets and gauges

void CalibrationWidget::printStatus(QString msg)
{
    ui->calOutput->appendPlainText(msg);
}

void CalibrationWidget::toggleUiState(bool active)
{
    if (resultsPlot) {
        ui->layout_results->removeWidget(resultsPlot);
        // Until the deferred deletion it would still be painted where the layout left it.
        resultsPlot->hide();
        resultsPlot->deleteLater();
        resultsPlot = nullptr;
    }
    ui->btn_saveGraph->setEnabled(active);
    ui->btn_saveToFile->setEnabled(active);
    ui->btn_saveToEsc->setEnabled(active);
    ui->actionCalculateFromFile->setEnabled(active);
}

void CalibrationWidget::toggleOptions(bool enabled)
{
    ui->calType->setEnabled(enabled);
    ui->maxCurrent->setEnabled(enabled);
    ui->minDuty->setEnabled(enabled);
    ui->telemRate->setEnabled(enabled);
}

void CalibrationWidget::toggleLiveGauges(bool on)
{
    ui->lcd_amps->setEnabled(on);
    ui->lcd_volts->setEnabled(on);
    ui->lcd_rpm->setEnabled(on);
    ui->label_amps->setEnabled(on);
    ui->label_volts->setEnabled(on);
    ui->label_rpm->setEnabled(on);
}

void CalibrationWidget::resetGauges(bool pk)
{
    ui->lcd_amps->display(0.0);
    ui->lcd_volts->display(0.0);
    ui->lcd_rpm->display(0);
    if (pk)
        resetPkGauges();
}

void CalibrationWidget::resetPkGauges()
{
    ui->lcd_volts_pk->display(0.0);
    ui->lcd_rpm_pk->display(0);
    ui->lcd_amps_pk->display(0.0);
    setPeakStatus(QStringLiteral("ok"));
}

void CalibrationWidget::setPeakStatus(const QString& status)
{
    QLCDNumber* lcd = ui->lcd_amps_pk;
    lcd->setProperty("status", status);
    // A dynamic property is matched by the style sheet only when the style is applied again.
    lcd->style()->unpolish(lcd);
    lcd->style()->polish(lcd);
    lcd->update();
}

int CalibrationWidget::setPrecision(float val)
{
    if (val >= 1000)
        return 0;
    if (val >= 100)
        return 1;
    return 2;
}

void CalibrationWidget::showDecimal(QLCDNumber* lcd, float value)
{
    lcd->display(QStringLiteral("%1").arg(double(value), 5, 'f', setPrecision(value), QLatin1Char('0')));
}

void CalibrationWidget::updateGauges(int rpm, float volts, float amps)
{
    ui->lcd_rpm->display(QStringLiteral("%1").arg(rpm, 5));
    showDecimal(ui->lcd_volts, volts);
    showDecimal(ui->lcd_amps, amps);
    if (!logEnable)
        return;
    if (volts > ui->lcd_volts_pk->value())
        showDecimal(ui->lcd_volts_pk, volts);
    if (rpm > static_cast<qint64>(ui->lcd_rpm_pk->value()))
        ui->lcd_rpm_pk->display(QStringLiteral("%1").arg(rpm, 5));
    showDecimal(ui->lcd_amps_pk, peakAmps);
    if (peakAmps > run.maxCurrent && ui->lcd_amps_pk->property("status").toString() != QLatin1String("error"))
        setPeakStatus(QStringLiteral("error"));
}

int CalibrationWidget::getCalibrationType()
{
    return ui->calType->currentIndex();
}

void CalibrationWidget::on_actionCalibration_toggled(bool checked)
{
    ui->btn_start->setText(checked ? tr("Abort &Calibration") : tr("Start &Calibration"));
}

void CalibrationWidget::on_calType_currentIndexChanged(int index)
{
    ui->minDuty->setValue(index == 0 ? 4 : 10);
}

// ---------------------------------------------------------------------------------------------------------------
// The ESC manager

bool CalibrationWidget::usableMaxCurrent(const Dravik* esc, float* value)
{
    if (!esc || !esc->hasParam(MaxCurrentParam))
        return false;
    // The largest float is the ESC object's "not read yet"; written back it would lift the ESC's limit.
    const float v = esc->getParamValue(MaxCurrentParam);
    if (!std::isfinite(v) || v == 0 || v >= Dravik::UnknownValue)
        return false;
    *value = v;
    return true;
}

void CalibrationWidget::onEscParamsLoaded(Dravik* esc)
{
    if (!esc || esc != escMgr->getActiveEsc())
        return;
    float v = 0;
    if (usableMaxCurrent(esc, &v))
        ui->maxCurrent->setValue(v);
}

void CalibrationWidget::onActiveEscChanged(int oldId, int newId)
{
    Q_UNUSED(oldId)
    // The run's ESC must stay the active one while the start prepares it: a failsafe stop addresses the active
    // ESC, and the user meant the one that was active when confirming.
    if (preparing && (!esc || newId != esc->getId()))
        calAbort();
    // An ESC is removed as it stops being the active one, before its object is deleted: a disconnected one
    // gives no other notice, and the worker must not call it after this.
    if (escHold && (!esc || newId != esc->getId()))
        escHold->release();
    if (newId == 0)
        return;
    Dravik* esc = escMgr->getEsc(newId);
    if (esc && esc->areParamIdsKnown())
        onEscParamsLoaded(esc);
}

void CalibrationWidget::onEscRemoved(int id)
{
    Q_UNUSED(id)
    if (preparing && !esc)
        calAbort();
}

// ---------------------------------------------------------------------------------------------------------------
// Run control

bool CalibrationWidget::checkCurrentEsc()
{
    Dravik* active = escMgr->getActiveEsc();
    if (!active) {
        status(tr("No ESC selected!"), QStringLiteral("error"));
        return false;
    }
    if (!active->isConnected()) {
        status(tr("ESC disconnected!"), QStringLiteral("error"));
        return false;
    }
    return true;
}

void CalibrationWidget::on_actionCalibration_triggered(bool checked)
{
    // The check mark changes only when a start or a stop has gone through.
    ui->actionCalibration->setChecked(!checked);
    if (starting) {
        // One run at a time: a press while the start prepares the ESC gives the start up.
        if (preparing)
            calAbort();
        return;
    }
    if (!checked && running)
        calAbort();
    else
        toggleCalibration(checked);
}

void CalibrationWidget::calAbort()
{
    aborted = true;
    printStatus(tr("Aborting calibration..."));
    if (preparing) {
        prepAborted = true;
    } else if (workerThread) {
        // First: the worker's spin-down, which follows the request, goes out as duty steps too.
        endDutySteps();
        workerThread->requestInterruption();
    } else {
        toggleCalibration(false);
    }
}

void CalibrationWidget::endDutySteps()
{
    // Steps queued while the ESC was silent would go out once it answers again, and a step at its retry limit
    // lets the next one out before its error reaches this page.
    if (escHold)
        escHold->endSteps([](Dravik* e) { e->dropQueuedCommands(Dravik::BIN_SET_DUTY); });
}

void CalibrationWidget::handleEscError()
{
    escError = true;
    if (running) {
        printStatus(tr("ESC error detected!"));
        calAbort();
    }
}

void CalibrationWidget::onEscCommError(QString escname, QString error)
{
    Q_UNUSED(escname)
    Q_UNUSED(error)
    if (esc && sender() == esc.data())
        handleEscError();
}

void CalibrationWidget::onEscCommandResponse(TxStateData txData)
{
    if (!esc || sender() != esc.data())
        return;
    // The fresh parameter list of the start is reported with its values (onEscParamsListRead); a refusal is no
    // command error but a value that could not be read.
    if (listSeqId != 0 && txData.seqId == listSeqId)
        return;
    if (preparing) {
        // Other commands (the editor's, say) are none of the preparation's business.
        if (!prepSeqIds.remove(txData.seqId))
            return;
        --pendingCmds;
        if (txData.status == DravikTypes::CmdFailed)
            handleEscError();
        return;
    }
    if (worker && txData.type == DravikTypes::CmdTypeBinary && txData.cmd == Dravik::BIN_SET_DUTY &&
        txData.status == DravikTypes::CmdDone)
        worker->setAckedDuty(truncated(txData.param1.toFloat()));
    if (txData.status == DravikTypes::CmdFailed)
        handleEscError();
}

void CalibrationWidget::onEscParamsListRead(uint16_t seqId, bool ok, ParamMap values)
{
    if (!esc || sender() != esc.data() || listRead != ListRead::Waiting || seqId != listSeqId)
        return;
    listValues = values;
    listRead = ok ? ListRead::Read : ListRead::Failed;
}

void CalibrationWidget::onEscAboutToDisconnect()
{
    if (!esc || sender() != esc.data())
        return;
    if (preparing) {
        // Queued commands still go out before the link closes.
        restoreMaxCurrent();
        calAbort();
        return;
    }
    if (!running && !workerThread)
        return;
    // Emitted on this thread before the link drains and closes, and before a removal deletes the ESC object:
    // what is queued now still goes out. A spin-down would outlast the drain, so there is none: the page sends
    // the stop itself and the worker, without its ESC, ends without another command. Nothing waits here; the
    // worker's reports arrive afterwards and end the run as usual.
    stopAtOnce();
    calAbort();
}

void CalibrationWidget::toggleCalibration(bool on)
{
    if (on)
        startRun();
    else
        stopRun();
}

void CalibrationWidget::stopRun()
{
    if (preparing) {
        // The start's wait sees this and undoes what it did.
        prepAborted = true;
        return;
    }
    if (!running && !workerThread) {
        ui->actionCalibration->setChecked(false);
        return;
    }
    if (!destroying)
        emit endCalibration();
    if (!stopping) {
        if (running && esc) {
            // The run's ESC, not the active one: the failsafe must reach the motor that was started.
            stopAtOnce();
            resetGauges(false);
            toggleLiveGauges(false);
        }
        stopLogging();
    }
    finishWorker();
    // The worker ended without sending its stop: its ESC had gone, or the motor was never started.
    if (workerStop && !workerStop->expecting()) {
        if (stopping)
            workerStop->giveUp();
        else
            workerStop->cancel();
    }
    workerStop = nullptr;
    if (esc)
        disconnect(esc.data(), nullptr, this, nullptr);
    restoreMaxCurrent();
    finishLog();
    running = false;
    logStartNs = -1;
    esc = nullptr;
    escHold.reset();
    ui->actionCalculateFromFile->setEnabled(true);
    toggleOptions(true);
    ui->actionCalibration->setChecked(false);
}

void CalibrationWidget::startRun()
{
    if (starting) {
        if (preparing)
            calAbort();
        return;
    }
    if (!checkCurrentEsc())
        return;
    if (running || workerThread) {
        // A second worker would drive the same motor.
        calAbort();
        return;
    }

    const QPointer<CalibrationWidget> self(this);
    const QPointer<Dravik> target(escMgr->getActiveEsc());
    starting = true;
    // Each dialog runs an event loop, in which the page may be destroyed.
    const int folderCheck = folderSelector->checkPathExists();
    if (!self)
        return;
    QString path;
    RunOptions opts;
    if (folderCheck != 0 || !confirmRun(target, &opts, &path)) {
        if (self)
            starting = false;
        return;
    }
    lockForRun(target, opts);
    // The preparation waits for the ESC with events flowing, in which the window may be closed and the page
    // deleted. A press of the start button leads here, and Qt goes on in that button once this returns: the waits
    // run from a call of the page's own, which a close cancels. A press meanwhile gives the start up.
    QMetaObject::invokeMethod(
        this, [this, path] { prepareAndStart(path); }, Qt::QueuedConnection);
}

void CalibrationWidget::prepareAndStart(const QString& path)
{
    // The ESC may have gone, been exchanged or disconnected before this call came.
    if (!prepAborted && (!esc || esc != escMgr->getActiveEsc() || !esc->isConnected())) {
        checkCurrentEsc();
        prepAborted = true;
    }
    const Preparation prepared = prepAborted ? Preparation::GaveUp : prepareRun(path);
    if (prepared == Preparation::NotHere)
        return;
    if (prepared == Preparation::GaveUp) {
        unwindStart();
        return;
    }
    startWorker();
}

bool CalibrationWidget::confirmRun(const QPointer<Dravik>& target, RunOptions* opts, QString* path)
{
    const QPointer<CalibrationWidget> self(this);
    opts->calType = ui->calType->currentIndex();
    opts->maxCurrent = float(ui->maxCurrent->value());
    opts->minDuty = ui->minDuty->value();
    opts->telemRate = ui->telemRate->value();

    if (target && target->getHwVerMaj() == 3 && opts->calType == 1) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Continue with calibration?"),
            tr("Note: Dravik v3 does not use Current Limiter calibration results. Continue anyway?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!self || answer != QMessageBox::Yes)
            return false;
    }
    if (!target)
        return false;

    const QString folder = folderSelector->folderPath();
    const QString maxCurrentText = QString::number(double(opts->maxCurrent), 'g');
    const QString prefix = QStringLiteral("Dravik_v%1_cal_%2_%3A")
                               .arg(target->getFwVersionStr(),
                                    opts->calType == 0 ? QStringLiteral("R2V") : QStringLiteral("CL"), maxCurrentText);
    bool ok = false;
    const QString baseName = QInputDialog::getText(
        this, tr("Start Calibration Dialog"),
        tr("<p style='color: red; font-weight: bold;'>WARNING! Clicking the \"OK\" button will start the calibration "
           "routine for %1!</p><p>Maximum Current is set to: %2A</p><p>Please be careful with the calibration "
           "function. The motor may spin up to full throttle! Stay clear of the motor && propeller!</p><p><u>Be sure "
           "you can quickly and safely disconnect the battery in case something goes wrong.</u></p><p>Let the "
           "calibration finish (or cancel it) before using any other functions of this GUI, or connecting to another "
           "ESC.</p><p>Use this name prefix for saved log and results:")
            .arg(QStringLiteral("Dravik"), maxCurrentText),
        QLineEdit::Normal, prefix, &ok);
    if (!self || !ok || baseName.isEmpty())
        return false;
    // The ESC may have gone or been exchanged while the dialog was open.
    if (!target || target != escMgr->getActiveEsc() || !target->isConnected()) {
        checkCurrentEsc();
        return false;
    }

    QString fileName;
    const QString nameError = DataLogger::getUniqueFileName(&fileName, folder, baseName, QStringLiteral(".csv"));
    if (!nameError.isEmpty()) {
        status(nameError, QStringLiteral("error"));
        return false;
    }
    if (fileName.isEmpty()) {
        status(tr("Could not find a file name to use."), QStringLiteral("error"));
        return false;
    }
    *path = folder + QLatin1Char('/') + fileName;
    return true;
}

void CalibrationWidget::lockForRun(const QPointer<Dravik>& target, const RunOptions& opts)
{
    // From here on the run's ESC, its options and the other pages are locked, and every way out undoes what was
    // done so far.
    run = opts;
    preparing = true;
    prepAborted = false;
    maxCurrentChanged = false;
    stopTakenOver = false;
    workerStarted = false;
    listRead = ListRead::None;
    listSeqId = 0;
    prepSeqIds.clear();
    runConfirmations.clear();
    analysisDue.clear();
    loggedRows = 0;
    runOwnLog.clear();
    // The run's own log is analysed at its end; an analysis still reading would only be overtaken.
    deleteLogReader();
    esc = target;
    toggleOptions(false);
    ui->actionCalculateFromFile->setEnabled(false);
    emit escCalibrationStarting(esc->getId());
}

CalibrationWidget::Preparation CalibrationWidget::prepareRun(const QString& path)
{
    if (!startLogging(path))
        return Preparation::GaveUp;
    // The ESC is prepared only once the log is known to be open: a run without its log is of no use.
    if (!waitedHere(GuardedWait::until([this] { return logState != LogState::Starting || prepAborted || !esc; },
                                       logStartWaitMs, &startGate, this)))
        return Preparation::NotHere;
    if (logState == LogState::Starting && !prepAborted && esc)
        status(tr("The calibration log did not start, aborting."), QStringLiteral("error"));
    if (logState != LogState::Open || prepAborted || !esc)
        return Preparation::GaveUp;

    escError = false;
    aborted = false;
    fromFile = false;
    stopping = false;
    peakAmps = 0;
    sentPeakAmps = 0;
    maxRpm = 0;
    pendingCmds = 0;
    notRunningSinceNs = -1;
    ui->calOutput->clear();
    resetGauges(true);

    Dravik* e = esc.data();
    connect(e, &Dravik::communicationError, this, &CalibrationWidget::onEscCommError);
    connect(e, &Dravik::commandResponseReceived, this, &CalibrationWidget::onEscCommandResponse);
    connect(e, &Dravik::paramsListRead, this, &CalibrationWidget::onEscParamsListRead);
    connect(e, &Dravik::telemetryDataReady, this, &CalibrationWidget::onEscTelemetryDataReady);
    connect(e, &Dravik::aboutToDisconnect, this, &CalibrationWidget::onEscAboutToDisconnect);

    bool listed = false;
    const Preparation read = readMaxCurrent(e, &listed);
    if (read != Preparation::Ready)
        return read;

    printStatus(tr("Setting temporary MAX_CURRENT to %1").arg(QStringLiteral("0")));
    // Without its id the write would go out for parameter -1: the ESC would not take it as MAX_CURRENT.
    if (!listed || e->getParamId(MaxCurrentParam) < 0 || !e->setParam(MaxCurrentParam, 0)) {
        printStatus(tr("Error while setting MAX_CURRENT parameter, aborting."));
        return Preparation::GaveUp;
    }
    maxCurrentChanged = true;

    // Only the answers to these count: the ESC answers other commands meanwhile (the editor's, say).
    const auto expect = [this](uint16_t seqId) {
        ++pendingCmds;
        prepSeqIds.insert(seqId);
    };
    for (uint16_t seqId : e->sendParams(QStringList{MaxCurrentParam}))
        expect(seqId);
    expect(e->toggleTelemetry(false, 0));
    expect(e->toggleRun(false));
    for (int slot = 0; slot < 15; ++slot)
        expect(e->requestTelemValue(slot, 0));
    // RPM, Motor Volts, Amps, State: the columns of the calibration log.
    const int slotValues[4] = {4, 3, 1, 10};
    for (int slot = 0; slot < 4; ++slot)
        expect(e->requestTelemValue(slot, slotValues[slot]));

    printStatus(tr("Checking ESC status..."));
    // Replies still missing after the limit do not stop the start.
    if (!waitedHere(GuardedWait::until([this] { return pendingCmds <= 0 || escError || prepAborted || !esc; },
                                       replyWaitMs, &startGate, this)))
        return Preparation::NotHere;
    if (escError) {
        printStatus(tr("ESC command error detected, aborting."));
        return Preparation::GaveUp;
    }
    if (prepAborted || !esc)
        return Preparation::GaveUp;
    return Preparation::Ready;
}

CalibrationWidget::Preparation CalibrationWidget::readMaxCurrent(Dravik* e, bool* listed)
{
    *listed = false;
    // The value to give back is the ESC's own, read now: the parameter map is only as fresh as its last list,
    // and a console edit since then would be overwritten by a stale value. Read for this page alone: the map
    // holds the user's edits not yet saved, which the editor shows and saves.
    listRead = ListRead::Waiting;
    listValues.clear();
    listSeqId = e->readParamsList();
    if (listSeqId == 0)
        listRead = ListRead::Failed;
    if (!waitedHere(
            GuardedWait::until([this] { return listRead != ListRead::Waiting || escError || prepAborted || !esc; },
                               replyWaitMs, &startGate, this)))
        return Preparation::NotHere;
    if (prepAborted || !esc)
        return Preparation::GaveUp;
    const bool read = listRead == ListRead::Read;
    listRead = ListRead::None;
    const ParamMap values = listValues;
    listValues.clear();
    const auto it = values.constFind(MaxCurrentParam);
    *listed = read && it != values.cend();
    // An ESC without the parameter cannot take the temporary write that follows.
    if (read && !*listed)
        return Preparation::Ready;
    if (!read || !std::isfinite(it.value()) || it.value() >= Dravik::UnknownValue) {
        printStatus(tr("Could not read MAX_CURRENT from the ESC, aborting."));
        return Preparation::GaveUp;
    }
    // A 0 is what an interrupted run leaves behind; written back it would leave the ESC without a limit, so the
    // value of an earlier run is kept.
    if (it.value() != 0)
        savedMaxCurrent = it.value();
    return Preparation::Ready;
}

void CalibrationWidget::startWorker()
{
    auto* w = new CalibrationWorker(esc.data(), run.calType, run.maxCurrent, run.telemRate, run.minDuty, nullptr);
    w->setTimeScale(workerTimeScale);
    escHold = w->escHold();
    // Open before the worker can queue anything: the ESC may answer its stop before the ids arrive here.
    if (workerStop)
        workerStop->cancel();
    workerStop = confirmation([this](bool ok) { reportStop(ok); });
    auto* thread = new QThread;
    w->moveToThread(thread);
    worker = w;
    workerThread = thread;
    connect(thread, &QThread::finished, w, &QObject::deleteLater);
    connect(w, &QObject::destroyed, thread, &QThread::quit);
    connect(w, &QObject::destroyed, thread, &QObject::deleteLater);
    // Reports of a run that is over (the page stopped waiting for it) may still be queued: each one is checked
    // against the run it came from, as its worker may be gone by the time it arrives.
    const int id = ++runSerial;
    currentRun = id;
    connect(w, &CalibrationWorker::calStarted, this, [this, id] {
        if (id == currentRun)
            onCalStarted();
    });
    connect(w, &CalibrationWorker::calStopping, this, [this, id] {
        if (id == currentRun)
            onCalStopping();
    });
    connect(w, &CalibrationWorker::calFinished, this, [this, id](bool complete) {
        if (id == currentRun)
            onCalFinished(complete);
    });
    connect(w, &CalibrationWorker::calStepBreak, this, [this, id] {
        if (id == currentRun)
            logStepBreak();
    });
    connect(w, &CalibrationWorker::calRstMaxAmps, this, [this, id] {
        if (id == currentRun)
            resetMaxAmps();
    });
    connect(w, &CalibrationWorker::calMessage, this, [this, id](QString msg, bool isError) {
        if (id == currentRun)
            onCalMessage(msg, isError);
    });
    connect(w, &CalibrationWorker::calLogEnable, this, [this, id](bool en) {
        if (id == currentRun)
            setLogEnable(en);
    });
    connect(w, &CalibrationWorker::calStopQueued, this, [this, id](int stopSeqId, int disarmSeqId) {
        if (id == currentRun)
            onCalStopQueued(stopSeqId, disarmSeqId);
    });
    connect(this, &CalibrationWidget::startCalibration, w, &CalibrationWorker::startCalibration);
    // The thread's whole work is that one call: it ends when the call returns, whatever the run's outcome, so a
    // stop can wait for it.
    connect(this, &CalibrationWidget::startCalibration, w, [] { QThread::currentThread()->quit(); });

    thread->start(QThread::InheritPriority);
    preparing = false;
    starting = false;
    emit startCalibration();
    // Only this run's worker starts: the next run connects its own.
    disconnect(this, &CalibrationWidget::startCalibration, w, nullptr);
    ui->actionCalibration->setChecked(true);
}

void CalibrationWidget::unwindStart()
{
    if (esc) {
        disconnect(esc.data(), nullptr, this, nullptr);
        restoreMaxCurrent();
    }
    maxCurrentChanged = false;
    deleteLogger();
    // Nothing of the run was logged: the file holds the header alone.
    if (loggedRows == 0 && !runLogPath.isEmpty() && QFile::exists(runLogPath))
        QFile::remove(runLogPath);
    runLogPath.clear();
    logState = LogState::None;
    esc = nullptr;
    preparing = false;
    starting = false;
    prepAborted = false;
    if (!destroying)
        emit endCalibration();
    toggleOptions(true);
    ui->actionCalculateFromFile->setEnabled(true);
    ui->actionCalibration->setChecked(false);
}

void CalibrationWidget::restoreMaxCurrent()
{
    if (!maxCurrentChanged || !esc)
        return;
    maxCurrentChanged = false;
    if (savedMaxCurrent == 0)
        return;
    const QString value = QString::number(double(savedMaxCurrent), 'g');
    printStatus(tr("Resetting MAX_CURRENT to %1").arg(value));
    esc->setParam(MaxCurrentParam, savedMaxCurrent);
    CommandConfirmation* c = confirmation([this, value](bool confirmed) {
        if (!confirmed)
            printStatus(tr("The ESC did not confirm MAX_CURRENT %1: it may still hold MAX_CURRENT 0, which means "
                           "no current limit.")
                            .arg(value));
    });
    // The run may be over long before the ESC answers: a slow ESC may still have the spin-down's duty steps queued
    // ahead of the stop, the disarm and this write, more than its object drains before the link closes. Until the
    // answer, a disconnection (a removal starts with one) or the page's close drops those steps, so that the rest
    // goes at once, with no stop or disarm added: each would cost the ESC another reply.
    const QPointer<Dravik> e(esc);
    connect(e.data(), &Dravik::aboutToDisconnect, c, [e] {
        if (e)
            e->dropQueuedCommands(Dravik::BIN_SET_DUTY);
    });
    restoresDue.erase(
        std::remove_if(restoresDue.begin(), restoresDue.end(),
                       [](const RestoreDue& r) { return !r.esc || !r.follower || r.follower->isDecided(); }),
        restoresDue.end());
    restoresDue.append({e, c});
    // Ids emptied by a firmware change meanwhile: a write for parameter -1 would not reach MAX_CURRENT.
    if (esc->getParamId(MaxCurrentParam) < 0)
        c->giveUp();
    else
        c->expect(esc->sendParams(QStringList{MaxCurrentParam}));
}

void CalibrationWidget::clearWayForRestores()
{
    for (const RestoreDue& r : qAsConst(restoresDue)) {
        if (r.esc && r.follower && !r.follower->isDecided())
            r.esc->dropQueuedCommands(Dravik::BIN_SET_DUTY);
    }
    restoresDue.clear();
}

CommandConfirmation* CalibrationWidget::confirmation(const std::function<void(bool)>& report)
{
    CommandConfirmation* c = CommandConfirmation::open(esc.data(), this, [this, report](bool confirmed) {
        report(confirmed);
        analyseWhenSettled();
    });
    runConfirmations.append(c);
    return c;
}

void CalibrationWidget::analyseWhenSettled()
{
    if (analysisDue.isEmpty())
        return;
    for (const QPointer<CommandConfirmation>& c : qAsConst(runConfirmations)) {
        if (c && !c->isDecided())
            return;
    }
    const QString log = analysisDue;
    parseLog(log);
    // The run's own type, not the combo box's, which the stop enabled again.
    analysisType = analysisDueType;
}

void CalibrationWidget::stopAtOnce()
{
    if (escHold)
        escHold->release();
    if (stopTakenOver || !esc)
        return;
    stopTakenOver = true;
    // The worker's own stop, if it was under way, is overtaken by this one.
    if (workerStop)
        workerStop->cancel();
    printStatus(tr("Failsafe stop..."));
    CommandConfirmation* c = confirmation([this](bool ok) { reportStop(ok); });
    // Steps still queued would go out before the stop; the worker, without its ESC now, queues none.
    esc->dropQueuedCommands(Dravik::BIN_SET_DUTY);
    esc->toggleTelemetry(false, 0);
    const uint16_t stopId = esc->toggleRun(false);
    const uint16_t disarmId = esc->toggleArmed(false);
    c->expect({stopId, disarmId});
    restoreMaxCurrent();
}

void CalibrationWidget::reportStop(bool confirmed)
{
    printStatus(confirmed ? tr("Stopped.")
                          : tr("The ESC did not confirm the stop: the motor may still be armed or running."));
}

void CalibrationWidget::onCalStopQueued(int stopSeqId, int disarmSeqId)
{
    if (workerStop)
        workerStop->expect({uint16_t(stopSeqId), uint16_t(disarmSeqId)});
}

void CalibrationWidget::finishWorker()
{
    if (!workerThread)
        return;
    QThread* thread = workerThread;
    workerThread = nullptr;
    worker = nullptr;
    currentRun = 0;
    // The worker checks this between steps and in every wait, then runs its own stop sequence; its thread ends
    // when the run's call returns. Reports still on their way are from a run that is over: ignored.
    thread->requestInterruption();
    if (thread->wait(workerStopLimitMs)) {
        delete thread;
    } else {
        // Terminating it could leave the motor running with nothing to stop it; let it finish on its own.
        qCWarning(lcCalibrationPage) << "The calibration worker did not stop in time";
    }
}

void CalibrationWidget::finishLog()
{
    // The log of a run whose worker started is kept, or removed and reported by the rule of the run's end.
    if (loggedRows > 0 || runLogPath.isEmpty() || workerStarted)
        return;
    // A start given up before the worker started leaves no file behind.
    deleteLogger();
    if (QFile::exists(runLogPath))
        QFile::remove(runLogPath);
    runLogPath.clear();
}

void CalibrationWidget::onEscTelemetryDataReady(QVector<float> dataArray)
{
    if (!running || !esc || stopping || sender() != esc.data())
        return;
    if (!logger || dataArray.size() < 4) {
        if (!aborted)
            calAbort();
        return;
    }
    if (logEnable) {
        QVariantList row;
        row.reserve(dataArray.size() + 1);
        row << QVariant::fromValue<qint64>(logStamp());
        for (float v : qAsConst(dataArray))
            row << QVariant::fromValue(v);
        emit logDataReady(logger->id(), row);
        ++loggedRows;
    }

    const int rpm = truncated(dataArray.at(0));
    const float volts = dataArray.at(1);
    const float amps = dataArray.at(2);
    const int state = truncated(dataArray.at(3));

    if (amps > peakAmps)
        peakAmps = amps;
    // Every logged current above what the worker last got since its reset reaches it, so the worker's limit
    // check sees the currents it is meant to see, even after the page's own peak ran ahead of them.
    if (logEnable && amps > sentPeakAmps) {
        sentPeakAmps = amps;
        if (worker)
            worker->setPeakAmps(amps);
    }
    if (rpm > maxRpm)
        maxRpm = rpm;

    const qint64 now = nowNs();
    if (escError || state == 3 || state == 4) {
        notRunningSinceNs = -1;
    } else if (notRunningSinceNs >= 0) {
        if ((now - notRunningSinceNs) / 1000000 > notRunningLimitMs) {
            notRunningSinceNs = -1;
            printStatus(tr("ESC reports not running, aborting."));
            handleEscError();
        }
    } else {
        notRunningSinceNs = now;
    }

    updateGauges(rpm, volts, amps);
}

void CalibrationWidget::onCalStarted()
{
    logStartNs = nowNs();
    notRunningSinceNs = -1;
    running = true;
    workerStarted = true;
    toggleUiState(false);
    toggleLiveGauges(true);
}

void CalibrationWidget::onCalStopping()
{
    stopping = true;
    // An error that made the worker stop came before its stop was queued.
    if (workerStop)
        workerStop->forgetLosses();
    stopLogging();
    resetGauges(false);
    toggleLiveGauges(false);
}

void CalibrationWidget::onCalFinished(bool complete)
{
    // A complete run and one the worker ended early are analysed alike; only the page's own error or abort
    // flags give up the analysis.
    Q_UNUSED(complete)
    const QString ownLog = runOwnLog;
    toggleCalibration(false);
    if (!escError && !aborted) {
        // Without a log of its own the run has nothing to analyse; logFile may still be an earlier one.
        if (!ownLog.isEmpty()) {
            analysisDue = ownLog;
            analysisDueType = run.calType;
            analyseWhenSettled();
        }
        return;
    }
    if (maxRpm > 199)
        return;
    // The motor hardly turned: the log is of no use. Only this run's file, never the one of the shown results.
    if (ownLog.isEmpty() || !QFile::exists(ownLog))
        return;
    // Closed first: its logger may still hold it open.
    deleteLogger();
    if (QFile::remove(ownLog))
        status(tr("Deleted log file: %1").arg(ownLog), QStringLiteral("default"));
}

void CalibrationWidget::onCalMessage(QString msg, bool isError)
{
    printStatus(msg);
    if (isError)
        toggleCalibration(false);
}

void CalibrationWidget::setLogEnable(bool en)
{
    logEnable = en;
}

void CalibrationWidget::resetMaxAmps()
{
    peakAmps = 0;
    sentPeakAmps = 0;
    resetPkGauges();
}

void CalibrationWidget::logStepBreak()
{
    if (!logger)
        return;
    const QString sep = QStringLiteral("--");
    emit logDataReady(logger->id(), QVariantList{QVariant::fromValue<qint64>(logStamp()), sep, sep, sep, sep});
}

// ---------------------------------------------------------------------------------------------------------------
// The calibration log

bool CalibrationWidget::startLogging(QString fname)
{
    if (!esc || fname.isEmpty())
        return false;
    const QStringList headers{QStringLiteral("Timestamp"), QStringLiteral("RPM"), QStringLiteral("Volts"),
                              QStringLiteral("Amps"), QStringLiteral("State")};
    auto* thread = new QThread;
    if (logger)
        deleteLogger();

    auto* log = new DataLogger(esc->getId(), 0, fname, nullptr);
    log->setHeaders(headers);
    log->moveToThread(thread);
    logger = log;
    logThread = thread;
    runLogPath = fname;
    logState = LogState::Starting;

    connect(thread, &QThread::finished, log, &QObject::deleteLater);
    connect(log, &QObject::destroyed, thread, &QThread::quit);
    connect(log, &QObject::destroyed, thread, &QObject::deleteLater);
    connect(log, &DataLogger::loggerError, this, &CalibrationWidget::onLoggerError);
    connect(log, &DataLogger::loggerMessage, this, &CalibrationWidget::onLoggerMessage);
    connect(log, &DataLogger::logStarted, this, &CalibrationWidget::onLogStarted);
    connect(log, &DataLogger::logClosed, this, &CalibrationWidget::onLogClosed);
    connect(this, &CalibrationWidget::startLogFile, log, &DataLogger::startLog);
    connect(this, &CalibrationWidget::stopLogFile, log, &DataLogger::closeLogFile);
    connect(this, &CalibrationWidget::logDataReady, log, &DataLogger::writeData);

    thread->start(QThread::InheritPriority);
    emit startLogFile(esc->getId());
    return true;
}

void CalibrationWidget::stopLogging()
{
    if (logger)
        emit stopLogFile(logger->id());
}

void CalibrationWidget::deleteLogger()
{
    if (!logger)
        return;
    DataLogger* log = logger;
    QThread* thread = logThread;
    logger = nullptr;
    logThread = nullptr;
    disconnect(log, nullptr, this, nullptr);
    disconnect(this, nullptr, log, nullptr);
    // The logger is deleted as its thread ends, which closes its file if it is still open; the thread object
    // itself goes here, as it has finished.
    thread->quit();
    thread->wait();
    delete thread;
}

void CalibrationWidget::onLogStarted(int id, QString filePath)
{
    if (!logger || sender() != logger)
        return;
    if (esc && esc->getId() == id) {
        logFile = filePath;
        runOwnLog = filePath;
        logState = LogState::Open;
    }
}

void CalibrationWidget::onLogClosed(int id, QString filePath)
{
    Q_UNUSED(id)
    Q_UNUSED(filePath)
    if (logger && sender() == logger)
        deleteLogger();
}

void CalibrationWidget::onLoggerError(QString err)
{
    if (!logger || sender() != logger)
        return;
    status(err, QStringLiteral("error"));
    if (logState == LogState::Starting)
        logState = LogState::Failed;
    else if (running && !aborted)
        calAbort();
    emit stopLogFile(logger->id());
}

void CalibrationWidget::onLoggerMessage(QString msg)
{
    if (logger && sender() == logger)
        status(msg, QStringLiteral("default"));
}

// ---------------------------------------------------------------------------------------------------------------
// The analysis of a log

void CalibrationWidget::on_actionCalculateFromFile_triggered()
{
    QString folder = folderSelector->folderPath();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = UserDocumentsPath;
    const QString file = QFileDialog::getOpenFileName(this, tr("Select Calibration Log File"), folder,
                                                      tr("Log Files") + QStringLiteral(" (*.csv)"));
    if (file.isEmpty())
        return;
    fromFile = true;
    toggleUiState(false);
    ui->calOutput->clear();
    resetGauges(true);
    parseLog(file);
    folderSelector->setFolderPath(QFileInfo(file).absolutePath());
}

void CalibrationWidget::parseLog(QString file)
{
    deleteLogReader();
    analysisType = -1;
    // This analysis overtakes one still waiting for the end of its run.
    analysisDue.clear();
    const QString path = file.isEmpty() ? logFile : file;
    printStatus(tr("Reading log file: %1\n").arg(QFileInfo(path).fileName()));
    analysis.reset();
    results = CalibrationResults();
    maxRpm = 0;
    logFile = path;

    auto* thread = new QThread;
    auto* reader = new LogReader(path, 0, true);
    reader->setMaxRowsInFlight(RowsInFlight);
    reader->moveToThread(thread);
    logReader = reader;
    readerThread = thread;
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    connect(reader, &LogReader::readerFinished, this, &CalibrationWidget::onLogReaderFinished);
    connect(reader, &LogReader::logRowReady, this, &CalibrationWidget::onLogRowReady);
    connect(reader, &LogReader::statusMessage, this, &CalibrationWidget::onLogReaderStatus);
    connect(this, &CalibrationWidget::readLog, reader, &LogReader::readLog);
    thread->start(QThread::InheritPriority);
    emit readLog();
}

void CalibrationWidget::onLogRowReady(QStringList logRecord)
{
    // Rows of an ended reader may still be queued.
    if (!logReader || sender() != logReader)
        return;
    logReader->rowTaken();
    if (!analysis.addRow(logRecord)) {
        const CalibrationMessage failure = analysis.failure();
        readerStatus(failure.text, true);
        return;
    }
    maxRpm = analysis.maxRpm();
}

void CalibrationWidget::onLogReaderStatus(QString msg, bool isError)
{
    if (!logReader || sender() != logReader)
        return;
    readerStatus(msg, isError);
}

void CalibrationWidget::readerStatus(const QString& msg, bool isError)
{
    printStatus(msg);
    if (!isError)
        return;
    deleteLogReader();
    ui->actionCalculateFromFile->setEnabled(true);
}

void CalibrationWidget::onLogReaderFinished()
{
    if (!logReader || sender() != logReader)
        return;
    deleteLogReader();
    const int type = analysisType >= 0 ? analysisType : ui->calType->currentIndex();
    const CalibrationOutcome out =
        analysis.finish(type, fromFile, fromFile ? double(ui->maxCurrent->value()) : double(run.maxCurrent));
    maxRpm = analysis.maxRpm();
    for (const CalibrationMessage& m : out.messages)
        printStatus(m.text);
    if (out.calType != type)
        ui->calType->setCurrentIndex(out.calType);
    results = out.results;
    if (results.valid)
        showResults(results);
    else
        ui->actionCalculateFromFile->setEnabled(true);
}

void CalibrationWidget::deleteLogReader()
{
    if (!logReader)
        return;
    LogReader* reader = logReader;
    QThread* thread = readerThread;
    logReader = nullptr;
    readerThread = nullptr;
    disconnect(reader, nullptr, this, nullptr);
    disconnect(this, nullptr, reader, nullptr);
    // The reader checks the interruption between lines, so a long file ends here at once; the reader is deleted
    // as its thread ends.
    thread->requestInterruption();
    thread->quit();
    thread->wait();
    delete thread;
}

// ---------------------------------------------------------------------------------------------------------------
// The results

void CalibrationWidget::showResults(const CalibrationResults& res)
{
    resultsCommon(res.title, res.plabel);
    if (res.calType == CalibrationAnalysis::RpmToVoltage)
        graphR2V(res.result);
    else
        graphCL(res.result);
}

void CalibrationWidget::resultsCommon(const QString& title, const QString& plabel)
{
    toggleUiState(true);

    auto* plot = new QwtPlot;
    plot->setObjectName(QStringLiteral("resultsPlot"));
    plot->setCanvasBackground(QBrush(Qt::black));
    plot->setTitle(title);
    plot->setAxisTitle(QwtPlot::xBottom, tr("RPM"));
    plot->setAxisTitle(QwtPlot::yLeft, tr("Volts/Amps"));
    plot->plotLayout()->setAlignCanvasToScales(false);
    resultsPlot = plot;

    auto* legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    plot->insertLegend(legend, QwtPlot::RightLegend);
    connect(legend, &QwtLegend::checked, this, &CalibrationWidget::onLegendChecked);

    auto* grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->enableYMin(true);
    grid->setMajorPen(QColor(183, 183, 183, 150), 0.8, Qt::DotLine);
    grid->setMinorPen(QColor(140, 140, 140, 75), 0.8, Qt::DotLine);
    grid->attach(plot);

    auto* picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand, QwtPicker::AlwaysOn,
                                     plot->canvas());
    picker->setTrackerPen(QPen(Qt::white, 1.5, Qt::SolidLine));

    QwtText text(plabel, QwtText::AutoText);
    text.setRenderFlags(Qt::AlignTop | Qt::AlignLeft);
    text.setColor(Qt::white);
    QFont font;
    font.setWeight(QFont::Normal);
    font.setPointSize(10);
    text.setFont(font);
    auto* label = new QwtPlotTextLabel;
    label->setText(text);
    label->setMargin(15);
    label->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    label->attach(plot);

    ui->layout_results->addWidget(plot);

    resetPkGauges();
    ui->lcd_rpm_pk->display(QStringLiteral("%1").arg(analysis.maxRpm(), 5));
    showDecimal(ui->lcd_volts_pk, analysis.maxVolts());
    showDecimal(ui->lcd_amps_pk, analysis.maxAmps());
}

QwtPlotCurve* CalibrationWidget::newScatterCurve(const QString& title, const QColor& color, int w, int h,
                                                 QwtSymbol::Style style, bool aa)
{
    auto* curve = new QwtPlotCurve(title);
    curve->setStyle(QwtPlotCurve::NoCurve);
    curve->setSymbol(new QwtSymbol(style, QBrush(Qt::NoBrush), QPen(color, 1.0, Qt::SolidLine), QSize(w, h)));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, aa);
    curve->attach(resultsPlot);
    return curve;
}

void CalibrationWidget::graphR2V(const Eigen::MatrixXd& result)
{
    QwtPlotCurve* sampledA = newScatterCurve(tr("Sampled A"), Qt::cyan, 6, 6, QwtSymbol::XCross, true);
    QwtPlotCurve* sampledV = newScatterCurve(tr("Sampled V"), Qt::red, 8, 8, QwtSymbol::Cross, false);
    auto* calculatedV = new QwtPlotCurve(tr("Calculated V"));
    calculatedV->setPen(QPen(Qt::green, 1.0, Qt::SolidLine));
    calculatedV->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    calculatedV->attach(resultsPlot);

    const Eigen::MatrixXd& steps = analysis.stepMatrix();
    QVector<QPointF> volts;
    QVector<QPointF> amps;
    for (int i = 0; i < analysis.stepCount(); ++i) {
        const double x = steps(i, 0);
        volts.append(QPointF(x, steps(i, 1)));
        amps.append(QPointF(x, steps(i, 2)));
    }
    sampledV->setSamples(volts);
    sampledA->setSamples(amps);
    calculatedV->setSamples(CalibrationAnalysis::r2vCurve(result, analysis.largestStepRpm()));
    setCurveVisibility(sampledA, sampledV, calculatedV);
}

void CalibrationWidget::graphCL(const Eigen::MatrixXd& result)
{
    QwtPlotCurve* sampledA = newScatterCurve(tr("Sampled A"), Qt::cyan);
    QwtPlotCurve* sampledV = newScatterCurve(tr("Sampled V"), Qt::red);
    QwtPlotCurve* calculatedV = newScatterCurve(tr("Calculated V"), Qt::green);

    const QVector<CalibrationAnalysis::DataRow>& rows = analysis.dataRows();
    sampledV->setData(new DataRowSeries(rows, DataRowSeries::Volts));
    sampledA->setData(new DataRowSeries(rows, DataRowSeries::Amps));
    calculatedV->setData(new DataRowSeries(rows, DataRowSeries::CalculatedVolts, result));
    setCurveVisibility(sampledA, sampledV, calculatedV);
}

void CalibrationWidget::setCurveVisibility(QwtPlotCurve* sampledA, QwtPlotCurve* sampledV, QwtPlotCurve* calculatedV)
{
    const bool ampsShown = !(analysis.maxAmps() - analysis.maxVolts() > 1.0f);
    sampledA->setVisible(ampsShown);
    setLegendChecked(sampledA, ampsShown);
    setLegendChecked(sampledV, true);
    setLegendChecked(calculatedV, true);
    resultsPlot->replot();
}

void CalibrationWidget::onLegendChecked(const QVariant& itemInfo, bool on, int index)
{
    Q_UNUSED(index)
    if (!resultsPlot)
        return;
    if (QwtPlotItem* item = resultsPlot->infoToItem(itemInfo)) {
        item->setVisible(on);
        resultsPlot->replot();
    }
}

void CalibrationWidget::setLegendChecked(QwtPlotItem* plotItem, bool on)
{
    if (!resultsPlot)
        return;
    auto* legend = qobject_cast<QwtLegend*>(resultsPlot->legend());
    if (!legend)
        return;
    for (QWidget* w : legend->legendWidgets(resultsPlot->itemToInfo(plotItem))) {
        if (auto* label = qobject_cast<QwtLegendLabel*>(w))
            label->setChecked(on);
    }
}

bool CalibrationWidget::resultLines(QStringList* lines) const
{
    static const QRegularExpression results(QStringLiteral("Results:\n(.+)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = results.match(ui->calOutput->toPlainText());
    if (!m.hasMatch())
        return false;
    *lines = m.captured(1).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    return true;
}

void CalibrationWidget::on_btn_saveToEsc_clicked()
{
    if (!checkCurrentEsc())
        return;
    if (ui->calOutput->document()->isEmpty())
        return;
    QStringList lines;
    if (!resultLines(&lines) || lines.size() < 2)
        return;
    Dravik* active = escMgr->getActiveEsc();
    QMap<QString, float> params;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            continue;
        // The CL lines are written the locale's way, the others in C form; grouped digits are taken in neither.
        float value = 0;
        const QString name = parts.at(0).trimmed();
        if (CalibrationAnalysis::toResultValue(parts.at(1).trimmed(), QLocale(), &value) && active->hasParam(name))
            params.insert(name, value);
        else
            status(tr("Could not save parameter %1").arg(parts.at(0)), QStringLiteral("error"));
    }
    if (params.isEmpty())
        return;
    emit configParamsChanged(params, 2);
    emit saveParams();
}

namespace {

QString resultFileLine(const QString& line)
{
    QString out = line.trimmed();
    // The parameter editor reads files in C form only: a value that only the locale's form takes (a CL term
    // with a decimal comma) would load as its integer part. Everything else is written as the pane shows it.
    const QStringList parts = out.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (parts.size() == 2 && !parts.at(0).isEmpty()) {
        const QString valueText = parts.at(1).trimmed();
        float value = 0;
        bool localeOnly = false;
        if (!valueText.isEmpty() && CalibrationAnalysis::toResultValue(valueText, QLocale(), &value, &localeOnly) &&
            localeOnly) {
            out.chop(valueText.size());
            out += QString::number(double(value), 'g', 6);
        }
    }
    return out.replace(QLatin1Char('='), QLatin1Char('\t'));
}

} // namespace

void CalibrationWidget::on_btn_saveToFile_clicked()
{
    QStringList lines;
    if (!resultLines(&lines))
        return;
    if (lines.size() < 2) {
        status(tr("No calibration parameters to save."), QStringLiteral("error"));
        return;
    }
    if (folderSelector->checkPathExists() != 0)
        return;
    const QString folder = folderSelector->folderPath();
    const QString base =
        QFileInfo(logFile).fileName().remove(QStringLiteral(".csv"), Qt::CaseSensitive) + QStringLiteral("_result");
    QString name;
    const QString nameError = DataLogger::getUniqueFileName(&name, folder, base, QStringLiteral(".txt"));
    if (!nameError.isEmpty()) {
        status(nameError, QStringLiteral("error"));
        return;
    }

    const QString path = folder + QLatin1Char('/') + name;
    // Written aside and renamed into place at the end: a failed write leaves no half-written result file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        status(tr("Could not open file %1: %2").arg(path, file.errorString()), QStringLiteral("error"));
        return;
    }
    QByteArray data;
    for (const QString& line : lines)
        data += resultFileLine(line).toUtf8() + '\n';
    if (file.write(data) != data.size() || !file.commit()) {
        status(tr("Could not write file %1: %2").arg(path, file.errorString()), QStringLiteral("error"));
        return;
    }
    status(tr("Saved calibration parameters to file: %1").arg(path), QString());
}

namespace {

struct GraphFilter {
    QString name;
    QString suffix;
};

QStringList imageFormats()
{
    QStringList formats;
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        formats << QString::fromLatin1(format).toLower();
    formats.removeDuplicates();
    // First, so that the image filter's suffix is the common format.
    if (formats.removeOne(QStringLiteral("png")))
        formats.prepend(QStringLiteral("png"));
    return formats;
}

QList<GraphFilter> graphFilters()
{
    QList<GraphFilter> filters{
        {CalibrationWidget::tr("PDF Documents") + QStringLiteral(" (*.pdf)"), QStringLiteral("pdf")},
        {CalibrationWidget::tr("SVG Documents") + QStringLiteral(" (*.svg)"), QStringLiteral("svg")}};
    const QStringList images = imageFormats();
    if (!images.isEmpty()) {
        QStringList patterns;
        for (const QString& format : images)
            patterns << QStringLiteral("*.") + format;
        filters.append({CalibrationWidget::tr("Images") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                            QLatin1Char(')'),
                        images.first()});
    }
    return filters;
}

// The format the renderer writes a file of this name in; empty when the name's suffix is none it knows.
QString graphFormat(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf") || suffix == QLatin1String("svg") ||
        (!suffix.isEmpty() && imageFormats().contains(suffix)))
        return suffix;
    return QString();
}

} // namespace

QString CalibrationWidget::askGraphFile(QString* format)
{
    const QPointer<CalibrationWidget> self(this);
    const QList<GraphFilter> filters = graphFilters();
    QStringList names;
    for (const GraphFilter& filter : filters)
        names << filter.name;
    // The renderer takes the format from the name's suffix; the log's name has none it knows, and may hold dots
    // of its own (a firmware version).
    QString offered = logFile;
    offered.remove(QStringLiteral(".csv"), Qt::CaseSensitive);
    offered += QStringLiteral(".pdf");

    const QPointer<QFileDialog> dialog = new QFileDialog(this, tr("Save Graph Image"), offered);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(names);
    const int answer = dialog->exec();
    if (!self || !dialog)
        return QString();
    QString path = dialog->selectedFiles().value(0);
    const int chosen = qMax(0, names.indexOf(dialog->selectedNameFilter()));
    delete dialog;
    if (answer != QDialog::Accepted || path.isEmpty())
        return QString();

    *format = graphFormat(path);
    if (!format->isEmpty())
        return path;
    // Done here, not by the dialog's default suffix, which it adds only where the whole path holds no dot.
    *format = filters.at(chosen).suffix;
    path += QLatin1Char('.') + *format;
    // The dialog asked about replacing the name as typed, not this one.
    if (QFileInfo::exists(path)) {
        const QMessageBox::StandardButton replace =
            QMessageBox::warning(this, tr("Save Graph Image"),
                                 tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (!self || replace != QMessageBox::Yes)
            return QString();
    }
    return path;
}

void CalibrationWidget::writeGraph(QwtPlot* plot, const QString& path, const QString& format)
{
    // The renderer tells nothing of how it went. Emptied first, the file holds afterwards only what the renderer
    // wrote now; and a name that cannot be written is found here, where the system says why.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        status(tr("Could not write graph image %1: %2").arg(path, file.errorString()), QStringLiteral("error"));
        return;
    }
    file.close();
    QwtPlotRenderer renderer;
    renderer.renderDocument(plot, path, format, QSizeF(300, 200), 85);
    if (QFileInfo(path).size() > 0) {
        status(tr("Saved graph image to file: %1").arg(path), QString());
        return;
    }
    file.remove();
    status(tr("Could not write graph image %1.").arg(path), QStringLiteral("error"));
}

void CalibrationWidget::on_btn_saveGraph_clicked()
{
    if (!resultsPlot)
        return;
    const QPointer<CalibrationWidget> self(this);
    const QPointer<QwtPlot> plot(resultsPlot);
    QString format;
    const QString path = askGraphFile(&format);
    // The dialogs let events flow: the page may be gone, or its result dropped meanwhile.
    if (!self || path.isEmpty() || !plot || plot != resultsPlot)
        return;
    writeGraph(plot, path, format);
}
