#include "calibrationwidget.h"

#include <QEvent>

CalibrationWidget::CalibrationWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CalibrationWidget"));
    retranslateUi();
}

void CalibrationWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        retranslateUi();
}

void CalibrationWidget::retranslateUi()
{
    setWindowTitle(tr("Calibrate"));
}
