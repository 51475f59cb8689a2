#ifndef FLASHPROBE_H
#define FLASHPROBE_H

#include "flashtool.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class QObject;

// The short run of a flashing program that tells whether a bootloader answers.
class FlashProbe
{
public:
    struct Result {
        enum Status {
            Finished,    // the program ended in time: `output` holds all it wrote
            NotFinished, // it did not start, or not end in time: `errorText` is the process's own error text
            Gone,        // the watched object was destroyed during the wait
        };
        Status status = NotFinished;
        QByteArray output;
        QString errorText;
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    };

    // Starts `program` with `arguments` (no shell), pauses FlashTool::ProbePauseMs, then waits at most `limitMs`
    // for it to end. Events keep flowing throughout (the shared guarded wait), so an ESC's signals arrive
    // meanwhile. Any of `watched` being destroyed ends the wait as Gone. A probe that is still running at the
    // end is killed: a probe only reads, so nothing is left half-written.
    static Result run(const QString& program, const QStringList& arguments, int limitMs = FlashTool::ProbeLimitMs,
                      const QList<const QObject*>& watched = {});
};

#endif // FLASHPROBE_H
