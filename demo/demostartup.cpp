#include "demostartup.h"

#include "calibrationwidget.h"
#include "demofirmware.h"
#include "simulatedesc.h"
#include "startup.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

Q_LOGGING_CATEGORY(lcDemo, "kelmo.sim.demo")

namespace {

// "--calibration-time-scale N" (or "=N"): a calibration sweep takes about four minutes in real time; the demo
// may run its waits N times faster. The program itself has no such option.
void applyCalibrationTimeScale(const QStringList& args)
{
    const QString option = QStringLiteral("--calibration-time-scale");
    for (int i = 1; i < args.size(); ++i) {
        QString value;
        if (args.at(i) == option && i + 1 < args.size())
            value = args.at(i + 1);
        else if (args.at(i).startsWith(option + QLatin1Char('=')))
            value = args.at(i).mid(option.size() + 1);
        else
            continue;
        bool ok = false;
        const double scale = value.toDouble(&ok);
        if (ok && scale > 0) {
            CalibrationWidget::setWorkerTimeScale(scale);
            qCDebug(lcDemo) << "Calibration waits scaled by" << scale;
        } else {
            qCWarning(lcDemo) << "Ignoring calibration time scale" << value;
        }
    }
}

// The program's settings would take the demo's throw-away image as the firmware file to offer for a real ESC, a
// pseudo-terminal as the last port, and whatever was tried here. The demo keeps the program's names, which the
// window title is built from, and a folder of its own for the file; this must be in force before anything reads
// a setting.
void useOwnSettings()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/orvanto-kelmo-demo"));
    qCDebug(lcDemo) << "Settings in" << QSettings().fileName();
}

} // namespace

int runDemo(int& argc, char** argv, const std::function<void()>& beforeMainWindow)
{
    // Until the program ends: the update page may offer the image as long as the window lasts.
    std::unique_ptr<QTemporaryDir> demoFirmware;
    return runKelmo(argc, argv, [&demoFirmware, &beforeMainWindow] {
        useOwnSettings();
        applyCalibrationTimeScale(QCoreApplication::arguments());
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
        demoFirmware = offerDemoFirmware();
        if (beforeMainWindow)
            beforeMainWindow();
    });
}
