// The start of a calibration run up to its worker: the dialogs and the proposed prefix, the 22 preparation
// commands and their wait, and every way a preparation is given up (a second press, the ESC removed or
// exchanged, a failed reply, a log that does not open, no MAX_CURRENT) with nothing left behind: MAX_CURRENT
// back, the log closed and removed, the ESC's signals cut, calibration mode off.
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace calpage;

namespace {

// Runs `action` once, as soon as `ready` holds, from the event processing of the page's own waits.
class When : public QObject
{
public:
    When(std::function<bool()> ready, std::function<void()> action) : ready(std::move(ready)), action(std::move(action))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (done || !this->ready())
                return;
            done = true;
            timer.stop();
            this->action();
        });
        timer.start();
    }

    bool done = false;

private:
    std::function<bool()> ready;
    std::function<void()> action;
    QTimer timer;
};

// Answers the next message box with the button `which`.
class BoxAnswer : public QObject
{
public:
    explicit BoxAnswer(QMessageBox::StandardButton which) : which(which)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer.stop();
            title = box->windowTitle();
            text = box->text();
            box->button(this->which)->click();
        });
        timer.start();
    }

    QString title;
    QString text;

private:
    QMessageBox::StandardButton which;
    QTimer timer;
};

// What a given-up start leaves: no worker started (nothing armed), MAX_CURRENT written back when it had been
// set to 0, no log file, calibration mode on and off again, the options free.
// The ESC answers each command 100 ms late once the start has read its parameter list, so that the start's
// wait for the replies lasts: a text reply that late could fail the ESC object's own mode switch for the list.
class SlowAfterList
{
public:
    SlowAfterList(const Fixture& b, SimulatedEsc& sim)
        : when([&b] { return b.pane().contains(QStringLiteral("Setting temporary MAX_CURRENT to 0")); },
               [&sim] { sim.setReplyDelayMs(100); })
    {
    }

private:
    When when;
};

void checkUnwound(Fixture& b, SimulatedEsc& sim, int from, int escId, bool maxCurrentTouched)
{
    const QStringList cmds = commands(sim, from);
    QVERIFY2(!motion(cmds).contains(QStringLiteral("1")), qPrintable(cmds.join(' ')));
    if (maxCurrentTouched) {
        QTRY_VERIFY2_WITH_TIMEOUT(lastCommand(sim, from) == maxCurrentWrite(18),
                                  qPrintable(commands(sim, from).join(QLatin1Char(' '))), 20000);
        QTRY_COMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT")), 18.0f);
    } else {
        QVERIFY2(!cmds.contains(maxCurrentWrite(0)), qPrintable(cmds.join(' ')));
    }
    QCOMPARE(b.csvFiles(), QStringList());
    QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(escId), "end"}));
    QVERIFY(!b.action("actionCalibration")->isChecked());
    QVERIFY(b.action("actionCalculateFromFile")->isEnabled());
    for (const char* name : {"calType", "maxCurrent", "minDuty", "telemRate"})
        QVERIFY2(b.page->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
}

// Presses the start action as a user does: a click on its button, or its shortcut in the active window.
void press(Fixture& b, const QByteArray& how)
{
    if (how == "Ctrl+Space") {
        // The window is active again once the start dialog has closed, as the window system makes it; the
        // offscreen platform leaves that to the next pass of the event loop, which must not run in between.
        QApplication::setActiveWindow(b.page);
        QTest::keyClick(b.page, Qt::Key_Space, Qt::ControlModifier);
    } else
        b.pressStart();
}

bool showActive(Fixture& b)
{
    b.page->show();
    b.page->activateWindow();
    return QTest::qWaitForWindowActive(b.page);
}

} // namespace

class TestCalibrationPreparation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QSettings().clear(); }

    void proposedPrefix_data();
    void proposedPrefix();
    void dialogDeclined_data();
    void dialogDeclined();
    void currentLimiterOnV3Asks_data();
    void currentLimiterOnV3Asks();
    void preparedAfterThePress_data();
    void preparedAfterThePress();
    void givenUpBeforePreparation_data();
    void givenUpBeforePreparation();
    void secondPressAbortsPreparation();
    void escRemovedDuringPreparation();
    void pageClosedDuringPreparation();
    void activeEscChangedDuringPreparation();
    void failedReplyUnwinds();
    void lateRepliesStartAnyway();
    void logThatDoesNotOpen();
    void escWithoutMaxCurrent();
    void maxCurrentZeroKeepsEarlierValue();
};

void TestCalibrationPreparation::proposedPrefix_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("maxCurrent");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("amps");

    QTest::newRow("R2V 20 A") << 0 << 20.0 << "Dravik_v2.4.1_cal_R2V_20A"
                              << "20";
    QTest::newRow("CL 12.5 A") << 1 << 12.5 << "Dravik_v2.4.1_cal_CL_12.5A"
                               << "12.5";
}

void TestCalibrationPreparation::proposedPrefix()
{
    QFETCH(int, type);
    QFETCH(double, maxCurrent);
    QFETCH(QString, prefix);
    QFETCH(QString, amps);

    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setVersion(2, 4, 1); });
    QVERIFY(b.connect(sim));
    setOptions(b, type, maxCurrent, 10, 500);
    DialogAnswer answer(
        [](QInputDialog* dlg) { QMetaObject::invokeMethod(dlg, &QDialog::reject, Qt::QueuedConnection); });
    b.action("actionCalibration")->trigger();
    QCOMPARE(answer.seen, 1);
    QCOMPARE(answer.proposed, prefix);
    QVERIFY(answer.label.contains(QStringLiteral("<p>Maximum Current is set to: %1A</p>").arg(amps)));
    QVERIFY(answer.label.contains(QStringLiteral("calibration routine for Dravik!")));
    QCOMPARE(b.signalsSeen, QStringList());
}

void TestCalibrationPreparation::dialogDeclined_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled") << false;
    QTest::newRow("empty prefix") << true;
}

void TestCalibrationPreparation::dialogDeclined()
{
    QFETCH(bool, accept);
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    const int from = frameCount(sim);
    DialogAnswer answer([accept](QInputDialog* dlg) {
        dlg->setTextValue(QString());
        QMetaObject::invokeMethod(dlg, accept ? &QDialog::accept : &QDialog::reject, Qt::QueuedConnection);
    });
    b.action("actionCalibration")->trigger();
    QCOMPARE(answer.seen, 1);
    QVERIFY(!b.action("actionCalibration")->isChecked());
    QCOMPARE(b.signalsSeen, QStringList());
    QCOMPARE(b.csvFiles(), QStringList());
    QCOMPARE(commands(sim, from), QStringList());
    QVERIFY(!b.statusLog().contains(QStringLiteral("error"), Qt::CaseInsensitive));
}

void TestCalibrationPreparation::currentLimiterOnV3Asks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestCalibrationPreparation::currentLimiterOnV3Asks()
{
    QFETCH(bool, yes);
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    setOptions(b, 1, 20.0, 10, 500);
    BoxAnswer box(yes ? QMessageBox::Yes : QMessageBox::No);
    DialogAnswer answer(
        [](QInputDialog* dlg) { QMetaObject::invokeMethod(dlg, &QDialog::reject, Qt::QueuedConnection); });
    b.action("actionCalibration")->trigger();
    QCOMPARE(box.title, QStringLiteral("Continue with calibration?"));
    QCOMPARE(box.text,
             QStringLiteral("Note: Dravik v3 does not use Current Limiter calibration results. Continue anyway?"));
    QCOMPARE(answer.seen, yes ? 1 : 0);
    QCOMPARE(b.signalsSeen, QStringList());
}

void TestCalibrationPreparation::preparedAfterThePress_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("click") << QByteArray("click");
    QTest::newRow("Ctrl+Space") << QByteArray("Ctrl+Space");
}

// The preparation waits for the ESC with events flowing, in which the window may be closed: it runs once the
// press is over, and the press shows the start at once.
void TestCalibrationPreparation::preparedAfterThePress()
{
    QFETCH(QByteArray, how);
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(showActive(b));
    const int from = frameCount(sim);
    DialogAnswer answer(
        [](QInputDialog* dlg) { QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection); });

    press(b, how);
    QCOMPARE(answer.seen, 1);
    QCOMPARE(b.signalsSeen, QStringList{QStringLiteral("starting:%1").arg(esc->getId())});
    QVERIFY(!b.find<QDoubleSpinBox>("maxCurrent")->isEnabled());
    QVERIFY(!b.action("actionCalculateFromFile")->isEnabled());
    QVERIFY(!b.action("actionCalibration")->isChecked());

    QVERIFY2(b.startOutcome(0), qPrintable(b.pane() + QLatin1Char('\n') + b.statusLog()));
    QVERIFY(b.action("actionCalibration")->isChecked());
    QCOMPARE(commands(sim, from).mid(0, 22), preparationCommands());
    press(b, how);
    QVERIFY(b.waitIdle());
    QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(esc->getId()), "start", "end"}));
}

void TestCalibrationPreparation::givenUpBeforePreparation_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<bool>("otherEsc");
    QTest::newRow("clicked again") << QByteArray("click") << false;
    QTest::newRow("Ctrl+Space again") << QByteArray("Ctrl+Space") << false;
    QTest::newRow("another ESC made active") << QByteArray("click") << true;
}

// What happens between the press and its preparation gives the start up before anything reaches the ESC.
void TestCalibrationPreparation::givenUpBeforePreparation()
{
    QFETCH(QByteArray, how);
    QFETCH(bool, otherEsc);
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* other = nullptr;
    if (otherEsc) {
        other = b.connect(b.addSim(), false);
        QVERIFY(other);
    }
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(showActive(b));
    sim.clearRecord();
    DialogAnswer answer(
        [](QInputDialog* dlg) { QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection); });

    press(b, how);
    if (other)
        EscManager::instance()->setActiveEsc(other);
    else
        press(b, how);
    QVERIFY(!b.startOutcome(0));
    QCOMPARE(answer.seen, 1);
    QCOMPARE(b.paneCount(QStringLiteral("Aborting calibration...")), 1);
    checkUnwound(b, sim, 0, esc->getId(), false);
    QCOMPARE(commands(sim), QStringList());
    // Not even the read of MAX_CURRENT went out.
    for (const SimTextLine& line : sim.receivedLines())
        QVERIFY2(!line.text.contains(QStringLiteral("list")), qPrintable(line.text));
}

void TestCalibrationPreparation::secondPressAbortsPreparation()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const SlowAfterList slow(b, sim);
    setOptions(b, 0, 20.0, 20, 500);
    const int from = frameCount(sim);

    int dialogs = 0;
    DialogAnswer answer([&dialogs](QInputDialog* dlg) {
        ++dialogs;
        QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection);
    });
    // The press arrives while the start waits for the ESC's replies.
    When press([&b] { return b.pane().contains(QStringLiteral("Checking ESC status...")); }, [&b] { b.pressStart(); });
    b.pressStart();
    QVERIFY(!b.startOutcome(0));
    QVERIFY(press.done);
    QCOMPARE(dialogs, 1);
    QCOMPARE(b.paneCount(QStringLiteral("Aborting calibration...")), 1);
    checkUnwound(b, sim, from, esc->getId(), true);
    // Nothing of the preparation remains connected: the ESC's rows and replies no longer reach the page.
    emit esc->telemetryDataReady(QVector<float>{1000.0f, 2.0f, 1.0f, 0.0f});
    QVERIFY(!b.isRunning());

    // The page is ready for the next run.
    sim.setReplyDelayMs(0);
    b.signalsSeen.clear();
    QVERIFY(b.start(QStringLiteral("again")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(esc->getId()), "start", "end"}));
}

void TestCalibrationPreparation::escRemovedDuringPreparation()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const SlowAfterList slow(b, sim);
    const int id = esc->getId();
    const int from = frameCount(sim);
    QPointer<Dravik> guard(esc);

    When remove([&b] { return b.pane().contains(QStringLiteral("Checking ESC status...")); },
                [guard] { EscManager::instance()->removeEsc(guard.data()); });
    QVERIFY(!b.start(QStringLiteral("removed")));
    QVERIFY2(remove.done, qPrintable(b.pane() + QLatin1Char('\n') + b.statusLog()));
    QTRY_VERIFY(guard.isNull());
    // The restore went out while the link drained before closing.
    checkUnwound(b, sim, from, id, true);
}

void TestCalibrationPreparation::pageClosedDuringPreparation()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const SlowAfterList slow(b, sim);
    const int from = frameCount(sim);
    DialogAnswer answer(
        [](QInputDialog* dlg) { QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection); });
    // The program closes while the start waits for the ESC's replies: the page goes from under its own start.
    When close([&b] { return b.pane().contains(QStringLiteral("Checking ESC status...")); },
               [&b] {
                   delete b.page;
                   b.page = nullptr;
               });
    b.pressStart();
    QTRY_VERIFY_WITH_TIMEOUT(close.done, 30000);
    QVERIFY(!b.page);
    const QStringList cmds = commands(sim, from);
    QVERIFY2(!motion(cmds).contains(QStringLiteral("1")), qPrintable(cmds.join(' ')));
    QTRY_COMPARE_WITH_TIMEOUT(lastCommand(sim, from), maxCurrentWrite(18), 20000);
    QCOMPARE(b.csvFiles(), QStringList());
}

void TestCalibrationPreparation::activeEscChangedDuringPreparation()
{
    Fixture b;
    SimulatedEsc& first = b.addSim();
    const SlowAfterList slow(b, first);
    SimulatedEsc& second = b.addSim();
    Dravik* other = b.connect(second, false);
    QVERIFY(other);
    Dravik* esc = b.connect(first);
    QVERIFY(esc);
    const int fromFirst = frameCount(first);
    const int fromSecond = frameCount(second);

    When change([&b] { return b.pane().contains(QStringLiteral("Checking ESC status...")); },
                [other] { EscManager::instance()->setActiveEsc(other); });
    QVERIFY(!b.start(QStringLiteral("changed")));
    QVERIFY2(change.done, qPrintable(b.pane() + QLatin1Char('\n') + b.statusLog()));
    checkUnwound(b, first, fromFirst, esc->getId(), true);
    // Nothing went to the ESC that became active.
    QTest::qWait(200);
    QCOMPARE(commands(second, fromSecond), QStringList());
}

void TestCalibrationPreparation::failedReplyUnwinds()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setNackedCommands({Dravik::BIN_TELEM_VALUE}); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    setOptions(b, 0, 50.0, 20, 500);
    const int from = frameCount(sim);
    QVERIFY(!b.start(QStringLiteral("failed")));
    QCOMPARE(b.paneCount(QStringLiteral("ESC command error detected, aborting.")), 1);
    checkUnwound(b, sim, from, esc->getId(), true);

    // The next run is connected once: each telemetry row is logged once, no more rows than the ESC sent.
    sim.setNackedCommands({});
    b.signalsSeen.clear();
    CalibrationWidget::setWorkerTimeScale(50);
    const qint64 rowsBefore = sim.telemetryRowsSent();
    QVERIFY(b.start(QStringLiteral("next")));
    QVERIFY(b.waitIdle(120000));
    const qint64 rowsSent = sim.telemetryRowsSent() - rowsBefore;
    int dataRows = 0;
    for (const QString& line : fileLines(b.folder() + QStringLiteral("/next.csv")).mid(1))
        dataRows += line.endsWith(QStringLiteral("--")) ? 0 : 1;
    QVERIFY2(dataRows > 100 && dataRows <= rowsSent,
             qPrintable(QStringLiteral("%1 of %2").arg(dataRows).arg(rowsSent)));
    QVERIFY(!b.pane().contains(QStringLiteral("Aborting")));
}

void TestCalibrationPreparation::lateRepliesStartAnyway()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // 22 replies at 300 ms each take longer than the start waits for them. The fresh parameter list before them
    // is read in time: a text reply that late would fail the ESC object's own connection tests.
    When slow([&b] { return b.pane().contains(QStringLiteral("Setting temporary MAX_CURRENT to 0")); },
              [&sim] { sim.setReplyDelayMs(300); });
    const int from = frameCount(sim);
    QVERIFY2(b.start(QStringLiteral("late")), qPrintable(b.pane() + b.statusLog()));
    QVERIFY(slow.done);
    QVERIFY(!b.pane().contains(QStringLiteral("aborting")));
    QTRY_VERIFY_WITH_TIMEOUT(motion(commands(sim, from)).contains(QStringLiteral("1")), 30000);
    QCOMPARE(commands(sim, from).mid(0, 22), preparationCommands());
    sim.setReplyDelayMs(0);
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
}

void TestCalibrationPreparation::logThatDoesNotOpen()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const int from = frameCount(sim);
    // A name that is free as far as existing files go, but cannot be written: a link to a folder that is not
    // there. Markup in the name reaches the status log as text.
    const QString name = QStringLiteral("no<b>log");
    const QString path = b.folder() + QLatin1Char('/') + name + QStringLiteral(".csv");
    QVERIFY(QFile::link(b.folder() + QStringLiteral("/missing/target.csv"), path));

    QVERIFY(!b.start(name));
    QVERIFY2(b.statusLog().contains(QStringLiteral("Could not open log file %1 for writing.").arg(path)),
             qPrintable(b.statusLog()));
    // Nothing reached the ESC, and the user's link is still there.
    QCOMPARE(commands(sim, from), QStringList());
    QVERIFY(!b.pane().contains(QStringLiteral("Setting temporary MAX_CURRENT")));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(b.signalsSeen, (QStringList{QStringLiteral("starting:%1").arg(esc->getId()), "end"}));
    QVERIFY(!b.action("actionCalibration")->isChecked());
}

void TestCalibrationPreparation::escWithoutMaxCurrent()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.removeParameter(QStringLiteral("MAX_CURRENT")); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const int from = frameCount(sim);
    QVERIFY(!b.start(QStringLiteral("nomax")));
    QCOMPARE(b.paneCount(QStringLiteral("Error while setting MAX_CURRENT parameter, aborting.")), 1);
    checkUnwound(b, sim, from, esc->getId(), false);
    QCOMPARE(commands(sim, from), QStringList());
    // The option kept its value.
    QCOMPARE(b.find<QDoubleSpinBox>("maxCurrent")->value(), 20.0);
}

void TestCalibrationPreparation::maxCurrentZeroKeepsEarlierValue()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 0.0f); });
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    const int from = frameCount(sim);
    QVERIFY(b.start(QStringLiteral("zero")));
    QVERIFY(b.waitRunning());
    b.action("actionCalibration")->trigger();
    QVERIFY(b.waitIdle());
    // Nothing better was ever read: the page's own 20 A goes back.
    QTRY_COMPARE(lastCommand(sim, from), maxCurrentWrite(20));
    QCOMPARE(b.paneCount(QStringLiteral("Resetting MAX_CURRENT to 20")), 1);
}

KELMO_TEST_GUI_MAIN(TestCalibrationPreparation)
#include "tst_calibrationwidgetprep.moc"
