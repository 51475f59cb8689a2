// Command encoding: every command's exact bytes, time-out and send limit, and the commands that are refused.
// Golden frames were computed by hand from the wire layout (and checked with a separate script), never by
// the code under test.
#include "dravik.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Exposes the queue so a test can read what an operation put there. No link: nothing is ever sent.
class ProbeEsc : public Dravik
{
public:
    using Dravik::binaryCommandReceived;
    using Dravik::cmdBuffer;
    using Dravik::getVariantLength;
    using Dravik::hwVerMaj;
    using Dravik::lastSentSeq;
    using Dravik::paramIdLookupBySeq;
    using Dravik::paramIds;
    using Dravik::sendBinaryCommand;
    using Dravik::sendTextCommand;
    using Dravik::seqCounter;
    using Dravik::telemDataReceived;
};

using Op = std::function<uint16_t(ProbeEsc&)>;

} // namespace

// Registers the std::function alias as a Qt metatype, so that a data row can hold an operation in
// a QTest column and QFETCH can return it.
Q_DECLARE_METATYPE(Op)

class TestDravikCommands : public QObject
{
    Q_OBJECT

private slots:
    // Each encoding row runs one operation on a fresh probe and compares the single queued entry
    // with golden bytes, a time-out in ms and a send count.
    void encoding_data();
    void encoding();
    void refused_data();
    void refused();
    void sequenceIdsWrapPastZero();
    void wrongVariantTypeIsNotDropped();
    void oversizedParametersAreRefused();
    void sendParamsCarriesIdAndValue();
    void shortPayloadsAreDropped();
};

// Binary golden frames read: "Zt", length (3 plus payload bytes), command id, sequence id low byte
// first, payload, then two checksum bytes summed over length through payload. For the no-op,
// covered 03 00 01 00 gives ck_a 03 03 04 04 and ck_b 03 06 0A 0E, so the frame ends 04 0E.
void TestDravikCommands::encoding_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("hwMajor");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("sends");

    using testsupport::fromHex;
    // The stream order must match the addColumn order (op, hwMajor, bytes, timeoutMs, sends). hw
    // comes last with a default of -1, so rows that do not depend on hardware can leave it out.
    auto row = [](const char* name, Op op, const QByteArray& bytes, int timeout, int sends, int hw = -1) {
        QTest::newRow(name) << op << hw << bytes << timeout << sends;
    };
    // Text commands: UTF-8 text and a single line feed.
    row(
        "text no-op", [](ProbeEsc& e) { return e.sendTextNoOp(); }, "\n", 200, 2);
    row(
        "version", [](ProbeEsc& e) { return e.requestEscVersion(); }, "version\n", 2000, 5);
    row(
        "set list", [](ProbeEsc& e) { return e.requestParamsList(); }, "set list\n", 6000, 5);
    row(
        "input x", [](ProbeEsc& e) { return e.sendTextCommand(3, false, QStringLiteral("x")); }, "input x\n", 2000, 5);
    row(
        "binary", [](ProbeEsc& e) { return e.setBinMode(); }, "binary\n", 500, 5);
    row(
        "start", [](ProbeEsc& e) { return e.toggleRunCli(true); }, "start\n", 2000, 5);
    row(
        "stop", [](ProbeEsc& e) { return e.toggleRunCli(false); }, "stop\n", 2000, 5);
    row(
        "bootloader", [](ProbeEsc& e) { return e.setBootloaderMode(); }, "bootloader\n", 500, 5);
    row(
        "serno", [](ProbeEsc& e) { return e.sendTextCommand(5); }, "serno\n", 2000, 5);

    // Binary commands, each with sequence id 1 unless said otherwise.
    row(
        "binary no-op", [](ProbeEsc& e) { return e.sendBinaryNoOp(); }, fromHex("5A 74 03 00 01 00 04 0E"), 200, 2);
    row(
        "arm", [](ProbeEsc& e) { return e.toggleArmed(true); }, fromHex("5A 74 03 01 01 00 05 11"), 1800, 5);
    row(
        "disarm", [](ProbeEsc& e) { return e.toggleArmed(false); }, fromHex("5A 74 03 04 01 00 08 1A"), 1800, 5);
    row(
        "leave binary", [](ProbeEsc& e) { return e.setCliMode(); }, fromHex("5A 74 03 02 01 00 06 14"), 500, 5);
    // The payload 00 00 80 3F is 1.0f as a little-endian IEEE float. Load defaults sends 2.0f (00
    // 00 00 40) with the same command id 03.
    row(
        "save to flash", [](ProbeEsc& e) { return e.saveParams(); }, fromHex("5A 74 07 03 01 00 00 00 80 3F CA 92"),
        600, 5);
    row(
        "load defaults", [](ProbeEsc& e) { return e.loadDefaultParams(); },
        fromHex("5A 74 07 03 01 00 00 00 00 40 4B 93"), 600, 5);
    row(
        "load saved, seq 2",
        [](ProbeEsc& e) {
            // With the counter at 1, the next id handed out is 2, and it appears as 02 00 in the
            // frame.
            e.seqCounter = 1;
            return e.loadSavedParams();
        },
        fromHex("5A 74 07 03 02 00 00 00 00 00 0C 59"), 600, 5);
    row(
        "duty 0", [](ProbeEsc& e) { return e.setDuty(0); }, fromHex("5A 74 07 05 01 00 00 00 00 00 0D 61"), 600, 5);
    // 100 goes out as the float 100.0f (00 00 C8 42). refused_data shows that 101 and -1 are
    // refused.
    row(
        "duty 100", [](ProbeEsc& e) { return e.setDuty(100); }, fromHex("5A 74 07 05 01 00 00 00 C8 42 17 33"), 600, 5);
    row(
        "rpm 5000", [](ProbeEsc& e) { return e.setRpm(5000); }, fromHex("5A 74 07 07 01 00 00 40 9C 45 30 AC"), 600, 5);
    // On hardware 3, 15000 rpm is accepted. refused_data shows that the same value is refused
    // while the hardware is unknown, and that 20001 is refused on hardware 3.
    row(
        "rpm 15000 on hardware 3", [](ProbeEsc& e) { return e.setRpm(15000); },
        fromHex("5A 74 07 07 01 00 00 60 6A 46 1F A9"), 600, 5, 3);
    row(
        "start motor", [](ProbeEsc& e) { return e.toggleRun(true); }, fromHex("5A 74 03 09 01 00 0D 29"), 600, 5);
    row(
        "stop motor", [](ProbeEsc& e) { return e.toggleRun(false); }, fromHex("5A 74 03 0B 01 00 0F 2F"), 600, 5);
    row(
        "telemetry 100 Hz", [](ProbeEsc& e) { return e.toggleTelemetry(true, 100); },
        fromHex("5A 74 07 0C 01 00 00 00 C8 42 1E 64"), 600, 5);
    // With no rate given, the rate goes out as 0.0f.
    row(
        "telemetry on without rate is off", [](ProbeEsc& e) { return e.toggleTelemetry(true); },
        fromHex("5A 74 07 0C 01 00 00 00 00 00 14 92"), 600, 5);
    // Two floats, 2.0f and 15.0f, give 8 payload bytes and length 0B. A value of 16 or -1 is
    // refused.
    row(
        "telemetry slot 2 = 15", [](ProbeEsc& e) { return e.requestTelemValue(2, 15); },
        fromHex("5A 74 0B 0E 01 00 00 00 00 40 00 00 70 41 0B 89"), 600, 5);
    // The flash lock and unlock rows expect time-out 0 and a single send.
    row(
        "flash lock", [](ProbeEsc& e) { return e.toggleFlashLock(true); }, fromHex("5A 74 03 10 01 00 14 3E"), 0, 1);
    row(
        "flash unlock", [](ProbeEsc& e) { return e.toggleFlashLock(false); },
        fromHex("5A 74 07 11 01 00 C4 91 2E 6B 07 3F"), 0, 1);
    row(
        "flash status", [](ProbeEsc& e) { return e.requestFlashStatus(); }, fromHex("5A 74 03 12 01 00 16 44"), 600, 5);
    // A bare id with no parameters still gets a frame with an empty payload, 600 ms and 5 sends.
    row(
        "unused id 6", [](ProbeEsc& e) { return e.sendBinaryCommand(6); }, fromHex("5A 74 03 06 01 00 0A 20"), 600, 5);
    // Parameter types.
    row(
        "short parameter", [](ProbeEsc& e) { return e.sendBinaryCommand(0, false, QVariant::fromValue<short>(-2)); },
        fromHex("5A 74 05 00 01 00 FE FF 03 1D"), 200, 2);
    row(
        "char parameter", [](ProbeEsc& e) { return e.sendBinaryCommand(0, false, QVariant::fromValue<char>('A')); },
        fromHex("5A 74 04 00 01 00 41 46 58"), 200, 2);
    // A string goes out one byte per character and ends with a 00 byte, so "abc" gives 3 + 3 + 1 =
    // 7.
    row(
        "string parameter", [](ProbeEsc& e) { return e.sendBinaryCommand(0, false, QVariant(QStringLiteral("abc"))); },
        fromHex("5A 74 07 00 01 00 61 62 63 00 2E AE"), 200, 2);
    // U+0394 is above 255, so it takes its slot as 00. The length stays 7.
    row(
        "string unit above 255 goes as 0",
        [](ProbeEsc& e) { return e.sendBinaryCommand(0, false, QVariant(QStringLiteral("a\u0394c"))); },
        fromHex("5A 74 07 00 01 00 61 00 63 00 CC 88"), 200, 2);
}

void TestDravikCommands::encoding()
{
    QFETCH(Op, op);
    QFETCH(int, hwMajor);
    QFETCH(QByteArray, bytes);
    QFETCH(int, timeoutMs);
    QFETCH(int, sends);

    ProbeEsc esc;
    esc.hwVerMaj = hwMajor;
    // A returned id of 0 means refused. Any accepted command must return a non-zero id that keys
    // its entry in cmdBuffer.
    const uint16_t seq = op(esc);
    QVERIFY(seq != 0);
    QVERIFY(esc.cmdBuffer.contains(seq));
    const TxStateData r = esc.cmdBuffer.value(seq);
    QCOMPARE(r.data, bytes);
    QCOMPARE(r.length, bytes.size());
    QCOMPARE(int(r.timeoutMs), timeoutMs);
    QCOMPARE(int(r.maxRetries), sends);
    QCOMPARE(int(r.status), int(DravikTypes::CmdQueued));
    QCOMPARE(int(r.retries), 0);
    // The type is 1 for binary frames, which begin with "Zt", and 0 for text commands.
    QCOMPARE(r.type, bytes.startsWith("Zt") ? 1 : 0);
}

void TestDravikCommands::refused_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("hwMajor");
    auto row = [](const char* name, Op op, int hw = -1) { QTest::newRow(name) << op << hw; };
    // Text command ids 9 and -1 are refused.
    row("text id 9", [](ProbeEsc& e) { return e.sendTextCommand(9); });
    row("text id -1", [](ProbeEsc& e) { return e.sendTextCommand(-1); });
    row("duty 101", [](ProbeEsc& e) { return e.setDuty(101); });
    row("duty -1", [](ProbeEsc& e) { return e.setDuty(-1); });
    row("rpm 100", [](ProbeEsc& e) { return e.setRpm(100); });
    row(
        "rpm 10001 on hardware 2", [](ProbeEsc& e) { return e.setRpm(10001); }, 2);
    row("rpm 15000 unknown hardware", [](ProbeEsc& e) { return e.setRpm(15000); });
    row(
        "rpm 20001 on hardware 3", [](ProbeEsc& e) { return e.setRpm(20001); }, 3);
    row("telemetry value 16", [](ProbeEsc& e) { return e.requestTelemValue(2, 16); });
    row("telemetry value -1", [](ProbeEsc& e) { return e.requestTelemValue(2, -1); });
    // On hardware 3, the serial number request is refused while the firmware is unknown.
    row(
        "serial number with firmware unknown", [](ProbeEsc& e) { return e.requestEscSerial(); }, 3);
}

void TestDravikCommands::refused()
{
    QFETCH(Op, op);
    QFETCH(int, hwMajor);
    ProbeEsc esc;
    esc.hwVerMaj = hwMajor;
    // A refusal returns 0 and leaves the queue empty.
    QCOMPARE(int(op(esc)), 0);
    QVERIFY(esc.cmdBuffer.isEmpty());
    // A refused text command does not use up an id.
    if (QByteArray(QTest::currentDataTag()).startsWith("text"))
        QCOMPARE(int(esc.seqCounter.loadRelaxed()), 0);
}

void TestDravikCommands::sequenceIdsWrapPastZero()
{
    ProbeEsc esc;
    // 65534 makes the next id 65535, which appears as FF FF. Covered bytes 03 00 FF FF give ck_a
    // 03 03 02 01 and ck_b 03 06 08 09, so the frame ends 01 09. The next id then skips 0, the
    // refusal value, and goes to 1.
    esc.seqCounter = 65534;
    QCOMPARE(int(esc.sendBinaryNoOp()), 65535);
    QCOMPARE(esc.cmdBuffer.value(65535).data, testsupport::fromHex("5A 74 03 00 FF FF 01 09"));
    QCOMPARE(int(esc.sendTextNoOp()), 1);
    QCOMPARE(int(esc.sendTextNoOp()), 2);
}

void TestDravikCommands::wrongVariantTypeIsNotDropped()
{
    // A double or an int has no encoding: the command must be refused, not sent without its parameter.
    ProbeEsc esc;
    QCOMPARE(int(esc.sendBinaryCommand(5, false, QVariant(42.0))), 0);
    QCOMPARE(int(esc.sendBinaryCommand(5, false, QVariant(42))), 0);
    // A float is an accepted parameter type, but a QByteArray as the second parameter refuses the
    // whole command.
    QCOMPARE(int(esc.sendBinaryCommand(8, false, QVariant(1.0f), QVariant(QByteArray("x")))), 0);
    QVERIFY(esc.cmdBuffer.isEmpty());
}

void TestDravikCommands::oversizedParametersAreRefused()
{
    ProbeEsc esc;
    // 3 + 251 + 1 = 255 still fits the length byte; one more does not.
    QVERIFY(esc.sendBinaryCommand(15, false, QVariant(QString(251, QLatin1Char('A')))) != 0);
    // 252 characters plus the terminator would need 256 in the length byte, so the command is
    // refused and only the first one stays queued.
    QCOMPARE(int(esc.sendBinaryCommand(15, false, QVariant(QString(252, QLatin1Char('A'))))), 0);
    QCOMPARE(esc.cmdBuffer.size(), 1);
    // Index 2 is the length byte, which comes right after the two start bytes.
    QCOMPARE(uint8_t(esc.cmdBuffer.first().data.at(2)), uint8_t(255));
}

void TestDravikCommands::sendParamsCarriesIdAndValue()
{
    // Without a list from the ESC the name is unknown: id -1 and value 0 go out, as the ESC will refuse them.
    ProbeEsc esc;
    esc.sendParams({QStringLiteral("NOT_LISTED")});
    QCOMPARE(esc.cmdBuffer.size(), 1);
    // Command 08 carries two floats: -1.0f (00 00 80 BF) for the id and 0.0f for the value.
    QCOMPARE(esc.cmdBuffer.first().data, testsupport::fromHex("5A 74 0B 08 01 00 00 00 80 BF 00 00 00 00 53 A1"));
    QVERIFY(!esc.hasParam(QStringLiteral("NOT_LISTED")));
}

void TestDravikCommands::shortPayloadsAreDropped()
{
    ProbeEsc esc;
    QSignalSpy rows(&esc, &Dravik::telemetryDataReady);
    QSignalSpy done(&esc, &Dravik::commandResponseReceived);

    // A block whose payload is not rows x columns x 4 bytes is dropped whole, never read past its end.
    telemData_t block;
    // A block of 2 x 3 needs 24 payload bytes. Only 20 are given, so no row is emitted.
    block.rows = 2;
    block.cols = 3;
    block.data = QByteArray(20, '\0');
    esc.telemDataReceived(block);
    QCOMPARE(rows.size(), 0);
    // No columns: one empty row per row.
    block.cols = 0;
    block.data.clear();
    esc.telemDataReceived(block);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(0).at(0).value<QVector<float>>().isEmpty());

    // An id reply with a single payload byte stores nothing and fails its lookup.
    const uint16_t seq = esc.sendBinaryCommand(15, false, QVariant(QStringLiteral("PTERM")));
    // Both maps are filled in here so that the reply has a pending name lookup to match.
    esc.paramIds.insert(QStringLiteral("PTERM"), -1);
    esc.paramIdLookupBySeq.insert(seq, QStringLiteral("PTERM"));
    // As if written to the link: a reply completes only a command that went out.
    esc.cmdBuffer[seq].status = DravikTypes::CmdSent;
    // The reply is matched against the last sent id as well as the entry's CmdSent status.
    esc.lastSentSeq = seq;
    binaryCommandStruct_t reply;
    reply.cmd = 0x0F;
    reply.seqId = seq;
    reply.data = QByteArray(1, '\x2A');
    esc.binaryCommandReceived(reply);
    // The id stays at -1, and the one response emitted carries CmdFailed. The sequence entry is
    // still present in paramIdLookupBySeq afterwards.
    QCOMPARE(esc.getParamId(QStringLiteral("PTERM")), -1);
    QCOMPARE(done.size(), 1);
    QCOMPARE(int(done.first().first().value<TxStateData>().status), int(DravikTypes::CmdFailed));
    QVERIFY(esc.paramIdLookupBySeq.contains(seq));
}

KELMO_TEST_MAIN(TestDravikCommands)
#include "tst_dravikcommands.moc"
