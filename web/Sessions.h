#pragma once
// The logged-in employees of the web site. A session is found by its id, the query key sid, and ends
// by logout or after 20 minutes without a checked request. The list is bounded: an employee holds at
// most MaxPerEmployee sessions and the list MaxSessions, the least recently used going first. The ids
// of the sessions that ended lately are kept (at most MaxEndedIds, for EndedForMs), so that an id
// that ended can be told from one that was never given.

#include "SteadyClock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

struct TUserSession {
    QString SID;
    qint64 LastTick = 0; // the session list's clock at the last checked request
    int StaffNum = 0;
    QString LoginName;
    QString PasswordDigest; // as stored at the login: a session ends when the password changes
    QString UserName;
    int GroupID = 0;
    int Business = 0;    // the employee's position level
    int ApproveDays = 0; // the position's approval limit in days; 0 or less: no approval rights
    int ViewYear = 0;    // the month that the session's month pages show
    int ViewMonth = 0;
    QString Address; // the client address of the login
};

// The live sessions, safe for the request threads and the main thread. Pages get copies of a
// session; the fields a page changes are written back through the list.
class TSessionList {
public:
    // Milliseconds of a clock that never goes back; tests give their own.
    using TClock = std::function<qint64()>;

    static constexpr qint64 IdleLimitMs = 20 * 60 * 1000;
    static constexpr int IdLength = 8;
    static constexpr qsizetype MaxPerEmployee = 16;
    static constexpr qsizetype MaxSessions = 20000;
    static constexpr qsizetype MaxEndedIds = 100000;
    static constexpr qint64 EndedForMs = qint64(7) * 24 * 3600 * 1000;
    static const QString IdAlphabet; // 1-9, 0, A-Z

    explicit TSessionList(TClock clock = {});

    // Adds the session under a new id drawn from the system's cryptographic random source; returns
    // the id. The session's LastTick is set to now.
    QString Add(TUserSession session);
    // The session of sid (blanks around it and letter case do not matter), without refreshing it.
    std::optional<TUserSession> Find(const QString &sid) const;
    // Sets LastTick to now when the session still exists.
    void Touch(const QString &sid);
    // Stores the viewed month when the session still exists.
    void SetViewMonth(const QString &sid, int year, int month);
    bool Remove(const QString &sid);
    // The employee's password is now passwordDigest: every session of his but keptSid's ends, and
    // keptSid's goes on with the new password. Returns how many ended.
    int PasswordChanged(int staffNum, const QString &keptSid, const QString &passwordDigest);
    // Drops the sessions idle longer than IdleLimitMs; returns how many.
    int ExpireIdle();
    // True when sid (as Find takes it) belonged to a session that ended lately.
    bool Ended(const QString &sid) const;
    int Count() const;

private:
    using TSessions = QHash<QString, TUserSession>;

    static QString Key(const QString &sid);
    // An id of IdLength characters of IdAlphabet as a number; nothing for any other text.
    static std::optional<quint64> Packed(const QString &key);
    QString NewSID() const;
    // Every change of the list goes through these three, which keep the indexes below with it.
    void Insert(const TUserSession &session);
    void Erase(TSessions::iterator session);
    void Use(TUserSession &session);
    // The employee's least recently used session.
    TSessions::iterator LeastRecentOf(int staffNum);

    TClock Clock;
    mutable std::mutex Lock;
    TSessions Sessions; // by upper-case id
    // Indexes of Sessions, so that a login at the bounds, the idle time-out and a password change
    // touch the sessions they drop and not every other one: the ids by last use (the least recent
    // first), and each employee's ids.
    std::set<std::pair<qint64, QString>> ByLastUse;
    QHash<int, QSet<QString>> ByEmployee;
    // The ids of ended sessions, packed, with when each ended; and the same in that order.
    std::unordered_map<quint64, qint64> EndedIds;
    std::deque<std::pair<qint64, quint64>> EndedOrder;
};
