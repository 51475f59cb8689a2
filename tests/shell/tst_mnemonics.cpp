// Mnemonics: the controls each page shows together, in every language the program ships, answer to Alt and a
// letter of their own. Two controls sharing one only pass the focus between them (Alt+T would never stop the
// motor). The texts are read from the translation sources themselves, so a new translation is checked as written.
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// A control's texts: the ones a single control shows in turn ("Start &Telemetry", "Stop &Telemetry").
using Control = QStringList;

struct Translations {
    QHash<QString, QString> texts; // "context|source" -> the text shown
    QString error;
};

// The text each message shows under a translation file: its translation, or its source where that is empty
// (the English file is a template whose translations are all unfinished).
Translations readTs(const QString& path)
{
    Translations out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = f.errorString();
        return out;
    }
    QXmlStreamReader xml(&f);
    QString context;
    QString source;
    QString translation;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (xml.name() == QLatin1String("message"))
                source.clear(), translation.clear();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (xml.name() == QLatin1String("translation"))
                translation = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            out.texts.insert(context + QLatin1Char('|') + source, translation.isEmpty() ? source : translation);
        }
    }
    if (xml.hasError())
        out.error = xml.errorString();
    return out;
}

// The key Alt is pressed with, as Qt finds it: the character after the first '&' that is not "&&".
QChar mnemonic(const QString& text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toLower();
        ++i;
    }
    return QChar();
}

} // namespace

class TestMnemonics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noTwoControlsShareOne_data();
    void noTwoControlsShareOne();

private:
    QHash<QString, Translations> languages; // file name -> its texts
};

void TestMnemonics::initTestCase()
{
    for (const char* name : {"kelmo_de.ts", "kelmo_en.ts"}) {
        const Translations t = readTs(QStringLiteral(KELMO_LANG_SOURCE_DIR "/") + QLatin1String(name));
        QVERIFY2(t.error.isEmpty(), qPrintable(QLatin1String(name) + QLatin1String(": ") + t.error));
        QVERIFY(!t.texts.isEmpty());
        languages.insert(QLatin1String(name), t);
    }
}

void TestMnemonics::noTwoControlsShareOne_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QList<Control>>("controls");

    // Every text of a control is checked against every text of the others, whatever the state that shows it.
    QTest::newRow("telemetry") << "TelemetryWidget"
                               << QList<Control>{{"Start &Telemetry", "Stop &Telemetry"},
                                                 {"&Arm", "&Disarm"},
                                                 {"&Run", "&Stop"},
                                                 {"Start &Logging", "Stop &Logging"}};
    QTest::newRow("parameter editor") << "EscConfigWidget"
                                      << QList<Control>{{"Load &Current"},   {"Load &Saved"},      {"Load &Defaults"},
                                                        {"Sa&ve to ESC..."}, {"Save &to File"},    {"Load &from File"},
                                                        {"&General"},        {"&PWM Input"},       {"&Advanced"},
                                                        {"Servo &Mode"},     {"Cali&brated Terms"}};
    QTest::newRow("calibration") << "CalibrationWidget"
                                 << QList<Control>{
                                        {"Use Existing &Log"},       {"Ty&pe:"},
                                        {"&Max. Current:"},          {"Min. &Duty:"},
                                        {"&Telem. Rate:"},           {"Start &Calibration", "Abort &Calibration"},
                                        {"Save Results to &ESC..."}, {"Save Results to &File"},
                                        {"Save Graph &Image"}};
    QTest::newRow("firmware update") << "FirmwareUpdateWidget" << QList<Control>{{"&Software / Automatic"},
                                                                                 {"&Hardware / Manual"},
                                                                                 {"Dravik v&2 Serial Connection"},
                                                                                 {"Dravik v&3 Direct USB"},
                                                                                 {"Fir&mware File:"},
                                                                                 {"&Verify upload"},
                                                                                 {"Upload &Firmware..."}};
}

void TestMnemonics::noTwoControlsShareOne()
{
    QFETCH(QString, context);
    QFETCH(QList<Control>, controls);

    for (auto lang = languages.cbegin(); lang != languages.cend(); ++lang) {
        QHash<QChar, QString> taken; // mnemonic -> the first control's text that has it
        for (const Control& control : controls) {
            QHash<QChar, QString> own;
            for (const QString& source : control) {
                const QString key = context + QLatin1Char('|') + source;
                QVERIFY2(lang->texts.contains(key), qPrintable(lang.key() + QLatin1String(" lacks ") + key));
                const QString text = lang->texts.value(key);
                const QChar m = mnemonic(text);
                QVERIFY2(!m.isNull(), qPrintable(lang.key() + QLatin1String(": no mnemonic in ") + text));
                QVERIFY2(!taken.contains(m), qPrintable(QStringLiteral("%1: \"%2\" and \"%3\" share Alt+%4")
                                                            .arg(lang.key(), taken.value(m), text, m.toUpper())));
                own.insert(m, text);
            }
            taken.insert(own);
        }
    }
}

KELMO_TEST_MAIN(TestMnemonics)
#include "tst_mnemonics.moc"
