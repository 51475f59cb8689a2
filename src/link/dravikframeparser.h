#ifndef DRAVIKFRAMEPARSER_H
#define DRAVIKFRAMEPARSER_H

#include "draviktypes.h"

#include <QString>

// The ESC link's receive state machine as a plain value: fed one byte at a time, it reports what each byte
// completed. In binary mode it hunts for "Zt" frames and checks their Fletcher sums; in text mode it
// assembles reply lines and spots the end of a reply.
class DravikFrameParser
{
public:
    enum Event { None, BinaryReply, Telemetry, TextLine, TextEnd };

    static constexpr int TextState = 12;
    // Lines longer than this are delivered at the next line feed or control byte.
    static constexpr int LongLine = 256;
    // A stream of printable bytes with no line end is delivered in pieces of this size rather than held forever.
    static constexpr int MaxLine = 65536;
    // A frame whose bytes stop for this long is abandoned: five bytes of line noise can announce a block of
    // 260,102 bytes, and without telemetry nothing would ever complete it. Text lines are never cut.
    static constexpr qint64 MinStallMs = 100;
    static constexpr int StallByteTimes = 20;

    // The longer of MinStallMs and StallByteTimes characters of bitsPerByte bits at the given speed.
    static qint64 stallLimitMs(int baudRate, int bitsPerByte);

    // Feeds one byte. The completed item, if any, is left in reply, telemetry or line.
    Event feed(uint8_t b);

    // Both return whether the mode actually changed.
    bool setTextMode();
    bool setBinaryMode();

    void setStallLimitMs(qint64 ms) { stallMs = ms; }
    // True while a binary frame has been started and not yet finished.
    bool inFrame() const { return !txtMode && rxState != 0 && rxState != TextState; }
    // A poll found no byte waiting after quietMs of silence on the line. Returns whether a frame in
    // progress was abandoned.
    bool idle(qint64 quietMs);

    int rxState = 0;
    RxStateData rxData;
    DravikTypes::telemData_t telemData;
    bool txtMode = false;

    DravikTypes::binaryCommandStruct_t reply;
    DravikTypes::telemData_t telemetry;
    QString line;

private:
    qint64 stallMs = MinStallMs;

    Event feedText(uint8_t b);
    Event takeLine();
};

#endif // DRAVIKFRAMEPARSER_H
