#include "datalogger.h"

#include "draviktypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

bool isValidFormat(int logFormat)
{
    return logFormat >= 0 && logFormat < LogSeparators.size();
}

bool isUnsignedType(int type)
{
    return type == QMetaType::UInt || type == QMetaType::ULong || type == QMetaType::ULongLong ||
           type == QMetaType::UShort || type == QMetaType::UChar;
}

// The text of one value in a row. *interpreted is false for a value that has no such text (nothing or 0 is
// written for it then).
QString formatValue(const QVariant& value, bool* interpreted)
{
    *interpreted = true;
    const int type = value.userType();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Float || type == QMetaType::Double) {
        // QString::number formats in the C locale: printf's %g, but never a decimal comma from the user's
        // locale (which the application sets as the C library's locale at start-up).
        return QString::number(value.toDouble(), 'g', 6);
    }
    if (value.canConvert<qlonglong>()) {
        bool ok = false;
        const QString text =
            isUnsignedType(type) ? QString::number(value.toULongLong(&ok)) : QString::number(value.toLongLong(&ok));
        if (ok)
            return text;
        *interpreted = false;
        return QStringLiteral("0");
    }
    *interpreted = false;
    return QString();
}

} // namespace

DataLogger::DataLogger(int id, int logFormat, const QString& filePath, QObject* parent)
    : QObject(parent), m_id(id), m_logFormat(isValidFormat(logFormat) ? logFormat : 0), m_filePath(filePath),
      m_separator(LogSeparators.at(m_logFormat))
{
}

DataLogger::~DataLogger()
{
    closeLogFile(m_id);
}

void DataLogger::setId(int id)
{
    if (id == m_id)
        return;
    m_id = id;
    emit idChanged(m_id);
}

void DataLogger::setLogFormat(int logFormat)
{
    // Every caller passes 0 to 3; anything else would index past the separator table, so it is refused and the
    // format in use stays.
    if (!isValidFormat(logFormat))
        return;
    m_separator = LogSeparators.at(logFormat);
    if (logFormat == m_logFormat)
        return;
    m_logFormat = logFormat;
    emit logFormatChanged(m_logFormat);
}

void DataLogger::setFilePath(QString filePath)
{
    if (filePath == m_filePath)
        return;
    m_filePath = filePath;
    if (m_logFile) {
        closeLogFile(m_id);
        startLog(m_id);
    }
    emit filePathChanged(m_filePath);
}

void DataLogger::setHeaders(QStringList headers)
{
    if (headers == m_headers)
        return;
    m_headers = headers;
    // With a log open this adds a header line wherever the file stands.
    writeHeaders();
    emit headersChanged(m_headers);
}

void DataLogger::writeHeaders()
{
    if (!m_logFile || !m_logFile->isOpen() || m_headers.isEmpty())
        return;
    QTextStream out(m_logFile);
    out << m_headers.join(m_separator) << '\n';
}

void DataLogger::startLog(int id)
{
    if (id != m_id)
        return;
    closeLogFile(id);

    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir(folder).exists()) {
        emit loggerError(tr("File path %1 does not exist.").arg(folder));
        return;
    }

    m_logFile = new QFile(m_filePath, this);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (m_logFormat != LOG_FORMAT_NONE)
        mode |= QIODevice::Text;
    if (!m_logFile->open(mode)) {
        // The file object stays so that a later close still reports logClosed, on which the owner ends our
        // thread.
        emit loggerError(tr("Could not open log file %1 for writing.").arg(m_filePath));
        return;
    }

    writeHeaders();
    emit loggerMessage(tr("Log file started: %1").arg(m_filePath));
    emit logStarted(m_id, m_filePath);
}

void DataLogger::closeLogFile(int id)
{
    if (id != m_id || !m_logFile)
        return;
    m_logFile->close();
    m_logFile->deleteLater();
    m_logFile = nullptr;
    emit loggerMessage(tr("Log file closed: %1").arg(m_filePath));
    emit logClosed(m_id, m_filePath);
}

void DataLogger::writeData(int id, QVariantList dataVals)
{
    if (id != m_id)
        return;
    if (!m_logFile || !m_logFile->isOpen() || m_logFile->handle() == -1) {
        emit loggerError(tr("Log is not started, cannot write data."));
        return;
    }

    {
        // One stream per row, flushed when it goes out of scope, so each row reaches the file before the next.
        QTextStream out(m_logFile);
        for (int i = 0; i < dataVals.size(); ++i) {
            bool interpreted = true;
            out << formatValue(dataVals.at(i), &interpreted);
            if (!interpreted)
                emit loggerError(tr("Could not interpret value at position %1.").arg(i));
            if (i < dataVals.size() - 1)
                out << m_separator;
        }
        out << '\n';
    }

    if (m_logFile->error() != QFileDevice::NoError) {
        emit loggerError(tr("File write error: %1").arg(m_logFile->errorString()));
        closeLogFile(id);
    }
}

QString DataLogger::getUniqueFileName(QString* outFileName, const QString& folder, const QString& baseName,
                                      const QString& extension)
{
    const QDir dir(folder);
    if (!dir.exists())
        return tr("Directory path %1 does not exist.").arg(dir.absolutePath());

    for (int i = 0; i <= 9999; ++i) {
        const QString name =
            i == 0 ? baseName + extension : baseName + QLatin1Char('-') + QString::number(i) + extension;
        // The path tested is the one the caller opens, folder + "/" + name: QDir::filePath would take an
        // absolute name ("/run") for a path of its own and miss the file that opening would truncate.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + name)) {
            *outFileName = name;
            return QString();
        }
    }
    return tr("Could not find a unique file name in %1. Delete some files first.").arg(dir.absolutePath());
}
