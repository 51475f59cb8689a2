/*
 * Builds a title label that is plain, not wrapping and not selectable, and carries its own title
 * look wherever it is placed.
 */
#include "windowtitlewidget.h"

#include <QFile>
#include <QVariant>

WindowTitleWidget::WindowTitleWidget(const QString& text, QWidget* parent, Qt::WindowFlags f) : QLabel(text, parent, f)
{
    setObjectName(QStringLiteral("WindowTitleWidget"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setContentsMargins(0, 0, 0, 0);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setTextFormat(Qt::RichText);
    // The cssClass property gives the style sheet a value it can select the label by.
    setProperty("cssClass", QStringLiteral("windowTitle"));

    // The style sheet comes from the built-in resources; if that file cannot be opened, the label
    // keeps the style it would otherwise inherit.
    QFile css(QStringLiteral(":/styles/default.css"));
    if (css.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(css.readAll()));
}
