/*
 * Gives a monotonic millisecond count and a replaceable wait clock built on it, whose After
 * delegates to a Qt single-shot timer.
 */
#include "SteadyClock.h"

#include <QElapsedTimer>
#include <QTimer>

qint64 SteadyMilliseconds()
{
    // The static is built once, on the first call, so the count starts at zero then.
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

qint64 TWaitClock::NowMs() const { return SteadyMilliseconds(); }

void TWaitClock::After(qint64 delayMs, QObject *context, std::function<void()> then)
{
    QTimer::singleShot(std::chrono::milliseconds(delayMs), context, std::move(then));
}

TWaitClock &TWaitClock::Steady()
{
    static TWaitClock clock;
    return clock;
}
