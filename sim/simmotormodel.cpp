#include "simmotormodel.h"

#include <algorithm>
#include <cmath>

namespace {

// A limited run is followed in steps this short: the limit moves the target as the rotor moves.
constexpr double LimitedStepSeconds = 0.001;
constexpr int MaxLimitedSteps = 1000;

} // namespace

void SimMotorModel::arm()
{
    armed = true;
}

void SimMotorModel::disarm()
{
    armed = false;
    running = false;
    closedLoop = false;
    dutySet = 0.0f;
    rpmSet = 0.0f;
}

bool SimMotorModel::start()
{
    if (!armed)
        return false;
    running = true;
    return true;
}

void SimMotorModel::stop()
{
    running = false;
}

void SimMotorModel::setDuty(float percent)
{
    dutySet = std::clamp(percent, 0.0f, 100.0f);
    closedLoop = false;
}

void SimMotorModel::setRpmTarget(float rpm)
{
    rpmSet = std::max(rpm, 0.0f);
    closedLoop = true;
}

double SimMotorModel::ff1Term() const
{
    return double(cfg.voltsPerKrpmSquared) / 1e6;
}

double SimMotorModel::ff2Term() const
{
    return cfg.kvRpmPerVolt > 0.0f ? 1.0 / double(cfg.kvRpmPerVolt) : 0.0;
}

double SimMotorModel::voltsAtRpm(double rpm) const
{
    return ff1Term() * rpm * rpm + ff2Term() * rpm;
}

double SimMotorModel::rpmAtVolts(double volts) const
{
    const double c = ff1Term();
    const double b = ff2Term();
    if (volts <= 0.0 || (b <= 0.0 && c <= 0.0))
        return 0.0;
    if (c <= 0.0)
        return volts / b;
    // The positive root of c r^2 + b r - V = 0, in the form that keeps its precision when c is small.
    return 2.0 * volts / (b + std::sqrt(b * b + 4.0 * c * volts));
}

double SimMotorModel::loadAmps(double rpm) const
{
    const double krpm = rpm / 1000.0;
    return double(cfg.idleAmps) + double(cfg.ampsPerKrpmSquared) * krpm * krpm;
}

double SimMotorModel::steadyRpm(float dutyPercent) const
{
    return rpmAtVolts(double(cfg.batteryVolts) * double(std::clamp(dutyPercent, 0.0f, 100.0f)) / 100.0);
}

double SimMotorModel::steadyAmps(float dutyPercent) const
{
    return loadAmps(steadyRpm(dutyPercent));
}

double SimMotorModel::stepPeakAmps(float fromDutyPercent, float toDutyPercent) const
{
    if (cfg.timeConstantMs <= 0)
        return steadyAmps(toDutyPercent);
    const double from = steadyRpm(fromDutyPercent);
    const double share = double(cfg.accelAmpsPerKrpm) * (steadyRpm(toDutyPercent) - from) / 1000.0;
    return std::max(0.0, loadAmps(from) + share);
}

double SimMotorModel::commandedRpm() const
{
    if (!running)
        return 0.0;
    if (closedLoop)
        return std::min(double(rpmSet), steadyRpm(100.0f));
    return steadyRpm(dutySet);
}

double SimMotorModel::settledRpm(const Settings& settings) const
{
    const double target = commandedRpm();
    if (!running || settings.maxCurrent <= 0.0f)
        return target;
    // Settled, the load alone may not pass the limit.
    const double headroom = double(settings.maxCurrent) - double(cfg.idleAmps);
    if (headroom <= 0.0)
        return 0.0;
    if (cfg.ampsPerKrpmSquared <= 0.0f)
        return target;
    return std::min(target, 1000.0 * std::sqrt(headroom / double(cfg.ampsPerKrpmSquared)));
}

double SimMotorModel::targetRpm(const Settings& settings) const
{
    const double target = settledRpm(settings);
    const double perRpm = double(cfg.accelAmpsPerKrpm) / 1000.0;
    if (!running || settings.maxCurrent <= 0.0f || cfg.timeConstantMs <= 0 || perRpm <= 0.0)
        return target;
    // On the way, load and acceleration together may not pass the limit: the rotor chases a nearer target.
    const double held = rpmNow + (double(settings.maxCurrent) - loadAmps(rpmNow)) / perRpm;
    return std::max(std::min(target, held), 0.0);
}

void SimMotorModel::advance(double seconds)
{
    advance(seconds, Settings());
}

void SimMotorModel::advance(double seconds, const Settings& settings)
{
    if (cfg.timeConstantMs <= 0)
        rpmNow = targetRpm(settings);
    if (seconds <= 0.0)
        return;
    if (cfg.timeConstantMs > 0) {
        // Free-running, one exact step; under a limit the target moves with the rotor, so short steps.
        const bool limited = running && settings.maxCurrent > 0.0f;
        const int steps =
            limited ? int(std::clamp(std::ceil(seconds / LimitedStepSeconds), 1.0, double(MaxLimitedSteps))) : 1;
        const double gain = 1.0 - std::exp(-seconds / steps * 1000.0 / cfg.timeConstantMs);
        for (int i = 0; i < steps; ++i)
            rpmNow += (targetRpm(settings) - rpmNow) * gain;
    }
    // Six commutation steps per revolution are enough to make the FET step cycle.
    commutations = std::fmod(commutations + rpmNow / 60.0 * 6.0 * seconds, 6.0e6);
}

void SimMotorModel::settle()
{
    settle(Settings());
}

void SimMotorModel::settle(const Settings& settings)
{
    rpmNow = settledRpm(settings);
}

int SimMotorModel::state() const
{
    if (!armed)
        return Disarmed;
    if (!running)
        return Armed;
    return closedLoop ? RunningClosedLoop : RunningOpenLoop;
}

float SimMotorModel::duty() const
{
    if (!running)
        return 0.0f;
    if (!closedLoop)
        return dutySet;
    if (cfg.batteryVolts <= 0.0f)
        return 0.0f;
    return float(std::clamp(voltsAtRpm(commandedRpm()) / double(cfg.batteryVolts) * 100.0, 0.0, 100.0));
}

float SimMotorModel::amps() const
{
    return amps(Settings());
}

float SimMotorModel::amps(const Settings& settings) const
{
    if (!running)
        return 0.0f;
    double amps = loadAmps(rpmNow);
    if (cfg.timeConstantMs > 0)
        amps += double(cfg.accelAmpsPerKrpm) * (targetRpm(settings) - rpmNow) / 1000.0;
    amps = std::max(amps, 0.0); // a rotor slowing down is not braked here
    if (settings.maxCurrent > 0.0f)
        amps = std::min(amps, double(settings.maxCurrent));
    return float(amps);
}

float SimMotorModel::motorVolts() const
{
    return running ? float(voltsAtRpm(rpmNow)) : 0.0f;
}

float SimMotorModel::value(int valueId) const
{
    return value(valueId, Settings());
}

float SimMotorModel::value(int valueId, const Settings& settings) const
{
    const float volts = motorVolts();
    const double commPeriodUs =
        rpmNow >= 1.0 && settings.motorPoles > 0 ? 20.0e6 / (rpmNow * settings.motorPoles) : 0.0;
    switch (valueId) {
    case 1: // Amps
        return amps(settings);
    case 2: // Batt. Volts
        return cfg.batteryVolts;
    case 3: // Motor Volts
        return volts;
    case 4: // RPM
        return float(std::round(rpmNow));
    case 5: // Duty
        return duty();
    case 6: // Comm. Period
        return float(std::round(commPeriodUs));
    case 7: // Bad Detects
        return 0.0f;
    case 8: // ADC Window
        return running ? float(std::round(commPeriodUs / 4.0)) : 0.0f;
    case 9: // Idle Time
        return 100.0f - duty() * 0.5f;
    case 10: // State
        return float(state());
    case 11: // Phase A Avg.
    case 12: // Phase B Avg.
    case 13: // Phase C Avg.
        return float(std::round(volts / 2.0f));
    case 14: // Composite Avg.
        return volts / 2.0f;
    case 15: // FET Step
        return running ? float(1 + int(commutations) % 6) : 0.0f;
    default:
        return 0.0f;
    }
}
