/*
 * Tests the serial link against simulated far ends whose ports a port enumerator lists and whose
 * pseudo-terminals the test can read, write, hang up, withdraw and announce again. Each test
 * builds a SerialLink, attaches a LinkLog that turns the link's signals into ordered strings, and
 * usually brings the link up through connectAndWait before driving traffic or faults. ProbeLink
 * exposes the protected removal timestamp and error filter, so the hot-plug window and the
 * read-error filter can be tested without real hardware. LockReleaser hooks the Qt message handler
 * and gives up a port lock when the link logs its first refused try. All waits are polls bounded
 * by kWaitMs, so a passing test returns as soon as its condition holds.
 */
#include "portenumerator.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

using testsupport::EscSide;

namespace {

// Upper bound for every poll in this file. It is generous because a passing check returns at once,
// so only a failing test pays the full wait.
constexpr int kWaitMs = 15000;

// Reaches the link's protected state where a test cannot wait for it (a removal 11 s ago) or produce it
// (a read failure on a particular USB bridge).
class ProbeLink : public SerialLink
{
public:
    using SerialLink::portErrorTolerated;
    using SerialLink::SerialLink;

    // Moves the recorded removal time back by ms, so the link sees the removal as that much older.
    // For example, ageRemoval(11000) turns a removal just made into one made 11 s ago; the hotPlug
    // rows show 9 s falls inside the reconnect window and 11 s falls outside it.
    void ageRemoval(qint64 ms) { removedAtMs -= ms; }
    // A value of zero means no removal is pending. The tests only ever compare this value with
    // zero.
    qint64 pendingRemoval() const { return removedAtMs; }
};

// Records what a link reports, in the test's own thread, in the order the signals arrive.
class LinkLog : public QObject
{
    Q_OBJECT

public:
    // Each lambda uses this object as its context, so signals emitted by the link thread are
    // queued into the test thread. They only show up while the test spins the event loop (qWait or
    // a QTRY macro); signals emitted on the test thread itself are logged at once.
    explicit LinkLog(SerialLink* link)
    {
        // All event kinds go into one list, so tests can check both counts and the order in which
        // different signals arrived.
        connect(link, &SerialLink::portError, this, [this] { events << QStringLiteral("portError"); });
        connect(link, &SerialLink::linkStatusChagned, this,
                [this](bool up) { events << (up ? QStringLiteral("up") : QStringLiteral("down")); });
        // The prefix lets errors() pick error messages out of the shared list. The name sent with
        // the error is kept apart so openFailures can compare it with the link's display name.
        connect(link, &SerialLink::communicationError, this, [this](const QString& name, const QString& error) {
            events << QStringLiteral("error: ") + error;
            errorNames << name;
        });
        connect(link, &SerialLink::nameChanged, this, [this](const QString& n) { names << n; });
        // Received chunks are joined together, so checks compare the whole stream and never depend
        // on how the link split its reads.
        connect(link, &SerialLink::bytesReceived, this, [this](SerialLink*, const QByteArray& d) { bytes += d; });
    }

    // Counts exact matches only, so "up" never matches an error line that happens to contain the
    // word.
    int count(const QString& event) const { return events.count(event); }
    // Returns the full "error: ..." strings in arrival order; callers strip the prefix themselves
    // when they need the bare message.
    QStringList errors() const { return events.filter(QRegularExpression(QStringLiteral("^error: "))); }

    QStringList events;
    QStringList errorNames;
    QStringList names;
    QByteArray bytes;
};

// Counts the "up" events seen before connecting, so this also works for a link that has been up
// before, as in the reconnect tests. It returns false at once if connectLink refuses, then polls
// every 10 ms up to kWaitMs. It succeeds only if a new "up" arrived and the link still reports
// itself connected.
bool connectAndWait(SerialLink& link, LinkLog& log)
{
    const int ups = log.count(QStringLiteral("up"));
    if (!link.connectLink())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (log.count(QStringLiteral("up")) == ups && clock.elapsed() < kWaitMs)
        QTest::qWait(10);
    return log.count(QStringLiteral("up")) > ups && link.isConnected();
}

// Gives a lock file back as the port reports its first refused try, in the thread that tries, so a test knows the
// retry ran and does not race its timing.
class LockReleaser
{
public:
    // Publishes the lock and this instance through static atomics before installing the handler,
    // so a message logged from the link thread straight after installation already finds both.
    // Only one releaser can be active at a time, because current is a single static.
    explicit LockReleaser(QLockFile* lock)
    {
        lockToRelease.store(lock);
        current.store(this);
        previous.store(qInstallMessageHandler(onMessage));
    }
    // Puts back the handler that was active before and detaches this instance, so later log
    // messages no longer touch it.
    ~LockReleaser()
    {
        qInstallMessageHandler(previous.load());
        current.store(nullptr);
    }

    // Written from whichever thread logs the refusal and read by the test after the connect, so it
    // is atomic.
    std::atomic<int> refusals{0};

private:
    // Runs in the thread that logs the message, which here is the link thread. It counts every
    // "port refused" message in the link's logging category. Because of the exchange, the lock is
    // unlocked only on the first of those messages; a second refusal finds null and only adds to
    // the count.
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        LockReleaser* self = current.load();
        if (self && qstrcmp(context.category, "kelmo.link") == 0 && msg.startsWith(QLatin1String("port refused"))) {
            ++self->refusals;
            if (QLockFile* lock = self->lockToRelease.exchange(nullptr))
                lock->unlock();
        }
        // Every message is passed on to the previous handler, so normal test output is kept while
        // the hook is installed.
        if (QtMessageHandler next = previous.load())
            next(type, context, msg);
    }

    // Static because a Qt message handler is a plain function with no user data; the handler finds
    // its instance through this pointer.
    static std::atomic<LockReleaser*> current;
    static std::atomic<QtMessageHandler> previous;
    // Cleared by the first matching message, which makes the unlock a one-time action.
    std::atomic<QLockFile*> lockToRelease{nullptr};
};

std::atomic<LockReleaser*> LockReleaser::current{nullptr};
std::atomic<QtMessageHandler> LockReleaser::previous{nullptr};

// The text the link reports when a connection ends without being expected to; port is the port
// name the link used.
QString lostMessage(const QString& port)
{
    return QStringLiteral("error: Link %1 unexpectedly disconnected!").arg(port);
}

} // namespace

// Each slot ending in _data fills the table that QTest feeds row by row into the slot of the same
// name without the suffix.
class TestSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void setters_data();
    void setters();
    void naming_data();
    void naming();
    void setPortName();
    void openFailures_data();
    void openFailures();
    void readsAndWrites();
    void lockGivenBackMomentsLater();
    void settingsReachThePort();
    void concurrentWritersNeverInterleave();
    void writeBeforeDisconnectIsNotLost();
    void lossReportedOnce_data();
    void lossReportedOnce();
    void hotPlug_data();
    void hotPlug();
    void ratesRestartOnReconnect();
    void bridgeReadFailure_data();
    void bridgeReadFailure();
};

// Each row names a setter, its argument, the result it should return and the getter value
// afterwards. A rejected value must leave the starting setting in place: for example, "data bits
// 9" returns false and getDataBits stays 8. As the rows show, parity accepts 4 but not 5 or -1,
// flow accepts 2 but not 3 or -1, and stop bits accept only 1 and 2.
void TestSerialLink::setters_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("after");

    // The link starts at 115200 baud, 8 data bits, no parity, no flow control, one stop bit.
    QTest::newRow("baud 0") << "baud"
                            << "0" << false << 115200;
    QTest::newRow("baud 57600") << "baud"
                                << "57600" << true << 57600;
    QTest::newRow("baud string 0") << "baudString"
                                   << "0" << false << 115200;
    QTest::newRow("baud string not a number") << "baudString"
                                              << "abc" << false << 115200;
    QTest::newRow("baud string empty") << "baudString"
                                       << "" << false << 115200;
    QTest::newRow("baud string fraction") << "baudString"
                                          << "9600.5" << false << 115200;
    QTest::newRow("baud string 9600") << "baudString"
                                      << "9600" << true << 9600;
    QTest::newRow("data bits 4") << "dataBits"
                                 << "4" << false << 8;
    QTest::newRow("data bits 5") << "dataBits"
                                 << "5" << true << 5;
    QTest::newRow("data bits 8") << "dataBits"
                                 << "8" << true << 8;
    QTest::newRow("data bits 9") << "dataBits"
                                 << "9" << false << 8;
    QTest::newRow("parity 4 space") << "parity"
                                    << "4" << true << 4;
    QTest::newRow("parity 5") << "parity"
                              << "5" << false << 0;
    QTest::newRow("parity -1") << "parity"
                               << "-1" << false << 0;
    QTest::newRow("flow 2 xon/xoff") << "flow"
                                     << "2" << true << 2;
    QTest::newRow("flow 3") << "flow"
                            << "3" << false << 0;
    QTest::newRow("flow -1") << "flow"
                             << "-1" << false << 0;
    QTest::newRow("stop bits 2") << "stopBits"
                                 << "2" << true << 2;
    QTest::newRow("stop bits 1") << "stopBits"
                                 << "1" << true << 1;
    QTest::newRow("stop bits 0") << "stopBits"
                                 << "0" << false << 1;
    QTest::newRow("stop bits 3") << "stopBits"
                                 << "3" << false << 1;
}

// Builds the link with the starting settings that the rows' "after" values assume for every
// rejected call.
void TestSerialLink::setters()
{
    QFETCH(QString, setter);
    QFETCH(QString, arg);
    QFETCH(bool, ok);
    QFETCH(int, after);

    SerialLink link(nullptr, QString(), 115200, false, false, 8, 1);
    bool result = false;
    int value = -1;
    if (setter == "baud") {
        result = link.setBaudRate(arg.toInt());
        value = link.getBaudRate();
    } else if (setter == "baudString") {
        result = link.setBaudRateString(arg);
        value = link.getBaudRate();
    } else if (setter == "dataBits") {
        result = link.setDataBitsType(arg.toInt());
        value = link.getDataBits();
    } else if (setter == "parity") {
        result = link.setParityType(arg.toInt());
        value = link.getParity();
    } else if (setter == "flow") {
        result = link.setFlowType(arg.toInt());
        value = link.getFlowControl();
    } else if (setter == "stopBits") {
        result = link.setStopBitsType(arg.toInt());
        value = link.getStopBits();
    } else {
        // Catches a misspelled setter name in a data row, which would otherwise compare a value of
        // -1.
        QFAIL("unknown setter");
    }
    QCOMPARE(result, ok);
    QCOMPARE(value, after);
}

// The listed row leaves the name empty because the real port name only exists once the test body
// creates the simulated end.
void TestSerialLink::naming_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("listed");

    QTest::newRow("empty name") << "" << false;
    QTest::newRow("unlisted name") << "/dev/kelmo-no-such-port" << false;
    QTest::newRow("listed name") << "" << true;
}

void TestSerialLink::naming()
{
    QFETCH(QString, given);
    QFETCH(bool, listed);

    EscSide esc;
    // Padding the listed name with blanks checks that the constructor trims it; getPortName must
    // then equal the bare name.
    const QString name = listed ? QStringLiteral("  ") + esc.portName() + QStringLiteral(" ") : given;
    SerialLink first(nullptr, name, 230400);
    SerialLink second(nullptr, name, 230400);
    // Each new link takes the next id, even when two links are built with the same name.
    QCOMPARE(second.getLinkId(), first.getLinkId() + 1);
    if (listed) {
        QCOMPARE(first.getPortName(), esc.portName());
        QCOMPARE(first.getName(), esc.portName());
    } else {
        // An empty or unlisted name leaves no port, and the display name falls back to "Serial
        // Link <id>".
        QVERIFY(first.getPortName().isEmpty());
        QCOMPARE(first.getName(), QStringLiteral("Serial Link %1").arg(first.getLinkId()));
        QCOMPARE(second.getName(), QStringLiteral("Serial Link %1").arg(second.getLinkId()));
    }
}

void TestSerialLink::setPortName()
{
    // Two ends with different USB ids, so a switch between them can be checked against the ids the
    // enumerator reports.
    EscSide esc(QStringLiteral("ESC"), 0x0483, 0x5750);
    EscSide other(QStringLiteral("Other"), 0x1234, 0x0042);
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);

    // Same name, also with blanks around it: nothing changes.
    QVERIFY(link.setPortName(esc.portName()));
    QVERIFY(link.setPortName(QStringLiteral(" ") + esc.portName() + QStringLiteral("\t")));
    // Neither call emits nameChanged, because the trimmed name equals the current one.
    QVERIFY(log.names.isEmpty());
    QCOMPARE(link.getName(), esc.portName());

    // A name no enumeration lists: accepted, ignored.
    QVERIFY(link.setPortName(QStringLiteral("/dev/kelmo-no-such-port")));
    QVERIFY(log.names.isEmpty());
    QCOMPARE(link.getPortName(), esc.portName());

    // Another listed port: renamed once, with the port's USB ids.
    QVERIFY(link.setPortName(other.portName()));
    QCOMPARE(link.getPortName(), other.portName());
    // A rename through setPortName uses the "Serial <port>" form, unlike the constructor, which
    // names a listed link after the bare port name.
    QCOMPARE(link.getName(), QStringLiteral("Serial %1").arg(other.portName()));
    QCOMPARE(log.names, QStringList{QStringLiteral("Serial %1").arg(other.portName())});
    QCOMPARE(link.getUsbVendorId(), 0x1234);
    QCOMPARE(link.getUsbProductId(), 0x0042);

    // On a running link it stops the thread and does not reconnect.
    QVERIFY(connectAndWait(link, log));
    // Switching ports on a running link is a deliberate stop, so only one "down" follows, with no
    // port error and no error message.
    QVERIFY(link.setPortName(esc.portName()));
    QVERIFY(!link.isRunning());
    QVERIFY(!link.isConnected());
    QCOMPARE(log.count("down"), 1);
    QCOMPARE(link.getName(), QStringLiteral("Serial %1").arg(esc.portName()));
    QCOMPARE(link.getUsbVendorId(), 0x0483);
    QCOMPARE(log.count("portError"), 0);
    QVERIFY(log.errors().isEmpty());
}

// The pattern's %1 is later filled with the escaped port name. With no port set, %1 is empty, and
// the message reads the same as for a withdrawn port. The other two kinds must carry an error text
// and a positive code in brackets.
void TestSerialLink::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("no port set") << "none"
                                 << "^Failed to open serial port %1 because it no longer exists in the system\\.$";
    QTest::newRow("port withdrawn") << "withdrawn"
                                    << "^Failed to open serial port %1 because it no longer exists in the system\\.$";
    QTest::newRow("device node missing") << "missing"
                                         << "^Failed to open serial port %1 with error: .+ \\([1-9][0-9]*\\)$";
    QTest::newRow("already open") << "busy"
                                  << "^Failed to open serial port %1 with error: .+ \\([1-9][0-9]*\\)$";
}

void TestSerialLink::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, pattern);

    EscSide esc;
    // Including the process id keeps test processes that run side by side from listing the same
    // path.
    const QString missing = QStringLiteral("/nonexistent/kelmo-tty-%1").arg(::getpid());
    // Only the busy row connects the holder; in the other rows it stays idle.
    SerialLink holder(nullptr, esc.portName(), 230400);
    LinkLog holderLog(&holder);
    SerialLink link(nullptr, QString(), 230400);
    LinkLog log(&link);

    if (kind == "withdrawn") {
        link.setPortName(esc.portName());
        esc.terminal().withdraw();
    } else if (kind == "missing") {
        PortInfo pi;
        pi.portName = missing;
        // The path is registered as a listed port, so the open gets past the enumerator and fails
        // on the missing device node instead.
        PortEnumerator::addVirtualPort(pi);
        link.setPortName(missing);
    } else if (kind == "busy") {
        QVERIFY(connectAndWait(holder, holderLog));
        link.setPortName(esc.portName());
    }
    // Read after setup: it is empty in the "none" row and still names the port in the withdrawn
    // row.
    const QString port = link.getPortName();

    link.connectLink();
    // The error arrives queued from the link thread, so both the message and the end of the thread
    // are polled rather than checked at once.
    QTRY_COMPARE_WITH_TIMEOUT(log.errors().size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!link.isRunning(), kWaitMs);
    // Strips the "error: " prefix added by LinkLog, leaving the link's own message for the
    // pattern.
    const QString message = log.errors().first().mid(int(qstrlen("error: ")));
    QVERIFY2(QRegularExpression(pattern.arg(QRegularExpression::escape(port))).match(message).hasMatch(),
             qPrintable(message));
    QCOMPARE(log.errorNames.first(), link.getName());
    QVERIFY(!link.isConnected());
    // A failed open is neither reported as a port error nor ever reports the link as up.
    QCOMPARE(log.count("portError"), 0);
    QCOMPARE(log.count("up"), 0);

    // Unregisters the virtual port so that later rows and tests do not find it listed.
    if (kind == "missing")
        PortEnumerator::removeVirtualPort(missing);
    // The first link is not disturbed by a second one failing to open its port.
    if (kind == "busy") {
        QVERIFY(holder.isConnected());
        QCOMPARE(holderLog.count("portError"), 0);
    }
}

// A program that closes a port removes its lock file just after the descriptor; a pseudo-terminal number is reused
// at once, so the next program to open it may find that lock for a moment.
void TestSerialLink::lockGivenBackMomentsLater()
{
    EscSide esc;
    // Takes /var/lock if it can be written, otherwise /tmp.
    const QString dir =
        QFileInfo(QStringLiteral("/var/lock")).isWritable() ? QStringLiteral("/var/lock") : QStringLiteral("/tmp");
    QString name = esc.portName();
    // Builds the lock name by dropping "/dev/" and turning the remaining slashes into underscores.
    // For example, "/dev/pts/5" becomes "pts_5", giving "LCK..pts_5".
    name.remove(0, QStringLiteral("/dev/").size()).replace(QLatin1Char('/'), QLatin1Char('_'));
    QLockFile lock(dir + QStringLiteral("/LCK..") + name);
    // A timeout of zero takes the lock without waiting. Holding it guarantees that the link's
    // first try is refused.
    QVERIFY(lock.tryLock(0));
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    int refusals = 0;
    bool connected = false;
    {
        // Scoped, so the message handler is restored before any assertion runs. The refusal count
        // is read while the releaser still exists.
        LockReleaser releaser(&lock);
        connected = connectAndWait(link, log);
        refusals = releaser.refusals;
    }
    QVERIFY2(connected, qPrintable(log.events.join(QLatin1Char(' '))));
    QVERIFY(log.errors().isEmpty());
    // Taken on a later try: the first one found the lock.
    QVERIFY(refusals >= 1);
}

void TestSerialLink::readsAndWrites()
{
    EscSide esc;
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    // More than one read's worth, in uneven pieces.
    QByteArray sent;
    // Adding i/256 changes the bytes on each pass through 256. For example, i=256 gives 1792+1,
    // which is byte 1, where i*7 alone would repeat byte 0; a misplaced block of 256 therefore
    // shows.
    for (int i = 0; i < 5000; ++i)
        sent.append(char(i * 7 + i / 256));
    // Sends pieces of 1, 2999, 20 (byte by byte) and the remaining 1980 bytes, so the link's reads
    // see every kind of boundary.
    QVERIFY(esc.send(sent.left(1)));
    QVERIFY(esc.send(sent.mid(1, 2999)));
    QVERIFY(esc.sendByteByByte(sent.mid(3000, 20)));
    QVERIFY(esc.send(sent.mid(3020)));
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes.size(), sent.size(), kWaitMs);
    QCOMPARE(log.bytes, sent);

    // The explicit length of 8 keeps the leading NUL and the trailing 0xff byte; two writes must
    // arrive in order as 9 bytes.
    const QByteArray out("\x00\x01hello\xff", 8);
    link.writeBytes(out.constData(), out.size());
    link.writeBytes("!", 1);
    QCOMPARE(esc.received(9, kWaitMs), out + "!");

    QCOMPARE(log.count("portError"), 0);
    QVERIFY(log.errors().isEmpty());
}

void TestSerialLink::writeBeforeDisconnectIsNotLost()
{
    EscSide esc;
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    // More than the pseudo-terminal holds: the link thread stays in this write until the far end reads.
    const QByteArray bulk(256 * 1024, 'a');
    link.writeBytes(bulk.constData(), bulk.size());
    // Gives the link thread time to start the bulk write and block in it before the tail is
    // queued.
    QTest::qWait(100);
    // Handed over while that write is under way, then the link is closed at once (a stop command followed
    // by a disconnect).
    const QByteArray last("tail");
    link.writeBytes(last.constData(), last.size());

    QByteArray got;
    // The reader waits before draining, so disconnectLink is entered while the bulk data and the
    // tail are still waiting. The test passes only if closing lets both reach the far end.
    std::thread reader([&] {
        QThread::msleep(300);
        got = esc.terminal().readAtLeast(bulk.size() + last.size(), 5000);
    });
    link.disconnectLink();
    reader.join();
    QCOMPARE(got.size(), bulk.size() + last.size());
    QVERIFY(got.endsWith(last));
    QCOMPARE(log.count("portError"), 0);
}

void TestSerialLink::settingsReachThePort()
{
    // A pseudo-terminal keeps the line settings it is given, except data bits and parity, which it always
    // forces to 8 and none; speed, stop bits and flow control are what can be checked here.
    EscSide esc;
    // Starts at 57600 with two stop bits and with the flag that the checks below show as hardware
    // flow control (CRTSCTS) turned on.
    SerialLink link(nullptr, esc.portName(), 57600, true, false, 8, 2);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    const int fd = esc.terminal().slaveDescriptor();
    termios t{};
    QCOMPARE(tcgetattr(fd, &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY(t.c_cflag & CRTSCTS);
    // IXON clear shows that software flow control is off while hardware flow control is on.
    QVERIFY(!(t.c_iflag & IXON));

    // Changed while connected: the link thread applies them to the open port.
    QVERIFY(link.setBaudRate(9600));
    QVERIFY(link.setStopBitsType(1));
    // Flow type 2 is the xon/xoff row in setters_data, so afterwards CRTSCTS must be clear and
    // IXON set.
    QVERIFY(link.setFlowType(2));
    // Reads the attributes again on each poll, because the link thread applies the new settings
    // some time after the setters return.
    auto applied = [fd] {
        termios now{};
        if (tcgetattr(fd, &now) != 0)
            return false;
        return cfgetospeed(&now) == B9600 && !(now.c_cflag & CSTOPB) && !(now.c_cflag & CRTSCTS) &&
               (now.c_iflag & IXON);
    };
    QTRY_VERIFY_WITH_TIMEOUT(applied(), kWaitMs);
    QVERIFY(link.isConnected());
}

void TestSerialLink::concurrentWritersNeverInterleave()
{
    constexpr int blocks = 200;
    constexpr int blockSize = 64;

    EscSide esc;
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    // Each block starts with its writer's tag and index, followed by bytes derived from both, so
    // each block's content is tied to its writer and its index. The index fits in one byte because
    // there are only 200 blocks.
    auto block = [](char tag, int index) {
        QByteArray b(blockSize, Qt::Uninitialized);
        b[0] = tag;
        b[1] = char(index);
        for (int j = 2; j < blockSize; ++j)
            b[j] = char(uint8_t(tag) + index * 3 + j);
        return b;
    };
    auto writer = [&link, &block](char tag) {
        for (int i = 0; i < blocks; ++i) {
            const QByteArray b = block(tag, i);
            link.writeBytes(b.constData(), b.size());
            // Yielding every 16 blocks gives the other writer more chances to run between writes.
            if (i % 16 == 0)
                QThread::yieldCurrentThread();
        }
    };
    std::unique_ptr<QThread> a(QThread::create(writer, 'A'));
    std::unique_ptr<QThread> b(QThread::create(writer, 'B'));
    a->start();
    b->start();

    // Read while they write: an unread pseudo-terminal fills up and the writes would fail.
    const int total = 2 * blocks * blockSize;
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < total && clock.elapsed() < 60000)
        got += esc.terminal().read(50);
    QVERIFY(a->wait(kWaitMs));
    QVERIFY(b->wait(kWaitMs));
    QCOMPARE(got.size(), total);

    int next[2] = {0, 0};
    // Walks the stream in 64-byte slices. A write split by the other writer's bytes would shift
    // the slices, so a slice would start mid-block or fail to match. next[] also requires each
    // writer's blocks to arrive in the order that writer sent them.
    for (int off = 0; off < got.size(); off += blockSize) {
        const QByteArray piece = got.mid(off, blockSize);
        const char tag = piece.at(0);
        QVERIFY2(tag == 'A' || tag == 'B', qPrintable(QStringLiteral("block at %1 starts mid-block").arg(off)));
        int& expected = next[tag - 'A'];
        QCOMPARE(piece, block(tag, expected));
        ++expected;
    }
    QCOMPARE(next[0], blocks);
    QCOMPARE(next[1], blocks);
    QCOMPARE(log.count("portError"), 0);
}

void TestSerialLink::lossReportedOnce_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("lossExpected");

    // Three causes, each run with the loss unexpected and expected, make six rows.
    for (const char* cause : {"hang-up", "removal", "write failure"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, unexpected").arg(cause))) << cause << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, expected").arg(cause))) << cause << true;
    }
}

void TestSerialLink::lossReportedOnce()
{
    QFETCH(QString, cause);
    QFETCH(bool, lossExpected);

    EscSide esc;
    EscSide fresh;
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));
    // Set after connecting. In the expected rows the loss still gives one port error and one
    // "down", but no error message.
    link.linkLossExpected(lossExpected);

    QString message;
    if (cause == "hang-up") {
        esc.hangUp();
        message = lostMessage(esc.portName());
    } else if (cause == "removal") {
        esc.terminal().withdraw();
        message = lostMessage(esc.portName());
    } else {
        // Nobody reads the other end: the line blocks and the write gives up after the port time-out.
        link.setTimeoutMillis(300);
        // One MiB is far more than the pseudo-terminal buffers, so the write blocks and the 300 ms
        // timeout ends it.
        const QByteArray flood(1 << 20, 'x');
        link.writeBytes(flood.constData(), flood.size());
        message = QStringLiteral("error: Could not send data - error on link %1").arg(esc.portName());
    }

    QTRY_COMPARE_WITH_TIMEOUT(log.count("portError"), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("down"), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!link.isRunning(), kWaitMs);
    if (!lossExpected)
        QTRY_COMPARE_WITH_TIMEOUT(log.errors().size(), 1, kWaitMs);
    // Whatever else the dead port does, nothing more is reported for this connection.
    QTest::qWait(300);
    QCOMPARE(log.count("portError"), 1);
    QCOMPARE(log.count("down"), 1);
    QVERIFY(!link.isConnected());
    if (lossExpected) {
        QVERIFY(log.errors().isEmpty());
    } else {
        QCOMPARE(log.errors(), QStringList{message});
        // The port error must be logged before the error message.
        QVERIFY(log.events.indexOf("portError") < log.events.indexOf(message));
    }

    // The same link connects again, to a fresh port; the next connection clears the expectation of a loss.
    QVERIFY(link.setPortName(fresh.portName()));
    QVERIFY(connectAndWait(link, log));
    QVERIFY(!link.isLossExpected());
    QVERIFY(fresh.send("again"));
    QTRY_VERIFY_WITH_TIMEOUT(log.bytes.endsWith("again"), kWaitMs);
    link.writeBytes("back", 4);
    QCOMPARE(fresh.received(4, kWaitMs), QByteArray("back"));

    // A hang-up on the fresh connection must be reported, even in rows that expected the first
    // loss. This shows the expectation did not carry over.
    const int errorsBefore = log.errors().size();
    fresh.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(log.count("portError"), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.errors().size(), errorsBefore + 1, kWaitMs);
    QCOMPARE(log.errors().last(), lostMessage(fresh.portName()));
}

void TestSerialLink::hotPlug_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("otherArrivesFirst");
    QTest::addColumn<bool>("reconnects");

    // Only rows with the 0x0483/0x5750 pair expect a reconnect, and only when the removal is 0 or
    // 9 s old, not 11 s. Rows that change the vendor or the product never reconnect.
    QTest::newRow("ESC device back at once") << 0x0483 << 0x5750 << 0 << false << true;
    QTest::newRow("ESC device back after 9 s") << 0x0483 << 0x5750 << 9000 << false << true;
    QTest::newRow("ESC device back after 11 s") << 0x0483 << 0x5750 << 11000 << false << false;
    QTest::newRow("another device arrives first") << 0x0483 << 0x5750 << 0 << true << true;
    QTest::newRow("another device arrives first, ours after 11 s") << 0x0483 << 0x5750 << 11000 << true << false;
    QTest::newRow("other vendor") << 0x0403 << 0x5750 << 0 << false << false;
    QTest::newRow("other product") << 0x0483 << 0x6001 << 0 << false << false;
}

void TestSerialLink::hotPlug()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(int, ageMs);
    QFETCH(bool, otherArrivesFirst);
    QFETCH(bool, reconnects);
    // Only a port whose ids match the link's reconnect ids leaves a pending removal behind.
    const bool ours = vendor == SerialLink::EscUsbVendorId && product == SerialLink::EscUsbProductId;

    EscSide esc(QStringLiteral("ESC"), vendor, product);
    std::unique_ptr<EscSide> other;
    ProbeLink link(nullptr, esc.portName(), 230400);
    // A short reconnect delay lets a reconnect show up well within the test's waits.
    link.setReconnectDelayMs(10);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));
    QCOMPARE(link.getUsbVendorId(), vendor);
    QCOMPARE(link.getUsbProductId(), product);

    // The removal is announced on this thread, so it is handled before withdraw() returns.
    esc.terminal().withdraw();
    // Checked directly rather than polled, because the removal was handled on this thread.
    QCOMPARE(log.count("portError"), 1);
    QCOMPARE(log.count("down"), 1);
    QCOMPARE(log.errors(), QStringList{lostMessage(esc.portName())});
    QVERIFY(!link.isRunning());
    QCOMPARE(link.pendingRemoval() != 0, ours);
    // Ages the pending removal before any arrival is announced; a link with nothing pending keeps
    // 0 minus ageMs, which is non-zero, so the check at 658 also covers that case.
    link.ageRemoval(ageMs);

    if (otherArrivesFirst) {
        other.reset(new EscSide(QStringLiteral("Other"), 0x1234, 0x0001));
        // Ours is still missing: within the window the removal stays pending; past it, any arrival forgets it.
        QCOMPARE(link.pendingRemoval() != 0, ours && ageMs <= SerialLink::ReconnectWindowMs);
        QTest::qWait(100);
        // Another device arriving must not reconnect the link: "up" stays at the single event from
        // the first connect.
        QCOMPARE(log.count("up"), 1);
    }

    // Announces our port again with the same ids. In every row the pending removal is cleared,
    // whether it leads to a reconnect or has expired.
    esc.terminal().announce(QStringLiteral("ESC"), vendor, product);
    QCOMPARE(link.pendingRemoval(), qint64(0));
    if (reconnects) {
        QTRY_COMPARE_WITH_TIMEOUT(log.count("up"), 2, kWaitMs);
        QVERIFY(link.isConnected());
        QVERIFY(esc.send("after"));
        QTRY_VERIFY_WITH_TIMEOUT(log.bytes.endsWith("after"), kWaitMs);
    } else {
        // 500 ms is fifty times the reconnect delay, so a reconnect would have shown up by then.
        QTest::qWait(500);
        QCOMPARE(log.count("up"), 1);
        QVERIFY(!link.isRunning());
    }
    // Across the whole test there is exactly one port error and one error message; the reconnect
    // itself reports neither.
    QCOMPARE(log.count("portError"), 1);
    QCOMPARE(log.errors().size(), 1);
}

void TestSerialLink::ratesRestartOnReconnect()
{
    EscSide esc;
    SerialLink link(nullptr, esc.portName(), 230400);
    LinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    const QByteArray in(4000, 'i');
    const QByteArray out(3000, 'o');
    QVERIFY(esc.send(in));
    link.writeBytes(out.constData(), out.size());
    QCOMPARE(esc.received(out.size(), kWaitMs).size(), out.size());
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes.size(), in.size(), kWaitMs);
    // Rates are whole-second averages: none until a second has passed.
    QTRY_VERIFY_WITH_TIMEOUT(link.getCurrentInDataRate() > 0, kWaitMs);
    QVERIFY(link.getCurrentOutDataRate() > 0);
    // The rate is in bits, averaged over whole seconds, so it cannot exceed 8 × 4000 = 32000 once
    // all input has arrived.
    QVERIFY(link.getCurrentInDataRate() <= 8 * in.size());

    link.disconnectLink();
    QVERIFY(connectAndWait(link, log));
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    // Drops what the far end already took in, so the check below sees only the new five bytes.
    esc.clearReceived();
    QVERIFY(esc.send("0123456789"));
    link.writeBytes("abcde", 5);
    QCOMPARE(esc.received(5, kWaitMs), QByteArray("abcde"));
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes.size(), in.size() + 10, kWaitMs);
    // Waiting past 1.1 s means at least one whole second has passed since the reconnect. The
    // bounds below would fail if the earlier 4000 and 3000 bytes still counted.
    QTRY_VERIFY_WITH_TIMEOUT(sinceConnect.elapsed() > 1100, kWaitMs);
    // Counted from the new connection only: 80 and 40 bits over at least one second.
    QVERIFY(link.getCurrentInDataRate() > 0);
    QVERIFY(link.getCurrentInDataRate() <= 80);
    QVERIFY(link.getCurrentOutDataRate() > 0);
    QVERIFY(link.getCurrentOutDataRate() <= 40);
}

void TestSerialLink::bridgeReadFailure_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("valid");

    // Each row gives USB ids, an error code and whether the link should tolerate it. Code 0 is
    // tolerated for every device. Code 13 is tolerated only for the 0x10C4/0xEA60 pair, and a
    // change of one id in either direction rejects it. Code 20 is rejected even for that pair.
    QTest::newRow("bridge, no error") << 0x10C4 << 0xEA60 << 0 << true;
    QTest::newRow("bridge, read failure") << 0x10C4 << 0xEA60 << 13 << true;
    QTest::newRow("bridge, port lost") << 0x10C4 << 0xEA60 << 20 << false;
    QTest::newRow("bridge vendor, other product, read failure") << 0x10C4 << 0xEA61 << 13 << false;
    QTest::newRow("other vendor, bridge product, read failure") << 0x10C5 << 0xEA60 << 13 << false;
    QTest::newRow("ESC device, read failure") << 0x0483 << 0x5750 << 13 << false;
    QTest::newRow("ESC device, no error") << 0x0483 << 0x5750 << 0 << true;
}

void TestSerialLink::bridgeReadFailure()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(int, error);
    QFETCH(bool, valid);

    // The ids come from the enumerator, as they would for a real device.
    EscSide esc(QStringLiteral("Bridge"), vendor, product);
    // Built without a port and then switched with setPortName, so the ids reach the link the same
    // way they would for a real device.
    ProbeLink link(nullptr, QString(), 230400);
    QVERIFY(link.setPortName(esc.portName()));
    QCOMPARE(link.getUsbVendorId(), vendor);
    // Calls the protected filter directly through ProbeLink's using-declaration.
    QCOMPARE(link.portErrorTolerated(error), valid);
}

KELMO_TEST_MAIN(TestSerialLink)

#include "tst_seriallink.moc"
