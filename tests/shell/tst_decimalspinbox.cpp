// Real numbers typed into the pages' spin boxes, in German and English: '.' and the locale's decimal separator
// both stand for the decimal point, a group separator is never dropped, and grouped digits ("1.000" in German)
// are no number. Typed key by key and ended with Enter, as a user does, into the editor's fields below and
// above 1000 and the calibration page's Max. Current. Integer boxes keep the locale's digit grouping.
#include "testsupport.h"

#include "calibrationwidget.h"
#include "escconfigwidget.h"
#include "statuswidget.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// The value each box holds before the typing; a refused text leaves it.
constexpr double Before = 7.0;

} // namespace

class TestDecimalSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void typedNumbers_data();
    void typedNumbers();

private:
    std::unique_ptr<QWidget> statusHolder;
};

void TestDecimalSpinBox::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings().clear();
    statusHolder.reset(new QWidget);
    QVERIFY(StatusWidget::instance(statusHolder.get()));
}

void TestDecimalSpinBox::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestDecimalSpinBox::typedNumbers_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("box"); // object name; "maxCurrent" is the calibration page's
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("value");

    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Row {
        const char* input;
        double de;
        double en;
    };
    // ITERM: 4 decimals, up to 99.99.
    const Row below[] = {{"0.0008", 0.0008, 0.0008}, {"12.5", 12.5, 12.5}, {"12,5", 12.5, Before},
                         {"1.5", 1.5, 1.5},          {"1,5", 1.5, Before}, {"1.000", Before, 1.0}};
    // SERVO_MAX_RATE: 2 decimals, from 0.1 up to 9999.99; "0.0008" has more decimals than the box takes.
    const Row above[] = {{"0.0008", Before, Before}, {"12.5", 12.5, 12.5}, {"12,5", 12.5, Before},
                         {"1.5", 1.5, 1.5},          {"1,5", 1.5, Before}, {"1.000", Before, 1.0}};
    // Max. Current: 1 decimal, from 1 up to 75.
    const Row current[] = {{"0.0008", Before, Before}, {"12.5", 12.5, 12.5}, {"12,5", 12.5, Before},
                           {"1.5", 1.5, 1.5},          {"1,5", 1.5, Before}, {"1.000", Before, 1.0}};
    const auto add = [&](const char* box, const Row* rows, int n) {
        for (int i = 0; i < n; ++i) {
            QTest::addRow("de %s %s", box, rows[i].input) << de << box << rows[i].input << rows[i].de;
            QTest::addRow("en %s %s", box, rows[i].input) << en << box << rows[i].input << rows[i].en;
        }
    };
    add("ITERM", below, 6);
    add("SERVO_MAX_RATE", above, 6);
    add("maxCurrent", current, 6);
    // An integer box (up to 100000) reads the locale's grouping.
    QTest::newRow("de PWM_RPM_SCALE 1.500") << de << "PWM_RPM_SCALE"
                                            << "1.500" << 1500.0;
    QTest::newRow("en PWM_RPM_SCALE 1,500") << en << "PWM_RPM_SCALE"
                                            << "1,500" << 1500.0;
}

void TestDecimalSpinBox::typedNumbers()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, box);
    QFETCH(QString, input);
    QFETCH(double, value);

    QLocale::setDefault(locale);
    std::unique_ptr<QWidget> page;
    if (box == QLatin1String("maxCurrent"))
        page.reset(new CalibrationWidget);
    else
        page.reset(new EscConfigWidget);
    auto* spin = page->findChild<QAbstractSpinBox*>(box);
    QVERIFY(spin);
    auto* real = qobject_cast<QDoubleSpinBox*>(spin);
    auto* whole = qobject_cast<QSpinBox*>(spin);
    QVERIFY(real || whole);
    if (real)
        real->setValue(Before);
    else
        whole->setValue(int(Before));

    spin->selectAll();
    QTest::keyClicks(spin, input);
    QTest::keyClick(spin, Qt::Key_Return);
    const double got = real ? real->value() : double(whole->value());
    QVERIFY2(qFuzzyCompare(got, value), qPrintable(QStringLiteral("%1 (shown \"%2\")").arg(got).arg(spin->text())));
    // What is shown is the value, in the locale's words.
    if (real)
        QCOMPARE(real->cleanText(), locale.toString(value, 'f', real->decimals()).remove(locale.groupSeparator()));
}

KELMO_TEST_GUI_MAIN(TestDecimalSpinBox)
#include "tst_decimalspinbox.moc"
