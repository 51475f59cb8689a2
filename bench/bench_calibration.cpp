// Calibration log benchmark: a one-hour current-limiter log at 1000 rows a second (3.6 million rows, written as
// the data logger writes it) is read back and analysed as the calibration page does it: a LogReader in a thread
// of its own hands every line to the GUI thread by a queued signal, the analysis takes each row there, and at
// the end of the file runs the fit.
//
//   kelmo_bench_calibration [--rows N]      default 3600000
//
// Figures: wall time of the whole read and analysis, of the reader alone (same thread, nothing done with the
// rows) and of the fit; peak resident memory of each run (VmHWM, reset before each run where the kernel allows
// it); the longest the GUI thread went without serving a 1 ms timer while the rows came in (the fit at
// the end is timed on its own). Then the same log through the calibration page itself (offscreen): the longest
// GUI-thread gap until its results plot exists, the time to build the plot, and the time to render it once.
// Prints its figures; asserts nothing.

#include "calibrationanalysis.h"
#include "calibrationwidget.h"
#include "draviktypes.h"
#include "logreader.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qwt_plot.h>

#include <cmath>
#include <cstdio>

namespace {

// Resident memory figures of this process in MiB, from /proc/self/status ("VmRSS" or "VmHWM").
double memoryMiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1.0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1.0;
}

// Starts a new peak: writing 5 to clear_refs resets VmHWM to the current resident size.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

bool writeLog(const QString& path, qint64 rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    auto number = [](double v) { return QByteArray::number(float(v), 'g', 6); };
    chunk += "Timestamp,RPM,Volts,Amps,State\n";
    for (qint64 i = 0; i < rows; ++i) {
        const double rpm = 1500.0 + 8000.0 * double(i % 60000) / 60000.0;
        const double amps = 1.0 + 19.0 * (0.5 + 0.5 * std::sin(double(i) * 0.7));
        const double s = std::sqrt(amps);
        const double volts = 0.35 + 0.00115 * rpm - 0.042 * amps - 1.6e-5 * rpm * s + 0.21 * s;
        chunk += QByteArray::number(i * 1000) + ',' + number(rpm) + ',' + number(volts) + ',' + number(amps) + ",3\n";
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

// The page's side: starts the read, takes the rows and the end on the GUI thread.
class Page : public QObject
{
    Q_OBJECT
public:
    CalibrationAnalysis analysis;
    CalibrationOutcome outcome;
    qint64 rows = 0;
    qint64 fitNs = 0;
    bool reading = true;

    void onLogRowReady(const QStringList& logRecord)
    {
        ++rows;
        analysis.addRow(logRecord);
    }
    void onLogReaderFinished()
    {
        reading = false;
        QElapsedTimer fit;
        fit.start();
        outcome = analysis.finish(CalibrationAnalysis::CurrentLimiter, true, 20.0);
        fitNs = fit.nsecsElapsed();
        emit done();
    }

signals:
    void readLog();
    void done();
};

} // namespace

int main(int argc, char* argv[])
{
    // The page's widgets need a GUI platform; none is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The page keeps its options in the settings: not the user's.
    QStandardPaths::setTestModeEnabled(true);
    registerDravikTypes();
    qint64 rows = 3600000;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--rows"));
    if (at > 0 && at + 1 < args.size())
        rows = args.at(at + 1).toLongLong();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cal_CL_1h.csv"));
    QElapsedTimer clock;
    clock.start();
    if (!dir.isValid() || !writeLog(path, rows)) {
        std::printf("could not write the log\n");
        return 1;
    }
    std::printf("log: %lld rows, %.1f MiB, written in %.1f s\n", rows, QFile(path).size() / 1048576.0,
                clock.nsecsElapsed() / 1e9);

    // The reader alone, on this thread: splitting and emitting with nothing connected to the rows.
    {
        const bool reset = resetPeak();
        const double before = memoryMiB("VmRSS");
        LogReader reader(path, 0, true);
        clock.restart();
        reader.readLog();
        std::printf("reader alone:        %.2f s, peak RSS %.0f MiB (%s, %.0f MiB before)\n",
                    clock.nsecsElapsed() / 1e9, memoryMiB("VmHWM"), reset ? "reset" : "process peak", before);
    }

    // As the page: reader thread, queued rows, analysis and fit on this thread.
    {
        const bool reset = resetPeak();
        const double before = memoryMiB("VmRSS");
        Page page;
        auto* thread = new QThread;
        auto* reader = new LogReader(path, 0, true);
        reader->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, reader, &QObject::deleteLater);
        QObject::connect(reader, &LogReader::logRowReady, &page, &Page::onLogRowReady);
        QObject::connect(reader, &LogReader::readerFinished, &page, &Page::onLogReaderFinished);
        QObject::connect(&page, &Page::readLog, reader, &LogReader::readLog);

        // A 1 ms timer on this thread: the longest gap between its ticks is the longest the thread could not
        // serve anything else (a page would not repaint for that long).
        QElapsedTimer tick;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = tick.nsecsElapsed();
            if (page.reading)
                longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });

        QEventLoop loop;
        QObject::connect(&page, &Page::done, &loop, &QEventLoop::quit);
        thread->start();
        clock.restart();
        tick.start();
        probe.start();
        emit page.readLog();
        loop.exec();
        const qint64 wallNs = clock.nsecsElapsed();
        probe.stop();
        thread->quit();
        thread->wait();
        delete thread;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const CalibrationResults& r = page.outcome.results;
        std::printf("read and analysis:   %.2f s for %lld rows (%.2f us a row), fit %.1f ms\n", wallNs / 1e9, page.rows,
                    wallNs / 1e3 / std::max<qint64>(1, page.rows), page.fitNs / 1e6);
        std::printf("peak RSS %.0f MiB (%s, %.0f MiB before); data rows held: %.0f MiB\n", memoryMiB("VmHWM"),
                    reset ? "reset" : "process peak", before,
                    page.analysis.dataRows().capacity() * sizeof(CalibrationAnalysis::DataRow) / 1048576.0);
        std::printf("longest GUI-thread gap between 1 ms ticks while the rows came: %.1f ms\n", longestGap / 1e6);
        std::printf("fit %s:\n%s", r.valid ? "valid" : "FAILED", qPrintable(r.plabel));
    }

    // Through the page: the same read and analysis, then the results plot of every row.
    {
        const bool reset = resetPeak();
        const double before = memoryMiB("VmRSS");
        auto* page = new CalibrationWidget;
        page->resize(1400, 900);
        page->findChild<QComboBox*>(QStringLiteral("calType"))->setCurrentIndex(CalibrationAnalysis::CurrentLimiter);
        QElapsedTimer tick;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QwtPlot* plot = nullptr;
        QEventLoop loop;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = tick.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            plot = page->findChild<QwtPlot*>(QStringLiteral("resultsPlot"));
            if (plot)
                loop.quit();
        });
        clock.restart();
        tick.start();
        probe.start();
        page->parseLog(path);
        loop.exec();
        const qint64 wallNs = clock.nsecsElapsed();
        probe.stop();
        clock.restart();
        const QPixmap first = plot->grab();
        const qint64 renderNs = clock.nsecsElapsed();
        clock.restart();
        const QPixmap second = plot->grab();
        const qint64 againNs = clock.nsecsElapsed();
        std::printf("page: results plot after %.2f s; longest GUI-thread gap until then %.0f ms\n", wallNs / 1e9,
                    longestGap / 1e6);
        std::printf("page: first render of the plot (%dx%d) %.0f ms, again %.0f ms; peak RSS %.0f MiB (%s, %.0f MiB "
                    "before)\n",
                    first.width(), first.height(), renderNs / 1e6, againNs / 1e6, memoryMiB("VmHWM"),
                    reset ? "reset" : "process peak", before);
        Q_UNUSED(second)
        delete page;
    }
    return 0;
}

#include "bench_calibration.moc"
