#ifndef CALIBRATIONWIDGET_H
#define CALIBRATIONWIDGET_H

#include "calibrationanalysis.h"
#include "draviktypes.h"
#include "guardedwait.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <QWidget>

#include <qwt_symbol.h>

#include <functional>
#include <memory>

class CalibrationEscHold;
class CommandConfirmation;
class CalibrationWorker;
class DataLogger;
class Dravik;
class EscManager;
class FolderSelectorWidget;
class LogReader;
class QEvent;
class QLCDNumber;
class QThread;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotItem;

namespace Ui {
class CalibrationWidget;
}

// The calibration page (stack index 1): options, gauges and the Status pane, and the control of one run on the
// active ESC. A run: confirm, open the calibration log, prepare the ESC (MAX_CURRENT 0, telemetry slots), start
// the worker in a thread of its own, log the ESC's telemetry while the worker says so, watch for errors and a
// motor that stops, then stop everything and give the ESC its MAX_CURRENT back.
//
// GUI thread. The logger and the worker each live in a thread of their own and are reached by queued signals;
// the one exception is the peak current, handed to the worker by a direct call. The start waits for the ESC's
// replies with events flowing, from a call of its own after the press; a press of the start action before or
// during that wait aborts the preparation.
class CalibrationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CalibrationWidget(QWidget* parent = nullptr);
    ~CalibrationWidget() override;

    // Monotonic time in nanoseconds, used for the log's time stamps and the not-running watch. Tests put a
    // clock of their own here; by default it is the system's monotonic clock.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    // For tests and the demo only: the workers of later runs divide every wait by `scale` (1 is real time,
    // which the program always uses).
    static void setWorkerTimeScale(double scale);

public slots:
    // Analyses a calibration log: `logFile`, or the field logFile when empty. A running analysis is ended first.
    void parseLog(QString logFile = QString());

signals:
    // A run's worker starts; calibration mode is already on from escCalibrationStarting.
    void startCalibration();
    // The first step of every stop, also when a start is given up during its preparation.
    void endCalibration();
    // The preparation of a run on this ESC begins: calibration mode on, and whoever shows this ESC's telemetry
    // lets go of it, as the run reprograms its telemetry slots.
    void escCalibrationStarting(int escId);
    // Fitted results to show in the parameter editor; src is always 2.
    void configParamsChanged(QMap<QString, float> p, int src);
    // Follows configParamsChanged for the same request: the editor writes what it now shows.
    void saveParams();
    // Never emitted.
    void peakAmpsChanged(float pkAmps);
    // To the run's logger; id is the logger's id, which is the ESC's.
    void startLogFile(int id);
    void stopLogFile(int id);
    void logDataReady(int id, QVariantList varlist);
    // Starts the current log reader.
    void readLog();

protected:
    void changeEvent(QEvent* e) override;

private slots:
    // Run control.
    void toggleCalibration(bool on);
    void on_actionCalibration_triggered(bool checked);
    void calAbort();
    bool checkCurrentEsc();
    void handleEscError();
    void onEscCommError(QString escname, QString error);
    void onEscCommandResponse(TxStateData txData);
    void onEscParamsListRead(uint16_t seqId, bool ok, ParamMap values);
    void onEscAboutToDisconnect();
    void onEscTelemetryDataReady(QVector<float> dataArray);
    void onCalStarted();
    void onCalStopping();
    void onCalFinished(bool complete);
    void onCalStopQueued(int stopSeqId, int disarmSeqId);
    void onCalMessage(QString msg, bool isError);
    void setLogEnable(bool en);
    void resetMaxAmps();
    void logStepBreak();
    bool startLogging(QString fname);
    void stopLogging();
    void deleteLogger();
    void onLogStarted(int id, QString filePath);
    void onLogClosed(int id, QString filePath);
    void onLoggerError(QString err);
    void onLoggerMessage(QString msg);

    // The analysis of a log.
    void on_actionCalculateFromFile_triggered();
    void onLogRowReady(QStringList logRecord);
    void onLogReaderFinished();
    void onLogReaderStatus(QString msg, bool isError);
    void deleteLogReader();

    // The results and what acts on them.
    void onLegendChecked(const QVariant& itemInfo, bool on, int index);
    void setLegendChecked(QwtPlotItem* plotItem, bool on);
    void on_btn_saveToEsc_clicked();
    void on_btn_saveToFile_clicked();
    void on_btn_saveGraph_clicked();

    // Page state.
    void printStatus(QString msg);
    void toggleUiState(bool active);
    void toggleLiveGauges(bool on);
    void resetGauges(bool pk = true);
    void resetPkGauges();
    int setPrecision(float val);
    int getCalibrationType();
    void on_actionCalibration_toggled(bool checked);
    void on_calType_currentIndexChanged(int index);
    void onEscParamsLoaded(Dravik* esc);
    void onActiveEscChanged(int oldId, int newId);
    void onEscRemoved(int id);

private:
    enum class LogState { None, Starting, Open, Failed };
    enum class Preparation { Ready, GaveUp, NotHere };
    enum class ListRead { None, Waiting, Read, Failed };

    // What a run started with; the option widgets may change meanwhile (a language change reloads them).
    struct RunOptions {
        int calType = 0;
        float maxCurrent = 20.0f;
        int minDuty = 4;
        int telemRate = 500;
    };

    void startRun();
    void stopRun();
    // The checks and dialogs before a start: the run's options and the log's path, or false to give up.
    bool confirmRun(const QPointer<Dravik>& target, RunOptions* opts, QString* path);
    // The start is decided: locks the run's ESC, its options and the other pages at once.
    void lockForRun(const QPointer<Dravik>& target, const RunOptions& opts);
    // The rest of a start, queued by the press: the preparation, then the worker, or the preparation undone.
    void prepareAndStart(const QString& path);
    // Opens the log and prepares the ESC, waiting with events flowing.
    Preparation prepareRun(const QString& path);
    void startWorker();

    void loadSettings();
    void writeSettings();
    void status(const QString& text, const QString& level);
    qint64 nowNs() const;
    // The time stamp of a log row: microseconds since the run started.
    qint64 logStamp() const;
    // The value of MAX_CURRENT worth keeping: read, finite and not 0; otherwise the largest float.
    static bool usableMaxCurrent(const Dravik* esc, float* value);
    void showDecimal(QLCDNumber* lcd, float value);
    void setPeakStatus(const QString& status);
    void updateGauges(int rpm, float volts, float amps);
    void toggleOptions(bool enabled);
    // Gives the ESC its MAX_CURRENT back, once per change, and holds on to the ESC until its answer decides.
    void restoreMaxCurrent();
    // The page is about to go: for each restore not yet decided, the duty steps queued ahead of it are dropped, so
    // that the stop, the disarm and the restore reach the ESC before its link closes.
    void clearWayForRestores();
    // The run's ESC is about to go, or the page is: takes the ESC away from the worker and queues telemetry off,
    // stop, disarm and the MAX_CURRENT restore on it at once, while the ESC object still sends what it holds.
    void stopAtOnce();
    // "Stopped." once the ESC has acknowledged the stop and the disarm; a warning otherwise.
    void reportStop(bool confirmed);
    // Follows commands of this run whose outcome the pane reports.
    CommandConfirmation* confirmation(const std::function<void(bool)>& report);
    // The run's own log is analysed once every report of its stop is in the pane: the results come last.
    void analyseWhenSettled();
    // After an abort no duty step of the sweep that is still queued may reach the motor.
    void endDutySteps();
    // Reads the ESC's parameter list afresh for the MAX_CURRENT to restore; `listed` tells whether the ESC has
    // the parameter at all.
    Preparation readMaxCurrent(Dravik* e, bool* listed);
    // The preparation of a start gave up: undo what it did, in reverse.
    void unwindStart();
    // Ends the worker's thread: asks the worker to stop and waits for its stop sequence.
    void finishWorker();
    // Closes the run's log, and removes the file when it holds no data row.
    void finishLog();
    // A message that ends the analysis when it is an error.
    void readerStatus(const QString& msg, bool isError);

    // The plot of valid results: the common part, then the type's curves.
    void showResults(const CalibrationResults& res);
    void resultsCommon(const QString& title, const QString& plabel);
    void graphR2V(const Eigen::MatrixXd& result);
    void graphCL(const Eigen::MatrixXd& result);
    QwtPlotCurve* newScatterCurve(const QString& title, const QColor& color, int w = 1, int h = 1,
                                  QwtSymbol::Style style = QwtSymbol::Cross, bool aa = false);
    // Hides "Sampled A" when the currents would squash the volts, and checks the legend items of what is shown.
    void setCurveVisibility(QwtPlotCurve* sampledA, QwtPlotCurve* sampledV, QwtPlotCurve* calculatedV);
    // The result lines of the Status pane as the user sees them: the text after the first "Results:" line
    // break, split at line breaks. False when the pane holds no such line.
    bool resultLines(QStringList* lines) const;
    // Asks where to save the graph and in which format; empty when the user gave up. Waits with events flowing.
    QString askGraphFile(QString* format);
    // Renders the plot into the file and says in the status log how that went.
    void writeGraph(QwtPlot* plot, const QString& path, const QString& format);

    std::unique_ptr<Ui::CalibrationWidget> ui;
    EscManager* escMgr = nullptr;
    FolderSelectorWidget* folderSelector = nullptr;
    Clock clock;

    QPointer<Dravik> esc;
    DataLogger* logger = nullptr;
    QThread* logThread = nullptr;
    QPointer<CalibrationWorker> worker;
    std::shared_ptr<CalibrationEscHold> escHold;
    QThread* workerThread = nullptr;
    // The run whose worker reports are taken; 0 when none.
    int currentRun = 0;
    int runSerial = 0;

    // The log of the results shown, or of the last run.
    QString logFile;
    // The log this run opened; empty until its logger reports the file open. The only file a run may delete.
    QString runOwnLog;
    CalibrationAnalysis analysis;
    CalibrationResults results;
    // The plot of the results shown; null when none.
    QwtPlot* resultsPlot = nullptr;
    LogReader* logReader = nullptr;
    QThread* readerThread = nullptr;
    float savedMaxCurrent = 20.0f;
    float peakAmps = 0;
    // The largest current handed to the worker since its last reset of the peak.
    float sentPeakAmps = 0;
    int maxRpm = 0;
    int pendingCmds = 0;
    qint64 logStartNs = -1;
    qint64 notRunningSinceNs = -1;
    bool running = false;
    bool escError = false;
    bool aborted = false;
    bool stopping = false;
    bool logEnable = true;
    bool fromFile = false;

    RunOptions run;
    // From the start dialog to the worker's start; preparing from the press that decided the start, while its
    // call is still on its way too. The preparation is given up when prepAborted is set.
    bool starting = false;
    bool preparing = false;
    bool prepAborted = false;
    GuardedWait::Gate startGate;
    LogState logState = LogState::None;
    QString runLogPath;
    qint64 loggedRows = 0;
    // MAX_CURRENT was set to 0 on the run's ESC and is still to be given back.
    bool maxCurrentChanged = false;
    // The fresh read of MAX_CURRENT at the start: the list command's id, how it went and what it listed.
    uint16_t listSeqId = 0;
    ListRead listRead = ListRead::None;
    ParamMap listValues;
    // The preparation's own commands still to be answered; pendingCmds counts them.
    QSet<uint16_t> prepSeqIds;
    // The stop and restore reports of this run.
    QList<QPointer<CommandConfirmation>> runConfirmations;
    // MAX_CURRENT restores queued and not decided yet, each with its ESC; they may outlast the run that sent them.
    struct RestoreDue {
        QPointer<Dravik> esc;
        QPointer<CommandConfirmation> follower;
    };
    QList<RestoreDue> restoresDue;
    // The run's log, to be analysed with the run's type once the reports are in; empty when none is due.
    QString analysisDue;
    int analysisDueType = 0;
    // The page has queued the run's stop itself; the worker's own stop, if any, is not followed.
    bool stopTakenOver = false;
    // The worker's stop and disarm, followed from its calStopping on: their ids come after they were queued.
    QPointer<CommandConfirmation> workerStop;
    // The worker reported its start: the run's log is then kept or removed only by the rule of its end.
    bool workerStarted = false;
    // The type to analyse the log with: the run's own for its log, -1 for the combo box's.
    int analysisType = -1;
    bool destroying = false;
};

#endif // CALIBRATIONWIDGET_H
