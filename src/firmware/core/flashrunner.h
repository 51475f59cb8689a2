#ifndef FLASHRUNNER_H
#define FLASHRUNNER_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTextDecoder;
class QTimer;

// Runs one flashing program at a time and follows it: its output (standard output and error merged) as escaped
// rich text, its end, and an inactivity timer that each piece of output restarts.
//
// The runner never ends a program on its own: an ESC whose flash was left half-written may not boot again. A
// program that falls silent is reported by timedOut() and keeps running until its owner stop()s it or it ends,
// which finished() then reports; a second start() while it runs is refused. Destroying the runner waits for the
// program as long as it keeps producing output.
class FlashRunner : public QObject
{
    Q_OBJECT

public:
    explicit FlashRunner(QObject* parent = nullptr);
    ~FlashRunner() override;

    // The silence after which timedOut() is emitted; FlashTool::InactivityTimeoutMs unless a test shortens it.
    void setInactivityTimeout(int ms);
    int inactivityTimeout() const { return inactivityMs; }

    // Starts `program` with `arguments` as they are, without a shell, and the inactivity timer. Refused (false,
    // nothing done) while a program started earlier still runs.
    bool start(const QString& program, const QStringList& arguments);
    // A started program has not ended yet (also after timedOut()).
    bool isRunning() const;
    // Kills a running program and waits for its end, which is reported (errorOccurred(Crashed), finished())
    // before this returns.
    void stop();
    // The inactivity timer runs: between a start and the end, a failed start or timedOut().
    bool isSupervising() const;
    // Everything the current (or last) run wrote, raw.
    QByteArray output() const { return allOutput; }

    // Exit code 0 after a normal exit is the only success.
    static bool succeeded(int exitCode, QProcess::ExitStatus exitStatus);
    // The untranslated texts the page shows for an exit and for a process error.
    static QString exitText(int exitCode, QProcess::ExitStatus exitStatus);
    static QString errorText(QProcess::ProcessError error);

signals:
    // A piece of output, escaped, its line ends turned into "<br />": to be appended to the status view as it is.
    void outputReady(const QString& html);
    // The program produced no output for the inactivity timeout. It keeps running; finished() follows.
    void timedOut();
    // As QProcess reports them. FailedToStart ends the run: no finished() and no timedOut() follow it.
    void errorOccurred(QProcess::ProcessError error);
    // The program ended; after a crash errorOccurred(Crashed) came first.
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);
    void onSilence();

    QProcess* process;
    QTimer* timer;
    int inactivityMs;
    QByteArray allOutput;
    std::unique_ptr<QTextDecoder> decoder;
};

#endif // FLASHRUNNER_H
