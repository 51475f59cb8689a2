// The serial console: how received bytes are rendered (text with its escape sequences, binary dump), and
// the console against a simulated ESC over a pseudo-terminal, attached through the ESC manager the way the
// program attaches it.
#include "dravik.h"
#include "dravikseriallink.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "escrig.h"
#include "serialconsolewidget.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"
#include "textbrowser.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

// Reaches the print tick, so a test decides where one tick ends and the next begins.
class ConsoleProbe : public SerialConsoleWidget
{
public:
    using SerialConsoleWidget::processBytesReceived;
};

QStringList sentLines(const SimulatedEsc& sim)
{
    QStringList out;
    for (const SimTextLine& l : sim.receivedLines())
        out << l.text;
    return out;
}

// A wait for helpers that report instead of failing the test themselves.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

} // namespace

class TestSerialConsoleWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rendering_data();
    void rendering();
    void binaryDisplayKeepsBlockLimit();
    void longLineKeepsBlockLimit();
    void clearingAndSwitchingDisplay();
    void withoutEscNothingIsSent();
    void commandLineAndReply();
    void sendButtonSendsOnce_data();
    void sendButtonSendsOnce();
    void hidingHandsInputBack();
    void commandLineInterruptsListRead();
    void connectionTestHearsItsAnswer();
    void historyKeepsFifty();
    void typedLineIsNotCompletedFromHistory();
    void startWarnsAndGoesThroughEsc();
    void binaryDisplayOfReply();
    void predefinedCommands();
    void closedCommandListSendsNothing_data();
    void closedCommandListSendsNothing();
    void keysGoStraightToEsc();
    void keysWithoutText_data();
    void keysWithoutText();
    void keyDeliveryNeverWaits();
    void typedLineWithEnterRuns();
    void changingActiveEscDetaches();
    void disconnectStopsMotorRunFromConsole();
    void nothingOfTheUsersGoesWhileDisconnecting_data();
    void nothingOfTheUsersGoesWhileDisconnecting();
    void paddedStartIsStillTheMotorCommand_data();
    void paddedStartIsStillTheMotorCommand();
    void startTypedIntoThePaneIsStopped_data();
    void startTypedIntoThePaneIsStopped();
    void bootloaderFromTheConsole_data();
    void bootloaderFromTheConsole();
    void closingWhileTheLinkDeliversLeavesNothing();

private:
    DravikSerialLink* attachIdleLink();
    void feed(DravikSerialLink* link, const QByteArray& bytes);
    // Ticks until `bytes` received bytes are surely shown: every tick shows at least one piece.
    void drain(int bytes);
    // A simulated ESC connected through the manager and made active; false if it never became ready.
    bool attachSim();
    // Switches the link through the ESC object, so no mode switch shows up in what follows.
    bool switchLinkMode(bool text);
    void typeCommand(const QString& cmd);
    // Types a line into the pane key by key, "\b" as Backspace, and ends it with Enter.
    void typeIntoPane(const QString& line);
    // Opens the command list and picks a row in it, by a click or by Enter.
    void pickFromOpenList(int row, bool byClick);

    QPlainTextEdit* pane() const { return console->findChild<QPlainTextEdit*>(QStringLiteral("console")); }
    QComboBox* cmdLine() const { return console->findChild<QComboBox*>(QStringLiteral("cmdLine")); }
    QComboBox* definedCommands() const { return console->findChild<QComboBox*>(QStringLiteral("definedCommands")); }

    EscManager* mgr = nullptr;
    QWidget* statusHolder = nullptr;
    std::unique_ptr<ConsoleProbe> console;
    std::unique_ptr<SimulatedEsc> sim;
    Dravik* esc = nullptr;
};

void TestSerialConsoleWidget::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    statusHolder = new QWidget;
    QVERIFY(StatusWidget::instance(statusHolder));
    mgr = EscManager::instance();
}

void TestSerialConsoleWidget::init()
{
    console.reset(new ConsoleProbe);
    console->resize(900, 500);
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
}

void TestSerialConsoleWidget::cleanup()
{
    for (Dravik* e : mgr->escList())
        mgr->removeEsc(e);
    esc = nullptr;
    console.reset();
    sim.reset();
    testsupport::flushDeferredDeletes();
}

void TestSerialConsoleWidget::cleanupTestCase()
{
    delete statusHolder;
}

bool TestSerialConsoleWidget::attachSim()
{
    sim.reset(new SimulatedEsc);
    if (!sim->start())
        return false;
    auto* link = new DravikSerialLink;
    link->setPortName(sim->portName());
    QSignalSpy ready(mgr, &EscManager::escCommReady);
    if (!mgr->connectEscLink(link, 0))
        return false;
    esc = mgr->escList().last();
    mgr->setActiveEsc(esc);
    // The console hears of the readiness through the manager's relay, as the spy does.
    return waitFor([&] { return !ready.isEmpty(); }, 10000) && esc->isCommReady();
}

bool TestSerialConsoleWidget::switchLinkMode(bool text)
{
    if (esc->getLink()->isTextMode() == text)
        return true;
    // After a switch the ESC object tests the new mode with a no-op; done when that test is answered.
    QSignalSpy tested(esc, &Dravik::commStateIsKnown);
    if (text)
        esc->setCliMode();
    else
        esc->setBinMode();
    return waitFor([&] { return tested.contains(QVariantList{true}) && esc->pendingCommandCount() == 0; }, 8000) &&
           esc->getLink()->isTextMode() == text;
}

void TestSerialConsoleWidget::typeCommand(const QString& cmd)
{
    cmdLine()->setEditText(cmd);
    // To the combo box, as the keyboard delivers it: the line edit is its focus proxy's target.
    QTest::keyClick(cmdLine(), Qt::Key_Return);
    // Enter reaches the send through a queued call: delivered here, as the event loop delivers it before the
    // user's next key.
    QCoreApplication::sendPostedEvents(console.get(), QEvent::MetaCall);
}

void TestSerialConsoleWidget::typeIntoPane(const QString& line)
{
    for (QChar c : line) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(pane(), Qt::Key_Backspace);
        else
            QTest::keyClicks(pane(), QString(c));
    }
    QTest::keyClick(pane(), Qt::Key_Return);
}

void TestSerialConsoleWidget::pickFromOpenList(int row, bool byClick)
{
    QComboBox* list = definedCommands();
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex index = list->model()->index(row, 0);
    view->scrollTo(index);
    if (byClick) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    } else {
        view->setCurrentIndex(index);
        QTest::keyClick(view, Qt::Key_Return);
    }
    QTRY_VERIFY(!view->isVisible());
}

// ---------------------------------------------------------------------------------------------------------------

void TestSerialConsoleWidget::rendering_data()
{
    QTest::addColumn<QList<QByteArray>>("ticks"); // the bytes received before each tick
    QTest::addColumn<int>("binaryFromTick");      // binary display from this tick on; -1 never
    QTest::addColumn<QString>("shown");

    using L = QList<QByteArray>;
    QTest::newRow("home then overwrite") << L{"abc\x1b[HX"} << -1 << "Xbc";
    QTest::newRow("erase display") << L{"abc\ndef\x1b[2Jx"} << -1 << "x";
    QTest::newRow("erase to end of line") << L{"abc\ndef\x1b[H\x1b[K"} << -1 << "\ndef";
    QTest::newRow("overwrite runs across a line end") << L{"abc\ndef\x1b[HXYZWV"} << -1 << "XYZWVef";
    QTest::newRow("erase to end of screen") << L{"abc\ndef\x1b[Hx\x1b[J"} << -1 << "x";
    QTest::newRow("four bytes without match dropped") << L{"ab\x1b[1JHz"} << -1 << "abz";
    QTest::newRow("other byte ends sequence") << L{"\x1b"
                                                   "Ab"}
                                              << -1 << "b";
    QTest::newRow("sequence split between ticks") << L{"abcdef\x1b[Hxy\x1b[", "K!"} << -1 << "xy!";
    QTest::newRow("sequence finishes under binary display") << L{"ab\x1b[", "Hz"} << 1 << "7a(z) ab";
    QTest::newRow("carriage return dropped") << L{"line\r\nnext"} << -1 << "line\nnext";
    QTest::newRow("tab kept, other controls dropped") << L{"a\tb\x07\x7f\xe9\x80"
                                                           "c"}
                                                      << -1 << "a\tbc";
    QTest::newRow("text NUL never shown") << L{QByteArray("a\0b", 3)} << -1 << "ab";
    QTest::newRow("binary printable, other, NUL") << L{QByteArray("\x00\x41\xff", 3)} << 0 << "41(A) ff ";
    QTest::newRow("binary line feed and ESC") << L{"\n\x1b"
                                                   "A"}
                                              << 0 << "a 1b 41(A) ";
    QTest::newRow("binary appends after text") << L{"ok", "~"} << 1 << "ok7e(~) ";
    QTest::newRow("binary sixteen bytes to a line") << L{"0123456789abcdefgh"} << 0
                                                    << "30(0) 31(1) 32(2) 33(3) 34(4) 35(5) 36(6) 37(7) 38(8) 39(9) "
                                                       "61(a) 62(b) 63(c) 64(d) 65(e) 66(f) \n67(g) 68(h) ";
    // A long burst is shown in pieces; a sequence that straddles two of them, wherever they are cut, still
    // homes the cursor, so every "ab" lands on the first two characters.
    QByteArray burst;
    for (int i = 0; i < 3000; ++i)
        burst += "\x1b[Hab";
    QTest::newRow("sequences across pieces of a burst") << L{"xyz" + burst} << -1 << "abz";

    // A line longer than a display block goes on in the next; the erase to end of line acts on the block the
    // cursor is in, and text written over older lines steps from one onto the next.
    const int width = SerialConsoleWidget::TextCharsPerBlock;
    const QByteArray a(width, 'a');
    const QString wa(width, QLatin1Char('a'));
    QTest::newRow("long line broken into blocks")
        << L{QByteArray(2 * width + 5, 'x')} << -1
        << QString(width, QLatin1Char('x')) + "\n" + QString(width, QLatin1Char('x')) + "\nxxxxx";
    QTest::newRow("long line across ticks") << L{a.left(width - 2), "aaaa", "a\r\n"} << -1 << wa + "\naaa\n";
    QTest::newRow("line feed at the block's length") << L{a + "\nb"} << -1 << wa + "\nb";
    QTest::newRow("erase to end of line in the first block") << L{a + "bcd\x1b[H\x1b[K"} << -1 << "\nbcd";
    QTest::newRow("erase to end of line in the second block")
        << L{a + "bcdef\x1b[H" + a + "b\x1b[K"} << -1 << wa + "\nb";
    QTest::newRow("overwrite steps onto the next line")
        << L{a + "\nbbb\x1b[H" + QByteArray(width + 2, 'c')} << -1 << QString(width, QLatin1Char('c')) + "\nccb";
}

DravikSerialLink* TestSerialConsoleWidget::attachIdleLink()
{
    // An ESC with a link that never opens: the test plays the link thread.
    Dravik* e = mgr->addEsc();
    auto* link = new DravikSerialLink;
    e->setLink(link);
    mgr->setActiveEsc(e);
    return link;
}

void TestSerialConsoleWidget::feed(DravikSerialLink* link, const QByteArray& bytes)
{
    // One byte per signal, on both signals, as the link does while in text mode.
    for (char c : bytes) {
        const QByteArray one(1, c);
        emit link->bytesReceived(link, one);
        emit link->textBytesReceived(link, one);
    }
}

void TestSerialConsoleWidget::drain(int bytes)
{
    for (int i = 0; i <= bytes; i += 64)
        console->processBytesReceived();
}

void TestSerialConsoleWidget::rendering()
{
    QFETCH(QList<QByteArray>, ticks);
    QFETCH(int, binaryFromTick);
    QFETCH(QString, shown);

    DravikSerialLink* link = attachIdleLink();
    for (int t = 0; t < ticks.size(); ++t) {
        if (t == binaryFromTick)
            console->setBinaryMode(true);
        feed(link, ticks.at(t));
        drain(ticks.at(t).size());
    }
    QCOMPARE(pane()->toPlainText(), shown);
}

void TestSerialConsoleWidget::binaryDisplayKeepsBlockLimit()
{
    DravikSerialLink* link = attachIdleLink();
    console->setBinaryMode(true);
    // Every byte value, zero included, in the blocks the link thread delivers when it falls behind.
    QByteArray bytes;
    for (int i = 0; i < 50000; ++i)
        bytes += char(i * 7 % 256);
    for (int at = 0; at < bytes.size(); at += 1000)
        emit link->bytesReceived(link, bytes.mid(at, 1000));
    drain(bytes.size());

    // The bytes shown, as hexadecimal entries, computed apart from the console.
    QStringList entries;
    for (char c : bytes) {
        const uchar u = uchar(c);
        if (u == 0)
            continue;
        QString e = QString::number(u, 16);
        if (u >= 0x20 && u <= 0x7E)
            e += QLatin1Char('(') + QChar(u) + QLatin1Char(')');
        entries << e;
    }
    QTextDocument* doc = pane()->document();
    QCOMPARE(doc->blockCount(), 1000);
    const int full = SerialConsoleWidget::BinaryBytesPerBlock;
    const int inLast = entries.size() % full ? entries.size() % full : full;
    // The newest lines are kept, the oldest dropped; each line holds a fixed number of bytes.
    int end = entries.size();
    QTextBlock block = doc->lastBlock();
    for (int n = inLast; block.isValid(); n = full, block = block.previous()) {
        const QString expected = entries.mid(end - n, n).join(QLatin1Char(' ')) + QLatin1Char(' ');
        QCOMPARE(block.text(), expected);
        end -= n;
    }
}

// A device that ends its lines with a carriage return alone sends one endless line: broken into blocks, it is
// trimmed like any other text, and a piece costs the same at its end as at its start.
void TestSerialConsoleWidget::longLineKeepsBlockLimit()
{
    DravikSerialLink* link = attachIdleLink();
    console->setMaxBlockCount(100);
    QByteArray bytes;
    for (int n = 0; bytes.size() < 200000; ++n)
        bytes += "row " + QByteArray::number(n) + " rpm 12345 volts 16.20\r";
    for (int at = 0; at < bytes.size(); at += 1000)
        emit link->textBytesReceived(link, bytes.mid(at, 1000));
    drain(bytes.size());

    // The newest blocks of the line, computed apart from the console.
    const QString line = QString::fromLatin1(bytes).remove(QLatin1Char('\r'));
    const int width = SerialConsoleWidget::TextCharsPerBlock;
    QStringList blocks;
    for (int at = 0; at < line.size(); at += width)
        blocks << line.mid(at, width);
    QVERIFY(blocks.size() > 100);
    QTextDocument* doc = pane()->document();
    QCOMPARE(doc->blockCount(), 100);
    QCOMPARE(pane()->toPlainText(), blocks.mid(blocks.size() - 100).join(QLatin1Char('\n')));
}

void TestSerialConsoleWidget::clearingAndSwitchingDisplay()
{
    DravikSerialLink* link = attachIdleLink();

    // Alt+C empties the pane only: a sequence under way goes on with the next tick.
    feed(link, "abc\x1b[");
    console->processBytesReceived();
    QCOMPARE(pane()->toPlainText(), QStringLiteral("abc"));
    pane()->setFocus();
    QTest::keyClick(pane(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(pane()->toPlainText(), QString());
    feed(link, "Hx");
    console->processBytesReceived();
    QCOMPARE(pane()->toPlainText(), QStringLiteral("x"));

    // Bytes received but not yet shown are dropped when the display mode changes.
    feed(link, "lost");
    console->setBinaryMode(true);
    QVERIFY(console->findChild<QAction*>(QStringLiteral("actionBinaryMode"))->isChecked());
    console->processBytesReceived();
    QCOMPARE(pane()->toPlainText(), QStringLiteral("x"));
    feed(link, "!");
    console->processBytesReceived();
    QCOMPARE(pane()->toPlainText(), QStringLiteral("x21(!) "));
}

void TestSerialConsoleWidget::withoutEscNothingIsSent()
{
    typeCommand(QStringLiteral("version"));
    QCOMPARE(StatusWidget::instance()->getText(), QStringLiteral("No valid ESC connection."));
    QCOMPARE(cmdLine()->currentText(), QStringLiteral("version"));
    QCOMPARE(cmdLine()->count(), 0);

    // An ESC that never answers: the console tries the no-op once more, then gives up.
    sim.reset(new SimulatedEsc);
    sim->setSilent(true);
    QVERIFY(sim->start());
    auto* link = new DravikSerialLink;
    link->setPortName(sim->portName());
    QVERIFY(mgr->connectEscLink(link, 0));
    esc = mgr->escList().last();
    mgr->setActiveEsc(esc);
    QTRY_VERIFY_WITH_TIMEOUT(esc->isConnected(), 5000);
    QVERIFY(!esc->isCommReady());
    sim->clearRecord();
    typeCommand(QStringLiteral("version"));
    QCOMPARE(StatusWidget::instance()->getText(), QStringLiteral("ESC communication error."));
    QVERIFY(!sentLines(*sim).contains(QStringLiteral("version")));
    QCOMPARE(cmdLine()->count(), 0);
}

void TestSerialConsoleWidget::commandLineAndReply()
{
    QVERIFY(attachSim());
    QCOMPARE(esc->getFwVerMaj(), -1); // nobody asked yet

    // A link in binary mode is switched to text first, through the ESC object, which keeps its connection.
    QVERIFY(switchLinkMode(false));
    // Bytes received but not yet shown when a command goes out are dropped.
    emit esc->getLink()->textBytesReceived(esc->getLink(), QByteArray("stale"));
    typeCommand(QStringLiteral("version"));
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("Dravik ver 3.2.5\n> \n")), 10000);
    QCOMPARE(sentLines(*sim).last(), QStringLiteral("version"));
    QVERIFY(!pane()->toPlainText().contains(QStringLiteral("stale")));
    QCOMPARE(cmdLine()->count(), 1);
    QCOMPARE(cmdLine()->itemText(0), QStringLiteral("version"));
    QCOMPARE(cmdLine()->currentText(), QString());
    // The reply was the console's: the ESC object neither parsed it nor took it for one of its own.
    QVERIFY(esc->isIgnoringInput());
    QCOMPARE(esc->getFwVerMaj(), -1);
    QVERIFY(esc->isCommReady());
    QVERIFY(esc->getLink()->isTextMode());

    // An empty line is a bare line feed and leaves no trace in the history.
    QVERIFY(esc->getLink()->isTextMode());
    sim->clearRecord();
    pane()->clear();
    typeCommand(QString());
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText(), QStringLiteral("> \n"), 10000);
    QCOMPARE(sim->receivedBytes(), QByteArray("\n"));
    QCOMPARE(cmdLine()->count(), 1);
}

void TestSerialConsoleWidget::sendButtonSendsOnce_data()
{
    // What the send has to wait for first, if anything: the switch of the link to text mode, or the ESC's answer
    // to a no-op.
    QTest::addColumn<QString>("state");
    QTest::newRow("ready, text mode") << QStringLiteral("text");
    QTest::newRow("link in binary mode") << QStringLiteral("binary");
    QTest::newRow("ESC not ready") << QStringLiteral("not ready");
}

// Send is a tool button: a wait inside its click could see the window closed and the button deleted under Qt's
// own dispatch. The send goes after the click has been delivered, and a second click before it has run sends
// neither the line again nor an empty one.
void TestSerialConsoleWidget::sendButtonSendsOnce()
{
    QFETCH(QString, state);
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(state != QLatin1String("binary")));
    if (state == QLatin1String("not ready")) {
        // A refused switch of mode leaves the ESC object not ready.
        sim->setRefusedTextCommands({QStringLiteral("binary")});
        esc->setBinMode();
        QTRY_VERIFY_WITH_TIMEOUT(!esc->isCommReady(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 8000);
        sim->setRefusedTextCommands({});
    }
    sim->clearRecord();
    pane()->clear();
    cmdLine()->setEditText(QStringLiteral("version"));
    auto* send = console->findChild<QToolButton*>(QStringLiteral("btn_send"));
    QVERIFY(send);
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("Dravik ver 3.2.5")), 10000);
    // Whatever a second send would write goes before this line.
    typeCommand(QStringLiteral("serno"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("serno")), 10000);
    const QStringList lines = sentLines(*sim);
    QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("version"))),
             (QStringList{QStringLiteral("version"), QStringLiteral("serno")}));
    QCOMPARE(cmdLine()->count(), 2);
    QCOMPARE(cmdLine()->itemText(1), QStringLiteral("version"));
}

void TestSerialConsoleWidget::hidingHandsInputBack()
{
    QVERIFY(attachSim());
    typeCommand(QStringLiteral("serno"));
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("S/N: ")), 10000);
    QVERIFY(esc->isIgnoringInput());

    console->hide();
    QVERIFY(!esc->isIgnoringInput());
    // The ESC object gets its replies again; the hidden console buffers none of them.
    esc->requestEscVersion();
    QTRY_COMPARE_WITH_TIMEOUT(esc->getFwVerMaj(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 5000);

    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    QTest::qWait(300);
    QVERIFY(!pane()->toPlainText().contains(QStringLiteral("Dravik ver")));
}

// Load Current, then a command line while the ESC is still answering it: the list's reply goes to the console,
// and the read must not vanish without a word; once the console hands the input back, a read works again.
void TestSerialConsoleWidget::commandLineInterruptsListRead()
{
    EscConfigWidget editor;
    QVERIFY(attachSim());
    QTextBrowser* log = StatusWidget::instance()->textBrowser();
    auto count = [log](const QString& text) { return log->toPlainText().count(text); };
    const QString loaded = QStringLiteral("Loaded active configuration parameter values");
    const QString interrupted =
        QStringLiteral("Command %1 interrupted: the console has the ESC's input.").arg(int(Dravik::TXT_SET_LIST));
    // The page reads the list as the ESC becomes ready.
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 10000);
    const int loadedBefore = count(loaded);
    QVERIFY(loadedBefore > 0);
    auto* loadCurrent = editor.findChild<QAbstractButton*>(QStringLiteral("btn_read"));
    QVERIFY(loadCurrent && loadCurrent->isEnabled());
    QVERIFY(switchLinkMode(true));

    sim->setReplyDelayMs(1000);
    sim->clearRecord();
    loadCurrent->click();
    QVERIFY(QTest::qWaitFor([&] { return sentLines(*sim).contains(QStringLiteral("set list")); }, 8000));
    typeCommand(QStringLiteral("version"));
    QTRY_VERIFY_WITH_TIMEOUT(count(loaded) > loadedBefore || count(interrupted) > 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 10000);
    QVERIFY(pane()->toPlainText().contains(QStringLiteral("Dravik ver 3.2.5")));

    console->hide(); // to the editor page
    const int loadedNow = count(loaded);
    loadCurrent->click();
    QTRY_COMPARE_WITH_TIMEOUT(count(loaded), loadedNow + 1, 20000);
}

// An ESC not ready to talk is tested with a no-op first, even when an earlier command line left the ESC object
// ignoring its input: the test reads its answer, and the line goes out.
void TestSerialConsoleWidget::connectionTestHearsItsAnswer()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    // A refused switch of mode leaves the ESC object not ready.
    sim->setRefusedTextCommands({QStringLiteral("binary")});
    esc->setBinMode();
    QTRY_VERIFY_WITH_TIMEOUT(!esc->isCommReady(), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 8000);
    esc->setIgnoreInput(true); // as an earlier command line leaves it
    const QString logBefore = StatusWidget::instance()->textBrowser()->toPlainText();
    sim->clearRecord();

    typeCommand(QStringLiteral("version"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("version")), 10000);
    QVERIFY(esc->isCommReady());
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("Dravik ver 3.2.5")), 10000);
    QCOMPARE(StatusWidget::instance()->textBrowser()->toPlainText(), logBefore);
}

void TestSerialConsoleWidget::historyKeepsFifty()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    for (int i = 1; i <= 51; ++i)
        typeCommand(QStringLiteral("cmd%1").arg(i));
    typeCommand(QStringLiteral("cmd51")); // a repeat is a new entry
    QTRY_COMPARE_WITH_TIMEOUT(sentLines(*sim).count(QStringLiteral("cmd51")), 2, 10000);

    QCOMPARE(cmdLine()->count(), 50);
    QCOMPARE(cmdLine()->itemText(0), QStringLiteral("cmd51"));
    QCOMPARE(cmdLine()->itemText(1), QStringLiteral("cmd51"));
    QCOMPARE(cmdLine()->itemText(2), QStringLiteral("cmd50"));
    QCOMPARE(cmdLine()->itemText(49), QStringLiteral("cmd3"));
    QCOMPARE(cmdLine()->currentText(), QString());
    // Every line went out whole and in order.
    QStringList expected;
    for (int i = 1; i <= 51; ++i)
        expected << QStringLiteral("cmd%1").arg(i);
    expected << QStringLiteral("cmd51");
    QCOMPARE(sentLines(*sim).mid(sentLines(*sim).size() - 52), expected);
}

void TestSerialConsoleWidget::typedLineIsNotCompletedFromHistory()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    typeCommand(QStringLiteral("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("stop")), 10000);
    // Typed key by key, as a user does: "st" stays "st" and never becomes a command from the history.
    cmdLine()->clearEditText();
    // Completion only acts on a focused line edit.
    console->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(console.get()));
    cmdLine()->setFocus();
    QTRY_VERIFY(cmdLine()->lineEdit()->hasFocus());
    QTest::keyClicks(cmdLine()->lineEdit(), QStringLiteral("st"));
    QTest::keyClick(cmdLine(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("st")), 10000);
    QCOMPARE(sentLines(*sim).count(QStringLiteral("stop")), 1);
}

void TestSerialConsoleWidget::startWarnsAndGoesThroughEsc()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    QSignalSpy responses(mgr, &EscManager::escCommandResponseReceived);

    typeCommand(QStringLiteral("start"));
    QVERIFY(pane()->toPlainText().contains(
        QStringLiteral("WARNING: Use ONLY this console interface while motor is running!")));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("start")), 10000);
    // It went through the ESC object's queue, which handled its reply: the input was not ignored.
    QVERIFY(!esc->isIgnoringInput());
    QTRY_VERIFY_WITH_TIMEOUT(!responses.isEmpty(), 10000);
    QCOMPARE(responses.first().at(1).value<TxStateData>().cmd, int(Dravik::TXT_START));
    QCOMPARE(cmdLine()->itemText(0), QStringLiteral("start"));

    // The warning is styled by the application's style sheet.
    QTextBlock block = pane()->document()->begin();
    while (block.isValid() && !block.text().contains(QStringLiteral("WARNING")))
        block = block.next();
    QVERIFY(block.isValid());
    QCOMPARE(block.begin().fragment().charFormat().foreground().color(), QColor(QStringLiteral("#FF5F11")));

    typeCommand(QStringLiteral("stop"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("stop")), 10000);
    QCOMPARE(pane()->toPlainText().count(QStringLiteral("WARNING")), 1);

    // Only the exact word is the motor command; anything else is written as text.
    typeCommand(QStringLiteral("Start"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("Start")), 10000);
    QVERIFY(esc->isIgnoringInput());
    QCOMPARE(pane()->toPlainText().count(QStringLiteral("WARNING")), 1);
}

void TestSerialConsoleWidget::binaryDisplayOfReply()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    QSignalSpy changed(console.get(), &SerialConsoleWidget::binaryModeChanged);

    console->findChild<QToolButton*>(QStringLiteral("btn_binaryMode"))->click();
    QVERIFY(console->isBinaryMode());
    QCOMPARE(changed.count(), 1);
    pane()->clear();
    typeCommand(QStringLiteral("version"));
    // "Dravik ver 3.2.5" CR LF "> " CR LF, byte by byte, sixteen bytes to a line.
    const QString dump = QStringLiteral("44(D) 72(r) 61(a) 76(v) 69(i) 6b(k) 20( ) 76(v) 65(e) 72(r) 20( ) "
                                        "33(3) 2e(.) 32(2) 2e(.) 35(5) \nd a 3e(>) 20( ) d a ");
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText(), dump, 10000);

    // Alt+B switches back to text display.
    pane()->setFocus();
    QTest::keyClick(console.get(), Qt::Key_B, Qt::AltModifier);
    QVERIFY(!console->isBinaryMode());
    QCOMPARE(changed.count(), 2);
    pane()->clear();
    typeCommand(QStringLiteral("version"));
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText(), QStringLiteral("Dravik ver 3.2.5\n> \n"), 10000);
}

void TestSerialConsoleWidget::predefinedCommands()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    QComboBox* list = definedCommands();
    QCOMPARE(list->currentText(), QStringLiteral("Select command..."));

    // A command without placeholders is sent as soon as it is picked.
    pickFromOpenList(list->findText(QStringLiteral("arm")), true);
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("arm")), 10000);
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(cmdLine()->itemText(0), QStringLiteral("arm"));

    // One with placeholders fills the command line and selects them for typing over.
    const int setIndex = list->findText(QStringLiteral("set <param> <value>"));
    QVERIFY(setIndex > 0);
    sim->clearRecord();
    list->setCurrentIndex(setIndex);
    QVERIFY(QMetaObject::invokeMethod(list, "activated", Q_ARG(QString, list->itemText(setIndex))));
    QCOMPARE(cmdLine()->currentText(), QStringLiteral("set <param> <value>"));
    QCOMPARE(cmdLine()->lineEdit()->selectedText(), QStringLiteral("<param> <value>"));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(cmdLine()->count(), 1);
    QTest::qWait(200);
    QVERIFY(sim->receivedBytes().isEmpty());

    // The first entry picks nothing.
    list->setCurrentIndex(0);
    QVERIFY(QMetaObject::invokeMethod(list, "activated", Q_ARG(QString, list->itemText(0))));
    QCOMPARE(cmdLine()->currentText(), QStringLiteral("set <param> <value>"));
}

void TestSerialConsoleWidget::closedCommandListSendsNothing_data()
{
    // What the closed list is given, one step after the other: a wheel notch (+1 down, -1 up) or a key.
    QTest::addColumn<QList<int>>("wheel");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("pickByClick");

    using I = QList<int>;
    QTest::newRow("wheel notches down and up") << I{1, 1, 1, -1, 1} << I{} << true;
    QTest::newRow("Down") << I{} << I{Qt::Key_Down, Qt::Key_Down} << false;
    QTest::newRow("Page Down, End, Page Up, Home, Up")
        << I{} << I{Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Up} << true;
    QTest::newRow("typed letters") << I{} << I{Qt::Key_A, Qt::Key_D, Qt::Key_M, Qt::Key_I, Qt::Key_C} << false;
}

// The list sends a command to the ESC ("arm" first of all): only a choice made in the open list may do so.
void TestSerialConsoleWidget::closedCommandListSendsNothing()
{
    QFETCH(QList<int>, wheel);
    QFETCH(QList<int>, keys);
    QFETCH(bool, pickByClick);
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    QComboBox* list = definedCommands();
    console->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(console.get()));

    // The wheel acts on the list under the pointer wherever the focus is; keys on the focused list.
    cmdLine()->setEditText(QStringLiteral("draft"));
    QWidget* focused = wheel.isEmpty() ? static_cast<QWidget*>(list) : cmdLine()->lineEdit();
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    sim->clearRecord();

    for (int notch : wheel) {
        const QPoint at = list->rect().center();
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120 * notch), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system, which also lets a wheel take the focus.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(list, &event);
    }
    for (int key : keys)
        QTest::keyClick(list, Qt::Key(key));
    QTest::qWait(300);
    QCOMPARE(sentLines(*sim), QStringList());
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(cmdLine()->currentText(), QStringLiteral("draft"));
    QVERIFY(focused->hasFocus());
    QCOMPARE(cmdLine()->count(), 0);

    pickFromOpenList(list->findText(QStringLiteral("help")), pickByClick);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("> ")), 10000);
    QTest::qWait(200);
    QCOMPARE(sentLines(*sim), QStringList{QStringLiteral("help")});
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(cmdLine()->itemText(0), QStringLiteral("help"));
}

void TestSerialConsoleWidget::keysGoStraightToEsc()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    pane()->clear();
    typeCommand(QStringLiteral("version"));
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText(), QStringLiteral("Dravik ver 3.2.5\n> \n"), 10000);
    const QString before = pane()->toPlainText();
    sim->clearRecord();

    pane()->setFocus();
    QTest::keyClick(pane(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(sim->receivedBytes(), QByteArray(1, '\0'), 5000);

    const int pos = pane()->textCursor().position();
    QTest::keyClick(pane(), Qt::Key_Left);
    QCOMPARE(pane()->textCursor().position(), pos - 1);

    QTest::keyClick(pane(), Qt::Key_Q);
    QTRY_COMPARE_WITH_TIMEOUT(sim->receivedBytes(), QByteArray("\0q", 2), 5000);
    QCOMPARE(pane()->toPlainText(), before); // the pane shows only what the ESC sends

    // The link went to binary mode while the console's last line left the ESC object ignoring its input. The
    // first key switches it back and waits; keys typed meanwhile follow in the order typed.
    typeCommand(QString()); // ends the ESC's line "\0q"; its answer must be in before the ESC object listens
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText() != before && pane()->toPlainText().endsWith(QStringLiteral("> \n")),
                             5000);
    QVERIFY(esc->isIgnoringInput());
    esc->setIgnoreInput(false);
    QVERIFY(switchLinkMode(false));
    esc->setIgnoreInput(true);
    sim->clearRecord();
    QCoreApplication::postEvent(pane(), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    QCoreApplication::postEvent(pane(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, "y"));
    QCoreApplication::postEvent(pane(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedBytes().endsWith("xyz"), 8000);
    QCOMPARE(sim->receivedBytes().count('x') + sim->receivedBytes().count('y'), 2);
    QVERIFY(esc->getLink()->isTextMode());

    // Without a usable ESC a key is swallowed and nothing is written.
    mgr->setActiveEsc(nullptr);
    sim->clearRecord();
    const QString shown = pane()->toPlainText();
    QTest::keyClick(pane(), Qt::Key_W);
    QTest::qWait(300);
    QVERIFY(sim->receivedBytes().isEmpty());
    QCOMPARE(pane()->toPlainText(), shown);
}

void TestSerialConsoleWidget::keysWithoutText_data()
{
    QTest::addColumn<QList<int>>("keys");
    // What the keys write; a "q" typed after them shows that everything before it has been written.
    QTest::addColumn<QByteArray>("written");
    // "text", "binary" (the link in binary mode: nothing may switch it), "boot loader" (after a confirmed entry).
    QTest::addColumn<QString>("state");
    const QList<int> modifiers{Qt::Key_Shift,   Qt::Key_Control,     Qt::Key_Meta,     Qt::Key_Alt,
                               Qt::Key_AltGr,   Qt::Key_Super_L,     Qt::Key_Super_R,  Qt::Key_Hyper_L,
                               Qt::Key_Hyper_R, Qt::Key_Mode_switch, Qt::Key_CapsLock, Qt::Key_NumLock};
    const QByteArray zero(1, '\0');
    QTest::newRow("modifiers and locks") << modifiers << QByteArray() << QStringLiteral("text");
    QTest::newRow("modifiers and locks, binary link") << modifiers << QByteArray() << QStringLiteral("binary");
    QTest::newRow("modifiers and locks, boot loader") << modifiers << QByteArray() << QStringLiteral("boot loader");
    QTest::newRow("F1") << QList<int>{Qt::Key_F1} << zero << QStringLiteral("text");
    QTest::newRow("Home") << QList<int>{Qt::Key_Home} << zero << QStringLiteral("text");
    QTest::newRow("F1, boot loader") << QList<int>{Qt::Key_F1} << zero << QStringLiteral("boot loader");
}

// Modifiers are pressed for the window's shortcuts too: a zero byte of theirs would spoil the next line the ESC
// reads, the program's own included. Other keys without a text still send one.
void TestSerialConsoleWidget::keysWithoutText()
{
    QFETCH(QList<int>, keys);
    QFETCH(QByteArray, written);
    QFETCH(QString, state);
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(state != QLatin1String("binary")));
    pane()->setFocus();
    if (state == QLatin1String("boot loader")) {
        typeIntoPane(QStringLiteral("bootloader"));
        QTRY_VERIFY_WITH_TIMEOUT(esc->isInBootloader(), 10000);
        QCOMPARE(sim->mode(), SimulatedEsc::Mode::Bootloader);
    }
    sim->clearRecord();
    // With no text given: QTest has none of its own for some of these keys.
    for (int key : keys)
        QTest::sendKeyEvent(QTest::Click, pane(), Qt::Key(key), QString(), Qt::NoModifier);

    if (state == QLatin1String("binary")) {
        // A no-op of the ESC object's goes behind anything the keys may have set going.
        QVERIFY(!esc->getLink()->isTextMode());
        esc->sendBinaryNoOp();
        QTRY_VERIFY_WITH_TIMEOUT(!sim->receivedFrames().isEmpty() && esc->pendingCommandCount() == 0, 8000);
        QVERIFY(!esc->getLink()->isTextMode());
        QCOMPARE(sim->receivedFrames().size(), 1);
        QCOMPARE(sim->receivedFrames().first().cmd, int(Dravik::BIN_NOOP));
        QVERIFY(sim->receivedLines().isEmpty());
        return;
    }
    QTest::keyClick(pane(), Qt::Key_Q);
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedBytes().endsWith('q'), 5000);
    QCOMPARE(sim->receivedBytes(), written + 'q');
}

// A wait inside a key's delivery could see the window closed and the pane deleted under Qt's own dispatch: the
// switch to text mode that a key needs, and its write, come after the delivery has returned.
void TestSerialConsoleWidget::keyDeliveryNeverWaits()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(false));
    sim->clearRecord();
    pane()->setFocus();
    QTest::keyClick(pane(), Qt::Key_X);
    QVERIFY(!esc->getLink()->isTextMode());
    QCOMPARE(esc->pendingCommandCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedBytes().endsWith('x'), 8000);
    QVERIFY(esc->getLink()->isTextMode());
}

void TestSerialConsoleWidget::typedLineWithEnterRuns()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    pane()->clear();
    typeCommand(QStringLiteral("version")); // hands the ESC's input to the console
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText(), QStringLiteral("Dravik ver 3.2.5\n> \n"), 10000);
    pane()->clear();
    sim->clearRecord();

    // Enter sends its own text, a CR, as a terminal does; the ESC takes that for the line's end.
    pane()->setFocus();
    QTest::keyClicks(pane(), QStringLiteral("help"));
    QTest::keyClick(pane(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("list the commands")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().endsWith(QStringLiteral("> \n")), 10000);
    QCOMPARE(sim->receivedBytes(), QByteArray("help\r"));
    QCOMPARE(sentLines(*sim), QStringList{QStringLiteral("help")});

    // The next line is not spoilt by the one before, and CR LF is one line end, not two.
    sim->clearRecord();
    typeCommand(QStringLiteral("version"));
    QTRY_COMPARE_WITH_TIMEOUT(sentLines(*sim), QStringList{QStringLiteral("version")}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("Dravik ver")), 10000);
    QTest::keyClicks(pane(), QStringLiteral("serno"));
    QTest::keyClick(pane(), Qt::Key_Return);
    QKeyEvent lineFeed(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
    QCoreApplication::sendEvent(pane(), &lineFeed);
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedBytes().endsWith("serno\r\n"), 10000);
    typeCommand(QStringLiteral("version"));
    QTRY_COMPARE_WITH_TIMEOUT(
        sentLines(*sim), (QStringList{QStringLiteral("version"), QStringLiteral("serno"), QStringLiteral("version")}),
        10000);
}

void TestSerialConsoleWidget::changingActiveEscDetaches()
{
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    typeCommand(QStringLiteral("version"));
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("Dravik ver")), 10000);
    QVERIFY(esc->isIgnoringInput());

    mgr->setActiveEsc(nullptr);
    QVERIFY(!esc->isIgnoringInput());
    // Detached at once: the old ESC's traffic no longer reaches the pane.
    esc->requestEscVersion();
    QTRY_COMPARE_WITH_TIMEOUT(esc->getFwVerMaj(), 3, 10000);
    QTest::qWait(200);
    QCOMPARE(pane()->toPlainText().count(QStringLiteral("Dravik ver")), 1);

    // Made active again, it is attached again.
    mgr->setActiveEsc(esc);
    typeCommand(QStringLiteral("version"));
    QTRY_COMPARE_WITH_TIMEOUT(pane()->toPlainText().count(QStringLiteral("Dravik ver")), 2, 10000);
}

void TestSerialConsoleWidget::disconnectStopsMotorRunFromConsole()
{
    QVERIFY(attachSim());
    esc->toggleArmed(true);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 8000);
    QVERIFY(switchLinkMode(true));
    typeCommand(QStringLiteral("start"));
    QTRY_VERIFY_WITH_TIMEOUT(esc->isRunningCli(), 10000);
    // An ordinary line afterwards leaves the ESC object ignoring its input.
    typeCommand(QStringLiteral("status"));
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("status")), 10000);
    // The whole answer and its prompt shown first: a prompt still on its way once the ESC object listens
    // again would be taken for the answer to the stop below, which it then sends once more.
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(QStringLiteral("input: ")) &&
                                 pane()->toPlainText().trimmed().endsWith(QLatin1Char('>')),
                             10000);
    QVERIFY(esc->isIgnoringInput());

    // Disconnecting stops the motor through the ESC object, which must see the reply to do so.
    sim->clearRecord();
    QVERIFY(mgr->disconnectEsc(esc));
    QCOMPARE(sentLines(*sim).count(QStringLiteral("stop")), 1);
    QVERIFY(!esc->isRunningCli());
    QVERIFY(!esc->isIgnoringInput());
}

void TestSerialConsoleWidget::nothingOfTheUsersGoesWhileDisconnecting_data()
{
    // What the user goes on doing while the ESC drains: keys typed into the pane, or a line sent with Enter.
    QTest::addColumn<bool>("byCommandLine");
    QTest::newRow("keys typed") << false;
    QTest::newRow("command line sent") << true;
}

// A motor run from the console and half a line typed into the pane: the stop of the disconnection lands behind
// the half line and is refused, so its one repeat must reach the ESC on a line of its own. Nothing the user
// types or sends while the ESC drains goes between, nor a key typed just before and not yet written.
void TestSerialConsoleWidget::nothingOfTheUsersGoesWhileDisconnecting()
{
    QFETCH(bool, byCommandLine);
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    pane()->setFocus();
    typeIntoPane(QStringLiteral("arm"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->motor().isArmed(), 10000);
    typeIntoPane(QStringLiteral("start"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->motor().isRunning(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().endsWith(QStringLiteral("started\n> \n")), 10000);
    QVERIFY(esc->isRunningCli());
    QTest::keyClicks(pane(), QStringLiteral("xy"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedBytes().endsWith("xy"), 5000);

    // Slow answers keep the ESC draining while the user goes on.
    sim->setReplyDelayMs(100);
    sim->clearRecord();
    int typedWhileDraining = 0;
    QTimer typing;
    typing.setInterval(15);
    connect(&typing, &QTimer::timeout, this, [&] {
        ++typedWhileDraining;
        if (byCommandLine) {
            cmdLine()->setEditText(QStringLiteral("status"));
            QTest::keyClick(cmdLine(), Qt::Key_Return);
        } else {
            QTest::keyClick(pane(), Qt::Key_K);
        }
    });
    QTest::keyClick(pane(), Qt::Key_P); // its write is still to come as the disconnection begins
    typing.start();
    QVERIFY(mgr->disconnectEsc(esc));
    typing.stop();
    QVERIFY(typedWhileDraining > 0);

    QTRY_VERIFY_WITH_TIMEOUT(!sim->motor().isRunning(), 10000);
    QVERIFY(!esc->isRunningCli());
    QCOMPARE(sim->receivedBytes(), QByteArray("stop\nstop\n"));
    QCOMPARE(sentLines(*sim), (QStringList{QStringLiteral("xystop"), QStringLiteral("stop")}));

    // Connected again, the console talks to the ESC again.
    QTRY_VERIFY_WITH_TIMEOUT(!esc->isConnected(), 5000);
    sim->setReplyDelayMs(0);
    QSignalSpy ready(mgr, &EscManager::escCommReady);
    QVERIFY(mgr->connectEsc(esc));
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() && ready.last().at(1).toBool(), 10000);
    sim->clearRecord();
    QTest::keyClick(pane(), Qt::Key_Q);
    QTRY_COMPARE_WITH_TIMEOUT(sim->receivedBytes(), QByteArray("q"), 5000);
}

void TestSerialConsoleWidget::paddedStartIsStillTheMotorCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("trailing blank") << QStringLiteral("start ");
    QTest::newRow("leading blank") << QStringLiteral(" start");
}

// The ESC ignores blanks around a command word: a padded "start" runs the motor all the same, so the ESC
// object must know of it, or nothing stops the motor when the ESC is disconnected.
void TestSerialConsoleWidget::paddedStartIsStillTheMotorCommand()
{
    QFETCH(QString, typed);
    QVERIFY(attachSim());
    esc->toggleArmed(true);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 8000);
    QVERIFY(switchLinkMode(true));
    typeCommand(typed);
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(QStringLiteral("start")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->motor().isRunning(), 10000);
    QVERIFY(pane()->toPlainText().contains(QStringLiteral("WARNING: Use ONLY this console interface")));
    QTRY_VERIFY_WITH_TIMEOUT(esc->isRunningCli(), 10000);

    sim->clearRecord();
    QVERIFY(mgr->disconnectEsc(esc));
    QCOMPARE(sentLines(*sim).count(QStringLiteral("stop")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->motor().isRunning(), 10000);
}

void TestSerialConsoleWidget::startTypedIntoThePaneIsStopped_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("disconnect") << QStringLiteral("disconnect");
    QTest::newRow("removal") << QStringLiteral("removal");
    // As at the program's close: the pages go first, then the manager, whose relays are cut before it
    // disconnects its ESCs, so only the ESC object itself can still stop the motor.
    QTest::newRow("manager deleted") << QStringLiteral("manager deleted");
}

// Keys go to the ESC byte by byte, past the ESC object: a motor started that way must still be stopped when
// the ESC goes, however it goes.
void TestSerialConsoleWidget::startTypedIntoThePaneIsStopped()
{
    QFETCH(QString, ending);
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    sim->clearRecord();
    pane()->setFocus();
    QTest::keyClicks(pane(), QStringLiteral("arm"));
    QTest::keyClick(pane(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(sim->motor().isArmed(), 10000);
    QTest::keyClicks(pane(), QStringLiteral("start"));
    QTest::keyClick(pane(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(sim->motor().isRunning(), 10000);
    QCOMPARE(sentLines(*sim), (QStringList{QStringLiteral("arm"), QStringLiteral("start")}));

    sim->clearRecord();
    if (ending == QLatin1String("disconnect")) {
        QVERIFY(mgr->disconnectEsc(esc));
    } else if (ending == QLatin1String("removal")) {
        mgr->removeEsc(esc);
        esc = nullptr;
        QVERIFY(mgr->escList().isEmpty());
    } else {
        console.reset();
        delete mgr;
        esc = nullptr;
        mgr = EscManager::instance();
    }
    const QString stop = QStringLiteral("stop");
    QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).contains(stop), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->motor().isRunning(), 10000);
    QCOMPARE(sentLines(*sim).count(stop), 1);
}

void TestSerialConsoleWidget::bootloaderFromTheConsole_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("lastByCommandLine");
    QTest::addColumn<QString>("answer");
    // Typed into the pane once the answer has come.
    QTest::addColumn<QStringList>("after");
    // Ms the ESC takes to answer the last line; the ESC goes before the answer has come.
    QTest::addColumn<int>("lateAnswerMs");
    // "removal", or "close": the teardown at the program's close, the console page first, then the manager.
    QTest::addColumn<QString>("ending");
    const QString booting = QStringLiteral("booting in boot loader mode");
    const QString removal = QStringLiteral("removal");
    const QString close = QStringLiteral("close");
    const QStringList bootloader{QStringLiteral("bootloader")};
    const QStringList afterVersion{QStringLiteral("version"), QStringLiteral("bootloader")};
    // Late enough that the close comes first, and well inside the time the ESC object holds a stop for a boot
    // loader's answer: an answer at the very end of that time races the held stop.
    const int late = 150;
    QTest::newRow("after a stopped run") << QStringList{QStringLiteral("arm"), QStringLiteral("start"),
                                                        QStringLiteral("stop"), QStringLiteral("bootloader")}
                                         << false << booting << QStringList() << 0 << removal;
    QTest::newRow("padded") << QStringList{QStringLiteral("  bootloader ")} << false << booting << QStringList() << 0
                            << removal;
    QTest::newRow("command line after typed keys") << QStringList{QStringLiteral("arm"), QStringLiteral("bootloader")}
                                                   << true << booting << QStringList() << 0 << removal;
    // The ESC refuses while its motor runs: the motor still has to be stopped.
    QTest::newRow("refused while running")
        << QStringList{QStringLiteral("arm"), QStringLiteral("start"), QStringLiteral("bootloader")} << false
        << QStringLiteral("must be stopped") << QStringList() << 0 << removal;
    QTest::newRow("corrected start") << QStringList{QStringLiteral("arm"), QStringLiteral("startx\b")} << false
                                     << QStringLiteral("command not found") << QStringList() << 0 << removal;
    // Lines typed to the boot loader go as typed, and bring back no mark that would send a stop after them.
    QTest::newRow("Enter after the entry, then removal")
        << bootloader << false << booting << QStringList{QString()} << 0 << removal;
    QTest::newRow("help after the entry, then the close")
        << bootloader << false << booting << QStringList{QStringLiteral("help")} << 0 << close;
    // The mark of the earlier line is still set when the program closes; the ESC object waits for the answer.
    QTest::newRow("typed, closed before the answer")
        << afterVersion << false << booting << QStringList() << late << close;
    QTest::newRow("command line, closed before the answer")
        << afterVersion << true << booting << QStringList() << late << close;
    // No answer at all (an empty one): the stop is held only for the command's answer time.
    QTest::newRow("never answered, closed at once")
        << QStringList{QStringLiteral("arm"), QStringLiteral("start"), QStringLiteral("bootloader")} << false
        << QString() << QStringList() << 0 << close;
    QTest::newRow("refused after the close")
        << QStringList{QStringLiteral("arm"), QStringLiteral("start"), QStringLiteral("bootloader")} << false
        << QStringLiteral("must be stopped") << QStringList() << late << close;
}

// Once the ESC has restarted into its boot loader, whose first byte must be 0x7F, nothing of the program's own
// goes to it however the ESC goes, only what the user types; every other typed line still ends in a stop.
void TestSerialConsoleWidget::bootloaderFromTheConsole()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, lastByCommandLine);
    QFETCH(QString, answer);
    QFETCH(QStringList, after);
    QFETCH(int, lateAnswerMs);
    QFETCH(QString, ending);
    const bool entersBootloader = answer.startsWith(QLatin1String("booting"));
    QVERIFY(attachSim());
    QVERIFY(switchLinkMode(true));
    sim->clearRecord();
    for (int i = 0; i < lines.size(); ++i) {
        const int before = sim->receivedLines().size();
        const bool last = i == lines.size() - 1;
        // The simulated ESC makes its answer as it takes a line: the earlier lines' answers are not late.
        if (last && lateAnswerMs > 0)
            sim->setReplyDelayMs(lateAnswerMs);
        if (last && answer.isEmpty())
            sim->setSilent(true);
        if (lastByCommandLine && last) {
            typeCommand(lines.at(i));
        } else {
            pane()->setFocus();
            typeIntoPane(lines.at(i));
        }
        QVERIFY(sim->waitForLines(before + 1, 10000));
        sim->setSilent(false);
    }
    if (lateAnswerMs == 0)
        QTRY_VERIFY_WITH_TIMEOUT(pane()->toPlainText().contains(answer), 10000);
    QCOMPARE(sim->mode() == SimulatedEsc::Mode::Bootloader, entersBootloader);
    QByteArray typed = sim->receivedBytes();
    for (const QString& line : after) {
        pane()->setFocus();
        typeIntoPane(line);
        typed += line.toLocal8Bit() + '\r';
        QVERIFY(sim->waitForBytes(typed.size(), 10000));
    }

    QElapsedTimer closing;
    closing.start();
    if (ending == QLatin1String("removal")) {
        mgr->removeEsc(esc);
        QVERIFY(mgr->escList().isEmpty());
    } else {
        console.reset();
        delete mgr;
        mgr = EscManager::instance();
    }
    const qint64 closeMs = closing.elapsed();
    esc = nullptr;
    if (!entersBootloader) {
        QTRY_VERIFY_WITH_TIMEOUT(sentLines(*sim).mid(lines.size()).contains(QStringLiteral("stop")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->motor().isRunning(), 10000);
    } else {
        // Our own sync byte goes after whatever the ending sent, so once it is answered the record is complete.
        QSerialPort port(sim->portName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const char sync = char(SimBootloader::Sync);
        QCOMPARE(port.write(&sync, 1), qint64(1));
        QByteArray acked;
        QTRY_VERIFY_WITH_TIMEOUT((acked += port.readAll()).contains(char(SimBootloader::Ack)), 10000);
        QVERIFY(sim->bootloader().isSynchronised());
        QCOMPARE(sim->receivedBytes(), typed + sync);
    }
    // The ESC answers everything: the program's close waits for that, not for the ESC object's drain limit.
    if (ending == QLatin1String("close"))
        QVERIFY2(closeMs <= 2500, qPrintable(QStringLiteral("closed in %1 ms").arg(closeMs)));
}

KELMO_TEST_GUI_MAIN(TestSerialConsoleWidget)
#include "tst_serialconsolewidget.moc"

// Consoles attached to a link that is busy delivering, closed one after the other. The fault shows at exit: the
// leak checker of the test build reports a connection's slot object lost in the teardown.
void TestSerialConsoleWidget::closingWhileTheLinkDeliversLeavesNothing()
{
    QVERIFY(attachSim());
    QTimer flood;
    connect(&flood, &QTimer::timeout, &flood, [this] { sim->sendNoise(QByteArray(2048, 'x')); });
    flood.start(0);
    for (int i = 0; i < 100; ++i) {
        auto* w = new SerialConsoleWidget;
        w->setBinaryMode(i % 2 == 0);
        QMetaObject::invokeMethod(w, "onActiveEscChanged", Q_ARG(int, -1), Q_ARG(int, esc->getId()));
        QTest::qWait(1);
        delete w;
    }
    flood.stop();
}
