/*
 * Simulates an ESC behind a pseudo-terminal. A worker thread started by start() polls the master
 * side and takes incoming bytes, either all at once or paced to a baud rate. It feeds them byte by
 * byte to the current mode's handler: text command lines, binary command frames or the boot
 * loader. Handlers queue replies in the time-ordered scheduled map, and each loop pass moves due
 * replies and telemetry into txPending, then writes what the line may carry. One mutex guards all
 * state shared by the worker and the public setters, getters and switches. Notice of received
 * input is queued back to the object's own thread, where waitUntil can watch the record.
 */
#include "simulatedesc.h"

#include "pseudoterminal.h"
#include "simparamcatalog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSim, "kelmo.sim")

namespace {

// Binary command ids, as the program sends them.
enum BinaryCommand {
    // Ids 6, 10 and 13 have no entry here, so runBinaryCommand answers them through its default
    // branch with NACK.
    CmdNoOp = 0,
    CmdArm = 1,
    CmdLeaveBinary = 2,
    CmdMemory = 3,
    CmdDisarm = 4,
    CmdDuty = 5,
    CmdRpm = 7,
    CmdSetParam = 8,
    CmdStart = 9,
    CmdStop = 11,
    CmdTelemRate = 12,
    CmdTelemSlot = 14,
    CmdParamId = 15,
    CmdFlashLock = 16,
    CmdFlashUnlock = 17,
    CmdFlashStatus = 18,
};

// Reply codes handed to replyFrame; the parameter-id answer uses the same value as CmdParamId.
constexpr uint8_t ReplyParamId = 0x0F;
constexpr uint8_t ReplyAck = 0xFA;
constexpr uint8_t ReplyNack = 0xFB;

const QByteArray LineEnd = QByteArrayLiteral("\r\n");
// Sent after each text reply unless the command left text mode.
const QByteArray Prompt = QByteArrayLiteral("> \r\n");
// Prepended to every "set list" line when eraseBeforeListLines is on.
const QByteArray EraseDisplay = QByteArrayLiteral("\x1b[J");

// A longer line keeps its first 4096 characters; the rest up to the line end is dropped.
constexpr int MaxTextLine = 4096;
// Output nobody reads piles up in the pty; past this it is thrown away, as a serial line would lose it.
constexpr int MaxPendingOutput = 256 * 1024;
// Longest sleep of one pass, so the motor model, setters and schedules are looked at least every 5
// ms.
constexpr int MaxPollMs = 5;
// How far a paced line may fall behind its schedule and still catch up: the bound of a burst after a late
// wake-up. A loaded machine leaves the thread asleep for tens of milliseconds at times.
constexpr qint64 MaxCatchUpUs = 100000;

// Text telemetry lines are for reading; faster than this they only flood the console.
constexpr int MaxTextTelemetryHz = 100;

// The ESC's text commands, in the order "help" lists them.
struct TextCommand {
    const char* word;
    const char* usage;
    const char* summary;
};
// findTextCommand matches a word against these exactly; helpLines prints usage and summary in this
// order.
const TextCommand TextCommands[] = {
    {"arm", "arm", "arm the motor"},
    {"beep", "beep <freq> <dur>", "beep at <freq> Hz for <dur> ms"},
    {"binary", "binary", "switch to binary mode"},
    {"bootloader", "bootloader", "restart into the boot loader"},
    {"config", "config READ|WRITE|DEFAULT", "load the saved set, save to flash, load the defaults"},
    {"disarm", "disarm", "disarm the motor"},
    {"duty", "duty <percent>", "open-loop duty cycle, 0 to 100"},
    {"help", "help", "list the commands"},
    {"input", "input PWM|UART|CAN", "select the throttle input"},
    {"mode", "mode OPEN_LOOP|RPM|THRUST|SERVO", "select the run mode"},
    {"play", "play <clip_id>", "play a tune, 0 to 9"},
    {"pos", "pos <degrees>", "servo position, 0 to 360 (run mode SERVO)"},
    {"rpm", "rpm <target>", "closed-loop RPM target"},
    {"serno", "serno", "show the serial number"},
    {"set", "set list | set <param> <value>", "list the parameters, change one"},
    {"start", "start", "start the motor"},
    {"status", "status", "show the motor and the run settings"},
    {"stop", "stop", "stop the motor"},
    {"telemetry", "telemetry <Hz>", "telemetry lines until the next command, 0 to 100 Hz"},
    {"version", "version", "show the firmware version"},
};

// Null for an unknown word; the comparison is case-sensitive, so "ARM" is unknown.
const TextCommand* findTextCommand(const QString& word)
{
    for (const TextCommand& c : TextCommands) {
        if (word == QLatin1String(c.word))
            return &c;
    }
    return nullptr;
}

// What the ESC names back of a word it received: its printable characters only.
QString printable(const QString& text)
{
    // Keeps only 0x20 to 0x7E, so control characters and non-ASCII characters vanish from an
    // echoed word.
    QString shown;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F)
            shown += ch;
    }
    return shown;
}

bool number(const QString& text, double& out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

QString shortNumber(double v)
{
    // Seven significant digits: 1500 prints as "1500", 0.25 as "0.25".
    return QString::number(v, 'g', 7);
}

// A keyword argument, in any case as the firmware takes it ("set LIST" and "set list" alike); -1 if none.
int choice(const QString& arg, std::initializer_list<const char*> words)
{
    // The index follows the list order: "write" against {"READ", "WRITE", "DEFAULT"} gives 1.
    int i = 0;
    for (const char* w : words) {
        if (arg.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return i;
        ++i;
    }
    return -1;
}

// Bytes a pass handles at once on a paced line: about a millisecond's worth, at least one.
qint64 paceChunk(int baud, qint64 available)
{
    // At 115200 baud this is 11 bytes; at 9600 baud 9600/10000 is 0, raised to 1; never more than
    // available.
    return std::max<qint64>(1, std::min<qint64>(available, baud / 10000));
}

QVector<int> defaultSlotMap()
{
    // Slots 0 to 14 carry value ids 1 to 15 in order; any further slots start at 0.
    QVector<int> m(SimulatedEsc::SlotCount, 0);
    for (int k = 0; k < 15; ++k)
        m[k] = k + 1;
    return m;
}

// A float parameter that must be a whole number in 0..maximum.
bool wholeNumber(float f, int maximum, int& out)
{
    // With maximum 9: 3.0 gives 3, while 3.5, -1, 10 and NaN are refused.
    if (!std::isfinite(f) || f != std::trunc(f) || f < 0.0f || f > float(maximum))
        return false;
    out = int(f);
    return true;
}

bool floatParam(const QByteArray& params, int index, float& out)
{
    // index counts 4-byte floats: index 1 needs at least 8 bytes and reads bytes 4 to 7.
    if (params.size() < 4 * (index + 1))
        return false;
    out = SimFrameCodec::floatAt(params, 4 * index);
    return std::isfinite(out);
}

} // namespace

// Every set starts at the catalog defaults and every parameter is present; the metatypes are
// registered so these types can travel as signal arguments through queued connections.
SimulatedEsc::SimulatedEsc(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<SimCommandFrame>("SimCommandFrame");
    qRegisterMetaType<SimTextLine>("SimTextLine");
    const int n = SimParamCatalog::count();
    for (auto& set : sets) {
        set.resize(n);
        for (int i = 0; i < n; ++i)
            set[i] = SimParamCatalog::entry(i).initial;
    }
    present.fill(true, n);
    slotMap = defaultSlotMap();
}

SimulatedEsc::~SimulatedEsc()
{
    // Joins the worker and withdraws the port before the members it uses are destroyed.
    stop();
}

qint64 SimulatedEsc::nowUs()
{
    // Steady clock, unaffected by wall-clock changes; every schedule and line clock in this class
    // uses this time base.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------------------------------------------------
// Port and thread

void SimulatedEsc::setFriendlyName(const QString& name)
{
    QMutexLocker l(&mutex);
    friendlyName = name;
}

void SimulatedEsc::setUsbIds(int vid, int pid)
{
    QMutexLocker l(&mutex);
    vendorId = vid;
    productId = pid;
}

bool SimulatedEsc::start()
{
    // A second start while serving keeps the running port and reports success.
    if (serving.load())
        return true;
    auto terminal = std::make_unique<PseudoTerminal>();
    if (!terminal->isValid()) {
        qCWarning(lcSim) << "cannot open a pseudo-terminal";
        return false;
    }
    QString name;
    int vid, pid;
    {
        QMutexLocker l(&mutex);
        pty = std::move(terminal);
        resetToPowerOn();
        name = friendlyName;
        vid = vendorId;
        pid = productId;
    }
    pty->announce(name, vid, pid);
    // Both flags are set before the thread exists, so serve() never sees a stale stop request on
    // its first check.
    stopRequested = false;
    serving = true;
    worker = std::thread([this] { serve(); });
    qCDebug(lcSim) << "serving" << pty->slavePath();
    return true;
}

void SimulatedEsc::stop()
{
    // Stop both ends the loop and withdraws the port's announcement.
    hangUp(true);
}

void SimulatedEsc::hangUp(bool unlist)
{
    // The loop polls the master descriptor, so it must be gone before the descriptor is closed.
    stopRequested = true;
    // join waits for the current pass, which may hold the mutex, so the caller must not hold it.
    if (worker.joinable())
        worker.join();
    serving = false;
    // pty stays allocated after hang-up, so portName still returns its path.
    if (pty) {
        if (unlist)
            pty->withdraw();
        pty->hangUp();
    }
}

QString SimulatedEsc::portName() const
{
    QMutexLocker l(&mutex);
    return pty ? pty->slavePath() : QString();
}

void SimulatedEsc::restart()
{
    // A power cycle without touching the port: the active set reloads from flash and queued output
    // is lost.
    QMutexLocker l(&mutex);
    resetToPowerOn();
}

void SimulatedEsc::resetToPowerOn()
{
    // Caller holds the mutex. Lost here are the partial line or frame, motor state, both telemetry
    // rates, slot map, run and input modes, unsaved parameter changes, queued replies and output.
    // The flash and default sets, present flags, lock state, boot loader, switches and the record
    // are kept.
    currentMode = startInBinary ? Mode::Binary : Mode::Text;
    textLine.clear();
    textAfterCr = false;
    codec.reset();
    model = SimMotorModel(model.config());
    // Zero makes the next serve pass skip the model advance instead of stepping over the time
    // since the last pass.
    modelTimeUs = 0;
    telemRate = 0.0f;
    textTelemRate = 0.0f;
    slotMap = defaultSlotMap();
    runMode = QStringLiteral("OPEN_LOOP");
    inputSource = QStringLiteral("PWM");
    sets[int(ParamSet::Active)] = sets[int(ParamSet::Flash)];
    scheduled.clear();
    dropOutput();
}

void SimulatedEsc::startApplication()
{
    // The new firmware starts with its default settings. What the bootloader still had to send goes out first
    // (it carries no telemetry rows: telemetry is off in the bootloader).
    const QByteArray unsent = txPending;
    // Flash takes the defaults and resetToPowerOn copies flash into the active set, so both hold
    // the defaults afterwards.
    sets[int(ParamSet::Flash)] = sets[int(ParamSet::Defaults)];
    resetToPowerOn();
    // unsent was copied before resetToPowerOn dropped txPending; it is queued again as ready now.
    appendOutput(unsent, nowUs());
}

void SimulatedEsc::enterMode(Mode m)
{
    // Re-entering the current mode keeps a partial line or frame.
    if (m == currentMode)
        return;
    qCDebug(lcSim) << "mode" << int(currentMode) << "->" << int(m);
    currentMode = m;
    textLine.clear();
    textAfterCr = false;
    codec.reset();
    if (m == Mode::Bootloader)
        loader.enter();
    if (m == Mode::Binary)
        nextRowUs = nowUs() + (telemRate > 0.0f ? qint64(1e6 / telemRate) : 0);
}

void SimulatedEsc::serve()
{
    // Runs on the worker thread until stopRequested. Each pass sleeps until input or the next due
    // event, then under the lock reads, handles, advances the motor, releases due replies, adds
    // telemetry and writes.
    const int fd = pty->masterDescriptor();
    while (!stopRequested.load()) {
        qint64 now = nowUs();
        pollfd p{fd, 0, 0};
        qint64 waitUs;
        {
            QMutexLocker l(&mutex);
            // nextWakeUs may already lie in the past after a slow pass; the clamp keeps the wait
            // within 0 to 5000 µs.
            waitUs = qBound<qint64>(0, nextWakeUs(now) - now, MaxPollMs * 1000);
            // While paced input is under way the next bytes are taken when the line has carried them, not when
            // they arrive: listening then would only wake the loop early.
            if (baudRate == 0 || rxIdle)
                p.events = POLLIN;
        }
        // Microseconds split for ppoll, e.g. 2500 µs becomes 0 s and 2500000 ns.
        const timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        const int ready = ::ppoll(&p, 1, &timeout, nullptr);
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
            ::usleep(2000); // only when every slave descriptor is closed; ours stays open, but never spin on it

        now = nowUs();
        QList<SimCommandFrame> frames;
        QList<SimTextLine> lines;
        QByteArray in;
        {
            QMutexLocker l(&mutex);
            in = readIn(fd, now, ready > 0 && (p.revents & POLLIN));
            if (!in.isEmpty())
                processBytes(in, now, frames, lines);
            if (modelTimeUs != 0)
                model.advance(double(now - modelTimeUs) / 1e6, motorSettings());
            modelTimeUs = now;
            // Replies first: a text reply leaves before the telemetry lines that its command started.
            for (auto it = scheduled.begin(); it != scheduled.end() && it->first <= now;) {
                // The due time is passed as the ready time, so a paced line counts a late-released
                // reply from when it fell due.
                appendOutput(it->second, it->first);
                it = scheduled.erase(it);
            }
            sendTelemetry(now);
            sendTextTelemetry(now);
            // Silent also discards boot loader answers and noise queued this pass.
            if (silent)
                dropOutput();
            writeOut(now);
            // A program that died with the port open leaves the tty in exclusive mode, and the flasher could not
            // open it: clear it while the line is quiet.
            if (in.isEmpty() && currentMode == Mode::Bootloader)
                ::ioctl(pty->slaveDescriptor(), TIOCNXCL);
        }

        // Only passes that received input notify; frames and lines are copied into the lambda, so
        // the worker can go on with fresh lists.
        if (!in.isEmpty()) {
            // Signals are emitted in the object's own thread, so direct receivers and signal spies there need
            // no locking of their own.
            QMetaObject::invokeMethod(
                this,
                [this, frames, lines] {
                    for (const auto& f : frames)
                        emit commandFrameReceived(f);
                    for (const auto& t : lines)
                        emit textLineReceived(t);
                    emit recordChanged();
                },
                Qt::QueuedConnection);
        }
    }
}

// Time by which `bytes` bytes counted from the anchor have crossed the line at 10 bits each: at
// 115200 baud, one byte is done 87 µs after the anchor and 11 bytes after 955 µs.
qint64 SimulatedEsc::LineClock::doneUs(qint64 bytes, int baud) const
{
    // Rounded up: a byte is never complete before its ten bits have passed.
    return anchorUs + (bytes * 10000000 + baud - 1) / baud;
}

qint64 SimulatedEsc::LineClock::dueBy(qint64 nowUs, int baud) const
{
    // Bytes the line could have carried since the anchor, rounded down, less those already
    // carried: 1000 µs at 115200 baud allows 11.
    if (nowUs <= anchorUs)
        return 0;
    return std::max<qint64>(0, (nowUs - anchorUs) * baud / 10000000 - carried);
}

void SimulatedEsc::LineClock::boundLag(qint64 nowUs, int baud)
{
    // The bound is 100 ms unless the baud rate is below 200, where two byte times are longer (200
    // ms at 100 baud). When the next byte would have been done longer ago than that, the clock
    // restarts at now minus the bound, which caps the catch-up burst.
    const qint64 bound = std::max<qint64>(MaxCatchUpUs, 2 * 10000000 / baud);
    if (nowUs - doneUs(carried + 1, baud) > bound)
        restart(nowUs - bound);
}

qint64 SimulatedEsc::nextWakeUs(qint64 now) const
{
    // Earliest of the pending events, never later than 5 ms from now.
    qint64 next = now + MaxPollMs * 1000;
    if (!scheduled.empty())
        next = std::min(next, scheduled.begin()->first);
    if (currentMode == Mode::Binary && telemRate > 0.0f)
        next = std::min(next, nextRowUs);
    if (currentMode == Mode::Text && textTelemRate > 0.0f)
        next = std::min(next, nextTextRowUs);
    if (!txPending.isEmpty()) {
        // Paced, this is when the next chunk is fully on the line; unpaced, it is now. After a
        // short write it is never before txRetryUs.
        const qint64 due =
            baudRate > 0 ? txClock.doneUs(txClock.carried + paceChunk(baudRate, txPending.size()), baudRate) : now;
        next = std::min(next, std::max(due, txRetryUs));
    }
    // Paced input still waiting in the pty wakes the loop when its next chunk has been carried.
    if (baudRate > 0 && !rxIdle)
        next = std::min(next, rxClock.doneUs(rxClock.carried + paceChunk(baudRate, rxWaiting), baudRate));
    return next;
}

QByteArray SimulatedEsc::readIn(int fd, qint64 now, bool readable)
{
    // Caller holds the mutex. Unpaced, it drains whatever is there when poll reported input.
    // Paced, it takes only as many bytes as the line could have carried since the first one
    // started and leaves the rest in the pty.
    QByteArray in;
    char buf[4096];
    if (baudRate == 0) {
        while (readable) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            in.append(buf, int(n));
        }
        return in;
    }
    int waiting = 0;
    // FIONREAD gives the bytes waiting on the master side; none, or an error, leaves the line
    // idle.
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) {
        rxIdle = true;
        return in;
    }
    if (rxIdle) {
        // The first byte went on the line no earlier than it was seen, nor before the line's last one was done.
        rxIdle = false;
        // If the last received byte is still on the line (rxFreeUs after now), the new bytes start
        // after it.
        rxClock.restart(std::max(now, rxFreeUs));
    }
    rxClock.boundLag(now, baudRate);
    // E.g. 100 bytes waiting at 115200 baud, 1000 µs after the anchor with none carried yet: 11
    // bytes are taken.
    qint64 take = std::min<qint64>(waiting, rxClock.dueBy(now, baudRate));
    while (take > 0) {
        const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(take, qint64(sizeof buf))));
        if (n <= 0)
            break;
        in.append(buf, int(n));
        take -= n;
    }
    // carried counts the bytes taken since the anchor; rxFreeUs is when the last of them is done.
    rxClock.carried += in.size();
    rxFreeUs = rxClock.doneUs(rxClock.carried, baudRate);
    rxWaiting = waiting - in.size();
    // Once the pty is empty the line goes idle, and the next arrival restarts the clock.
    if (rxWaiting <= 0)
        rxIdle = true;
    return in;
}

void SimulatedEsc::appendOutput(const QByteArray& bytes, qint64 readyUs, int telemetryRows)
{
    // Queues bytes behind pending output. telemetryRows above 0 marks where this block ends in
    // txPending, so writeOut counts its rows only once its last byte is written.
    if (bytes.isEmpty())
        return;
    // A quiet line starts again when the bytes are ready, which may be before this pass: that is caught up.
    if (txPending.isEmpty() && baudRate > 0)
        txClock.restart(std::max(readyUs, txFreeUs));
    txPending += bytes;
    if (telemetryRows > 0)
        rowMarks.emplace_back(txPending.size(), telemetryRows);
}

void SimulatedEsc::dropOutput()
{
    txPending.clear();
    rowMarks.clear();
}

void SimulatedEsc::writeOut(qint64 now)
{
    // Writes at most what the line may carry since its anchor, or everything unpaced, and nothing
    // before txRetryUs.
    if (txPending.isEmpty() || !pty || now < txRetryUs)
        return;
    qint64 chunk = txPending.size();
    if (baudRate > 0) {
        txClock.boundLag(now, baudRate);
        chunk = std::min(chunk, txClock.dueBy(now, baudRate));
        // Zero while the line has not finished another byte; the loop waits for the next wake-up.
        if (chunk <= 0)
            return;
    }
    const ssize_t n = ::write(pty->masterDescriptor(), txPending.constData(), size_t(chunk));
    if (n > 0) {
        txPending.remove(0, int(n));
        for (auto& mark : rowMarks)
            mark.first -= n;
        // A block counts only when fully written. E.g. a mark at 40 after a 30-byte write stands
        // at 10; a later 15-byte write brings it to -5 and adds its rows.
        while (!rowMarks.empty() && rowMarks.front().first <= 0) {
            rowsSent += rowMarks.front().second;
            largestBlockSent = std::max(largestBlockSent, rowMarks.front().second);
            rowMarks.pop_front();
        }
        if (baudRate > 0) {
            txClock.carried += n;
            txFreeUs = txClock.doneUs(txClock.carried, baudRate);
        }
    }
    // Also true when write returns -1: the bytes stay queued, and past 256 KiB the whole queue and
    // its marks are dropped.
    if (n < chunk) {
        // The program does not read: try again a little later instead of spinning.
        txRetryUs = now + 1000;
        if (txPending.size() > MaxPendingOutput) {
            qCDebug(lcSim) << "nobody reads the port; dropping" << txPending.size() << "bytes";
            dropOutput();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Receiving

void SimulatedEsc::processBytes(const QByteArray& bytes, qint64 timeUs, QList<SimCommandFrame>& frames,
                                QList<SimTextLine>& lines)
{
    // Each byte is recorded with the time of the pass that read it, so rxBytes and rxTimes stay
    // the same length.
    rxBytes += bytes;
    for (int i = 0; i < bytes.size(); ++i)
        rxTimes.append(timeUs);

    // Byte by byte, because a command can switch the mode in the middle of what arrived at once.
    for (char c : bytes) {
        const auto b = uint8_t(c);
        switch (currentMode) {
        case Mode::Text:
            // The program ends lines with LF, a terminal with CR (the Enter key's text); CR LF is one line end.
            if (b == '\n' && textAfterCr) {
                textAfterCr = false;
            } else if (b == '\r' || b == '\n') {
                textAfterCr = b == '\r';
                // Latin-1 decoded and trimmed; the line is recorded and reported before it is
                // handled.
                SimTextLine line{QString::fromLatin1(textLine).trimmed(), timeUs};
                textLine.clear();
                rxLines.append(line);
                lines.append(line);
                handleTextLine(line);
            } else {
                textAfterCr = false;
                if (textLine.size() < MaxTextLine)
                    textLine.append(c);
            }
            break;
        case Mode::Binary:
            // A completed frame is recorded even with a bad checksum; handleFrame then ignores it.
            if (codec.feed(b, timeUs)) {
                const SimCommandFrame frame = codec.take();
                rxFrames.append(frame);
                frames.append(frame);
                handleFrame(frame);
            }
            break;
        case Mode::Bootloader: {
            // On a jump, startApplication runs before this byte's answer is queued, so the answer
            // follows the boot loader's unsent output, and the rest of this read goes to the new
            // mode.
            const QByteArray answer = loader.feed(b);
            if (loader.takeJump())
                startApplication();
            appendOutput(answer, timeUs);
            break;
        }
        }
    }
}

qint64 SimulatedEsc::queueReply(QByteArray bytes, ReplyKind kind)
{
    // Returns the due time, or 0 when silent and nothing is queued. E.g. a 20 ms delay with one
    // late reply of 500 ms is due 520 ms from now.
    if (silent)
        return 0;
    // Only binary frames get a spoiled checksum; text replies are never altered.
    if (kind == ReplyKind::Frame && corruptReplies > 0) {
        SimFrameCodec::corruptChecksum(bytes);
        --corruptReplies;
    }
    qint64 due = nowUs() + qint64(replyDelayMs) * 1000;
    if (lateCount > 0) {
        due += qint64(lateDelayMs) * 1000;
        --lateCount;
    }
    // Equal keys keep their insertion order, so replies due together leave in the order they were made.
    scheduled.emplace(due, bytes);
    // The copy has the same due time, so it leaves right after the original.
    if (duplicate)
        scheduled.emplace(due, bytes);
    return due;
}

// ---------------------------------------------------------------------------------------------------------
// Text mode

void SimulatedEsc::handleTextLine(const SimTextLine& line)
{
    // Every command line ends a telemetry stream, so what answers it is its reply alone.
    textTelemRate = 0.0f;
    // Silent: processBytes has still recorded the line, the telemetry stream stops, and nothing
    // answers.
    if (silent)
        return;
    bool prompt = true;
    const QString text = line.text.simplified();
    // simplified collapses runs of whitespace, so "set  PTERM\t1" splits into three words.
    const QStringList words = text.isEmpty() ? QStringList() : text.split(QLatin1Char(' '));
    QByteArray out;
    for (const QString& l : runTextCommand(words, prompt))
        out += l.toLatin1() + LineEnd;
    if (prompt)
        out += Prompt;
    const qint64 due = queueReply(out, ReplyKind::Text);
    // Only a telemetry command sets the rate again; its first line comes one period after the
    // reply is due, e.g. 100 ms later at 10 Hz.
    if (textTelemRate > 0.0f)
        nextTextRowUs = due + qint64(1e6 / textTelemRate);
}

bool SimulatedEsc::knowsSerialCommand() const
{
    // Hardware major = firmware major here. The command came with firmware 3.2.5 on hardware 3.
    return verMajor == 3 && (verMinor > 2 || (verMinor == 2 && verPatch >= 5));
}

// The answer lines, without line ends; `prompt` false when the ESC leaves text mode.
QStringList SimulatedEsc::runTextCommand(const QStringList& words, bool& prompt)
{
    if (words.isEmpty())
        return {}; // the no-op: the prompt alone

    const QString line = words.join(QLatin1Char(' '));
    const QString& word = words.first();
    const QStringList args = words.mid(1);
    // An entry matches the whole line or its leading words: "set" also refuses "set list", but
    // "settings" stays untouched.
    for (const QString& r : refused) {
        if (line == r || line.startsWith(r + QLatin1Char(' ')))
            return {QStringLiteral("%1: command not found").arg(r)};
    }

    const TextCommand* command = findTextCommand(word);
    // serno on firmware without it answers exactly like an unknown word.
    if (!command || (word == QLatin1String("serno") && !knowsSerialCommand()))
        return {QStringLiteral("%1: command not found").arg(printable(word))};
    // Any known command with an unmatched argument count ends at this usage line at the end.
    const QStringList usage{QStringLiteral("usage: ") + QLatin1String(command->usage)};
    const int argc = args.size();
    double v1 = 0.0, v2 = 0.0;

    if (word == QLatin1String("version") && argc == 0) {
        QString v = QStringLiteral("Dravik ver %1.%2.%3").arg(verMajor).arg(verMinor).arg(verPatch);
        // A build below 0 leaves the fourth number off.
        if (verBuild >= 0)
            v += QStringLiteral(".%1").arg(verBuild);
        return {v};
    }
    if (word == QLatin1String("serno") && argc == 0) {
        // Without a number the answer must not pass for one: 26 characters of A-F, digits and hyphens.
        return {serial.isEmpty() ? QStringLiteral("S/N: not available") : QStringLiteral("S/N: ") + serial};
    }
    if (word == QLatin1String("help") && argc == 0)
        return helpLines();
    if (word == QLatin1String("status") && argc == 0)
        return statusLines();
    if (word == QLatin1String("binary") && argc == 0) {
        // No prompt: bytes after this line, even from the same read, go to the binary decoder.
        prompt = false;
        enterMode(Mode::Binary);
        return {QStringLiteral("binary command mode")};
    }
    if (word == QLatin1String("bootloader") && argc == 0) {
        // Refused while running; otherwise the motor is disarmed and binary telemetry is switched
        // off first.
        if (model.isRunning())
            return {QStringLiteral("must be stopped")};
        prompt = false;
        model.disarm();
        telemRate = 0.0f;
        enterMode(Mode::Bootloader);
        return {QStringLiteral("booting in boot loader mode")};
    }
    if (word == QLatin1String("arm") && argc == 0) {
        if (model.isArmed())
            return {QStringLiteral("already armed")};
        model.arm();
        return {QStringLiteral("armed")};
    }
    if (word == QLatin1String("disarm") && argc == 0) {
        model.disarm();
        return {QStringLiteral("disarmed")};
    }
    if (word == QLatin1String("start") && argc == 0) {
        if (model.isRunning())
            return {QStringLiteral("already running")};
        // With startFails set, an armed motor is answered "started" without model.start being
        // called; unarmed, or when the model refuses, it says "arm first".
        if (!model.isArmed() || (!startFails && !model.start()))
            return {QStringLiteral("arm first")};
        return {QStringLiteral("started")};
    }
    if (word == QLatin1String("stop") && argc == 0) {
        if (!model.isRunning())
            return {QStringLiteral("not running")};
        model.stop();
        return {QStringLiteral("stopping")};
    }
    if (word == QLatin1String("beep") && argc == 2) {
        if (!number(args[0], v1) || !number(args[1], v2) || v1 < 100 || v1 > 10000 || v2 < 1 || v2 > 2000)
            return {QStringLiteral("beep: <freq> 100 to 10000 Hz, <dur> 1 to 2000 ms")};
        return {QStringLiteral("beep %1 Hz, %2 ms").arg(shortNumber(v1), shortNumber(v2))};
    }
    if (word == QLatin1String("config") && argc == 1) {
        auto& active = sets[int(ParamSet::Active)];
        auto& flash = sets[int(ParamSet::Flash)];
        // Same three actions as binary CmdMemory 0, 1 and 2; the keyword is taken in any case.
        switch (choice(args[0], {"READ", "WRITE", "DEFAULT"})) {
        case 0:
            active = flash;
            return {QStringLiteral("saved configuration loaded")};
        case 1:
            flash = active;
            return {QStringLiteral("configuration saved to flash")};
        case 2:
            active = sets[int(ParamSet::Defaults)];
            return {QStringLiteral("default configuration loaded")};
        }
        return usage;
    }
    if (word == QLatin1String("duty") && argc == 1) {
        if (!number(args[0], v1) || v1 < 0 || v1 > 100)
            return {QStringLiteral("duty: 0 to 100 %")};
        model.setDuty(float(v1));
        return {QStringLiteral("duty %1 %").arg(shortNumber(v1))};
    }
    if (word == QLatin1String("rpm") && argc == 1) {
        // Same limits as the binary CmdRpm check.
        const int limit = verMajor == 3 ? 20000 : 10000;
        if (!number(args[0], v1) || v1 < 0 || v1 > limit)
            return {QStringLiteral("rpm: 0 to %1").arg(limit)};
        model.setRpmTarget(float(v1));
        return {QStringLiteral("rpm target %1").arg(shortNumber(v1))};
    }
    if (word == QLatin1String("input") && argc == 1) {
        const QStringList sources{QStringLiteral("PWM"), QStringLiteral("UART"), QStringLiteral("CAN")};
        const int i = choice(args[0], {"PWM", "UART", "CAN"});
        if (i < 0)
            return usage;
        inputSource = sources[i];
        return {QStringLiteral("input mode set to %1").arg(inputSource)};
    }
    if (word == QLatin1String("mode") && argc == 1) {
        const QStringList modes{QStringLiteral("OPEN_LOOP"), QStringLiteral("RPM"), QStringLiteral("THRUST"),
                                QStringLiteral("SERVO")};
        const int i = choice(args[0], {"OPEN_LOOP", "RPM", "THRUST", "SERVO"});
        if (i < 0)
            return usage;
        runMode = modes[i];
        return {QStringLiteral("run mode set to %1").arg(runMode)};
    }
    if (word == QLatin1String("play") && argc == 1) {
        int clip = 0;
        // "3" and "3.0" play tune 3; "3.5" or "10" get the range message.
        if (!number(args[0], v1) || !wholeNumber(float(v1), 9, clip))
            return {QStringLiteral("play: <clip_id> 0 to 9")};
        return {QStringLiteral("playing tune %1").arg(clip)};
    }
    if (word == QLatin1String("pos") && argc == 1) {
        // The run mode is checked before the number, so outside SERVO any argument gets this
        // answer.
        if (runMode != QLatin1String("SERVO"))
            return {QStringLiteral("pos: only in run mode SERVO")};
        if (!number(args[0], v1) || v1 < 0 || v1 > 360)
            return {QStringLiteral("pos: 0 to 360 degrees")};
        return {QStringLiteral("servo position %1 degrees").arg(shortNumber(v1))};
    }
    // "set list" in any case; with another single word, it falls through to the usage line.
    if (word == QLatin1String("set") && argc == 1 && choice(args[0], {"LIST"}) == 0)
        return parameterListLines();
    if (word == QLatin1String("set") && argc == 2) {
        // Names are upper-cased, so "set pterm 1" finds PTERM; a removed parameter answers like an
        // unknown one.
        const int id = SimParamCatalog::idOf(args[0].toUpper());
        if (id < 0 || !present[id])
            return {QStringLiteral("set: no parameter %1").arg(printable(args[0]))};
        // The double is narrowed to float before both the check and the store, so the stored value
        // is exactly the one checked.
        if (!number(args[1], v1) || !SimParamCatalog::accepts(id, float(v1), verMajor))
            return {QStringLiteral("set: %1 is out of range for %2")
                        .arg(printable(args[1]), QLatin1String(SimParamCatalog::entry(id).name))};
        // Only the active set changes; it reaches flash only through "config WRITE" or CmdMemory
        // 1.
        sets[int(ParamSet::Active)][id] = float(v1);
        // Not as "NAME = value": that is how "set list" reports a value, and only it may.
        return {QStringLiteral("%1 set to %2")
                    .arg(QLatin1String(SimParamCatalog::entry(id).name), SimParamCatalog::formatValue(float(v1)))};
    }
    if (word == QLatin1String("telemetry") && argc == 1) {
        if (!number(args[0], v1) || v1 < 0 || v1 > MaxTextTelemetryHz)
            return {QStringLiteral("telemetry: 0 to %1 Hz").arg(MaxTextTelemetryHz)};
        // handleTextLine reads this rate after the command to schedule the first line.
        textTelemRate = float(v1);
        if (v1 == 0)
            return {QStringLiteral("telemetry off")};
        return {QStringLiteral("telemetry at %1 Hz until the next command").arg(shortNumber(v1))};
    }
    return usage;
}

QStringList SimulatedEsc::helpLines() const
{
    QStringList out;
    for (const TextCommand& c : TextCommands) {
        // serno is hidden from help exactly when it is refused.
        if (QLatin1String(c.word) == QLatin1String("serno") && !knowsSerialCommand())
            continue;
        // Usage is padded to 33 characters; the longest usage here is 31, so every summary starts
        // in the same column.
        out << QString::fromLatin1(c.usage).leftJustified(33) + QLatin1String(c.summary);
    }
    return out;
}

QStringList SimulatedEsc::statusLines() const
{
    const SimMotorModel::Settings settings = motorSettings();
    QString motorState;
    // Any state not named here counts as closed-loop running.
    switch (model.state()) {
    case SimMotorModel::Disarmed:
        motorState = QStringLiteral("disarmed");
        break;
    case SimMotorModel::Armed:
        motorState = QStringLiteral("armed, stopped");
        break;
    case SimMotorModel::RunningOpenLoop:
        motorState = QStringLiteral("running, open loop");
        break;
    default:
        motorState = QStringLiteral("running, closed loop at %1 RPM").arg(shortNumber(model.rpmTarget()));
        break;
    }
    return {QStringLiteral("motor: ") + motorState,
            QStringLiteral("RPM: %1").arg(model.rpm(), 0, 'f', 0),
            QStringLiteral("duty: %1 %").arg(model.duty(), 0, 'f', 1),
            QStringLiteral("current: %1 A").arg(model.value(1, settings), 0, 'f', 2),
            QStringLiteral("battery: %1 V").arg(model.value(2, settings), 0, 'f', 2),
            QStringLiteral("run mode: ") + runMode,
            QStringLiteral("input: ") + inputSource};
}

// The state is printed as its number, not a word.
QString SimulatedEsc::textTelemetryLine() const
{
    const SimMotorModel::Settings settings = motorSettings();
    return QStringLiteral("RPM: %1  current: %2 A  battery: %3 V  duty: %4 %  state: %5")
        .arg(model.rpm(), 0, 'f', 0)
        .arg(model.value(1, settings), 0, 'f', 2)
        .arg(model.value(2, settings), 0, 'f', 2)
        .arg(model.duty(), 0, 'f', 1)
        .arg(model.state());
}

QStringList SimulatedEsc::parameterListLines() const
{
    // Catalog id order; removed parameters are left out.
    QStringList out;
    const QVector<float>& active = sets[int(ParamSet::Active)];
    for (int id = 0; id < SimParamCatalog::count(); ++id) {
        if (!present[id])
            continue;
        QString l = QStringLiteral("%1 = %2").arg(QLatin1String(SimParamCatalog::entry(id).name),
                                                  SimParamCatalog::formatValue(active[id]));
        if (eraseBeforeListLines)
            l.prepend(QString::fromLatin1(EraseDisplay));
        out << l;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Binary mode

void SimulatedEsc::handleFrame(const SimCommandFrame& frame)
{
    // No reply at all for a bad checksum or while silent, although the frame has been recorded.
    if (silent || !frame.checksumOk)
        return;
    QByteArray payload;
    // A NACKed id is never executed, so it changes nothing.
    const uint8_t code = nacked.contains(frame.cmd) ? ReplyNack : runBinaryCommand(frame, payload);
    queueReply(SimFrameCodec::replyFrame(code, frame.seq, payload), ReplyKind::Frame);
    // The acknowledgement of "leave binary" is the last binary word; what follows is text.
    if (frame.cmd == CmdLeaveBinary && code == ReplyAck)
        enterMode(Mode::Text);
}

uint8_t SimulatedEsc::runBinaryCommand(const SimCommandFrame& frame, QByteArray& payload)
{
    const QByteArray& p = frame.params;
    float f1 = 0.0f, f2 = 0.0f;
    int index = 0;
    switch (frame.cmd) {
    case CmdNoOp:
        return ReplyAck;
    case CmdArm:
        model.arm();
        return ReplyAck;
    case CmdLeaveBinary:
        return ReplyAck;
    case CmdMemory:
        // 0 loads flash into active, 1 saves active to flash, 2 loads the defaults; other values
        // are NACKed.
        if (!floatParam(p, 0, f1))
            return ReplyNack;
        if (f1 == 0.0f)
            sets[int(ParamSet::Active)] = sets[int(ParamSet::Flash)];
        else if (f1 == 1.0f)
            sets[int(ParamSet::Flash)] = sets[int(ParamSet::Active)];
        else if (f1 == 2.0f)
            sets[int(ParamSet::Active)] = sets[int(ParamSet::Defaults)];
        else
            return ReplyNack;
        return ReplyAck;
    case CmdDisarm:
        model.disarm();
        return ReplyAck;
    case CmdDuty:
        if (!floatParam(p, 0, f1) || f1 < 0.0f || f1 > 100.0f)
            return ReplyNack;
        model.setDuty(f1);
        return ReplyAck;
    case CmdRpm:
        if (!floatParam(p, 0, f1) || f1 < 0.0f || f1 > (verMajor == 3 ? 20000.0f : 10000.0f))
            return ReplyNack;
        model.setRpmTarget(f1);
        return ReplyAck;
    case CmdSetParam:
        // Both floats are needed and the index must be whole in 0 to count-1: 12.0 addresses
        // BAUD_RATE, 12.5 is NACKed.
        if (!floatParam(p, 0, f1) || !floatParam(p, 1, f2) || !wholeNumber(f1, SimParamCatalog::count() - 1, index))
            return ReplyNack;
        if (!present[index] || !SimParamCatalog::accepts(index, f2, verMajor))
            return ReplyNack;
        sets[int(ParamSet::Active)][index] = f2;
        return ReplyAck;
    case CmdStart:
        // With startFails set, an armed motor is acknowledged without being started.
        if (startFails)
            return model.isArmed() ? ReplyAck : ReplyNack;
        return model.start() ? ReplyAck : ReplyNack;
    case CmdStop:
        model.stop();
        return ReplyAck;
    case CmdTelemRate:
        if (!floatParam(p, 0, f1) || f1 < 0.0f || f1 > 10000.0f)
            return ReplyNack;
        telemRate = f1;
        // The first row comes one period from now, e.g. 10 ms at 100 Hz.
        nextRowUs = nowUs() + (f1 > 0.0f ? qint64(1e6 / f1) : 0);
        return ReplyAck;
    case CmdTelemSlot: {
        int slot = 0, valueId = 0;
        // The slot must be whole in 0 to SlotCount-1 and the value id whole in 0 to 15.
        if (!floatParam(p, 0, f1) || !floatParam(p, 1, f2) || !wholeNumber(f1, SlotCount - 1, slot) ||
            !wholeNumber(f2, 15, valueId))
            return ReplyNack;
        slotMap[slot] = valueId;
        return ReplyAck;
    }
    case CmdParamId: {
        // The name is one byte per character, terminated by a zero byte.
        const int end = p.indexOf('\0');
        const QString name = QString::fromLatin1(end < 0 ? p : p.left(end));
        const int id = SimParamCatalog::idOf(name);
        // Little-endian: BAUD_RATE answers 12 as the bytes 0x0C 0x00; unknown, removed or
        // unresolved names answer 0xFFFF.
        const uint16_t answer = (id >= 0 && present[id] && !unresolved.contains(id)) ? uint16_t(id) : 0xFFFF;
        payload.append(char(answer & 0xFF));
        payload.append(char(answer >> 8));
        return ReplyParamId;
    }
    case CmdFlashLock:
        locked = true;
        return ReplyAck;
    case CmdFlashUnlock:
        // The first four parameter bytes must equal FlashUnlockKey; a shorter frame is NACKed.
        if (p.size() < 4 || SimFrameCodec::uint32At(p, 0) != FlashUnlockKey)
            return ReplyNack;
        locked = false;
        return ReplyAck;
    case CmdFlashStatus:
        // The answer is the status itself: ACK while read-out protection is on.
        return locked ? ReplyAck : ReplyNack;
    default:
        return ReplyNack;
    }
}

SimMotorModel::Settings SimulatedEsc::motorSettings() const
{
    // Both ids are looked up once, on the first call, and kept for the process.
    static const int polesId = SimParamCatalog::idOf(QStringLiteral("MOTOR_POLES"));
    static const int currentId = SimParamCatalog::idOf(QStringLiteral("MAX_CURRENT"));
    SimMotorModel::Settings s;
    const QVector<float>& active = sets[int(ParamSet::Active)];
    // A fractional pole count is cut to its integer part.
    s.motorPoles = int(active[polesId]);
    s.maxCurrent = active[currentId]; // 0: no limit
    return s;
}

void SimulatedEsc::sendTelemetry(qint64 now)
{
    // Rows go out only in binary mode, at a positive rate, when not silent and once the next row
    // is due.
    if (currentMode != Mode::Binary || telemRate <= 0.0f || silent || now < nextRowUs)
        return;
    const qint64 period = std::max<qint64>(1, qint64(1e6 / telemRate));
    // Paused, the schedule still moves on, so no burst of missed rows follows the pause.
    if (telemPaused) {
        nextRowUs = now + period;
        return;
    }
    // Like a real ESC's transmitter, never pile up more than the line can carry: rows that fall due while
    // the previous ones are still going out are skipped, so replies are never stuck behind a backlog.
    if (txPending.size() > MaxTelemetryBacklog) {
        nextRowUs = now + period;
        return;
    }
    int cols = 0;
    // Columns run to the last non-zero slot: slots {1, 0, 3} give 3 columns, the middle one
    // carrying value id 0.
    for (int k = 0; k < slotMap.size(); ++k) {
        if (slotMap[k] != 0)
            cols = k + 1;
    }
    // Rows that fell due since the last pass go out together: one row per block at low rates, several at
    // high rates.
    int rows = 0;
    QVector<float> values;
    const SimMotorModel::Settings settings = motorSettings();
    // The block was ready when its first row fell due, however late this pass runs.
    const qint64 readyUs = nextRowUs;
    // E.g. at 1000 Hz a pass 4500 µs after the due time takes rows at +0 to +4000 µs, 5 in all,
    // and leaves the next row 500 µs ahead; at most 255 rows make one block.
    while (now >= nextRowUs && rows < 255) {
        for (int k = 0; k < cols; ++k)
            values.append(model.value(slotMap[k], settings));
        ++rows;
        nextRowUs += period;
    }
    // Reached only when the 255-row cap stopped the loop; more than a second behind, the schedule
    // restarts from now.
    if (now - nextRowUs > 1000000)
        nextRowUs = now + period; // after a stall, carry on instead of catching up
    // With no columns the due rows are used up but nothing is sent.
    if (cols == 0)
        return;
    QByteArray block = SimFrameCodec::telemetryFrame(rows, cols, values);
    int goodRows = rows;
    // A spoiled block counts 0 good rows, so rowsSent and largestBlockSent never include it.
    if (corruptTelemetry > 0) {
        SimFrameCodec::corruptChecksum(block);
        --corruptTelemetry;
        goodRows = 0;
    }
    appendOutput(block, readyUs, goodRows);
}

void SimulatedEsc::sendTextTelemetry(qint64 now)
{
    if (currentMode != Mode::Text || textTelemRate <= 0.0f || silent || now < nextTextRowUs)
        return;
    // E.g. 4 Hz gives a 250000 µs period.
    const qint64 period = std::max<qint64>(1, qint64(1e6 / textTelemRate));
    const qint64 readyUs = nextTextRowUs;
    nextTextRowUs += period;
    // One line per pass at most: the schedule moves one period each time; more than a second
    // behind, or paused, it restarts from now.
    if (now - nextTextRowUs > 1000000 || telemPaused)
        nextTextRowUs = now + period;
    if (telemPaused)
        return;
    // A line that would wait behind a backlog is skipped, as for the binary blocks.
    if (txPending.size() <= MaxTelemetryBacklog)
        appendOutput(textTelemetryLine().toLatin1() + LineEnd, readyUs);
}

// ---------------------------------------------------------------------------------------------------------
// Settings and state

void SimulatedEsc::setVersion(int major, int minor, int patch, int build)
{
    QMutexLocker l(&mutex);
    // The major number is also the hardware major for range checks, the rpm limit and serno.
    verMajor = major;
    verMinor = minor;
    verPatch = patch;
    verBuild = build;
}

void SimulatedEsc::setSerialNumber(const QString& s)
{
    QMutexLocker l(&mutex);
    serial = s;
}

QString SimulatedEsc::serialNumber() const
{
    QMutexLocker l(&mutex);
    return serial;
}

int SimulatedEsc::hardwareMajor() const
{
    QMutexLocker l(&mutex);
    return verMajor;
}

int SimulatedEsc::parameterId(const QString& name)
{
    return SimParamCatalog::idOf(name);
}

void SimulatedEsc::removeParameter(const QString& name)
{
    // The id stays reserved; only the present flag is cleared, so later ids never shift.
    const int id = SimParamCatalog::idOf(name);
    QMutexLocker l(&mutex);
    if (id >= 0)
        present[id] = false;
}

bool SimulatedEsc::hasParameter(const QString& name) const
{
    const int id = SimParamCatalog::idOf(name);
    QMutexLocker l(&mutex);
    return id >= 0 && present[id];
}

bool SimulatedEsc::setParameterValue(const QString& name, float value)
{
    const int id = SimParamCatalog::idOf(name);
    if (id < 0)
        return false;
    QMutexLocker l(&mutex);
    // Written into all three sets, defaults included, without a range check.
    for (auto& set : sets)
        set[id] = value;
    return true;
}

bool SimulatedEsc::setParameterValue(const QString& name, float value, ParamSet set)
{
    const int id = SimParamCatalog::idOf(name);
    if (id < 0)
        return false;
    QMutexLocker l(&mutex);
    sets[int(set)][id] = value;
    return true;
}

float SimulatedEsc::parameterValue(const QString& name, ParamSet set) const
{
    const int id = SimParamCatalog::idOf(name);
    // NaN tells an unknown name from any stored value.
    if (id < 0)
        return std::numeric_limits<float>::quiet_NaN();
    QMutexLocker l(&mutex);
    return sets[int(set)][id];
}

QMap<QString, float> SimulatedEsc::parameters(ParamSet set) const
{
    QMutexLocker l(&mutex);
    QMap<QString, float> out;
    // QMap keeps the names in sorted order, not in id order.
    for (int id = 0; id < SimParamCatalog::count(); ++id) {
        if (present[id])
            out.insert(QLatin1String(SimParamCatalog::entry(id).name), sets[int(set)][id]);
    }
    return out;
}

void SimulatedEsc::setEraseBeforeListLines(bool on)
{
    QMutexLocker l(&mutex);
    eraseBeforeListLines = on;
}

SimulatedEsc::Mode SimulatedEsc::mode() const
{
    QMutexLocker l(&mutex);
    return currentMode;
}

bool SimulatedEsc::flashLocked() const
{
    QMutexLocker l(&mutex);
    return locked;
}

void SimulatedEsc::setFlashLocked(bool on)
{
    QMutexLocker l(&mutex);
    locked = on;
}

float SimulatedEsc::telemetryRate() const
{
    QMutexLocker l(&mutex);
    return telemRate;
}

QVector<int> SimulatedEsc::telemetrySlots() const
{
    QMutexLocker l(&mutex);
    return slotMap;
}

void SimulatedEsc::setTelemetrySlots(const QVector<int>& valueIds)
{
    QMutexLocker l(&mutex);
    // Slots past the given list are cleared, ids are clamped to 0 to 15, and extra entries are
    // ignored.
    slotMap = QVector<int>(SlotCount, 0);
    for (int k = 0; k < std::min<int>(valueIds.size(), SlotCount); ++k)
        slotMap[k] = qBound(0, valueIds[k], 15);
}

int SimulatedEsc::motorState() const
{
    QMutexLocker l(&mutex);
    return model.state();
}

SimBootloader SimulatedEsc::bootloader() const
{
    QMutexLocker l(&mutex);
    // The caller gets a copy taken under the lock.
    return loader;
}

QByteArray SimulatedEsc::flashImage() const
{
    QMutexLocker l(&mutex);
    return loader.flash();
}

void SimulatedEsc::setBootloaderExtendedErase(bool on)
{
    QMutexLocker l(&mutex);
    loader.setExtendedErase(on);
}

SimMotorModel SimulatedEsc::motor() const
{
    QMutexLocker l(&mutex);
    return model;
}

void SimulatedEsc::setMotorConfig(const SimMotorModel::Config& config)
{
    QMutexLocker l(&mutex);
    model.setConfig(config);
}

void SimulatedEsc::setStartFails(bool on)
{
    QMutexLocker l(&mutex);
    startFails = on;
}

void SimulatedEsc::stallMotor()
{
    QMutexLocker l(&mutex);
    model.stop();
}

void SimulatedEsc::disarmByItself()
{
    QMutexLocker l(&mutex);
    model.disarm();
}

void SimulatedEsc::setTelemetryPaused(bool on)
{
    QMutexLocker l(&mutex);
    telemPaused = on;
}

bool SimulatedEsc::telemetryPaused() const
{
    QMutexLocker l(&mutex);
    return telemPaused;
}

qint64 SimulatedEsc::telemetryRowsSent() const
{
    QMutexLocker l(&mutex);
    return rowsSent;
}

int SimulatedEsc::largestTelemetryBlockSent() const
{
    QMutexLocker l(&mutex);
    return largestBlockSent;
}

// ---------------------------------------------------------------------------------------------------------
// Faults

void SimulatedEsc::setStartInBinaryMode(bool on)
{
    QMutexLocker l(&mutex);
    startInBinary = on;
}

void SimulatedEsc::setSilent(bool on)
{
    QMutexLocker l(&mutex);
    silent = on;
}

void SimulatedEsc::setNackedCommands(const QSet<int>& binaryIds)
{
    QMutexLocker l(&mutex);
    nacked = binaryIds;
}

void SimulatedEsc::setRefusedTextCommands(const QStringList& commands)
{
    QMutexLocker l(&mutex);
    refused = commands;
}

void SimulatedEsc::setUnresolvedParameters(const QStringList& names)
{
    QSet<int> ids;
    // An unknown name adds -1, which CmdParamId never checks, since it tests unresolved only for
    // ids of 0 and above.
    for (const QString& name : names)
        ids.insert(SimParamCatalog::idOf(name));
    QMutexLocker l(&mutex);
    unresolved = ids;
}

void SimulatedEsc::setReplyDelayMs(int ms)
{
    QMutexLocker l(&mutex);
    replyDelayMs = std::max(0, ms);
}

void SimulatedEsc::corruptNextReplies(int count)
{
    QMutexLocker l(&mutex);
    corruptReplies = std::max(0, count);
}

void SimulatedEsc::corruptNextTelemetry(int count)
{
    QMutexLocker l(&mutex);
    corruptTelemetry = std::max(0, count);
}

qint64 SimulatedEsc::sendNoise(const QByteArray& bytes)
{
    const qint64 now = nowUs();
    QMutexLocker l(&mutex);
    // Rows already written plus rows still queued ahead: the number of telemetry rows that precede
    // the noise in the stream.
    qint64 ahead = rowsSent;
    for (const auto& mark : rowMarks)
        ahead += mark.second;
    appendOutput(bytes, now);
    return ahead;
}

void SimulatedEsc::setDuplicateReplies(bool on)
{
    QMutexLocker l(&mutex);
    duplicate = on;
}

void SimulatedEsc::makeNextRepliesLate(int count, int delayMs)
{
    QMutexLocker l(&mutex);
    lateCount = std::max(0, count);
    lateDelayMs = std::max(0, delayMs);
}

void SimulatedEsc::setLineBaudRate(int baud)
{
    const qint64 now = nowUs();
    QMutexLocker l(&mutex);
    // 0 means unpaced; negative rates are taken as 0.
    baudRate = std::max(0, baud);
    // The line starts quiet at the new speed.
    txClock.restart(now);
    // Both directions count as free from now, and receiving restarts its clock on the next
    // arrival.
    txFreeUs = rxFreeUs = now;
    rxIdle = true;
    rxWaiting = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Record

QByteArray SimulatedEsc::receivedBytes() const
{
    QMutexLocker l(&mutex);
    return rxBytes;
}

QVector<qint64> SimulatedEsc::receivedByteTimes() const
{
    QMutexLocker l(&mutex);
    return rxTimes;
}

QList<SimCommandFrame> SimulatedEsc::receivedFrames() const
{
    QMutexLocker l(&mutex);
    return rxFrames;
}

QList<SimTextLine> SimulatedEsc::receivedLines() const
{
    QMutexLocker l(&mutex);
    return rxLines;
}

void SimulatedEsc::clearRecord()
{
    QMutexLocker l(&mutex);
    rxBytes.clear();
    rxTimes.clear();
    rxFrames.clear();
    rxLines.clear();
}

bool SimulatedEsc::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Runs a local event loop until done() holds or the timeout passes; done is checked on
    // recordChanged, every 20 ms, and once more for the result.
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // recordChanged reaches a loop in the object's own thread; the poll covers a caller in any other.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    connect(this, &SimulatedEsc::recordChanged, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(timeoutMs);
    poll.start(20);
    // Checked again after both timers are connected, so a change in between is not missed.
    if (!done())
        loop.exec();
    return done();
}

bool SimulatedEsc::waitForFrames(int n, int timeoutMs)
{
    // Counts every recorded frame, bad checksums included.
    return waitUntil([this, n] { return receivedFrames().size() >= n; }, timeoutMs);
}

bool SimulatedEsc::waitForLines(int n, int timeoutMs)
{
    return waitUntil([this, n] { return receivedLines().size() >= n; }, timeoutMs);
}

bool SimulatedEsc::waitForBytes(int n, int timeoutMs)
{
    return waitUntil([this, n] { return receivedBytes().size() >= n; }, timeoutMs);
}
