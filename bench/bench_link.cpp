// Link benchmark: how long reading the parameter list takes against an ESC that talks at 230400 baud, next to
// the time its bytes need on the wire; how many telemetry rows per second the link delivers, paced at
// 230400 baud and unpaced; and how soon the link takes telemetry and replies in again after line noise.
// Prints its figures; asserts nothing.
#include "dravik.h"
#include "dravikseriallink.h"
#include "simulatedesc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr int baud = 230400;

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

double wireMs(qint64 bytes)
{
    // 8 data bits, a start and a stop bit.
    return bytes * 10.0 * 1000.0 / baud;
}

struct Setup {
    SimulatedEsc sim;
    QThread thread;
    Dravik* esc = nullptr;
    DravikSerialLink* link = nullptr;
    qint64 inBytes = 0;
    // Counted in the ESC object's thread.
    std::atomic<int> rows{0};
    std::atomic<int> responses{0};

    explicit Setup(int simBaud)
    {
        sim.setLineBaudRate(simBaud);
        sim.start();
        esc = new Dravik;
        esc->setId(1);
        esc->moveToThread(&thread);
        thread.start();
        link = new DravikSerialLink(nullptr, QString(), baud);
        link->setPortName(sim.portName());
        QObject::connect(
            link, &SerialLink::bytesReceived, link, [this](SerialLink*, const QByteArray& d) { inBytes += d.size(); },
            Qt::DirectConnection);
        QObject::connect(
            esc, &Dravik::telemetryDataReady, esc, [this](const QVector<float>&) { ++rows; }, Qt::DirectConnection);
        QObject::connect(
            esc, &Dravik::commandResponseReceived, esc, [this](const TxStateData&) { ++responses; },
            Qt::DirectConnection);
        QObject::connect(
            esc, &Dravik::communicationError, esc,
            [](const QString& n, const QString& e) { std::printf("  (%s: %s)\n", qPrintable(n), qPrintable(e)); },
            Qt::DirectConnection);
        esc->setLink(link);
        esc->connectLink();
        waitFor([this] { return esc->isCommReady(); }, 10000);
    }
    ~Setup()
    {
        esc->toggleTelemetry(false);
        esc->disconnectLink();
        QMetaObject::invokeMethod(esc, &QObject::deleteLater);
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sim.stop();
    }
};

void benchParameterList()
{
    Setup s(baud);
    if (!s.esc->isCommReady()) {
        std::printf("parameter list: the ESC did not answer\n");
        return;
    }
    for (int run = 0; run < 3; ++run) {
        // A new version clears the ids, so every run looks all 50 up again.
        s.sim.setVersion(3, 2, 5, run + 1);
        s.esc->requestEscVersion();
        waitFor([&] { return s.esc->getFwVerBld() == run + 1; }, 10000);
        waitFor([&] { return s.esc->pendingCommandCount() == 0; }, 10000);
        s.sim.clearRecord();
        s.inBytes = 0;
        QElapsedTimer clock;
        clock.start();
        s.esc->requestParamsList();
        const bool ok = waitFor([&] { return s.esc->areParamIdsKnown(); }, 30000);
        const qint64 ms = clock.elapsed();
        const qint64 outBytes = s.sim.receivedBytes().size();
        std::printf("parameter list + %d id lookups: %lld ms%s; wire time %.1f ms (%lld bytes from the ESC, %lld to "
                    "it)\n",
                    int(s.esc->getParamIds().size()), ms, ok ? "" : " (incomplete)", wireMs(s.inBytes + outBytes),
                    s.inBytes, outBytes);
    }
}

void benchTelemetry(const char* label, int simBaud, int rateHz)
{
    Setup s(simBaud);
    if (!s.esc->isCommReady()) {
        std::printf("telemetry %s: the ESC did not answer\n", label);
        return;
    }
    s.esc->toggleTelemetry(true, rateHz);
    waitFor([&] { return s.rows > 0; }, 5000);
    s.rows = 0;
    s.inBytes = 0;
    QElapsedTimer clock;
    clock.start();
    waitFor([] { return false; }, 3000);
    const double secs = clock.elapsed() / 1000.0;
    std::printf("telemetry %s, %d Hz asked, 15 values a row: %.0f rows/s delivered, %.0f bytes/s received\n", label,
                rateHz, s.rows / secs, s.inBytes / secs);
}

struct Noise {
    const char* name;
    QByteArray bytes;
};

const QList<Noise> noises{
    {"ZtT FF FF", QByteArrayLiteral("ZtT\xFF\xFF")},
    {"ZtT 40 40", QByteArrayLiteral("ZtT\x40\x40")},
    {"ZtT 01 0F", QByteArrayLiteral("ZtT\x01\x0F")},
    {"ZtC FF", QByteArrayLiteral("ZtC\xFF")},
};

constexpr int noiseRuns = 10;
// How long a run waits for the link to come back before it counts the run as not recovered.
constexpr int giveUpMs = 15000;

// Waits, polling every millisecond, with the caller's events flowing; the elapsed ms or -1.
double timeUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return -1.0;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return clock.nsecsElapsed() / 1e6;
}

void printTimes(const char* what, QVector<double> ms, int failed)
{
    if (ms.isEmpty()) {
        std::printf("    %-10s never, %d of %d runs not back within %d ms\n", what, failed, noiseRuns, giveUpMs);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("    %-10s median %.1f ms, max %.1f ms", what, ms.at(ms.size() / 2), ms.last());
    if (failed > 0)
        std::printf(", %d of %d runs not back within %d ms", failed, noiseRuns, giveUpMs);
    std::printf("\n");
}

// Noise between two blocks: from the moment the first block after it has left the ESC to the moment the ESC
// object has taken in every row up to that block; and the rows lost over all runs. The ESC pauses between
// runs, so that each starts on a quiet link with the losses so far known.
void benchNoiseRecovery(const char* label, int rateHz)
{
    std::printf("noise recovery, telemetry %s (15 values a row, 230400 baud):\n", label);
    QList<Noise> cases{{"no noise", QByteArray()}};
    cases += noises;
    for (const Noise& noise : cases) {
        Setup s(baud);
        if (!s.esc->isCommReady()) {
            std::printf("  the ESC did not answer\n");
            return;
        }
        s.esc->toggleTelemetry(true, rateHz);
        waitFor([&] { return s.rows > 0; }, 5000);
        QVector<double> times;
        int failed = 0;
        qint64 lost = 0;
        for (int run = 0; run < noiseRuns; ++run) {
            s.sim.setTelemetryPaused(false);
            const int seen = s.rows;
            timeUntil([&] { return s.rows > seen; }, giveUpMs);
            // Without noise, the block that goes out next.
            const qint64 before = noise.bytes.isEmpty() ? s.sim.telemetryRowsSent() : s.sim.sendNoise(noise.bytes);
            qint64 after = before;
            timeUntil(
                [&] {
                    after = s.sim.telemetryRowsSent();
                    return after > before;
                },
                giveUpMs);
            const double ms = timeUntil([&] { return s.rows + lost >= after; }, giveUpMs);
            if (ms < 0)
                ++failed;
            else
                times << ms;
            s.sim.setTelemetryPaused(true);
            // Long enough for the last block to arrive and for a frame still waiting to be given up.
            waitFor([] { return false; }, 300);
            lost = s.sim.telemetryRowsSent() - s.rows;
        }
        std::printf("  %-10s %lld rows sent, %lld lost\n", noise.name, s.sim.telemetryRowsSent(), lost);
        printTimes("back in", times, failed);
    }
}

// A command sent right after the noise, while telemetry streams at 10 Hz: its round trip, next to one on a
// clean line.
void benchReplyAfterNoise()
{
    std::printf("reply after noise, telemetry at 10 Hz (230400 baud):\n");
    QList<Noise> cases{{"no noise", QByteArray()}};
    cases += noises;
    for (const Noise& noise : cases) {
        Setup s(baud);
        if (!s.esc->isCommReady()) {
            std::printf("  the ESC did not answer\n");
            return;
        }
        s.esc->toggleTelemetry(true, 10);
        waitFor([&] { return s.rows > 0 && s.esc->pendingCommandCount() == 0; }, 5000);
        QVector<double> times;
        int failed = 0;
        for (int run = 0; run < noiseRuns; ++run) {
            waitFor([&] { return s.esc->pendingCommandCount() == 0; }, giveUpMs);
            const int seen = s.responses;
            if (!noise.bytes.isEmpty())
                s.sim.sendNoise(noise.bytes);
            s.esc->requestFlashStatus();
            const double ms = timeUntil([&] { return s.responses > seen; }, giveUpMs);
            if (ms < 0)
                ++failed;
            else
                times << ms;
            // Runs start at different points of the telemetry period.
            waitFor([] { return false; }, 37);
        }
        std::printf("  %-10s", noise.name);
        printTimes("", times, failed);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    registerDravikTypes();
    benchParameterList();
    // A 15-value row in its own block is 67 bytes: the line carries about 344 of them a second.
    benchTelemetry("at 230400 baud", baud, 2000);
    benchTelemetry("unpaced", 0, 10000);
    benchNoiseRecovery("at 10 Hz", 10);
    benchNoiseRecovery("at 100 Hz", 100);
    benchNoiseRecovery("at the line's limit", 2000);
    benchReplyAfterNoise();
    return 0;
}
