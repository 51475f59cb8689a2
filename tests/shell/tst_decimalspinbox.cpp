// Real numbers typed into the pages' spin boxes, in German and English: '.' and the locale's decimal separator
// both stand for the decimal point, a group separator is never dropped, and grouped digits ("1.000" in German)
// are no number. Typed key by key and ended with Enter, as a user does, with keyboard tracking on (as the form
// has it) and off, into the editor's fields below and above 1000 and the calibration page's Max. Current.
// Integer boxes keep the locale's digit grouping. A blank typed inside a number never leaves the digits before
// it: where the locale groups digits with a blank (French, Swedish) any blank counts as its separator in an
// integer box, elsewhere it makes no number. In a locale with digits of its own, those digits and its decimal
// separator are read too, by the spin boxes and by the editor's coefficient fields alike.
#include "testsupport.h"

#include "calibrationwidget.h"
#include "decimalspinbox.h"
#include "escconfigwidget.h"
#include "statuswidget.h"
#include "wholenumberspinbox.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QInputMethodEvent>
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

} // namespace

using testsupport::typeCharacters;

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
    void blankGoesBackToTheLastValue();
    void unreadableGoesBackToTheShownValue_data();
    void unreadableGoesBackToTheShownValue();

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
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<double>("value");

    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale fr(QLocale::French, QLocale::France);
    const QLocale sv(QLocale::Swedish, QLocale::Sweden);
    // Each row with keyboard tracking on, as the form has it, and off.
    const auto row = [](const QLocale& locale, const char* box, const QString& input, double value) {
        QString shown = input;
        shown.replace(QChar(0x00A0), QLatin1String("<nbsp>")).replace(QChar(0x202F), QLatin1String("<nnbsp>"));
        const QString name = QStringLiteral("%1 %2 \"%3\"").arg(locale.bcp47Name(), QLatin1String(box), shown);
        for (const bool tracking : {true, false})
            QTest::newRow(qPrintable(name + (tracking ? QString() : QStringLiteral(" untracked"))))
                << locale << box << input << tracking << value;
    };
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
            row(de, box, QLatin1String(rows[i].input), rows[i].de);
            row(en, box, QLatin1String(rows[i].input), rows[i].en);
        }
    };
    add("ITERM", below, 6);
    add("SERVO_MAX_RATE", above, 6);
    add("maxCurrent", current, 6);
    // An integer box (up to 100000) reads the locale's grouping.
    row(de, "PWM_RPM_SCALE", QStringLiteral("1.500"), 1500.0);
    row(en, "PWM_RPM_SCALE", QStringLiteral("1,500"), 1500.0);

    // Blanks: an ordinary space, a no-break and a narrow no-break one. French groups digits with the narrow,
    // Swedish with the plain no-break space; a user types either, or an ordinary space.
    const QChar blanks[] = {QLatin1Char(' '), QChar(0x00A0), QChar(0x202F)};
    for (const QChar blank : blanks) {
        const QString thousand = QLatin1Char('1') + blank + QStringLiteral("000");
        for (const QLocale& locale : {fr, sv}) {
            // Max. Period (up to 50000) and Min. Throttle (up to 2250), as seen in French; the editor's
            // integer boxes, whatever the blank, take the number the locale's grouping reads.
            row(locale, "PWM_MAX_PERIOD", thousand, 1000.0);
            row(locale, "PWM_MAX_PERIOD", QStringLiteral("24") + blank + QStringLiteral("000"), 24000.0);
            row(locale, "PWM_LO_VALUE", QLatin1Char('1') + blank + QStringLiteral("050"), 1050.0);
            // Where no separator stands, a blank makes no number: neither 10 nor 1000.
            row(locale, "PWM_MAX_PERIOD", QStringLiteral("10") + blank + QStringLiteral("00"), Before);
            // A real number keeps a blank as it keeps the locale's separator: as typed, never a value.
            row(locale, "SERVO_MAX_RATE", thousand, Before);
        }
        for (const QLocale& locale : {en, de}) {
            row(locale, "PWM_MAX_PERIOD", thousand, Before);
            row(locale, "SERVO_MAX_RATE", thousand, Before);
        }
    }
    // Elsewhere a blank inside a number makes none: never 5 or 2, the digits before it.
    for (const QLocale& locale : {en, de, fr, sv}) {
        for (const char* box : {"PWM_MAX_PERIOD", "maxCurrent"}) {
            row(locale, box, QStringLiteral("5 0"), Before);
            row(locale, box, QStringLiteral("2 4"), Before);
        }
    }
    // A blank before or after the whole number is harmless.
    row(en, "PWM_MAX_PERIOD", QStringLiteral(" 24"), 24.0);
    row(en, "PWM_MAX_PERIOD", QStringLiteral("24 "), 24.0);
    row(fr, "PWM_MAX_PERIOD", QStringLiteral("1 000 "), 1000.0);
    row(en, "ITERM", QStringLiteral("12.5 "), 12.5);
    row(de, "maxCurrent", QStringLiteral(" 12,5"), 12.5);
}

void TestDecimalSpinBox::typedNumbers()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, box);
    QFETCH(QString, input);
    QFETCH(bool, tracking);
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
    spin->setKeyboardTracking(tracking);
    if (real)
        real->setValue(Before);
    else
        whole->setValue(int(Before));

    spin->selectAll();
    typeCharacters(spin, input);
    QTest::keyClick(spin, Qt::Key_Return);
    const double got = real ? real->value() : double(whole->value());
    QVERIFY2(qFuzzyCompare(got, value), qPrintable(QStringLiteral("%1 (shown \"%2\")").arg(got).arg(spin->text())));
    // What is shown is the value, in the locale's words.
    if (real)
        QCOMPARE(real->cleanText(), locale.toString(value, 'f', real->decimals()).remove(locale.groupSeparator()));
    else
        QCOMPARE(whole->cleanText(), QString::number(int(value)));
}

// With keyboard tracking, the value a text with a blank inside goes back to is the last one the box held
// before that edit: one the user confirmed (by leaving the box or with Enter), stepped to, or the page set, never
// the digits typed before the blank.
void TestDecimalSpinBox::blankGoesBackToTheLastValue()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EscConfigWidget page;
    auto* spin = page.findChild<QSpinBox*>(QStringLiteral("PWM_MAX_PERIOD"));
    QVERIFY(spin);
    QVERIFY(spin->keyboardTracking());
    const auto type = [spin](const QString& text) {
        spin->selectAll();
        typeCharacters(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    };

    spin->selectAll();
    typeCharacters(spin, QStringLiteral("24"));
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(spin, &leave);
    QCOMPARE(spin->value(), 24);
    type(QStringLiteral("5 0"));
    QCOMPARE(spin->value(), 24);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), 34);
    type(QStringLiteral("2 4"));
    QCOMPARE(spin->value(), 34);
    spin->setValue(300);
    type(QStringLiteral("5 0"));
    QCOMPARE(spin->value(), 300);
}

void TestDecimalSpinBox::unreadableGoesBackToTheShownValue_data()
{
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<QString>("entry"); // how the text gets into the field
    // Typed key by key; the others put the text in without a key press: the field's own paste, an input method's
    // commit and a middle click (the selection's text). The context menu's Paste needs no row: the box loses the
    // focus to the menu as it opens, and that ends the edit before. A drop is no way in: the spin box takes none.
    const char* const entries[] = {"typed", "pasted", "input method", "middle click"};
    for (const bool whole : {true, false}) {
        for (const bool tracking : {true, false}) {
            for (const char* entry : entries)
                QTest::addRow("%s%s %s", whole ? "whole number" : "real number", tracking ? "" : " untracked", entry)
                    << whole << tracking << QString::fromLatin1(entry);
        }
    }
}

// A page fills its boxes from the settings with their signals blocked (the grapher's Time Span): a text that
// cannot be read brings back what the box showed when the edit began, not a value it held before that, however
// the text got into the field.
void TestDecimalSpinBox::unreadableGoesBackToTheShownValue()
{
    QFETCH(bool, whole);
    QFETCH(bool, tracking);
    QFETCH(QString, entry);

    QClipboard* clipboard = QGuiApplication::clipboard();
    if (entry == QLatin1String("middle click") && !clipboard->supportsSelection())
        QSKIP("This platform has no selection to paste with a middle click");

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::unique_ptr<QAbstractSpinBox> spin;
    if (whole)
        spin.reset(new WholeNumberSpinBox);
    else
        spin.reset(new DecimalSpinBox);
    const auto value = [&] {
        return whole ? double(static_cast<QSpinBox*>(spin.get())->value())
                     : static_cast<QDoubleSpinBox*>(spin.get())->value();
    };
    const auto setValue = [&](double v) {
        if (whole)
            static_cast<QSpinBox*>(spin.get())->setValue(int(v));
        else
            static_cast<QDoubleSpinBox*>(spin.get())->setValue(v);
    };
    if (whole)
        static_cast<QSpinBox*>(spin.get())->setRange(1, 3600);
    else
        static_cast<QDoubleSpinBox*>(spin.get())->setRange(1.0, 3600.0);
    spin->setKeyboardTracking(tracking);
    setValue(30);
    {
        const QSignalBlocker blocker(spin.get());
        setValue(90);
    }
    QCOMPARE(spin->text(), whole ? QStringLiteral("90") : QStringLiteral("90.00"));
    spin->show();
    QVERIFY(QTest::qWaitForWindowExposed(spin.get()));

    auto* field = spin->findChild<QLineEdit*>();
    QVERIFY(field);
    // A middle click puts the text at the pointer, before what the field shows ("5 090"): no number either.
    const QPoint start(2, field->height() / 2);
    const auto enter = [&](const QString& text) {
        spin->selectAll();
        if (entry == QLatin1String("typed")) {
            typeCharacters(spin.get(), text);
        } else if (entry == QLatin1String("pasted")) {
            clipboard->setText(text);
            field->paste();
        } else if (entry == QLatin1String("input method")) {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(spin.get(), &commit);
        } else {
            clipboard->setText(text, QClipboard::Selection);
            QTest::mouseClick(field, Qt::MiddleButton, Qt::NoModifier, start);
        }
    };

    QList<double> reported;
    if (whole)
        connect(static_cast<QSpinBox*>(spin.get()), QOverload<int>::of(&QSpinBox::valueChanged), this,
                [&reported](int v) { reported << v; });
    else
        connect(static_cast<QDoubleSpinBox*>(spin.get()), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [&reported](double v) { reported << v; });
    enter(QStringLiteral("5 0"));
    QVERIFY2(field->text().contains(QStringLiteral("5 0")), qPrintable(field->text()));
    QTest::keyClick(spin.get(), Qt::Key_Return);
    QCOMPARE(value(), 90.0);
    QCOMPARE(spin->text(), whole ? QStringLiteral("90") : QStringLiteral("90.00"));

    // And so after an edit the box confirmed, once the page sets it again with its signals blocked.
    spin->selectAll();
    typeCharacters(spin.get(), QStringLiteral("45"));
    QTest::keyClick(spin.get(), Qt::Key_Return);
    QCOMPARE(value(), 45.0);
    {
        const QSignalBlocker blocker(spin.get());
        setValue(120);
    }
    enter(QStringLiteral("2 4"));
    QVERIFY2(field->text().contains(QStringLiteral("2 4")), qPrintable(field->text()));
    QTest::keyClick(spin.get(), Qt::Key_Return);
    QCOMPARE(value(), 120.0);
    // Nothing reported a value the box never showed.
    QVERIFY2(!reported.contains(30.0), qPrintable(QString::number(reported.indexOf(30.0))));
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
