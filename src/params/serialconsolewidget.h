#ifndef SERIALCONSOLEWIDGET_H
#define SERIALCONSOLEWIDGET_H

#include "guardedwait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class Dravik;
class DravikSerialLink;
class EscManager;
class QAction;
class QComboBox;
class QHBoxLayout;
class QPlainTextEdit;
class QSpacerItem;
class QTimer;
class QToolButton;
class QVBoxLayout;
class SerialLink;

// The form of the serial console, built in code.
class Ui_SerialConsoleWidget
{
    // The form's texts belong to the console's translation context.
    Q_DECLARE_TR_FUNCTIONS(SerialConsoleWidget)

public:
    QAction* actionSend = nullptr;
    QAction* actionClear = nullptr;
    QAction* actionBinaryMode = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QComboBox* definedCommands = nullptr;
    QComboBox* cmdLine = nullptr;
    QToolButton* btn_send = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPlainTextEdit* console = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QToolButton* btn_clear = nullptr;
    QToolButton* btn_binaryMode = nullptr;
    QSpacerItem* verticalSpacer = nullptr;

    void setupUi(QWidget* SerialConsoleWidget);
    void retranslateUi(QWidget* SerialConsoleWidget);
};

// A terminal on the serial link of the active ESC. Command lines and key bytes go straight to the link,
// past the ESC object's queue, with the ESC object told to ignore its input meanwhile so it does not take
// the console's traffic for replies. The no-op, the switch to text mode, "binary", "start" and "stop" go
// through the ESC object instead. What comes back is shown as text (with a few VT100 sequences applied) or
// as a hexadecimal dump, fed by a timer rather than per received byte.
//
// Everything here runs on the GUI thread; received bytes arrive by queued signals from the link thread.
class SerialConsoleWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maxBlockCount READ getMaxBlockCount WRITE setMaxBlockCount NOTIFY maxBlockCountChanged)
    Q_PROPERTY(int dataPrintFreq READ getDataPrintFreq WRITE setDataPrintFreq NOTIFY dataPrintFreqChanged)
    Q_PROPERTY(bool binaryMode READ isBinaryMode WRITE setBinaryMode NOTIFY binaryModeChanged)

public:
    // The binary display starts a new block after this many bytes.
    static constexpr int BinaryBytesPerBlock = 16;
    // The text display breaks a line into a new block past this many characters, so the block limit applies
    // and showing a piece costs the same however long the ESC's line grows.
    static constexpr int TextCharsPerBlock = 1024;
    // The ESC's command lines the console offers in its list, in the list's order.
    static QStringList predefinedCommands();

    explicit SerialConsoleWidget(QWidget* parent = nullptr);
    ~SerialConsoleWidget() override;

    int getMaxBlockCount() const { return maxBlockCount; }
    int getDataPrintFreq() const { return dataPrintFreq; }
    bool isBinaryMode() const { return binaryMode; }

signals:
    void maxBlockCountChanged(int maxBlockCount);
    void dataPrintFreqChanged(int dataPrintFreq);
    void binaryModeChanged(bool binaryMode);

public slots:
    void setMaxBlockCount(int maxBlockCount);
    void setDataPrintFreq(int dataPrintFreq);
    void setBinaryMode(bool binaryMode);

protected slots:
    void sendCommand();
    void processBytesReceived();
    void onBytesReceived(SerialLink* link, QByteArray data);
    void disconnectLink();
    void connectLink();
    void onEscCommReady(Dravik* esc, bool rdy);
    void onActiveEscChanged(int oldId, int newId);
    void onEscAboutToDisconnect(Dravik* esc);
    void onEscConnectionChanged(Dravik* esc, bool connected);
    void loadStylesheet();

private slots:
    void on_actionSend_triggered();
    void on_actionClear_triggered();
    void on_actionBinaryMode_triggered(bool checked);
    void on_definedCommands_activated(const QString& arg1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The active ESC if it is connected, has a link, is not being disconnected and (when asked) is ready to talk.
    Dravik* usableEsc(bool needReady) const;
    // From its disconnect's announcement until it is connected again: nothing of the user's goes to it.
    bool isClosing(const Dravik* esc) const;
    void reportError(const QString& text);
    // Waits with events flowing (the ESC object's thread answers meanwhile); never spins. False if the
    // console was destroyed meanwhile.
    bool waitMs(int ms);
    // Asks the ESC to switch itself and the link to text mode and waits for it. False if the console is gone.
    bool switchToTextMode(Dravik* esc);
    // Writes the key bytes typed so far, switching the link to text mode first if needed. Called queued, never
    // inside a key's delivery.
    void writePendingKeys();
    // Keeps the text of the line being typed and, at its end, whether the ESC counts as run from the console.
    void followTypedKey(Dravik* esc, char key);
    void showPiece(const char* bytes, int size);
    void handleEscapeByte(char b);
    // One character per received byte.
    void insertTextRun(const QString& run);
    void insertBinaryRun(const QString& run);

    Ui_SerialConsoleWidget* ui;
    int maxBlockCount = 0;
    int dataPrintFreq = -1;
    // Guarded: the destructor still reaches it.
    QPointer<EscManager> escManager;
    QPointer<DravikSerialLink> link;
    QTimer* printTimer;
    QByteArray rxBuffer;
    bool escSeqActive = false;
    QByteArray escSeq;
    bool binaryMode = false;

    // Bytes in the pane's current binary block.
    int binaryBlockBytes = 0;

    // The waits run an event loop, so a tick, a key or a command can arrive inside another one.
    GuardedWait::Gate waitGate;
    // Send was pressed and its send has not run yet: a second press is refused.
    bool sendQueued = false;
    QByteArray pendingKeys;
    QByteArray typedLine;

    // ESCs whose disconnect has been announced, and whether their link has closed since: only a connection
    // after that ends the mark (one reported while the disconnect drains is older news).
    struct ClosingEsc {
        QPointer<Dravik> esc;
        bool linkClosed = false;
    };
    QVector<ClosingEsc> closingEscs;
};

#endif // SERIALCONSOLEWIDGET_H
