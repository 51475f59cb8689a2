#ifndef TELEMETRYWIDGET_H
#define TELEMETRYWIDGET_H

#include "draviktypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include <memory>

class DataGrapherWidget;
class DataLogger;
class Dravik;
class EscManager;
class FolderSelectorWidget;
class QEvent;
class QThread;

namespace Ui {
class TelemetryWidget;
}

// What the page shows for one ESC, kept while another ESC is shown.
struct TelemetryUiState {
    bool telemetryOn = false;
    bool armed = false;
    bool running = false;
    bool logging = false;
    int telemFreq = 0;
    int runRpm = 0;
    int runDuty = 0;
    int runType = 0; // 0 at a duty, 1 at an RPM
    QString logFile;
};

// The telemetry page (stack index 2): telemetry, arming and running the motor of the active ESC, supervision of
// a running motor from its telemetry, the data grapher, and a CSV log per ESC written in a thread of its own.
class TelemetryWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TelemetryWidget(QWidget* parent = nullptr);
    ~TelemetryWidget() override;

signals:
    void startLogFile(int id);
    void stopLogFile(int id);
    void logDataReady(int id, QVariantList varlist);

public slots:
    // A calibration run is about to reprogram this ESC's telemetry slots: its telemetry counts as off here and
    // its log closes, so neither the graph nor the CSV takes the run's rows for this page's values.
    void onEscCalibrationStarting(int escId);

protected:
    void changeEvent(QEvent* e) override;

private slots:
    void toggleTelemetry(bool on);
    void onEscTelemetryDataReady(Dravik* esc, QVector<float> dataArray);
    void onActiveEscChanged(int oldId, int newId);
    void onEscAdded(Dravik* esc);
    void onEscRemoved(int id);
    void onEscCommandResponse(Dravik* esc, TxStateData txData);
    void onEscCommError(Dravik* esc, QString escname, QString error);
    void onEscAboutToDisconnect(Dravik* esc);
    void restoreUiState(int id);
    void saveUiState(int id);
    void startLogging();
    void endLogging(DataLogger* logger);
    void stopLogging();
    void onLogStarted(int id, QString filePath);
    void onLogClosed(int id, QString filePath);
    void onLoggerError(QString err);
    void onLoggerMessage(QString msg);
    void on_actionTelemetry_triggered(bool checked);
    void on_actionLogging_triggered(bool checked);
    void on_actionArm_triggered(bool checked);
    void on_actionRun_triggered(bool checked);
    void on_telemFreq_valueChanged(int arg1);
    void on_runDuty_valueChanged(int arg1);
    void on_runRpm_valueChanged(int arg1);
    void on_actionTelemetry_toggled(bool checked);
    void on_actionArm_toggled(bool checked);
    void on_actionRun_toggled(bool checked);
    void on_actionLogging_toggled(bool checked);

private:
    bool checkEscConnection();
    bool checkFF1Term();
    QString escName(int id) const;
    void readSettings();
    void writeSettings();

    void status(const QString& text, const QString& level);
    bool isActiveEsc(const Dravik* esc) const;
    bool isActiveId(int id) const;
    // Refuses, with the allowed range, an RPM the ESC object would not send.
    bool checkRpmRange(const Dravik* esc, int rpm);
    // The buttons' texts from their actions' states; the buttons take their action's text on every change.
    void applyActionTexts();
    // The logger that sent the current signal, if it is still one of ours; null otherwise.
    DataLogger* senderLogger() const;
    void requestLogStop(int id);
    // Telemetry off for this ESC as on a communication error, its log closed; false when it was not on.
    bool endTelemetry(Dravik* esc);
    // Ends a logger's thread and forgets it, without waiting for a close report.
    void finishLogger(int id);

    std::unique_ptr<Ui::TelemetryWidget> ui;
    DataGrapherWidget* grapher = nullptr;
    // Guarded: the destructor still reaches it.
    QPointer<EscManager> escMgr;
    FolderSelectorWidget* folderSelector = nullptr;
    QMap<int, TelemetryUiState> uiStates;
    QString logFile;
    QMap<int, DataLogger*> loggers;
    QList<QThread*> logThreads;
    QElapsedTimer runCheckTimer;
    // The user's last arm request for these ESCs was a disarm, their last run request a stop.
    QSet<int> disarmRequested;
    QSet<int> stopRequested;
    // ESCs whose start from this page awaits its answer.
    QSet<int> startsAwaited;
    // Loggers that reported their file open, and those asked to close: rows are no longer sent to the latter.
    QSet<int> startedLogs;
    QSet<int> closingLogs;
};

#endif // TELEMETRYWIDGET_H
