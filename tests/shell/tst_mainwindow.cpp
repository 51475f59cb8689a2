// The main window's life cycle: first run, the one-time copy of the older settings, the stored page, closing
// while minimised, the singleton during construction, the active-ESC line, the style sheet shortcut, the context
// menus, and the program's close with motors running.

#include "escrig.h"
#include "testsupport.h"

#include "calibrationwidget.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "mainwindow.h"
#include "serialconsolewidget.h"
#include "simframecodec.h"
#include "simulatedesc.h"
#include "telemetrywidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace {

QSettings oldSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanto"),
                     QStringLiteral("Orvanto Dravik GUI"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Calls MainWindow::instance() from inside the window's construction, as a page may.
class ReentrantAsker : public QObject
{
public:
    MainWindow* seen = nullptr;
    bool asked = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!asked && e->type() == QEvent::ChildAdded && o->inherits("MainWindow")) {
            asked = true;
            seen = MainWindow::instance();
        }
        return false;
    }
};

// The motion commands and parameter writes the ESC received from `fromUs` on, in order: "5:40" a duty of 40 %,
// "8:3:18" parameter 3 set to 18. A frame sent again after its reply time-out counts once.
QStringList motionAndWrites(const SimulatedEsc& sim, qint64 fromUs)
{
    QStringList out;
    QSet<QByteArray> seen;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (f.timeUs < fromUs || !f.checksumOk || seen.contains(f.raw))
            continue;
        seen.insert(f.raw);
        QString text = QString::number(f.cmd);
        switch (f.cmd) {
        case Dravik::BIN_SET_DUTY:
        case Dravik::BIN_SET_PARAM:
            for (int at = 0; at + 4 <= f.params.size(); at += 4)
                text += QLatin1Char(':') + QString::number(double(SimFrameCodec::floatAt(f.params, at)), 'g', 8);
            break;
        case Dravik::BIN_ARM:
        case Dravik::BIN_DISARM:
        case Dravik::BIN_START:
        case Dravik::BIN_STOP:
            break;
        default:
            continue;
        }
        out << text;
    }
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRun();
    void olderSettingsCopiedOnce();
    void storedPage_data();
    void storedPage();
    void minimisedCloseKeepsGeometry();
    void instanceDuringConstruction();
    void activeEscLine();
    void reloadStyleShortcut();
    void contextMenus_data();
    void contextMenus();
    void closeStopsRunningMotors_data();
    void closeStopsRunningMotors();
    void loadCurrentAfterPageShortcutInThePane();

private:
    MainWindow* build();
    void destroy();
    QString stackTitle() const;
    QString escLine() const;
    // Sets the motor of the active ESC running the way `how` names; false if it never ran.
    bool startMotor(const QString& how, SimulatedEsc& sim, const QString& folder);

    QPointer<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestMainWindow::init()
{
    QSettings().clear();
    QFile::remove(oldSettings().fileName());
}

void TestMainWindow::cleanup()
{
    destroy();
    CalibrationWidget::setWorkerTimeScale(1.0);
}

MainWindow* TestMainWindow::build()
{
    window = MainWindow::instance();
    return window;
}

void TestMainWindow::destroy()
{
    delete window.data();
    // The window hands its pages and the ESC manager on for deferred deletion.
    testsupport::flushDeferredDeletes();
}

QString TestMainWindow::stackTitle() const
{
    return window->findChild<QLabel*>(QStringLiteral("StackWidgetTitle"))->text();
}

QString TestMainWindow::escLine() const
{
    return window->findChild<QLabel*>(QStringLiteral("ActiveEscTitle"))->text();
}

void TestMainWindow::firstRun()
{
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^Looking for old settings in .*Orvanto Dravik GUI\\.ini")));
    build();
    auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("centralStackWidget"));
    QCOMPARE(stack->count(), 6);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(stackTitle(), QStringLiteral("Configure"));
    QVERIFY(window->findChild<QAction*>(QStringLiteral("actionConfig"))->isChecked());
    QVERIFY(!window->findChild<QAction*>(QStringLiteral("actionSettings"))->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Orvanto Kelmo v1.0.0"));
    QCOMPARE(escLine(), QStringLiteral("No ESC Connected"));
    // Nothing copied: only the keys the pages themselves may have written.
    QVERIFY(!QSettings().contains(QStringLiteral("APP_VERSION")));
    destroy();

    QSettings s;
    QCOMPARE(s.value(QStringLiteral("APP_VERSION")).toInt(), 16777216);
    QCOMPARE(s.value(QStringLiteral("ACTIVE_STACK_WIDGET")).toInt(), 0);
    QVERIFY(s.contains(QStringLiteral("WINDOW_GEOMETRY")));
    QVERIFY(s.contains(QStringLiteral("WINDOW_STATE")));
    QVERIFY(s.contains(QStringLiteral("UI_LANGUAGE")));
}

void TestMainWindow::olderSettingsCopiedOnce()
{
    {
        QSettings old = oldSettings();
        old.setValue(QStringLiteral("APP_VERSION"), 3);
        old.setValue(QStringLiteral("ACTIVE_STACK_WIDGET"), 3);
        old.setValue(QStringLiteral("ESC_NAMES/3A5C"), QStringLiteral("Left motor"));
        old.setValue(QStringLiteral("PARAM_FILES_PATH"), QStringLiteral("/data/params"));
    }
    const QString oldFile = oldSettings().fileName();
    const QByteArray oldBefore = fileBytes(oldFile);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Looking for old settings in ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Copying settings from .* to ")));
    QTest::ignoreMessage(QtDebugMsg, "Done converting settings.");
    build();
    // Copied before the window reads its own keys: the older release's page is the one shown.
    QCOMPARE(window->findChild<QStackedWidget*>(QStringLiteral("centralStackWidget"))->currentIndex(), 3);
    QCOMPARE(QSettings().value(QStringLiteral("ESC_NAMES/3A5C")).toString(), QStringLiteral("Left motor"));
    QCOMPARE(QSettings().value(QStringLiteral("APP_VERSION")).toInt(), 3);
    destroy();
    QCOMPARE(QSettings().value(QStringLiteral("APP_VERSION")).toInt(), 16777216);
    QCOMPARE(fileBytes(oldFile), oldBefore);

    {
        QSettings old = oldSettings();
        old.setValue(QStringLiteral("ESC_NAMES/3A5C"), QStringLiteral("changed since"));
        old.setValue(QStringLiteral("NEW_KEY"), 1);
    }
    build();
    destroy();
    QCOMPARE(QSettings().value(QStringLiteral("ESC_NAMES/3A5C")).toString(), QStringLiteral("Left motor"));
    QVERIFY(!QSettings().contains(QStringLiteral("NEW_KEY")));
}

void TestMainWindow::storedPage_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("checkedAction");

    QTest::newRow("0 parameter editor") << QVariant(0) << 0 << "Configure"
                                        << "actionConfig";
    QTest::newRow("1 calibration") << QVariant(1) << 1 << "Calibrate"
                                   << "actionCalibrate";
    QTest::newRow("2 telemetry") << QVariant(2) << 2 << "Telemetry"
                                 << "actionTelemetry";
    QTest::newRow("3 console") << QVariant(3) << 3 << "Serial Console"
                               << "actionConsole";
    QTest::newRow("4 firmware update") << QVariant(4) << 4 << "Firmware Update"
                                       << "actionUpdate";
    QTest::newRow("5 hidden settings page") << QVariant(5) << 5 << ""
                                            << "actionSettings";
    // Exit's place in the action group: it has no page, and must not close the window being built.
    QTest::newRow("6 exit") << QVariant(6) << 0 << "Configure"
                            << "actionConfig";
    QTest::newRow("7 past the group") << QVariant(7) << 0 << "Configure"
                                      << "actionConfig";
    QTest::newRow("negative") << QVariant(-1) << 0 << "Configure"
                              << "actionConfig";
    QTest::newRow("not a number") << QVariant(QStringLiteral("telemetry")) << 0 << "Configure"
                                  << "actionConfig";
}

void TestMainWindow::storedPage()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QString, checkedAction);

    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    QSettings().setValue(QStringLiteral("ACTIVE_STACK_WIDGET"), stored);
    build();
    testsupport::flushDeferredDeletes();
    QVERIFY2(window, "the window closed itself while it was built");
    QCOMPARE(window->findChild<QStackedWidget*>(QStringLiteral("centralStackWidget"))->currentIndex(), index);
    QCOMPARE(stackTitle(), title);
    QAction* checked = window->findChild<QActionGroup*>()->checkedAction();
    QVERIFY(checked);
    QCOMPARE(checked->objectName(), checkedAction);
    destroy();
    QCOMPARE(QSettings().value(QStringLiteral("ACTIVE_STACK_WIDGET")).toInt(), index);
}

void TestMainWindow::minimisedCloseKeepsGeometry()
{
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    build();
    window->resize(900, 640);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QSize shown = window->size();
    destroy();
    const QByteArray geometry = QSettings().value(QStringLiteral("WINDOW_GEOMETRY")).toByteArray();
    const QByteArray state = QSettings().value(QStringLiteral("WINDOW_STATE")).toByteArray();
    QVERIFY(!geometry.isEmpty());
    QSettings().setValue(QStringLiteral("UI_LANGUAGE"), QStringLiteral("xx"));

    build();
    QCOMPARE(window->size(), shown);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<QAction*>(QStringLiteral("actionConsole"))->trigger();
    window->resize(shown + QSize(100, 100));
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    destroy();

    QSettings s;
    QCOMPARE(s.value(QStringLiteral("WINDOW_GEOMETRY")).toByteArray(), geometry);
    QCOMPARE(s.value(QStringLiteral("WINDOW_STATE")).toByteArray(), state);
    QCOMPARE(s.value(QStringLiteral("ACTIVE_STACK_WIDGET")).toInt(), 3);
    // The language chosen at construction, even one without a translation.
    QCOMPARE(s.value(QStringLiteral("UI_LANGUAGE")).toString(), QStringLiteral("xx"));
}

void TestMainWindow::instanceDuringConstruction()
{
    ReentrantAsker asker;
    qApp->installEventFilter(&asker);
    build();
    qApp->removeEventFilter(&asker);
    QVERIFY(asker.asked);
    QCOMPARE(asker.seen, window.data());
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->inherits("MainWindow") ? 1 : 0;
    QCOMPARE(windows, 1);
}

void TestMainWindow::activeEscLine()
{
    build();
    EscManager* manager = EscManager::instance();
    QCOMPARE(escLine(), QStringLiteral("No ESC Connected"));

    Dravik* first = manager->addEsc();
    Dravik* second = manager->addEsc();
    manager->setActiveEsc(nullptr);
    QCOMPARE(escLine(), QStringLiteral("No ESC Selected"));

    first->setName(QStringLiteral("Left <motor> %2"));
    manager->setActiveEsc(first);
    const QString line = escLine();
    QVERIFY2(line.contains(QStringLiteral("<td align='left'>Left &lt;motor&gt; %2 (Dravik [ver. unknown])</td>")),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("<td align='right' class='warning'>[DISC]</td>")), qPrintable(line));

    // Renaming another ESC leaves the line alone; renaming the active one rebuilds it.
    second->setName(QStringLiteral("Right"));
    QCOMPARE(escLine(), line);
    first->setName(QStringLiteral("Front"));
    QTRY_VERIFY(escLine().contains(QStringLiteral(">Front (Dravik [ver. unknown])<")));
}

void TestMainWindow::reloadStyleShortcut()
{
    build();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QString sheet = qApp->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("headerToolBar")));
    qApp->setStyleSheet(QString());
    QTest::ignoreMessage(QtDebugMsg, "Reloaded stylesheet.");
    QTest::keyClick(window, Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(qApp->styleSheet(), sheet);
}

void TestMainWindow::contextMenus_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<bool>("menu");
    // The entry then chosen in the menu by a click, or none: the menu dismissed with Escape.
    QTest::addColumn<QString>("chosen");
    QTest::newRow("main tool bar, dismissed") << "mainToolBar" << true << "";
    QTest::newRow("main tool bar's button, Telemetry chosen") << "actionConfig" << true << "actionTelemetry";
    QTest::newRow("main tool bar, Exit chosen") << "mainToolBar" << true << "actionExit";
    QTest::newRow("header tool bar") << "headerToolBar" << false << "";
}

// A right click, delivered to the window as the platform delivers it: only the main tool bar offers a menu, its
// own actions in its own style, shown without a wait, and gone once dismissed or used.
void TestMainWindow::contextMenus()
{
    QFETCH(QString, clicked);
    QFETCH(bool, menu);
    QFETCH(QString, chosen);
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    build();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    QWidget* target = window->findChild<QWidget*>(clicked);
    if (auto* action = window->findChild<QAction*>(clicked))
        target = toolBar->widgetForAction(action);
    QVERIFY(target && target->isVisible());
    const QPoint at = target->mapTo(window, QPoint(target->width() / 2, target->height() - 2));

    QTest::mousePress(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    const QPointer<QMenu> shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QTest::mouseRelease(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QCOMPARE(!shown.isNull(), menu);
    if (!menu)
        return;
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->parentWidget(), toolBar);
    QCOMPARE(shown->actions(), toolBar->actions());
    if (chosen.isEmpty()) {
        QTest::keyClick(shown, Qt::Key_Escape);
    } else {
        QAction* action = window->findChild<QAction*>(chosen);
        QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->actionGeometry(action).center());
    }
    QTRY_VERIFY(shown.isNull());
    if (chosen == QLatin1String("actionExit")) {
        QTRY_VERIFY(!window);
        return;
    }
    QVERIFY(toolBar->findChildren<QMenu*>().isEmpty());
    if (!chosen.isEmpty())
        QCOMPARE(stackTitle(), QStringLiteral("Telemetry"));
}

void TestMainWindow::closeStopsRunningMotors_data()
{
    // How each ESC's motor is set running, one ESC each: "telemetry" (the page's Arm and Run), "console" ("arm"
    // and "start" typed into the pane), "calibration" (a run), "line" (a line typed, the motor left alone).
    QTest::addColumn<QStringList>("starts");
    QTest::newRow("telemetry page") << QStringList{QStringLiteral("telemetry")};
    QTest::newRow("typed into the console pane") << QStringList{QStringLiteral("console")};
    QTest::newRow("two ESCs") << QStringList{QStringLiteral("telemetry"), QStringLiteral("console")};
    // Run pressed just before the close: the motor starts only after the page has gone.
    QTest::newRow("telemetry start unanswered") << QStringList{QStringLiteral("telemetry unanswered")};
    // Its page queues the stop and the MAX_CURRENT restore itself: both still go, in time.
    QTest::newRow("calibration run") << QStringList{QStringLiteral("calibration")};
    // The run has ended and its MAX_CURRENT restore waits behind the spin-down on an ESC that answers slowly.
    QTest::newRow("calibration ending, slow ESC") << QStringList{QStringLiteral("calibration ending")};
    QTest::newRow("typed line, no motor") << QStringList{QStringLiteral("line")};
    // What the user leaves in the ESC's line before the close goes in front of the stop and spoils it: the
    // modifiers of a shortcut, a key without a text, a word not ended.
    QTest::newRow("typed into the pane, then modifiers") << QStringList{QStringLiteral("console modifiers")};
    QTest::newRow("typed into the pane, then Home") << QStringList{QStringLiteral("console home")};
    QTest::newRow("typed into the pane, a line unfinished") << QStringList{QStringLiteral("console unfinished")};
    // A boot loader request the ESC never answered, long before the close, holds nothing back.
    QTest::newRow("boot loader request never answered") << QStringList{QStringLiteral("console unanswered")};
}

// A user who closes the program to stop the motor has no window left to stop it with: the close stops every
// motor run from a page within a second, and the program ends without waiting out the ESCs' drains.
void TestMainWindow::closeStopsRunningMotors()
{
    QFETCH(QStringList, starts);
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    testsupport::ManagedEscs escs(testsupport::ManagedEscs::Ask::VersionAndParams);
    build();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTemporaryDir folder;
    EscManager* manager = EscManager::instance();
    for (const QString& how : starts) {
        SimulatedEsc& sim =
            escs.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 18.0f); });
        Dravik* esc = escs.openEsc(sim, true);
        QVERIFY(esc);
        QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady() && esc->areParamIdsKnown() && esc->pendingCommandCount() == 0,
                                 20000);
        QVERIFY2(startMotor(how, sim, folder.path()), qPrintable(how));
    }

    const QPointer<EscManager> managerGuard(manager);
    const qint64 closed = SimulatedEsc::nowUs();
    window->close();
    testsupport::flushDeferredDeletes();
    const qint64 ended = SimulatedEsc::nowUs();
    QVERIFY(!window);
    QVERIFY(!managerGuard);

    constexpr qint64 stopBoundUs = 1000 * 1000;
    constexpr qint64 endBoundUs = 2500 * 1000;
    for (int i = 0; i < starts.size(); ++i) {
        const QString& how = starts.at(i);
        SimulatedEsc& sim = *escs.sims.at(size_t(i));
        qint64 stopped = -1;
        if (how.startsWith(QLatin1String("telemetry")) || how.startsWith(QLatin1String("calibration"))) {
            for (const SimCommandFrame& f : sim.receivedFrames()) {
                if (f.cmd == Dravik::BIN_STOP && f.timeUs >= closed) {
                    stopped = f.timeUs;
                    break;
                }
            }
        } else {
            for (const SimTextLine& l : sim.receivedLines()) {
                if (l.text == QLatin1String("stop") && l.timeUs >= closed) {
                    stopped = l.timeUs;
                    break;
                }
            }
        }
        const QString when = QStringLiteral("%1: stop %2 ms, end %3 ms after the close")
                                 .arg(how)
                                 .arg(stopped < 0 ? -1 : (stopped - closed) / 1000)
                                 .arg((ended - closed) / 1000);
        if (how != QLatin1String("line")) {
            QVERIFY2(stopped >= 0 && stopped - closed <= stopBoundUs, qPrintable(when));
            QVERIFY2(!sim.motor().isRunning(), qPrintable(when));
        }
        if (how.startsWith(QLatin1String("calibration")))
            QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
        if (how == QLatin1String("calibration ending")) {
            // What the run queued goes, less its duty steps: the stop, the disarm and the restore, in this order,
            // and no duty step after the stop. (The telemetry page, which saw the run's start, may stop it again.)
            const QStringList after = motionAndWrites(sim, closed);
            const QStringList fromStop = after.mid(after.indexOf(QStringLiteral("11")));
            const QString restore =
                QStringLiteral("8:%1:18").arg(SimulatedEsc::parameterId(QStringLiteral("MAX_CURRENT")));
            QVERIFY2(fromStop.mid(0, 3) == (QStringList{QStringLiteral("11"), QStringLiteral("4"), restore}),
                     qPrintable(after.join(' ')));
            for (const QString& c : fromStop)
                QVERIFY2(c == QLatin1String("11") || c == QLatin1String("4") || c == restore,
                         qPrintable(after.join(' ')));
            QCOMPARE(sim.motorState(), 0);
        }
        QVERIFY2(ended - closed <= endBoundUs, qPrintable(when));
    }
}

// The Configure page's shortcut pressed with the console pane focused: the page's list read that follows must
// reach the ESC as it was sent, and show what the ESC has now.
void TestMainWindow::loadCurrentAfterPageShortcutInThePane()
{
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    testsupport::ManagedEscs escs(testsupport::ManagedEscs::Ask::VersionAndParams);
    build();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    SimulatedEsc& sim = escs.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 18.0f); });
    Dravik* esc = escs.openEsc(sim, true);
    QVERIFY(esc);
    QTRY_VERIFY_WITH_TIMEOUT(esc->isCommReady() && esc->areParamIdsKnown() && esc->pendingCommandCount() == 0, 20000);
    auto* editor = window->findChild<EscConfigWidget*>();
    auto* maxCurrent = editor->findChild<QDoubleSpinBox*>(QStringLiteral("MAX_CURRENT"));
    QVERIFY(maxCurrent);
    QTRY_COMPARE_WITH_TIMEOUT(maxCurrent->value(), 18.0, 10000);

    window->findChild<QAction*>(QStringLiteral("actionConsole"))->trigger();
    auto* pane = window->findChild<SerialConsoleWidget*>()->findChild<QPlainTextEdit*>(QStringLiteral("console"));
    QTRY_VERIFY(pane->isVisible());
    pane->setFocus();
    const int before = sim.receivedLines().size();
    QTest::keyClicks(pane, QStringLiteral("version"));
    QTest::keyClick(pane, Qt::Key_Return);
    QVERIFY(sim.waitForLines(before + 1, 10000));
    // The typed line's answer ends in a prompt too: one still on its way when the list is asked for would end the
    // list's reply before its first value.
    QTRY_VERIFY_WITH_TIMEOUT(pane->toPlainText().section(QStringLiteral("Dravik ver"), 1).contains(QLatin1Char('>')),
                             10000);
    sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 25.0f);

    QTest::keyClick(pane, Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier);
    // Whatever the console writes for keys it writes from a queued call: run it before the page's read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QTRY_VERIFY(editor->isVisible());
    sim.clearRecord();
    editor->findChild<QAbstractButton*>(QStringLiteral("btn_read"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(maxCurrent->value(), 25.0, 10000);
    bool listed = false;
    for (const SimTextLine& l : sim.receivedLines())
        listed = listed || l.text == QLatin1String("set list");
    QVERIFY(listed);
}

bool TestMainWindow::startMotor(const QString& how, SimulatedEsc& sim, const QString& folder)
{
    auto running = [&sim] { return sim.motor().isRunning(); };

    if (how.startsWith(QLatin1String("telemetry"))) {
        auto* page = window->findChild<TelemetryWidget*>();
        auto* arm = page->findChild<QAction*>(QStringLiteral("actionArm"));
        auto* run = page->findChild<QAction*>(QStringLiteral("actionRun"));
        arm->trigger();
        if (!QTest::qWaitFor([arm] { return arm->isChecked(); }, 10000))
            return false;
        if (how.endsWith(QLatin1String("unanswered"))) {
            // Every answer late from now on, so the close comes before the start's.
            sim.setReplyDelayMs(150);
            run->trigger();
            return true;
        }
        run->trigger();
        return QTest::qWaitFor([run, running] { return run->isChecked() && running(); }, 10000);
    }
    if (how.startsWith(QLatin1String("console")) || how == QLatin1String("line")) {
        auto* pane = window->findChild<SerialConsoleWidget*>()->findChild<QPlainTextEdit*>(QStringLiteral("console"));
        // Waits for the line itself: the ESC object's own test of the text mode that the first key switches to
        // is a line too.
        auto typeLine = [&sim, pane](const QString& line) {
            const int before = sim.receivedLines().size();
            QTest::keyClicks(pane, line);
            QTest::keyClick(pane, Qt::Key_Return);
            return QTest::qWaitFor(
                [&] {
                    const QList<SimTextLine> lines = sim.receivedLines();
                    return lines.size() > before && lines.last().text == line;
                },
                10000);
        };
        const QStringList lines = how == QLatin1String("line")
                                      ? QStringList{QStringLiteral("version")}
                                      : QStringList{QStringLiteral("arm"), QStringLiteral("start")};
        for (const QString& line : lines) {
            // Between the two, once the first key has put the link in text mode.
            if (line == QLatin1String("start") && how.endsWith(QLatin1String("unanswered"))) {
                sim.setSilent(true);
                const bool sent = typeLine(QStringLiteral("bootloader"));
                sim.setSilent(false);
                if (!sent)
                    return false;
            }
            if (!typeLine(line))
                return false;
        }
        if (how == QLatin1String("line"))
            return true;
        if (!QTest::qWaitFor(running, 10000))
            return false;
        if (how.endsWith(QLatin1String("modifiers"))) {
            // As for a shortcut of the window's.
            for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt})
                QTest::keyClick(pane, key);
            // Whatever the console writes for keys it writes from a queued call: run it before the close.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        } else if (how.endsWith(QLatin1String("home")) || how.endsWith(QLatin1String("unfinished"))) {
            const bool home = how.endsWith(QLatin1String("home"));
            const int before = sim.receivedBytes().size();
            if (home)
                QTest::keyClick(pane, Qt::Key_Home);
            else
                QTest::keyClicks(pane, QStringLiteral("ar"));
            return sim.waitForBytes(before + (home ? 1 : 2), 10000);
        }
        return true;
    }

    // A calibration run, its start dialog accepted and any confirmation answered yes.
    auto* page = window->findChild<CalibrationWidget*>();
    page->findChild<FolderSelectorWidget*>()->setFolderPath(folder);
    const bool ending = how.endsWith(QLatin1String("ending"));
    auto* pane = page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"));
    QMetaObject::Connection slowDown;
    if (ending) {
        // A short sweep; the ESC answers slowly from the worker's stop on, so the spin-down's steps pile up.
        page->findChild<QSpinBox*>(QStringLiteral("minDuty"))->setValue(20);
        CalibrationWidget::setWorkerTimeScale(50);
        slowDown = connect(pane, &QPlainTextEdit::textChanged, this, [pane, &sim] {
            if (pane->toPlainText().contains(QStringLiteral("Stopping...")))
                sim.setReplyDelayMs(400);
        });
    }
    QPointer<QWidget> answered;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&answered] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        answered = modal;
        if (auto* input = qobject_cast<QInputDialog*>(modal))
            QMetaObject::invokeMethod(input, &QDialog::accept, Qt::QueuedConnection);
        else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Yes))
            QMetaObject::invokeMethod(box->button(QMessageBox::Yes), &QAbstractButton::click, Qt::QueuedConnection);
    });
    answer.start(20);
    page->findChild<QAction*>(QStringLiteral("actionCalibration"))->trigger();
    answer.stop();
    if (ending) {
        const bool restoring = QTest::qWaitFor(
            [pane] { return pane->toPlainText().contains(QStringLiteral("Resetting MAX_CURRENT to 18")); }, 60000);
        disconnect(slowDown);
        // The motor is still spinning down: the stop is queued behind the steps.
        return restoring && running() && sim.parameterValue(QStringLiteral("MAX_CURRENT")) == 0.0f;
    }
    // The run has taken the ESC's current limit off; its end must put it back.
    return QTest::qWaitFor([&] { return running() && sim.parameterValue(QStringLiteral("MAX_CURRENT")) == 0.0f; },
                           30000);
}

KELMO_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
