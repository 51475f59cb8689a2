#include "pollportsource.h"
#include "portchangesource.h"
#include "portenumerator.h"
#include "portwatcher.h"
#include "testsupport.h"
#include "udevportsource.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

constexpr int kWaitMs = 15000;

// Stands in for udev or the poll: the test says when something changed.
class FakeSource : public PortChangeSource
{
    Q_OBJECT

public:
    void start() override { ++starts; }
    void burst(int hints)
    {
        for (int i = 0; i < hints; ++i)
            emit changed();
    }

    int starts = 0;
};

// Stands in for the system's enumeration: the ports the test lists, a count of the scans and the thread of the last.
class ScriptedScan
{
public:
    QList<PortInfo> operator()()
    {
        QMutexLocker lock(&mutex);
        ++scans;
        scanThread = QThread::currentThread();
        return ports;
    }
    void set(const QList<PortInfo>& now)
    {
        QMutexLocker lock(&mutex);
        ports = now;
    }
    int count() const
    {
        QMutexLocker lock(&mutex);
        return scans;
    }
    QThread* lastThread() const
    {
        QMutexLocker lock(&mutex);
        return scanThread;
    }

private:
    mutable QMutex mutex;
    QList<PortInfo> ports;
    int scans = 0;
    QThread* scanThread = nullptr;
};

const PortInfo escDevice{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Dravik ESC"), 0x0483, 0x5750};
const PortInfo bridge{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("CP2102 USB to UART"), 0x10C4, 0xEA60};
const PortInfo builtIn{QStringLiteral("/dev/ttyS0"), QString(), 0, 0};

QStringList names(const QList<PortInfo>& ports)
{
    QStringList out;
    for (const PortInfo& pi : ports)
        out << pi.portName;
    return out;
}

QList<PortInfo> infos(const QSignalSpy& spy)
{
    QList<PortInfo> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<PortInfo>();
    return out;
}

// The backend is process-wide: it takes the scripted scan and this source at its first use, in initTestCase.
ScriptedScan systemScan;
FakeSource* systemSource = nullptr;

} // namespace

class TestPortWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void announcesChanges_data();
    void announcesChanges();
    void listUpdatedBeforeAnnouncing();
    void pollReportsFolderChanges();
    void systemSourceFollowsUdev();

    void enumeratorAnswersFromList();
    void enumeratorAnnouncesSystemChanges();
};

void TestPortWatcher::initTestCase()
{
    systemScan.set({builtIn});
    PortEnumerator::setSystemWatch(std::ref(systemScan), [] { return systemSource = new FakeSource; });
}

void TestPortWatcher::announcesChanges_data()
{
    QTest::addColumn<QList<PortInfo>>("before");
    QTest::addColumn<QList<PortInfo>>("after");
    QTest::addColumn<QList<PortInfo>>("discovered");
    QTest::addColumn<QList<PortInfo>>("removed");

    // The scan after a removal no longer sees the device: the removal carries the ids it had.
    QTest::newRow("arrival") << QList<PortInfo>{builtIn} << QList<PortInfo>{builtIn, escDevice}
                             << QList<PortInfo>{escDevice} << QList<PortInfo>{};
    QTest::newRow("removal") << QList<PortInfo>{escDevice, builtIn} << QList<PortInfo>{builtIn} << QList<PortInfo>{}
                             << QList<PortInfo>{escDevice};
    QTest::newRow("one out, one in") << QList<PortInfo>{bridge} << QList<PortInfo>{escDevice}
                                     << QList<PortInfo>{escDevice} << QList<PortInfo>{bridge};
    QTest::newRow("nothing changed") << QList<PortInfo>{bridge} << QList<PortInfo>{bridge} << QList<PortInfo>{}
                                     << QList<PortInfo>{};
    PortInfo renamed = bridge;
    renamed.friendName = QStringLiteral("Another bridge");
    QTest::newRow("same name, new details")
        << QList<PortInfo>{bridge} << QList<PortInfo>{renamed} << QList<PortInfo>{} << QList<PortInfo>{};
}

void TestPortWatcher::announcesChanges()
{
    QFETCH(QList<PortInfo>, before);
    QFETCH(QList<PortInfo>, after);
    QFETCH(QList<PortInfo>, discovered);
    QFETCH(QList<PortInfo>, removed);

    ScriptedScan scan;
    scan.set(before);
    auto* source = new FakeSource;
    PortWatcher watcher(std::ref(scan), source);
    QSignalSpy arrivals(&watcher, &PortWatcher::discovered);
    QSignalSpy removals(&watcher, &PortWatcher::removed);

    // The first scan fills the list and announces nothing: those ports were there before us.
    watcher.start();
    QCOMPARE(source->starts, 1);
    QCOMPARE(scan.count(), 1);
    QCOMPARE(watcher.ports(), before);
    QVERIFY(watcher.waitForFirstScan(0));

    // A burst of hints, as udev gives for one device with several interfaces, is one rescan.
    scan.set(after);
    source->burst(5);
    QTRY_COMPARE_WITH_TIMEOUT(scan.count(), 2, kWaitMs);
    QCOMPARE(watcher.ports(), after);
    QCOMPARE(infos(arrivals), discovered);
    QCOMPARE(infos(removals), removed);

    // Nothing more comes of that burst.
    QTest::qWait(3 * PortWatcher::QuietMs);
    QCOMPARE(scan.count(), 2);
    QCOMPARE(arrivals.count(), discovered.size());
    QCOMPARE(removals.count(), removed.size());

    // The next burst is a scan of its own.
    source->burst(3);
    QTRY_COMPARE_WITH_TIMEOUT(scan.count(), 3, kWaitMs);
    QCOMPARE(arrivals.count(), discovered.size());
    QCOMPARE(removals.count(), removed.size());
}

void TestPortWatcher::listUpdatedBeforeAnnouncing()
{
    ScriptedScan scan;
    scan.set({builtIn});
    auto* source = new FakeSource;
    QThread thread;
    auto* watcher = new PortWatcher(std::ref(scan), source);
    watcher->moveToThread(&thread);

    // Each announcement, with the list as the watcher's thread finds it at that moment.
    struct Seen {
        QString what;
        PortInfo info;
        QStringList listed;
    };
    QMutex mutex;
    QList<Seen> seen;
    auto record = [&](const QString& what, const PortInfo& info) {
        const QStringList listed = names(watcher->ports());
        QMutexLocker lock(&mutex);
        seen.append({what, info, listed});
    };
    auto count = [&] {
        QMutexLocker lock(&mutex);
        return seen.size();
    };
    connect(
        watcher, &PortWatcher::discovered, watcher, [&](const PortInfo& pi) { record(QStringLiteral("in"), pi); },
        Qt::DirectConnection);
    connect(
        watcher, &PortWatcher::removed, watcher, [&](const PortInfo& pi) { record(QStringLiteral("out"), pi); },
        Qt::DirectConnection);

    thread.start();
    QMetaObject::invokeMethod(watcher, &PortWatcher::start, Qt::QueuedConnection);
    QVERIFY(watcher->waitForFirstScan(kWaitMs));
    QCOMPARE(names(watcher->ports()), QStringList{builtIn.portName});

    scan.set({builtIn, bridge});
    source->burst(1);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, kWaitMs);
    scan.set({bridge});
    source->burst(1);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 2, kWaitMs);

    QCOMPARE(scan.lastThread(), &thread);
    QMetaObject::invokeMethod(watcher, &QObject::deleteLater);
    thread.quit();
    QVERIFY(thread.wait(kWaitMs));

    QCOMPARE(seen.at(0).what, QStringLiteral("in"));
    QCOMPARE(seen.at(0).info, bridge);
    QCOMPARE(seen.at(0).listed, (QStringList{builtIn.portName, bridge.portName}));
    QCOMPARE(seen.at(1).what, QStringLiteral("out"));
    QCOMPARE(seen.at(1).info, builtIn);
    QCOMPARE(seen.at(1).listed, QStringList{bridge.portName});
}

void TestPortWatcher::pollReportsFolderChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile(dir.filePath(QStringLiteral("ttyS0"))).open(QIODevice::WriteOnly));

    PollPortSource poll(nullptr, dir.path(), 20);
    QSignalSpy changes(&poll, &PortChangeSource::changed);
    poll.start();

    // Ticks over an unchanged folder say nothing.
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0);

    QVERIFY(QFile(dir.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly));
    QVERIFY(changes.wait(kWaitMs));
    QTest::qWait(200);
    QCOMPARE(changes.count(), 1);

    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ttyUSB0"))));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, kWaitMs);

    // A folder that cannot be read tells nothing, so every tick has to count as a change.
    PollPortSource blind(nullptr, dir.filePath(QStringLiteral("missing")), 20);
    QSignalSpy blindChanges(&blind, &PortChangeSource::changed);
    blind.start();
    QTRY_VERIFY_WITH_TIMEOUT(blindChanges.count() >= 3, kWaitMs);
}

void TestPortWatcher::systemSourceFollowsUdev()
{
    std::unique_ptr<PortChangeSource> source(PortChangeSource::forSystem());
    if (!UdevPortSource::udevRuns())
        QVERIFY(qobject_cast<PollPortSource*>(source.get()));

    // The monitor opens and is watched whether or not udev runs; without it, it stays silent.
    UdevPortSource udev;
    if (!udev.open())
        QSKIP("this system refuses a udev monitor");
    QSignalSpy changes(&udev, &PortChangeSource::changed);
    udev.start();
    if (!UdevPortSource::udevRuns()) {
        QTest::qWait(100);
        QCOMPARE(changes.count(), 0);
    }
}

void TestPortWatcher::enumeratorAnswersFromList()
{
    const PortInfo virt{QStringLiteral("/dev/kelmo-tst-virtual"), QStringLiteral("Simulated"), 0, 0};
    PortEnumerator::addVirtualPort(virt);
    QCOMPARE(names(PortEnumerator::getPorts()), (QStringList{builtIn.portName, virt.portName}));

    // Asking is free: the list answers, the system is not scanned again, and the one scan ran off this thread.
    const int scans = systemScan.count();
    for (int i = 0; i < 50; ++i)
        PortEnumerator::getPorts();
    QCOMPARE(systemScan.count(), scans);
    QVERIFY(systemScan.lastThread() != QThread::currentThread());

    // Virtual ports are announced at once, in the caller's thread, as before.
    PortEnumerator watching;
    watching.setUpNotifications();
    QSignalSpy removals(&watching, &PortEnumerator::deviceRemoved);
    PortEnumerator::removeVirtualPort(virt.portName);
    QCOMPARE(infos(removals), QList<PortInfo>{virt});
    QCOMPARE(names(PortEnumerator::getPorts()), QStringList{builtIn.portName});
}

void TestPortWatcher::enumeratorAnnouncesSystemChanges()
{
    PortEnumerator watching;
    watching.setUpNotifications();
    // Only after the first scan is a change a change.
    PortEnumerator::getPorts();
    QVERIFY(systemSource);

    // What a receiver in the window's thread finds when the announcement reaches it.
    QStringList listedAtArrival;
    QStringList listedAtRemoval;
    connect(&watching, &PortEnumerator::deviceDiscovered, this,
            [&](const PortInfo&) { listedAtArrival = names(PortEnumerator::getPorts()); });
    connect(&watching, &PortEnumerator::deviceRemoved, this,
            [&](const PortInfo&) { listedAtRemoval = names(PortEnumerator::getPorts()); });
    QSignalSpy arrivals(&watching, &PortEnumerator::deviceDiscovered);
    QSignalSpy removals(&watching, &PortEnumerator::deviceRemoved);

    systemScan.set({builtIn, escDevice});
    systemSource->burst(3);
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.count(), 1, kWaitMs);
    QCOMPARE(infos(arrivals), QList<PortInfo>{escDevice});
    QCOMPARE(listedAtArrival, (QStringList{builtIn.portName, escDevice.portName}));

    systemScan.set({builtIn});
    systemSource->burst(3);
    QTRY_COMPARE_WITH_TIMEOUT(removals.count(), 1, kWaitMs);
    QCOMPARE(infos(removals), QList<PortInfo>{escDevice});
    QCOMPARE(listedAtRemoval, QStringList{builtIn.portName});
    QCOMPARE(arrivals.count(), 1);
    QVERIFY(systemScan.lastThread() != QThread::currentThread());
}

KELMO_TEST_MAIN(TestPortWatcher)

#include "tst_portwatcher.moc"
