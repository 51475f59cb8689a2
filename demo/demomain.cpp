#include "simulatedesc.h"
#include "startup.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcDemo, "kelmo.sim.demo")

// The program with two simulated ESCs attached as serial ports, for trying it without hardware.
int main(int argc, char* argv[])
{
    return runKelmo(argc, argv, [] {
        // Children of the application: they outlive the main window and its ESC connections.
        // One of each hardware generation, so both version lines can be seen.
        const struct {
            const char* serial;
            int major, minor, patch;
        } units[] = {{"3A5C-17F0-92BD-4E61-08C2D7", 3, 2, 5}, {"7E12-0B4D-A3F9-51C6-2E80B4", 2, 4, 1}};
        int n = 0;
        for (const auto& unit : units) {
            ++n;
            auto* sim = new SimulatedEsc(QCoreApplication::instance());
            sim->setFriendlyName(QStringLiteral("Simulated ESC %1").arg(n));
            sim->setSerialNumber(QString::fromLatin1(unit.serial));
            sim->setVersion(unit.major, unit.minor, unit.patch);
            if (!sim->start())
                qCWarning(lcDemo) << "Could not open a pseudo-terminal for" << n;
            else
                qCDebug(lcDemo) << "Simulated ESC" << n << "on" << sim->portName();
        }
    });
}
