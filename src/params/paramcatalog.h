#ifndef PARAMCATALOG_H
#define PARAMCATALOG_H

#include <QString>
#include <QVector>

// The ESC's configuration parameters as the editor shows them: one entry per editor widget, in catalogue
// order (tab by tab, the left column top to bottom, then the right column). The form is built from this
// table, so the table is the one place that lists them.
//
// Texts are kept untranslated here (context "EscConfigWidget") and translated where they are shown.
class ParamCatalog
{
public:
    enum class Kind { Double, Int, Choice, Text };

    struct Entry {
        const char* name; // object name of the editor widget, as the ESC knows the parameter
        Kind kind;
        int tab;
        char column; // 'L' or 'R'
        int row;     // from 1, top down; a row left out in a column is an empty gap
        const char* label;
        double minimum;
        double maximum;
        int decimals;
        double step;
        double initial;          // spin boxes
        const char* initialText; // text fields
        const char* suffix;      // with its leading blank; null for none
        const char* toolTip;     // null for none
        bool richToolTip;
    };

    struct Tab {
        const char* objectName;
        const char* text;
        const char* toolTip;
        bool richToolTip;
    };

    struct Choice {
        const char* text; // translatable where the list says so
        int value;
    };

    static const QVector<Entry>& entries();
    static const QVector<Tab>& tabs();
    // Null for a name that is not in the catalogue.
    static const Entry* find(const QString& name);

    // Choice lists, in the order their items are appended.
    static const QVector<Choice>& startupModes();
    static const QVector<Choice>& freewheelModes();
    static const QVector<Choice>& directions();
    static QVector<int> baudRates(); // ascending
    static constexpr int EscIdCount = 17;
    static constexpr int DefaultBaudRate = 230400;

    // The rich form of a tool tip, as the form stores it.
    static QString richText(const QString& text);
};

#endif // PARAMCATALOG_H
