/*
 * Owns the ESC objects, each living in a thread of its own and keyed by an increasing id, and
 * relays every ESC's signals as manager signals that carry the ESC, after checking that the sender
 * is still managed. Operations that may wait with events flowing (connecting a link,
 * disconnecting, removing) count the ESC as busy through Busy; a removal asked for meanwhile is
 * put off until the count falls to zero, and a deferred deletion of the manager itself is put off
 * until no operation is under way. Each thread and its ESC end together: the thread finishing
 * disconnects and deletes the ESC, and the ESC's destruction quits and deletes the thread. One
 * instance is made on demand, owned by the application.
 */
#include "escmanager.h"

#include "guardedwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcManager, "kelmo.link.manager")

namespace {
// Milliseconds removeEsc() pauses through GuardedWait after disconnecting a connected ESC, before
// stopping its thread.
constexpr int removalSettleMs = 300;
// Cleared by the destructor, so instance() makes a fresh manager rather than returning a freed
// one.
EscManager* theInstance = nullptr;
} // namespace

// Counts an ESC as busy for the life of a call that may wait; guards on the same id add up, and
// the last one to end runs release(), which carries out a removal put off meanwhile.
class EscManager::Busy
{
public:
    Busy(EscManager* m, int id) : mgr(m), escId(id) { mgr->busyCount[escId]++; }
    ~Busy() { mgr->release(escId); }

private:
    EscManager* mgr;
    int escId;
};

EscManager::EscManager(QObject* parent) : QObject(parent) {}

EscManager::~EscManager()
{
    // Makes senderEsc() return null, so every relay slot that still runs does nothing.
    shuttingDown = true;
    if (theInstance == this)
        theInstance = nullptr;
    // Stop relaying first: nothing may reach this half-destroyed object.
    for (Dravik* esc : qAsConst(escs))
        esc->disconnect(this);
    for (auto it = escs.cbegin(); it != escs.cend(); ++it) {
        Dravik* esc = it.value();
        QThread* t = threadById.value(it.key());
        // Drain and stop the motor in the ESC's own thread while its event loop still runs.
        if (t && t->isRunning())
            QMetaObject::invokeMethod(esc, &Dravik::disconnectLink, Qt::BlockingQueuedConnection);
    }
    for (QThread* t : qAsConst(escThreads)) {
        QPointer<QThread> guard(t);
        t->quit();
        t->wait();
        // The ESC was deleted as its thread finished; its deferred release of the thread may never run now.
        delete guard.data();
    }
    escs.clear();
    escThreads.clear();
}

bool EscManager::event(QEvent* e)
{
    if (e->type() == QEvent::DeferredDelete && operationUnderWay()) {
        // The main window schedules this deletion as it goes, which a close can make happen inside the wait of a
        // disconnection or removal. Deleted there, the manager would end the ESC's thread, freeing the ESC object
        // under its own disconnection, and the operation would go on with both freed.
        deletionPutOff = true;
        // Swallowing the event leaves the deletion to operationEnded(), which asks for it again
        // once the last operation ends.
        return true;
    }
    return QObject::event(e);
}

void EscManager::operationEnded()
{
    // Runs after every release and removal; does nothing unless a deletion was put off and nothing
    // is still under way.
    if (!deletionPutOff || operationUnderWay())
        return;
    deletionPutOff = false;
    deleteLater();
}

EscManager* EscManager::instance()
{
    // Parented to the application object, so it is deleted along with it.
    if (!theInstance)
        theInstance = new EscManager(QCoreApplication::instance());
    return theInstance;
}

QList<Dravik*> EscManager::escList() const
{
    return escs.values();
}

Dravik* EscManager::getEsc(int id) const
{
    // Null for an unknown id, including 0.
    return escs.value(id, nullptr);
}

bool EscManager::isManaged(const QObject* esc) const
{
    if (!esc)
        return false;
    // Only addresses are compared, so this works for any object, even one already destroyed.
    for (Dravik* e : escs) {
        if (static_cast<const QObject*>(e) == esc)
            return true;
    }
    return false;
}

Dravik* EscManager::senderEsc() const
{
    if (shuttingDown)
        return nullptr;
    const QObject* s = sender();
    // Compared as plain objects before any cast: the sender may be gone or not an ESC at all.
    for (Dravik* e : escs) {
        if (static_cast<const QObject*>(e) == s)
            return e;
    }
    return nullptr;
}

void EscManager::release(int id)
{
    // Other guards on this id are still open, so the ESC stays busy.
    if (--busyCount[id] > 0)
        return;
    busyCount.remove(id);
    if (removalPending.remove(id)) {
        // Carried out once the caller that held the ESC has returned.
        QMetaObject::invokeMethod(
            this, [this, id] { removeEsc(getEsc(id)); }, Qt::QueuedConnection);
    }
    operationEnded();
}

Dravik* EscManager::addEsc()
{
    auto* thread = new QThread;
    auto* esc = new Dravik;

    // Ids come from a counter that only grows, so an id is never reused; 0 stands for no ESC in
    // connectEscLink() and activeEscChanged.
    lastId++;
    esc->setId(lastId);
    escs.insert(lastId, esc);
    escThreads.append(thread);
    threadById.insert(lastId, thread);

    // Moved before any connection is made and before the thread starts, so slots of the ESC run in
    // its thread.
    esc->moveToThread(thread);

    // Thread finishing disconnects and deletes the ESC; the ESC's destruction then quits and
    // deletes the thread.
    connect(thread, &QThread::finished, esc, &Dravik::disconnectLink);
    connect(thread, &QThread::finished, esc, &QObject::deleteLater);
    connect(esc, &QObject::destroyed, thread, &QThread::quit);
    connect(esc, &QObject::destroyed, thread, &QObject::deleteLater);

    connect(esc, &Dravik::nameChanged, this, &EscManager::escNameChanged);
    connect(esc, &Dravik::serialNumberChanged, this, &EscManager::escSerialNumberChanged);
    connect(esc, &Dravik::hwVerChanged, this, &EscManager::escHwVersionChanged);
    connect(esc, &Dravik::fwVerChanged, this, &EscManager::escFwVersionChanged);
    connect(esc, &Dravik::connectedChanged, this, &EscManager::escConnectionStatusChanged);
    connect(esc, &Dravik::aboutToDisconnect, this, &EscManager::onEscAboutToDisconnect);
    connect(esc, &Dravik::escCommReady, this, &EscManager::escCommReadyChanged);
    connect(esc, &Dravik::communicationError, this, &EscManager::escRaisedCommError);
    connect(esc, &Dravik::paramsLoaded, this, &EscManager::onEscParamsLoaded);
    connect(esc, &Dravik::paramSendResult, this, &EscManager::onEscParamSendResult);
    connect(esc, &Dravik::unsavedParamsChanged, this, &EscManager::onEscUnsavedParamsChanged);
    connect(esc, &Dravik::commandResponseReceived, this, &EscManager::onEscCommandResponseReceived);
    connect(esc, &Dravik::telemetryDataReady, this, &EscManager::onEscTelemetryDataReady);

    // Started only after every relay is connected, so nothing the ESC emits is lost.
    thread->start(QThread::InheritPriority);

    emit escAdded(esc);
    emit escListChanged(escList());
    return esc;
}

bool EscManager::connectEscLink(DravikSerialLink* link, int escId)
{
    // Id 0 makes a new ESC; any other id must name a managed one.
    Dravik* esc = escId == 0 ? addEsc() : getEsc(escId);
    if (!esc)
        return false;
    const int id = esc->getId();
    // Held through setLink() and connectLink(), so a removal asked for during their waits is put
    // off rather than freeing the ESC.
    Busy busy(this, id);
    // Releasing an earlier link waits with events flowing; look the ESC up again afterwards.
    esc->setLink(link);
    esc = getEsc(id);
    if (!esc)
        return false;
    esc->setIgnoreInput(false);
    return esc->connectLink();
}

bool EscManager::connectEscLink(DravikSerialLink* link)
{
    return connectEscLink(link, 0);
}

bool EscManager::connectEsc(Dravik* esc)
{
    // Refuses an unmanaged ESC, one without a link, and one already connected.
    if (!esc || !isManaged(esc) || !esc->getLink() || esc->isConnected())
        return false;
    return esc->connectLink();
}

bool EscManager::disconnectEsc(Dravik* esc)
{
    if (!esc || !isManaged(esc) || !esc->isConnected())
        return false;
    Busy busy(this, esc->getId());
    return esc->disconnectLink();
}

bool EscManager::disconnectEsc(int id)
{
    return disconnectEsc(getEsc(id));
}

void EscManager::removeEsc(Dravik* esc)
{
    if (!esc || !isManaged(esc))
        return;
    const int id = esc->getId();
    // A second removal of the same id while the first one is waiting is ignored.
    if (removing.contains(id))
        return;
    if (busyCount.value(id) > 0) {
        // Another operation is waiting on this ESC; removing it now would free the object under that wait.
        removalPending.insert(id);
        return;
    }
    removing.insert(id);

    // The pause lets events flow, so the ESC may be removed elsewhere meanwhile; hence the lookup
    // below.
    if (esc->isConnected()) {
        disconnectEsc(esc);
        GuardedWait::pause(removalSettleMs);
    }
    esc = getEsc(id);
    // Gone during the wait: only the bookkeeping is undone, and a put-off deletion of the manager
    // may now proceed.
    if (!esc) {
        removing.remove(id);
        operationEnded();
        return;
    }

    // Relays stop before the thread quits, so nothing from the dying ESC reaches the manager.
    esc->disconnect(this);

    if (activeEsc == esc) {
        activeEsc = nullptr;
        emit activeEscChanged(id, 0);
    }

    // Taken out of every container before the wait, so no lookup finds it while its thread ends
    // and deletes it.
    escs.remove(id);
    QThread* thread = threadById.take(id);
    escThreads.removeAll(thread);
    if (thread) {
        thread->quit();
        thread->wait();
    }
    removing.remove(id);
    // A removal asked for again while this one ran is already done.
    removalPending.remove(id);

    emit escRemoved(id);
    emit escListChanged(escList());
    operationEnded();
}

void EscManager::setActiveEsc(Dravik* esc)
{
    // An unmanaged ESC counts as none; the signal is emitted even when the active ESC does not
    // change, with 0 for none.
    if (esc && !isManaged(esc))
        esc = nullptr;
    const int oldId = activeEsc ? activeEsc->getId() : 0;
    const int newId = esc ? esc->getId() : 0;
    activeEsc = esc;
    emit activeEscChanged(oldId, newId);
}

void EscManager::escNameChanged(QString name)
{
    // Each relay ignores a sender that is no longer managed; a name change also re-sends the whole
    // list.
    if (Dravik* esc = senderEsc()) {
        emit escRenamed(esc, name);
        emit escListChanged(escList());
    }
}

void EscManager::escSerialNumberChanged(QString serNo)
{
    if (Dravik* esc = senderEsc())
        emit escSerialNoChanged(esc, serNo);
}

void EscManager::escHwVersionChanged()
{
    if (Dravik* esc = senderEsc())
        emit escVersionChanged(esc);
}

void EscManager::escFwVersionChanged()
{
    if (Dravik* esc = senderEsc())
        emit escVersionChanged(esc);
}

void EscManager::escConnectionStatusChanged(bool connected)
{
    if (Dravik* esc = senderEsc()) {
        emit escConnectionChanged(esc, connected);
        // A status change is relayed both as escConnectionChanged and as either escConnected or
        // escDisconnected.
        if (connected)
            emit escConnected(esc);
        else
            emit escDisconnected(esc);
    }
}

void EscManager::onEscAboutToDisconnect()
{
    if (Dravik* esc = senderEsc())
        emit escAboutToDisconnect(esc);
}

void EscManager::escCommReadyChanged(bool rdy)
{
    if (Dravik* esc = senderEsc())
        emit escCommReady(esc, rdy);
}

void EscManager::escRaisedCommError(QString escname, QString error)
{
    if (Dravik* esc = senderEsc())
        emit escCommError(esc, escname, error);
}

void EscManager::onEscParamsLoaded()
{
    if (Dravik* esc = senderEsc())
        emit escParamsLoaded(esc);
}

void EscManager::onEscParamSendResult(QString pName, int pId, bool ack)
{
    if (Dravik* esc = senderEsc())
        emit escParamSendResult(esc, pName, pId, ack);
}

void EscManager::onEscUnsavedParamsChanged(bool unsavedParams)
{
    if (Dravik* esc = senderEsc())
        emit escUnsavedParamsChanged(esc, unsavedParams);
}

void EscManager::onEscCommandResponseReceived(TxStateData txData)
{
    if (Dravik* esc = senderEsc())
        emit escCommandResponseReceived(esc, txData);
}

void EscManager::onEscTelemetryDataReady(QVector<float> dataArray)
{
    if (Dravik* esc = senderEsc())
        emit escTelemetryDataReady(esc, dataArray);
}
