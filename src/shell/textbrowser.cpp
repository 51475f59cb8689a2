/*
 * Sets up a read-only, link-following text view and fills its document's default style sheet from
 * a file; the constructor loads it once, and the status log reloads it after a position change.
 */
#include "textbrowser.h"

#include <QFile>
#include <QTextDocument>

const QString TextBrowser::DefaultStyleSheetFile = QStringLiteral(":/styles/default.css");

TextBrowser::TextBrowser(QWidget* parent, const QString& styleSheetFile) : QTextBrowser(parent)
{
    // The text is only written by code, so the document keeps no undo history for it.
    document()->setUndoRedoEnabled(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(true);
    loadDocumentStyleSheet(styleSheetFile);
}

void TextBrowser::loadDocumentStyleSheet(const QString& styleSheetFile)
{
    document()->setDefaultStyleSheet(QString());
    QFile file(styleSheetFile.isEmpty() ? DefaultStyleSheetFile : styleSheetFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    document()->setDefaultStyleSheet(QString::fromUtf8(file.readAll()));
}
