#include "dravikseriallink.h"
#include "escrig.h"
#include "testsupport.h"

#include <QElapsedTimer>

using testsupport::EscSide;
using testsupport::fromHex;
using testsupport::replyFrame;
using testsupport::telemetryFrame;

namespace {

constexpr int kWaitMs = 15000;

// Frames the link gave up after a quiet spell, counted from its debug log.
QAtomicInt abandonedFrames;
QtMessageHandler previousHandler = nullptr;

void countAbandoned(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (ctx.category && qstrcmp(ctx.category, "kelmo.link") == 0 && msg.startsWith(QLatin1String("frame abandoned")))
        abandonedFrames.fetchAndAddOrdered(1);
    if (previousHandler)
        previousHandler(type, ctx, msg);
}

// Everything the ESC link delivers, in the order it arrives in the test's thread.
class EscLinkLog : public QObject
{
    Q_OBJECT

public:
    explicit EscLinkLog(DravikSerialLink* link)
    {
        connect(link, &DravikSerialLink::textLineReceived, this, [this](const QString& l) { events << "L:" + l; });
        connect(link, &DravikSerialLink::textReceivedEnd, this, [this] { events << QStringLiteral("E"); });
        connect(link, &DravikSerialLink::binaryCommandReceived, this, [this](const binaryCommandStruct_t& c) {
            events << QStringLiteral("C %1 %2 [%3]")
                          .arg(c.cmd, 2, 16, QLatin1Char('0'))
                          .arg(c.seqId, 4, 16, QLatin1Char('0'))
                          .arg(QString::fromLatin1(c.data.toHex(' ')));
        });
        connect(link, &DravikSerialLink::telemDataReceived, this, [this](const telemData_t& t) {
            events
                << QStringLiteral("T %1x%2 [%3]").arg(t.rows).arg(t.cols).arg(QString::fromLatin1(t.data.toHex(' ')));
        });
        connect(link, &DravikSerialLink::bytesReceived, this, [this](SerialLink*, const QByteArray& d) {
            ++byteSignals;
            bytes += d;
        });
        connect(link, &DravikSerialLink::textBytesReceived, this,
                [this](DravikSerialLink*, const QByteArray& d) { textBytes += d; });
        connect(link, &SerialLink::portError, this, [this] { ++portErrors; });
        connect(link, &SerialLink::communicationError, this, [this](const QString&, const QString& e) { errors << e; });
        connect(link, &SerialLink::linkStatusChagned, this, [this](bool up) { up ? ++ups : ++downs; });
    }

    QStringList events;
    QByteArray bytes;
    QByteArray textBytes;
    int byteSignals = 0;
    int portErrors = 0;
    int ups = 0;
    int downs = 0;
    QStringList errors;
};

bool connectAndWait(DravikSerialLink& link, EscLinkLog& log)
{
    const int ups = log.ups;
    link.connectLink();
    QElapsedTimer clock;
    clock.start();
    while (log.ups == ups && clock.elapsed() < kWaitMs)
        QTest::qWait(10);
    return log.ups > ups && link.isConnected();
}

} // namespace

class TestDravikSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void modeSwitchSignals();
    void receivesOverPseudoTerminal_data();
    void receivesOverPseudoTerminal();
    void modesOnOneConnection();
    void writesCommands();
    void hangUpReportedOnce();
    void silenceInsideAFrameOrLine();
    void noiseBetweenBlocksLosesNoRow_data();
    void noiseBetweenBlocksLosesNoRow();
};

void TestDravikSerialLink::modeSwitchSignals()
{
    DravikSerialLink link;
    QVERIFY(link.isTextMode());
    QSignalSpy spy(&link, &DravikSerialLink::commTextModeChanged);

    link.setCommTextMode(); // a new link is already in text mode
    QCOMPARE(spy.count(), 0);
    link.setCommBinaryMode();
    link.setCommBinaryMode();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QVERIFY(!link.isTextMode());
    link.setCommTextMode();
    link.setCommTextMode();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    QVERIFY(link.isTextMode());
}

void TestDravikSerialLink::receivesOverPseudoTerminal_data()
{
    QTest::addColumn<bool>("binary");
    // Each piece is written byte by byte after the link has taken in the one before, so frames and lines
    // are split across reads wherever a piece ends.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("expected");

    // 5A 74 43 03 01 03 02 09 17: code 01, sequence 0x0203, no payload (sums worked out by hand:
    // ck_a 03 04 07 09, ck_b 03 07 0E 17).
    const QByteArray reply = fromHex("5A 74 43 03 01 03 02 09 17");
    const QString replyEvent = QStringLiteral("C 01 0203 []");
    const QByteArray telem = telemetryFrame(2, 1, {1.0f, -2.0f});
    const QString telemEvent = QStringLiteral("T 2x1 [00 00 80 3f 00 00 00 c0]");

    QTest::newRow("text reply") << false << QByteArrayList{"hello\r\nworld\r\n> \r\n"}
                                << QStringList{"L:hello", "L:world", "E"};
    QTest::newRow("text line split") << false << QByteArrayList{"hel", "lo\r", "\n\r", "\n"}
                                     << QStringList{"L:hello", "E"};
    QTest::newRow("short lines and escapes")
        << false << QByteArrayList{"abc\r\n\x1b[2Jtext\r\n"} << QStringList{"L:[2Jtext"};
    QTest::newRow("reply") << true << QByteArrayList{reply} << QStringList{replyEvent};
    QTest::newRow("reply split before the checksum")
        << true << QByteArrayList{reply.left(4), reply.mid(4, 3), reply.mid(7)} << QStringList{replyEvent};
    QTest::newRow("telemetry split in a float")
        << true << QByteArrayList{telem.left(7), telem.mid(7)} << QStringList{telemEvent};
    QTest::newRow("frames in order") << true
                                     << QByteArrayList{reply + telem, replyFrame(0x06, 0x1234, fromHex("AA BB")),
                                                       QByteArray("noise") + reply}
                                     << QStringList{replyEvent, telemEvent, "C 06 1234 [aa bb]", replyEvent};
    QTest::newRow("bad checksum dropped")
        << true << QByteArrayList{reply.left(reply.size() - 1) + '\x18', reply} << QStringList{replyEvent};
}

void TestDravikSerialLink::receivesOverPseudoTerminal()
{
    QFETCH(bool, binary);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, expected);

    EscSide esc;
    // A frame that pauses for 20 byte times is given up; at 110 baud that is 1.8 s, so the pauses between the
    // pieces, however long a loaded machine makes them, stay inside one frame.
    DravikSerialLink link(nullptr, esc.portName(), 110);
    EscLinkLog log(&link);
    QVERIFY(connectAndWait(link, log));
    if (binary)
        link.setCommBinaryMode();

    QByteArray all;
    for (const QByteArray& piece : pieces) {
        QVERIFY(esc.sendByteByByte(piece));
        all += piece;
        QVERIFY(QTest::qWaitFor([&] { return log.bytes.size() == all.size(); }, kWaitMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), expected.size(), kWaitMs);
    QCOMPARE(log.events, expected);
    // Every byte is handed on by itself, in either mode; in text mode also as a text byte.
    QCOMPARE(log.bytes, all);
    QCOMPARE(log.byteSignals, all.size());
    QCOMPARE(log.textBytes, binary ? QByteArray() : all);
    QCOMPARE(log.portErrors, 0);
}

void TestDravikSerialLink::modesOnOneConnection()
{
    EscSide esc;
    DravikSerialLink link(nullptr, esc.portName());
    EscLinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    QVERIFY(esc.sendByteByByte("binary on\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"L:binary on"}, kWaitMs);

    link.setCommBinaryMode();
    const QByteArray reply = replyFrame(0x07, 0x0001);
    QVERIFY(esc.sendByteByByte(reply));
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 2, kWaitMs);
    QCOMPARE(log.events.last(), QStringLiteral("C 07 0001 []"));

    link.setCommTextMode();
    QVERIFY(esc.sendByteByByte("text again\r\n> \r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, kWaitMs);
    QCOMPARE(log.events.mid(2), (QStringList{"L:text again", "E"}));
    QCOMPARE(log.textBytes, QByteArray("binary on\r\ntext again\r\n> \r\n"));
}

void TestDravikSerialLink::writesCommands()
{
    EscSide esc;
    DravikSerialLink link(nullptr, esc.portName());
    EscLinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    link.writeBytes("set list\r\n", 10);
    QCOMPARE(esc.received(10, kWaitMs), QByteArray("set list\r\n"));
    esc.clearReceived();
    // The no-op command frame, sequence 1 (sums over 03 00 01 00: ck_a 04, ck_b 0E).
    const QByteArray noop = fromHex("5A 74 03 00 01 00 04 0E");
    link.writeBytes(noop.constData(), noop.size());
    QCOMPARE(esc.received(noop.size(), kWaitMs), noop);
}

void TestDravikSerialLink::hangUpReportedOnce()
{
    EscSide esc;
    EscSide fresh;
    DravikSerialLink link(nullptr, esc.portName());
    EscLinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    QVERIFY(esc.sendByteByByte("last words\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 1, kWaitMs);
    esc.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(log.portErrors, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.downs, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.errors.size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!link.isRunning(), kWaitMs);
    QTest::qWait(300);
    QCOMPARE(log.portErrors, 1);
    QCOMPARE(log.downs, 1);
    QCOMPARE(log.errors, QStringList{QStringLiteral("Link %1 unexpectedly disconnected!").arg(esc.portName())});

    // The same link on a new port, still in the mode it was in.
    QVERIFY(link.setPortName(fresh.portName()));
    QVERIFY(connectAndWait(link, log));
    QVERIFY(fresh.sendByteByByte("first words\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"L:last words", "L:first words"}), kWaitMs);
    QCOMPARE(log.portErrors, 1);
}

void TestDravikSerialLink::silenceInsideAFrameOrLine()
{
    EscSide esc;
    DravikSerialLink link(nullptr, esc.portName());
    EscLinkLog log(&link);
    QVERIFY(connectAndWait(link, log));

    // A text line is never cut, however long the ESC pauses inside it.
    QVERIFY(esc.send("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(log.bytes.size(), 5, kWaitMs);
    QTest::qWait(400);
    QVERIFY(esc.send(" world\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"L:hello world"}, kWaitMs);

    // After a 2 x 3 block, line noise that announces another is taken for one and holds back the reply that
    // follows it; when the line falls silent the noise is given up and the reply delivered.
    link.setCommBinaryMode();
    log.events.clear();
    const QByteArray block = telemetryFrame(2, 3, {1, 2, 3, 4, 5, 6});
    QVERIFY(esc.send(block));
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 1, kWaitMs);
    QVERIFY(esc.send(QByteArrayLiteral("ZtT\x02\x03") + replyFrame(0x07, 0x0001)));
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 2, kWaitMs);
    QCOMPARE(log.events.last(), QStringLiteral("C 07 0001 []"));
    QCOMPARE(log.portErrors, 0);
}

void TestDravikSerialLink::noiseBetweenBlocksLosesNoRow_data()
{
    QTest::addColumn<int>("rateHz");
    QTest::newRow("10 Hz") << 10;
    QTest::newRow("100 Hz") << 100;
    // A row in a block of its own is 67 bytes: 230400 baud carries about 344 a second, so the ESC sends
    // what it can, several rows a block.
    QTest::newRow("the line's limit") << 2000;
}

void TestDravikSerialLink::noiseBetweenBlocksLosesNoRow()
{
    QFETCH(int, rateHz);

    SimulatedEsc sim;
    sim.setLineBaudRate(230400);
    testsupport::EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    static const bool counting = [] {
        previousHandler = qInstallMessageHandler(countAbandoned);
        return true;
    }();
    Q_UNUSED(counting)
    const int abandonedBefore = abandonedFrames.loadAcquire();
    rig.esc()->toggleTelemetry(true, rateHz);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.rec().rows.isEmpty(), kWaitMs);

    const QByteArrayList noises{QByteArrayLiteral("ZtT\xFF\xFF"), QByteArrayLiteral("ZtT\x40\x40"),
                                QByteArrayLiteral("ZtT\x01\x0F"), QByteArrayLiteral("ZtC\xFF")};
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray& noise : noises) {
            const qint64 before = sim.sendNoise(noise);
            // Counted on the ESC's side: a link blinded by the noise takes none of these in.
            QVERIFY(QTest::qWaitFor([&] { return sim.telemetryRowsSent() >= before + 3; }, kWaitMs));
        }
    }
    sim.setTelemetryPaused(true);
    // Every row sent is taken in, nothing else is; except that a loaded machine can starve the simulated ESC
    // in the middle of a block for longer than the link waits, and each frame the link then gives up (the noise's
    // among them) may cost the rows of one block, as many as the largest the ESC sent. A link blinded by the
    // noise, or one that gives up a block with the noise before it, loses more than that.
    // Counts that meet for a moment decide nothing: a block under way when the pause came can still follow.
    const auto lostRows = [&] { return sim.telemetryRowsSent() - qint64(rig.rec().rows.size()); };
    (void)QTest::qWaitFor([&] { return lostRows() == 0; }, kWaitMs);
    QTest::qWait(300);
    (void)QTest::qWaitFor([&] { return lostRows() == 0; }, kWaitMs);
    const qint64 lost = lostRows();
    const int abandoned = abandonedFrames.loadAcquire() - abandonedBefore;
    const int largestBlock = sim.largestTelemetryBlockSent();
    QVERIFY2(lost >= 0 && lost <= qint64(abandoned) * largestBlock,
             qPrintable(QStringLiteral("%1 of %2 rows lost, %3 frames abandoned, blocks of %4 rows at the most")
                            .arg(lost)
                            .arg(sim.telemetryRowsSent())
                            .arg(abandoned)
                            .arg(largestBlock)));
    for (const QVector<float>& row : rig.rec().rows)
        QCOMPARE(row.size(), 15);
    QVERIFY(rig.rec().errors.isEmpty());
}

KELMO_TEST_MAIN(TestDravikSerialLink)

#include "tst_dravikseriallink.moc"
