/*
 * Tracks bursts of refused logins per address on one clock that starts at the first refusal.
 * Refused records the login name and sets a doubled answer delay, WaitMs reads the release time,
 * Accepted clears it, and TakeEndedBursts removes quiet bursts for reporting.
 */
#include "LoginGuard.h"

namespace {
// A burst names at most this many login names; the count still counts all.
constexpr qsizetype MaxNamesPerBurst = 5;
} // namespace

qint64 TLoginGuard::NowMs() const { return Clock.isValid() ? Clock.elapsed() : 0; }

qint64 TLoginGuard::WaitMs(const QString &address) const
{
    const auto state = Bursts.constFind(address);
    return state == Bursts.cend() ? 0 : qMax<qint64>(0, state->ReleaseMs - NowMs());
}

qint64 TLoginGuard::Refused(const QString &address, const QString &loginName)
{
    if (!Clock.isValid())
        Clock.start();
    TState &state = Bursts[address];
    state.Burst.Address = address;
    if (!state.Burst.LoginNames.contains(loginName) && state.Burst.LoginNames.size() < MaxNamesPerBurst)
        state.Burst.LoginNames << loginName;
    ++state.Burst.Count;
    // Capping the doublings at 30 keeps the shift from overflowing. For example, the third refusal
    // with BaseDelayMs 1000 gives 1000<<2 = 4000 ms, which MaxDelayMs may cap further.
    const int doublings = qMin(state.Burst.Count - 1, 30);
    const qint64 delay = qMin<qint64>(qint64(BaseDelayMs) << doublings, MaxDelayMs);
    const qint64 now = NowMs();
    state.LastRefusalMs = now;
    state.ReleaseMs = now + delay;
    return delay;
}

void TLoginGuard::Accepted(const QString &address)
{
    const auto state = Bursts.find(address);
    if (state != Bursts.end())
        state->ReleaseMs = 0;
}

QList<TLoginGuard::TBurst> TLoginGuard::TakeEndedBursts(bool everything)
{
    QList<TBurst> ended;
    const qint64 now = NowMs();
    for (auto state = Bursts.begin(); state != Bursts.end();) {
        // A burst ends only when it has been quiet for QuietMs and its release has passed, so
        // WaitMs never loses a pending delay.
        if (everything || (now - state->LastRefusalMs >= QuietMs && now >= state->ReleaseMs)) {
            ended << state->Burst;
            state = Bursts.erase(state);
        } else {
            ++state;
        }
    }
    return ended;
}
