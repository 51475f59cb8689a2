#ifndef SIMMOTORMODEL_H
#define SIMMOTORMODEL_H

// A first-order model of a motor on the simulated ESC, enough to make telemetry move plausibly and to give a
// calibration run something true to measure.
//
// Open loop the duty cycle is applied at once and the RPM approaches the speed at which the motor's voltage
// equals battery volts x duty, with the time constant; closed loop the RPM approaches its target and the duty
// is the one that holds the target. The motor's voltage is a function of its RPM alone, with no constant
// term: V = ff1Term() x RPM^2 + ff2Term() x RPM, i.e. RPM / Kv plus a quadratic share. The current has a load
// share that grows with the square of the RPM and an acceleration share proportional to the RPM the rotor is
// still short of its target, so after a duty step the current jumps and then falls back while the RPM rises:
// the current is no function of the RPM then. With a time constant of 0 every value sits on its target (no
// acceleration share), which makes telemetry exactly predictable in tests.
//
// The ESC's current limit (0: none) caps the current; the rotor then accelerates only as fast as the limit
// allows and never runs faster than the speed whose load alone reaches the limit.
//
// Reported run state (telemetry value "State"): 0 disarmed, 1 armed and stopped, 3 running open loop (duty),
// 4 running closed loop (RPM).
class SimMotorModel
{
public:
    struct Config {
        float batteryVolts = 16.0f;
        float kvRpmPerVolt = 600.0f;
        // The quadratic share of the motor's voltage, in volts per (RPM / 1000)^2.
        float voltsPerKrpmSquared = 0.05f;
        // Drawn whenever the motor runs, at any speed.
        float idleAmps = 0.5f;
        // The load share: amps per (RPM / 1000)^2.
        float ampsPerKrpmSquared = 0.25f;
        // The acceleration share: amps per 1000 RPM the rotor is still short of its target.
        float accelAmpsPerKrpm = 10.0f;
        int timeConstantMs = 150;
    };

    // What the ESC's configuration contributes.
    struct Settings {
        int motorPoles = 14;
        float maxCurrent = 0.0f; // amps; 0 or less: no limit
    };

    enum State { Disarmed = 0, Armed = 1, RunningOpenLoop = 3, RunningClosedLoop = 4 };

    SimMotorModel() = default;
    explicit SimMotorModel(const Config& config) : cfg(config) {}

    const Config& config() const { return cfg; }
    void setConfig(const Config& config) { cfg = config; }

    void arm();
    // Disarming stops the motor and forgets the set-points.
    void disarm();
    // False (nothing changes) unless armed.
    bool start();
    // Back to armed; the rotor spins down with the time constant.
    void stop();
    // Selects open loop. Applied at once while running, remembered otherwise.
    void setDuty(float percent);
    // Selects closed loop.
    void setRpmTarget(float rpm);

    // Without settings: no current limit.
    void advance(double seconds);
    void advance(double seconds, const Settings& settings);
    // Brings every value to its target at once.
    void settle();
    void settle(const Settings& settings);

    bool isArmed() const { return armed; }
    bool isRunning() const { return running; }
    bool isClosedLoop() const { return closedLoop; }
    int state() const;
    float rpm() const { return float(rpmNow); }
    float duty() const;
    float dutyTarget() const { return dutySet; }
    float rpmTarget() const { return rpmSet; }
    float amps() const;
    float amps(const Settings& settings) const;
    float motorVolts() const;

    // The telemetry value with this id (0 to 15); 0 for an unknown id.
    float value(int valueId) const;
    float value(int valueId, const Settings& settings) const;

    // The true coefficients of V = ff1Term() x RPM^2 + ff2Term() x RPM, in volts and RPM: what an
    // RPM-to-voltage fit should recover as FF1TERM and FF2TERM.
    double ff1Term() const;
    double ff2Term() const;
    double voltsAtRpm(double rpm) const;
    // Open loop, settled, without a current limit.
    double steadyRpm(float dutyPercent) const;
    double steadyAmps(float dutyPercent) const;
    // The current just after a step between two settled duties, before the rotor gains speed, without a
    // current limit: the most the step draws. Telemetry sees a little less, as the rotor has moved by the
    // time a row is taken.
    double stepPeakAmps(float fromDutyPercent, float toDutyPercent) const;

private:
    double rpmAtVolts(double volts) const;
    double loadAmps(double rpm) const;
    // The set-point's speed, without a limit.
    double commandedRpm() const;
    // The set-point's speed, or the speed whose load reaches the current limit if that is lower.
    double settledRpm(const Settings& settings) const;
    // What the rotor heads for now: under a limit it also may not accelerate faster than the limit allows.
    double targetRpm(const Settings& settings) const;

    Config cfg;
    bool armed = false;
    bool running = false;
    bool closedLoop = false;
    float dutySet = 0.0f;
    float rpmSet = 0.0f;
    double rpmNow = 0.0;
    double commutations = 0.0;
};

#endif // SIMMOTORMODEL_H
