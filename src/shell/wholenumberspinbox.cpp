#include "wholenumberspinbox.h"

#include "decimaltext.h"

#include <QLineEdit>

#include <algorithm>

namespace {

bool hasBlank(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isSpace(); });
}

} // namespace

WholeNumberSpinBox::WholeNumberSpinBox(QWidget* parent) : QSpinBox(parent), beforeEdit(value())
{
    // With keyboard tracking the value follows each typed text that reads, so the value to go back to is the
    // last one the box wrote into its field itself: set by the program, stepped, or taken at the end of an edit.
    // The box's own writing clears the field's modified flag before the value is reported; typing sets it.
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (showsOwnText())
            beforeEdit.ownText(v);
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { beforeEdit.ownText(value()); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { beforeEdit.userChange(value()); });
}

bool WholeNumberSpinBox::showsOwnText() const
{
    return !lineEdit()->isModified();
}

void WholeNumberSpinBox::keyPressEvent(QKeyEvent* event)
{
    // A page may set the value with the box's signals blocked, as when it fills its boxes from the settings:
    // the value shown as an edit begins is taken here too.
    if (showsOwnText())
        beforeEdit.ownText(value());
    QSpinBox::keyPressEvent(event);
}

QString WholeNumberSpinBox::numberPart(const QString& text) const
{
    QString body = DecimalText::numberPart(text, prefix(), suffix());
    const QChar group = locale().groupSeparator();
    if (group.isSpace()) {
        for (QChar& ch : body) {
            if (ch.isSpace())
                ch = group;
        }
    }
    return body;
}

bool WholeNumberSpinBox::numberCharacters(const QString& body) const
{
    const QLocale loc = locale();
    QString rest = DecimalText::asciiDigits(body, loc);
    if (!rest.isEmpty() && (rest.at(0) == loc.negativeSign() || rest.at(0) == QLatin1Char('-'))) {
        if (minimum() >= 0)
            return false;
        rest.remove(0, 1);
    } else if (!rest.isEmpty() && (rest.at(0) == loc.positiveSign() || rest.at(0) == QLatin1Char('+'))) {
        if (maximum() < 0)
            return false;
        rest.remove(0, 1);
    }
    for (const QChar ch : rest) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digit && !ch.isSpace() && ch != loc.groupSeparator() && ch != loc.decimalPoint() &&
            ch != QLatin1Char('.') && ch != QLatin1Char(','))
            return false;
    }
    return true;
}

QValidator::State WholeNumberSpinBox::validate(QString& text, int& pos) const
{
    if (displayIntegerBase() != 10)
        return QSpinBox::validate(text, pos);
    if (!specialValueText().isEmpty() && text == specialValueText())
        return QValidator::Acceptable;
    const QString body = numberPart(text);
    bool ok = false;
    const int v = locale().toInt(body, &ok);
    if (ok) {
        if (v >= minimum() && v <= maximum())
            return QValidator::Acceptable;
        // As the plain spin box: a number past the bound more digits only take further away is refused.
        if (minimum() == maximum() || (v >= 0 && v > maximum()) || (v < 0 && v < minimum()))
            return QValidator::Invalid;
        return QValidator::Intermediate;
    }
    // Kept as typed, never a value: refusing the keystroke of a separator would join the digits around it.
    return numberCharacters(body) ? QValidator::Intermediate : QValidator::Invalid;
}

int WholeNumberSpinBox::valueFromText(const QString& text) const
{
    if (displayIntegerBase() != 10)
        return QSpinBox::valueFromText(text);
    bool ok = false;
    const int v = locale().toInt(numberPart(text), &ok);
    return ok ? v : value();
}

void WholeNumberSpinBox::fixup(QString& input) const
{
    // The plain spin box drops group separators here, making 150 of "1.50" in German. A text left as it is
    // makes the box go back to its value.
    if (displayIntegerBase() != 10)
        QSpinBox::fixup(input);
    else if (hasBlank(numberPart(input)))
        input = prefix() + textFromValue(beforeEdit.value()) + suffix();
}
