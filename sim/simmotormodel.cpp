#include "simmotormodel.h"

#include <algorithm>
#include <cmath>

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

double SimMotorModel::targetRpm() const
{
    if (!running)
        return 0.0;
    if (closedLoop)
        return rpmSet;
    return double(cfg.kvRpmPerVolt) * double(cfg.batteryVolts) * double(dutySet) / 100.0;
}

void SimMotorModel::advance(double seconds)
{
    const double target = targetRpm();
    if (cfg.timeConstantMs <= 0)
        rpmNow = target;
    if (seconds <= 0.0)
        return;
    if (cfg.timeConstantMs > 0)
        rpmNow += (target - rpmNow) * (1.0 - std::exp(-seconds * 1000.0 / cfg.timeConstantMs));
    // Six commutation steps per revolution are enough to make the FET step cycle.
    commutations = std::fmod(commutations + rpmNow / 60.0 * 6.0 * seconds, 6.0e6);
}

void SimMotorModel::settle()
{
    rpmNow = targetRpm();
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
    const double full = double(cfg.kvRpmPerVolt) * double(cfg.batteryVolts);
    return full > 0.0 ? float(std::clamp(rpmNow / full * 100.0, 0.0, 100.0)) : 0.0f;
}

float SimMotorModel::value(int valueId, const Settings& settings) const
{
    const float motorVolts = cfg.batteryVolts * duty() / 100.0f;
    const double commPeriodUs =
        rpmNow >= 1.0 && settings.motorPoles > 0 ? 20.0e6 / (rpmNow * settings.motorPoles) : 0.0;
    switch (valueId) {
    case 1: { // Amps
        if (!running)
            return 0.0f;
        const double krpm = rpmNow / 1000.0;
        return float(std::min(double(cfg.idleAmps) + double(cfg.ampsPerKrpmSquared) * krpm * krpm,
                              double(settings.maxCurrent)));
    }
    case 2: // Batt. Volts
        return cfg.batteryVolts;
    case 3: // Motor Volts
        return motorVolts;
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
        return float(std::round(motorVolts / 2.0f));
    case 14: // Composite Avg.
        return motorVolts / 2.0f;
    case 15: // FET Step
        return running ? float(1 + int(commutations) % 6) : 0.0f;
    default:
        return 0.0f;
    }
}
