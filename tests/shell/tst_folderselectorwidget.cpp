// The folder selector: which folder it starts from, where it stores it, what checkPathExists answers, and
// the two buttons (folder dialog, desktop file browser) with the file browser replaced by a URL handler.

#include "escrig.h"
#include "testsupport.h"

#include "draviktypes.h"
#include "folderselectorwidget.h"
#include "statuswidget.h"
#include "textbrowser.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

// Stands in for the desktop's file browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to the handler, in call order; init empties it, so each test sees only the
    // URLs its own actions opened.
    QList<QUrl> urls;

public slots:
    // QDesktopServices finds this slot by its name "openUrl" when a file URL is opened, so it must
    // stay a slot with exactly this signature.
    void openUrl(const QUrl& url) { urls.append(url); }
};

// Shared state across test functions: one status widget, one URL recorder and one per-test
// temporary folder; init resets settings, folder, recorded URLs and dialogSeen before every
// function and every data row.
class TestFolderSelectorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void construction_data();
    void construction();
    void typingStoresEveryChange();
    void settersChangeOnlyOnDifference();
    void checkPathExists_data();
    void checkPathExists();
    void failureShowsPathAsText();
    void selectFolderDialog_data();
    void selectFolderDialog();
    void browseOpensFolder_data();
    void browseOpensFolder();

private:
    // Hands the next modal dialog to `answer` and notes in dialogSeen that one came.
    void answerNextDialog(std::function<void(QWidget*)> answer);
    // Tests set the status to "before" first, so an unchanged text here proves the widget under
    // test wrote no message.
    QString lastStatus() const { return status->getText(); }

    // Owns the parent handed to StatusWidget::instance; cleanupTestCase resets it to destroy the
    // host.
    std::unique_ptr<QWidget> statusHost;
    // Not owned here; taken once in initTestCase and shared by every test.
    StatusWidget* status = nullptr;
    // Replaced in init, and replacing it deletes the previous QTemporaryDir, which removes that
    // folder and all it holds.
    std::unique_ptr<QTemporaryDir> tmp;
    UrlRecorder browser;
    // Set only inside answerNextDialog once a modal widget was found; tests compare it to tell
    // whether a dialog opened at all.
    bool dialogSeen = false;
};

void TestFolderSelectorWidget::initTestCase()
{
    // Organization and application names fix where a default-constructed QSettings reads and
    // writes, so the tests and the widget share one store.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    // Default-constructed QSettings objects created after this call use an INI file rather than
    // the platform's native store.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    statusHost = std::make_unique<QWidget>();
    status = StatusWidget::instance(statusHost.get());
    QVERIFY(status);
    // From here on, QDesktopServices::openUrl with a file URL calls browser.openUrl instead of
    // starting the desktop file browser.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "openUrl");
}

void TestFolderSelectorWidget::cleanupTestCase()
{
    // Removed before the host goes away so no later file URL reaches the recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    statusHost.reset();
    testsupport::flushDeferredDeletes();
}

void TestFolderSelectorWidget::init()
{
    // Wipes every key, so rows that expect an empty store after construction really start empty
    // and keys from earlier tests cannot leak in.
    QSettings().clear();
    tmp = std::make_unique<QTemporaryDir>();
    // Every test writes below this folder; an invalid one would make all paths meaningless.
    QVERIFY(tmp->isValid());
    browser.urls.clear();
    dialogSeen = false;
}

void TestFolderSelectorWidget::answerNextDialog(std::function<void(QWidget*)> answer)
{
    // The zero timer fires from an event loop; the code under test opens its dialog modally with a
    // nested loop, so the lambda runs while that dialog is up or just before it appears.
    QTimer::singleShot(0, this, [this, answer] {
        QWidget* dlg = QApplication::activeModalWidget();
        // Before the dialog exists, the lambda re-arms another zero timer and polls again on the
        // next loop turn.
        if (!dlg) {
            // Not open yet: try again shortly, it opens from the same event loop turn.
            answerNextDialog(answer);
            return;
        }
        // Set before calling answer, so a failing QVERIFY inside answer, which only leaves the
        // lambda, still records that the dialog came.
        dialogSeen = true;
        answer(dlg);
    });
}

void TestFolderSelectorWidget::construction_data()
{
    QTest::addColumn<QString>("labelArg");
    QTest::addColumn<QString>("keyArg");
    QTest::addColumn<QString>("pathArg");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("expectedLabel");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QVariantMap>("storedAfter");

    // Expected path when neither settings nor arguments give one.
    const QString defaultLog = DefaultDataPath + QStringLiteral("/LOG");
    // Empty label, key and path: default label and key, the default folder, and the constructor
    // writes nothing to settings.
    QTest::newRow("defaults, nothing stored")
        << QString() << QString() << QString() << QVariantMap() << "Log Folder:" << defaultLog << QVariantMap();
    QTest::newRow("defaults, log folder stored")
        << QString() << QString() << QString() << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}} << "Log Folder:"
        << "/data/logs" << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}};
    // An own key with nothing stored and no log folder: the given path is used and settings stay
    // empty.
    QTest::newRow("own key and folder, nothing stored") << "Calibration Folder:"
                                                        << "CALIB_FILES_PATH"
                                                        << "/data/calib" << QVariantMap() << "Calibration Folder:"
                                                        << "/data/calib" << QVariantMap();
    // The log folder stands in for an own key never written, and is then written under the own key at once.
    QTest::newRow("own key falls back to the log folder")
        << "Calibration Folder:"
        << "CALIB_FILES_PATH"
        << "/data/calib" << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}} << "Calibration Folder:"
        << "/data/logs" << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}, {"CALIB_FILES_PATH", "/data/logs"}};
    // A value already stored under the own key beats both the log folder and the path argument; an
    // empty label still gives the default label.
    QTest::newRow("own key stored wins")
        << QString() << "CALIB_FILES_PATH"
        << "/data/calib" << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}, {"CALIB_FILES_PATH", "/data/c2"}}
        << "Log Folder:"
        << "/data/c2" << QVariantMap{{"LOGGING_FOLDER", "/data/logs"}, {"CALIB_FILES_PATH", "/data/c2"}};
    // A stored empty string is kept, not replaced by the default, so the path is empty and
    // browsing is disabled.
    QTest::newRow("stored empty folder") << QString() << QString() << QString() << QVariantMap{{"LOGGING_FOLDER", ""}}
                                         << "Log Folder:"
                                         << "" << QVariantMap{{"LOGGING_FOLDER", ""}};
}

void TestFolderSelectorWidget::construction()
{
    QFETCH(QString, labelArg);
    QFETCH(QString, keyArg);
    QFETCH(QString, pathArg);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, expectedLabel);
    QFETCH(QString, expectedPath);
    QFETCH(QVariantMap, storedAfter);

    {
        // Inner scope ends this writer before the widget is built and reads the store.
        QSettings s;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            s.setValue(it.key(), it.value());
    }
    FolderSelectorWidget w(nullptr, labelArg, keyArg, pathArg);
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("label"))->text(), expectedLabel);
    QCOMPARE(w.folderPath(), expectedPath);
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("folder"))->toolTip(), expectedPath);
    QCOMPARE(w.getSettingsKey(), keyArg.isEmpty() ? QStringLiteral("LOGGING_FOLDER") : keyArg);
    // Browsing is enabled exactly when the resulting path is not empty.
    QCOMPARE(w.findChild<QAction*>(QStringLiteral("actionBrowseFolder"))->isEnabled(), !expectedPath.isEmpty());

    QSettings s;
    QVariantMap after;
    // Reads back every key so the comparison catches any key the constructor wrote, not only the
    // expected ones.
    for (const QString& k : s.allKeys())
        after.insert(k, s.value(k));
    QCOMPARE(after, storedAfter);
}

void TestFolderSelectorWidget::typingStoresEveryChange()
{
    FolderSelectorWidget w(nullptr, QString(), QString(), QStringLiteral("/a"));
    QSignalSpy changed(&w, &FolderSelectorWidget::folderPathChanged);
    auto* line = w.findChild<QLineEdit*>(QStringLiteral("folder"));
    // One edit per typed character: "/ab" then "/abc", hence two signals with the second carrying
    // "/abc".
    QTest::keyClicks(line, QStringLiteral("bc"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("/abc"));
    // Each edit is stored under the default key, since the key argument was empty.
    QCOMPARE(QSettings().value(QStringLiteral("LOGGING_FOLDER")).toString(), QStringLiteral("/abc"));

    // Clearing the line stores the empty path and leaves nothing to browse.
    line->selectAll();
    // Delete on a full selection empties the line in one edit.
    QTest::keyClick(line, Qt::Key_Delete);
    QCOMPARE(w.folderPath(), QString());
    QCOMPARE(QSettings().value(QStringLiteral("LOGGING_FOLDER")).toString(), QString());
    QVERIFY(!w.findChild<QAction*>(QStringLiteral("actionBrowseFolder"))->isEnabled());
    // Code 1 means no path; it also writes the prompt to the status widget.
    QCOMPARE(w.checkPathExists(), 1);
    QCOMPARE(lastStatus(), QStringLiteral("Please select a folder."));
}

void TestFolderSelectorWidget::settersChangeOnlyOnDifference()
{
    // Pre-stored so that switching to this key later loads "/other".
    QSettings().setValue(QStringLiteral("OTHER_KEY"), QStringLiteral("/other"));
    FolderSelectorWidget w(nullptr, QString(), QString(), QStringLiteral("/a"));
    QSignalSpy path(&w, &FolderSelectorWidget::folderPathChanged);
    QSignalSpy key(&w, &FolderSelectorWidget::settingsKeyChanged);
    QSignalSpy label(&w, &FolderSelectorWidget::labelTextChanged);

    // Each setter gets the value it already holds: no signal fires and nothing is written under
    // the default key.
    w.setFolderPath(QStringLiteral("/a"));
    w.setSettingsKey(QStringLiteral("LOGGING_FOLDER"));
    w.setLabelText(QStringLiteral("Log Folder:"));
    QCOMPARE(path.count() + key.count() + label.count(), 0);
    QVERIFY(!QSettings().contains(QStringLiteral("LOGGING_FOLDER")));

    // Switching the key reloads the path from the new key, so one key signal and one path signal
    // fire.
    w.setSettingsKey(QStringLiteral("OTHER_KEY"));
    QCOMPARE(key.count(), 1);
    QCOMPARE(w.folderPath(), QStringLiteral("/other"));
    QCOMPARE(path.count(), 1);

    w.setLabelText(QStringLiteral("Data:"));
    QCOMPARE(label.count(), 1);
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Data:"));
}

void TestFolderSelectorWidget::checkPathExists_data()
{
    QTest::addColumn<QString>("relPath"); // below the temporary folder; "<empty>" for an empty line
    QTest::addColumn<int>("answer");      // the question box's button, or 0 when none is expected
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("existsAfter");
    QTest::addColumn<QString>("message");

    // Return codes traced by the rows: 0 for an existing or newly created folder, 1 for an empty
    // path, 2 when the user declines, 3 when creation fails.
    QTest::newRow("exists") << "" << 0 << 0 << true << "";
    QTest::newRow("empty") << "<empty>" << 0 << 1 << false << "Please select a folder.";
    QTest::newRow("missing, declined") << "a/b" << int(QMessageBox::No) << 2 << false << "";
    QTest::newRow("missing, created") << "a/b/c" << int(QMessageBox::Yes) << 0 << true << "";
    QTest::newRow("missing, cannot be created")
        << "file.txt/sub" << int(QMessageBox::Yes) << 3 << false << "Failed to create folder %1";
}

void TestFolderSelectorWidget::checkPathExists()
{
    QFETCH(QString, relPath);
    QFETCH(int, answer);
    QFETCH(int, expected);
    QFETCH(bool, existsAfter);
    QFETCH(QString, message);

    // Made in every row so "file.txt/sub" has a plain file where a folder is needed, making
    // creation fail.
    QFile blocker(tmp->filePath(QStringLiteral("file.txt")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // "<empty>" gives an empty path, "" the temporary folder itself, and anything else a path
    // below it, e.g. "a/b" gives tmp/a/b.
    const QString path = relPath == QLatin1String("<empty>") ? QString()
                         : relPath.isEmpty()                 ? tmp->path()
                                                             : tmp->filePath(relPath);
    FolderSelectorWidget w(nullptr, QString(), QString(), QStringLiteral("/unused"));
    w.setFolderPath(path);
    status->setText(QStringLiteral("before"));

    QString question;
    // Rows with answer 0 arm nothing; dialogSeen then proves no question box opened.
    if (answer) {
        answerNextDialog([&question, answer](QWidget* dlg) {
            auto* box = qobject_cast<QMessageBox*>(dlg);
            QVERIFY(box);
            // Title and text joined with '|' so both are checked in one comparison.
            question = box->windowTitle() + QLatin1Char('|') + box->text();
            // answer holds a StandardButton as int; the cast picks Yes or No on the box.
            box->button(QMessageBox::StandardButton(answer))->click();
        });
    }
    QCOMPARE(w.checkPathExists(), expected);
    QCOMPARE(dialogSeen, answer != 0);
    if (answer) {
        QCOMPARE(question, QStringLiteral("Create Folder?|The folder you specified does not exist. Would you like "
                                          "to create it now?"));
    }
    // Skipped for the empty path, since QDir with an empty path means the current directory.
    if (!path.isEmpty())
        QCOMPARE(QDir(path).exists(), existsAfter);
    // Empty message: status stays "before"; with %1 the path is filled in, e.g. "Failed to create
    // folder tmp/file.txt/sub".
    const QString expectedStatus = message.isEmpty()        ? QStringLiteral("before")
                                   : message.contains("%1") ? message.arg(path)
                                                            : message;
    QCOMPARE(lastStatus(), expectedStatus);
}

// A folder name may hold "<" and "&": the log shows the path the user typed, not markup made of it.
void TestFolderSelectorWidget::failureShowsPathAsText()
{
    QFile blocker(tmp->filePath(QStringLiteral("file.txt")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The name sits below a plain file, so creation fails and the failure message includes this
    // text.
    const QString path = tmp->filePath(QStringLiteral("file.txt/<b>run</b> & <i>x"));
    FolderSelectorWidget w(nullptr, QString(), QString(), QStringLiteral("/unused"));
    w.setFolderPath(path);
    answerNextDialog([](QWidget* dlg) {
        auto* box = qobject_cast<QMessageBox*>(dlg);
        QVERIFY(box);
        box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(w.checkPathExists(), 3);
    // Plain text of the log: had the path been inserted as markup, the tags would vanish here and
    // the suffix check would fail.
    const QString shown = status->textBrowser()->toPlainText();
    QVERIFY2(shown.endsWith(QStringLiteral("Failed to create folder %1").arg(path)), qPrintable(shown));
}

void TestFolderSelectorWidget::selectFolderDialog_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("a folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestFolderSelectorWidget::selectFolderDialog()
{
    QFETCH(bool, choose);
    const QString start = tmp->path();
    const QString target = tmp->filePath(QStringLiteral("chosen"));
    // Created beforehand so the dialog can select an existing folder.
    QVERIFY(QDir().mkpath(target));

    FolderSelectorWidget w(nullptr, QString(), QString(), start);
    QSignalSpy changed(&w, &FolderSelectorWidget::folderPathChanged);
    QString startDir;
    answerNextDialog([&](QWidget* dlg) {
        auto* fd = qobject_cast<QFileDialog*>(dlg);
        QVERIFY(fd);
        // Recorded before the answer moves the dialog, to check that it opened at the widget's
        // current path.
        startDir = fd->directory().absolutePath();
        if (choose) {
            fd->setDirectory(target);
            fd->selectFile(target);
            static_cast<QDialog*>(fd)->accept();
        } else {
            // Cancelling leaves the path, emits nothing and stores nothing.
            fd->reject();
        }
    });
    // Runs the dialog modally; returns only after the timer has answered it.
    w.findChild<QAction*>(QStringLiteral("actionSelectFolder"))->trigger();
    QVERIFY(dialogSeen);
    QCOMPARE(startDir, QDir(start).absolutePath());
    QCOMPARE(w.folderPath(), choose ? target : start);
    QCOMPARE(changed.count(), choose ? 1 : 0);
    QCOMPARE(QSettings().value(QStringLiteral("LOGGING_FOLDER"), QStringLiteral("<none>")).toString(),
             choose ? target : QStringLiteral("<none>"));
}

void TestFolderSelectorWidget::browseOpensFolder_data()
{
    QTest::addColumn<bool>("empty");
    QTest::newRow("the chosen folder") << false;
    QTest::newRow("empty line: the documents folder") << true;
}

void TestFolderSelectorWidget::browseOpensFolder()
{
    QFETCH(bool, empty);
    FolderSelectorWidget w(nullptr, QString(), QString(), tmp->path());
    if (empty)
        w.setFolderPath(QString());
    status->setText(QStringLiteral("before"));
    // The button is disabled with an empty line; the action itself still works when triggered.
    auto* action = w.findChild<QAction*>(QStringLiteral("actionBrowseFolder"));
    // With an empty path the action starts disabled, and trigger does nothing on a disabled
    // action, so it is enabled by hand.
    action->setEnabled(true);
    action->trigger();
    QCOMPARE(browser.urls.size(), 1);
    // An empty path makes the action open the documents folder and write the prompt to the status;
    // otherwise the status stays unchanged.
    const QString expected = empty ? UserDocumentsPath : tmp->path();
    // The recorder sees the URL built from the absolute local path, so the expected path is made
    // absolute the same way.
    QCOMPARE(browser.urls.at(0), QUrl::fromLocalFile(QDir(expected).absolutePath()));
    QCOMPARE(lastStatus(), empty ? QStringLiteral("Please select a folder.") : QStringLiteral("before"));
}

KELMO_TEST_GUI_MAIN(TestFolderSelectorWidget)
#include "tst_folderselectorwidget.moc"
