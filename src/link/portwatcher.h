#ifndef PORTWATCHER_H
#define PORTWATCHER_H

#include "portinfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QWaitCondition>

#include <functional>

class PortChangeSource;

// Keeps the list of the system's serial ports. A change source says when it may have changed; a burst of such
// hints is one rescan, diffed by name against the list kept. The list is updated before the arrivals and removals
// are announced, so a receiver that asks for it sees the change. A removal carries the ids last seen, since the
// device is gone.
//
// Lives in a thread of its own in the program: the scan is slow and must never hold up the window.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    using Scan = std::function<QList<PortInfo>()>;

    // A burst ends after this much quiet; a stream of hints that never goes quiet is rescanned at least this often.
    static constexpr int QuietMs = 100;
    static constexpr int MaxDelayMs = 1000;

    // Takes ownership of the source.
    PortWatcher(Scan scan, PortChangeSource* source, QObject* parent = nullptr);
    ~PortWatcher() override;

    // In the watcher's thread: starts the source, then scans once without announcing anything.
    void start();

    // The ports of the latest scan. Callable from any thread.
    QList<PortInfo> ports() const;
    // Waits until the first scan has filled the list; false if it had not after timeoutMs.
    bool waitForFirstScan(int timeoutMs) const;

signals:
    void discovered(const PortInfo& info);
    void removed(const PortInfo& info);

private:
    void hinted();
    void rescan(bool announce);

    Scan scan;
    PortChangeSource* source;
    QTimer burstTimer{this};
    QElapsedTimer burstAge;

    mutable QMutex mutex;
    mutable QWaitCondition firstScanDone;
    QList<PortInfo> cache;
    bool scanned = false;
};

#endif // PORTWATCHER_H
