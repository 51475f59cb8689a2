#include "testsupport.h"
#include "timeseriesdata.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kNoMin = std::numeric_limits<double>::max();
constexpr double kNoMax = std::numeric_limits<double>::lowest();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The store as first written: every sample kept for ever, mean and variance over the window of each append.
// The store under test must give the same figures, bit for bit, and the same plot window. The figures are
// worked out when a check reads them (from the samples and window the last append left, which is what the
// append itself would have computed), so that window 9999 over tens of thousands of samples stays quick.
struct KeepAllStore {
    std::vector<double> times, values;
    quint64 minTime = std::numeric_limits<quint64>::max(), maxTime = 0, plotInterval;
    quint64 plotCount = 0;
    double min = kNoMin, max = kNoMax, last = 0.0;
    int window = 50;
    qint64 statsWindow = 0;
    bool statsSet = false;

    explicit KeepAllStore(quint64 interval) : plotInterval(interval) {}

    double mean() const
    {
        if (!statsSet)
            return 0.0;
        double sum = 0.0;
        for (qint64 i = 0; i < statsWindow; ++i)
            sum += values[values.size() - 1 - i];
        return sum / statsWindow;
    }
    double variance() const
    {
        if (!statsSet)
            return 0.0;
        const double m = mean();
        double squares = 0.0;
        for (qint64 i = 0; i < statsWindow; ++i) {
            const double d = values[values.size() - 1 - i] - m;
            squares += d * d;
        }
        return squares / statsWindow;
    }

    void append(quint64 t, double value)
    {
        const quint64 count = times.size();
        times.push_back(double(t));
        values.push_back(value);
        last = value;
        statsWindow = std::min<qint64>(window, qint64(count) + 1);
        statsSet = true;
        minTime = std::min(minTime, t);
        maxTime = std::max(maxTime, t);
        if (maxTime - minTime > plotInterval) {
            while (plotCount > 0 && times[count - plotCount] < double(maxTime - plotInterval))
                --plotCount;
        }
        ++plotCount;
        if (value < min)
            min = value;
        if (value > max)
            max = value;
    }
    void reset()
    {
        min = kNoMin;
        max = kNoMax;
        statsSet = false;
    }
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Compares everything a reader can see; returns an empty string when all agree.
QString differences(const TimeSeriesData& store, const KeepAllStore& ref)
{
    QStringList diff;
    auto check = [&](const char* what, double got, double want) {
        if (!sameBits(got, want))
            diff << QStringLiteral("%1 %2 != %3").arg(QLatin1String(what)).arg(got, 0, 'g', 17).arg(want, 0, 'g', 17);
    };
    check("mean", store.mean(), ref.mean());
    check("variance", store.variance(), ref.variance());
    check("min", store.min(), ref.min);
    check("max", store.max(), ref.max);
    check("last", store.lastValue(), ref.last);
    if (quint64(store.plotCount()) != ref.plotCount)
        diff << QStringLiteral("plotCount %1 != %2").arg(store.plotCount()).arg(ref.plotCount);
    else if (ref.plotCount > 0) {
        const size_t first = ref.times.size() - ref.plotCount;
        if (std::memcmp(store.plotX(), ref.times.data() + first, ref.plotCount * sizeof(double)) != 0 ||
            std::memcmp(store.plotY(), ref.values.data() + first, ref.plotCount * sizeof(double)) != 0)
            diff << QStringLiteral("plot window differs");
    }
    return diff.join(QLatin1String("; "));
}

} // namespace

class Tst_TimeSeriesData : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void statistics_data();
    void statistics();
    void resetKeepsSamples();
    void plotWindow_data();
    void plotWindow();
    void growthAt9900And9901();
    void sameFiguresAsKeepingEverySample_data();
    void sameFiguresAsKeepingEverySample();
    void hourAtOneKilohertzStaysBounded();
    void widerIntervalTakesHeldSamplesBack_data();
    void widerIntervalTakesHeldSamplesBack();
    void widerIntervalAfterOldSlotsWent();
    void runsGiveTheExtremesOfAnyStretch();
};

void Tst_TimeSeriesData::startsEmpty()
{
    const TimeSeriesData store(nullptr, QStringLiteral("RPM"), 1000);
    QCOMPARE(store.name(), QStringLiteral("RPM"));
    QCOMPARE(store.min(), kNoMin);
    QCOMPARE(store.max(), kNoMax);
    QCOMPARE(store.mean(), 0.0);
    QCOMPARE(store.variance(), 0.0);
    QCOMPARE(store.count(), 0);
    QCOMPARE(store.plotCount(), 0);
    QCOMPARE(store.size(), 0);
    QCOMPARE(store.averageWindow(), 50);
    QCOMPARE(store.minTime(), std::numeric_limits<quint64>::max());
}

void Tst_TimeSeriesData::statistics_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QVector<double>>("samples");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("variance");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    QTest::newRow("1 2 3") << 50 << QVector<double>{1, 2, 3} << 2.0 << 2.0 / 3.0 << 1.0 << 3.0;
    QTest::newRow("window 2 counts 2 and 3") << 2 << QVector<double>{1, 2, 3} << 2.5 << 0.25 << 1.0 << 3.0;
    QTest::newRow("first sample") << 50 << QVector<double>{7.5} << 7.5 << 0.0 << 7.5 << 7.5;
    QTest::newRow("zeros have a maximum") << 50 << QVector<double>{0, 0, 0} << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("negatives have a maximum")
        << 50 << QVector<double>{-5, -2, -9} << -16.0 / 3 << 74.0 / 9 << -9.0 << -2.0;
    QTest::newRow("window 0 is 0/0") << 0 << QVector<double>{1, 2} << kNaN << kNaN << 1.0 << 2.0;
    QTest::newRow("NaN leaves min and max") << 50 << QVector<double>{kNaN, 4} << kNaN << kNaN << 4.0 << 4.0;
    QTest::newRow("NaN out of the window") << 2 << QVector<double>{kNaN, 4, 6} << 5.0 << 1.0 << 4.0 << 6.0;
    QTest::newRow("infinity out of the window") << 1 << QVector<double>{kInf, 3} << 3.0 << 0.0 << 3.0 << kInf;
}

void Tst_TimeSeriesData::statistics()
{
    QFETCH(int, window);
    QFETCH(QVector<double>, samples);

    TimeSeriesData store(nullptr, QStringLiteral("v"), 1000);
    store.setAverageWindow(window);
    quint64 t = 1000;
    for (double v : samples)
        store.append(t++, v);

    QTEST(store.mean(), "mean");
    QTEST(store.variance(), "variance");
    QTEST(store.min(), "min");
    QTEST(store.max(), "max");
    QCOMPARE(store.lastValue(), samples.last());
}

void Tst_TimeSeriesData::resetKeepsSamples()
{
    TimeSeriesData store(nullptr, QStringLiteral("v"), 1000);
    store.setAverageWindow(3);
    store.append(10, 1);
    store.append(20, 2);
    store.append(30, 9);
    store.reset();

    QCOMPARE(store.min(), kNoMin);
    QCOMPARE(store.max(), kNoMax);
    QCOMPARE(store.mean(), 0.0);
    QCOMPARE(store.variance(), 0.0);
    QCOMPARE(store.count(), 3);
    QCOMPARE(store.plotCount(), 3);
    QCOMPARE(store.lastValue(), 9.0);

    // min and max start again at this sample; mean and variance take the stored window (2, 9, 4).
    store.append(40, 4);
    QCOMPARE(store.min(), 4.0);
    QCOMPARE(store.max(), 4.0);
    QCOMPARE(store.mean(), 5.0);
    QCOMPARE(store.variance(), 26.0 / 3);
}

void Tst_TimeSeriesData::plotWindow_data()
{
    QTest::addColumn<quint64>("interval");
    QTest::addColumn<QVector<quint64>>("times");
    QTest::addColumn<QVector<double>>("window");

    QTest::newRow("1000 ms window") << quint64(1000) << QVector<quint64>{0, 500, 1000, 1500}
                                    << QVector<double>{500, 1000, 1500};
    QTest::newRow("nothing leaves before the span exceeds the interval")
        << quint64(1000) << QVector<quint64>{0, 500, 1000} << QVector<double>{0, 500, 1000};
    QTest::newRow("window start exactly on a sample keeps it")
        << quint64(1000) << QVector<quint64>{0, 500, 1000, 1500, 2000} << QVector<double>{1000, 1500, 2000};
    // The sample holding the latest time never leaves, so a late sample joins it instead of emptying the
    // window; it leaves once the samples before it in the window have gone.
    QTest::newRow("late sample") << quint64(1000) << QVector<quint64>{0, 500, 1000, 1500, 3000, 100}
                                 << QVector<double>{3000, 100};
    QTest::newRow("late sample stays behind in-range ones")
        << quint64(1000) << QVector<quint64>{0, 500, 1000, 1500, 3000, 100, 3100} << QVector<double>{3000, 100, 3100};
    QTest::newRow("late sample leaves") << quint64(1000) << QVector<quint64>{0, 500, 1000, 1500, 3000, 100, 3100, 4500}
                                        << QVector<double>{4500};
    QTest::newRow("interval above the times")
        << quint64(5000) << QVector<quint64>{10, 20, 30} << QVector<double>{10, 20, 30};
}

void Tst_TimeSeriesData::plotWindow()
{
    QFETCH(quint64, interval);
    QFETCH(QVector<quint64>, times);
    QFETCH(QVector<double>, window);

    TimeSeriesData store(nullptr, QStringLiteral("v"), interval);
    for (quint64 t : times)
        store.append(t, 1.0);

    QCOMPARE(store.plotCount(), window.size());
    QCOMPARE(store.plotY(), store.valuesData() + (store.count() - store.plotCount()));
    QCOMPARE(QVector<double>(store.plotX(), store.plotX() + store.plotCount()), window);
    const auto [lo, hi] = std::minmax_element(times.cbegin(), times.cend());
    QCOMPARE(store.minTime(), *lo);
    QCOMPARE(store.maxTime(), *hi);
    QCOMPARE(store.span(), *hi - *lo);
}

void Tst_TimeSeriesData::growthAt9900And9901()
{
    TimeSeriesData store(nullptr, QStringLiteral("v"), 1000);
    store.append(0, 0);
    QCOMPARE(store.size(), 10000);
    while (store.count() < 9900)
        store.append(quint64(store.count()), 0);
    store.append(9900, 0); // appended at count 9900: 10000 slots are not fewer than 9900 + 100
    QCOMPARE(store.size(), 10000);
    store.append(9901, 0); // appended at count 9901
    QCOMPARE(store.size(), 20000);
    QCOMPARE(store.count(), 9902);
    QCOMPARE(store.timesData()[9901], 9901.0);
    QCOMPARE(store.timesData()[9902], 0.0); // spare slots are zero
}

// A script of samples and calls, run on the store and on the keep-all reference side by side; they must agree
// after every step, long after the store has started dropping old slots.
void Tst_TimeSeriesData::sameFiguresAsKeepingEverySample_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("window 200, steady 1 kHz") << QStringLiteral("w200 n60000");
    QTest::newRow("window 9999 with NaN and infinities leaving it")
        << QStringLiteral("w9999 n15000 nan n100 inf n50 -inf n30000");
    QTest::newRow("window raised to 9999 after old slots went") << QStringLiteral("w50 n45000 w9999 n20000");
    QTest::newRow("window lowered and raised, resets") << QStringLiteral("w9999 n25000 reset n3 w10 n100 reset w500 "
                                                                         "n40000 w0 n5 w9999 n20000");
    // After a clock step back the plot window holds every sample until one passes the old latest time: far more
    // than the averaging window, and none of them may be dropped.
    QTest::newRow("clock step back") << QStringLiteral("w100 n20000 back30000 n45000");
    QTest::newRow("late sample") << QStringLiteral("w9999 n25000 late n25000");
}

void Tst_TimeSeriesData::sameFiguresAsKeepingEverySample()
{
    QFETCH(QString, script);
    const quint64 interval = 1000;
    TimeSeriesData store(nullptr, QStringLiteral("v"), interval);
    KeepAllStore ref(interval);
    quint64 t = 1700000000000;
    quint64 step = 0;

    auto append = [&](quint64 time, double value) {
        store.append(time, value);
        ref.append(time, value);
        ++step;
        // Reading is lazy: check at intervals as the grapher's values timer does, and now and then twice in a row.
        if (step % 97 == 0 || step % 1000 == 1) {
            const QString diff = differences(store, ref);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(diff)));
        }
    };

    for (const QString& op : script.split(QLatin1Char(' '))) {
        if (op.startsWith(QLatin1Char('w'))) {
            const int w = op.mid(1).toInt();
            store.setAverageWindow(w);
            ref.window = w;
        } else if (op.startsWith(QLatin1Char('n'))) {
            const int n = op.mid(1).toInt();
            for (int i = 0; i < n; ++i) {
                const double value = std::sin(double(t) / 37.0) * 100.0 + double(i % 13);
                append(t++, value);
            }
        } else if (op == QLatin1String("nan") || op == QLatin1String("inf") || op == QLatin1String("-inf")) {
            append(t++, op == QLatin1String("nan") ? kNaN : op == QLatin1String("inf") ? kInf : -kInf);
        } else if (op == QLatin1String("reset")) {
            store.reset();
            ref.reset();
        } else if (op.startsWith(QLatin1String("back"))) {
            t -= op.mid(4).toULongLong();
        } else if (op == QLatin1String("late")) {
            append(t - 50000, 1.0);
        } else {
            QFAIL(qPrintable(op));
        }
        const QString diff = differences(store, ref);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after %1: %2").arg(op, diff)));
    }
    QVERIFY2(quint64(store.count()) < ref.times.size(), "the script never made the store drop a slot");
}

// An hour of one curve at 1000 Hz with a 30 s window: the store stops growing once the window is full.
void Tst_TimeSeriesData::hourAtOneKilohertzStaysBounded()
{
    const quint64 interval = 30000;
    const int samples = 3600000;
    TimeSeriesData store(nullptr, QStringLiteral("v"), interval);
    store.setAverageWindow(9999);
    const quint64 t0 = 1700000000000;
    int largest = 0;
    double sumOfNewest = 0.0;
    for (int i = 0; i < samples; ++i) {
        // A saw tooth 0..999 with one outlier early on, which must stay the maximum.
        const double value = i == 1234 ? 5000.0 : double(i % 1000);
        store.append(t0 + quint64(i), value);
        largest = std::max(largest, store.size());
        if (i >= samples - 9999)
            sumOfNewest += value;
    }

    // The window holds 30001 samples (both ends included); the store keeps it plus some spare slots.
    QCOMPARE(store.plotCount(), 30001);
    QVERIFY2(largest <= 80000, qPrintable(QString::number(largest)));
    QVERIFY(store.count() <= store.size());
    QCOMPARE(store.plotX()[0], double(t0 + samples - 30001));
    QCOMPARE(store.plotX()[30000], double(t0 + samples - 1));
    QCOMPARE(store.plotY()[30000], double((samples - 1) % 1000));
    QCOMPARE(store.min(), 0.0);
    QCOMPARE(store.max(), 5000.0);
    QCOMPARE(store.lastValue(), 999.0);
    // The newest 9999 samples are 9 whole teeth and 999 samples of the last: 0..999 nine times, then 1..999.
    QCOMPARE(sumOfNewest, 9 * 499500.0 + 499500.0);
    QCOMPARE(store.mean(), sumOfNewest / 9999);
    QVERIFY(store.variance() > 0.0);
}

void Tst_TimeSeriesData::widerIntervalTakesHeldSamplesBack_data()
{
    // 40 s at 10 Hz under a 30 s interval, then intervals set in turn.
    QTest::addColumn<QVector<quint64>>("intervals");
    QTest::addColumn<quint64>("interval");
    QTest::addColumn<int>("window");
    QTest::newRow("shorter is ignored") << QVector<quint64>{10000} << quint64(30000) << 301;
    QTest::newRow("wider takes samples back") << QVector<quint64>{120000} << quint64(120000) << 401;
    QTest::newRow("typed: 1 s, 12 s, 120 s") << QVector<quint64>{1000, 12000, 120000} << quint64(120000) << 401;
    QTest::newRow("arrows: 20, 10, 20, 30") << QVector<quint64>{20000, 10000, 20000, 30000} << quint64(30000) << 301;
    QTest::newRow("a little wider") << QVector<quint64>{35000} << quint64(35000) << 351;
    QTest::newRow("window start on a sample keeps it") << QVector<quint64>{35050} << quint64(35050) << 351;
}

void Tst_TimeSeriesData::widerIntervalTakesHeldSamplesBack()
{
    QFETCH(QVector<quint64>, intervals);
    QFETCH(int, window);
    TimeSeriesData store(nullptr, QStringLiteral("v"), 30000);
    const quint64 t0 = 1700000000000;
    for (int i = 0; i <= 400; ++i)
        store.append(t0 + 100 * quint64(i), double(i));
    for (quint64 ms : intervals)
        store.setPlotInterval(ms);

    QTEST(store.plotInterval(), "interval");
    QCOMPARE(store.plotCount(), window);
    QCOMPARE(store.plotX()[0], double(t0 + 100 * quint64(401 - window)));
    QCOMPARE(store.plotY()[window - 1], 400.0);
}

// At 1 kHz under a 1 s interval the store lets old slots go; a wider interval takes back only what it still holds,
// and the window stays whole and in order.
void Tst_TimeSeriesData::widerIntervalAfterOldSlotsWent()
{
    TimeSeriesData store(nullptr, QStringLiteral("v"), 1000);
    const quint64 t0 = 1700000000000;
    const int samples = 100000;
    for (int i = 0; i < samples; ++i)
        store.append(t0 + quint64(i), double(i));
    QCOMPARE(store.plotCount(), 1001);
    QVERIFY(store.count() < samples);

    store.setPlotInterval(200000);
    QCOMPARE(store.plotCount(), store.count());
    const int held = store.count();
    QVERIFY(held >= TimeSeriesData::kMinKeptSamples);
    for (int i = 0; i < held; ++i) {
        QCOMPARE(store.plotX()[i], double(t0 + quint64(samples - held + i)));
        QCOMPARE(store.plotY()[i], double(samples - held + i));
    }
    // The wider window goes on from there.
    store.append(t0 + samples, 0.5);
    QCOMPARE(store.plotCount(), held + 1);
}

// The runs kept beside the samples give the same extremes as a walk over the slots, for any stretch, while old
// slots go and with values that have no place on an axis and times out of order.
void Tst_TimeSeriesData::runsGiveTheExtremesOfAnyStretch()
{
    TimeSeriesData store(nullptr, QStringLiteral("v"), 2000);
    store.setAverageWindow(500);
    quint32 noise = 99;
    auto next = [&noise]() {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    quint64 t = 1700000000000;
    auto check = [&](quint64 from, quint64 to) {
        const double* times = store.timesData();
        const double* values = store.valuesData();
        double earliest = times[from], latest = times[from];
        double lowest = kInf, highest = -kInf;
        for (quint64 i = from; i < to; ++i) {
            earliest = std::min(earliest, times[i]);
            latest = std::max(latest, times[i]);
            if (std::isfinite(values[i])) {
                lowest = std::min(lowest, values[i]);
                highest = std::max(highest, values[i]);
            }
        }
        double a = 0.0, b = 0.0;
        store.timeRange(from, to, &a, &b);
        const QString where = QStringLiteral("%1..%2 of %3").arg(from).arg(to).arg(store.count());
        QVERIFY2(a == earliest && b == latest, qPrintable(where));
        double lo = -1.0, hi = -1.0;
        const bool any = store.valueRange(from, to, &lo, &hi);
        QVERIFY2(any == std::isfinite(lowest), qPrintable(where));
        if (any)
            QVERIFY2(lo == lowest && hi == highest, qPrintable(where));
        else
            QVERIFY2(lo == -1.0 && hi == -1.0, qPrintable(where));
    };

    int compactions = 0;
    for (int i = 0; i < 90000; ++i) {
        const quint32 r = next();
        double v = double(r % 100000) / 7.0 - 5000.0;
        if (r % 97 == 0)
            v = kNaN;
        else if (r % 89 == 0)
            v = r % 2 ? kInf : -kInf;
        if (i >= 20000 && i < 25000)
            v = kNaN; // runs of every length without a finite value
        // Now and then a late sample or a step back of the clock.
        const quint64 time = r % 301 == 0 ? t - 5000 : t;
        const int before = store.count();
        store.append(time, v);
        ++t;
        if (r % 1013 == 0)
            t -= 700;
        if (store.count() < before + 1)
            ++compactions;
        if (i % 4999 == 0 || store.count() < before + 1) {
            const quint64 n = quint64(store.count());
            check(0, n);
            check(n - quint64(store.plotCount()), n);
            for (int k = 0; k < 40; ++k) {
                const quint64 a = next() % n;
                const quint64 b = a + 1 + next() % (n - a);
                check(a, b);
            }
        }
    }
    QVERIFY(compactions >= 3);
}

KELMO_TEST_MAIN(Tst_TimeSeriesData)
#include "tst_timeseriesdata.moc"
