// Display benchmark: how many bytes a second the serial console shows in binary and in text display with a
// full pane, against a burst and against a line that brings 23,040 bytes a second (230400 baud), with the
// stalls of the window thread meanwhile; the same for text without a line feed (lines ended by a carriage
// return alone, which the console drops, so all of it is one line); and what a line of the status log costs
// as the log grows.
// Prints its figures; asserts nothing.
#include "dravik.h"
#include "dravikseriallink.h"
#include "draviktypes.h"
#include "escmanager.h"
#include "serialconsolewidget.h"
#include "statuswidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int lineBytesPerSecond = 230400 / 10; // 8 data bits, a start and a stop bit

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done`, measuring the longest gap between two turns of a 1 ms probe timer.
struct Waited {
    bool done = false;
    qint64 ms = 0;
    qint64 longestStallMs = 0;
    qint64 stall99Ms = 0; // 99 % of the turns came sooner than this
};

Waited runUntil(const std::function<bool()>& done, int timeoutMs)
{
    Waited w;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    std::vector<qint64> gaps;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        gaps.push_back(now - last);
        last = now;
        if (done() || now > timeoutMs)
            loop.quit();
    });
    probe.start();
    loop.exec();
    w.ms = clock.elapsed();
    w.done = done();
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        w.longestStallMs = gaps.back();
        w.stall99Ms = gaps[gaps.size() * 99 / 100];
    }
    return w;
}

// Plays the link thread: one byte per signal, from a thread of its own, so the console gets them queued.
class Feeder : public QThread
{
public:
    Feeder(DravikSerialLink* link, QByteArray bytes, int bytesPerSecond, bool text)
        : link(link), bytes(std::move(bytes)), rate(bytesPerSecond), text(text)
    {
    }
    std::atomic<bool> finished{false};

protected:
    void run() override
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < bytes.size(); ++i) {
            if (rate > 0 && i % 64 == 0) {
                // Paced by absolute time, so a late wake-up is made up for.
                const qint64 due = qint64(i) * 1000000 / rate;
                const qint64 now = clock.nsecsElapsed() / 1000;
                if (due > now)
                    QThread::usleep(due - now);
            }
            const QByteArray one(1, bytes.at(i));
            if (text)
                emit link->textBytesReceived(link, one);
            else
                emit link->bytesReceived(link, one);
        }
        finished = true;
    }

private:
    DravikSerialLink* link;
    QByteArray bytes;
    int rate;
    bool text;
};

// Data that ends with a marker of its own (0 to 9), found nowhere before its end.
QByteArray binaryData(int size, int marker)
{
    QByteArray out;
    out.reserve(size + 4);
    for (int i = 0; i < size; ++i)
        out += char(0x01 + i * 37 % 0x7f);
    for (int i = 0; i < 4; ++i)
        out += char(0x80 + marker * 8 + i);
    return out;
}

QByteArray textData(int size, int marker, bool lineFeeds)
{
    QByteArray out;
    out.reserve(size + 32);
    const QByteArray end = lineFeeds ? "\r\n" : "\r";
    for (int n = 0; out.size() < size; ++n)
        out += QByteArray("telemetry row ") + QByteArray::number(n) + " rpm 12345 volts 16.20 amps 3.5" + end;
    return out + "\r\nEND-OF-DATA " + QByteArray::number(marker) + "\r\n";
}

enum class Display { Binary, Text, TextWithoutLineFeed };

QByteArray data(Display display, int size, int marker)
{
    if (display == Display::Binary)
        return binaryData(size, marker);
    return textData(size, marker, display == Display::Text);
}

bool shown(QPlainTextEdit* pane, bool binary, int marker)
{
    const QTextBlock last = pane->document()->lastBlock();
    if (!binary)
        return last.previous().text() == QStringLiteral("END-OF-DATA %1").arg(marker);
    QString tail;
    for (int i = 0; i < 4; ++i)
        tail += QString::number(0x80 + marker * 8 + i, 16) + QLatin1Char(' ');
    return (last.previous().text() + last.text()).endsWith(tail);
}

int longestBlock(QPlainTextEdit* pane)
{
    int longest = 0;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length() - 1);
    return longest;
}

// Reaches the print tick, so one tick can be timed by itself.
class ConsoleProbe : public SerialConsoleWidget
{
public:
    using SerialConsoleWidget::processBytesReceived;
};

struct ConsoleBench {
    std::unique_ptr<ConsoleProbe> console;
    QPlainTextEdit* pane = nullptr;
    DravikSerialLink* link = nullptr;

    ConsoleBench()
    {
        console.reset(new ConsoleProbe);
        console->resize(900, 500);
        console->show();
        pane = console->findChild<QPlainTextEdit*>(QStringLiteral("console"));
        // An ESC with a link that is never opened: the feeder plays the link thread. The console attaches
        // when the ESC becomes the active one.
        EscManager* mgr = EscManager::instance();
        Dravik* esc = mgr->addEsc();
        link = new DravikSerialLink;
        esc->setLink(link);
        mgr->setActiveEsc(esc);
    }

    void pieceCost();

    void report(const char* display, Display kind)
    {
        const bool binary = kind == Display::Binary;
        console->setBinaryMode(binary);
        pane->clear();
        {
            Feeder f(link, data(kind, 8000, 1), 0, !binary);
            f.start();
            runUntil([&] { return shown(pane, binary, 1); }, 60000);
            f.wait();
        }

        // A burst: everything at once, as after the page was busy.
        const QByteArray burst = data(kind, 200000, 2);
        {
            Feeder f(link, burst, 0, !binary);
            f.start();
            const Waited w = runUntil([&] { return shown(pane, binary, 2); }, 600000);
            f.wait();
            std::printf("  %-17s burst of %d bytes, 8,000 shown before: %s in %lld ms, %.0f bytes/s; window "
                        "thread stalls: 99 %% under %lld ms, longest %lld ms; %d blocks, the longest %d characters\n",
                        display, int(burst.size()), w.done ? "shown" : "NOT shown", w.ms,
                        burst.size() * 1000.0 / std::max<qint64>(w.ms, 1), w.stall99Ms, w.longestStallMs,
                        pane->document()->blockCount(), longestBlock(pane));
        }

        // The line: 23,040 bytes a second.
        // Ten seconds without a line feed bring the line past 200 kB.
        const int seconds = kind == Display::TextWithoutLineFeed ? 10 : 5;
        const QByteArray line = data(kind, lineBytesPerSecond * seconds, 3);
        {
            Feeder f(link, line, lineBytesPerSecond, !binary);
            f.start();
            const Waited during = runUntil([&] { return f.finished.load(); }, 60000);
            const Waited after = runUntil([&] { return shown(pane, binary, 3); }, 600000);
            f.wait();
            std::printf("  %-17s line at %d bytes/s for %lld ms: all shown %lld ms after the last byte (%s); "
                        "window thread stalls: 99 %% under %lld ms, longest %lld ms\n",
                        display, lineBytesPerSecond, during.ms, after.ms, after.done ? "shown" : "NOT shown",
                        during.stall99Ms, std::max(during.longestStallMs, after.longestStallMs));
        }
    }
};

void ConsoleBench::pieceCost()
{
    // One piece at a time, each shown by a tick of its own with the window's events (its repaint) after it:
    // what a tick costs as a line without a line feed grows.
    console->setBinaryMode(false);
    pane->clear();
    const QByteArray row("telemetry row 12345 rpm 12345 volts 16.20 amps 3.5\r");
    QByteArray piece;
    while (piece.size() < 1024)
        piece += row;
    piece.truncate(1024);
    std::printf(
        "  text, no line feed: ms a tick showing one 1 KiB piece, on average over the pieces that brought the line "
        "to each length:\n   ");
    QElapsedTimer clock;
    qint64 ns = 0;
    for (int kib = 1; kib <= 205; ++kib) {
        emit link->textBytesReceived(link, piece);
        clock.start();
        console->processBytesReceived();
        QCoreApplication::processEvents();
        ns += clock.nsecsElapsed();
        if (kib % 25 == 0 || kib == 205) {
            const int pieces = kib % 25 == 0 ? 25 : 5;
            std::printf(" %d kB: %.2f;", kib, ns / 1e6 / pieces);
            ns = 0;
        }
    }
    std::printf(" %d blocks, the longest %d characters\n", pane->document()->blockCount(), longestBlock(pane));
}

void statusLog()
{
    QWidget host;
    host.resize(900, 120);
    StatusWidget* log = StatusWidget::instance(&host);
    host.show();
    runFor(50);
    std::printf("Status log, ms per 500 lines (events processed after each line):\n");
    QElapsedTimer clock;
    for (int round = 0; round < 5; ++round) {
        clock.start();
        for (int i = 0; i < 500; ++i) {
            log->setStatusText(QStringLiteral("Parameter %1 sent to ESC 1 on /dev/ttyUSB0.").arg(round * 500 + i),
                               (i % 3) ? QStringLiteral("ok") : QString());
            QCoreApplication::processEvents();
        }
        std::printf("  lines %5d-%5d: %6lld ms (%.2f ms a line)\n", round * 500 + 1, round * 500 + 500, clock.elapsed(),
                    clock.elapsed() / 500.0);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    registerDravikTypes();
    QFile css(QStringLiteral(":/styles/default.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));

    std::printf("Serial console (one byte per queued signal, as from the link thread):\n");
    {
        ConsoleBench bench;
        bench.report("binary", Display::Binary);
        bench.report("text", Display::Text);
        bench.report("text, no line feed", Display::TextWithoutLineFeed);
        bench.pieceCost();
    }
    statusLog();
    return 0;
}
