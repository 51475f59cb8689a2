#include "decimalspinbox.h"

#include "decimaltext.h"

#include <QLineEdit>
#include <QRegularExpression>

DecimalSpinBox::DecimalSpinBox(QWidget* parent) : QDoubleSpinBox(parent), beforeEdit(value())
{
    // While typing the value follows each readable text ("1.00" on the way to "1.000"), so the value to go back
    // to is the last one the box wrote itself: set by the program, stepped, or taken at the end of an edit.
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (lineEdit()->text() == shownText(v))
            beforeEdit.ownText(v);
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { beforeEdit.ownText(value()); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { beforeEdit.userChange(value()); });
}

void DecimalSpinBox::keyPressEvent(QKeyEvent* event)
{
    // A page may set the value with the box's signals blocked, as when it fills its boxes from the settings:
    // the value shown as an edit begins is taken here too.
    if (lineEdit()->text() == shownText(value()))
        beforeEdit.ownText(value());
    QDoubleSpinBox::keyPressEvent(event);
}

QString DecimalSpinBox::stripped(const QString& text) const
{
    return DecimalText::numberPart(text, prefix(), suffix());
}

QString DecimalSpinBox::inCTerms(const QString& text, bool* grouped) const
{
    QString body = stripped(text);
    const int typed = body.size();
    body.remove(QRegularExpression(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption));
    const QString c = DecimalText::toCTerms(body, locale(), grouped);
    // A blank where digits are grouped ("1 000"), or a slip ("5 0"): in either case no number, never the digits
    // before it, and kept so that the next key does not join the digits around it.
    if (body.size() != typed)
        *grouped = true;
    return c;
}

bool DecimalSpinBox::mayBecomeGrouped(const QString& body) const
{
    const QLocale loc = locale();
    if (loc.groupSeparator() != QLatin1Char('.') || loc.decimalPoint() == QLatin1Char('.'))
        return false;
    static const QRegularExpression start(QStringLiteral("^[+-]?[1-9]\\d{0,2}(\\.\\d{3})*\\.\\d{0,3}$"));
    return start.match(DecimalText::asciiDigits(body, loc)).hasMatch();
}

QValidator::State DecimalSpinBox::validate(QString& text, int& pos) const
{
    Q_UNUSED(pos)
    if (!specialValueText().isEmpty() && text == specialValueText())
        return QValidator::Acceptable;
    bool grouped = false;
    const QString c = inCTerms(text, &grouped);
    // Digits, one point and a leading sign; no exponent, as in any spin box.
    static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = number.match(c);
    if (!m.hasMatch())
        return QValidator::Invalid;
    if ((m.captured(1) == QLatin1String("-") && minimum() >= 0.0) ||
        (m.captured(1) == QLatin1String("+") && maximum() < 0.0))
        return QValidator::Invalid;
    // Kept as typed, never a value: refusing the keystroke would make "1.00" of "1.000", or "125" of "12,5".
    if (grouped)
        return QValidator::Intermediate;
    if (m.capturedLength(3) > decimals())
        return mayBecomeGrouped(stripped(text)) ? QValidator::Intermediate : QValidator::Invalid;
    if (m.capturedLength(2) + m.capturedLength(3) == 0)
        return QValidator::Intermediate;

    bool ok = false;
    const double v = DecimalText::cLocale().toDouble(c, &ok);
    if (!ok)
        return QValidator::Invalid;
    if (v >= minimum() && v <= maximum())
        return QValidator::Acceptable;
    // As the plain spin box: a number past the bound more digits only take further away is refused.
    if (minimum() == maximum() || (v >= 0.0 && v > maximum()) || (v < 0.0 && v < minimum()))
        return QValidator::Invalid;
    return QValidator::Intermediate;
}

double DecimalSpinBox::valueFromText(const QString& text) const
{
    double v = 0.0;
    if (!DecimalText::read(stripped(text), locale(), &v))
        return value();
    return v;
}

void DecimalSpinBox::fixup(QString& input) const
{
    // The plain spin box drops group separators here, making a thousand of "1.000" in German.
    bool grouped = false;
    inCTerms(input, &grouped);
    if (grouped)
        input = shownText(beforeEdit.value());
}
