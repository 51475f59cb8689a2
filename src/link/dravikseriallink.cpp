#include "dravikseriallink.h"

#include "serialport.h"

#include <QMutexLocker>

DravikSerialLink::DravikSerialLink(QObject* parent, QString portName, int baudRate, bool flow, bool parity,
                                   int dataBits, int stopBits)
    : SerialLink(parent, portName, baudRate, flow, parity, dataBits, stopBits)
{
    setCommTextMode();
}

DravikSerialLink::~DravikSerialLink()
{
    // Stop the receive loop before the parser goes away.
    disconnectLink();
}

void DravikSerialLink::setCommTextMode()
{
    bool changed;
    {
        QMutexLocker lock(&parserMutex);
        changed = parser.setTextMode();
        txtMode = true;
    }
    if (changed)
        emit commTextModeChanged(true);
}

void DravikSerialLink::setCommBinaryMode()
{
    bool changed;
    {
        QMutexLocker lock(&parserMutex);
        changed = parser.setBinaryMode();
        txtMode = false;
    }
    if (changed)
        emit commTextModeChanged(false);
}

void DravikSerialLink::readBytes()
{
    if (!validateConnection())
        return;
    while (port->bytesAvailable() > 0) {
        const QByteArray chunk = port->readAll();
        if (chunk.isEmpty())
            break;
        countReceived(chunk.size());
        for (char c : chunk) {
            const uint8_t b = uint8_t(c);
            bool inText;
            DravikFrameParser::Event ev;
            DravikTypes::binaryCommandStruct_t reply;
            DravikTypes::telemData_t telem;
            QString line;
            {
                QMutexLocker lock(&parserMutex);
                inText = parser.rxState == DravikFrameParser::TextState;
                ev = parser.feed(b);
                if (ev == DravikFrameParser::BinaryReply)
                    reply = parser.reply;
                else if (ev == DravikFrameParser::Telemetry)
                    telem = parser.telemetry;
                else if (ev == DravikFrameParser::TextLine)
                    line = parser.line;
            }
            const QByteArray one(1, c);
            emit bytesReceived(this, one);
            if (inText)
                emit textBytesReceived(this, one);
            switch (ev) {
            case DravikFrameParser::BinaryReply:
                emit binaryCommandReceived(reply);
                break;
            case DravikFrameParser::Telemetry:
                emit telemDataReceived(telem);
                break;
            case DravikFrameParser::TextLine:
                emit textLineReceived(line);
                break;
            case DravikFrameParser::TextEnd:
                emit textReceivedEnd();
                break;
            case DravikFrameParser::None:
                break;
            }
        }
    }
}
