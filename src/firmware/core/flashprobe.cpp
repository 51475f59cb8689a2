#include "flashprobe.h"

#include "guardedwait.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFlash)

FlashProbe::Result FlashProbe::run(const QString& program, const QStringList& arguments, int limitMs,
                                   const QObject* watched)
{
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

    GuardedWait::Outcome outcome = GuardedWait::pause(FlashTool::ProbePauseMs, nullptr, watched);
    if (outcome != GuardedWait::Gone)
        outcome = GuardedWait::until([&] { return ended || failed; }, limitMs, nullptr, watched);
    if (outcome == GuardedWait::Gone) {
        result.status = Result::Gone;
    } else if (!ended && !failed) {
        // A last look without waiting; on a program still running this also leaves the process's own time-out
        // text behind, which is the error shown.
        ended = process.waitForFinished(0);
    }
    if (ended && outcome != GuardedWait::Gone) {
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
