/*
 * Keeps one open burst per address. Refused adds a name and a count and stamps the clock;
 * TakeEnded hands out and forgets every burst whose last refusal is at least QuietMs old, or all
 * of them when asked.
 */
#include "RefusalBursts.h"
#include "SteadyClock.h"

TRefusalBursts::TRefusalBursts(TClock clock) : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {}

bool TRefusalBursts::Refused(const QString &address, const QString &shownName)
{
    TState &state = Bursts[address];
    const bool first = state.Burst.Count == 0;
    state.Burst.Address = address;
    if (!state.Burst.LoginNames.contains(shownName) && state.Burst.LoginNames.size() < MaxNamesPerBurst)
        state.Burst.LoginNames << shownName;
    ++state.Burst.Count;
    state.LastMs = Clock();
    return first;
}

QList<TRefusalBursts::TBurst> TRefusalBursts::TakeEnded(bool everything)
{
    QList<TBurst> ended;
    const qint64 now = Clock();
    for (auto state = Bursts.begin(); state != Bursts.end();) {
        // With QuietMs 60000, a refusal at 10000 lets its burst be taken at 70000 or later.
        if (everything || now - state->LastMs >= QuietMs) {
            ended << state->Burst;
            state = Bursts.erase(state);
        } else {
            ++state;
        }
    }
    return ended;
}
