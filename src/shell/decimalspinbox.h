#ifndef DECIMALSPINBOX_H
#define DECIMALSPINBOX_H

#include "editstart.h"

#include <QDoubleSpinBox>

// A real-number spin box that reads what is typed by the program's one rule for real numbers (DecimalText):
// '.' and the locale's decimal separator both stand for the decimal point, and a group separator is never
// dropped. The plain spin box reads text in the locale's terms only, so in German it refuses '.' below 1000
// and drops it as a group separator above ("1.5" became 15). A text that reads as grouped digits ("1.000" in
// German) is no number: when the edit ends, the box goes back to the value it had before the edit. A blank inside
// the number, in any locale, is kept as the group separator is; blanks around it are ignored.
class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DecimalSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The number part of a text: without prefix, suffix and surrounding blanks.
    QString stripped(const QString& text) const;
    // The number part in the C locale's terms, without the blanks inside it; `grouped` as DecimalText tells it,
    // and also when a blank stood inside.
    QString inCTerms(const QString& text, bool* grouped) const;
    // True when more digits can make the text grouped digits in the locale: "1.00" on the way to "1.000" in
    // German is kept, so that "1.000" is refused as a whole and not read as "1.0" with two keys refused.
    bool mayBecomeGrouped(const QString& body) const;
    // The text as the box shows a value itself.
    QString shownText(double v) const { return prefix() + textFromValue(v) + suffix(); }

    EditStart<double> beforeEdit; // the value the box showed in its own words when the edit began
};

#endif // DECIMALSPINBOX_H
