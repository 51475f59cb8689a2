#ifndef FIRMWAREUPDATEWIDGET_H
#define FIRMWAREUPDATEWIDGET_H

#include <QWidget>

class QEvent;

// The firmware update page (stack index 4). For now only its place in the main window: the page itself follows.
class FirmwareUpdateWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FirmwareUpdateWidget(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslateUi();
};

#endif // FIRMWAREUPDATEWIDGET_H
