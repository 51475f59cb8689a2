// Languages: which translation files beside the program give which language codes, which stored language
// installs a translator, and switching to German and back retranslating the window and the connection panel.
// This test has a folder of its own, since it writes the translation files it reads.

#include "escrig.h"
#include "testsupport.h"

#include "mainwindow.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSettings>

class TestMainWindowLanguages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void languageCodes_data();
    void languageCodes();
    void storedLanguage_data();
    void storedLanguage();
    void switchToGermanAndBack();

private:
    // Writes the named files into the program's "lang" folder: a real translation, or garbage after a "!".
    void writeLanguageFiles(const QStringList& names);
    void build();
    void destroy();
    QString actionText(const char* name) const { return window->findChild<QAction*>(name)->text(); }
    QString panelTitle() const { return window->findChild<QDockWidget*>()->windowTitle(); }
    QString stackTitle() const { return window->findChild<QLabel*>(QStringLiteral("StackWidgetTitle"))->text(); }

    QString langDir;
    QPointer<MainWindow> window;
};

void TestMainWindowLanguages::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    langDir = QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
    QVERIFY2(QFile::exists(QStringLiteral(KELMO_GERMAN_QM)), KELMO_GERMAN_QM);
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
    QTest::newRow("corrupt file skipped") << QStringList{"kelmo_de.qm", "!kelmo_fr.qm", "kelmo_it.qm"}
                                          << QStringList{"de", "it"};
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

void TestMainWindowLanguages::storedLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("configureText");
    QTest::newRow("de") << "de" << QString::fromUtf8("Konfigurieren");
    QTest::newRow("de_AT") << "de_AT" << QString::fromUtf8("Konfigurieren");
    // The lookup is case-sensitive: no translator, the built-in texts stay.
    QTest::newRow("de_at") << "de_at" << "Configure";
    QTest::newRow("unknown") << "fr" << "Configure";
    QTest::newRow("none") << "" << "Configure";
}

void TestMainWindowLanguages::storedLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, configureText);
    writeLanguageFiles({"kelmo_de.qm", "kelmo_de_at.qm"});
    QSettings().setValue(QStringLiteral("UI_LANGUAGE"), stored);
    build();
    QTRY_COMPARE(actionText("actionConfig"), configureText);
    QTRY_COMPARE(stackTitle(), configureText);
    destroy();
    QCOMPARE(QSettings().value(QStringLiteral("UI_LANGUAGE")).toString(), stored);
}

void TestMainWindowLanguages::switchToGermanAndBack()
{
    writeLanguageFiles({"kelmo_de.qm"});
    QSettings().setValue(QStringLiteral("UI_LANGUAGE"), QString());
    build();
    QCOMPARE(actionText("actionConfig"), QStringLiteral("Configure"));
    QCOMPARE(actionText("actionExit"), QStringLiteral("Exit"));
    QCOMPARE(panelTitle(), QStringLiteral("ESC Connection"));
    QCOMPARE(stackTitle(), QStringLiteral("Configure"));

    window->setLanguage(QStringLiteral("de"));
    QTRY_COMPARE(actionText("actionConfig"), QString::fromUtf8("Konfigurieren"));
    QCOMPARE(actionText("actionExit"), QString::fromUtf8("Beenden"));
    QCOMPARE(window->findChild<QAction*>("actionExit")->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+X")));
    QTRY_COMPARE(panelTitle(), QString::fromUtf8("ESC-Verbindung"));
    QTRY_COMPARE(stackTitle(), QString::fromUtf8("Konfigurieren"));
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
