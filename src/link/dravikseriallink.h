#ifndef DRAVIKSERIALLINK_H
#define DRAVIKSERIALLINK_H

#include "dravikframeparser.h"
#include "draviktypes.h"
#include "seriallink.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>
#include <vector>

// The serial link to an ESC: its receive step parses text lines or binary frames, depending on the mode the
// ESC object has switched it to.
class DravikSerialLink : public SerialLink
{
    Q_OBJECT

public:
    DravikSerialLink(QObject* parent = nullptr, QString portName = QString(), int baudRate = 230400, bool flow = false,
                     bool parity = false, int dataBits = 8, int stopBits = 1);
    ~DravikSerialLink() override;

    // Read by the ESC object from its own thread to decide which mode a command needs.
    bool isTextMode() const { return txtMode.load(); }

signals:
    void binaryCommandReceived(binaryCommandStruct_t cmdData);
    void telemDataReceived(telemData_t telemData);
    void textLineReceived(QString line);
    void textReceivedEnd();
    void commTextModeChanged(bool txtMode);
    void textBytesReceived(DravikSerialLink* link, QByteArray data);

public slots:
    void setCommTextMode();
    void setCommBinaryMode();

protected slots:
    void readBytes() override;

protected:
    // Bits one character takes on the line: start, data, parity and stop bits.
    int bitsPerByte() const;
    // Called by the receive step when the port had no byte for it.
    void abandonStalledFrame();

    struct Received {
        DravikFrameParser::Event event = DravikFrameParser::None;
        DravikTypes::binaryCommandStruct_t reply;
        DravikTypes::telemData_t telemetry;
        QString line;
    };
    // Under the parser lock: copies the item `ev` announced and every frame completed with it.
    void takeReceived(DravikFrameParser::Event ev, std::vector<Received>& out);
    void emitReceived(const Received& r);

    // The ESC thread switches modes while the link thread parses: the lock makes a byte examined after a
    // switch returns land in the new mode. Signals are emitted only after it is released.
    QMutex parserMutex;
    DravikFrameParser parser;
    std::atomic<bool> txtMode{false};
    // Link thread only: time since the receive step last took a byte.
    QElapsedTimer sinceLastByte;
};

Q_DECLARE_METATYPE(DravikSerialLink*)

#endif // DRAVIKSERIALLINK_H
