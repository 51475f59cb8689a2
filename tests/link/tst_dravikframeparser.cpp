#include "dravikframeparser.h"
#include "testsupport.h"

using testsupport::fromHex;
using testsupport::replyFrame;
using testsupport::telemetryFrame;

namespace {

// Golden frames, checksums worked out by hand over the length (or rows) byte up to the last payload byte.
//
// Reply, code 01, sequence 0x0203, no payload. Covered 03 01 03 02:
//   ck_a 03 04 07 09, ck_b 03 07 0E 17.
const char* const kReplyEmpty = "5A 74 43 03 01 03 02 09 17";
// Reply, code 06, sequence 0x1234, payload AA BB. Covered 05 06 34 12 AA BB:
//   ck_a 05 0B 3F 51 FB B6, ck_b 05 10 4F A0 9B 51.
const char* const kReplyPayload = "5A 74 43 05 06 34 12 AA BB B6 51";
// Reply, code 01, sequence 1, payload "ZtC": start bytes inside a frame are data. Covered 06 01 01 00 5A 74 43:
//   ck_a 06 07 08 08 62 D6 19, ck_b 06 0D 15 1D 7F 55 6E.
const char* const kReplyWithZt = "5A 74 43 06 01 01 00 5A 74 43 19 6E";
// Telemetry, 1 row x 1 column, 1.0f (00 00 80 3F). Covered 01 01 00 00 80 3F:
//   ck_a 01 02 02 02 82 C1, ck_b 01 03 05 07 89 4A.
const char* const kTelem1x1 = "5A 74 54 01 01 00 00 80 3F C1 4A";
// Telemetry, 2 rows x 3 columns, 1.0f .. 6.0f: 24 payload bytes. Covered 02 03 + payload; ck_a 24, ck_b AA.
const char* const kTelem2x3 =
    "5A 74 54 02 03 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40 00 00 A0 40 00 00 C0 40 24 AA";
// Telemetry, 2 rows x 0 columns: no payload. Covered 02 00: ck_a 02 02, ck_b 02 04.
const char* const kTelem2x0 = "5A 74 54 02 00 02 04";
// A command frame as the program sends it (the no-op): no frame type byte, so never taken for a reply.
// Covered 03 00 01 00: ck_a 03 03 04 04, ck_b 03 06 0A 0E.
const char* const kNoopCommand = "5A 74 03 00 01 00 04 0E";

const QString kReplyEmptyEvent = QStringLiteral("C 01 0203 []");
const QString kReplyPayloadEvent = QStringLiteral("C 06 1234 [aa bb]");
const QString kTelem2x3Event =
    QStringLiteral("T 2x3 [00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40 00 00 a0 40 00 00 c0 40]");

QByteArray withByte(const char* hex, int index, uint8_t value)
{
    QByteArray b = fromHex(hex);
    b[index < 0 ? b.size() + index : index] = char(value);
    return b;
}

QString describe(DravikFrameParser& p, DravikFrameParser::Event ev)
{
    switch (ev) {
    case DravikFrameParser::BinaryReply:
        return QStringLiteral("C %1 %2 [%3]")
            .arg(p.reply.cmd, 2, 16, QLatin1Char('0'))
            .arg(p.reply.seqId, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(p.reply.data.toHex(' ')));
    case DravikFrameParser::Telemetry:
        return QStringLiteral("T %1x%2 [%3]")
            .arg(p.telemetry.rows)
            .arg(p.telemetry.cols)
            .arg(QString::fromLatin1(p.telemetry.data.toHex(' ')));
    case DravikFrameParser::TextLine:
        return QStringLiteral("L:") + p.line;
    case DravikFrameParser::TextEnd:
        return QStringLiteral("E");
    case DravikFrameParser::None:
        break;
    }
    return QString();
}

QStringList feedAll(DravikFrameParser& p, const QByteArray& bytes)
{
    QStringList events;
    for (char c : bytes) {
        const auto ev = p.feed(uint8_t(c));
        if (ev != DravikFrameParser::None)
            events << describe(p, ev);
    }
    return events;
}

} // namespace

class TestDravikFrameParser : public QObject
{
    Q_OBJECT

private slots:
    void goldenFramesMatchBuilders();
    void binary_data();
    void binary();
    void largestTelemetryBlock();
    void text_data();
    void text();
    void modeSwitches();
    void stalledFrame_data();
    void stalledFrame();
    void stallLimit_data();
    void stallLimit();
};

void TestDravikFrameParser::goldenFramesMatchBuilders()
{
    // The builders are used for frames too large to write out; they must agree with the hand-made ones.
    QCOMPARE(replyFrame(0x01, 0x0203), fromHex(kReplyEmpty));
    QCOMPARE(replyFrame(0x06, 0x1234, fromHex("AA BB")), fromHex(kReplyPayload));
    QCOMPARE(replyFrame(0x01, 0x0001, QByteArrayLiteral("ZtC")), fromHex(kReplyWithZt));
    QCOMPARE(telemetryFrame(1, 1, {1.0f}), fromHex(kTelem1x1));
    QCOMPARE(telemetryFrame(2, 3, {1, 2, 3, 4, 5, 6}), fromHex(kTelem2x3));
    QCOMPARE(telemetryFrame(2, 0, {}), fromHex(kTelem2x0));
}

void TestDravikFrameParser::binary_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    const QByteArray empty = fromHex(kReplyEmpty);
    const QByteArray t2x3 = fromHex(kTelem2x3);

    QTest::newRow("reply, length 3, empty payload") << empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("reply with payload") << fromHex(kReplyPayload) << QStringList{kReplyPayloadEvent};
    QTest::newRow("start bytes inside the payload")
        << fromHex(kReplyWithZt) << QStringList{QStringLiteral("C 01 0001 [5a 74 43]")};
    QTest::newRow("two replies back to back")
        << fromHex(kReplyEmpty) + fromHex(kReplyPayload) << QStringList{kReplyEmptyEvent, kReplyPayloadEvent};
    QTest::newRow("noise before a reply") << QByteArray("xyZ\x01t") + empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("command frame is not a reply") << fromHex(kNoopCommand) << QStringList{};
    QTest::newRow("unknown frame type") << withByte(kReplyEmpty, 2, 'X') << QStringList{};

    QTest::newRow("telemetry 1x1") << fromHex(kTelem1x1) << QStringList{QStringLiteral("T 1x1 [00 00 80 3f]")};
    QTest::newRow("telemetry 2x3") << t2x3 << QStringList{kTelem2x3Event};
    QTest::newRow("telemetry, several rows")
        << telemetryFrame(3, 1, {1, 2, 3})
        << QStringList{QStringLiteral("T 3x1 [00 00 80 3f 00 00 00 40 00 00 40 40]")};
    QTest::newRow("telemetry, 0 columns") << fromHex(kTelem2x0) << QStringList{QStringLiteral("T 2x0 []")};
    // A block dropped at either checksum byte must leave nothing behind in the next one.
    QTest::newRow("telemetry 2x3 after one dropped at ck_a")
        << withByte(kTelem2x3, -2, 0x25) + t2x3 << QStringList{kTelem2x3Event};
    QTest::newRow("telemetry 2x3 after one dropped at ck_b")
        << withByte(kTelem2x3, -1, 0xAB) + t2x3 << QStringList{kTelem2x3Event};
    QTest::newRow("telemetry 2x3 after a dropped 1x1")
        << withByte(kTelem1x1, -1, 0x00) + t2x3 << QStringList{kTelem2x3Event};

    QTest::newRow("reply, bad ck_a") << withByte(kReplyPayload, -2, 0xB7) << QStringList{};
    QTest::newRow("reply, bad ck_b") << withByte(kReplyPayload, -1, 0x52) << QStringList{};
    QTest::newRow("telemetry, bad ck_a") << withByte(kTelem2x3, -2, 0x00) << QStringList{};
    QTest::newRow("telemetry, bad ck_b") << withByte(kTelem2x3, -1, 0x00) << QStringList{};
    QTest::newRow("bad reply, then a good one")
        << withByte(kReplyPayload, -1, 0x52) + empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("corrupted payload byte") << withByte(kReplyPayload, 7, 0xAC) << QStringList{};

    // The second 'Z' sends the parser back to hunting and is not taken as a new first start byte.
    QTest::newRow("ZZt does not synchronise") << QByteArray("Z") + empty << QStringList{};
    QTest::newRow("ZZt, then a frame") << QByteArray("Z") + empty + empty << QStringList{kReplyEmptyEvent};

    // Too short to hold a reply code and sequence id: back to hunting at once, so the next frame is not swallowed.
    QTest::newRow("length 0") << fromHex("5A 74 43 00") + empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("length 1") << fromHex("5A 74 43 01") + empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("length 2") << fromHex("5A 74 43 02") + empty << QStringList{kReplyEmptyEvent};
    QTest::newRow("telemetry, 0 rows") << fromHex("5A 74 54 00") + t2x3 << QStringList{kTelem2x3Event};

    QTest::newRow("text is ignored in binary mode") << QByteArray("hello\r\n> \r\n") << QStringList{};
}

void TestDravikFrameParser::binary()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    DravikFrameParser p;
    p.setBinaryMode();
    QCOMPARE(feedAll(p, input), expected);
    // Every frame, good or bad, ends with the parser hunting again.
    QCOMPARE(p.rxState, 0);
}

void TestDravikFrameParser::largestTelemetryBlock()
{
    // 255 x 255 floats: 260100 payload bytes, more than a 16-bit count could reach.
    QList<float> values;
    values.reserve(255 * 255);
    for (int i = 0; i < 255 * 255; ++i)
        values << float(i % 1000) * 0.5f;
    const QByteArray frame = telemetryFrame(255, 255, values);
    QCOMPARE(frame.size(), 3 + 2 + 255 * 255 * 4 + 2);

    DravikFrameParser p;
    p.setBinaryMode();
    int completed = 0;
    for (char c : frame) {
        if (p.feed(uint8_t(c)) == DravikFrameParser::Telemetry)
            ++completed;
    }
    QCOMPARE(completed, 1);
    QCOMPARE(p.telemetry.rows, 255);
    QCOMPARE(p.telemetry.cols, 255);
    QCOMPARE(p.telemetry.data, frame.mid(5, 255 * 255 * 4));

    // And the parser is ready for the next frame.
    QCOMPARE(feedAll(p, fromHex(kReplyEmpty)), QStringList{kReplyEmptyEvent});
}

void TestDravikFrameParser::text_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    const QByteArray x256(256, 'x');
    const QByteArray x300(300, 'x');

    QTest::newRow("5 letters CR LF") << QByteArray("hello\r\n") << QStringList{"L:hello"};
    QTest::newRow("3 letters CR LF dropped") << QByteArray("abc\r\n") << QStringList{};
    // The CR counts: "abcd\r" is five characters.
    QTest::newRow("4 letters CR LF") << QByteArray("abcd\r\n") << QStringList{"L:abcd"};
    QTest::newRow("surrounding blanks trimmed") << QByteArray("  a = 1 \r\n") << QStringList{"L:a = 1"};
    QTest::newRow("prompt ends the reply") << QByteArray("> \r\n") << QStringList{"E"};
    QTest::newRow("prompt without blank") << QByteArray(">\r\n") << QStringList{};
    QTest::newRow("empty line ends the reply") << QByteArray("\r\n") << QStringList{"E"};
    QTest::newRow("whole reply") << QByteArray("set list\r\nMAX_CURRENT=20.0\r\n\r\n> \r\n")
                                 << QStringList{"L:set list", "L:MAX_CURRENT=20.0", "E", "E"};
    QTest::newRow("LF without CR keeps the text") << QByteArray("abc\nde\r\n") << QStringList{"L:abcde"};
    QTest::newRow("bare LFs ignored") << QByteArray("\n\nhello\r\n") << QStringList{"L:hello"};
    QTest::newRow("escape and control bytes dropped")
        << QByteArray("he\x1bl\x01l\x7fo\xff\r\n") << QStringList{"L:hello"};
    QTest::newRow("256 chars without CR kept at LF") << x256 + "\n" + "\r\n"
                                                     << QStringList{QStringLiteral("L:") + QString::fromLatin1(x256)};
    QTest::newRow("300 chars without CR, delivered at LF")
        << x300 + "\nabc" << QStringList{QStringLiteral("L:") + QString::fromLatin1(x300)};
    QTest::newRow("300 chars without CR, delivered at a control byte")
        << x300 + "\x01" << QStringList{QStringLiteral("L:") + QString::fromLatin1(x300)};
    QTest::newRow("300 chars without CR, delivered at escape")
        << x300 + "\x1b" + "tail\r\n"
        << QStringList{QStringLiteral("L:") + QString::fromLatin1(x300), "L:tail"};
    QTest::newRow("short line kept at a control byte") << QByteArray("ab\x02") << QStringList{};
    QTest::newRow("frames are not parsed in text mode") << fromHex(kReplyEmpty) << QStringList{};

    // A printable stream with no line end is cut into 65536-character lines rather than held forever.
    const QByteArray a65536(65536, 'a');
    QTest::newRow("over-long line") << a65536 + "bcdef\r\n"
                                    << QStringList{QStringLiteral("L:") + QString::fromLatin1(a65536), "L:bcdef"};
}

void TestDravikFrameParser::text()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    DravikFrameParser p;
    QVERIFY(p.setTextMode());
    QCOMPARE(feedAll(p, input), expected);
    QCOMPARE(p.rxState, int(DravikFrameParser::TextState));
}

void TestDravikFrameParser::modeSwitches()
{
    DravikFrameParser p;
    QVERIFY(p.setTextMode());
    QVERIFY(!p.setTextMode());
    QVERIFY(p.txtMode);

    // Text gathered before a switch to binary stays until the next switch to text, which clears it.
    QVERIFY(feedAll(p, "hel").isEmpty());
    QVERIFY(p.setBinaryMode());
    QVERIFY(!p.setBinaryMode());
    QVERIFY(!p.txtMode);
    QCOMPARE(p.rxState, 0);
    QCOMPARE(p.rxData.textLine, QStringLiteral("hel"));
    QVERIFY(p.setTextMode());
    QVERIFY(p.rxData.textLine.isEmpty());
    QCOMPARE(feedAll(p, "lo\r\n"), QStringList{});

    // A switch in the middle of a frame abandons it; binary mode starts hunting afresh.
    QVERIFY(p.setBinaryMode());
    const QByteArray frame = fromHex(kReplyPayload);
    QVERIFY(feedAll(p, frame.left(6)).isEmpty());
    QVERIFY(p.setTextMode());
    QCOMPARE(feedAll(p, "hello\r\n"), QStringList{"L:hello"});
    QVERIFY(p.setBinaryMode());
    QCOMPARE(feedAll(p, frame.mid(6) + frame), QStringList{kReplyPayloadEvent});
}

void TestDravikFrameParser::stalledFrame_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<QByteArray>("before");
    // Silence the link reports after the first bytes; -1: the bytes keep coming.
    QTest::addColumn<qint64>("quietMs");
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("expected");

    // "ZtT" and 255 x 255 would swallow the next 260,102 bytes.
    const QByteArray noise = QByteArrayLiteral("ZtT\xFF\xFF");
    const QByteArray reply = fromHex(kReplyEmpty);
    const QByteArray t2x3 = fromHex(kTelem2x3);
    const qint64 at110 = DravikFrameParser::stallLimitMs(110, 10);
    auto row = [](const char* name, bool text, const QByteArray& before, qint64 quiet, qint64 limit,
                  const QByteArray& after, const QStringList& expected) {
        QTest::newRow(name) << text << before << quiet << limit << after << expected;
    };

    row("noise, quiet at the limit, then a reply", false, noise, 100, 100, reply, {kReplyEmptyEvent});
    row("noise, no quiet, then a reply", false, noise, -1, 100, reply, {});
    row("noise, quiet just under the limit", false, noise, 99, 100, reply, {});
    row("noise at 110 baud, quiet at its limit", false, noise, at110, at110, reply, {kReplyEmptyEvent});
    row("noise at 110 baud, quiet of 100 ms is no stall", false, noise, 100, at110, reply, {});
    row("half a reply, stalled, then a whole one", false, reply.left(5), 100, 100, reply, {kReplyEmptyEvent});
    row("telemetry stalled in its payload, then a whole block", false, t2x3.left(12), 500, 100, t2x3, {kTelem2x3Event});
    row("telemetry stalled before its checksum", false, t2x3.left(t2x3.size() - 2), 100, 100, t2x3, {kTelem2x3Event});
    // A pause shorter than the limit is no stall: the frame goes on where it stopped.
    row("reply paused under the limit", false, reply.left(5), 99, 100, reply.mid(5), {kReplyEmptyEvent});
    row("quiet while hunting", false, QByteArray("xy"), 5000, 100, reply, {kReplyEmptyEvent});
    // Text lines are never cut, however long the ESC pauses.
    row("text line with a long pause", true, QByteArray("hello"), 3600000, 100, QByteArray(" world\r\n"),
        {"L:hello world"});
    row("prompt with a long pause", true, QByteArray("> "), 3600000, 100, QByteArray("\r\n"), {"E"});
}

void TestDravikFrameParser::stalledFrame()
{
    QFETCH(bool, textMode);
    QFETCH(QByteArray, before);
    QFETCH(qint64, quietMs);
    QFETCH(qint64, limitMs);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, expected);

    DravikFrameParser p;
    textMode ? p.setTextMode() : p.setBinaryMode();
    p.setStallLimitMs(limitMs);
    QStringList events = feedAll(p, before);
    if (quietMs >= 0)
        p.idle(quietMs);
    events += feedAll(p, after);
    QCOMPARE(events, expected);
    QCOMPARE(p.txtMode, textMode);
}

void TestDravikFrameParser::stallLimit_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("bitsPerByte");
    QTest::addColumn<qint64>("limitMs");
    // 20 byte times, rounded up, and never under 100 ms.
    QTest::newRow("230400 baud") << 230400 << 10 << qint64(100);
    QTest::newRow("9600 baud") << 9600 << 10 << qint64(100);
    QTest::newRow("1200 baud") << 1200 << 10 << qint64(167);
    QTest::newRow("110 baud") << 110 << 10 << qint64(1819);
    QTest::newRow("110 baud, parity and two stop bits") << 110 << 12 << qint64(2182);
    QTest::newRow("speed not set") << 0 << 10 << qint64(100);
}

void TestDravikFrameParser::stallLimit()
{
    QFETCH(int, baudRate);
    QFETCH(int, bitsPerByte);
    QFETCH(qint64, limitMs);
    QCOMPARE(DravikFrameParser::stallLimitMs(baudRate, bitsPerByte), limitMs);
}

KELMO_TEST_MAIN(TestDravikFrameParser)

#include "tst_dravikframeparser.moc"
