#include "logreader.h"

#include "draviktypes.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>

namespace {

bool isValidFormat(int logFormat)
{
    return logFormat >= 0 && logFormat < LogSeparators.size();
}

} // namespace

LogReader::LogReader(const QString& filePath, int logFormat, bool hasHeader, QObject* parent)
    : QObject(parent), m_filePath(filePath), m_logFormat(isValidFormat(logFormat) ? logFormat : 0),
      m_hasHeader(hasHeader)
{
    setLogFormat(m_logFormat);
}

void LogReader::setFilePath(QString filePath)
{
    if (filePath == m_filePath)
        return;
    m_filePath = filePath;
    emit filePathChanged(m_filePath);
}

void LogReader::setLogFormat(int logFormat)
{
    // The separator table has four entries; a format outside it is refused and the one in use stays.
    if (!isValidFormat(logFormat))
        return;
    m_delimiter = LogSeparators.at(logFormat).toLatin1();
    if (logFormat == m_logFormat)
        return;
    m_logFormat = logFormat;
    emit logFormatChanged(m_logFormat);
}

void LogReader::setHasHeader(bool hasHeader)
{
    m_hasHeader = hasHeader;
}

void LogReader::setLogHeaders(QStringList logHeaders)
{
    if (logHeaders == m_logHeaders)
        return;
    m_logHeaders = logHeaders;
    emit logHeadersChanged(m_logHeaders);
}

bool LogReader::readLog()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit statusMessage(tr("Could not open log file: %1").arg(file.errorString()), true);
        return false;
    }

    // The logs are written in the 8-bit locale encoding; a byte-order mark overrides it.
    QTextStream in(&file);
    in.setCodec(QTextCodec::codecForLocale());
    in.setAutoDetectUnicode(true);

    const QChar delimiter = QLatin1Char(m_delimiter);
    QThread* const thread = QThread::currentThread();
    QString line;
    for (qint64 lineNumber = 0; !in.atEnd(); ++lineNumber) {
        // An hour's log is millions of lines: a new analysis or a closing page must not wait for all of them.
        if (thread->isInterruptionRequested())
            return true;
        // At the bound, wait until half has been taken: waking for every single row would cost more than the rows.
        if (m_maxInFlight > 0 && m_inFlight.load(std::memory_order_acquire) >= m_maxInFlight) {
            while (m_inFlight.load(std::memory_order_acquire) > m_maxInFlight / 2) {
                if (thread->isInterruptionRequested())
                    return true;
                QThread::usleep(200);
            }
        }
        in.readLineInto(&line);
        QStringList fields = line.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (lineNumber == 0 && m_hasHeader)
            setLogHeaders(fields);
        else {
            if (m_maxInFlight > 0)
                m_inFlight.fetch_add(1, std::memory_order_relaxed);
            emit logRowReady(fields);
        }
    }
    file.close();
    emit readerFinished();
    return true;
}
