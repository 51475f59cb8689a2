#ifndef DRAVIKFRAMEPARSER_H
#define DRAVIKFRAMEPARSER_H

#include "draviktypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <deque>

// The ESC link's receive state machine as a plain value: fed one byte at a time, it reports what each byte
// completed. In binary mode it hunts for "Zt" frames and checks their Fletcher sums; in text mode it
// assembles reply lines and spots the end of a reply.
//
// A frame header carries no checksum, so line noise can announce a frame of any size. Two rules keep such a
// header from blinding the link while the ESC streams:
// - While a frame is larger than any frame of its type taken whole on this link, the hunt goes on inside it;
//   a frame found there that passes both checksum bytes shows the outer one to be noise. A stream in step
//   announces no more than it has delivered before, except when its blocks grow, so its payload is not
//   searched: a slowly changing value may repeat start bytes, or a whole frame, in every row.
// - A frame that fails is searched again from the byte after its start, so one that was not searched while
//   it was assembled loses nothing that began inside it.
class DravikFrameParser
{
public:
    enum Event { None, BinaryReply, Telemetry, TextLine, TextEnd };

    static constexpr int TextState = 12;
    // The receive count is 16 bits wide: a block announcing more payload than this is noise.
    static constexpr int MaxTelemetryPayload = 65535;
    // Lines longer than this are delivered at the next line feed or control byte.
    static constexpr int LongLine = 256;
    // A stream of printable bytes with no line end is delivered in pieces of this size rather than held forever.
    static constexpr int MaxLine = 65536;
    // A frame whose bytes stop for this long is abandoned, so the frames that followed it are delivered rather
    // than held until the ESC sends again. Text lines are never cut.
    static constexpr qint64 MinStallMs = 100;
    static constexpr int StallByteTimes = 20;

    // The longer of MinStallMs and StallByteTimes characters of bitsPerByte bits at the given speed.
    static qint64 stallLimitMs(int baudRate, int bitsPerByte);

    // Feeds one byte and returns the first item it completed (None if none); the item is left in reply,
    // telemetry or line. In binary mode one byte can complete several frames: takeEvent() returns the rest.
    Event feed(uint8_t b);
    // The next completed frame, in the order of the bytes, or None.
    Event takeEvent();

    // Both return whether the mode actually changed.
    bool setTextMode();
    bool setBinaryMode();

    void setStallLimitMs(qint64 ms) { stallMs = ms; }
    // True while a binary frame has been started and not yet finished.
    bool inFrame() const;
    // A poll found no byte waiting after quietMs of silence on the line. Returns whether a frame in
    // progress was abandoned; frames completed by what followed it are then waiting in takeEvent().
    bool idle(qint64 quietMs);

    // 12 in text mode; in binary mode the state of the oldest frame being assembled (3 to 11), or of the hunt
    // for start bytes (0 to 2) when there is none.
    int rxState() const;

    RxStateData rxData;
    bool txtMode = false;

    DravikTypes::binaryCommandStruct_t reply;
    DravikTypes::telemData_t telemetry;
    QString line;

private:
    enum class Step { More, Failed, Complete };

    // A frame being assembled. Its bytes stay in `window`; positions count bytes since the switch to binary.
    struct Frame {
        qint64 start = 0; // the frame type byte
        uint8_t type = 'C';
        int state = 3;
        uint8_t length = 0;
        int rows = 0;
        int cols = 0;
        int count = 0;
        // Announced length ('C') or payload bytes ('T'); -1 until the header is complete.
        int size = -1;
        bool judged = false;
        // The hunt goes on inside it.
        bool searched = false;
        // A frame found inside it has passed: it is only followed to its end, and never delivered.
        bool cut = false;
        DravikTypes::chksum_t ck;

        Step take(uint8_t b);
    };

    struct Item {
        Event event = None;
        DravikTypes::binaryCommandStruct_t reply;
        DravikTypes::telemData_t telemetry;
    };

    qint64 stallMs = MinStallMs;

    // Binary mode: bytes from `windowStart` on, as far as a frame or the hunt may still need them.
    QByteArray window;
    qint64 windowStart = 0;
    // The hunt has examined every byte before huntPos; huntState is 0 to 2 of the receive table.
    qint64 huntPos = 0;
    int huntState = 0;
    // Oldest first. Only the newest can be unsearched: nothing is started inside it.
    QVector<Frame> frames;
    // The largest announced size of a frame taken whole, for 'C' and 'T'; -1 before the first.
    int largestReply = -1;
    int largestBlock = -1;
    std::deque<Item> completed;

    qint64 windowEnd() const { return windowStart + window.size(); }
    uint8_t at(qint64 pos) const { return uint8_t(window.at(int(pos - windowStart))); }
    void resetBinary();
    // Advances the hunt over the bytes it has not examined, as far as the newest frame allows.
    void hunt();
    // Feeds a byte to a frame and, once its header is complete, decides whether the hunt goes on inside it.
    Step take(Frame& f, uint8_t b) const;
    // Queues frames[index], which has passed its checksum, and drops the frames begun inside it.
    void complete(int index, qint64 lastPos);
    // Notes the size of a frame that passed.
    void learn(const Frame& f);
    void trimWindow();

    Event feedText(uint8_t b);
    Event takeLine();
};

#endif // DRAVIKFRAMEPARSER_H
