// The telemetry page beside the pages that switch an ESC to text mode for a command of their own: the editor's
// Load Current and a console command line. In text mode the ESC sends no telemetry rows, so the page must not
// go on showing telemetry and its log running.
#include "telemetryfixture.h"

#include "dravik.h"
#include "dravikseriallink.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "serialconsolewidget.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace telemetryfixture;

namespace {

int fileLineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count('\n');
}

} // namespace

class TestTelemetryTextMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void textModeEndsTelemetry_data();
    void textModeEndsTelemetry();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestTelemetryTextMode::initTestCase()
{
    prepareApplication();
}

void TestTelemetryTextMode::init()
{
    clearLog();
    QSettings().clear();
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

void TestTelemetryTextMode::textModeEndsTelemetry_data()
{
    QTest::addColumn<bool>("fromConsole");
    QTest::newRow("editor Load Current") << false;
    QTest::newRow("console command line") << true;
}

void TestTelemetryTextMode::textModeEndsTelemetry()
{
    QFETCH(bool, fromConsole);

    // The pages are made before the ESCs and go after them, as in the program.
    EscConfigWidget editor;
    SerialConsoleWidget console;
    Fixture b;
    b.folderSelector()->setFolderPath(dir->path());
    SimulatedEsc& sim = b.addSim();
    QSignalSpy loaded(EscManager::instance(), &EscManager::escParamsLoaded);
    // The editor reads the parameter list when the ESC becomes ready, and the ids are looked up after it. Were
    // they still unknown, the look-up's binary command would take the ESC back to binary mode by itself.
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QTRY_VERIFY_WITH_TIMEOUT(esc->areParamIdsKnown(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 10000);

    QVERIFY(b.telemetryOn(100));
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(10));
    QVERIFY(b.startLog(QStringLiteral("textmode")));
    const QString path = dir->path() + QStringLiteral("/textmode.csv");
    QTRY_VERIFY_WITH_TIMEOUT(fileLineCount(path) > 10, 10000);
    QVERIFY(!esc->getLink()->isTextMode());
    QVERIFY(linesAt(QStringLiteral("warning")).isEmpty());

    const int framesBefore = frameCount(sim);
    loaded.clear();
    if (fromConsole) {
        auto* cmdLine = console.findChild<QComboBox*>(QStringLiteral("cmdLine"));
        QVERIFY(cmdLine);
        cmdLine->setEditText(QStringLiteral("status"));
        QTest::keyClick(cmdLine, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedBytes().endsWith("status\n"), 10000);
    } else {
        auto* load = editor.findChild<QAbstractButton*>(QStringLiteral("btn_read"));
        QVERIFY(load);
        load->click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!b.action("actionTelemetry")->isChecked(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(QStringLiteral("Log file closed: %1").arg(path)), 1, 20000);
    QVERIFY(!b.action("actionLogging")->isChecked());
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Start &Telemetry"));
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Start &Logging"));
    QCOMPARE(linesAt(QStringLiteral("warning")),
             QStringList{QStringLiteral("Telemetry stopped: %1 was switched to text mode.").arg(esc->getName())});
    // The text command is left alone: the page sends nothing for this, and the ESC stays in text mode.
    QTRY_COMPARE_WITH_TIMEOUT(esc->pendingCommandCount(), 0, 10000);
    QCOMPARE(pageCommands(sim, framesBefore), QStringList());
    QVERIFY(esc->getLink()->isTextMode());
    // Arming and running are the ESC's, not the telemetry's: they stay as they were.
    QVERIFY(b.action("actionArm")->isChecked());
    QVERIFY(b.action("actionRun")->isChecked());
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
}

KELMO_TEST_GUI_MAIN(TestTelemetryTextMode)
#include "tst_telemetrytextmode.moc"
