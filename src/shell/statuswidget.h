#ifndef STATUSWIDGET_H
#define STATUSWIDGET_H

#include <QString>
#include <QWidget>

class Dravik;
class QGridLayout;
class TextBrowser;

// The form of the status log, built in code.
class Ui_StatusWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    TextBrowser* textBrowser = nullptr;

    void setupUi(QWidget* StatusWidget);
    void retranslateUi(QWidget* StatusWidget);
};

// The status log: one process-wide, read-only rich-text log where every page reports what happened, one
// time-stamped line per step, coloured by level. The connection panel creates it inside its own content
// widget; everyone else reaches it through instance().
class StatusWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ getText WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString position READ getPosition WRITE setPosition NOTIFY positionChanged)

public:
    // The one log. Created as a child of `parent` when none exists and a parent is given; a parent given
    // once the log exists is ignored. Null before the log exists and after it is destroyed.
    static StatusWidget* instance(QWidget* parent = nullptr);

    ~StatusWidget() override;

    QString getText() const { return text; }
    QString getPosition() const { return position; }
    TextBrowser* textBrowser() const;

    // Level named by a status text: "error" 4, "warning" 3, "ok" 2, anything else 1 (case-sensitive).
    static int levelFromName(const QString& lvl);

signals:
    void textChanged(QString text);
    void heightChanged(int h);
    void positionChanged(QString position);

public slots:
    // Appends one line. Level 0 or less: plain, no time stamp. Otherwise a stamped line whose class follows
    // the level. `txt` is rich text: markup in it is interpreted, so callers escape what they did not write.
    void addText(QString txt, int typ);
    void setStatusText(QString txt, QString lvl = QString());
    void setStatusText(QString txt, int lvl) { addText(txt, lvl); }
    void setText(QString txt);
    // "under" (beside nothing, under the selector) or "side" (beside the expanded ESC list).
    void setPosition(QString position);

protected:
    explicit StatusWidget(QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void scrollStatusWindow();
    void linkError(Dravik* esc, QString name, QString err);

private:
    Ui_StatusWidget* ui;
    QString text;
    QString position;
};

#endif // STATUSWIDGET_H
