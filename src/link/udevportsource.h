#ifndef UDEVPORTSOURCE_H
#define UDEVPORTSOURCE_H

#include "portchangesource.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Arrivals and removals of tty devices as udev announces them, read when its monitor socket has data.
class UdevPortSource : public PortChangeSource
{
    Q_OBJECT

public:
    explicit UdevPortSource(QObject* parent = nullptr);
    ~UdevPortSource() override;

    // A monitor created while udev is not running is silent for ever, so the choice is made on this.
    static bool udevRuns();

    // Creates the monitor; false if the system refuses it.
    bool open();
    // Watches the monitor's socket from the thread the source lives in by then.
    void start() override;

private:
    void drain();

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;
};

#endif // UDEVPORTSOURCE_H
