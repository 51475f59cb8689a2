#ifndef COMMANDCONFIRMATION_H
#define COMMANDCONFIRMATION_H

#include "draviktypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class Dravik;

// Follows a few commands queued on one ESC, by their sequence ids, until the ESC's answers tell whether they
// were carried out, and reports that once. Confirmed: every one was acknowledged. Not confirmed: one was refused,
// or the ESC object can no longer deliver them: it reports a communication error (how it drops commands, one at
// its retry limit or its whole queue), its link closes, or the object goes. Decided on those events alone, so a
// slow link is waited for as long as it takes; the answers may well come after the run that sent the commands.
//
// A signal reaches only the connections that existed when it was emitted, and an ESC may answer a command
// before its id is known here (always so for commands queued from another thread). So a follower is opened
// before the commands are queued, and keeps the answers it sees until it learns the ids (expect).
//
// GUI thread. Deletes itself once it has reported; a parent going first takes it along, unreported.
class CommandConfirmation : public QObject
{
    Q_OBJECT

public:
    using Report = std::function<void(bool confirmed)>;

    // Starts watching `esc` for commands whose ids come later.
    static CommandConfirmation* open(Dravik* esc, QObject* parent, Report report);

    // The ids to follow, once; an id of 0 (a command that was never queued) is not confirmed. The answers seen
    // since open() count, and so does a loss seen since open() or the last forgetLosses(). `report` may run
    // before this returns.
    void expect(const QList<uint16_t>& seqIds);
    // A loss seen so far (an error that made the run stop, say) concerns commands queued before the ones to be
    // followed.
    void forgetLosses() { lost = false; }
    bool expecting() const { return idsKnown; }
    // Reported, given up or cancelled: nothing more comes from it.
    bool isDecided() const { return decided; }
    // The commands were never queued: not confirmed, if nothing was decided yet.
    void giveUp();
    // Goes without a report.
    void cancel();

private:
    CommandConfirmation(QObject* parent, Report report);
    QPointer<Dravik> esc;
    void onResponse(const TxStateData& txData);
    void onLoss();
    void decide(bool confirmed);

    QSet<uint16_t> pending;
    // Before the ids are known: the answers seen, and whether the ESC could no longer deliver.
    QHash<uint16_t, uint8_t> seen;
    QList<uint16_t> seenOrder;
    bool lost = false;
    bool idsKnown = false;
    Report report;
    bool decided = false;
};

#endif // COMMANDCONFIRMATION_H
