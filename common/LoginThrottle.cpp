#include "LoginThrottle.h"
#include "SteadyClock.h"

#include <algorithm>

TLoginThrottle::TAttempt::TAttempt(TAttempt &&other) noexcept { *this = std::move(other); }

TLoginThrottle::TAttempt &TLoginThrottle::TAttempt::operator=(TAttempt &&other) noexcept
{
    if (this != &other) {
        End(Abandoned);
        Throttle = std::exchange(other.Throttle, nullptr);
        Name = std::move(other.Name);
        Address = std::move(other.Address);
        Device = std::move(other.Device);
        Trusted = other.Trusted;
        Counted = other.Counted;
        Wait = other.Wait;
    }
    return *this;
}

TLoginThrottle::TAttempt::~TAttempt() { End(Abandoned); }

void TLoginThrottle::TAttempt::Succeeded() { End(Success); }
void TLoginThrottle::TAttempt::Failed() { End(Failure); }

void TLoginThrottle::TAttempt::End(int outcome)
{
    if (Throttle && Counted)
        Throttle->Finish(*this, outcome);
    Throttle = nullptr;
}

TLoginThrottle::TLoginThrottle(TClock clock) : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {}

void TLoginThrottle::SetEnabled(bool enabled)
{
    std::lock_guard guard(Lock);
    Enabled = enabled;
}

void TLoginThrottle::SetSettings(const TSettings &settings)
{
    std::lock_guard guard(Lock);
    Limits = settings;
}

TLoginThrottle::TSettings TLoginThrottle::Settings() const
{
    std::lock_guard guard(Lock);
    return Limits;
}

QString TLoginThrottle::PairKey(const QString &nameKey, const QString &address)
{
    return nameKey + QLatin1Char('\n') + address;
}

void TLoginThrottle::ForgetIfQuiet(TCount &count, qint64 now) const
{
    if (count.Failures > 0 && now - count.LastFailure > Limits.ForgetAfterMs)
        count.Failures = 0;
}

double TLoginThrottle::AddressFailures(TAddressCount &count, qint64 now) const
{
    if (Limits.AddressLeakMs > 0)
        count.Failures = std::max(0.0, count.Failures - double(now - count.Since) / double(Limits.AddressLeakMs));
    count.Since = now;
    return count.Failures;
}

qint64 TLoginThrottle::PairWait(const TCount &pair, qint64 now) const
{
    // Nothing on record: nobody guesses here, and right logins at the same moment all go on.
    if (pair.Failures == 0 || pair.Failures + pair.InFlight < Limits.PairAllowance)
        return 0;
    // Beyond the free mistakes one attempt at a time, each after its wait.
    if (pair.InFlight > 0)
        return Limits.FirstDelayMs;
    const int beyond = pair.Failures - Limits.PairAllowance;
    const qint64 delay = beyond < 0 ? 0 : std::min(Limits.PaceMs, Limits.FirstDelayMs << std::min(beyond, 30));
    return std::max<qint64>(0, pair.LastFailure + delay - now);
}

TLoginThrottle::TAttempt TLoginThrottle::Admit(const QString &nameKey, const QString &address, const QString &device)
{
    TAttempt attempt;
    std::lock_guard guard(Lock);
    attempt.Throttle = this;
    attempt.Name = nameKey;
    attempt.Address = address;
    if (!Enabled)
        return attempt;
    const qint64 now = Clock();
    const QString pairKey = PairKey(nameKey, address);
    TCount &pair = Pairs[pairKey];
    ForgetIfQuiet(pair, now);
    bool deviceTrusted = false;
    if (!device.isEmpty()) {
        TCount &mark = Devices[device];
        ForgetIfQuiet(mark, now);
        deviceTrusted = mark.Failures < Limits.DeviceAllowance;
    }
    const auto known = KnownPlaces.constFind(pairKey);
    const bool trusted = deviceTrusted || (known != KnownPlaces.cend() && now - *known <= Limits.KnownForMs);

    qint64 wait = deviceTrusted ? 0 : PairWait(pair, now);
    TCount *name = nullptr;
    TAddressCount *from = nullptr;
    bool namePaced = false;
    bool addressPaced = false;
    if (!trusted) {
        name = &Names[nameKey];
        ForgetIfQuiet(*name, now);
        namePaced = name->Failures + name->InFlight >= Limits.NameAllowance;
        if (namePaced)
            wait = std::max(wait, name->NextCheck - now);
        from = &Addresses[address];
        addressPaced = AddressFailures(*from, now) >= Limits.AddressAllowance;
        if (addressPaced)
            wait = std::max(wait, from->NextCheck - now);
    }
    if (wait > 0) {
        attempt.Throttle = nullptr;
        attempt.Wait = wait;
        return attempt;
    }
    // The paced check is this one's: the next waits its turn.
    if (namePaced)
        name->NextCheck = now + Limits.PaceMs;
    if (addressPaced)
        from->NextCheck = now + Limits.PaceMs;
    ++pair.InFlight;
    if (name)
        ++name->InFlight;
    attempt.Device = deviceTrusted ? device : QString();
    attempt.Trusted = trusted;
    attempt.Counted = true;
    return attempt;
}

void TLoginThrottle::Finish(const TAttempt &attempt, int outcome)
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    const QString pairKey = PairKey(attempt.Name, attempt.Address);
    TCount &pair = Pairs[pairKey];
    pair.InFlight = std::max(0, pair.InFlight - 1);
    if (!attempt.Trusted) {
        TCount &name = Names[attempt.Name];
        name.InFlight = std::max(0, name.InFlight - 1);
    }
    if (outcome == Success) {
        // The mistakes of the one who got in were his own: the address forgets them.
        TAddressCount &from = Addresses[attempt.Address];
        from.Failures = std::max(0.0, AddressFailures(from, now) - pair.Failures);
        pair.Failures = 0;
        if (!attempt.Device.isEmpty())
            Devices.remove(attempt.Device);
        if (KnownPlaces.size() >= Limits.MaxKnownPlaces && !KnownPlaces.contains(pairKey))
            KnownPlaces.erase(std::min_element(KnownPlaces.begin(), KnownPlaces.end()));
        KnownPlaces.insert(pairKey, now);
    } else if (outcome == Failure) {
        ++pair.Failures;
        pair.LastFailure = now;
        if (!attempt.Device.isEmpty()) {
            TCount &mark = Devices[attempt.Device];
            ++mark.Failures;
            mark.LastFailure = now;
        }
        if (!attempt.Trusted) {
            TCount &name = Names[attempt.Name];
            ++name.Failures;
            name.LastFailure = now;
            TAddressCount &from = Addresses[attempt.Address];
            from.Failures = AddressFailures(from, now) + 1;
        }
    }
}

bool TLoginThrottle::IsKnownPlace(const QString &nameKey, const QString &address) const
{
    std::lock_guard guard(Lock);
    const auto known = KnownPlaces.constFind(PairKey(nameKey, address));
    return known != KnownPlaces.cend() && Clock() - *known <= Limits.KnownForMs;
}

void TLoginThrottle::Forget()
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    const auto idle = [this, now](TCount &count) {
        ForgetIfQuiet(count, now);
        return count.Failures == 0 && count.InFlight == 0 && count.NextCheck <= now;
    };
    Pairs.removeIf([&idle](auto entry) { return idle(entry.value()); });
    Names.removeIf([&idle](auto entry) { return idle(entry.value()); });
    Devices.removeIf([&idle](auto entry) { return idle(entry.value()); });
    Addresses.removeIf(
        [this, now](auto entry) { return AddressFailures(entry.value(), now) == 0 && entry.value().NextCheck <= now; });
    KnownPlaces.removeIf([this, now](const auto &entry) { return now - entry.value() > Limits.KnownForMs; });
}
