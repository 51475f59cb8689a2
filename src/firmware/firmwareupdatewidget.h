#ifndef FIRMWAREUPDATEWIDGET_H
#define FIRMWAREUPDATEWIDGET_H

#include "draviktypes.h"
#include "guardedwait.h"

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QWidget>

class Dravik;
class EscManager;
class FlashRunner;
class HelpBrowserDialog;
class QAbstractButton;
class QActionGroup;
class QEvent;

namespace Ui {
class FirmwareUpdateWidget;
}

// The firmware update page (stack index 4): sends the active ESC into its bootloader, removes its read-out
// protection when the user agrees, and runs and follows the flashing program, all reported in the page's own
// rich-text status view.
//
// An update runs on the GUI thread from the flash action's confirmation to flashFwEnd(); its procedure begins in a
// queued call once the press has been delivered, never under it. Every wait in it keeps events flowing
// and is bounded, so the ESC object's queued signals arrive meanwhile; that also means the ESC may be removed
// under the update, which is why it is tracked and looked at after every wait, and that the window may close
// and destroy the page: its destructor then ends the update, and each wait returns without touching the page
// again. Every end of the update closes a flashing program that still runs. What the checks accepted (file,
// method, mode, port, verification) is taken once and used for the whole update; the controls that choose them
// are disabled until it ends, when method and mode follow the active ESC again. The file is checked again right
// before the flashing program runs.
class FirmwareUpdateWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString firmwareFile READ firmwareFile WRITE setFirmwareFile NOTIFY firmwareFileChanged)
    Q_PROPERTY(int flashMethod READ flashMethod WRITE setFlashMethod NOTIFY flashMethodChanged)

public:
    // What the procedure has last heard from the ESC (there is no 1).
    enum EscState {
        EscUnknown = 0,
        EscAnswering = 2,
        EscBooting = 3,
        EscDisconnected = 4,
        EscLocked = 5,
        EscErased = 6,
    };

    explicit FirmwareUpdateWidget(QWidget* parent = nullptr);
    ~FirmwareUpdateWidget() override;

    QString firmwareFile() const;
    int flashMethod() const { return flashMethodId; }
    // 0 automatic (through the active ESC), 1 manual (the ESC already in its bootloader).
    int updateMode() const;
    // The active ESC's port, else the one selected in the connection panel.
    QString portName() const;
    QString flashToolPath() const;
    bool isBusy() const { return busy; }

signals:
    void firmwareFileChanged(QString firmwareFile);
    void flashMethodChanged(int flashMethod);
    // An update began (from the confirmation on) or ended; the window keeps the update's port to it meanwhile.
    void updateRunningChanged(bool running);

public slots:
    void setFirmwareFile(QString firmwareFile);
    void setFlashMethod(int flashMethod);
    void loadSettings();
    void writeSettings();
    void setStatusMessage(QString msg, QString lvl = QStringLiteral("default"), bool cls = false, bool append = false);
    bool escLinkIdCheck();
    int setModeByEscVersion();
    void setOptionsByEscVersion();
    void onEscVersionChanged(Dravik* esc);
    void onActiveEscChanged(int oldId, int newId);

    void on_actionSelectFile_triggered();
    void on_actionSetSoftwareMode_toggled(bool checked);
    void on_buttonGroup_method_buttonClicked(QAbstractButton* button);
    void on_actionHelp_triggered();
    void on_actionFlash_triggered();

    void flashFwStart();
    bool requestBootloaderMode();
    bool testFirmwareLock();
    bool testBootloaderMode();
    void flashFwCommand();
    void flashFwEnd(bool ok = false);
    void waitEscResponse(qlonglong ms);

    void onEscCommStateKnown(bool conn);
    void onEscBootloader();
    void onEscConnectedChanged(bool conn);
    void onEscCommandResponse(TxStateData txData);

    void extProcessStdErr(const QString& html);
    void extProcessExit(int exitcode, QProcess::ExitStatus exitstat);
    void extProcessError(QProcess::ProcessError err);
    void flashFwTimeout();

protected:
    void changeEvent(QEvent* e) override;

private:
    // The confirmed update, begun once the press that confirmed it has been delivered.
    void startConfirmedUpdate();
    // A pause that keeps events flowing, whatever arrives meanwhile (the page going ends it).
    void pause(int ms);
    // Why the firmware file cannot be flashed (missing, not a regular file, unreadable, empty); empty when it can.
    QString fileRefusal(const QString& file) const;
    // A warning box with Yes (the default) and Cancel; its answer, or QDialog::Rejected when the page went.
    int ask(const QString& title, const QString& text);
    // The ESC of the update was removed by someone else while the update still needed it.
    bool escLost() const { return escTracked && esc.isNull(); }
    // Ends an update whose ESC went away during the preparation.
    void endEscLost();
    // After a wait: the procedure ends here when the page has gone (its destructor ended the update) or its ESC
    // has (reported here).
    static bool stopsHere(const QPointer<FirmwareUpdateWidget>& self);
    // The failure report by what was last heard from the ESC, then the end.
    void endFailed();
    void dropEsc();
    // Disables (or enables again) what chooses the file, the mode and the method.
    void lockOptions(bool locked);
    static bool isEscOwnUsbPort(const Dravik* esc);

    Ui::FirmwareUpdateWidget* ui;
    EscManager* escManager;
    QActionGroup* modeGroup;
    QPointer<HelpBrowserDialog> helpDialog;
    FlashRunner* flashRunner;

    QString firmwareFileCopy;
    int flashMethodId = 2;

    // The update under way.
    QPointer<Dravik> esc;
    bool escTracked = false; // the update works on an ESC that the page has not let go of itself
    bool busy = false;
    bool ending = false;
    bool closing = false;        // the page is being destroyed
    bool successPending = false; // the flash run succeeded and its end is queued or under way
    bool flashing = false;       // the flash run of this update was started and has not ended
    bool keepStatus = false;     // the options follow the active ESC at an update's end: its report stays
    quint32 pendingReplies = 0;
    int escState = EscUnknown;
    bool commSettled = false; // the handshake answered since the forced connection
    QPointer<Dravik> runEsc;
    bool runAutomatic = true;
    QString runFile;
    QString runPort;
    int runMethod = 2;
    bool runVerify = true;
    GuardedWait::Gate waitGate;
};

#endif // FIRMWAREUPDATEWIDGET_H
