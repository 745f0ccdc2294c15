#include "Sessions.h"
#include "WebRequest.h"

#include <QRandomGenerator>

const QString TSessionList::IdAlphabet = QStringLiteral("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");

TSessionList::TSessionList(TClock clock) : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {}

QString TSessionList::Key(const QString &sid) { return TrimBlanks(sid).toUpper(); }

QString TSessionList::NewSID() const
{
    QRandomGenerator *random = QRandomGenerator::system();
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
    const int staffNum = session.StaffNum;
    qsizetype his = 0;
    for (const TUserSession &held : std::as_const(Sessions))
        his += held.StaffNum == staffNum;
    if (his >= MaxPerEmployee)
        DropLeastRecent([staffNum](const TUserSession &held) { return held.StaffNum == staffNum; });
    if (Sessions.size() >= MaxSessions)
        DropLeastRecent([](const TUserSession &) { return true; });
    session.SID = NewSID();
    session.LastTick = Clock();
    Sessions.insert(session.SID, session);
    return session.SID;
}

void TSessionList::DropLeastRecent(const std::function<bool(const TUserSession &)> &matches)
{
    auto oldest = Sessions.end();
    for (auto held = Sessions.begin(); held != Sessions.end(); ++held)
        if (matches(*held) && (oldest == Sessions.end() || held->LastTick < oldest->LastTick))
            oldest = held;
    if (oldest != Sessions.end())
        Sessions.erase(oldest);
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

std::optional<TUserSession> TSessionList::Check(const QString &sid)
{
    const QString key = Key(sid);
    if (key.isEmpty())
        return std::nullopt;
    std::lock_guard guard(Lock);
    const auto found = Sessions.find(key);
    if (found == Sessions.end())
        return std::nullopt;
    found->LastTick = Clock();
    return *found;
}

void TSessionList::Touch(const QString &sid)
{
    std::lock_guard guard(Lock);
    const auto found = Sessions.find(Key(sid));
    if (found != Sessions.end())
        found->LastTick = Clock();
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
    return !key.isEmpty() && Sessions.remove(key);
}

int TSessionList::PasswordChanged(int staffNum, const QString &keptSid, const QString &passwordDigest)
{
    const QString kept = Key(keptSid);
    std::lock_guard guard(Lock);
    const auto keptSession = Sessions.find(kept);
    if (keptSession != Sessions.end())
        keptSession->PasswordDigest = passwordDigest;
    return int(Sessions.removeIf(
        [&](const auto &entry) { return entry.value().StaffNum == staffNum && entry.key() != kept; }));
}

int TSessionList::ExpireIdle()
{
    std::lock_guard guard(Lock);
    const qint64 now = Clock();
    return int(Sessions.removeIf([now](const auto &entry) { return now - entry.value().LastTick > IdleLimitMs; }));
}

int TSessionList::Count() const
{
    std::lock_guard guard(Lock);
    return int(Sessions.size());
}
