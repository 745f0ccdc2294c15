#pragma once
// What the web program's threads share: the database settings of the last start message, the
// work-time table, the sessions and whether the site is serving.

#include "DeviceMark.h"
#include "LoginLog.h"
#include "LoginThrottle.h"
#include "PageText.h"
#include "Result.h"
#include "RwDatabaseClass.h"
#include "Sessions.h"
#include "StaffListCache.h"
#include "SteadyClock.h"
#include "WorkTimeTable.h"

#include <atomic>
#include <memory>
#include <mutex>

struct TWebStartSettings;

class TConnectionPool;
class TWebState;

// A database object lent to one piece of work (a request, a month's statistics file, a reload of the
// work-time table) for as long as the loan lives, made from the current settings. On the embedded
// database each thread keeps its connection between the loans it takes, so that a request neither
// opens nor closes one of its own; a second loan at once on one thread, and every loan after the
// settings changed, is a new connection. PostgreSQL connections, which the server counts, come from
// a bounded pool shared by all threads and are checked before each lending. A kept or pooled
// connection that met a database error is closed when it is given back. Every connection opened for
// a loan is checked first for the schema version of the database it reached: one of another schema,
// which would be misread, is closed at once and the loan refused with the reason.
//
// A loan can be neither copied nor moved nor ended early, and a statement (TDbQuery) can be neither
// copied nor moved: every statement made on a loan's object lives in a narrower scope and has ended,
// its kept statement handed back finished, before the loan gives the connection back, whichever way
// the work ends. Only then may another thread take the connection.
class TDatabaseLoan {
public:
    // heldSyncs (a page's): on the embedded database, the commits made on the loan do not wait for
    // the disk; their sync goes to heldSyncs, which the page's answer carries (RwDatabaseClass.h).
    explicit TDatabaseLoan(const TWebState &state, TSyncTicket *heldSyncs = nullptr);
    ~TDatabaseLoan();
    TDatabaseLoan(const TDatabaseLoan &) = delete;
    TDatabaseLoan &operator=(const TDatabaseLoan &) = delete;

    // False when the settings are incomplete, the database cannot be opened, is of another schema or
    // (PostgreSQL) no pooled connection came free in time.
    explicit operator bool() const { return Database != nullptr; }
    TRWDatabaseClass &operator*() const { return *Database; }
    // Why a database that was opened was refused (its schema version); empty otherwise.
    const QString &Refusal() const { return RefusalText; }

private:
    // SQLite: a new connection of the thread's, checked; nullptr when it could not be opened or was refused.
    std::unique_ptr<TRWDatabaseClass> Connected(const TWebState &state, const TDatabaseSettings &settings);

    TConnectionPool *Pool = nullptr; // PostgreSQL: where the object goes back
    TRWDatabaseClass *Database = nullptr;
    std::unique_ptr<TRWDatabaseClass> Own; // SQLite: a second loan on the thread, closed at its end
    QString RefusalText;
};

class TWebState {
public:
    // PostgreSQL backends that the program keeps open at most.
    static constexpr int DefaultMaxBackends = 16;
    // How long the PostgreSQL server may take to answer a statement or the check of a pooled
    // connection before the page gets the database error (TRWDatabaseClass::SetAnswerTimeout).
    static constexpr int DefaultAnswerTimeoutMs = 10000;

    explicit TWebState(int maxBackends = DefaultMaxBackends, int answerTimeoutMs = DefaultAnswerTimeoutMs);
    ~TWebState();

    // True from a successful start until the next control message; long page loops stop when it
    // turns false.
    std::atomic<bool> WebActive{false};
    TSessionList Sessions;
    TLoginThrottle LoginThrottle{[this] { return WaitClock->NowMs(); }};
    TDeviceMarks DeviceMarks;
    TLoginLog LoginLog;
    TTemplateCache Templates;
    TStaffListCache StaffList;

    void SetStartSettings(const TWebStartSettings &settings);
    TDatabaseSettings DatabaseSettings() const;

    TWorkTimeTable WorkTimeTable() const;
    void SetWorkTimeTable(const TWorkTimeTable &table);

    // The folder of the templates and static files: WWW in KRV_HOME when it is there, else beside
    // the program. Found again at every start message.
    QString WwwFolder() const;
    void FindWwwFolder();

    // PostgreSQL: the longest that a loan waited for its connection (a free one, its check or a new
    // one) since the last call; 0 then.
    qint64 TakeLongestConnectionWaitMs();

    // The clock of the login's waits; tests give one they move, before the site serves.
    void UseWaitClock(TWaitClock &clock) { WaitClock = &clock; }

private:
    friend class TDatabaseLoan;
    // The check of every connection opened, also again after a break: the database's schema version
    // is this build's. A refusal is logged once for each reason in a row, not for every request that
    // meets it.
    TResult<void> CheckNewConnection(TRWDatabaseClass &database) const;

    TWaitClock *WaitClock = &TWaitClock::Steady();
    mutable std::mutex Lock;
    mutable QString LoggedRefusal;
    TDatabaseSettings Database;
    TWorkTimeTable Table{};
    QString Www;
    std::unique_ptr<TConnectionPool> Pool;
};
