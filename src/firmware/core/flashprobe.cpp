/*
 * Runs a probing program to its end or to a time limit while events keep flowing, and sorts the
 * outcome into Finished with all its output, NotFinished with the process's error text, or Gone
 * when a watched object was destroyed. Watched objects are followed through guards taken up front,
 * and a process still running when the waits end is killed before returning.
 */
#include "flashprobe.h"

#include "guardedwait.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcFlash)

FlashProbe::Result FlashProbe::run(const QString& program, const QStringList& arguments, int limitMs,
                                   const QList<const QObject*>& watched)
{
    QList<QPointer<const QObject>> guards;
    for (const QObject* o : watched) {
        if (o)
            guards << QPointer<const QObject>(o);
    }
    // Latches: once any guard has been seen null it stays true, so the later checks need not look
    // again.
    bool gone = false;
    const auto anyGone = [&guards, &gone] {
        for (const QPointer<const QObject>& g : qAsConst(guards))
            gone = gone || g.isNull();
        return gone;
    };

    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    bool ended = false;
    bool failed = false;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &process,
                     [&ended] { ended = true; });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed = true;
    });
    qCDebug(lcFlash) << "probing with" << program << arguments;
    process.start(program, arguments, QIODevice::ReadOnly | QIODevice::Unbuffered);

    // The pause ends early only when a watched object goes; a program that ends during it does not
    // cut it short.
    GuardedWait::until(anyGone, FlashTool::ProbePauseMs);
    if (!gone)
        GuardedWait::until([&] { return anyGone() || ended || failed; }, limitMs);
    if (gone) {
        result.status = Result::Gone;
    } else if (!ended && !failed) {
        // A last look without waiting; on a program still running this also leaves the process's own time-out
        // text behind, which is the error shown.
        ended = process.waitForFinished(0);
    }
    // Gone wins over an ended program: its output is not returned.
    if (ended && !gone) {
        result.status = Result::Finished;
        result.output = process.readAll();
        result.exitCode = process.exitCode();
        result.exitStatus = process.exitStatus();
        return result;
    }
    result.errorText = process.errorString();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
    return result;
}
