#ifndef SIMFRAMECODEC_H
#define SIMFRAMECODEC_H

#include <QByteArray>
#include <QMetaType>
#include <QVector>

#include <cstdint>

// One command frame as the simulated ESC received it: "Zt" L cmd seqLo seqHi params ck_a ck_b.
struct SimCommandFrame {
    int cmd = -1;
    uint16_t seq = 0;
    QByteArray params;       // the bytes after the sequence id, before the checksum
    bool checksumOk = false; // a frame failing its checksum is recorded but never answered
    QByteArray raw;          // every byte of the frame, start bytes and checksum included
    qint64 timeUs = 0;       // monotonic time of the frame's last byte
};
Q_DECLARE_METATYPE(SimCommandFrame)

// The ESC's side of the binary framing: finds command frames in the received bytes and builds the reply and
// telemetry frames. The 8-bit Fletcher checksum covers everything from the length (or rows) byte to the last
// payload byte; the start bytes and the frame type are never covered.
class SimFrameCodec
{
public:
    // Feeds one received byte; true when it completed a frame (good or bad), which take() then hands out.
    bool feed(uint8_t byte, qint64 timeUs);
    SimCommandFrame take();
    void reset();

    static QByteArray replyFrame(uint8_t code, uint16_t seq, const QByteArray& payload = QByteArray());
    // rows x cols values, row-major.
    static QByteArray telemetryFrame(int rows, int cols, const QVector<float>& values);
    // Spoils a built frame's checksum so the program's parser must drop it.
    static void corruptChecksum(QByteArray& frame);

    static QByteArray floatBytes(float value);
    static float floatAt(const QByteArray& bytes, int offset);
    static uint32_t uint32At(const QByteArray& bytes, int offset);

private:
    enum class State { Hunt, StartT, Length, Body, CkA, CkB };

    State state = State::Hunt;
    int length = 0;
    uint8_t ckA = 0, ckB = 0, rxCkA = 0;
    QByteArray body; // cmd, sequence id and parameters
    SimCommandFrame current;
    SimCommandFrame done;
};

#endif // SIMFRAMECODEC_H
