// Data grapher benchmark and viewer: one data set of 15 telemetry values fed by a generator at 1000 rows a second.
//
//   kelmo_bench_grapher                      real-time runs (averaging window 200 and 9999, rows refreshed per
//                                            sample and by the 100 ms values timer), then the 10-minute runs on
//                                            synthetic time
//   kelmo_bench_grapher --show SECONDS       only shows the grapher fed in real time, every curve ticked, for
//                                            looking at it (or grabbing the screen) and quits
//   --seconds N      length of each real-time run (default 40: the 30 s window fills, then 10 s more)
//   --minutes M      synthetic time of each long run (default 10)
//   --span S         the grapher's Time Span in seconds (default 30, at most 1200)
//   --avg-window N   only runs with this averaging window (default: 200 and 9999)
//   --per-sample-only  only runs with the rows refreshed per sample, as the telemetry page has them
//   --skip-realtime / --skip-long
//
// The long runs also report minute by minute the mean row, tick and repaint, and the GUI thread's share of a
// core that 1000 rows, ten ticks and ten repaints a second come to.
//
// Real-time runs stamp samples with their arrival, as the telemetry page does. The long runs turn arrival
// stamps off on the chart and drive the grapher with synthetic times as fast as it goes, so ten minutes take
// far less. Figures: GUI-thread time per row (15 appends with their row refresh), per 100 ms chart tick
// (scroll and replot) and per repaint of the window, the thread's CPU share, and resident memory. Prints its
// figures; asserts nothing.

#include "datagrapherwidget.h"
#include "draviktypes.h"
#include "linechartplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

const QString DataSet = QStringLiteral("Bench ESC");
constexpr int Curves = 15;
constexpr int RowsPerSecond = 1000;

// One telemetry row a millisecond: slow swings, a little noise, integer counters where the ESC sends them.
class Generator
{
public:
    QVector<double> row(double tSec)
    {
        const double rpm = 5200 + 1800 * std::sin(2 * M_PI * 0.15 * tSec) + noise(25);
        const double amps = 6 + 3.5 * std::sin(2 * M_PI * 0.15 * tSec + 0.4) + noise(0.3);
        const double phase = 2 * M_PI * 3.0 * tSec;
        return {
            amps,                                                    // Amps
            16.4 - 0.05 * amps + noise(0.02),                        // Batt. Volts
            7.5 + 3 * std::sin(2 * M_PI * 0.15 * tSec),              // Motor Volts
            std::round(rpm),                                         // RPM
            45 + 15 * std::sin(2 * M_PI * 0.15 * tSec),              // Duty
            std::round(1e7 / rpm),                                   // Comm. Period
            double(dist(rng) < 0.01 ? int(dist(rng) * 4) : 0),       // Bad Detects
            std::round(120 + 20 * std::sin(2 * M_PI * 0.5 * tSec)),  // ADC Window
            30 + 10 * std::cos(2 * M_PI * 0.15 * tSec) + noise(0.5), // Idle Time
            4,                                                       // State
            std::round(8 + 6 * std::sin(phase)),                     // Phase A Avg.
            std::round(8 + 6 * std::sin(phase + 2.094)),             // Phase B Avg.
            std::round(8 + 6 * std::sin(phase + 4.189)),             // Phase C Avg.
            8 + noise(0.4),                                          // Composite Avg.
            double(int(tSec * 1000) % 6),                            // FET Step
        };
    }

private:
    double noise(double amplitude) { return amplitude * (2 * dist(rng) - 1); }
    std::mt19937 rng{42};
    std::uniform_real_distribution<double> dist{0.0, 1.0};
};

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Running figures of one kind of work, in microseconds. Room for the samples is taken and touched up front, so
// that the figures do not add to the resident memory being measured.
struct Stat {
    explicit Stat(size_t capacity = 20000) : all(capacity, 0.0) {}
    std::vector<double> all;
    size_t n = 0;
    std::vector<double> us; // the samples taken, filled by done()
    void add(double v)
    {
        if (n < all.size())
            all[n++] = v;
    }
    const Stat& done()
    {
        us.assign(all.begin(), all.begin() + n);
        return *this;
    }
    double mean() const
    {
        double s = 0;
        for (double v : us)
            s += v;
        return us.empty() ? 0 : s / us.size();
    }
    double percentile(double p) const
    {
        if (us.empty())
            return 0;
        std::vector<double> v = us;
        const size_t k = std::min(v.size() - 1, size_t(p * (v.size() - 1)));
        std::nth_element(v.begin(), v.begin() + k, v.end());
        return v[k];
    }
    double max() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
};

// Times events delivered to chosen objects by delivering them itself: the chart's 100 ms timer (scroll and
// replot), the window's repaint (every widget that changed: labels, axes, canvas) and the canvas alone.
class EventTimer : public QObject
{
public:
    QObject* tickTimer = nullptr;
    QObject* window = nullptr;
    QObject* canvas = nullptr;
    bool recording = false;
    Stat tick, repaint, canvasPaint;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        Stat* stat = nullptr;
        if (o == tickTimer && e->type() == QEvent::Timer)
            stat = &tick;
        else if (o == window && e->type() == QEvent::UpdateRequest)
            stat = &repaint;
        else if (o == canvas && e->type() == QEvent::Paint)
            stat = &canvasPaint;
        if (!stat || busy.contains(stat))
            return false;
        busy.insert(stat);
        QElapsedTimer clock;
        clock.start();
        o->event(e);
        if (recording)
            stat->add(clock.nsecsElapsed() / 1e3);
        busy.remove(stat);
        return true;
    }

private:
    // A paint of the canvas happens inside the window's repaint: each kind is timed once, nested or not.
    QSet<Stat*> busy;
};

struct Setup {
    DataGrapherWidget grapher;
    LinechartPlot* plot = nullptr;
    EventTimer timing;

    Setup(int avgWindow, int valuesInterval, int span)
    {
        QSettings().clear();
        grapher.resize(1203, 712);
        grapher.findChild<QSpinBox*>(QStringLiteral("spinBox_avgWindow"))->setValue(avgWindow);
        grapher.findChild<QSpinBox*>(QStringLiteral("spinBox_timeSpan"))->setValue(span);
        grapher.setValuesUpdateInterval(valuesInterval);
        grapher.addDataSet(DataSet);
        for (int i = 1; i <= Curves; ++i)
            grapher.addCurve(DataSet, TelemetryValueNames.at(i), TelemetryValueUnits.at(i), TelemetryValueTypes.at(i));
        grapher.setActiveDataSet(DataSet);
        grapher.findChild<QCheckBox*>(QStringLiteral("checkBox_selectAll"))->setChecked(true);
        plot = grapher.findChild<LinechartPlot*>();
        const QList<QTimer*> timers = plot->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        for (QTimer* t : timers) {
            if (t->interval() == 100)
                timing.tickTimer = t;
        }
        timing.window = &grapher;
        timing.canvas = plot->canvas();
        if (timing.tickTimer)
            timing.tickTimer->installEventFilter(&timing);
        grapher.installEventFilter(&timing);
        plot->canvas()->installEventFilter(&timing);
        grapher.show();
    }

    void appendRow(const QVector<double>& row, qulonglong msec)
    {
        for (int i = 0; i < Curves; ++i)
            grapher.appendData(DataSet, TelemetryValueNames.at(i + 1), row.at(i), msec);
    }
};

void printStat(const char* what, Stat& stat)
{
    const Stat& s = stat.done();
    std::printf("  %-34s mean %8.1f us  p50 %8.1f  p99 %8.1f  max %8.1f  (n=%zu)\n", what, s.mean(), s.percentile(0.5),
                s.percentile(0.99), s.max(), s.us.size());
}

// Fed in real time for `seconds`; only the last stretch after the window has filled is reported.
void realtimeRun(int avgWindow, int valuesInterval, int seconds, int span)
{
    Setup s(avgWindow, valuesInterval, span);
    Generator gen;
    Stat rows(100000);
    long rowsSent = 0;
    const int fillMs = std::max(0, (seconds - 10)) * 1000;
    double cpuStart = 0;
    qint64 wallStart = 0;

    QElapsedTimer clock;
    clock.start();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(1);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (!s.timing.recording && now >= fillMs) {
            s.timing.recording = true;
            cpuStart = threadCpuMs();
            wallStart = now;
        }
        // Rows that are due: a late timer delivers the missed ones at once, as a serial link would.
        while (rowsSent < now * RowsPerSecond / 1000) {
            const QVector<double> row = gen.row(rowsSent / double(RowsPerSecond));
            QElapsedTimer t;
            t.start();
            s.appendRow(row, 0);
            if (s.timing.recording)
                rows.add(t.nsecsElapsed() / 1e3);
            ++rowsSent;
        }
        if (now >= seconds * 1000)
            QCoreApplication::quit();
    });
    feed.start();
    QCoreApplication::exec();

    const double wallMs = clock.elapsed() - wallStart;
    const double cpuMs = threadCpuMs() - cpuStart;
    std::printf("\nreal time, avg window %d, values %s, time span %d s, %d s (figures from the last %.1f s):\n",
                avgWindow, valuesInterval < 0 ? "refreshed per sample" : "refreshed every 100 ms", span, seconds,
                wallMs / 1000);
    printStat("row (15 appends + row refresh)", rows);
    printStat("chart tick (scroll + replot)", s.timing.tick);
    printStat("window repaint (all widgets)", s.timing.repaint);
    printStat("  of which the canvas", s.timing.canvasPaint);
    std::printf("  rows: %.1f %% of one core at 1000 rows/s; GUI thread busy %.1f %% of one core in all\n",
                rows.mean() * RowsPerSecond / 1e4, 100.0 * cpuMs / wallMs);
    std::printf("  points in the window per curve: %zu; resident memory %ld kB\n",
                s.plot->getCurves().value(0)->dataSize(), residentKb());
}

// Ten minutes at 1000 rows a second on synthetic time: samples stamped by the caller, the chart scrolled and
// repainted every synthetic 100 ms (the repaint itself every 10th tick, to keep the run short).
// Mean of the samples n0 .. n1-1 of a running figure.
double meanOf(const Stat& stat, size_t n0, size_t n1)
{
    double sum = 0;
    for (size_t i = n0; i < n1; ++i)
        sum += stat.all[i];
    return n1 > n0 ? sum / double(n1 - n0) : 0;
}

// Median of the samples n0 .. n1-1 of a running figure: a figure less swayed by other work on the machine.
double medianOf(const Stat& stat, size_t n0, size_t n1)
{
    if (n1 <= n0)
        return 0;
    std::vector<double> v(stat.all.begin() + long(n0), stat.all.begin() + long(n1));
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void longRun(int avgWindow, int valuesInterval, int minutes, int span)
{
    Setup s(avgWindow, valuesInterval < 0 ? -1 : 1000000000, span);
    s.plot->enforceGroundTime(false);
    s.plot->setRefreshRate(1000000000); // the chart is scrolled by this loop, not by its timer
    s.timing.recording = true;
    Generator gen;
    const long totalRows = long(minutes) * 60 * RowsPerSecond;
    Stat rows(totalRows);
    Stat values(totalRows / 100);
    const quint64 t0 = LinechartPlot::currentTimeMs();
    const long before = residentKb();

    std::printf("\nsynthetic time, avg window %d, values %s, time span %d s, %d min at 1000 rows/s:\n", avgWindow,
                valuesInterval < 0 ? "refreshed per sample" : "refreshed every 100 ms", span, minutes);
    std::printf("  resident memory at start %ld kB\n", before);
    size_t rows0 = 0, ticks0 = 0, repaints0 = 0, canvas0 = 0, values0 = 0;
    for (long r = 0; r < totalRows; ++r) {
        const QVector<double> row = gen.row(r / double(RowsPerSecond));
        QElapsedTimer t;
        t.start();
        s.appendRow(row, t0 + r);
        rows.add(t.nsecsElapsed() / 1e3);
        if ((r + 1) % 100 == 0) {
            if (valuesInterval >= 0) {
                QElapsedTimer v;
                v.start();
                s.grapher.updateValues(0);
                values.add(v.nsecsElapsed() / 1e3);
            }
            if ((r + 1) % 1000 == 0) {
                QElapsedTimer p;
                p.start();
                s.plot->paintRealtime();
                s.timing.tick.add(p.nsecsElapsed() / 1e3);
                QCoreApplication::processEvents();
            }
        }
        if ((r + 1) % (60 * RowsPerSecond) == 0) {
            const double row = meanOf(rows, rows0, rows.n);
            const double tick = meanOf(s.timing.tick, ticks0, s.timing.tick.n);
            const double repaint = meanOf(s.timing.repaint, repaints0, s.timing.repaint.n);
            const double canvas = meanOf(s.timing.canvasPaint, canvas0, s.timing.canvasPaint.n);
            const double value = meanOf(values, values0, values.n);
            // A second: 1000 rows, ten ticks, ten repaints (and ten values refreshes where they are timed).
            const double share = (row * RowsPerSecond + 10 * (tick + repaint + value)) / 1e4;
            std::printf("  minute %2ld: row %5.1f us, tick %6.1f us (median %6.1f), repaint %7.1f us (median %7.1f, "
                        "canvas %7.1f), rows + 10 ticks + 10 repaints a second %5.1f %% of a core; resident %ld kB, "
                        "%zu points in the window per curve\n",
                        (r + 1) / (60 * RowsPerSecond), row, tick, medianOf(s.timing.tick, ticks0, s.timing.tick.n),
                        repaint, medianOf(s.timing.repaint, repaints0, s.timing.repaint.n), canvas, share, residentKb(),
                        s.plot->getCurves().value(0)->dataSize());
            rows0 = rows.n;
            ticks0 = s.timing.tick.n;
            repaints0 = s.timing.repaint.n;
            canvas0 = s.timing.canvasPaint.n;
            values0 = values.n;
        }
    }
    printStat("row (15 appends + row refresh)", rows);
    if (valuesInterval >= 0)
        printStat("values refresh (15 rows)", values);
    printStat("chart tick (scroll + replot)", s.timing.tick);
    printStat("window repaint (all widgets)", s.timing.repaint);
    printStat("  of which the canvas", s.timing.canvasPaint);
    std::printf("  rows: %.1f %% of one core at 1000 rows/s\n", rows.mean() * RowsPerSecond / 1e4);
}

void show(int seconds, int span)
{
    Setup s(200, -1, span);
    Generator gen;
    long rowsSent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(1);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        while (rowsSent < now * RowsPerSecond / 1000) {
            s.appendRow(gen.row(rowsSent / double(RowsPerSecond)), 0);
            ++rowsSent;
        }
        if (now >= seconds * 1000)
            QCoreApplication::quit();
    });
    feed.start();
    QCoreApplication::exec();
    std::printf("shown for %d s, %ld rows\n", seconds, rowsSent);
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The grapher stores its settings; keep them away from the user's own.
    QTemporaryDir configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    registerDravikTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo Bench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QFile css(QStringLiteral(":/styles/default.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));

    int seconds = 40;
    int minutes = 10;
    int showSeconds = -1;
    int span = 30;
    int onlyWindow = -1;
    bool perSampleOnly = false;
    bool realtime = true;
    bool longRuns = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--show") && i + 1 < args.size())
            showSeconds = args.at(++i).toInt();
        else if (a == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args.at(++i).toInt();
        else if (a == QLatin1String("--minutes") && i + 1 < args.size())
            minutes = args.at(++i).toInt();
        else if (a == QLatin1String("--span") && i + 1 < args.size())
            span = args.at(++i).toInt();
        else if (a == QLatin1String("--avg-window") && i + 1 < args.size())
            onlyWindow = args.at(++i).toInt();
        else if (a == QLatin1String("--per-sample-only"))
            perSampleOnly = true;
        else if (a == QLatin1String("--skip-realtime"))
            realtime = false;
        else if (a == QLatin1String("--skip-long"))
            longRuns = false;
    }
    if (showSeconds >= 0) {
        show(showSeconds, span);
        return 0;
    }

    std::printf("data grapher: %d curves at %d rows/s, platform %s\n", Curves, RowsPerSecond,
                qPrintable(QGuiApplication::platformName()));
    QList<int> windows = {200, 9999};
    if (onlyWindow >= 0)
        windows = {onlyWindow};
    QList<int> intervals = {-1, 100};
    if (perSampleOnly)
        intervals = {-1};
    if (realtime) {
        for (int window : windows) {
            for (int interval : intervals)
                realtimeRun(window, interval, seconds, span);
        }
    }
    if (longRuns) {
        for (int window : windows) {
            for (int interval : intervals)
                longRun(window, interval, minutes, span);
        }
    }
    return 0;
}
