#include "dravik.h"
#include "escmanager.h"
#include "firmwarefixture.h"
#include "firmwareupdatewidget.h"
#include "flashrunner.h"
#include "flashtool.h"
#include "simframecodec.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QFile>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace firmwarefixture;

namespace {

// The suite may run as root, who reads any file: this takes the two capabilities that allow it out of the
// calling thread's effective set, and gives them back. The page opens the file on this (the GUI) thread.
class NoReadOverride
{
public:
    NoReadOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~NoReadOverride()
    {
        if (active)
            syscall(SYS_capset, &header, saved);
    }
    NoReadOverride(const NoReadOverride&) = delete;
    NoReadOverride& operator=(const NoReadOverride&) = delete;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

const QString RemovedLine = QStringLiteral("The ESC was removed, aborting.");
const QString FailedLine = QStringLiteral("Firmware update failed.");
const QString SuccessLine = QStringLiteral("Firmware update success.");
const QString NotDetectedLine = QStringLiteral(
    "Could not detect booloader mode, aborting. You may need to short the BOOT0 pins manually and restart the ESC.");
const QString LockedLine = QStringLiteral("The ESC firmware cannot be updated until it is unlocked.");
const QString ErasedLine =
    QStringLiteral("ESC firmware erased. You will need to short the BOOT0 pins manually, then restart the ESC and use "
                   "the Hardware/Manual update process.");
const QString ProbeLine = QStringLiteral("Testing for Dravik bootloader mode...");

int framesWithCommand(const SimulatedEsc& sim, int cmd)
{
    int n = 0;
    for (const SimCommandFrame& f : sim.receivedFrames())
        n += (f.checksumOk && f.cmd == cmd) ? 1 : 0;
    return n;
}

bool receivedLine(const SimulatedEsc& sim, const QString& text)
{
    for (const SimTextLine& l : sim.receivedLines()) {
        if (l.text == text)
            return true;
    }
    return false;
}

void configureV3OnUsb(SimulatedEsc& s, int minor, int patch)
{
    s.setVersion(3, minor, patch);
    s.setUsbIds(0x0483, 0x5740);
}

} // namespace

// The update procedure against simulated ESCs: the checks before anything is sent, the bootloader request and its
// failures, read-out protection, the ESC going away under the update, and the flashing program's ends. dfu-util
// is a fake here; stm32flash is the real one, without parity.
class TestFirmwareUpdateProcedure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        prepareApplication();
        qputenv("KELMO_SHARED_FAKE_DFU", KELMO_SHARED_FAKE_DFU);
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::UsbDfuMethod)));
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::SerialMethod)));
    }
    void init()
    {
        qunsetenv("KELMO_FAKE_DFU_DEVICE");
        qunsetenv("KELMO_PAGE_FLASH_FAULT");
        qunsetenv("KELMO_PAGE_FLASH_SILENCE");
        qunsetenv("KELMO_PAGE_FLASH_ROUNDS");
    }
    void cleanup()
    {
        // A test that took a program away gives it back even when it failed half-way.
        for (const int method : {int(FlashTool::SerialMethod), int(FlashTool::UsbDfuMethod)}) {
            const QString path = FlashTool::flashToolPath(method);
            if (QFile::exists(path + QStringLiteral(".away")))
                QFile::rename(path + QStringLiteral(".away"), path);
        }
    }

    // Each refusal stops before anything reaches the ESC, with its one message.
    void checks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("method");
        // empty: none; "!": a name that does not exist; "0": written empty; "-": no one may read it; "|": a FIFO
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("esc"); // 0 none, 1 v2 connected, 2 v3 on a serial adapter, 3 v2 not connected
        QTest::addColumn<bool>("panelPort");
        QTest::addColumn<QString>("refusal"); // empty: the confirmation opens (and is cancelled)
        const QString manualWithEsc = QStringLiteral("Before using the manual update method, please %1 de-select the "
                                                     "active ESC (either remove it or create a new connection).");
        QTest::newRow("no file") << 0 << 2 << "" << 1 << false << "Firmware file not found, aborting.";
        QTest::newRow("missing file") << 0 << 2 << "!gone.bin" << 1 << false << "Firmware file not found, aborting.";
        // The flashing program would fail on it only once the ESC is in its bootloader.
        QTest::newRow("unreadable file") << 0 << 2 << "-fw.bin" << 1 << false
                                         << "Firmware file cannot be read, aborting.";
        // Opening it would wait for a writer.
        QTest::newRow("FIFO") << 0 << 2 << "|fw.bin" << 1 << false << "Firmware file not found, aborting.";
        // A flashing program writes nothing from it and reports success.
        QTest::newRow("empty file, serial") << 0 << 2 << "0fw.bin" << 1 << false << "Firmware file is empty, aborting.";
        QTest::newRow("empty file, USB") << 1 << 3 << "0fw.bin" << 0 << false << "Firmware file is empty, aborting.";
        QTest::newRow("automatic without an ESC")
            << 0 << 2 << "fw.bin" << 0 << true << "Please connect to an ESC before using the automatic update method.";
        QTest::newRow("v3 on a serial adapter")
            << 0 << 3 << "fw.bin" << 2 << false
            << "This ESC requires a direct USB connection, but a serial connection was detected.";
        QTest::newRow("manual with a connected ESC")
            << 1 << 2 << "fw.bin" << 1 << true << manualWithEsc.arg(QStringLiteral("disconnect and"));
        QTest::newRow("manual with an ESC not connected")
            << 1 << 2 << "fw.bin" << 3 << true << manualWithEsc.arg(QString());
        QTest::newRow("serial without a port") << 1 << 2 << "fw.bin" << 0 << false
                                               << "No selected ESC or Serial Port, aborting.  Please select a Port in "
                                                  "the Connection Properties window.";
        const QString dfuForSerial =
            QStringLiteral("DFU firmware format (.dfu) is not supported for serial link method, aborting.");
        QTest::newRow("serial .dfu") << 1 << 2 << "fw.dfu" << 0 << true << dfuForSerial;
        QTest::newRow("serial .DFU") << 1 << 2 << "FW.DFU" << 0 << true << dfuForSerial;
        QTest::newRow("serial .hex") << 1 << 2 << "fw.hex" << 0 << true << "";
        QTest::newRow("automatic v2 .bin") << 0 << 2 << "fw.bin" << 1 << false << "";
        QTest::newRow("USB .hex") << 1 << 3 << "fw.hex" << 0 << false
                                  << "Firmware file in Binary format (.bin) is required, aborting.";
        QTest::newRow("USB .BIN") << 1 << 3 << "FW.BIN" << 0 << false << "";
        QTest::newRow("DfuSe .bin") << 1 << 4 << "fw.bin" << 0 << false
                                    << "Firmware file in DFU format (.dfu) is required, aborting.";
    }
    void checks()
    {
        QFETCH(int, mode);
        QFETCH(int, method);
        QFETCH(QString, file);
        QFETCH(int, esc);
        QFETCH(bool, panelPort);
        QFETCH(QString, refusal);
        Fixture b;
        SimulatedEsc* sim = nullptr;
        if (esc != 0) {
            sim = &b.addSim([esc](SimulatedEsc& s) { s.setVersion(esc == 2 ? 3 : 2, 2, 1); });
            QVERIFY(esc == 3 ? b.connectThenDisconnect(*sim) : b.connect(*sim));
        }
        if (panelPort)
            setPanelPort(QStringLiteral("/dev/ttyPanel0"));
        b.chooseMode(mode, method);
        if (file.startsWith(QLatin1Char('!')))
            b.page->setFirmwareFile(b.dir.filePath(file.mid(1)));
        else if (file.startsWith(QLatin1Char('0')))
            b.page->setFirmwareFile(b.writeFile(file.mid(1), QByteArray()));
        else if (file.startsWith(QLatin1Char('-')))
            b.page->setFirmwareFile(b.writeFile(file.mid(1), firmwareImage(1024)));
        else if (file.startsWith(QLatin1Char('|')))
            b.page->setFirmwareFile(b.dir.filePath(file.mid(1)));
        else if (!file.isEmpty())
            b.page->setFirmwareFile(b.writeFile(file, firmwareImage(1024)));
        if (file.startsWith(QLatin1Char('-')))
            QVERIFY(QFile::setPermissions(b.page->firmwareFile(), QFileDevice::WriteOwner));
        if (file.startsWith(QLatin1Char('|')))
            QCOMPARE(::mkfifo(QFile::encodeName(b.page->firmwareFile()).constData(), 0644), 0);
        b.page->setStatusMessage(QStringLiteral("left from before"));
        clearLines();
        if (sim)
            sim->clearRecord();

        BoxAnswerer* boxes = nullptr;
        {
            NoReadOverride unprivileged;
            if (file.startsWith(QLatin1Char('-'))) {
                QFile readable(b.page->firmwareFile());
                QVERIFY2(!readable.open(QIODevice::ReadOnly), "the file stays readable: the case proves nothing");
            }
            QVERIFY(b.flash({QMessageBox::Cancel}, 20000, &boxes));
        }
        QVERIFY(!b.statusText().contains(QStringLiteral("left from before")));
        if (refusal.isEmpty()) {
            QCOMPARE(boxes->titles, QStringList{"Confirm Firmware Update"});
            QCOMPARE(texts(), QStringList());
        } else {
            QCOMPARE(boxes->titles, QStringList());
            QCOMPARE(texts(), QStringList{refusal});
            QCOMPARE(textsAt(QStringLiteral("error")), QStringList{refusal});
        }
        QVERIFY(b.button("btn_flash")->isEnabled());
        if (sim) {
            QVERIFY(!receivedLine(*sim, QStringLiteral("bootloader")));
            QCOMPARE(framesWithCommand(*sim, Dravik::BIN_FLASH_STATUS), 0);
            QCOMPARE(sim->receivedBytes(), QByteArray());
        }
    }

    // File and port names, and what a program prints, are shown as text: no markup of theirs takes effect.
    void markupStaysText()
    {
        Fixture b;
        const QString port = QStringLiteral("/tmp/no<b>port</b>");
        setPanelPort(port);
        b.chooseMode(1, 2);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw<v2>.bin"), firmwareImage(256)));
        BoxAnswerer* boxes = nullptr;
        QVERIFY(b.flash({QMessageBox::Yes}, 30000, &boxes));
        QVERIFY(boxes->texts.value(0).contains(QStringLiteral("Using Serial Port /tmp/no&lt;b&gt;port&lt;/b&gt;.")));
        QVERIFY(b.statusText().contains(QStringLiteral("-b 115200 ") + port));
        QVERIFY(has(FailedLine));

        // The USB method's file name in its command line, and a program's output holding a link.
        clearLines();
        qputenv("KELMO_PAGE_FLASH_FAULT", "exit1");
        b.chooseMode(1, 3);
        const QString file = b.writeFile(QStringLiteral("fw<v2>&amp;.bin"), firmwareImage(256));
        b.page->setFirmwareFile(file);
        QVERIFY(b.flash());
        const QString shown = b.statusText();
        QVERIFY2(shown.contains(QStringLiteral("-D ") + file), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("<a href=\"https://orvanto.example/x\">error</a> <b>writing</b>")),
                 qPrintable(shown));
        const QString html = b.page->findChild<QTextBrowser*>()->document()->toHtml();
        QVERIFY(!html.contains(QStringLiteral("<a href")));
        QVERIFY(inOrder({"<br />Command exited with error.", FailedLine}));
    }

    // How the flashing program's run ends decides the report; manual mode, the USB method.
    void programEnds_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("timedOut");
        QTest::newRow("exits with 1") << QByteArray("exit1")
                                      << QStringList{"<br />Command exited with error.", FailedLine} << false;
        QTest::newRow("crashes") << QByteArray("crash")
                                 << QStringList{"Process crashed.", "<br />Command exited unexpectedly.", FailedLine}
                                 << false;
        QTest::newRow("falls silent") << QByteArray("silent")
                                      << QStringList{"Error, command timeout. Aborting.", FailedLine} << true;
        QTest::newRow("output keeps it alive")
            << QByteArray("alive") << QStringList{"<br />Command finished successfully.", SuccessLine} << false;
    }
    void programEnds()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QStringList, expected);
        QFETCH(bool, timedOut);
        qputenv("KELMO_PAGE_FLASH_FAULT", fault);
        qputenv("KELMO_PAGE_FLASH_SILENCE", "10");
        qputenv("KELMO_PAGE_FLASH_ROUNDS", "15");
        Fixture b;
        FlashRunner* runner = b.page->findChild<FlashRunner*>();
        QVERIFY(runner);
        // Scaled for the test: a program that falls silent for longer is timed out; the alive one talks every 0.3 s
        // for 4.5 s, longer than this.
        runner->setInactivityTimeout(3000);
        b.chooseMode(1, 3);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        QVERIFY(b.flash());
        QVERIFY(inOrder({ProbeLine, "Dravik DFU bootloader mode detected.", "Running command:"}));

        if (timedOut) {
            // The update has ended and closed the program with it: nothing of it reports later, and a new update
            // may start at once.
            QVERIFY(!runner->isRunning());
            QVERIFY(b.button("btn_flash")->isEnabled());
            QVERIFY(b.page->findChild<QRadioButton*>(QStringLiteral("method_serial"))->isEnabled());
            QSignalSpy exits(runner, &FlashRunner::finished);
            QTest::qWait(500);
            QCOMPARE(exits.size(), 0);
            QVERIFY(!has(QStringLiteral("<br />Command finished successfully.")));
        } else {
            QVERIFY(!has(QStringLiteral("Error, command timeout. Aborting.")));
        }
        QVERIFY(inOrder(expected));
        QCOMPARE(count(FailedLine) + count(SuccessLine), 1);
        // Manual mode: no ESC to reconnect.
        QVERIFY(!has(QStringLiteral("Connecting to ESC...")));
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    // A program that cannot be started ends the update at once. The serial method goes from the bootloader
    // request straight to flashing; the program is taken away during the wait for the ESC's restart.
    void programCannotStart()
    {
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        QVERIFY(b.connect(sim));
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        const QString program = FlashTool::flashToolPath(FlashTool::SerialMethod);
        QTimer takeAway;
        takeAway.setInterval(10);
        connect(&takeAway, &QTimer::timeout, this, [&] {
            if (has(QStringLiteral("Waiting 2 seconds for ESC to restart...")) && QFile::exists(program))
                QFile::rename(program, program + QStringLiteral(".away"));
        });
        takeAway.start();
        QVERIFY(b.flash());
        takeAway.stop();
        QVERIFY(QFile::rename(program + QStringLiteral(".away"), program));
        QVERIFY(inOrder({"Running command:", "Failed to start.", FailedLine}));
        QCOMPARE(count(FailedLine), 1);
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    void negativeProbe()
    {
        qputenv("KELMO_FAKE_DFU_DEVICE", "none");
        Fixture b;
        b.chooseMode(1, 3);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        QVERIFY(b.flash());
        QVERIFY(
            inOrder({ProbeLine, "Running command:", "Dravik not in bootloader mode.", NotDetectedLine, FailedLine}));
        QCOMPARE(count(QStringLiteral("Running command:")), 1);
    }

    // The ESC refuses to go into its bootloader: its reply is shown, the probe finds no bootloader.
    void noBootloaderReply()
    {
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) {
            s.setVersion(2, 4, 1);
            s.setRefusedTextCommands({QStringLiteral("bootloader")});
        });
        Dravik* esc = b.connect(sim);
        QVERIFY(esc);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.hex"), intelHex(firmwareImage(512), 0x08000000)));
        QVERIFY(b.flash());
        QVERIFY(inOrder({"Testing Dravik connection...", "ESC connected, requesting bootloader mode...",
                         "ESC Response: bootloader: command not found", "Could not get bootloader mode response.",
                         "Disconnecting ESC...", ProbeLine, NotDetectedLine, FailedLine}));
        QVERIFY(
            textsAt(QStringLiteral("error")).contains(QStringLiteral("ESC Response: bootloader: command not found")));
        QVERIFY(receivedLine(sim, QStringLiteral("bootloader")));
        // The ESC stays with the manager.
        QVERIFY(EscManager::instance()->isManaged(esc));
    }

    void readoutProtection_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("eraseAnswer"); // 0: no erase question expected
        QTest::addColumn<int>("queries");
        QTest::addColumn<QString>("outcome");
        // Not asked, even when locked: the firmware is too old to have the lock.
        QTest::newRow("3.2.10") << 2 << 10 << true << 0 << 0 << SuccessLine;
        QTest::newRow("3.2.11 unlocked") << 2 << 11 << false << 0 << 1 << SuccessLine;
        QTest::newRow("3.3.0 unlocked") << 3 << 0 << false << 0 << 1 << SuccessLine;
        QTest::newRow("3.2.11 locked, erase declined")
            << 2 << 11 << true << int(QMessageBox::Cancel) << 1 << LockedLine;
        QTest::newRow("3.2.11 locked, erase accepted") << 2 << 11 << true << int(QMessageBox::Yes) << 1 << ErasedLine;
    }
    void readoutProtection()
    {
        QFETCH(int, minor);
        QFETCH(int, patch);
        QFETCH(bool, locked);
        QFETCH(int, eraseAnswer);
        QFETCH(int, queries);
        QFETCH(QString, outcome);
        Fixture b;
        SimulatedEsc& sim = b.addSim([&](SimulatedEsc& s) {
            configureV3OnUsb(s, minor, patch);
            s.setFlashLocked(locked);
        });
        QPointer<Dravik> esc = b.connect(sim);
        QVERIFY(esc);
        const int id = esc->getId();
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        QList<QMessageBox::StandardButton> answers{QMessageBox::Yes};
        if (eraseAnswer)
            answers << QMessageBox::StandardButton(eraseAnswer);
        BoxAnswerer* boxes = nullptr;
        QVERIFY(b.flash(answers, 120000, &boxes));
        QCOMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_STATUS), queries);
        QCOMPARE(count(QStringLiteral("Checking flash lock status...")), queries);
        QVERIFY(has(outcome));
        QCOMPARE(boxes->titles.contains(QStringLiteral("Confirm Firmware Erase")), eraseAnswer != 0);

        if (eraseAnswer == QMessageBox::Cancel) {
            // Declined: no probe, nothing sent to erase, the ESC stays connected and with the manager.
            QVERIFY(inOrder({"Checking flash lock status...", LockedLine, FailedLine}));
            QVERIFY(!has(ProbeLine));
            QCOMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_UNLOCK), 0);
            QVERIFY(esc && esc->isConnected());
            // Once per connection: a second attempt knows the answer already.
            clearLines();
            QVERIFY(b.flash(answers, 120000, &boxes));
            QCOMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_STATUS), 1);
            QVERIFY(has(LockedLine));
            QVERIFY(!has(ProbeLine));
        } else if (eraseAnswer == QMessageBox::Yes) {
            QVERIFY(inOrder({"Unlocking/erasing flash memory. This may take up to a minute, please wait...", ErasedLine,
                             FailedLine}));
            QTRY_COMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_UNLOCK), 1);
            const SimCommandFrame unlock = [&sim] {
                for (const SimCommandFrame& f : sim.receivedFrames()) {
                    if (f.cmd == Dravik::BIN_FLASH_UNLOCK)
                        return f;
                }
                return SimCommandFrame();
            }();
            QCOMPARE(SimFrameCodec::uint32At(unlock.params, 0), SimulatedEsc::FlashUnlockKey);
            QVERIFY(!sim.flashLocked());
            QVERIFY(esc.isNull());
            QCOMPARE(EscManager::instance()->getEsc(id), nullptr);
            QVERIFY(!has(ProbeLine));
        } else {
            // The USB method waits for the ESC's restart and then probes, with or without a lock query before.
            QVERIFY(
                inOrder({"ESC connected, requesting bootloader mode...",
                         "ESC switching to bootloader mode. Disconnecting ESC...",
                         "Waiting 4 seconds for ESC to restart...", ProbeLine, "Dravik DFU bootloader mode detected.",
                         "Running command:", SuccessLine, "Connecting to ESC..."}));
            QVERIFY(!has(QStringLiteral("Error detected while disconnecting ESC.")));
            const int disconnecting = indexOf(QStringLiteral("ESC switching to bootloader mode. Disconnecting ESC..."));
            QCOMPARE(indexOf(QStringLiteral("Waiting 4 seconds for ESC to restart...")), disconnecting + 1);
            QCOMPARE(indexOf(ProbeLine), disconnecting + 2);
        }
    }

    // Not connected at the start: the forced connection lets the handshake settle before it asks for the lock.
    // Declining the erase then ends with its own message, without a second probe.
    void forcedConnectionLocked()
    {
        qputenv("KELMO_FAKE_DFU_DEVICE", "none");
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) {
            configureV3OnUsb(s, 2, 11);
            s.setFlashLocked(true);
        });
        Dravik* esc = b.connectThenDisconnect(sim);
        QVERIFY(esc);
        QSignalSpy errors(EscManager::instance(), &EscManager::escCommError);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        BoxAnswerer* boxes = nullptr;
        QVERIFY(b.flash({QMessageBox::Yes, QMessageBox::Cancel}, 120000, &boxes));
        QCOMPARE(boxes->titles, (QStringList{"Confirm Firmware Update", "Confirm Firmware Erase"}));
        QVERIFY(
            inOrder({ProbeLine, "Dravik not in bootloader mode.", "Connecting to ESC to try to force bootloader mode.",
                     "Checking flash lock status...", LockedLine, FailedLine}));
        QCOMPARE(count(ProbeLine), 1);
        QVERIFY(!has(NotDetectedLine));
        QCOMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_STATUS), 1);
        for (const QList<QVariant>& e : qAsConst(errors))
            QVERIFY2(!e.at(2).toString().startsWith(QStringLiteral("Comm. state unknown")),
                     qPrintable(e.at(2).toString()));
        QVERIFY(esc->isConnected());
    }

    // Not connected at the start, and the forced connection opens a link that no handshake answers (a device that
    // is already in its bootloader): no bootloader request, the second probe runs and finds the device.
    void forcedConnectionUnanswered()
    {
        qputenv("KELMO_FAKE_DFU_DEVICE", "none");
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { configureV3OnUsb(s, 2, 5); });
        QPointer<Dravik> esc = b.connectThenDisconnect(sim);
        QVERIFY(esc);
        sim.setSilent(true);
        sim.clearRecord();
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        // The device shows up once the first probe has missed it.
        QTimer deviceAppears;
        deviceAppears.setInterval(10);
        connect(&deviceAppears, &QTimer::timeout, this, [] {
            if (has(QStringLiteral("Connecting to ESC to try to force bootloader mode.")))
                qunsetenv("KELMO_FAKE_DFU_DEVICE");
        });
        deviceAppears.start();
        QVERIFY(b.flash());
        deviceAppears.stop();
        QVERIFY(
            inOrder({ProbeLine, "Dravik not in bootloader mode.", "Connecting to ESC to try to force bootloader mode.",
                     ProbeLine, "Dravik DFU bootloader mode detected.", "Running command:", SuccessLine}));
        QCOMPARE(count(ProbeLine), 2);
        QVERIFY(!has(QStringLiteral("Could not connect to ESC.")));
        QVERIFY(!has(QStringLiteral("ESC connected, requesting bootloader mode...")));
        QVERIFY(!has(FailedLine));
        QVERIFY(!receivedLine(sim, QStringLiteral("bootloader")));
    }

    void escRemoved_data()
    {
        QTest::addColumn<int>("when"); // 0 at the bootloader request, 1 at the erase question, 2 during the run
        QTest::newRow("at the bootloader request") << 0;
        QTest::newRow("at the erase question") << 1;
        QTest::newRow("during the flash run") << 2;
    }
    void escRemoved()
    {
        QFETCH(int, when);
        if (when == 2)
            qputenv("KELMO_PAGE_FLASH_FAULT", "alive");
        Fixture b;
        SimulatedEsc& sim = b.addSim([when](SimulatedEsc& s) {
            if (when == 0) {
                s.setVersion(2, 4, 1);
            } else {
                configureV3OnUsb(s, 2, when == 1 ? 11 : 5);
                s.setFlashLocked(when == 1);
            }
        });
        QPointer<Dravik> esc = b.connect(sim);
        QVERIFY(esc);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        auto remove = [&esc] {
            if (esc)
                EscManager::instance()->removeEsc(esc);
        };

        QTimer watch;
        watch.setInterval(10);
        FlashRunner* runner = b.page->findChild<FlashRunner*>();
        connect(&sim, &SimulatedEsc::textLineReceived, this, [&](const SimTextLine& line) {
            if (when == 0 && line.text == QLatin1String("bootloader"))
                remove();
        });
        connect(&watch, &QTimer::timeout, this, [&] {
            if (when == 1 && qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) &&
                has(QStringLiteral("Checking flash lock status..."))) {
                remove();
            } else if (when == 2 && runner->isRunning()) {
                remove();
            }
        });
        watch.start();
        // The erase question, if any, is answered only after the removal.
        QList<QMessageBox::StandardButton> answers{QMessageBox::Yes};
        std::unique_ptr<QTimer> lateAnswer;
        if (when == 1) {
            b.answerer.reset();
            lateAnswer.reset(new QTimer);
            lateAnswer->setInterval(20);
            connect(lateAnswer.get(), &QTimer::timeout, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                if (box->windowTitle() == QLatin1String("Confirm Firmware Update"))
                    box->button(QMessageBox::Yes)->click();
                else if (esc.isNull())
                    box->button(QMessageBox::Yes)->click();
            });
            lateAnswer->start();
            b.action("actionFlash")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!b.page->isBusy(), 60000);
        } else {
            QVERIFY(b.flash(answers));
        }
        watch.stop();
        QVERIFY(esc.isNull());

        if (when == 2) {
            // The program ran to its end; the update succeeded, with nothing left to reconnect.
            QVERIFY(inOrder({"Running command:", "<br />Command finished successfully.", SuccessLine}));
            QVERIFY(!has(QStringLiteral("Connecting to ESC...")));
            QVERIFY(!has(RemovedLine));
        } else {
            QVERIFY(inOrder({RemovedLine, FailedLine}));
            QCOMPARE(count(FailedLine), 1);
            QVERIFY(!has(QStringLiteral("Running command:")));
            QCOMPARE(framesWithCommand(sim, Dravik::BIN_FLASH_UNLOCK), 0);
        }
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    // Between the press and the update's start the ESC's link was set to another port: the update ends before
    // anything is sent, rather than asking one port's ESC for its bootloader and flashing through the other.
    void portChangedBeforeTheStart()
    {
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        SimulatedEsc& other = b.addSim();
        QVERIFY(other.start());
        QPointer<Dravik> esc = b.connectThenDisconnect(sim);
        QVERIFY(esc);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));
        clearLines();
        sim.clearRecord();
        BoxAnswerer boxes({QMessageBox::Yes});
        QTest::mouseClick(b.button("btn_flash"), Qt::LeftButton);
        QCOMPARE(boxes.titles, QStringList{"Confirm Firmware Update"});
        QVERIFY(b.page->isBusy());
        QVERIFY(esc->getLink()->setPortName(other.portName()));
        QCOMPARE(esc->getLink()->getPortName(), other.portName());

        QTRY_VERIFY_WITH_TIMEOUT(!b.page->isBusy(), 30000);
        QCOMPARE(texts(), (QStringList{"The ESC's port has changed, aborting.", FailedLine}));
        QCOMPARE(sim.receivedBytes(), QByteArray());
        QCOMPARE(other.receivedBytes(), QByteArray());
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    // What passed the checks is what the update uses: the controls are disabled meanwhile, and a selection of
    // another ESC changes neither the method nor which ESC is reconnected.
    void optionsHeldDuringUpdate()
    {
        Fixture b;
        SimulatedEsc& usb = b.addSim([](SimulatedEsc& s) { configureV3OnUsb(s, 2, 5); });
        SimulatedEsc& other = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        QPointer<Dravik> otherEsc = b.connect(other, false);
        QPointer<Dravik> esc = b.connect(usb);
        QVERIFY(esc && otherEsc);
        QVERIFY(EscManager::instance()->disconnectEsc(otherEsc));
        QTRY_VERIFY(!otherEsc->isConnected());
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), firmwareImage(512)));

        bool checkedWhileBusy = false;
        QTimer poke;
        poke.setInterval(10);
        connect(&poke, &QTimer::timeout, this, [&] {
            if (!b.page->isBusy() || checkedWhileBusy || !has(QStringLiteral("Testing Dravik connection...")))
                return;
            checkedWhileBusy = true;
            QVERIFY(!b.page->findChild<QWidget*>(QStringLiteral("fileEdit"))->isEnabled());
            QVERIFY(!b.page->findChild<QWidget*>(QStringLiteral("group_method"))->isEnabled());
            QVERIFY(!b.action("actionSetHardwareMode")->isEnabled());
            QVERIFY(!b.action("actionSelectFile")->isEnabled());
            QVERIFY(!b.button("btn_flash")->isEnabled());
            // Selecting the v2 ESC would choose the serial method.
            b.select(otherEsc);
        });
        poke.start();
        QVERIFY(b.flash());
        poke.stop();
        QVERIFY(checkedWhileBusy);
        QVERIFY(inOrder({"Dravik DFU bootloader mode detected.", SuccessLine, "Connecting to ESC..."}));
        QVERIFY(b.statusText().contains(FlashTool::flashToolPath(FlashTool::UsbDfuMethod)));
        // The updated ESC was reconnected, not the one selected meanwhile.
        QVERIFY(esc && esc->isConnected());
        QVERIFY(otherEsc && !otherEsc->isConnected());
        QVERIFY(b.page->findChild<QWidget*>(QStringLiteral("fileEdit"))->isEnabled());
        QVERIFY(b.page->findChild<QWidget*>(QStringLiteral("group_method"))->isEnabled());
    }
};

KELMO_TEST_GUI_MAIN(TestFirmwareUpdateProcedure)
#include "tst_firmwareupdatewidgetprocedure.moc"
