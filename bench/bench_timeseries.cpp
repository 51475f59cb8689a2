// Sample store benchmark: the cost of one telemetry row (15 curves) for the stores, with mean and variance read
// after every sample (what recomputing them per sample costs) and read only every 100 ms (the values timer),
// at averaging windows 200 and 9999; and the memory the stores hold over 10 minutes at 1000 rows a second
// with a 30 s window. Samples are driven directly with their time stamps, not in real time. Prints its
// figures; asserts nothing.
#include "timeseriesdata.h"

#include <QElapsedTimer>
#include <QFile>
#include <QVector>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCurves = 15;
constexpr int kRowsPerSecond = 1000;
constexpr quint64 kTimeSpanMs = 30000;
constexpr quint64 kStart = 1700000000000;

using Stores = std::vector<std::unique_ptr<TimeSeriesData>>;

Stores makeStores(int window)
{
    Stores stores;
    for (int c = 0; c < kCurves; ++c) {
        stores.push_back(std::make_unique<TimeSeriesData>(nullptr, QString::number(c + 1), kTimeSpanMs));
        stores.back()->setAverageWindow(window);
    }
    return stores;
}

double sample(int curve, qint64 row)
{
    return std::sin(double(row) * 0.001 * (curve + 1)) * 100.0 + curve;
}

volatile double sink;

// Appends `rows` rows from row `first` on; reads mean and variance of every curve every `readEvery` rows
// (0: never). Returns the nanoseconds taken.
qint64 feed(Stores& stores, qint64 first, qint64 rows, int readEvery)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 r = first; r < first + rows; ++r) {
        const quint64 t = kStart + quint64(r) * 1000 / kRowsPerSecond;
        for (int c = 0; c < kCurves; ++c)
            stores[c]->append(t, sample(c, r));
        if (readEvery > 0 && r % readEvery == 0) {
            double acc = 0.0;
            for (const auto& s : stores)
                acc += s->mean() + s->variance();
            sink = acc;
        }
    }
    return clock.nsecsElapsed();
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void appendCost()
{
    std::printf("Append cost, %d curves per row, %d rows/s, averaging window full:\n", kCurves, kRowsPerSecond);
    std::printf("  %-6s %-34s %12s %14s\n", "window", "statistics read", "us per row", "% of one core");
    for (int window : {200, 9999}) {
        struct Mode {
            const char* name;
            int readEvery;
        } modes[] = {{"after every row (per-sample cost)", 1},
                     {"every 100 rows (values timer)", kRowsPerSecond / 10},
                     {"never (append alone)", 0}};
        for (const Mode& mode : modes) {
            Stores stores = makeStores(window);
            const qint64 warm = 40000; // fills the averaging window and the 30 s plot window
            feed(stores, 0, warm, 0);
            const qint64 rows = window > 1000 && mode.readEvery == 1 ? 3000 : 60000;
            const double ns = double(feed(stores, warm, rows, mode.readEvery)) / rows;
            std::printf("  %-6d %-34s %12.2f %13.1f%%\n", window, mode.name, ns / 1000.0,
                        ns * kRowsPerSecond / 1e9 * 100.0);
        }
    }
}

void memory()
{
    std::printf("\nMemory, %d curves at %d rows/s, %llu s window, averaging window 9999:\n", kCurves, kRowsPerSecond,
                static_cast<unsigned long long>(kTimeSpanMs / 1000));
    std::printf("  %-8s %14s %16s %16s %14s\n", "minutes", "slots/curve", "store MiB", "keep-all MiB", "RSS MiB");
    const long rssBefore = residentKiB();
    Stores stores = makeStores(9999);
    qint64 row = 0;
    for (int minute = 1; minute <= 10; ++minute) {
        feed(stores, row, 60LL * kRowsPerSecond, kRowsPerSecond / 10);
        row += 60LL * kRowsPerSecond;
        double bytes = 0;
        for (const auto& s : stores)
            bytes += 2.0 * s->size() * sizeof(double);
        const double keepAll = 2.0 * double(row) * kCurves * sizeof(double);
        std::printf("  %-8d %14d %16.2f %16.1f %14.1f\n", minute, stores.front()->size(), bytes / 1048576.0,
                    keepAll / 1048576.0, (residentKiB() - rssBefore) / 1024.0);
    }
    std::printf("  (store MiB counts used and spare slots; RSS is the growth of the process since the stores "
                "were made, including allocator slack)\n");
}

} // namespace

int main()
{
    appendCost();
    memory();
    return 0;
}
