#include "calibrationworker.h"

#include "dravik.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int DutyStepR2V = 2;
constexpr int DutyStepCL = 5;
constexpr int LastStartDutyCL = 90;
constexpr int SpinDownFloor = 4;
constexpr qint64 StartUpUs = 1000000;
constexpr qint64 StabilizeUs = 4000000;
constexpr qint64 CLSettleUs = 2000000;
constexpr qint64 CLPauseUs = 250000;
constexpr qint64 StopPauseUs = 5000;
constexpr qint64 SpinDownStepUs = 200000;
// Abort and current limit are looked at this often during a wait; the thread sleeps in its event dispatcher
// in between instead of spinning.
constexpr int WaitSliceMs = 1;

// Whole milliseconds per telemetry period. A rate of 0 or less would divide by zero: it counts as 1 Hz, the
// slowest sweep, not as no settle time at all.
int periodMs(int telemFreqHz)
{
    return 1000 / std::max(telemFreqHz, 1);
}

} // namespace

CalibrationWorker::CalibrationWorker(Dravik* esc, int calType, float maxCurrent, int telemFreqHz, int minDuty,
                                     QObject* parent)
    : QObject(parent), hold(std::make_shared<CalibrationEscHold>(esc)), calType(calType), telemFreq(telemFreqHz),
      minDuty(minDuty), currentDuty(minDuty), maxCurrent(maxCurrent)
{
}

void CalibrationWorker::setTimeScale(double s)
{
    scale = s > 0.0 ? s : 1.0;
}

qint64 CalibrationWorker::settleTimeUs(int duty, int telemFreqHz)
{
    // 0.15 as a 32-bit float, exactly: the settle times are kept to the microsecond, which makes the steps
    // below 50 % at 100 Hz one microsecond longer.
    const float factor = 0.15f;
    return qint64((100 - duty) / 3.0 * 1000000.0 * double(factor) * double(periodMs(telemFreqHz)));
}

qint64 CalibrationWorker::captureTimeUs(int telemFreqHz)
{
    return qint64(periodMs(telemFreqHz)) * 200000;
}

void CalibrationWorker::startCalibration()
{
    if (inRun)
        return;
    stopped = false;
    currentDuty = minDuty;

    bool usable = false;
    command([&usable](Dravik* e) { usable = e->isConnected() && e->isCommReady(); });
    if (!usable) {
        emit calMessage(tr("No active ESC."), true);
        return;
    }
    inRun = true;
    switch (calType) {
    case RpmToVoltage:
        calibrateR2V();
        break;
    case CurrentLimiter:
        calibrateCL();
        break;
    default:
        emit calMessage(tr("Calbration type unknown."), true);
        break;
    }
    inRun = false;
}

void CalibrationWorker::setPeakAmps(float pkAmps)
{
    float seen = peakAmps.load();
    while (pkAmps > seen && !peakAmps.compare_exchange_weak(seen, pkAmps)) {
    }
}

void CalibrationWorker::setAckedDuty(int duty)
{
    ackedDuty.store(duty);
}

bool CalibrationWorker::dutyStep(int duty)
{
    if (!hold->step([duty](Dravik* e) { e->setDuty(duty); }))
        return false;
    currentDuty = duty;
    return true;
}

void CalibrationWorker::calibrateR2V()
{
    stopOnLimit = true;
    emit calStarted();

    emit calMessage(tr("Arming..."), false);
    command([&](Dravik* e) { e->toggleArmed(true); });
    emit calMessage(tr("Starting..."), false);
    command([&](Dravik* e) { e->toggleRun(true); });
    if (waitFor(StartUpUs))
        return;

    emit calMessage(tr("Stabilizing RPM..."), false);
    command([&](Dravik* e) { e->setDuty(minDuty); });
    if (waitFor(StabilizeUs))
        return;

    emit calLogEnable(true);
    command([&](Dravik* e) { e->toggleTelemetry(true, telemFreq); });

    for (int duty = minDuty; duty <= 100; duty += DutyStepR2V) {
        if (checkAbort())
            return;
        emit calMessage(tr("Setting DUTY = %1%").arg(duty), false);
        dutyStep(duty);
        if (waitFor(settleTimeUs(duty, telemFreq)))
            break;
        emit calStepBreak();
    }

    if (!stopped)
        stopCalibration(true);
}

void CalibrationWorker::calibrateCL()
{
    stopOnLimit = false;
    emit calStarted();

    emit calMessage(tr("Arming..."), false);
    command([&](Dravik* e) { e->toggleArmed(true); });
    emit calMessage(tr("Starting..."), false);
    command([&](Dravik* e) { e->toggleRun(true); });
    if (waitFor(StartUpUs))
        return;

    emit calLogEnable(false);
    command([&](Dravik* e) { e->toggleTelemetry(true, telemFreq); });

    for (int start = minDuty; start <= LastStartDutyCL; start += DutyStepCL) {
        emit calRstMaxAmps();
        peakAmps.store(0.0f);
        const int firstEnd = start + DutyStepCL;
        int end = firstEnd;
        for (; end <= 100; end += DutyStepCL) {
            emit calMessage(tr("Testing DUTY range: %1% to %2%").arg(start).arg(end), false);
            if (runDutyStep(start, end))
                break;
            if (peakAmps.load() > maxCurrent)
                break;
            if (checkAbort())
                break;
        }
        if (stopped)
            return;
        if (checkAbort())
            break;
        // The limit is reached at the smallest step already: higher start duties would only pass it further.
        if (end == firstEnd && peakAmps.load() > maxCurrent)
            break;
    }

    if (!stopped)
        stopCalibration(true);
}

bool CalibrationWorker::runDutyStep(int fromDuty, int toDuty)
{
    dutyStep(fromDuty);
    if (waitFor(CLSettleUs))
        return true;

    emit calLogEnable(true);
    dutyStep(toDuty);
    // A limit hit ends the capture early, not the range: the rows up to it are what the fit needs.
    waitFor(captureTimeUs(telemFreq));
    if (stopped)
        return true;

    emit calLogEnable(false);
    sleepUs(CLPauseUs);
    return false;
}

bool CalibrationWorker::waitFor(qint64 usecs)
{
    const qint64 limitUs = scaled(usecs);
    QElapsedTimer clock;
    clock.start();

    // Abort (an interruption request) and the peak current (a direct call) post no event that could wake the
    // thread, so it is woken every slice to look at them; meanwhile it blocks in its dispatcher.
    QEventLoop loop;
    QTimer slice;
    slice.setTimerType(Qt::PreciseTimer);
    slice.setInterval(WaitSliceMs);
    connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);

    for (;;) {
        if (clock.nsecsElapsed() / 1000 >= limitUs)
            return false;
        if (checkAbort())
            return true;
        const float peak = peakAmps.load();
        if (peak > maxCurrent) {
            emit calMessage(tr("Current limit exceeded: %1 A").arg(double(peak), 0, 'g', 6), false);
            if (stopOnLimit)
                stopCalibration(false);
            return true;
        }
        if (!slice.isActive())
            slice.start();
        // A thread told to quit refuses to run event loops: sleep the slice rather than spin.
        if (loop.exec() < 0)
            QThread::msleep(WaitSliceMs);
    }
}

bool CalibrationWorker::checkAbort()
{
    if (QThread::currentThread()->isInterruptionRequested() || !hold->held()) {
        stopCalibration(false);
        return true;
    }
    return false;
}

void CalibrationWorker::stopCalibration(bool completed)
{
    if (stopped)
        return;
    stopped = true;

    emit calStopping();
    emit calLogEnable(false);

    if (command([](Dravik* e) { e->toggleTelemetry(false, 0); })) {
        emit calMessage(tr("Stopping..."), false);
        sleepUs(StopPauseUs);
        spinDown();
        // Left to the page when it took the ESC away meanwhile: it sends the stop and disarm itself then.
        int stopId = 0;
        int disarmId = 0;
        if (command([&](Dravik* e) {
                stopId = e->toggleRun(false);
                disarmId = e->toggleArmed(false);
            }))
            emit calStopQueued(stopId, disarmId);
    }

    emit calFinished(completed);
}

void CalibrationWorker::spinDown()
{
    // After the page's abort, steps the ESC has not acknowledged may never have reached the motor (it was
    // silent, or they were dropped with the abort): going down from above its duty would drive it up first.
    int from = currentDuty;
    if (hold->stepsWereEnded())
        from = std::min(from, std::max(ackedDuty.load(), minDuty));
    if (from <= minDuty + 2)
        return;
    emit calMessage(tr("Spindown..."), false);
    for (int d = from - 2; d >= minDuty && d >= SpinDownFloor; d -= 2) {
        if (!command([d](Dravik* e) { e->setDuty(d); }))
            return;
        sleepUs(SpinDownStepUs);
    }
}

void CalibrationWorker::sleepUs(qint64 usecs)
{
    const qint64 us = scaled(usecs);
    if (us > 0)
        QThread::usleep(static_cast<unsigned long>(us));
}

qint64 CalibrationWorker::scaled(qint64 usecs) const
{
    return scale == 1.0 ? usecs : qint64(double(usecs) / scale);
}
