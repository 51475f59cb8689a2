#ifndef SERIALPORT_H
#define SERIALPORT_H

#include <QObject>
#include <QString>

class QSerialPort;

// The link thread's view of one serial port: a thin layer over QSerialPort in polling mode, with our own
// error codes. Created, used and deleted only in the link's own thread (QSerialPort is not thread-safe).
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // Our codes, not Qt's: the link relies on 0 meaning no error and 13 meaning a failed read.
    enum Error {
        NoError = 0,
        OpenFailed = 1,
        DeviceNotFound = 2,
        PermissionDenied = 3,
        ParameterError = 4,
        WriteFailed = 12,
        ReadFailed = 13,
        PortLost = 20,
        UnknownError = 99,
    };

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void setPortName(const QString& name);
    QString portName() const;
    bool setBaudRate(int baud);
    bool setDataBits(int bits);
    bool setParity(int parity);     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool setStopBits(int stopBits); // 0 one, 2 two
    bool setFlowControl(int flow);  // 0 off, 1 RTS/CTS, 2 XON/XOFF
    void setTimeout(long ms);

    bool open(int openMode);
    void close();
    bool isOpen() const;
    bool isReadable() const;
    bool isWritable() const;
    int openMode() const;

    int lastError() const { return error; }
    QString errorString() const;

    // Fills the port's buffer without an event loop and notices a hang-up; call once per poll.
    void poll();
    qint64 bytesAvailable() const;
    qint64 read(char* data, qint64 maxSize);
    QByteArray readAll();
    // Writes everything or fails; bounded by the time-out (a blocked line must not hang the link thread).
    qint64 write(const char* data, qint64 size);

signals:
    void aboutToClose();

private:
    void takeError();

    QSerialPort* port;
    int error = NoError;
    QString errorText;
    long timeoutMs = -1;
};

#endif // SERIALPORT_H
