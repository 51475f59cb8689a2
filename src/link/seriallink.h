#ifndef SERIALLINK_H
#define SERIALLINK_H

#include "portinfo.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class PortEnumerator;
class SerialPort;

// A thread that owns one serial port: it opens it, polls it for received bytes, writes what others hand it,
// reports every port failure once, and reconnects by itself when the ESC's own USB device comes back soon
// after a removal.
//
// The port object lives and dies in the link thread. Other threads reach it only through the outgoing
// buffer (writeBytes) and the settings, which the thread applies on its next pass.
class SerialLink : public QThread
{
    Q_OBJECT

public:
    // The ESC's own USB serial device: the only one the link reconnects to after a removal.
    static constexpr int EscUsbVendorId = 0x0483;
    static constexpr int EscUsbProductId = 0x5750;
    // A USB-to-UART bridge whose read-failure code does not mean the port is gone.
    static constexpr int BridgeUsbVendorId = 0x10C4;
    static constexpr int BridgeUsbProductId = 0xEA60;
    static constexpr qint64 ReconnectWindowMs = 10000;
    static constexpr unsigned long PollIntervalUs = 2600;

    SerialLink(QObject* parent = nullptr, QString portName = QString(), int baudRate = 0, bool flow = false,
               bool parity = false, int dataBits = 8, int stopBits = 1);
    ~SerialLink() override;

    bool isConnected() const { return portOpen.loadAcquire() != 0; }
    bool portExists();
    bool portExists(const QString& name);
    qint64 getCurrentOutDataRate();
    qint64 getCurrentInDataRate();
    int getStopBits() const;
    qint64 bytesAvailable() const { return available.loadRelaxed(); }

    QString getPortName() const;
    QString getName() const;
    int getBaudRate() const { return baudRate.loadRelaxed(); }
    int getDataBits() const { return dataBits.loadRelaxed(); }
    int getParity() const { return parity.loadRelaxed(); }
    int getFlowControl() const { return flowControl.loadRelaxed(); }
    int getLinkId() const { return linkId; }
    int getUsbVendorId() const { return usbVendorId.loadRelaxed(); }
    int getUsbProductId() const { return usbProductId.loadRelaxed(); }
    bool isLossExpected() const { return lossExpected.loadRelaxed() != 0; }

signals:
    void bytesReceived(SerialLink* link, QByteArray data);
    void aboutToCloseFlag(); // kept for connections by name; never emitted
    void portError();
    void linkConnected();
    void linkDisconnected();
    void linkStatusChagned(bool connected); // spelt so on purpose: connected to by this name
    void nameChanged(QString name);
    void communicationError(QString linkname, QString error);
    void deleteLink(SerialLink* const link); // kept for connections by name; never emitted

public slots:
    QStringList* getCurrentPorts();
    bool setPortName(QString portName);
    bool setBaudRate(int rate);
    bool setTimeoutMillis(long ms);
    bool setBaudRateString(QString rate);
    bool setFlowType(int flow);
    bool setParityType(int parity);
    bool setDataBitsType(int dataBits);
    bool setStopBitsType(int stopBits);
    // Only meaningful in the link thread, which owns the port.
    SerialPort* getPort() const { return port; }
    void linkLossExpected(bool yes);
    void setReconnectDelayMs(ushort ms);
    // Callable from any thread: the block is queued whole and the link thread writes it out.
    void writeBytes(const char* data, qlonglong length);
    bool connectLink();
    bool disconnectLink();

protected slots:
    virtual void readBytes();
    bool validateConnection();
    void deviceRemoved(PortInfo pi);
    void deviceDiscovered(PortInfo pi);
    void setUsbDeviceInfo(QString portname = QString());
    void setName(QString name);
    bool hardwareConnect();

protected:
    void run() override;

    // Whether a port with this error code (ours, see SerialPort::Error) still counts as connected.
    bool portErrorTolerated(int error) const;
    // Reports a lost port once per connection; later failures of the same connection stay quiet.
    void reportLoss(const QString& message);
    void applySettings();
    void flushOutgoing();
    void countReceived(qint64 bytes);
    void requestStop();

    SerialPort* port = nullptr;
    QAtomicInt baudRate{0};
    QAtomicInt dataBits{0};
    QAtomicInt parity{0};
    QAtomicInt stopBits{0};
    QAtomicInt flowControl{0};
    std::atomic<long> portTimeoutMs{-1};
    QIODevice::OpenMode openMode = QIODevice::ReadWrite;
    PortEnumerator* enumerator = nullptr;
    QString portName;
    QString name;
    int linkId = 0;
    QAtomicInt usbVendorId{0};
    QAtomicInt usbProductId{0};
    qint64 bitsSent = 0;
    qint64 bitsReceived = 0;
    std::atomic<qint64> connectedAtMs{0};
    QMutex outRateMutex;
    QMutex inRateMutex;
    QStringList* portList = nullptr;
    qint64 removedAtMs = 0;
    ushort reconnectDelayMs = 10;
    QAtomicInt lossExpected{0};
    bool stopRequested = false;
    QMutex stopMutex;

    // Names are written in the GUI thread and read by the link thread.
    mutable QMutex nameMutex;
    QAtomicInt portOpen{0};
    QAtomicInt lossReported{0};
    QAtomicInt settingsDirty{0};
    QAtomicInteger<qint64> available{0};
    QMutex outMutex;
    QWaitCondition outWake;
    QByteArray outgoing;

private:
    static QAtomicInt linkCounter;
};

#endif // SERIALLINK_H
