/*
 * Tests whole firmware updates through the update page: each test builds its own Fixture,
 * configures simulated ESCs before connecting them, sets a firmware file, presses flash with
 * prepared answers to the message boxes, and then checks the page's status lines, the command
 * lines it showed and what the simulated bootloader ended up holding. Serial updates run
 * stm32flash against the simulated ESC's bootloader, and USB updates run the fake dfu-util that
 * initTestCase points to through the environment. The helpers in the anonymous namespace read back
 * the shown command lines, the text lines a simulated ESC received, and the argument record the
 * fake dfu-util writes.
 */
#include "dravik.h"
#include "escmanager.h"
#include "firmwarefixture.h"
#include "firmwareupdatewidget.h"
#include "flashtool.h"
#include "simbootloader.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace firmwarefixture;

namespace {

// These texts are matched exactly by has, count and inOrder, so any change to the page's wording
// must be made here too.
const QString FailedLine = QStringLiteral("Firmware update failed.");
const QString SuccessLine = QStringLiteral("Firmware update success.");

// The command lines the page showed, in order.
QStringList commandLines()
{
    return textsAt(QStringLiteral("command-line"));
}

// Returns the position of the first received line equal to text, or -1. Callers use >= 0 to mean
// the line was sent at all, and > 0 to mean that something, such as the connection handshake,
// reached the ESC before it.
int lineIndex(const SimulatedEsc& sim, const QString& text)
{
    const QList<SimTextLine> received = sim.receivedLines();
    for (int i = 0; i < received.size(); ++i) {
        if (received.at(i).text == text)
            return i;
    }
    return -1;
}

// Reads the arguments the fake dfu-util recorded, one per NUL-terminated field. A missing or
// unreadable record gives an empty list, so the comparison with the expected arguments fails
// instead of the test crashing.
QStringList recordedArguments(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& a : f.readAll().split('\0'))
        out << QString::fromUtf8(a);
    // Splitting "-a 0\0-R\0" on NUL gives "-a 0", "-R" and a trailing empty field. Dropping that
    // field keeps the terminator from counting as an extra argument.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

// Whole updates: the serial method with the real stm32flash against the simulated ESC's bootloader, and the USB
// method with the fake dfu-util.
class TestFirmwareUpdateFlash : public QObject
{
    Q_OBJECT

    QByteArray image;

private slots:
    // Runs once, before any Fixture exists, so every page created later finds the fake dfu-util
    // and the serial program, whose absence fails the whole suite here.
    void initTestCase()
    {
        prepareApplication();
        qputenv("KELMO_SHARED_FAKE_DFU", KELMO_SHARED_FAKE_DFU);
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::SerialMethod)));
        // Several pages, and an end off a word boundary.
        image = firmwareImage(6001);
    }

    // Binary and hex rows differ only in the -s start address, and verify adds -v. The last row's
    // blanks, quotes and ';' must reach the program as one argument.
    void serialUpdate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("verify");
        QTest::newRow("bin, verify") << "fw.bin" << true;
        QTest::newRow("bin") << "fw.bin" << false;
        QTest::newRow("hex, verify") << "fw.hex" << true;
        QTest::newRow("hex") << "fw.hex" << false;
        QTest::newRow("name with blanks, quotes and ';'") << "my \"new\" fw; it's v2.BIN" << true;
    }
    void serialUpdate()
    {
        QFETCH(QString, name);
        QFETCH(bool, verify);
        // The check is case-sensitive, so the ".BIN" row counts as binary and expects the -s
        // argument.
        const bool hex = name.endsWith(QLatin1String(".hex"));
        Fixture b;
        const QString poles = QStringLiteral("MOTOR_POLES");
        // MOTOR_POLES is raised by 2 in both the stored and the running set, so finding the
        // default value again after the update proves the settings were reset.
        SimulatedEsc& sim = b.addSim([&](SimulatedEsc& s) {
            s.setVersion(2, 4, 1);
            const float p = s.parameterValue(poles, SimulatedEsc::ParamSet::Defaults);
            s.setParameterValue(poles, p + 2, SimulatedEsc::ParamSet::Flash);
            s.setParameterValue(poles, p + 2, SimulatedEsc::ParamSet::Active);
        });
        const float defaultPoles = sim.parameterValue(poles, SimulatedEsc::ParamSet::Defaults);
        QPointer<Dravik> esc = b.connect(sim);
        QVERIFY(esc);
        // The hex file places the image at the bootloader's flash base, which matches the -g
        // address the page passes.
        const QString file = b.writeFile(name, hex ? intelHex(image, SimBootloader::FlashBase) : image);
        QVERIFY(!file.isEmpty());
        b.page->setFirmwareFile(file);
        b.page->findChild<QCheckBox*>(QStringLiteral("checkBox_verify"))->setChecked(verify);

        BoxAnswerer* boxes = nullptr;
        // Answers exactly one box with Yes and waits up to 120 s. The page's first box must be the
        // confirmation, and its text must carry the serial warning and the connection's name.
        QVERIFY(b.flash({QMessageBox::Yes}, 120000, &boxes));
        QCOMPARE(boxes->titles, QStringList{"Confirm Firmware Update"});
        QVERIFY(boxes->texts.at(0).startsWith(QStringLiteral(
            "<p><span style='color: red; font-weight: bold;'>WARNING:</span> Updating firmware using serial link")));
        QVERIFY(boxes->texts.at(0).contains(QStringLiteral("<p>Using active connection: %1.</p>").arg(esc->getName())));

        QVERIFY(inOrder({"Starting firmware update process.", "Testing Dravik connection...",
                         "ESC connected, requesting bootloader mode...",
                         "ESC switching to bootloader mode. Disconnecting ESC...",
                         "Waiting 2 seconds for ESC to restart...",
                         "Running command:", "<br />Command finished successfully.", "Firmware update success.",
                         "Waiting 2 seconds for ESC to restart...", "Connecting to ESC...", "Connected."}));
        // The serial bootloader is not probed before flashing.
        QVERIFY(!has(QStringLiteral("Testing for Dravik bootloader mode...")));
        // The text-mode "bootloader" request is what moved the simulated ESC into its bootloader.
        QVERIFY(lineIndex(sim, QStringLiteral("bootloader")) >= 0);

        const QStringList shown = commandLines();
        QCOMPARE(shown.size(), 1);
        // The order matters because it is compared as the rendered command line: baud, write file
        // and go address, then -s only for binary (a hex file carries its own addresses), -v only
        // with verify, and the port last.
        QStringList expectedArgs{"-b 115200", "-w", file, "-g 0x08000000"};
        if (!hex)
            expectedArgs << "-s 0x08000000";
        if (verify)
            expectedArgs << "-v";
        expectedArgs << sim.portName();
        QCOMPARE(shown.at(0),
                 FlashTool::commandLineHtml(FlashTool::flashToolPath(FlashTool::SerialMethod), expectedArgs));

        // What the bootloader holds is the image; verification read it back only when asked.
        const SimBootloader loader = sim.bootloader();
        // Only the first image.size() bytes are compared, because the simulated flash can be
        // larger than the image. Comparing hex strings gives readable failure output.
        QCOMPARE(loader.flash().left(image.size()).toHex(), image.toHex());
        // ReadMemory shows up only when the verify option asked for a read-back, and the final Go
        // command comes from the -g argument.
        QCOMPARE(loader.commands().contains(SimBootloader::ReadMemory), verify);
        QCOMPARE(loader.commands().last(), uint8_t(SimBootloader::Go));

        // The ESC runs again, reconnected and answering, its settings back at their defaults.
        QCOMPARE(sim.mode(), SimulatedEsc::Mode::Text);
        QVERIFY(esc);
        // Reconnection happens after a restart wait, so this polls for up to 10 s before sending
        // commands.
        QTRY_VERIFY_WITH_TIMEOUT(esc->isCommStateKnown() && esc->isCommReady(), 10000);
        QCOMPARE(sim.parameterValue(poles, SimulatedEsc::ParamSet::Active), defaultPoles);
        // The spy is created before the request so that a quick reply cannot be missed.
        QSignalSpy replies(EscManager::instance(), &EscManager::escCommandResponseReceived);
        esc->requestEscVersion();
        // Scans every reply the manager reported. The second signal argument carries the command's
        // state, and only a finished text version command counts as the ESC answering again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&replies] {
                for (const QList<QVariant>& r : qAsConst(replies)) {
                    const TxStateData tx = r.at(1).value<TxStateData>();
                    if (tx.type == DravikTypes::CmdTypeText && tx.cmd == Dravik::TXT_VERSION &&
                        tx.status == DravikTypes::CmdDone)
                        return true;
                }
                return false;
            }(),
            10000);
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    // Upload Firmware pressed with the mouse, once or twice before the update has begun: the page shows the
    // running update at once, asks once and flashes once.
    void pressedWithTheMouse_data()
    {
        // The two columns decide whether the page follows a connected v2 ESC or uses manual mode
        // with the USB method. One or two presses must give the same single update.
        QTest::addColumn<bool>("automatic"); // a v2 ESC through its serial link, else manual mode with the USB method
        QTest::addColumn<int>("presses");
        QTest::newRow("automatic, serial") << true << 1;
        QTest::newRow("manual, USB") << false << 1;
        QTest::newRow("automatic, pressed twice") << true << 2;
        QTest::newRow("manual, pressed twice") << false << 2;
    }
    void pressedWithTheMouse()
    {
        QFETCH(bool, automatic);
        QFETCH(int, presses);
        Fixture b;
        SimulatedEsc* sim = nullptr;
        if (automatic) {
            sim = &b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
            QVERIFY(b.connect(*sim));
            QCOMPARE(b.page->flashMethod(), int(FlashTool::SerialMethod));
        } else {
            b.chooseMode(1, 3);
        }
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), image));
        b.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.page));
        QSignalSpy running(b.page, &FirmwareUpdateWidget::updateRunningChanged);
        // A second confirmation would be answered too, and counted.
        BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Yes});
        QToolButton* flash = b.button("btn_flash");
        // Both presses happen before the event loop runs the update, so a second press must find
        // the page already busy.
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(flash, Qt::LeftButton);

        // The running update shows as soon as the press is over.
        QVERIFY(b.page->isBusy());
        QVERIFY(!flash->isEnabled());
        QVERIFY(!b.page->findChild<QWidget*>(QStringLiteral("group_method"))->isEnabled());
        QVERIFY(!b.action("actionSelectFile")->isEnabled());
        // Exactly one updateRunningChanged is emitted at the first press. A later check requires a
        // second one, carrying false, when the update ends.
        QCOMPARE(running.size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(!b.page->isBusy(), 120000);
        QCOMPARE(boxes.titles, QStringList{"Confirm Firmware Update"});
        QCOMPARE(count(QStringLiteral("Starting firmware update process.")), 1);
        QCOMPARE(count(QStringLiteral("<br />Command finished successfully.")), 1);
        QCOMPARE(count(SuccessLine), 1);
        QVERIFY(!has(FailedLine));
        QCOMPARE(running.size(), 2);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QVERIFY(flash->isEnabled());
        if (automatic) {
            QCOMPARE(commandLines().size(), 1);
            QCOMPARE(sim->bootloader().flash().left(image.size()).toHex(), image.toHex());
            QVERIFY(inOrder({"Testing Dravik connection...", "Running command:", SuccessLine, "Connected."}));
        } else {
            // The probe and the flash run.
            QCOMPARE(commandLines().size(), 2);
            // Manual mode probes with the flashing program first, which is why there are two
            // command lines here against one for the serial path.
            QVERIFY(inOrder({"Testing for Dravik bootloader mode...", "Running command:", SuccessLine}));
        }
    }

    // Not connected at the start: the probe finds no bootloader, the page connects the ESC, lets its handshake
    // settle, and only then asks for the bootloader.
    void forcedConnection()
    {
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        // Leaves the ESC known to the manager but not connected, so the page has to connect it
        // itself to request the bootloader.
        QPointer<Dravik> esc = b.connectThenDisconnect(sim);
        QVERIFY(esc);
        // Any communication error beginning "Comm. state unknown" would mean the bootloader
        // request went out before the handshake settled.
        QSignalSpy errors(EscManager::instance(), &EscManager::escCommError);
        b.page->setFirmwareFile(b.writeFile(QStringLiteral("fw.bin"), image));
        // Clearing the record makes lineIndex count only this update's traffic, so a result > 0
        // below means the handshake came before "bootloader".
        sim.clearRecord();
        QVERIFY(b.flash());
        QVERIFY(inOrder({"Testing for Dravik bootloader mode...", "Connecting to ESC to try to force bootloader mode.",
                         "ESC connected, requesting bootloader mode...",
                         "ESC switching to bootloader mode. Disconnecting ESC...",
                         "Running command:", "Firmware update success.", "Connected."}));
        QVERIFY(!has(QStringLiteral("Could not connect to ESC.")));
        for (const QList<QVariant>& e : qAsConst(errors))
            QVERIFY2(!e.at(2).toString().startsWith(QStringLiteral("Comm. state unknown")),
                     qPrintable(e.at(2).toString()));
        // On the wire: the handshake came first.
        QVERIFY(lineIndex(sim, QStringLiteral("bootloader")) > 0);
        QCOMPARE(sim.bootloader().flash().left(image.size()).toHex(), image.toHex());
        QVERIFY(esc && esc->isConnected());
    }

    // The USB method: the probe looks for the DFU device, the run gets its exact arguments and shows its progress.
    void usbUpdate()
    {
        Fixture b;
        // The record file lives in the fixture's directory, and the variable is unset right after
        // the update so later runs write no record.
        const QString record = b.dir.filePath(QStringLiteral("dfu-args"));
        qputenv("KELMO_FAKE_DFU_RECORD", record.toLocal8Bit());
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) {
            s.setVersion(3, 2, 5);
            s.setUsbIds(0x0483, 0x5740);
        });
        QPointer<Dravik> esc = b.connect(sim);
        QVERIFY(esc);
        // A v3 ESC with USB ids makes the page pick method 3, the USB method, without any manual
        // choice.
        QCOMPARE(b.page->flashMethod(), 3);
        // The ';' and quotes in the name check that the file still reaches dfu-util as a single -D
        // argument.
        const QString file = b.writeFile(QStringLiteral("new fw; \"v3\".bin"), image);
        b.page->setFirmwareFile(file);
        BoxAnswerer* boxes = nullptr;
        QVERIFY(b.flash({QMessageBox::Yes}, 120000, &boxes));
        qunsetenv("KELMO_FAKE_DFU_RECORD");
        QVERIFY(!boxes->texts.at(0).contains(QStringLiteral("WARNING")));

        const QString program = FlashTool::flashToolPath(FlashTool::UsbDfuMethod);
        const QStringList flashArgs{"-a 0", "-d 0483:df11", "-s 0x08000000:leave", "-R", "-D", file};
        // The probe runs with -l before the flash, so exactly two command lines are shown, in this
        // order.
        QCOMPARE(commandLines(), (QStringList{FlashTool::commandLineHtml(program, {"-l"}),
                                              FlashTool::commandLineHtml(program, flashArgs)}));
        // The recorded arguments match the displayed ones element for element, so what the page
        // shows is what the program received.
        QCOMPARE(recordedArguments(record), flashArgs);
        QVERIFY(inOrder({"ESC connected, requesting bootloader mode...", "Waiting 4 seconds for ESC to restart...",
                         "Testing for Dravik bootloader mode...", "Dravik DFU bootloader mode detected.",
                         "<br />Command finished successfully.", "Firmware update success.",
                         "Waiting 4 seconds for ESC to restart...", "Connecting to ESC..."}));
        // The status area also holds the program's own output, which is where the device listing
        // and the progress lines appear.
        const QString shown = b.statusText();
        QVERIFY2(shown.contains(QStringLiteral("Found DFU: [0483:df11]")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("100%")));
        QVERIFY(shown.contains(QStringLiteral("Download done.")));
    }

    // The file is checked again right before the flashing program runs: changed while the confirmation was open,
    // the update fails with the ESC in its bootloader and its flash untouched.
    void fileChangedBeforeFlash_data()
    {
        // The removed column picks deletion over truncation, and reason is the error line expected
        // just before the failure line.
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("reason");
        // The program would write nothing and report success.
        QTest::newRow("emptied") << false << "Firmware file is empty, aborting.";
        QTest::newRow("removed") << true << "Firmware file not found, aborting.";
    }
    void fileChangedBeforeFlash()
    {
        QFETCH(bool, removed);
        QFETCH(QString, reason);
        Fixture b;
        SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        QVERIFY(b.connect(sim));
        const QString file = b.writeFile(QStringLiteral("fw.bin"), image);
        QVERIFY(!file.isEmpty());
        b.page->setFirmwareFile(file);
        // A snapshot taken before the update. Matching commands and flash afterwards prove the
        // flashing program never talked to the bootloader.
        const SimBootloader before = sim.bootloader();
        // Runs while the confirmation box is open, after the page's first checks passed and before
        // it switches the ESC to its bootloader. Other boxes are left alone.
        b.beforeAnswer = [&](QMessageBox* box) {
            if (box->windowTitle() != QLatin1String("Confirm Firmware Update"))
                return;
            QFile f(file);
            QVERIFY(removed ? f.remove() : f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        };
        QVERIFY(b.flash());

        QVERIFY(inOrder({"Starting firmware update process.", "ESC switching to bootloader mode. Disconnecting ESC...",
                         "Waiting 2 seconds for ESC to restart...", reason, FailedLine}));
        // Exactly two error lines are allowed, the reason and then the failure, so a second
        // failure report would also fail the test.
        QCOMPARE(textsAt(QStringLiteral("error")), (QStringList{reason, FailedLine}));
        QVERIFY(!has(SuccessLine));
        QVERIFY(commandLines().isEmpty());
        const SimBootloader after = sim.bootloader();
        QCOMPARE(after.commands(), before.commands());
        QCOMPARE(after.flash().toHex(), before.flash().toHex());
        QVERIFY(b.button("btn_flash")->isEnabled());
    }

    // When an update ends, method and mode are those of the ESC active then, as if it had just been selected, and
    // the next update uses them.
    void optionsFollowActiveEscAfterUpdate_data()
    {
        QTest::addColumn<bool>("automatic"); // a v2 ESC updated through its link, else a manual USB update
        // The values 0, 2 and 3 mean no other ESC, a v2 ESC, or a v3 ESC with USB ids, which is
        // the one selected while the update runs.
        QTest::addColumn<int>("selected");   // the ESC selected during the update: 0 none, 2 v2, 3 v3 on USB
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("label");
        QTest::newRow("v2 updated, v3 on USB selected") << true << 3 << 0 << 3 << "USB connection type will be used";
        QTest::newRow("manual, v2 selected") << false << 2 << 0 << 2 << "Serial connection type will be used";
        // Nothing to follow: the user's choice stays.
        QTest::newRow("manual, nothing selected")
            << false << 0 << 1 << 3 << "To use automatic software update mode, first connect to an ESC.";
    }
    void optionsFollowActiveEscAfterUpdate()
    {
        QFETCH(bool, automatic);
        QFETCH(int, selected);
        QFETCH(int, mode);
        QFETCH(int, method);
        QFETCH(QString, label);
        Fixture b;
        SimulatedEsc* otherSim = nullptr;
        QPointer<Dravik> other;
        if (selected != 0) {
            otherSim = &b.addSim([selected](SimulatedEsc& s) {
                if (selected == 3) {
                    s.setVersion(3, 2, 5);
                    s.setUsbIds(0x0483, 0x5740);
                } else {
                    s.setVersion(2, 4, 1);
                }
            });
            // Connected without becoming active, as the manual rows show by still finding no
            // active ESC just below.
            other = b.connect(*otherSim, false);
            QVERIFY(other);
        }
        if (automatic) {
            QVERIFY(b.connect(b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); })));
            QCOMPARE(b.page->flashMethod(), 2);
        } else {
            QCOMPARE(EscManager::instance()->getActiveEsc(), nullptr);
            b.chooseMode(1, 3);
        }
        const QString file = b.writeFile(QStringLiteral("fw.bin"), image);
        b.page->setFirmwareFile(file);

        bool selectedWhileBusy = false;
        // Polls every 10 ms and selects the other ESC once, only after the flashing program has
        // started, so the switch happens in the middle of the update.
        QTimer select;
        select.setInterval(10);
        connect(&select, &QTimer::timeout, this, [&] {
            if (other && !selectedWhileBusy && b.page->isBusy() && has(QStringLiteral("Running command:"))) {
                selectedWhileBusy = true;
                b.select(other);
            }
        });
        select.start();
        QVERIFY(b.flash());
        select.stop();
        // Proves the selection really happened during the update whenever a row has another ESC.
        QCOMPARE(selectedWhileBusy, selected != 0);
        QVERIFY(has(SuccessLine));

        // In the first row the v2 ESC was updated, but the v3 ESC selected meanwhile leaves mode 0
        // with method 3. With nothing selected, the manual choice (mode 1, method 3) stays.
        QCOMPARE(b.page->flashMethod(), method);
        QCOMPARE(b.page->updateMode(), mode);
        const QLabel* autoText = b.page->findChild<QLabel*>(QStringLiteral("label_mode_auto"));
        QVERIFY2(autoText->text().contains(label), qPrintable(autoText->text()));
        // The report of the update stays, whatever the mode became.
        QVERIFY(b.statusText().contains(SuccessLine));

        // The next update runs the program of that method.
        clearLines();
        BoxAnswerer* boxes = nullptr;
        QVERIFY(b.flash({QMessageBox::Yes}, 120000, &boxes));
        QCOMPARE(boxes->titles, QStringList{"Confirm Firmware Update"});
        QCOMPARE(boxes->texts.at(0).contains(QStringLiteral("WARNING")), method == FlashTool::SerialMethod);
        // The port is empty when no other ESC exists, matching what the page passes in manual USB
        // mode.
        const QString port = other ? other->getLink()->getPortName() : QString();
        const bool verify = b.page->findChild<QCheckBox*>(QStringLiteral("checkBox_verify"))->isChecked();
        QVERIFY(!commandLines().isEmpty());
        // The last command line is compared because the USB method's probe comes before the flash.
        QCOMPARE(commandLines().last(),
                 FlashTool::commandLineHtml(FlashTool::flashToolPath(method),
                                            FlashTool::flashArguments(method, file, port, verify)));
        QVERIFY(inOrder({"Running command:", "<br />Command finished successfully.", SuccessLine}));
        if (method == FlashTool::SerialMethod)
            QCOMPARE(otherSim->bootloader().flash().left(image.size()).toHex(), image.toHex());
    }
};

// Expands to the test's main function for this GUI test class.
KELMO_TEST_GUI_MAIN(TestFirmwareUpdateFlash)
#include "tst_firmwareupdatewidgetflash.moc"
