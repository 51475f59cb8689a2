// The firmware update inside the main window: the window closed at each stage of an update (the program ends
// normally, the update that was under way is reported failed once and its flashing program closed), and the
// connection panel's Connect kept off the port while an update uses it.

#include "connectionwidget.h"
#include "dravik.h"
#include "escmanager.h"
#include "firmwarefixture.h"
#include "firmwareupdatewidget.h"
#include "flashrunner.h"
#include "flashtool.h"
#include "mainwindow.h"
#include "simbootloader.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"
#include "textbrowser.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace firmwarefixture;

namespace {

const QString FailedLine = QStringLiteral("Firmware update failed.");
const QString SuccessLine = QStringLiteral("Firmware update success.");

// How many of the page's lines so far hold `part`.
int linesHolding(const QString& part)
{
    return texts().filter(part).size();
}

} // namespace

class TestFirmwareUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        prepareApplication();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        qputenv("KELMO_SHARED_FAKE_DFU", KELMO_SHARED_FAKE_DFU);
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::SerialMethod)));
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::UsbDfuMethod)));
        QVERIFY(dir.isValid());
    }
    void init()
    {
        for (const char* name : {"KELMO_FAKE_DFU_DEVICE", "KELMO_PAGE_FLASH_FAULT", "KELMO_PAGE_FLASH_ROUNDS",
                                 "KELMO_PAGE_FLASH_MARKER", "KELMO_PAGE_PROBE_DELAY"})
            qunsetenv(name);
        QSettings().clear();
        QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
        window = MainWindow::instance();
        page = window->findChild<FirmwareUpdateWidget*>();
        QVERIFY(page);
        clearLines();
    }
    void cleanup()
    {
        answerer.reset();
        delete window.data();
        // The window's end schedules the ESC manager's, which ends every ESC thread; then the simulator may go.
        testsupport::flushDeferredDeletes();
        sim.reset();
        testsupport::flushDeferredDeletes();
    }

    void closeDuringUpdate_data();
    void closeDuringUpdate();
    void connectLockedDuringUpdate();

private:
    // A v2 simulated ESC connected through the connection panel, as the user connects it: active, ready and its
    // version known, so the page has chosen automatic mode and the serial method.
    void connectThroughPanel();
    void startUpdate(const QString& file);

    QTemporaryDir dir;
    QPointer<MainWindow> window;
    QPointer<FirmwareUpdateWidget> page;
    std::unique_ptr<SimulatedEsc> sim;
    QPointer<Dravik> esc;
    std::unique_ptr<BoxAnswerer> answerer;
};

void TestFirmwareUpdateWindow::connectThroughPanel()
{
    sim = std::make_unique<SimulatedEsc>();
    sim->setVersion(2, 4, 1);
    QVERIFY(sim->start());
    auto* ports = window->findChild<QComboBox*>(QStringLiteral("portName"));
    QVERIFY(ports);
    QTRY_VERIFY_WITH_TIMEOUT(ports->findData(sim->portName(), ConnectionWidget::PortNameRole) >= 0, 10000);
    ports->setCurrentIndex(ports->findData(sim->portName(), ConnectionWidget::PortNameRole));
    window->findChild<QAction*>(QStringLiteral("actionConnect"))->trigger();
    EscManager* manager = EscManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(manager->getActiveEsc() && manager->getActiveEsc()->isCommReady(), 30000);
    esc = manager->getActiveEsc();
    QTRY_VERIFY_WITH_TIMEOUT(esc->getFwVerMaj() != -1, 20000);
    QTRY_COMPARE(page->flashMethod(), int(FlashTool::SerialMethod));
    QCOMPARE(page->updateMode(), 0);
}

void TestFirmwareUpdateWindow::startUpdate(const QString& file)
{
    page->setFirmwareFile(file);
    clearLines();
    answerer.reset(new BoxAnswerer({QMessageBox::Yes}));
    // Pressed as a user presses it; the update itself begins once the press has been delivered.
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("btn_flash")), Qt::LeftButton);
}

void TestFirmwareUpdateWindow::closeDuringUpdate_data()
{
    QTest::addColumn<bool>("automatic"); // the v2 ESC through the panel; else manual mode, the USB method
    QTest::addColumn<QByteArray>("probeDelay");
    QTest::addColumn<QByteArray>("flashFault");
    QTest::addColumn<QString>("closeAt"); // the window is closed once a line of the page holds this; empty: at once
    QTest::addColumn<int>("failures");
    // Right after the press, before the update's start has run.
    QTest::newRow("after the press") << true << QByteArray() << QByteArray() << QString() << 1;
    QTest::newRow("restart wait before the flash")
        << true << QByteArray() << QByteArray() << "Waiting 2 seconds for ESC to restart..." << 1;
    // Under the probe's own limit, so the close lands inside the probe's wait.
    QTest::newRow("probe") << false << QByteArray("2") << QByteArray() << "Testing for Dravik bootloader mode..." << 1;
    // The flash run's command line; the program must be closed, not waited for.
    QTest::newRow("flash run") << false << QByteArray() << QByteArray("alive") << " -R -D " << 1;
    // The restart wait before the reconnection: the update stays a success.
    QTest::newRow("after success") << true << QByteArray() << QByteArray() << SuccessLine << 0;
}

void TestFirmwareUpdateWindow::closeDuringUpdate()
{
    QFETCH(bool, automatic);
    QFETCH(QByteArray, probeDelay);
    QFETCH(QByteArray, flashFault);
    QFETCH(QString, closeAt);
    QFETCH(int, failures);
    const QString marker = dir.filePath(QStringLiteral("flash-ended-%1").arg(QTest::currentDataTag()));
    if (!probeDelay.isEmpty())
        qputenv("KELMO_PAGE_PROBE_DELAY", probeDelay);
    if (!flashFault.isEmpty()) {
        qputenv("KELMO_PAGE_FLASH_FAULT", flashFault);
        // About 12 s of output: the program is still talking when the page goes, also on a loaded machine.
        qputenv("KELMO_PAGE_FLASH_ROUNDS", "40");
        qputenv("KELMO_PAGE_FLASH_MARKER", QFile::encodeName(marker));
    }
    if (automatic) {
        connectThroughPanel();
    } else {
        page->findChild<QRadioButton*>(QStringLiteral("btn_type_manual"))->click();
        page->findChild<QRadioButton*>(QStringLiteral("method_dfu_bin"))->click();
        QCOMPARE(page->updateMode(), 1);
        QCOMPARE(page->flashMethod(), int(FlashTool::UsbDfuMethod));
    }
    QFile image(dir.filePath(QStringLiteral("fw.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(firmwareImage(4096));
    image.close();

    bool closed = false;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!closed && window && linesHolding(closeAt) > 0) {
            closed = true;
            window->close();
        }
    });
    closer.start();
    startUpdate(image.fileName());
    if (closeAt.isEmpty()) {
        closed = true;
        window->close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(closed, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 30000);
    QVERIFY(window.isNull());
    closer.stop();
    // Whatever the update still had on the stack has returned by now; give any late report a chance to show.
    testsupport::flushDeferredDeletes();

    QCOMPARE(count(FailedLine), failures);
    QCOMPARE(count(SuccessLine), failures == 0 ? 1 : 0);
    if (failures == 0) {
        QVERIFY(inOrder({"<br />Command finished successfully.", SuccessLine}));
        // Its reconnection is not made.
        QVERIFY(!has(QStringLiteral("Connecting to ESC...")));
    }
    if (!flashFault.isEmpty())
        QVERIFY2(!QFile::exists(marker), "the flashing program ran on to its end");
}

void TestFirmwareUpdateWindow::connectLockedDuringUpdate()
{
    connectThroughPanel();
    auto* panel = window->findChild<ConnectionWidget*>();
    auto* connectAction = window->findChild<QAction*>(QStringLiteral("actionConnect"));
    auto* connectButton = window->findChild<QToolButton*>(QStringLiteral("btn_connect"));
    QVERIFY(panel && connectAction && connectButton);
    QVERIFY(connectAction->isEnabled());
    FlashRunner* runner = page->findChild<FlashRunner*>();
    QVERIFY(runner);
    const QString escName = esc->getName();
    const auto panelConnects = [&escName] {
        return StatusWidget::instance()->textBrowser()->toPlainText().count(
            QStringLiteral("Connecting to %1...").arg(escName));
    };
    const int connectsBefore = panelConnects();
    const QByteArray content = firmwareImage(6001);
    QFile image(dir.filePath(QStringLiteral("fw.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(content);
    image.close();

    // At the restart wait (the ESC disconnected, on its way into its bootloader) and during the flash run, the
    // user tries to connect.
    struct Try {
        bool done = false;
        bool enabled = true;
        bool connecting = true;
    };
    Try atRestart;
    Try atFlash;
    const auto tryConnect = [&](Try& t) {
        t.done = true;
        t.enabled = connectAction->isEnabled();
        connectButton->click();
        t.connecting = panel->isConnecting();
    };
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, this, [&] {
        if (!atRestart.done && has(QStringLiteral("Waiting 2 seconds for ESC to restart...")))
            tryConnect(atRestart);
        else if (!atFlash.done && runner->isRunning())
            tryConnect(atFlash);
    });
    user.start();
    startUpdate(image.fileName());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 120000);
    user.stop();

    QVERIFY(atRestart.done && atFlash.done);
    QVERIFY(!atRestart.enabled);
    QVERIFY(!atRestart.connecting);
    QVERIFY(!atFlash.enabled);
    QVERIFY(!atFlash.connecting);
    QCOMPARE(panelConnects(), connectsBefore);
    QVERIFY(inOrder({"Running command:", "<br />Command finished successfully.", SuccessLine, "Connected."}));
    QCOMPARE(sim->bootloader().flash().left(content.size()).toHex(), content.toHex());

    // The update's end gives the action the state of the connection: the ESC is connected again.
    QVERIFY(connectAction->isEnabled());
    QVERIFY(connectAction->isChecked());
}

KELMO_TEST_GUI_MAIN(TestFirmwareUpdateWindow)
#include "tst_firmwareupdatewindow.moc"
