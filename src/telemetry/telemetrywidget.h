#ifndef TELEMETRYWIDGET_H
#define TELEMETRYWIDGET_H

#include <QWidget>

class QEvent;

// The telemetry page (stack index 2). For now only its place in the main window: the page itself follows.
class TelemetryWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TelemetryWidget(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslateUi();
};

#endif // TELEMETRYWIDGET_H
