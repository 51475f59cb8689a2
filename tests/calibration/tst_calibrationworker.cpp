// The calibration worker against the simulated ESC, with its clock scaled: the motion commands it puts on the
// wire, what it tells the page, and how every run ends, whether completed, limited or aborted.
#include "calibrationworker.h"
#include "escrig.h"
#include "simframecodec.h"
#include "simmotormodel.h"
#include "testsupport.h"

#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::EscRig;

namespace {

QString duty(int d)
{
    return QStringLiteral("duty:%1").arg(d);
}

// Duties from `from` to `to` inclusive, in steps of `step` (negative to count down).
QStringList duties(int from, int to, int step)
{
    QStringList out;
    for (int d = from; step > 0 ? d <= to : d >= to; d += step)
        out << duty(d);
    return out;
}

// The commands that move the motor or switch telemetry, as the simulated ESC received them. Handshakes and
// mode switches are left out.
QStringList motion(const SimulatedEsc& sim)
{
    QStringList out;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (!f.checksumOk)
            continue;
        const auto param = [&f] { return QString::number(double(SimFrameCodec::floatAt(f.params, 0)), 'g', 8); };
        switch (f.cmd) {
        case Dravik::BIN_ARM:
            out << QStringLiteral("arm");
            break;
        case Dravik::BIN_DISARM:
            out << QStringLiteral("disarm");
            break;
        case Dravik::BIN_START:
            out << QStringLiteral("start");
            break;
        case Dravik::BIN_STOP:
            out << QStringLiteral("stop");
            break;
        case Dravik::BIN_SET_DUTY:
            out << QStringLiteral("duty:") + param();
            break;
        case Dravik::BIN_TELEM_RATE:
            out << QStringLiteral("telem:") + param();
            break;
        default:
            break;
        }
    }
    return out;
}

// A run's motion commands must end with its stop sequence: telemetry off, the spin-down from the duty last
// set, stop and disarm, with nothing after them and no stop before. Returns what is wrong, or nothing.
QString checkEnding(const QStringList& wire, int minDuty, int* lastDuty = nullptr)
{
    const int off = wire.lastIndexOf(QStringLiteral("telem:0"));
    if (off < 0)
        return QStringLiteral("telemetry never switched off: ") + wire.join(' ');
    const QStringList before = wire.mid(0, off);
    if (before.contains(QStringLiteral("stop")) || before.contains(QStringLiteral("disarm")))
        return QStringLiteral("motor stopped before the stop sequence: ") + wire.join(' ');
    int last = minDuty;
    for (int i = off - 1; i >= 0; --i) {
        if (wire.at(i).startsWith(QStringLiteral("duty:"))) {
            last = wire.at(i).mid(5).toInt();
            break;
        }
    }
    QStringList expected;
    if (last > minDuty + 2)
        expected = duties(last - 2, qMax(minDuty, 4), -2);
    expected << QStringLiteral("stop") << QStringLiteral("disarm");
    if (wire.mid(off + 1) != expected)
        return QStringLiteral("ending [%1], expected [%2]").arg(wire.mid(off + 1).join(' '), expected.join(' '));
    if (lastDuty)
        *lastDuty = last;
    return QString();
}

// What the worker tells the page, collected in the test's thread in arrival order. The current of a limit
// message varies from run to run: the message is recorded without it and the amps kept apart.
class WorkerRecorder : public QObject
{
public:
    explicit WorkerRecorder(CalibrationWorker* w)
    {
        using W = CalibrationWorker;
        connect(w, &W::calStarted, this, [this] { add(QStringLiteral("started")); });
        connect(w, &W::calStopping, this, [this] { add(QStringLiteral("stopping")); });
        connect(w, &W::calFinished, this, [this](bool c) { add(QStringLiteral("finished:%1").arg(c)); });
        connect(w, &W::calStepBreak, this, [this] { add(QStringLiteral("break")); });
        connect(w, &W::calRstMaxAmps, this, [this] { add(QStringLiteral("rst")); });
        connect(w, &W::calLogEnable, this, [this](bool en) { add(QStringLiteral("log:%1").arg(en)); });
        connect(w, &W::calStopQueued, this, [this](int stopId, int disarmId) {
            add(QStringLiteral("stopQueued"));
            stopIds = {stopId, disarmId};
        });
        connect(w, &W::calMessage, this, [this](const QString& m, bool isError) {
            static const QString limit = QStringLiteral("Current limit exceeded: ");
            if (m.startsWith(limit) && m.endsWith(QStringLiteral(" A"))) {
                limitAmps << m.mid(limit.size()).chopped(2).toDouble();
                add(QStringLiteral("limit"));
                return;
            }
            add((isError ? QStringLiteral("error:") : QStringLiteral("msg:")) + m);
        });
    }

    int count(const QString& e) const { return events.count(e); }
    bool finished() const { return events.filter(QStringLiteral("finished:")).size() > 0; }
    QStringList without(const QString& e) const
    {
        QStringList out = events;
        out.removeAll(e);
        return out;
    }

    // Calls `action` when the n-th event `e` arrives.
    void on(const QString& e, int n, std::function<void()> action)
    {
        trigger = e;
        triggerCount = n;
        triggerAction = std::move(action);
    }

    QStringList events;
    QList<double> limitAmps;
    QList<int> stopIds;

private:
    void add(const QString& e)
    {
        events << e;
        if (triggerAction && e == trigger && --triggerCount == 0)
            triggerAction();
    }

    QString trigger;
    int triggerCount = 0;
    std::function<void()> triggerAction;
};

// Plays the page's part with the current: while rows are logged, every current above the last one handed
// over since the worker's reset goes to the worker by a direct call. Unlike the page it does so in the
// threads the signals come from, so that a busy test thread cannot hold a current back past the capture it
// belongs to: which range passes the limit is then the same on every run.
class PeakFeeder
{
public:
    // With `ampsAt`, the currents come from it instead of the ESC's rows: as each capture starts, the current at
    // the range's upper duty is handed over at once, which no load on the machine can delay past the capture.
    using AmpsAt = std::function<float(int toDuty)>;

    PeakFeeder(Dravik* esc, CalibrationWorker* w, AmpsAt ampsAt = {}) : state(std::make_shared<State>())
    {
        state->worker = w;
        const std::shared_ptr<State> s = state;
        if (ampsAt) {
            static const QRegularExpression range(QStringLiteral("^Testing DUTY range: \\d+% to (\\d+)%$"));
            connections << QObject::connect(
                w, &CalibrationWorker::calMessage, w,
                [s](const QString& msg, bool) {
                    const QRegularExpressionMatch m = range.match(msg);
                    if (!m.hasMatch())
                        return;
                    QMutexLocker lock(&s->mutex);
                    s->toDuty = m.captured(1).toInt();
                },
                Qt::DirectConnection);
            connections << QObject::connect(
                w, &CalibrationWorker::calLogEnable, w,
                [s, ampsAt](bool en) {
                    QMutexLocker lock(&s->mutex);
                    if (en && s->worker && s->toDuty > 0)
                        s->worker->setPeakAmps(ampsAt(s->toDuty));
                },
                Qt::DirectConnection);
            return;
        }
        connections << QObject::connect(
            w, &CalibrationWorker::calLogEnable, w,
            [s](bool en) {
                QMutexLocker lock(&s->mutex);
                s->logging = en;
            },
            Qt::DirectConnection);
        connections << QObject::connect(
            w, &CalibrationWorker::calRstMaxAmps, w,
            [s] {
                QMutexLocker lock(&s->mutex);
                s->lastSent = 0.0f;
            },
            Qt::DirectConnection);
        connections << QObject::connect(
            esc, &Dravik::telemetryDataReady, esc,
            [s](const QVector<float>& row) {
                QMutexLocker lock(&s->mutex);
                if (!s->worker || !s->logging || row.size() < 3 || row.at(2) <= s->lastSent)
                    return;
                s->lastSent = row.at(2);
                s->worker->setPeakAmps(s->lastSent);
            },
            Qt::DirectConnection);
    }

    // Before the worker goes: a row still on its way must not reach a deleted worker.
    ~PeakFeeder()
    {
        for (const QMetaObject::Connection& c : connections)
            QObject::disconnect(c);
        QMutexLocker lock(&state->mutex);
        state->worker = nullptr;
    }

private:
    struct State {
        QMutex mutex;
        CalibrationWorker* worker = nullptr;
        bool logging = false;
        float lastSent = 0.0f;
        int toDuty = 0;
    };
    std::shared_ptr<State> state;
    QList<QMetaObject::Connection> connections;
};

// One run as the page drives it: the worker in a thread of its own, started by a queued call, aborted through
// the thread's interruption request, deleted when its thread ends.
class WorkerRun
{
public:
    WorkerRun(Dravik* esc, int calType, float maxCurrent, int telemFreq, int minDuty, double scale,
              PeakFeeder::AmpsAt ampsAt = {})
    {
        worker = new CalibrationWorker(esc, calType, maxCurrent, telemFreq, minDuty);
        worker->setTimeScale(scale);
        recorder.reset(new WorkerRecorder(worker));
        hold = worker->escHold();
        if (esc)
            feeder.reset(new PeakFeeder(esc, worker, std::move(ampsAt)));
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }

    ~WorkerRun()
    {
        feeder.reset();
        // A failed check leaves the run going: stop it the way the page does.
        thread.requestInterruption();
        thread.quit();
        thread.wait();
        testsupport::flushDeferredDeletes();
    }

    void start() { QMetaObject::invokeMethod(worker, &CalibrationWorker::startCalibration, Qt::QueuedConnection); }
    // As the page does when the ESC is about to go: from this thread, while the worker runs.
    void takeEscAway() { hold->release(); }
    void abort() { thread.requestInterruption(); }
    bool waitFinished(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return recorder->finished(); }, timeoutMs);
    }
    WorkerRecorder& rec() { return *recorder; }

private:
    QThread thread;
    CalibrationWorker* worker = nullptr;
    std::unique_ptr<WorkerRecorder> recorder;
    std::unique_ptr<PeakFeeder> feeder;
    std::shared_ptr<CalibrationEscHold> hold;
};

// A simulated ESC prepared as the page leaves it before a run: no current limit of its own, telemetry slots 0
// to 3 carrying RPM, Motor Volts, Amps and State; and an ESC object ready to talk to it.
struct CalibrationEsc {
    explicit CalibrationEsc(const SimMotorModel::Config* motor = nullptr)
    {
        sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 0.0f);
        if (motor)
            sim.setMotorConfig(*motor);
        rig.reset(new EscRig(&sim));
        // After the start, which powers the ESC on with its default slots.
        sim.setTelemetrySlots({4, 3, 1, 10});
    }

    // Waits until the stop sequence is on the wire, then a little longer, so a command sent after it shows.
    QStringList wireAfterRun()
    {
        // The comparison that follows reports a sequence that never ends.
        (void)QTest::qWaitFor([this] { return motion(sim).endsWith(QStringLiteral("disarm")); }, 15000);
        QTest::qWait(200);
        return motion(sim);
    }

    SimulatedEsc sim;
    std::unique_ptr<EscRig> rig;
};

// A motor whose current follows its speed closely and rises steadily after a step: which duty passes a limit
// is then known beforehand, whatever the test machine's delays.
SimMotorModel::Config steadyCurrentMotor()
{
    SimMotorModel::Config c;
    c.accelAmpsPerKrpm = 0.0f;
    c.timeConstantMs = 20;
    return c;
}

QStringList stopEvents(bool spinDown, bool completed)
{
    QStringList out{QStringLiteral("stopping"), QStringLiteral("log:0"), QStringLiteral("msg:Stopping...")};
    if (spinDown)
        out << QStringLiteral("msg:Spindown...");
    out << QStringLiteral("stopQueued") << QStringLiteral("finished:%1").arg(completed);
    return out;
}

const QStringList startEvents{QStringLiteral("started"), QStringLiteral("msg:Arming..."),
                              QStringLiteral("msg:Starting...")};

} // namespace

class Tst_CalibrationWorker : public QObject
{
    Q_OBJECT

private slots:
    void settleTimes_data();
    void settleTimes();
    void refusedRuns_data();
    void refusedRuns();
    void completeRuns_data();
    void completeRuns();
    void clCurrentLimit_data();
    void clCurrentLimit();
    void r2vCurrentLimitStops();
    void abort_data();
    void abort();
    void escTakenAway_data();
    void escTakenAway();
};

void Tst_CalibrationWorker::settleTimes_data()
{
    QTest::addColumn<int>("duty");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("settleUs");
    QTest::addColumn<qint64>("captureUs");

    // Settling: (100 - duty) x 50 000 us x whole milliseconds per period; the 32-bit 0.15 adds a microsecond at
    // 100 Hz up to 49 %. Capture: 200 periods of whole milliseconds.
    QTest::newRow("4 % at 500 Hz") << 4 << 500 << qint64(9600000) << qint64(400000);
    QTest::newRow("50 % at 500 Hz") << 50 << 500 << qint64(5000000) << qint64(400000);
    QTest::newRow("98 % at 500 Hz") << 98 << 500 << qint64(200000) << qint64(400000);
    QTest::newRow("100 % at 500 Hz") << 100 << 500 << qint64(0) << qint64(400000);
    QTest::newRow("4 % at 100 Hz") << 4 << 100 << qint64(48000001) << qint64(2000000);
    QTest::newRow("49 % at 100 Hz") << 49 << 100 << qint64(25500001) << qint64(2000000);
    QTest::newRow("50 % at 100 Hz") << 50 << 100 << qint64(25000000) << qint64(2000000);
    QTest::newRow("98 % at 100 Hz") << 98 << 100 << qint64(1000000) << qint64(2000000);
    QTest::newRow("10 % at 300 Hz") << 10 << 300 << qint64(13500000) << qint64(600000);
    QTest::newRow("10 % at 700 Hz") << 10 << 700 << qint64(4500000) << qint64(200000);
    QTest::newRow("10 % at 1000 Hz") << 10 << 1000 << qint64(4500000) << qint64(200000);
}

void Tst_CalibrationWorker::settleTimes()
{
    QFETCH(int, duty);
    QFETCH(int, rate);
    QFETCH(qint64, settleUs);
    QFETCH(qint64, captureUs);
    QCOMPARE(CalibrationWorker::settleTimeUs(duty, rate), settleUs);
    QCOMPARE(CalibrationWorker::captureTimeUs(rate), captureUs);
}

void Tst_CalibrationWorker::refusedRuns_data()
{
    QTest::addColumn<bool>("withEsc");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("calType");
    QTest::addColumn<QString>("error");

    QTest::newRow("no ESC") << false << false << 0 << "No active ESC.";
    QTest::newRow("ESC not connected") << true << false << 0 << "No active ESC.";
    QTest::newRow("type 2") << true << true << 2 << "Calbration type unknown.";
    QTest::newRow("type -1") << true << true << -1 << "Calbration type unknown.";
}

void Tst_CalibrationWorker::refusedRuns()
{
    QFETCH(bool, withEsc);
    QFETCH(bool, connected);
    QFETCH(int, calType);
    QFETCH(QString, error);

    CalibrationEsc esc;
    if (connected)
        QVERIFY(esc.rig->connectAndWaitReady());
    WorkerRun run(withEsc ? esc.rig->esc() : nullptr, calType, 20.0f, 500, 4, 50);
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.rec().events.size(), 1, 10000);
    QTest::qWait(300);
    // One error and nothing else: no start, no stop sequence, nothing sent.
    QCOMPARE(run.rec().events, QStringList{"error:" + error});
    QCOMPARE(motion(esc.sim), QStringList());
}

void Tst_CalibrationWorker::completeRuns_data()
{
    QTest::addColumn<int>("calType");
    QTest::addColumn<int>("minDuty");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("events");

    {
        // The whole sweep from 4 % at 500 Hz: 5 s of start-up and 235.2 s of settling, 48 spin-down steps.
        QStringList wire{"arm", "start", duty(4), "telem:500"};
        wire << duties(4, 100, 2) << "telem:0" << duties(98, 4, -2) << "stop"
             << "disarm";
        QStringList events = startEvents;
        events << "msg:Stabilizing RPM..."
               << "log:1";
        for (int d = 4; d <= 100; d += 2)
            events << QStringLiteral("msg:Setting DUTY = %1%").arg(d) << "break";
        events << stopEvents(true, true);
        QTest::newRow("R2V from 4 %") << 0 << 4 << 500 << 50.0 << 1 << wire << events;
    }
    {
        // A minimum above 100 % runs no step; the duty command of the stabilizing wait is refused unsent.
        QStringList events = startEvents;
        events << "msg:Stabilizing RPM..."
               << "log:1" << stopEvents(false, true);
        QTest::newRow("R2V from 102 %, started twice")
            << 0 << 102 << 500 << 50.0 << 2 << QStringList{"arm", "start", "telem:500", "telem:0", "stop", "disarm"}
            << events;
    }
    {
        QStringList wire{"arm", "start", "telem:1000"};
        QStringList events = startEvents;
        events << "log:0";
        for (int from = 80; from <= 90; from += 5) {
            events << "rst";
            for (int to = from + 5; to <= 100; to += 5) {
                wire << duty(from) << duty(to);
                events << QStringLiteral("msg:Testing DUTY range: %1% to %2%").arg(from).arg(to) << "log:1"
                       << "log:0";
            }
        }
        wire << "telem:0" << duties(98, 80, -2) << "stop"
             << "disarm";
        events << stopEvents(true, true);
        QTest::newRow("CL from 80 %") << 1 << 80 << 1000 << 50.0 << 1 << wire << events;
    }
    {
        QStringList events = startEvents;
        events << "log:0" << stopEvents(false, true);
        QTest::newRow("CL from 92 %, started twice")
            << 1 << 92 << 500 << 50.0 << 2 << QStringList{"arm", "start", "telem:500", "telem:0", "stop", "disarm"}
            << events;
    }
}

void Tst_CalibrationWorker::completeRuns()
{
    QFETCH(int, calType);
    QFETCH(int, minDuty);
    QFETCH(int, rate);
    QFETCH(double, scale);
    QFETCH(int, starts);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, events);

    CalibrationEsc esc;
    QVERIFY(esc.rig->connectAndWaitReady());
    WorkerRun run(esc.rig->esc(), calType, 1000.0f, rate, minDuty, scale);
    // A second start queued behind the first reaches the worker inside the first run's waits.
    for (int i = 0; i < starts; ++i)
        run.start();
    QVERIFY(run.waitFinished(120000));
    QCOMPARE(esc.wireAfterRun(), wire);
    QCOMPARE(run.rec().events, events);
}

void Tst_CalibrationWorker::clCurrentLimit_data()
{
    QTest::addColumn<float>("maxCurrent");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("events");

    // The motor draws 11.99 A settled at 85 %, 13.17 A at 90 %.
    const QString range = QStringLiteral("msg:Testing DUTY range: %1% to %2%");
    {
        // Passed from 80 % to 90 %: the series of that start duty ends, the next start duty is tried and
        // passes it at its first range, which ends the run as completed.
        QStringList wire{"arm",    "start",  "telem:500", duty(80), duty(85),
                         duty(80), duty(90), duty(85),    duty(90), "telem:0"};
        wire << duties(88, 80, -2) << "stop"
             << "disarm";
        QStringList events = startEvents;
        events << "log:0"
               << "rst" << range.arg(80).arg(85) << "log:1"
               << "log:0" << range.arg(80).arg(90) << "log:1"
               << "log:0"
               << "rst" << range.arg(85).arg(90) << "log:1"
               << "log:0" << stopEvents(true, true);
        QTest::newRow("passed at a later range, then at a first") << 12.6f << wire << events;
    }
    {
        QStringList wire{"arm",     "start",  "telem:500", duty(80), duty(85),
                         "telem:0", duty(83), duty(81),    "stop",   "disarm"};
        QStringList events = startEvents;
        events << "log:0"
               << "rst" << range.arg(80).arg(85) << "log:1"
               << "log:0" << stopEvents(true, true);
        QTest::newRow("passed at the very first range") << 1.0f << wire << events;
    }
}

void Tst_CalibrationWorker::clCurrentLimit()
{
    QFETCH(float, maxCurrent);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, events);

    const SimMotorModel::Config motor = steadyCurrentMotor();
    CalibrationEsc esc(&motor);
    QVERIFY(esc.rig->connectAndWaitReady());
    // The motor's settled current at each range's upper duty: which ranges pass the limit is then known
    // beforehand, also on a loaded machine, where the real-time telemetry may come after a capture has ended.
    const SimMotorModel model(motor);
    WorkerRun run(esc.rig->esc(), 1, maxCurrent, 500, 80, 2.0,
                  [model](int toDuty) { return float(model.steadyAmps(float(toDuty))); });
    run.start();
    QVERIFY(run.waitFinished(60000));
    QCOMPARE(esc.wireAfterRun(), wire);
    QCOMPARE(run.rec().without(QStringLiteral("limit")), events);
    // Seen during a capture, a limit is also reported; a current handed over only in the pause after it
    // ends the series all the same, silently.
    QVERIFY(run.rec().count(QStringLiteral("limit")) >= 1);
    for (double amps : run.rec().limitAmps)
        QVERIFY2(amps > maxCurrent, qPrintable(QString::number(amps)));
}

void Tst_CalibrationWorker::r2vCurrentLimitStops()
{
    // Settled, the motor draws 12.70 A at 88 % and 13.17 A at 90 %.
    const SimMotorModel::Config motor = steadyCurrentMotor();
    CalibrationEsc esc(&motor);
    QVERIFY(esc.rig->connectAndWaitReady());
    WorkerRun run(esc.rig->esc(), 0, 12.9f, 500, 80, 5.0);
    run.start();
    QVERIFY(run.waitFinished(60000));

    int lastDuty = 0;
    const QStringList wire = esc.wireAfterRun();
    const QString ending = checkEnding(wire, 80, &lastDuty);
    QVERIFY2(ending.isEmpty(), qPrintable(ending));
    QVERIFY2(lastDuty >= 90 && lastDuty < 100, qPrintable(wire.join(' ')));

    // The limit stops the sweep inside the step it was passed in: no step break for that step.
    QStringList tail{QStringLiteral("msg:Setting DUTY = %1%").arg(lastDuty), "limit"};
    tail << stopEvents(true, false);
    const QStringList events = run.rec().events;
    QCOMPARE(events.mid(events.size() - tail.size()), tail);
    QCOMPARE(run.rec().count("break"), (lastDuty - 80) / 2);
    QCOMPARE(run.rec().limitAmps.size(), 1);
    QVERIFY(run.rec().limitAmps.first() > 12.9);
}

void Tst_CalibrationWorker::abort_data()
{
    QTest::addColumn<int>("calType");
    QTest::addColumn<int>("minDuty");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("completed");
    // Empty: the ending is checked against the duty last set, wherever the abort landed.
    QTest::addColumn<QStringList>("wire");

    // In the start-up waits the duty is still the minimum: no spin-down.
    QTest::newRow("R2V, 1 s start-up wait")
        << 0 << 4 << 1.0 << "started" << 1 << false << QStringList{"arm", "start", "telem:0", "stop", "disarm"};
    QTest::newRow("R2V, 4 s stabilizing wait") << 0 << 4 << 1.0 << "msg:Stabilizing RPM..." << 1 << false
                                               << QStringList{"arm", "start", duty(4), "telem:0", "stop", "disarm"};
    QTest::newRow("CL, 1 s start-up wait")
        << 1 << 80 << 1.0 << "started" << 1 << false << QStringList{"arm", "start", "telem:0", "stop", "disarm"};
    QTest::newRow("R2V, mid-sweep") << 0 << 4 << 50.0 << "msg:Setting DUTY = 10%" << 1 << false << QStringList();
    QTest::newRow("CL, second capture") << 1 << 80 << 2.0 << "log:1" << 2 << false << QStringList();
    {
        // A completed run's spin-down goes on to its end: the abort changes nothing.
        QStringList wire{"arm", "start", duty(80), "telem:500"};
        wire << duties(80, 100, 2) << "telem:0" << duties(98, 80, -2) << "stop"
             << "disarm";
        QTest::newRow("R2V, spin-down") << 0 << 80 << 5.0 << "msg:Spindown..." << 1 << true << wire;
    }
    {
        QStringList wire{"arm", "start", "telem:500", duty(90), duty(95), duty(90), duty(100), "telem:0"};
        wire << duties(98, 90, -2) << "stop"
             << "disarm";
        QTest::newRow("CL, spin-down") << 1 << 90 << 5.0 << "msg:Spindown..." << 1 << true << wire;
    }
}

void Tst_CalibrationWorker::abort()
{
    QFETCH(int, calType);
    QFETCH(int, minDuty);
    QFETCH(double, scale);
    QFETCH(QString, trigger);
    QFETCH(int, nth);
    QFETCH(bool, completed);
    QFETCH(QStringList, wire);

    CalibrationEsc esc;
    QVERIFY(esc.rig->connectAndWaitReady());
    WorkerRun run(esc.rig->esc(), calType, 1000.0f, 500, minDuty, scale);
    bool aborted = false;
    run.rec().on(trigger, nth, [&] {
        run.abort();
        aborted = true;
    });
    run.start();
    QVERIFY(run.waitFinished(60000));
    QVERIFY(aborted);

    const QStringList sent = esc.wireAfterRun();
    int lastDuty = 0;
    const QString ending = checkEnding(sent, minDuty, &lastDuty);
    QVERIFY2(ending.isEmpty(), qPrintable(ending));
    if (!wire.isEmpty())
        QCOMPARE(sent, wire);

    // The stop sequence once, and one report of the end.
    const QStringList events = run.rec().events;
    const QStringList tail = stopEvents(lastDuty > minDuty + 2, completed);
    QCOMPARE(events.mid(events.size() - tail.size()), tail);
    QCOMPARE(run.rec().count("stopping"), 1);
    QCOMPARE(events.filter("finished:").size(), 1);
}

void Tst_CalibrationWorker::escTakenAway_data()
{
    QTest::addColumn<int>("minDuty");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QStringList>("absent");

    // Mid-sweep, well above the minimum: no spin-down, no stop sequence of the worker's own.
    QTest::newRow("mid-sweep") << 20 << "msg:Setting DUTY = 30%" << QStringList{"stopping", "log:0", "finished:0"}
                               << QStringList{"telem:0", "stop", "disarm"};
    // During the spin-down of a completed run: it ends at its next step, without stop and disarm.
    QTest::newRow("spin-down") << 80 << "msg:Spindown..." << QStringList{"msg:Spindown...", "finished:1"}
                               << QStringList{"stop", "disarm"};
}

void Tst_CalibrationWorker::escTakenAway()
{
    QFETCH(int, minDuty);
    QFETCH(QString, trigger);
    QFETCH(QStringList, tail);
    QFETCH(QStringList, absent);

    CalibrationEsc esc;
    QVERIFY(esc.rig->connectAndWaitReady());
    WorkerRun run(esc.rig->esc(), 0, 1000.0f, 500, minDuty, 10.0);
    run.rec().on(trigger, 1, [&run] { run.takeEscAway(); });
    run.start();
    QVERIFY(run.waitFinished(60000));

    // Whatever was queued before the ESC was taken away reaches it; nothing of the stop sequence does.
    QTest::qWait(200);
    const QStringList sent = motion(esc.sim);
    for (const QString& c : absent)
        QVERIFY2(!sent.contains(c), qPrintable(sent.join(' ')));
    QVERIFY2(!sent.isEmpty() && sent.last().startsWith(QStringLiteral("duty:")), qPrintable(sent.join(' ')));

    const QStringList events = run.rec().events;
    QCOMPARE(events.mid(events.size() - tail.size()), tail);
    QCOMPARE(run.rec().count("stopQueued"), 0);
    QCOMPARE(run.rec().count("msg:Stopping..."), tail.contains("stopping") ? 0 : 1);
}

KELMO_TEST_MAIN(Tst_CalibrationWorker)
#include "tst_calibrationworker.moc"
