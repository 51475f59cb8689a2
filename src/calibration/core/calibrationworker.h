#ifndef CALIBRATIONWORKER_H
#define CALIBRATIONWORKER_H

#include "dravik.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

// The worker's hold on its ESC, shared with the page. The page takes the ESC away when the worker must no longer
// use it: the link is about to close, the ESC object or the page is about to go. Every call the worker makes on
// the ESC runs under the same lock, so once release() has returned no call is under way and none follows.
class CalibrationEscHold
{
public:
    explicit CalibrationEscHold(Dravik* esc) : esc(esc) {}

    void release()
    {
        QMutexLocker lock(&mutex);
        esc = nullptr;
    }
    bool held() const
    {
        QMutexLocker lock(&mutex);
        return !esc.isNull();
    }
    // Calls f with the ESC, under the lock; false, without the call, once the ESC was taken away or has gone.
    // The ESC's operations only queue a command, so the lock is held for microseconds.
    template <typename F> bool use(F&& f) { return call(std::forward<F>(f), false); }
    // As use(), for a duty step of the sweep: false, without the call, once the steps were ended.
    template <typename F> bool step(F&& f) { return call(std::forward<F>(f), true); }
    // No duty step of the sweep is queued after this; f runs once, with the ESC under the lock, so a step being
    // queued at this moment is queued before whatever f does. Later calls do nothing: by then the stop sequence
    // may be under way.
    template <typename F> void endSteps(F&& f)
    {
        QMutexLocker lock(&mutex);
        if (stepsEnded)
            return;
        stepsEnded = true;
        if (Dravik* const e = esc.data())
            f(e);
    }
    bool stepsWereEnded() const
    {
        QMutexLocker lock(&mutex);
        return stepsEnded;
    }

private:
    template <typename F> bool call(F&& f, bool dutyStep)
    {
        QMutexLocker lock(&mutex);
        Dravik* const e = esc.data();
        if (!e || (dutyStep && stepsEnded))
            return false;
        f(e);
        return true;
    }

    mutable QMutex mutex;
    QPointer<Dravik> esc;
    bool stepsEnded = false;
};

// Drives the motor through one calibration run: the RPM-to-voltage sweep (type 0) or the current-limiter step
// series (type 1). One worker per run, moved into a thread of its own; the whole run happens inside one call
// of startCalibration in that thread. It commands the ESC object by direct calls (they only queue a command)
// and reports only through its signals, which reach the page queued.
//
// Stopping: request interruption of the worker's thread. Every wait of the run sees it within about a
// millisecond; only the 250 ms pause after a current-limiter capture and the spin-down run to their end. The
// worker then runs its stop sequence (motor down, stopped, disarmed) and reports calFinished(false) once.
// Once its ESC is taken away (escHold) it sends nothing more: a spin-down ends at its next step, and the stop
// sequence, which the page then sends itself, is left out.
class CalibrationWorker : public QObject
{
    Q_OBJECT

public:
    enum CalType { RpmToVoltage = 0, CurrentLimiter = 1 };

    CalibrationWorker(Dravik* esc, int calType, float maxCurrent, int telemFreqHz, int minDuty,
                      QObject* parent = nullptr);

    // For tests and the demo only: every wait, sleep and pause of the run is divided by `scale` (values of 0
    // or less mean 1). The program runs in real time. Set it before the run starts.
    void setTimeScale(double scale);
    double timeScale() const { return scale; }

    // Shared with the page, which may take the ESC away from the worker at any time.
    std::shared_ptr<CalibrationEscHold> escHold() const { return hold; }

    // How long an R2V duty step is held, in real-time microseconds.
    static qint64 settleTimeUs(int duty, int telemFreqHz);
    // How long a current-limiter step is logged: 200 telemetry periods counted in whole milliseconds.
    static qint64 captureTimeUs(int telemFreqHz);

signals:
    void calStarted();
    void calStopping();
    void calFinished(bool completed);
    void calMessage(QString msg, bool isError);
    void calStepBreak();
    void calRstMaxAmps();
    void calLogEnable(bool en);
    // The stop sequence's stop and disarm are queued on the ESC under these sequence ids; whether the motor
    // stopped is known only from the ESC's answers to them.
    void calStopQueued(int stopSeqId, int disarmSeqId);

public slots:
    // Runs one procedure to its end. A call that arrives while a run is going on (it would be delivered by
    // the event processing inside the run's own waits) is ignored.
    void startCalibration();
    // Thread-safe; meant to be called directly from the page's thread. Keeps the largest current handed over
    // since the worker's last reset (calRstMaxAmps), so the page may hand over every logged current above the
    // last one it sent since that reset.
    void setPeakAmps(float pkAmps);
    // Thread-safe, like setPeakAmps: the duty the ESC acknowledged last. The spin-down starts no higher.
    void setAckedDuty(int duty);

private:
    void calibrateR2V();
    void calibrateCL();
    bool runDutyStep(int fromDuty, int toDuty);
    bool waitFor(qint64 usecs);
    bool checkAbort();
    void stopCalibration(bool completed);
    void spinDown();
    void sleepUs(qint64 usecs);
    qint64 scaled(qint64 usecs) const;
    template <typename F> bool command(F&& f) { return hold->use(std::forward<F>(f)); }
    // A duty step of the sweep, which the page may have ended already.
    bool dutyStep(int duty);

    // Taken away by the page, or gone with a removed ESC object: the run ends without further commands to it.
    std::shared_ptr<CalibrationEscHold> hold;
    int calType;
    int telemFreq;
    int minDuty;
    int currentDuty;
    float maxCurrent;
    // Written by the page's thread, read by the worker's.
    std::atomic<float> peakAmps{0.0f};
    // Written by the page's thread, read by the worker's; -1 until the ESC acknowledged a duty.
    std::atomic<int> ackedDuty{-1};
    bool stopOnLimit = true;
    bool stopped = false;
    bool inRun = false;
    double scale = 1.0;
};

#endif // CALIBRATIONWORKER_H
