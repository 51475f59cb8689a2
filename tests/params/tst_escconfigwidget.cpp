// The parameter editor page against simulated ESCs over pseudo-terminals: reading and showing the active ESC's
// values, following the active ESC and its version, the save flow from the problem box through the verify
// dialog to the writes on the wire, and every way a save can fail.
#include "editorfixture.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "simframecodec.h"
#include "simparamcatalog.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

using namespace editorfixture;

// ---------------------------------------------------------------------------------------------------------------
// The page's status lines, by text.

int lineCount(const QString& text)
{
    int n = 0;
    for (const LogLine& l : lines())
        n += l.text == text ? 1 : 0;
    return n;
}

QString levelOf(const QString& text)
{
    for (const LogLine& l : lines()) {
        if (l.text == text)
            return l.level;
    }
    return QStringLiteral("<none>");
}

int indexOfLine(const QString& text)
{
    const QList<LogLine> all = lines();
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).text == text)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// The verify dialog: what it showed, and the button that answers it.

QAbstractButton* dialogButton(QWidget* dlg, const QString& objectName)
{
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
        if (b->objectName() == objectName)
            return b;
    }
    return nullptr;
}

QAbstractButton* cancelButton(QWidget* dlg)
{
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
        if (b->text() == QLatin1String("Cancel"))
            return b;
    }
    return nullptr;
}

// What the verify dialog showed.
struct VerifyView {
    QString heading;
    QString table; // plain text of the change table; empty without one
    QString tableHtml;
    bool hasTable = false;
    bool unsavedNoteShown = false;
    QStringList buttons; // object names, Cancel as "cancel"
};

VerifyView viewOf(QWidget* dlg)
{
    VerifyView v;
    const QList<QLabel*> labels = dlg->findChildren<QLabel*>();
    if (!labels.isEmpty())
        v.heading = labels.first()->text();
    if (auto* t = dlg->findChild<QTextEdit*>(QStringLiteral("changeTable"))) {
        v.hasTable = true;
        v.table = t->toPlainText();
        v.tableHtml = t->toHtml();
    }
    if (auto* note = dlg->findChild<QLabel*>(QStringLiteral("unsavedNote")))
        v.unsavedNoteShown = !note->isHidden();
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
        v.buttons << (b->objectName().isEmpty() ? b->text() : b->objectName());
    return v;
}

ModalScript::Step verifyThen(VerifyView* view, const QString& button, std::function<void()> before = {})
{
    return [view, button, before](QWidget* m) {
        if (view)
            *view = viewOf(m);
        if (before)
            before();
        QAbstractButton* b = button == QLatin1String("cancel") ? cancelButton(m) : dialogButton(m, button);
        if (b)
            b->click();
        else if (auto* d = qobject_cast<QDialog*>(m))
            d->reject();
    };
}

// ---------------------------------------------------------------------------------------------------------------
// Parameter writes (binary command 8) as the simulated ESC received them: id and value.

struct Write {
    int id;
    float value;
    QByteArray params;
};

QList<Write> writesOn(const SimulatedEsc& sim)
{
    QList<Write> out;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (f.cmd == 8 && f.checksumOk)
            out.append({int(SimFrameCodec::floatAt(f.params, 0)), SimFrameCodec::floatAt(f.params, 4), f.params});
    }
    return out;
}

QList<QByteArray> configCommandsOn(const SimulatedEsc& sim)
{
    QList<QByteArray> out;
    for (const SimCommandFrame& f : sim.receivedFrames()) {
        if (f.cmd == 3 && f.checksumOk)
            out.append(f.params);
    }
    return out;
}

QStringList writtenNames(const SimulatedEsc& sim)
{
    QStringList names;
    for (const Write& w : writesOn(sim))
        names << QString::fromLatin1(SimParamCatalog::entry(w.id).name);
    return names;
}

// ---------------------------------------------------------------------------------------------------------------

bool waitForLine(const QString& text, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return lineCount(text) > 0; }, timeoutMs);
}

const QString SavedToRam = QStringLiteral("Parameters saved to volatile memory.");
const QString SavedToRom = QStringLiteral("Parameters saved to permanent memory.");
const QString NothingChanged = QStringLiteral("No changed parameters detected.  Nothing saved.");
const QString FailedOne = QStringLiteral("Failed to save 1 parameter(s)!");

QString notKnownYet(Dravik* esc)
{
    return QStringLiteral("The parameter ids of %1 are not known yet. Nothing saved; please try again in a moment.")
        .arg(esc->getName());
}

// A save refused because the values the ESC object holds were not read from the ESC it reaches now.
QString unreadValues(Dravik* esc)
{
    return QStringLiteral(
               "The values that %1 holds now have not been read: read them with Load Current first. Nothing saved.")
        .arg(esc->getName());
}

// Presses Save while no dialog is expected; the class names of those that opened all the same.
QStringList pressSaveExpectingNoDialog(Page* page)
{
    ModalScript script({});
    page->press("btn_save");
    QTest::qWait(300);
    return script.seen;
}

QString cannotSave(Dravik* esc, const char* name)
{
    return QStringLiteral("%1 cannot save the parameter %2: it gives no id for it.")
        .arg(esc->getName(), QLatin1String(name));
}

// Clicks Save with its dialogs answered in order, and waits for `line` while they are still answered.
bool saveAndWaitFor(Page* page, QList<ModalScript::Step> steps, const QString& line, QStringList* seen = nullptr)
{
    ModalScript script(std::move(steps));
    page->click("btn_save");
    const bool logged = waitForLine(line);
    if (seen)
        *seen = script.seen;
    return logged;
}

// ADVANCE (10 on the ESC) saved as 15 to volatile memory while the ESC answers nothing: the save fails.
bool saveToSilentEsc(Page* page, SimulatedEsc& sim)
{
    sim.setSilent(true);
    page->field<QSpinBox>("ADVANCE")->setValue(15);
    return saveAndWaitFor(page, {verifyThen(nullptr, QStringLiteral("btn_saveToRam"))}, FailedOne);
}

} // namespace

class TestEscConfigWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsHidesAndFollowsActiveEsc();
    void saveRoad();
    void refusedWriteIsNotBelieved();
    void silentEscFailsAndRestores();
    void lateAcknowledgementCompletesSave();
    void loadSavedAndDefaults_data();
    void loadSavedAndDefaults();
    void listReadOutcome_data();
    void listReadOutcome();
    void anotherEscOnTheSameEntry();
    void cancelSendsNothing();
    void saveNamesWhatIsNoNumber();
    void problemBox_data();
    void problemBox();
    void baudRateLast_data();
    void baudRateLast();
    void baudRateReconnectKeepsAnswers();
    void unknownIdsRefuseSave();
    void unresolvableNameLeftOut_data();
    void unresolvableNameLeftOut();
    void idLookUpUnderWayRefusesSave();
    void setParamFailureIsNotPending();
    void activeEscChangeStopsSave();
    void nextSaveGivesUpPendingWrites();
    void earlierAnswerDuringDialogIsIgnored();

private:
    QWidget logHost;
};

void TestEscConfigWidget::initTestCase()
{
    prepareApplication();
    // The connection panel creates the status log in the program; here the test does.
    QVERIFY(StatusWidget::instance(&logHost));
}

void TestEscConfigWidget::init()
{
    clearLog();
}

void TestEscConfigWidget::readsHidesAndFollowsActiveEsc()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim([](SimulatedEsc& s) {
        s.setVersion(1, 4, 0);
        s.removeParameter(QStringLiteral("SERVO_P"));
        s.setParameterValue(QStringLiteral("ADVANCE"), 12.0f);
    });
    SimulatedEsc& simB = b.addSim([](SimulatedEsc& s) {
        s.setVersion(2, 0, 1);
        s.setParameterValue(QStringLiteral("ADVANCE"), 22.0f);
    });
    Page* page = b.page;
    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->maximum(), 30.0);

    Dravik* a = b.connect(simA);
    QVERIFY(a);
    const QString loadedA = QStringLiteral("Loaded active configuration parameter values for %1.").arg(a->getName());
    QCOMPARE(lineCount(loadedA), 1);
    QCOMPARE(levelOf(loadedA), QString());
    QCOMPARE(StatusWidget::instance()->getText(), loadedA);
    QCOMPARE(page->field<QSpinBox>("ADVANCE")->value(), 12);
    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->maximum(), 50.0);
    QVERIFY(page->findChild<QAbstractButton*>(QStringLiteral("btn_save"))->isEnabled());
    // The ESC lacks SERVO_P: hidden with its caption, and not collected.
    QWidget* servoP = page->field("SERVO_P");
    QVERIFY(servoP->isHidden());
    QVERIFY(page->field("label_SERVO_P")->isHidden());
    QCOMPARE(servoP->property("existsOnEsc"), QVariant(false));
    QVERIFY(!page->getGuiParams().contains(QStringLiteral("SERVO_P")));
    QCOMPARE(page->getGuiParams().size(), 49);

    a->setUnsavedParams(true);
    QVERIFY(!page->warning()->isHidden());

    // A second ESC of hardware version 2 becomes active: its maximum, its parameters, its warning state.
    Dravik* bEsc = b.connect(simB);
    QVERIFY(bEsc);
    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->maximum(), 75.0);
    QCOMPARE(page->field<QSpinBox>("ADVANCE")->value(), 22);
    QVERIFY(!servoP->isHidden());
    QVERIFY(!page->field("label_SERVO_P")->isHidden());
    QCOMPARE(servoP->property("existsOnEsc"), QVariant(true));
    QVERIFY(page->warning()->isHidden());
    page->field<QDoubleSpinBox>("MAX_CURRENT")->setValue(70.0);

    // Back to the first: shown again from the values it holds, since its ids are known.
    clearLog();
    EscManager::instance()->setActiveEsc(a);
    QCOMPARE(lineCount(loadedA), 1);
    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->maximum(), 50.0);
    QCOMPARE(page->field<QSpinBox>("ADVANCE")->value(), 12);
    QVERIFY(servoP->isHidden());
    QVERIFY(!page->warning()->isHidden());

    // Without an active ESC the buttons that need one are off, and the maximum stays.
    EscManager::instance()->setActiveEsc(nullptr);
    QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("btn_save"))->isEnabled());
    QVERIFY(!page->findChild<QAbstractButton*>(QStringLiteral("btn_read"))->isEnabled());
    QVERIFY(page->findChild<QAbstractButton*>(QStringLiteral("btn_saveToFile"))->isEnabled());
    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->maximum(), 50.0);
}

void TestEscConfigWidget::saveRoad()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    QCOMPARE(page->field<QSpinBox>("ADVANCE")->value(), 10);
    sim.clearRecord();

    // One value typed, one from the calibration page.
    page->field<QSpinBox>("ADVANCE")->setValue(15);
    page->displayParams({{QStringLiteral("MAX_CURRENT"), 25.0f}}, 2);
    QCOMPARE(page->field("MAX_CURRENT")->property("editState").toInt(), 1);

    VerifyView view;
    QStringList seen;
    QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRam"))}, SavedToRam, &seen));
    QCOMPARE(seen, QStringList{"QDialog"});
    QCOMPARE(levelOf(SavedToRam), QStringLiteral("ok"));
    QCOMPARE(view.heading, QStringLiteral("2 parameter(s) modified:<br>"));
    QVERIFY(view.hasTable);
    QVERIFY2(QRegularExpression(QStringLiteral("ADVANCE\\s+10\\s+15\\s+MAX_CURRENT\\s+20\\s+25"))
                 .match(view.table)
                 .hasMatch(),
             qPrintable(view.table));
    QVERIFY(!view.tableHtml.contains(QStringLiteral("re-connection")));
    QVERIFY(!view.unsavedNoteShown);
    QCOMPARE(view.buttons, (QStringList{"btn_saveToRam", "btn_saveToRom", "Cancel"}));

    // Two writes in name order: ADVANCE (id 6) = 15, MAX_CURRENT (id 5) = 25, floats little-endian.
    const QList<Write> writes = writesOn(sim);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).params, testsupport::fromHex("00 00 C0 40 00 00 70 41"));
    QCOMPARE(writes.at(1).params, testsupport::fromHex("00 00 A0 40 00 00 C8 41"));
    QCOMPARE(sim.parameterValue(QStringLiteral("ADVANCE")), 15.0f);
    QCOMPARE(sim.parameterValue(QStringLiteral("ADVANCE"), SimulatedEsc::ParamSet::Flash), 10.0f);
    QVERIFY(configCommandsOn(sim).isEmpty());
    QTRY_VERIFY(!page->warning()->isHidden());
    QCOMPARE(lineCount(QStringLiteral("Failed to save 2 parameter(s)!")), 0);

    // Nothing changed, but the ESC holds unsaved values: the dialog offers only permanent memory.
    sim.clearRecord();
    QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRom"))}, SavedToRom));
    QCOMPARE(levelOf(SavedToRom), QStringLiteral("ok"));
    QVERIFY(view.heading.startsWith(QStringLiteral("No changed parameters detected, but some previously set")));
    QVERIFY(!view.hasTable);
    QCOMPARE(view.buttons, (QStringList{"btn_saveToRom", "Cancel"}));
    QVERIFY(writesOn(sim).isEmpty());
    QCOMPARE(configCommandsOn(sim), QList<QByteArray>{testsupport::fromHex("00 00 80 3F")});
    QCOMPARE(sim.parameterValue(QStringLiteral("ADVANCE"), SimulatedEsc::ParamSet::Flash), 15.0f);
    QCOMPARE(sim.parameterValue(QStringLiteral("MAX_CURRENT"), SimulatedEsc::ParamSet::Flash), 25.0f);
    QTRY_VERIFY(page->warning()->isHidden());
    QVERIFY(!esc->hasUnsavedParams());

    // And now there is nothing to do: no dialog at all.
    {
        ModalScript script({});
        page->click("btn_save");
        QCOMPARE(lineCount(NothingChanged), 1);
        QTest::qWait(200);
        QVERIFY(script.seen.isEmpty());
    }
    QCOMPARE(levelOf(NothingChanged), QStringLiteral("warning"));
}

void TestEscConfigWidget::refusedWriteIsNotBelieved()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    sim.setNackedCommands({8});
    page->field<QSpinBox>("ADVANCE")->setValue(15);
    QVERIFY(saveAndWaitFor(page, {verifyThen(nullptr, QStringLiteral("btn_saveToRam"))},
                           QStringLiteral("Error saving parameter: ADVANCE")));
    QCOMPARE(levelOf(QStringLiteral("Error saving parameter: ADVANCE")), QStringLiteral("error"));
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    QVERIFY(!esc->hasUnsavedParams());
    // The save is not complete, and the time-out finds nothing pending.
    QTRY_VERIFY(!page->saveTimer()->isActive());
    QCOMPARE(lineCount(SavedToRam), 0);
    QCOMPARE(lineCount(FailedOne), 0);

    // The next save still sees the change and, with the ESC willing, makes it.
    sim.setNackedCommands({});
    sim.clearRecord();
    VerifyView view;
    QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRam"))}, SavedToRam));
    QVERIFY(QRegularExpression(QStringLiteral("ADVANCE\\s+10\\s+15")).match(view.table).hasMatch());
    QCOMPARE(writtenNames(sim), QStringList{"ADVANCE"});
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 15.0f);
}

void TestEscConfigWidget::silentEscFailsAndRestores()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    QVERIFY(saveToSilentEsc(b.page, sim));
    QCOMPARE(levelOf(FailedOne), QStringLiteral("error"));
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    QCOMPARE(lineCount(SavedToRam), 0);
    QVERIFY(!esc->hasUnsavedParams());
    QVERIFY(writesOn(sim).size() >= 1);
}

void TestEscConfigWidget::lateAcknowledgementCompletesSave()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    QVERIFY(saveToSilentEsc(page, sim));
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    // The ESC object is still retrying; the ESC answers one of the retries.
    sim.setSilent(false);
    QVERIFY(waitForLine(SavedToRam));
    QVERIFY(indexOfLine(FailedOne) < indexOfLine(SavedToRam));
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 15.0f);
    QCOMPARE(sim.parameterValue(QStringLiteral("ADVANCE")), 15.0f);
    QTRY_VERIFY(!page->warning()->isHidden());
}

void TestEscConfigWidget::loadSavedAndDefaults_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("advance");
    QTest::addColumn<bool>("warning");

    QTest::newRow("saved") << "btn_reload" << false << "Requesting saved parameter values..."
                           << "Loaded saved configuration parameter values for %1."
                           << "" << 12 << false;
    QTest::newRow("defaults") << "btn_defaults" << false << "Requesting default parameter values..."
                              << "Loaded default configuration parameter values for %1."
                              << "" << 7 << true;
    QTest::newRow("saved refused") << "btn_reload" << true << "Requesting saved parameter values..."
                                   << "Could not load saved parameters."
                                   << "error" << 10 << false;
    QTest::newRow("defaults refused") << "btn_defaults" << true << "Requesting default parameter values..."
                                      << "Could not load default parameters."
                                      << "error" << 10 << false;
}

void TestEscConfigWidget::loadSavedAndDefaults()
{
    QFETCH(QString, button);
    QFETCH(bool, refused);
    QFETCH(QString, request);
    QFETCH(QString, outcome);
    QFETCH(QString, level);
    QFETCH(int, advance);
    QFETCH(bool, warning);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    sim.setParameterValue(QStringLiteral("ADVANCE"), 12.0f, SimulatedEsc::ParamSet::Flash);
    sim.setParameterValue(QStringLiteral("ADVANCE"), 7.0f, SimulatedEsc::ParamSet::Defaults);
    if (refused)
        sim.setNackedCommands({3});
    if (button == QLatin1String("btn_reload"))
        esc->setUnsavedParams(true);

    b.page->click(qPrintable(button));
    QCOMPARE(lineCount(request), 1);
    const QString expected = outcome.contains(QLatin1String("%1")) ? outcome.arg(esc->getName()) : outcome;
    QVERIFY(waitForLine(expected));
    QCOMPARE(levelOf(expected), level);
    QCOMPARE(b.page->field<QSpinBox>("ADVANCE")->value(), advance);
    if (!refused)
        QTRY_COMPARE(!b.page->warning()->isHidden(), warning);
}

void TestEscConfigWidget::listReadOutcome_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QByteArray>("inLine");
    QTest::addColumn<bool>("listRefused");
    QTest::addColumn<QString>("escRead"); // the last line the ESC read
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("level");
    QTest::addColumn<double>("maxCurrent");
    QTest::addColumn<bool>("saveRefused"); // the values the ESC object holds are no longer taken as the ESC's

    const QString failedActive = QStringLiteral("Could not read active configuration parameter values from %1.");
    const QString list = QStringLiteral("set list");
    // A key's zero byte left in the ESC's line: the ESC reads an empty line and answers the prompt alone.
    QTest::newRow("current, prompt alone")
        << "current" << QByteArray(1, '\0') << false << QString() << failedActive << "error" << 20.0 << false;
    // A half line typed into the console, without Enter: the ESC refuses "verset list".
    QTest::newRow("current, refused") << "current" << QByteArray("ver") << false << QStringLiteral("verset list")
                                      << failedActive << "error" << 20.0 << false;
    QTest::newRow("current, list") << "current" << QByteArray() << false << list
                                   << "Loaded active configuration parameter values for %1."
                                   << "" << 25.0 << false;
    // The ESC took its saved or default set: what was read before that is not what it holds.
    QTest::newRow("saved, refused") << "saved" << QByteArray() << true << list
                                    << "Could not read saved configuration parameter values from %1."
                                    << "error" << 20.0 << true;
    QTest::newRow("defaults, refused") << "defaults" << QByteArray() << true << list
                                       << "Could not read default configuration parameter values from %1."
                                       << "error" << 20.0 << true;
    // Nothing was ever read from it.
    QTest::newRow("connect, refused") << "connect" << QByteArray() << true << list << failedActive << "error" << 20.0
                                      << true;
}

// A read that brings no values leaves the editor as it was and says so; one that does shows them.
void TestEscConfigWidget::listReadOutcome()
{
    QFETCH(QString, read);
    QFETCH(QByteArray, inLine);
    QFETCH(bool, listRefused);
    QFETCH(QString, escRead);
    QFETCH(QString, outcome);
    QFETCH(QString, level);
    QFETCH(double, maxCurrent);
    QFETCH(bool, saveRefused);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    auto* shown = b.page->field<QDoubleSpinBox>("MAX_CURRENT");
    QCOMPARE(shown->value(), 20.0);
    // Changed on the ESC meanwhile (from the console, say), in every set.
    sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 25.0f);
    SimulatedEsc* reader = &sim;
    if (read == QLatin1String("connect")) {
        // A second ESC, holding 25, becomes ready after the first one's values were shown.
        b.setAskVersion(false);
        reader = &b.addSim([](SimulatedEsc& s) { s.setParameterValue(QStringLiteral("MAX_CURRENT"), 25.0f); });
        QVERIFY(reader->start());
    } else if (read == QLatin1String("current")) {
        // What the console leaves behind: the ESC in text mode.
        esc->setCliMode();
        QTRY_VERIFY_WITH_TIMEOUT(esc->getLink()->isTextMode() && esc->pendingCommandCount() == 0, 10000);
    }
    if (listRefused)
        reader->setRefusedTextCommands({QStringLiteral("set list")});
    reader->clearRecord();
    clearLog();
    if (read == QLatin1String("connect")) {
        esc = b.openEsc(*reader, true);
        QVERIFY(esc);
    } else {
        if (!inLine.isEmpty())
            esc->getLink()->writeBytes(inLine.constData(), inLine.size());
        b.page->click(read == QLatin1String("saved")      ? "btn_reload"
                      : read == QLatin1String("defaults") ? "btn_defaults"
                                                          : "btn_read");
    }
    const QString expected = outcome.arg(esc->getName());
    QVERIFY2(waitForLine(expected), qPrintable(lines().isEmpty() ? QString() : lines().last().text));
    QTRY_VERIFY_WITH_TIMEOUT(esc->pendingCommandCount() == 0, 10000);
    const QList<SimTextLine> received = reader->receivedLines();
    QVERIFY(!received.isEmpty());
    QCOMPARE(received.last().text, escRead);
    // No line end of the program's own went ahead of the read: it would have run the user's half line.
    if (read == QLatin1String("current"))
        QCOMPARE(reader->receivedBytes(), inLine + "set list\n");

    QCOMPARE(levelOf(expected), level);
    QCOMPARE(lines().last().text, expected);
    int loaded = 0;
    for (const LogLine& l : lines())
        loaded += l.text.startsWith(QLatin1String("Loaded ")) ? 1 : 0;
    QCOMPARE(loaded, level.isEmpty() ? 1 : 0);
    QCOMPARE(shown->value(), maxCurrent);
    QVERIFY(!shown->isHidden());
    QCOMPARE(b.page->field<QSpinBox>("ADVANCE")->value(), 10);

    // A save compares the form with values read over this connection since the last load of a set, or refuses:
    // neither the verify dialog nor a problem box, no "Nothing saved" for values the ESC may not hold.
    sim.clearRecord();
    reader->clearRecord();
    QCOMPARE(pressSaveExpectingNoDialog(b.page), QStringList());
    QCOMPARE(lineCount(unreadValues(esc)), saveRefused ? 1 : 0);
    QCOMPARE(lineCount(NothingChanged), saveRefused ? 0 : 1);
    if (saveRefused)
        QCOMPARE(levelOf(unreadValues(esc)), QStringLiteral("warning"));
    QVERIFY(writesOn(*reader).isEmpty());
    QVERIFY(configCommandsOn(*reader).isEmpty());
    if (level.isEmpty())
        return;

    // The ESC object keeps the values it read before, and a read that gets through shows the new one.
    if (read != QLatin1String("connect"))
        QCOMPARE(esc->getParamValue(QStringLiteral("MAX_CURRENT")), 20.0f);
    reader->setRefusedTextCommands({});
    clearLog();
    b.page->click("btn_read");
    QVERIFY(waitForLine(QStringLiteral("Loaded active configuration parameter values for %1.").arg(esc->getName())));
    QCOMPARE(shown->value(), 25.0);
}

// ESC A is read, disconnected, and ESC B connected in its place on the same ESC object, whose list read fails:
// the values the ESC object still holds are A's.
void TestEscConfigWidget::anotherEscOnTheSameEntry()
{
    Fixture b;
    SimulatedEsc& simA = b.addSim([](SimulatedEsc& s) {
        s.setParameterValue(QStringLiteral("MAX_CURRENT"), 21.0f);
        s.setParameterValue(QStringLiteral("MOTOR_POLES"), 16.0f);
    });
    SimulatedEsc& simB = b.addSim([](SimulatedEsc& s) {
        s.setParameterValue(QStringLiteral("MAX_CURRENT"), 33.0f);
        s.setParameterValue(QStringLiteral("MOTOR_POLES"), 24.0f);
        s.setRefusedTextCommands({QStringLiteral("set list")});
    });
    Dravik* esc = b.connect(simA);
    QVERIFY(esc);
    Page* page = b.page;
    auto* maxCurrent = page->field<QDoubleSpinBox>("MAX_CURRENT");
    auto* poles = page->field<QSpinBox>("MOTOR_POLES");
    QCOMPARE(maxCurrent->value(), 21.0);
    QCOMPARE(poles->value(), 16);

    EscManager* mgr = EscManager::instance();
    QVERIFY(mgr->disconnectEsc(esc));
    QTRY_VERIFY(!esc->isConnected());
    QVERIFY(simB.start());
    QVERIFY(esc->getLink()->setPortName(simB.portName()));
    clearLog();
    QVERIFY(mgr->connectEsc(esc));
    QVERIFY(waitForLine(
        QStringLiteral("Could not read active configuration parameter values from %1.").arg(esc->getName())));
    QTRY_VERIFY_WITH_TIMEOUT(esc->pendingCommandCount() == 0, 10000);
    QCOMPARE(esc->getParamValue(QStringLiteral("MAX_CURRENT")), 21.0f);

    // Another ESC chosen, then this one again: nothing is shown or announced as B's.
    mgr->setActiveEsc(nullptr);
    mgr->setActiveEsc(esc);
    QCOMPARE(mgr->getActiveEsc(), esc);
    for (const LogLine& l : lines())
        QVERIFY2(!l.text.startsWith(QLatin1String("Loaded ")), qPrintable(l.text));
    // The form keeps what it shows.
    QCOMPARE(maxCurrent->value(), 21.0);
    QCOMPARE(poles->value(), 16);
    // A value from a file is not compared with A's.
    page->displayParams({{QStringLiteral("MAX_CURRENT"), 33.0f}}, 1);
    QCOMPARE(maxCurrent->value(), 33.0);
    QCOMPARE(maxCurrent->property("editState").toInt(), 0);

    simB.clearRecord();
    QCOMPARE(pressSaveExpectingNoDialog(page), QStringList());
    QCOMPARE(lineCount(unreadValues(esc)), 1);
    QCOMPARE(lineCount(NothingChanged), 0);
    QVERIFY(writesOn(simB).isEmpty());

    // Once B's values are read they are shown, and a save compares with them.
    simB.setRefusedTextCommands({});
    clearLog();
    page->press("btn_read");
    QVERIFY(waitForLine(QStringLiteral("Loaded active configuration parameter values for %1.").arg(esc->getName())));
    QCOMPARE(maxCurrent->value(), 33.0);
    QCOMPARE(poles->value(), 24);
    QVERIFY(esc->areParamIdsKnown());
    QCOMPARE(pressSaveExpectingNoDialog(page), QStringList());
    QCOMPARE(lineCount(NothingChanged), 1);
    QCOMPARE(lineCount(unreadValues(esc)), 0);
}

void TestEscConfigWidget::cancelSendsNothing()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    sim.clearRecord();
    b.page->field<QSpinBox>("ADVANCE")->setValue(15);
    const int linesBefore = lines().size();
    QStringList seen;
    b.page->run("btn_save", {verifyThen(nullptr, QStringLiteral("cancel"))}, &seen);
    QCOMPARE(seen, QStringList{"QDialog"});
    QTest::qWait(500);
    QVERIFY(writesOn(sim).isEmpty());
    QVERIFY(configCommandsOn(sim).isEmpty());
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    QCOMPARE(lines().size(), linesBefore);
    // The editor keeps the value for a later save.
    QCOMPARE(b.page->field<QSpinBox>("ADVANCE")->value(), 15);
}

void TestEscConfigWidget::saveNamesWhatIsNoNumber()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    sim.clearRecord();
    // In the C locale a comma groups digits: "0,5" is no number, and must not be saved as 5.
    page->field<QLineEdit>("CL1TERM")->setText(QStringLiteral("0,5"));
    page->field<QSpinBox>("ADVANCE")->setValue(15);
    VerifyView view;
    QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRam"))}, SavedToRam));
    const QString named = QStringLiteral("CL1TERM is not a number: \"0,5\". The value was left out.");
    QCOMPARE(lineCount(named), 1);
    QCOMPARE(levelOf(named), QStringLiteral("error"));
    QVERIFY(indexOfLine(named) < indexOfLine(SavedToRam));
    QVERIFY(!view.table.contains(QStringLiteral("CL1TERM")));
    QCOMPARE(writtenNames(sim), QStringList{"ADVANCE"});
    QCOMPARE(esc->getParamValue(QStringLiteral("CL1TERM")), 0.0f);
}

void TestEscConfigWidget::problemBox_data()
{
    QTest::addColumn<QStringList>("missing"); // parameters the ESC loses after its values are shown
    QTest::addColumn<QStringList>("changed"); // parameters edited
    QTest::addColumn<QString>("box");         // "error" or "warning"
    QTest::addColumn<QString>("answer");      // on the warning box
    QTest::addColumn<QStringList>("written");

    const QStringList one = {"SERVO_P"};
    const QStringList two = {"SERVO_D", "SERVO_P"};
    // Lines of the problem list, its header included, against the number of changes.
    QTest::newRow("1 missing, nothing changed") << one << QStringList{} << "error"
                                                << "" << QStringList{};
    QTest::newRow("1 missing, 1 change") << one << QStringList{"ADVANCE"} << "error"
                                         << "" << QStringList{};
    QTest::newRow("1 missing, 2 changes") << one << QStringList{"ADVANCE", "PTERM"} << "error"
                                          << "" << QStringList{};
    QTest::newRow("1 missing, 3 changes, ignore") << one << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM"} << "warning"
                                                  << "ignore" << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM"};
    QTest::newRow("1 missing, 3 changes, cancel") << one << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM"} << "warning"
                                                  << "cancel" << QStringList{};
    QTest::newRow("2 missing, 3 changes") << two << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM"} << "error"
                                          << "" << QStringList{};
    QTest::newRow("2 missing, 4 changes, ignore")
        << two << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM", "SWITCH_FREQ"} << "warning"
        << "ignore" << QStringList{"ADVANCE", "MOTOR_POLES", "PTERM", "SWITCH_FREQ"};
}

void TestEscConfigWidget::problemBox()
{
    QFETCH(QStringList, missing);
    QFETCH(QStringList, changed);
    QFETCH(QString, box);
    QFETCH(QString, answer);
    QFETCH(QStringList, written);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;

    // The ESC's list is read again without the page showing it, so the page still offers what the ESC lost.
    EscManager* mgr = EscManager::instance();
    QVERIFY(QObject::disconnect(mgr, &EscManager::escParamsLoaded, page, nullptr));
    QSignalSpy loaded(mgr, &EscManager::escParamsLoaded);
    for (const QString& name : missing)
        sim.removeParameter(name);
    esc->requestParamsList();
    QVERIFY(loaded.wait(20000));
    for (const QString& name : missing)
        QVERIFY(!esc->hasParam(name));
    sim.clearRecord();

    for (const QString& name : changed) {
        if (auto* sb = page->field<QSpinBox>(name))
            sb->setValue(sb->value() + 1);
        else if (auto* dsb = page->field<QDoubleSpinBox>(name))
            dsb->setValue(dsb->value() + 1.0);
    }

    QString icon, details, text;
    QStringList buttons;
    const auto inspect = [&](QWidget* m) {
        auto* mb = qobject_cast<QMessageBox*>(m);
        if (!mb)
            return;
        icon = mb->icon() == QMessageBox::Warning ? "warning" : mb->icon() == QMessageBox::Critical ? "error" : "?";
        details = mb->detailedText();
        text = mb->text();
        for (QAbstractButton* btn : mb->buttons()) {
            // The details button is no answer.
            if (mb->standardButton(btn) != QMessageBox::NoButton)
                buttons << QString::number(int(mb->standardButton(btn)));
        }
    };
    QList<ModalScript::Step> steps;
    steps << [&](QWidget* m) {
        inspect(m);
        auto* mb = qobject_cast<QMessageBox*>(m);
        if (!mb)
            return;
        if (answer == QLatin1String("ignore"))
            mb->button(QMessageBox::Ignore)->click();
        else if (mb->button(QMessageBox::Cancel))
            mb->button(QMessageBox::Cancel)->click();
        else
            mb->button(QMessageBox::Close)->click();
    };
    if (!written.isEmpty())
        steps << verifyThen(nullptr, QStringLiteral("btn_saveToRam"));
    ModalScript script(steps);
    page->click("btn_save");
    if (!written.isEmpty()) {
        QVERIFY(waitForLine(SavedToRam));
        QCOMPARE(script.seen, (QStringList{"QMessageBox", "QDialog"}));
    } else {
        QTRY_COMPARE(script.seen.size(), 1);
        QTest::qWait(300);
        QCOMPARE(script.seen, QStringList{"QMessageBox"});
    }

    QCOMPARE(icon, box);
    QStringList problemLines = {"One or more parameter(s) could not be saved:"};
    for (const QString& name : missing)
        problemLines << name + QStringLiteral(" (does not exist)");
    QCOMPARE(details, problemLines.join(QStringLiteral("\n\n")));
    QCOMPARE(text.size(), 300);
    QCOMPARE(text.trimmed(), box == QLatin1String("warning") ? QStringLiteral("Parameter save warning.")
                                                             : QStringLiteral("Parameter save error."));
    if (box == QLatin1String("warning")) {
        QCOMPARE(buttons.size(), 2);
        QVERIFY(buttons.contains(QString::number(int(QMessageBox::Ignore))));
        QVERIFY(buttons.contains(QString::number(int(QMessageBox::Cancel))));
    } else {
        QCOMPARE(buttons, QStringList{QString::number(int(QMessageBox::Close))});
    }
    QCOMPARE(writtenNames(sim), written);
    QCOMPARE(lineCount(NothingChanged), 0);
}

void TestEscConfigWidget::baudRateLast_data()
{
    QTest::addColumn<ParamMap>("edits");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("with others") << ParamMap{{"ADVANCE", 15.0f},
                                             {"BAUD_RATE", 115200.0f},
                                             {"DIRECTION", -1.0f},
                                             {"MAX_CURRENT", 25.0f}}
                                 << QStringList{"ADVANCE", "MAX_CURRENT", "DIRECTION", "BAUD_RATE"};
    QTest::newRow("alone") << ParamMap{{"BAUD_RATE", 115200.0f}} << QStringList{"BAUD_RATE"};
}

void TestEscConfigWidget::baudRateLast()
{
    QFETCH(ParamMap, edits);
    QFETCH(QStringList, order);

    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    sim.clearRecord();
    page->displayParams(edits, 1);
    QSignalSpy baud(page, &EscConfigWidget::baudRateChanged);

    VerifyView view;
    QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRam"))},
                           QStringLiteral("Attempting to reconnect using new baud rate.")));
    QCOMPARE(levelOf(QStringLiteral("Attempting to reconnect using new baud rate.")), QStringLiteral("warning"));
    QCOMPARE(baud.size(), 1);
    QCOMPARE(baud.first().first().toInt(), 115200);
    QVERIFY(view.table.contains(QStringLiteral("* BAUD_RATE")));
    QVERIFY(view.table.contains(QStringLiteral("230400")));
    QVERIFY(view.table.contains(QStringLiteral("115200")));
    QVERIFY(view.tableHtml.contains(QStringLiteral("* re-connection to ESC will be required")));

    QTRY_COMPARE(writtenNames(sim), order);
    QCOMPARE(writesOn(sim).last().value, 115200.0f);
    // No time-out is watched for a save that changes the speed.
    QVERIFY(!page->saveTimer()->isActive());
    QTRY_VERIFY(lineCount(SavedToRam) == 1);
    QCOMPARE(lineCount(QStringLiteral("Failed to save %1 parameter(s)!").arg(order.size())), 0);
}

// The main window hands the new speed to the connection panel by a queued call, and the panel disconnects the ESC
// to reconnect it; the ESC drains its queue first, so the writes are answered before the link closes.
void TestEscConfigWidget::baudRateReconnectKeepsAnswers()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    sim.clearRecord();
    page->displayParams({{"ADVANCE", 15.0f}, {"BAUD_RATE", 115200.0f}}, 1);
    QObject::connect(
        page, &EscConfigWidget::baudRateChanged, &b.context, [esc] { EscManager::instance()->disconnectEsc(esc); },
        Qt::QueuedConnection);
    // Connected after the page, so it records a notice once the page has taken it in.
    QSignalSpy connection(EscManager::instance(), &EscManager::escConnectionChanged);

    QVERIFY(saveAndWaitFor(page, {verifyThen(nullptr, QStringLiteral("btn_saveToRam"))},
                           QStringLiteral("Attempting to reconnect using new baud rate.")));
    QTRY_VERIFY(!esc->isConnected());
    QCOMPARE(writtenNames(sim), (QStringList{"ADVANCE", "BAUD_RATE"}));
    // Both writes were acknowledged before the link closed: the save is complete.
    QVERIFY(waitForLine(SavedToRam));
    QCOMPARE(lineCount(SavedToRam), 1);

    // No reconnect followed that disconnection: a later connection is an ordinary one, after which the ESC
    // may have been restarted, so the values held only in volatile memory are no longer claimed.
    QTRY_VERIFY(page->warning()->isHidden());
    // The page settles on a pass of events after the disconnection whether a reconnect follows it; a connection
    // made before that would be taken for the reconnect.
    QTRY_VERIFY(connection.contains({QVariant::fromValue(esc), false}));
    QTest::qWait(300);
    const QString loaded = QStringLiteral("Loaded active configuration parameter values for %1.").arg(esc->getName());
    const int loadedBefore = lineCount(loaded);
    QVERIFY(EscManager::instance()->connectEsc(esc));
    QVERIFY(QTest::qWaitFor([&] { return lineCount(loaded) > loadedBefore; }, 20000));
    QVERIFY(!esc->hasUnsavedParams());
    QVERIFY(page->warning()->isHidden());
}

void TestEscConfigWidget::unknownIdsRefuseSave()
{
    Fixture b;
    // The ESC refuses to tell its parameter ids.
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setNackedCommands({15}); });
    Dravik* esc = b.connect(sim, false);
    QVERIFY(esc);
    QVERIFY(testsupport::waitForIdLookUps(esc, {"ADVANCE", "MAX_CURRENT"}));
    QVERIFY(!esc->areParamIdsKnown());
    sim.clearRecord();
    b.page->field<QSpinBox>("ADVANCE")->setValue(15);
    b.page->displayParams({{QStringLiteral("MAX_CURRENT"), 25.0f}}, 2);
    ModalScript script({});
    b.page->click("btn_save");
    for (const char* name : {"ADVANCE", "MAX_CURRENT"}) {
        QCOMPARE(lineCount(cannotSave(esc, name)), 1);
        QCOMPARE(levelOf(cannotSave(esc, name)), QStringLiteral("error"));
    }
    QCOMPARE(lineCount(notKnownYet(esc)), 0);
    QCOMPARE(lineCount(NothingChanged), 0);
    QTest::qWait(300);
    QVERIFY(script.seen.isEmpty());
    QVERIFY(writesOn(sim).isEmpty());
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    QCOMPARE(esc->getParamValue(QStringLiteral("MAX_CURRENT")), 20.0f);
}

void TestEscConfigWidget::unresolvableNameLeftOut_data()
{
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("another name changed") << QStringList{"ADVANCE"} << QStringList{"ADVANCE"};
    QTest::newRow("both changed") << QStringList{"ADVANCE", "PTERM"} << QStringList{"ADVANCE"};
    QTest::newRow("only the unresolvable name changed") << QStringList{"PTERM"} << QStringList();
}

// The ESC lists PTERM but gives no id for it: the other changes are saved and confirmed, PTERM is named as one
// the ESC cannot save and never goes out with id -1.
void TestEscConfigWidget::unresolvableNameLeftOut()
{
    QFETCH(QStringList, changed);
    QFETCH(QStringList, written);
    Fixture b;
    SimulatedEsc& sim = b.addSim([](SimulatedEsc& s) { s.setUnresolvedParameters({QStringLiteral("PTERM")}); });
    Dravik* esc = b.connect(sim, false);
    QVERIFY(esc);
    QVERIFY(testsupport::waitForIdLookUps(esc, {"PTERM"}));
    QVERIFY(esc->getParamId(QStringLiteral("ADVANCE")) >= 0);
    Page* page = b.page;
    sim.clearRecord();
    if (changed.contains(QStringLiteral("ADVANCE")))
        page->field<QSpinBox>("ADVANCE")->setValue(15);
    if (changed.contains(QStringLiteral("PTERM")))
        page->field<QDoubleSpinBox>("PTERM")->setValue(0.5);

    const QString refused = cannotSave(esc, "PTERM");
    if (written.isEmpty()) {
        ModalScript script({});
        page->click("btn_save");
        QTest::qWait(300);
        QVERIFY(script.seen.isEmpty());
    } else {
        VerifyView view;
        QVERIFY(saveAndWaitFor(page, {verifyThen(&view, QStringLiteral("btn_saveToRam"))}, SavedToRam));
        QVERIFY2(QRegularExpression(QStringLiteral("ADVANCE\\s+10\\s+15")).match(view.table).hasMatch(),
                 qPrintable(view.table));
        QVERIFY2(!view.table.contains(QStringLiteral("PTERM")), qPrintable(view.table));
        QCOMPARE(view.heading, QStringLiteral("1 parameter(s) modified:<br>"));
        QCOMPARE(levelOf(SavedToRam), QStringLiteral("ok"));
    }
    QCOMPARE(lineCount(refused), changed.contains(QStringLiteral("PTERM")) ? 1 : 0);
    if (lineCount(refused))
        QCOMPARE(levelOf(refused), QStringLiteral("error"));
    QCOMPARE(lineCount(notKnownYet(esc)), 0);
    QCOMPARE(lineCount(NothingChanged), 0);

    const QList<Write> writes = writesOn(sim);
    for (const Write& w : writes)
        QVERIFY(w.id >= 0);
    QCOMPARE(writtenNames(sim), written);
    QCOMPARE(sim.parameterValue(QStringLiteral("ADVANCE")), written.isEmpty() ? 10.0f : 15.0f);
    QCOMPARE(sim.parameterValue(QStringLiteral("PTERM")), 0.25f);
    QCOMPARE(esc->getParamValue(QStringLiteral("PTERM")), 0.25f);
}

// After a version change the ids are looked up again; while that goes on, a save writes nothing and asks the
// user to try again.
void TestEscConfigWidget::idLookUpUnderWayRefusesSave()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    // From the end of the new version's list the ESC answers nothing, so at most the first look-up (not of
    // MAX_CURRENT) is answered.
    QObject watch;
    SimulatedEsc* escSide = &sim;
    QObject::connect(
        esc, &Dravik::paramsLoaded, &watch, [escSide] { escSide->setSilent(true); }, Qt::DirectConnection);
    const QString loaded = QStringLiteral("Loaded active configuration parameter values for %1.").arg(esc->getName());
    const int loadedBefore = lineCount(loaded);
    sim.setVersion(3, 2, 6);
    esc->requestEscVersion();
    QVERIFY(QTest::qWaitFor([&] { return lineCount(loaded) > loadedBefore; }, 20000));
    QCOMPARE(esc->getParamId(QStringLiteral("MAX_CURRENT")), -1);
    QVERIFY(!esc->isParamIdRefused(QStringLiteral("MAX_CURRENT")));

    sim.clearRecord();
    b.page->field<QDoubleSpinBox>("MAX_CURRENT")->setValue(25.0);
    ModalScript script({});
    b.page->click("btn_save");
    QCOMPARE(lineCount(notKnownYet(esc)), 1);
    QCOMPARE(levelOf(notKnownYet(esc)), QStringLiteral("error"));
    QCOMPARE(lineCount(cannotSave(esc, "MAX_CURRENT")), 0);
    QTest::qWait(300);
    QVERIFY(script.seen.isEmpty());
    QVERIFY(writesOn(sim).isEmpty());
    QCOMPARE(esc->getParamValue(QStringLiteral("MAX_CURRENT")), 20.0f);
    sim.setSilent(false);
}

void TestEscConfigWidget::setParamFailureIsNotPending()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    sim.clearRecord();
    b.page->field<QSpinBox>("ADVANCE")->setValue(15);
    // While the dialog is open the ESC's list is read afresh and no longer has ADVANCE (other firmware, say), so
    // the ESC object does not hold it when the save goes on.
    bool advanceGone = false;
    const auto readWithoutAdvance = [esc, &sim, &advanceGone] {
        sim.removeParameter(QStringLiteral("ADVANCE"));
        esc->requestParamsList();
        advanceGone = QTest::qWaitFor([esc] { return !esc->hasParam(QStringLiteral("ADVANCE")); }, 20000);
    };
    QVERIFY(saveAndWaitFor(b.page, {verifyThen(nullptr, QStringLiteral("btn_saveToRam"), readWithoutAdvance)},
                           QStringLiteral("Error saving parameter: ADVANCE")));
    QVERIFY(advanceGone);
    QCOMPARE(levelOf(QStringLiteral("Error saving parameter: ADVANCE")), QStringLiteral("error"));
    QVERIFY(!b.page->saveTimer()->isActive());
    const QString loaded = QStringLiteral("Loaded active configuration parameter values for %1.").arg(esc->getName());
    QVERIFY(QTest::qWaitFor([&] { return lineCount(loaded) == 2; }, 20000));
    QTest::qWait(800);
    QVERIFY(writesOn(sim).isEmpty());
    QCOMPARE(lineCount(FailedOne), 0);
    QCOMPARE(lineCount(SavedToRam), 0);
}

void TestEscConfigWidget::activeEscChangeStopsSave()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    sim.clearRecord();
    b.page->field<QSpinBox>("ADVANCE")->setValue(15);
    QVERIFY(saveAndWaitFor(
        b.page,
        {verifyThen(nullptr, QStringLiteral("btn_saveToRam"), [] { EscManager::instance()->setActiveEsc(nullptr); })},
        QStringLiteral("The active ESC changed while saving. Nothing saved.")));
    QTest::qWait(300);
    QVERIFY(writesOn(sim).isEmpty());
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
}

void TestEscConfigWidget::nextSaveGivesUpPendingWrites()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    sim.setSilent(true);
    // Twenty unanswered writes keep the time-out (500 ms each) far away while the next save starts.
    const QStringList names = {"PWM_MIN_VALUE",      "PWM_LO_VALUE",      "PWM_MIN_START",    "PWM_MIN_PERIOD",
                               "PWM_LOWPASS",        "PWM_HI_VALUE",      "PWM_RPM_SCALE",    "PWM_MAX_PERIOD",
                               "MIN_PERIOD",         "MAX_PERIOD",        "SWITCH_FREQ",      "GOOD_DETECTS_START",
                               "BAD_DETECTS_DISARM", "BLANKING_MICROS",   "START_ALIGN_TIME", "START_STEPS_NUM",
                               "START_STEPS_PERIOD", "START_STEPS_ACCEL", "ADVANCE",          "MOTOR_POLES"};
    for (const QString& n : names)
        page->field<QSpinBox>(n)->setValue(page->field<QSpinBox>(n)->value() + 1);
    QStringList seen;
    page->run("btn_save", {verifyThen(nullptr, QStringLiteral("btn_saveToRam"))}, &seen);
    QCOMPARE(seen, QStringList{"QDialog"});
    QVERIFY(page->saveTimer()->isActive());
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 11.0f);

    // The next save starts before the time-out: the unanswered writes are given up and the ESC object's
    // values put back, so the comparison still sees all twenty changes.
    VerifyView view;
    page->run("btn_save", {verifyThen(&view, QStringLiteral("cancel"))}, &seen);
    QCOMPARE(seen, QStringList{"QDialog"});
    const QString failed = QStringLiteral("Failed to save 20 parameter(s)!");
    QCOMPARE(lineCount(failed), 1);
    QCOMPARE(levelOf(failed), QStringLiteral("error"));
    QCOMPARE(view.heading, QStringLiteral("20 parameter(s) modified:<br>"));
    QCOMPARE(esc->getParamValue(QStringLiteral("ADVANCE")), 10.0f);
    QCOMPARE(lineCount(NothingChanged), 0);
    sim.setSilent(false);
}

void TestEscConfigWidget::earlierAnswerDuringDialogIsIgnored()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    Dravik* esc = b.connect(sim);
    QVERIFY(esc);
    Page* page = b.page;
    QVERIFY(saveToSilentEsc(page, sim));
    // While the next save's dialog is open, the first save's write is acknowledged at last. That answer
    // must not settle the new save's entry, which nothing has sent yet. The answer is made here rather than
    // by the ESC, whose retries would otherwise have to meet the dialog in time.
    TxStateData ack;
    ack.type = DravikTypes::CmdTypeBinary;
    ack.cmd = Dravik::BIN_SET_PARAM;
    ack.status = DravikTypes::CmdDone;
    ack.param1 = QVariant(float(esc->getParamId(QStringLiteral("ADVANCE"))));
    ack.param2 = QVariant(15.0f);
    QCOMPARE(ack.param1.toInt(), 6);
    VerifyView view;
    QStringList seen;
    page->run("btn_save",
              {verifyThen(&view, QStringLiteral("cancel"),
                          [esc, ack] { emit EscManager::instance()->escCommandResponseReceived(esc, ack); })},
              &seen);
    QCOMPARE(seen, QStringList{"QDialog"});
    QVERIFY(QRegularExpression(QStringLiteral("ADVANCE\\s+10\\s+15")).match(view.table).hasMatch());
    QCOMPARE(lineCount(SavedToRam), 0);
    QVERIFY(!esc->hasUnsavedParams());
    sim.setSilent(false);
}

KELMO_TEST_GUI_MAIN(TestEscConfigWidget)
#include "tst_escconfigwidget.moc"
