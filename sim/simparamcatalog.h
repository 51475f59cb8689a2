#ifndef SIMPARAMCATALOG_H
#define SIMPARAMCATALOG_H

#include <QString>
#include <QVector>

// The simulated ESC's configuration parameters: names, accepted ranges and factory defaults.
//
// A parameter's numeric id is its index here. The order is the editor's: tab by tab (General, PWM Input,
// Advanced, Servo Mode, Calibrated Terms), each tab's left column top to bottom, then its right column; so
// PTERM is 0, BAUD_RATE 12, PWM_MIN_VALUE 13, MIN_PERIOD 22, SERVO_P 36, FF1TERM 41 and CL5TERM 49.
// Ids stay fixed when a simulated ESC lacks a parameter.
class SimParamCatalog
{
public:
    struct Entry {
        const char* name;
        float minimum;
        float maximum;
        int decimals;           // as the editor shows it; -1 for free-form coefficients
        float initial;          // factory default, exactly representable with `decimals`
        QVector<float> choices; // non-empty: only these values are accepted (choice lists)
    };

    static int count();
    static const Entry& entry(int id);
    // -1 for a name the ESC does not know.
    static int idOf(const QString& name);

    // The ESC's own range check for a write: finite, inside the range (compared as 32-bit floats, as the
    // value arrives), and one of the choices where there are any. MAX_CURRENT allows more on hardware 2, and
    // 0 (no limit of the ESC's own).
    static bool accepts(int id, float value, int hardwareMajor);

    // How "set list" prints a value: an integer without decimals, otherwise the shortest text that reads
    // back as the same float, so a listed value round-trips exactly.
    static QString formatValue(float value);
};

#endif // SIMPARAMCATALOG_H
