/*
 * Waits while the calling thread's events keep flowing. Each pass checks the watched object first,
 * then the condition, then the time left, and otherwise runs a nested event loop for at most one
 * slice. A gate's shared flag marks a wait in progress, so a second wait on it is refused.
 */
#include "guardedwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<GuardedWait::StartHook> startHook{nullptr};
}

void GuardedWait::setStartHook(StartHook hook)
{
    startHook.store(hook);
}

GuardedWait::Outcome GuardedWait::until(const std::function<bool()>& done, int limitMs, Gate* gate,
                                        const QObject* watched)
{
    // Runs before the gate check, so even a refused wait reaches the hook.
    if (const StartHook hook = startHook.load())
        hook();
    std::shared_ptr<bool> busy;
    if (gate) {
        if (*gate->busy)
            return Refused;
        busy = gate->busy;
        *busy = true;
    }
    const QPointer<const QObject> guard(watched);
    const bool watching = watched != nullptr;

    QElapsedTimer clock;
    clock.start();
    Outcome outcome = TimedOut;
    for (;;) {
        if (watching && !guard) {
            outcome = Gone;
            break;
        }
        if (done && done()) {
            outcome = Done;
            break;
        }
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            break;
        // The last slice is cut to the time left: a 25 ms limit runs slices of about 10, 10 and 5
        // ms.
        const int slice = int(std::min<qint64>(left, sliceMs));
        QEventLoop loop;
        QTimer::singleShot(slice, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // A thread told to quit (the application is ending) refuses to run loops: sleep, do not spin.
        if (loop.exec() < 0)
            QThread::msleep(static_cast<unsigned long>(slice));
    }
    // Cleared on every exit, including Gone, so the gate can be used again.
    if (busy)
        *busy = false;
    return outcome;
}
