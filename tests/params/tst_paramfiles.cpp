// Parameter files of the parameter editor: the exact text written, what the reader takes from each kind of
// line, loading against an active ESC, the folder the dialogs start in, and failures that must neither
// destroy an old file nor pass for success. The file dialogs are Qt's own, answered as they open.
#include "editorfixture.h"
#include "escconfigwidget.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace editorfixture;

// Joins the log as one "[level] text" line per entry, so a failing QVERIFY2 prints the whole log;
// a success line shows as "[] text" because its level is empty.
QString linesText()
{
    QStringList out;
    // The two-argument arg() fills both placeholders in one pass, so a "%1" inside a log text is
    // left as it is and not replaced again.
    for (const LogLine& l : lines())
        out << QStringLiteral("[%1] %2").arg(l.level, l.text);
    return out.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------------------------
// The file dialogs, which are Qt's own, and the question before a file is replaced.

// What a file dialog offered when it opened.
struct DialogView {
    QString title;
    QString directory;
    // The first selected file, or an empty string when nothing is selected, since value(0) on an
    // empty list gives a default QString.
    QString selected;
    QStringList filters;
    // True only for a dialog opened to save; a load dialog in AcceptOpen mode leaves it false.
    bool saving = false;
};

// Builds a modal step that fills view (when given) with what the QFileDialog offered, then cancels
// it for an empty choose, or types choose and accepts. Any other dialog is rejected so the test
// does not hang on it; a widget that is no dialog is left alone.
ModalScript::Step fileDialog(DialogView* view, const QString& choose)
{
    return [view, choose](QWidget* m) {
        auto* fd = qobject_cast<QFileDialog*>(m);
        if (!fd) {
            if (auto* d = qobject_cast<QDialog*>(m))
                QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        if (view) {
            view->title = fd->windowTitle();
            view->directory = fd->directory().absolutePath();
            view->selected = fd->selectedFiles().value(0);
            view->filters = fd->nameFilters();
            view->saving = fd->acceptMode() == QFileDialog::AcceptSave;
        }
        // An empty choose stands for the user's Cancel; the view is still recorded first, which
        // folderFollowsFiles relies on to read the start folder without choosing a file.
        if (choose.isEmpty()) {
            QMetaObject::invokeMethod(fd, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        // The whole path typed in, as a user may: it reaches the page as typed, also for a missing folder.
        fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(choose);
        // Accepted the same queued way as the reject, after the typed path is in the line edit.
        QMetaObject::invokeMethod(fd, &QDialog::accept, Qt::QueuedConnection);
    };
}

// Builds a step that stores the message box's text in question (empty when the modal is no
// QMessageBox) and clicks its Yes button; a dialog without Yes is rejected instead.
ModalScript::Step confirmOverwrite(QString* question)
{
    return [question](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        if (question)
            *question = box ? box->text() : QString();
        QAbstractButton* yes = box ? box->button(QMessageBox::Yes) : nullptr;
        if (yes)
            QMetaObject::invokeMethod(yes, &QAbstractButton::click, Qt::QueuedConnection);
        else if (auto* d = qobject_cast<QDialog*>(m))
            QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
    };
}

// ---------------------------------------------------------------------------------------------------------------

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A read failure gives a marker instead of empty bytes, so a comparison with expected empty
    // content cannot pass by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // True only when the file opened and every byte was written; WriteOnly truncates an existing
    // file first.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The 50 initial values of the form, written by hand in name order (UTF-16 code units: digits, capitals,
// then the underscore, so PWM_LOWPASS precedes PWM_LO_VALUE and STARTUP_MODE precedes START_ALIGN_TIME).
const QByteArray InitialFile = "ACTIVE_FREEWHEEL\t1\n"
                               "ADVANCE\t10\n"
                               "AUDIO_VOLUME\t2\n"
                               "BAD_DETECTS_DISARM\t48\n"
                               "BAUD_RATE\t230400\n"
                               "BLANKING_MICROS\t30\n"
                               "CL1TERM\t0\n"
                               "CL2TERM\t0\n"
                               "CL3TERM\t0\n"
                               "CL4TERM\t0\n"
                               "CL5TERM\t0\n"
                               "DIRECTION\t1\n"
                               "ESC_ID\t0\n"
                               "FF1TERM\t0\n"
                               "FF2TERM\t0\n"
                               "GOOD_DETECTS_START\t75\n"
                               "INFAC\t0.15\n"
                               "ITERM\t0.0006\n"
                               "MAX_CURRENT\t20\n"
                               "MAX_PERIOD\t12000\n"
                               "MIN_PERIOD\t50\n"
                               "MOTOR_POLES\t14\n"
                               "PNFAC\t10\n"
                               "PTERM\t0.25\n"
                               "PWM_HI_VALUE\t1950\n"
                               "PWM_LOWPASS\t0\n"
                               "PWM_LO_VALUE\t1000\n"
                               "PWM_MAX_PERIOD\t25000\n"
                               "PWM_MAX_VALUE\t2250\n"
                               "PWM_MIN_PERIOD\t2200\n"
                               "PWM_MIN_START\t1100\n"
                               "PWM_MIN_VALUE\t750\n"
                               "PWM_RPM_SCALE\t6500\n"
                               "RPM_MEAS_LP\t0.5\n"
                               "SERVO_D\t0\n"
                               "SERVO_DUTY\t16\n"
                               "SERVO_MAX_RATE\t1000\n"
                               "SERVO_P\t0.05\n"
                               "SERVO_SCALE\t360\n"
                               "STARTUP_MODE\t0\n"
                               "START_ALIGN_TIME\t30\n"
                               "START_ALIGN_VOLTAGE\t0.9\n"
                               "START_CURRENT\t0.75\n"
                               "START_STEPS_ACCEL\t0\n"
                               "START_STEPS_NUM\t0\n"
                               "START_STEPS_PERIOD\t16000\n"
                               "START_VOLTAGE\t1.1\n"
                               "SWITCH_FREQ\t20\n"
                               "THR1TERM\t0\n"
                               "THR2TERM\t1\n";

} // namespace

// init gives every test slot an empty log, no stored folder and a fresh temporary folder; each
// test builds its own page and drives it through its buttons and the dialogs they open.
class TestParamFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writesInitialValues();
    void writeNamesWhatIsNoNumber();
    // QtTest calls readerLines once per row added here; the same pairing holds for the other _data
    // slots.
    void readerLines_data();
    void readerLines();
    void folderFollowsFiles();
    void saveReplacesOnlyACompleteFile_data();
    void saveReplacesOnlyACompleteFile();
    void loadRefusesWhatIsNoParameterFile_data();
    void loadRefusesWhatIsNoParameterFile();
    void loadMarksDifferencesFromTheEsc();

private:
    // Handed to StatusWidget::instance in initTestCase and kept for the whole run, so the log
    // outlives every page.
    QWidget logHost;
    // Replaced in each init; the previous folder is removed with its files when the old
    // QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> tmp;
};

void TestParamFiles::initTestCase()
{
    prepareApplication();
    QVERIFY(StatusWidget::instance(&logHost));
    // The documents folder is where the dialogs start before any file was used.
    QVERIFY(QDir().mkpath(UserDocumentsPath));
}

void TestParamFiles::init()
{
    // Every count of log lines in a test starts from zero.
    clearLog();
    // A folder left by an earlier run must not decide where the dialogs start.
    QSettings().remove(QStringLiteral("PARAM_FILES_PATH"));
    // A new folder each time, so a file left by one test never decides the outcome of another.
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
}

void TestParamFiles::writesInitialValues()
{
    Page page;
    const QString target = tmp->filePath(QStringLiteral("initial.txt"));
    DialogView view;
    // The dialog gets target typed in and is accepted; the file must then hold exactly the form's
    // values.
    QVERIFY(page.run("btn_saveToFile", {fileDialog(&view, target)}));

    QCOMPARE(readAll(target), InitialFile);
    // Checks the hand-written constant itself: fifty lines, each ending in a line feed.
    QCOMPARE(InitialFile.count('\n'), 50);
    QVERIFY(view.saving);
    QCOMPARE(view.title, QStringLiteral("Select or Create Dravik Settings File"));
    QCOMPARE(view.filters, (QStringList{"Parameter File (*.txt)", "All File Types (*.*)"}));
    // No folder used yet, and the default data folder does not exist here: the documents folder.
    QCOMPARE(view.selected, QDir(UserDocumentsPath).absolutePath() + QStringLiteral("/dravik.txt"));

    // One success line with an empty level; error lines carry the level "error".
    QCOMPARE(lines().size(), 1);
    QCOMPARE(lines().at(0).text, QStringLiteral("Saved parameters to file: %1").arg(target));
    QCOMPARE(lines().at(0).level, QString());

    // What was written loads back without changing anything.
    const QMap<QString, float> before = page.getGuiParams();
    page.field<QDoubleSpinBox>("PTERM")->setValue(3.0);
    QVERIFY(page.run("btn_loadFromFile", {fileDialog(nullptr, target)}));
    // Equal maps mean every one of the fifty values survived the trip through the text file.
    QCOMPARE(page.getGuiParams(), before);
}

void TestParamFiles::writeNamesWhatIsNoNumber()
{
    Page page;
    // A group separator in the C locale's way of writing: no number, and never 1000.
    page.field<QLineEdit>("FF1TERM")->setText(QStringLiteral("1,000"));
    const QString target = tmp->filePath(QStringLiteral("coefficients.txt"));
    QVERIFY(page.run("btn_saveToFile", {fileDialog(nullptr, target)}));

    // Only the refused line is missing; the other 49 values are still written in order.
    QByteArray expected = InitialFile;
    expected.replace("FF1TERM\t0\n", "");
    QCOMPARE(readAll(target), expected);
    // The error for FF1TERM comes first and the success line after it: one bad field does not stop
    // the save.
    QCOMPARE(lines().size(), 2);
    QCOMPARE(lines().at(0).text, QStringLiteral("FF1TERM is not a number: \"1,000\". The value was left out."));
    QCOMPARE(lines().at(0).level, QStringLiteral("error"));
    QCOMPARE(lines().at(1).text, QStringLiteral("Saved parameters to file: %1").arg(target));
}

void TestParamFiles::readerLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariantMap>("changed"); // the values that differ from the form's initial ones afterwards
    QTest::addColumn<QStringList>("refused"); // the error lines before the success line

    // refused defaults to empty, so most rows only name the values they change.
    const auto row = [](const char* name, const QByteArray& content, const QVariantMap& changed,
                        const QStringList& refused = {}) { QTest::newRow(name) << content << changed << refused; };
    const auto notANumber = [](int line, const char* text) {
        return QStringLiteral("Line %1 not loaded, its value is not a number: %2").arg(line).arg(QLatin1String(text));
    };
    row("tab", "PTERM\t0.5\n", {{"PTERM", 0.5}});
    row("blanks", "PTERM   0.5\n", {{"PTERM", 0.5}});
    row("blanks and tabs", "PTERM \t \t0.5\n", {{"PTERM", 0.5}});
    // With no change and no refused line, these rows show that an equals sign, a name not in
    // capitals and a leading blank are skipped without an error line.
    row("equals sign", "PTERM=0.5\n", {});
    row("lower case", "pterm 0.5\nPterm 0.5\n", {});
    row("leading blank", " PTERM 0.5\n", {});
    // Whatever follows the value after a blank is ignored, so a unit or a comment there does not
    // spoil the line.
    row("text after a blank", "MAX_CURRENT 25 A\n", {{"MAX_CURRENT", 25.0}});
    row("comment after the value", "PTERM 0.5 # tuned by hand\n", {{"PTERM", 0.5}});
    // The number the pattern captures ends at a word boundary inside the run ("0.25abc" gives "0.", "25.5A"
    // gives "25.", "7,29658e-05" gives "7"): what follows it without a blank is more of the value.
    row("letters glued to the value", "PTERM 0.25abc\n", {}, {notANumber(1, "PTERM 0.25abc")});
    // The first line is applied although the second is refused: one bad line does not end the
    // load.
    row("unit glued to the value", "ITERM\t0.001\nPTERM 25.5A\n", {{"ITERM", 0.001}}, {notANumber(2, "PTERM 25.5A")});
    row("decimal comma", "CL3TERM\t-0.0421\nCL4TERM\t7,29658e-05\nCL5TERM\t0,2\n", {{"CL3TERM", -0.0421}},
        {notANumber(2, "CL4TERM\t7,29658e-05"), notANumber(3, "CL5TERM\t0,2")});
    row("run-on value between good lines, CR LF", "PTERM\t0.25\r\nMAX_CURRENT 25.5A\r\nADVANCE 15\r\n",
        {{"PTERM", 0.25}, {"ADVANCE", 15.0}}, {notANumber(2, "MAX_CURRENT 25.5A")});
    // Unlike a value with letters glued on, these malformed values are skipped silently: no error
    // line is expected.
    row("lone minus", "PTERM -\nADVANCE -\n", {});
    row("not a number", "PTERM 1.5e\nADVANCE e\nMAX_CURRENT ..\n", {});
    row("capital exponent", "PTERM 1E1\n", {});
    row("duplicates, the last wins", "ADVANCE 10\nADVANCE 15\n", {{"ADVANCE", 15.0}});
    row("signs", "DIRECTION -1\nADVANCE +12\n", {{"DIRECTION", -1.0}, {"ADVANCE", 12.0}});
    row("exponents", "FF1TERM 1.23457e+06\nFF2TERM 1e-05\nBAUD_RATE 1.152e+05\nCL1TERM 1e+06\n",
        {{"FF1TERM", 1234570.0}, {"FF2TERM", 1e-05}, {"BAUD_RATE", 115200.0}, {"CL1TERM", 1000000.0}});
    // 1e39 and -1e39 lie beyond the largest float (about 3.4e38) and 1e-50 below the smallest
    // (about 1.4e-45); all three are dropped without an error line.
    row("outside a float", "FF1TERM 1e39\nFF2TERM -1e39\nCL1TERM 1e-50\n", {});
    row("CR LF", "PTERM\t0.5\r\nITERM\t0.001\r\n", {{"PTERM", 0.5}, {"ITERM", 0.001}});
    // The byte-order mark is skipped, so the first line's name still matches.
    row("UTF-8 byte-order mark", "\xEF\xBB\xBFPTERM\t0.5\nITERM\t0.001\n", {{"PTERM", 0.5}, {"ITERM", 0.001}});
    row("no line end at the end", "PTERM\t0.5", {{"PTERM", 0.5}});
    row("blank lines and comments", "\n# saved by hand\nPTERM\t0.5\n\n\n", {{"PTERM", 0.5}});
    row("unknown and short names", "NOT_A_PARAM 5\nP 3\nPTERM 0.5\n", {{"PTERM", 0.5}});
    // Built with an explicit length: QByteArray from a plain char pointer would stop at the
    // embedded NUL and drop the rest.
    static const char junk[] = "PTERM\t0.5\n\x00\xFF\xFE\x01junk\nITERM\t0.001\n";
    row("binary junk between lines", QByteArray(junk, sizeof(junk) - 1), {{"PTERM", 0.5}, {"ITERM", 0.001}});
    // An empty file still ends in the success line, with nothing changed.
    row("empty file", "", {});
}

void TestParamFiles::readerLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, changed);
    QFETCH(QStringList, refused);

    Page page;
    // Away from its initial 0.25, so that a file's 0.25 shows as loaded.
    page.field<QDoubleSpinBox>("PTERM")->setValue(3.0);
    // Taken after PTERM is moved, so the 3.0 is part of the baseline.
    const QMap<QString, float> initial = page.getGuiParams();
    const QString path = tmp->filePath(QStringLiteral("params.txt"));
    QVERIFY(writeFile(path, content));
    QVERIFY(page.run("btn_loadFromFile", {fileDialog(nullptr, path)}));

    const QMap<QString, float> now = page.getGuiParams();
    // Loading never adds keys: the form keeps its fifty parameters whatever the file names.
    QCOMPARE(now.size(), 50);
    QVariantMap differs;
    // Collects every value that differs from the baseline, so an unexpected change fails the key
    // comparison below.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (it.value() != initial.value(it.key()))
            differs.insert(it.key(), it.value());
    }
    // Both key lists come out sorted from their maps, so equal lists mean the same set of changed
    // names.
    QCOMPARE(differs.keys(), changed.keys());
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        QCOMPARE(now.value(it.key()), it.value().toFloat());

    // Exactly the expected error lines, in file order, then one success line.
    QCOMPARE(lines().size(), refused.size() + 1);
    for (int i = 0; i < refused.size(); ++i) {
        QCOMPARE(lines().at(i).text, refused.at(i));
        QCOMPARE(lines().at(i).level, QStringLiteral("error"));
    }
    QCOMPARE(lines().last().text, QStringLiteral("Loaded configuration parameter values from file %1.").arg(path));
    QCOMPARE(lines().last().level, QString());
}

void TestParamFiles::folderFollowsFiles()
{
    const QString a = tmp->filePath(QStringLiteral("a"));
    const QString b = tmp->filePath(QStringLiteral("b"));
    QVERIFY(QDir().mkpath(a));
    QVERIFY(QDir().mkpath(b));
    QVERIFY(writeFile(b + QStringLiteral("/mine.txt"), "PTERM\t0.5\n"));

    // Held by pointer so the page can be destroyed and built again later, which shows what
    // outlives it.
    auto page = std::make_unique<Page>();

    // Cancelled: no file, no message.
    QVERIFY(page->run("btn_saveToFile", {fileDialog(nullptr, QString())}));
    QVERIFY(page->run("btn_loadFromFile", {fileDialog(nullptr, QString())}));
    QVERIFY2(lines().isEmpty(), qPrintable(linesText()));

    DialogView view;
    QVERIFY(page->run("btn_saveToFile", {fileDialog(nullptr, a + QStringLiteral("/one.txt"))}));
    QVERIFY(QFile::exists(a + QStringLiteral("/one.txt")));

    // A folder where nothing can be created: an error, and the dialogs keep starting where they did.
    clearLog();
    const QString missing = tmp->filePath(QStringLiteral("missing/dravik.txt"));
    QVERIFY(page->run("btn_saveToFile", {fileDialog(nullptr, missing)}));
    QCOMPARE(lines().size(), 1);
    QCOMPARE(lines().at(0).level, QStringLiteral("error"));
    QVERIFY2(lines().at(0).text.startsWith(QLatin1String("Could not open params file: ")), qPrintable(linesText()));
    // Longer than the prefix alone: a reason follows it.
    QVERIFY(lines().at(0).text.size() > QStringLiteral("Could not open params file: ").size());
    QVERIFY(!QFile::exists(missing));

    // The load dialog still starts in a, so the failed save into the missing folder moved nothing.
    QVERIFY(page->run("btn_loadFromFile", {fileDialog(&view, b + QStringLiteral("/mine.txt"))}));
    QVERIFY(!view.saving);
    QCOMPARE(view.title, QStringLiteral("Select Saved Parameters File"));
    QCOMPARE(view.directory, a);
    QCOMPARE(view.filters, (QStringList{"Parameter File (*.txt)", "All File Types (*.*)"}));
    // PTERM shows the 0.5 written into mine.txt.
    QCOMPARE(page->field<QDoubleSpinBox>("PTERM")->value(), 0.5);

    // Cancelled, only to see where the save dialog starts after a load from b: in b, offering the
    // default file name.
    QVERIFY(page->run("btn_saveToFile", {fileDialog(&view, QString())}));
    QCOMPARE(view.directory, b);
    QCOMPARE(view.selected, b + QStringLiteral("/dravik.txt"));

    // The folder outlives the page.
    page.reset();
    // Once the page is gone, b is what the settings hold under PARAM_FILES_PATH.
    QCOMPARE(QSettings().value(QStringLiteral("PARAM_FILES_PATH")).toString(), b);
    page = std::make_unique<Page>();
    QVERIFY(page->run("btn_loadFromFile", {fileDialog(&view, QString())}));
    // A new page starts its dialogs in b, read back from the settings.
    QCOMPARE(view.directory, b);
}

void TestParamFiles::saveReplacesOnlyACompleteFile_data()
{
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<bool>("sizeLimit"); // writes past the first 64 bytes fail, as on a full disk

    // The %1 is filled with the target path in the test before the comparison.
    QTest::newRow("write fails") << QStringLiteral("Could not write params file %1: ") << true;
    QTest::newRow("writes fine") << QStringLiteral("Saved parameters to file: %1") << false;
}

void TestParamFiles::saveReplacesOnlyACompleteFile()
{
    QFETCH(QString, expectedStart);
    QFETCH(bool, sizeLimit);

    Page page;
    // 0.5 differs from the old file's 0.75, so the new file can be told apart from it.
    page.field<QDoubleSpinBox>("PTERM")->setValue(0.5);
    const QString target = tmp->filePath(QStringLiteral("dravik.txt"));
    // The old file, 22 bytes, is written before any limit is set.
    const QByteArray old = "PTERM\t0.75\nADVANCE\t12\n";
    QVERIFY(writeFile(target, old));

    // Root ignores permissions, not the file size limit: it makes the disk refuse the write for anyone.
    std::signal(SIGXFSZ, SIG_IGN);
    // Kept so the limit can be restored afterwards.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    QString question;
    QStringList seen;
    const ModalScript::Step confirm = confirmOverwrite(&question);
    // Lowers only the soft limit, and only when the overwrite question appears: the old file is
    // already in place and the page's write comes next. The fifty lines far exceed 64 bytes, so
    // that write fails partway.
    const auto limit = [&](QWidget* m) {
        if (sizeLimit) {
            rlimit small = saved;
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        confirm(m);
    };
    const bool allAnswered = page.run("btn_saveToFile", {fileDialog(nullptr, target), limit}, &seen);
    // Restored before any check that could return early, so a failure does not leave the process
    // limited for later tests.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY(allAnswered);
    // The file dialog and then the overwrite question, and no other modal.
    QCOMPARE(seen, (QStringList{"QFileDialog", "QMessageBox"}));
    QVERIFY2(question.contains(QLatin1String("already exists")), qPrintable(question));

    QCOMPARE(lines().size(), 1);
    QVERIFY2(lines().at(0).text.startsWith(expectedStart.arg(target)), qPrintable(linesText()));
    QCOMPARE(lines().at(0).level, sizeLimit ? QStringLiteral("error") : QString());
    if (sizeLimit) {
        QVERIFY(lines().at(0).text.size() > expectedStart.arg(target).size()); // the reason follows
        // After a failed write the old file is unchanged byte for byte.
        QCOMPARE(readAll(target), old);
    } else {
        QVERIFY(readAll(target).contains("\nPTERM\t0.5\n"));
        // A full file of fifty lines replaced the old one.
        QCOMPARE(readAll(target).count('\n'), 50);
    }
    // No half-written or temporary file is left beside it.
    QCOMPARE(QDir(tmp->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"dravik.txt"});
}

void TestParamFiles::loadRefusesWhatIsNoParameterFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("Not a regular file");
    QTest::newRow("over a mebibyte") << QStringLiteral("large")
                                     << QStringLiteral("The file is too large to be a parameter file");
}

void TestParamFiles::loadRefusesWhatIsNoParameterFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    const QString path = tmp->filePath(QStringLiteral("params.txt"));
    if (kind == QLatin1String("fifo")) {
        // Opened for reading, a pipe waits for a writer that never comes.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // Well-formed lines, and then more than any parameter file holds.
        QByteArray content = "PTERM\t0.5\n";
        // 10 bytes of a good line plus 1024 * 1024 line feeds make 1048586 bytes, just over one
        // mebibyte.
        content += QByteArray(1024 * 1024, '\n');
        QVERIFY(writeFile(path, content));
    }

    Page page;
    const QMap<QString, float> before = page.getGuiParams();
    QVERIFY(page.run("btn_loadFromFile", {fileDialog(nullptr, path)}));
    // The form is unchanged although the file's first line is well formed: the file is refused
    // before any line is applied.
    QCOMPARE(page.getGuiParams(), before);
    QCOMPARE(lines().size(), 1);
    QCOMPARE(lines().at(0).text, QStringLiteral("Could not open params file (%1): %2").arg(path, reason));
    QCOMPARE(lines().at(0).level, QStringLiteral("error"));

    // The folder is not taken from a refused file.
    DialogView view;
    QVERIFY(page.run("btn_loadFromFile", {fileDialog(&view, QString())}));
    // Still the documents folder, since init removed the stored folder and the refused file did
    // not replace it.
    QCOMPARE(view.directory, QDir(UserDocumentsPath).absolutePath());
}

void TestParamFiles::loadMarksDifferencesFromTheEsc()
{
    Fixture b;
    SimulatedEsc& sim = b.addSim();
    // The ESC lacks SERVO_P, while the file below sets it.
    sim.removeParameter(QStringLiteral("SERVO_P"));
    // MAX_CURRENT 20 on the ESC differs from the file's 25; ADVANCE 12 matches the file's 12.
    sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 20.0f);
    sim.setParameterValue(QStringLiteral("ADVANCE"), 12.0f);
    QVERIFY(b.connect(sim));
    Page* page = b.page;
    QCOMPARE(page->field<QSpinBox>("ADVANCE")->value(), 12);
    // Right after connecting, the value matches the ESC and its editState is 0.
    QCOMPARE(page->field("MAX_CURRENT")->property("editState").toInt(), 0);
    // Kept to show that the file's 1.5 for SERVO_P is not taken.
    const double servoP = page->field<QDoubleSpinBox>("SERVO_P")->value();
    // From here on the record holds only what loading and saving send.
    sim.clearRecord();

    // Markup in a file name is shown as text in the status log.
    const QString path = tmp->filePath(QStringLiteral("a<b>&c.txt"));
    QVERIFY(writeFile(path, "MAX_CURRENT\t25\nADVANCE\t12\nSERVO_P\t1.5\n"));
    clearLog();
    QVERIFY(page->run("btn_loadFromFile", {fileDialog(nullptr, path)}));

    QCOMPARE(page->field<QDoubleSpinBox>("MAX_CURRENT")->value(), 25.0);
    // editState 1 where the loaded 25 differs from the ESC's 20, and 0 for ADVANCE, whose 12
    // equals the ESC's.
    QCOMPARE(page->field("MAX_CURRENT")->property("editState").toInt(), 1);
    QCOMPARE(page->field("ADVANCE")->property("editState").toInt(), 0);
    QVERIFY(page->field("SERVO_P")->isHidden());
    // The hidden field keeps its value; the file's entry for it is not applied.
    QCOMPARE(page->field<QDoubleSpinBox>("SERVO_P")->value(), servoP);
    int fromFile = 0;
    for (const LogLine& l : lines())
        fromFile += l.text.startsWith(QLatin1String("Loaded configuration parameter values from file")) ? 1 : 0;
    // One success line, whatever else the connection logged.
    QCOMPARE(fromFile, 1);
    // toHtmlEscaped turns the <, > and & in the name into entities, so the log line holds the
    // escaped form.
    const QString escaped =
        QStringLiteral("Loaded configuration parameter values from file %1.").arg(path.toHtmlEscaped());
    QVERIFY2(std::any_of(lines().cbegin(), lines().cend(), [&](const LogLine& l) { return l.text == escaped; }),
             qPrintable(linesText()));

    // Saving leaves out what the ESC lacks, and nothing of either reached the ESC.
    const QString saved = tmp->filePath(QStringLiteral("saved.txt"));
    QVERIFY(page->run("btn_saveToFile", {fileDialog(nullptr, saved)}));
    const QByteArray text = readAll(saved);
    // 49 lines: the fifty parameters minus SERVO_P.
    QCOMPARE(text.count('\n'), 49);
    QVERIFY(!text.contains("SERVO_P\t"));
    QVERIFY(text.contains("\nMAX_CURRENT\t25\n"));
    // Gives any frame time to arrive before the record is checked for none of the two command
    // numbers.
    QTest::qWait(200);
    for (const SimCommandFrame& f : sim.receivedFrames())
        QVERIFY2(f.cmd != 8 && f.cmd != 3, qPrintable(QString::number(f.cmd)));
}

KELMO_TEST_GUI_MAIN(TestParamFiles)
#include "tst_paramfiles.moc"
