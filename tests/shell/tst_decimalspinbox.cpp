// Real numbers typed into the pages' spin boxes, in German and English: '.' and the locale's decimal separator
// both stand for the decimal point, a group separator is never dropped, and grouped digits ("1.000" in German)
// are no number. Typed key by key and ended with Enter, as a user does, into the editor's fields below and
// above 1000 and the calibration page's Max. Current. Integer boxes keep the locale's digit grouping. In a locale
// with digits of its own, those digits and its decimal separator are read too, by the spin boxes and by the
// editor's coefficient fields alike.
#include "testsupport.h"

#include "calibrationwidget.h"
#include "escconfigwidget.h"
#include "statuswidget.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// The value each box holds before the typing; a refused text leaves it.
constexpr double Before = 7.0;

// The editor, with the values it would save in reach.
class Editor : public EscConfigWidget
{
public:
    using EscConfigWidget::getGuiParams;
};

// Types what no key code stands for, as an input method does: each key event carries its character.
void typeCharacters(QWidget* w, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace

class TestDecimalSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void typedNumbers_data();
    void typedNumbers();
    void nativeDigits_data();
    void nativeDigits();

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

void TestDecimalSpinBox::nativeDigits_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("field"); // ITERM: a spin box from 0 up to 99.99; CL1TERM: a coefficient field
    QTest::addColumn<QString>("input");
    QTest::addColumn<QVariant>("value"); // invalid: no number

    const QLocale ar(QLocale::Arabic, QLocale::Egypt);
    const QLocale fa(QLocale::Persian, QLocale::Iran);
    const QLocale bn(QLocale::Bengali, QLocale::Bangladesh);
    for (const char* field : {"ITERM", "CL1TERM"}) {
        QTest::addRow("ar %s", field) << ar << field << QString::fromUtf8("١٢٫٥") << QVariant(12.5);
        QTest::addRow("fa %s", field) << fa << field << QString::fromUtf8("۱۲٫۵") << QVariant(12.5);
        QTest::addRow("bn %s", field) << bn << field << QString::fromUtf8("১২.৫") << QVariant(12.5);
        // ASCII digits and '.' still stand for themselves.
        QTest::addRow("ar %s ascii", field) << ar << field << "12.5" << QVariant(12.5);
        // The locale's group separator is no more dropped than elsewhere.
        QTest::addRow("ar %s grouped", field) << ar << field << QString::fromUtf8("١٬٢٥٠") << QVariant();
    }
    QTest::newRow("ar CL1TERM negative") << ar << "CL1TERM" << QString::fromUtf8("-١٢٫٥٠") << QVariant(-12.5);
    QTest::newRow("fa CL1TERM exponent") << fa << "CL1TERM" << QString::fromUtf8("۱٫۵e-۰۵") << QVariant(1.5e-5);
}

void TestDecimalSpinBox::nativeDigits()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QVariant, value);

    QLocale::setDefault(locale);
    Editor page;
    if (field == QLatin1String("ITERM")) {
        auto* spin = page.findChild<QDoubleSpinBox*>(field);
        QVERIFY(spin);
        spin->setValue(Before);
        spin->selectAll();
        typeCharacters(spin, input);
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(spin->value(), value.isValid() ? value.toDouble() : Before);
        QCOMPARE(spin->cleanText(), locale.toString(spin->value(), 'f', spin->decimals()));
        // The box takes its own text back.
        QString shown = spin->text();
        int pos = 0;
        QCOMPARE(spin->validate(shown, pos), QValidator::Acceptable);
        return;
    }

    auto* le = page.findChild<QLineEdit*>(field);
    QVERIFY(le);
    le->clear();
    typeCharacters(le, input);
    QCOMPARE(le->text(), input);
    const QMap<QString, float> p = page.getGuiParams();
    QCOMPARE(p.contains(field), value.isValid());
    if (value.isValid())
        QCOMPARE(p.value(field), value.toFloat());

    // A value the page shows, in the locale's digits, reads back.
    page.displayParams({{field, 0.000123456f}}, 2);
    QCOMPARE(le->text(), locale.toString(0.000123456, 'g', 6));
    QCOMPARE(page.getGuiParams().value(field), 0.000123456f);
}

KELMO_TEST_GUI_MAIN(TestDecimalSpinBox)
#include "tst_decimalspinbox.moc"
