/*
 * Runs one flashing program at a time and supervises it. Merged output is kept whole in allOutput
 * and passed on as HTML text, while a single-shot timer, restarted on every read, reports a
 * program that falls silent for the inactivity timeout. Silence is only reported, never acted on:
 * the program ends by itself, through stop(), or, on destruction, once it has been silent for the
 * whole timeout.
 */
#include "flashrunner.h"

#include "flashtool.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTimer>

Q_LOGGING_CATEGORY(lcFlash, "kelmo.firmware.flash")

FlashRunner::FlashRunner(QObject* parent)
    : QObject(parent), process(new QProcess(this)), timer(new QTimer(this)),
      inactivityMs(FlashTool::InactivityTimeoutMs)
{
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &FlashRunner::readOutput);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &FlashRunner::onFinished);
    connect(process, &QProcess::errorOccurred, this, &FlashRunner::onError);
    // Single-shot: after one timedOut the timer stays off, and readOutput restarts it only while
    // it is active. A program that falls silent is reported once, and later output does not resume
    // supervision.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &FlashRunner::onSilence);
}

FlashRunner::~FlashRunner()
{
    if (process->state() == QProcess::NotRunning)
        return;
    // Being destroyed (the window closes) is no reason to cut a flash short. Wait while the program keeps
    // talking; only one that has fallen silent for the whole timeout is ended, as hung.
    disconnect(process, nullptr, this, nullptr);
    qCInfo(lcFlash) << "waiting for the flashing program to finish";
    QElapsedTimer quiet;
    quiet.start();
    while (process->state() != QProcess::NotRunning && quiet.elapsed() < inactivityMs) {
        if (process->waitForReadyRead(100)) {
            process->readAll();
            quiet.restart();
        }
    }
    if (process->state() != QProcess::NotRunning) {
        qCWarning(lcFlash) << "the flashing program stayed silent; ending it";
        process->kill();
        process->waitForFinished(5000);
    }
}

void FlashRunner::setInactivityTimeout(int ms)
{
    inactivityMs = ms;
    // A run already in progress picks up the new value at its next read, since every restart
    // passes inactivityMs.
    timer->setInterval(ms);
}

bool FlashRunner::start(const QString& program, const QStringList& arguments)
{
    if (process->state() != QProcess::NotRunning) {
        qCWarning(lcFlash) << "a flashing program still runs; not starting" << program;
        return false;
    }
    allOutput.clear();
    // A fresh decoder for each run, so a character left half-read by the last run is not carried
    // into this one.
    decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    qCDebug(lcFlash) << "starting" << program << arguments;
    // The timer runs from the start call; onError stops it again if the program fails to start.
    timer->start(inactivityMs);
    process->start(program, arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    return true;
}

bool FlashRunner::isRunning() const
{
    return process->state() != QProcess::NotRunning;
}

void FlashRunner::stop()
{
    if (process->state() == QProcess::NotRunning)
        return;
    qCInfo(lcFlash) << "ending the flashing program";
    timer->stop();
    process->kill();
    process->waitForFinished(5000);
}

bool FlashRunner::isSupervising() const
{
    return timer->isActive();
}

void FlashRunner::readOutput()
{
    const QByteArray bytes = process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    allOutput += bytes;
    if (timer->isActive())
        timer->start(inactivityMs);
    // The displayed text stops at the first NUL byte of a read; allOutput still keeps every byte,
    // and later reads are shown again.
    const int zero = bytes.indexOf('\0');
    // One decoder for the whole run: a character split between two reads is shown whole.
    const QString text = decoder->toUnicode(zero < 0 ? bytes : bytes.left(zero));
    if (!text.isEmpty())
        emit outputReady(FlashTool::runOutputHtml(text));
}

void FlashRunner::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Output still buffered is read first, so that everything the program wrote is emitted before
    // finished.
    readOutput();
    timer->stop();
    qCDebug(lcFlash) << "finished" << exitCode << exitStatus;
    emit finished(exitCode, exitStatus);
}

void FlashRunner::onError(QProcess::ProcessError error)
{
    qCDebug(lcFlash) << "process error" << error << process->errorString();
    if (error == QProcess::FailedToStart)
        timer->stop(); // nothing runs that could fall silent: the run is over
    emit errorOccurred(error);
}

void FlashRunner::onSilence()
{
    qCWarning(lcFlash) << "no output for" << inactivityMs << "ms; the program is left to finish";
    emit timedOut();
}

bool FlashRunner::succeeded(int exitCode, QProcess::ExitStatus exitStatus)
{
    return exitStatus == QProcess::NormalExit && exitCode == 0;
}

QString FlashRunner::exitText(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Checked before the exit code, which carries no meaning for a crashed program.
    if (exitStatus == QProcess::CrashExit)
        return QStringLiteral("<br />Command exited unexpectedly.");
    if (exitCode == 0)
        return QStringLiteral("<br />Command finished successfully.");
    return QStringLiteral("<br />Command exited with error.");
}

QString FlashRunner::errorText(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return QStringLiteral("Failed to start.");
    case QProcess::Crashed:
        return QStringLiteral("Process crashed.");
    case QProcess::Timedout:
        return QStringLiteral("Timeout waiting for process.");
    case QProcess::ReadError:
        return QStringLiteral("Cannot read from process, exiting.");
    case QProcess::WriteError:
        return QStringLiteral("Cannot write to process, exiting.");
    default:
        return QStringLiteral("Unknown error");
    }
}
