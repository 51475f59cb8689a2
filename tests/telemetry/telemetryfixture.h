#ifndef TELEMETRYFIXTURE_H
#define TELEMETRYFIXTURE_H

// What the telemetry page's tests share: the page's status lines as it logs them, the prefix dialog answered as
// it opens, the page's controls by object name, simulated ESCs behind the process-wide manager, and the page's
// commands as the simulated ESC received them.
#include "escrig.h"
#include "telemetrywidget.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class DataGrapherWidget;
class Dravik;
class FolderSelectorWidget;
class QAction;
class QInputDialog;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QwtPlotCurve;
class SimulatedEsc;

namespace telemetryfixture {

// The application as the program sets it up, and the page's status lines recorded from then on.
void prepareApplication();

struct LogLine {
    QString level;
    QString text;
};

QList<LogLine> lines();
void clearLog();
int lineCount(const QString& text);
int linesStartingWith(const QString& prefix);
// Every line at this level, in order.
QStringList linesAt(const QString& level);
// Frames the link gave up on because the line fell silent in the middle of them.
int abandonedFrames();

// The page's commands (arm, disarm, duty, RPM, start, stop, rate, value request) as the simulated ESC received
// them, in order: "14:0:1" is command 14 with the float parameters 0 and 1, "9" a start.
QStringList pageCommands(const SimulatedEsc& sim, int from = 0);
int frameCount(const SimulatedEsc& sim);
// The 15 value requests and the rate command that turning telemetry on sends.
QStringList telemetryOnCommands(int rate);

// Answers the prefix dialog when it opens: the proposed prefix is kept in `proposed`, `answer` decides.
class PrefixAnswer : public QObject
{
public:
    explicit PrefixAnswer(std::function<void(QInputDialog*)> answer);

    QString proposed;
    bool seen = false;

private:
    void poll();

    std::function<void(QInputDialog*)> answer;
    QTimer timer;
};

class Fixture : public testsupport::ManagedEscs
{
public:
    Fixture();
    ~Fixture();

    // Connects the ESC on `sim` through the manager, optionally makes it active, and waits until it is ready
    // and, unless told otherwise, until its version is known (as the connection panel asks for it).
    Dravik* connect(SimulatedEsc& sim, bool makeActive = true, bool askVersion = true);
    void select(Dravik* esc);

    QAction* action(const char* name) const;
    QToolButton* button(const char* name) const;
    QSpinBox* spin(const char* name) const;
    QRadioButton* radio(const char* name) const;
    DataGrapherWidget* grapher() const;
    FolderSelectorWidget* folderSelector() const;
    // The curve of one value of an ESC's data set; its data size is the number of samples graphed while the
    // time span covers them all.
    QwtPlotCurve* curve(int escId, const QString& valueName) const;

    // The user's steps, each waiting for the ESC's answer as the page shows it.
    bool telemetryOn(int rate = 10);
    bool telemetryOff();
    bool arm();
    bool runAtDuty(int duty);
    bool runAtRpm(int rpm);
    bool stop();
    // Starts a log with this prefix (the proposed one when empty) and waits until the page shows it running.
    bool startLog(const QString& prefix = QString(), QString* proposed = nullptr);
    bool stopLog();

    QObject context;
    TelemetryWidget* page = nullptr;
};

} // namespace telemetryfixture

#endif // TELEMETRYFIXTURE_H
