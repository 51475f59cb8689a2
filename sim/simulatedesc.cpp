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
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSim, "kelmo.sim")

namespace {

// Binary command ids, as the program sends them.
enum BinaryCommand {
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

constexpr uint8_t ReplyParamId = 0x0F;
constexpr uint8_t ReplyAck = 0xFA;
constexpr uint8_t ReplyNack = 0xFB;

const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray Prompt = QByteArrayLiteral("> \r\n");
const QByteArray EraseDisplay = QByteArrayLiteral("\x1b[J");

constexpr int MaxTextLine = 4096;
// Output nobody reads piles up in the pty; past this it is thrown away, as a serial line would lose it.
constexpr int MaxPendingOutput = 256 * 1024;
constexpr int MaxPollMs = 5;

QVector<int> defaultSlotMap()
{
    QVector<int> m(SimulatedEsc::SlotCount, 0);
    for (int k = 0; k < 15; ++k)
        m[k] = k + 1;
    return m;
}

// A float parameter that must be a whole number in 0..maximum.
bool wholeNumber(float f, int maximum, int& out)
{
    if (!std::isfinite(f) || f != std::trunc(f) || f < 0.0f || f > float(maximum))
        return false;
    out = int(f);
    return true;
}

bool floatParam(const QByteArray& params, int index, float& out)
{
    if (params.size() < 4 * (index + 1))
        return false;
    out = SimFrameCodec::floatAt(params, 4 * index);
    return std::isfinite(out);
}

} // namespace

SimulatedEsc::SimulatedEsc(QObject* parent)
    : QObject(parent)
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
    stop();
}

qint64 SimulatedEsc::nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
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
    stopRequested = false;
    serving = true;
    worker = std::thread([this] { serve(); });
    qCDebug(lcSim) << "serving" << pty->slavePath();
    return true;
}

void SimulatedEsc::stop()
{
    hangUp(true);
}

void SimulatedEsc::hangUp(bool unlist)
{
    // The loop polls the master descriptor, so it must be gone before the descriptor is closed.
    stopRequested = true;
    if (worker.joinable())
        worker.join();
    serving = false;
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
    QMutexLocker l(&mutex);
    resetToPowerOn();
}

void SimulatedEsc::resetToPowerOn()
{
    currentMode = startInBinary ? Mode::Binary : Mode::Text;
    textLine.clear();
    codec.reset();
    model = SimMotorModel(model.config());
    modelTimeUs = 0;
    telemRate = 0.0f;
    slotMap = defaultSlotMap();
    sets[int(ParamSet::Active)] = sets[int(ParamSet::Flash)];
    scheduled.clear();
    txPending.clear();
}

void SimulatedEsc::enterMode(Mode m)
{
    if (m == currentMode)
        return;
    qCDebug(lcSim) << "mode" << int(currentMode) << "->" << int(m);
    currentMode = m;
    textLine.clear();
    codec.reset();
    if (m == Mode::Binary)
        nextRowUs = nowUs() + (telemRate > 0.0f ? qint64(1e6 / telemRate) : 0);
}

void SimulatedEsc::serve()
{
    const int fd = pty->masterDescriptor();
    char buf[4096];
    while (!stopRequested.load()) {
        qint64 now = nowUs();
        int timeoutMs;
        {
            QMutexLocker l(&mutex);
            timeoutMs = int(qBound<qint64>(0, (nextWakeUs(now) - now + 999) / 1000, MaxPollMs));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        QByteArray in;
        if (ready > 0 && (p.revents & POLLIN)) {
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                in.append(buf, int(n));
            }
        } else if (ready > 0) {
            // Only when every slave descriptor is closed; ours stays open, but never spin on it.
            ::usleep(2000);
        }

        now = nowUs();
        QList<SimCommandFrame> frames;
        QList<SimTextLine> lines;
        {
            QMutexLocker l(&mutex);
            if (!in.isEmpty())
                processBytes(in, now, frames, lines);
            if (modelTimeUs != 0)
                model.advance(double(now - modelTimeUs) / 1e6);
            modelTimeUs = now;
            sendTelemetry(now);
            for (auto it = scheduled.begin(); it != scheduled.end() && it->first <= now;) {
                txPending += it->second;
                it = scheduled.erase(it);
            }
            if (silent)
                txPending.clear();
            writeOut(now);
        }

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

qint64 SimulatedEsc::nextWakeUs(qint64 now) const
{
    qint64 next = now + MaxPollMs * 1000;
    if (!scheduled.empty())
        next = std::min(next, scheduled.begin()->first);
    if (currentMode == Mode::Binary && telemRate > 0.0f)
        next = std::min(next, nextRowUs);
    if (!txPending.isEmpty())
        next = std::min(next, baudRate > 0 ? paceFreeAtUs : now + 1000);
    return next;
}

void SimulatedEsc::writeOut(qint64 now)
{
    if (txPending.isEmpty() || !pty)
        return;
    int chunk = txPending.size();
    const double bytesPerSecond = baudRate / 10.0;
    if (baudRate > 0) {
        if (now < paceFreeAtUs)
            return;
        chunk = std::min(chunk, std::max(1, int(bytesPerSecond * 0.002)));
    }
    const ssize_t n = ::write(pty->masterDescriptor(), txPending.constData(), size_t(chunk));
    if (n > 0) {
        txPending.remove(0, int(n));
        if (baudRate > 0)
            paceFreeAtUs = std::max(paceFreeAtUs, now) + qint64(double(n) * 1e6 / bytesPerSecond);
    } else if (txPending.size() > MaxPendingOutput) {
        qCDebug(lcSim) << "nobody reads the port; dropping" << txPending.size() << "bytes";
        txPending.clear();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Receiving

void SimulatedEsc::processBytes(const QByteArray& bytes, qint64 timeUs, QList<SimCommandFrame>& frames,
                                QList<SimTextLine>& lines)
{
    rxBytes += bytes;
    for (int i = 0; i < bytes.size(); ++i)
        rxTimes.append(timeUs);

    // Byte by byte, because a command can switch the mode in the middle of what arrived at once.
    for (char c : bytes) {
        const auto b = uint8_t(c);
        switch (currentMode) {
        case Mode::Text:
            if (b == '\n') {
                // The program ends lines with LF alone; a CR from a terminal is tolerated and dropped.
                QByteArray raw = textLine;
                raw.replace('\r', "");
                textLine.clear();
                SimTextLine line{QString::fromLatin1(raw).trimmed(), timeUs};
                rxLines.append(line);
                lines.append(line);
                handleTextLine(line);
            } else if (textLine.size() < MaxTextLine) {
                textLine.append(c);
            }
            break;
        case Mode::Binary:
            if (codec.feed(b, timeUs)) {
                const SimCommandFrame frame = codec.take();
                rxFrames.append(frame);
                frames.append(frame);
                handleFrame(frame);
            }
            break;
        case Mode::Bootloader:
            // Waits for the boot loader protocol; until then it only listens.
            break;
        }
    }
}

void SimulatedEsc::queueReply(QByteArray bytes, ReplyKind kind)
{
    if (silent)
        return;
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
    if (duplicate)
        scheduled.emplace(due, bytes);
}

// ---------------------------------------------------------------------------------------------------------
// Text mode

void SimulatedEsc::handleTextLine(const SimTextLine& line)
{
    if (silent)
        return;
    bool prompt = true;
    const QString answer = runTextCommand(line.text, prompt);
    QByteArray out = answer.toLatin1();
    if (prompt)
        out += Prompt;
    queueReply(out, ReplyKind::Text);
}

// Returns the answer lines, each ending in CR LF; `prompt` false when the ESC leaves text mode.
QString SimulatedEsc::runTextCommand(const QString& line, bool& prompt)
{
    const QString crlf = QString::fromLatin1(LineEnd);
    if (line.isEmpty())
        return QString(); // the no-op: the prompt alone

    const QString word = line.section(QLatin1Char(' '), 0, 0);
    for (const QString& r : refused) {
        if (line == r || line.startsWith(r + QLatin1Char(' ')))
            return QStringLiteral("%1: command not found").arg(r) + crlf;
    }

    if (line == QLatin1String("version")) {
        QString v = QStringLiteral("Dravik ver %1.%2.%3").arg(verMajor).arg(verMinor).arg(verPatch);
        if (verBuild >= 0)
            v += QStringLiteral(".%1").arg(verBuild);
        return v + crlf;
    }
    if (line == QLatin1String("set list"))
        return parameterListLines().join(crlf) + crlf;
    if (line == QLatin1String("serno")) {
        // Without a number the answer must not pass for one: 26 characters of A-F, digits and hyphens.
        return (serial.isEmpty() ? QStringLiteral("S/N: not available") : QStringLiteral("S/N: ") + serial) + crlf;
    }
    if (line == QLatin1String("binary")) {
        prompt = false;
        enterMode(Mode::Binary);
        return QStringLiteral("binary command mode") + crlf;
    }
    if (line == QLatin1String("start")) {
        if (model.isRunning())
            return QStringLiteral("already running") + crlf;
        if (!model.start())
            return QStringLiteral("arm first") + crlf;
        return QStringLiteral("started") + crlf;
    }
    if (line == QLatin1String("stop")) {
        if (!model.isRunning())
            return QStringLiteral("not running") + crlf;
        model.stop();
        return QStringLiteral("stopping") + crlf;
    }
    if (line == QLatin1String("bootloader")) {
        if (model.isRunning())
            return QStringLiteral("must be stopped") + crlf;
        prompt = false;
        model.disarm();
        telemRate = 0.0f;
        enterMode(Mode::Bootloader);
        return QStringLiteral("booting in boot loader mode") + crlf;
    }
    if (word == QLatin1String("input")) {
        const QString arg = line.mid(word.size()).trimmed();
        if (arg.isEmpty())
            return QStringLiteral("input: mode missing") + crlf;
        return QStringLiteral("input mode set to %1").arg(arg) + crlf;
    }

    // Whatever arrived is named back only by its printable characters.
    QString shown;
    for (QChar ch : word) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F)
            shown += ch;
    }
    return QStringLiteral("%1: command not found").arg(shown) + crlf;
}

QStringList SimulatedEsc::parameterListLines() const
{
    QStringList out;
    const QVector<float>& active = sets[int(ParamSet::Active)];
    for (int id = 0; id < SimParamCatalog::count(); ++id) {
        if (!present[id])
            continue;
        QString l = QStringLiteral("%1 = %2")
                        .arg(QLatin1String(SimParamCatalog::entry(id).name),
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
    if (silent || !frame.checksumOk)
        return;
    QByteArray payload;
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
        if (!floatParam(p, 0, f1) || !floatParam(p, 1, f2) || !wholeNumber(f1, SimParamCatalog::count() - 1, index))
            return ReplyNack;
        if (!present[index] || !SimParamCatalog::accepts(index, f2, verMajor))
            return ReplyNack;
        sets[int(ParamSet::Active)][index] = f2;
        return ReplyAck;
    case CmdStart:
        return model.start() ? ReplyAck : ReplyNack;
    case CmdStop:
        model.stop();
        return ReplyAck;
    case CmdTelemRate:
        if (!floatParam(p, 0, f1) || f1 < 0.0f || f1 > 10000.0f)
            return ReplyNack;
        telemRate = f1;
        nextRowUs = nowUs() + (f1 > 0.0f ? qint64(1e6 / f1) : 0);
        return ReplyAck;
    case CmdTelemSlot: {
        int slot = 0, valueId = 0;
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
        const uint16_t answer = (id >= 0 && present[id]) ? uint16_t(id) : 0xFFFF;
        payload.append(char(answer & 0xFF));
        payload.append(char(answer >> 8));
        return ReplyParamId;
    }
    case CmdFlashLock:
        locked = true;
        return ReplyAck;
    case CmdFlashUnlock:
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
    SimMotorModel::Settings s;
    const QVector<float>& active = sets[int(ParamSet::Active)];
    s.motorPoles = int(active[SimParamCatalog::idOf(QStringLiteral("MOTOR_POLES"))]);
    s.maxCurrent = active[SimParamCatalog::idOf(QStringLiteral("MAX_CURRENT"))];
    return s;
}

void SimulatedEsc::sendTelemetry(qint64 now)
{
    if (currentMode != Mode::Binary || telemRate <= 0.0f || silent || now < nextRowUs)
        return;
    const qint64 period = std::max<qint64>(1, qint64(1e6 / telemRate));
    // Like a real ESC's transmitter, never pile up more than the line can carry: rows that fall due while
    // the previous ones are still going out are skipped, so replies are never stuck behind a backlog.
    if (txPending.size() > MaxTelemetryBacklog) {
        nextRowUs = now + period;
        return;
    }
    int cols = 0;
    for (int k = 0; k < slotMap.size(); ++k) {
        if (slotMap[k] != 0)
            cols = k + 1;
    }
    // Rows that fell due since the last pass go out together: one row per block at low rates, several at
    // high rates.
    int rows = 0;
    QVector<float> values;
    const SimMotorModel::Settings settings = motorSettings();
    while (now >= nextRowUs && rows < 255) {
        for (int k = 0; k < cols; ++k)
            values.append(model.value(slotMap[k], settings));
        ++rows;
        nextRowUs += period;
    }
    if (now - nextRowUs > 1000000)
        nextRowUs = now + period; // after a stall, carry on instead of catching up
    if (cols == 0)
        return;
    QByteArray block = SimFrameCodec::telemetryFrame(rows, cols, values);
    if (corruptTelemetry > 0) {
        SimFrameCodec::corruptChecksum(block);
        --corruptTelemetry;
    }
    txPending += block;
}

// ---------------------------------------------------------------------------------------------------------
// Settings and state

void SimulatedEsc::setVersion(int major, int minor, int patch, int build)
{
    QMutexLocker l(&mutex);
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
    if (id < 0)
        return std::numeric_limits<float>::quiet_NaN();
    QMutexLocker l(&mutex);
    return sets[int(set)][id];
}

QMap<QString, float> SimulatedEsc::parameters(ParamSet set) const
{
    QMutexLocker l(&mutex);
    QMap<QString, float> out;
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
    slotMap = QVector<int>(SlotCount, 0);
    for (int k = 0; k < std::min<int>(valueIds.size(), SlotCount); ++k)
        slotMap[k] = qBound(0, valueIds[k], 15);
}

int SimulatedEsc::motorState() const
{
    QMutexLocker l(&mutex);
    return model.state();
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

void SimulatedEsc::setOutputBaudRate(int baud)
{
    QMutexLocker l(&mutex);
    baudRate = std::max(0, baud);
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
    if (!done())
        loop.exec();
    return done();
}

bool SimulatedEsc::waitForFrames(int n, int timeoutMs)
{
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
