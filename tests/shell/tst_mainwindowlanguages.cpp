// Languages: which translation files beside the program give which language codes, which stored language
// installs a translator under which system locale, and switching to German and back retranslating the window
// and the connection panel. This test has a folder of its own, since it writes the translation files it reads.
// The system locale is read once per process, so a test that depends on it runs in a child process of this
// program with LC_ALL pinned.

#include "escrig.h"
#include "testsupport.h"

#include "mainwindow.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTranslator>

namespace {

// Set in a child that runs one test row under the locale named by its value.
const char* const PinnedLocaleVar = "KELMO_TEST_PINNED_LC_ALL";

} // namespace

class TestMainWindowLanguages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void languageCodes_data();
    void languageCodes();
    void startLanguage_data();
    void startLanguage();
    void switchToGermanAndBack();

private:
    // True when this process runs under `locale`, and the caller goes on. Otherwise runs the current test row
    // in a child with LC_ALL pinned to `locale`, takes its verdict as this row's, and returns false.
    bool underLocale(const QString& locale);
    // The German text of the translation the tests install, so the expectations follow its wording.
    QString german(const char* context, const char* source) const { return germanQm.translate(context, source); }
    // Writes the named files into the program's "lang" folder: a real translation, or garbage after a "!".
    void writeLanguageFiles(const QStringList& names);
    void build();
    void destroy();
    QString actionText(const char* name) const { return window->findChild<QAction*>(name)->text(); }
    QString panelTitle() const { return window->findChild<QDockWidget*>()->windowTitle(); }
    QString stackTitle() const { return window->findChild<QLabel*>(QStringLiteral("StackWidgetTitle"))->text(); }

    QString langDir;
    QPointer<MainWindow> window;
    QTranslator germanQm;
};

void TestMainWindowLanguages::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    langDir = QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
    QVERIFY2(germanQm.load(QStringLiteral(KELMO_GERMAN_QM)), KELMO_GERMAN_QM);
    QVERIFY(german("MainWindow", "Configure") != QLatin1String("Configure"));
}

void TestMainWindowLanguages::init()
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("APP_VERSION"), 16777216);
    QDir(langDir).removeRecursively();
    QVERIFY(QDir().mkpath(langDir));
}

void TestMainWindowLanguages::cleanup()
{
    destroy();
}

void TestMainWindowLanguages::writeLanguageFiles(const QStringList& names)
{
    for (QString name : names) {
        const bool corrupt = name.startsWith(QLatin1Char('!'));
        if (corrupt) {
            name.remove(0, 1);
            QFile f(langDir + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is no translation file");
        } else {
            QVERIFY(QFile::copy(QStringLiteral(KELMO_GERMAN_QM), langDir + QLatin1Char('/') + name));
        }
    }
}

bool TestMainWindowLanguages::underLocale(const QString& locale)
{
    if (qEnvironmentVariable(PinnedLocaleVar) == locale)
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PinnedLocaleVar), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LANGUAGE"), QString());
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        row += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {row});
    const bool finished = child.waitForFinished(180000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray out = child.readAll();
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        out.contains("Totals: ") && !out.contains("Totals: 0 passed");
    if (!passed)
        QTest::qFail(qPrintable(QStringLiteral("under LC_ALL=%1:\n%2").arg(locale, QString::fromLocal8Bit(out))),
                     __FILE__, __LINE__);
    return false;
}

void TestMainWindowLanguages::build()
{
    window = MainWindow::instance();
}

void TestMainWindowLanguages::destroy()
{
    delete window.data();
    testsupport::flushDeferredDeletes();
}

void TestMainWindowLanguages::languageCodes_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("language") << QStringList{"kelmo_de.qm"} << QStringList{"de"};
    QTest::newRow("language and country") << QStringList{"kelmo_de_at.qm"} << QStringList{"de_AT"};
    QTest::newRow("case is normalised") << QStringList{"kelmo_PT_br.qm"} << QStringList{"pt_BR"};
    QTest::newRow("last two pieces count") << QStringList{"orvanto_kelmo_de_ch.qm"} << QStringList{"de_CH"};
    QTest::newRow("base name ends at the first dot") << QStringList{"kelmo_fr.v2.qm"} << QStringList{"fr"};
    QTest::newRow("no underscore, no language") << QStringList{"kelmo.qm"} << QStringList{};
    QTest::newRow("corrupt file skipped")
        << QStringList{"kelmo_de.qm", "!kelmo_fr.qm", "kelmo_it.qm"} << QStringList{"de", "it"};
    QTest::newRow("other files ignored") << QStringList{"kelmo_de.ts", "kelmo_fr.txt"} << QStringList{};
    QTest::newRow("same code twice") << QStringList{"a_de.qm", "b_de.qm"} << QStringList{"de"};
}

void TestMainWindowLanguages::languageCodes()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, codes);
    writeLanguageFiles(files);
    build();
    QStringList found = window->availableLanguages();
    found.sort();
    QCOMPARE(found, codes);
}

void TestMainWindowLanguages::startLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<bool>("inGerman");
    QTest::addColumn<QString>("written");
    const QString de = QStringLiteral("de_DE.UTF-8");
    // Nothing stored: the system's language, written back as the language it gave.
    QTest::newRow("C, nothing stored") << "C" << QVariant() << false << "";
    QTest::newRow("German, nothing stored") << de << QVariant() << true << "de";
    // Stored empty: follows the system and stays empty, so a first start under C does not pin English.
    QTest::newRow("C, stored empty") << "C" << QVariant(QString()) << false << "";
    QTest::newRow("POSIX, stored empty") << "POSIX" << QVariant(QString()) << false << "";
    QTest::newRow("German, stored empty") << de << QVariant(QString()) << true << "";
    // A stored language wins over the system's, also when no translation has it.
    QTest::newRow("C, stored de") << "C" << QVariant("de") << true << "de";
    QTest::newRow("C, stored de_AT") << "C" << QVariant("de_AT") << true << "de_AT";
    // The lookup is case-sensitive: no translator, the built-in texts stay.
    QTest::newRow("German, stored de_at") << de << QVariant("de_at") << false << "de_at";
    QTest::newRow("German, stored unknown") << de << QVariant("fr") << false << "fr";
}

void TestMainWindowLanguages::startLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QVariant, stored);
    QFETCH(bool, inGerman);
    QFETCH(QString, written);
    if (!underLocale(locale))
        return;
    writeLanguageFiles({"kelmo_de.qm", "kelmo_de_at.qm"});
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("UI_LANGUAGE"), stored.toString());
    build();
    QTRY_COMPARE(actionText("actionConfig"), inGerman ? german("MainWindow", "Configure") : "Configure");
    QTRY_COMPARE(stackTitle(), inGerman ? german("EscConfigWidget", "Configure") : "Configure");
    destroy();
    const QVariant after = QSettings().value(QStringLiteral("UI_LANGUAGE"));
    QVERIFY(after.isValid());
    QCOMPARE(after.toString(), written);
}

void TestMainWindowLanguages::switchToGermanAndBack()
{
    if (!underLocale(QStringLiteral("C")))
        return;
    writeLanguageFiles({"kelmo_de.qm"});
    QSettings().setValue(QStringLiteral("UI_LANGUAGE"), QString());
    build();
    QCOMPARE(actionText("actionConfig"), QStringLiteral("Configure"));
    QCOMPARE(actionText("actionExit"), QStringLiteral("Exit"));
    QCOMPARE(panelTitle(), QStringLiteral("ESC Connection"));
    QCOMPARE(stackTitle(), QStringLiteral("Configure"));

    window->setLanguage(QStringLiteral("de"));
    QTRY_COMPARE(actionText("actionConfig"), german("MainWindow", "Configure"));
    QCOMPARE(actionText("actionExit"), german("MainWindow", "Exit"));
    QCOMPARE(window->findChild<QAction*>("actionExit")->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+X")));
    QTRY_COMPARE(panelTitle(), german("ConnectionWidget", "ESC Connection"));
    QTRY_COMPARE(stackTitle(), german("EscConfigWidget", "Configure"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Orvanto Kelmo v1.0.0"));

    window->setLanguage(QString());
    QTRY_COMPARE(actionText("actionConfig"), QStringLiteral("Configure"));
    QCOMPARE(actionText("actionExit"), QStringLiteral("Exit"));
    QTRY_COMPARE(panelTitle(), QStringLiteral("ESC Connection"));
    QTRY_COMPARE(stackTitle(), QStringLiteral("Configure"));

    // Switching at run time is not stored: the language chosen at start-up is.
    window->setLanguage(QStringLiteral("de"));
    destroy();
    QCOMPARE(QSettings().value(QStringLiteral("UI_LANGUAGE")).toString(), QString());
}

KELMO_TEST_GUI_MAIN(TestMainWindowLanguages)
#include "tst_mainwindowlanguages.moc"
