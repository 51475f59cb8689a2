/*
 * Holds the ESC's parameter table, built once on first use. An entry's position is its id, so
 * count(), entry() and idOf() all index the same order. accepts() checks a value against an
 * entry's choice list or range, with exceptions for MAX_CURRENT. formatValue() prints a float in
 * the shortest text that reads back as the same value.
 */
#include "simparamcatalog.h"

#include <cfloat>
#include <cmath>

namespace {

using Entry = SimParamCatalog::Entry;

// The values BAUD_RATE accepts; because it has a choice list, accepts() never consults its minimum
// and maximum.
const QVector<float> BaudRates = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,
                                  38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600};

const QVector<Entry>& table()
{
    // Inserting or reordering entries changes every later id, since ids are positions in this
    // table.
    static const QVector<Entry> entries = {
        // General, left column
        {"PTERM", 0.0f, 99.99f, 4, 0.25f, {}},
        {"ITERM", 0.0f, 99.99f, 4, 0.0006f, {}},
        {"PNFAC", 0.0f, 99.99f, 4, 10.0f, {}},
        {"INFAC", 0.0f, 99.99f, 4, 0.15f, {}},
        {"MOTOR_POLES", 2, 99, 0, 14, {}},
        {"MAX_CURRENT", 1.0f, 50.0f, 1, 20.0f, {}},
        {"ADVANCE", 0, 30, 0, 10, {}},
        {"AUDIO_VOLUME", 0.0f, 5.0f, 1, 2.0f, {}},
        // General, right column: choice lists
        {"ESC_ID", 0, 16, 0, 0, {}},
        {"STARTUP_MODE", 0, 3, 0, 0, {0, 1, 2, 3}},
        {"ACTIVE_FREEWHEEL", 0, 1, 0, 1, {0, 1}},
        {"DIRECTION", -1, 1, 0, 1, {-1, 1}},
        {"BAUD_RATE", 110, 921600, 0, 230400, BaudRates},
        // PWM Input
        {"PWM_MIN_VALUE", 0, 2250, 0, 750, {}},
        {"PWM_LO_VALUE", 0, 2250, 0, 1000, {}},
        {"PWM_MIN_START", 0, 2250, 0, 1100, {}},
        {"PWM_MIN_PERIOD", 0, 2250, 0, 2200, {}},
        {"PWM_LOWPASS", 0, 20, 0, 0, {}},
        {"PWM_MAX_VALUE", 0, 2250, 0, 2250, {}},
        {"PWM_HI_VALUE", 0, 2250, 0, 1950, {}},
        {"PWM_RPM_SCALE", 0, 100000, 0, 6500, {}},
        {"PWM_MAX_PERIOD", 0, 50000, 0, 25000, {}},
        // Advanced
        {"MIN_PERIOD", 0, 9999, 0, 50, {}},
        {"MAX_PERIOD", 0, 99999, 0, 12000, {}},
        {"SWITCH_FREQ", 4, 64, 0, 20, {}},
        {"GOOD_DETECTS_START", 1, 512, 0, 75, {}},
        {"BAD_DETECTS_DISARM", 1, 512, 0, 48, {}},
        {"RPM_MEAS_LP", 0.0f, 0.99f, 2, 0.5f, {}},
        {"BLANKING_MICROS", 0, 9999, 0, 30, {}},
        {"START_CURRENT", 0.01f, 75.0f, 2, 0.75f, {}},
        {"START_VOLTAGE", 0.1f, 3.0f, 2, 1.1f, {}},
        {"START_ALIGN_VOLTAGE", 0.1f, 3.0f, 2, 0.9f, {}},
        {"START_ALIGN_TIME", 0, 9999, 0, 30, {}},
        {"START_STEPS_NUM", 0, 999, 0, 0, {}},
        {"START_STEPS_PERIOD", 0, 99999, 0, 16000, {}},
        {"START_STEPS_ACCEL", 0, 9999, 0, 0, {}},
        // Servo Mode
        {"SERVO_P", 0.0f, 999.99f, 4, 0.05f, {}},
        {"SERVO_D", 0.0f, 999.99f, 4, 0.0f, {}},
        {"SERVO_MAX_RATE", 0.1f, 9999.99f, 2, 1000.0f, {}},
        {"SERVO_DUTY", 0, 100, 0, 16, {}},
        {"SERVO_SCALE", 0.1f, 999.99f, 2, 360.0f, {}},
        // Calibrated Terms: free-form coefficients
        {"FF1TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"FF2TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"THR1TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"THR2TERM", -FLT_MAX, FLT_MAX, -1, 1.0f, {}},
        {"CL1TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"CL2TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"CL3TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"CL4TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
        {"CL5TERM", -FLT_MAX, FLT_MAX, -1, 0.0f, {}},
    };
    return entries;
}

} // namespace

int SimParamCatalog::count()
{
    return table().size();
}

const SimParamCatalog::Entry& SimParamCatalog::entry(int id)
{
    // id must lie in 0 to count() - 1; accepts() checks this itself before calling.
    return table().at(id);
}

int SimParamCatalog::idOf(const QString& name)
{
    const auto& t = table();
    for (int i = 0; i < t.size(); ++i) {
        // An exact, case-sensitive match; -1 is returned when no name matches.
        if (name == QLatin1String(t[i].name))
            return i;
    }
    return -1;
}

bool SimParamCatalog::accepts(int id, float value, int hardwareMajor)
{
    if (id < 0 || id >= count() || !std::isfinite(value))
        return false;
    const Entry& e = entry(id);
    // Choice lists compare exactly: BAUD_RATE accepts 115200 but not 115201, and the range plays
    // no part.
    if (!e.choices.isEmpty())
        return e.choices.contains(value);
    float maximum = e.maximum;
    if (QLatin1String(e.name) == QLatin1String("MAX_CURRENT")) {
        // 0 switches the ESC's own limit off, which a calibration run needs while it measures.
        if (value == 0.0f)
            return true;
        // With hardware major 2 the maximum rises from 50 to 75 amps, so 60 passes only there.
        if (hardwareMajor == 2)
            maximum = 75.0f;
    }
    // The free-form terms span -FLT_MAX to FLT_MAX, so any finite value passes for them.
    return value >= e.minimum && value <= maximum;
}

QString SimParamCatalog::formatValue(float value)
{
    // Integral values below 1e9 print without a decimal point: 14.0f gives "14".
    if (value == std::trunc(value) && std::fabs(value) < 1e9f)
        return QString::number(qint64(value));
    // Tries the fewest significant digits that read back as the same float: 0.0006f already
    // round-trips at precision 1 as "0.0006".
    for (int precision = 1; precision < 9; ++precision) {
        const QString text = QString::number(double(value), 'g', precision);
        if (text.toFloat() == value)
            return text;
    }
    // Nine significant digits always read back as the same float.
    return QString::number(double(value), 'g', 9);
}
