#ifndef WHOLENUMBERSPINBOX_H
#define WHOLENUMBERSPINBOX_H

#include "editstart.h"

#include <QSpinBox>

// A whole-number spin box that takes a typed text only when its locale reads it as a whole number, group
// separators only where the locale puts them ("1.500" in German, "1,500" in English). The plain spin box
// refuses the keystroke of a decimal separator and so joins the digits after it to those before ("2.5" became
// 25), and drops a group separator wherever it stands ("1.50" became 150). A text that is no whole number is
// kept as typed and, when the edit ends, the box goes back to its value; with keyboard tracking off, as on the
// pages that send what is typed, that is the value from before the edit, and nothing is reported.
//
// Where the locale groups digits with a blank (a narrow or a plain no-break space), any blank typed inside the
// number stands for that separator, since users type an ordinary space for it ("1 000" is a thousand in French).
// Elsewhere a blank inside makes no number. A text with a blank inside that is no number goes back to the value
// from before the edit also with keyboard tracking on: the box never keeps the digits before the blank, which it
// took while they were all there was. Blanks around the whole number are ignored.
class WholeNumberSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit WholeNumberSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // True while the field holds what the box wrote itself, not what is being typed.
    bool showsOwnText() const;

    // The number part of a text: without prefix, suffix and surrounding blanks, and with each blank inside
    // written as the locale's group separator where that separator is a blank.
    QString numberPart(const QString& text) const;
    // True when the number part holds nothing but what numbers are typed with: a sign the range allows,
    // digits, the locale's separators, '.', ',' and blanks.
    bool numberCharacters(const QString& body) const;

    EditStart<int> beforeEdit; // the value the box showed when the edit began
};

#endif // WHOLENUMBERSPINBOX_H
