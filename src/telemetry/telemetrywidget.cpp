#include "telemetrywidget.h"

#include <QEvent>

TelemetryWidget::TelemetryWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TelemetryWidget"));
    retranslateUi();
}

void TelemetryWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        retranslateUi();
}

void TelemetryWidget::retranslateUi()
{
    setWindowTitle(tr("Telemetry"));
}
