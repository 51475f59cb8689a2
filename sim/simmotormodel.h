#ifndef SIMMOTORMODEL_H
#define SIMMOTORMODEL_H

// A first-order model of a motor on the simulated ESC, enough to make telemetry move plausibly.
//
// Open loop the duty cycle is applied at once and the RPM approaches Kv x battery volts x duty with the time
// constant; closed loop the RPM approaches its target and the duty follows the RPM. The current grows with
// the square of the RPM (a propeller load) and is capped at the ESC's current limit. With a time constant of
// 0 every value sits on its target, which makes telemetry exactly predictable in tests.
//
// Reported run state (telemetry value "State"): 0 disarmed, 1 armed and stopped, 3 running open loop (duty),
// 4 running closed loop (RPM).
class SimMotorModel
{
public:
    struct Config {
        float batteryVolts = 16.0f;
        float kvRpmPerVolt = 600.0f;
        float idleAmps = 0.5f;
        float ampsPerKrpmSquared = 0.25f;
        int timeConstantMs = 150;
    };

    // What the ESC's configuration contributes.
    struct Settings {
        int motorPoles = 14;
        float maxCurrent = 20.0f;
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

    void advance(double seconds);
    // Brings every value to its target at once.
    void settle();

    bool isArmed() const { return armed; }
    bool isRunning() const { return running; }
    bool isClosedLoop() const { return closedLoop; }
    int state() const;
    float rpm() const { return float(rpmNow); }
    float duty() const;
    float dutyTarget() const { return dutySet; }
    float rpmTarget() const { return rpmSet; }

    // The telemetry value with this id (0 to 15); 0 for an unknown id.
    float value(int valueId, const Settings& settings) const;

private:
    double targetRpm() const;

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
