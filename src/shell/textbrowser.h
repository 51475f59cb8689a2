#ifndef TEXTBROWSER_H
#define TEXTBROWSER_H

#include <QString>
#include <QTextBrowser>

// The read-only rich-text view shared by the status log and the help dialog. Its document takes its default
// style sheet from a file (":/styles/default.css" unless the creator names another), so span classes written
// into it ("ok", "error", "timestamp", ...) are coloured by the same rules as the widgets.
class TextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    static const QString DefaultStyleSheetFile;

    explicit TextBrowser(QWidget* parent = nullptr, const QString& styleSheetFile = QString());

    // Clears the document's default style sheet, then sets it to the whole text of the file. An unreadable
    // file leaves it empty. Applies to text inserted from then on.
    void loadDocumentStyleSheet(const QString& styleSheetFile = QString());
};

#endif // TEXTBROWSER_H
