/*
 * Reads a typed real number under a locale by rewriting it into C-locale terms and parsing it with
 * a C locale that refuses group separators. read calls toCTerms, which first turns the locale's
 * digits into ASCII ones (asciiDigits). It then maps the decimal separator and '.' to '.', and
 * maps signs and the exponent symbol to their C forms. It flags the text as grouped when a group
 * separator appears, or when looksGrouped finds grouped digits in a locale that groups with '.'.
 * numberPart serves spin boxes by stripping prefix, suffix and blanks first.
 */
#include "decimaltext.h"

#include <QRegularExpression>

bool DecimalText::looksGrouped(const QString& text, const QLocale& loc)
{
    QString mantissa = text;
    // The mantissa ends at the first 'e', 'E' or locale exponent symbol, so "1.000e3" is tested as
    // "1.000".
    const int exp = mantissa.indexOf(
        QRegularExpression(QStringLiteral("[eE%1]").arg(QRegularExpression::escape(loc.exponential()))));
    if (exp >= 0)
        mantissa.truncate(exp);
    // One leading sign, the locale's or an ASCII one, is dropped before matching.
    if (!mantissa.isEmpty() && (mantissa.at(0) == loc.negativeSign() || mantissa.at(0) == loc.positiveSign() ||
                                mantissa.at(0) == QLatin1Char('-') || mantissa.at(0) == QLatin1Char('+')))
        mantissa.remove(0, 1);
    // A leading zero is never a group of its own: "0.125" is a decimal fraction in any locale.
    const QRegularExpression grouped(
        QStringLiteral("^[1-9]\\d{0,2}(\\.\\d{3})+(%1\\d*)?$").arg(QRegularExpression::escape(loc.decimalPoint())));
    // In German "12.345,5" matches: "12", the group ".345", then ',' and "5". "12.34" does not
    // match, since its last group has only two digits.
    return grouped.match(mantissa).hasMatch();
}

QString DecimalText::asciiDigits(const QString& text, const QLocale& loc)
{
    const ushort zero = loc.zeroDigit().unicode();
    // For other locales, the ten code points counting up from the zero digit become '0' to '9'.
    if (zero == '0')
        return text;
    QString out = text;
    for (QChar& ch : out) {
        if (ch.unicode() >= zero && ch.unicode() <= zero + 9)
            ch = QLatin1Char(char('0' + (ch.unicode() - zero)));
    }
    return out;
}

QString DecimalText::numberPart(const QString& text, const QString& prefix, const QString& suffix)
{
    QString body = text;
    if (!prefix.isEmpty() && body.startsWith(prefix))
        body.remove(0, prefix.size());
    if (!suffix.isEmpty() && body.endsWith(suffix))
        body.chop(suffix.size());
    return body.trimmed();
}

QString DecimalText::toCTerms(const QString& typed, const QLocale& loc, bool* grouped)
{
    const QString text = asciiDigits(typed, loc);
    const QChar point = QLatin1Char('.');
    const QChar decimal = loc.decimalPoint();
    const QChar group = loc.groupSeparator();
    *grouped = group == point && decimal != point && looksGrouped(text, loc);
    QString c;
    c.reserve(text.size());
    for (const QChar ch : text) {
        // Tested before the group separator, so a '.' that the locale groups with becomes the
        // decimal point here. Any character not matched below, blanks included, passes unchanged
        // for the C locale to judge.
        if (ch == decimal || ch == point)
            c += point;
        else if (ch == group)
            *grouped = true;
        else if (ch == loc.negativeSign())
            c += QLatin1Char('-');
        else if (ch == loc.positiveSign())
            c += QLatin1Char('+');
        else if (ch == loc.exponential())
            c += QLatin1Char('e');
        else
            c += ch;
    }
    return c;
}

bool DecimalText::read(const QString& text, const QLocale& loc, double* value)
{
    bool grouped = false;
    const QString c = toCTerms(text, loc, &grouped);
    // A grouped text is refused without parsing, and *value is left untouched.
    if (grouped)
        return false;
    bool ok = false;
    *value = cLocale().toDouble(c, &ok);
    return ok;
}
