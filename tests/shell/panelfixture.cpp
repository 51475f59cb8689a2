/*
 * Builds the connection panel's test rig and tears it down. A fresh ConnectionWidget has its
 * status log lines captured by a signal spy. Simulated ESCs and virtual ports are registered with
 * the port enumerator and tracked so they can be undone. Helpers connect and press actions the way
 * a user would. Teardown runs in order: panel, then every Dravik left in the process-wide manager,
 * then simulators, then virtual ports, then deferred deletions are flushed.
 */
#include "panelfixture.h"

#include "escmanager.h"
#include "escrig.h"
#include "portenumerator.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <QtTest>

namespace {
// Combined with the process id this keeps names unique: for example, pid 4120 on its third call
// gives /dev/kelmo-tst-4120-3.
int portCounter = 0;
}

QString newPortName()
{
    return QStringLiteral("/dev/kelmo-tst-%1-%2").arg(QCoreApplication::applicationPid()).arg(++portCounter);
}

PanelFixture::PanelFixture()
{
    make();
}

PanelFixture::~PanelFixture()
{
    panel.reset();
    EscManager* mgr = EscManager::instance();
    // The loop runs over a copy of the list, so each removeEsc can change the manager's own list
    // without disturbing it.
    const QList<Dravik*> escs = mgr->escList();
    for (Dravik* e : escs)
        mgr->removeEsc(e);
    sims.clear();
    for (const QString& p : qAsConst(virtualPorts))
        PortEnumerator::removeVirtualPort(p);
    testsupport::flushDeferredDeletes();
}

void PanelFixture::make()
{
    panel.reset(new ConnectionWidget);
    log = StatusWidget::instance();
    // The spy is remade with every panel, so log_() only holds lines emitted since the latest
    // make().
    lines.reset(new QSignalSpy(log.data(), &StatusWidget::textChanged));
}

SimulatedEsc* PanelFixture::startSim(bool silent)
{
    sims.emplace_back(new SimulatedEsc);
    SimulatedEsc* s = sims.back().get();
    s->setSilent(silent);
    // A simulator that fails to start stays in sims, so the fixture still destroys it; the caller
    // only sees null.
    if (!s->start())
        return nullptr;
    return s;
}

QString PanelFixture::addPort(const QString& friendly, QString name)
{
    if (name.isEmpty())
        name = newPortName();
    PortEnumerator::addVirtualPort(PortInfo{name, friendly, 0, 0});
    // A name added twice is tracked once, so the destructor removes each virtual port once.
    if (!virtualPorts.contains(name))
        virtualPorts << name;
    return name;
}

QStringList PanelFixture::log_() const
{
    QStringList out;
    for (const QList<QVariant>& args : qAsConst(*lines))
        out << args.at(0).toString();
    return out;
}

Dravik* PanelFixture::connectTo(const QString& port)
{
    panel->setPortName(port);
    ui()->actionConnect->trigger();
    Dravik* esc = panel->getCurrentEsc();
    if (!esc)
        return nullptr;
    const QString done = QStringLiteral("CONNECTED: ") + esc->getName();
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms for up to 15 s; null comes back when the panel made no ESC or the
    // CONNECTED line never came.
    while (t.elapsed() < 15000 && !logged(done))
        QTest::qWait(20);
    return logged(done) ? esc : nullptr;
}

bool PanelFixture::showActive()
{
    panel->show();
    panel->activateWindow();
    return QTest::qWaitForWindowActive(panel.get());
}

void PanelFixture::press(QAction* action, bool byShortcut)
{
    if (byShortcut) {
        QTest::keySequence(panel.get(), action->shortcut());
        return;
    }
    const QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
    for (QToolButton* b : buttons) {
        if (b->defaultAction() == action && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    // Reached only when no visible tool button carries the action; hidden buttons are skipped so
    // the click lands on something shown.
    QFAIL("no button shown for the action");
}
