#include "RefusalBursts.h"

bool TRefusalBursts::Refused(const QString &address, const QString &shownName)
{
    if (!Clock.isValid())
        Clock.start();
    TState &state = Bursts[address];
    const bool first = state.Burst.Count == 0;
    state.Burst.Address = address;
    if (!state.Burst.LoginNames.contains(shownName) && state.Burst.LoginNames.size() < MaxNamesPerBurst)
        state.Burst.LoginNames << shownName;
    ++state.Burst.Count;
    state.LastMs = NowMs();
    return first;
}

QList<TRefusalBursts::TBurst> TRefusalBursts::TakeEnded(bool everything)
{
    QList<TBurst> ended;
    const qint64 now = NowMs();
    for (auto state = Bursts.begin(); state != Bursts.end();) {
        if (everything || now - state->LastMs >= QuietMs) {
            ended << state->Burst;
            state = Bursts.erase(state);
        } else {
            ++state;
        }
    }
    return ended;
}
