/*
 * Keeps the live sessions in a hash by upper-case id, with two indexes (ids by last use, and each
 * employee's ids) and a record of recently ended ids. Every public method takes Lock, and every
 * change goes through Insert, Erase or Use, which keep the hash and both indexes in step. Erase
 * also records the id it drops, for Ended. Add evicts to stay within the bounds before it inserts.
 */
#include "Sessions.h"
#include "WebRequest.h"

#include <QRandomGenerator>

const QString TSessionList::IdAlphabet = QStringLiteral("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");

TSessionList::TSessionList(TClock clock) : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {}

// Ids are stored in upper case, so " abcd1234 " finds ABCD1234; a sid of blanks only gives empty
// text.
QString TSessionList::Key(const QString &sid) { return TrimBlanks(sid).toUpper(); }

QString TSessionList::NewSID() const
{
    QRandomGenerator *random = QRandomGenerator::system();
    // Runs under the Lock that Add holds; a draw that hits a live id is dropped and drawn again.
    for (;;) {
        QString sid;
        for (int i = 0; i < IdLength; ++i)
            sid += IdAlphabet.at(int(random->bounded(quint32(IdAlphabet.size()))));
        if (!Sessions.contains(sid))
            return sid;
    }
}

QString TSessionList::Add(TUserSession session)
{
    std::lock_guard guard(Lock);
    // The employee's own bound is applied first; when it evicts, the list has one fewer, and the
    // global bound may then not need to evict.
    if (ByEmployee.value(session.StaffNum).size() >= MaxPerEmployee)
        Erase(LeastRecentOf(session.StaffNum));
    if (Sessions.size() >= MaxSessions)
        Erase(Sessions.find(ByLastUse.begin()->second));
    session.SID = NewSID();
    session.LastTick = Clock();
    Insert(session);
    return session.SID;
}

void TSessionList::Insert(const TUserSession &session)
{
    Sessions.insert(session.SID, session);
    ByLastUse.emplace(session.LastTick, session.SID);
    ByEmployee[session.StaffNum].insert(session.SID);
}

std::optional<quint64> TSessionList::Packed(const QString &key)
{
    // Each character is a base-36 digit by its place in IdAlphabet: "11111111" packs to 0 and
    // "11111112" to 1, and 36 to the 8th fits in 64 bits.
    if (key.size() != IdLength)
        return std::nullopt;
    quint64 packed = 0;
    for (const QChar c : key) {
        const qsizetype digit = IdAlphabet.indexOf(c);
        if (digit < 0)
            return std::nullopt;
        packed = packed * quint64(IdAlphabet.size()) + quint64(digit);
    }
    return packed;
}

void TSessionList::Erase(TSessions::iterator session)
{
    const qint64 now = Clock();
    // Drops the oldest records that are past EndedForMs or at the MaxEndedIds bound; the deque is
    // in time order, so the loop stops at the first one still wanted.
    while (!EndedOrder.empty() &&
           (qsizetype(EndedOrder.size()) >= MaxEndedIds || now - EndedOrder.front().first > EndedForMs)) {
        const auto [ended, id] = EndedOrder.front();
        // An ended id can be given again and end again; the map then holds the later time, and
        // this older deque entry must leave it.
        if (const auto kept = EndedIds.find(id); kept != EndedIds.end() && kept->second == ended)
            EndedIds.erase(kept);
        EndedOrder.pop_front();
    }
    if (const std::optional<quint64> packed = Packed(session.key())) {
        EndedIds.insert_or_assign(*packed, now);
        EndedOrder.emplace_back(now, *packed);
    }
    ByLastUse.erase({session->LastTick, session.key()});
    const auto his = ByEmployee.find(session->StaffNum);
    // Insert put every live id under its employee, so this find succeeds; an employee left with no
    // sessions leaves the index.
    his->remove(session.key());
    if (his->isEmpty())
        ByEmployee.erase(his);
    Sessions.erase(session);
}

void TSessionList::Use(TUserSession &session)
{
    ByLastUse.erase({session.LastTick, session.SID});
    session.LastTick = Clock();
    ByLastUse.emplace(session.LastTick, session.SID);
}

TSessionList::TSessions::iterator TSessionList::LeastRecentOf(int staffNum)
{
    auto oldest = Sessions.end();
    for (const QString &key : ByEmployee.value(staffNum)) {
        const auto held = Sessions.find(key);
        if (oldest == Sessions.end() || held->LastTick < oldest->LastTick)
            oldest = held;
    }
    return oldest;
}

std::optional<TUserSession> TSessionList::Find(const QString &sid) const
{
    const QString key = Key(sid);
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard guard(Lock);
    const auto found = Sessions.constFind(key);
    if (found == Sessions.constEnd())
        return std::nullopt;
    return *found;
}

void TSessionList::Touch(const QString &sid)
{
    std::lock_guard guard(Lock);
    const auto found = Sessions.find(Key(sid));
    if (found != Sessions.end())
        Use(*found);
}

void TSessionList::SetViewMonth(const QString &sid, int year, int month)
{
    std::lock_guard guard(Lock);
    const auto found = Sessions.find(Key(sid));
    if (found != Sessions.end()) {
        found->ViewYear = year;
        found->ViewMonth = month;
    }
}

bool TSessionList::Remove(const QString &sid)
{
    const QString key = Key(sid);
    std::lock_guard guard(Lock);
    const auto found = key.isEmpty() ? Sessions.end() : Sessions.find(key);
    if (found == Sessions.end())
        return false;
    Erase(found);
    return true;
}

int TSessionList::PasswordChanged(int staffNum, const QString &keptSid, const QString &passwordDigest)
{
    const QString kept = Key(keptSid);
    std::lock_guard guard(Lock);
    const auto keptSession = Sessions.find(kept);
    if (keptSession != Sessions.end())
        keptSession->PasswordDigest = passwordDigest;
    int ended = 0;
    // ByEmployee.value returns a copy of the set, so Erase changing the index does not disturb
    // this loop.
    for (const QString &key : ByEmployee.value(staffNum))
        if (key != kept) {
            Erase(Sessions.find(key));
            ++ended;
        }
    return ended;
}

int TSessionList::ExpireIdle()
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    int expired = 0;
    // ByLastUse is least recent first, so the loop stops at the first session within the limit;
    // one idle exactly IdleLimitMs stays.
    for (; !ByLastUse.empty() && now - ByLastUse.begin()->first > IdleLimitMs; ++expired)
        Erase(Sessions.find(ByLastUse.begin()->second));
    return expired;
}

bool TSessionList::Ended(const QString &sid) const
{
    // Text that cannot be an id is answered without the lock; a record older than EndedForMs no
    // longer counts, even before pruning.
    const std::optional<quint64> packed = Packed(Key(sid));
    if (!packed)
        return false;
    std::lock_guard guard(Lock);
    const auto ended = EndedIds.find(*packed);
    return ended != EndedIds.end() && Clock() - ended->second <= EndedForMs;
}

int TSessionList::Count() const
{
    std::lock_guard guard(Lock);
    return int(Sessions.size());
}
