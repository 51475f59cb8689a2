/*
 * Tests the firmware page without running an update. They check the bare form's texts and
 * structure, the page's mode and method wiring and its signals, retranslation into German, the
 * method and explanation the page picks from the active ESC's version, its port name, its saved
 * settings, its help dialog, and the way its status view handles terminal escape sequences. Each
 * test builds its own Fixture, so simulators, ESCs and the page are torn down between tests.
 */
#include "dravik.h"
#include "escmanager.h"
#include "firmwarefixture.h"
#include "firmwareupdatewidget.h"
#include "simulatedesc.h"
#include "testsupport.h"
#include "ui_firmwareupdatewidget.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

using namespace firmwarefixture;

namespace {

// The escape character that starts the sequences in statusEscapes.
const QString Esc = QStringLiteral("\x1b");

// Rich-text labels and tool tips from the form carry this wrapper around their text.
QString wrapped(const QString& text)
{
    return QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(text);
}

} // namespace

// The page without an update: its form, the mode and method it chooses for the active ESC, its settings, and
// its status view.
class TestFirmwareUpdateWidget : public QObject
{
    Q_OBJECT

private slots:
    // Installs the log handler once, before any page exists, so every status line is recorded.
    void initTestCase() { prepareApplication(); }

    void formTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << "FirmwareUpdateWidget" << QByteArray("windowTitle") << "Firmware Update";
        QTest::newRow("select file") << "actionSelectFile" << QByteArray("toolTip")
                                     << wrapped("Open a file selection dialog.");
        QTest::newRow("flash action") << "actionFlash" << QByteArray("text") << "Upload Firmware...";
        QTest::newRow("flash tip") << "actionFlash" << QByteArray("toolTip")
                                   << wrapped("Upload the selected firmware to the device. A warning dialog will "
                                              "open where you will have another chance to cancel the process.");
        QTest::newRow("help tip") << "actionHelp" << QByteArray("toolTip")
                                  << wrapped("Show more information about updating firmware.");
        QTest::newRow("hardware tip") << "actionSetHardwareMode" << QByteArray("toolTip")
                                      << wrapped("Set Hardware Mode");
        QTest::newRow("software text") << "actionSetSoftwareMode" << QByteArray("text") << "Set Software Mode";
        QTest::newRow("group") << "group_method" << QByteArray("title") << "Update Method";
        QTest::newRow("auto") << "btn_type_auto" << QByteArray("text") << "&Software / Automatic";
        QTest::newRow("manual") << "btn_type_manual" << QByteArray("text") << "&Hardware / Manual";
        QTest::newRow("auto label") << "label_mode_auto" << QByteArray("text")
                                    << wrapped("To use automatic software update mode, first connect to an ESC.");
        QTest::newRow("serial") << "method_serial" << QByteArray("text") << "Dravik v&2 Serial Connection";
        QTest::newRow("usb") << "method_dfu_bin" << QByteArray("text") << "Dravik v&3 Direct USB";
        QTest::newRow("dfuse") << "method_dfu" << QByteArray("text") << "Dravik v3 Direct USB with DfuSe";
        QTest::newRow("serial instructions")
            << "label_instruct_serial" << QByteArray("text")
            << "<html><head/><body><p>Use this method with Dravik v2 via the serial pins (using a USB adapter). "
               "Requires firmware in <span style=\" font-weight:600;\">.hex</span> or <span style=\" "
               "font-weight:600;\">.bin</span> formats.</p></body></html>";
        QTest::newRow("usb instructions")
            << "label_instruct_dfu_bin" << QByteArray("text")
            << "<html><head/><body><p>Use this method with Dravik v3 via the on-board USB port. Requires firmware in "
               "<span style=\" font-weight:600;\">.bin</span> format.</p></body></html>";
        QTest::newRow("dfuse instructions")
            << "label_instruct_dfu" << QByteArray("text")
            << "<html><head/><body><p>Use this method with Dravik v3 via the on-board USB port. Requires firmware in "
               "<span style=\" font-weight:600;\">.dfu</span> format.</p></body></html>";
        QTest::newRow("file label") << "label_file" << QByteArray("text") << "Fir&mware File:";
        QTest::newRow("dots") << "btn_selectFile" << QByteArray("text") << "...";
        QTest::newRow("verify") << "checkBox_verify" << QByteArray("text") << "&Verify upload";
        QTest::newRow("verify tip") << "checkBox_verify" << QByteArray("toolTip")
                                    << wrapped("After flashing is completed, the firmware on the device is compared "
                                               "to the firmware file you selected. This verifies the firmware upload "
                                               "process completed without errors.");
        QTest::newRow("flash button") << "btn_flash" << QByteArray("text") << "Upload &Firmware...";
        QTest::newRow("help button") << "btn_help" << QByteArray("text") << "Help";
        QTest::newRow("status") << "groupBox" << QByteArray("title") << "Update Process Status";
    }
    // The bare form, as setupUi leaves it: no page behaviour on top.
    void formTexts()
    {
        QFETCH(QString, object);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        QWidget host;
        Ui::FirmwareUpdateWidget form;
        form.setupUi(&host);
        // The window title row names the host itself, which findChild would not return because it
        // searches only children.
        QObject* o = object == host.objectName() ? &host : host.findChild<QObject*>(object);
        QVERIFY2(o, qPrintable(object));
        QCOMPARE(o->property(property.constData()).toString(), expected);
    }

    void formStructure()
    {
        QWidget host;
        Ui::FirmwareUpdateWidget form;
        form.setupUi(&host);
        QCOMPARE(host.objectName(), QStringLiteral("FirmwareUpdateWidget"));
        // 16777215 is Qt's largest widget size, so only the width is bounded.
        QCOMPARE(host.maximumSize(), QSize(900, 16777215));
        QCOMPARE(form.actionSelectFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(form.actionHelp->shortcut(), QKeySequence(QStringLiteral("F1")));
        QCOMPARE(form.label_file->buddy(), form.fileEdit);
        QVERIFY(form.actionSetSoftwareMode->isChecked());
        QVERIFY(!form.actionSetHardwareMode->isChecked());
        QVERIFY(form.method_serial->isChecked());
        QVERIFY(form.checkBox_verify->isChecked());
        // Three methods in the group, although the page hides the DfuSe row later.
        QCOMPARE(form.buttonGroup_method->buttons().size(), 3);
        QCOMPARE(form.buttonGroup_type->buttons().size(), 2);
        QVERIFY(form.textBrowser->isReadOnly());
        QVERIFY(form.textBrowser->openExternalLinks());
        // The form itself hides nothing: the DfuSe row is the page's to hide.
        QVERIFY(!form.widget_method_dfu->isHidden());

        // Button and action mirror each other, and the checked one shows its panel.
        form.btn_type_manual->setChecked(true);
        // Checking the radio button drives the matching action, and the action in turn shows or
        // hides the mode's panel.
        QVERIFY(form.actionSetHardwareMode->isChecked());
        QVERIFY(!form.widget_method_manual->isHidden());
        form.actionSetSoftwareMode->setChecked(false);
        QVERIFY(!form.btn_type_auto->isChecked());
        QVERIFY(form.widget_method_auto->isHidden());
    }

    void pageWiring()
    {
        Fixture b;
        FirmwareUpdateWidget* page = b.page;
        auto* manual = page->findChild<QRadioButton*>(QStringLiteral("btn_type_manual"));
        auto* autoBtn = page->findChild<QRadioButton*>(QStringLiteral("btn_type_auto"));
        QWidget* autoPanel = page->findChild<QWidget*>(QStringLiteral("widget_method_auto"));
        QWidget* manualPanel = page->findChild<QWidget*>(QStringLiteral("widget_method_manual"));
        // Mode 0 is automatic and 1 manual; method 2 is the serial one, matching the numbers
        // Fixture::chooseMode() uses.
        QCOMPARE(page->updateMode(), 0);
        QVERIFY(autoBtn->isChecked());
        QVERIFY(!autoPanel->isHidden());
        QVERIFY(manualPanel->isHidden());
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("widget_method_dfu"))->isHidden());
        QCOMPARE(b.button("btn_flash")->defaultAction(), b.action("actionFlash"));
        QCOMPARE(b.button("btn_help")->defaultAction(), b.action("actionHelp"));
        QCOMPARE(b.button("btn_selectFile")->defaultAction(), b.action("actionSelectFile"));
        QCOMPARE(page->flashMethod(), 2);

        // The exclusive mode actions: manual on turns automatic off, both ways round.
        manual->click();
        QCOMPARE(page->updateMode(), 1);
        QVERIFY(b.action("actionSetHardwareMode")->isChecked());
        QVERIFY(!b.action("actionSetSoftwareMode")->isChecked());
        QVERIFY(!autoBtn->isChecked());
        QVERIFY(autoPanel->isHidden());
        QVERIFY(!manualPanel->isHidden());
        b.action("actionSetSoftwareMode")->setChecked(true);
        QCOMPARE(page->updateMode(), 0);
        QVERIFY(autoBtn->isChecked());
        QVERIFY(!manual->isChecked());
        QVERIFY(!autoPanel->isHidden());
        QVERIFY(manualPanel->isHidden());

        // Methods: by click, once per change.
        QSignalSpy methods(page, &FirmwareUpdateWidget::flashMethodChanged);
        page->findChild<QRadioButton*>(QStringLiteral("method_dfu_bin"))->click();
        QCOMPARE(page->flashMethod(), 3);
        // Setting the method that is already selected emits nothing; only the click and the switch
        // back to 2 count, which makes 2.
        page->setFlashMethod(3);
        page->setFlashMethod(2);
        QCOMPARE(methods.count(), 2);
        QVERIFY(page->findChild<QRadioButton*>(QStringLiteral("method_serial"))->isChecked());
        QVERIFY(!page->findChild<QRadioButton*>(QStringLiteral("method_dfu_bin"))->isChecked());

        // The file: the field and its tool tip every time, the signal once per change.
        QSignalSpy files(page, &FirmwareUpdateWidget::firmwareFileChanged);
        auto* edit = page->findChild<QLineEdit*>(QStringLiteral("fileEdit"));
        // The second setFirmwareFile() with the same path still rewrites the field over the typed
        // text, yet emits no second change signal.
        page->setFirmwareFile(QStringLiteral("/tmp/a.bin"));
        edit->setText(QStringLiteral("typed"));
        page->setFirmwareFile(QStringLiteral("/tmp/a.bin"));
        QCOMPARE(edit->text(), QStringLiteral("/tmp/a.bin"));
        QCOMPARE(edit->toolTip(), QStringLiteral("/tmp/a.bin"));
        QCOMPARE(files.count(), 1);

        // A change of mode clears the status view.
        page->setStatusMessage(QStringLiteral("something"));
        // Switching the mode from automatic to manual empties the status view.
        QVERIFY(!b.statusText().isEmpty());
        manual->click();
        QVERIFY(b.statusText().isEmpty());
    }

    void retranslate()
    {
        Fixture b;
        QTranslator german;
        // KELMO_GERMAN_QM is a path supplied by the build.
        QVERIFY(german.load(QStringLiteral(KELMO_GERMAN_QM)));
        QCoreApplication::installTranslator(&german);
        // QTRY_ is needed because installing a translator posts the language-change event instead
        // of delivering it at once.
        QTRY_COMPARE(b.page->windowTitle(), QStringLiteral("Firmware-Update"));
        QCOMPARE(b.button("btn_flash")->text(), QStringLiteral("&Firmware hochladen..."));
        QCOMPARE(b.page->findChild<QRadioButton*>(QStringLiteral("method_serial"))->text(),
                 QStringLiteral("Dravik v&2 serielle Verbindung"));
        QCOMPARE(b.page->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(),
                 QStringLiteral("Status des Update-Vorgangs"));
        QCOMPARE(b.page->findChild<QLabel*>(QStringLiteral("label_mode_auto"))->text(),
                 wrapped(QStringLiteral("Verbinden Sie sich zuerst mit einem ESC, um das automatische Software-Update "
                                        "zu nutzen.")));
        // After the page recomputes its options the label holds the translated text bare, without
        // the rich-text wrapper the form had.
        b.page->setOptionsByEscVersion();
        QCOMPARE(b.page->findChild<QLabel*>(QStringLiteral("label_mode_auto"))->text(),
                 QStringLiteral("Verbinden Sie sich zuerst mit einem ESC, um das automatische Software-Update zu "
                                "nutzen."));
        QCoreApplication::removeTranslator(&german);
        // Removing the translator posts another change, after which the texts are English again.
        QTRY_COMPARE(b.button("btn_flash")->text(), QStringLiteral("Upload &Firmware..."));
        QCOMPARE(b.button("btn_selectFile")->text(), QStringLiteral("..."));
    }

    // Each row gives the simulated version, whether the ESC reports USB ids of its own, whether
    // its version is asked for, and the method and label text the page should end with; an unknown
    // version falls back to the DfuSe method.
    void modeByEscVersion_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("ownUsbPort");
        QTest::addColumn<bool>("versionKnown");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("v2") << 2 << 4 << false << true << 2
                            << "Detected Dravik v2 with firmware v2.4.1. Serial connection type will be used. Binary "
                               "or Hex file type required.";
        QTest::newRow("v3 on its own USB port")
            << 3 << 2 << true << true << 3
            << "Detected Dravik v3 with firmware v3.2.1. USB connection type will be used. Binary file type required.";
        QTest::newRow("v3 on a serial adapter")
            << 3 << 2 << false << true << 3
            << "Detected Dravik v3 with firmware v3.2.1. Serial connection type will be used. Binary file type "
               "required.<br /><span style='color: red'>This ESC requires a direct USB connection.</span>";
        QTest::newRow("version unknown")
            << 3 << 2 << false << false << 4
            << "ESC version could not be detected. Try re-connecting, or use manual hardware method.";
    }
    void modeByEscVersion()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, ownUsbPort);
        QFETCH(bool, versionKnown);
        QFETCH(int, method);
        QFETCH(QString, explanation);
        Fixture b;
        auto* label = b.page->findChild<QLabel*>(QStringLiteral("label_mode_auto"));
        QCOMPARE(label->text(), QStringLiteral("To use automatic software update mode, first connect to an ESC."));
        // Manual mode and a method the ESC does not take: a known ESC switches both.
        b.chooseMode(1, 4);
        // The minor version is always 1 here, which is why the explanations read v2.4.1 and
        // v3.2.1.
        SimulatedEsc& sim = b.addSim([&](SimulatedEsc& s) {
            s.setVersion(major, minor, 1);
            if (ownUsbPort)
                s.setUsbIds(0x0483, 0x5740);
        });
        // With versionKnown false the version is never asked for, so the page has no version to go
        // by.
        Dravik* esc = b.connect(sim, true, versionKnown);
        QVERIFY(esc);
        // The page's id check is true only for the simulator given USB ids.
        QCOMPARE(b.page->escLinkIdCheck(), ownUsbPort);
        QCOMPARE(b.page->flashMethod(), method);
        // The page switches back to automatic mode only when it knows the version; otherwise it
        // stays manual, as chooseMode() left it.
        QCOMPARE(b.page->updateMode(), versionKnown ? 0 : 1);
        QCOMPARE(label->text(), explanation);
        // With an active ESC the page reports that ESC's port, not the panel's.
        QCOMPARE(b.page->portName(), sim.portName());
    }

    // A version learned after the selection, or of another ESC.
    void followsVersionChanges()
    {
        Fixture b;
        SimulatedEsc& v2 = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
        SimulatedEsc& v3 = b.addSim([](SimulatedEsc& s) { s.setVersion(3, 2, 5); });
        Dravik* esc2 = b.connect(v2, true, false);
        QVERIFY(esc2);
        // The active ESC's version is still unknown, so the page keeps method 4 until the answer
        // arrives.
        b.page->setFlashMethod(4);
        esc2->requestEscVersion();
        // The version comes back asynchronously through the link, hence QTRY_.
        QTRY_COMPARE(b.page->flashMethod(), 2);
        // Another ESC's version changes nothing until it is selected.
        b.page->setFlashMethod(4);
        // Connected with its version but not made active, so the page must ignore it.
        Dravik* esc3 = b.connect(v3, false, true);
        QVERIFY(esc3);
        QCOMPARE(b.page->flashMethod(), 4);
        b.select(esc3);
        // Selecting the ESC applies its already known version at once, with no further wait.
        QCOMPARE(b.page->flashMethod(), 3);
    }

    void portName()
    {
        Fixture b;
        setPanelPort(QStringLiteral("/dev/ttyPanel"));
        QCOMPARE(b.page->portName(), QStringLiteral("/dev/ttyPanel"));
        SimulatedEsc& sim = b.addSim();
        QVERIFY(b.connect(sim));
        QCOMPARE(b.page->portName(), sim.portName());
        b.select(nullptr);
        // With no active ESC the page falls back to the panel's port again.
        QCOMPARE(b.page->portName(), QStringLiteral("/dev/ttyPanel"));
    }

    void settings()
    {
        // Starts from empty settings so that the first fixture behaves as on a first start.
        QSettings().clear();
        QString file;
        {
            // The inner scope destroys this fixture and its page before the settings are read
            // below.
            Fixture b;
            // First start.
            QVERIFY(b.page->firmwareFile().isEmpty());
            QVERIFY(b.page->findChild<QCheckBox*>(QStringLiteral("checkBox_verify"))->isChecked());
            file = b.writeFile(QStringLiteral("fw.bin"), QByteArray(16, 'x'));
            b.page->setFirmwareFile(file);
            b.page->findChild<QCheckBox*>(QStringLiteral("checkBox_verify"))->setChecked(false);
            // The page always starts in automatic mode, whatever it was left in.
            b.chooseMode(1);
        }
        QCOMPARE(QSettings().value(QStringLiteral("FIRMWARE_LAST_FILE")).toString(), file);
        QCOMPARE(QSettings().value(QStringLiteral("FIRMWARE_VERIFY")).toBool(), false);
        Fixture again;
        QCOMPARE(again.page->firmwareFile(), file);
        QVERIFY(!again.page->findChild<QCheckBox*>(QStringLiteral("checkBox_verify"))->isChecked());
        // Manual mode was chosen before the page closed, yet the new page starts in automatic
        // mode.
        QCOMPARE(again.page->updateMode(), 0);
        // Cleared again so that later tests do not inherit the saved file and verify flag.
        QSettings().clear();
    }

    void helpDialog()
    {
        Fixture b;
        QTest::mouseClick(b.button("btn_help"), Qt::LeftButton);
        // The help dialog is a child of the page, so the page itself can find it.
        auto* dialog = b.page->findChild<QDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Firmware Update Help"));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        dialog->hide();
        // F1, as the page's shortcut for its help.
        b.page->show();
        // The window has to be active, otherwise the F1 shortcut is not delivered.
        QVERIFY(QTest::qWaitForWindowActive(b.page));
        QTest::keyClick(b.page, Qt::Key_F1);
        // F1 shows the same dialog again and never creates a second one.
        QCOMPARE(b.page->findChildren<QDialog*>().size(), 1);
        QVERIFY(dialog->isVisible());
    }

    // Messages as a flashing program's output brings them: "a|" appended, "n|" on a line of its own, "c|" clears
    // first. The escape character, "[" and a letter: "s" saves the position, "u" deletes back to it.
    void statusEscapes_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines") << QStringList{"n|one", "n|two"} << "one\ntwo\n";
        QTest::newRow("pieces join up") << QStringList{"a|one", "a|two"} << "onetwo";
        QTest::newRow("an empty message breaks the line") << QStringList{"a|one", "n|", "a|two"} << "one\ntwo";
        // One word character follows the bracket: "[2c" loses only "[2".
        QTest::newRow("other letters are only removed") << QStringList{"a|a" + Esc + "[Kb" + Esc + "[2c"} << "abc";
        // The save marks position 9, after "Download ". "10%" and " 20%" are then appended, and
        // the restore cuts back to position 9 before "30%" is added.
        QTest::newRow("restore replaces what came since the save")
            << QStringList{"a|Download ", "a|" + Esc + "[s", "a|10%", "a| 20%", "a|" + Esc + "[u30%"} << "Download 30%";
        QTest::newRow("restore again from the same save")
            << QStringList{"a|Download ", "a|" + Esc + "[s10%", "a|" + Esc + "[u20%", "a|" + Esc + "[u30%"}
            << "Download 30%";
        QTest::newRow("text before and after the sequence")
            << QStringList{"a|start ", "a|before" + Esc + "[safter", "a| more", "a|new" + Esc + "[u end"}
            << "start new end";
        // In the fourth message the save acts at position 4 and the restore is only stripped, so X
        // is appended ("abcdX"); the last message cuts back to 4 and adds Y.
        QTest::newRow("only the first sequence of a message acts")
            << QStringList{"a|ab", "a|" + Esc + "[s", "a|cd", "a|" + Esc + "[s" + Esc + "[uX", "a|" + Esc + "[uY"}
            << "abcdY";
        QTest::newRow("restore with nothing saved") << QStringList{"a|x", "a|" + Esc + "[uy"} << "xy";
        // The clear drops the save made at 10, so the last restore has nothing to go back to and X
        // is simply appended.
        QTest::newRow("a clear forgets the saved position")
            << QStringList{"a|0123456789", "a|" + Esc + "[s", "a|abc", "c|", "a|abcdefghijklmnop", "a|" + Esc + "[uX"}
            << "abcdefghijklmnopX";
        QTest::newRow("a save after the clear counts")
            << QStringList{"a|0123456789", "a|" + Esc + "[s", "c|", "a|abc", "a|" + Esc + "[s",
                           "a|def",        "a|" + Esc + "[uX"}
            << "abcX";
    }
    void statusEscapes()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, shown);
        Fixture b;
        // Begins with a cleared view, with both flags set as for a clear.
        b.page->setStatusMessage(QString(), QString(), true, true);
        for (const QString& m : messages) {
            const QString kind = m.left(2);
            const QString text = m.mid(2);
            // "c|" messages go in with the "default" level and both flags set; the others use
            // "command-output", and only "a|" messages carry the last flag, the one that appends.
            if (kind == QLatin1String("c|"))
                b.page->setStatusMessage(text, QStringLiteral("default"), true, true);
            else
                b.page->setStatusMessage(text, QStringLiteral("command-output"), false, kind == QLatin1String("a|"));
        }
        QCOMPARE(b.statusText(), shown);
        // No escape character may be left in the view, whether its sequence acted or was only
        // stripped.
        QVERIFY(!b.statusText().contains(Esc));
    }
};

KELMO_TEST_GUI_MAIN(TestFirmwareUpdateWidget)
#include "tst_firmwareupdatewidget.moc"
