/*
 * Takes bytes from the serial port, feeds them one at a time to the frame parser under
 * parserMutex, and emits each completed reply, telemetry block or text line as a signal once the
 * lock is released. Items are copied out of the parser into Received records while the lock is
 * held, because the parser overwrites reply, telemetry and line with each new item. Mode switches
 * from the ESC's thread take the same lock, so a switch lands between two bytes. When a poll finds
 * no bytes, abandonStalledFrame() measures the silence and may give up a binary frame that stopped
 * arriving.
 */
#include "dravikseriallink.h"

#include "serialport.h"

#include <QLoggingCategory>
#include <QMutexLocker>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

DravikSerialLink::DravikSerialLink(QObject* parent, QString portName, int baudRate, bool flow, bool parity,
                                   int dataBits, int stopBits)
    : SerialLink(parent, portName, baudRate, flow, parity, dataBits, stopBits)
{
    // Starts in text mode, so the parser and the atomic flag agree from the first byte.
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
        // Set even when the parser reports no change, so isTextMode() always follows the last
        // request.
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

int DravikSerialLink::bitsPerByte() const
{
    // For 8 data bits, no parity and one stop bit: 1 + 8 + 0 + 1 = 10 bits per character; a
    // stop-bit count below one still counts as one.
    return 1 + getDataBits() + (getParity() != 0 ? 1 : 0) + qMax(1, getStopBits());
}

void DravikSerialLink::abandonStalledFrame()
{
    // With no byte yet taken there is nothing to measure from, so the clock starts at this first
    // empty poll.
    if (!sinceLastByte.isValid()) {
        sinceLastByte.start();
        return;
    }
    const qint64 quiet = sinceLastByte.elapsed();
    // At 230400 baud and 10 bits, 20 characters take under 1 ms, so the 100 ms floor applies; at
    // 1200 baud they take about 167 ms.
    const qint64 limit = DravikFrameParser::stallLimitMs(getBaudRate(), bitsPerByte());
    if (quiet < limit)
        return;
    {
        QMutexLocker lock(&parserMutex);
        // Only an open binary frame can stall; text lines are never cut.
        if (!parser.inFrame())
            return;
    }
    // The silence was measured before this fresh look at the port: a thread that wakes late finds the bytes
    // that came meanwhile here and reads them on its next pass, so a good frame is never taken for a stall.
    port->poll();
    if (port->bytesAvailable() > 0 || port->lastError() != SerialPort::NoError)
        return;
    std::vector<Received> frames;
    {
        QMutexLocker lock(&parserMutex);
        // The parser judges idle() against the same limit the silence was measured with.
        parser.setStallLimitMs(limit);
        if (!parser.idle(quiet))
            return;
        // idle() returns only a flag, so the first frame freed by the abandonment comes from
        // takeEvent(); takeReceived() drains the rest.
        takeReceived(parser.takeEvent(), frames);
    }
    qCDebug(lcLink) << "frame abandoned after" << quiet << "ms without a byte on" << getPortName();
    for (const Received& r : frames)
        emitReceived(r);
}

void DravikSerialLink::takeReceived(DravikFrameParser::Event ev, std::vector<Received>& out)
{
    // Loops until takeEvent() returns None, so every item one byte completed is copied while the
    // parser still holds it; TextEnd carries no data.
    for (; ev != DravikFrameParser::None; ev = parser.takeEvent()) {
        Received r;
        r.event = ev;
        if (ev == DravikFrameParser::BinaryReply)
            r.reply = parser.reply;
        else if (ev == DravikFrameParser::Telemetry)
            r.telemetry = parser.telemetry;
        else if (ev == DravikFrameParser::TextLine)
            r.line = parser.line;
        out.push_back(std::move(r));
    }
}

void DravikSerialLink::emitReceived(const Received& r)
{
    switch (r.event) {
    case DravikFrameParser::BinaryReply:
        emit binaryCommandReceived(r.reply);
        break;
    case DravikFrameParser::Telemetry:
        emit telemDataReceived(r.telemetry);
        break;
    case DravikFrameParser::TextLine:
        emit textLineReceived(r.line);
        break;
    case DravikFrameParser::TextEnd:
        emit textReceivedEnd();
        break;
    case DravikFrameParser::None:
        break;
    }
}

void DravikSerialLink::readBytes()
{
    if (!validateConnection())
        return;
    if (port->bytesAvailable() <= 0) {
        abandonStalledFrame();
        return;
    }
    // Restarted on each pass that finds bytes, so the silence counts from the last pass that read.
    sinceLastByte.start();
    std::vector<Received> received;
    while (port->bytesAvailable() > 0) {
        const QByteArray chunk = port->readAll();
        // An empty read ends the loop even if the port still reports bytes, so the loop cannot
        // spin.
        if (chunk.isEmpty())
            break;
        countReceived(chunk.size());
        for (char c : chunk) {
            bool inText;
            received.clear();
            {
                // Locked per byte, so a mode switch from the ESC's thread falls between two bytes,
                // and inText is the mode this byte was parsed in.
                QMutexLocker lock(&parserMutex);
                inText = parser.txtMode;
                takeReceived(parser.feed(uint8_t(c)), received);
            }
            // The raw byte is emitted before the items it completed.
            const QByteArray one(1, c);
            emit bytesReceived(this, one);
            if (inText)
                emit textBytesReceived(this, one);
            for (const Received& r : received)
                emitReceived(r);
        }
    }
}
