/*
 * Holds a pointer to every widget of the ESC parameter page: the frame with its command buttons,
 * tab widget, five tab pages and warning label, plus an editor and a caption label for each
 * ParamCatalog entry. Each editor member has exactly its catalogue entry's name, so code that
 * finds a widget by object name and code that uses the member reach the same widget. Every pointer
 * starts as nullptr and stays so until the form is set up on a page through setupUi.
 */
#ifndef ESCCONFIGWIDGETFORM_H
#define ESCCONFIGWIDGETFORM_H

#include <QString>
#include <QVector>

// Forward declarations are enough for pointer members; any file that calls these widgets' methods
// must include the real Qt headers itself.
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The form of the parameter editor page: the tabbed parameter widgets built from ParamCatalog, the six
// command buttons and the unsaved-values warning. Kept in C++ rather than a .ui file because the catalogue
// table already says everything a designer file would repeat fifty times.
class Ui_EscConfigWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    QGroupBox* controlsWidget = nullptr;
    QVBoxLayout* controlsLayout = nullptr;
    QToolButton* btn_read = nullptr;
    QToolButton* btn_reload = nullptr;
    QToolButton* btn_defaults = nullptr;
    QToolButton* btn_save = nullptr;
    QToolButton* btn_saveToFile = nullptr;
    QToolButton* btn_loadFromFile = nullptr;
    // The page members below follow the order of ParamCatalog::tabs(), and an Entry's tab field is
    // an index into that order: 0 is tab_general and 4 is tab_calib.
    QTabWidget* tabWidget = nullptr;
    QWidget* tab_general = nullptr;
    QWidget* tab_pwm = nullptr;
    QWidget* tab_advanced = nullptr;
    QWidget* tab_servo = nullptr;
    QWidget* tab_calib = nullptr;
    QLabel* label_unsavedWarning = nullptr;

    // Parameter widgets and their captions, in catalogue order.
    QDoubleSpinBox* PTERM = nullptr;
    QLabel* label_PTERM = nullptr;
    QDoubleSpinBox* ITERM = nullptr;
    QLabel* label_ITERM = nullptr;
    QDoubleSpinBox* PNFAC = nullptr;
    QLabel* label_PNFAC = nullptr;
    QDoubleSpinBox* INFAC = nullptr;
    QLabel* label_INFAC = nullptr;
    // Each editor's class follows its entry's kind. Double entries are QDoubleSpinBox, Int entries
    // are QSpinBox, Choice entries are QComboBox and Text entries are QLineEdit. Changing an
    // entry's kind in the catalogue means changing the member's type here as well.
    QSpinBox* MOTOR_POLES = nullptr;
    QLabel* label_MOTOR_POLES = nullptr;
    QDoubleSpinBox* MAX_CURRENT = nullptr;
    QLabel* label_MAX_CURRENT = nullptr;
    QSpinBox* ADVANCE = nullptr;
    QLabel* label_ADVANCE = nullptr;
    QDoubleSpinBox* AUDIO_VOLUME = nullptr;
    QLabel* label_AUDIO_VOLUME = nullptr;
    // The catalogue gives Choice entries zero range, decimals and step; their items come from the
    // ParamCatalog choice lists instead.
    QComboBox* ESC_ID = nullptr;
    QLabel* label_ESC_ID = nullptr;
    QComboBox* STARTUP_MODE = nullptr;
    QLabel* label_STARTUP_MODE = nullptr;
    QComboBox* ACTIVE_FREEWHEEL = nullptr;
    QLabel* label_ACTIVE_FREEWHEEL = nullptr;
    QComboBox* DIRECTION = nullptr;
    QLabel* label_DIRECTION = nullptr;
    QComboBox* BAUD_RATE = nullptr;
    QLabel* label_BAUD_RATE = nullptr;
    QSpinBox* PWM_MIN_VALUE = nullptr;
    QLabel* label_PWM_MIN_VALUE = nullptr;
    QSpinBox* PWM_LO_VALUE = nullptr;
    QLabel* label_PWM_LO_VALUE = nullptr;
    QSpinBox* PWM_MIN_START = nullptr;
    QLabel* label_PWM_MIN_START = nullptr;
    QSpinBox* PWM_MIN_PERIOD = nullptr;
    QLabel* label_PWM_MIN_PERIOD = nullptr;
    QSpinBox* PWM_LOWPASS = nullptr;
    QLabel* label_PWM_LOWPASS = nullptr;
    QSpinBox* PWM_MAX_VALUE = nullptr;
    QLabel* label_PWM_MAX_VALUE = nullptr;
    QSpinBox* PWM_HI_VALUE = nullptr;
    QLabel* label_PWM_HI_VALUE = nullptr;
    QSpinBox* PWM_RPM_SCALE = nullptr;
    QLabel* label_PWM_RPM_SCALE = nullptr;
    QSpinBox* PWM_MAX_PERIOD = nullptr;
    QLabel* label_PWM_MAX_PERIOD = nullptr;
    QSpinBox* MIN_PERIOD = nullptr;
    QLabel* label_MIN_PERIOD = nullptr;
    QSpinBox* MAX_PERIOD = nullptr;
    QLabel* label_MAX_PERIOD = nullptr;
    QSpinBox* SWITCH_FREQ = nullptr;
    QLabel* label_SWITCH_FREQ = nullptr;
    QSpinBox* GOOD_DETECTS_START = nullptr;
    QLabel* label_GOOD_DETECTS_START = nullptr;
    QSpinBox* BAD_DETECTS_DISARM = nullptr;
    QLabel* label_BAD_DETECTS_DISARM = nullptr;
    QDoubleSpinBox* RPM_MEAS_LP = nullptr;
    QLabel* label_RPM_MEAS_LP = nullptr;
    QSpinBox* BLANKING_MICROS = nullptr;
    QLabel* label_BLANKING_MICROS = nullptr;
    QDoubleSpinBox* START_CURRENT = nullptr;
    QLabel* label_START_CURRENT = nullptr;
    QDoubleSpinBox* START_VOLTAGE = nullptr;
    QLabel* label_START_VOLTAGE = nullptr;
    QDoubleSpinBox* START_ALIGN_VOLTAGE = nullptr;
    QLabel* label_START_ALIGN_VOLTAGE = nullptr;
    QSpinBox* START_ALIGN_TIME = nullptr;
    QLabel* label_START_ALIGN_TIME = nullptr;
    QSpinBox* START_STEPS_NUM = nullptr;
    QLabel* label_START_STEPS_NUM = nullptr;
    QSpinBox* START_STEPS_PERIOD = nullptr;
    QLabel* label_START_STEPS_PERIOD = nullptr;
    QSpinBox* START_STEPS_ACCEL = nullptr;
    QLabel* label_START_STEPS_ACCEL = nullptr;
    QDoubleSpinBox* SERVO_P = nullptr;
    QLabel* label_SERVO_P = nullptr;
    QDoubleSpinBox* SERVO_D = nullptr;
    QLabel* label_SERVO_D = nullptr;
    QDoubleSpinBox* SERVO_MAX_RATE = nullptr;
    QLabel* label_SERVO_MAX_RATE = nullptr;
    QSpinBox* SERVO_DUTY = nullptr;
    QLabel* label_SERVO_DUTY = nullptr;
    QDoubleSpinBox* SERVO_SCALE = nullptr;
    QLabel* label_SERVO_SCALE = nullptr;
    // The calibrated terms are free text because their entries carry only an initial text and no
    // range, decimals or step.
    QLineEdit* FF1TERM = nullptr;
    QLabel* label_FF1TERM = nullptr;
    QLineEdit* FF2TERM = nullptr;
    QLabel* label_FF2TERM = nullptr;
    QLineEdit* THR1TERM = nullptr;
    QLabel* label_THR1TERM = nullptr;
    QLineEdit* THR2TERM = nullptr;
    QLabel* label_THR2TERM = nullptr;
    QLineEdit* CL1TERM = nullptr;
    QLabel* label_CL1TERM = nullptr;
    QLineEdit* CL2TERM = nullptr;
    QLabel* label_CL2TERM = nullptr;
    QLineEdit* CL3TERM = nullptr;
    QLabel* label_CL3TERM = nullptr;
    QLineEdit* CL4TERM = nullptr;
    QLabel* label_CL4TERM = nullptr;
    QLineEdit* CL5TERM = nullptr;
    QLabel* label_CL5TERM = nullptr;

    // The page is passed in rather than owned, so the form's widgets belong to that page's object
    // tree.
    void setupUi(QWidget* page);
    void retranslateUi(QWidget* page);

    // Every parameter widget in catalogue order (the form's own list; the page searches by name).
    QVector<QWidget*> parameterWidgets() const { return params; }

private:
    // Filled in catalogue order. parameterWidgets returns it by value, which for QVector is a
    // cheap implicitly shared copy that callers can keep without affecting this list.
    QVector<QWidget*> params;
    QVector<QLabel*> labels;
    QVector<QWidget*> tabPages;
};

#endif // ESCCONFIGWIDGETFORM_H
