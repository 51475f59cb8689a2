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

    // Feeds one byte. The completed item, if any, is left in reply, telemetry or line.
    Event feed(uint8_t b);

    // Both return whether the mode actually changed.
    bool setTextMode();
    bool setBinaryMode();

    int rxState = 0;
    RxStateData rxData;
    DravikTypes::telemData_t telemData;
    bool txtMode = false;

    DravikTypes::binaryCommandStruct_t reply;
    DravikTypes::telemData_t telemetry;
    QString line;

private:
    Event feedText(uint8_t b);
    Event takeLine();
};

#endif // DRAVIKFRAMEPARSER_H
