#ifndef DECIMALTEXT_H
#define DECIMALTEXT_H

#include <QLocale>
#include <QString>

// How a typed real number is read, in any locale: the locale's decimal separator and '.' both stand for the
// decimal point, so a user may write a number either way. A group separator is never taken for one, nor
// dropped: in English "0,5" is no number (not 5), and in German "1.000" is none either, since it may mean one
// or a thousand. The digits the locale shows ("١٢٫٥" in Egyptian Arabic) are read as well as ASCII ones.
class DecimalText
{
public:
    // The text in the C locale's terms; `grouped` tells whether it holds a group separator or reads as grouped
    // digits in the locale ("1.000", "12.345,5" in German). Such a text is no number.
    static QString toCTerms(const QString& text, const QLocale& loc, bool* grouped);

    // The number the text stands for, exponent allowed; false for a grouped text or no number.
    static bool read(const QString& text, const QLocale& loc, double* value);

    // The text with the locale's own digits written as ASCII digits; everything else as it stands.
    static QString asciiDigits(const QString& text, const QLocale& loc);

    // The number part of a spin box's text: without prefix, suffix and surrounding blanks.
    static QString numberPart(const QString& text, const QString& prefix, const QString& suffix);

    // The C locale, refusing group separators.
    static QLocale cLocale()
    {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }

private:
    static bool looksGrouped(const QString& text, const QLocale& loc);
};

#endif // DECIMALTEXT_H
