/*
 * Counts login attempts per login name and per client address under one mutex, and refuses an
 * attempt while either key's NotBefore still lies ahead of the clock. Admit counts each attempt it
 * lets through as a failure at once, Succeeded takes that back, and Forget drops entries idle
 * longer than ForgetAfterMs.
 */
#include "LoginThrottle.h"
#include "Sessions.h"

#include <algorithm>

TLoginThrottle::TLoginThrottle(TClock clock) : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {}

void TLoginThrottle::SetFirstDelay(qint64 milliseconds)
{
    std::lock_guard guard(Lock);
    FirstDelayMs = std::max<qint64>(0, milliseconds);
}

qint64 TLoginThrottle::DelayAfter(int failures) const
{
    if (failures <= 0)
        return 0;
    const qint64 longest = FirstDelayMs * LongestFactor;
    // The delay doubles per failure up to the cap. With 1000 ms, 1 failure gives 1000, 3 give
    // 4000, and 6 or more give 32000. Above 30 failures the shift is skipped so that it cannot
    // overflow.
    return failures > 30 ? longest : std::min(longest, FirstDelayMs << (failures - 1));
}

qint64 TLoginThrottle::Admit(const QString &loginName, const QString &address)
{
    std::lock_guard guard(Lock);
    if (FirstDelayMs == 0)
        return 0;
    const qint64 now = Clock();
    // value() is used here so that a refused attempt inserts no entry and raises no count.
    const qint64 wait = std::max(Names.value(loginName).NotBefore, Addresses.value(address).NotBefore) - now;
    if (wait > 0)
        return wait;
    TFailures &name = Names[loginName];
    TFailures &from = Addresses[address];
    ++name.Count;
    ++from.Count;
    name.Last = from.Last = now;
    name.NotBefore = now + DelayAfter(name.Count);
    // An address waits only from its sixth failure: Count 5 gives DelayAfter(0) = 0, and Count 6
    // gives one first delay.
    from.NotBefore = now + DelayAfter(from.Count - AddressAllowance);
    return 0;
}

void TLoginThrottle::Succeeded(const QString &loginName, const QString &address)
{
    std::lock_guard guard(Lock);
    Names.remove(loginName);
    const auto from = Addresses.find(address);
    if (from != Addresses.end()) {
        // The attempt was let through, so the address had no wait before it.
        --from->Count;
        from->NotBefore = 0;
    }
}

void TLoginThrottle::Forget()
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    const auto old = [now](const auto &entry) { return now - entry.value().Last > ForgetAfterMs; };
    Names.removeIf(old);
    Addresses.removeIf(old);
}
