// The telemetry page against simulated ESCs over pseudo-terminals: its form, settings and texts, the checks
// before every user action, telemetry on and off with the rows it brings, arming and running at a duty or an
// RPM with the commands in their order on the wire, refused commands, the FF-1 check and the RPM range.
#include "telemetryfixture.h"

#include "datagrapherwidget.h"
#include "dravik.h"
#include "dravikseriallink.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "linechartplot.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>
#include <qwt_plot_curve.h>

using namespace telemetryfixture;

namespace {

// Wraps a body in the rich-text frame the page's tool tips carry, so an expected tip compares as
// the whole string.
QString html(const QString& body)
{
    return QStringLiteral("<html><head/><body><p>") + body + QStringLiteral("</p></body></html>");
}

} // namespace

// Each test builds its own Fixture with the page; init empties the recorded log lines and the
// stored settings so neither carries over between tests.
class TestTelemetryWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form();
    void formSpinBoxes_data();
    void formSpinBoxes();
    void settings();
    void textsFollowActions();
    void languageChange();
    void ctrlSpaceTriggersRun();

    void connectionChecks_data();
    void connectionChecks();
    void telemetryOnAndOff();
    void rowsReachDataSet();
    void armAndRunAtDutyAndRpm();
    void refusedCommands_data();
    void refusedCommands();
    void ff1Check();
    void rpmRange_data();
    void rpmRange();
    void stopBeforeDisconnect();
};

void TestTelemetryWidget::initTestCase()
{
    prepareApplication();
}

void TestTelemetryWidget::init()
{
    clearLog();
    // Settings cleared so the spin boxes start at their form defaults unless a test stores values
    // first.
    QSettings().clear();
}

void TestTelemetryWidget::form()
{
    Fixture b;
    TelemetryWidget* p = b.page;
    QCOMPARE(p->objectName(), QStringLiteral("TelemetryWidget"));
    QCOMPARE(p->windowTitle(), QStringLiteral("Telemetry"));

    // What each of the four actions must show: text, tool tip, and shortcut, which only Run has.
    const struct {
        const char* name;
        const char* text;
        QString tip;
        QKeySequence shortcut;
    } actions[] = {
        {"actionArm", "Arm", html(QStringLiteral("Toggle armed state of the current ESC (armed/disarmed).")), {}},
        {"actionRun", "Run",
         html(QStringLiteral("Toggle running the ESC at the specified Duty or RPM (must be Armed first).<br/>You may "
                             "use the CTRL-Space key combination to trigger run/stop actions.")),
         QKeySequence(QStringLiteral("Ctrl+Space"))},
        {"actionLogging",
         "Start Logging",
         html(QStringLiteral("Toggle (start/stop) logging of telemetry data to a new file in the specified folder.")),
         {}},
        {"actionTelemetry", "Start Telemetry", html(QStringLiteral("Toggle (start/stop) telemetry data flow.")), {}},
    };
    // Every action belongs to the page, is checkable and has an icon.
    for (const auto& a : actions) {
        QAction* act = b.action(a.name);
        QVERIFY2(act, a.name);
        QCOMPARE(act->parent(), p);
        QVERIFY(act->isCheckable());
        QCOMPARE(act->text(), QString::fromLatin1(a.text));
        QCOMPARE(act->toolTip(), a.tip);
        QCOMPARE(act->shortcut(), a.shortcut);
        QVERIFY(!act->icon().isNull());
    }
    // Different images for the two states.
    const QIcon run = b.action("actionRun")->icon();
    // Run's icon must differ between its off and on states, and so must Arm's.
    QVERIFY(run.pixmap(18, QIcon::Normal, QIcon::Off).toImage() != run.pixmap(18, QIcon::Normal, QIcon::On).toImage());
    const QIcon arm = b.action("actionArm")->icon();
    QVERIFY(arm.pixmap(18, QIcon::Normal, QIcon::Off).toImage() != arm.pixmap(18, QIcon::Normal, QIcon::On).toImage());
    // For Arm the Active pixmap of the on state must be the same image as the Normal one.
    QVERIFY(arm.pixmap(18, QIcon::Active, QIcon::On).toImage() == arm.pixmap(18, QIcon::Normal, QIcon::On).toImage());

    // Each button runs its action; only Run starts disabled, until the ESC is armed.
    const struct {
        const char* button;
        const char* action;
        const char* text;
    } buttons[] = {{"btn_telem", "actionTelemetry", "Start &Telemetry"},
                   {"btn_arm", "actionArm", "&Arm"},
                   {"btn_run", "actionRun", "&Run"},
                   {"btn_log", "actionLogging", "Start &Logging"}};
    // Each button takes its action as default action, which is how a click runs it; the button
    // texts carry & mnemonics the actions' texts lack.
    for (const auto& bt : buttons) {
        QToolButton* btn = b.button(bt.button);
        QVERIFY2(btn, bt.button);
        QCOMPARE(btn->defaultAction(), b.action(bt.action));
        QCOMPARE(btn->text(), QString::fromLatin1(bt.text));
        QCOMPARE(btn->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(btn->isCheckable());
    }
    // Run starts disabled; arming enables it, as textsFollowActions shows.
    QVERIFY(!b.action("actionRun")->isEnabled());
    QVERIFY(b.action("actionArm")->isEnabled());
    // Arm's icon is narrower than Run's.
    QCOMPARE(b.button("btn_arm")->iconSize(), QSize(16, 18));
    QCOMPARE(b.button("btn_run")->iconSize(), QSize(18, 18));

    QCOMPARE(p->findChild<QGroupBox*>(QStringLiteral("groupBox_3"))->title(), QStringLiteral("Telemetry Controls"));
    QCOMPARE(p->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("Run Controls"));
    auto* logBox = p->findChild<QGroupBox*>(QStringLiteral("groupBox_2"));
    QCOMPARE(logBox->title(), QStringLiteral("Logging"));
    QCOMPARE(logBox->maximumWidth(), 780);
    QCOMPARE(p->findChild<QLabel*>(QStringLiteral("label_telemFreq"))->text(), QStringLiteral("Freq.:"));

    // The duty radio button is the checked one of the exclusive group.
    auto* group = p->findChild<QButtonGroup*>(QStringLiteral("runType"));
    QVERIFY(group);
    // Duty and RPM form an exclusive group of two with duty checked; the duty button itself has no
    // text.
    QVERIFY(group->exclusive());
    QCOMPARE(group->buttons().size(), 2);
    QCOMPARE(group->checkedButton(), b.radio("radio_runDuty"));
    QVERIFY(!b.radio("radio_runRpm")->isChecked());
    QVERIFY(b.radio("radio_runDuty")->text().isEmpty());

    // The grapher fills the frame; the folder selector sits in its layout with its defaults.
    auto* frame = p->findChild<QFrame*>(QStringLiteral("frame_telemValues"));
    // The grapher sits first in the frame's layout, which has zero margins.
    QVERIFY(frame->layout());
    QCOMPARE(frame->layout()->indexOf(b.grapher()), 0);
    QCOMPARE(frame->layout()->contentsMargins(), QMargins());
    auto* folderLayout = p->findChild<QLayout*>(QStringLiteral("layout_folderSelector"));
    QVERIFY(folderLayout);
    QCOMPARE(folderLayout->indexOf(b.folderSelector()), 0);
    // The folder selector stores its folder under LOGGING_FOLDER and is labelled Log Folder:.
    QCOMPARE(b.folderSelector()->getSettingsKey(), QStringLiteral("LOGGING_FOLDER"));
    QCOMPARE(b.folderSelector()->getLabelText(), QStringLiteral("Log Folder:"));
}

void TestTelemetryWidget::formSpinBoxes_data()
{
    // Each row names a spin box and its range, step, default, suffix and tool tip.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("tip");

    // Rate: 1 to 1000 Hz in steps of 1, starting at 10.
    QTest::newRow("rate") << "telemFreq" << 1 << 1000 << 1 << 10 << " Hz"
                          << html(QStringLiteral(
                                 "Set the telemetry refresh frequency in Hz (times per second).</p><p>If "
                                 "telemetry is already started, press Enter to send the new value to "
                                 "the ESC."));
    // Duty: 1 to 100 percent in steps of 1, starting at 10.
    QTest::newRow("duty") << "runDuty" << 1 << 100 << 1 << 10 << "% Duty"
                          << html(QStringLiteral(
                                 "Set the desired percent of duty cycle at which to run the motor (0% is stopped, 50% "
                                 "is half power, 100% is full power).</p><p>If motor is already running, press Enter "
                                 "to send the new value to the ESC."));
    // RPM: 100 to 20000 in steps of 50, starting at 1000.
    QTest::newRow("rpm")
        << "runRpm" << 100 << 20000 << 50 << 1000 << " RPM"
        << html(QStringLiteral("Set the desired rotations per minute at which to run the motor. RPM range is from 100 "
                               "to 20,000 on Dravik version 3, and up to 10,000 on version 2.</p><p>NOTE: running at a "
                               "particular RPM requires that the FF1 and FF2 Terms are configured on the "
                               "ESC.</p><p>If motor is already running, press Enter to send the new value to the "
                               "ESC."));
}

void TestTelemetryWidget::formSpinBoxes()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(int, value);
    QFETCH(QString, suffix);
    QFETCH(QString, tip);

    Fixture b;
    QSpinBox* s = b.spin(name.toLatin1().constData());
    QVERIFY(s);
    QCOMPARE(s->minimum(), minimum);
    QCOMPARE(s->maximum(), maximum);
    QCOMPARE(s->singleStep(), step);
    QCOMPARE(s->value(), value);
    QCOMPARE(s->suffix(), suffix);
    QCOMPARE(s->toolTip(), tip);
    // Right alignment is tested as a flag, since other alignment bits may be set too.
    QVERIFY(s->alignment() & Qt::AlignRight);

    // Keyboard tracking off: typed digits are reported when editing ends, each arrow step at once.
    b.page->show();
    // Shown and exposed so the key clicks reach a visible widget.
    QVERIFY(QTest::qWaitForWindowExposed(b.page));
    QSignalSpy changed(s, QOverload<int>::of(&QSpinBox::valueChanged));
    s->setFocus();
    // Selecting all makes the typed digits replace the value: the rate row types 2, the RPM row
    // 101.
    s->selectAll();
    QTest::keyClicks(s, QString::number(minimum + 1));
    QCOMPARE(changed.count(), 0);
    QTest::keyClick(s, Qt::Key_Enter);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toInt(), minimum + 1);
    // The step is added: in the RPM row 101 becomes 151.
    QTest::keyClick(s, Qt::Key_Up);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toInt(), minimum + 1 + step);
}

void TestTelemetryWidget::settings()
{
    {
        // Values stored before the page exists, in a scope of their own so this QSettings object
        // is gone before the fixture reads them.
        QSettings s;
        s.setValue(QStringLiteral("TELEMETRY_FREQ"), 250);
        s.setValue(QStringLiteral("TELEMETRY_RPM"), 50000); // beyond the control's range
        s.setValue(QStringLiteral("TELEMETRY_DUTY"), 35);
    }
    {
        Fixture b;
        QCOMPARE(b.spin("telemFreq")->value(), 250);
        // The stored 50000 is clamped to the RPM maximum of 20000.
        QCOMPARE(b.spin("runRpm")->value(), 20000);
        QCOMPARE(b.spin("runDuty")->value(), 35);
        // New values set through the spin boxes must be stored by the time the fixture is
        // destroyed at the end of this block.
        b.spin("telemFreq")->setValue(400);
        b.spin("runRpm")->setValue(1500);
        b.spin("runDuty")->setValue(5);
    }
    QSettings s;
    // Read back with a fresh QSettings after the page is gone.
    QCOMPARE(s.value(QStringLiteral("TELEMETRY_FREQ")).toInt(), 400);
    QCOMPARE(s.value(QStringLiteral("TELEMETRY_RPM")).toInt(), 1500);
    QCOMPARE(s.value(QStringLiteral("TELEMETRY_DUTY")).toInt(), 5);
}

void TestTelemetryWidget::textsFollowActions()
{
    // The checked states as acknowledgements and restores set them.
    Fixture b;
    QAction* telem = b.action("actionTelemetry");
    QAction* arm = b.action("actionArm");
    QAction* run = b.action("actionRun");
    QAction* log = b.action("actionLogging");

    // Setting the checked state directly runs no checks and sends nothing; only the texts and
    // enabled states follow.
    telem->setChecked(true);
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Stop &Telemetry"));
    log->setChecked(true);
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Stop &Logging"));

    // Arming renames the action and its button and enables Run, whose text stays Run.
    arm->setChecked(true);
    QCOMPARE(arm->text(), QStringLiteral("Disarm"));
    QCOMPARE(b.button("btn_arm")->text(), QStringLiteral("&Disarm"));
    QVERIFY(run->isEnabled());
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Run"));

    // Running swaps Run's button text to Stop and disables Arm, so the motor cannot be disarmed
    // while it runs.
    run->setChecked(true);
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Stop"));
    QVERIFY(!arm->isEnabled());
    // Disabling the arm action made its button take the action's text again; the button keeps its own.
    QCOMPARE(b.button("btn_arm")->text(), QStringLiteral("&Disarm"));

    run->setChecked(false);
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Run"));
    // Stopping gives Arm back.
    QVERIFY(arm->isEnabled());

    // Disabled by hand, to see that disarming enables the RPM choice again.
    b.radio("radio_runRpm")->setEnabled(false);
    arm->setChecked(false);
    QCOMPARE(arm->text(), QStringLiteral("Arm"));
    QCOMPARE(b.button("btn_arm")->text(), QStringLiteral("&Arm"));
    // Disarming disables Run once more.
    QVERIFY(!run->isEnabled());
    QVERIFY(b.radio("radio_runRpm")->isEnabled());

    // Both toggles back off return their buttons to the start texts.
    telem->setChecked(false);
    log->setChecked(false);
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Start &Telemetry"));
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Start &Logging"));
}

void TestTelemetryWidget::languageChange()
{
    Fixture b;
    // Everything checked, so the translated texts must be the stop and disarm ones, not the start
    // ones the form was made with.
    for (const char* name : {"actionTelemetry", "actionArm", "actionLogging"})
        b.action(name)->setChecked(true);
    b.action("actionRun")->setChecked(true);

    QTranslator german;
    // The German catalogue must load; a failure prints its path.
    QVERIFY2(german.load(QStringLiteral(KELMO_GERMAN_QM)), KELMO_GERMAN_QM);
    // Installing a translator sends a language change to the widgets; QTRY waits until the page
    // has retranslated.
    QCoreApplication::installTranslator(&german);
    QTRY_COMPARE(b.page->windowTitle(), QStringLiteral("Telemetrie"));
    // Every text of the form, and the texts of the actions' states, not the form's "start" texts.
    QCOMPARE(b.page->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("Laufsteuerung"));
    // The RPM suffix is translated too.
    QCOMPARE(b.spin("runRpm")->suffix(), QStringLiteral(" U/min"));
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("&Telemetrie stoppen"));
    // The button keeps its mnemonic while the action's own text has none.
    QCOMPARE(b.button("btn_arm")->text(), QStringLiteral("&Entschärfen"));
    QCOMPARE(b.action("actionArm")->text(), QStringLiteral("Entschärfen"));
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Stoppen"));
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Protoko&llierung stoppen"));

    // Removing the translator brings English back, still with the checked states' texts.
    QCoreApplication::removeTranslator(&german);
    QTRY_COMPARE(b.page->windowTitle(), QStringLiteral("Telemetry"));
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Stop &Telemetry"));
    QCOMPARE(b.button("btn_arm")->text(), QStringLiteral("&Disarm"));
    QCOMPARE(b.action("actionArm")->text(), QStringLiteral("Disarm"));
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Stop"));
    QCOMPARE(b.button("btn_log")->text(), QStringLiteral("Stop &Logging"));
    QCOMPARE(b.page->findChild<QGroupBox*>(QStringLiteral("groupBox"))->title(), QStringLiteral("Run Controls"));
}

void TestTelemetryWidget::ctrlSpaceTriggersRun()
{
    Fixture b;
    // No active ESC, so the run slot refuses and nothing is sent.
    EscManager::instance()->setActiveEsc(nullptr);
    b.action("actionArm")->setChecked(true); // Run is enabled only while armed
    b.page->show();
    // The shortcut needs the page to be the active window before the key arrives.
    QApplication::setActiveWindow(b.page);
    QVERIFY(QTest::qWaitForWindowActive(b.page));
    QSignalSpy triggered(b.action("actionRun"), &QAction::triggered);
    // Ctrl+Space sent to the page must trigger the Run action exactly once.
    QTest::keyClick(b.page, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    // The same slot as a click: with no ESC it refuses and the action keeps its state.
    QCOMPARE(lineCount(QStringLiteral("No ESC selected!")), 1);
    QVERIFY(!b.action("actionRun")->isChecked());
}

void TestTelemetryWidget::connectionChecks_data()
{
    // Each row names a way the ESC is not usable and the error every refused action must log.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("no ESC") << "none"
                            << "No ESC selected!";
    QTest::newRow("not connected") << "unlinked"
                                   << "ESC disconnected!";
    QTest::newRow("connected, not ready") << "silent"
                                          << "ESC communication error!";
}

void TestTelemetryWidget::connectionChecks()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);

    Fixture b;
    EscManager* mgr = EscManager::instance();
    SimulatedEsc* sim = nullptr;
    if (situation == QLatin1String("none")) {
        mgr->setActiveEsc(nullptr);
    } else if (situation == QLatin1String("unlinked")) {
        // An ESC added with no link: it exists but is not connected.
        Dravik* esc = mgr->addEsc();
        b.escs.append(esc);
        mgr->setActiveEsc(esc);
    } else {
        // A silent simulator accepts the connection but never answers, so the ESC connects without
        // becoming ready.
        sim = &b.addSim([](SimulatedEsc& s) { s.setSilent(true); });
        QVERIFY(sim->start());
        auto* link = new DravikSerialLink;
        link->setPortName(sim->portName());
        QVERIFY(mgr->connectEscLink(link, 0));
        // The ESC made for the new link is the last in the manager's list.
        Dravik* esc = mgr->escList().last();
        b.escs.append(esc);
        mgr->setActiveEsc(esc);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isConnected(), 10000);
        // Connected but not ready, the case the third message covers.
        QVERIFY(!esc->isCommReady());
    }

    // Every user action checks first; none changes its action, none sends anything.
    const int framesBefore = sim ? frameCount(*sim) : 0;
    b.action("actionArm")->setChecked(true); // so Run is enabled and reaches its check
    // Cleared after the setup so only the check messages are counted below.
    clearLog();
    for (const char* name : {"actionTelemetry", "actionArm", "actionRun", "actionLogging"}) {
        QAction* a = b.action(name);
        const bool before = a->isChecked();
        // Triggering a checkable action flips its state before the page's slot runs; finding the
        // state unchanged means the page put it back.
        a->trigger();
        QCOMPARE(a->isChecked(), before);
    }
    // Stop and disarm are checked too.
    b.action("actionRun")->setChecked(true);
    b.action("actionRun")->trigger();
    QVERIFY(b.action("actionRun")->isChecked());
    // Four refused triggers and the refused stop make five lines, each the row's message at error
    // level, and nothing else.
    QCOMPARE(lineCount(message), 5);
    QCOMPARE(lines().size(), 5);
    for (const LogLine& l : lines())
        QCOMPARE(l.level, QStringLiteral("error"));
    // A refused telemetry start creates no data set, not even an offline one.
    QVERIFY(b.grapher()->dataSetId(QStringLiteral("offline")) < 0);
    // Commands are counted from before the triggers, so anything sent while connecting does not
    // count; nothing reached the silent simulator.
    if (sim)
        QCOMPARE(pageCommands(*sim, framesBefore), QStringList());
}

void TestTelemetryWidget::telemetryOnAndOff()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // The grapher names each ESC's data set esc_ followed by its id.
    const QString ds = QStringLiteral("esc_%1").arg(esc->getId());
    const int from = frameCount(sim);

    // On at once, before any acknowledgement: the 15 value requests, then the rate.
    QVERIFY(b.telemetryOn(25));
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Stop &Telemetry"));
    // Compared from the mark, so only the page's commands after connecting count.
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, from), telemetryOnCommands(25), 10000);
    QVERIFY(b.grapher()->dataSetId(ds) >= 0);
    // Index 0 of the value names has no curve; names 1 to 15 each get one.
    for (int i = 1; i <= 15; ++i)
        QVERIFY2(b.grapher()->hasCurve(ds, TelemetryValueNames.at(i)), qPrintable(TelemetryValueNames.at(i)));
    // The simulator takes up the rate once the command arrives.
    QTRY_COMPARE_WITH_TIMEOUT(sim.telemetryRate(), 25.0f, 5000);

    // A new rate while on is sent at once.
    int mark = frameCount(sim);
    b.spin("telemFreq")->setValue(40);
    // Only the rate command, 12, with the new value.
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), QStringList{QStringLiteral("12:40")}, 5000);

    // Off: the rate 0 alone.
    mark = frameCount(sim);
    QVERIFY(b.telemetryOff());
    QCOMPARE(b.button("btn_telem")->text(), QStringLiteral("Start &Telemetry"));
    // Turning off sends the same command with rate 0 and no value requests.
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), QStringList{QStringLiteral("12:0")}, 5000);
    // The acknowledged rate leaves the action as the user set it.
    QTRY_COMPARE_WITH_TIMEOUT(sim.telemetryRate(), 0.0f, 5000);
    // A short wait lets any late acknowledgement arrive before the action is looked at.
    QTest::qWait(100);
    QVERIFY(!b.action("actionTelemetry")->isChecked());
    // A rate changed while off is not sent.
    mark = frameCount(sim);
    // The comparison after the next start, made from this mark, would show an extra frame had 50
    // been sent.
    b.spin("telemFreq")->setValue(50);

    // On again: the requests and the rate once more, but no second data set and no second curve.
    const int dsId = b.grapher()->dataSetId(ds);
    QVERIFY(b.telemetryOn(30));
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), telemetryOnCommands(30), 10000);
    QCOMPARE(b.grapher()->dataSetId(ds), dsId);
    QCOMPARE(b.grapher()->findChildren<LinechartPlot*>().size(), 1);
    // The selectors are found by their selector_ prefix: 15, one per value.
    QCOMPARE(b.grapher()->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^selector_"))).size(), 15);
}

void TestTelemetryWidget::rowsReachDataSet()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // Each signal carries the ESC id and one row for the log.
    QSignalSpy rows(b.page, &TelemetryWidget::logDataReady);
    QVERIFY(b.telemetryOn(100));
    // At 100 Hz ten rows come quickly; the timeout covers a slow start.
    QTRY_VERIFY_WITH_TIMEOUT(rows.count() >= 10, 10000);

    // The log row: the local time, then every value of the row as a 32-bit float.
    const QList<QVariant> first = rows.first();
    QCOMPARE(first.at(0).toInt(), esc->getId());
    const QVariantList row = first.at(1).toList();
    // The time and the 15 values.
    QCOMPARE(row.size(), 16);
    // Local date and time to the millisecond, the milliseconds after a third colon rather than a
    // dot.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}$"))
                .match(row.at(0).toString())
                .hasMatch());
    for (int i = 1; i < row.size(); ++i)
        QCOMPARE(row.at(i).userType(), int(QMetaType::Float));
    QCOMPARE(row.at(2).toFloat(), 16.0f); // the battery's volts
    QCOMPARE(row.at(10).toFloat(), 0.0f); // disarmed

    // The same rows reach the ESC's data set, each value to its curve.
    QwtPlotCurve* batt = b.curve(esc->getId(), QStringLiteral("Batt. Volts"));
    QVERIFY(batt);
    QVERIFY(batt->dataSize() > 0);
    // Value labels are named value_ followed by the curve name and the data set id: with data set
    // 0 this is value_Batt. Volts0.
    const QString key = QStringLiteral("Batt. Volts") +
                        QString::number(b.grapher()->dataSetId(QStringLiteral("esc_%1").arg(esc->getId())));
    // The rows are refreshed on the grapher's values timer, not per sample; it runs while the grapher is shown.
    b.grapher()->setActive(true);
    // Two decimals, so the simulator's 16 volts read 16.00.
    QTRY_COMPARE(b.grapher()->findChild<QLabel*>(QStringLiteral("value_") + key)->text(), QStringLiteral("16.00"));

    // Rows that arrive once the user turned telemetry off are dropped, even those already on their way.
    QVERIFY(b.telemetryOff());
    // Counts taken right after the off, then a 300 ms wait: neither the log rows nor the curve may
    // grow.
    const int seen = rows.count();
    const size_t graphed = batt->dataSize();
    QTest::qWait(300);
    QCOMPARE(rows.count(), seen);
    QCOMPARE(batt->dataSize(), graphed);
}

void TestTelemetryWidget::armAndRunAtDutyAndRpm()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    int mark = frameCount(sim);

    // Arm: checked only by the acknowledgement.
    b.action("actionArm")->trigger();
    // Right after the trigger the action is still unchecked; only the ESC's acknowledgement checks
    // it.
    QVERIFY(!b.action("actionArm")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(b.action("actionArm")->isChecked(), 10000);
    // The arm command, 1, is all the page sent.
    QCOMPARE(pageCommands(sim, mark), QStringList{QStringLiteral("1")});
    QVERIFY(b.action("actionRun")->isEnabled());
    // The simulator reports motor state 1 once armed; below it is 3 running at a duty, 4 at an RPM
    // and 0 disarmed.
    QCOMPARE(sim.motorState(), 1);

    // At a duty: the start, then the set-point.
    mark = frameCount(sim);
    QVERIFY(b.runAtDuty(50));
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), (QStringList{QStringLiteral("9"), QStringLiteral("5:50")}),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 3, 5000);
    // While running at a duty the RPM choice and Arm are locked; the duty choice stays enabled.
    QVERIFY(!b.radio("radio_runRpm")->isEnabled());
    QVERIFY(b.radio("radio_runDuty")->isEnabled());
    QVERIFY(!b.action("actionArm")->isEnabled());
    QCOMPARE(b.button("btn_run")->text(), QStringLiteral("&Stop"));
    QVERIFY(esc->isRunning());

    // A duty changed while running is sent; an RPM is not, it is not the mode in force.
    mark = frameCount(sim);
    b.spin("runDuty")->setValue(30);
    b.spin("runRpm")->setValue(2500);
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), QStringList{QStringLiteral("5:30")}, 5000);
    // A pause so a late RPM frame would show up; still only the duty change.
    QTest::qWait(100);
    QCOMPARE(pageCommands(sim, mark), QStringList{QStringLiteral("5:30")});

    mark = frameCount(sim);
    QVERIFY(b.stop());
    // Stop is command 11 alone.
    QCOMPARE(pageCommands(sim, mark), QStringList{QStringLiteral("11")});
    // Stopping frees the RPM choice and Arm again, and the motor is back to armed.
    QVERIFY(b.radio("radio_runRpm")->isEnabled());
    QVERIFY(b.action("actionArm")->isEnabled());
    QCOMPARE(sim.motorState(), 1);

    // At an RPM (FF1TERM not read yet passes): the start, then the set-point.
    mark = frameCount(sim);
    QVERIFY(b.runAtRpm(3000));
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), (QStringList{QStringLiteral("9"), QStringLiteral("7:3000")}),
                              5000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 4, 5000);
    // Running at an RPM locks the duty choice in turn.
    QVERIFY(!b.radio("radio_runDuty")->isEnabled());
    mark = frameCount(sim);
    b.spin("runRpm")->setValue(3500);
    b.spin("runDuty")->setValue(20);
    // Now the RPM change is sent and the duty change is not.
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), QStringList{QStringLiteral("7:3500")}, 5000);

    mark = frameCount(sim);
    QVERIFY(b.stop());
    b.action("actionArm")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!b.action("actionArm")->isChecked(), 10000);
    // Stop and then disarm, command 4, in that order.
    QCOMPARE(pageCommands(sim, mark), (QStringList{QStringLiteral("11"), QStringLiteral("4")}));
    QVERIFY(!b.action("actionRun")->isEnabled());
    // Disarming takes the motor to state 0 and disables Run.
    QCOMPARE(sim.motorState(), 0);
    QVERIFY(linesAt(QStringLiteral("error")).isEmpty());
    QVERIFY(linesAt(QStringLiteral("warning")).isEmpty());
}

void TestTelemetryWidget::refusedCommands_data()
{
    // Each row names the command the simulator refuses, the step that provokes it, the message and
    // level expected with their count, and the states the actions must end in.
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("telemetry");

    // A refused arm, disarm, start or stop logs nothing; the action keeps its state.
    QTest::newRow("arm") << 1 << "arm" << QString() << QString() << 0 << false << false << false;
    QTest::newRow("disarm") << 4 << "disarm" << QString() << QString() << 0 << true << false << false;
    QTest::newRow("start") << 9 << "duty" << QString() << QString() << 0 << true << false << false;
    QTest::newRow("stop") << 11 << "stop" << QString() << QString() << 0 << true << true << false;
    // A refused set-point is logged as an error once, yet Run stays checked.
    QTest::newRow("duty") << 5 << "duty"
                          << "Error trying to set % Duty."
                          << "error" << 1 << true << true << false;
    QTest::newRow("rpm") << 7 << "rpm"
                         << "Error trying to set RPM."
                         << "error" << 1 << true << true << false;
    // Each of the 15 value requests is refused and warned about, while the rate is accepted and
    // telemetry ends up on.
    QTest::newRow("value request") << 14 << "telemetry"
                                   << "Request for a telemetry value was rejected."
                                   << "warning" << 15 << false << false << true;
    // A refused rate leaves telemetry off with no message.
    QTest::newRow("rate") << 12 << "telemetry" << QString() << QString() << 0 << false << false << false;
}

void TestTelemetryWidget::refusedCommands()
{
    QFETCH(int, refused);
    QFETCH(QString, step);
    QFETCH(QString, message);
    QFETCH(QString, level);
    QFETCH(int, messages);
    QFETCH(bool, armed);
    QFETCH(bool, running);
    QFETCH(bool, telemetry);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // Every step but arming and telemetry needs an armed ESC first.
    if (step != QLatin1String("arm") && step != QLatin1String("telemetry"))
        QVERIFY(b.arm());
    // The stop row needs the motor running before the refusal is set.
    if (step == QLatin1String("stop"))
        QVERIFY(b.runAtDuty(20));
    clearLog();
    // The refusal applies only from here on, so the setup above goes through.
    sim.setNackedCommands({refused});
    const int mark = frameCount(sim);

    if (step == QLatin1String("arm")) {
        b.action("actionArm")->trigger();
    } else if (step == QLatin1String("disarm")) {
        // Disarm is the same trigger, made on an armed ESC.
        b.action("actionArm")->trigger();
    } else if (step == QLatin1String("stop")) {
        b.action("actionRun")->trigger();
    } else if (step == QLatin1String("duty")) {
        // Both the duty row and the refused start go through a duty run.
        b.spin("runDuty")->setValue(20);
        b.action("actionRun")->trigger();
    } else if (step == QLatin1String("rpm")) {
        b.radio("radio_runRpm")->setChecked(true);
        b.spin("runRpm")->setValue(2000);
        b.action("actionRun")->trigger();
    } else {
        b.telemetryOn(10);
    }
    // Every command the step sends gets its answer before the page is looked at.
    const int expected = step == QLatin1String("telemetry")                                ? 16
                         : (step == QLatin1String("duty") || step == QLatin1String("rpm")) ? 2
                                                                                           : 1;
    // 15 value requests plus the rate make 16; a duty or RPM run sends a start and a set-point,
    // which counts the refused-start row as 2 as well.
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark).size(), expected, 10000);
    if (messages > 0)
        QTRY_COMPARE_WITH_TIMEOUT(lineCount(message), messages, 10000);
    // Extra time for effects that follow an answer, such as a checked state being restored.
    QTest::qWait(300);

    QCOMPARE(b.action("actionArm")->isChecked(), armed);
    QCOMPARE(b.action("actionRun")->isChecked(), running);
    QCOMPARE(b.action("actionTelemetry")->isChecked(), telemetry);
    QCOMPARE(lines().size(), messages);
    for (const LogLine& l : lines())
        QCOMPARE(l.level, level);
    // A refused start frees the run type again.
    if (refused == 9) {
        QVERIFY(b.radio("radio_runRpm")->isEnabled());
        QVERIFY(b.action("actionArm")->isEnabled());
    }
}

void TestTelemetryWidget::ff1Check()
{
    Fixture b;
    // The simulator holds an FF1TERM of 0.
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("FF1TERM"), 0.0f); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QSignalSpy loaded(EscManager::instance(), &EscManager::escParamsLoaded);
    // The parameter list is read so the ESC object holds the zero term the page checks.
    esc->requestParamsList();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(esc->getParamValue(QStringLiteral("FF1TERM")), 0.0f);
    QVERIFY(b.arm());

    const QString ff1 = QStringLiteral("Running at a set RPM requires a valid FF-1 Term (derived from a calibration "
                                       "run). Use Duty % setting instead.");
    int mark = frameCount(sim);
    b.radio("radio_runRpm")->setChecked(true);
    b.action("actionRun")->trigger();
    // The check runs within the trigger: the error is logged before the call returns, and nothing
    // is sent.
    QCOMPARE(lineCount(ff1), 1);
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList{ff1});
    QTest::qWait(200);
    QCOMPARE(pageCommands(sim, mark), QStringList());
    // The refused run did not lock the duty choice.
    QVERIFY(b.radio("radio_runDuty")->isEnabled());

    // With a term the run goes out.
    QVERIFY(esc->setParam(QStringLiteral("FF1TERM"), 2.5e-8f));
    // A non-zero term lets the same run go out with its start and set-point.
    mark = frameCount(sim);
    QVERIFY(b.runAtRpm(2000));
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark), (QStringList{QStringLiteral("9"), QStringLiteral("7:2000")}),
                              5000);

    // A change while running is checked too.
    QVERIFY(esc->setParam(QStringLiteral("FF1TERM"), 0.0f));
    mark = frameCount(sim);
    b.spin("runRpm")->setValue(2500);
    // The changed RPM meets the zero term again: a second copy of the refusal, and no frame.
    QCOMPARE(lineCount(ff1), 2);
    QTest::qWait(200);
    QCOMPARE(pageCommands(sim, mark), QStringList());
}

void TestTelemetryWidget::rpmRange_data()
{
    QTest::addColumn<int>("version"); // 0: not asked, the hardware version stays unknown
    QTest::addColumn<int>("rpm");
    QTest::addColumn<QString>("refusal");

    // Unknown hardware is held to the lower range: 10000 accepted, 10050 refused.
    QTest::newRow("unknown hardware, 10000") << 0 << 10000 << QString();
    QTest::newRow("unknown hardware, 10050")
        << 0 << 10050 << "Cannot run at 10050 RPM: this ESC accepts 101 to 10000 RPM.";
    // Version 2 accepts up to 10000.
    QTest::newRow("version 2, 12000") << 2 << 12000 << "Cannot run at 12000 RPM: this ESC accepts 101 to 10000 RPM.";
    // Version 3 accepts up to 20000.
    QTest::newRow("version 3, 15000") << 3 << 15000 << QString();
    // The lowest accepted RPM is 101, so 100, the spin box's minimum, is refused.
    QTest::newRow("version 3, 100") << 3 << 100 << "Cannot run at 100 RPM: this ESC accepts 101 to 20000 RPM.";
    QTest::newRow("version 2, 150") << 2 << 150 << QString();
}

void TestTelemetryWidget::rpmRange()
{
    QFETCH(int, version);
    QFETCH(int, rpm);
    QFETCH(QString, refusal);

    Fixture b;
    // Only version 2 changes the simulator; the check below shows the default one reports major
    // version 3.
    SimulatedEsc& sim = b.addSim([version](SimulatedEsc& s) {
        if (version == 2)
            s.setVersion(2, 4, 1);
    });
    // The third argument is false in the unknown rows, where the hardware version is never asked.
    Dravik* esc = b.connect(sim, true, version != 0);
    QVERIFY(esc);
    // -1 while the version is unknown.
    QCOMPARE(esc->getHwVerMaj(), version == 0 ? -1 : version);
    QVERIFY(b.arm());

    // A start the ESC object cannot follow with its set-point sends nothing at all.
    int mark = frameCount(sim);
    b.radio("radio_runRpm")->setChecked(true);
    b.spin("runRpm")->setValue(rpm);
    b.action("actionRun")->trigger();
    // An accepted RPM: Run checked after the acknowledgement, start and set-point sent, nothing
    // logged.
    if (refusal.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(b.action("actionRun")->isChecked(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, mark),
                                  (QStringList{QStringLiteral("9"), QStringLiteral("7:%1").arg(rpm)}), 5000);
        QVERIFY(lines().isEmpty());
        return;
    }
    // A refused RPM logs one error line at once.
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList{refusal});
    QTest::qWait(300);
    // Not even the start goes out.
    QCOMPARE(pageCommands(sim, mark), QStringList());
    QVERIFY(!b.action("actionRun")->isChecked());

    // Changed to the same value while running at an RPM: the same line instead of nothing.
    b.spin("runRpm")->setValue(2000);
    // A valid run first, at 2000.
    QVERIFY(b.runAtRpm(2000));
    clearLog();
    mark = frameCount(sim);
    // Changing to the refused value while running logs the same line and sends nothing.
    b.spin("runRpm")->setValue(rpm);
    QCOMPARE(linesAt(QStringLiteral("error")), QStringList{refusal});
    QTest::qWait(200);
    QCOMPARE(pageCommands(sim, mark), QStringList());
}

void TestTelemetryWidget::stopBeforeDisconnect()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(b.arm());
    QVERIFY(b.runAtDuty(40));
    // Waits for the simulator's running state so the disconnect meets a running motor.
    QTRY_COMPARE_WITH_TIMEOUT(sim.motorState(), 3, 5000);
    const int mark = frameCount(sim);
    QVERIFY(EscManager::instance()->disconnectEsc(esc));
    // The page's stop goes out first; the ESC object may add its own if its wait ran out on a loaded machine.
    const QStringList sent = pageCommands(sim, mark);
    // At least one frame went out.
    QVERIFY(!sent.isEmpty());
    // Every frame sent is a stop.
    QVERIFY2(sent.count(QStringLiteral("11")) == sent.size(), qPrintable(sent.join(QLatin1Char(' '))));
    // The motor ends armed, not running.
    QCOMPARE(sim.motorState(), 1);
}

KELMO_TEST_GUI_MAIN(TestTelemetryWidget)
#include "tst_telemetrywidget.moc"
