#include "firmwareupdatewidget.h"

#include <QEvent>

FirmwareUpdateWidget::FirmwareUpdateWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FirmwareUpdateWidget"));
    retranslateUi();
}

void FirmwareUpdateWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        retranslateUi();
}

void FirmwareUpdateWidget::retranslateUi()
{
    setWindowTitle(tr("Firmware Update"));
}
