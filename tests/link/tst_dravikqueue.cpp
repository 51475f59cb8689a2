// The command queue and the reply handling against the simulated ESC, over a real pseudo-terminal: what goes
// on the wire, in which order, how often, and what the ESC object makes of the answers.
#include "escrig.h"
#include "testsupport.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using testsupport::EscRig;

namespace {

QStringList lineTexts(const SimulatedEsc& sim)
{
    QStringList out;
    for (const SimTextLine& l : sim.receivedLines())
        out.append(l.text);
    return out;
}

QList<int> frameCmds(const SimulatedEsc& sim)
{
    QList<int> out;
    for (const SimCommandFrame& f : sim.receivedFrames())
        out.append(f.cmd);
    return out;
}

QList<SimCommandFrame> framesWithCmd(const SimulatedEsc& sim, int cmd)
{
    QList<SimCommandFrame> out;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (f.cmd == cmd)
            out.append(f);
    }
    return out;
}

// Exposes the queue to the tests that play the ESC by hand.
class ProbeEsc : public Dravik
{
public:
    using Dravik::cmdBuffer;
    using Dravik::cmdTimer;
    using Dravik::lastSentSeq;
    using Dravik::lookupParamNames;
    using Dravik::paramIds;
};

struct WireFrame {
    int cmd = -1;
    uint16_t seq = 0;
    QByteArray bytes;
};

// The ESC played by hand on a pseudo-terminal: the test decides every byte the program receives, and when.
class HandPlayedEsc
{
public:
    HandPlayedEsc()
    {
        esc = new ProbeEsc;
        esc->setId(1);
        rec.reset(new testsupport::EscRecorder(esc));
        esc->moveToThread(&thread);
        thread.start();
        link = new DravikSerialLink(nullptr, QString(), 230400, false, false, 8, 1);
        link->setPortName(side.portName());
        esc->setLink(link);
    }

    ~HandPlayedEsc()
    {
        esc->disconnectLink();
        QMetaObject::invokeMethod(esc, &QObject::deleteLater, Qt::QueuedConnection);
        thread.quit();
        thread.wait();
        testsupport::flushDeferredDeletes();
    }

    // Connects and answers the connection test: the ESC is ready in text mode.
    bool connectInTextMode()
    {
        if (!esc->connectLink() || nextText() != QByteArray())
            return false;
        side.send("\r\n");
        const bool ok = QTest::qWaitFor([&] { return rec->has("ready:1"); }, 8000);
        rec->clear();
        // A connection test that a slow machine let time out goes out twice; its answer came all the same.
        consumed = side.received().size();
        return ok;
    }

    // Connects, answers the connection test, and takes the ESC into binary mode.
    bool connectInBinaryMode()
    {
        if (!connectInTextMode())
            return false;
        QMetaObject::invokeMethod(esc, &Dravik::setBinMode);
        QByteArray line;
        // A connection test that a slow machine let time out goes out twice; its answer came all the same.
        while ((line = nextText()).isEmpty()) {
        }
        if (line != "binary")
            return false;
        side.send("binary command mode\r\n");
        const WireFrame noop = nextFrame();
        if (noop.cmd != Dravik::BIN_NOOP)
            return false;
        side.send(testsupport::replyFrame(Dravik::REPLY_ACK, noop.seq));
        const bool ok = QTest::qWaitFor([&] { return rec->responsesTo(1, Dravik::BIN_NOOP).size() == 1; }, 8000);
        rec->clear();
        consumed = side.received().size();
        return ok;
    }

    // The next line the program sent, without its line feed; "?" when none came.
    QByteArray nextText(int timeoutMs = 8000)
    {
        QElapsedTimer clock;
        clock.start();
        int nl;
        while ((nl = pending().indexOf('\n')) < 0 && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        if (nl < 0)
            return QByteArrayLiteral("?");
        const QByteArray line = pending().left(nl);
        consumed += nl + 1;
        return line;
    }

    // The next command frame the program sent; command -1 when none came.
    WireFrame nextFrame(int timeoutMs = 8000)
    {
        QElapsedTimer clock;
        clock.start();
        auto complete = [&] {
            const QByteArray p = pending();
            return p.size() >= 3 && p.size() >= 5 + uint8_t(p.at(2));
        };
        while (!complete() && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        WireFrame f;
        if (!complete() || !pending().startsWith("Zt"))
            return f;
        const QByteArray p = pending();
        const int len = uint8_t(p.at(2));
        f.cmd = uint8_t(p.at(3));
        f.seq = uint16_t(uint8_t(p.at(4)) | uint8_t(p.at(5)) << 8);
        f.bytes = p.left(5 + len);
        consumed += 5 + len;
        return f;
    }

    // Bytes the program sent that no test has taken yet.
    QByteArray pending() { return side.received().mid(consumed); }

    // Sent after a reply under test: its row reaches the test only after that reply has been handled.
    void marker()
    {
        const int rows = rec->rows.size();
        side.send(testsupport::telemetryFrame(1, 1, {42.0f}));
        QTRY_COMPARE_WITH_TIMEOUT(rec->rows.size(), rows + 1, 8000);
    }

    testsupport::EscSide side;
    QThread thread;
    ProbeEsc* esc = nullptr;
    DravikSerialLink* link = nullptr;
    std::unique_ptr<testsupport::EscRecorder> rec;

private:
    int consumed = 0;
};

using Setup = std::function<void(HandPlayedEsc&)>;
// Commands by {type, id}: text 0, binary 1.
using Commands = QList<QPair<int, int>>;

void queueTwoWrites(HandPlayedEsc& h)
{
    h.esc->sendParams({QStringLiteral("PARAM_A"), QStringLiteral("PARAM_B")});
}

void queueTwoLookups(HandPlayedEsc& h)
{
    ProbeEsc* esc = h.esc;
    auto lookup = [esc] {
        esc->paramIds.insert(QStringLiteral("PARAM_A"), -1);
        esc->paramIds.insert(QStringLiteral("PARAM_B"), -1);
        esc->lookupParamNames();
    };
    QMetaObject::invokeMethod(esc, lookup, Qt::BlockingQueuedConnection);
}

// Puts the ESC into binary mode through an ordinary binary command, and waits until it is answered.
bool enterBinaryMode(EscRig& rig)
{
    rig.rec().clear();
    rig.esc()->requestFlashStatus();
    return QTest::qWaitFor([&] { return !rig.rec().responsesTo(1, Dravik::BIN_FLASH_STATUS).isEmpty(); }, 8000);
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestDravikQueue : public QObject
{
    Q_OBJECT

private slots:
    void handshakeInTextMode();
    void binaryCommandSwitchesModeFirstAndBack();
    void parameterListLearnsIds();
    void refusedIdLookups_data();
    void refusedIdLookups();
    void parameterWritesAcknowledgedAndRefused();
    void refusedTextCommandFails_data();
    void refusedTextCommandFails();
    void unansweredCommandIsSentItsLimitThenGivenUp();
    void modeSwitchThatNeverSucceedsGivesUpItsWaiters();
    void commandsBeforeReadyEmptyTheQueue();
    void corruptedReplyIsResent();
    void duplicateAndLateRepliesCompleteNothingElse();
    void nackAndRunState();
    void flashStatusNackIsDone();
    void telemetryRowsCarryExactValues();
    void clearedQueueLeavesNoStaleTimer();
    void hangUpIsReportedOnce();
    void concurrentCallersNeverCorruptTheWire();
    void strayReplyForQueuedCommand_data();
    void strayReplyForQueuedCommand();
    void unansweredCommandWaitsItsTimeout();
    void consoleInterruptsAwaitedCommands_data();
    void consoleInterruptsAwaitedCommands();
    void resentListCollectsAfresh_data();
    void resentListCollectsAfresh();
};

void TestDravikQueue::handshakeInTextMode()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    // The connection test is an empty line, answered by the prompt alone.
    QCOMPARE(lineTexts(rig.sim()), QStringList{QString()});
    QVERIFY(rig.sim().receivedFrames().isEmpty());
    QVERIFY(rig.esc()->isCommStateKnown());
    QVERIFY(rig.esc()->isCommReady());
    QCOMPARE(rig.rec().count("ready:1"), 1);
}

void TestDravikQueue::binaryCommandSwitchesModeFirstAndBack()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.sim().clearRecord();
    QVERIFY(enterBinaryMode(rig));
    // "binary" first; once confirmed, a binary connection test, then the command itself.
    QCOMPARE(lineTexts(rig.sim()), QStringList{QStringLiteral("binary")});
    QCOMPARE(frameCmds(rig.sim()), (QList<int>{Dravik::BIN_NOOP, Dravik::BIN_FLASH_STATUS}));
    QVERIFY(!rig.link()->isTextMode());

    rig.sim().clearRecord();
    rig.rec().clear();
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    // Back to text: binary 2, then a text connection test, then the text command.
    QCOMPARE(frameCmds(rig.sim()), QList<int>{Dravik::BIN_CLI_MODE});
    QCOMPARE(lineTexts(rig.sim()), (QStringList{QString(), QStringLiteral("version")}));
    QVERIFY(rig.link()->isTextMode());
    QCOMPARE(rig.esc()->getFwVersionStr(), QStringLiteral("3.2.5"));
    for (const SimCommandFrame& f : rig.sim().receivedFrames())
        QVERIFY(f.checksumOk);
}

void TestDravikQueue::parameterListLearnsIds()
{
    SimulatedEsc sim;
    sim.setEraseBeforeListLines(true);
    sim.removeParameter(QStringLiteral("AUDIO_VOLUME"));
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.sim().clearRecord();

    rig.esc()->requestParamsList();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("idsKnown:1"), 15000);
    QVERIFY(rig.rec().events.indexOf("paramsLoaded") < rig.rec().events.indexOf("idsKnown:1"));

    const ParamMap expected = sim.parameters();
    QCOMPARE(rig.esc()->getParamValues(), expected);
    QVERIFY(!rig.esc()->hasParam(QStringLiteral("AUDIO_VOLUME")));
    QCOMPARE(rig.esc()->getParamValue(QStringLiteral("AUDIO_VOLUME")), FLT_MAX);
    const QMap<QString, int> ids = rig.esc()->getParamIds();
    QCOMPARE(ids.size(), expected.size());
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        QCOMPARE(it.value(), SimulatedEsc::parameterId(it.key()));

    // One lookup per listed name, in name order, each carrying the name and its terminating zero.
    const QList<SimCommandFrame> lookups = framesWithCmd(rig.sim(), Dravik::BIN_PARAM_ID);
    QCOMPARE(lookups.size(), expected.size());
    QStringList looked;
    for (const SimCommandFrame& f : lookups) {
        QVERIFY(f.params.endsWith('\0'));
        looked.append(QString::fromLatin1(f.params.chopped(1)));
    }
    QCOMPARE(looked, expected.keys());

    // A second list keeps the known ids: no lookups follow.
    rig.sim().clearRecord();
    rig.rec().clear();
    rig.esc()->requestParamsList();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("paramsLoaded"), 10000);
    QTest::qWait(100);
    QVERIFY(framesWithCmd(rig.sim(), Dravik::BIN_PARAM_ID).isEmpty());
    QCOMPARE(rig.esc()->getParamValue(QStringLiteral("MOTOR_POLES")),
             sim.parameterValue(QStringLiteral("MOTOR_POLES")));
}

void TestDravikQueue::refusedIdLookups_data()
{
    QTest::addColumn<bool>("nack");
    // Firmware that lists PTERM but has no id for it.
    QTest::newRow("answered without an id") << false;
    QTest::newRow("every look-up refused") << true;
}

// A look-up the ESC refused is told apart from one still due, until the name is looked up again or the firmware
// version changes.
void TestDravikQueue::refusedIdLookups()
{
    QFETCH(bool, nack);
    const QString pterm = QStringLiteral("PTERM");
    const QString poles = QStringLiteral("MOTOR_POLES");
    SimulatedEsc sim;
    const auto refuse = [&](bool on) {
        sim.setNackedCommands(on && nack ? QSet<int>{Dravik::BIN_PARAM_ID} : QSet<int>());
        sim.setUnresolvedParameters(on && !nack ? QStringList{pterm} : QStringList());
    };
    refuse(true);
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    Dravik* esc = rig.esc();
    esc->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    // The list, and the look-ups it leads to, all answered.
    const auto listAndLookUps = [&] {
        rig.rec().clear();
        esc->requestParamsList();
        return QTest::qWaitFor([&] { return rig.rec().has("paramsLoaded") && esc->pendingCommandCount() == 0; }, 15000);
    };

    QVERIFY(listAndLookUps());
    QVERIFY(!esc->areParamIdsKnown());
    QCOMPARE(esc->getParamId(pterm), -1);
    QVERIFY(esc->isParamIdRefused(pterm));
    QCOMPARE(esc->getParamId(poles), nack ? -1 : SimulatedEsc::parameterId(poles));
    QCOMPARE(esc->isParamIdRefused(poles), nack);

    // Other firmware may know the name: its look-up is still to come.
    rig.rec().clear();
    sim.setVersion(3, 2, 6);
    esc->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    QVERIFY(!esc->isParamIdRefused(pterm));
    QVERIFY(listAndLookUps());
    QVERIFY(esc->isParamIdRefused(pterm));

    // Asked again, the ESC tells the id.
    refuse(false);
    QVERIFY(listAndLookUps());
    QCOMPARE(esc->getParamId(pterm), SimulatedEsc::parameterId(pterm));
    QVERIFY(!esc->isParamIdRefused(pterm));
    QVERIFY(!esc->isParamIdRefused(poles));
}

void TestDravikQueue::parameterWritesAcknowledgedAndRefused()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestParamsList();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("idsKnown:1"), 15000);
    rig.sim().clearRecord();
    rig.rec().clear();

    QVERIFY(rig.esc()->setParam(QStringLiteral("MOTOR_POLES"), 12));
    QVERIFY(rig.esc()->setParam(QStringLiteral("ADVANCE"), 500)); // out of the ESC's range: refused
    QVERIFY(!rig.esc()->setParam(QStringLiteral("NO_SUCH_PARAM"), 1));
    rig.esc()->sendParams({QStringLiteral("MOTOR_POLES"), QStringLiteral("ADVANCE")});

    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_SET_PARAM).size(), 2, 8000);
    const int polesId = SimulatedEsc::parameterId(QStringLiteral("MOTOR_POLES"));
    const int advanceId = SimulatedEsc::parameterId(QStringLiteral("ADVANCE"));
    QVERIFY(rig.rec().has(QStringLiteral("sent:MOTOR_POLES:%1:1").arg(polesId)));
    QVERIFY(rig.rec().has(QStringLiteral("sent:ADVANCE:%1:0").arg(advanceId)));
    QCOMPARE(rig.rec().responsesTo(1, Dravik::BIN_SET_PARAM).at(0).status, uint8_t(DravikTypes::CmdDone));
    QCOMPARE(rig.rec().responsesTo(1, Dravik::BIN_SET_PARAM).at(1).status, uint8_t(DravikTypes::CmdFailed));
    QCOMPARE(rig.sim().parameterValue(QStringLiteral("MOTOR_POLES")), 12.0f);

    // The frames carry the id and the value as floats, in the order given.
    const QList<SimCommandFrame> writes = framesWithCmd(rig.sim(), Dravik::BIN_SET_PARAM);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(SimFrameCodec::floatAt(writes[0].params, 0), float(polesId));
    QCOMPARE(SimFrameCodec::floatAt(writes[0].params, 4), 12.0f);
    QCOMPARE(SimFrameCodec::floatAt(writes[1].params, 0), float(advanceId));
}

void TestDravikQueue::refusedTextCommandFails_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("cmd");
    QTest::newRow("version") << "version" << int(Dravik::TXT_VERSION);
    QTest::newRow("set list") << "set list" << int(Dravik::TXT_SET_LIST);
    QTest::newRow("serno") << "serno" << int(Dravik::TXT_SERNO);
    QTest::newRow("start") << "start" << int(Dravik::TXT_START);
}

void TestDravikQueue::refusedTextCommandFails()
{
    QFETCH(QString, command);
    QFETCH(int, cmd);
    SimulatedEsc sim;
    sim.setRefusedTextCommands({command});
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.rec().clear();
    switch (cmd) {
    case Dravik::TXT_VERSION:
        rig.esc()->requestEscVersion();
        break;
    case Dravik::TXT_SET_LIST:
        rig.esc()->requestParamsList();
        break;
    case Dravik::TXT_SERNO:
        rig.esc()->requestEscVersion();
        QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
        rig.esc()->requestEscSerial();
        break;
    case Dravik::TXT_START:
        rig.esc()->toggleRunCli(true);
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(0, cmd).size(), 1, 8000);
    const TxStateData r = rig.rec().responsesTo(0, cmd).first();
    QCOMPARE(int(r.status), int(DravikTypes::CmdFailed));
    QVERIFY(r.response.contains("not found"));
    QVERIFY(!rig.rec().has("paramsLoaded"));
    QVERIFY(!rig.esc()->isRunningCli());
}

void TestDravikQueue::unansweredCommandIsSentItsLimitThenGivenUp()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    rig.sim().clearRecord();
    rig.rec().clear();
    rig.sim().setSilent(true);

    const uint16_t seq = rig.esc()->setDuty(10);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec().errors.isEmpty(), 10000);
    QCOMPARE(rig.rec().errors, QStringList{QStringLiteral("Command send retry limit exceeded.")});
    const QList<SimCommandFrame> sent = framesWithCmd(rig.sim(), Dravik::BIN_SET_DUTY);
    QCOMPARE(sent.size(), 5);
    for (const SimCommandFrame& f : sent)
        QCOMPARE(f.seq, seq);
    // No reply, no response record.
    QVERIFY(rig.rec().responses.isEmpty());

    // The queue goes on afterwards.
    rig.sim().setSilent(false);
    rig.esc()->setDuty(20);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_SET_DUTY).size(), 1, 8000);
}

void TestDravikQueue::modeSwitchThatNeverSucceedsGivesUpItsWaiters()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.sim().clearRecord();
    rig.rec().clear();
    rig.sim().setSilent(true);

    rig.esc()->setDuty(10);
    rig.esc()->toggleArmed(true);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec().errors.isEmpty(), 10000);
    // Two binary commands waited for the switch: one report, and no second round of "binary".
    QTest::qWait(1500);
    QCOMPARE(rig.rec().errors, QStringList{QStringLiteral("Command send retry limit exceeded.")});
    QCOMPARE(lineTexts(rig.sim()).count(QStringLiteral("binary")), 5);
    QVERIFY(rig.sim().receivedFrames().isEmpty());
    QCOMPARE(rig.esc()->pendingCommandCount(), 0);
}

void TestDravikQueue::commandsBeforeReadyEmptyTheQueue()
{
    SimulatedEsc sim;
    sim.setSilent(true);
    EscRig rig(&sim);
    QVERIFY(!rig.connectAndWaitReady());
    QVERIFY(rig.rec().errors.contains(QStringLiteral("Connection test retry limit exceeded.")));
    sim.clearRecord();
    rig.rec().clear();

    rig.esc()->requestEscVersion();
    rig.esc()->requestParamsList();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec().errors.isEmpty(), 5000);
    QCOMPARE(rig.rec().errors, QStringList{QStringLiteral(
                                   "Comm. state unknown or disabled, cannot send command 1. Try restarting the ESC.")});
    QTest::qWait(100);
    QVERIFY(sim.receivedBytes().isEmpty());
    QCOMPARE(rig.esc()->pendingCommandCount(), 0);
}

void TestDravikQueue::corruptedReplyIsResent()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    rig.sim().clearRecord();
    rig.rec().clear();
    rig.sim().corruptNextReplies(1);
    const uint16_t seq = rig.esc()->toggleArmed(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_ARM).size(), 1, 8000);
    QCOMPARE(int(rig.rec().responses.first().status), int(DravikTypes::CmdDone));
    QCOMPARE(int(rig.rec().responses.first().retries), 2);
    const QList<SimCommandFrame> sent = framesWithCmd(rig.sim(), Dravik::BIN_ARM);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].seq, seq);
}

void TestDravikQueue::duplicateAndLateRepliesCompleteNothingElse()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    rig.rec().clear();

    // Every reply twice: the second copy of one reply must not complete the next command.
    rig.sim().setDuplicateReplies(true);
    rig.esc()->setDuty(10);
    rig.esc()->setDuty(20);
    rig.esc()->setDuty(30);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_SET_DUTY).size(), 3, 8000);
    QTest::qWait(300);
    QCOMPARE(rig.rec().responses.size(), 3);
    for (const TxStateData& r : rig.rec().responses)
        QCOMPARE(int(r.retries), 1);
    rig.sim().setDuplicateReplies(false);

    // A reply later than the time-out: the command is sent again and completes once; the second reply
    // comes while the next command waits and is ignored.
    rig.rec().clear();
    rig.sim().clearRecord();
    rig.sim().makeNextRepliesLate(1, 900);
    rig.esc()->setDuty(40);
    rig.esc()->setDuty(50);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_SET_DUTY).size(), 2, 10000);
    QTest::qWait(1500);
    QCOMPARE(rig.rec().responses.size(), 2);
    QVERIFY(rig.rec().errors.isEmpty());
    QCOMPARE(rig.sim().motor().dutyTarget(), 50.0f);
}

void TestDravikQueue::nackAndRunState()
{
    SimulatedEsc sim;
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    // Starting a motor that is not armed is refused.
    rig.esc()->toggleRun(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_START).size(), 1, 8000);
    QCOMPARE(int(rig.rec().responsesTo(1, Dravik::BIN_START).first().status), int(DravikTypes::CmdFailed));
    QVERIFY(!rig.esc()->isRunning());

    rig.esc()->toggleArmed(true);
    rig.esc()->toggleRun(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_START).size(), 2, 8000);
    QVERIFY(rig.esc()->isRunning());

    sim.setNackedCommands({Dravik::BIN_STOP});
    rig.esc()->toggleRun(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_STOP).size(), 1, 8000);
    QVERIFY(rig.esc()->isRunning()); // a refused stop leaves it running
    sim.setNackedCommands({});
    rig.esc()->toggleRun(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_STOP).size(), 2, 8000);
    QVERIFY(!rig.esc()->isRunning());
}

void TestDravikQueue::flashStatusNackIsDone()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    // Not locked: NACK, status 1, and still a completed command.
    QCOMPARE(int(rig.rec().responsesTo(1, Dravik::BIN_FLASH_STATUS).first().status), int(DravikTypes::CmdDone));
    QCOMPARE(int(rig.esc()->getFlashLockStatus()), 1);
    QVERIFY(rig.rec().has("flash:1"));
    rig.sim().setFlashLocked(true);
    rig.rec().clear();
    rig.esc()->requestFlashStatus();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("flash:2"), 8000);
    QCOMPARE(int(rig.esc()->getFlashLockStatus()), 2);
}

void TestDravikQueue::telemetryRowsCarryExactValues()
{
    SimulatedEsc sim;
    SimMotorModel::Config cfg;
    cfg.timeConstantMs = 0;
    sim.setMotorConfig(cfg);
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestTelemValue(0, TELEM_VALUE_BATT_VOLTS);
    rig.esc()->requestTelemValue(1, TELEM_VALUE_STATE);
    rig.esc()->requestTelemValue(2, TELEM_VALUE_DUTY);
    for (int slot = 3; slot < SimulatedEsc::SlotCount; ++slot)
        rig.esc()->requestTelemValue(slot, TELEM_VALUE_NONE);
    rig.esc()->toggleArmed(true);
    rig.esc()->setDuty(25);
    rig.esc()->toggleRun(true);
    rig.esc()->toggleTelemetry(true, 50);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_TELEM_RATE).size(), 1, 10000);
    rig.rec().rows.clear();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().rows.size() >= 5, 8000);
    for (const QVector<float>& row : rig.rec().rows) {
        QCOMPARE(row.size(), 3);
        QCOMPARE(row[0], cfg.batteryVolts);
        QCOMPARE(row[1], float(SimMotorModel::RunningOpenLoop));
        QCOMPARE(row[2], 25.0f);
    }
    rig.esc()->toggleTelemetry(false);
    rig.esc()->toggleRun(false);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.esc()->isRunning(), 8000);
}

void TestDravikQueue::clearedQueueLeavesNoStaleTimer()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    rig.rec().clear();
    // The ESC answers late; the queue is emptied while the reply timer runs.
    rig.sim().setReplyDelayMs(400);
    rig.esc()->toggleArmed(true); // 1800 ms reply timer
    QVERIFY(rig.sim().waitForFrames(1, 5000));
    rig.esc()->clearCommandBuffer();
    rig.sim().setReplyDelayMs(0);
    rig.sim().clearRecord();
    // A stale timer would hold the queue and, finding no record, leave it standing for good.
    rig.esc()->setDuty(5);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_SET_DUTY).size(), 1, 8000);
    QCOMPARE(rig.sim().receivedFrames().first().cmd, int(Dravik::BIN_SET_DUTY));
    // The arm reply that came after the clear completes nothing.
    QTest::qWait(500);
    QVERIFY(rig.rec().responsesTo(1, Dravik::BIN_ARM).isEmpty());
}

void TestDravikQueue::hangUpIsReportedOnce()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.rec().clear();
    rig.sim().hangUp(false);
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("connected:0"), 8000);
    QTest::qWait(300);
    QCOMPARE(rig.rec().errors.size(), 1);
    QVERIFY(rig.rec().errors.first().endsWith(QStringLiteral("unexpectedly disconnected!")));
    QVERIFY(!rig.esc()->isConnected());
}

void TestDravikQueue::concurrentCallersNeverCorruptTheWire()
{
    SimulatedEsc sim;
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(enterBinaryMode(rig));
    rig.esc()->toggleTelemetry(true, 200);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_TELEM_RATE).size(), 1, 8000);
    sim.clearRecord();
    rig.rec().clear();

    constexpr int perThread = 60;
    QSet<uint16_t> ids;
    QMutex idsMutex;
    std::thread worker([&] {
        for (int i = 0; i < perThread; ++i) {
            const uint16_t id = rig.esc()->setDuty(i % 100);
            QMutexLocker lock(&idsMutex);
            ids.insert(id);
        }
    });
    for (int i = 0; i < perThread; ++i) {
        const uint16_t id = rig.esc()->requestTelemValue(i % 15, 1 + i % 15);
        QMutexLocker lock(&idsMutex);
        ids.insert(id);
    }
    worker.join();
    QCOMPARE(ids.size(), 2 * perThread);
    QVERIFY(!ids.contains(0));

    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responses.size(), 2 * perThread, 30000);
    QVERIFY(rig.rec().errors.isEmpty());
    QVERIFY(!rig.rec().rows.isEmpty());
    QSet<uint16_t> answered;
    for (const TxStateData& r : rig.rec().responses) {
        QCOMPARE(int(r.status), int(DravikTypes::CmdDone));
        answered.insert(uint16_t(SimFrameCodec::uint32At(r.data, 4) & 0xFFFF));
    }
    QCOMPARE(answered, ids);
    QSet<uint16_t> onWire;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        QVERIFY(f.checksumOk);
        if (f.cmd == Dravik::BIN_SET_DUTY || f.cmd == Dravik::BIN_TELEM_VALUE) {
            QVERIFY2(!onWire.contains(f.seq), "a sequence id went out twice");
            onWire.insert(f.seq);
        }
    }
    QCOMPARE(onWire, ids);
    rig.esc()->toggleTelemetry(false);
}

void TestDravikQueue::strayReplyForQueuedCommand_data()
{
    QTest::addColumn<Setup>("queueTwo");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("strayPayload");
    QTest::addColumn<QByteArray>("firstPayload");
    QTest::addColumn<QByteArray>("secondPayload");
    QTest::addColumn<QStringList>("expectedEvents");

    QTest::newRow("parameter writes") << Setup(queueTwoWrites) << int(Dravik::BIN_SET_PARAM) << QByteArray()
                                      << QByteArray() << QByteArray()
                                      << QStringList{"sent:PARAM_A:-1:1", "response:1:8:3", "sent:PARAM_B:-1:1",
                                                     "response:1:8:3"};
    QTest::newRow("parameter id lookups")
        << Setup(queueTwoLookups) << int(Dravik::BIN_PARAM_ID) << QByteArray("\x07\x00", 2) << QByteArray("\x05\x00", 2)
        << QByteArray("\x09\x00", 2) << QStringList{"response:1:15:3", "idsKnown:1", "response:1:15:3"};
}

void TestDravikQueue::strayReplyForQueuedCommand()
{
    QFETCH(Setup, queueTwo);
    QFETCH(int, cmd);
    QFETCH(QByteArray, strayPayload);
    QFETCH(QByteArray, firstPayload);
    QFETCH(QByteArray, secondPayload);
    QFETCH(QStringList, expectedEvents);

    HandPlayedEsc h;
    QVERIFY(h.connectInBinaryMode());
    queueTwo(h);
    const uint8_t code = cmd == Dravik::BIN_PARAM_ID ? Dravik::REPLY_PARAM_ID : Dravik::REPLY_ACK;

    const WireFrame a = h.nextFrame();
    QCOMPARE(a.cmd, cmd);
    const uint16_t seqB = uint16_t(a.seq + 1);
    // A reply carrying the id of B, which has not been on the wire: it must change nothing.
    h.side.send(testsupport::replyFrame(code, seqB, strayPayload));
    h.marker();
    QCOMPARE(h.rec->events, QStringList());
    QCOMPARE(h.esc->getParamId(QStringLiteral("PARAM_B")), -1);

    h.side.send(testsupport::replyFrame(code, a.seq, firstPayload));
    // A may have gone out again if a slow machine let its time-out pass; whatever came next must be B.
    WireFrame b;
    do {
        b = h.nextFrame();
    } while (b.cmd == cmd && b.seq == a.seq);
    QCOMPARE(b.cmd, cmd);
    QCOMPARE(b.seq, seqB);
    // B went out after A was answered; nothing has answered B yet.
    QTRY_COMPARE_WITH_TIMEOUT(h.rec->responses.size(), 1, 8000);
    QCOMPARE(h.rec->responses.at(0).data, a.bytes);

    h.side.send(testsupport::replyFrame(code, seqB, secondPayload));
    QTRY_COMPARE_WITH_TIMEOUT(h.rec->responses.size(), 2, 8000);
    QCOMPARE(h.rec->responses.at(1).data, b.bytes);
    QTest::qWait(100);
    QCOMPARE(h.rec->events, expectedEvents);
    QVERIFY(h.rec->errors.isEmpty());
    if (cmd == Dravik::BIN_PARAM_ID) {
        QCOMPARE(h.esc->getParamId(QStringLiteral("PARAM_A")), 5);
        QCOMPARE(h.esc->getParamId(QStringLiteral("PARAM_B")), 9);
    }
}

void TestDravikQueue::unansweredCommandWaitsItsTimeout()
{
    HandPlayedEsc h;
    QVERIFY(h.connectInBinaryMode());
    QCOMPARE(h.esc->cmdTimer->timerType(), Qt::PreciseTimer);

    // The send times as the ESC object itself records them, taken before each reply timer starts.
    QMutex sendsMutex;
    QList<qint64> sends;
    int timeoutMs = 0;
    ProbeEsc* esc = h.esc;
    const QMetaObject::Connection probe = QObject::connect(
        esc, &Dravik::doStartCmdTimer, esc,
        [&, esc](int msec) {
            QMutexLocker lock(&sendsMutex);
            sends.append(esc->cmdBuffer.value(esc->lastSentSeq).sentAtMs);
            timeoutMs = msec;
        },
        Qt::DirectConnection);

    const uint16_t seq = esc->setDuty(10);
    QTRY_COMPARE_WITH_TIMEOUT(h.rec->errors, QStringList{QStringLiteral("Command send retry limit exceeded.")}, 10000);
    for (int i = 0; i < 5; ++i) {
        const WireFrame f = h.nextFrame();
        QCOMPARE(f.cmd, int(Dravik::BIN_SET_DUTY));
        QCOMPARE(f.seq, seq);
    }
    QObject::disconnect(probe);
    QMutexLocker lock(&sendsMutex);
    QCOMPARE(sends.size(), 5);
    QCOMPARE(timeoutMs, 600);
    for (int i = 1; i < sends.size(); ++i)
        QVERIFY2(
            sends[i] - sends[i - 1] >= timeoutMs,
            qPrintable(QStringLiteral("send %1 came %2 ms after the one before").arg(i).arg(sends[i] - sends[i - 1])));
}

void TestDravikQueue::consoleInterruptsAwaitedCommands_data()
{
    // The first command is on the wire when the console takes the input.
    QTest::addColumn<bool>("binaryMode");
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<QStringList>("lines"); // what reaches the ESC from then on, text
    QTest::addColumn<QList<int>>("frames"); // and binary
    QTest::addColumn<QList<int>>("reported");

    using C = Commands;
    using I = QList<int>;
    QTest::newRow("text commands") << false << C{{0, Dravik::TXT_VERSION}, {0, Dravik::TXT_VERSION}}
                                   << QStringList{"version", "version"} << I{}
                                   << I{Dravik::TXT_VERSION, Dravik::TXT_VERSION};
    QTest::newRow("binary commands") << true << C{{1, Dravik::BIN_SET_DUTY}, {1, Dravik::BIN_FLASH_STATUS}}
                                     << QStringList{} << I{Dravik::BIN_SET_DUTY, Dravik::BIN_FLASH_STATUS}
                                     << I{Dravik::BIN_SET_DUTY, Dravik::BIN_FLASH_STATUS};
    // The switch to binary mode would be the console's to answer, and leave the ESC in a mode the link does
    // not expect: the command that needs it ends unsent.
    QTest::newRow("binary command behind text")
        << false << C{{0, Dravik::TXT_VERSION}, {1, Dravik::BIN_SET_DUTY}} << QStringList{"version"} << I{}
        << I{Dravik::TXT_VERSION, Dravik::BIN_SET_DUTY};
    QTest::newRow("text command behind binary")
        << true << C{{1, Dravik::BIN_SET_DUTY}, {0, Dravik::TXT_VERSION}} << QStringList{} << I{Dravik::BIN_SET_DUTY}
        << I{Dravik::BIN_SET_DUTY, Dravik::TXT_VERSION};
}

// While the console has the ESC's input the replies are the console's: the command that awaits one, and each
// one after it, ends with a report and without a resend, and the queue goes on; afterwards commands complete.
void TestDravikQueue::consoleInterruptsAwaitedCommands()
{
    QFETCH(bool, binaryMode);
    QFETCH(Commands, commands);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, frames);
    QFETCH(QList<int>, reported);

    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    if (binaryMode)
        QVERIFY(enterBinaryMode(rig));
    Dravik* esc = rig.esc();
    auto queue = [esc](QPair<int, int> c) {
        if (c == qMakePair(0, int(Dravik::TXT_VERSION)))
            esc->requestEscVersion();
        else if (c == qMakePair(1, int(Dravik::BIN_SET_DUTY)))
            esc->setDuty(10);
        else if (c == qMakePair(1, int(Dravik::BIN_FLASH_STATUS)))
            esc->requestFlashStatus();
        else
            QFAIL("no such command in this test");
    };
    rig.sim().clearRecord();
    rig.rec().clear();
    // Replies come late, though before the reply timers run out, so the first command still awaits its
    // reply when the input is taken.
    rig.sim().setReplyDelayMs(450);

    for (const auto& c : commands)
        queue(c);
    QVERIFY(QTest::qWaitFor([&] { return !rig.sim().receivedBytes().isEmpty(); }, 8000));
    esc->setIgnoreInput(true);
    QStringList expected;
    for (int cmd : reported)
        expected << QStringLiteral("Command %1 interrupted: the console has the ESC's input.").arg(cmd);
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().errors, expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 5000);
    QTest::qWait(700); // longer than the reply timers: nothing more goes out
    QCOMPARE(lineTexts(rig.sim()), lines);
    QCOMPARE(frameCmds(rig.sim()), frames);
    QVERIFY(rig.rec().responses.isEmpty());
    QCOMPARE(rig.rec().errors, expected);
    QCOMPARE(esc->getLink()->isTextMode(), !binaryMode);

    // The input handed back, the queue works as before.
    esc->setIgnoreInput(false);
    queue(commands.first());
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responses.size(), 1, 8000);
    QCOMPARE(rig.rec().responses.first().cmd, commands.first().second);
    QCOMPARE(int(rig.rec().responses.first().status), int(DravikTypes::CmdDone));
    QCOMPARE(rig.rec().errors, expected);
}

void TestDravikQueue::resentListCollectsAfresh_data()
{
    QTest::addColumn<bool>("ownRead"); // readParamsList, rather than the list the pages follow
    QTest::addColumn<QByteArray>("resendAnswer");
    QTest::addColumn<ParamMap>("listed"); // what the read brings; nothing for a failed read

    const QByteArray promptAlone("> \r\n");
    const QByteArray anotherList("PARAM_B = 2\r\n> \r\n");
    QTest::newRow("pages' list, prompt alone") << false << promptAlone << ParamMap();
    QTest::newRow("pages' list, another list") << false << anotherList << ParamMap{{"PARAM_B", 2.0f}};
    QTest::newRow("own read, prompt alone") << true << promptAlone << ParamMap();
    QTest::newRow("own read, another list") << true << anotherList << ParamMap{{"PARAM_B", 2.0f}};
}

// The first "set list" gets one line and then nothing until its time-out; the resend's answer alone is the list.
void TestDravikQueue::resentListCollectsAfresh()
{
    QFETCH(bool, ownRead);
    QFETCH(QByteArray, resendAnswer);
    QFETCH(ParamMap, listed);

    HandPlayedEsc h;
    QVERIFY(h.connectInTextMode());
    ProbeEsc* esc = h.esc;
    // No ids to look up: a list the pages follow is then answered by nothing else.
    QMetaObject::invokeMethod(
        esc, [esc] { esc->lookupParamNames(); }, Qt::BlockingQueuedConnection);
    QVERIFY(esc->areParamIdsKnown());
    QObject context;
    QList<QPair<bool, ParamMap>> ownReads;
    QObject::connect(esc, &Dravik::paramsListRead, &context, [&ownReads](uint16_t, bool ok, const ParamMap& values) {
        ownReads.append({ok, values});
    });

    const uint16_t seq = ownRead ? esc->readParamsList() : esc->requestParamsList();
    QCOMPARE(h.nextText(), QByteArray("set list"));
    h.side.send("PARAM_A = 1\r\n");
    QCOMPARE(h.nextText(15000), QByteArray("set list"));
    h.side.send(resendAnswer);

    QTRY_COMPARE_WITH_TIMEOUT(h.rec->responsesTo(0, Dravik::TXT_SET_LIST).size(), 1, 8000);
    const TxStateData r = h.rec->responsesTo(0, Dravik::TXT_SET_LIST).first();
    QCOMPARE(r.seqId, seq);
    QCOMPARE(int(r.status), int(listed.isEmpty() ? DravikTypes::CmdFailed : DravikTypes::CmdDone));
    if (ownRead) {
        QCOMPARE(ownReads.size(), 1);
        QCOMPARE(ownReads.first().first, !listed.isEmpty());
        QCOMPARE(ownReads.first().second, listed);
        QVERIFY(!h.rec->has("paramsLoaded"));
        QVERIFY(esc->getParamValues().isEmpty());
    } else {
        QVERIFY(ownReads.isEmpty());
        QCOMPARE(h.rec->count("paramsLoaded"), listed.isEmpty() ? 0 : 1);
        QCOMPARE(esc->getParamValues(), listed);
    }
}

KELMO_TEST_MAIN(TestDravikQueue)
#include "tst_dravikqueue.moc"
