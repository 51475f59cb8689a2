// Port list benchmark: the window thread's time per second while the connection panel sits idle, next to what
// the same thread spent when it scanned the system's ports itself every second; the cost of one scan and of one
// answer from the kept list; and what one port arriving or leaving costs the window thread with a long list.
// Prints its figures; asserts nothing.
#include "connectionwidget.h"
#include "draviktypes.h"
#include "portenumerator.h"
#include "udevportsource.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPortInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct PerSecond {
    double gui = 0;
    double others = 0;
};

// CPU time of the window thread and of all other threads, per second of wall time.
PerSecond measureIdle(int seconds)
{
    const double gui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double all0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double secs = wall.elapsed() / 1000.0;
    const double gui = cpuMs(CLOCK_THREAD_CPUTIME_ID) - gui0;
    const double all = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - all0;
    return {gui / secs, (all - gui) / secs};
}

} // namespace

int main(int argc, char* argv[])
{
    // The panel reads and writes its settings: keep them away from the user's own.
    static char home[] = "/tmp/kelmo-bench-ports-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", QByteArray(home) + "/config");
    qputenv("XDG_RUNTIME_DIR", home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    registerDravikTypes();
    constexpr int idleSeconds = 10;

    std::printf("udev runs: %s (changes %s)\n", UdevPortSource::udevRuns() ? "yes" : "no",
                UdevPortSource::udevRuns() ? "from its monitor" : "by polling /sys/class/tty in a worker thread");

    QElapsedTimer t;
    t.start();
    const int listed = PortEnumerator::getPorts().size();
    std::printf("first getPorts(), waiting for the watcher's first scan: %.2f ms (%d ports)\n", t.nsecsElapsed() / 1e6,
                listed);

    constexpr int scans = 20;
    int found = 0;
    t.restart();
    for (int i = 0; i < scans; ++i)
        found = QSerialPortInfo::availablePorts().size();
    std::printf("one system scan (QSerialPortInfo::availablePorts, %d ports): %.2f ms\n", found,
                t.nsecsElapsed() / 1e6 / scans);

    constexpr int asks = 10000;
    t.restart();
    for (int i = 0; i < asks; ++i)
        found = PortEnumerator::getPorts().size();
    std::printf("getPorts() from the kept list: %.2f us\n", t.nsecsElapsed() / 1e3 / asks);

    // For comparison: the window thread scanning the system every second, as the enumerator used to.
    {
        QTimer oldPoll;
        QObject::connect(&oldPoll, &QTimer::timeout, [] { QSerialPortInfo::availablePorts(); });
        oldPoll.start(1000);
        const PerSecond before = measureIdle(idleSeconds);
        std::printf("scan on the window thread every second (old): window thread %.3f ms/s, other threads %.3f ms/s\n",
                    before.gui, before.others);
    }

    auto panel = std::make_unique<ConnectionWidget>();
    panel->show();
    runFor(500);
    const PerSecond idle = measureIdle(idleSeconds);
    std::printf("panel idle over %d s: window thread %.3f ms/s, other threads %.3f ms/s\n", idleSeconds, idle.gui,
                idle.others);

    // One arrival and one removal with a long list: the panel rebuilds its tags and asks about every entry.
    constexpr int ports = 40;
    QStringList names;
    for (int i = 0; i < ports; ++i) {
        names << QStringLiteral("/dev/kelmo-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
        PortEnumerator::addVirtualPort(PortInfo{names.last(), QStringLiteral("Bench port"), 0, 0});
    }
    const QString extra = QStringLiteral("/dev/kelmo-bench-%1-extra").arg(QCoreApplication::applicationPid());
    auto timeChanges = [&](const char* what, int changes) {
        const double gui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        t.restart();
        for (int i = 0; i < changes; ++i) {
            PortEnumerator::addVirtualPort(PortInfo{extra, QStringLiteral("Bench port"), 0, 0});
            PortEnumerator::removeVirtualPort(extra);
        }
        std::printf("one port change with %d entries listed%s: %.3f ms wall, %.3f ms window thread\n",
                    panel->form()->portName->count(), what, t.nsecsElapsed() / 1e6 / (2 * changes),
                    (cpuMs(CLOCK_THREAD_CPUTIME_ID) - gui0) / (2 * changes));
    };
    timeChanges("", 20);
    // For comparison: every port query scanning the system, as getPorts() used to.
    ConnectionWidget::setPortSource([] {
        QSerialPortInfo::availablePorts();
        return PortEnumerator::getPorts();
    });
    timeChanges(", a scan per query (old)", 2);
    ConnectionWidget::setPortSource(nullptr);

    panel.reset();
    for (const QString& n : qAsConst(names))
        PortEnumerator::removeVirtualPort(n);
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return 0;
}
