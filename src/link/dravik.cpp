#include "dravik.h"

#include "guardedwait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>

Q_LOGGING_CATEGORY(lcEsc, "kelmo.link.esc")

namespace {

constexpr int advanceDelayMs = 5;
constexpr int modeSwitchSettleMs = 100;
constexpr int maxCommTests = 4;
constexpr int drainLimitMs = 5000;
constexpr int stopLimitMs = 1000;
constexpr int maxFrameLength = 255;

// Reply lines, tried in this order; the first that matches decides.
const QRegularExpression reRefusal(QStringLiteral("(not found|must be stopped|arm first)"));
const QRegularExpression reBinaryMode(QStringLiteral("binary command mode"));
const QRegularExpression reVersion(QStringLiteral("Dravik ver (\\d+)\\.(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
// "[J" is what is left of the ESC's erase-display sequence once the link has dropped the escape byte.
const QRegularExpression reParam(QStringLiteral("^(?:\\[J)?(\\w+)\\s*=\\s*([\\d\\.\\-\\+e]+)\\b.*$"));
const QRegularExpression reSerial(QStringLiteral("^(?:\\[J)?S\\/N:\\s+([A-F\\d\\-]{26})\\b"));
const QRegularExpression reBootloader(QStringLiteral("booting in boot loader mode"));
const QRegularExpression reRunState(QStringLiteral("(started|stopping|already running|not running)"));

// How long a boot loader request counts as awaited: the time the "bootloader" command gets for its answer.
int bootloaderAnswerMs()
{
    static const int ms = Dravik::encodeTextCommand(Dravik::TXT_BOOTLOADER).timeoutMs;
    return ms;
}

// A clock for waits: the wall clock may step while one runs.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool isTextModeSwitch(const TxStateData& r)
{
    return r.type == DravikTypes::CmdTypeText && r.cmd == Dravik::TXT_BINARY;
}

bool isBinaryModeSwitch(const TxStateData& r)
{
    return r.type == DravikTypes::CmdTypeBinary && r.cmd == Dravik::BIN_CLI_MODE;
}

} // namespace

Dravik::Dravik(QObject* parent) : QObject(parent), name(QStringLiteral("Dravik"))
{
    cmdTimer = new QTimer(this);
    cmdTimer->setInterval(2000);
    cmdTimer->setSingleShot(false);
    // A coarse timer may fire up to 5 % early, and a reply that comes just in time would then be sent again.
    cmdTimer->setTimerType(Qt::PreciseTimer);
    connect(cmdTimer, &QTimer::timeout, this, &Dravik::commandResponseTimeout);
    connect(this, &Dravik::doStartCmdTimer, this, &Dravik::startCmdTimer);
    connect(this, &Dravik::doStartAdvanceTimer, this, &Dravik::scheduleAdvanceBuffer);
}

Dravik::~Dravik()
{
    deleteLink();
}

bool Dravik::inOwnThread() const
{
    return QThread::currentThread() == thread();
}

// ---------------------------------------------------------------------------------------------------------------
// Getters

QString Dravik::getName() const
{
    QMutexLocker lock(&stateMutex);
    return name;
}

QString Dravik::getSerNo() const
{
    QMutexLocker lock(&stateMutex);
    return serNo;
}

DravikSerialLink* Dravik::getLink() const
{
    QMutexLocker lock(&stateMutex);
    return link.data();
}

Dravik::LinkRef Dravik::linkRef() const
{
    QMutexLocker lock(&stateMutex);
    return link;
}

QString Dravik::getFwVersionStr() const
{
    if (getFwVerMaj() == -1)
        return QString();
    const int bld = getFwVerBld();
    return QStringLiteral("%1.%2.%3%4")
        .arg(getFwVerMaj())
        .arg(getFwVerMin())
        .arg(getFwVerPtch())
        .arg(bld == -1 ? QString() : QStringLiteral(".%1").arg(bld));
}

float Dravik::getParamValue(const QString& name) const
{
    if (name.isEmpty())
        return UnknownValue;
    QMutexLocker lock(&stateMutex);
    return paramValues.value(name, UnknownValue);
}

float Dravik::getParamValue(int id) const
{
    return getParamValue(getParamName(id));
}

QString Dravik::getParamName(int id) const
{
    // -1 marks an id not yet known, so no negative id names a parameter.
    if (id < 0)
        return QString();
    QMutexLocker lock(&stateMutex);
    for (auto it = paramIds.cbegin(); it != paramIds.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return QString();
}

int Dravik::getParamId(const QString& name) const
{
    QMutexLocker lock(&stateMutex);
    return paramIds.value(name, -1);
}

bool Dravik::isParamIdRefused(const QString& name) const
{
    QMutexLocker lock(&stateMutex);
    return paramIdsRefused.contains(name);
}

bool Dravik::hasParam(const QString& name) const
{
    if (name.isEmpty())
        return false;
    QMutexLocker lock(&stateMutex);
    return paramValues.contains(name);
}

ParamMap Dravik::getParamValues() const
{
    QMutexLocker lock(&stateMutex);
    return paramValues;
}

QMap<QString, int> Dravik::getParamIds() const
{
    QMutexLocker lock(&stateMutex);
    return paramIds;
}

// ---------------------------------------------------------------------------------------------------------------
// Setters

void Dravik::setId(int newId)
{
    id = newId;
    emit idChanged(newId);
    formatName();
}

void Dravik::setName(QString newName)
{
    bool store;
    QString sn;
    {
        QMutexLocker lock(&stateMutex);
        if (name == newName)
            return;
        name = newName;
        sn = serNo;
        store = !nameIsDefault && !sn.isEmpty();
    }
    emit nameChanged(newName);
    if (store) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("ESC_NAMES"));
        settings.setValue(sn, newName);
        settings.endGroup();
        settings.sync();
    }
}

void Dravik::renameEsc(QString newName)
{
    nameIsDefault = false;
    setName(newName);
}

void Dravik::setSerNo(QString newSerNo)
{
    {
        QMutexLocker lock(&stateMutex);
        if (serNo == newSerNo)
            return;
        serNo = newSerNo;
    }
    emit serialNumberChanged(newSerNo);
    formatName();
}

void Dravik::formatName()
{
    const QString sn = getSerNo();
    QString stored;
    if (!sn.isEmpty()) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("ESC_NAMES"));
        stored = settings.value(sn).toString();
        settings.endGroup();
    }
    if (!stored.isEmpty()) {
        nameIsDefault = false;
        setName(stored);
        return;
    }
    nameIsDefault = true;
    QString generated = QStringLiteral("ESC %1").arg(getId());
    if (LinkRef l = linkRef())
        generated += tr(" on %2").arg(l->getPortName());
    else
        generated += tr(" [no link]");
    setName(generated);
}

void Dravik::setIgnoreInput(bool ignore)
{
    if (ignoreInput.exchange(ignore) == ignore)
        return;
    emit ignoreInputChanged(ignore);
    // Never leave the queue standing on the change: whatever waits goes on now.
    if (!ignore)
        QMetaObject::invokeMethod(this, &Dravik::scheduleAdvanceBuffer, Qt::QueuedConnection);
}

void Dravik::setRunning(bool r)
{
    running = r;
}

void Dravik::setRunningCli(bool r)
{
    runningCli = r;
}

void Dravik::setUnsavedParams(bool unsaved)
{
    if (unsavedParams.exchange(unsaved) != unsaved)
        emit unsavedParamsChanged(unsaved);
}

void Dravik::setFlashLockStatus(uint8_t status)
{
    if (flashLockStatus.exchange(status) != status)
        emit flashLockStatusChanged(status);
}

void Dravik::setParamIdsKnown(bool known)
{
    if (paramIdsKnown.exchange(known) != known)
        emit paramIdsKnownChanged(known);
}

void Dravik::setCommReady(bool rdy)
{
    commReady = rdy;
    emit escCommReady(rdy);
}

void Dravik::setCommStateKnown(bool known)
{
    commTestCount = 0;
    emit commStateIsKnown(known);
    if (commStateKnown.exchange(known) != known) {
        emit commStateKnownChanged(known);
        if (known && connected)
            setCommReady(true);
    } else if (known && connected && !commReady) {
        // A later handshake that succeeds after a failed mode switch makes the ESC usable again.
        setCommReady(true);
    }
}

void Dravik::commTextModeChanged(bool txtMode)
{
    if (txtMode)
        emit switchedToCliMode();
    else
        emit switchedToBinaryMode();
}

void Dravik::errorSwitchingToCommMode(int type)
{
    Q_UNUSED(type)
    setCommReady(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Link, connection and handshake

void Dravik::setLink(DravikSerialLink* newLink)
{
    if (newLink == getLink())
        return;
    deleteLink();
    if (newLink) {
        // The ESC thread may hold a reference while it writes; the link goes only when the last one drops.
        LinkRef ref(newLink, [](DravikSerialLink* l) { l->deleteLater(); });
        connect(newLink, &SerialLink::linkStatusChagned, this, &Dravik::setConnected);
        connect(newLink, &SerialLink::communicationError, this, &Dravik::communicationError);
        connect(newLink, &DravikSerialLink::binaryCommandReceived, this, &Dravik::binaryCommandReceived);
        connect(newLink, &DravikSerialLink::telemDataReceived, this, &Dravik::telemDataReceived);
        connect(newLink, &DravikSerialLink::textLineReceived, this, &Dravik::textLineReceived);
        connect(newLink, &DravikSerialLink::textReceivedEnd, this, &Dravik::textReceivedEnd);
        QMutexLocker lock(&stateMutex);
        link = ref;
    }
    formatName();
    emit linkChanged(newLink);
}

void Dravik::deleteLink()
{
    LinkRef old = linkRef();
    if (!old)
        return;
    disconnectLink();
    old->disconnect(this);
    {
        QMutexLocker lock(&stateMutex);
        link.reset();
    }
    old.reset();
    if (connected) {
        // The reset touches the queue and its timer, which belong to this object's thread.
        if (inOwnThread())
            setConnected(false);
        else
            QMetaObject::invokeMethod(
                this, [this] { setConnected(false); }, Qt::QueuedConnection);
    }
}

bool Dravik::connectLink()
{
    LinkRef l = linkRef();
    // Before the port opens: the handshake that follows must go out, also to an ESC back from its boot loader.
    bootloaderState = BootloaderNone;
    cliStopOwed = false;
    const bool result = l ? l->connectLink() : false;
    running = false;
    // A stale command-line run state would make every later disconnect wait and send "stop".
    runningCli = false;
    setFlashLockStatus(0);
    formatName();
    return result;
}

bool Dravik::disconnectLink()
{
    LinkRef l = linkRef();
    if (!l || !l->isConnected())
        return true;
    // A second disconnect while the first one waits would close the link under it.
    if (disconnecting.exchange(true))
        return true;
    emit aboutToDisconnect();

    // In this object's own thread after its event loop has ended, nothing could drain: don't wait at all.
    const bool canWait = !(inOwnThread() && thread()->loopLevel() == 0);
    // A boot loader request awaiting its answer is waited for too: once the ESC confirms, nothing more may go.
    if (canWait)
        GuardedWait::until(
            [this] {
                return isInBootloader() ||
                       (pendingCommandCount() == 0 && !running && !runningCli && !isBootloaderAwaited());
            },
            drainLimitMs);

    // The boot loader takes the first byte it receives for its baud rate: a "stop" there would leave it deaf to
    // the flashing program. What is still queued is dropped unsent (sendNextCommand).
    if (isInBootloader()) {
        l->disconnectLink();
        disconnecting = false;
        return true;
    }

    // Commands still stuck after the drain are dropped when the link closes anyway; queued before the stop,
    // they would keep the stop off the wire and leave the motor running.
    if ((running || runningCli) && pendingCommandCount() > 0)
        clearCommandBuffer();
    bool stopping = false;
    if (running) {
        toggleRun(false);
        stopping = true;
    } else if (runningCli) {
        // Sent here, whatever the answer to a boot loader request still brings.
        cliStopOwed = false;
        sendCliStop(false);
        stopping = true;
    }
    if (stopping && canWait)
        GuardedWait::until([this] { return pendingCommandCount() == 0; }, stopLimitMs);

    l->disconnectLink();
    disconnecting = false;
    return true;
}

void Dravik::setConnected(bool conn)
{
    if (connected.load() == conn)
        return;
    // Stored first, so handlers of the change read the new state.
    connected = conn;
    emit connectedChanged(conn);
    cmdTimer->stop();
    setCommStateKnown(false);
    emptyBuffer();
    {
        QMutexLocker lock(&stateMutex);
        paramIdLookupBySeq.clear();
        paramSendBySeq.clear();
    }
    setUnsavedParams(false);
    if (conn)
        testCommMode();
}

void Dravik::testCommMode()
{
    if (commTestCount < maxCommTests) {
        commTestCount++;
        LinkRef l = linkRef();
        if (!l || l->isTextMode())
            sendTextNoOp();
        else
            sendBinaryNoOp();
        return;
    }
    emit communicationError(getName(), tr("Connection test retry limit exceeded."));
    setCommReady(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Encoding

namespace {

// The frame encoders hold no state; the member functions below are their named entry points.
int variantLength(const QVariant& var)
{
    switch (int(var.type())) {
    case QMetaType::UInt:
    case QMetaType::Float:
        return 4;
    case QMetaType::Short:
        return 2;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return 1;
    case QMetaType::QString:
        return var.toString().size() + 1;
    default:
        return -1;
    }
}

void addChar(QByteArray* ba, DravikTypes::chksum_t* chk, uchar c)
{
    ba->append(char(c));
    chk->add(c);
}

void addShort(QByteArray* ba, DravikTypes::chksum_t* chk, ushort i)
{
    addChar(ba, chk, uchar(i & 0xFF));
    addChar(ba, chk, uchar(i >> 8));
}

void addUInt(QByteArray* ba, DravikTypes::chksum_t* chk, uint i)
{
    for (int k = 0; k < 4; ++k)
        addChar(ba, chk, uchar((i >> (8 * k)) & 0xFF));
}

void addFloat(QByteArray* ba, DravikTypes::chksum_t* chk, float f)
{
    uint u;
    std::memcpy(&u, &f, sizeof u);
    addUInt(ba, chk, u);
}

void addVariant(QByteArray* ba, DravikTypes::chksum_t* chk, const QVariant& var)
{
    switch (int(var.type())) {
    case QMetaType::UInt:
        addUInt(ba, chk, var.toUInt());
        break;
    case QMetaType::Float:
        addFloat(ba, chk, var.toFloat());
        break;
    case QMetaType::Short:
        addShort(ba, chk, ushort(var.value<short>()));
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        addChar(ba, chk, uchar(var.value<char>()));
        break;
    case QMetaType::QString: {
        const QString s = var.toString();
        // One byte per UTF-16 unit; units above 255 cannot be carried and go as 0.
        for (QChar c : s)
            addChar(ba, chk, c.unicode() <= 255 ? uchar(c.unicode()) : 0);
        addChar(ba, chk, 0);
        break;
    }
    default:
        break;
    }
}

} // namespace

int Dravik::getVariantLength(QVariant var)
{
    return variantLength(var);
}

void Dravik::txAddChar(QByteArray* ba, DravikTypes::chksum_t* chk, uchar c)
{
    addChar(ba, chk, c);
}

void Dravik::txAddShort(QByteArray* ba, DravikTypes::chksum_t* chk, ushort i)
{
    addShort(ba, chk, i);
}

void Dravik::txAddUInt(QByteArray* ba, DravikTypes::chksum_t* chk, uint i)
{
    addUInt(ba, chk, i);
}

void Dravik::txAddFloat(QByteArray* ba, DravikTypes::chksum_t* chk, float f)
{
    addFloat(ba, chk, f);
}

void Dravik::txAddVariant(QByteArray* ba, DravikTypes::chksum_t* chk, QVariant var)
{
    addVariant(ba, chk, var);
}

TxStateData Dravik::encodeTextCommand(int cmd, const QString& param1)
{
    TxStateData r;
    QString text;
    switch (cmd) {
    case TXT_NOOP:
        r.maxRetries = 2;
        r.timeoutMs = 200;
        break;
    case TXT_VERSION:
        text = QStringLiteral("version");
        break;
    case TXT_SET_LIST:
        text = QStringLiteral("set list");
        r.timeoutMs = 6000;
        break;
    case TXT_INPUT:
        text = QStringLiteral("input %1").arg(param1);
        break;
    case TXT_BINARY:
        text = QStringLiteral("binary");
        r.timeoutMs = 500;
        break;
    case TXT_SERNO:
        text = QStringLiteral("serno");
        break;
    case TXT_START:
        text = QStringLiteral("start");
        break;
    case TXT_STOP:
        text = QStringLiteral("stop");
        break;
    case TXT_BOOTLOADER:
        text = QStringLiteral("bootloader");
        r.timeoutMs = 500;
        break;
    default:
        return TxStateData();
    }
    // A line feed ends the line; the ESC needs no carriage return.
    r.data = text.toUtf8() + '\n';
    r.type = DravikTypes::CmdTypeText;
    r.cmd = cmd;
    r.length = r.data.size();
    r.param1 = QVariant(param1);
    return r;
}

TxStateData Dravik::encodeBinaryCommand(int cmd, uint16_t seqId, const QVariant& param1, const QVariant& param2)
{
    TxStateData r;
    int len = 3;
    for (const QVariant* p : {&param1, &param2}) {
        if (!p->isValid())
            continue;
        const int n = variantLength(*p);
        if (n < 0) {
            // A type without an encoding must not silently vanish from the frame.
            qCWarning(lcEsc) << "binary command" << cmd << "parameter of unsupported type" << p->typeName();
            return TxStateData();
        }
        len += n;
    }
    if (len > maxFrameLength) {
        qCWarning(lcEsc) << "binary command" << cmd << "parameters do not fit a frame:" << len;
        return TxStateData();
    }
    DravikTypes::chksum_t ck;
    QByteArray& d = r.data;
    d.append("Zt");
    addChar(&d, &ck, uchar(len));
    addChar(&d, &ck, uchar(cmd));
    addShort(&d, &ck, seqId);
    if (param1.isValid())
        addVariant(&d, &ck, param1);
    if (param2.isValid())
        addVariant(&d, &ck, param2);
    d.append(char(ck.ck_a));
    d.append(char(ck.ck_b));
    r.type = DravikTypes::CmdTypeBinary;
    r.cmd = cmd;
    r.length = d.size();
    r.param1 = param1;
    r.param2 = param2;
    switch (cmd) {
    case BIN_NOOP:
        r.timeoutMs = 200;
        r.maxRetries = 2;
        break;
    case BIN_CLI_MODE:
        r.timeoutMs = 500;
        break;
    case BIN_ARM:
    case BIN_DISARM:
        r.timeoutMs = 1800;
        break;
    case BIN_FLASH_LOCK:
    case BIN_FLASH_UNLOCK:
        r.timeoutMs = 0;
        r.maxRetries = 1;
        break;
    default:
        r.timeoutMs = 600;
        break;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// Queuing

uint16_t Dravik::nextSeqId()
{
    // 0 means "no command" throughout the queue, so the counter skips it when it wraps.
    for (;;) {
        const quint16 next = quint16(seqCounter.fetchAndAddOrdered(1) + 1);
        if (next != 0)
            return next;
    }
}

uint16_t Dravik::submit(uint16_t seqId, const TxStateData& rec, bool forceSend)
{
    if (inOwnThread()) {
        enqueue(seqId, rec, forceSend);
        return seqId;
    }
    handOvers.fetchAndAddOrdered(1);
    QMetaObject::invokeMethod(
        this,
        [this, seqId, rec, forceSend] {
            enqueue(seqId, rec, forceSend);
            handOvers.fetchAndSubOrdered(1);
        },
        Qt::QueuedConnection);
    return seqId;
}

void Dravik::enqueue(uint16_t seqId, const TxStateData& rec, bool forceSend)
{
    TxStateData& stored = cmdBuffer.insert(seqId, rec).value();
    stored.seqId = seqId;
    bufferSize = cmdBuffer.size();
    if (forceSend)
        sendNextCommand(seqId);
    else
        emit doStartAdvanceTimer();
}

uint16_t Dravik::sendTextCommand(int cmd, bool forceSend, QString param1)
{
    const TxStateData rec = encodeTextCommand(cmd, param1);
    if (rec.type == DravikTypes::CmdTypeNone)
        return 0;
    return submit(nextSeqId(), rec, forceSend);
}

uint16_t Dravik::sendTextCommand(int cmd, bool forceSend)
{
    return sendTextCommand(cmd, forceSend, QString());
}

uint16_t Dravik::sendTextCommand(int cmd)
{
    return sendTextCommand(cmd, false, QString());
}

uint16_t Dravik::sendBinaryCommand(int cmd, bool forceSend, QVariant param1, QVariant param2)
{
    // The id goes into the frame, so it is taken before encoding; a refused frame wastes one id, which is harmless.
    const uint16_t seq = nextSeqId();
    const TxStateData rec = encodeBinaryCommand(cmd, seq, param1, param2);
    if (rec.type == DravikTypes::CmdTypeNone)
        return 0;
    return submit(seq, rec, forceSend);
}

uint16_t Dravik::sendBinaryCommand(int cmd, bool forceSend, QVariant param1)
{
    return sendBinaryCommand(cmd, forceSend, param1, QVariant());
}

uint16_t Dravik::sendBinaryCommand(int cmd, bool forceSend)
{
    return sendBinaryCommand(cmd, forceSend, QVariant(), QVariant());
}

uint16_t Dravik::sendBinaryCommand(int cmd)
{
    return sendBinaryCommand(cmd, false, QVariant(), QVariant());
}

uint16_t Dravik::sendTextNoOp()
{
    return sendTextCommand(TXT_NOOP, true);
}

uint16_t Dravik::sendBinaryNoOp()
{
    return sendBinaryCommand(BIN_NOOP, true);
}

uint16_t Dravik::setBinMode()
{
    return sendTextCommand(TXT_BINARY, true);
}

uint16_t Dravik::setCliMode()
{
    return sendBinaryCommand(BIN_CLI_MODE, true);
}

uint16_t Dravik::requestEscVersion()
{
    return sendTextCommand(TXT_VERSION);
}

uint16_t Dravik::requestEscSerial()
{
    const int maj = getFwVerMaj(), min = getFwVerMin(), ptch = getFwVerPtch();
    // Only third-generation hardware from firmware 3.2.5 on knows the command.
    const bool knowsSerno = getHwVerMaj() == 3 && maj == 3 && (min > 2 || (min == 2 && ptch > 4));
    if (!knowsSerno) {
        setSerNo(QString());
        return 0;
    }
    return sendTextCommand(TXT_SERNO);
}

uint16_t Dravik::requestParamsList()
{
    // The values known so far stay until the reply has listed new ones (textReceivedEnd).
    return sendTextCommand(TXT_SET_LIST);
}

uint16_t Dravik::readParamsList()
{
    const TxStateData rec = encodeTextCommand(TXT_SET_LIST);
    const uint16_t seq = nextSeqId();
    // Marked as a read of its own where its reply lines are taken, in this object's thread, as it is queued: no
    // line can come for it before.
    const auto queue = [this, seq, rec] {
        for (auto it = listReadsBySeq.begin(); it != listReadsBySeq.end();) {
            if (!cmdBuffer.contains(it.key()) && it.key() != lastSentSeq)
                it = listReadsBySeq.erase(it);
            else
                ++it;
        }
        listReadsBySeq.insert(seq, ParamMap());
        enqueue(seq, rec, false);
    };
    if (inOwnThread()) {
        queue();
        return seq;
    }
    handOvers.fetchAndAddOrdered(1);
    QMetaObject::invokeMethod(
        this,
        [this, queue] {
            queue();
            handOvers.fetchAndSubOrdered(1);
        },
        Qt::QueuedConnection);
    return seq;
}

uint16_t Dravik::loadSavedParams()
{
    return sendBinaryCommand(BIN_CONFIG_MEM, false, QVariant(0.0f));
}

uint16_t Dravik::saveParams()
{
    return sendBinaryCommand(BIN_CONFIG_MEM, false, QVariant(1.0f));
}

uint16_t Dravik::loadDefaultParams()
{
    return sendBinaryCommand(BIN_CONFIG_MEM, false, QVariant(2.0f));
}

uint16_t Dravik::toggleTelemetry(bool on, int rate)
{
    return sendBinaryCommand(BIN_TELEM_RATE, false, QVariant(on ? float(rate) : 0.0f));
}

uint16_t Dravik::toggleTelemetry(bool on)
{
    return toggleTelemetry(on, 0);
}

uint16_t Dravik::requestTelemValue(int seq, int val)
{
    if (unsigned(val) > 15)
        return 0;
    return sendBinaryCommand(BIN_TELEM_VALUE, false, QVariant(float(seq)), QVariant(float(val)));
}

uint16_t Dravik::setRpm(int rpm)
{
    const int maxRpm = getHwVerMaj() == 3 ? 20000 : 10000;
    if (rpm <= 100 || rpm > maxRpm)
        return 0;
    return sendBinaryCommand(BIN_SET_RPM, false, QVariant(float(rpm)));
}

uint16_t Dravik::setDuty(int duty)
{
    if (unsigned(duty) > 100)
        return 0;
    return sendBinaryCommand(BIN_SET_DUTY, false, QVariant(float(duty)));
}

uint16_t Dravik::toggleArmed(bool on)
{
    return sendBinaryCommand(on ? BIN_ARM : BIN_DISARM);
}

uint16_t Dravik::toggleRun(bool on)
{
    return sendBinaryCommand(on ? BIN_START : BIN_STOP);
}

uint16_t Dravik::toggleRunCli(bool on)
{
    return sendTextCommand(on ? TXT_START : TXT_STOP);
}

uint16_t Dravik::setBootloaderMode()
{
    // The ESC restarts into its boot loader and drops the port: that loss is no error.
    if (LinkRef l = linkRef())
        l->linkLossExpected(true);
    return sendTextCommand(TXT_BOOTLOADER);
}

void Dravik::expectBootloaderEntry()
{
    if (isInBootloader())
        return;
    // The time first: whoever sees the request sees when it went.
    bootloaderAskedMs = steadyMs();
    int none = BootloaderNone;
    bootloaderState.compare_exchange_strong(none, BootloaderAsked);
    QMetaObject::invokeMethod(this, &Dravik::followBootloaderWait, Qt::QueuedConnection);
}

bool Dravik::isBootloaderAwaited() const
{
    return bootloaderState.load() == BootloaderAsked && steadyMs() - bootloaderAskedMs.load() < bootloaderAnswerMs();
}

void Dravik::followBootloaderWait()
{
    if (bootloaderState.load() != BootloaderAsked)
        return;
    const qint64 left = bootloaderAskedMs.load() + bootloaderAnswerMs() - steadyMs();
    if (left > 0) {
        QTimer::singleShot(int(left), Qt::PreciseTimer, this, &Dravik::followBootloaderWait);
        return;
    }
    // An ESC that answers later than the command's own time-out may never answer at all: a stop held for the
    // answer goes now. A confirmation that still comes is taken all the same.
    releaseOwedStop();
}

void Dravik::handOver(const std::function<void()>& call)
{
    if (inOwnThread()) {
        call();
        return;
    }
    // Counted as pending, so a disconnect's drain waits for what the call may queue.
    handOvers.fetchAndAddOrdered(1);
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            call();
            handOvers.fetchAndSubOrdered(1);
        },
        Qt::QueuedConnection);
}

void Dravik::stopRunCli()
{
    // Decided in the ESC thread, where the boot loader's answer is taken: the two cannot cross.
    handOver([this] { queueCliStop(false); });
}

void Dravik::queueCliStop(bool repeat)
{
    if (!runningCli || isInBootloader())
        return;
    if (isBootloaderAwaited()) {
        owedStopIsRepeat = repeat;
        cliStopOwed = true;
        return;
    }
    sendCliStop(repeat);
}

void Dravik::sendCliStop(bool repeat)
{
    handOver([this, repeat] {
        const uint16_t seq = toggleRunCli(false);
        if (seq != 0)
            ownCliStops.insert(seq, repeat);
    });
}

void Dravik::releaseOwedStop()
{
    if (cliStopOwed.exchange(false) && runningCli)
        sendCliStop(owedStopIsRepeat);
}

void Dravik::settleBootloaderRequest(bool entered)
{
    if (entered) {
        bootloaderState = BootloaderEntered;
        // The restart stopped the motor; nothing queued may follow into the boot loader.
        running = false;
        runningCli = false;
        cliStopOwed = false;
        emptyBuffer();
        cmdTimer->stop();
        return;
    }
    int asked = BootloaderAsked;
    bootloaderState.compare_exchange_strong(asked, BootloaderNone);
    releaseOwedStop();
}

void Dravik::watchBootloaderAnswer(const QString& line)
{
    // Only an answer to a request counts: a confirmation taken from any other line would keep the stop of a
    // running motor off the wire.
    if (bootloaderState.load() != BootloaderAsked)
        return;
    if (line.contains(reBootloader))
        settleBootloaderRequest(true);
    else if (line.contains(reRefusal))
        settleBootloaderRequest(false);
}

uint16_t Dravik::toggleFlashLock(bool on)
{
    if (on) {
        if (LinkRef l = linkRef())
            l->linkLossExpected(true);
        return sendBinaryCommand(BIN_FLASH_LOCK);
    }
    return sendBinaryCommand(BIN_FLASH_UNLOCK, false, QVariant(uint(FlashUnlockKey)));
}

uint16_t Dravik::requestFlashStatus()
{
    return sendBinaryCommand(BIN_FLASH_STATUS);
}

// ---------------------------------------------------------------------------------------------------------------
// The queue; everything below runs in the ESC thread.

void Dravik::startCmdTimer(int msec)
{
    cmdTimer->start(msec);
}

void Dravik::scheduleAdvanceBuffer()
{
    QTimer::singleShot(advanceDelayMs, Qt::PreciseTimer, this, &Dravik::advanceCmdBuffer);
}

void Dravik::advanceCmdBuffer()
{
    sendNextCommand(0);
}

void Dravik::sendNextCommand()
{
    sendNextCommand(0);
}

void Dravik::emptyBuffer()
{
    cmdBuffer.clear();
    ownCliStops.clear();
    bufferSize = 0;
    currentSeq = 0;
}

void Dravik::clearCommandBuffer()
{
    if (!inOwnThread()) {
        QMetaObject::invokeMethod(this, &Dravik::clearCommandBuffer, Qt::QueuedConnection);
        return;
    }
    emptyBuffer();
    // A timer left running for a record that is gone would hold the queue until it fired.
    cmdTimer->stop();
}

void Dravik::dropQueuedCommands(int binaryCmd)
{
    if (!inOwnThread()) {
        QMetaObject::invokeMethod(
            this, [this, binaryCmd] { dropQueuedCommands(binaryCmd); }, Qt::QueuedConnection);
        return;
    }
    bool awaited = false;
    for (auto it = cmdBuffer.begin(); it != cmdBuffer.end();) {
        if (it->type != DravikTypes::CmdTypeBinary || it->cmd != binaryCmd) {
            ++it;
            continue;
        }
        // Only the reply timer of the command on the wire belongs to the dropped one; the queue moves on
        // without waiting for its reply, which is then taken as stray.
        awaited = awaited || (it.key() == lastSentSeq && it->status != DravikTypes::CmdQueued);
        if (it.key() == currentSeq)
            currentSeq = 0;
        it = cmdBuffer.erase(it);
    }
    bufferSize = cmdBuffer.size();
    if (awaited) {
        cmdTimer->stop();
        emit doStartAdvanceTimer();
    }
}

void Dravik::removeCommandFromBuffer(uint16_t seqId)
{
    removeCommandFromBuffer(seqId, true);
}

void Dravik::removeCommandFromBuffer(uint16_t seqId, bool advance)
{
    if (seqId == 0)
        return;
    if (seqId == currentSeq)
        currentSeq = 0;
    if (cmdBuffer.remove(seqId) > 0)
        cmdTimer->stop();
    ownCliStops.remove(seqId);
    bufferSize = cmdBuffer.size();
    if (advance)
        emit doStartAdvanceTimer();
}

void Dravik::dropModeWaiters(int type)
{
    // Every command that needs the mode that could not be reached would ask for the switch again, forever.
    QList<uint16_t> gone;
    for (auto it = cmdBuffer.cbegin(); it != cmdBuffer.cend(); ++it) {
        if (it.value().type == type)
            gone.append(it.key());
    }
    for (uint16_t s : gone)
        removeCommandFromBuffer(s, false);
}

void Dravik::sendNextCommand(uint16_t seqId)
{
    if (seqId == 0)
        seqId = currentSeq;
    currentSeq = seqId;

    LinkRef l = linkRef();
    if (!l || !l->isConnected() || cmdTimer->isActive() || cmdBuffer.isEmpty())
        return;
    if (isInBootloader()) {
        // The boot loader would take any byte of ours for its baud rate; the user's own keys still reach it.
        qCDebug(lcEsc) << "ESC in its boot loader:" << cmdBuffer.size() << "commands dropped unsent";
        emptyBuffer();
        cmdTimer->stop();
        return;
    }

    uint16_t s = currentSeq;
    if (s == 0 || !cmdBuffer.contains(s)) {
        s = cmdBuffer.firstKey();
        currentSeq = 0;
    }
    const TxStateData r = cmdBuffer.value(s);
    const bool noop = r.cmd == 0;

    if (r.retries >= r.maxRetries) {
        if (!noop) {
            emit communicationError(getName(), tr("Command send retry limit exceeded."));
            if (isTextModeSwitch(r))
                dropModeWaiters(DravikTypes::CmdTypeBinary);
            else if (isBinaryModeSwitch(r))
                dropModeWaiters(DravikTypes::CmdTypeText);
            removeCommandFromBuffer(s, true);
            return;
        }
        // A connection test nobody answered: try the other mode.
        removeCommandFromBuffer(s, false);
        if (r.type == DravikTypes::CmdTypeText)
            l->setCommBinaryMode();
        else
            l->setCommTextMode();
        testCommMode();
        return;
    }

    if ((!commStateKnown || !commReady) && !noop) {
        emptyBuffer();
        emit communicationError(
            getName(),
            tr("Comm. state unknown or disabled, cannot send command %1. Try restarting the ESC.").arg(r.cmd));
        removeCommandFromBuffer(s, true);
        return;
    }

    const bool textMode = l->isTextMode();
    // While the console has the ESC's input the queue switches no mode: the switch's answer would be lost to
    // the console, which would go on talking to an ESC in the other mode.
    if (r.type == DravikTypes::CmdTypeBinary) {
        if (r.cmd == BIN_CLI_MODE) {
            if (textMode) {
                removeCommandFromBuffer(s, true);
                return;
            }
        } else if (textMode) {
            if (ignoreInput)
                interruptCommand(s);
            else
                setBinMode();
            return;
        }
    } else {
        if (r.cmd == TXT_BINARY) {
            if (!textMode) {
                removeCommandFromBuffer(s, true);
                return;
            }
        } else if (!textMode) {
            if (ignoreInput)
                interruptCommand(s);
            else
                setCliMode();
            return;
        }
    }

    if (r.status != DravikTypes::CmdQueued && r.status != DravikTypes::CmdTimedOut) {
        removeCommandFromBuffer(s, true);
        return;
    }

    if (r.type == DravikTypes::CmdTypeText && r.cmd == TXT_SET_LIST) {
        // Each time the list is asked for, its lines are collected afresh: a resend after a time-out is answered
        // on its own, and the lines an earlier attempt got would otherwise pass for part of that answer.
        const auto read = listReadsBySeq.find(s);
        if (read != listReadsBySeq.end()) {
            read->clear();
        } else {
            listing.clear();
            listingSeq = s;
        }
    }
    TxStateData& stored = cmdBuffer[s];
    stored.retries++;
    stored.status = DravikTypes::CmdSent;
    stored.sentAtMs = nowMs();
    lastSentSeq = s;
    l->writeBytes(r.data.constData(), r.length);
    if (r.timeoutMs != 0)
        emit doStartCmdTimer(r.timeoutMs);
}

void Dravik::interruptCommand(uint16_t seqId)
{
    const int cmd = cmdBuffer.value(seqId).cmd;
    qCDebug(lcEsc) << "Command interrupted by the console cmd:" << cmd << "seq:" << seqId;
    removeCommandFromBuffer(seqId, true);
    emit communicationError(getName(), tr("Command %1 interrupted: the console has the ESC's input.").arg(cmd));
}

void Dravik::commandResponseTimeout()
{
    cmdTimer->stop();
    auto it = cmdBuffer.find(lastSentSeq);
    if (it == cmdBuffer.end()) {
        // Nothing to resend; never let a stale timer leave the queue standing.
        emit doStartAdvanceTimer();
        return;
    }
    if (ignoreInput) {
        // The console took the ESC's input while this command awaited its reply, so the reply went to the
        // console, and a resend's would too. End it where the user sees it, rather than leave a record that
        // is later dropped without a word.
        interruptCommand(lastSentSeq);
        return;
    }
    it->status = DravikTypes::CmdTimedOut;
    qCDebug(lcEsc) << "Command response timeout cmd:" << it->cmd << "seq:" << lastSentSeq;
    sendNextCommand(lastSentSeq);
}

// ---------------------------------------------------------------------------------------------------------------
// Replies; all run in the ESC thread.

uint16_t Dravik::rxGetShort(QByteArray data, int startIndex)
{
    if (startIndex < 0 || startIndex + 2 > data.size())
        return 0;
    return uint16_t(uint8_t(data.at(startIndex)) | (uint16_t(uint8_t(data.at(startIndex + 1))) << 8));
}

float Dravik::rxGetFloat(QByteArray data, int startIndex)
{
    if (startIndex < 0 || startIndex + 4 > data.size())
        return 0.0f;
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= uint32_t(uint8_t(data.at(startIndex + k))) << (8 * k);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void Dravik::finishModeSwitch(bool confirmed, bool toText)
{
    if (!confirmed) {
        setCommReady(false);
        return;
    }
    if (LinkRef l = linkRef()) {
        if (toText)
            l->setCommTextMode();
        else
            l->setCommBinaryMode();
    }
    // Give the ESC time to switch before the connection test goes out in the new mode.
    QThread::msleep(modeSwitchSettleMs);
    commTestCount = 0;
    testCommMode();
}

void Dravik::binaryCommandReceived(binaryCommandStruct_t cmdData)
{
    if (ignoreInput)
        return;
    // Replies are taken only while the command written last is still outstanding.
    if (!cmdBuffer.contains(lastSentSeq))
        return;

    const uint16_t seq = cmdData.seqId;
    auto recIt = cmdBuffer.find(seq);
    // A command that has not been on the wire cannot have been answered: a reply with its id is stray and is
    // taken as if it had no record, so it neither completes, drops nor re-times the outstanding command.
    const bool unsent = recIt != cmdBuffer.end() && recIt->status == DravikTypes::CmdQueued;
    // Only a binary record can be answered by a frame; anything else is a late or duplicate reply.
    const bool ownRecord = recIt != cmdBuffer.end() && !unsent && recIt->type == DravikTypes::CmdTypeBinary;
    const int c = ownRecord ? recIt->cmd : -1;
    bool ack = true;

    if (cmdData.cmd == REPLY_PARAM_ID) {
        QString pname;
        bool nowKnown = false;
        ack = false;
        if (cmdData.data.size() >= 2) {
            const uint16_t pid = rxGetShort(cmdData.data, 0);
            QMutexLocker lock(&stateMutex);
            // The lookup of a command still waiting to be sent stays for its own answer.
            if (!unsent)
                pname = paramIdLookupBySeq.value(seq);
            if (pid == 0xFFFF && !pname.isEmpty()) {
                // The entry stays; the record tells this answer from one still due.
                paramIdsRefused.insert(pname);
            } else if (!pname.isEmpty()) {
                paramIds.insert(pname, pid);
                paramIdsRefused.remove(pname);
                paramIdLookupBySeq.remove(seq);
                nowKnown = paramIdLookupBySeq.isEmpty() && !paramIdsKnown;
                ack = true;
            }
        } else {
            qCWarning(lcEsc) << "parameter id reply too short:" << cmdData.data.size() << "bytes";
        }
        if (nowKnown)
            setParamIdsKnown(true);
    } else if (cmdData.cmd == REPLY_ACK || cmdData.cmd == REPLY_NACK) {
        ack = cmdData.cmd == REPLY_ACK;
        switch (c) {
        case BIN_NOOP:
            setCommStateKnown(true);
            break;
        case BIN_CLI_MODE:
            finishModeSwitch(ack, true);
            break;
        case BIN_PARAM_ID:
            // Refused as much as an answer without an id.
            if (!ack) {
                QMutexLocker lock(&stateMutex);
                const QString pname = paramIdLookupBySeq.value(seq);
                if (!pname.isEmpty())
                    paramIdsRefused.insert(pname);
            }
            break;
        case BIN_SET_PARAM: {
            QString pname;
            int pid = -1;
            {
                QMutexLocker lock(&stateMutex);
                pname = paramSendBySeq.value(seq);
                if (!pname.isEmpty()) {
                    paramSendBySeq.remove(seq);
                    pid = paramIds.value(pname, -1);
                }
            }
            if (!pname.isEmpty())
                emit paramSendResult(pname, pid, ack);
            break;
        }
        case BIN_START:
            running = ack;
            break;
        case BIN_STOP:
            running = !ack;
            break;
        case BIN_FLASH_STATUS:
            setFlashLockStatus(ack ? 2 : 1);
            // Either answer is a valid status report.
            ack = true;
            break;
        default:
            break;
        }
    }

    if (!ownRecord)
        return;
    TxStateData done = recIt.value();
    done.status = ack ? DravikTypes::CmdDone : DravikTypes::CmdFailed;
    done.response = cmdData.data;
    removeCommandFromBuffer(seq, true);
    emit commandResponseReceived(done);
}

void Dravik::handleVersion(const QString& maj, const QString& min, const QString& ptch, const QString& bld,
                           TxStateData* rec)
{
    rec->status = DravikTypes::CmdDone;
    bool ok1, ok2, ok3, ok4 = true;
    const int vMaj = maj.toInt(&ok1), vMin = min.toInt(&ok2), vPtch = ptch.toInt(&ok3);
    const int vBld = bld.isEmpty() ? -1 : bld.toInt(&ok4);
    if (!ok1 || !ok2 || !ok3 || !ok4)
        return;
    if (vMaj == getFwVerMaj() && vMin == getFwVerMin() && vPtch == getFwVerPtch() && vBld == getFwVerBld())
        return;
    fwVerMaj = vMaj;
    fwVerMin = vMin;
    fwVerPtch = vPtch;
    fwVerBld = vBld;
    const bool hwChanged = hwVerMaj.fetchAndStoreOrdered(vMaj) != vMaj;
    {
        QMutexLocker lock(&stateMutex);
        paramIds.clear();
        paramIdsRefused.clear();
    }
    setParamIdsKnown(false);
    emit fwVerChanged();
    if (hwChanged)
        emit hwVerChanged();
}

void Dravik::textLineReceived(QString line)
{
    if (ignoreInput) {
        // The console's boot loader request is answered while the console has the input.
        watchBootloaderAnswer(line);
        return;
    }
    TxStateData scratch;
    auto it = cmdBuffer.find(lastSentSeq);
    // Without an outstanding command the line still updates what we know; its status goes nowhere.
    TxStateData* rec = it != cmdBuffer.end() ? &it.value() : &scratch;
    const QByteArray local = line.toLocal8Bit();

    QRegularExpressionMatch m;
    if (line.contains(reRefusal)) {
        rec->response = local;
        rec->status = DravikTypes::CmdFailed;
    } else if (line.contains(reBinaryMode)) {
        rec->response = local;
        rec->status = DravikTypes::CmdDone;
        textReceivedEnd();
    } else if ((m = reVersion.match(line)).hasMatch()) {
        rec->response = local;
        handleVersion(m.captured(1), m.captured(2), m.captured(3), m.captured(4), rec);
    } else if ((m = reParam.match(line)).hasMatch()) {
        rec->response = local;
        bool ok = false;
        const QString pname = m.captured(1);
        const float value = m.captured(2).toFloat(&ok);
        const auto read = listReadsBySeq.find(lastSentSeq);
        if (ok && !pname.isEmpty() && read != listReadsBySeq.end()) {
            // Also after the read was given up: a late reply to it must not change what the pages show.
            read->insert(pname, value);
        } else if (ok && !pname.isEmpty() && rec != &scratch && rec->type == DravikTypes::CmdTypeText &&
                   rec->cmd == TXT_SET_LIST) {
            if (listingSeq != lastSentSeq) {
                listing.clear();
                listingSeq = lastSentSeq;
            }
            listing.insert(pname, value);
        } else if (ok && !pname.isEmpty()) {
            QMutexLocker lock(&stateMutex);
            paramValues.insert(pname, value);
            if (!paramIds.contains(pname))
                paramIds.insert(pname, -1);
        }
    } else if ((m = reSerial.match(line)).hasMatch()) {
        rec->response = local;
        setSerNo(m.captured(1));
        // setSerNo may have run handlers; look the record up again before touching it.
        auto again = cmdBuffer.find(lastSentSeq);
        if (again != cmdBuffer.end())
            again->status = DravikTypes::CmdDone;
    } else if (line.contains(reBootloader)) {
        rec->response = local;
        rec->status = DravikTypes::CmdDone;
        textReceivedEnd();
    } else if (line.contains(reRunState)) {
        rec->response = local;
        rec->status = DravikTypes::CmdDone;
    }
    watchBootloaderAnswer(line);
}

void Dravik::textReceivedEnd()
{
    if (ignoreInput)
        return;
    auto it = cmdBuffer.find(lastSentSeq);
    if (it == cmdBuffer.end())
        return;
    TxStateData done = it.value();
    const bool refused = done.status == DravikTypes::CmdFailed;
    const bool ok = done.status == DravikTypes::CmdDone;
    const uint16_t seq = lastSentSeq;

    switch (done.cmd) {
    case TXT_NOOP:
        setCommStateKnown(true);
        if (!refused)
            done.status = DravikTypes::CmdDone;
        break;
    case TXT_SET_LIST: {
        // A refused list is no list, and neither is a reply that lists nothing: the prompt alone is what the ESC
        // answers when the line it read was spoilt (a zero byte typed into the console before it). Either is a
        // failed read, and the values known so far stay.
        if (listReadsBySeq.contains(seq)) {
            const ParamMap values = listReadsBySeq.take(seq);
            const bool read = !refused && !values.isEmpty();
            done.status = read ? DravikTypes::CmdDone : DravikTypes::CmdFailed;
            emit paramsListRead(seq, read, values);
            break;
        }
        ParamMap values;
        if (listingSeq == seq)
            values.swap(listing);
        listing.clear();
        listingSeq = 0;
        if (refused || values.isEmpty()) {
            done.status = DravikTypes::CmdFailed;
            break;
        }
        {
            QMutexLocker lock(&stateMutex);
            paramValues = values;
            for (auto v = values.cbegin(); v != values.cend(); ++v) {
                if (!paramIds.contains(v.key()))
                    paramIds.insert(v.key(), -1);
            }
        }
        done.status = DravikTypes::CmdDone;
        if (!paramIdsKnown)
            lookupParamNames();
        emit paramsLoaded();
        break;
    }
    case TXT_BINARY:
        finishModeSwitch(ok, false);
        break;
    case TXT_SERNO:
        if (!ok)
            setSerNo(QString());
        break;
    case TXT_START:
        runningCli = ok;
        break;
    case TXT_STOP: {
        runningCli = !ok;
        const auto own = ownCliStops.find(seq);
        if (own == ownCliStops.end())
            break;
        const bool repeated = own.value();
        ownCliStops.erase(own);
        // A stop of our own that the answer does not confirm most likely went out behind what the user left
        // in the ESC's line (a key's zero byte, half a word): once more, now on a line of its own. Not again
        // after that, and never a line end of ours first, which would run the user's half line.
        if (!ok && !repeated)
            queueCliStop(true);
        break;
    }
    case TXT_BOOTLOADER:
        if (ok) {
            settleBootloaderRequest(true);
            emit bootingInBootloaderMode();
        }
        break;
    default:
        if (!refused)
            done.status = DravikTypes::CmdDone;
        break;
    }
    removeCommandFromBuffer(seq, true);
    emit commandResponseReceived(done);
}

void Dravik::telemDataReceived(telemData_t telemData)
{
    if (telemData.rows < 0 || telemData.cols < 0 ||
        telemData.data.size() != qint64(telemData.rows) * telemData.cols * 4) {
        qCWarning(lcEsc) << "telemetry block dropped: size" << telemData.data.size() << "for" << telemData.rows << "x"
                         << telemData.cols;
        return;
    }
    QVector<float> row(telemData.cols);
    for (int r = 0; r < telemData.rows; ++r) {
        for (int c = 0; c < telemData.cols; ++c)
            row[c] = rxGetFloat(telemData.data, 4 * (r * telemData.cols + c));
        emit telemetryDataReady(row);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Parameters

void Dravik::lookupParamNames()
{
    setParamIdsKnown(false);
    QStringList unknown;
    {
        QMutexLocker lock(&stateMutex);
        for (auto it = paramIds.cbegin(); it != paramIds.cend(); ++it) {
            if (it.value() == -1)
                unknown.append(it.key());
        }
    }
    for (const QString& pname : unknown) {
        const uint16_t seq = nextSeqId();
        const TxStateData rec = encodeBinaryCommand(BIN_PARAM_ID, seq, QVariant(pname));
        if (rec.type == DravikTypes::CmdTypeNone)
            continue; // a name too long for a frame cannot be looked up
        {
            // Recorded before the command can be answered. Asked again, the name waits for this answer.
            QMutexLocker lock(&stateMutex);
            paramIdLookupBySeq.insert(seq, pname);
            paramIdsRefused.remove(pname);
        }
        submit(seq, rec, false);
    }
    bool empty;
    {
        QMutexLocker lock(&stateMutex);
        empty = paramIdLookupBySeq.isEmpty();
    }
    if (empty && !paramIdsKnown)
        setParamIdsKnown(true);
}

QList<uint16_t> Dravik::sendParams(QStringList params)
{
    QList<uint16_t> ids;
    {
        QMutexLocker lock(&stateMutex);
        paramSendBySeq.clear();
    }
    for (const QString& pname : params) {
        float value;
        int pid;
        {
            QMutexLocker lock(&stateMutex);
            value = paramValues.value(pname, 0.0f);
            pid = paramIds.value(pname, -1);
        }
        const uint16_t seq = nextSeqId();
        const TxStateData rec = encodeBinaryCommand(BIN_SET_PARAM, seq, QVariant(float(pid)), QVariant(value));
        {
            QMutexLocker lock(&stateMutex);
            paramSendBySeq.insert(seq, pname);
        }
        ids.append(submit(seq, rec, false));
    }
    return ids;
}

bool Dravik::setParam(QString pname, float val)
{
    if (pname.isEmpty())
        return false;
    QMutexLocker lock(&stateMutex);
    if (!paramValues.contains(pname))
        return false;
    paramValues.insert(pname, val);
    return true;
}
