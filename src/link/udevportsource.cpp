/*
 * Watches udev's netlink monitor for tty devices and emits changed() when one is added, removed or
 * moved. open() builds the context and the tty-filtered monitor once and undoes both if any step
 * fails; start() then attaches a socket notifier to the monitor's descriptor, so it needs a
 * successful open() first. Each wake-up runs drain(), which empties the socket and signals at most
 * once.
 */
#include "udevportsource.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <libudev.h>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

UdevPortSource::UdevPortSource(QObject* parent) : PortChangeSource(parent) {}

UdevPortSource::~UdevPortSource()
{
    // The notifier goes first, since it watches the monitor's descriptor.
    delete notifier;
    if (monitor)
        udev_monitor_unref(monitor);
    if (context)
        udev_unref(context);
}

bool UdevPortSource::udevRuns()
{
    return QFileInfo::exists(QStringLiteral("/run/udev/control"));
}

bool UdevPortSource::open()
{
    if (monitor)
        return true;
    context = udev_new();
    if (!context)
        return false;
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
        qCWarning(lcPorts) << "no udev monitor for serial ports";
        if (monitor)
            udev_monitor_unref(monitor);
        monitor = nullptr;
        udev_unref(context);
        context = nullptr;
        return false;
    }
    return true;
}

void UdevPortSource::start()
{
    // Does nothing before a successful open(), or when called a second time.
    if (!monitor || notifier)
        return;
    notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UdevPortSource::drain);
}

void UdevPortSource::drain()
{
    // The socket does not block: take everything queued, so a burst wakes the watcher once.
    bool relevant = false;
    for (;;) {
        // Cleared so that a null device with errno still 0 counts as an empty queue.
        errno = 0;
        udev_device* dev = udev_monitor_receive_device(monitor);
        if (!dev) {
            // Anything but an empty queue (an overrun of the socket's buffer) may have lost events: rescan.
            if (errno != 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                relevant = true;
            break;
        }
        const char* action = udev_device_get_action(dev);
        if (qstrcmp(action, "add") == 0 || qstrcmp(action, "remove") == 0 || qstrcmp(action, "move") == 0)
            relevant = true;
        udev_device_unref(dev);
    }
    if (relevant)
        emit changed();
}
