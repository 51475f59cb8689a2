// "Save Results to ESC..." on the calibration page: what goes to the parameter editor (the map, then the save
// request) and what the status log reports, for results read from generated logs through "Use Existing Log",
// with the pane as the analysis left it or as the user edited it.
#include "calibrationlogs.h"
#include "calibrationpagefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"
#include "textbrowser.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QtTest>

using namespace calpage;

namespace {

// A current-limiter log on the known model, its volts raised by `offset`: the fit's CL1TERM grows by as much.
QByteArray clLog(double offset)
{
    QByteArray body = callogs::header();
    for (int i = 0; i < 3000; ++i) {
        const double rpm = 1500.0 + 8000.0 * (i % 997) / 997.0;
        const double amps = 1.0 + 19.0 * (0.5 + 0.5 * std::sin(i * 0.7));
        body += callogs::row(rpm, callogs::clVolts(rpm, amps) + offset, amps, i);
    }
    return body;
}

struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

// The status log's lines from block `from` on, each as "<level> <text>", the level told by the colour the log
// gives it; the time stamp is left out.
QStringList logLines(int from)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{1,2}:\\d\\d:\\d\\d\\] "));
    QTextDocument* doc = StatusWidget::instance()->textBrowser()->document();
    QStringList out;
    for (QTextBlock block = doc->findBlockByNumber(from); block.isValid(); block = block.next()) {
        const QRegularExpressionMatch m = stamp.match(block.text());
        const int at = m.hasMatch() ? m.capturedLength() : 0;
        if (block.text().size() <= at) {
            out << QStringLiteral("? ") + block.text();
            continue;
        }
        QTextCursor c(block);
        c.setPosition(block.position() + at + 1);
        const QString colour = c.charFormat().foreground().color().name().toUpper();
        const QString level = colour == QLatin1String("#DC143C") ? QStringLiteral("error") : colour;
        out << level + QLatin1Char(' ') + block.text().mid(at);
    }
    return out;
}

int logBlockCount()
{
    return StatusWidget::instance()->textBrowser()->document()->blockCount();
}

// The value the pane shows for `name` after "Results:": its last "name = value" line whose value is a number
// in the C locale's form or in `locale`'s form without grouping.
bool shownValue(const QString& pane, const QString& name, float* value, QLocale locale)
{
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    const int at = pane.indexOf(QStringLiteral("Results:\n"));
    if (at < 0)
        return false;
    const QRegularExpression line(QStringLiteral("^%1 = (.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    bool found = false;
    QRegularExpressionMatchIterator it = line.globalMatch(pane, at);
    while (it.hasNext()) {
        const QString text = it.next().captured(1);
        bool ok = false;
        float v = text.toFloat(&ok);
        if (!ok)
            v = locale.toFloat(text, &ok);
        if (ok) {
            *value = v;
            found = true;
        }
    }
    return found;
}

} // namespace

class TestCalibrationSaveToEsc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QSettings().clear(); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void saveToEsc_data();
    void saveToEsc();
};

void TestCalibrationSaveToEsc::saveToEsc_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("calType");
    QTest::addColumn<QLocale>("locale"); // the user's, while the log is analysed and the results saved
    // "active", "inactive" (connected, not selected) or "disconnected".
    QTest::addColumn<QString>("esc");
    QTest::addColumn<QString>("missing");
    // Lines the user added to the pane after the analysis.
    QTest::addColumn<QStringList>("added");
    // The whole pane as the user left it; null: as the analysis left it.
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("reported");

    const QStringList r2v{"FF1TERM", "FF2TERM", "MAX_CURRENT", "PWM_RPM_SCALE"};
    const QStringList cl{"CL1TERM", "CL2TERM", "CL3TERM", "CL4TERM", "CL5TERM", "MAX_CURRENT"};
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    QTest::newRow("r2v") << callogs::settledR2vLog() << 0 << c << "active" << QString() << QStringList() << QString()
                         << r2v << QStringList();
    QTest::newRow("ESC without PWM_RPM_SCALE")
        << callogs::settledR2vLog() << 0 << c << "active"
        << "PWM_RPM_SCALE" << QStringList() << QString() << QStringList(r2v.mid(0, 3))
        << QStringList{"error Could not save parameter PWM_RPM_SCALE "};
    // The CL lines are written the locale's way and taken that way, grouped digits in neither form.
    QTest::newRow("cl, decimal comma") << clLog(0) << 1 << german << "active" << QString() << QStringList() << QString()
                                       << cl << QStringList();
    QTest::newRow("cl, German edits") << clLog(0) << 1 << german << "active" << QString()
                                      << QStringList{"CL1TERM = 1.234,5", "CL2TERM = 0,5 A", "CL3TERM = 0.125"}
                                      << QString() << cl
                                      << QStringList{"error Could not save parameter CL1TERM ",
                                                     "error Could not save parameter CL2TERM "};
    QTest::newRow("decimal comma in a point locale")
        << clLog(0) << 1 << english << "active" << QString() << QStringList()
        << "Results:\nCL4TERM = 7,29658e-05\nCL5TERM = 1,234.5\nMAX_CURRENT = 22.0\n"
        << QStringList{"MAX_CURRENT"}
        << QStringList{"error Could not save parameter CL4TERM ", "error Could not save parameter CL5TERM "};
    QTest::newRow("cl, coefficient above 1000 in English")
        << clLog(1234.0) << 1 << english << "active" << QString() << QStringList() << QString() << cl << QStringList();
    // A later line replaces an earlier one; markup in a name is shown as typed; lines that are not one name and
    // one value say nothing.
    QTest::newRow("edited pane") << callogs::settledR2vLog() << 0 << c << "active" << QString()
                                 << QStringList{"<b>X</b> = 1",      "FF1TERM = abc",   "no equals sign",
                                                "FF2TERM = 1 = 2",   "PWM_RPM_SCALE =", "= 3",
                                                "MAX_CURRENT = 12.5"}
                                 << QString() << r2v
                                 << QStringList{"error Could not save parameter <b>X</b> ",
                                                "error Could not save parameter FF1TERM "};
    QTest::newRow("pane written by the user") << callogs::settledR2vLog() << 0 << c << "active" << QString()
                                              << QStringList() << "notes\nResults:\nFF2TERM = 0.5\n"
                                              << QStringList{"FF2TERM"} << QStringList();
    QTest::newRow("no ESC selected") << callogs::settledR2vLog() << 0 << c << "inactive" << QString() << QStringList()
                                     << QString() << QStringList() << QStringList{"error No ESC selected!"};
    QTest::newRow("ESC disconnected") << callogs::settledR2vLog() << 0 << c << "disconnected" << QString()
                                      << QStringList() << QString() << QStringList()
                                      << QStringList{"error ESC disconnected!"};
    QTest::newRow("empty pane") << callogs::settledR2vLog() << 0 << c << "active" << QString() << QStringList() << ""
                                << QStringList() << QStringList();
    QTest::newRow("no Results: line") << callogs::settledR2vLog() << 0 << c << "active" << QString() << QStringList()
                                      << "FF1TERM = 1\nFF2TERM = 2\n"
                                      << QStringList() << QStringList();
    QTest::newRow("one line after Results:")
        << callogs::settledR2vLog() << 0 << c << "active" << QString() << QStringList() << "Results:\nFF1TERM = 1"
        << QStringList() << QStringList();
}

void TestCalibrationSaveToEsc::saveToEsc()
{
    QFETCH(QByteArray, log);
    QFETCH(int, calType);
    QFETCH(QLocale, locale);
    QFETCH(QString, esc);
    QFETCH(QString, missing);
    QFETCH(QStringList, added);
    QFETCH(QString, pane);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, reported);

    Fixture b;
    SimulatedEsc& sim = b.addSim([&missing](SimulatedEsc& s) {
        if (!missing.isEmpty())
            s.removeParameter(missing);
    });
    Dravik* dravik = b.connect(sim, esc != QLatin1String("inactive"));
    QVERIFY(dravik);
    if (esc == QLatin1String("disconnected")) {
        QVERIFY(EscManager::instance()->disconnectEsc(dravik));
        QTRY_VERIFY_WITH_TIMEOUT(!dravik->isConnected(), 10000);
    }

    QStringList emitted;
    QList<QMap<QString, float>> maps;
    QList<int> sources;
    QObject::connect(b.page, &CalibrationWidget::configParamsChanged, &b.context, [&](QMap<QString, float> p, int src) {
        emitted << QStringLiteral("configParamsChanged");
        maps << p;
        sources << src;
    });
    QObject::connect(b.page, &CalibrationWidget::saveParams, &b.context,
                     [&] { emitted << QStringLiteral("saveParams"); });

    const DefaultLocale useLocale(locale);
    b.find<QComboBox>("calType")->setCurrentIndex(calType);
    const QString path = b.folder() + QStringLiteral("/bench.csv");
    QVERIFY(writeFile(path, log));
    QVERIFY(b.useExistingLog(path));
    QTRY_VERIFY_WITH_TIMEOUT(b.find<QPushButton>("btn_saveToEsc")->isEnabled(), 60000);
    QCOMPARE(b.find<QComboBox>("calType")->currentIndex(), calType);

    auto* output = b.find<QPlainTextEdit>("calOutput");
    if (!pane.isNull())
        output->setPlainText(pane);
    for (const QString& line : qAsConst(added))
        output->appendPlainText(line);
    const QString shown = b.pane();
    if (QTest::currentDataTag() == QLatin1String("cl, coefficient above 1000 in English")) {
        // Written without grouping, so that it reads back as the number it is.
        const QRegularExpression big(QStringLiteral("^CL1TERM = \\d{4}(\\.\\d+)?$"),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(big.match(shown).hasMatch(), qPrintable(shown));
    }

    if (QTest::currentDataTag() == QLatin1String("cl, decimal comma")) {
        // Every CL value is written with the German decimal comma.
        const QRegularExpression comma(QStringLiteral("^CL[1-5]TERM = -?\\d+,\\d+(e[-+]\\d+)?$"),
                                       QRegularExpression::MultilineOption);
        int count = 0;
        for (auto it = comma.globalMatch(shown); it.hasNext(); it.next())
            ++count;
        QVERIFY2(count == 5, qPrintable(shown));
    }

    const int logFrom = logBlockCount();
    b.find<QPushButton>("btn_saveToEsc")->click();

    QCOMPARE(logLines(logFrom), reported);
    if (sent.isEmpty()) {
        QCOMPARE(emitted, QStringList());
        return;
    }
    QCOMPARE(emitted, (QStringList{"configParamsChanged", "saveParams"}));
    QCOMPARE(sources.at(0), 2);
    const QMap<QString, float>& map = maps.at(0);
    QStringList names = sent;
    names.sort();
    QCOMPARE(map.keys(), names);
    for (const QString& name : qAsConst(sent)) {
        float expected = 0;
        QVERIFY2(shownValue(shown, name, &expected, locale), qPrintable(name + "\n" + shown));
        QVERIFY2(map.value(name) == expected,
                 qPrintable(QStringLiteral("%1: %2, the pane shows %3").arg(name).arg(map.value(name)).arg(expected)));
    }
}

KELMO_TEST_GUI_MAIN(TestCalibrationSaveToEsc)
#include "tst_calibrationsavetoesc.moc"
