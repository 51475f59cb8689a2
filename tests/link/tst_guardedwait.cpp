#include "guardedwait.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>

class TestGuardedWait : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void refusesReentryOnTheSameGate();
    void separateGatesMayNest();
    void gateOwnerDestroyedDuringWait();
    void queuedSignalsKeepFlowing();
    void doesNotSpin();
};

// A step that happens `afterMs` into the wait: the condition turning true, or the watched object going.
void TestGuardedWait::outcomes_data()
{
    QTest::addColumn<int>("conditionAfterMs"); // -1: never
    QTest::addColumn<int>("destroyAfterMs");   // -1: nothing watched
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("outcome");

    QTest::newRow("true at once") << 0 << -1 << 5000 << int(GuardedWait::Done);
    QTest::newRow("true later") << 50 << -1 << 10000 << int(GuardedWait::Done);
    QTest::newRow("never true") << -1 << -1 << 100 << int(GuardedWait::TimedOut);
    QTest::newRow("zero limit, false") << -1 << -1 << 0 << int(GuardedWait::TimedOut);
    QTest::newRow("zero limit, true") << 0 << -1 << 0 << int(GuardedWait::Done);
    QTest::newRow("watched destroyed") << -1 << 50 << 10000 << int(GuardedWait::Gone);
}

void TestGuardedWait::outcomes()
{
    QFETCH(int, conditionAfterMs);
    QFETCH(int, destroyAfterMs);
    QFETCH(int, limitMs);
    QFETCH(int, outcome);

    bool flag = conditionAfterMs == 0;
    if (conditionAfterMs > 0)
        QTimer::singleShot(conditionAfterMs, this, [&flag] { flag = true; });
    QObject* watched = nullptr;
    if (destroyAfterMs >= 0) {
        watched = new QObject;
        QTimer::singleShot(destroyAfterMs, watched, [watched] { delete watched; });
    }

    QElapsedTimer clock;
    clock.start();
    const int result = GuardedWait::until([&flag] { return flag; }, limitMs, nullptr, watched);
    QCOMPARE(result, outcome);
    // Only a lower bound: a wait that times out has run its whole limit.
    if (outcome == GuardedWait::TimedOut)
        QVERIFY(clock.elapsed() >= limitMs);
}

void TestGuardedWait::refusesReentryOnTheSameGate()
{
    GuardedWait::Gate gate;
    int inner = -1;
    bool sawWaiting = false;
    QTimer::singleShot(20, this, [&] {
        sawWaiting = gate.isWaiting();
        inner = GuardedWait::pause(10000, &gate);
    });
    QCOMPARE(int(GuardedWait::pause(200, &gate)), int(GuardedWait::TimedOut));
    QVERIFY(sawWaiting);
    QCOMPARE(inner, int(GuardedWait::Refused));
    // The gate opens again once the wait is over.
    QVERIFY(!gate.isWaiting());
    QCOMPARE(int(GuardedWait::until([] { return true; }, 10, &gate)), int(GuardedWait::Done));
}

void TestGuardedWait::separateGatesMayNest()
{
    GuardedWait::Gate outerGate;
    GuardedWait::Gate innerGate;
    int inner = -1;
    QTimer::singleShot(10, this, [&] { inner = GuardedWait::pause(30, &innerGate); });
    QCOMPARE(int(GuardedWait::pause(200, &outerGate)), int(GuardedWait::TimedOut));
    QCOMPARE(inner, int(GuardedWait::TimedOut));
}

void TestGuardedWait::gateOwnerDestroyedDuringWait()
{
    // The gate lives in an object that a handler deletes during the wait: the wait must not touch freed memory
    // (the sanitizers watch this) and reports the owner as gone.
    struct Owner : QObject {
        GuardedWait::Gate gate;
    };
    auto* owner = new Owner;
    QTimer::singleShot(30, this, [owner] { delete owner; });
    QCOMPARE(int(GuardedWait::pause(10000, &owner->gate, owner)), int(GuardedWait::Gone));
}

void TestGuardedWait::queuedSignalsKeepFlowing()
{
    int delivered = 0;
    for (int i = 0; i < 5; ++i)
        QMetaObject::invokeMethod(
            this, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    const int result = GuardedWait::until([&delivered] { return delivered == 5; }, 10000);
    QCOMPARE(result, int(GuardedWait::Done));
    QCOMPARE(delivered, 5);
}

void TestGuardedWait::doesNotSpin()
{
    const std::clock_t cpuStart = std::clock();
    QElapsedTimer wall;
    wall.start();
    QCOMPARE(int(GuardedWait::pause(1000)), int(GuardedWait::TimedOut));
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    const qint64 wallMs = wall.elapsed();
    QVERIFY(wallMs >= 1000);
    // A spinning wait burns about its whole wall time; a blocking one a small fraction of it.
    QVERIFY2(cpuMs < wallMs / 4.0, qPrintable(QStringLiteral("CPU %1 ms of %2 ms").arg(cpuMs).arg(wallMs)));
}

KELMO_TEST_MAIN(TestGuardedWait)

#include "tst_guardedwait.moc"
