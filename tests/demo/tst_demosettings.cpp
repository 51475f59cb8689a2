// The demo keeps its settings in a file of its own: run as a child process with a settings file of the program's
// own present (or none), and ended by a close of its window or by SIGINT (Ctrl+C in its terminal), it leaves the
// program's file as it was, and its own file holds the image it offered.
#include "demostartup.h"
#include "mainwindow.h"
#include "startup.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const char* const ChildModeVar = "KELMO_DEMO_CHILD";

// What the program stored: the last firmware file is gone, as after an earlier demo run that ended normally.
const QByteArray ProgramSettings = QByteArrayLiteral("[General]\n"
                                                     "APP_VERSION=16777216\n"
                                                     "ESC_PORT_NAME=/dev/ttyUSB0\n"
                                                     "FIRMWARE_LAST_FILE=/nonexistent/kelmo/own-firmware.bin\n"
                                                     "UI_LANGUAGE=de\n");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child's side: the demo as its executable runs it, its window closed once it is shown.
int runChild(int argc, char* argv[])
{
    return runDemo(argc, argv, [] {
        QTimer::singleShot(0, [] {
            MainWindow* w = MainWindow::instance();
            if (!QTest::qWaitForWindowExposed(w, 30000)) {
                qCritical() << "the window was never shown";
                QCoreApplication::exit(2);
                return;
            }
            w->close();
        });
    });
}

} // namespace

class TestDemoSettings : public QObject
{
    Q_OBJECT

private slots:
    void programSettingsStayAsTheyWere_data();
    void programSettingsStayAsTheyWere();
};

void TestDemoSettings::programSettingsStayAsTheyWere_data()
{
    QTest::addColumn<bool>("interrupted"); // else the window is closed
    QTest::addColumn<bool>("programFile"); // the program has a settings file of its own
    for (const bool interrupted : {false, true}) {
        for (const bool programFile : {true, false})
            QTest::addRow("%s, %s", interrupted ? "SIGINT" : "window closed",
                          programFile ? "program's settings present" : "no program settings")
                << interrupted << programFile;
    }
}

void TestDemoSettings::programSettingsStayAsTheyWere()
{
    QFETCH(bool, interrupted);
    QFETCH(bool, programFile);

    QTemporaryDir home;
    QTemporaryDir tmp; // the image's folder is left behind by a signal
    QVERIFY(home.isValid() && tmp.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    const QString programIni = config + QStringLiteral("/Orvanto/Orvanto Kelmo.ini");
    const QString demoIni = config + QStringLiteral("/orvanto-kelmo-demo/Orvanto/Orvanto Kelmo.ini");
    if (programFile) {
        QVERIFY(QDir().mkpath(QFileInfo(programIni).absolutePath()));
        QFile f(programIni);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(ProgramSettings) == ProgramSettings.size());
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (interrupted) {
        // The demo's own executable, as a user starts it.
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KELMO_DEMO_PROGRAM), QStringList());
    } else {
        env.insert(QString::fromLatin1(ChildModeVar), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), QStringList());
    }
    QVERIFY(p.waitForStarted(60000));
    QByteArray err;
    if (interrupted) {
        // Once the demo has offered its image: a setting stored, in whichever file.
        const QByteArray stored = "\nFIRMWARE_LAST_FILE=" + QFile::encodeName(tmp.path()) + '/';
        QTRY_VERIFY_WITH_TIMEOUT(readFile(demoIni).contains(stored) || readFile(programIni).contains(stored), 60000);
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    } else {
        QVERIFY(p.waitForFinished(120000));
        err = p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
    }
    err += p.readAllStandardError();

    if (programFile)
        QCOMPARE(readFile(programIni), ProgramSettings);
    else
        QVERIFY2(!QFileInfo::exists(config + QStringLiteral("/Orvanto")), qPrintable(readFile(programIni)));

    static const QRegularExpression offeredLine(QStringLiteral("\tDemo firmware in \"([^\"]+)\"\n"));
    const QRegularExpressionMatch offered = offeredLine.match(QString::fromUtf8(err));
    QVERIFY2(offered.hasMatch(), err.constData());
    QVERIFY2(offered.captured(1).startsWith(tmp.path() + QLatin1Char('/')), qPrintable(offered.captured(1)));
    const QSettings demo(demoIni, QSettings::IniFormat);
    QCOMPARE(demo.value(QStringLiteral("FIRMWARE_LAST_FILE")).toString(), offered.captured(1));
}

int main(int argc, char* argv[])
{
    // The child runs the program's own start-up, under the same check of waits begun under input events.
    testsupport::checkWaitsOutsideInputEvents();
    if (!qEnvironmentVariableIsEmpty(ChildModeVar))
        return runChild(argc, argv);
    KelmoApplication app(argc, argv);
    registerDravikTypes();
    TestDemoSettings tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_demosettings.moc"
