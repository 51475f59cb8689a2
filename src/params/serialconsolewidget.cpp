#include "serialconsolewidget.h"

#include "dravik.h"
#include "dravikseriallink.h"
#include "escmanager.h"
#include "guardedwait.h"
#include "statuswidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcConsole, "kelmo.params.console")

// The ESC's own command words; shown as they are typed, so not translated.
const char* const commandList[] = {
    "arm",
    "beep <freq> <dur>",
    "binary",
    "bootloader",
    "config READ",
    "config WRITE",
    "config DEFAULT",
    "disarm",
    "duty <percent>",
    "help",
    "input PWM",
    "input UART",
    "input CAN",
    "mode OPEN_LOOP",
    "mode RPM",
    "mode THRUST",
    "mode SERVO",
    "play <clip_id>",
    "pos <degrees>",
    "rpm <target>",
    "serno",
    "set LIST",
    "set <param> <value>",
    "start",
    "status",
    "stop",
    "telemetry <Hz>",
    "telemetry 0",
    "telemetry 5",
    "telemetry 10",
    "version",
};

constexpr int historyLimit = 50;
constexpr int noOpWaitMs = 500;
constexpr int cliModeWaitMs = 300;
constexpr int modeSettleLimitMs = 2000;
constexpr int settleStepMs = 20;
constexpr char escapeByte = 0x1B;
// A tick shows pieces of this size until the backlog is gone, the byte bound is reached or the time is up.
constexpr int bytesPerPiece = 1024;
constexpr int maxBytesPerTick = 16 * 1024;
constexpr int tickBudgetMs = 20;
// Longer typed lines are the ESC's to refuse; the console keeps no more of them.
constexpr int maxTypedLine = 256;

// Shown before "start": once the motor runs from the console, other pages' traffic can cut the ESC off.
QString startWarning()
{
    const QString joint = QLatin1Char(' ') + QString(9, QLatin1Char('\t')) + QLatin1Char(' ');
    return QStringList{
        QStringLiteral("<p class=\"warning\">WARNING: Use ONLY this console interface while motor is running!"),
        QStringLiteral("Using other GUI functions may cause loss of communication with ESC while motor is still "
                       "active!"),
        QStringLiteral("Use the <i>telemetry &lt;Hz&gt;</i> command for telemetry data, NOT the separate "
                       "Telemetry screen of this program.</p><br />"),
        QStringLiteral("<span class=\"default\">&gt; </span>"),
    }
        .join(joint);
}

bool isBootloaderCommand(const QByteArray& line)
{
    return line.trimmed() == Dravik::encodeTextCommand(Dravik::TXT_BOOTLOADER).data.trimmed();
}

bool isSequenceByte(char b)
{
    return b == '1' || b == '2' || b == 'H' || b == 'J' || b == 'K' || b == '[';
}

// A closed combo box steps to another item, and reports it activated, on the wheel, on the arrow, Page, Home
// and End keys and on a typed letter. Picking from the command list sends a command to the ESC, so only a
// choice made in the open list may count; the keys that open the list (Space, F4, Alt+Down) still do.
bool changesClosedListItem(const QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return true;
    if (event->type() == QEvent::InputMethod)
        return !static_cast<const QInputMethodEvent*>(event)->commitString().isEmpty();
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
        return !(key->modifiers() & Qt::AltModifier);
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        // Any other key with a text picks an item by its first letters.
        return !key->text().isEmpty();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Form

void Ui_SerialConsoleWidget::setupUi(QWidget* SerialConsoleWidget)
{
    if (SerialConsoleWidget->objectName().isEmpty())
        SerialConsoleWidget->setObjectName(QStringLiteral("SerialConsoleWidget"));

    actionSend = new QAction(SerialConsoleWidget);
    actionSend->setObjectName(QStringLiteral("actionSend"));
    actionSend->setIcon(QIcon(QStringLiteral(":/icons/enter-key")));
    actionClear = new QAction(SerialConsoleWidget);
    actionClear->setObjectName(QStringLiteral("actionClear"));
    actionClear->setIcon(QIcon(QStringLiteral(":/icons/erase")));
    actionBinaryMode = new QAction(SerialConsoleWidget);
    actionBinaryMode->setObjectName(QStringLiteral("actionBinaryMode"));
    actionBinaryMode->setCheckable(true);
    actionBinaryMode->setIcon(QIcon(QStringLiteral(":/icons/binary")));

    verticalLayout_2 = new QVBoxLayout(SerialConsoleWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    widget = new QWidget(SerialConsoleWidget);
    widget->setObjectName(QStringLiteral("widget"));
    horizontalLayout_2 = new QHBoxLayout(widget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

    definedCommands = new QComboBox(widget);
    definedCommands->setObjectName(QStringLiteral("definedCommands"));
    definedCommands->setEditable(false);
    definedCommands->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    definedCommands->setMaxVisibleItems(40);
    // A wheel passing over the list must not take the focus from where the user types.
    definedCommands->setFocusPolicy(Qt::StrongFocus);
    definedCommands->addItem(QString());
    definedCommands->addItems(SerialConsoleWidget::predefinedCommands());
    definedCommands->setCurrentIndex(0);
    horizontalLayout_2->addWidget(definedCommands);

    cmdLine = new QComboBox(widget);
    cmdLine->setObjectName(QStringLiteral("cmdLine"));
    cmdLine->setEditable(true);
    cmdLine->setFixedWidth(450);
    cmdLine->setMaxVisibleItems(20);
    cmdLine->setMaxCount(historyLimit);
    cmdLine->setInsertPolicy(QComboBox::NoInsert);
    // No inline completion from the history: "st" and Enter must not become "start" and run the motor.
    cmdLine->setCompleter(nullptr);
    horizontalLayout_2->addWidget(cmdLine);

    btn_send = new QToolButton(widget);
    btn_send->setObjectName(QStringLiteral("btn_send"));
    btn_send->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btn_send->setIconSize(QSize(16, 16));
    btn_send->setAutoRaise(false);
    horizontalLayout_2->addWidget(btn_send);

    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    verticalLayout_2->addWidget(widget);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    console = new QPlainTextEdit(SerialConsoleWidget);
    console->setObjectName(QStringLiteral("console"));
    console->setUndoRedoEnabled(false);
    console->setReadOnly(false);
    console->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                     Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard | Qt::TextEditable);
    horizontalLayout->addWidget(console);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    btn_clear = new QToolButton(SerialConsoleWidget);
    btn_clear->setObjectName(QStringLiteral("btn_clear"));
    btn_clear->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btn_clear->setAutoRaise(true);
    verticalLayout->addWidget(btn_clear);
    btn_binaryMode = new QToolButton(SerialConsoleWidget);
    btn_binaryMode->setObjectName(QStringLiteral("btn_binaryMode"));
    btn_binaryMode->setCheckable(true);
    btn_binaryMode->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btn_binaryMode->setAutoRaise(true);
    verticalLayout->addWidget(btn_binaryMode);
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);
    horizontalLayout->addLayout(verticalLayout);

    verticalLayout_2->addLayout(horizontalLayout);

    retranslateUi(SerialConsoleWidget);
    QMetaObject::connectSlotsByName(SerialConsoleWidget);
}

void Ui_SerialConsoleWidget::retranslateUi(QWidget* SerialConsoleWidget)
{
    SerialConsoleWidget->setWindowTitle(tr("Serial Console"));

    actionSend->setText(tr("Send"));
    actionSend->setToolTip(
        tr("<html><head/><body><p>Press Enter key or this button to send the command.</p></body></html>"));
    actionClear->setText(tr("Clear"));
    actionClear->setToolTip(tr("<html><head/><body><p>Clear the console window. Shortcut is ALT-C</p></body></html>"));
    actionClear->setShortcut(QKeySequence(tr("Alt+C")));
    actionBinaryMode->setText(tr("Binary Mode"));
    actionBinaryMode->setToolTip(
        tr("<html><head/><body><p>Toggle binary data display mode. Normally only plain-text data is shown in the "
           "console window. In binary display mode, all incoming data is shown in hexadecimal format.  Only use "
           "this mode for special situations.</p></body></html>"));
    actionBinaryMode->setShortcut(QKeySequence(tr("Alt+B")));

    definedCommands->setItemText(0, tr("Select command..."));
    definedCommands->setToolTip(
        tr("<html><head/><body><p>This list contains most ESC commands. Select one to populate the command line on "
           "the right. If a command has no &lt;parameter(s)&gt; it will be sent automatically once you select it.  "
           "Some commands may not be available on all ESC versions.</p></body></html>"));
    cmdLine->setToolTip(
        tr("<html><head/><body><p>Enter a command and then press your Enter key (or the Send button to the right) "
           "to send the command to the ESC. Expand the list to see your command history and quickly re-send a "
           "command.</p></body></html>"));
    btn_send->setText(tr("Send"));
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

QStringList SerialConsoleWidget::predefinedCommands()
{
    QStringList out;
    for (const char* cmd : commandList)
        out << QString::fromLatin1(cmd);
    return out;
}

SerialConsoleWidget::SerialConsoleWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui_SerialConsoleWidget), escManager(EscManager::instance()), printTimer(new QTimer(this))
{
    ui->setupUi(this);
    loadStylesheet();

    ui->btn_send->setDefaultAction(ui->actionSend);
    ui->btn_clear->setDefaultAction(ui->actionClear);
    ui->btn_binaryMode->setDefaultAction(ui->actionBinaryMode);

    ui->console->installEventFilter(this);
    ui->definedCommands->installEventFilter(this);

    setMaxBlockCount(1000);
    setDataPrintFreq(10);

    connect(escManager, &EscManager::escCommReady, this, &SerialConsoleWidget::onEscCommReady);
    connect(escManager, &EscManager::activeEscChanged, this, &SerialConsoleWidget::onActiveEscChanged);
    connect(escManager, &EscManager::escAboutToDisconnect, this, &SerialConsoleWidget::onEscAboutToDisconnect);
    connect(escManager, &EscManager::escConnectionChanged, this, &SerialConsoleWidget::onEscConnectionChanged);
    // Queued: a send may wait with events flowing, in which a close of the window deletes the line edit, which
    // goes on after its signal.
    connect(ui->cmdLine->lineEdit(), &QLineEdit::returnPressed, this, &SerialConsoleWidget::sendCommand,
            Qt::QueuedConnection);
    connect(printTimer, &QTimer::timeout, this, &SerialConsoleWidget::processBytesReceived);
}

SerialConsoleWidget::~SerialConsoleWidget()
{
    // Closing the program: the ESCs disconnect after the pages are gone, with no page left to stop a motor
    // started from here. Queued now, for every ESC, before any of them waits for its queue to drain.
    if (escManager) {
        for (Dravik* esc : escManager->escList())
            onEscAboutToDisconnect(esc);
    }
    // Let go of the link before QObject's own teardown: that loses the slot object of a connection whose sender
    // is emitting from the link thread at that moment, an explicit disconnect does not.
    disconnectLink();
    rxBuffer.clear();
    // Children outlive the form object by a moment: no event may reach the filter through a dangling form.
    ui->console->removeEventFilter(this);
    delete ui;
    ui = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Properties

void SerialConsoleWidget::setMaxBlockCount(int count)
{
    if (count == maxBlockCount)
        return;
    maxBlockCount = count;
    ui->console->document()->setMaximumBlockCount(count);
    emit maxBlockCountChanged(count);
}

void SerialConsoleWidget::setDataPrintFreq(int ms)
{
    if (ms == dataPrintFreq)
        return;
    if (ms < 0) {
        qCWarning(lcConsole) << "print interval must not be negative:" << ms;
        return;
    }
    dataPrintFreq = ms;
    printTimer->setInterval(ms);
    emit dataPrintFreqChanged(ms);
}

void SerialConsoleWidget::setBinaryMode(bool on)
{
    if (on == binaryMode)
        return;
    binaryMode = on;
    binaryBlockBytes = 0;
    ui->actionBinaryMode->setChecked(on);
    if (link) {
        // The other signal delivers from now on; bytes taken under the old display are not shown in the new one.
        rxBuffer.clear();
        disconnectLink();
        connectLink();
    }
    emit binaryModeChanged(on);
}

// ---------------------------------------------------------------------------------------------------------------
// Link and ESC events

void SerialConsoleWidget::connectLink()
{
    if (!link)
        return;
    // Queued: the link emits from its own thread.
    if (binaryMode)
        connect(link.data(), &SerialLink::bytesReceived, this, &SerialConsoleWidget::onBytesReceived,
                Qt::UniqueConnection);
    else
        connect(link.data(), &DravikSerialLink::textBytesReceived, this, &SerialConsoleWidget::onBytesReceived,
                Qt::UniqueConnection);
}

void SerialConsoleWidget::disconnectLink()
{
    if (link)
        link->disconnect(this);
}

void SerialConsoleWidget::onActiveEscChanged(int oldId, int newId)
{
    disconnectLink();
    link = nullptr;
    // A line half typed to one ESC is no line of the next one.
    typedLine.clear();
    if (Dravik* old = escManager->getEsc(oldId))
        old->setIgnoreInput(false);
    if (Dravik* esc = escManager->getEsc(newId)) {
        link = esc->getLink();
        connectLink();
    }
}

void SerialConsoleWidget::onEscCommReady(Dravik* esc, bool rdy)
{
    if (!esc || esc != escManager->getActiveEsc())
        return;
    disconnectLink();
    link = nullptr;
    if (rdy && esc->getLink()) {
        link = esc->getLink();
        connectLink();
    }
}

void SerialConsoleWidget::onEscAboutToDisconnect(Dravik* esc)
{
    if (!esc)
        return;
    // The ESC object's stop, and the one repeat it sends when the user's half line spoilt the first, must reach
    // the ESC on lines of their own: from here until the ESC is connected again nothing typed or sent here
    // goes to it, keys typed earlier and not yet written included. Its line ends with that stop, or with the
    // next connection's test.
    const auto known =
        std::find_if(closingEscs.begin(), closingEscs.end(), [esc](const ClosingEsc& c) { return c.esc == esc; });
    if (known != closingEscs.end())
        known->linkClosed = false;
    else
        closingEscs.append({esc, false});
    if (esc == escManager->getActiveEsc()) {
        pendingKeys.clear();
        typedLine.clear();
    }
    // The ESC drains its queue before it closes: it needs its replies for that, the "stop" below included.
    esc->setIgnoreInput(false);
    esc->stopRunCli();
}

void SerialConsoleWidget::onEscConnectionChanged(Dravik* esc, bool connected)
{
    for (auto it = closingEscs.begin(); it != closingEscs.end();) {
        if (!it->esc || (connected && it->esc == esc && it->linkClosed)) {
            it = closingEscs.erase(it);
            continue;
        }
        if (!connected && it->esc == esc)
            it->linkClosed = true;
        ++it;
    }
}

bool SerialConsoleWidget::isClosing(const Dravik* esc) const
{
    if (!esc)
        return false;
    return std::any_of(closingEscs.cbegin(), closingEscs.cend(), [esc](const ClosingEsc& c) { return c.esc == esc; });
}

void SerialConsoleWidget::onBytesReceived(SerialLink* from, QByteArray data)
{
    // Signals already queued by a link we have left may still arrive: only the attached link counts.
    if (!link || from != static_cast<SerialLink*>(link.data()))
        return;
    if (!ui->console->isVisible())
        return;
    // A zero byte is never shown; the link delivers one byte per signal, but a longer block keeps its tail.
    for (char c : data) {
        if (c != '\0')
            rxBuffer.append(c);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Display

void SerialConsoleWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    printTimer->start();
}

void SerialConsoleWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    printTimer->stop();
    if (Dravik* esc = escManager->getActiveEsc())
        esc->setIgnoreInput(false);
}

void SerialConsoleWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && ui)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void SerialConsoleWidget::processBytesReceived()
{
    printTimer->stop();

    // Whole pieces rather than byte by byte with events in between: a byte at a time with the event loop run
    // after each fell far behind the line. The bound keeps the window responsive when the backlog is large;
    // what is left waits for the next tick, and nothing else can run in between.
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    while (taken < rxBuffer.size() && taken < maxBytesPerTick) {
        const int n = qMin(int(rxBuffer.size()) - taken, bytesPerPiece);
        showPiece(rxBuffer.constData() + taken, n);
        taken += n;
        if (clock.elapsed() >= tickBudgetMs)
            break;
    }
    // One move of the rest per tick, not one per byte.
    rxBuffer.remove(0, taken);

    if (isVisible())
        printTimer->start();
}

void SerialConsoleWidget::showPiece(const char* bytes, int size)
{
    // Runs of shown bytes go to the pane as one insertion; an escape sequence acts on the pane, so whatever
    // was gathered before it goes first.
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (binaryMode)
            insertBinaryRun(run);
        else
            insertTextRun(run);
        run.clear();
    };

    for (int i = 0; i < size; ++i) {
        const char b = bytes[i];
        if (escSeqActive) {
            flush();
            handleEscapeByte(b);
            continue;
        }
        const uchar u = uchar(b);
        if (binaryMode) {
            // Fixed blocks keep the document's block limit working: one endless line would never be trimmed.
            if (binaryBlockBytes == BinaryBytesPerBlock) {
                run += QLatin1Char('\n');
                binaryBlockBytes = 0;
            }
            run += QString::number(u, 16);
            if (u >= 0x20 && u <= 0x7E) {
                run += QLatin1Char('(');
                run += QLatin1Char(b);
                run += QLatin1Char(')');
            }
            run += QLatin1Char(' ');
            ++binaryBlockBytes;
        } else if (b == escapeByte) {
            flush();
            escSeqActive = true;
        } else if ((u >= 0x20 && u <= 0x7E) || (u >= 0x09 && u <= 0x0B)) {
            run += QLatin1Char(b);
        }
        // Everything else, carriage return included, is dropped.
    }
    flush();
}

void SerialConsoleWidget::handleEscapeByte(char b)
{
    if (isSequenceByte(b))
        escSeq.append(b);
    else
        escSeqActive = false; // the byte ends the sequence and is dropped

    QTextCursor cursor = ui->console->textCursor();
    bool matched = true;
    if (escSeq == "[J") {
        // Erase to the end of the screen.
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        ui->console->setTextCursor(cursor);
    } else if (escSeq == "[2J") {
        ui->console->clear();
        binaryBlockBytes = 0;
    } else if (escSeq == "[H") {
        cursor.movePosition(QTextCursor::Start);
        ui->console->setTextCursor(cursor);
    } else if (escSeq == "[K") {
        // Erase to the end of the line: the ESC's line, not the pane's wrapped row.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        ui->console->setTextCursor(cursor);
    } else {
        matched = false;
    }

    if (matched || escSeq.size() >= 4) {
        escSeqActive = false;
        escSeq.clear();
    } else if (!escSeqActive) {
        escSeq.clear();
    }
}

void SerialConsoleWidget::insertTextRun(const QString& run)
{
    // A terminal overwrites what follows the cursor, a character for a character (a selection the user made
    // goes first); at the end of the text this appends.
    QTextCursor cursor = ui->console->textCursor();
    int overwrite = run.size();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        --overwrite;
    }
    // Past the fixed length a line goes on in a new block, as a terminal wraps at its margin: the break takes
    // the place of a character too, so over older text it steps onto the next line.
    QString shown;
    shown.reserve(run.size() + run.size() / TextCharsPerBlock + 1);
    int column = cursor.positionInBlock();
    for (const QChar c : run) {
        if (c == QLatin1Char('\n')) {
            column = 0;
        } else {
            if (column >= TextCharsPerBlock) {
                shown += QLatin1Char('\n');
                ++overwrite;
                column = 0;
            }
            ++column;
        }
        shown += c;
    }
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, overwrite);
    cursor.insertText(shown);
    ui->console->setTextCursor(cursor);
    ui->console->ensureCursorVisible();
}

void SerialConsoleWidget::insertBinaryRun(const QString& run)
{
    QTextCursor cursor = ui->console->textCursor();
    cursor.insertText(run);
    ui->console->setTextCursor(cursor);
    ui->console->ensureCursorVisible();
}

void SerialConsoleWidget::loadStylesheet()
{
    QString css;
    QFile file(QStringLiteral(":/styles/default.css"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray content = file.readAll();
        const int zero = content.indexOf('\0');
        if (zero >= 0)
            content.truncate(zero);
        css = QString::fromUtf8(content);
        file.close();
    } else {
        qCWarning(lcConsole) << "style sheet not readable:" << file.errorString();
    }
    ui->console->document()->setDefaultStyleSheet(css);
}

// ---------------------------------------------------------------------------------------------------------------
// Sending

Dravik* SerialConsoleWidget::usableEsc(bool needReady) const
{
    Dravik* esc = escManager->getActiveEsc();
    if (!esc || !esc->isConnected() || !esc->getLink() || isClosing(esc))
        return nullptr;
    if (needReady && !esc->isCommReady())
        return nullptr;
    return esc;
}

void SerialConsoleWidget::reportError(const QString& text)
{
    if (StatusWidget* status = StatusWidget::instance())
        status->setStatusText(text, QStringLiteral("error"));
    else
        qCWarning(lcConsole).noquote() << text;
}

bool SerialConsoleWidget::waitMs(int ms)
{
    // False when the page went during the wait (or, never expected, a second wait was refused).
    return GuardedWait::pause(ms, &waitGate, this) == GuardedWait::TimedOut;
}

bool SerialConsoleWidget::switchToTextMode(Dravik* esc)
{
    QPointer<Dravik> guard(esc);
    // An earlier command line may have left the ESC object deaf; it must read the switch's acknowledgement.
    esc->setIgnoreInput(false);
    esc->setCliMode();
    if (!waitMs(cliModeWaitMs))
        return false;
    // The ESC acknowledges the switch and then tests the new mode with a no-op of its own. Ignoring its input
    // before that test is answered would cost it the test, and with it the mode, so on a slow machine wait
    // a little longer for it to settle.
    QElapsedTimer clock;
    clock.start();
    while (guard && clock.elapsed() < modeSettleLimitMs) {
        DravikSerialLink* l = guard->getLink();
        if (!l || isClosing(guard) || (l->isTextMode() && guard->pendingCommandCount() == 0))
            break;
        if (!waitMs(settleStepMs))
            return false;
    }
    return true;
}

void SerialConsoleWidget::sendCommand()
{
    if (waitGate.isWaiting()) {
        // The command line still holds the text the running send will write: a second one would double it.
        qCDebug(lcConsole) << "send ignored: the previous command is still being sent";
        return;
    }
    QPointer<Dravik> esc = usableEsc(false);
    // After a wait the ESC may have gone, lost its link or stopped being the active one.
    auto stillUsable = [&] { return esc && esc == usableEsc(false); };

    if (!esc) {
        reportError(tr("No valid ESC connection."));
        return;
    }
    if (!esc->isCommReady()) {
        // An earlier command line may have left the ESC object deaf; it must read the test's answer.
        esc->setIgnoreInput(false);
        esc->sendTextNoOp();
        if (!waitMs(noOpWaitMs))
            return;
        if (!stillUsable()) {
            reportError(tr("No valid ESC connection."));
            return;
        }
        if (!esc->isCommReady()) {
            reportError(tr("ESC communication error."));
            return;
        }
    }

    const QString cmd = ui->cmdLine->currentText();
    // The ESC ignores blanks around a command word, so a padded "start" runs the motor too: the ESC object
    // must send it, or it would not know to stop the motor on disconnecting.
    const QString word = cmd.trimmed();
    rxBuffer.clear();
    ui->console->moveCursor(QTextCursor::End);

    if (word == QLatin1String("start")) {
        ui->console->appendHtml(startWarning());
        ui->console->moveCursor(QTextCursor::End);
        ui->console->ensureCursorVisible();
    }

    if (!esc->getLink()->isTextMode()) {
        if (!switchToTextMode(esc))
            return;
        if (!stillUsable()) {
            reportError(tr("No valid ESC connection."));
            return;
        }
    }

    esc->setIgnoreInput(true);
    DravikSerialLink* out = esc->getLink();

    if (cmd.isEmpty()) {
        out->writeBytes("\n", 1);
    } else {
        if (word == QLatin1String("binary")) {
            esc->setIgnoreInput(false);
            esc->setBinMode();
        } else if (word == QLatin1String("start") || word == QLatin1String("stop")) {
            esc->setIgnoreInput(false);
            esc->toggleRunCli(word == QLatin1String("start"));
        } else {
            // One block: the ESC thread writes its own commands to the same link, and must not land mid-line.
            const QByteArray line = cmd.toLocal8Bit() + '\n';
            if (isBootloaderCommand(line))
                esc->expectBootloaderEntry();
            out->writeBytes(line.constData(), line.size());
        }
        ui->cmdLine->insertItem(0, cmd);
        ui->cmdLine->clearEditText();
    }

    // Hidden while we waited: hiding has already handed the input back, and it must stay so.
    if (!isVisible())
        esc->setIgnoreInput(false);
    if (!pendingKeys.isEmpty())
        writePendingKeys();
}

void SerialConsoleWidget::writePendingKeys()
{
    // Inside a wait of ours, its owner writes them once the wait is over, behind what it sends itself.
    if (pendingKeys.isEmpty() || waitGate.isWaiting())
        return;
    QPointer<Dravik> esc = usableEsc(true);
    if (!esc) {
        pendingKeys.clear();
        return;
    }
    if (!esc->getLink()->isTextMode()) {
        // Keys typed meanwhile are queued behind this one, so they reach the ESC in the order typed.
        if (!switchToTextMode(esc))
            return;
        if (!esc || esc != usableEsc(true)) {
            pendingKeys.clear();
            return;
        }
    }
    const QByteArray keys = pendingKeys;
    pendingKeys.clear();
    for (char k : keys)
        followTypedKey(esc, k);
    DravikSerialLink* out = esc->getLink();
    for (char k : keys)
        out->writeBytes(&k, 1);
}

void SerialConsoleWidget::followTypedKey(Dravik* esc, char key)
{
    const auto u = uchar(key);
    if (key == '\r' || key == '\n') {
        // What a typed line asks of the ESC is not known here, "start" among others. From its line end on the
        // ESC object counts the motor as started from the console, so that its own disconnect sends "stop",
        // also when no page is left to ask for it; a stop to a motor that does not run is harmless. Not so
        // once the ESC has restarted into its boot loader, which must see 0x7F first: the ESC object takes the
        // answer to a typed request and then sends nothing more; a refused request (the motor runs) keeps the
        // mark. Lines typed to the boot loader set no mark.
        const bool asksBootloader = isBootloaderCommand(typedLine);
        typedLine.clear();
        if (esc->isInBootloader())
            return;
        if (asksBootloader)
            esc->expectBootloaderEntry();
        else
            esc->setRunningCli(true);
    } else if (key == '\b' || u == 0x7F) {
        typedLine.chop(1);
    } else if (u >= 0x20 && u < 0x7F && typedLine.size() < maxTypedLine) {
        typedLine.append(key);
    }
}

bool SerialConsoleWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (ui && watched == ui->definedCommands)
        return changesClosedListItem(event);
    if (!ui || watched != ui->console || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return false;
    // Pressed on their own for the window's shortcuts as much as for a key: a zero byte of theirs would stand
    // in front of the next line the ESC reads, the program's own included, and spoil it.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        break;
    }

    // The pane itself never takes typed text: the key goes to the ESC, whose echo is what shows. None goes to an
    // ESC being disconnected, not even once a wait of ours is over: it would spoil the ESC object's stop.
    if (isClosing(escManager->getActiveEsc()) || (!waitGate.isWaiting() && !usableEsc(true)))
        return true;
    const QByteArray text = key->text().toLocal8Bit();
    pendingKeys.append(text.isEmpty() ? '\0' : text.at(0));
    // Written from a call of the page's own: a switch to text mode waits with events flowing, which inside the
    // key's delivery could see the window closed and the pane deleted under it. Keys pressed before that call
    // runs join the same write, in the order typed.
    if (!waitGate.isWaiting())
        QMetaObject::invokeMethod(this, &SerialConsoleWidget::writePendingKeys, Qt::QueuedConnection);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Form actions

void SerialConsoleWidget::on_actionSend_triggered()
{
    // Sent from a call of the page's own: the send may wait with events flowing, in which a close of the window
    // deletes the button that is still delivering its click. A press before that call has run is refused as one
    // during the send's waits is: it would write an empty line behind the command.
    if (sendQueued || waitGate.isWaiting()) {
        qCDebug(lcConsole) << "send ignored: the previous command is still being sent";
        return;
    }
    sendQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            sendQueued = false;
            sendCommand();
        },
        Qt::QueuedConnection);
}

void SerialConsoleWidget::on_actionClear_triggered()
{
    ui->console->clear();
    binaryBlockBytes = 0;
}

void SerialConsoleWidget::on_actionBinaryMode_triggered(bool checked)
{
    setBinaryMode(checked);
}

void SerialConsoleWidget::on_definedCommands_activated(const QString& arg1)
{
    if (ui->definedCommands->currentIndex() == 0)
        return;
    ui->cmdLine->setEditText(arg1);
    ui->cmdLine->setFocus();
    const int open = arg1.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        // The user types over the placeholders.
        int close = arg1.lastIndexOf(QLatin1Char('>'));
        if (close < open)
            close = arg1.size() - 1;
        ui->cmdLine->lineEdit()->setSelection(open, close - open + 1);
    } else {
        // Sent once the list's signal has returned: the send may wait with events flowing, in which a close of
        // the window deletes the list.
        QMetaObject::invokeMethod(this, &SerialConsoleWidget::sendCommand, Qt::QueuedConnection);
    }
    ui->definedCommands->setCurrentIndex(0);
}
