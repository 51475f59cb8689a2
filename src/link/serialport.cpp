#include "serialport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>

#include <poll.h>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace {
constexpr int writeLimitMs = 2000;
// A lock left for a moment by a program closing the port: asked again this often, this far apart.
constexpr int LockRetries = 5;
constexpr unsigned long LockRetryMs = 20;
} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent), port(new QSerialPort(this))
{
    connect(port, &QSerialPort::aboutToClose, this, &SerialPort::aboutToClose);
}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setPortName(const QString& name)
{
    // QSerialPort takes a bare name as relative to /dev; ours are always full paths.
    port->setPortName(name);
}

QString SerialPort::portName() const
{
    return port->portName();
}

bool SerialPort::setBaudRate(int baud)
{
    return port->setBaudRate(baud);
}

bool SerialPort::setDataBits(int bits)
{
    return port->setDataBits(QSerialPort::DataBits(bits));
}

bool SerialPort::setParity(int parity)
{
    static const QSerialPort::Parity map[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                              QSerialPort::MarkParity, QSerialPort::SpaceParity};
    if (parity < 0 || parity > 4)
        return false;
    return port->setParity(map[parity]);
}

bool SerialPort::setStopBits(int stopBits)
{
    return port->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
}

bool SerialPort::setFlowControl(int flow)
{
    static const QSerialPort::FlowControl map[] = {QSerialPort::NoFlowControl, QSerialPort::HardwareControl,
                                                   QSerialPort::SoftwareControl};
    if (flow < 0 || flow > 2)
        return false;
    return port->setFlowControl(map[flow]);
}

void SerialPort::setTimeout(long ms)
{
    timeoutMs = ms;
}

bool SerialPort::open(int openMode)
{
    // The port's lock file outlives its descriptor by a moment when another program closes the port, so a port
    // that was just given back can still read as locked: ask again briefly before calling it taken.
    for (int attempt = 0;; ++attempt) {
        error = NoError;
        errorText.clear();
        if (port->open(QIODevice::OpenMode(openMode)))
            return true;
        if (port->error() != QSerialPort::PermissionError || attempt == LockRetries)
            break;
        port->clearError();
        qCDebug(lcLink) << "port refused, asking again:" << portName();
        QThread::msleep(LockRetryMs);
    }
    takeError();
    if (error == NoError)
        error = OpenFailed;
    return false;
}

void SerialPort::close()
{
    if (port->isOpen())
        port->close();
}

bool SerialPort::isOpen() const
{
    return port->isOpen();
}

bool SerialPort::isReadable() const
{
    return port->isReadable();
}

bool SerialPort::isWritable() const
{
    return port->isWritable();
}

int SerialPort::openMode() const
{
    return int(port->openMode());
}

QString SerialPort::errorString() const
{
    return errorText.isEmpty() ? port->errorString() : errorText;
}

void SerialPort::takeError()
{
    switch (port->error()) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError: // what waitForReadyRead(0) leaves behind when nothing arrived
        port->clearError();
        return;
    case QSerialPort::DeviceNotFoundError:
        error = DeviceNotFound;
        break;
    case QSerialPort::PermissionError:
        error = PermissionDenied;
        break;
    case QSerialPort::OpenError:
        error = OpenFailed;
        break;
    case QSerialPort::UnsupportedOperationError:
        error = ParameterError;
        break;
    case QSerialPort::WriteError:
        error = WriteFailed;
        break;
    case QSerialPort::ReadError:
        error = ReadFailed;
        break;
    case QSerialPort::ResourceError:
        error = PortLost;
        break;
    default:
        error = UnknownError;
        break;
    }
    errorText = port->errorString();
    port->clearError();
}

void SerialPort::poll()
{
    if (!port->isOpen())
        return;
    // Each pass reports what this pass saw: a failure the link tolerates (a bridge's read glitch) must not
    // stick and hide a later hang-up.
    error = NoError;
    errorText.clear();
    port->waitForReadyRead(0);
    takeError();
    if (error != NoError)
        return;
    // A device that went away (a pseudo-terminal whose other end closed, an unplugged adapter) reports a
    // hang-up, which QSerialPort does not always surface as an error.
    pollfd p{int(port->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        error = PortLost;
        errorText = tr("The device hung up");
    }
}

qint64 SerialPort::bytesAvailable() const
{
    return port->isOpen() ? port->bytesAvailable() : 0;
}

qint64 SerialPort::read(char* data, qint64 maxSize)
{
    qint64 n = port->read(data, maxSize);
    if (n < 0) {
        takeError();
        if (error == NoError)
            error = ReadFailed;
    }
    return n;
}

QByteArray SerialPort::readAll()
{
    return port->readAll();
}

qint64 SerialPort::write(const char* data, qint64 size)
{
    qint64 n = port->write(data, size);
    if (n < 0) {
        takeError();
        if (error == NoError)
            error = WriteFailed;
        return -1;
    }
    // Push the bytes out now: the link thread has no event loop to do it later.
    QElapsedTimer clock;
    clock.start();
    const long limit = timeoutMs > 0 ? timeoutMs : writeLimitMs;
    while (port->bytesToWrite() > 0 && clock.elapsed() < limit) {
        if (!port->waitForBytesWritten(int(limit - clock.elapsed()))) {
            takeError();
            if (error != NoError)
                return -1;
        }
    }
    if (port->bytesToWrite() > 0) {
        error = WriteFailed;
        errorText = tr("Write timed out");
        return -1;
    }
    return n;
}
