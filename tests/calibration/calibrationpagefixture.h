#ifndef CALIBRATIONPAGEFIXTURE_H
#define CALIBRATIONPAGEFIXTURE_H

// What the calibration page's tests share: the page with a status log beside it, simulated ESCs behind the
// process-wide manager, the start dialog answered as it opens, the page's commands as the simulated ESC
// received them, and the calibration log read back.
#include "calibrationwidget.h"
#include "escrig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Dravik;
class QAction;
class QFileDialog;
class QInputDialog;
class QLCDNumber;
class SimulatedEsc;

namespace calpage {

// The application as the program sets it up.
void prepareApplication();

// The page's commands as the simulated ESC received them, in order, from frame `from` on: "8:3:0" is command 8
// with the float parameters 3 and 0, "9" a start. Handshakes, mode switches and parameter look-ups are left out.
QStringList commands(const SimulatedEsc& sim, int from = 0);
int frameCount(const SimulatedEsc& sim);
// The last of those commands, empty while none has come: a QTRY_ on it may start before the first one arrives.
QString lastCommand(const SimulatedEsc& sim, int from = 0);
// The write of MAX_CURRENT with this value, as commands() shows it.
QString maxCurrentWrite(float value);
// The 22 commands that prepare the ESC for a run, in order.
QStringList preparationCommands();
// The motion commands alone (arm, start, duty, stop, disarm) and telemetry on and off.
QStringList motion(const QStringList& cmds);

// Answers the start dialog (or any modal input dialog) when it opens; `answer` decides. Counts the dialogs.
class DialogAnswer : public QObject
{
public:
    explicit DialogAnswer(std::function<void(QInputDialog*)> answer);

    int seen = 0;
    QString proposed;
    QString label;

private:
    void poll();

    std::function<void(QInputDialog*)> answer;
    QPointer<QInputDialog> current;
    QTimer timer;
};

// The lines of a text file, without the last empty one.
QStringList fileLines(const QString& path);
bool writeFile(const QString& path, const QByteArray& body);

// Acts on each file dialog that opens, once; keeps what the last one showed.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(std::function<void(QFileDialog*)> act);
    // Picks `path` (an existing file to open, or a name to save under); an empty path cancels.
    static std::function<void(QFileDialog*)> pick(const QString& path);

    int seen = 0;
    QString title;
    QString directory;
    QString proposedName;

private:
    std::function<void(QFileDialog*)> act;
    QPointer<QFileDialog> current;
    QTimer timer;
};

class Fixture : public testsupport::ManagedEscs
{
public:
    Fixture();
    ~Fixture();

    SimulatedEsc& addSim(const std::function<void(SimulatedEsc&)>& configure = {});
    // Connects the ESC on `sim` through the manager, optionally makes it active, and waits until its version and
    // its parameter ids are known, as they are once the connection panel has connected it.
    Dravik* connect(SimulatedEsc& sim, bool makeActive = true);

    QAction* action(const char* name) const;
    QLCDNumber* lcd(const char* name) const;
    template <typename T> T* find(const char* name) const { return page->findChild<T*>(QLatin1String(name)); }
    QString pane() const;
    // The value of the result line "name = value" in the pane as written; empty when there is none.
    QString paneValue(const QString& name) const;
    QString statusLog() const;
    int paneCount(const QString& line) const;

    // Clicks the start button as a user does; the dialogs are left to the caller.
    void pressStart();
    // Presses the start button and accepts the start dialog with `prefix` (the proposed one when empty), then
    // waits for the start's preparation to end. True when the run's worker was started.
    bool start(const QString& prefix = QString());
    // Waits for the outcome of a start whose press began with signalsSeen holding `seenBefore` entries: true once
    // its worker was started, false once it was given up or when it never got past its dialogs.
    bool startOutcome(int seenBefore, int timeoutMs = 30000) const;
    // Waits until the page has no run and no start in progress, and has reported the ESC's answers to the
    // stop and the MAX_CURRENT restore.
    bool waitIdle(int timeoutMs = 30000) const;
    // Waits until the worker has reported its start (the live gauges come on).
    bool waitRunning(int timeoutMs = 20000) const;
    bool isRunning() const;

    // "Use Existing Log" on `path`: true when exactly the log's file dialog opened. Does not wait for the end.
    bool useExistingLog(const QString& path);
    // The same, until the analysis has ended.
    bool analyse(const QString& path);
    // Writes a log into the folder() and analyses it.
    bool analyseNew(const QString& name, const QByteArray& body);

    QString folder() const { return dir.path(); }
    QStringList csvFiles() const;

    QTemporaryDir dir;
    QObject context;
    QWidget* statusHolder = nullptr;
    CalibrationWidget* page = nullptr;
    // The page's signals to the main window, in order: "starting:<id>", "start", "end".
    QStringList signalsSeen;
    QString lastProposed;
};

// The run options as the user sets them: type, Max. Current, Min. Duty and telemetry rate.
void setOptions(Fixture& b, int type, double maxCurrent, int minDuty, int rate);

} // namespace calpage

#endif // CALIBRATIONPAGEFIXTURE_H
