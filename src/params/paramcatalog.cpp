/*
 * Defines the tables behind ParamCatalog: one Entry per parameter editor (kind, tab, column, row,
 * range, decimals, step, initial value or text, suffix, tool tip), the five tabs those entries
 * index into, and the value lists for the combo-box parameters. Every table except the baud rate
 * list is a function-local static, built once on the first call and returned by const reference,
 * so references and pointers into it stay valid for the rest of the program. QT_TRANSLATE_NOOP
 * only marks each literal for the translation tools under the context "EscConfigWidget" and leaves
 * it unchanged, so translation happens wherever a text is shown.
 */
#include "paramcatalog.h"

#include <QtGlobal>

#include <algorithm>

namespace {

using Kind = ParamCatalog::Kind;

// clang-format off
const char* const FeedForwardTip = QT_TRANSLATE_NOOP("EscConfigWidget", "Feed forward terms used for the RPM controller.  Closed loop RPM mode will not function until FF1 &amp; FF2 terms have been set. These values should be calculated using the dravikCal program with the –r2v option.");
// FF1TERM and FF2TERM share FeedForwardTip; CL1TERM through CL5TERM share CurrentLimitTip. Marking
// the texts at their definition is what lets the translation tools find them, because the entries
// hold only the pointer. These entries ask for a rich tip, so the "&amp;" in a tip becomes "&"
// once it goes through richText.
const char* const CurrentLimitTip = QT_TRANSLATE_NOOP("EscConfigWidget", "CL1TERM through CL5TERM are used by the virtual current limiter which will not function until they are set.  If CL1TERM through CL5TERM is not set, a PI controller will be used for current limiting instead. CL1TERM through CL5TERM can be calculated using the dravikCal program with the –cl option.");
// clang-format on

} // namespace

// Each row is a positional initialiser, so adding or reordering a field of Entry shifts every row.
// Rows count from 1 within a column: the Calibrated Terms left column uses 1, 2, 4 and 5, which
// leaves row 3 empty between the FF and THR terms. The PI terms keep 4 decimals so that ITERM's
// initial 0.0006 is not rounded away by a spin box showing fewer. RPM_MEAS_LP stops at 0.99, in
// line with its tip's rule that 1 or more is not allowed.
const QVector<ParamCatalog::Entry>& ParamCatalog::entries()
{
    // name, kind, tab, column, row, label, minimum, maximum, decimals, step, initial, initial text, suffix,
    // tool tip, rich tool tip
    // clang-format off
    static const QVector<Entry> table = {
        // General
        {"PTERM", Kind::Double, 0, 'L', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "P Term:"), 0.0, 99.99, 4, 0.05, 0.25, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The P term for the RPM PI controller."), true},
        {"ITERM", Kind::Double, 0, 'L', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "I Term:"), 0.0, 99.99, 4, 0.05, 0.0006, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The I term for the RPM PI controller."), true},
        {"PNFAC", Kind::Double, 0, 'L', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "P N-Factor:"), 0.0, 99.99, 4, 0.05, 10.0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The N-factor that scales the P term of the RPM PI controller."), true},
        {"INFAC", Kind::Double, 0, 'L', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "I N-Factor:"), 0.0, 99.99, 4, 0.05, 0.15, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The N-factor that scales the I term of the RPM PI controller."), true},
        {"MOTOR_POLES", Kind::Int, 0, 'L', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "Motor poles:"), 2, 99, 0, 1, 14, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " The number of magnetic poles used in the motor’s construction.  This value only needs to be set correctly if you want to use the RPM closed loop mode."), true},
        {"MAX_CURRENT", Kind::Double, 0, 'L', 6, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Current:"), 1.0, 30.0, 1, 1.0, 20.0, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " A"), QT_TRANSLATE_NOOP("EscConfigWidget", "The maximum amount of current in amps that the ESC will allow.  Current is dynamically regulated.  Always set this value low and only increase it if you know what you are doing."), true},
        {"ADVANCE", Kind::Int, 0, 'L', 7, QT_TRANSLATE_NOOP("EscConfigWidget", "Advance:"), 0, 30, 0, 1, 10, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " °"), QT_TRANSLATE_NOOP("EscConfigWidget", "The amount of timing advance in electrical degrees.  There are 60 electrical degrees in a commutation cycle.  This value can be set from 0 to 30 degrees."), true},
        {"AUDIO_VOLUME", Kind::Double, 0, 'L', 8, QT_TRANSLATE_NOOP("EscConfigWidget", "Audio Volume:"), 0.0, 5.0, 1, 0.5, 2.0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Volume setting for speech and beeping on Dravik v3.  Valid range is 0 to 5."), true},
        {"ESC_ID", Kind::Choice, 0, 'R', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "CAN ID:"), 0, 0, 0, 0, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "If using CAN Bus with Orvanto, this ID must match the motor port number from the mixing table (1-16)."), true},
        {"STARTUP_MODE", Kind::Choice, 0, 'R', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Startup Mode:"), 0, 0, 0, 0, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "This is the run mode that the ESC defaults to when first powered on. 0 == normal open loop operation, 1 == closed loop RPM mode, 2 == closed loop thrust mode (not yet implemented)."), true},
        {"ACTIVE_FREEWHEEL", Kind::Choice, 0, 'R', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "Braking:"), 0, 0, 0, 0, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Enable or disable active freewheeling feature."), true},
        {"DIRECTION", Kind::Choice, 0, 'R', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "Direction:"), 0, 0, 0, 0, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Motor direction. 1 = forward, -1 = reverse."), true},
        {"BAUD_RATE", Kind::Choice, 0, 'R', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "Serial Baud Rate:"), 0, 0, 0, 0, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The UART baud rate.  Allowable range 9600 to 921600"), false},
        // PWM Input
        {"PWM_MIN_VALUE", Kind::Int, 1, 'L', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "Min. Valid:"), 0, 2250, 0, 10, 750, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The minimum input PWM pulse length in microseconds which the ESC will consider to be valid. For DJI Naza this value has to be 900!"), true},
        {"PWM_LO_VALUE", Kind::Int, 1, 'L', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Min. Throttle:"), 0, 2250, 0, 10, 1000, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The input PWM pulse length in microseconds for the lowest throttle setting."), true},
        {"PWM_MIN_START", Kind::Int, 1, 'L', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "Motor Start:"), 0, 2250, 0, 10, 1100, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The input PWM pulse length in microseconds at which the motor will be started.  Once running, the throttle can be brought as low as PWM_LO_VALUE as long as the motor does not stall."), true},
        {"PWM_MIN_PERIOD", Kind::Int, 1, 'L', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "Min. Period:"), 0, 2250, 0, 10, 2200, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The minimum period in microseconds that the ESC will consider an input PWM waveform to be valid.  Default value represents approx 450Hz. For MultiWii and ArduCopter APM this value needs to be changed to 2000!"), true},
        {"PWM_LOWPASS", Kind::Int, 1, 'L', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "Low Pass Filter:"), 0, 20, 0, 1, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "lowpass on PWM input values (0 = none, 10 = heavy, no upper limit)"), true},
        {"PWM_MAX_VALUE", Kind::Int, 1, 'R', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Valid:"), 0, 2250, 0, 10, 2250, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The maximum input PWM pulse length in microseconds which the ESC will consider to be valid."), true},
        {"PWM_HI_VALUE", Kind::Int, 1, 'R', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Throttle:"), 0, 2250, 0, 10, 1950, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The input PWM pulse length in microseconds for the highest throttle setting."), true},
        {"PWM_RPM_SCALE", Kind::Int, 1, 'R', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "RPM Scale:"), 0, 100000, 0, 10, 6500, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The scale of the input PWM pulse length.  In closed loop RPM run mode, PWM_LO_VALUE will indicate 0 RPM and PWM_HI_VALUE will indicate this RPM. Closed loop modes only!"), true},
        {"PWM_MAX_PERIOD", Kind::Int, 1, 'R', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Period:"), 0, 50000, 0, 10, 25000, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The maximum period in microseconds that the ESC will consider an input PWM waveform to be valid. Default value represents approx 40Hz."), true},
        // Advanced
        {"MIN_PERIOD", Kind::Int, 2, 'L', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "Min. Comm. Period:"), 0, 9999, 0, 1, 50, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The minimum commutation period allowed, in microseconds."), true},
        {"MAX_PERIOD", Kind::Int, 2, 'L', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Comm. Period:"), 0, 99999, 0, 1, 12000, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The maximum commutation period allowed, in microseconds."), true},
        {"SWITCH_FREQ", Kind::Int, 2, 'L', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "Switch Freq:"), 4, 64, 0, 1, 20, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " KHz"), QT_TRANSLATE_NOOP("EscConfigWidget", "The output PWM pulse frequency used to power the motor windings in KHz.  Valid range is from 4KHz to 64KHz."), true},
        {"GOOD_DETECTS_START", Kind::Int, 2, 'L', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "Good Dets. Start:"), 1, 512, 0, 1, 75, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Once started, the number of good, in order, zero crossings needed to be detected before the motor is considered to be in the running state."), true},
        {"BAD_DETECTS_DISARM", Kind::Int, 2, 'L', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "Bad Dets. Disarm:"), 1, 512, 0, 1, 48, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "The number of missed zero crossing detects allowed before the ESC considers the motor to NOT be running, at which point it will go into the disarmed state."), true},
        {"RPM_MEAS_LP", Kind::Double, 2, 'L', 6, QT_TRANSLATE_NOOP("EscConfigWidget", "RPM Low Pass:"), 0.0, 0.99, 2, 0.1, 0.5, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Lowpass measured RPM values for closed loop control (0 = none, 0.99 = max, &gt;=1 not allowed)."), true},
        {"BLANKING_MICROS", Kind::Int, 2, 'L', 7, QT_TRANSLATE_NOOP("EscConfigWidget", "Blanking:"), 0, 9999, 0, 1, 30, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "The number of microseconds to ignore back EMF after a commutation."), true},
        {"START_CURRENT", Kind::Double, 2, 'R', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Current:"), 0.01, 75.0, 2, 0.1, 0.75, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " A"), QT_TRANSLATE_NOOP("EscConfigWidget", "The amount of current allowed to the motor during startup."), true},
        {"START_VOLTAGE", Kind::Double, 2, 'R', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Voltage:"), 0.1, 3.0, 2, 0.1, 1.1, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " V"), QT_TRANSLATE_NOOP("EscConfigWidget", "The amount of voltage presented to the motor during startup. Allowable range is 0.1v to 3.0v"), true},
        {"START_ALIGN_VOLTAGE", Kind::Double, 2, 'R', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Align Volt.:"), 0.1, 3.0, 2, 0.1, 0.9, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " V"), QT_TRANSLATE_NOOP("EscConfigWidget", "Maximum voltage during alignment (around 0.8 * START_VOLTAGE)."), true},
        {"START_ALIGN_TIME", Kind::Int, 2, 'R', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Align Time:"), 0, 9999, 0, 1, 30, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " ms"), QT_TRANSLATE_NOOP("EscConfigWidget", "Milliseconds allowed to align rotor in known position."), true},
        {"START_STEPS_NUM", Kind::Int, 2, 'R', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Steps Num:"), 0, 999, 0, 1, 0, nullptr, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", "Steps without commutation."), true},
        {"START_STEPS_PERIOD", Kind::Int, 2, 'R', 6, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Steps Period:"), 0, 99999, 0, 10, 16000, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "Microseconds betweet steps."), true},
        {"START_STEPS_ACCEL", Kind::Int, 2, 'R', 7, QT_TRANSLATE_NOOP("EscConfigWidget", "Start Step Accel.:"), 0, 9999, 0, 10, 0, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " µs"), QT_TRANSLATE_NOOP("EscConfigWidget", "Microseconds each following step will be shorter (acceleration)."), true},
        // Servo Mode
        {"SERVO_P", Kind::Double, 3, 'L', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "P Term:"), 0.0, 999.99, 4, 0.1, 0.05, nullptr, nullptr, nullptr, true},
        {"SERVO_D", Kind::Double, 3, 'L', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "D Term:"), 0.0, 999.99, 4, 0.1, 0.0, nullptr, nullptr, nullptr, true},
        {"SERVO_MAX_RATE", Kind::Double, 3, 'L', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "Max. Rate:"), 0.1, 9999.99, 2, 10.0, 1000.0, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " °/s"), nullptr, true},
        {"SERVO_DUTY", Kind::Int, 3, 'R', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "Duty Time:"), 0, 100, 0, 1, 16, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " %"), nullptr, true},
        {"SERVO_SCALE", Kind::Double, 3, 'R', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "Scale:"), 0.1, 999.99, 2, 10.0, 360.0, nullptr, QT_TRANSLATE_NOOP("EscConfigWidget", " °"), nullptr, true},
        // Calibrated Terms
        {"FF1TERM", Kind::Text, 4, 'L', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "FF 1:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, FeedForwardTip, true},
        {"FF2TERM", Kind::Text, 4, 'L', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "FF 2:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, FeedForwardTip, true},
        {"THR1TERM", Kind::Text, 4, 'L', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "THR 1:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, nullptr, true},
        {"THR2TERM", Kind::Text, 4, 'L', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "THR 2:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "1.0"), nullptr, nullptr, true},
        {"CL1TERM", Kind::Text, 4, 'R', 1, QT_TRANSLATE_NOOP("EscConfigWidget", "CL 1:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, CurrentLimitTip, true},
        {"CL2TERM", Kind::Text, 4, 'R', 2, QT_TRANSLATE_NOOP("EscConfigWidget", "CL 2:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, CurrentLimitTip, true},
        {"CL3TERM", Kind::Text, 4, 'R', 3, QT_TRANSLATE_NOOP("EscConfigWidget", "CL 3:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, CurrentLimitTip, true},
        {"CL4TERM", Kind::Text, 4, 'R', 4, QT_TRANSLATE_NOOP("EscConfigWidget", "CL 4:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, CurrentLimitTip, true},
        {"CL5TERM", Kind::Text, 4, 'R', 5, QT_TRANSLATE_NOOP("EscConfigWidget", "CL 5:"), 0, 0, 0, 0, 0, QT_TRANSLATE_NOOP("EscConfigWidget", "0.0"), nullptr, CurrentLimitTip, true},
    };
    // clang-format on
    return table;
}

// Order matters here: Entry::tab is a position in this table, so moving a tab changes which page
// every entry pointing at that position lands on. Each objectName matches one of the form's tab_
// members.
const QVector<ParamCatalog::Tab>& ParamCatalog::tabs()
{
    // The '&' in each title marks its mnemonic letter: G, P, A, M and b in "Cali&brated". Only the
    // PWM Input and Calibrated Terms tips have richToolTip false.
    static const QVector<Tab> table = {
        {"tab_general", QT_TRANSLATE_NOOP("EscConfigWidget", "&General"),
         QT_TRANSLATE_NOOP("EscConfigWidget", "Basic setup parameters."), true},
        {"tab_pwm", QT_TRANSLATE_NOOP("EscConfigWidget", "&PWM Input"),
         QT_TRANSLATE_NOOP("EscConfigWidget", "Paremeters relating to PWM input."), false},
        {"tab_advanced", QT_TRANSLATE_NOOP("EscConfigWidget", "&Advanced"),
         QT_TRANSLATE_NOOP("EscConfigWidget", "Various tunable parameters."), true},
        {"tab_servo", QT_TRANSLATE_NOOP("EscConfigWidget", "Servo &Mode"),
         QT_TRANSLATE_NOOP("EscConfigWidget", "Settings for use as a stepper-motor controller (gimbal motors)."), true},
        {"tab_calib", QT_TRANSLATE_NOOP("EscConfigWidget", "Cali&brated Terms"),
         QT_TRANSLATE_NOOP("EscConfigWidget", "Paramters derived from calibration run."), false},
    };
    return table;
}

// Searches the fifty entries in order, one by one. The comparison is exact and case-sensitive, so
// "pterm" gives null. No two entries share a name, so the first match is the only one. The
// returned pointer addresses the static table and stays valid for the program's lifetime; it must
// never be freed.
const ParamCatalog::Entry* ParamCatalog::find(const QString& name)
{
    // Iterates the reference entries() returns. A loop over a temporary copy would hand back a
    // pointer that dangles once find returns.
    for (const Entry& e : entries()) {
        // QLatin1String wraps the entry's ASCII name for the comparison, so no QString is built
        // for each entry.
        if (name == QLatin1String(e.name))
            return &e;
    }
    // Empty, unknown and wrongly cased names all end here.
    return nullptr;
}

// Values run 0 to 3 in list order, so in this list an item's index happens to equal its value. The
// other choice lists do not keep that property.
const QVector<ParamCatalog::Choice>& ParamCatalog::startupModes()
{
    static const QVector<Choice> items = {{QT_TRANSLATE_NOOP("EscConfigWidget", "Open Loop"), 0},
                                          {QT_TRANSLATE_NOOP("EscConfigWidget", "CL RPM"), 1},
                                          {QT_TRANSLATE_NOOP("EscConfigWidget", "CL Thrust"), 2},
                                          {QT_TRANSLATE_NOOP("EscConfigWidget", "Servo (v1.5+)"), 3}};
    return items;
}

// On comes first, so index 0 carries the value 1 and index 1 the value 0. A combo index must go
// through the value field and never be used as the setting itself.
const QVector<ParamCatalog::Choice>& ParamCatalog::freewheelModes()
{
    static const QVector<Choice> items = {{QT_TRANSLATE_NOOP("EscConfigWidget", "On"), 1},
                                          {QT_TRANSLATE_NOOP("EscConfigWidget", "Off"), 0}};
    return items;
}

const QVector<ParamCatalog::Choice>& ParamCatalog::directions()
{
    // Index 0 is Forward with value 1, and index 1 is Reverse with value -1. The value is signed,
    // so no index-plus-offset rule maps items to values.
    static const QVector<Choice> items = {{QT_TRANSLATE_NOOP("EscConfigWidget", "Forward"), 1},
                                          {QT_TRANSLATE_NOOP("EscConfigWidget", "Reverse"), -1}};
    return items;
}

// Unlike the lists above, this one is built afresh on each call and returned by value, so each
// caller gets its own vector. ParamCatalog::DefaultBaudRate, 230400, is one of its entries.
QVector<int> ParamCatalog::baudRates()
{
    // The connection panel offers the same speeds.
    QVector<int> rates = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,
                          38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600};
    // The literal is already in ascending order. The sort keeps the declared ascending order true
    // even if a rate is later added out of place.
    std::sort(rates.begin(), rates.end());
    return rates;
}

// Wraps the text in a one-paragraph HTML document without escaping it. Callers must therefore pass
// text whose special characters are already written as entities, as the catalogue's tips do with
// "&amp;" and "&gt;"; a bare '<' would be read as markup.
QString ParamCatalog::richText(const QString& text)
{
    // For example, "x &gt;= 1" becomes "<html><head/><body><p>x &gt;= 1</p></body></html>", which
    // is shown as "x >= 1".
    return QStringLiteral("<html><head/><body><p>") + text + QStringLiteral("</p></body></html>");
}
