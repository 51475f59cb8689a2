/*
 * Finds command frames in received bytes with a state machine. feed() moves from hunting for the
 * start bytes through the length, body and two checksum bytes, running the Fletcher sums over the
 * length and body. On the last byte it parses the body into `done`, which take() hands out and
 * clears; a frame completed before the previous one is taken replaces it. The static builders wrap
 * payloads in the same checksum, and the float helpers pack values least significant byte first.
 */
#include "simframecodec.h"

#include <cstring>

namespace {

void addToChecksum(uint8_t& a, uint8_t& b, uint8_t byte)
{
    a = uint8_t(a + byte);
    b = uint8_t(b + a);
}

QByteArray withChecksum(const QByteArray& head, const QByteArray& covered)
{
    // For example, covered bytes 03 05 02 01 (a reply with code 5 and sequence 0x0102) run a up to
    // 0x0B and b up to 0x20.
    uint8_t a = 0, b = 0;
    for (char c : covered)
        addToChecksum(a, b, uint8_t(c));
    QByteArray out = head + covered;
    out.append(char(a));
    out.append(char(b));
    return out;
}

} // namespace

bool SimFrameCodec::feed(uint8_t byte, qint64 timeUs)
{
    switch (state) {
    case State::Hunt:
        if (byte == 'Z') {
            current = SimCommandFrame();
            current.raw.append(char(byte));
            state = State::StartT;
        }
        return false;
    case State::StartT:
        if (byte == 't') {
            current.raw.append(char(byte));
            state = State::Length;
        } else if (byte == 'Z') {
            // Stay synchronised on a repeated first start byte.
            current = SimCommandFrame();
            current.raw.append(char(byte));
        } else {
            state = State::Hunt;
        }
        return false;
    case State::Length:
        // The length counts the command id and the two sequence-id bytes, so anything shorter is noise.
        if (byte < 3) {
            state = State::Hunt;
            return false;
        }
        current.raw.append(char(byte));
        length = byte;
        ckA = ckB = 0;
        addToChecksum(ckA, ckB, byte);
        body.clear();
        state = State::Body;
        return false;
    case State::Body:
        current.raw.append(char(byte));
        addToChecksum(ckA, ckB, byte);
        body.append(char(byte));
        // A length of 3 ends the body right after the sequence id, which leaves params empty.
        if (body.size() == length)
            state = State::CkA;
        return false;
    case State::CkA:
        current.raw.append(char(byte));
        rxCkA = byte;
        state = State::CkB;
        return false;
    case State::CkB:
        current.raw.append(char(byte));
        // `length` is at least 3, so the three fixed body bytes are always present here.
        current.cmd = uint8_t(body.at(0));
        current.seq = uint16_t(uint8_t(body.at(1)) | (uint8_t(body.at(2)) << 8));
        current.params = body.mid(3);
        // A bad checksum still completes the frame; only checksumOk records the failure.
        current.checksumOk = rxCkA == ckA && byte == ckB;
        current.timeUs = timeUs;
        done = current;
        state = State::Hunt;
        return true;
    }
    return false;
}

SimCommandFrame SimFrameCodec::take()
{
    SimCommandFrame f = done;
    done = SimCommandFrame();
    return f;
}

// `done` is left alone, so a frame completed before the reset can still be taken.
void SimFrameCodec::reset()
{
    state = State::Hunt;
    body.clear();
    current = SimCommandFrame();
}

QByteArray SimFrameCodec::replyFrame(uint8_t code, uint16_t seq, const QByteArray& payload)
{
    QByteArray covered;
    covered.append(char(3 + payload.size()));
    covered.append(char(code));
    covered.append(char(seq & 0xFF));
    covered.append(char(seq >> 8));
    covered.append(payload);
    return withChecksum(QByteArrayLiteral("ZtC"), covered);
}

QByteArray SimFrameCodec::telemetryFrame(int rows, int cols, const QVector<float>& values)
{
    QByteArray covered;
    covered.append(char(rows));
    covered.append(char(cols));
    for (float v : values)
        covered.append(floatBytes(v));
    return withChecksum(QByteArrayLiteral("ZtT"), covered);
}

void SimFrameCodec::corruptChecksum(QByteArray& frame)
{
    if (frame.size() >= 2)
        frame[frame.size() - 2] = char(~uint8_t(frame.at(frame.size() - 2)));
}

QByteArray SimFrameCodec::floatBytes(float value)
{
    uint32_t u;
    std::memcpy(&u, &value, 4);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((u >> (8 * i)) & 0xFF);
    return b;
}

uint32_t SimFrameCodec::uint32At(const QByteArray& bytes, int offset)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(uint8_t(bytes.at(offset + i))) << (8 * i);
    return u;
}

float SimFrameCodec::floatAt(const QByteArray& bytes, int offset)
{
    const uint32_t u = uint32At(bytes, offset);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
