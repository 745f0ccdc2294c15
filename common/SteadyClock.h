#pragma once
// A clock for waits and time-outs that the wall clock's changes do not move.

#include <QtGlobal>
#include <functional>

class QObject;

// Milliseconds since the program's first look at this clock, which never goes back.
qint64 SteadyMilliseconds();

// The time that waits are measured and held on: the steady clock and Qt's timers in the program;
// tests give a clock they move forward themselves, so that they never sleep through a wait.
class TWaitClock {
public:
    virtual ~TWaitClock() = default;
    // Milliseconds that never go back.
    virtual qint64 NowMs() const;
    // Runs then on context's thread once delayMs of this clock have passed; not when context is gone
    // by then.
    virtual void After(qint64 delayMs, QObject *context, std::function<void()> then);
    // The program's clock.
    static TWaitClock &Steady();
};
