// Start-up and the debug log: the log's format, a fatal message that aborts, and the program run as a child
// process with a fresh home (identity, INI settings, window title, Alt+Shift+X, the settings written; a close
// while a guarded wait runs, also one of an ESC's disconnection or removal, or of the calibration's start).

#include "testsupport.h"

#include "calibrationwidget.h"
#include "connectionwidget.h"
#include "dravik.h"
#include "dravikseriallink.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "guardedwait.h"
#include "mainwindow.h"
#include "simulatedesc.h"
#include "startup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

namespace {

const char* const ChildModeVar = "KELMO_STARTUP_CHILD";

// The window closed while a page waits with events flowing, as the user may close it at any moment of an update:
// from the wait's condition between two slices, or just before the wait begins. The wait goes on for a few
// slices after the close either way.
void closeDuringWait(bool beforeWait)
{
    const QPointer<MainWindow> window = MainWindow::instance();
    const int closeAt = beforeWait ? 0 : 3;
    int checks = 0;
    if (beforeWait)
        window->close();
    GuardedWait::until(
        [&] {
            if (++checks == closeAt && window)
                window->close();
            return checks == closeAt + 6;
        },
        120000);
    qDebug() << "wait over after" << checks << "checks";
}

// A simulated ESC connected through the ESC manager and made the active one only once its readiness was relayed,
// so the panel queues nothing of its own; what the pages asked for on the relay is answered before it is handed
// over. False, after saying why and ending the program, when it gets nowhere.
bool startActiveSim(SimulatedEsc** simOut, QPointer<DravikSerialLink>* linkOut, QPointer<Dravik>* escOut)
{
    EscManager* mgr = EscManager::instance();
    auto* sim = new SimulatedEsc;
    const auto fail = [sim](const char* what) {
        qCritical() << what;
        delete sim;
        QCoreApplication::exit(2);
        return false;
    };
    if (!sim->start())
        return fail("the simulated ESC would not start");
    const QPointer<DravikSerialLink> link = new DravikSerialLink;
    link->setPortName(sim->portName());
    QSignalSpy ready(mgr, &EscManager::escCommReady);
    if (!mgr->connectEscLink(link, 0))
        return fail("the link would not open");
    const QPointer<Dravik> esc = mgr->escList().last();
    if (!ready.wait(30000) || !esc->isCommReady())
        return fail("the ESC never became ready");
    mgr->setActiveEsc(esc);
    if (!QTest::qWaitFor([&] { return esc->pendingCommandCount() == 0 && esc->areParamIdsKnown(); }, 30000))
        return fail("the ESC's queue never drained");
    *simOut = sim;
    *linkOut = link;
    *escOut = esc;
    return true;
}

// The window closed inside a wait of the connection panel's Disconnect or removal of a simulated ESC, with the
// window's teardown and the ESC manager's deletion that it schedules forced right there, as a later slice of the
// wait may run them. "disconnect" and "remove" close while the ESC's queue drains (a command answered late),
// "remove-settling" in the removal's pause after the link has closed.
void closeDuringEscOperation(const QByteArray& operation)
{
    const QPointer<MainWindow> window = MainWindow::instance();
    SimulatedEsc* sim = nullptr;
    QPointer<DravikSerialLink> link;
    QPointer<Dravik> esc;
    if (!startActiveSim(&sim, &link, &esc))
        return;
    if (operation != "remove-settling") {
        sim->setReplyDelayMs(300);
        esc->requestEscVersion();
    }

    // Checked in every slice of the operation's waits. A page may still have something queued when the removal
    // starts, so the settling row waits for the link to have closed rather than taking the first slice.
    auto* closer = new QTimer(QCoreApplication::instance());
    closer->setInterval(0);
    QObject::connect(closer, &QTimer::timeout, [closer, operation, window, esc, link] {
        if (operation == "remove-settling" && esc && link && link->isConnected())
            return;
        closer->stop();
        qDebug() << "closing, link open" << (esc && link && link->isConnected());
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qDebug() << "window gone" << window.isNull();
    });
    closer->start();
    auto* panel = window->findChild<ConnectionWidget*>();
    QAction* action = panel->findChild<QAction*>(operation == "disconnect" ? QStringLiteral("actionConnect")
                                                                           : QStringLiteral("actionDelete"));
    action->trigger();
    // The panel runs the operation from a queued call, which runs inside this wait.
    GuardedWait::until([&] { return operation == "disconnect" ? !(esc && link && link->isConnected()) : esc.isNull(); },
                       60000);
    if (operation == "disconnect")
        qDebug() << "disconnected, link open" << (esc && link && link->isConnected());
    else
        qDebug() << "removed, ESC gone" << esc.isNull();
    sim->stop();
    delete sim;
}

// Answers the editor's verify dialog with its "save to volatile memory" button once the dialog is up.
void answerVerifyDialog()
{
    QTimer::singleShot(10, [] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* save = dlg ? dlg->findChild<QAbstractButton*>(QStringLiteral("btn_saveToRam")) : nullptr;
        if (!save)
            return answerVerifyDialog();
        save->click();
    });
}

// The simulated ESC has had the parameter list command for at least `ms` without answering.
bool listReadFor(const SimulatedEsc& sim, int ms)
{
    for (const SimTextLine& l : sim.receivedLines()) {
        if (l.text == QLatin1String("set list") && SimulatedEsc::nowUs() - l.timeUs >= qint64(ms) * 1000)
            return true;
    }
    return false;
}

bool maxCurrentWritten(const SimulatedEsc& sim)
{
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (f.cmd == Dravik::BIN_SET_PARAM)
            return true;
    }
    return false;
}

// Accepts the calibration page's start dialog with the proposed name once it is up.
void acceptStartDialog()
{
    QTimer::singleShot(10, [] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return acceptStartDialog();
        dlg->accept();
    });
}

// Opens a combo box's list and picks its row `row` with Enter, as the keyboard does in the open list.
void pickInOpenList(QComboBox* box, int row)
{
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 30000))
        qCritical() << "the list never opened";
    view->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// The window closed inside a wait that a widget's own signal leads to, entered as the user enters it: a pick in
// the connection panel's Speed list (a closed list stepped with Down) or Port list (the entry shown, picked
// again in the open list), both reconnecting a connected ESC; "version" picked in the console's command list
// and a line entered in its command line, both with the link in binary mode, which they switch to text first;
// and a new BAUD_RATE saved in the parameter editor, which reconnects at the new speed. The window's teardown is
// forced inside the wait, as for the ESC operations above. "toolbar-menu" closes with the main tool bar's context
// menu shown, opened by a right click and the motor running; the child tells whether the menu lists the tool
// bar's actions. The calibration page's Start, clicked, closes inside its preparation: "calibration-read" while
// the ESC answers the read of MAX_CURRENT 4 s late (0.5 s into it), "calibration-replies" while it answers the
// preparation's commands 100 ms late each, MAX_CURRENT 0 already written. Once all is over the child tells what
// the simulated ESC received after the close.
void closeInsideUserWait(const QByteArray& entry)
{
    SimulatedEsc* sim = nullptr;
    QPointer<DravikSerialLink> link;
    QPointer<Dravik> esc;
    if (!startActiveSim(&sim, &link, &esc))
        return;
    const QPointer<MainWindow> window = MainWindow::instance();
    EscManager* mgr = EscManager::instance();
    const auto fail = [sim](const char* what) {
        qCritical() << what;
        delete sim;
        QCoreApplication::exit(2);
    };

    const bool console = entry.startsWith("console-");
    const bool toolBarMenu = entry == "toolbar-menu";
    const bool calibration = entry.startsWith("calibration-");
    const QByteArray command = entry == "console-list" ? QByteArray("version\n") : QByteArray("help\n");
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    if (toolBarMenu) {
        auto* arm = window->findChild<QAction*>(QStringLiteral("actionArm"));
        auto* run = window->findChild<QAction*>(QStringLiteral("actionRun"));
        arm->trigger();
        if (!QTest::qWaitFor([arm] { return arm->isChecked(); }, 30000))
            return fail("the motor never armed");
        run->trigger();
        if (!QTest::qWaitFor([&] { return run->isChecked() && sim->motor().isRunning(); }, 30000))
            return fail("the motor never ran");
        if (!QTest::qWaitForWindowExposed(window, 30000))
            return fail("the window was never shown");
    } else if (console) {
        window->findChild<QAction*>(QStringLiteral("actionConsole"))->trigger();
        if (esc->getLink()->isTextMode()) {
            QSignalSpy tested(esc, &Dravik::commStateIsKnown);
            esc->setBinMode();
            if (!QTest::qWaitFor([&] { return tested.contains(QVariantList{true}) && esc->pendingCommandCount() == 0; },
                                 30000) ||
                esc->getLink()->isTextMode())
                return fail("the link never went to binary mode");
        }
    } else if (calibration) {
        // The start's read is a text command, sent at once in text mode: a mode switch answered late would fail.
        if (!esc->getLink()->isTextMode()) {
            esc->readParamsList();
            if (!QTest::qWaitFor([&] { return esc->pendingCommandCount() == 0; }, 30000) ||
                !esc->getLink()->isTextMode())
                return fail("the link never went to text mode");
        }
        sim->setReplyDelayMs(entry == "calibration-read" ? 4000 : 100);
        // To the page as a user goes there, so the check of waits under input events sees that press too.
        QTest::mouseClick(toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("actionCalibrate"))),
                          Qt::LeftButton);
        window->findChild<CalibrationWidget*>()->findChild<FolderSelectorWidget*>()->setFolderPath(QDir::homePath());
    } else {
        // The disconnection drains a command answered late: the BAUD_RATE write, or else a single frame already
        // on the wire, well within its time-out, so nothing is sent again.
        sim->setReplyDelayMs(150);
        if (entry != "editor-baud") {
            sim->clearRecord();
            esc->sendParams({QStringLiteral("ADVANCE")}); // the value it has
            if (!QTest::qWaitFor([&] { return sim->receivedFrames().size() == 1; }, 30000))
                return fail("the late command never went out");
        }
    }

    // The console waits from its switch to text mode on, which only it asks for here; a reconnection from the
    // start of its disconnection.
    bool disconnecting = false;
    QObject scope;
    QObject::connect(mgr, &EscManager::escAboutToDisconnect, &scope, [&disconnecting] { disconnecting = true; });
    qint64 closedAtUs = -1;
    auto* closer = new QTimer(&scope);
    closer->setInterval(0);
    QObject::connect(closer, &QTimer::timeout, [&, closer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (toolBarMenu                      ? !menu || !menu->isVisible()
            : console                        ? sim->mode() != SimulatedEsc::Mode::Text
            : entry == "calibration-read"    ? !listReadFor(*sim, 500)
            : entry == "calibration-replies" ? !maxCurrentWritten(*sim)
                                             : !disconnecting)
            return;
        closer->stop();
        if (toolBarMenu)
            qDebug() << "menu of the tool bar" << (menu->parentWidget() == toolBar) << "lists its actions"
                     << (menu->actions() == toolBar->actions());
        const bool sent = sim->receivedBytes().contains(command);
        qDebug() << "closing, link open" << (esc && link && link->isConnected()) << "command sent" << sent;
        closedAtUs = SimulatedEsc::nowUs();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qDebug() << "window gone" << window.isNull();
    });
    sim->clearRecord();
    closer->start();

    auto* panel = window->findChild<ConnectionWidget*>();
    if (toolBarMenu) {
        // A right click on the tool bar's first button, delivered to the window as the platform delivers it.
        QWidget* button = toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("actionConfig")));
        QTest::mousePress(window->windowHandle(), Qt::RightButton, Qt::NoModifier,
                          button->mapTo(window, button->rect().center()));
    } else if (entry == "speed") {
        QTest::keyClick(panel->form()->portSpeed, Qt::Key_Down);
    } else if (entry == "port") {
        pickInOpenList(panel->form()->portName, panel->form()->portName->currentIndex());
    } else if (entry == "console-list") {
        auto* list = window->findChild<QComboBox*>(QStringLiteral("definedCommands"));
        pickInOpenList(list, list->findText(QStringLiteral("version")));
    } else if (entry == "console-enter") {
        auto* line = window->findChild<QComboBox*>(QStringLiteral("cmdLine"));
        line->setEditText(QStringLiteral("help"));
        QTest::keyClick(line, Qt::Key_Return);
    } else if (calibration) {
        acceptStartDialog();
        QTest::mouseClick(window->findChild<CalibrationWidget*>()->findChild<QToolButton*>(QStringLiteral("btn_start")),
                          Qt::LeftButton);
        qDebug() << "press over, window there" << !window.isNull();
    } else if (entry == "editor-baud") {
        auto* baud = window->findChild<QComboBox*>(QStringLiteral("BAUD_RATE"));
        baud->setCurrentIndex(baud->findData(115200));
        answerVerifyDialog();
        window->findChild<QAbstractButton*>(QStringLiteral("btn_save"))->click();
    }
    // The interrupted action runs here when it waits after the widget's signal has returned: inside one slice of
    // this wait, so it is over when the condition is next checked.
    GuardedWait::until([&] { return !window; }, 60000);
    qDebug() << "action over, window gone" << window.isNull();
    delete closer;

    for (const SimTextLine& l : sim->receivedLines()) {
        if (closedAtUs >= 0 && l.timeUs > closedAtUs)
            qDebug().noquote() << QStringLiteral("after the close, line [%1]").arg(l.text);
    }
    for (const SimCommandFrame& f : sim->receivedFrames()) {
        if (closedAtUs >= 0 && f.timeUs > closedAtUs)
            qDebug().noquote() << QStringLiteral("after the close, frame %1").arg(f.cmd);
    }
    if (calibration)
        qDebug() << "MAX_CURRENT held" << (sim->parameterValue(QStringLiteral("MAX_CURRENT")) != 0.0f);
    qDebug() << "record read";
    sim->stop();
    delete sim;
}

// The child's side: runs the program as main does, reports what the parent checks, and leaves with Alt+Shift+X,
// or by closing the window during a wait.
int runChild(int argc, char* argv[])
{
    const QByteArray mode = qgetenv(ChildModeVar);
    if (mode == "fatal") {
        qInstallMessageHandler(logMessageHandler);
        qFatal("fatal \xc3\xa4\xc3\xb6\xc3\xbc end");
        return 0; // not reached
    }
    if (mode == "close-in-wait" || mode == "close-before-wait") {
        const bool beforeWait = mode == "close-before-wait";
        return runKelmo(argc, argv,
                        [beforeWait] { QTimer::singleShot(0, [beforeWait] { closeDuringWait(beforeWait); }); });
    }
    if (mode.startsWith("close-in-user-wait-")) {
        const QByteArray entry = mode.mid(int(qstrlen("close-in-user-wait-")));
        return runKelmo(argc, argv, [entry] { QTimer::singleShot(0, [entry] { closeInsideUserWait(entry); }); });
    }
    if (mode.startsWith("close-in-esc-")) {
        const QByteArray operation = mode.mid(int(qstrlen("close-in-esc-")));
        return runKelmo(argc, argv,
                        [operation] { QTimer::singleShot(0, [operation] { closeDuringEscOperation(operation); }); });
    }
    return runKelmo(argc, argv, [] {
        QTimer::singleShot(0, [] {
            MainWindow* w = MainWindow::instance();
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w, 30000)) {
                qCritical() << "the window never became active";
                QCoreApplication::exit(2);
                return;
            }
            qDebug() << "title" << w->windowTitle();
            qDebug() << "identity" << QCoreApplication::applicationName() << QCoreApplication::organizationName()
                     << QCoreApplication::applicationVersion();
            qDebug() << "settings" << QSettings().fileName();
            qDebug() << "types" << (QMetaType::type("TxStateData") == QMetaType::type("DravikTypes::TxStateData"))
                     << (QMetaType::type("QVector<float>") != QMetaType::UnknownType);
            QTest::keyClick(w, Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier);
        });
    });
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void formatLogMessage_data();
    void formatLogMessage();
    void fatalAbortsAfterWriting();
    void programRunsAndQuits_data();
    void programRunsAndQuits();
    void closeDuringWaitEndsTheProgram_data();
    void closeDuringWaitEndsTheProgram();
    void closeDuringEscOperationEndsTheProgram_data();
    void closeDuringEscOperationEndsTheProgram();
    void closeInsideUserWaitEndsTheProgram_data();
    void closeInsideUserWaitEndsTheProgram();

private:
    QProcess* startChild(const QByteArray& mode, const QString& home, const QString& locale = QString());
    bool endsNormally(QProcess* p, QByteArray* err);
};

void TestStartup::formatLogMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("expected");

    QTest::newRow("debug is I") << int(QtDebugMsg) << QByteArray("a.cpp") << 12 << QByteArray("void f()") << 1000
                                << "hi"
                                << "[I] a.cpp:12 void f() @1000\n\thi";
    QTest::newRow("warning is W") << int(QtWarningMsg) << QByteArray("b.cpp") << 7 << QByteArray("int g(int)") << 5
                                  << "w"
                                  << "[W] b.cpp:7 int g(int) @5\n\tw";
    QTest::newRow("critical is E") << int(QtCriticalMsg) << QByteArray("c.cpp") << 1 << QByteArray("h") << 86399999
                                   << "c"
                                   << "[E] c.cpp:1 h @86399999\n\tc";
    QTest::newRow("fatal is X") << int(QtFatalMsg) << QByteArray("d.cpp") << 2 << QByteArray("k") << 3 << "x"
                                << "[X] d.cpp:2 k @3\n\tx";
    QTest::newRow("null context") << int(QtDebugMsg) << QByteArray() << 0 << QByteArray() << 42 << "bare"
                                  << "[I] :0  @42\n\tbare";
    QTest::newRow("midnight") << int(QtDebugMsg) << QByteArray("m.cpp") << 3 << QByteArray("f") << 0 << "m"
                              << "[I] m.cpp:3 f @0\n\tm";
    QTest::newRow("multi-line: only the first is indented")
        << int(QtWarningMsg) << QByteArray("m.cpp") << 9 << QByteArray("f") << 1 << "one\ntwo\nthree"
        << "[W] m.cpp:9 f @1\n\tone\ntwo\nthree";
    QTest::newRow("marker in the file name takes the later value")
        << int(QtDebugMsg) << QByteArray("x%5.cpp") << 4 << QByteArray("f") << 77 << "m"
        << "[I] x77.cpp:4 f @77\n\tm";
    QTest::newRow("markers in the message stay")
        << int(QtDebugMsg) << QByteArray("a.cpp") << 1 << QByteArray("f") << 2 << "100% %1 done"
        << "[I] a.cpp:1 f @2\n\t100% %1 done";
    QTest::newRow("non-ASCII") << int(QtDebugMsg) << QByteArray("a.cpp") << 1 << QByteArray("f") << 2
                               << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                    "e \xe2\x82\xac")
                               << QString::fromUtf8("[I] a.cpp:1 f @2\n\tGr\xc3\xbc\xc3\x9f"
                                                    "e \xe2\x82\xac");
}

void TestStartup::formatLogMessage()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(int, ms);
    QFETCH(QString, msg);
    QFETCH(QString, expected);

    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                     function.isNull() ? nullptr : function.constData(), "default");
    QCOMPARE(::formatLogMessage(QtMsgType(type), context, msg, ms), expected);
}

QProcess* TestStartup::startChild(const QByteArray& mode, const QString& home, const QString& locale)
{
    auto* p = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildModeVar), QString::fromLatin1(mode));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A fatal abort would otherwise make the sanitizer print a report of its own. Freed memory is overwritten, so
    // the toolkit's own code, which the sanitizer does not watch, fails at once on an object freed under it
    // instead of reading what the object held.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=1:abort_on_error=1:handle_abort=0:max_free_fill_size=1048576"));
    if (!locale.isEmpty()) {
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LANGUAGE"), QString());
    }
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), QStringList());
    return p;
}

// Waits for a child that is to end by itself: true when it ended normally with status 0. One left running (the
// program without a window never finishes) is ended; the child's log is shown whenever it fails.
bool TestStartup::endsNormally(QProcess* p, QByteArray* err)
{
    const bool finished = p->waitForStarted(60000) && p->waitForFinished(120000);
    if (!finished) {
        p->kill();
        p->waitForFinished(60000);
    }
    *err = p->readAllStandardError();
    const bool ok = finished && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    if (!ok)
        qWarning().noquote() << *err;
    return ok;
}

void TestStartup::fatalAbortsAfterWriting()
{
    QTemporaryDir home;
    QProcess* p = startChild("fatal", home.path());
    QVERIFY(p->waitForFinished(60000));
    QCOMPARE(p->exitStatus(), QProcess::CrashExit);
    const QByteArray err = p->readAllStandardError();
    // The whole entry, as UTF-8, with this file and the child's function as its position.
    QVERIFY2(err.contains("\n\tfatal \xc3\xa4\xc3\xb6\xc3\xbc end\n"), err.constData());
    const int start = err.indexOf("[X] ");
    QVERIFY2(start >= 0, err.constData());
    const QByteArray head = err.mid(start, err.indexOf('\n', start) - start);
    QVERIFY2(head.contains("tst_startup.cpp:"), head.constData());
    QVERIFY2(head.contains("runChild(int, char**)"), head.constData());
}

void TestStartup::programRunsAndQuits_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    // A locale name without an underscore gives no language, not the whole name.
    QTest::newRow("C locale") << "C"
                              << "";
    QTest::newRow("German locale") << "de_DE.UTF-8"
                                   << "de";
}

void TestStartup::programRunsAndQuits()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);

    QTemporaryDir home;
    QProcess* p = startChild("run", home.path(), locale);
    QVERIFY(p->waitForStarted(60000));
    const bool finished = p->waitForFinished(120000);
    const QByteArray err = p->readAllStandardError();
    QVERIFY2(finished, err.constData());
    QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, err.constData());

    QVERIFY2(err.contains("\tLooking for old settings in"), err.constData());
    QVERIFY2(err.contains("mainwindow.cpp:"), err.constData());
    QVERIFY2(err.contains("void MainWindow::migrateOldSettings()"), err.constData());
    QVERIFY2(err.contains("\ttitle \"Orvanto Kelmo v1.0.0\"\n"), err.constData());
    QVERIFY2(err.contains("\tidentity \"Orvanto Kelmo\" \"Orvanto\" \"1.0.0\"\n"), err.constData());
    QVERIFY2(err.contains("\ttypes true true\n"), err.constData());

    const QString ini = home.path() + QStringLiteral("/config/Orvanto/Orvanto Kelmo.ini");
    QVERIFY2(err.contains("\tsettings \"" + ini.toUtf8() + "\"\n"), err.constData());
    QFile f(ini);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(ini));
    const QByteArray content = f.readAll();
    QVERIFY2(content.contains("\nAPP_VERSION=16777216\n"), content.constData());
    QVERIFY2(content.contains("\nACTIVE_STACK_WIDGET=0\n"), content.constData());
    QVERIFY2(content.contains("\nUI_LANGUAGE=" + language.toUtf8() + "\n"), content.constData());
    QVERIFY2(content.contains("\nWINDOW_GEOMETRY="), content.constData());
}

void TestStartup::closeDuringWaitEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("checks");
    QTest::newRow("closed from the wait's condition") << QByteArray("close-in-wait") << 9;
    QTest::newRow("closed just before the wait") << QByteArray("close-before-wait") << 6;
}

// Closing the window ends the process whatever wait runs at that moment; the program left running without a
// window never finishes, so the bound only ends a failing run.
void TestStartup::closeDuringWaitEndsTheProgram()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, checks);

    QTemporaryDir home;
    QProcess* p = startChild(mode, home.path());
    QByteArray err;
    QVERIFY(endsNormally(p, &err));
    QVERIFY2(err.contains("\twait over after " + QByteArray::number(checks) + " checks\n"), err.constData());

    // The window's own teardown ran before the end: its settings are on disk.
    QFile f(home.path() + QStringLiteral("/config/Orvanto/Orvanto Kelmo.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY2(content.contains("\nAPP_VERSION=16777216\n"), content.constData());
}

void TestStartup::closeDuringEscOperationEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QByteArray>("closedWith");
    QTest::addColumn<QByteArray>("outcome");
    QTest::newRow("Disconnect, closed while the queue drains")
        << QByteArray("disconnect") << QByteArray("closing, link open true")
        << QByteArray("disconnected, link open false");
    QTest::newRow("removal, closed while the queue drains")
        << QByteArray("remove") << QByteArray("closing, link open true") << QByteArray("removed, ESC gone true");
    QTest::newRow("removal, closed while it settles")
        << QByteArray("remove-settling") << QByteArray("closing, link open false")
        << QByteArray("removed, ESC gone true");
}

// The window's teardown, and with it the ESC manager's, run inside the operation's wait: the operation still ends
// as it would have, and the program ends normally with nothing reported by the sanitizers.
void TestStartup::closeDuringEscOperationEndsTheProgram()
{
    QFETCH(QByteArray, operation);
    QFETCH(QByteArray, closedWith);
    QFETCH(QByteArray, outcome);

    QTemporaryDir home;
    QProcess* p = startChild("close-in-esc-" + operation, home.path());
    QByteArray err;
    QVERIFY(endsNormally(p, &err));
    QVERIFY2(!err.contains("Sanitizer") && !err.contains("runtime error"), err.constData());
    const int closed = err.indexOf("\t" + closedWith + "\n");
    const int gone = err.indexOf("\twindow gone true\n");
    const int over = err.indexOf("\t" + outcome + "\n");
    QVERIFY2(closed >= 0 && closed < gone && gone < over, err.constData());
}

void TestStartup::closeInsideUserWaitEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("entry");
    // What the interrupted action would have sent had it gone on after the close: the command line, or the
    // no-op of a new connection's test (a bare line feed in text mode, command 0 in binary mode).
    QTest::addColumn<QStringList>("unsentLines");
    QTest::addColumn<QList<int>>("unsentFrames");
    // What must reach the ESC after the close all the same, and what else the child must have said.
    QTest::addColumn<QList<int>>("sentFrames");
    QTest::addColumn<QByteArrayList>("said");
    const QStringList noOpLine{QString()};
    const QList<int> noOpFrame{int(Dravik::BIN_NOOP)};
    QTest::newRow("Speed stepped with Down")
        << QByteArray("speed") << noOpLine << noOpFrame << QList<int>() << QByteArrayList();
    QTest::newRow("Port picked in the open list")
        << QByteArray("port") << noOpLine << noOpFrame << QList<int>() << QByteArrayList();
    QTest::newRow("console's list, version") << QByteArray("console-list") << QStringList{QStringLiteral("version")}
                                             << QList<int>() << QList<int>() << QByteArrayList();
    QTest::newRow("console's command line, Enter") << QByteArray("console-enter") << QStringList{QStringLiteral("help")}
                                                   << QList<int>() << QList<int>() << QByteArrayList();
    QTest::newRow("editor saves a new BAUD_RATE")
        << QByteArray("editor-baud") << noOpLine << noOpFrame << QList<int>() << QByteArrayList();
    QTest::newRow("main tool bar's context menu, motor running")
        << QByteArray("toolbar-menu") << QStringList() << QList<int>() << QList<int>{int(Dravik::BIN_STOP)}
        << QByteArrayList{"menu of the tool bar true lists its actions true"};
    // The press is over before the preparation waits; closed inside that wait, the preparation goes no further
    // and gives the ESC its MAX_CURRENT back once it has taken it.
    QTest::newRow("calibration's Start clicked, closed while MAX_CURRENT is read")
        << QByteArray("calibration-read") << QStringList()
        << QList<int>{int(Dravik::BIN_SET_PARAM), int(Dravik::BIN_TELEM_VALUE)} << QList<int>()
        << QByteArrayList{"press over, window there true", "MAX_CURRENT held true"};
    QTest::newRow("calibration's Start clicked, closed while the preparation's commands are answered")
        << QByteArray("calibration-replies") << QStringList()
        << QList<int>{int(Dravik::BIN_ARM), int(Dravik::BIN_START)} << QList<int>{int(Dravik::BIN_SET_PARAM)}
        << QByteArrayList{"press over, window there true", "MAX_CURRENT held true"};
}

// The window's teardown runs inside a wait entered from a widget's signal: the program ends normally with nothing
// reported by the sanitizers, the action the wait belonged to sends nothing more, and a running motor is stopped.
void TestStartup::closeInsideUserWaitEndsTheProgram()
{
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, unsentLines);
    QFETCH(QList<int>, unsentFrames);
    QFETCH(QList<int>, sentFrames);
    QFETCH(QByteArrayList, said);

    QTemporaryDir home;
    QProcess* p = startChild("close-in-user-wait-" + entry, home.path());
    QByteArray err;
    QVERIFY(endsNormally(p, &err));
    QVERIFY2(!err.contains("Sanitizer") && !err.contains("runtime error"), err.constData());
    // Closed inside the wait: the link still open, the console's line not yet written.
    const int closed = err.indexOf("\tclosing, link open true command sent false\n");
    const int gone = err.indexOf("\twindow gone true\n");
    const int over = err.indexOf("\taction over, window gone true\n");
    const int read = err.indexOf("\trecord read\n");
    QVERIFY2(closed >= 0 && closed < gone && gone < over && over < read, err.constData());
    for (const QString& line : unsentLines)
        QVERIFY2(!err.contains("\tafter the close, line [" + line.toUtf8() + "]\n"), err.constData());
    for (int cmd : unsentFrames)
        QVERIFY2(!err.contains("\tafter the close, frame " + QByteArray::number(cmd) + "\n"), err.constData());
    for (int cmd : sentFrames)
        QVERIFY2(err.contains("\tafter the close, frame " + QByteArray::number(cmd) + "\n"), err.constData());
    for (const QByteArray& line : said)
        QVERIFY2(err.contains("\t" + line + "\n"), err.constData());
}

int main(int argc, char* argv[])
{
    // The child runs the program's own start-up, under the same check of waits begun under input events.
    testsupport::checkWaitsOutsideInputEvents();
    if (!qEnvironmentVariableIsEmpty(ChildModeVar))
        return runChild(argc, argv);
    KelmoApplication app(argc, argv);
    registerDravikTypes();
    TestStartup tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_startup.moc"
