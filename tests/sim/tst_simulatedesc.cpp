// The simulated ESC, driven over its real pseudo-terminal with raw bytes, the way the program's link sees it.

#include "testsupport.h"

#include "portenumerator.h"
#include "serialconsolewidget.h"
#include "simmotormodel.h"
#include "simparamcatalog.h"
#include "simulatedesc.h"

#include <QElapsedTimer>
#include <QRegExp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using testsupport::floatBytes;
using testsupport::fromHex;
using testsupport::replyFrame;

namespace {

// The program's end of the line: the slave side of the pty, raw and non-blocking.
class ProgramPort
{
public:
    // Opens the slave side of the pseudo-terminal. O_NOCTTY keeps the test process from taking the
    // line as its controlling terminal, and O_NONBLOCK makes each read return at once, which lets
    // readUntil poll in short slices. If the open fails, fd stays -1, isOpen reports false and
    // bringUp stops on its QVERIFY.
    explicit ProgramPort(const QString& path)
    {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            // cfmakeraw turns off echo, line editing and CR/LF translation. Bytes then arrive
            // exactly as the ESC wrote them, which the byte-for-byte comparisons with "\r\n" and
            // binary frames depend on. The termios results are taken as they come, without being
            // checked.
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    // cleanup resets the port before the ESC, so this side is closed while the ESC still serves.
    ~ProgramPort()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // False only when the open in the constructor failed.
    bool isOpen() const { return fd >= 0; }

    // A single write call. It returns true only when that call takes every byte. A short write and
    // an error (-1) both give false, so callers that QVERIFY the result stop at once.
    bool send(const QByteArray& bytes) { return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Reads until `enough` holds for what came in, or the time is up.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& enough, int timeoutMs = 5000)
    {
        // The predicate is checked before any read. A condition that already holds on the empty
        // buffer returns at once, and one that never holds (readFor) runs for the whole timeout.
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (!enough(got)) {
            // Time left before the deadline. With the default 5000 ms and 4980 ms gone, the next
            // poll waits at most 20 ms.
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            // A poll slice is at most 50 ms, so the deadline is checked often. A timed-out poll or
            // an event other than POLLIN just goes round the loop again.
            if (::poll(&p, 1, int(std::min<qint64>(left, 50))) <= 0 || !(p.revents & POLLIN))
                continue;
            // Up to 4096 bytes per pass. One read can bring more than the predicate needed, so the
            // result may run past the point where `enough` first held.
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // Zero or a negative count (such as "nothing there yet" on the non-blocking line) adds
            // nothing, and the loop goes on until the time is up.
            if (n > 0)
                got.append(buf, int(n));
        }
        return got;
    }
    // Stops at n bytes or more. Callers compare the whole result, so an extra byte that arrived in
    // the same read shows up as a mismatch instead of being hidden.
    QByteArray readAtLeast(int n, int timeoutMs = 5000)
    {
        return readUntil([n](const QByteArray& b) { return b.size() >= n; }, timeoutMs);
    }
    // Everything arriving within ms: for checks that nothing (more) comes.
    QByteArray readFor(int ms)
    {
        // The predicate is never true, so this always waits the full ms and returns whatever came.
        // An empty result means the line stayed silent for that window.
        return readUntil([](const QByteArray&) { return false; }, ms);
    }
    // Ends on a buffer that ends with the prompt. Unlike command(), which looks for the prompt
    // anywhere, bytes that came after the prompt in the same read keep this waiting until another
    // prompt ends the buffer or the time runs out.
    QByteArray readTextReply(int timeoutMs = 5000)
    {
        return readUntil([](const QByteArray& b) { return b.endsWith("> \r\n"); }, timeoutMs);
    }

    // True once the other side is gone: the line reports a hang-up or an error.
    bool hungUp(int timeoutMs)
    {
        // Polls in 50 ms slices for up to timeoutMs. The result is true on POLLHUP or POLLERR, or
        // when a one-byte read reports end of file (0) or EIO. Both count here as the other end
        // being gone.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                if (p.revents & (POLLHUP | POLLERR))
                    return true;
                // A byte that is still in flight is read and dropped, so leftover data does not
                // hide a hang-up that follows it.
                char c;
                const ssize_t n = ::read(fd, &c, 1);
                if (n == 0 || (n < 0 && errno == EIO))
                    return true;
            }
        }
        // The line stayed usable for the whole timeout.
        return false;
    }

private:
    // -1 until the constructor's open succeeds. The other members use it as it is.
    int fd = -1;
};

// Command frames built here from the wire layout: "Zt" L cmd seqLo seqHi params ck_a ck_b.
QByteArray commandFrame(uint8_t cmd, uint16_t seq, const QByteArray& params = QByteArray())
{
    // `covered` is the part the checksum runs over: the length byte L and everything after it up
    // to the checksum. "Zt" is not included.
    QByteArray covered;
    // L counts the command byte, the two sequence bytes and the parameters: 3 with no parameters,
    // 11 with two floats. It is a single byte, so it holds the length only while the parameters
    // stay within 252 bytes.
    covered.append(char(3 + params.size()));
    covered.append(char(cmd));
    // The sequence id goes low byte first: 0x0102 goes out as 02 01, and 0x1234 as 34 12.
    covered.append(char(seq & 0xFF));
    covered.append(char(seq >> 8));
    covered.append(params);
    // Two running 8-bit sums: `a` adds each byte, and `b` adds each new `a`, both wrapping at 256.
    // For commandFrame(0, 1) the covered bytes 03 00 01 00 give a = 3, 3, 4, 4 and b = 3, 6, 10,
    // 14. That makes ck_a 04 and ck_b 0E, the frame binaryModeHandshake checks.
    uint8_t a = 0, b = 0;
    for (char c : covered) {
        a = uint8_t(a + uint8_t(c));
        b = uint8_t(b + a);
    }
    // The header is "Zt" (5A 74) with no type byte, unlike the ESC's replies, which splitStream
    // expects to carry one.
    return QByteArrayLiteral("Zt") + covered + char(a) + char(b);
}

// Each value is encoded by testsupport's floatBytes, in the order given. floats({5, 25}) is the
// id-and-value parameter block that set commands use.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out += floatBytes(v);
    return out;
}

// Least significant byte first: 0x11223344 becomes 44 33 22 11.
QByteArray uint32Bytes(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// QByteArray(name) stops at the first NUL, and exactly one terminator is added. "MAX_CURRENT"
// becomes 12 bytes, the form the name-to-id command (15) is sent in.
QByteArray zeroTerminated(const char* name)
{
    return QByteArray(name) + '\0';
}

// One telemetry block as splitStream decodes it. The tests read the first `cols` values as the
// first row.
struct Block {
    // Taken from the byte after the "ZtT" header.
    int rows = 0;
    // Taken from the byte after the row count. The tests choose blocks by it, such as 15 for the
    // default slot map or 3 after setTelemetrySlots({10, 4, 5}).
    int cols = 0;
    // rows × cols floats, in the order they came off the line.
    QVector<float> values;
};

// The frames of a received byte stream: reply frames raw, telemetry blocks decoded; bad checksums skipped.
struct Stream {
    // Whole reply frames, from "Zt" to ck_b. Tests compare them directly with testsupport's
    // replyFrame.
    QList<QByteArray> replies;
    // Only blocks whose checksum matched. A spoilt block is left out, which goodRows and
    // corruptedChecksums rely on.
    QList<Block> blocks;
};

// Builds a 32-bit word from four bytes, least significant first, and copies its bits into a float
// with memcpy. This reads the value without reinterpreting the byte buffer's type.
float floatAt(const QByteArray& b, int at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(uint8_t(b.at(at + i))) << (8 * i);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Scans for each "Zt". The byte after it gives the type: 'C' for a reply or 'T' for telemetry.
// From that comes how many bytes the checksum covers, counted from the byte after the type. The
// type byte itself is not covered. Example: 5A 74 43 03 FA 01 00 FE FC is a 'C' frame with L = 3,
// covering 03 FA 01 00. a runs 03, FD, FE, FE and b runs 03, 00, FE, FC, so both checksums match
// and the 9-byte frame becomes a reply.
Stream splitStream(const QByteArray& bytes)
{
    Stream s;
    int i = 0;
    // At least five bytes from "Zt" on are needed to read the type and the first length byte. A
    // shorter tail ends the scan.
    while ((i = bytes.indexOf("Zt", i)) >= 0 && i + 4 < bytes.size()) {
        const char type = bytes.at(i + 2);
        int coveredLen = 0;
        if (type == 'C')
            coveredLen = 1 + uint8_t(bytes.at(i + 3));
        else if (type == 'T')
            coveredLen = 2 + 4 * uint8_t(bytes.at(i + 3)) * (i + 4 < bytes.size() ? uint8_t(bytes.at(i + 4)) : 0);
        else {
            // A "Zt" with an unknown type is only stepped over, so a stray "Zt" in text does not
            // stop the scan.
            i += 2;
            continue;
        }
        // A frame that runs past the data ends the scan. Callers re-split the whole, grown buffer
        // after each read, so the frame is picked up once it is complete.
        if (i + 3 + coveredLen + 2 > bytes.size())
            break;
        uint8_t a = 0, b = 0;
        for (int k = 0; k < coveredLen; ++k) {
            a = uint8_t(a + uint8_t(bytes.at(i + 3 + k)));
            b = uint8_t(b + a);
        }
        const int end = i + 3 + coveredLen;
        // On a checksum mismatch the scan moves past just the "Zt". A spoilt frame then counts
        // neither as a reply nor as a block, and any frame that starts inside it is still found.
        if (uint8_t(bytes.at(end)) != a || uint8_t(bytes.at(end + 1)) != b) {
            i += 2;
            continue;
        }
        if (type == 'C') {
            s.replies << bytes.mid(i, end + 2 - i);
        } else {
            Block blk;
            blk.rows = uint8_t(bytes.at(i + 3));
            blk.cols = uint8_t(bytes.at(i + 4));
            for (int k = 0; k < blk.rows * blk.cols; ++k)
                blk.values << floatAt(bytes, i + 5 + 4 * k);
            s.blocks << blk;
        }
        // Resumes right after ck_b.
        i = end + 2;
    }
    return s;
}

// The program's own reply patterns, character for character.
const QRegExp ParamLinePattern(QStringLiteral("^(?:\\[J)?(\\w+)\\s*=\\s*([\\d\\.\\-\\+e]+)\\b.*$"));
// An optional "[J" (what is left of an erase sequence once deliveredLines drops the escape byte),
// then "S/N:", whitespace, and exactly 26 characters from upper-case hex digits and hyphens,
// followed by a word boundary.
const QRegExp SerialPattern(QStringLiteral("^(?:\\[J)?S\\/N:\\s+([A-F\\d\\-]{26})\\b"));
const QRegExp VersionPattern(QStringLiteral("Dravik ver (\\d+)\\.(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));

// Every reply line the ESC object recognises, in the order it tries them: 1 refusal, 2 binary mode, 3 version,
// 4 parameter, 5 serial number, 6 boot loader, 7 start or stop. 0 for a line it ignores.
int recognisedAs(const QString& line)
{
    // Tried in the order listed, so the first match wins. "frobnicate: command not found" gives 1
    // and "started" gives 7. The static array is built on first call, after the file-level
    // patterns it copies.
    static const QRegExp patterns[] = {
        QRegExp(QStringLiteral("(not found|must be stopped|arm first)")),
        QRegExp(QStringLiteral("binary command mode")),
        VersionPattern,
        ParamLinePattern,
        SerialPattern,
        QRegExp(QStringLiteral("booting in boot loader mode")),
        QRegExp(QStringLiteral("(started|stopping|already running|not running)")),
    };
    for (int i = 0; i < 7; ++i) {
        // Each match runs on a copy, so the static patterns' capture state is left untouched.
        QRegExp p = patterns[i];
        if (p.indexIn(line) >= 0)
            return i + 1;
    }
    // 0 means none of the seven patterns finds the line, the value the predefined-command tests
    // require for stream and help lines.
    return 0;
}

// The lines of a text reply as the program's link delivers them: the escape byte dropped, split at CR LF,
// trimmed, lines of 1 to 4 characters (the prompt) not delivered.
QStringList deliveredLines(const QByteArray& reply)
{
    // Every escape byte is removed, which turns "\x1b[J" into "[J". The split is at '\n' only; the
    // '\r' goes with trimmed(). Lines of four characters or fewer are dropped. For "started\r\n>
    // \r\n" the prompt trims to ">" and the result is just ["started"]. Any real reply line that
    // short would vanish the same way.
    QStringList out;
    QByteArray clean = reply;
    clean.replace('\x1b', "");
    for (const QByteArray& l : clean.split('\n')) {
        const QString t = QString::fromLatin1(l).trimmed();
        if (t.size() > 4)
            out << t;
    }
    return out;
}

// The serial number a freshly built ESC is expected to report. Both the serno replies and
// SerialPattern's capture are compared with it.
const char* const DefaultSerial = "3A5C-17F0-92BD-4E61-08C2D7";

// Rows in blocks whose checksum matched. A spoilt block adds nothing, which is how
// telemetryPauseAndRowCount compares the stream with telemetryRowsSent.
int goodRows(const QByteArray& stream)
{
    int n = 0;
    for (const Block& b : splitStream(stream).blocks)
        n += b.rows;
    return n;
}

// The most rows in any single good block; 0 when the stream holds none.
int largestGoodBlock(const QByteArray& stream)
{
    int n = 0;
    for (const Block& b : splitStream(stream).blocks)
        n = std::max(n, b.rows);
    return n;
}

// Least squares by the normal equations, solved by elimination with partial pivoting: the coefficients, and
// the root mean square of what they leave unexplained in `residualRms`.
QVector<double> leastSquares(const QVector<QVector<double>>& rows, const QVector<double>& y, double* residualRms)
{
    // The number of unknowns is the width of the first row, so `rows` must not be empty. `a` is
    // the augmented matrix [XᵀX | Xᵀy], n × (n + 1).
    const int n = rows.first().size();
    QVector<QVector<double>> a(n, QVector<double>(n + 1, 0.0));
    // Adds each data row's outer product to XᵀX and its products with y to Xᵀy. Fitting y = 2x to
    // the points x = 1, 2 with y = 2, 4 gives a = [[5, 10]], so c = 2 and the residual is 0.
    for (int r = 0; r < rows.size(); ++r) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                a[i][j] += rows[r][i] * rows[r][j];
            a[i][n] += rows[r][i] * y[r];
        }
    }
    // Gaussian elimination. For each column, the row with the largest magnitude at or below the
    // diagonal becomes the pivot. This keeps rounding small when columns differ greatly in scale,
    // as RPM² and RPM do in the voltage sweep.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int i = col + 1; i < n; ++i) {
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
                pivot = i;
        }
        std::swap(a[col], a[pivot]);
        // Clears the column below the pivot. j starts at col because the entries to its left are
        // already zero.
        for (int i = col + 1; i < n; ++i) {
            const double f = a[i][col] / a[col][col];
            for (int j = col; j <= n; ++j)
                a[i][j] -= f * a[col][j];
        }
    }
    QVector<double> c(n);
    // Back substitution from the last unknown upward, using the solved unknowns to its right.
    for (int i = n - 1; i >= 0; --i) {
        double v = a[i][n];
        for (int j = i + 1; j < n; ++j)
            v -= a[i][j] * c[j];
        c[i] = v / a[i][i];
    }
    double sum = 0.0;
    // RMS over all points of measured minus fitted. A value near 0 means the model explains the
    // data, and a large one means it does not, which is what ampsMoveApartFromRpmAfterADutyStep
    // tells apart.
    for (int r = 0; r < rows.size(); ++r) {
        double fit = 0.0;
        for (int i = 0; i < n; ++i)
            fit += c[i] * rows[r][i];
        sum += (y[r] - fit) * (y[r] - fit);
    }
    *residualRms = std::sqrt(sum / rows.size());
    return c;
}

} // namespace

// init and cleanup give every test function, and every data row, a new ESC and a new program-side
// port. Motor state, parameters and modes therefore never carry over. A test that needs a
// differently configured ESC calls cleanup() and bringUp() with a configure step.
class TestSimulatedEsc : public QObject
{
    Q_OBJECT

private:
    // The simulated device. It serves the pseudo-terminal whose name portName() gives.
    std::unique_ptr<SimulatedEsc> esc;
    // The program's end of that line, opened after the ESC has started.
    std::unique_ptr<ProgramPort> port;

    // Starts the ESC (after `configure`) and opens the program's side.
    void bringUp(const std::function<void(SimulatedEsc&)>& configure = {})
    {
        // The configure step runs before start(), so names, USB ids and the starting mode apply
        // from the first byte. A failing QVERIFY here returns from this helper only; the test is
        // already marked as failed.
        esc = std::make_unique<SimulatedEsc>();
        if (configure)
            configure(*esc);
        QVERIFY(esc->start());
        port = std::make_unique<ProgramPort>(esc->portName());
        QVERIFY(port->isOpen());
    }

    void toBinary()
    {
        // The switch is confirmed by exactly "binary command mode\r\n" (21 bytes) with no prompt.
        // Any byte beyond it in the same read makes the comparison fail.
        QVERIFY(port->send("binary\n"));
        QCOMPARE(port->readAtLeast(21), QByteArray("binary command mode\r\n"));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Binary);
    }

    // A text command's reply up to and including its prompt; what came after the prompt goes to `rest`.
    QByteArray command(const QByteArray& line, QByteArray* rest = nullptr)
    {
        // An empty result means the write failed. A reply with no prompt within readUntil's 5 s
        // comes back whole and unsplit.
        if (!port->send(line))
            return QByteArray();
        const QByteArray got = port->readUntil([](const QByteArray& b) { return b.contains("> \r\n"); });
        // The reply is cut right after the first prompt. The prompt is 4 bytes. From "started\r\n>
        // \r\nXYZ" the call returns "started\r\n> \r\n", and `rest` gets "XYZ", such as telemetry
        // lines that stream after the prompt.
        const int end = got.indexOf("> \r\n");
        if (end < 0)
            return got;
        if (rest)
            *rest = got.mid(end + 4);
        return got.left(end + 4);
    }

    // The first telemetry block that fits; blocks already on the line when the ESC changed may be in front.
    Block blockWhere(const std::function<bool(const Block&)>& fits)
    {
        // The whole buffer is re-split after each read, because a block may have been cut in half
        // by an earlier read. Reading stops at the first good block that fits.
        const QByteArray got = port->readUntil([&](const QByteArray& b) {
            const auto blocks = splitStream(b).blocks;
            return std::any_of(blocks.begin(), blocks.end(), fits);
        });
        for (const Block& b : splitStream(got).blocks) {
            if (fits(b))
                return b;
        }
        // An empty Block (0 rows, 0 columns) when nothing fitted in time, so the callers' checks
        // on rows or cols fail.
        return Block();
    }

    // One command in binary mode, answered by exactly one reply frame (telemetry may interleave).
    QByteArray ask(const QByteArray& frame)
    {
        // Waits for the first reply frame with a good checksum. Telemetry blocks and spoilt frames
        // in between are passed over. Only the first reply is returned; binaryCommands checks
        // separately that no second one follows.
        if (!port->send(frame))
            return QByteArray();
        const QByteArray got = port->readUntil([](const QByteArray& b) { return !splitStream(b).replies.isEmpty(); });
        const auto replies = splitStream(got).replies;
        return replies.isEmpty() ? QByteArray() : replies.first();
    }

private slots:
    // Qt runs init before each test function and each data row.
    void init() { bringUp(); }
    void cleanup()
    {
        // The program side is closed first, then the ESC stops serving.
        port.reset();
        esc.reset();
    }

    void listsItsPortWhileServing()
    {
        // init's ESC is replaced because the friendly name and USB ids have to be set before
        // start.
        cleanup();
        bringUp([](SimulatedEsc& e) {
            e.setFriendlyName(QStringLiteral("Bench ESC"));
            e.setUsbIds(0x0483, 0x5750);
        });
        const QString name = esc->portName();
        PortInfo listed;
        // If no entry carries the ESC's port name, `listed` stays a default PortInfo and the three
        // comparisons below fail.
        for (const PortInfo& pi : PortEnumerator::getPorts()) {
            if (pi.portName == name)
                listed = pi;
        }
        QCOMPARE(listed.friendName, QStringLiteral("Bench ESC"));
        QCOMPARE(listed.vendorId, 0x0483);
        QCOMPARE(listed.productId, 0x5750);

        // Once stopped, the port name must be gone from the enumeration entirely.
        esc->stop();
        for (const PortInfo& pi : PortEnumerator::getPorts())
            QVERIFY(pi.portName != name);
    }

    void textCommands_data()
    {
        // Each row expects one reply ending in exactly one prompt. The exception is bootloader,
        // which switches mode and sends none.
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no-op") << QByteArray("\n") << QByteArray("> \r\n");
        QTest::newRow("version") << QByteArray("version\n") << QByteArray("Dravik ver 3.2.5\r\n> \r\n");
        // A CR before the LF gets the same answer as a bare LF.
        QTest::newRow("CR tolerated") << QByteArray("version\r\n") << QByteArray("Dravik ver 3.2.5\r\n> \r\n");
        QTest::newRow("serno") << QByteArray("serno\n") << QByteArray("S/N: ") + DefaultSerial + "\r\n> \r\n";
        QTest::newRow("input") << QByteArray("input uart\n") << QByteArray("input mode set to UART\r\n> \r\n");
        QTest::newRow("input x") << QByteArray("input x\n") << QByteArray("usage: input PWM|UART|CAN\r\n> \r\n");
        QTest::newRow("unknown") << QByteArray("frobnicate\n") << QByteArray("frobnicate: command not found\r\n> \r\n");
        // A known word with an extra argument gets its usage line, not "not found".
        QTest::newRow("known word, extra argument")
            << QByteArray("version 2\n") << QByteArray("usage: version\r\n> \r\n");
        QTest::newRow("start disarmed") << QByteArray("start\n") << QByteArray("arm first\r\n> \r\n");
        QTest::newRow("stop when stopped") << QByteArray("stop\n") << QByteArray("not running\r\n> \r\n");
        QTest::newRow("bootloader") << QByteArray("bootloader\n") << QByteArray("booting in boot loader mode\r\n");
    }
    void textCommands()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QVERIFY(port->send(sent));
        // After the expected length, another 150 ms of reading catches a second prompt or any
        // other trailing byte. Such bytes would make the comparison fail.
        QByteArray got = port->readAtLeast(reply.size());
        got += port->readFor(150); // exactly one prompt, nothing after it
        QCOMPARE(got, reply);
    }

    void textRepliesMatchTheProgramsPatterns()
    {
        // A four-part version, so the optional fourth group in VersionPattern gets something to
        // capture.
        esc->setVersion(3, 3, 0, 177);
        QVERIFY(port->send("version\n"));
        const QStringList version = deliveredLines(port->readTextReply());
        QCOMPARE(version, QStringList{QStringLiteral("Dravik ver 3.3.0.177")});
        QVERIFY(VersionPattern.indexIn(version.first()) >= 0);
        QCOMPARE(VersionPattern.cap(4), QStringLiteral("177"));

        QVERIFY(port->send("serno\n"));
        QStringList serno = deliveredLines(port->readTextReply());
        QCOMPARE(serno.size(), 1);
        // Index 0: the serial line has to match from its very start.
        QVERIFY(SerialPattern.indexIn(serno.first()) == 0);
        QCOMPARE(SerialPattern.cap(1), QString::fromLatin1(DefaultSerial));

        // An ESC without a serial number: the answer must not pass for one, nor for a parameter.
        esc->setSerialNumber(QString());
        QVERIFY(port->send("serno\n"));
        serno = deliveredLines(port->readTextReply());
        QCOMPARE(serno.size(), 1);
        QCOMPARE(SerialPattern.indexIn(serno.first()), -1);
        QCOMPARE(ParamLinePattern.indexIn(serno.first()), -1);
    }

    void setListShowsTheActiveSet_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::newRow("plain") << false;
        QTest::newRow("erase sequence") << true;
    }
    void setListShowsTheActiveSet()
    {
        QFETCH(bool, erase);
        // With the erase option, each list line carries "\x1b[J". The test checks it appears
        // exactly when set, and that the list still ends with a single prompt.
        esc->setEraseBeforeListLines(erase);
        esc->removeParameter(QStringLiteral("SERVO_D"));
        QVERIFY(port->send("set list\n"));
        const QByteArray reply = port->readTextReply();
        QVERIFY(reply.endsWith("\r\n> \r\n"));
        QCOMPARE(reply.count("> \r\n"), 1);
        QCOMPARE(reply.contains("\x1b[J"), erase);

        const QStringList lines = deliveredLines(reply);
        // The catalogue holds 50 entries (checked in catalogueDefaultsFitTheEditor). Removing
        // SERVO_D leaves 49 lines.
        QCOMPARE(lines.size(), 49);
        QStringList names;
        for (const QString& l : lines) {
            // Index 0: each delivered line has to be a parameter line from its start, "[J" prefix
            // allowed.
            QVERIFY2(ParamLinePattern.indexIn(l) == 0, qPrintable(l));
            const QString name = ParamLinePattern.cap(1);
            bool ok = false;
            const float value = ParamLinePattern.cap(2).toFloat(&ok);
            QVERIFY(ok);
            // On a fresh ESC every listed value equals the catalogue's initial value.
            QCOMPARE(value, SimParamCatalog::entry(SimParamCatalog::idOf(name)).initial);
            names << name;
        }
        // Catalogue order, and the lacking parameter left out.
        QCOMPARE(names.first(), QStringLiteral("PTERM"));
        // Position 12 is also BAUD_RATE's id in the binary set commands. The removed SERVO_D has
        // id 37, so nothing before position 12 shifts.
        QCOMPARE(names.at(12), QStringLiteral("BAUD_RATE"));
        QCOMPARE(names.last(), QStringLiteral("CL5TERM"));
        QVERIFY(!names.contains(QStringLiteral("SERVO_D")));
        // The leading "[J" is stripped so the exact comparisons below hold in both rows. They also
        // show values printed without trailing zeros.
        QStringList bare = lines;
        bare.replaceInStrings(QRegExp(QStringLiteral("^\\[J")), QString());
        QVERIFY(bare.contains(QStringLiteral("ITERM = 0.0006")));
        QVERIFY(bare.contains(QStringLiteral("BAUD_RATE = 230400")));
    }

    void catalogueDefaultsFitTheEditor()
    {
        QCOMPARE(SimParamCatalog::count(), 50);
        // Every initial value has to pass accepts(id, value, 3). When it has a decimal count, the
        // value times 10^decimals has to lie within 1e-3 of a whole number; 0.0006 with 4
        // decimals, for example, scales to 6.
        for (int id = 0; id < SimParamCatalog::count(); ++id) {
            const auto& e = SimParamCatalog::entry(id);
            QVERIFY2(SimParamCatalog::accepts(id, e.initial, 3), e.name);
            if (e.decimals >= 0) {
                const double scaled = double(e.initial) * std::pow(10.0, e.decimals);
                QVERIFY2(std::fabs(scaled - std::round(scaled)) < 1e-3, e.name);
            }
        }
        // Id 5 is the MAX_CURRENT id that the binary set frames below send as their first float.
        QCOMPARE(SimParamCatalog::idOf(QStringLiteral("MAX_CURRENT")), 5);
        QCOMPARE(SimParamCatalog::idOf(QStringLiteral("nope")), -1);
    }

    void binaryModeHandshake()
    {
        toBinary();
        // The switch to binary sends no prompt after its confirmation.
        QVERIFY(port->readFor(150).isEmpty()); // no prompt after the switch
        // The text no-op means nothing in binary mode.
        QVERIFY(port->send("\n"));
        QVERIFY(port->readFor(150).isEmpty());
        // The no-op with sequence id 1 and its acknowledgement, both worked out by hand.
        QCOMPARE(commandFrame(0, 1), fromHex("5A 74 03 00 01 00 04 0E"));
        QVERIFY(port->send(fromHex("5A 74 03 00 01 00 04 0E")));
        // The acknowledgement is a 'C' frame with L = 3, then the code byte FA and the sequence 01
        // 00, followed by checksums FE FC (traced in splitStream). readAtLeast(9) reads exactly
        // one frame's worth.
        QCOMPARE(port->readAtLeast(9), fromHex("5A 74 43 03 FA 01 00 FE FC"));

        // Leaving binary mode: acknowledged, then text again, without a prompt in between.
        QCOMPARE(ask(commandFrame(2, 0x0102)), replyFrame(0xFA, 0x0102));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Text);
        QVERIFY(port->send("version\n"));
        QCOMPARE(port->readTextReply(), QByteArray("Dravik ver 3.2.5\r\n> \r\n"));
    }

    void binaryCommands_data()
    {
        // The setup frame is sent and acknowledged before the row's frame. It uses sequences 900
        // and 901, so its reply can never be mistaken for the row's reply, which uses sequence 7.
        QTest::addColumn<QByteArray>("setup"); // frames sent and answered first
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        // The two reply codes used throughout: 0xFA accepts a command, 0xFB refuses it.
        const uint8_t ack = 0xFA, nack = 0xFB;
        const QByteArray arm = commandFrame(1, 900);
        const QByteArray lock = commandFrame(16, 901);
        // Builds a row: the command with sequence 7 and its parameters, and the exact reply
        // expected (code, sequence 7, optional payload).
        auto row = [](const char* name, const QByteArray& setup, uint8_t cmd, const QByteArray& params, uint8_t code,
                      const QByteArray& payload = QByteArray()) {
            QTest::newRow(name) << setup << commandFrame(cmd, 7, params) << replyFrame(code, 7, payload);
        };
        row("no-op", {}, 0, {}, ack);
        row("arm", {}, 1, {}, ack);
        row("disarm", arm, 4, {}, ack);
        row("start disarmed", {}, 9, {}, nack);
        row("start armed", arm, 9, {}, ack);
        row("stop", arm, 11, {}, ack);
        // Duty is taken from 0 to 100: 50 is accepted, 100.5 and -1 are refused, and so is a
        // missing value.
        row("duty 50", {}, 5, floats({50}), ack);
        row("duty 100.5", {}, 5, floats({100.5f}), nack);
        row("duty -1", {}, 5, floats({-1}), nack);
        row("duty without value", {}, 5, {}, nack);
        row("rpm 15000 on v3", {}, 7, floats({15000}), ack);
        row("rpm 25000", {}, 7, floats({25000}), nack);
        // Command 3 picks a parameter set by its float: 0 loads the saved set, 1 saves, 2 loads
        // the defaults, and 3 is refused.
        row("load saved", {}, 3, floats({0}), ack);
        row("save", {}, 3, floats({1}), ack);
        row("load defaults", {}, 3, floats({2}), ack);
        row("memory 3", {}, 3, floats({3}), nack);
        // A set frame carries two floats, the id and the value. MAX_CURRENT (id 5) takes 25 and 0
        // but refuses 60 and 0.5.
        row("set MAX_CURRENT 25", {}, 8, floats({5, 25}), ack);
        row("set MAX_CURRENT 60", {}, 8, floats({5, 60}), nack);
        row("set MAX_CURRENT 0, no limit", {}, 8, floats({5, 0}), ack);
        row("set MAX_CURRENT 0.5", {}, 8, floats({5, 0.5f}), nack);
        row("set RPM_MEAS_LP at its maximum", {}, 8, floats({27, 0.99f}), ack);
        row("set RPM_MEAS_LP 1.0", {}, 8, floats({27, 1.0f}), nack);
        row("set DIRECTION -1", {}, 8, floats({11, -1}), ack);
        row("set DIRECTION 0", {}, 8, floats({11, 0}), nack);
        row("set BAUD_RATE 115200", {}, 8, floats({12, 115200}), ack);
        row("set BAUD_RATE 100000", {}, 8, floats({12, 100000}), nack);
        row("set FF1TERM 1.5e-5", {}, 8, floats({41, 1.5e-5f}), ack);
        // An id outside 0–49 (50) and a non-whole id (2.5) are both refused, as is a frame with
        // only the id.
        row("set id 50", {}, 8, floats({50, 1}), nack);
        row("set id 2.5", {}, 8, floats({2.5f, 1}), nack);
        row("set without value", {}, 8, floats({5}), nack);
        row("telemetry 10 Hz", {}, 12, floats({10}), ack);
        row("telemetry off", {}, 12, floats({0}), ack);
        row("telemetry -1 Hz", {}, 12, floats({-1}), nack);
        // Slot command 14 takes a slot and a value id. Slot 16 and value id 16 are refused.
        row("slot 2 = FET Step", {}, 14, floats({2, 15}), ack);
        row("slot 2 = 16", {}, 14, floats({2, 16}), nack);
        row("slot 16", {}, 14, floats({16, 1}), nack);
        // The name lookup answers with code 0x0F and a two-byte id, low byte first. 05 00 is 5
        // (MAX_CURRENT), 31 00 is 49 (CL5TERM, the last of 50), and FF FF is used for an unknown
        // name.
        row("id of MAX_CURRENT", {}, 15, zeroTerminated("MAX_CURRENT"), 0x0F, fromHex("05 00"));
        row("id of PWM_MAX_PERIOD", {}, 15, zeroTerminated("PWM_MAX_PERIOD"), 0x0F, fromHex("15 00"));
        row("id of CL5TERM", {}, 15, zeroTerminated("CL5TERM"), 0x0F, fromHex("31 00"));
        row("id of unknown name", {}, 15, zeroTerminated("NOPE"), 0x0F, fromHex("FF FF"));
        row("flash lock", {}, 16, {}, ack);
        // Unlocking works only while locked (the lock setup runs first) and only with the exact
        // 32-bit key. A key that differs in its lowest bit is refused.
        row("unlock, right key", lock, 17, uint32Bytes(0x6B2E91C4), ack);
        row("unlock, wrong key", lock, 17, uint32Bytes(0x6B2E91C5), nack);
        row("flash status unlocked", {}, 18, {}, nack);
        row("flash status locked", lock, 18, {}, ack);
        row("unused id 6", {}, 6, {}, nack);
        row("unused id 10", {}, 10, {}, nack);
        row("unused id 13", {}, 13, {}, nack);
        row("id 19", {}, 19, {}, nack);
        row("id 200", {}, 200, {}, nack);
    }
    void binaryCommands()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        toBinary();
        if (!setup.isEmpty())
            QCOMPARE(ask(setup).mid(4, 1), QByteArray(1, char(0xFA)));
        QCOMPARE(ask(frame), reply);
        // After the one reply, 100 ms more may bring telemetry but no second reply frame.
        QVERIFY(splitStream(port->readFor(100)).replies.isEmpty()); // one reply; telemetry may follow
    }

    void commandsChangeTheEscsState()
    {
        toBinary();
        // Accepted when the reply's code byte (offset 4) is 0xFA.
        auto ok = [this](const QByteArray& f) { return ask(f).mid(4, 1) == QByteArray(1, char(0xFA)); };
        QVERIFY(ok(commandFrame(1, 1)));
        QCOMPARE(esc->motorState(), int(SimMotorModel::Armed));
        QVERIFY(ok(commandFrame(9, 2)));
        QCOMPARE(esc->motorState(), int(SimMotorModel::RunningOpenLoop));
        // An RPM target while running open loop switches the motor to closed loop.
        QVERIFY(ok(commandFrame(7, 3, floats({3000}))));
        QCOMPARE(esc->motorState(), int(SimMotorModel::RunningClosedLoop));
        QVERIFY(ok(commandFrame(11, 4)));
        QCOMPARE(esc->motorState(), int(SimMotorModel::Armed));
        QVERIFY(ok(commandFrame(4, 5)));
        QCOMPARE(esc->motorState(), int(SimMotorModel::Disarmed));

        // A rate of 25 is stored as given, and rate 0 turns telemetry off again before the next
        // steps. Sequence 6 is used twice and both are accepted.
        QVERIFY(ok(commandFrame(12, 6, floats({25}))));
        QCOMPARE(esc->telemetryRate(), 25.0f);
        QVERIFY(ok(commandFrame(12, 6, floats({0}))));
        // Slot 0 is set to value id 10, and the ESC's slot list shows it first.
        QVERIFY(ok(commandFrame(14, 7, floats({0, 10}))));
        QCOMPARE(esc->telemetrySlots().first(), 10);

        QVERIFY(ok(commandFrame(16, 8)));
        QVERIFY(esc->flashLocked());
        // The key the ESC itself declares unlocks the flash that command 16 locked.
        QVERIFY(ok(commandFrame(17, 9, uint32Bytes(SimulatedEsc::FlashUnlockKey))));
        QVERIFY(!esc->flashLocked());
    }

    void parameterSets()
    {
        using Set = SimulatedEsc::ParamSet;
        const QString current = QStringLiteral("MAX_CURRENT");
        toBinary();
        auto ok = [this](const QByteArray& f) { return ask(f).mid(4, 1) == QByteArray(1, char(0xFA)); };

        // A write changes the active set only.
        QVERIFY(ok(commandFrame(8, 1, floats({5, 25}))));
        QCOMPARE(esc->parameterValue(current, Set::Active), 25.0f);
        QCOMPARE(esc->parameterValue(current, Set::Flash), 20.0f);
        // Loading the saved set undoes it.
        QVERIFY(ok(commandFrame(3, 2, floats({0}))));
        QCOMPARE(esc->parameterValue(current, Set::Active), 20.0f);
        // Saved, changed again, reloaded: the saved value comes back.
        QVERIFY(ok(commandFrame(8, 3, floats({5, 30}))));
        QVERIFY(ok(commandFrame(3, 4, floats({1}))));
        QCOMPARE(esc->parameterValue(current, Set::Flash), 30.0f);
        QVERIFY(ok(commandFrame(8, 5, floats({5, 12.5f}))));
        QVERIFY(ok(commandFrame(3, 6, floats({0}))));
        QCOMPARE(esc->parameterValue(current, Set::Active), 30.0f);
        // Defaults are untouched by all of it.
        QVERIFY(ok(commandFrame(3, 7, floats({2}))));
        QCOMPARE(esc->parameterValue(current, Set::Active), 20.0f);
        QCOMPARE(esc->parameterValue(current, Set::Flash), 30.0f);

        // The list shows the active set.
        QVERIFY(ok(commandFrame(8, 8, floats({5, 12.5f}))));
        // Back to text mode. The list then shows the unsaved 12.5 written just before, not the
        // flash value.
        QVERIFY(ok(commandFrame(2, 9)));
        QVERIFY(port->send("set list\n"));
        QVERIFY(deliveredLines(port->readTextReply()).contains(QStringLiteral("MAX_CURRENT = 12.5")));

        // A power cycle starts from the saved set.
        esc->restart();
        QCOMPARE(esc->parameterValue(current, Set::Active), 30.0f);
    }

    void lackingParameter()
    {
        // With SERVO_D removed, its name lookup gives FF FF and a write to id 37 is refused.
        // SERVO_P still answers 24 00 (36), so the remaining ids keep their catalogue numbers.
        esc->removeParameter(QStringLiteral("SERVO_D"));
        toBinary();
        QCOMPARE(ask(commandFrame(15, 1, zeroTerminated("SERVO_D"))), replyFrame(0x0F, 1, fromHex("FF FF")));
        QCOMPARE(ask(commandFrame(8, 2, floats({37, 1}))), replyFrame(0xFB, 2));
        QCOMPARE(ask(commandFrame(15, 3, zeroTerminated("SERVO_P"))), replyFrame(0x0F, 3, fromHex("24 00")));
    }

    void badChecksumIsIgnored_data()
    {
        // Counted from the frame's end: 1 is ck_b, 2 is ck_a, 3 is the sequence high byte, the
        // last covered byte.
        QTest::addColumn<int>("spoiltByte"); // from the end: 1 ck_b, 2 ck_a, 3 last covered byte
        QTest::newRow("ck_b") << 1;
        QTest::newRow("ck_a") << 2;
        QTest::newRow("sequence id") << 3;
    }
    void badChecksumIsIgnored()
    {
        QFETCH(int, spoiltByte);
        toBinary();
        QByteArray bad = commandFrame(0, 5);
        // Flipping the lowest bit spoils the frame. For commandFrame(0, 5), which is 8 bytes long,
        // row 3 flips index 5.
        bad[bad.size() - spoiltByte] = char(bad.at(bad.size() - spoiltByte) ^ 0x01);
        QVERIFY(port->send(bad));
        // A spoilt frame gets no answer at all, though the ESC still records it with checksumOk
        // false.
        QVERIFY(port->readFor(200).isEmpty());
        QVERIFY(esc->waitForFrames(1));
        QVERIFY(!esc->receivedFrames().first().checksumOk);
        // The parser is back in step for the next frame.
        QCOMPARE(ask(commandFrame(0, 6)), replyFrame(0xFA, 6));
    }

    void telemetryFollowsTheMotorModel()
    {
        SimMotorModel::Config still;
        // With a time constant of 0 the model's values sit on their targets at once, so the first
        // block after the duty command already holds the settled numbers.
        still.timeConstantMs = 0; // values sit on their targets: exactly predictable
        esc->setMotorConfig(still);
        toBinary();
        QCOMPARE(ask(commandFrame(1, 1)), replyFrame(0xFA, 1));
        QCOMPARE(ask(commandFrame(9, 2)), replyFrame(0xFA, 2));
        QCOMPARE(ask(commandFrame(5, 3, floats({50}))), replyFrame(0xFA, 3));
        QCOMPARE(ask(commandFrame(12, 4, floats({50}))), replyFrame(0xFA, 4));

        // Blocks that were already on the line when the ESC changed state may come first, so the
        // first block with at least one row is taken.
        const Block b = blockWhere([](const Block& b) { return b.rows >= 1; });
        // The default slot map gives 15 columns.
        QCOMPARE(b.cols, 15);
        // 16 V battery at 50 % duty: 8 V = RPM / 600 + 0.05 x (RPM / 1000)^2, so 4256.47 RPM (worked out by
        // hand); 14 poles: 20e6 / (4256.47 x 14) = 335.6 µs.
        const QVector<float> row = b.values.mid(0, 15);
        QVERIFY(qAbs(row[0] - 5.02939f) < 1e-4);     // Amps: 0.5 + 0.25 x 4.25647^2
        QCOMPARE(row[1], 16.0f);                     // Batt. Volts
        QVERIFY(qAbs(row[2] - 8.0f) < 1e-4);         // Motor Volts
        QCOMPARE(row[3], 4256.0f);                   // RPM
        QCOMPARE(row[4], 50.0f);                     // Duty
        QCOMPARE(row[5], 336.0f);                    // Comm. Period
        QCOMPARE(row[6], 0.0f);                      // Bad Detects
        QCOMPARE(row[7], 84.0f);                     // ADC Window
        QCOMPARE(row[8], 75.0f);                     // Idle Time
        QCOMPARE(row[9], 3.0f);                      // State: running open loop
        QCOMPARE(row[10], 4.0f);                     // Phase A Avg.
        QVERIFY(qAbs(row[13] - 4.0f) < 1e-4);        // Composite Avg.
        QVERIFY(row[14] >= 1.0f && row[14] <= 6.0f); // FET Step

        // Closed loop: RPM on target, the duty that holds it (100 x (5 + 0.45) / 16), state 4; the columns
        // follow the slot map.
        QCOMPARE(ask(commandFrame(7, 5, floats({3000}))), replyFrame(0xFA, 5));
        // A slot id k reads what column k − 1 of the default row holds: 10 is the state, 4 the
        // RPM, 5 the duty. The values (4, 3000, 34.06) bear this out.
        esc->setTelemetrySlots({10, 4, 5});
        const Block c = blockWhere([](const Block& b) { return b.cols == 3; });
        QCOMPARE(c.values.mid(0, 2), (QVector<float>{4.0f, 3000.0f}));
        QVERIFY(qAbs(c.values[2] - 34.0625f) < 1e-4);
        // A slot assigned by command: the blocks after its acknowledgement carry it.
        QCOMPARE(ask(commandFrame(14, 6, floats({1, 2}))), replyFrame(0xFA, 6));
        // Slot 1 now gets id 2, column 1 of the default row, which is the 16 V battery.
        QCOMPARE(blockWhere([](const Block&) { return true; }).values.mid(0, 2), (QVector<float>{4.0f, 16.0f}));

        // Back in text mode the blocks stop, though the rate stays set.
        const QByteArray ack = replyFrame(0xFA, 7);
        // Leaving binary mode with telemetry running. Blocks may arrive before the
        // acknowledgement, so the test reads up to the ack, then checks that nothing after it,
        // including 300 ms more, holds a "ZtT" block header.
        QVERIFY(port->send(commandFrame(2, 7)));
        const QByteArray got = port->readUntil([&](const QByteArray& b) { return b.contains(ack); });
        QVERIFY(got.contains(ack));
        const QByteArray after = got.mid(got.indexOf(ack) + ack.size()) + port->readFor(300);
        QVERIFY(!after.contains("ZtT"));
        // Leaving binary mode stops the stream but keeps the rate at 50.
        QCOMPARE(esc->telemetryRate(), 50.0f);
    }

    void telemetryOffByDefaultAndAtRateZero()
    {
        toBinary();
        // A fresh switch to binary mode sends no telemetry.
        QVERIFY(port->readFor(300).isEmpty());
        QCOMPARE(ask(commandFrame(12, 1, floats({100}))), replyFrame(0xFA, 1));
        // At 100 Hz, 300 ms bring at least two good blocks.
        QVERIFY(splitStream(port->readFor(300)).blocks.size() >= 2);
        QVERIFY(port->send(commandFrame(12, 2, floats({0}))));
        // Blocks sent before rate 0 took effect can precede the ack. After it, 300 ms must carry
        // no block.
        const QByteArray tail = port->readUntil([](const QByteArray& b) { return b.contains(replyFrame(0xFA, 2)); });
        QVERIFY(tail.contains(replyFrame(0xFA, 2)));
        QVERIFY(!port->readFor(300).contains("ZtT"));
    }

    void motorModel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("rpm");
        // 8 V at 50 % of 16 V: a target of 4256.47 RPM (see above), time constant 100 ms.
        const double target = 4256.4731;
        QTest::newRow("at once") << 0.0 << 0.0;
        QTest::newRow("one time constant") << 0.1 << target * (1.0 - std::exp(-1.0));
        QTest::newRow("three time constants") << 0.3 << target * (1.0 - std::exp(-3.0));
        QTest::newRow("settled") << 5.0 << target;
    }
    void motorModel()
    {
        QFETCH(double, seconds);
        QFETCH(double, rpm);
        SimMotorModel::Config cfg;
        cfg.timeConstantMs = 100;
        SimMotorModel m(cfg);
        // start() fails until the motor is armed.
        QVERIFY(!m.start()); // not armed
        m.arm();
        QVERIFY(m.start());
        m.setDuty(50);
        m.advance(seconds);
        QVERIFY2(std::fabs(m.rpm() - rpm) < 0.5, qPrintable(QString::number(m.rpm())));
        // Stopping spins down with the same time constant; disarming forgets the set-point.
        m.stop();
        QCOMPARE(m.state(), int(SimMotorModel::Armed));
        m.advance(0.1);
        QVERIFY(std::fabs(m.rpm() - rpm * std::exp(-1.0)) < 0.5);
        m.disarm();
        QCOMPARE(m.state(), int(SimMotorModel::Disarmed));
        // Disarming clears the duty target to 0.
        QCOMPARE(m.dutyTarget(), 0.0f);
    }

    // --- What a calibration measures

    void motorVoltsHaveTrueCoefficients_data()
    {
        QTest::addColumn<float>("kv");
        // Motor volts = quadratic × (RPM / 1000)² + RPM / kv.
        QTest::addColumn<float>("quadratic"); // volts per (RPM / 1000)^2
        QTest::newRow("default motor") << 600.0f << 0.05f;
        QTest::newRow("faster, flatter motor") << 900.0f << 0.02f;
    }
    void motorVoltsHaveTrueCoefficients()
    {
        QFETCH(float, kv);
        QFETCH(float, quadratic);
        SimMotorModel::Config cfg;
        cfg.kvRpmPerVolt = kv;
        cfg.voltsPerKrpmSquared = quadratic;
        SimMotorModel m(cfg);
        // FF1TERM in volts per RPM^2, FF2TERM in volts per RPM.
        QCOMPARE(m.ff1Term(), double(quadratic) / 1e6);
        QCOMPARE(m.ff2Term(), 1.0 / double(kv));
        QCOMPARE(m.voltsAtRpm(0.0), 0.0);
        m.arm();
        QVERIFY(m.start());
        m.setDuty(0);
        m.settle();
        // Model values are read by telemetry id (4 is RPM, 3 is motor volts). At 0 % duty both are
        // exactly 0.
        QCOMPARE(m.value(4), 0.0f);
        QCOMPARE(m.value(3), 0.0f);

        // A sweep as a calibration makes it, 4 % to 100 % in steps of 2, each step settled and read as telemetry
        // reports it; V = FF1 x RPM^2 + FF2 x RPM fitted to the points.
        QVector<QVector<double>> x;
        QVector<double> volts;
        // 4 % to 100 % in steps of 2 gives 49 settled points.
        for (int duty = 4; duty <= 100; duty += 2) {
            m.setDuty(float(duty));
            m.settle();
            const double rpm = m.value(4);
            // No constant column: the fit is forced through zero volts at zero RPM, matching
            // voltsAtRpm(0) = 0.
            x.append({rpm * rpm, rpm});
            volts.append(m.value(3));
        }
        double residual = 0.0;
        const QVector<double> c = leastSquares(x, volts, &residual);
        // Each fitted coefficient has to lie within 2 % of the model's own term, and the residual
        // has to stay below 1 mV, so the volts follow the quadratic exactly.
        QVERIFY2(std::fabs(c[0] / m.ff1Term() - 1.0) < 0.02, qPrintable(QString::number(c[0])));
        QVERIFY2(std::fabs(c[1] / m.ff2Term() - 1.0) < 0.02, qPrintable(QString::number(c[1])));
        QVERIFY(residual < 1e-3);
    }

    void ampsMoveApartFromRpmAfterADutyStep_data()
    {
        QTest::addColumn<int>("timeConstantMs");
        QTest::addColumn<bool>("apart");
        QTest::newRow("accelerating rotor") << 150 << true;
        QTest::newRow("time constant 0: amps follow the RPM") << 0 << false;
    }
    void ampsMoveApartFromRpmAfterADutyStep()
    {
        QFETCH(int, timeConstantMs);
        QFETCH(bool, apart);
        SimMotorModel::Config cfg;
        cfg.timeConstantMs = timeConstantMs;
        SimMotorModel m(cfg);
        m.arm();
        QVERIFY(m.start());
        // 3.2 V and 6.4 V: 1820.57 and 3477.26 RPM; the step draws 0.5 + 0.25 x 1.82057^2 + 10 x 1.65669 A.
        QVERIFY(std::fabs(m.steadyAmps(40) - 3.52283) < 1e-4); // 0.5 + 0.25 x 3.47726^2
        if (apart)
            QVERIFY(std::fabs(m.stepPeakAmps(20, 40) - 17.8956) < 1e-3);

        // Steps as a current-limiter run makes them: settled at 20 %, then to 25, 30, 35 and 40 %, each followed
        // by 200 rows at 500 Hz; the amps of all rows fitted by a quadratic in the RPM.
        QVector<QVector<double>> x;
        QVector<double> amps;
        // Four steps (25, 30, 35, 40) of 200 rows each make 800 points. Every step starts again
        // from a settled 20 %.
        for (int to = 25; to <= 40; to += 5) {
            m.setDuty(20);
            m.settle();
            m.setDuty(float(to));
            // Right after the step to 40 %, before any time passes, the amps reading already
            // stands at the step peak.
            if (apart && to == 40)
                QVERIFY(std::fabs(m.value(1) - 17.8956) < 1e-3);
            for (int i = 0; i < 200; ++i) {
                const double krpm = m.rpm() / 1000.0;
                // A constant, a linear and a quadratic term in thousands of RPM, the model that
                // steady amps follow.
                x.append({1.0, krpm, krpm * krpm});
                amps.append(m.value(1));
                // The volts stay a function of the RPM all the while.
                QVERIFY(std::fabs(m.value(3) - m.voltsAtRpm(m.rpm())) < 1e-4);
                m.advance(0.002);
            }
        }
        double residual = 0.0;
        leastSquares(x, amps, &residual);
        // With a rotor that lags, the extra step current is not a function of RPM, so the RMS left
        // over exceeds 1 A. With τ = 0 the amps stay on the quadratic and the residual is almost
        // 0.
        if (apart)
            QVERIFY2(residual > 1.0, qPrintable(QString::number(residual)));
        else
            QVERIFY2(residual < 1e-3, qPrintable(QString::number(residual)));
    }

    void currentLimit_data()
    {
        QTest::addColumn<float>("maxCurrent");
        QTest::addColumn<double>("settledRpm"); // at 100 % duty
        QTest::addColumn<double>("settledAmps");
        // 16 V: 7782.83 RPM and 0.5 + 0.25 x 7.78283^2 A; a limit of 10 A holds the load at 1000 x sqrt(9.5 / 0.25).
        QTest::newRow("MAX_CURRENT 0: no limit") << 0.0f << 7782.83 << 15.6431;
        QTest::newRow("above the load: only the start is held back") << 20.0f << 7782.83 << 15.6431;
        QTest::newRow("below the load: the load reaches it") << 10.0f << 6164.41 << 10.0;
    }
    void currentLimit()
    {
        QFETCH(float, maxCurrent);
        QFETCH(double, settledRpm);
        QFETCH(double, settledAmps);
        // MAX_CURRENT is passed as Settings to value() and advance() alike, so the limit acts on
        // both the reading and the motion.
        SimMotorModel::Settings settings;
        settings.maxCurrent = maxCurrent;
        SimMotorModel m;
        m.arm();
        QVERIFY(m.start());
        m.setDuty(100);
        double peak = 0.0;
        // 1600 steps of 5 ms simulate 8 s from rest at full duty, with the highest amps reading
        // kept.
        for (int i = 0; i < 1600; ++i) {
            peak = std::max(peak, double(m.value(1, settings)));
            m.advance(0.005, settings);
        }
        // With a limit, the peak has to reach it (within 1e-3) without passing it (within 1e-4).
        // Without one, a start from rest draws over 50 A.
        if (maxCurrent > 0.0f) {
            QVERIFY2(peak <= maxCurrent + 1e-4, qPrintable(QString::number(peak)));
            QVERIFY2(peak >= maxCurrent - 1e-3, qPrintable(QString::number(peak))); // reached
        } else {
            QVERIFY2(peak > 50.0, qPrintable(QString::number(peak))); // a start from rest, uncapped
        }
        QVERIFY2(std::fabs(m.rpm() - settledRpm) < 1.0, qPrintable(QString::number(m.rpm())));
        QVERIFY(std::fabs(m.value(1, settings) - settledAmps) < 1e-2);

        // settle(settings) has to land on the same limited RPM that stepping got to, within 0.01.
        SimMotorModel settled;
        settled.arm();
        settled.start();
        settled.setDuty(100);
        settled.settle(settings);
        QVERIFY(std::fabs(settled.rpm() - settledRpm) < 0.01);
    }

    void maxCurrentOverTheWire_data()
    {
        QTest::addColumn<float>("maxCurrent");
        QTest::addColumn<float>("amps"); // settled at 100 % duty
        QTest::addColumn<float>("rpm");
        // Telemetry reports the RPM as a whole number: 7782.83 becomes 7783, and 4242.64 becomes
        // 4243.
        QTest::newRow("0: no limit of its own") << 0.0f << 15.6431f << 7783.0f;
        QTest::newRow("5 A, reached on purpose") << 5.0f << 5.0f << 4243.0f; // 1000 x sqrt(4.5 / 0.25)
    }
    void maxCurrentOverTheWire()
    {
        QFETCH(float, maxCurrent);
        QFETCH(float, amps);
        QFETCH(float, rpm);
        SimMotorModel::Config still;
        still.timeConstantMs = 0;
        esc->setMotorConfig(still);
        // Slot ids 1 and 4: amps and RPM.
        esc->setTelemetrySlots({1, 4});
        toBinary();
        // The limit is written over the wire (id 5) and the ESC has to hold it before the motor
        // starts.
        QCOMPARE(ask(commandFrame(8, 1, floats({5, maxCurrent}))), replyFrame(0xFA, 1));
        QCOMPARE(esc->parameterValue(QStringLiteral("MAX_CURRENT")), maxCurrent);
        QCOMPARE(ask(commandFrame(1, 2)), replyFrame(0xFA, 2));
        QCOMPARE(ask(commandFrame(9, 3)), replyFrame(0xFA, 3));
        QCOMPARE(ask(commandFrame(5, 4, floats({100}))), replyFrame(0xFA, 4));
        QCOMPARE(ask(commandFrame(12, 5, floats({50}))), replyFrame(0xFA, 5));
        // Earlier blocks can show the RPM still on its way. The wait is for the block whose RPM
        // column equals the settled whole number.
        const Block b = blockWhere([&](const Block& b) { return b.cols == 2 && b.values[1] == rpm; });
        QCOMPARE(b.cols, 2);
        QVERIFY2(std::fabs(b.values[0] - amps) < 1e-3, qPrintable(QString::number(b.values[0])));
    }

    // --- Faults for the supervision of a run

    void supervisionFaults_data()
    {
        QTest::addColumn<int>("fault"); // 0 start fails, 1 stall, 2 disarm by itself
        QTest::addColumn<int>("state"); // what the rows show after it
        QTest::newRow("start fails") << 0 << int(SimMotorModel::Armed);
        QTest::newRow("stalls") << 1 << int(SimMotorModel::Armed);
        QTest::newRow("disarms by itself") << 2 << int(SimMotorModel::Disarmed);
    }
    void supervisionFaults()
    {
        QFETCH(int, fault);
        QFETCH(int, state);
        const int running = int(SimMotorModel::RunningOpenLoop);
        // Builds a predicate: a non-empty block whose every value equals state s. With the single
        // slot {10} each value is the state.
        auto showsOnly = [](int s) {
            return [s](const Block& b) {
                return b.rows > 0 && std::all_of(b.values.begin(), b.values.end(), [s](float v) { return v == s; });
            };
        };
        esc->setTelemetrySlots({10});
        // Set before the start, so a row that is not "start fails" starts normally.
        esc->setStartFails(fault == 0);
        toBinary();
        QCOMPARE(ask(commandFrame(12, 1, floats({100}))), replyFrame(0xFA, 1));
        QCOMPARE(ask(commandFrame(1, 2)), replyFrame(0xFA, 2));
        // A start that fails is acknowledged all the same: only the state tells.
        QCOMPARE(ask(commandFrame(9, 3)), replyFrame(0xFA, 3));
        QCOMPARE(ask(commandFrame(5, 4, floats({30}))), replyFrame(0xFA, 4));
        if (fault == 0) {
            // After a failed start the rows show Armed and the RPM stays 0 even after 200 ms.
            QVERIFY(blockWhere(showsOnly(state)).rows > 0);
            QTest::qWait(200);
            QCOMPARE(esc->motor().rpm(), 0.0f);
        } else {
            QVERIFY(blockWhere(showsOnly(running)).rows > 0);
            // Stall and disarm are triggered only after the rows have shown the motor running, so
            // the state change comes from them.
            if (fault == 1)
                esc->stallMotor();
            else
                esc->disarmByItself();
            QVERIFY(blockWhere(showsOnly(state)).rows > 0);
        }
        // It stays so until the program acts.
        const Stream later = splitStream(port->readFor(300));
        QVERIFY(!later.blocks.isEmpty());
        for (const Block& b : later.blocks)
            QVERIFY(showsOnly(state)(b));
        QCOMPARE(esc->motorState(), state);

        // The program's recovery works: stop, arm, start, duty.
        esc->setStartFails(false);
        QCOMPARE(ask(commandFrame(11, 5)), replyFrame(0xFA, 5));
        QCOMPARE(ask(commandFrame(1, 6)), replyFrame(0xFA, 6));
        QCOMPARE(ask(commandFrame(9, 7)), replyFrame(0xFA, 7));
        QCOMPARE(ask(commandFrame(5, 8, floats({30}))), replyFrame(0xFA, 8));
        QVERIFY(blockWhere(showsOnly(running)).rows > 0);
    }

    // --- Telemetry flow

    void telemetryPauseAndRowCount_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("rateHz");
        QTest::newRow("unpaced, 1000 Hz") << 0 << 1000;
        QTest::newRow("paced at 230400 baud, beyond the line's limit") << 230400 << 1000;
        QTest::newRow("paced at 230400 baud, 100 Hz") << 230400 << 100;
    }
    void telemetryPauseAndRowCount()
    {
        QFETCH(int, baud);
        QFETCH(int, rateHz);
        toBinary();
        // Set after the switch to binary mode. 0 means no pacing.
        esc->setLineBaudRate(baud);
        QCOMPARE(esc->telemetryRowsSent(), qint64(0));
        QCOMPARE(esc->largestTelemetryBlockSent(), 0);
        // The first block is spoilt. It is left out of telemetryRowsSent and, by its checksum, out
        // of goodRows, so both counts match.
        esc->corruptNextTelemetry(1); // rows the program cannot take are not counted
        QVERIFY(port->send(commandFrame(12, 1, floats({float(rateHz)}))));
        // Up to 10 s for 20 good rows, since pacing slows the line.
        QByteArray stream = port->readUntil([](const QByteArray& b) { return goodRows(b) >= 20; }, 10000);
        for (int round = 0; round < 2; ++round) {
            esc->setTelemetryPaused(true);
            QVERIFY(esc->telemetryPaused());
            // Whatever was still on its way arrives; then nothing is in transit and the count holds.
            stream += port->readFor(300);
            const qint64 sent = esc->telemetryRowsSent();
            stream += port->readFor(300);
            QCOMPARE(esc->telemetryRowsSent(), sent);
            QCOMPARE(qint64(goodRows(stream)), sent);
            QCOMPARE(esc->largestTelemetryBlockSent(), largestGoodBlock(stream));
            // Pausing keeps the configured rate.
            QCOMPARE(esc->telemetryRate(), float(rateHz));

            esc->setTelemetryPaused(false);
            // `b` holds only the newly read bytes, so the count runs over stream + b. Resuming has
            // to bring 20 more good rows each round.
            stream += port->readUntil([&](const QByteArray& b) { return goodRows(stream + b) >= sent + 20; }, 10000);
            QVERIFY(goodRows(stream) >= sent + 20);
        }
    }

    void textStartAndStop()
    {
        toBinary();
        // Armed in binary mode, then back to text mode, so "start" can succeed.
        QCOMPARE(ask(commandFrame(1, 1)), replyFrame(0xFA, 1));
        QCOMPARE(ask(commandFrame(2, 2)), replyFrame(0xFA, 2));
        const QList<QPair<QByteArray, QByteArray>> steps = {
            {"start\n", "started\r\n> \r\n"},
            {"start\n", "already running\r\n> \r\n"},
            {"bootloader\n", "must be stopped\r\n> \r\n"},
            {"stop\n", "stopping\r\n> \r\n"},
            {"stop\n", "not running\r\n> \r\n"},
        };
        for (const auto& s : steps) {
            QVERIFY(port->send(s.first));
            QCOMPARE(port->readTextReply(), s.second);
        }
        // A start that fails is confirmed as a good one; the motor stays armed and stopped.
        esc->setStartFails(true);
        // A start that fails is answered "started" every time, yet the motor state stays Armed.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(port->send("start\n"));
            QCOMPARE(port->readTextReply(), QByteArray("started\r\n> \r\n"));
            QCOMPARE(esc->motorState(), int(SimMotorModel::Armed));
        }
        QVERIFY(port->send("disarm\n"));
        QCOMPARE(port->readTextReply(), QByteArray("disarmed\r\n> \r\n"));
        QVERIFY(port->send("start\n"));
        // Once disarmed, start asks for arming first.
        QCOMPARE(port->readTextReply(), QByteArray("arm first\r\n> \r\n"));
    }

    void bootloaderModeStopsTheProtocol()
    {
        QVERIFY(port->send("bootloader\n"));
        // Boot loader mode sends no prompt, and after it neither text nor frames get an answer.
        QCOMPARE(port->readAtLeast(29), QByteArray("booting in boot loader mode\r\n"));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Bootloader);
        QVERIFY(port->send("version\n"));
        QVERIFY(port->send(commandFrame(0, 1)));
        QVERIFY(port->readFor(300).isEmpty());
        // Everything is still recorded.
        QVERIFY(esc->waitForBytes(8 + 11 + 8));
    }

    void recordsWhatItReceives()
    {
        // nowUs() is in microseconds, on the same clock as the record's time stamps.
        const qint64 before = SimulatedEsc::nowUs();
        QVERIFY(port->send("version\n"));
        port->readTextReply();
        toBinary();
        const QByteArray frame = commandFrame(8, 0x1234, floats({5, 25}));
        QCOMPARE(ask(frame), replyFrame(0xFA, 0x1234));
        QVERIFY(esc->waitForFrames(1));

        // The record holds every byte in arrival order, across both modes.
        QCOMPARE(esc->receivedBytes(), QByteArray("version\nbinary\n") + frame);
        const QVector<qint64> times = esc->receivedByteTimes();
        QCOMPARE(times.size(), esc->receivedBytes().size());
        QVERIFY(times.first() >= before);
        // One time per byte, never decreasing.
        QVERIFY(std::is_sorted(times.begin(), times.end()));

        const QList<SimTextLine> lines = esc->receivedLines();
        // Only newline-ended text becomes a line. The frame bytes sent after "binary" add none.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].text, QStringLiteral("version"));
        QCOMPARE(lines[1].text, QStringLiteral("binary"));
        QVERIFY(lines[0].timeUs <= lines[1].timeUs);

        const SimCommandFrame f = esc->receivedFrames().first();
        QCOMPARE(f.cmd, 8);
        // The sequence is read back low byte first, as commandFrame wrote it.
        QCOMPARE(f.seq, uint16_t(0x1234));
        QCOMPARE(f.params, floats({5, 25}));
        QVERIFY(f.checksumOk);
        QCOMPARE(f.raw, frame);
        // The frame is stamped no earlier than the "binary" line before it.
        QVERIFY(f.timeUs >= lines[1].timeUs);

        // clearRecord empties bytes, frames and lines alike.
        esc->clearRecord();
        QVERIFY(esc->receivedBytes().isEmpty());
        QVERIFY(esc->receivedFrames().isEmpty());
        QVERIFY(esc->receivedLines().isEmpty());
    }

    void signalsArriveInTheOwnersThread()
    {
        // The spies are created before any traffic. QTRY_COMPARE_WITH_TIMEOUT runs the event loop
        // while waiting, so signals delivered through it can arrive.
        QSignalSpy frames(esc.get(), &SimulatedEsc::commandFrameReceived);
        QSignalSpy lines(esc.get(), &SimulatedEsc::textLineReceived);
        toBinary();
        QVERIFY(port->send(commandFrame(0, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, 5000);
        // The frame travels in the signal as a SimCommandFrame, so its fields can be checked
        // directly.
        QCOMPARE(frames.first().first().value<SimCommandFrame>().seq, uint16_t(3));
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 1, 5000);
        QCOMPARE(lines.first().first().value<SimTextLine>().text, QStringLiteral("binary"));
    }

    // --- Faults

    void silence()
    {
        // While silent, the ESC records lines but sends nothing, and "binary" is not carried out
        // (the mode stays Text).
        esc->setSilent(true);
        QVERIFY(port->send("version\n"));
        QVERIFY(port->send("binary\n"));
        QVERIFY(port->readFor(300).isEmpty());
        QVERIFY(esc->waitForLines(2));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Text); // nothing was carried out
        esc->setSilent(false);
        QVERIFY(port->send("version\n"));
        QCOMPARE(port->readTextReply(), QByteArray("Dravik ver 3.2.5\r\n> \r\n"));
    }

    void nackForChosenCommands()
    {
        // Commands 0 and 1 are refused regardless of state, and a refused arm leaves the motor
        // disarmed.
        esc->setNackedCommands({0, 1});
        toBinary();
        QCOMPARE(ask(commandFrame(0, 1)), replyFrame(0xFB, 1));
        QCOMPARE(ask(commandFrame(1, 2)), replyFrame(0xFB, 2));
        QCOMPARE(esc->motorState(), int(SimMotorModel::Disarmed)); // refused, so not carried out
        // Command 18 is not in the list and gives its own answer, refused here because the flash
        // is unlocked.
        QCOMPARE(ask(commandFrame(18, 3)), replyFrame(0xFB, 3));   // not chosen: its own answer
        esc->setNackedCommands({});
        QCOMPARE(ask(commandFrame(0, 4)), replyFrame(0xFA, 4));
    }

    void refusedTextCommands()
    {
        // A refused word gets the same reply as an unknown one. "binary" then leaves the mode at
        // Text, and other commands still answer.
        esc->setRefusedTextCommands({QStringLiteral("version"), QStringLiteral("binary")});
        QVERIFY(port->send("version\n"));
        QCOMPARE(port->readTextReply(), QByteArray("version: command not found\r\n> \r\n"));
        QVERIFY(port->send("binary\n"));
        QCOMPARE(port->readTextReply(), QByteArray("binary: command not found\r\n> \r\n"));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Text);
        QVERIFY(port->send("serno\n"));
        QVERIFY(port->readTextReply().startsWith("S/N: "));
    }

    void replyDelay()
    {
        // Every reply is held back by 300 ms.
        esc->setReplyDelayMs(300);
        toBinary();
        QVERIFY(port->send(commandFrame(0, 1)));
        QCOMPARE(port->readAtLeast(9), replyFrame(0xFA, 1));
        const qint64 arrived = SimulatedEsc::nowUs();
        QVERIFY(esc->waitForFrames(1));
        // Only a lower bound: a loaded machine makes it later, never earlier.
        QVERIFY(arrived - esc->receivedFrames().first().timeUs >= 300000);
    }

    void corruptedChecksums()
    {
        // The next two replies come out spoilt.
        esc->corruptNextReplies(2);
        toBinary();
        for (uint16_t seq = 1; seq <= 2; ++seq) {
            QVERIFY(port->send(commandFrame(0, seq)));
            const QByteArray got = port->readAtLeast(9);
            const QByteArray good = replyFrame(0xFA, seq);
            // The first 7 bytes (header, type, L, code, sequence) are intact. Only the checksum
            // differs, so splitStream drops the frame.
            QCOMPARE(got.left(7), good.left(7));
            QVERIFY(got != good);
            QVERIFY(splitStream(got).replies.isEmpty());
        }
        // The third reply is whole again.
        QCOMPARE(ask(commandFrame(0, 3)), replyFrame(0xFA, 3));

        // The first block after telemetry starts is spoilt, the following ones are whole.
        esc->corruptNextTelemetry(1);
        QVERIFY(port->send(commandFrame(12, 4, floats({100}))));
        // Waits until three block headers have arrived. The first block is spoilt, so the good
        // blocks number one fewer than the headers.
        const QByteArray stream = port->readUntil([](const QByteArray& b) { return b.count("ZtT") >= 3; });
        const Stream parts = splitStream(stream);
        // The only reply is the acknowledgement of seq 4, so the reply corruption ran out after
        // two.
        QCOMPARE(parts.replies, QList<QByteArray>{replyFrame(0xFA, 4)});
        QCOMPARE(parts.blocks.size(), stream.count("ZtT") - 1);
    }

    void duplicateReplies()
    {
        // Each text reply is sent twice: 2 × 22 bytes = 44.
        esc->setDuplicateReplies(true);
        QVERIFY(port->send("version\n"));
        QByteArray text = port->readAtLeast(44);
        text += port->readFor(150);
        QCOMPARE(text, QByteArray("Dravik ver 3.2.5\r\n> \r\nDravik ver 3.2.5\r\n> \r\n"));
        // Duplication is off during the switch, so the confirmation arrives once and toBinary's
        // exact comparison holds.
        esc->setDuplicateReplies(false);
        toBinary();
        esc->setDuplicateReplies(true);
        QVERIFY(port->send(commandFrame(9, 1)));
        // A start while disarmed is refused, and the refusal arrives twice: 2 × 9 bytes.
        QByteArray bin = port->readAtLeast(18);
        bin += port->readFor(150);
        QCOMPARE(bin, replyFrame(0xFB, 1) + replyFrame(0xFB, 1));
    }

    void lateReplyIsOvertaken()
    {
        toBinary();
        // One reply is held back by 700 ms.
        esc->makeNextRepliesLate(1, 700);
        QVERIFY(port->send(commandFrame(0, 1)));
        QVERIFY(port->readFor(100).isEmpty());
        // The program has given up and resent; the resend is answered first, the late reply follows.
        QVERIFY(port->send(commandFrame(0, 1)));
        QVERIFY(port->send(commandFrame(0, 2)));
        const QByteArray got = port->readAtLeast(27);
        // The resend of seq 1 is answered at once, then seq 2, then the late original reply to seq
        // 1: 3 × 9 = 27 bytes, in that order.
        QCOMPARE(got, replyFrame(0xFA, 1) + replyFrame(0xFA, 2) + replyFrame(0xFA, 1));
    }

    void hangUp_data()
    {
        QTest::addColumn<bool>("unlist");
        QTest::newRow("port removed") << true;
        QTest::newRow("port still listed") << false;
    }
    void hangUp()
    {
        QFETCH(bool, unlist);
        const QString name = esc->portName();
        // `unlist` decides whether the port name disappears from the enumeration. Either way the
        // ESC stops serving and the program side sees the hang-up within 3 s.
        esc->hangUp(unlist);
        QVERIFY(!esc->isServing());
        QVERIFY(port->hungUp(3000));
        bool listed = false;
        for (const PortInfo& pi : PortEnumerator::getPorts())
            listed = listed || pi.portName == name;
        QCOMPARE(listed, !unlist);
    }

    void startsInBinaryMode()
    {
        cleanup();
        // Set before start, so the ESC is in binary mode from the first byte, a bare newline gets
        // no reply, and a frame is acknowledged right away.
        bringUp([](SimulatedEsc& e) { e.setStartInBinaryMode(true); });
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Binary);
        QVERIFY(port->send("\n"));
        QVERIFY(port->readFor(200).isEmpty());
        QCOMPARE(ask(commandFrame(0, 1)), replyFrame(0xFA, 1));
        // Back to text, then a power cycle: binary again.
        QCOMPARE(ask(commandFrame(2, 2)), replyFrame(0xFA, 2));
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Text);
        // restart() returns to binary mode, even after command 2 had switched to text.
        esc->restart();
        QCOMPARE(esc->mode(), SimulatedEsc::Mode::Binary);
        QCOMPARE(ask(commandFrame(0, 3)), replyFrame(0xFA, 3));
    }

    void pacingIsNeverFasterThanTheLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("commands"); // "version" lines sent in one write
        QTest::newRow("2400 baud, one command") << 2400 << 1;
        QTest::newRow("19200 baud, twenty commands") << 19200 << 20;
    }
    void pacingIsNeverFasterThanTheLine()
    {
        QFETCH(int, baud);
        QFETCH(int, commands);
        esc->setLineBaudRate(baud);
        // Microseconds per byte at 10 bits per byte: 2400 baud gives 4166.7 µs and 19200 baud
        // gives 520.8 µs.
        const double byteUs = 1e7 / baud;
        const QByteArray sent = QByteArray("version\n").repeated(commands);
        const QByteArray reply = QByteArray("Dravik ver 3.2.5\r\n> \r\n").repeated(commands);

        const qint64 written = SimulatedEsc::nowUs();
        QVERIFY(port->send(sent));
        // Up to 20 s, since at 2400 baud the reply alone takes about 92 ms per 22 bytes.
        QCOMPARE(port->readAtLeast(reply.size(), 20000), reply);
        const qint64 arrived = SimulatedEsc::nowUs();

        // Lower bounds only: byte k cannot be in before k + 1 byte times have passed, and the replies, which
        // start after the first command's line feed, need their own byte times on top.
        QVERIFY(esc->waitForBytes(sent.size()));
        const QVector<qint64> times = esc->receivedByteTimes();
        QCOMPARE(times.size(), sent.size());
        // Byte k (from 0) can arrive no earlier than k + 1 byte times after the write.
        for (int k = 0; k < times.size(); ++k)
            QVERIFY2(times[k] - written >= qint64((k + 1) * byteUs), qPrintable(QString::number(k)));
        // The replies start after the first command's 8 bytes have arrived. With one command at
        // 2400 baud that is (8 + 22) × 4166.7 ≈ 125 000 µs at least.
        QVERIFY(arrived - written >= qint64((8 + reply.size()) * byteUs));

        // Switched off, nothing is held back by the line (no upper bound asserted: only that it still answers).
        esc->setLineBaudRate(0);
        QCOMPARE(command("version\n"), QByteArray("Dravik ver 3.2.5\r\n> \r\n"));
    }

    // --- The console's predefined commands

    void predefinedCommandsAreAnswered_data()
    {
        QTest::addColumn<QStringList>("setup"); // lines sent and answered first
        QTest::addColumn<QString>("line");      // the command line as sent
        QTest::addColumn<QString>("answer");    // a line of the reply starts with this
        QTest::addColumn<int>("recognised");    // the one reply pattern of the ESC object it may match, 0 none
        QTest::addColumn<bool>("staysInText");  // false: the ESC leaves text mode and sends no prompt
        QTest::addColumn<bool>("streams");      // telemetry lines follow the prompt
        // A row's defaults: no reply pattern matched, stays in text mode, no stream.
        auto row = [](const char* listed, const QStringList& setup, const QString& line, const QString& answer,
                      int recognised = 0, bool staysInText = true, bool streams = false) {
            QTest::newRow(listed) << setup << line << answer << recognised << staysInText << streams;
        };
        const QStringList none;
        row("arm", none, "arm", "armed");
        row("beep <freq> <dur>", none, "beep 1000 100", "beep 1000 Hz, 100 ms");
        // binary and bootloader leave text mode. Their answer line is the one the ESC object
        // recognises as 2 or 6.
        row("binary", none, "binary", "binary command mode", 2, false);
        row("bootloader", none, "bootloader", "booting in boot loader mode", 6, false);
        row("config READ", none, "config READ", "saved configuration loaded");
        row("config WRITE", none, "config WRITE", "configuration saved to flash");
        row("config DEFAULT", none, "config DEFAULT", "default configuration loaded");
        row("disarm", {"arm"}, "disarm", "disarmed");
        row("duty <percent>", none, "duty 50", "duty 50 %");
        row("help", none, "help", "telemetry <Hz>");
        row("input PWM", none, "input PWM", "input mode set to PWM");
        row("input UART", none, "input UART", "input mode set to UART");
        row("input CAN", none, "input CAN", "input mode set to CAN");
        row("mode OPEN_LOOP", none, "mode OPEN_LOOP", "run mode set to OPEN_LOOP");
        row("mode RPM", none, "mode RPM", "run mode set to RPM");
        row("mode THRUST", none, "mode THRUST", "run mode set to THRUST");
        row("mode SERVO", none, "mode SERVO", "run mode set to SERVO");
        row("play <clip_id>", none, "play 3", "playing tune 3");
        row("pos <degrees>", {"mode SERVO"}, "pos 90", "servo position 90 degrees");
        row("rpm <target>", none, "rpm 3000", "rpm target 3000");
        row("serno", none, "serno", "S/N: " + QString::fromLatin1(DefaultSerial), 5);
        row("set LIST", none, "set LIST", "MAX_CURRENT = 20", 4);
        row("set <param> <value>", none, "set MAX_CURRENT 25", "MAX_CURRENT set to 25");
        row("start", {"arm"}, "start", "started", 7);
        row("status", none, "status", "motor: disarmed");
        row("stop", {"arm", "start"}, "stop", "stopping", 7);
        // Telemetry rates above zero keep sending lines after the prompt.
        row("telemetry <Hz>", none, "telemetry 20", "telemetry at 20 Hz", 0, true, true);
        row("telemetry 0", none, "telemetry 0", "telemetry off");
        row("telemetry 5", none, "telemetry 5", "telemetry at 5 Hz", 0, true, true);
        row("telemetry 10", none, "telemetry 10", "telemetry at 10 Hz", 0, true, true);
        row("version", none, "version", "Dravik ver 3.2.5", 3);
        // Sent as listed, placeholders untouched: a hint, never "not found".
        row("beep, as listed", none, "beep <freq> <dur>", "beep: <freq> 100 to 10000 Hz");
        row("duty, as listed", none, "duty <percent>", "duty: 0 to 100 %");
        row("play, as listed", none, "play <clip_id>", "play: <clip_id> 0 to 9");
        row("pos, as listed", none, "pos <degrees>", "pos: only in run mode SERVO");
        row("rpm, as listed", none, "rpm <target>", "rpm: 0 to 20000");
        row("set, as listed", none, "set <param> <value>", "set: no parameter <param>");
        row("telemetry, as listed", none, "telemetry <Hz>", "telemetry: 0 to 100 Hz");
    }
    void predefinedCommandsAreAnswered()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(int, recognised);
        QFETCH(bool, staysInText);
        QFETCH(bool, streams);
        // Setup lines like "arm" or "mode SERVO" put the ESC into the state the command needs.
        for (const QString& s : setup)
            QVERIFY(command(s.toLatin1() + '\n').endsWith("> \r\n"));

        QByteArray rest;
        QByteArray reply;
        if (staysInText) {
            reply = command(line.toLatin1() + '\n', &rest);
        } else {
            // With no prompt to wait for, the test reads until the answer line arrives, then 150
            // ms more.
            QVERIFY(port->send(line.toLatin1() + '\n'));
            reply = port->readUntil([&](const QByteArray& b) { return b.contains(answer.toLatin1() + "\r\n"); });
            reply += port->readFor(150);
        }
        // Text commands end with exactly one prompt. Commands that leave text mode end with none.
        QCOMPARE(reply.count("> \r\n"), staysInText ? 1 : 0);
        QVERIFY2(!reply.contains("not found"), reply.constData());
        const QStringList lines = deliveredLines(reply);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(answer); }));
        bool seen = false;
        // Every delivered line matches either no reply pattern or only the row's own, and that one
        // has to be seen whenever it is not 0.
        for (const QString& l : lines) {
            const int as = recognisedAs(l);
            QVERIFY2(as == 0 || as == recognised, qPrintable(l));
            seen = seen || as == recognised;
        }
        QVERIFY(seen || recognised == 0);
        if (!staysInText)
            return;

        // A stream keeps going after the prompt, in lines the ESC object ignores, until the next command line.
        if (streams) {
            // The stream goes on after the prompt. It has to bring at least two CRLF-ended lines
            // in all, counting what command() already put in `rest`.
            const QByteArray first = rest;
            rest += port->readUntil([&](const QByteArray& b) { return (first + b).count("\r\n") >= 2; });
            QVERIFY(rest.count("\r\n") >= 2);
        }
        for (const QString& l : deliveredLines(rest))
            QVERIFY2(recognisedAs(l) == 0, qPrintable(l));
        // Bytes after the prompt come only from streaming commands.
        QCOMPARE(rest.isEmpty(), !streams);
        QByteArray after;
        // A bare newline gets exactly one prompt and no recognised line. With 400 ms (streaming)
        // or 150 ms more, nothing follows its prompt, so a stream stops at the next command line.
        const QByteArray noOp = command("\n", &after);
        QVERIFY(noOp.endsWith("> \r\n"));
        QCOMPARE(noOp.count("> \r\n"), 1);
        for (const QString& l : deliveredLines(noOp))
            QVERIFY2(recognisedAs(l) == 0, qPrintable(l));
        after += port->readFor(streams ? 400 : 150);
        QCOMPARE(after, QByteArray());
    }

    void helpListsEveryPredefinedCommand()
    {
        // Help lists at least 20 lines. Each predefined command's first word starts a help line
        // and is followed by a space.
        const QStringList help = deliveredLines(command("help\n"));
        QVERIFY(help.size() >= 20);
        for (const QString& c : SerialConsoleWidget::predefinedCommands()) {
            const QString word = c.section(QLatin1Char(' '), 0, 0);
            QVERIFY2(std::any_of(help.begin(), help.end(),
                                 [&](const QString& l) { return l.startsWith(word + QLatin1Char(' ')); }),
                     qPrintable(c));
        }
        // No help line matches a reply pattern, so none can be taken for a reply.
        for (const QString& l : help)
            QVERIFY2(recognisedAs(l) == 0, qPrintable(l));
    }

    void sernoOnlyWhereTheProgramAsks_data()
    {
        QTest::addColumn<QList<int>>("version");
        QTest::addColumn<bool>("known");
        // The ESC object's own gate: hardware 3 and firmware 3.2.5 or later.
        QTest::newRow("1.4.0") << QList<int>{1, 4, 0} << false;
        QTest::newRow("2.9.9") << QList<int>{2, 9, 9} << false;
        QTest::newRow("3.1.9") << QList<int>{3, 1, 9} << false;
        QTest::newRow("3.2.4") << QList<int>{3, 2, 4} << false;
        QTest::newRow("3.2.5") << QList<int>{3, 2, 5} << true;
        QTest::newRow("3.3.0") << QList<int>{3, 3, 0} << true;
        QTest::newRow("3.10.0") << QList<int>{3, 10, 0} << true;
        QTest::newRow("4.0.0") << QList<int>{4, 0, 0} << false;
    }
    void sernoOnlyWhereTheProgramAsks()
    {
        QFETCH(QList<int>, version);
        QFETCH(bool, known);
        esc->setVersion(version[0], version[1], version[2]);
        const QByteArray reply = command("serno\n");
        if (known)
            QCOMPARE(reply, QByteArray("S/N: ") + DefaultSerial + "\r\n> \r\n");
        else
            QCOMPARE(reply, QByteArray("serno: command not found\r\n> \r\n"));
        // Help lists serno exactly where the command is answered.
        const QStringList help = deliveredLines(command("help\n"));
        const bool listed =
            std::any_of(help.begin(), help.end(), [](const QString& l) { return l.startsWith("serno "); });
        QCOMPARE(listed, known);
    }

    void consoleCommandsChangeTheEscsState()
    {
        using Set = SimulatedEsc::ParamSet;
        const QString current = QStringLiteral("MAX_CURRENT");
        const QList<QPair<QByteArray, QByteArray>> steps = {
            {"set MAX_CURRENT 0", "MAX_CURRENT set to 0"},
            {"set MAX_CURRENT 25", "MAX_CURRENT set to 25"},
            {"set max_current 60", "set: 60 is out of range for MAX_CURRENT"},
            {"set NOPE 1", "set: no parameter NOPE"},
            {"config write", "configuration saved to flash"},
            {"set MAX_CURRENT 30", "MAX_CURRENT set to 30"},
        };
        for (const auto& s : steps)
            QCOMPARE(command(s.first + '\n'), s.second + "\r\n> \r\n");
        // After the steps, active is 30 and flash is 25 (saved before the last write). READ brings
        // active back to 25. DEFAULT makes it 20 and leaves flash at 25.
        QCOMPARE(esc->parameterValue(current, Set::Active), 30.0f);
        QCOMPARE(esc->parameterValue(current, Set::Flash), 25.0f);
        QVERIFY(command("config READ\n").startsWith("saved configuration"));
        QCOMPARE(esc->parameterValue(current, Set::Active), 25.0f);
        QVERIFY(command("config DEFAULT\n").startsWith("default configuration"));
        QCOMPARE(esc->parameterValue(current, Set::Active), 20.0f);
        QCOMPARE(esc->parameterValue(current, Set::Flash), 25.0f);
        // "config" with no argument gets its usage line.
        QCOMPARE(command("config\n"), QByteArray("usage: config READ|WRITE|DEFAULT\r\n> \r\n"));

        // The motor commands drive the same model the binary commands do.
        QVERIFY(command("duty 40\n").startsWith("duty 40 %"));
        QCOMPARE(esc->motor().dutyTarget(), 40.0f);
        QVERIFY(command("arm\n").startsWith("armed"));
        // A second arm is answered "already armed".
        QVERIFY(command("arm\n").startsWith("already armed"));
        QVERIFY(command("start\n").startsWith("started"));
        QCOMPARE(esc->motorState(), int(SimMotorModel::RunningOpenLoop));
        // The RPM target switches to closed loop, and a target of 25000 is refused with the range
        // hint.
        QVERIFY(command("rpm 3000\n").startsWith("rpm target 3000"));
        QCOMPARE(esc->motorState(), int(SimMotorModel::RunningClosedLoop));
        QVERIFY(command("rpm 25000\n").startsWith("rpm: 0 to 20000"));
        const QStringList status = deliveredLines(command("status\n"));
        QVERIFY(status.contains(QStringLiteral("motor: running, closed loop at 3000 RPM")));
        // The status lines must match no reply pattern.
        for (const QString& l : status)
            QVERIFY2(recognisedAs(l) == 0, qPrintable(l));
        QVERIFY(command("disarm\n").startsWith("disarmed"));
        QCOMPARE(esc->motorState(), int(SimMotorModel::Disarmed));
    }
};

KELMO_TEST_MAIN(TestSimulatedEsc)
#include "tst_simulatedesc.moc"
