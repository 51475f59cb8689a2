/*
 * Maps each flash method id to its program's name and path, its probe and flash argument lists,
 * the firmware file names it takes and the probe output that shows its bootloader answered. It
 * also renders command lines and program output as escaped rich text. Output bytes are cut at the
 * first zero byte, read as UTF-8, escaped, and then have their line ends turned into "<br />".
 * Every function depends only on its arguments, except that the program folder is read once and
 * kept.
 */
#include "flashtool.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace {

// For example, "ab\0cd" gives "ab"; bytes without a zero byte are returned whole.
QByteArray beforeZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// Ignores case, so "FW.BIN" matches ".bin".
bool endsWith(const QString& file, const char* suffix)
{
    return file.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

QString FlashTool::programName(int method)
{
    switch (method) {
    case SerialMethod:
        return QStringLiteral("stm32flash");
    case UsbDfuMethod:
        return QStringLiteral("dfu-util");
    // An empty name also makes flashToolPath() empty, which the page takes as "no command to run".
    default:
        return QString();
    }
}

QString FlashTool::programFolder()
{
    // A function-local static: the executable's folder is read on the first call only.
    static const QString folder =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/bin/"));
    return folder;
}

QString FlashTool::flashToolPath(int method)
{
    const QString name = programName(method);
    return name.isEmpty() ? QString() : programFolder() + name;
}

QStringList FlashTool::probeArguments(int method, const QString& port)
{
    switch (method) {
    case SerialMethod:
        return {QStringLiteral("-b"), QStringLiteral("115200"), port};
    case UsbDfuMethod:
        return {QStringLiteral("-l")};
    default:
        return {};
    }
}

QStringList FlashTool::flashArguments(int method, const QString& file, const QString& port, bool verify)
{
    QStringList args;
    switch (method) {
    case SerialMethod:
        args << QStringLiteral("-b 115200") << QStringLiteral("-w") << file << QStringLiteral("-g 0x08000000");
        // Only a ".bin" file also gets the "-s" start address; a ".hex" file gets just "-g".
        if (endsWith(file, ".bin"))
            args << QStringLiteral("-s 0x08000000");
        if (verify)
            args << QStringLiteral("-v");
        args << port;
        break;
    case UsbDfuMethod:
        // The port and the verify flag are not used by this method.
        args << QStringLiteral("-a 0") << QStringLiteral("-d 0483:df11") << QStringLiteral("-s 0x08000000:leave")
             << QStringLiteral("-R") << QStringLiteral("-D") << file;
        break;
    default:
        break;
    }
    return args;
}

FlashTool::FileCheck FlashTool::checkFile(int method, const QString& file)
{
    // Case is ignored throughout: "FW.DFU" is as much a DfuSe container as "fw.dfu", and the serial programmer
    // would write it as raw firmware.
    switch (method) {
    case SerialMethod:
        return endsWith(file, ".dfu") ? DfuFileForSerial : FileAccepted;
    case UsbDfuMethod:
        return endsWith(file, ".bin") ? FileAccepted : BinFileRequired;
    case DfuSeMethod:
        return endsWith(file, ".dfu") ? FileAccepted : DfuFileRequired;
    default:
        return FileAccepted;
    }
}

bool FlashTool::bootloaderDetected(int method, const QByteArray& probeOutput)
{
    switch (method) {
    case SerialMethod:
        // Searches the whole output, including any bytes after a zero byte, unlike the HTML
        // renderers.
        return probeOutput.contains("Version");
    case UsbDfuMethod:
        return probeOutput.contains("0483:df11");
    default:
        return false;
    }
}

QString FlashTool::commandLine(const QString& program, const QStringList& arguments)
{
    QString line = program;
    for (const QString& a : arguments)
        line += QLatin1Char(' ') + a;
    return line;
}

QString FlashTool::commandLineHtml(const QString& program, const QStringList& arguments)
{
    return escaped(commandLine(program, arguments)) + QStringLiteral("<br />");
}

QString FlashTool::probeOutputHtml(const QByteArray& output)
{
    // Only the line feed is replaced, so "a\r\nb" keeps its "\r" before the break.
    return escaped(QString::fromUtf8(beforeZero(output))).replace(QLatin1Char('\n'), QStringLiteral("<br />"));
}

QString FlashTool::runOutputHtml(const QString& text)
{
    // The alternation tries CR LF first, so "a\r\nb" gives one break, and so does "a\rb".
    static const QRegularExpression lineEnd(QStringLiteral("((\\r)?\\n|\\r)"));
    return escaped(text).replace(lineEnd, QStringLiteral("<br />"));
}

QString FlashTool::runOutputHtml(const QByteArray& bytes)
{
    return runOutputHtml(QString::fromUtf8(beforeZero(bytes)));
}

QString FlashTool::escaped(const QString& text)
{
    // Replaces <, >, & and " with their entities.
    return text.toHtmlEscaped();
}
