#include "statuswidget.h"

#include "escmanager.h"
#include "textbrowser.h"

#include <QGridLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>

namespace {
// Cleared by the destructor through QPointer, so instance() never hands out a dead log.
QPointer<StatusWidget> theLog;

// The lines sit as close together as the line breaks of a single paragraph would.
QTextBlockFormat lineFormat()
{
    QTextBlockFormat format;
    format.setTopMargin(0);
    format.setBottomMargin(0);
    format.setLineHeight(100, QTextBlockFormat::SingleHeight);
    return format;
}
} // namespace

void Ui_StatusWidget::setupUi(QWidget* StatusWidget)
{
    if (StatusWidget->objectName().isEmpty())
        StatusWidget->setObjectName(QStringLiteral("StatusWidget"));
    StatusWidget->resize(830, 65);
    StatusWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    StatusWidget->setAutoFillBackground(true);

    gridLayout = new QGridLayout(StatusWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    textBrowser = new TextBrowser(StatusWidget);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    textBrowser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    textBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textBrowser->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    textBrowser->setOpenExternalLinks(true);
    gridLayout->addWidget(textBrowser, 0, 0);

    retranslateUi(StatusWidget);
    QMetaObject::connectSlotsByName(StatusWidget);
}

void Ui_StatusWidget::retranslateUi(QWidget* StatusWidget)
{
    StatusWidget->setWindowTitle(StatusWidget::tr("Status Widget"));
}

StatusWidget* StatusWidget::instance(QWidget* parent)
{
    if (!theLog && parent)
        theLog = new StatusWidget(parent);
    return theLog.data();
}

StatusWidget::StatusWidget(QWidget* parent) : QWidget(parent), ui(new Ui_StatusWidget)
{
    ui->setupUi(this);
    connect(EscManager::instance(), &EscManager::escCommError, this, &StatusWidget::linkError);
    setPosition(QStringLiteral("under"));
    ui->textBrowser->clear();
    addText(QStringLiteral("Dravik") + tr(" Configuration Utility ready."), 1);
}

StatusWidget::~StatusWidget()
{
    // Children destroyed after this point must not reach a log whose form is gone.
    if (theLog == this)
        theLog = nullptr;
    delete ui;
    ui = nullptr;
}

TextBrowser* StatusWidget::textBrowser() const
{
    return ui->textBrowser;
}

int StatusWidget::levelFromName(const QString& lvl)
{
    if (lvl == QLatin1String("error"))
        return 4;
    if (lvl == QLatin1String("warning"))
        return 3;
    if (lvl == QLatin1String("ok"))
        return 2;
    return 1;
}

void StatusWidget::addText(QString txt, int typ)
{
    text = txt;

    QString cls = QStringLiteral("default");
    if (typ == 3)
        cls = QStringLiteral("warning");
    else if (typ == 4)
        cls = QStringLiteral("error");
    else if (typ == 2)
        cls = QStringLiteral("ok");

    // A block per stamped line: line breaks inside one block made every line cost more than the one before.
    // A plain line stays where it always showed, at the end of the line before (its closing break is the
    // last thing in the inserted markup, and the importer drops such a break).
    QTextCursor cursor = ui->textBrowser->textCursor();
    cursor.movePosition(QTextCursor::End);
    if (typ <= 0) {
        cursor.insertHtml(txt + QStringLiteral("<br/>"));
    } else {
        cursor.insertBlock(lineFormat(), QTextCharFormat());
        // One pass: a "%1" inside the text is not filled again.
        cursor.insertHtml(QStringLiteral("<span class=\"timestamp\">[%1]</span> <span class=\"%2\">%3</span>")
                              .arg(QTime::currentTime().toString(QStringLiteral("h:mm:ss")), cls, txt));
    }
    ui->textBrowser->setTextCursor(cursor);

    scrollStatusWindow();
    emit textChanged(txt);
}

void StatusWidget::setStatusText(QString txt, QString lvl)
{
    addText(txt, levelFromName(lvl));
}

void StatusWidget::setText(QString txt)
{
    addText(txt, 1);
}

void StatusWidget::setPosition(QString newPosition)
{
    if (newPosition == position)
        return;
    position = newPosition;
    setProperty("position", position);
    ui->textBrowser->setProperty("position", position);
    ui->textBrowser->document()->setProperty("position", position);

    // Dynamic properties are not watched by the style: re-apply it so the height rule for the position holds.
    ui->textBrowser->style()->unpolish(ui->textBrowser);
    ui->textBrowser->style()->polish(ui->textBrowser);
    ui->textBrowser->update();

    ui->textBrowser->loadDocumentStyleSheet(TextBrowser::DefaultStyleSheetFile);

    scrollStatusWindow();
    emit positionChanged(position);
}

void StatusWidget::scrollStatusWindow()
{
    QTextCursor cursor = ui->textBrowser->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    ui->textBrowser->setTextCursor(cursor);
    ui->textBrowser->ensureCursorVisible();
    QScrollBar* bar = ui->textBrowser->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void StatusWidget::linkError(Dravik* esc, QString name, QString err)
{
    Q_UNUSED(esc)
    // Both come from the ESC and its link: shown as text, never as markup.
    addText(tr("%1 ERROR: %2").arg(name.toHtmlEscaped(), err.toHtmlEscaped()), 4);
}

void StatusWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scrollStatusWindow();
    emit heightChanged(ui->textBrowser->sizeHint().height());
}

void StatusWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}
