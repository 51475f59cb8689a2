/*
 * Tests FlashRunner and FlashProbe by running small /bin/sh scripts written into one temporary
 * directory that all slots share, so each script gets its own name, often the data tag. Each
 * runner test attaches a Recorder that turns the runner's signals into strings. It waits until the
 * run ends, then compares the order of events, the HTML sent through outputReady and the raw bytes
 * from output(). The probe tests call the blocking FlashProbe::run with a time limit and check the
 * status, output, exit code and error text in its Result.
 */
#include "flashprobe.h"
#include "flashrunner.h"
#include "testsupport.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>

// The process runner and the probe against small programs that behave as a flashing program can: succeed,
// fail, crash, never start, fall silent, or talk now and then through a long run.
class TestFlashRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // An executable shell script in the test's folder.
    QString script(const QString& name, const QByteArray& body)
    {
        // If the file cannot be opened, an empty path is returned and passed on to start() or
        // run() unchanged.
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // The shebang line is added in front of the body, so the script runs under /bin/sh.
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        // This sets the permission bits to owner read, write and execute only; cannotStart later
        // drops ExeOwner from such a file to get one that cannot be executed.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The runner's reports in the order they came.
    struct Recorder {
        QStringList events;
        QString html;
        explicit Recorder(FlashRunner& r)
        {
            // Each connection uses the runner as its context, so it is dropped when the runner is
            // destroyed.
            QObject::connect(&r, &FlashRunner::outputReady, &r, [this](const QString& h) { html += h; });
            QObject::connect(&r, &FlashRunner::timedOut, &r, [this] { events << "timeout"; });
            QObject::connect(&r, &FlashRunner::errorOccurred, &r,
                             [this](QProcess::ProcessError e) { events << QStringLiteral("error %1").arg(int(e)); });
            QObject::connect(&r, &FlashRunner::finished, &r, [this](int code, QProcess::ExitStatus s) {
                // The event text is built with exitText, which is why the expected strings below
                // contain its leading "<br />".
                events << QStringLiteral("finished %1").arg(FlashRunner::exitText(code, s));
            });
        }
        bool ended() const
        {
            // A run is over after a finished report, or after FailedToStart, which is never
            // followed by finished. A crash reports Crashed first, so waiting for finished is
            // still needed in that case.
            return events.filter(QStringLiteral("finished")).size() > 0 ||
                   events.contains(QStringLiteral("error %1").arg(int(QProcess::FailedToStart)));
        }
    };

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("success");
        // These are the exact texts Recorder produces through exitText for a normal exit with code
        // 0, a nonzero exit and a crash.
        const QString ok = QStringLiteral("finished <br />Command finished successfully.");
        const QString failed = QStringLiteral("finished <br />Command exited with error.");
        const QString crashed = QStringLiteral("finished <br />Command exited unexpectedly.");
        const QString crashError = QStringLiteral("error %1").arg(int(QProcess::Crashed));
        QTest::newRow("exit 0") << QByteArray("echo written; exit 0") << QStringList{ok} << true;
        QTest::newRow("exit 1") << QByteArray("echo failed; exit 1") << QStringList{failed} << false;
        QTest::newRow("exit 255") << QByteArray("exit 255") << QStringList{failed} << false;
        // A crash is reported as an error first, then as the exit.
        QTest::newRow("crash") << QByteArray("echo half; kill -SEGV $$") << QStringList{crashError, crashed} << false;
        // SIGKILL cannot be caught, so it ends the same way as the SEGV row: a Crashed error, then
        // finished.
        QTest::newRow("killed") << QByteArray("kill -KILL $$") << QStringList{crashError, crashed} << false;
    }
    void outcomes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        QFETCH(bool, success);
        FlashRunner runner;
        Recorder rec(runner);
        // These start at -1 and NormalExit and are overwritten only by the finished handler, so a
        // missing finished report leaves them at those values.
        int code = -1;
        QProcess::ExitStatus status = QProcess::NormalExit;
        connect(&runner, &FlashRunner::finished, this, [&](int c, QProcess::ExitStatus s) {
            code = c;
            status = s;
        });
        // The script file is named after the data tag, for example "exit 0".
        QVERIFY(runner.start(script(QTest::currentDataTag(), body), {}));
        // Supervision is on right after start() and is expected to be off once the run has ended.
        QVERIFY(runner.isSupervising());
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        QCOMPARE(rec.events, events);
        QCOMPARE(FlashRunner::succeeded(code, status), success);
        QVERIFY(!runner.isRunning());
        QVERIFY(!runner.isSupervising());
    }

    void cannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << dir.filePath(QStringLiteral("no-such-program"));
        QTest::newRow("folder") << dir.path();
        // An empty program marks the row whose script is built inside the test with its execute
        // bit removed.
        QTest::newRow("not executable") << QString();
    }
    void cannotStart()
    {
        QFETCH(QString, program);
        if (program.isEmpty()) {
            // This script has permissions owner read and write only, so starting it fails.
            program = script(QStringLiteral("plain"), "exit 0");
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        }
        FlashRunner runner;
        // With a 200 ms time-out, the 600 ms wait further down would show a wrongly reported
        // time-out three times over.
        runner.setInactivityTimeout(200);
        Recorder rec(runner);
        // start() returns true even when the program cannot run; the failure arrives later as
        // errorOccurred.
        QVERIFY(runner.start(program, {}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        // Nothing runs that could fall silent: no time-out follows the failure.
        QTest::qWait(600);
        QCOMPARE(rec.events, QStringList{QStringLiteral("error %1").arg(int(QProcess::FailedToStart))});
        QCOMPARE(FlashRunner::errorText(QProcess::FailedToStart), QStringLiteral("Failed to start."));
        QVERIFY(!runner.isRunning());
        QVERIFY(!runner.isSupervising());
        // The runner takes the next program.
        QVERIFY(runner.start(script(QStringLiteral("after"), "exit 0"), {}));
        // Two events: the FailedToStart error from before, plus the new run's finished.
        QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), 2, 30000);
    }

    // Silent past the time-out: reported once, and the program is not stopped: it ends on its own.
    void silenceIsReportedNotKilled()
    {
        FlashRunner runner;
        // The time-out is 300 ms, while the script is silent for 2 s between its two lines.
        runner.setInactivityTimeout(300);
        Recorder rec(runner);
        QVERIFY(runner.start(script(QStringLiteral("silent"), "echo erasing; sleep 2; echo written; exit 0"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(QStringLiteral("timeout")), 30000);
        QVERIFY(runner.isRunning());
        // After the time-out is reported the process is still running but no longer supervised, so
        // no second time-out follows.
        QVERIFY(!runner.isSupervising());
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        QCOMPARE(rec.events, (QStringList{QStringLiteral("timeout"),
                                          QStringLiteral("finished <br />Command finished successfully.")}));
        // Each newline becomes "<br />".
        QCOMPARE(rec.html, QStringLiteral("erasing<br />written<br />"));
    }

    // Output now and then restarts the time-out: a run longer than it, never silent for as long, is not reported.
    void outputKeepsItAlive()
    {
        FlashRunner runner;
        // The loop runs about 3 s (15 prints every 0.2 s), longer than this 2 s time-out, but no
        // gap in its output comes close to 2 s.
        runner.setInactivityTimeout(2000);
        Recorder rec(runner);
        QVERIFY(runner.start(script(QStringLiteral("talking"),
                                    "i=0\nwhile [ $i -lt 15 ]; do printf '%s%%\\r' $i; i=$((i+1)); sleep 0.2; done\n"
                                    "echo; exit 0"),
                             {}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 60000);
        QCOMPARE(rec.events, QStringList{QStringLiteral("finished <br />Command finished successfully.")});
        QString expected;
        for (int i = 0; i < 15; ++i)
            expected += QStringLiteral("%1%<br />").arg(i);
        // The result is "0%<br />" through "14%<br />", then one "<br />" from the echo's newline.
        QCOMPARE(rec.html, expected + QStringLiteral("<br />"));
    }

    void outputIsShownEscapedAndWhole()
    {
        FlashRunner runner;
        Recorder rec(runner);
        // A character split between two writes, markup, and a zero byte that ends what is shown of its piece.
        QVERIFY(runner.start(script(QStringLiteral("pieces"),
                                    "printf 'Gr\\303'; sleep 0.3; printf '\\266<a href=x>fw</a>\\r\\n'\n"
                                    "sleep 0.3; printf 'ok\\000hidden\\n'"),
                             {}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        // The two halves of ö come in separate writes yet appear once as ö. The markup is escaped,
        // \r\n becomes one "<br />", and nothing after the zero byte is shown, not even the
        // trailing newline.
        QCOMPARE(rec.html, QString::fromUtf8("Grö&lt;a href=x&gt;fw&lt;/a&gt;<br />ok"));
        // sizeof raw - 1 drops the literal's terminator but keeps the zero byte inside it; a plain
        // const char* constructor would stop at that byte.
        static const char raw[] = "Gr\xc3\xb6<a href=x>fw</a>\r\nok\0hidden\n";
        // output() keeps every byte the program wrote, including the hidden text.
        QCOMPARE(runner.output(), QByteArray(raw, sizeof raw - 1));
    }

    void argumentsReachTheProgramUnchanged()
    {
        FlashRunner runner;
        Recorder rec(runner);
        // The arguments hold spaces, quotes, a semicolon, a variable, a glob and an empty string.
        // The script prints each one in brackets, so any splitting or expansion would change the
        // result.
        const QStringList args{"-b 115200", "a  b", "it's \"q\"; rm -rf x", "$HOME", "*", ""};
        QVERIFY(runner.start(script(QStringLiteral("args"), "for a in \"$@\"; do printf '[%s]' \"$a\"; done"), args));
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        QCOMPARE(runner.output(), QByteArray("[-b 115200][a  b][it's \"q\"; rm -rf x][$HOME][*][]"));
    }

    // A second program is refused while one runs; the first runs on to its end.
    void secondStartIsRefused()
    {
        FlashRunner runner;
        Recorder rec(runner);
        QVERIFY(runner.start(script(QStringLiteral("first"), "sleep 1; echo first done"), {}));
        // This start is refused while "first" is still sleeping, and the second script never runs,
        // as the recorded output shows.
        QVERIFY(!runner.start(script(QStringLiteral("second"), "echo second"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 30000);
        QCOMPARE(rec.html, QStringLiteral("first done<br />"));
        QCOMPARE(rec.events, QStringList{QStringLiteral("finished <br />Command finished successfully.")});
    }

    // Destroying the runner does not cut the program short.
    void destroyingWaitsForTheProgram()
    {
        const QString marker = dir.filePath(QStringLiteral("finished-marker"));
        // The runner is held in a unique_ptr so that reset() can destroy it while the script is
        // still running.
        auto runner = std::make_unique<FlashRunner>();
        QVERIFY(runner->start(script(QStringLiteral("long"), "echo writing; sleep 1; echo done > \"$1\""), {marker}));
        // Waiting for the first output makes sure the script has started before the runner is
        // destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!runner->output().isEmpty(), 30000);
        runner.reset();
        // The marker is written only after sleep 1, so finding it right after reset() means the
        // destructor waited for the script to end.
        QVERIFY(QFile::exists(marker));
    }

    // --- Probe

    void probeOutcomes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("answers") << QByteArray("echo 'Version      : 0x22'") << int(FlashProbe::Result::Finished)
                                 << QByteArray("Version      : 0x22\n") << 0;
        QTest::newRow("fails") << QByteArray("echo 'Failed to init device.'; exit 1")
                               << int(FlashProbe::Result::Finished) << QByteArray("Failed to init device.\n") << 1;
        // Output sent to stderr shows up in the same output, after the stdout line.
        QTest::newRow("stderr merged") << QByteArray("echo out; echo err >&2") << int(FlashProbe::Result::Finished)
                                       << QByteArray("out\nerr\n") << 0;
    }
    void probeOutcomes()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        const FlashProbe::Result r = FlashProbe::run(script(QTest::currentDataTag(), body), {}, 20000);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.output, output);
        QCOMPARE(r.exitCode, exitCode);
    }

    void probeThatCannotStart()
    {
        // The time-limit argument is left out here, so the default is used.
        const FlashProbe::Result r = FlashProbe::run(dir.filePath(QStringLiteral("absent")), {"-l"});
        // A program that fails to start gives NotFinished, with error text and no output.
        QCOMPARE(int(r.status), int(FlashProbe::Result::NotFinished));
        QVERIFY(!r.errorText.isEmpty());
        QVERIFY(r.output.isEmpty());
    }

    // A probe that does not end in time counts as no answer, with the process's own error text, and is ended.
    void probeThatHangsIsEnded()
    {
        const QString pidFile = dir.filePath(QStringLiteral("probe.pid"));
        const FlashProbe::Result r =
            FlashProbe::run(script(QStringLiteral("hang"), "echo $$ > \"$1\"; exec sleep 30"), {pidFile}, 300);
        QCOMPARE(int(r.status), int(FlashProbe::Result::NotFinished));
        QVERIFY(!r.errorText.isEmpty());
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        // Signal 0 only checks that the process exists; -1 with ESRCH means it was ended and is no
        // longer there.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    // The probe waits with events flowing: a timer fires during it, and an object it watches may go away.
    void probeKeepsEventsFlowing()
    {
        int fired = 0;
        // The 50 ms timer can only fire during the 0.5 s run if run() processes events while it
        // waits.
        QTimer::singleShot(50, this, [&] { ++fired; });
        const FlashProbe::Result r =
            FlashProbe::run(script(QStringLiteral("slow"), "sleep 0.5; echo Version"), {}, 20000);
        QCOMPARE(int(r.status), int(FlashProbe::Result::Finished));
        QCOMPARE(fired, 1);

        auto* page = new QObject;
        // deleteLater also needs the event loop; the 200 ms delay ends well before the script's 10
        // s sleep.
        QTimer::singleShot(200, page, [page] { page->deleteLater(); });
        QPointer<QObject> guard(page);
        const FlashProbe::Result gone =
            FlashProbe::run(script(QStringLiteral("slower"), "sleep 10; echo Version"), {}, 20000, {page});
        QVERIFY(guard.isNull());
        QCOMPARE(int(gone.status), int(FlashProbe::Result::Gone));
        QVERIFY(gone.output.isEmpty());
    }
};

KELMO_TEST_MAIN(TestFlashRunner)
#include "tst_flashrunner.moc"
