// Receive parser benchmark: bytes a second the binary-mode parser takes on random noise, on valid telemetry and
// on dense frame headers, each fed for at most a few seconds; and the longest single feed() and idle() call on
// noise that fills a block of the largest size taken before. The parser is driven directly, without a port.
// Prints its figures; asserts nothing.
#include "dravikframeparser.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr qint64 budgetNs = 3'000'000'000;

QByteArray telemetryBlock(int rows, int cols, int n)
{
    QByteArray covered;
    covered.append(char(rows));
    covered.append(char(cols));
    for (int i = 0; i < rows * cols; ++i) {
        const float v = float(n % 1000) * 0.5f + float(i) * 0.25f;
        char b[4];
        std::memcpy(b, &v, 4);
        covered.append(b, 4);
    }
    uint8_t a = 0, s = 0;
    for (char c : covered) {
        a = uint8_t(a + uint8_t(c));
        s = uint8_t(s + a);
    }
    return QByteArrayLiteral("ZtT") + covered + char(a) + char(s);
}

QByteArray randomBytes(int size)
{
    std::mt19937 gen(12345);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(gen() & 0xFF);
    return bytes;
}

QByteArray blocks(int size, int rows, int cols)
{
    QByteArray bytes;
    for (int n = 0; bytes.size() < size; ++n)
        bytes += telemetryBlock(rows, cols, n);
    return bytes;
}

QByteArray repeated(const QByteArray& unit, int size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

void throughput(const char* what, const QByteArray& before, const QByteArray& bytes)
{
    DravikFrameParser p;
    p.setBinaryMode();
    for (char c : before) {
        for (auto ev = p.feed(uint8_t(c)); ev != DravikFrameParser::None; ev = p.takeEvent()) {
        }
    }
    qint64 frames = 0;
    qint64 fed = 0;
    QElapsedTimer clock;
    clock.start();
    for (char c : bytes) {
        for (auto ev = p.feed(uint8_t(c)); ev != DravikFrameParser::None; ev = p.takeEvent())
            ++frames;
        // Checked now and then only, so that the clock costs nothing next to a plain pass.
        if ((++fed & 0x3FF) == 0 && clock.nsecsElapsed() > budgetNs)
            break;
    }
    const double secs = clock.nsecsElapsed() / 1e9;
    std::printf("  %-52s %10.0f bytes/s (%lld of %d bytes in %.2f s, %lld frames)\n", what, fed / secs, fed,
                int(bytes.size()), secs, frames);
}

// The longest single call while a block as large as the largest one taken before fills with dense headers, its
// checksum fails, and the line then falls silent.
void longestCall()
{
    DravikFrameParser p;
    p.setBinaryMode();
    p.setStallLimitMs(100);
    const QByteArray big = telemetryBlock(255, 64, 0);
    QByteArray bytes = big + QByteArrayLiteral("ZtT\xFF\x40") + repeated("ZtT", 3 * 21760) + QByteArray(2, '\0');
    qint64 longestFeed = 0;
    QElapsedTimer clock;
    for (char c : bytes) {
        clock.start();
        for (auto ev = p.feed(uint8_t(c)); ev != DravikFrameParser::None; ev = p.takeEvent()) {
        }
        longestFeed = qMax(longestFeed, clock.nsecsElapsed());
    }
    clock.start();
    p.idle(1000);
    for (auto ev = p.takeEvent(); ev != DravikFrameParser::None; ev = p.takeEvent()) {
    }
    const qint64 idleNs = clock.nsecsElapsed();
    std::printf("  255 x 64 block, ZtT FF 40, ZtT x 21760, 00 00:          longest feed() %.3f ms, idle() %.3f ms\n",
                longestFeed / 1e6, idleNs / 1e6);
}

} // namespace

int main()
{
    constexpr int size = 16 << 20;
    std::printf("receive parser, binary mode (at most %.0f s a case):\n", budgetNs / 1e9);
    throughput("random noise", QByteArray(), randomBytes(size));
    throughput("valid telemetry, 1 x 15 blocks", QByteArray(), blocks(size, 1, 15));
    throughput("valid telemetry, 255 x 16 blocks", QByteArray(), blocks(size, 255, 16));
    throughput("dense headers, ZtT repeated", QByteArray(), repeated("ZtT", size));
    throughput("dense headers, ZtT repeated after a 255 x 64 block", telemetryBlock(255, 64, 0), repeated("ZtT", size));
    throughput("dense headers, ZtC repeated", QByteArray(), repeated("ZtC", size));
    longestCall();
    return 0;
}
