/*
 * Keeps the serial port list current. Hints from the source start or extend a burst timer, and its
 * timeout runs one announced rescan; start() runs the first, silent one. The mutex guards the
 * cache and the first-scan flag, which other threads read through ports() and waitForFirstScan
 * while rescan replaces them in the watcher's thread.
 */
#include "portwatcher.h"

#include "portchangesource.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

PortWatcher::PortWatcher(Scan scan, PortChangeSource* source, QObject* parent)
    : QObject(parent), scan(std::move(scan)), source(source)
{
    // Parented to the watcher, so it moves to the watcher's thread with it and is deleted with it.
    source->setParent(this);
    burstTimer.setSingleShot(true);
    connect(&burstTimer, &QTimer::timeout, this, [this] { rescan(true); });
    connect(source, &PortChangeSource::changed, this, &PortWatcher::hinted);
}

PortWatcher::~PortWatcher() = default;

void PortWatcher::start()
{
    // The source first: a change between the scan and the source's start would otherwise go unseen.
    source->start();
    rescan(false);
}

QList<PortInfo> PortWatcher::ports() const
{
    QMutexLocker lock(&mutex);
    return cache;
}

bool PortWatcher::waitForFirstScan(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex);
    while (!scanned) {
        if (!firstScanDone.wait(&mutex, deadline))
            return scanned;
    }
    return true;
}

void PortWatcher::hinted()
{
    if (!burstAge.isValid())
        burstAge.start();
    // Each hint restarts the quiet period, but never past MaxDelayMs from the burst's first hint:
    // 950 ms into a burst the timer gets 50 ms, and past 1000 ms it gets 0.
    const qint64 left = MaxDelayMs - burstAge.elapsed();
    burstTimer.start(int(qBound<qint64>(0, left, QuietMs)));
}

void PortWatcher::rescan(bool announce)
{
    burstAge.invalidate();
    burstTimer.stop();
    // Scanned outside the lock, so readers are not held up by the slow enumeration.
    const QList<PortInfo> now = scan();

    QList<PortInfo> gone;
    QList<PortInfo> added;
    {
        QMutexLocker lock(&mutex);
        QSet<QString> nowNames;
        for (const PortInfo& pi : now)
            nowNames.insert(pi.portName);
        QSet<QString> oldNames;
        for (const PortInfo& pi : qAsConst(cache)) {
            oldNames.insert(pi.portName);
            if (!nowNames.contains(pi.portName))
                gone.append(pi);
        }
        for (const PortInfo& pi : now) {
            if (!oldNames.contains(pi.portName)) {
                added.append(pi);
                // Added to oldNames so that a name listed twice in one scan is announced once.
                oldNames.insert(pi.portName);
            }
        }
        cache = now;
        scanned = true;
    }
    firstScanDone.wakeAll();

    if (!announce)
        return;
    for (const PortInfo& pi : qAsConst(gone)) {
        qCDebug(lcPorts) << "removed" << pi.portName;
        emit removed(pi);
    }
    for (const PortInfo& pi : qAsConst(added)) {
        qCDebug(lcPorts) << "discovered" << pi.portName;
        emit discovered(pi);
    }
}
