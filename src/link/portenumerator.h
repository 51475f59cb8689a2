#ifndef PORTENUMERATOR_H
#define PORTENUMERATOR_H

#include "portinfo.h"

#include <QList>
#include <QObject>

#include <functional>

class PortChangeSource;

// Lists serial ports and announces their arrival and removal.
// One process-wide backend keeps the system's ports in a list that a watcher in a thread of its own updates when
// udev (or, without udev, a poll) reports a change; getPorts() answers from that list. Pseudo-terminals, which
// the system enumeration cannot see, are listed through addVirtualPort.
class PortEnumerator : public QObject
{
    Q_OBJECT

public:
    explicit PortEnumerator(QObject* parent = nullptr);
    ~PortEnumerator() override;

    // The system's ports followed by the virtual ones. Callable from any thread; never scans.
    static QList<PortInfo> getPorts();

    // Starts forwarding arrivals and removals to this object's signals.
    void setUpNotifications();

    // Lists a port the system enumeration cannot see (a pseudo-terminal) and announces it at once.
    static void addVirtualPort(const PortInfo& info);
    static void removeVirtualPort(const QString& portName);

    // For tests: how the backend scans the system and learns of changes. Only before the backend's first use.
    static void setSystemWatch(std::function<QList<PortInfo>()> scan, std::function<PortChangeSource*()> source);

signals:
    void deviceDiscovered(const PortInfo& info);
    void deviceRemoved(const PortInfo& info);

private:
    bool notifying = false;
};

#endif // PORTENUMERATOR_H
