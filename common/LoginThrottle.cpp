/*
 * Decides whether a login attempt may go ahead now or must wait, from failures recorded per name
 * and address pair, per name, per address and per device, and learns each attempt's outcome.
 * AdmitName and AdmitIdLookUp read the records under Lock and return a TAttempt. An attempt told
 * to wait has no throttle and changes nothing; an admitted one is counted in flight until
 * Succeeded, Failed or its destructor sends its outcome to Finish. Once a name has too many
 * failures, its checks are paced, one per PaceMs, and handed out in turns queued by the age of
 * each address's last failure. Successful logins are kept as known places, which can be saved to a
 * file and restored from it.
 */
#include "LoginThrottle.h"
#include "LeastRecentlyUsed.h"
#include "SteadyClock.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <vector>

// The move constructor starts from an empty attempt and assigns, so all the logic sits in the move
// assignment.
TLoginThrottle::TAttempt::TAttempt(TAttempt &&other) noexcept { *this = std::move(other); }

TLoginThrottle::TAttempt &TLoginThrottle::TAttempt::operator=(TAttempt &&other) noexcept
{
    if (this != &other) {
        // The target's own attempt is first finished as abandoned; the source loses its throttle,
        // so its destructor reports nothing.
        End(Abandoned);
        Throttle = std::exchange(other.Throttle, nullptr);
        Name = std::move(other.Name);
        Address = std::move(other.Address);
        Device = std::move(other.Device);
        Trusted = other.Trusted;
        MadeUpName = other.MadeUpName;
        IdLookUp = other.IdLookUp;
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
    // Only admitted attempts report, and clearing Throttle makes the first outcome the only one:
    // Succeeded followed by the destructor counts once.
    if (Throttle && Counted)
        Throttle->Finish(*this, outcome);
    Throttle = nullptr;
}

// With no clock given, the steady millisecond clock is used.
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
    // The newline separates name and address; RestoreKnownPlaces accepts a key only when it holds
    // exactly one.
    return nameKey + QLatin1Char('\n') + address;
}

void TLoginThrottle::ForgetIfQuiet(TCount &count, qint64 now) const
{
    // Failures are forgotten once the last one is older than ForgetAfterMs; LastFailure itself is
    // kept.
    if (count.Failures > 0 && now - count.LastFailure > Limits.ForgetAfterMs)
        count.Failures = 0;
}

double TLoginThrottle::AddressFailures(TAddressCount &count, qint64 now) const
{
    // The address count leaks away over time: with AddressLeakMs 60000, 3 failures become 2.5
    // after 30000 ms, never below 0. Since moves to now, so each call leaks only the time since
    // the previous one; with no leak rate set, nothing leaks.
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
    // Beyond the allowance the delay doubles with each failure, capped at PaceMs: with allowance 3
    // and FirstDelayMs 1000, five failures give 1000 << 2 = 4000 ms after the last one. Shifting
    // by at most 30 keeps the shift defined.
    const int beyond = pair.Failures - Limits.PairAllowance;
    const qint64 delay = beyond < 0 ? 0 : std::min(Limits.PaceMs, Limits.FirstDelayMs << std::min(beyond, 30));
    return std::max<qint64>(0, pair.LastFailure + delay - now);
}

namespace {

// Refreshes an entry's last use without creating one, so an attempt told to wait records nothing
// new.
template <typename TValue> void Touch(QHash<QString, TValue> &table, const QString &key, qint64 now)
{
    const auto found = table.find(key);
    if (found != table.end())
        found->LastUse = now;
}

} // namespace

// Finds or makes the entry for key and marks it used now; when the table is full,
// ForgetLeastRecentlyUsed first removes its least recently used eighth.
template <typename TValue>
TValue &TLoginThrottle::Entry(QHash<QString, TValue> &table, const QString &key, qint64 now, qsizetype capacity)
{
    auto found = table.find(key);
    if (found == table.end()) {
        if (table.size() >= capacity)
            ForgetLeastRecentlyUsed(
                table, [](const TValue &value) { return value.LastUse; }, [](const auto &, const auto &) {});
        found = table.insert(key, TValue());
    }
    found->LastUse = now;
    return *found;
}

void TLoginThrottle::DropMissedTurns(TTurns &turns, qint64 nextCheck, qint64 now) const
{
    // Turns come in the order of the places: those missed are the first ones.
    qsizetype missed = 0;
    // A place is missed once now is past its time, or past the name's next check when that is
    // later, by more than TurnGraceMs; only a leading run is removed, since later places have
    // later times.
    while (missed < turns.Places.size() && now > std::max(turns.Places.at(missed).At, nextCheck) + Limits.TurnGraceMs)
        ++missed;
    turns.Places.remove(0, missed);
}

qint64 TLoginThrottle::TurnWait(const QString &nameKey, const QString &address, qint64 lastFailed, qint64 nextCheck,
                                qint64 now, bool mayQueue)
{
    // While a held place's holder is late, the others ask again after this.
    constexpr qint64 RecheckMs = 1000;
    const auto found = Turns.find(nameKey);
    if (found != Turns.end()) {
        found->LastUse = now;
        DropMissedTurns(*found, nextCheck, now);
    }
    const QList<TTurn> none;
    const QList<TTurn> &places = found != Turns.end() ? found->Places : none;
    const auto own =
        std::find_if(places.cbegin(), places.cend(), [&address](const TTurn &turn) { return turn.Address == address; });
    const bool holdsPlace = own != places.cend();
    // The first place's holder takes the check once the pace lets it, or anyone while nobody waits.
    if (own == places.cbegin()) {
        // With no places at all, own equals cbegin as well, so an empty queue admits anyone once
        // nextCheck has passed and otherwise falls through to the newcomer's path below.
        if (nextCheck <= now)
            return 0;
        if (holdsPlace)
            return nextCheck - now;
    } else if (holdsPlace) {
        // A later place's holder waits for its own time, but asks again no sooner than RecheckMs.
        return std::max(RecheckMs, std::max(own->At, nextCheck) - now);
    }
    // The newcomer's place: behind those whose last failure is older than his or as old.
    const auto before = [](qint64 failed, const TTurn &turn) { return failed < turn.LastFailed; };
    const bool full = places.size() >= Limits.MaxTurns;
    // Places are ordered by the age of the last failure, oldest first; placed means the newcomer's
    // failure is older than some holder's, so he would go before that one. mayQueue is false when
    // the attempt already waits for other reasons, and then it takes no place.
    const bool placed = std::upper_bound(places.cbegin(), places.cend(), lastFailed, before) != places.cend();
    // Without a place a newcomer is told when the first place's turn comes, and asks again then.
    if (!mayQueue || (full && !placed))
        return std::max(RecheckMs, std::max(places.isEmpty() ? nextCheck : places.first().At, nextCheck) - now);
    // A name's queue holds at most MaxTurns places, and the table at most MaxEntries in all.
    TTurns &turns = Entry(Turns, nameKey, now, std::max(1, Limits.MaxEntries / std::max(1, Limits.MaxTurns)));
    // With MaxEntries 10000 and MaxTurns 10, the Entry above keeps at most 1000 name queues.
    if (full)
        turns.Places.removeLast(); // its holder failed more lately than the newcomer
    const qsizetype at =
        std::upper_bound(turns.Places.cbegin(), turns.Places.cend(), lastFailed, before) - turns.Places.cbegin();
    // The newcomer's turn never comes before now or before the name's next check; the loop then
    // pushes the following places back so that each comes at least PaceMs after the one before,
    // leaving the first place's time as it is.
    turns.Places.insert(at, {address, std::max(now, nextCheck), lastFailed});
    // Each turn a pace after the one before.
    for (qsizetype place = std::max<qsizetype>(1, at); place < turns.Places.size(); ++place)
        turns.Places[place].At = std::max(turns.Places[place].At, turns.Places[place - 1].At + Limits.PaceMs);
    // At least 1 ms, since a wait of 0 would read as admission.
    return std::max<qint64>(1, turns.Places[at].At - now);
}

// Every attempt starts bound to this throttle but uncounted, so it reports nothing until admission
// sets Counted.
TLoginThrottle::TAttempt TLoginThrottle::NewAttempt(const QString &nameKey, const QString &address)
{
    TAttempt attempt;
    attempt.Throttle = this;
    attempt.Name = nameKey;
    attempt.Address = address;
    return attempt;
}

TLoginThrottle::TAttempt TLoginThrottle::Admit(const QString &nameKey, const QString &address, const QString &device)
{
    return AdmitName(nameKey, address, device, false);
}

TLoginThrottle::TAttempt TLoginThrottle::AdmitMadeUpName(const QString &nameKey, const QString &address)
{
    return AdmitName(nameKey, address, {}, true);
}

TLoginThrottle::TAttempt TLoginThrottle::AdmitName(const QString &nameKey, const QString &address,
                                                   const QString &device, bool madeUp)
{
    TAttempt attempt = NewAttempt(nameKey, address);
    attempt.MadeUpName = madeUp;
    std::lock_guard guard(Lock);
    // While the throttle is disabled, the attempt is neither counted nor made to wait.
    if (!Enabled)
        return attempt;
    TNameCounts &counts = CountsOf(madeUp);
    const qint64 now = Clock();
    const QString pairKey = PairKey(nameKey, address);
    // What is on record is read without making entries: an attempt told to wait leaves nothing.
    TCount pair = counts.Pairs.value(pairKey);
    ForgetIfQuiet(pair, now);
    bool deviceTrusted = false;
    if (!device.isEmpty()) {
        TCount mark = Devices.value(device);
        ForgetIfQuiet(mark, now);
        // A device below DeviceAllowance failures is trusted: it has no pair wait and no name or
        // address pacing.
        deviceTrusted = mark.Failures < Limits.DeviceAllowance;
    }
    const auto known = KnownPlaces.constFind(pairKey);
    // A pair that logged in within KnownForMs is trusted too, but unlike a trusted device it still
    // waits for its pair's own failures.
    const bool trusted = deviceTrusted || (known != KnownPlaces.cend() && now - *known <= Limits.KnownForMs);

    qint64 wait = deviceTrusted ? 0 : PairWait(pair, now);
    TCount name;
    TAddressCount from;
    bool namePaced = false;
    bool addressPaced = false;
    if (!trusted) {
        name = counts.Names.value(nameKey);
        ForgetIfQuiet(name, now);
        from = Addresses.value(address);
        // Once the address reaches AddressAllowance it is paced and waits until its next check.
        addressPaced = AddressFailures(from, now) >= Limits.AddressAllowance;
        if (addressPaced)
            wait = std::max(wait, from.NextCheck - now);
        // The name's paced check goes in turn; an attempt that waits for its own failures takes no place.
        namePaced = name.Failures + name.InFlight >= Limits.NameAllowance;
        // wait <= 0 lets the attempt queue for a turn only when nothing else holds it back.
        if (namePaced)
            wait = std::max(wait, TurnWait(nameKey, address, pair.Failures > 0 ? pair.LastFailure : 0, name.NextCheck,
                                           now, wait <= 0));
    }
    if (wait > 0) {
        // What makes it wait stays in use, so that a flood of others does not push it out.
        Touch(counts.Pairs, pairKey, now);
        if (!trusted) {
            Touch(counts.Names, nameKey, now);
            Touch(Addresses, address, now);
        }
        // Without a throttle the returned attempt reports no outcome; Wait gives the milliseconds
        // to wait.
        attempt.Throttle = nullptr;
        attempt.Wait = wait;
        return attempt;
    }
    TCount &storedPair = Entry(counts.Pairs, pairKey, now);
    // The copies read above, with their forgetting and leaking applied, are written back only now,
    // and InFlight counts the attempt until Finish.
    storedPair = pair;
    ++storedPair.InFlight;
    if (!trusted) {
        TCount &storedName = Entry(counts.Names, nameKey, now);
        storedName = name;
        // The paced check is this one's: the next waits its turn.
        if (namePaced) {
            storedName.NextCheck = now + Limits.PaceMs;
            const auto turns = Turns.find(nameKey);
            // Its own place at the front is used up by this check.
            if (turns != Turns.end() && !turns->Places.isEmpty() && turns->Places.first().Address == address)
                turns->Places.removeFirst();
        }
        ++storedName.InFlight;
    }
    if (addressPaced) {
        TAddressCount &storedFrom = Entry(Addresses, address, now);
        storedFrom = from;
        storedFrom.NextCheck = now + Limits.PaceMs;
    }
    // The device is kept only when it made the attempt trusted, so Finish counts device failures,
    // and clears them on success, only for such devices.
    attempt.Device = deviceTrusted ? device : QString();
    attempt.Trusted = trusted;
    attempt.Counted = true;
    return attempt;
}

// Paced only by the address's leaking count, with no name involved.
TLoginThrottle::TAttempt TLoginThrottle::AdmitIdLookUp(const QString &address)
{
    TAttempt attempt = NewAttempt({}, address);
    attempt.IdLookUp = true;
    std::lock_guard guard(Lock);
    if (!Enabled)
        return attempt;
    const qint64 now = Clock();
    TAddressCount from = Addresses.value(address);
    const bool paced = AddressFailures(from, now) >= Limits.AddressAllowance;
    if (paced && from.NextCheck > now) {
        Touch(Addresses, address, now);
        attempt.Throttle = nullptr;
        attempt.Wait = from.NextCheck - now;
        return attempt;
    }
    if (paced) {
        TAddressCount &stored = Entry(Addresses, address, now);
        stored = from;
        stored.NextCheck = now + Limits.PaceMs;
    }
    attempt.Counted = true;
    return attempt;
}

void TLoginThrottle::Finish(const TAttempt &attempt, int outcome)
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    // An id look-up changes only the address count, and only on failure.
    if (attempt.IdLookUp) {
        if (outcome == Failure) {
            TAddressCount &from = Entry(Addresses, attempt.Address, now);
            from.Failures = AddressFailures(from, now) + 1;
        }
        return;
    }
    TNameCounts &counts = CountsOf(attempt.MadeUpName);
    const QString pairKey = PairKey(attempt.Name, attempt.Address);
    TCount &pair = Entry(counts.Pairs, pairKey, now);
    // InFlight never drops below 0, since the entry may have been evicted and made anew in the
    // meantime; a trusted attempt never raised the name's InFlight, so it lowers only the pair's.
    pair.InFlight = std::max(0, pair.InFlight - 1);
    if (!attempt.Trusted) {
        TCount &name = Entry(counts.Names, attempt.Name, now);
        name.InFlight = std::max(0, name.InFlight - 1);
    }
    // Success and Failure change the counts; an abandoned attempt only gives back its InFlight
    // above.
    if (outcome == Success) {
        // The mistakes of the one who got in were his own: the address forgets them.
        const int forgiven = pair.Failures;
        pair.Failures = 0;
        if (forgiven > 0) {
            TAddressCount &from = Entry(Addresses, attempt.Address, now);
            // Example: an address at 4.2 whose pair had 3 failures drops to 1.2.
            from.Failures = std::max(0.0, AddressFailures(from, now) - forgiven);
        }
        if (!attempt.Device.isEmpty())
            Devices.remove(attempt.Device);
        if (KnownPlaces.size() >= Limits.MaxKnownPlaces && !KnownPlaces.contains(pairKey))
            KnownPlaces.erase(std::min_element(KnownPlaces.begin(), KnownPlaces.end()));
        KnownPlaces.insert(pairKey, now);
    } else if (outcome == Failure) {
        ++pair.Failures;
        pair.LastFailure = now;
        if (!attempt.Device.isEmpty()) {
            TCount &mark = Entry(Devices, attempt.Device, now);
            ++mark.Failures;
            mark.LastFailure = now;
        }
        if (!attempt.Trusted) {
            TCount &name = Entry(counts.Names, attempt.Name, now);
            ++name.Failures;
            name.LastFailure = now;
            // Failures under a made-up name do not count against the address.
            if (!attempt.MadeUpName) {
                TAddressCount &from = Entry(Addresses, attempt.Address, now);
                from.Failures = AddressFailures(from, now) + 1;
            }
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
    // An entry is idle when its failures are forgotten, nothing is in flight and no pacing is
    // pending; idle entries are removed.
    const auto idle = [this, now](TCount &count) {
        ForgetIfQuiet(count, now);
        return count.Failures == 0 && count.InFlight == 0 && count.NextCheck <= now;
    };
    for (TNameCounts *counts : {&Accounts, &MadeUp}) {
        counts->Pairs.removeIf([&idle](auto entry) { return idle(entry.value()); });
        counts->Names.removeIf([&idle](auto entry) { return idle(entry.value()); });
    }
    Devices.removeIf([&idle](auto entry) { return idle(entry.value()); });
    // An address goes when its count has leaked to 0 and its next check has passed.
    const auto quiet = [this, now](auto entry) {
        return AddressFailures(entry.value(), now) == 0 && entry.value().NextCheck <= now;
    };
    Addresses.removeIf(quiet);
    // Missed places are dropped using the name's next check, taken from the account names or else
    // from the made-up names; empty queues go.
    Turns.removeIf([this, now](auto entry) {
        const auto name = Accounts.Names.constFind(entry.key());
        DropMissedTurns(entry.value(),
                        (name != Accounts.Names.cend() ? *name : MadeUp.Names.value(entry.key())).NextCheck, now);
        return entry.value().Places.isEmpty();
    });
    KnownPlaces.removeIf([this, now](const auto &entry) { return now - entry.value() > Limits.KnownForMs; });
}

qsizetype TLoginThrottle::EntryCount() const
{
    std::lock_guard guard(Lock);
    qsizetype places = 0;
    // Each turn place counts as one entry, not each queue.
    for (const TTurns &turns : Turns)
        places += turns.Places.size();
    return Accounts.Pairs.size() + Accounts.Names.size() + MadeUp.Pairs.size() + MadeUp.Names.size() +
           Addresses.size() + Devices.size() + KnownPlaces.size() + places;
}

QByteArray TLoginThrottle::KnownPlacesText(qint64 wallNowMs) const
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    QByteArray text;
    // Each line is "<wall-clock ms> <percent-encoded key>": a steady-clock time is turned into
    // wall-clock time through its age, so a time stored at 20000 with now at 50000 is written as
    // wallNowMs - 30000; percent-encoding keeps the key's newline and blanks out of the line
    // format.
    for (auto place = KnownPlaces.cbegin(); place != KnownPlaces.cend(); ++place)
        text += QByteArray::number(wallNowMs - (now - place.value())) + ' ' + place.key().toUtf8().toPercentEncoding() +
                '\n';
    return text;
}

void TLoginThrottle::RestoreKnownPlaces(const QByteArray &text, qint64 wallNowMs)
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        bool isNumber = false;
        const qint64 loggedIn = line.left(blank).toLongLong(&isNumber);
        const qint64 age = wallNowMs - loggedIn;
        // Times in the future, places older than KnownForMs and places beyond MaxKnownPlaces are
        // skipped; a trailing empty line has no blank and is skipped too.
        if (blank < 0 || !isNumber || age < 0 || age > Limits.KnownForMs || KnownPlaces.size() >= Limits.MaxKnownPlaces)
            continue;
        const QString pairKey = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(blank + 1)));
        // The place is stored back on the steady clock as now - age.
        if (pairKey.count(QLatin1Char('\n')) == 1)
            KnownPlaces.insert(pairKey, now - age);
    }
}

bool TLoginThrottle::UseKnownPlacesFile(const QString &path, QString *error)
{
    // The path is kept even when the file does not exist yet, so SaveKnownPlaces creates it later;
    // error must point to a string for the case where opening fails.
    KnownPlacesFile = path;
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // The text as read is kept, so an unchanged table is not written again.
    SavedKnownPlaces = file.readAll();
    RestoreKnownPlaces(SavedKnownPlaces, QDateTime::currentMSecsSinceEpoch());
    return true;
}

bool TLoginThrottle::SaveKnownPlaces(QString *error)
{
    if (KnownPlacesFile.isEmpty())
        return true;
    const QByteArray text = KnownPlacesText(QDateTime::currentMSecsSinceEpoch());
    // While both clocks advance together, each place's written time stays the same, so an
    // unchanged table gives the same text and no write.
    if (text == SavedKnownPlaces)
        return true;
    QSaveFile file(KnownPlacesFile);
    // A failure at any step returns the file's error and leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    SavedKnownPlaces = text;
    return true;
}
