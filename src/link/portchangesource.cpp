/*
 * Picks the change source for this machine: the udev source when udev runs and the source opens,
 * otherwise a poll of the tty folder.
 */
#include "portchangesource.h"

#include "pollportsource.h"
#include "udevportsource.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

PortChangeSource* PortChangeSource::forSystem()
{
    if (UdevPortSource::udevRuns()) {
        auto* udev = new UdevPortSource;
        if (udev->open()) {
            qCDebug(lcPorts) << "port changes from udev";
            return udev;
        }
        delete udev;
    }
    qCDebug(lcPorts) << "port changes by polling";
    return new PollPortSource;
}
