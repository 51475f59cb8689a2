// Link benchmark: how long reading the parameter list takes against an ESC that talks at 230400 baud, next to
// the time its bytes need on the wire; and how many telemetry rows per second the link delivers, paced at
// 230400 baud and unpaced. Prints its figures; asserts nothing.
#include "dravik.h"
#include "dravikseriallink.h"
#include "simulatedesc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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
    int rows = 0;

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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    registerDravikTypes();
    benchParameterList();
    // A 15-value row in its own block is 67 bytes: the line carries about 344 of them a second.
    benchTelemetry("at 230400 baud", baud, 2000);
    benchTelemetry("unpaced", 0, 10000);
    return 0;
}
