#include "demofirmware.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QString>

Q_LOGGING_CATEGORY(lcDemoFirmware, "kelmo.sim.demo")

std::unique_ptr<QTemporaryDir> offerDemoFirmware()
{
    // A fixed name in the shared temporary folder could be a link that another user planted there, to a file of
    // ours or to a folder of theirs; a new folder of a random name, owner-only, is ours alone.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvanto-kelmo-demo-XXXXXX"));
    if (!folder->isValid()) {
        qCWarning(lcDemoFirmware) << "Could not make a folder for the demo firmware:" << folder->errorString();
        return nullptr;
    }
    const QString path = folder->filePath(QStringLiteral("demo-firmware-v2.bin"));
    QByteArray image;
    for (int i = 0; i < 8 * 1024; ++i)
        image.append(char((i * 29 + (i >> 8)) & 0xFF));
    // The folder is made with the umask's mode and narrowed to the owner only after: create the file where
    // nothing stands yet, so that nothing slipped in meanwhile is written through.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(image) != image.size() || !file.flush()) {
        qCWarning(lcDemoFirmware) << "Could not write the demo firmware" << path;
        return nullptr;
    }
    file.close();
    QSettings settings;
    const QString key = QStringLiteral("FIRMWARE_LAST_FILE");
    if (!QFileInfo(settings.value(key).toString()).isFile())
        settings.setValue(key, QDir::toNativeSeparators(path));
    qCDebug(lcDemoFirmware) << "Demo firmware in" << path;
    return folder;
}
