/*
 * Builds device frames byte by byte from the wire layout and plays the device end of a
 * pseudo-terminal for tests. Each frame is a three-byte head, the covered bytes, then two checksum
 * bytes computed over the covered bytes only. EscSide keeps everything read in one buffer that
 * grows across calls until clearReceived empties it.
 */
#include "testsupport.h"

#include <QThread>

#include <cstring>

namespace testsupport {

QByteArray floatBytes(float f)
{
    uint32_t u;
    // Bytes are then emitted lowest first, so the result is little-endian on any host.
    std::memcpy(&u, &f, 4);
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((u >> (8 * i)) & 0xFF));
    return b;
}

static QByteArray withChecksum(const QByteArray& head, const QByteArray& covered)
{
    // Two running sums mod 256: for covered bytes 01 02, a becomes 1 then 3 and b becomes 1 then
    // 4, giving 03 04.
    uint8_t a = 0, b = 0;
    for (char c : covered) {
        a = uint8_t(a + uint8_t(c));
        b = uint8_t(b + a);
    }
    return head + covered + char(a) + char(b);
}

QByteArray replyFrame(uint8_t code, uint16_t seqId, const QByteArray& payload)
{
    QByteArray covered;
    // The length byte counts the code, the two sequence bytes and the payload.
    covered.append(char(3 + payload.size()));
    covered.append(char(code));
    covered.append(char(seqId & 0xFF));
    covered.append(char(seqId >> 8));
    covered.append(payload);
    return withChecksum(QByteArrayLiteral("ZtC"), covered);
}

QByteArray telemetryFrame(int rows, int cols, const QList<float>& values)
{
    QByteArray covered;
    covered.append(char(rows));
    covered.append(char(cols));
    for (float v : values)
        covered.append(floatBytes(v));
    return withChecksum(QByteArrayLiteral("ZtT"), covered);
}

QByteArray fromHex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

EscSide::EscSide(const QString& friendlyName, int vendorId, int productId) : pty(new PseudoTerminal)
{
    if (pty->isValid())
        pty->announce(friendlyName, vendorId, productId);
}

EscSide::~EscSide() = default;

bool EscSide::sendByteByByte(const QByteArray& bytes, int pauseUs)
{
    for (char c : bytes) {
        // Stops at the first failed write; bytes already written stay sent.
        if (!pty->write(QByteArray(1, c)))
            return false;
        if (pauseUs > 0)
            QThread::usleep(ulong(pauseUs));
    }
    return true;
}

QByteArray EscSide::received(int atLeast, int timeoutMs)
{
    // Takes what has already arrived, then waits only for the shortfall below atLeast.
    collected += pty->read(0);
    if (collected.size() < atLeast)
        collected += pty->readAtLeast(atLeast - collected.size(), timeoutMs);
    return collected;
}

} // namespace testsupport
