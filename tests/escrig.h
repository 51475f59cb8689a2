#ifndef ESCRIG_H
#define ESCRIG_H

#include "dravik.h"
#include "dravikseriallink.h"
#include "simulatedesc.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

class EscManager;

namespace testsupport {

// Collects an ESC object's signals in the test's thread, in the order they were emitted.
class EscRecorder : public QObject
{
    Q_OBJECT

public:
    explicit EscRecorder(Dravik* esc);

    QStringList events;
    QList<TxStateData> responses;
    QList<QVector<float>> rows;
    QStringList errors;

    int count(const QString& event) const { return events.count(event); }
    bool has(const QString& event) const { return events.contains(event); }
    // Responses to commands of one type and id, in arrival order.
    QList<TxStateData> responsesTo(int type, int cmd) const;
    void clear();
};

// A simulated ESC on its pseudo-terminal, and an ESC object in a thread of its own with a link to it: the
// way the program runs them.
class EscRig
{
public:
    explicit EscRig(SimulatedEsc* configuredSim = nullptr);
    ~EscRig();

    SimulatedEsc& sim() { return *simulator; }
    Dravik* esc() const { return escObject; }
    DravikSerialLink* link() const { return linkObject; }
    EscRecorder& rec() { return *recorder; }

    // Connects and waits for the handshake to end, one way or the other. True when the ESC is ready.
    bool connectAndWaitReady(int timeoutMs = 8000);
    // Runs a call on the ESC object's own thread and returns its result.
    template <typename F> auto inEscThread(F f)
    {
        decltype(f()) result{};
        QMetaObject::invokeMethod(
            escObject, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }

private:
    std::unique_ptr<SimulatedEsc> owned;
    SimulatedEsc* simulator;
    QThread thread;
    Dravik* escObject = nullptr;
    DravikSerialLink* linkObject = nullptr;
    std::unique_ptr<EscRecorder> recorder;
};

// Simulated ESCs connected through the process-wide ESC manager, the way the connection panel connects them: a
// ready ESC is asked for its version (and, when told, its parameter list), as the panel, which the program
// creates before the pages, does. What a page fixture builds its ESCs on; the page itself is the fixture's.
class ManagedEscs
{
public:
    enum class Ask { Version, VersionAndParams };
    explicit ManagedEscs(Ask ask = Ask::Version);
    // Removes what is still connected, stops the simulators and lets the deferred deletions run.
    ~ManagedEscs();

    SimulatedEsc& addSim(const std::function<void(SimulatedEsc&)>& configure = {});
    // Starts `sim` unless it is serving and connects it through the manager; makes it active when told. The ESC
    // object, or null when the simulator or the link would not start. Waits for nothing.
    Dravik* openEsc(SimulatedEsc& sim, bool makeActive);
    // Whether ESCs that become ready from now on are asked for their version.
    void setAskVersion(bool ask) { askVersion = ask; }
    // Lets every simulator answer plainly again, so that removing its ESC does not wait out time-outs.
    void unmuteSims();
    void removeEscs();
    void stopSims();

    std::vector<std::unique_ptr<SimulatedEsc>> sims;
    QList<QPointer<Dravik>> escs;

private:
    QObject panel;
    bool askVersion = true;
};

// Lets deferred deletions posted to the test's thread run, so nothing is reported as leaked.
void flushDeferredDeletes();

// Waits until `esc` has no command in flight and the ESC has refused the id look-up of each name of `refused`.
// True when it came to that. A parameter list still to be asked for by a notice on its way starts the look-ups
// again; that is waited for too.
bool waitForIdLookUps(Dravik* esc, const QStringList& refused, int timeoutMs = 30000);

} // namespace testsupport

#endif // ESCRIG_H
