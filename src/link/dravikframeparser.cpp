#include "dravikframeparser.h"

bool DravikFrameParser::setTextMode()
{
    if (txtMode && rxState == TextState)
        return false;
    txtMode = true;
    rxState = TextState;
    rxData = RxStateData();
    return true;
}

bool DravikFrameParser::setBinaryMode()
{
    if (!txtMode && rxState != TextState)
        return false;
    // The text gathered so far stays until the next switch to text mode.
    txtMode = false;
    rxState = 0;
    return true;
}

qint64 DravikFrameParser::stallLimitMs(int baudRate, int bitsPerByte)
{
    if (baudRate <= 0 || bitsPerByte <= 0)
        return MinStallMs;
    const qint64 bits = qint64(StallByteTimes) * bitsPerByte * 1000;
    return qMax(MinStallMs, (bits + baudRate - 1) / baudRate);
}

bool DravikFrameParser::idle(qint64 quietMs)
{
    if (!inFrame() || quietMs < stallMs)
        return false;
    rxState = 0;
    // A block that was announced as huge may have gathered a lot before it stalled.
    telemData.data = QByteArray();
    return true;
}

DravikFrameParser::Event DravikFrameParser::feed(uint8_t b)
{
    if (rxState == TextState)
        return feedText(b);

    if (rxState >= 3 && rxState <= 9)
        rxData.ck.add(b);

    switch (rxState) {
    case 0:
        if (b == 'Z')
            rxState = 1;
        return None;
    case 1:
        // The byte is not re-examined as a first start byte: "ZZt" does not synchronise.
        rxState = b == 't' ? 2 : 0;
        return None;
    case 2:
        if (b == 'C' || b == 'T') {
            rxData = RxStateData();
            telemData.data.clear();
            rxData.type = b;
            rxState = 3;
        } else {
            rxState = 0;
        }
        return None;
    case 3:
        if (rxData.type == 'C') {
            // A reply must hold at least its code and sequence id; a shorter length could never complete.
            if (b < 3) {
                rxState = 0;
                return None;
            }
            rxData.length = b;
            rxState = 4;
        } else {
            if (b == 0) {
                rxState = 0;
                return None;
            }
            telemData.rows = b;
            rxState = 8;
        }
        return None;
    case 4:
        rxData.count++;
        rxData.cmd.cmd = b;
        rxState = 5;
        return None;
    case 5:
        rxData.count++;
        rxData.cmd.seqId = b;
        rxState = 6;
        return None;
    case 6:
        rxData.cmd.seqId |= uint16_t(b << 8);
        rxData.count++;
        rxState = rxData.count == rxData.length ? 10 : 7;
        return None;
    case 7:
        rxData.cmd.data.append(char(b));
        rxData.count++;
        if (rxData.count == rxData.length)
            rxState = 10;
        return None;
    case 8:
        telemData.cols = b;
        // No columns: no payload follows, only the checksum; the block still carries its rows.
        rxState = b == 0 ? 10 : 9;
        return None;
    case 9:
        telemData.data.append(char(b));
        rxData.count++;
        if (rxData.count == uint32_t(telemData.rows) * uint32_t(telemData.cols) * 4u)
            rxState = 10;
        return None;
    case 10:
        rxState = b == rxData.ck.ck_a ? 11 : 0;
        return None;
    case 11: {
        rxState = 0;
        if (b != rxData.ck.ck_b)
            return None;
        if (rxData.type == 'C') {
            reply = rxData.cmd;
            return BinaryReply;
        }
        telemetry = telemData;
        telemData.data.clear();
        return Telemetry;
    }
    default:
        rxState = 0;
        return None;
    }
}

DravikFrameParser::Event DravikFrameParser::takeLine()
{
    line = rxData.textLine.trimmed();
    rxData.textLine.clear();
    return TextLine;
}

DravikFrameParser::Event DravikFrameParser::feedText(uint8_t b)
{
    QString& text = rxData.textLine;
    if ((b >= 0x20 && b <= 0x7E) || b == '\r') {
        text.append(QLatin1Char(char(b)));
        if (text.size() >= MaxLine)
            return takeLine();
        return None;
    }
    if (b == '\n') {
        if (!text.endsWith(QLatin1Char('\r')) && text.size() <= LongLine)
            return None;
        if (text.size() > 4)
            return takeLine();
        // The counted CR makes "abc\r" four characters: such short lines are never delivered.
        const bool ends = text.indexOf(QLatin1Char('\r')) == 0 || text == QLatin1String("> \r");
        text.clear();
        return ends ? TextEnd : None;
    }
    // Escape and other control bytes are dropped; only an over-long line is flushed by them.
    if (text.size() > LongLine)
        return takeLine();
    return None;
}
