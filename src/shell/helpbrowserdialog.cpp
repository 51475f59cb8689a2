/*
 * Builds a help dialog's form in code and shows one resource page in it. setupUi stacks a
 * word-wrapped label, a TextBrowser and a Close button box in a vertical layout. The constructor
 * wires the box to accept and reject, hides the label, loads the style sheet and the page, then
 * shows the dialog at once. The accessors hand the form's widgets to callers.
 */
#include "helpbrowserdialog.h"

#include "textbrowser.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

void Ui_TextBrowserDialog::setupUi(QDialog* TextBrowserDialog)
{
    // A name the caller has already set is kept.
    if (TextBrowserDialog->objectName().isEmpty())
        TextBrowserDialog->setObjectName(QStringLiteral("TextBrowserDialog"));

    layout = new QVBoxLayout(TextBrowserDialog);
    layout->setContentsMargins(6, 6, 6, 5);

    label = new QLabel(TextBrowserDialog);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    layout->addWidget(label);

    text = new TextBrowser(TextBrowserDialog);
    text->setObjectName(QStringLiteral("text"));
    layout->addWidget(text);

    bbox = new QDialogButtonBox(TextBrowserDialog);
    bbox->setObjectName(QStringLiteral("buttonBox"));
    bbox->setOrientation(Qt::Horizontal);
    // Close has the reject role, so it emits rejected, which only hides the dialog.
    bbox->setStandardButtons(QDialogButtonBox::Close);
    layout->addWidget(bbox);

    retranslateUi(TextBrowserDialog);
}

void Ui_TextBrowserDialog::retranslateUi(QDialog* TextBrowserDialog)
{
    // The constructor's setWindowTitle(title) replaces this title.
    TextBrowserDialog->setWindowTitle(QCoreApplication::translate("TextBrowserDialog", "Application Dialog"));
}

HelpBrowserDialog::HelpBrowserDialog(QString title, QString docName, QWidget* parent)
    : QDialog(parent), ui(new Ui_TextBrowserDialog)
{
    ui->setupUi(this);
    resize(716, 723);
    setSizeGripEnabled(true);
    connect(ui->bbox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->bbox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);

    setWindowTitle(title);
    // Removes the context-help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(false);
    // A caller that fills the label through label() must also show it.
    ui->label->hide();

    ui->text->loadDocumentStyleSheet(QStringLiteral(":/docs/style"));

    setSourceFile(docName);
    // The dialog is shown, raised and activated as soon as it is built.
    toggle();
}

HelpBrowserDialog::~HelpBrowserDialog()
{
    delete ui;
}

void HelpBrowserDialog::toggle(bool on)
{
    if (on) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void HelpBrowserDialog::setSourceFile(QString file)
{
    if (file.isEmpty())
        return;
    // TolerantMode lets QUrl correct common slips in the name, such as a blank, instead of
    // failing.
    ui->text->setSource(QUrl(QStringLiteral("qrc:/docs/") + file, QUrl::TolerantMode));
}

void HelpBrowserDialog::setHtml(QString html)
{
    ui->text->setHtml(html);
}

QLabel* HelpBrowserDialog::label()
{
    return ui->label;
}

QDialogButtonBox* HelpBrowserDialog::bbox()
{
    return ui->bbox;
}

TextBrowser* HelpBrowserDialog::text()
{
    return ui->text;
}
