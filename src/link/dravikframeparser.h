#ifndef DRAVIKFRAMEPARSER_H
#define DRAVIKFRAMEPARSER_H

#include "draviktypes.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <vector>

// The ESC link's receive state machine as a plain value: fed one byte at a time, it reports what each byte
// completed. In binary mode it hunts for "Zt" frames and checks their Fletcher sums; in text mode it
// assembles reply lines and spots the end of a reply.
//
// A frame header carries no checksum, so line noise can announce a frame of any size. These rules keep such a
// header from blinding the link while the ESC streams:
// - The hunt goes on inside every frame. A frame that passes both checksum bytes inside one larger than any frame
//   of its type taken whole on this link is delivered, and shows the outer one to be noise. A stream in step
//   announces no more than it has delivered before, except when its blocks grow; a frame that passes inside one
//   no larger than that waits for it, since a slowly changing value may repeat start bytes, or a whole frame, in
//   every row. It goes out if the outer frame fails or is given up, and is dropped if the outer frame passes.
// - Waiting frames back to back, StreamFrames of them, are the stream itself: what holds them back is given up.
// - A frame whose bytes stop is abandoned after a quiet spell (idle()).
// Every byte is examined once by the hunt and once by each open frame, and at most MaxOpenFrames are open, so
// memory and work per byte stay bounded whatever arrives.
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
    // Frames being assembled at once. A new one beyond this gives up the least likely: one already known to be
    // noise, else the oldest that neither follows a frame that passed nor is the oldest still in doubt.
    static constexpr int MaxOpenFrames = 32;
    // Waiting frames back to back that show the frame holding them back to be noise.
    static constexpr int StreamFrames = 3;
    // Frames that passed and wait for an outer one; beyond this the oldest is dropped.
    static constexpr int MaxWaitingFrames = 256;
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

    // Bytes held for binary frames not yet finished: the received bytes they span and the records of the frames
    // open or waiting. The received bytes live in a ring of fixed size that holds the largest frame.
    int heldBytes() const;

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

    // A frame being assembled. Its bytes stay in the ring; positions count bytes since the switch to binary.
    struct Frame {
        qint64 start = 0; // the frame type byte
        // Its last byte, once it has passed.
        qint64 end = -1;
        uint8_t type = 'C';
        int state = 3;
        uint8_t length = 0;
        int rows = 0;
        int cols = 0;
        int count = 0;
        // Announced length ('C') or payload bytes ('T'); -1 until the header is complete.
        int size = -1;
        bool judged = false;
        // Larger than any frame of its type taken whole: a frame passing inside it is delivered at once.
        bool searched = false;
        // A frame found inside it has passed: it is only followed to its end, and never delivered.
        bool cut = false;
        // Began right after a frame that passed: the likeliest next frame of the stream.
        bool anchored = false;
        DravikTypes::chksum_t ck;

        Step take(uint8_t b);
        bool holds(const Frame& inner) const { return inner.start > start && (end < 0 || inner.start <= end); }
    };

    struct Item {
        Event event = None;
        DravikTypes::binaryCommandStruct_t reply;
        DravikTypes::telemData_t telemetry;
    };

    // Holds the largest frame (65535 payload bytes and 7 more) with room to spare; a power of two.
    static constexpr int RingBytes = 1 << 17;

    qint64 stallMs = MinStallMs;

    std::vector<char> ring;
    // Bytes fed since the switch to binary: the position of the next one.
    qint64 received = 0;
    // 0 to 2 of the receive table.
    int huntState = 0;
    // The last byte of the latest frame that passed.
    qint64 lastPassed = -1;
    // The start of the latest frame delivered.
    qint64 deliveredStart = -1;
    // Oldest first.
    std::vector<Frame> frames;
    // Frames that passed inside a frame that is not searched, which may yet turn out to be its payload; oldest
    // first.
    std::vector<Frame> waiting;
    // The largest announced size of a frame taken whole, for 'C' and 'T'; -1 before the first.
    int largestReply = -1;
    int largestBlock = -1;
    std::deque<Item> completed;

    uint8_t at(qint64 pos) const { return uint8_t(ring[size_t(pos) & (RingBytes - 1)]); }
    QByteArray bytes(qint64 pos, int n) const;
    void resetBinary();
    // The hunt for start bytes takes the byte at pos.
    void hunt(uint8_t b, qint64 pos);
    void open(uint8_t type, qint64 pos);
    // Gives up one open frame to make room for a new one; false if every one is worth more.
    bool makeRoom();
    // Feeds a byte to a frame and, once its header is complete, decides whether it is searched.
    Step take(Frame& f, uint8_t b) const;
    // An open frame that is not searched began before `start`, so a frame that passed there must wait.
    bool heldBack(qint64 start) const;
    // A frame that passed: delivered, or set to wait. Returns whether it was delivered.
    bool passed(const Frame& f);
    // Queues f, which has passed its checksum: the frames begun inside it are dropped, the older ones cut.
    void deliver(const Frame& f);
    // Delivers the waiting frames that nothing holds back any more, oldest first.
    void release();
    // Notes the size of a frame that passed.
    void learn(const Frame& f);

    Event feedText(uint8_t b);
    Event takeLine();
};

#endif // DRAVIKFRAMEPARSER_H
