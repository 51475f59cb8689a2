#include "telemetrywidget.h"
#include "ui_telemetrywidget.h"

#include "datagrapherwidget.h"
#include "datalogger.h"
#include "dravik.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "statuswidget.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcTelemetryPage, "kelmo.telemetry.page")

namespace {

const QString FreqKey = QStringLiteral("TELEMETRY_FREQ");
const QString RpmKey = QStringLiteral("TELEMETRY_RPM");
const QString DutyKey = QStringLiteral("TELEMETRY_DUTY");

const QString TimeStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz");

// Telemetry slot k carries value id k + 1, so the state is at index 9.
constexpr int ConfiguredValues = 15;
constexpr int StateIndex = 9;
constexpr qint64 RunGraceMs = 2000;

// Truncated toward zero; a value no int can hold (NaN, a corrupted float) is no known state.
int stateOf(float v)
{
    if (!(std::fabs(v) < 1.0e9f))
        return -1;
    return int(v);
}

bool isRunningState(int state)
{
    return state == 3 || state == 4;
}

// The ESC's name holds its port path; a '/' would point the file into folders that do not exist.
QString proposedPrefix(const QString& escName)
{
    QString name = escName.simplified();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return QStringLiteral("Dravik_%1_telemetry").arg(name);
}

} // namespace

TelemetryWidget::TelemetryWidget(QWidget* parent) : QWidget(parent), ui(new Ui::TelemetryWidget)
{
    ui->setupUi(this);

    grapher = new DataGrapherWidget(this);
    // At up to 1000 rows a second, refreshing five labels per sample is what costs: the rows follow a timer.
    grapher->setValuesUpdateInterval(100);
    escMgr = EscManager::instance();

    folderSelector = new FolderSelectorWidget(this, QString(), QString(), QString());
    ui->layout_folderSelector->addWidget(folderSelector);

    auto* frameLayout = new QHBoxLayout(ui->frame_telemValues);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(grapher);

    ui->btn_telem->setDefaultAction(ui->actionTelemetry);
    ui->btn_arm->setDefaultAction(ui->actionArm);
    ui->btn_run->setDefaultAction(ui->actionRun);
    ui->btn_log->setDefaultAction(ui->actionLogging);
    // A button takes its action's text whenever the action changes (checked, enabled); put ours back after.
    for (QAction* a : {ui->actionTelemetry, ui->actionArm, ui->actionRun, ui->actionLogging})
        connect(a, &QAction::changed, this, &TelemetryWidget::applyActionTexts);
    applyActionTexts();

    ui->actionRun->setEnabled(false);

    readSettings();

    connect(escMgr, &EscManager::escTelemetryDataReady, this, &TelemetryWidget::onEscTelemetryDataReady);
    connect(escMgr, &EscManager::activeEscChanged, this, &TelemetryWidget::onActiveEscChanged);
    connect(escMgr, &EscManager::escAdded, this, &TelemetryWidget::onEscAdded);
    connect(escMgr, &EscManager::escRemoved, this, &TelemetryWidget::onEscRemoved);
    connect(escMgr, &EscManager::escCommError, this, &TelemetryWidget::onEscCommError);
    connect(escMgr, &EscManager::escCommandResponseReceived, this, &TelemetryWidget::onEscCommandResponse);
    connect(escMgr, &EscManager::escAboutToDisconnect, this, &TelemetryWidget::onEscAboutToDisconnect);
}

TelemetryWidget::~TelemetryWidget()
{
    // Closing the program: the ESCs disconnect after the pages are gone, with no page left to stop a motor
    // started from here. Queued now, for every ESC, before any of them waits for its queue to drain.
    if (escMgr) {
        for (Dravik* esc : escMgr->escList()) {
            // A start not answered yet would set the motor running after the close: the stop goes behind it.
            if (startsAwaited.contains(esc->getId()) && esc->isConnected())
                esc->toggleRun(false);
            else
                onEscAboutToDisconnect(esc);
        }
    }
    writeSettings();
    // Nothing may reach this page any more; each logger closes its file as its thread ends.
    for (DataLogger* logger : qAsConst(loggers)) {
        disconnect(logger, nullptr, this, nullptr);
        disconnect(this, nullptr, logger, nullptr);
    }
    for (QThread* thread : qAsConst(logThreads)) {
        thread->quit();
        thread->wait();
    }
    // Deleted here rather than by their deferred deletion, which no event loop may run after this.
    qDeleteAll(logThreads);
    logThreads.clear();
    loggers.clear();
}

void TelemetryWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        applyActionTexts();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Checks and helpers

void TelemetryWidget::status(const QString& text, const QString& level)
{
    qCDebug(lcTelemetryPage).noquote() << QStringLiteral("[%1] %2").arg(level, text);
    // The log shows rich text; paths and file names may hold '<' or '&'.
    if (StatusWidget* log = StatusWidget::instance())
        log->setStatusText(text.toHtmlEscaped(), level);
}

bool TelemetryWidget::isActiveEsc(const Dravik* esc) const
{
    return esc && esc == escMgr->getActiveEsc();
}

bool TelemetryWidget::isActiveId(int id) const
{
    const Dravik* active = escMgr->getActiveEsc();
    return active && active->getId() == id;
}

bool TelemetryWidget::checkEscConnection()
{
    const Dravik* esc = escMgr->getActiveEsc();
    if (!esc) {
        status(tr("No ESC selected!"), QStringLiteral("error"));
        return false;
    }
    if (!esc->isConnected()) {
        status(tr("ESC disconnected!"), QStringLiteral("error"));
        return false;
    }
    if (!esc->isCommReady()) {
        status(tr("ESC communication error!"), QStringLiteral("error"));
        return false;
    }
    return true;
}

bool TelemetryWidget::checkFF1Term()
{
    const Dravik* esc = escMgr->getActiveEsc();
    if (!esc)
        return false;
    // A value not read yet is the largest float, which passes.
    if (esc->getParamValue(QStringLiteral("FF1TERM")) != 0.0f)
        return true;
    status(tr("Running at a set RPM requires a valid FF-1 Term (derived from a calibration run). Use Duty % "
              "setting instead."),
           QStringLiteral("error"));
    return false;
}

bool TelemetryWidget::checkRpmRange(const Dravik* esc, int rpm)
{
    // The ESC object sends only what its hardware accepts; an unknown hardware version counts as version 2.
    const int minRpm = 101;
    const int maxRpm = esc->getHwVerMaj() == 3 ? 20000 : 10000;
    if (rpm >= minRpm && rpm <= maxRpm)
        return true;
    status(tr("Cannot run at %1 RPM: this ESC accepts %2 to %3 RPM.").arg(rpm).arg(minRpm).arg(maxRpm),
           QStringLiteral("error"));
    return false;
}

QString TelemetryWidget::escName(int id) const
{
    if (id < 0)
        return QStringLiteral("offline");
    return QStringLiteral("esc_%1").arg(id);
}

void TelemetryWidget::applyActionTexts()
{
    const bool armed = ui->actionArm->isChecked();
    ui->actionArm->setText(armed ? tr("Disarm") : tr("Arm"));
    ui->btn_arm->setText(armed ? tr("&Disarm") : tr("&Arm"));
    ui->btn_telem->setText(ui->actionTelemetry->isChecked() ? tr("Stop &Telemetry") : tr("Start &Telemetry"));
    ui->btn_run->setText(ui->actionRun->isChecked() ? tr("&Stop") : tr("&Run"));
    ui->btn_log->setText(ui->actionLogging->isChecked() ? tr("Stop &Logging") : tr("Start &Logging"));
}

// ---------------------------------------------------------------------------------------------------------------
// Telemetry

void TelemetryWidget::on_actionTelemetry_triggered(bool checked)
{
    // The action follows the outcome, not the click.
    ui->actionTelemetry->setChecked(!checked);
    toggleTelemetry(checked);
}

void TelemetryWidget::toggleTelemetry(bool on)
{
    if (!checkEscConnection())
        return;
    Dravik* esc = escMgr->getActiveEsc();
    const int id = esc->getId();
    const QString name = escName(id);

    if (on) {
        if (grapher->dataSetId(name) < 0)
            grapher->addDataSet(name, 0);
        for (int i = 1; i <= ConfiguredValues; ++i) {
            if (!grapher->hasCurve(name, TelemetryValueNames.at(i)))
                grapher->addCurve(name, TelemetryValueNames.at(i), TelemetryValueUnits.at(i),
                                  TelemetryValueTypes.at(i));
            esc->requestTelemValue(i - 1, i);
        }
        grapher->setActiveDataSet(name);
    }
    esc->toggleTelemetry(on, ui->telemFreq->value());
    ui->actionTelemetry->setChecked(on);
    saveUiState(id);
}

void TelemetryWidget::onEscTelemetryDataReady(Dravik* esc, QVector<float> dataArray)
{
    if (!esc)
        return;
    const int id = esc->getId();
    const auto rec = uiStates.constFind(id);
    if (rec == uiStates.constEnd() || !rec->telemetryOn)
        return;
    const QString name = escName(id);
    if (grapher->dataSetId(name) < 0)
        return;

    QVariantList row;
    row.reserve(dataArray.size() + 1);
    row.append(QDateTime::currentDateTime().toString(TimeStampFormat));
    for (float v : qAsConst(dataArray))
        row.append(QVariant(v));

    const int graphed = std::min(dataArray.size(), TelemetryValueNames.size() - 1);
    for (int k = 0; k < graphed; ++k)
        grapher->appendData(name, TelemetryValueNames.at(k + 1), QVariant(dataArray.at(k)), 0);

    // A closing logger would only answer rows after its close with errors.
    if (!closingLogs.contains(id))
        emit logDataReady(id, row);

    if (dataArray.size() <= StateIndex)
        return;
    const int state = stateOf(dataArray.at(StateIndex));
    TelemetryUiState& st = uiStates[id];
    const bool active = isActiveEsc(esc);

    if (st.armed && state == 0 && !disarmRequested.contains(id)) {
        // A disarmed ESC does not run either: leaving it shown as running would disable both Arm and Run.
        st.armed = false;
        st.running = false;
        if (active) {
            ui->actionRun->setChecked(false);
            ui->actionArm->setChecked(false);
        }
        status(tr("ESC unexpectedly entered disarmed state."), QStringLiteral("warning"));
        return;
    }
    if (st.running && !stopRequested.contains(id) && !isRunningState(state)) {
        // One timer for the page: a row of another ESC that is not failing resets it.
        if (runCheckTimer.isValid() && runCheckTimer.elapsed() > RunGraceMs) {
            runCheckTimer.invalidate();
            st.running = false;
            if (active)
                ui->actionRun->setChecked(false);
            // An ESC that starts late would spin while shown stopped, and Run would then send a start.
            esc->toggleRun(false);
            status(tr("ESC could not start, or unexpectedly stopped running."), QStringLiteral("warning"));
        } else if (!runCheckTimer.isValid()) {
            runCheckTimer.start();
        }
        return;
    }
    runCheckTimer.invalidate();
}

// ---------------------------------------------------------------------------------------------------------------
// Arming and running

void TelemetryWidget::on_actionArm_triggered(bool checked)
{
    ui->actionArm->setChecked(!checked);
    if (!checkEscConnection())
        return;
    Dravik* esc = escMgr->getActiveEsc();
    const int id = esc->getId();
    if (!checked && ui->actionRun->isChecked()) {
        esc->toggleRun(false);
        stopRequested.insert(id);
    }
    esc->toggleArmed(checked);
    if (checked)
        disarmRequested.remove(id);
    else
        disarmRequested.insert(id);
}

void TelemetryWidget::on_actionRun_triggered(bool checked)
{
    ui->actionRun->setChecked(!checked);
    if (!checkEscConnection())
        return;
    Dravik* esc = escMgr->getActiveEsc();
    const int id = esc->getId();

    if (!checked) {
        esc->toggleRun(false);
        ui->radio_runDuty->setEnabled(true);
        ui->radio_runRpm->setEnabled(true);
        stopRequested.insert(id);
        return;
    }

    if (!ui->actionArm->isChecked()) {
        status(tr("ESC must be armed first."), QStringLiteral("error"));
        return;
    }
    if (ui->radio_runRpm->isChecked()) {
        const int rpm = ui->runRpm->value();
        if (!checkFF1Term() || !checkRpmRange(esc, rpm))
            return;
        // The start goes first: the ESC takes a set-point only while it runs.
        esc->toggleRun(true);
        startsAwaited.insert(id);
        esc->setRpm(rpm);
        ui->radio_runDuty->setEnabled(false);
        TelemetryUiState& st = uiStates[id];
        st.runRpm = rpm;
        st.runType = 1;
    } else if (ui->radio_runDuty->isChecked()) {
        const int duty = ui->runDuty->value();
        esc->toggleRun(true);
        startsAwaited.insert(id);
        esc->setDuty(duty);
        ui->radio_runRpm->setEnabled(false);
        TelemetryUiState& st = uiStates[id];
        st.runDuty = duty;
        st.runType = 0;
    } else {
        return;
    }
    stopRequested.remove(id);
}

// ---------------------------------------------------------------------------------------------------------------
// Values changed while in force. Each value sent is stored at once, so selecting the shown ESC again does not
// send an older one.

void TelemetryWidget::on_telemFreq_valueChanged(int arg1)
{
    Dravik* esc = escMgr->getActiveEsc();
    if (!esc || !ui->actionTelemetry->isChecked())
        return;
    esc->toggleTelemetry(true, arg1);
    uiStates[esc->getId()].telemFreq = arg1;
}

void TelemetryWidget::on_runDuty_valueChanged(int arg1)
{
    Dravik* esc = escMgr->getActiveEsc();
    if (!esc || !ui->radio_runDuty->isChecked() || !ui->actionRun->isChecked())
        return;
    esc->setDuty(arg1);
    uiStates[esc->getId()].runDuty = arg1;
}

void TelemetryWidget::on_runRpm_valueChanged(int arg1)
{
    Dravik* esc = escMgr->getActiveEsc();
    if (!esc || !ui->radio_runRpm->isChecked() || !ui->actionRun->isChecked() || !checkFF1Term())
        return;
    if (!checkRpmRange(esc, arg1))
        return;
    esc->setRpm(arg1);
    uiStates[esc->getId()].runRpm = arg1;
}

// ---------------------------------------------------------------------------------------------------------------
// Texts and enabling

void TelemetryWidget::on_actionTelemetry_toggled(bool)
{
    applyActionTexts();
}

void TelemetryWidget::on_actionArm_toggled(bool checked)
{
    applyActionTexts();
    if (!checked) {
        ui->radio_runDuty->setEnabled(true);
        ui->radio_runRpm->setEnabled(true);
    }
    ui->actionRun->setEnabled(checked);
}

void TelemetryWidget::on_actionRun_toggled(bool checked)
{
    applyActionTexts();
    ui->actionArm->setEnabled(!checked);
    // Only a running motor holds its run type; a refused or failed start frees it again.
    if (!checked) {
        ui->radio_runDuty->setEnabled(true);
        ui->radio_runRpm->setEnabled(true);
    }
}

void TelemetryWidget::on_actionLogging_toggled(bool)
{
    applyActionTexts();
}

// ---------------------------------------------------------------------------------------------------------------
// Replies and events of the ESCs

void TelemetryWidget::onEscCommandResponse(Dravik* esc, TxStateData txData)
{
    if (!esc || txData.type != DravikTypes::CmdTypeBinary)
        return;
    const bool ack = txData.status == DravikTypes::CmdDone;
    const bool active = isActiveEsc(esc);
    TelemetryUiState& st = uiStates[esc->getId()];

    switch (txData.cmd) {
    case Dravik::BIN_ARM:
        st.armed = ack;
        if (active)
            ui->actionArm->setChecked(ack);
        break;
    case Dravik::BIN_DISARM:
        if (ack) {
            st.armed = false;
            if (active)
                ui->actionArm->setChecked(false);
        }
        break;
    case Dravik::BIN_SET_DUTY:
        if (!ack)
            status(tr("Error trying to set % Duty."), QStringLiteral("error"));
        break;
    case Dravik::BIN_SET_RPM:
        if (!ack)
            status(tr("Error trying to set RPM."), QStringLiteral("error"));
        break;
    case Dravik::BIN_START:
        startsAwaited.remove(esc->getId());
        st.running = ack;
        if (active) {
            ui->actionRun->setChecked(ack);
            // The click held the run type; the action did not change, so its toggled slot does not free it.
            if (!ack) {
                ui->radio_runDuty->setEnabled(true);
                ui->radio_runRpm->setEnabled(true);
            }
        }
        break;
    case Dravik::BIN_STOP:
        if (ack) {
            st.running = false;
            if (active)
                ui->actionRun->setChecked(false);
        }
        break;
    case Dravik::BIN_TELEM_RATE:
        // The record, not the reply: a rate acknowledged after the user turned telemetry off leaves it off.
        if (!ack)
            st.telemetryOn = false;
        if (active)
            ui->actionTelemetry->setChecked(st.telemetryOn);
        break;
    case Dravik::BIN_TELEM_VALUE:
        if (!ack)
            status(tr("Request for a telemetry value was rejected."), QStringLiteral("warning"));
        break;
    case Dravik::BIN_CLI_MODE:
        // In text mode the ESC sends no telemetry rows, and it stays there until some page happens to queue a
        // binary command. Nothing is sent from here: the user starts telemetry again after the text command.
        if (ack && endTelemetry(esc))
            status(tr("Telemetry stopped: %1 was switched to text mode.").arg(esc->getName()),
                   QStringLiteral("warning"));
        break;
    default:
        break;
    }
}

void TelemetryWidget::onEscCommError(Dravik* esc, QString, QString)
{
    endTelemetry(esc);
}

bool TelemetryWidget::endTelemetry(Dravik* esc)
{
    if (!esc)
        return false;
    const int id = esc->getId();
    const auto rec = uiStates.find(id);
    if (rec == uiStates.end() || !rec->telemetryOn)
        return false;
    rec->telemetryOn = false;
    if (loggers.contains(id))
        requestLogStop(id);
    if (isActiveEsc(esc))
        ui->actionTelemetry->setChecked(false);
    return true;
}

void TelemetryWidget::onEscCalibrationStarting(int escId)
{
    // As after a communication error: telemetry off for that ESC, its log closed.
    onEscCommError(escMgr->getEsc(escId), QString(), QString());
}

void TelemetryWidget::onEscAboutToDisconnect(Dravik* esc)
{
    if (!esc || !esc->isRunning() || !uiStates.value(esc->getId()).running)
        return;
    // Still sent: the ESC object empties its queue before it closes the link.
    esc->toggleRun(false);
}

void TelemetryWidget::onEscAdded(Dravik* esc)
{
    if (!esc)
        return;
    TelemetryUiState st;
    st.telemFreq = ui->telemFreq->value();
    st.runRpm = ui->runRpm->value();
    st.runDuty = ui->runDuty->value();
    st.runType = ui->radio_runDuty->isChecked() ? 0 : 1;
    uiStates.insert(esc->getId(), st);
}

void TelemetryWidget::onEscRemoved(int id)
{
    uiStates.remove(id);
    disarmRequested.remove(id);
    stopRequested.remove(id);
    startsAwaited.remove(id);
    const QString name = escName(id);
    if (grapher->dataSetId(name) >= 0)
        grapher->removeDataSet(name);
    if (loggers.contains(id))
        requestLogStop(id);
}

// ---------------------------------------------------------------------------------------------------------------
// Following the active ESC

void TelemetryWidget::onActiveEscChanged(int oldId, int newId)
{
    if (oldId != 0 && oldId != newId) {
        const int ds = grapher->dataSetId(escName(oldId));
        if (ds >= 0)
            grapher->hideDataSet(ds, false);
        saveUiState(oldId);
    }
    if (newId != 0 && grapher->dataSetId(escName(newId)) >= 0)
        grapher->setActiveDataSet(escName(newId));
    restoreUiState(newId);
}

void TelemetryWidget::saveUiState(int id)
{
    if (id == 0)
        return;
    TelemetryUiState& st = uiStates[id];
    st.telemetryOn = ui->actionTelemetry->isChecked();
    st.armed = ui->actionArm->isChecked();
    st.running = ui->actionRun->isChecked();
    st.logging = ui->actionLogging->isChecked();
    st.telemFreq = ui->telemFreq->value();
    st.runRpm = ui->runRpm->value();
    st.runDuty = ui->runDuty->value();
    st.runType = ui->radio_runDuty->isChecked() ? 0 : 1;
    st.logFile = logFile;
}

void TelemetryWidget::restoreUiState(int id)
{
    if (id == 0) {
        ui->actionTelemetry->setChecked(false);
        ui->actionArm->setChecked(false);
        ui->actionRun->setChecked(false);
        ui->actionLogging->setChecked(false);
        logFile.clear();
        return;
    }
    const TelemetryUiState st = uiStates.value(id);
    // The run type first: the spin boxes below resend a set-point in the mode the radio buttons show, which
    // must be the mode this ESC runs in.
    (st.runType == 0 ? ui->radio_runDuty : ui->radio_runRpm)->setChecked(true);
    ui->actionTelemetry->setChecked(st.telemetryOn);
    ui->actionArm->setChecked(st.armed);
    ui->actionRun->setChecked(st.running);
    ui->actionLogging->setChecked(st.logging);
    ui->telemFreq->setValue(st.telemFreq);
    ui->runRpm->setValue(st.runRpm);
    ui->runDuty->setValue(st.runDuty);
    logFile = st.logFile;
    ui->radio_runDuty->setEnabled(!st.running || st.runType == 0);
    ui->radio_runRpm->setEnabled(!st.running || st.runType == 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Logging

void TelemetryWidget::on_actionLogging_triggered(bool checked)
{
    // Checked only once the logger reports its file open.
    ui->actionLogging->setChecked(!checked);
    if (checked)
        startLogging();
    else
        stopLogging();
}

void TelemetryWidget::startLogging()
{
    if (!checkEscConnection())
        return;
    const QPointer<Dravik> esc = escMgr->getActiveEsc();
    const int id = esc->getId();
    if (loggers.contains(id))
        return;
    if (folderSelector->checkPathExists() != 0)
        return;
    const QString folder = folderSelector->folderPath();

    bool ok = false;
    const QString prefix =
        QInputDialog::getText(this, tr("Specify Log File Name"), tr("Log file name prefix (w/out file extension):"),
                              QLineEdit::Normal, proposedPrefix(esc->getName()), &ok);
    // The dialog let events through: the ESC may have gone, or a log started, meanwhile.
    if (!ok || prefix.isEmpty() || !esc || loggers.contains(id))
        return;

    QString fileName;
    const QString err = DataLogger::getUniqueFileName(&fileName, folder, prefix, QStringLiteral(".csv"));
    if (!err.isEmpty()) {
        status(err, QStringLiteral("error"));
        return;
    }
    if (fileName.isEmpty()) {
        status(tr("Could not find a file name to use."), QStringLiteral("error"));
        return;
    }
    const QString path = folder + QLatin1Char('/') + fileName;

    QStringList headers{QStringLiteral("Timestamp")};
    for (int i = 1; i <= ConfiguredValues; ++i)
        headers.append(TelemetryValueNames.at(i));

    auto* thread = new QThread;
    auto* logger = new DataLogger(id, LOG_FORMAT_COMMA, path, nullptr);
    logger->setHeaders(headers);
    loggers.insert(id, logger);
    logThreads.append(thread);
    logger->moveToThread(thread);

    connect(thread, &QThread::finished, logger, &QObject::deleteLater);
    connect(logger, &QObject::destroyed, thread, &QThread::quit);
    connect(logger, &QObject::destroyed, thread, &QObject::deleteLater);
    connect(logger, &DataLogger::loggerError, this, &TelemetryWidget::onLoggerError);
    connect(logger, &DataLogger::loggerMessage, this, &TelemetryWidget::onLoggerMessage);
    connect(logger, &DataLogger::logStarted, this, &TelemetryWidget::onLogStarted);
    connect(logger, &DataLogger::logClosed, this, &TelemetryWidget::onLogClosed);
    connect(this, &TelemetryWidget::startLogFile, logger, &DataLogger::startLog);
    connect(this, &TelemetryWidget::stopLogFile, logger, &DataLogger::closeLogFile);
    connect(this, &TelemetryWidget::logDataReady, logger, &DataLogger::writeData);

    thread->start();
    emit startLogFile(id);
}

void TelemetryWidget::stopLogging()
{
    const Dravik* esc = escMgr->getActiveEsc();
    if (esc && loggers.contains(esc->getId()))
        requestLogStop(esc->getId());
}

void TelemetryWidget::endLogging(DataLogger* logger)
{
    if (logger)
        requestLogStop(logger->id());
}

void TelemetryWidget::requestLogStop(int id)
{
    closingLogs.insert(id);
    emit stopLogFile(id);
}

DataLogger* TelemetryWidget::senderLogger() const
{
    // Compared, never dereferenced: a report may arrive after its logger was ended and deleted.
    QObject* s = sender();
    for (DataLogger* logger : qAsConst(loggers)) {
        if (logger == s)
            return logger;
    }
    return nullptr;
}

void TelemetryWidget::onLogStarted(int id, QString filePath)
{
    DataLogger* logger = senderLogger();
    if (!logger || loggers.value(id) != logger)
        return;
    startedLogs.insert(id);
    // Kept for an ESC that is not shown too, so its button reads right when it is shown again.
    const auto rec = uiStates.find(id);
    if (rec != uiStates.end()) {
        rec->logging = true;
        rec->logFile = filePath;
    }
    if (isActiveId(id)) {
        logFile = filePath;
        ui->actionLogging->setChecked(true);
    }
}

void TelemetryWidget::onLogClosed(int id, QString)
{
    DataLogger* logger = senderLogger();
    if (!logger || loggers.value(id) != logger)
        return;
    finishLogger(id);
}

void TelemetryWidget::finishLogger(int id)
{
    DataLogger* logger = loggers.value(id);
    if (!logger)
        return;
    disconnect(logger, nullptr, this, nullptr);
    disconnect(this, nullptr, logger, nullptr);
    // Taken before the quit: the logger is deleted as its thread finishes.
    QThread* thread = logger->thread();
    thread->quit();
    thread->wait();
    loggers.remove(id);
    logThreads.removeOne(thread);
    // Its deferred deletion is queued; deleting it now leaves nothing behind if no event loop runs again.
    delete thread;
    startedLogs.remove(id);
    closingLogs.remove(id);

    // Whichever ESC is shown: the record of the closed one must not keep claiming a log.
    const auto rec = uiStates.find(id);
    if (rec != uiStates.end()) {
        rec->logging = false;
        rec->logFile.clear();
    }
    if (isActiveId(id)) {
        logFile.clear();
        ui->actionLogging->setChecked(false);
    }
}

void TelemetryWidget::onLoggerError(QString err)
{
    DataLogger* logger = senderLogger();
    if (!logger)
        return;
    status(err, QStringLiteral("error"));
    const int id = loggers.key(logger);
    // A logger that never opened its file has nothing to close and would never report a close; every row
    // would only bring another error. End it here.
    if (!startedLogs.contains(id))
        finishLogger(id);
    else if (!closingLogs.contains(id))
        requestLogStop(id);
}

void TelemetryWidget::onLoggerMessage(QString msg)
{
    if (!senderLogger())
        return;
    status(msg, QStringLiteral("default"));
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void TelemetryWidget::readSettings()
{
    QSettings settings;
    ui->telemFreq->setValue(settings.value(FreqKey, ui->telemFreq->value()).toInt());
    ui->runRpm->setValue(settings.value(RpmKey, ui->runRpm->value()).toInt());
    ui->runDuty->setValue(settings.value(DutyKey, ui->runDuty->value()).toInt());
}

void TelemetryWidget::writeSettings()
{
    QSettings settings;
    settings.setValue(FreqKey, ui->telemFreq->value());
    settings.setValue(RpmKey, ui->runRpm->value());
    settings.setValue(DutyKey, ui->runDuty->value());
    settings.sync();
}
