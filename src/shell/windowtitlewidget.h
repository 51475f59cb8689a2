#ifndef WINDOWTITLEWIDGET_H
#define WINDOWTITLEWIDGET_H

#include <QLabel>

// A title bar line: a rich-text label that carries the title look by itself (the cssClass property and its
// own copy of the application style sheet), wherever it is placed.
class WindowTitleWidget : public QLabel
{
    Q_OBJECT

public:
    explicit WindowTitleWidget(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
};

#endif // WINDOWTITLEWIDGET_H
