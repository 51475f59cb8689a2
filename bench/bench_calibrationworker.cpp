// Calibration worker benchmark, against the simulated ESC at 230400 baud with telemetry flowing at 500 Hz:
// the CPU time the worker's thread takes during its waits, next to a wait that polls the event queue without
// sleeping; and the delay from an abort request (the thread's interruption) to the first command of the stop
// sequence on the wire (telemetry off) and to the motor's stop command, for R2V and CL apart. Prints its
// figures; asserts nothing.
#include "calibrationworker.h"
#include "dravik.h"
#include "dravikseriallink.h"
#include "simframecodec.h"
#include "simulatedesc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int baud = 230400;
constexpr int rate = 500;

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        pause(1);
    return done();
}

// CPU time of a thread, in microseconds, read from outside it.
qint64 cpuUs(pthread_t thread)
{
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0)
        return -1;
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The thread of `inThread`, which must live in a running thread other than this one.
pthread_t nativeThread(QObject* inThread)
{
    pthread_t id{};
    QMetaObject::invokeMethod(
        inThread, [&id] { id = pthread_self(); }, Qt::BlockingQueuedConnection);
    return id;
}

struct Rig {
    SimulatedEsc sim;
    QThread thread;
    Dravik* esc = nullptr;

    Rig()
    {
        sim.setLineBaudRate(baud);
        sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 0.0f);
        sim.start();
        sim.setTelemetrySlots({4, 3, 1, 10});
        esc = new Dravik;
        esc->setId(1);
        esc->moveToThread(&thread);
        thread.start();
        auto* link = new DravikSerialLink(nullptr, QString(), baud);
        link->setPortName(sim.portName());
        esc->setLink(link);
        esc->connectLink();
        waitFor([this] { return esc->isCommReady(); }, 10000);
    }
    ~Rig()
    {
        esc->disconnectLink();
        QMetaObject::invokeMethod(esc, &QObject::deleteLater);
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sim.stop();
    }

    // Time of the first frame with this command (and, when given, this parameter) at or after `fromUs`.
    qint64 firstFrame(int cmd, qint64 fromUs, float param = -1.0f) const
    {
        for (const SimCommandFrame& f : sim.receivedFrames()) {
            if (f.cmd != cmd || f.timeUs < fromUs)
                continue;
            if (param >= 0.0f && (f.params.size() < 4 || SimFrameCodec::floatAt(f.params, 0) != param))
                continue;
            return f.timeUs;
        }
        return -1;
    }
};

// One run of a worker in its own thread, as the page drives it.
struct Run {
    QThread thread;
    CalibrationWorker* worker;
    QObject context;
    QStringList events;
    bool finished = false;
    // When the worker began its stop sequence, taken in its own thread.
    std::atomic<qint64> stoppingUs{-1};

    Run(Dravik* esc, int calType, int minDuty, double scale)
    {
        worker = new CalibrationWorker(esc, calType, 1000.0f, rate, minDuty);
        worker->setTimeScale(scale);
        QObject::connect(worker, &CalibrationWorker::calMessage, &context,
                         [this](const QString& m, bool) { events << m; });
        QObject::connect(worker, &CalibrationWorker::calLogEnable, &context,
                         [this](bool en) { events << QStringLiteral("log:%1").arg(en); });
        QObject::connect(worker, &CalibrationWorker::calFinished, &context, [this](bool) { finished = true; });
        QObject::connect(
            worker, &CalibrationWorker::calStopping, worker, [this] { stoppingUs = SimulatedEsc::nowUs(); },
            Qt::DirectConnection);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    ~Run()
    {
        thread.requestInterruption();
        waitFor([this] { return finished; }, 20000);
        thread.quit();
        thread.wait();
    }
    void start() { QMetaObject::invokeMethod(worker, &CalibrationWorker::startCalibration, Qt::QueuedConnection); }
    bool waitEvent(const QString& e, int count = 1)
    {
        return waitFor([&] { return events.count(e) >= count; }, 30000);
    }
};

void benchCpu(Rig& rig)
{
    std::printf("CPU of the worker's thread during a wait, over 3 s:\n");
    struct Case {
        const char* name;
        int calType;
        int minDuty;
        QString event;
    };
    const Case cases[] = {
        {"R2V, settling at 4 % (9.6 s)", 0, 4, QStringLiteral("Setting DUTY = 4%")},
        {"CL, settling at 4 % (2 s, of which 1.5 s measured)", 1, 4, QStringLiteral("Testing DUTY range: 4% to 9%")},
    };
    for (const Case& c : cases) {
        Run run(rig.esc, c.calType, c.minDuty, 1.0);
        const pthread_t tid = nativeThread(run.worker);
        run.start();
        run.waitEvent(c.event);
        pause(200);
        const int spanMs = c.calType == 0 ? 3000 : 1500;
        const qint64 c0 = cpuUs(tid);
        QElapsedTimer wall;
        wall.start();
        pause(spanMs);
        const qint64 c1 = cpuUs(tid);
        const qint64 w = wall.nsecsElapsed() / 1000;
        std::printf("  %-52s %6.2f %% of a core (%lld us CPU in %lld us)\n", c.name, 100.0 * double(c1 - c0) / w,
                    c1 - c0, w);
    }

    // For comparison: a wait that processes pending events in a loop without ever blocking.
    QThread spinner;
    std::atomic<bool> stop{false};
    auto* anchor = new QObject;
    anchor->moveToThread(&spinner);
    QObject::connect(&spinner, &QThread::finished, anchor, &QObject::deleteLater);
    spinner.start();
    const pthread_t tid = nativeThread(anchor);
    QMetaObject::invokeMethod(anchor, [&stop] {
        while (!stop.load() && !QThread::currentThread()->isInterruptionRequested())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    });
    pause(200);
    const qint64 c0 = cpuUs(tid);
    QElapsedTimer wall;
    wall.start();
    pause(1500);
    const qint64 c1 = cpuUs(tid);
    const qint64 w = wall.nsecsElapsed() / 1000;
    stop = true;
    spinner.quit();
    spinner.wait();
    std::printf("  %-52s %6.2f %% of a core\n", "(a wait polling without sleeping, for comparison)",
                100.0 * double(c1 - c0) / w);

    // The floor of any wait that looks at a flag every millisecond: what the wake-ups alone cost here.
    QThread sleeper;
    auto* idle = new QObject;
    idle->moveToThread(&sleeper);
    QObject::connect(&sleeper, &QThread::finished, idle, &QObject::deleteLater);
    sleeper.start();
    qint64 sleptCpu = 0;
    qint64 sleptWall = 0;
    QMetaObject::invokeMethod(
        idle,
        [&] {
            const qint64 s0 = cpuUs(pthread_self());
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 1500)
                QThread::usleep(1000);
            sleptCpu = cpuUs(pthread_self()) - s0;
            sleptWall = clock.nsecsElapsed() / 1000;
        },
        Qt::BlockingQueuedConnection);
    sleeper.quit();
    sleeper.wait();
    std::printf("  %-52s %6.2f %% of a core\n", "(a thread that only sleeps 1 ms at a time: the floor)",
                100.0 * double(sleptCpu) / sleptWall);
}

struct Figures {
    std::vector<double> toStopping;
    std::vector<double> toTelemOff;
    std::vector<double> toStop;
};

void printFigures(const char* name, Figures& f)
{
    auto line = [](const char* what, std::vector<double>& v) {
        if (v.empty()) {
            std::printf("    %-34s no figures\n", what);
            return;
        }
        std::sort(v.begin(), v.end());
        std::printf("    %-34s min %7.2f  median %7.2f  max %7.2f ms  (%zu runs)\n", what, v.front(), v[v.size() / 2],
                    v.back(), v.size());
    };
    std::printf("  %s\n", name);
    line("to the worker's stop sequence:", f.toStopping);
    line("to telemetry off (first of stop):", f.toTelemOff);
    line("to motor stop command:", f.toStop);
}

// Aborts `runs` runs at a random moment `minMs` to `maxMs` after the event, in real time.
void benchAbort(Rig& rig, const char* name, int calType, int minDuty, const QString& event, int nth, int minMs,
                int maxMs, int runs)
{
    Figures f;
    for (int i = 0; i < runs; ++i) {
        rig.sim.clearRecord();
        Run run(rig.esc, calType, minDuty, 1.0);
        run.start();
        if (!run.waitEvent(event, nth))
            continue;
        pause(minMs + int(QRandomGenerator::global()->bounded(maxMs - minMs + 1)));
        const qint64 asked = SimulatedEsc::nowUs();
        run.thread.requestInterruption();
        waitFor([&] { return run.finished; }, 20000);
        waitFor([&] { return rig.firstFrame(Dravik::BIN_DISARM, asked) >= 0; }, 5000);
        const qint64 off = rig.firstFrame(Dravik::BIN_TELEM_RATE, asked, 0.0f);
        const qint64 stop = rig.firstFrame(Dravik::BIN_STOP, asked);
        if (run.stoppingUs >= 0)
            f.toStopping.push_back((run.stoppingUs - asked) / 1000.0);
        if (off >= 0)
            f.toTelemOff.push_back((off - asked) / 1000.0);
        if (stop >= 0)
            f.toStop.push_back((stop - asked) / 1000.0);
        pause(300);
    }
    printFigures(name, f);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    registerDravikTypes();
    Rig rig;
    if (!rig.esc->isCommReady()) {
        std::printf("the simulated ESC did not answer\n");
        return 1;
    }
    benchCpu(rig);

    std::printf("Abort request to the wire, real time (no spin-down: the duty is within 2 %% of the minimum):\n");
    benchAbort(rig, "R2V, in the 1 s start-up wait", 0, 4, QStringLiteral("Starting..."), 1, 100, 800, 8);
    benchAbort(rig, "R2V, in the settle wait at 4 %", 0, 4, QStringLiteral("Setting DUTY = 4%"), 1, 100, 3000, 8);
    benchAbort(rig, "CL, in the 2 s settle wait", 1, 4, QStringLiteral("Testing DUTY range: 4% to 9%"), 1, 100, 1800,
               8);
    // 200 periods at 500 Hz: 400 ms. The capture's end duty is above the minimum + 2: a spin-down precedes
    // the motor stop.
    benchAbort(rig, "CL, in the 400 ms capture", 1, 4, QStringLiteral("log:1"), 1, 20, 350, 8);
    benchAbort(rig, "CL, in the 250 ms pause after a capture", 1, 4, QStringLiteral("log:0"), 2, 0, 200, 8);
    return 0;
}
