#include "commandconfirmation.h"

#include "dravik.h"
#include "escmanager.h"

// The name by which a test waits until every outcome is known.
static const char* const ObjectName = "commandConfirmation";

namespace {
// Answers kept before the ids are known: a whole spin-down's, with room to spare.
constexpr int SeenLimit = 256;
} // namespace

CommandConfirmation* CommandConfirmation::open(Dravik* esc, QObject* parent, Report report)
{
    auto* c = new CommandConfirmation(parent, std::move(report));
    c->esc = esc;
    if (!esc) {
        c->lost = true;
        return c;
    }
    // Connected before the state is looked at: a link that closes in between is seen either way. The ESC's
    // signals are taken from the manager's relays, which live in this thread: a follower deleted on this thread
    // while the ESC thread emits to it directly can leave its connection behind.
    EscManager* mgr = EscManager::instance();
    connect(mgr, &EscManager::escCommandResponseReceived, c, [c](Dravik* from, const TxStateData& txData) {
        if (from == c->esc)
            c->onResponse(txData);
    });
    connect(mgr, &EscManager::escCommError, c, [c](Dravik* from, const QString&, const QString&) {
        if (from == c->esc)
            c->onLoss();
    });
    connect(mgr, &EscManager::escConnectionChanged, c, [c](Dravik* from, bool connected) {
        if (from == c->esc && !connected)
            c->onLoss();
    });
    connect(esc, &QObject::destroyed, c, &CommandConfirmation::onLoss);
    if (!esc->isConnected())
        c->lost = true;
    return c;
}

CommandConfirmation::CommandConfirmation(QObject* parent, Report report) : QObject(parent), report(std::move(report))
{
    setObjectName(QLatin1String(ObjectName));
}

void CommandConfirmation::expect(const QList<uint16_t>& seqIds)
{
    if (decided || idsKnown)
        return;
    idsKnown = true;
    if (!esc || !esc->isConnected())
        lost = true;
    if (seqIds.isEmpty() || seqIds.contains(0)) {
        decide(false);
        return;
    }
    pending = QSet<uint16_t>(seqIds.cbegin(), seqIds.cend());
    for (uint16_t id : seqIds) {
        const auto it = seen.constFind(id);
        if (it == seen.cend())
            continue;
        if (it.value() != DravikTypes::CmdDone) {
            decide(false);
            return;
        }
        pending.remove(id);
    }
    seen.clear();
    seenOrder.clear();
    if (pending.isEmpty())
        decide(true);
    else if (lost)
        decide(false);
}

void CommandConfirmation::giveUp()
{
    decide(false);
}

void CommandConfirmation::cancel()
{
    report = nullptr;
    decide(false);
}

void CommandConfirmation::onResponse(const TxStateData& txData)
{
    if (decided)
        return;
    if (!idsKnown) {
        if (!seen.contains(txData.seqId))
            seenOrder.append(txData.seqId);
        seen.insert(txData.seqId, txData.status);
        if (seenOrder.size() > SeenLimit)
            seen.remove(seenOrder.takeFirst());
        return;
    }
    if (!pending.contains(txData.seqId))
        return;
    if (txData.status != DravikTypes::CmdDone) {
        decide(false);
        return;
    }
    pending.remove(txData.seqId);
    if (pending.isEmpty())
        decide(true);
}

void CommandConfirmation::onLoss()
{
    if (decided)
        return;
    if (!idsKnown)
        lost = true;
    else
        decide(false);
}

void CommandConfirmation::decide(bool confirmed)
{
    if (decided)
        return;
    decided = true;
    // Known now: no longer among the outcomes a test waits for.
    setObjectName(QString());
    const Report r = std::move(report);
    report = nullptr;
    deleteLater();
    if (r)
        r(confirmed);
}
