#ifndef LOGREADER_H
#define LOGREADER_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

// Reads a delimited log file back line by line and hands each line on as its list of fields; it knows nothing
// of columns or separator rows. Lives in a thread of its own, started by a queued call of readLog. The owner
// ends a read early through the thread's interruption request: the reader checks it before every line.
class LogReader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(int logFormat READ logFormat WRITE setLogFormat NOTIFY logFormatChanged)
    Q_PROPERTY(bool hasHeader READ hasHeader WRITE setHasHeader)
    Q_PROPERTY(QStringList logHeaders READ logHeaders WRITE setLogHeaders NOTIFY logHeadersChanged)

public:
    LogReader(const QString& filePath, int logFormat, bool hasHeader, QObject* parent = nullptr);

    QString filePath() const { return m_filePath; }
    int logFormat() const { return m_logFormat; }
    bool hasHeader() const { return m_hasHeader; }
    QStringList logHeaders() const { return m_logHeaders; }
    char delimiter() const { return m_delimiter; }

    // Bounds the rows handed on and not yet taken: the reader waits while `rows` are outstanding, so a reader far
    // faster than its receiver cannot queue a whole file in the receiver's event queue (memory, and one long
    // batch of queued calls that stalls the receiving thread). 0, the default, is no bound. With a bound the
    // receiver calls rowTaken() for every row it handled. Set before the read starts.
    void setMaxRowsInFlight(int rows) { m_maxInFlight = rows; }
    // Thread-safe.
    void rowTaken() { m_inFlight.fetch_sub(1, std::memory_order_release); }

signals:
    void filePathChanged(QString filePath);
    void logFormatChanged(int logFormat);
    void logHeadersChanged(QStringList logHeaders);
    void logRowReady(QStringList row);
    // The whole file was read and closed; not emitted after an open failure or an interrupted read.
    void readerFinished();
    void statusMessage(QString msg, bool isError);

public slots:
    void setFilePath(QString filePath);
    void setLogFormat(int logFormat);
    // False when the file could not be opened. An interrupted read returns true without readerFinished.
    bool readLog();
    void setHasHeader(bool hasHeader);

protected slots:
    void setLogHeaders(QStringList logHeaders);

private:
    QString m_filePath;
    int m_logFormat = 0;
    bool m_hasHeader = true;
    QStringList m_logHeaders;
    char m_delimiter = ',';
    int m_maxInFlight = 0;
    std::atomic<int> m_inFlight{0};
};

#endif // LOGREADER_H
