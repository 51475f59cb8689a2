#ifndef DATALOGGER_H
#define DATALOGGER_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QFile;

// Writes one delimited log file: a header line, then one line per row. Lives in a worker thread that its owner
// makes; the owner reaches startLog, closeLogFile and writeData through queued signals carrying an id, and a
// logger acts only on its own id, so one owner can drive the loggers of several ESCs with the same signals.
class DataLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(int logFormat READ logFormat WRITE setLogFormat NOTIFY logFormatChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QStringList headers READ headers WRITE setHeaders NOTIFY headersChanged)

public:
    DataLogger(int id, int logFormat, const QString& filePath, QObject* parent = nullptr);
    ~DataLogger() override;

    int id() const { return m_id; }
    int logFormat() const { return m_logFormat; }
    QString filePath() const { return m_filePath; }
    QStringList headers() const { return m_headers; }

    // Stores in *outFileName the first of base + ext, base-1 + ext, ..., base-9999 + ext that does not exist in
    // folder; returns an empty string then, else an error text. Reserves nothing.
    static QString getUniqueFileName(QString* outFileName, const QString& folder, const QString& baseName,
                                     const QString& extension);

public slots:
    void setId(int id);
    void setLogFormat(int logFormat);
    void setFilePath(QString filePath);
    void setHeaders(QStringList headers);
    void writeHeaders();
    void startLog(int id);
    void closeLogFile(int id);
    void writeData(int id, QVariantList dataVals);

signals:
    void idChanged(int id);
    void logFormatChanged(int logFormat);
    void filePathChanged(QString filePath);
    void headersChanged(QStringList headers);
    void loggerError(QString err);
    void loggerMessage(QString msg);
    void logStarted(int id, QString filePath);
    void logClosed(int id, QString filePath);

private:
    int m_id;
    int m_logFormat = 0;
    QString m_filePath;
    QStringList m_headers;
    QChar m_separator;
    QFile* m_logFile = nullptr;
};

#endif // DATALOGGER_H
