#include "firmwareupdatewidget.h"
#include "ui_firmwareupdatewidget.h"

#include "dravik.h"
#include "escmanager.h"
#include "flashprobe.h"
#include "flashrunner.h"
#include "flashtool.h"
#include "helpbrowserdialog.h"
#include "shellservices.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCursor>
#include <QTextDocument>

Q_LOGGING_CATEGORY(lcFirmwarePage, "kelmo.firmware.page")

namespace {

constexpr int EscUsbVendorId = 0x0483;
// The ESC's own USB port as this page knows it; the serial link's reconnect rule keeps its own product id.
constexpr int EscUsbProductId = 0x5740;

constexpr int CommTestWaitMs = 1000;
constexpr int ForcedConnectWaitMs = 2000;
// A forced connection first opens the link, then the ESC object runs its handshake; commands sent before that
// has settled are refused, and the lock query would read the state the connection has just reset.
constexpr int HandshakeSettleMs = 3000;
constexpr int BootloaderReplyWaitMs = 2500;
constexpr int DisconnectWaitMs = 2000;
constexpr int UnlockWaitMs = 500;
constexpr int LockQueryWaitMs = 1000;
constexpr int ProbeDisconnectPauseMs = 500;
constexpr int ReconnectWaitMs = 2000;

const QString KeyLastFile = QStringLiteral("FIRMWARE_LAST_FILE");
const QString KeyVerify = QStringLiteral("FIRMWARE_VERIFY");

// The status view's saved position (escape sequence "s"), one for every page of the process; -1 when nothing
// was saved since the last clear.
int savedStatusPosition = -1;

int restartSeconds(int method)
{
    return method == FlashTool::SerialMethod ? 2 : 4;
}

} // namespace

FirmwareUpdateWidget::FirmwareUpdateWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::FirmwareUpdateWidget), escManager(nullptr), modeGroup(nullptr), flashRunner(nullptr)
{
    ui->setupUi(this);
    escManager = EscManager::instance();

    addAction(ui->actionSetSoftwareMode);
    addAction(ui->actionSetHardwareMode);
    ui->btn_flash->setDefaultAction(ui->actionFlash);
    ui->btn_help->setDefaultAction(ui->actionHelp);
    ui->btn_selectFile->setDefaultAction(ui->actionSelectFile);

    ui->actionSetSoftwareMode->setProperty("methodType", 0);
    ui->actionSetHardwareMode->setProperty("methodType", 1);
    ui->method_serial->setProperty("methodType", int(FlashTool::SerialMethod));
    ui->method_dfu_bin->setProperty("methodType", int(FlashTool::UsbDfuMethod));
    ui->method_dfu->setProperty("methodType", int(FlashTool::DfuSeMethod));

    modeGroup = new QActionGroup(this);
    modeGroup->setExclusive(true);
    modeGroup->addAction(ui->actionSetSoftwareMode);
    modeGroup->addAction(ui->actionSetHardwareMode);
    ui->actionSetSoftwareMode->setChecked(true);
    ui->btn_type_auto->setChecked(true);
    ui->widget_method_manual->hide();
    ui->widget_method_dfu->hide();

    connect(escManager, &EscManager::escVersionChanged, this, &FirmwareUpdateWidget::onEscVersionChanged);
    connect(escManager, &EscManager::activeEscChanged, this, &FirmwareUpdateWidget::onActiveEscChanged);

    // The flashing program's process and its inactivity timer (restarted by every piece of output).
    flashRunner = new FlashRunner(this);
    connect(flashRunner, &FlashRunner::outputReady, this, &FirmwareUpdateWidget::extProcessStdErr);
    connect(flashRunner, &FlashRunner::finished, this, &FirmwareUpdateWidget::extProcessExit);
    connect(flashRunner, &FlashRunner::errorOccurred, this, &FirmwareUpdateWidget::extProcessError);
    connect(flashRunner, &FlashRunner::timedOut, this, &FirmwareUpdateWidget::flashFwTimeout);

    loadSettings();
    setOptionsByEscVersion();
    // The page always starts in automatic mode.
    ui->actionSetSoftwareMode->setChecked(true);
}

FirmwareUpdateWidget::~FirmwareUpdateWidget()
{
    // The window may go while the update waits somewhere below on the stack: that wait returns without touching
    // the page, so the update ends here. A run that has already succeeded stays a success, without reconnection.
    closing = true;
    if (busy && !ending)
        flashFwEnd(successPending);
    else if (busy)
        emit updateRunningChanged(false); // the end under way below on the stack does not come back
    // Explicitly: QObject's own teardown can lose a connection's slot object while the ESC thread emits.
    dropEsc();
    writeSettings();
    delete ui;
    ui = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Options

QString FirmwareUpdateWidget::firmwareFile() const
{
    return QDir::toNativeSeparators(ui->fileEdit->text());
}

void FirmwareUpdateWidget::setFirmwareFile(QString firmwareFile)
{
    ui->fileEdit->setText(firmwareFile);
    ui->fileEdit->setToolTip(firmwareFile);
    if (firmwareFile == firmwareFileCopy)
        return;
    firmwareFileCopy = firmwareFile;
    emit firmwareFileChanged(firmwareFile);
}

void FirmwareUpdateWidget::setFlashMethod(int flashMethod)
{
    if (flashMethod == flashMethodId)
        return;
    const QList<QAbstractButton*> buttons = ui->buttonGroup_method->buttons();
    for (QAbstractButton* b : buttons)
        b->setChecked(b->property("methodType").toInt() == flashMethod);
    flashMethodId = flashMethod;
    emit flashMethodChanged(flashMethod);
}

int FirmwareUpdateWidget::updateMode() const
{
    const QAction* checked = modeGroup ? modeGroup->checkedAction() : nullptr;
    return checked ? checked->property("methodType").toInt() : 0;
}

QString FirmwareUpdateWidget::portName() const
{
    if (const Dravik* active = escManager->getActiveEsc()) {
        const DravikSerialLink* link = active->getLink();
        return link ? link->getPortName() : QString();
    }
    return ShellServices::selectedPortName();
}

QString FirmwareUpdateWidget::flashToolPath() const
{
    return FlashTool::flashToolPath(flashMethodId);
}

void FirmwareUpdateWidget::loadSettings()
{
    QSettings settings;
    setFirmwareFile(settings.value(KeyLastFile, firmwareFileCopy).toString());
    ui->checkBox_verify->setChecked(settings.value(KeyVerify, true).toBool());
}

void FirmwareUpdateWidget::writeSettings()
{
    QSettings settings;
    settings.setValue(KeyLastFile, firmwareFile());
    settings.setValue(KeyVerify, ui->checkBox_verify->isChecked());
}

bool FirmwareUpdateWidget::isEscOwnUsbPort(const Dravik* esc)
{
    const DravikSerialLink* link = esc ? esc->getLink() : nullptr;
    return link && link->getUsbVendorId() == EscUsbVendorId && link->getUsbProductId() == EscUsbProductId;
}

bool FirmwareUpdateWidget::escLinkIdCheck()
{
    return isEscOwnUsbPort(escManager->getActiveEsc());
}

int FirmwareUpdateWidget::setModeByEscVersion()
{
    const Dravik* active = escManager->getActiveEsc();
    if (!active)
        return 0;
    const int v = active->getHwVerMaj();
    if (v != 2 && v != 3)
        return 0;
    // During an update the method stays what the checks accepted; the update's end brings it up to date.
    if (!busy)
        setFlashMethod(v == 2 ? FlashTool::SerialMethod : FlashTool::UsbDfuMethod);
    return v;
}

void FirmwareUpdateWidget::setOptionsByEscVersion()
{
    const int v = setModeByEscVersion();
    const Dravik* active = escManager->getActiveEsc();
    QString connection = tr("Serial");
    QString fileType;
    if (v == 2) {
        fileType = tr("Binary or Hex");
    } else if (v == 3) {
        if (isEscOwnUsbPort(active))
            connection = tr("USB");
        fileType = tr("Binary");
    }

    QString text;
    if (v == 0) {
        text = active ? tr("ESC version could not be detected. Try re-connecting, or use manual hardware method.")
                      : tr("To use automatic software update mode, first connect to an ESC.");
    } else {
        if (!busy)
            ui->actionSetSoftwareMode->setChecked(true);
        text = tr("Detected Dravik v%1 with firmware v%2. %3 connection type will be used. %4 file type required.")
                   .arg(v)
                   .arg(active->getFwVersionStr(), connection, fileType);
        if (v == 3 && !isEscOwnUsbPort(active))
            text += tr("<br /><span style='color: red'>This ESC requires a direct USB connection.</span>");
    }
    ui->label_mode_auto->setText(text);
}

void FirmwareUpdateWidget::onEscVersionChanged(Dravik* esc)
{
    if (esc && esc == escManager->getActiveEsc())
        setOptionsByEscVersion();
}

void FirmwareUpdateWidget::onActiveEscChanged(int, int)
{
    setOptionsByEscVersion();
}

void FirmwareUpdateWidget::on_actionSetSoftwareMode_toggled(bool checked)
{
    if (checked)
        setModeByEscVersion();
    // The report of the update that has just ended stays readable.
    if (!keepStatus)
        setStatusMessage(QString(), QString(), true, true);
}

void FirmwareUpdateWidget::on_buttonGroup_method_buttonClicked(QAbstractButton* button)
{
    bool ok = false;
    const int method = button->property("methodType").toInt(&ok);
    if (ok)
        setFlashMethod(method);
}

void FirmwareUpdateWidget::on_actionSelectFile_triggered()
{
    QString folder = UserDocumentsPath;
    const QString current = firmwareFile();
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.absoluteDir().exists())
            folder = info.absolutePath();
    }
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select Firmware File"), folder,
                                                        tr("Firmare File Types") + QStringLiteral(" (*.hex *.bin)"));
    if (!chosen.isEmpty())
        setFirmwareFile(QFileInfo(chosen).absoluteFilePath());
}

void FirmwareUpdateWidget::on_actionHelp_triggered()
{
    if (!helpDialog)
        helpDialog = new HelpBrowserDialog(tr("Firmware Update Help"), QStringLiteral("firmware_update"), this);
    helpDialog->show();
    helpDialog->raise();
    helpDialog->activateWindow();
}

void FirmwareUpdateWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange && ui)
        ui->retranslateUi(this);
}

void FirmwareUpdateWidget::lockOptions(bool locked)
{
    ui->group_method->setEnabled(!locked);
    ui->actionSetSoftwareMode->setEnabled(!locked);
    ui->actionSetHardwareMode->setEnabled(!locked);
    ui->fileEdit->setEnabled(!locked);
    ui->actionSelectFile->setEnabled(!locked);
    ui->checkBox_verify->setEnabled(!locked);
}

// ---------------------------------------------------------------------------------------------------------------
// The status view

void FirmwareUpdateWidget::setStatusMessage(QString msg, QString lvl, bool cls, bool append)
{
    if (!msg.isEmpty())
        qCDebug(lcFirmwarePage).noquote() << QStringLiteral("[%1] %2").arg(lvl, msg);
    QTextBrowser* view = ui->textBrowser;
    if (cls) {
        view->clear();
        // A position from before the clear would make a later restore delete this run's own lines.
        savedStatusPosition = -1;
    }

    // Flashing programs redraw a progress line by saving the position (ESC "[s") and going back to it (ESC
    // "[u"); only the first sequence of a message acts, and none is shown.
    static const QRegularExpression escapeSequence(QStringLiteral("\\x{1B}\\[(\\w)"));
    const QRegularExpressionMatch match = escapeSequence.match(msg);
    if (match.hasMatch()) {
        const QString letter = match.captured(1);
        msg.remove(escapeSequence);
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        if (letter == QLatin1String("s")) {
            savedStatusPosition = end.position();
        } else if (letter == QLatin1String("u") && savedStatusPosition >= 0) {
            end.setPosition(qMin(savedStatusPosition, end.position()), QTextCursor::KeepAnchor);
            end.removeSelectedText();
        }
    }

    QString html;
    if (!msg.isEmpty())
        html = QStringLiteral("<span class=\"%1\">%2</span>").arg(lvl, msg);
    if (!append)
        html += QStringLiteral("<br />");
    if (html.isEmpty())
        return;
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(html);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------------------------
// The update procedure

void FirmwareUpdateWidget::on_actionFlash_triggered()
{
    // Every end closes its program; one still running would hold the port or the device.
    if (busy || flashRunner->isRunning())
        return;
    setStatusMessage(QString(), QString(), true, true);

    const QString file = firmwareFile();
    const QString refusal = fileRefusal(file);
    if (!refusal.isEmpty()) {
        setStatusMessage(refusal, QStringLiteral("error"));
        return;
    }

    const int method = flashMethod();
    const int mode = updateMode();
    const QString port = portName();
    const QPointer<Dravik> active = escManager->getActiveEsc();

    if (mode == 0) {
        if (!active) {
            setStatusMessage(tr("Please connect to an ESC before using the automatic update method."),
                             QStringLiteral("error"));
            return;
        }
        if (active->getHwVerMaj() == 3 && !isEscOwnUsbPort(active)) {
            setStatusMessage(tr("This ESC requires a direct USB connection, but a serial connection was detected."),
                             QStringLiteral("error"));
            return;
        }
    } else if (active) {
        setStatusMessage(tr("Before using the manual update method, please %1 de-select the active ESC (either "
                            "remove it or create a new connection).")
                             .arg(active->isConnected() ? tr("disconnect and") : QString()),
                         QStringLiteral("error"));
        return;
    }

    QString text;
    const FlashTool::FileCheck check = FlashTool::checkFile(method, file);
    if (method == FlashTool::SerialMethod) {
        if (port.isEmpty()) {
            setStatusMessage(tr("No selected ESC or Serial Port, aborting.  Please select a Port in the Connection "
                                "Properties window."),
                             QStringLiteral("error"));
            return;
        }
        if (check == FlashTool::DfuFileForSerial) {
            setStatusMessage(tr("DFU firmware format (.dfu) is not supported for serial link method, aborting."),
                             QStringLiteral("error"));
            return;
        }
        text = tr("<p><span style='color: red; font-weight: bold;'>WARNING:</span> Updating firmware using serial "
                  "link will reset all ESC settings back to default values. Make sure you have your custom "
                  "settings saved to a file.</p>");
    } else if (check == FlashTool::BinFileRequired) {
        setStatusMessage(tr("Firmware file in Binary format (.bin) is required, aborting."), QStringLiteral("error"));
        return;
    } else if (check == FlashTool::DfuFileRequired) {
        setStatusMessage(tr("Firmware file in DFU format (.dfu) is required, aborting."), QStringLiteral("error"));
        return;
    }

    if (mode == 0) {
        text += tr("<p>Using active connection: %1.</p>").arg(FlashTool::escaped(active->getName()));
    } else {
        if (method == FlashTool::SerialMethod)
            text += tr("<p>Using Serial Port %1. Make sure no other programs on this computer are using this "
                       "port.</p>")
                        .arg(FlashTool::escaped(port));
        else
            text += tr("<p>Using USB Port. Make sure only one device in boot loader mode is connected to the "
                       "computer.</p>");
        text += tr("<p><strong>Make sure there is a jumper on the BOOT0 pins, the ESC is started in bootloader "
                   "mode, and is connected to the computer.</strong></p>");
    }
    text += tr("<p>Continue with firmware update?</p>");

    const QPointer<FirmwareUpdateWidget> self(this);
    if (ask(tr("Confirm Firmware Update"), text) == QMessageBox::Cancel || !self || busy)
        return;

    // What passed the checks is what the update uses, to its end.
    runEsc = mode == 0 ? active : QPointer<Dravik>();
    runAutomatic = mode == 0;
    runFile = file;
    runPort = port;
    runMethod = method;
    runVerify = ui->checkBox_verify->isChecked();
    busy = true;
    successPending = false;
    ui->btn_flash->setEnabled(false);
    lockOptions(true);
    emit updateRunningChanged(true);
    // The update waits with events flowing, in which the window may close and delete the button whose press is
    // still being delivered here: it starts once that delivery is over. A press meanwhile finds the page busy; a
    // page destroyed first drops the call, and its destructor ends the update.
    QMetaObject::invokeMethod(this, &FirmwareUpdateWidget::startConfirmedUpdate, Qt::QueuedConnection);
}

void FirmwareUpdateWidget::startConfirmedUpdate()
{
    // Nothing to start once the update has ended meanwhile.
    if (!busy || ending)
        return;
    // The ESC confirmed in automatic mode must still be on the port the flashing program will be given.
    if (runAutomatic && runEsc) {
        const DravikSerialLink* link = runEsc->getLink();
        if ((link ? link->getPortName() : QString()) != runPort) {
            setStatusMessage(tr("The ESC's port has changed, aborting."), QStringLiteral("error"));
            flashFwEnd(false);
            return;
        }
    }
    flashFwStart();
}

QString FirmwareUpdateWidget::fileRefusal(const QString& file) const
{
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        return tr("Firmware file not found, aborting.");
    // Only a regular file is opened: opening a FIFO would block until a writer comes. Permissions alone cannot
    // tell (ACLs, capabilities, network file systems), so the open decides; the flashing program would fail on
    // it only once the ESC is in its bootloader.
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        return tr("Firmware file cannot be read, aborting.");
    // A flashing program writes nothing from an empty file and still reports success.
    if (probe.size() == 0)
        return tr("Firmware file is empty, aborting.");
    return QString();
}

bool FirmwareUpdateWidget::stopsHere(const QPointer<FirmwareUpdateWidget>& self)
{
    if (!self)
        return true;
    if (self->escLost()) {
        self->endEscLost();
        return true;
    }
    return false;
}

int FirmwareUpdateWidget::ask(const QString& title, const QString& text)
{
    // Not on the stack: the page, and the box with it as its child, may be destroyed while the box is shown.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setDefaultButton(QMessageBox::Yes);
    const int answer = box->exec();
    delete box.data();
    return answer;
}

void FirmwareUpdateWidget::flashFwStart()
{
    dropEsc();
    setStatusMessage(tr("Starting firmware update process."), QStringLiteral("default"), true);
    escState = EscUnknown;
    pendingReplies = 0;
    esc = runEsc;
    escTracked = runAutomatic;

    // Every wait below may outlive the page (the window closes meanwhile): after each, a page that is gone is
    // left alone, its destructor has ended the update.
    const QPointer<FirmwareUpdateWidget> self(this);
    bool ok = false;
    if (!escTracked) {
        // Manual mode: the ESC waits in its bootloader already; the probe is the whole preparation.
        ok = testBootloaderMode();
        if (!self)
            return;
    } else {
        if (!esc) {
            endEscLost();
            return;
        }
        connect(esc, &Dravik::commStateIsKnown, this, &FirmwareUpdateWidget::onEscCommStateKnown);
        connect(esc, &Dravik::bootingInBootloaderMode, this, &FirmwareUpdateWidget::onEscBootloader);
        connect(esc, &Dravik::connectedChanged, this, &FirmwareUpdateWidget::onEscConnectedChanged);
        connect(esc, &Dravik::commandResponseReceived, this, &FirmwareUpdateWidget::onEscCommandResponse);

        if (esc->isConnected()) {
            setStatusMessage(tr("Testing Dravik connection..."));
            pendingReplies += 1;
            // The test counts its attempts in the ESC's own thread.
            QMetaObject::invokeMethod(esc, &Dravik::testCommMode, Qt::QueuedConnection);
            waitEscResponse(CommTestWaitMs);
            if (stopsHere(self))
                return;
        }

        if (escState == EscAnswering) {
            ok = requestBootloaderMode();
            if (stopsHere(self))
                return;
            // The serial bootloader is not probed before flashing.
            if (!(ok && runMethod == FlashTool::SerialMethod) && escState != EscLocked && escState != EscErased)
                ok = testBootloaderMode();
        } else {
            ok = testBootloaderMode();
        }
        if (stopsHere(self))
            return;

        if (esc && !ok) {
            if (escState != EscUnknown) {
                endFailed();
                return;
            }
            // Nothing heard from the ESC: connect it and try once more.
            setStatusMessage(tr("Connecting to ESC to try to force bootloader mode."), QStringLiteral("warning"));
            pendingReplies += 1;
            commSettled = false;
            escManager->connectEsc(esc);
            if (!self)
                return;
            waitEscResponse(ForcedConnectWaitMs);
            if (!self)
                return;
            if (!escLost() && escState == EscAnswering && !commSettled)
                GuardedWait::until([self] { return !self || self->commSettled; }, HandshakeSettleMs, &waitGate,
                                   esc.data());
            if (stopsHere(self))
                return;
            if (escState != EscAnswering) {
                setStatusMessage(tr("Could not connect to ESC."), QStringLiteral("error"));
                endFailed();
                return;
            }
            // The link is open. Without an answer to the handshake the ESC object would refuse the request; a
            // device that is already in its bootloader answers no handshake, and the probe finds it.
            if (commSettled) {
                ok = requestBootloaderMode();
                if (stopsHere(self))
                    return;
            }
            if (!(ok && runMethod == FlashTool::SerialMethod)) {
                // A lock the user would not have erased, or an erase just done: probing can only hide that.
                if (escState == EscLocked || escState == EscErased) {
                    endFailed();
                    return;
                }
                ok = testBootloaderMode();
                if (stopsHere(self))
                    return;
            }
        }
    }

    if (ok)
        flashFwCommand();
    else
        endFailed();
}

void FirmwareUpdateWidget::endFailed()
{
    switch (escState) {
    case EscErased:
        setStatusMessage(tr("ESC firmware erased. You will need to short the BOOT0 pins manually, then restart the "
                            "ESC and use the Hardware/Manual update process."),
                         QStringLiteral("error"));
        break;
    case EscLocked:
        setStatusMessage(tr("The ESC firmware cannot be updated until it is unlocked."), QStringLiteral("error"));
        break;
    default:
        setStatusMessage(tr("Could not detect booloader mode, aborting. You may need to short the BOOT0 pins "
                            "manually and restart the ESC."),
                         QStringLiteral("error"));
        break;
    }
    flashFwEnd(false);
}

void FirmwareUpdateWidget::endEscLost()
{
    setStatusMessage(tr("The ESC was removed, aborting."), QStringLiteral("error"));
    flashFwEnd(false);
}

bool FirmwareUpdateWidget::requestBootloaderMode()
{
    if (!esc)
        return false;

    const QPointer<FirmwareUpdateWidget> self(this);
    const bool locked = testFirmwareLock();
    if (!self)
        return false;
    if (locked) {
        escState = EscLocked;
        const int answer = ask(
            tr("Confirm Firmware Erase"),
            tr("<p style='color: red; font-weight: bold;'>WARNING!</p><p>The firmware on this ESC is locked by Readout "
               "Data Protection. To update the firmware, this lock first needs to be removed. However, removing the "
               "lock will also ERASE the current firmware!</p><p>* As a result, you will not be able to use this ESC "
               "until a new firmware is installed. <b>Be sure you have a compatible firmware binary file before "
               "proceeding!</b></p><p>* To update the firmware after the lock has been removed, you will need to "
               "<b>manually short the BOOT0 pins on the ESC</b>, then use the Hardware/Manual update "
               "method.</p><p>* This will also reset all ESC settings back to default values. Make sure you have "
               "your custom settings saved to a file.</p><p><b>Choosing Yes below will immediately erase the current "
               "firmware and settings, and prevent any further use of this ESC until a new firmware is "
               "installed!</b><p>Do you wish to continue?</p>"));
        if (!self)
            return false;
        if (answer != QMessageBox::Cancel && esc) {
            setStatusMessage(tr("Unlocking/erasing flash memory. This may take up to a minute, please wait..."));
            pendingReplies += 1;
            esc->toggleFlashLock(false);
            waitEscResponse(UnlockWaitMs);
            if (!self)
                return false;
            // The unlock was sent: the firmware is gone whatever happens to the ESC object now.
            if (Dravik* erased = esc.data()) {
                erased->clearCommandBuffer();
                dropEsc();
                escManager->removeEsc(erased);
                if (!self)
                    return false;
            }
            dropEsc();
            escState = EscErased;
        }
        return false;
    }
    if (!esc)
        return false;

    setStatusMessage(tr("ESC connected, requesting bootloader mode..."));
    pendingReplies += 1;
    esc->setBootloaderMode();
    waitEscResponse(BootloaderReplyWaitMs);
    if (!self || !esc)
        return false;
    if (escState != EscBooting) {
        setStatusMessage(tr("Could not get bootloader mode response."), QStringLiteral("warning"));
        return false;
    }

    setStatusMessage(tr("ESC switching to bootloader mode. Disconnecting ESC..."));
    pendingReplies += 1;
    escManager->disconnectEsc(esc);
    if (!self)
        return false;
    waitEscResponse(DisconnectWaitMs);
    if (!self || !esc)
        return false;
    if (escState != EscDisconnected) {
        setStatusMessage(tr("Error detected while disconnecting ESC."), QStringLiteral("warning"));
        return false;
    }

    setStatusMessage(tr("Waiting %1 seconds for ESC to restart...").arg(restartSeconds(runMethod)));
    pause(restartSeconds(runMethod) * 1000);
    return self && !esc.isNull();
}

bool FirmwareUpdateWidget::testFirmwareLock()
{
    if (!esc || esc->getHwVerMaj() != 3)
        return false;
    // Read-out protection came with firmware 3.2.11; the major number is not looked at.
    const int minor = esc->getFwVerMin();
    if (minor < 2 || (minor == 2 && esc->getFwVerPtch() < 11))
        return false;
    const uint8_t known = esc->getFlashLockStatus();
    if (known != 0)
        return known == 2;

    setStatusMessage(tr("Checking flash lock status..."));
    const QPointer<FirmwareUpdateWidget> self(this);
    pendingReplies += 1;
    esc->requestFlashStatus();
    waitEscResponse(LockQueryWaitMs);
    if (!self)
        return false;
    // Nothing lowers the count for this reply, so this wait runs its full time. Its count is taken back here:
    // left raised, it would make the bootloader request's wait run out and the disconnection's wait count the
    // comm-state event that follows the link's loss as well, so the update would skip the ESC's restart wait.
    if (pendingReplies > 0)
        --pendingReplies;
    return esc && esc->getFlashLockStatus() == 2;
}

bool FirmwareUpdateWidget::testBootloaderMode()
{
    const QPointer<FirmwareUpdateWidget> self(this);
    if (esc && esc->isConnected()) {
        setStatusMessage(tr("Disconnecting ESC..."));
        escManager->disconnectEsc(esc);
        if (!self)
            return false;
        pause(ProbeDisconnectPauseMs);
        if (!self || escLost())
            return false;
    }
    setStatusMessage(tr("Testing for Dravik bootloader mode..."));

    const QString program = FlashTool::flashToolPath(runMethod);
    const QStringList arguments = FlashTool::probeArguments(runMethod, runPort);
    if (program.isEmpty() || arguments.isEmpty()) {
        setStatusMessage(tr("Error, no command to run."), QStringLiteral("error"));
        return false;
    }
    setStatusMessage(tr("Running command:"));
    setStatusMessage(FlashTool::commandLineHtml(program, arguments), QStringLiteral("command-line"));

    // Waits with events flowing: the ESC's signals keep arriving, and the removal of its ESC or of the page
    // itself ends the probe.
    QList<const QObject*> watched{this};
    if (esc)
        watched << esc.data();
    const FlashProbe::Result result = FlashProbe::run(program, arguments, FlashTool::ProbeLimitMs, watched);
    if (!self || result.status == FlashProbe::Result::Gone)
        return false;
    if (result.status != FlashProbe::Result::Finished) {
        setStatusMessage(tr("Failed to connect with error: %1").arg(FlashTool::escaped(result.errorText)),
                         QStringLiteral("error"));
        return false;
    }
    setStatusMessage(FlashTool::probeOutputHtml(result.output), QStringLiteral("command-output"));

    if (FlashTool::bootloaderDetected(runMethod, result.output)) {
        setStatusMessage(runMethod == FlashTool::SerialMethod ? tr("Dravik Serial bootloader mode detected.")
                                                              : tr("Dravik DFU bootloader mode detected."));
        return true;
    }
    setStatusMessage(tr("Dravik not in bootloader mode."));
    return false;
}

void FirmwareUpdateWidget::flashFwCommand()
{
    const QString program = FlashTool::flashToolPath(runMethod);
    const QStringList arguments = FlashTool::flashArguments(runMethod, runFile, runPort, runVerify);
    if (program.isEmpty() || arguments.isEmpty()) {
        setStatusMessage(tr("Error, no command to run."), QStringLiteral("error"));
        flashFwEnd(false);
        return;
    }
    // The file was checked before the confirmation; it may have changed since, while the box was open or the ESC
    // restarted.
    const QString refusal = fileRefusal(runFile);
    if (!refusal.isEmpty()) {
        setStatusMessage(refusal, QStringLiteral("error"));
        flashFwEnd(false);
        return;
    }
    setStatusMessage(tr("Running command:"));
    setStatusMessage(FlashTool::commandLineHtml(program, arguments), QStringLiteral("command-line"));

    // Every end closes the program it leaves running, so a refused start is only a safeguard.
    flashing = true;
    if (!flashRunner->start(program, arguments)) {
        flashing = false;
        setStatusMessage(FlashRunner::errorText(QProcess::FailedToStart), QStringLiteral("error"));
        flashFwEnd(false);
    }
}

void FirmwareUpdateWidget::extProcessStdErr(const QString& html)
{
    setStatusMessage(html, QStringLiteral("command-output"), false, true);
}

void FirmwareUpdateWidget::extProcessExit(int exitcode, QProcess::ExitStatus exitstat)
{
    const bool ok = FlashRunner::succeeded(exitcode, exitstat);
    setStatusMessage(FlashRunner::exitText(exitcode, exitstat), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    if (!flashing)
        return;
    flashing = false;
    if (!ok) {
        flashFwEnd(false);
        return;
    }
    // The end after a success waits with events flowing, and the page (with the process whose signal this is)
    // may be destroyed meanwhile: it runs once the signal has returned.
    successPending = true;
    QMetaObject::invokeMethod(
        this, [this] { flashFwEnd(true); }, Qt::QueuedConnection);
}

void FirmwareUpdateWidget::extProcessError(QProcess::ProcessError err)
{
    setStatusMessage(FlashRunner::errorText(err), QStringLiteral("error"));
    // A program that never started leaves nothing to wait for.
    if (err == QProcess::FailedToStart && flashing) {
        flashing = false;
        flashFwEnd(false);
    }
}

void FirmwareUpdateWidget::flashFwTimeout()
{
    setStatusMessage(tr("Error, command timeout. Aborting."), QStringLiteral("error"));
    // The end closes a program taken for hung; nothing of it reports later.
    flashing = false;
    flashFwEnd(false);
}

void FirmwareUpdateWidget::flashFwEnd(bool ok)
{
    // The update stays busy until its end is complete: the reconnection below waits with events flowing.
    if (!busy || ending)
        return;
    ending = true;
    flashing = false;
    successPending = false;
    // Its own end (exit or crash) is reported as it happens, before the update's.
    if (flashRunner->isRunning())
        flashRunner->stop();

    const QPointer<FirmwareUpdateWidget> self(this);
    if (!ok) {
        setStatusMessage(tr("Firmware update failed."), QStringLiteral("error"));
    } else {
        setStatusMessage(tr("Firmware update success."), QStringLiteral("ok"));
        // The ESC that was updated, not whichever is active now; gone means nothing to reconnect, and so does a
        // page whose window is closing.
        if (esc && !closing) {
            setStatusMessage(tr("Waiting %1 seconds for ESC to restart...").arg(restartSeconds(runMethod)));
            pause(restartSeconds(runMethod) * 1000);
            if (!self)
                return;
        }
        if (esc && !closing) {
            setStatusMessage(tr("Connecting to ESC..."));
            pendingReplies += 1;
            escState = EscUnknown;
            escManager->connectEsc(esc);
            if (!self)
                return;
            waitEscResponse(ReconnectWaitMs);
            if (!self)
                return;
            if (escState == EscAnswering)
                setStatusMessage(tr("Connected."), QStringLiteral("ok"));
            else
                setStatusMessage(tr("Could not connect, you may need to restart the ESC manually."));
        }
    }

    dropEsc();
    runEsc = nullptr;
    busy = false;
    ending = false;
    lockOptions(false);
    ui->btn_flash->setEnabled(true);
    // The options were held for the update; another ESC may have become active meanwhile, and the next update must
    // not run the program of the one just updated against it. A page being destroyed has no next update.
    if (!closing) {
        keepStatus = true;
        setOptionsByEscVersion();
        keepStatus = false;
    }
    emit updateRunningChanged(false);
}

void FirmwareUpdateWidget::dropEsc()
{
    if (esc)
        disconnect(esc, nullptr, this, nullptr);
    esc = nullptr;
    escTracked = false;
}

// ---------------------------------------------------------------------------------------------------------------
// Waiting for the ESC

void FirmwareUpdateWidget::waitEscResponse(qlonglong ms)
{
    // The count is never reset here: one left over from an earlier request makes the later waits run their time.
    if (pendingReplies == 0)
        return;
    // The page itself may go during the wait; the caller then touches nothing of it.
    const QPointer<FirmwareUpdateWidget> self(this);
    GuardedWait::until([self] { return !self || self->pendingReplies == 0; }, int(ms), &waitGate, esc.data());
}

void FirmwareUpdateWidget::pause(int ms)
{
    const QPointer<FirmwareUpdateWidget> self(this);
    GuardedWait::until([self] { return !self; }, ms, &waitGate, esc.data());
}

void FirmwareUpdateWidget::onEscCommStateKnown(bool conn)
{
    if (!esc)
        return;
    if (conn)
        commSettled = true;
    if (pendingReplies == 0)
        return;
    const int state = conn ? EscAnswering : EscUnknown;
    if (escState == state)
        return;
    escState = state;
    --pendingReplies;
}

void FirmwareUpdateWidget::onEscBootloader()
{
    if (!esc || pendingReplies == 0)
        return;
    escState = EscBooting;
    --pendingReplies;
}

void FirmwareUpdateWidget::onEscConnectedChanged(bool conn)
{
    if (!esc || pendingReplies == 0)
        return;
    escState = conn ? EscAnswering : EscDisconnected;
    --pendingReplies;
}

void FirmwareUpdateWidget::onEscCommandResponse(TxStateData txData)
{
    if (!esc || txData.type == DravikTypes::CmdTypeBinary || txData.status == DravikTypes::CmdDone)
        return;
    const int zero = txData.response.indexOf('\0');
    const QString reply = QString::fromUtf8(zero < 0 ? txData.response : txData.response.left(zero));
    setStatusMessage(tr("ESC Response: %1").arg(FlashTool::escaped(reply)), QStringLiteral("error"));
}
