// Numbers typed into the telemetry page's Duty, RPM and rate boxes while the motor runs, in English, German,
// French and Swedish, key by key and ended with Enter as a user does. A box takes a text only when its locale
// reads it as a whole number; any other text leaves the box at its value and sends nothing, and its digits never
// join: "2.5" was sent as 25. Nor does a blank typed inside a number send the digits before it ("5 0" sent 5):
// in French and Swedish, which group digits with a no-break space, any blank where the separator stands counts
// as it ("1 000" is a thousand). Each typed text is followed by a whole number, so the ESC's record shows what
// each one sent.
#include "telemetryfixture.h"

#include "simulatedesc.h"
#include "testsupport.h"

#include <QAction>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <iterator>

using namespace telemetryfixture;
using testsupport::typeCharacters;

namespace {

// A typed text (UTF-8) and the value each locale takes from it; 0: refused. "1 000" comes with an ordinary, a
// no-break and a narrow no-break space.
struct Typed {
    const char* text;
    int en;
    int de;
    int fr;
    int sv;

    int in(const QLocale& locale) const
    {
        switch (locale.language()) {
        case QLocale::German:
            return de;
        case QLocale::French:
            return fr;
        case QLocale::Swedish:
            return sv;
        default:
            return en;
        }
    }
};

} // namespace

class TestTelemetryEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedWholeNumbers_data();
    void typedWholeNumbers();
};

void TestTelemetryEntry::initTestCase()
{
    prepareApplication();
}

void TestTelemetryEntry::init()
{
    clearLog();
    QSettings().clear();
}

void TestTelemetryEntry::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestTelemetryEntry::typedWholeNumbers_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("command"); // the id of the command that carries the box's value

    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                               QLocale(QLocale::Swedish, QLocale::Sweden)};
    for (const char* box : {"runDuty", "runRpm", "telemFreq"}) {
        const char* command = box == QByteArray("runDuty") ? "5" : box == QByteArray("runRpm") ? "7" : "12";
        for (const QLocale& locale : locales)
            QTest::addRow("%s %s", qPrintable(locale.bcp47Name()), box) << locale << box << command;
    }
}

void TestTelemetryEntry::typedWholeNumbers()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, box);
    QFETCH(QString, command);

    // Duty: 1 to 100, running at 10 %.
    static const Typed duty[] = {{"2.5", 0, 0, 0, 0},    {"2,5", 0, 0, 0, 0},        {"2.", 0, 0, 0, 0},
                                 {"10.0", 0, 0, 0, 0},   {"1.000", 0, 0, 0, 0},      {"1,000", 0, 0, 0, 0},
                                 {"25", 25, 25, 25, 25}, {"5 0", 0, 0, 0, 0},        {"2 4", 0, 0, 0, 0},
                                 {"1 000", 0, 0, 0, 0},  {"1\u00A0000", 0, 0, 0, 0}, {"1\u202F000", 0, 0, 0, 0}};
    // RPM: 100 to 20000, running at 1200; group separators count only where the locale puts them.
    static const Typed rpm[] = {{"150.5", 0, 0, 0, 0},
                                {"1500,5", 0, 0, 0, 0},
                                {"1.500", 0, 1500, 0, 0},
                                {"1,500", 1500, 0, 0, 0},
                                {"15.00", 0, 0, 0, 0},
                                {"1.50", 0, 0, 0, 0},
                                {"1,50", 0, 0, 0, 0},
                                {"2500", 2500, 2500, 2500, 2500},
                                {"1.200,0", 0, 0, 0, 0},
                                {"1,200.0", 0, 0, 0, 0},
                                {"150 0", 0, 0, 0, 0},
                                {"2 400", 0, 0, 2400, 2400},
                                {"1 000", 0, 0, 1000, 1000},
                                {"1\u00A0000", 0, 0, 1000, 1000},
                                {"1\u202F000", 0, 0, 1000, 1000}};
    // Rate: 1 to 1000 Hz, at 10.
    static const Typed rate[] = {{"10.5", 0, 0, 0, 0},
                                 {"20,5", 0, 0, 0, 0},
                                 {"5.0", 0, 0, 0, 0},
                                 {"2.", 0, 0, 0, 0},
                                 {"30", 30, 30, 30, 30},
                                 {"5 0", 0, 0, 0, 0},
                                 {"2 4", 0, 0, 0, 0},
                                 {"1 000", 0, 0, 1000, 1000},
                                 {"1\u00A0000", 0, 0, 1000, 1000},
                                 {"1\u202F000", 0, 0, 1000, 1000}};
    const Typed* rows = duty;
    int count = int(std::size(duty));
    int follow = 40; // the whole numbers typed after each row, counting up
    if (box == QLatin1String("runRpm")) {
        rows = rpm;
        count = int(std::size(rpm));
        follow = 1210;
    } else if (box == QLatin1String("telemFreq")) {
        rows = rate;
        count = int(std::size(rate));
        follow = 11;
    }

    QLocale::setDefault(locale);
    Fixture b;
    b.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.page));
    SimulatedEsc& sim = b.addSim();
    QVERIFY(b.connect(sim));
    QVERIFY(b.telemetryOn(10));
    QVERIFY(b.arm());
    QVERIFY(box == QLatin1String("runRpm") ? b.runAtRpm(1200) : b.runAtDuty(10));
    // 3: running at a duty, 4: at an RPM.
    QTRY_VERIFY_WITH_TIMEOUT(sim.motorState() == 3 || sim.motorState() == 4, 10000);
    const int from = frameCount(sim);

    QSpinBox* spin = b.spin(box.toLatin1().constData());
    QVERIFY(spin);
    QVERIFY(!spin->keyboardTracking());
    spin->setFocus();
    const auto type = [spin](const QString& text) {
        spin->selectAll();
        typeCharacters(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    };

    QStringList expected;
    for (int i = 0; i < count; ++i) {
        const Typed& row = rows[i];
        const int taken = row.in(locale);
        const int before = spin->value();
        type(QString::fromUtf8(row.text));
        if (taken) {
            QVERIFY2(spin->value() == taken, row.text);
            expected << QStringLiteral("%1:%2").arg(command).arg(taken);
        } else {
            QVERIFY2(spin->value() == before, row.text);
            QCOMPARE(spin->cleanText(), QString::number(before));
        }
        type(QString::number(++follow));
        QCOMPARE(spin->value(), follow);
        expected << QStringLiteral("%1:%2").arg(command).arg(follow);
    }

    const QRegularExpression carries(QStringLiteral("^%1:").arg(command));
    QTRY_COMPARE_WITH_TIMEOUT(pageCommands(sim, from).filter(carries), expected, 20000);
    // The queue sends one command at a time, so nothing else went out in between either.
    QCOMPARE(pageCommands(sim, from), expected);
}

KELMO_TEST_GUI_MAIN(TestTelemetryEntry)
#include "tst_telemetrywidgetentry.moc"
