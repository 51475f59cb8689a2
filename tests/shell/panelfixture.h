#ifndef PANELFIXTURE_H
#define PANELFIXTURE_H

// What the connection panel's tests share: a panel with its status log recorded, the simulated ESCs and
// ports a test makes, and connecting as the user does.
#include "connectionwidget.h"
#include "simulatedesc.h"
#include "statuswidget.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStringList>

#include <memory>
#include <vector>

// A port name no other test process uses.
QString newPortName();

// Everything is removed in an order that leaves nothing behind: the panel first, then the process-wide
// manager's ESCs, then the simulators and ports.
class PanelFixture
{
public:
    PanelFixture();
    ~PanelFixture();
    PanelFixture(const PanelFixture&) = delete;
    PanelFixture& operator=(const PanelFixture&) = delete;

    // A new panel, and the log recorded afresh from it on.
    void make();
    Ui_ConnectionWidget* ui() const { return panel->form(); }

    SimulatedEsc* startSim(bool silent = false);
    QString addPort(const QString& friendly = QString(), QString name = QString());

    QStringList log_() const;
    bool logged(const QString& line) const { return log_().contains(line); }
    int count(const QString& line) const { return log_().count(line); }

    // Connects through the panel as the user does and waits for the status log's verdict.
    Dravik* connectTo(const QString& port);

    // Shows the panel as the active window, so its tool buttons take clicks and its actions their shortcuts.
    bool showActive();
    // Presses `action` as a user does: a click on the panel's tool button for it, or its shortcut.
    void press(QAction* action, bool byShortcut = false);

    std::vector<std::unique_ptr<SimulatedEsc>> sims;
    QStringList virtualPorts;
    std::unique_ptr<ConnectionWidget> panel;
    QPointer<StatusWidget> log;
    std::unique_ptr<QSignalSpy> lines;
};

#endif // PANELFIXTURE_H
