/*
 * Runs one serial port in a thread of its own. run() opens the port, then loops: it applies
 * changed settings, reads everything available, writes the blocks other threads queue through
 * writeBytes, and sleeps up to one poll interval or until woken. Settings are atomics marked dirty
 * and taken up by the thread. A lost port is reported once through reportLoss, whose portError
 * signal disconnects the link. Removal and arrival notices drive an automatic reconnect when the
 * ESC's own device returns in time.
 */
#include "seriallink.h"

#include "portenumerator.h"
#include "serialport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLink, "kelmo.link")

QAtomicInt SerialLink::linkCounter{0};

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
// Upper bound on one read, so a large backlog is passed on in blocks of at most 2048 bytes.
constexpr qint64 readChunk = 2048;
} // namespace

SerialLink::SerialLink(QObject* parent, QString portName, int baudRate, bool flow, bool parity, int dataBits,
                       int stopBits)
    : QThread(parent), portList(new QStringList)
{
    enumerator = new PortEnumerator;
    enumerator->setUpNotifications();
    connect(enumerator, &PortEnumerator::deviceDiscovered, this, &SerialLink::deviceDiscovered);
    connect(enumerator, &PortEnumerator::deviceRemoved, this, &SerialLink::deviceRemoved);

    getCurrentPorts();
    this->portName = portName.trimmed();
    // The requested name is kept only if that port is listed now; otherwise the link starts
    // without a port and is named by its id.
    if (!portList->contains(this->portName))
        this->portName.clear();

    linkId = linkCounter.fetchAndAddOrdered(1);

    if (baudRate != 0)
        this->baudRate = baudRate;
    // Stored as the integers applySettings passes to the port: parity true becomes 2, two stop
    // bits become 2, and anything else 0.
    flowControl = flow ? 1 : 0;
    this->parity = parity ? 2 : 0;
    setDataBitsType(dataBits);
    this->stopBits = stopBits == 2 ? 2 : 0;
    portTimeoutMs = -1;
    reconnectDelayMs = 10;
    // setDataBitsType above marked the settings dirty, but hardwareConnect applies all of them
    // when the port opens.
    settingsDirty = 0;

    name = this->portName.isEmpty() ? tr("Serial Link ") + QString::number(linkId) : this->portName;

    // Any reported loss stops the thread and announces the disconnection.
    connect(this, &SerialLink::portError, this, &SerialLink::disconnectLink);
}

SerialLink::~SerialLink()
{
    disconnectLink();
    delete enumerator;
    delete portList;
}

QString SerialLink::getPortName() const
{
    QMutexLocker lock(&nameMutex);
    return portName;
}

QString SerialLink::getName() const
{
    QMutexLocker lock(&nameMutex);
    return name;
}

// Rebuilds the member list from the enumerator's cached list, skipping unnamed entries; the
// pointer returned is the member itself, so callers see later refreshes.
QStringList* SerialLink::getCurrentPorts()
{
    portList->clear();
    const auto ports = PortEnumerator::getPorts();
    for (const PortInfo& pi : ports) {
        if (!pi.portName.isEmpty())
            portList->append(pi.portName);
    }
    return portList;
}

bool SerialLink::portExists()
{
    return portExists(getPortName());
}

bool SerialLink::portExists(const QString& name)
{
    // Asked from the link thread as well, so it builds its own list instead of refreshing portList.
    if (name.isEmpty())
        return false;
    const auto ports = PortEnumerator::getPorts();
    for (const PortInfo& pi : ports) {
        if (pi.portName == name)
            return true;
    }
    return false;
}

qint64 SerialLink::getCurrentOutDataRate()
{
    // An average since the port opened, over whole seconds: 16000 bits after 4.5 s divides by 4,
    // giving 4000. Under one second it gives 0 rather than dividing by zero.
    qint64 secs = (nowMs() - connectedAtMs.load()) / 1000;
    if (secs < 1)
        return 0;
    QMutexLocker lock(&outRateMutex);
    return bitsSent / secs;
}

qint64 SerialLink::getCurrentInDataRate()
{
    qint64 secs = (nowMs() - connectedAtMs.load()) / 1000;
    if (secs < 1)
        return 0;
    QMutexLocker lock(&inRateMutex);
    return bitsReceived / secs;
}

int SerialLink::getStopBits() const
{
    switch (stopBits.loadRelaxed()) {
    case 0:
        return 1;
    case 2:
        return 2;
    default:
        return -1;
    }
}

bool SerialLink::setPortName(QString portName)
{
    portName = portName.trimmed();
    if (portName == getPortName())
        return true;
    getCurrentPorts();
    // A name not listed now leaves everything unchanged; the call still returns true.
    if (!portList->contains(portName))
        return true;
    // Stop the thread whenever it runs: it may be running without an open port (still connecting).
    if (isRunning())
        disconnectLink();
    {
        QMutexLocker lock(&nameMutex);
        this->portName = portName;
    }
    // The USB ids are taken from the new port, so portErrorTolerated judges it by its own device.
    setUsbDeviceInfo(portName);
    setName(tr("Serial %1").arg(portName));
    return true;
}

bool SerialLink::setBaudRate(int rate)
{
    if (rate == 0)
        return false;
    baudRate = rate;
    settingsDirty = 1;
    return true;
}

bool SerialLink::setTimeoutMillis(long ms)
{
    portTimeoutMs = ms;
    settingsDirty = 1;
    return true;
}

bool SerialLink::setBaudRateString(QString rate)
{
    bool ok = false;
    int r = rate.toInt(&ok, 10);
    if (!ok || r == 0)
        return false;
    return setBaudRate(r);
}

bool SerialLink::setFlowType(int flow)
{
    // The unsigned cast rejects negatives too: -1 becomes a huge value, so only 0, 1 and 2 pass.
    if (unsigned(flow) > 2)
        return false;
    flowControl = flow;
    settingsDirty = 1;
    return true;
}

bool SerialLink::setParityType(int parity)
{
    if (unsigned(parity) > 4)
        return false;
    this->parity = parity;
    settingsDirty = 1;
    return true;
}

bool SerialLink::setDataBitsType(int dataBits)
{
    if (dataBits < 5 || dataBits > 8)
        return false;
    this->dataBits = dataBits;
    settingsDirty = 1;
    return true;
}

bool SerialLink::setStopBitsType(int stopBits)
{
    if (stopBits != 1 && stopBits != 2)
        return false;
    this->stopBits = stopBits == 1 ? 0 : 2;
    settingsDirty = 1;
    return true;
}

void SerialLink::linkLossExpected(bool yes)
{
    // While set, a loss still stops the link but raises no communicationError.
    lossExpected = yes ? 1 : 0;
}

void SerialLink::setReconnectDelayMs(ushort ms)
{
    reconnectDelayMs = ms;
}

void SerialLink::writeBytes(const char* data, qlonglong length)
{
    if (!data || length <= 0)
        return;
    if (!isConnected()) {
        // Nothing to write to; a lost port has already been reported once.
        qCDebug(lcLink) << "write dropped, link not connected:" << getName();
        return;
    }
    {
        QMutexLocker lock(&outMutex);
        outgoing.append(data, int(length));
    }
    // Wakes run() from its idle wait, so the block goes out without waiting for the poll interval.
    outWake.wakeAll();
}

void SerialLink::requestStop()
{
    {
        QMutexLocker lock(&stopMutex);
        stopRequested = true;
    }
    // Waking run() ends its idle wait early, so the stop is seen sooner.
    QMutexLocker lock(&outMutex);
    outWake.wakeAll();
}

bool SerialLink::connectLink()
{
    // Restarting: the old thread is stopped and joined before a new run begins.
    if (isRunning()) {
        disconnectLink();
        wait();
    }
    {
        QMutexLocker lock(&stopMutex);
        stopRequested = false;
    }
    removedAtMs = 0;
    lossExpected = 0;
    start(QThread::LowPriority);
    // True only means the thread started; whether the port opened is told later by linkConnected
    // or communicationError.
    return isRunning();
}

bool SerialLink::disconnectLink()
{
    if (isRunning()) {
        // From the link thread itself it only sets the flag, since a thread cannot wait for
        // itself.
        requestStop();
        // The thread owns the port and closes it as its loop ends; every pass is short, so the wait is too.
        if (QThread::currentThread() != this)
            wait();
    }
    emit linkDisconnected();
    emit linkStatusChagned(false);
    qCDebug(lcLink) << "Disconnected" << getPortName();
    return true;
}

void SerialLink::run()
{
    if (!hardwareConnect())
        return;

    bool stop = false;
    while (!stop) {
        // Settings changed by another thread are taken up at the start of a pass. Swapping in 0
        // first means a change made during applySettings is applied on the next pass.
        if (settingsDirty.fetchAndStoreRelaxed(0))
            applySettings();
        port->poll();
        available = port->bytesAvailable();
        readBytes();
        if (lossReported.loadAcquire())
            break;
        flushOutgoing();
        if (lossReported.loadAcquire())
            break;
        {
            QMutexLocker lock(&stopMutex);
            stop = stopRequested;
        }
        if (stop)
            break;
        QMutexLocker lock(&outMutex);
        // Sleeps only when nothing is queued; the wait ends after PollIntervalUs microseconds, or
        // when writeBytes or requestStop wakes it.
        if (outgoing.isEmpty()) {
            QDeadlineTimer deadline;
            deadline.setPreciseRemainingTime(0, qint64(PollIntervalUs) * 1000, Qt::PreciseTimer);
            outWake.wait(&outMutex, deadline);
        }
    }

    // Blocks handed over before the stop still go out: a stop command followed at once by a disconnect
    // must reach the ESC. A lost port has nothing left to write to.
    if (!lossReported.loadAcquire())
        flushOutgoing();

    portOpen = 0;
    available = 0;
    port->close();
    delete port;
    port = nullptr;
    QMutexLocker lock(&outMutex);
    // Blocks queued after the final flush are dropped, not sent on the next connection.
    outgoing.clear();
}

bool SerialLink::hardwareConnect()
{
    const QString pname = getPortName();
    // Checked against the enumerator's list, so a vanished device gives its own message rather
    // than an open failure.
    if (!portExists()) {
        emit communicationError(
            getName(), tr("Failed to open serial port %1 because it no longer exists in the system.").arg(pname));
        return false;
    }
    if (!port) {
        port = new SerialPort;
        connect(port, &SerialPort::aboutToClose, this, &SerialLink::linkDisconnected, Qt::DirectConnection);
    }
    if (port->isOpen())
        port->close();

    port->setPortName(pname);
    applySettings();
    settingsDirty = 0;

    QString message;
    if (!port->open(int(openMode))) {
        message = tr("Failed to open serial port %1").arg(pname);
        if (port->lastError() == SerialPort::NoError)
            message += tr(". It may already be in use, please check your connections.");
        else
            message += tr(" with error: %1 (%2)").arg(port->errorString()).arg(port->lastError());
    }

    if (message.isEmpty() && port->isOpen()) {
        connectedAtMs = nowMs();
        {
            QMutexLocker lock(&outRateMutex);
            bitsSent = 0;
        }
        {
            QMutexLocker lock(&inRateMutex);
            bitsReceived = 0;
        }
        setUsbDeviceInfo();
        // Cleared before the port counts as open, so a loss in this session is reported again.
        lossReported = 0;
        portOpen = 1;
        emit linkConnected();
        emit linkStatusChagned(true);
        return true;
    }

    emit communicationError(getName(), message);
    qCWarning(lcLink) << message << pname << "baud" << baudRate.loadRelaxed() << "data" << dataBits.loadRelaxed()
                      << "parity" << parity.loadRelaxed() << "stop" << getStopBits() << "flow"
                      << flowControl.loadRelaxed();
    port->close();
    delete port;
    port = nullptr;
    return false;
}

void SerialLink::applySettings()
{
    if (!port)
        return;
    port->setBaudRate(baudRate.loadRelaxed());
    port->setDataBits(dataBits.loadRelaxed());
    port->setParity(parity.loadRelaxed());
    port->setStopBits(stopBits.loadRelaxed());
    port->setFlowControl(flowControl.loadRelaxed());
    port->setTimeout(portTimeoutMs.load());
}

// Checks that the port is open, has no error beyond a tolerated one, and can read and write as
// openMode asks. Any failure is reported as a loss.
bool SerialLink::validateConnection()
{
    bool valid = port && port->isOpen();
    int err = valid ? port->lastError() : 0;
    if (valid && !portErrorTolerated(err))
        valid = false;
    if (valid && (openMode & QIODevice::ReadOnly) && !port->isReadable())
        valid = false;
    if (valid && (openMode & QIODevice::WriteOnly) && !port->isWritable())
        valid = false;
    if (valid)
        return true;

    qCWarning(lcLink) << "link validation failed, error" << err << (port ? port->errorString() : QString());
    reportLoss(tr("Link %1 unexpectedly disconnected!").arg(getPortName()));
    return false;
}

bool SerialLink::portErrorTolerated(int error) const
{
    if (error == SerialPort::NoError)
        return true;
    // This bridge's driver reports failed reads while the port is still perfectly usable.
    return error == SerialPort::ReadFailed && usbVendorId.loadRelaxed() == BridgeUsbVendorId &&
           usbProductId.loadRelaxed() == BridgeUsbProductId;
}

void SerialLink::reportLoss(const QString& message)
{
    // Only the first loss in a session gets past this; later ones return here until
    // hardwareConnect clears the flag.
    if (!lossReported.testAndSetOrdered(0, 1))
        return;
    // Emitted even when the loss was expected, so the link still stops.
    emit portError();
    if (!lossExpected.loadRelaxed())
        emit communicationError(getName(), message);
}

void SerialLink::countReceived(qint64 bytes)
{
    QMutexLocker lock(&inRateMutex);
    bitsReceived += 8 * bytes;
}

void SerialLink::readBytes()
{
    if (!validateConnection())
        return;
    // Drains everything available in chunks: 5000 bytes waiting are read as 2048, 2048 and 904.
    while (port->bytesAvailable() > 0) {
        qint64 n = qMin(port->bytesAvailable(), readChunk);
        QByteArray data(int(n), Qt::Uninitialized);
        qint64 got = port->read(data.data(), n);
        // A short read is taken as a lost port, and this chunk is not passed on.
        if (got < n) {
            reportLoss(tr("Could not read data - link %1 is disconnected!").arg(getName()));
            return;
        }
        emit bytesReceived(this, data);
        countReceived(n);
    }
}

void SerialLink::flushOutgoing()
{
    QByteArray block;
    {
        QMutexLocker lock(&outMutex);
        // Swapping takes the whole queue at once and holds the lock only briefly; writers append
        // to a fresh buffer meanwhile.
        block.swap(outgoing);
    }
    if (block.isEmpty() || !validateConnection())
        return;
    qint64 n = port->write(block.constData(), block.size());
    if (n > 0) {
        QMutexLocker lock(&outRateMutex);
        bitsSent += 8 * n;
    } else if (n < 0) {
        reportLoss(tr("Could not send data - error on link %1").arg(getPortName()));
    }
}

void SerialLink::deviceRemoved(PortInfo pi)
{
    getCurrentPorts();
    // Some other port went away; ours is still listed.
    if (portExists())
        return;
    // Only the ESC's own device arms the reconnect window; any removal that takes our port away
    // still stops a connected link.
    if (pi.vendorId == EscUsbVendorId && pi.productId == EscUsbProductId)
        removedAtMs = nowMs();
    if (isConnected())
        reportLoss(tr("Link %1 unexpectedly disconnected!").arg(getPortName()));
}

void SerialLink::deviceDiscovered(PortInfo pi)
{
    Q_UNUSED(pi)
    if (removedAtMs == 0 || isRunning())
        return;
    const qint64 since = nowMs() - removedAtMs;
    // A device that returns within ReconnectWindowMs of the removal reconnects after
    // reconnectDelayMs. A negative gap, from the wall clock going back, or a late arrival only
    // disarms the window.
    if (since >= 0 && since <= ReconnectWindowMs) {
        if (!portExists())
            return; // another device arrived; keep waiting for ours
        QTimer::singleShot(reconnectDelayMs, this, &SerialLink::connectLink);
    }
    // Cleared on every path that gets here, including the one that schedules a reconnect, so a
    // second arrival does not schedule another.
    removedAtMs = 0;
}

void SerialLink::setUsbDeviceInfo(QString portname)
{
    if (portname.isEmpty())
        portname = getPortName();
    const auto ports = PortEnumerator::getPorts();
    for (const PortInfo& pi : ports) {
        if (pi.portName == portname) {
            usbVendorId = pi.vendorId;
            usbProductId = pi.productId;
            return;
        }
    }
}

void SerialLink::setName(QString name)
{
    {
        QMutexLocker lock(&nameMutex);
        if (this->name == name)
            return;
        this->name = name;
    }
    // Emitted outside the lock, so a receiver may call getName without blocking on nameMutex.
    emit nameChanged(name);
}
