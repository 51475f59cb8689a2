#ifndef PORTENUMERATOR_H
#define PORTENUMERATOR_H

#include "portinfo.h"

#include <QList>
#include <QObject>

// Lists serial ports and announces their arrival and removal.
// One process-wide backend polls the system's ports every second on the GUI thread and diffs them by name;
// pseudo-terminals, which the system enumeration cannot see, are listed through addVirtualPort.
class PortEnumerator : public QObject
{
    Q_OBJECT

public:
    explicit PortEnumerator(QObject* parent = nullptr);
    ~PortEnumerator() override;

    // The system's ports followed by the virtual ones. Callable from any thread.
    static QList<PortInfo> getPorts();

    // Starts forwarding arrivals and removals to this object's signals.
    void setUpNotifications();

    // Lists a port the system enumeration cannot see (a pseudo-terminal) and announces it at once.
    static void addVirtualPort(const PortInfo& info);
    static void removeVirtualPort(const QString& portName);

signals:
    void deviceDiscovered(const PortInfo& info);
    void deviceRemoved(const PortInfo& info);

private:
    bool notifying = false;
};

#endif // PORTENUMERATOR_H
