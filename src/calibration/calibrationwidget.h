#ifndef CALIBRATIONWIDGET_H
#define CALIBRATIONWIDGET_H

#include <QMap>
#include <QString>
#include <QWidget>

class QEvent;

// The calibration page (stack index 1). For now only its place in the main window and the signals the window
// wires to the parameter editor and to calibration mode: the page itself follows.
class CalibrationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CalibrationWidget(QWidget* parent = nullptr);

signals:
    // The last step of starting a run, once its worker runs.
    void startCalibration();
    // The first step of every stop, also when no run was active.
    void endCalibration();
    // Fitted results to show in the parameter editor; src is always 2.
    void configParamsChanged(QMap<QString, float> p, int src);
    // Follows configParamsChanged for the same request: the editor writes what it now shows.
    void saveParams();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslateUi();
};

#endif // CALIBRATIONWIDGET_H
