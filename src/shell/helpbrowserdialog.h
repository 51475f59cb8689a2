#ifndef HELPBROWSERDIALOG_H
#define HELPBROWSERDIALOG_H

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QVBoxLayout;
class TextBrowser;

// The form of the help dialog, built in code.
class Ui_TextBrowserDialog
{
public:
    QVBoxLayout* layout = nullptr;
    QLabel* label = nullptr;
    TextBrowser* text = nullptr;
    QDialogButtonBox* bbox = nullptr;

    void setupUi(QDialog* TextBrowserDialog);
    void retranslateUi(QDialog* TextBrowserDialog);
};

// A non-modal dialog that shows one help page from the resource tree. Close only hides it: its owner keeps
// it and shows it again, at its last size and place, with toggle().
class HelpBrowserDialog : public QDialog
{
    Q_OBJECT

public:
    HelpBrowserDialog(QString title, QString docName, QWidget* parent);
    ~HelpBrowserDialog() override;

public slots:
    void toggle(bool on);
    void toggle() { toggle(true); }
    // Shows "qrc:/docs/" + file; an empty name keeps the page shown.
    void setSourceFile(QString file);
    void setHtml(QString html);
    QLabel* label();
    QDialogButtonBox* bbox();
    TextBrowser* text();

private:
    Ui_TextBrowserDialog* ui;
};

#endif // HELPBROWSERDIALOG_H
