#ifndef GUARDEDWAIT_H
#define GUARDEDWAIT_H

#include <QObject>

#include <functional>
#include <memory>

// The one way this program waits for something while events keep flowing: a nested event loop woken in short
// slices, ended by its condition or its limit. It blocks in the event dispatcher between slices, never spins.
class GuardedWait
{
public:
    enum Outcome {
        Done,     // the condition held
        TimedOut, // the limit passed first
        Refused,  // another wait on the same gate was still in progress
        Gone,     // the watched object was destroyed during the wait
    };

    // Held by a caller whose waits must not nest (a click that arrives during the wait must not start a second
    // one). Copies share one state, so a wait never touches a gate whose owner was destroyed meanwhile.
    class Gate
    {
    public:
        bool isWaiting() const { return *busy; }

    private:
        friend class GuardedWait;
        std::shared_ptr<bool> busy = std::make_shared<bool>(false);
    };

    // Waits until `done` returns true (checked first, then after every slice) or `limitMs` passes. A null
    // `done` waits the whole limit. `watched`, when given, ends the wait as Gone once it is destroyed.
    static Outcome until(const std::function<bool()>& done, int limitMs, Gate* gate = nullptr,
                         const QObject* watched = nullptr);

    // A pause of `ms` that keeps events flowing: TimedOut when it ran its course.
    static Outcome pause(int ms, Gate* gate = nullptr, const QObject* watched = nullptr)
    {
        return until(nullptr, ms, gate, watched);
    }

    static constexpr int sliceMs = 10;

    // Called on the waiting thread as every wait begins, before anything else. The test programs install a check
    // here that fails a wait begun while a widget's input event is being delivered (the window may be deleted
    // inside the wait, and Qt then goes on in the deleted widget); the program itself installs none.
    using StartHook = void (*)();
    static void setStartHook(StartHook hook);
};

#endif // GUARDEDWAIT_H
