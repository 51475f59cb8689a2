#ifndef ESCMANAGER_H
#define ESCMANAGER_H

#include "dravik.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

class QThread;

// The process-wide owner of every ESC object. Each ESC lives in a thread of its own; the manager lives in the
// GUI thread, relays every ESC's signals with the ESC as first argument, and knows which ESC is active.
class EscManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Dravik*> escList READ escList NOTIFY escListChanged)
    Q_PROPERTY(Dravik* activeEsc READ getActiveEsc WRITE setActiveEsc NOTIFY activeEscChanged)

public:
    explicit EscManager(QObject* parent = nullptr);
    ~EscManager() override;

    static EscManager* instance();

    QList<Dravik*> escList() const;
    Dravik* getEsc(int id) const;
    Dravik* getActiveEsc() const { return activeEsc.data(); }
    bool isManaged(const QObject* esc) const;

signals:
    void escAdded(Dravik* esc);
    void escRemoved(int id);
    void escListChanged(QList<Dravik*> escList);
    void escConnected(Dravik* esc);
    void escDisconnected(Dravik* esc);
    void escAboutToDisconnect(Dravik* esc);
    void escConnectionChanged(Dravik* esc, bool connected);
    void escCommReady(Dravik* esc, bool rdy);
    void activeEscChanged(int oldId, int newId);
    void escRenamed(Dravik* esc, QString newName);
    void escSerialNoChanged(Dravik* esc, QString serNo);
    void escCommError(Dravik* esc, QString escname, QString error);
    void escVersionChanged(Dravik* esc);
    void escParamsLoaded(Dravik* esc);
    void escParamSendResult(Dravik* esc, QString pName, int pId, bool ack);
    void escUnsavedParamsChanged(Dravik* esc, bool unsavedParams);
    void escCommandResponseReceived(Dravik* esc, TxStateData txData);
    void escTelemetryDataReady(Dravik* esc, QVector<float> dataArray);

public slots:
    Dravik* addEsc();
    bool connectEscLink(DravikSerialLink* link, int escId);
    bool connectEscLink(DravikSerialLink* link);
    bool connectEsc(Dravik* esc);
    bool disconnectEsc(Dravik* esc);
    bool disconnectEsc(int id);
    void removeEsc(Dravik* esc);
    void setActiveEsc(Dravik* esc);

protected:
    bool event(QEvent* e) override;

private slots:
    void escNameChanged(QString name);
    void escSerialNumberChanged(QString serNo);
    void escHwVersionChanged();
    void escFwVersionChanged();
    void escConnectionStatusChanged(bool connected);
    void onEscAboutToDisconnect();
    void escCommReadyChanged(bool rdy);
    void escRaisedCommError(QString escname, QString error);
    void onEscParamsLoaded();
    void onEscParamSendResult(QString pName, int pId, bool ack);
    void onEscUnsavedParamsChanged(bool unsavedParams);
    void onEscCommandResponseReceived(TxStateData txData);
    void onEscTelemetryDataReady(QVector<float> dataArray);

private:
    // The relays' sender, if it is still one of ours; null otherwise.
    Dravik* senderEsc() const;
    // Marks an ESC as in use by an operation that may wait with events flowing, so a removal requested
    // meanwhile is carried out only once that operation is done.
    class Busy;
    void release(int id);
    // A disconnection, removal or link hand-over that may still be inside a wait with events flowing.
    bool operationUnderWay() const { return !busyCount.isEmpty() || !removing.isEmpty(); }
    // Carries out a deletion that was put off while an operation was under way, once the last one is done.
    void operationEnded();

    QMap<int, Dravik*> escs;
    QList<QThread*> escThreads;
    QPointer<Dravik> activeEsc;
    int lastId = 0;

    QMap<int, QThread*> threadById;
    QHash<int, int> busyCount;
    QSet<int> removalPending;
    QSet<int> removing;
    bool shuttingDown = false;
    bool deletionPutOff = false;
};

#endif // ESCMANAGER_H
