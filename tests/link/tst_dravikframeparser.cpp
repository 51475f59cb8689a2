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

QStringList drain(DravikFrameParser& p, DravikFrameParser::Event ev)
{
    QStringList events;
    for (; ev != DravikFrameParser::None; ev = p.takeEvent())
        events << describe(p, ev);
    return events;
}

QStringList feedAll(DravikFrameParser& p, const QByteArray& bytes)
{
    QStringList events;
    for (char c : bytes)
        events += drain(p, p.feed(uint8_t(c)));
    return events;
}

// A telemetry block around payload bytes given as they are, so that a test can place start bytes and whole
// frames inside it.
QByteArray rawBlock(int rows, int cols, const QByteArray& payload)
{
    QByteArray covered;
    covered.append(char(rows));
    covered.append(char(cols));
    covered.append(payload);
    uint8_t a = 0, b = 0;
    for (char c : covered) {
        a = uint8_t(a + uint8_t(c));
        b = uint8_t(b + a);
    }
    return QByteArrayLiteral("ZtT") + covered + char(a) + char(b);
}

// The event a whole frame built by the helpers above is delivered as.
QString eventOf(const QByteArray& frame)
{
    if (frame.at(2) == 'C') {
        const uint16_t seq = uint16_t(uint8_t(frame.at(5)) | (uint8_t(frame.at(6)) << 8));
        return QStringLiteral("C %1 %2 [%3]")
            .arg(uint8_t(frame.at(4)), 2, 16, QLatin1Char('0'))
            .arg(seq, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(frame.mid(7, uint8_t(frame.at(3)) - 3).toHex(' ')));
    }
    const int rows = uint8_t(frame.at(3));
    const int cols = uint8_t(frame.at(4));
    return QStringLiteral("T %1x%2 [%3]")
        .arg(rows)
        .arg(cols)
        .arg(QString::fromLatin1(frame.mid(5, rows * cols * 4).toHex(' ')));
}

QStringList eventsOf(const QByteArrayList& frames)
{
    QStringList events;
    for (const QByteArray& f : frames)
        events << eventOf(f);
    return events;
}

// Blocks of `rows` rows of `cols` values, each block with values of its own.
QByteArrayList blocks(int count, int rows, int cols, float base)
{
    QByteArrayList list;
    for (int n = 0; n < count; ++n) {
        QList<float> values;
        for (int i = 0; i < rows * cols; ++i)
            values << base + float(n) * 100.0f + float(i) * 0.25f;
        list << telemetryFrame(rows, cols, values);
    }
    return list;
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
    void oversizedHeaders_data();
    void oversizedHeaders();
    void noise_data();
    void noise();
    void startBytesInPayload_data();
    void startBytesInPayload();
    void text_data();
    void text();
    void modeSwitches();
    void stalledFrame_data();
    void stalledFrame();
    void stallLimit_data();
    void stallLimit();
    void denseHeaders_data();
    void denseHeaders();
    void recoveryAfterLargerBlock_data();
    void recoveryAfterLargerBlock();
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
    QCOMPARE(p.rxState(), 0);
}

void TestDravikFrameParser::largestTelemetryBlock()
{
    // 255 x 64 floats: 65280 payload bytes, the most a 16-bit count holds in whole rows of 64.
    QList<float> values;
    values.reserve(255 * 64);
    for (int i = 0; i < 255 * 64; ++i)
        values << float(i % 1000) * 0.5f;
    const QByteArray frame = telemetryFrame(255, 64, values);
    QCOMPARE(frame.size(), 3 + 2 + 255 * 64 * 4 + 2);

    DravikFrameParser p;
    p.setBinaryMode();
    int completed = 0;
    for (char c : frame) {
        if (p.feed(uint8_t(c)) == DravikFrameParser::Telemetry)
            ++completed;
    }
    QCOMPARE(completed, 1);
    QCOMPARE(p.telemetry.rows, 255);
    QCOMPARE(p.telemetry.cols, 64);
    QCOMPARE(p.telemetry.data, frame.mid(5, 255 * 64 * 4));

    // And the parser is ready for the next frame.
    QCOMPARE(feedAll(p, fromHex(kReplyEmpty)), QStringList{kReplyEmptyEvent});
}

void TestDravikFrameParser::oversizedHeaders_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("taken");

    // A payload the 16-bit receive count cannot reach is refused at its header, before any of it comes.
    QTest::newRow("255 x 255") << QByteArray("ZtT\xFF\xFF") << false;
    QTest::newRow("255 x 65: 66300 bytes") << QByteArray("ZtT\xFF\x41") << false;
    QTest::newRow("128 x 129: 66048 bytes") << QByteArray("ZtT\x80\x81") << false;
    QTest::newRow("255 x 64: 65280 bytes") << QByteArray("ZtT\xFF\x40") << true;
    QTest::newRow("64 x 64") << QByteArray("ZtT\x40\x40") << true;
    QTest::newRow("1 x 0") << QByteArray("ZtT\x01\x00") << true;
    QTest::newRow("reply of length 255") << QByteArray("ZtC\xFF") << true;
}

void TestDravikFrameParser::oversizedHeaders()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, taken);

    DravikFrameParser p;
    p.setBinaryMode();
    QVERIFY(feedAll(p, header).isEmpty());
    QCOMPARE(p.inFrame(), taken);
}

void TestDravikFrameParser::noise_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    struct Stream {
        const char* name;
        // What the link took in before the noise, and the frames after it.
        QByteArray before;
        QStringList beforeEvents;
        QByteArrayList after;
    };
    QList<Stream> streams;
    {
        QByteArrayList replies;
        for (uint16_t seq = 1; seq <= 10; ++seq)
            replies << replyFrame(uint8_t(seq % 3 == 0 ? 0x06 : 0x01), seq,
                                  seq % 2 ? QByteArray() : QByteArray(int(seq), char(0xA0 + seq)));
        streams << Stream{"replies back to back", replies.mid(0, 4).join(), eventsOf(replies.mid(0, 4)),
                          replies.mid(4)};
    }
    {
        const QByteArrayList one = blocks(8, 1, 15, 1.0f);
        streams << Stream{"one-row blocks", one.mid(0, 3).join(), eventsOf(one.mid(0, 3)), one.mid(3)};
    }
    {
        const QByteArrayList multi = blocks(8, 4, 15, 2.0f);
        streams << Stream{"multi-row blocks", multi.mid(0, 3).join(), eventsOf(multi.mid(0, 3)), multi.mid(3)};
    }
    {
        const QByteArrayList nine = blocks(3, 1, 9, 3.0f);
        const QByteArrayList sixteen = blocks(5, 1, 16, 4.0f);
        streams << Stream{"column count grows", nine.join(), eventsOf(nine), sixteen};
        streams << Stream{"column count shrinks", sixteen.join(), eventsOf(sixteen), nine};
    }
    {
        // The link opened in the middle of a block: nothing has been taken whole yet.
        const QByteArrayList running = blocks(6, 2, 15, 5.0f);
        streams << Stream{"telemetry running before any request", running.first().mid(37), {}, running.mid(1)};
    }
    {
        // Replies to a request while telemetry streams.
        const QByteArrayList mixed{blocks(1, 1, 15, 6.0f).first(), replyFrame(0x01, 7), blocks(1, 1, 15, 7.0f).first(),
                                   replyFrame(0x0F, 8, fromHex("05"))};
        streams << Stream{"replies between blocks", mixed.join(), eventsOf(mixed), mixed};
    }

    const QList<QPair<const char*, QByteArray>> noises{
        {"ZtT FF FF", QByteArray("ZtT\xFF\xFF")},
        {"ZtT 40 40", QByteArray("ZtT\x40\x40")},
        {"ZtT 01 0F", QByteArray("ZtT\x01\x0F")},
        {"ZtC FF", QByteArray("ZtC\xFF")},
    };
    for (const Stream& s : streams) {
        for (const auto& n : noises) {
            QTest::addRow("%s, %s", n.first, s.name)
                << s.before + n.second + s.after.join() << s.beforeEvents + eventsOf(s.after);
        }
        // Noise inside a block spoils that block only.
        QByteArray spoilt = s.after.first();
        spoilt.insert(spoilt.size() / 2, QByteArray("\x13ZtC\xFF"));
        QTest::addRow("noise inside a block, %s", s.name)
            << s.before + spoilt + s.after.mid(1).join() << s.beforeEvents + eventsOf(s.after.mid(1));
    }
}

void TestDravikFrameParser::noise()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    // Every frame that starts after the noise is delivered, and nothing else.
    DravikFrameParser p;
    p.setBinaryMode();
    QCOMPARE(feedAll(p, input), expected);
}

void TestDravikFrameParser::startBytesInPayload_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    // Values whose bytes hold start bytes, the same in every row as a slowly changing value would.
    auto payloadRow = [](const QByteArray& inner) {
        QByteArray row = QByteArray("\x01\x02") + inner;
        row.append(QByteArray(16 - row.size(), '\x7F'));
        return row;
    };
    // The last byte tells the blocks apart.
    auto numbered = [](QByteArray payload, int n) {
        payload[payload.size() - 1] = char(n);
        return payload;
    };
    const QByteArray runs = QByteArray("ZtCZtT\x01\x01ZtC\x03\x01");
    QByteArrayList runBlocks;
    for (int n = 0; n < 5; ++n)
        runBlocks << rawBlock(3, 4, numbered(payloadRow(runs) + payloadRow(runs.mid(3)) + payloadRow(runs.left(4)), n));
    QTest::newRow("start byte runs in every row, from the first block") << runBlocks.join() << eventsOf(runBlocks);

    // A whole reply in the payload, checksum and all.
    const QByteArray inner = replyFrame(0x01, 0x0001);
    QByteArrayList holding;
    for (int n = 0; n < 4; ++n)
        holding << rawBlock(1, 4, numbered(payloadRow(inner), n));
    const QByteArray plain = rawBlock(1, 4, payloadRow(QByteArray(9, '\x20')));
    QTest::newRow("a whole reply in every block, after one block of that size")
        << plain + holding.join() << eventsOf(QByteArrayList{plain} + holding);
    // With nothing of that size taken before, the first block is searched and cut where the reply ends; once
    // it has passed its own checksum, blocks of its size are no longer searched.
    QTest::newRow("a whole reply in every block, from the first block")
        << holding.join() << QStringList{eventOf(inner)} + eventsOf(holding.mid(1));
    QTest::newRow("start byte runs around blocks of a new size")
        << plain + runBlocks.join() << eventsOf(QByteArrayList{plain} + runBlocks);
}

void TestDravikFrameParser::startBytesInPayload()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    DravikFrameParser p;
    p.setBinaryMode();
    QCOMPARE(feedAll(p, input), expected);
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
    QCOMPARE(p.rxState(), int(DravikFrameParser::TextState));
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
    QCOMPARE(p.rxState(), 0);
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

    const QByteArray reply = fromHex(kReplyEmpty);
    const QByteArray t2x3 = fromHex(kTelem2x3);
    // After a 2 x 3 block, noise announcing one more is not searched: it holds back the reply that follows
    // it until its 26 bytes have come, or the line falls silent.
    const QByteArray held = t2x3 + QByteArray("ZtT\x02\x03") + reply;
    const qint64 at110 = DravikFrameParser::stallLimitMs(110, 10);
    auto row = [](const char* name, bool text, const QByteArray& before, qint64 quiet, qint64 limit,
                  const QByteArray& after, const QStringList& expected) {
        QTest::newRow(name) << text << before << quiet << limit << after << expected;
    };

    row("reply held by noise, quiet at the limit", false, held, 100, 100, reply,
        {kTelem2x3Event, kReplyEmptyEvent, kReplyEmptyEvent});
    row("reply held by noise, no quiet", false, held, -1, 100, reply, {kTelem2x3Event});
    row("reply held by noise, quiet just under the limit", false, held, 99, 100, reply, {kTelem2x3Event});
    row("reply held by noise at 110 baud, quiet at its limit", false, held, at110, at110, reply,
        {kTelem2x3Event, kReplyEmptyEvent, kReplyEmptyEvent});
    row("reply held by noise at 110 baud, quiet of 100 ms is no stall", false, held, 100, at110, reply,
        {kTelem2x3Event});
    // The noise has had its 26 bytes: it fails, and both replies it held come out.
    row("reply held by noise, until the noise ends", false, held, -1, 100, reply + reply,
        {kTelem2x3Event, kReplyEmptyEvent, kReplyEmptyEvent, kReplyEmptyEvent});
    row("half a reply, stalled, then a whole one", false, reply.left(5), 100, 100, reply, {kReplyEmptyEvent});
    row("telemetry stalled in its payload, then a whole block", false, t2x3.left(12), 500, 100, t2x3, {kTelem2x3Event});
    row("telemetry stalled before its checksum", false, t2x3.left(t2x3.size() - 2), 100, 100, t2x3, {kTelem2x3Event});
    // A pause shorter than the limit is no stall: the frame goes on where it stopped.
    row("reply paused under the limit", false, reply.left(5), 99, 100, reply.mid(5), {kReplyEmptyEvent});
    row("block paused under the limit", false, t2x3 + t2x3.left(9), 99, 100, t2x3.mid(9),
        {kTelem2x3Event, kTelem2x3Event});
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
    if (quietMs >= 0) {
        p.idle(quietMs);
        events += drain(p, p.takeEvent());
    }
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

void TestDravikFrameParser::denseHeaders_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<QByteArrayList>("after");

    // "ZtT" over and over: every third byte starts a block of 90 x 116 values, 41760 bytes.
    QByteArray headers;
    while (headers.size() < 64 * 1024)
        headers += "ZtT";
    const QByteArray largest = blocks(1, 255, 64, 1.0f).first();
    const QByteArrayList stream = blocks(4, 1, 15, 2.0f) + QByteArrayList{replyFrame(0x01, 9)} + blocks(2, 1, 15, 3.0f);

    QTest::newRow("ZtT over 64 kB, nothing taken before") << QByteArray() << headers << stream;
    // Each header is then no larger than a block taken whole, so the frames after them wait inside them.
    QTest::newRow("ZtT over 64 kB after a 255 x 64 block") << largest << headers << stream;
    QTest::newRow("ZtT FF 40 filled with ZtT after a 255 x 64 block")
        << largest << QByteArray("ZtT\xFF\x40") + headers.left(3 * 21760) + QByteArray(2, '\0') << stream;

    // A good block whose payload starts more frames than may be open at once: it goes on the same.
    QByteArray runs;
    while (runs.size() < 255 * 16)
        runs += "ZtC\xFF";
    const QByteArray runBlock = rawBlock(255, 4, runs);
    const QByteArray plain = blocks(1, 255, 4, 4.0f).first();
    QTest::newRow("start bytes in every row, from the first block")
        << QByteArray() << QByteArray() << QByteArrayList{runBlock, plain, runBlock, plain};
    QTest::newRow("start bytes in every row, after a block of that size")
        << plain << QByteArray() << QByteArrayList{runBlock, plain, runBlock};
}

void TestDravikFrameParser::denseHeaders()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, noise);
    QFETCH(QByteArrayList, after);

    DravikFrameParser p;
    p.setBinaryMode();
    QStringList events;
    int mostHeld = 0;
    for (char c : before + noise + after.join()) {
        events += drain(p, p.feed(uint8_t(c)));
        mostHeld = qMax(mostHeld, p.heldBytes());
    }
    QCOMPARE(events, (before.isEmpty() ? QStringList() : QStringList{eventOf(before)}) + eventsOf(after));
    // The largest frame is 65542 bytes; the records of the frames open or waiting come on top.
    QVERIFY2(mostHeld <= 100000, qPrintable(QString::number(mostHeld)));
}

void TestDravikFrameParser::recoveryAfterLargerBlock_data()
{
    QTest::addColumn<int>("rateHz");
    QTest::newRow("5 Hz") << 5;
    QTest::newRow("10 Hz") << 10;
    QTest::newRow("20 Hz") << 20;
    QTest::newRow("50 Hz") << 50;
}

void TestDravikFrameParser::recoveryAfterLargerBlock()
{
    QFETCH(int, rateHz);

    // One large block, then small ones, then a header no larger than that block announcing one: it must not
    // hold back the rows that follow it until its 16320 bytes have come.
    const QByteArray large = blocks(1, 255, 16, 1.0f).first();
    const QByteArrayList small = blocks(3, 1, 16, 2.0f);
    const QByteArrayList later = blocks(8, 1, 16, 3.0f);

    DravikFrameParser p;
    p.setBinaryMode();
    p.setStallLimitMs(DravikFrameParser::stallLimitMs(230400, 10));
    QStringList events = feedAll(p, large + small.join() + QByteArray("ZtT\xFF\x10"));
    QCOMPARE(events, eventsOf(QByteArrayList{large} + small));
    events.clear();

    // One block a period, the link's polls of the quiet line between them, 2600 us apart.
    const int periodUs = 1000000 / rateHz;
    int deliveredInPeriod = 0;
    for (int period = 1; period <= later.size(); ++period) {
        events += feedAll(p, later.at(period - 1));
        for (int quietUs = 2600; quietUs < periodUs; quietUs += 2600) {
            if (p.idle(quietUs / 1000))
                events += drain(p, p.takeEvent());
        }
        if (deliveredInPeriod == 0 && events.contains(eventOf(later.first())))
            deliveredInPeriod = period;
    }
    QCOMPARE(events, eventsOf(later));
    QVERIFY2(deliveredInPeriod >= 1 && deliveredInPeriod <= 3, qPrintable(QString::number(deliveredInPeriod)));
}

KELMO_TEST_MAIN(TestDravikFrameParser)

#include "tst_dravikframeparser.moc"
