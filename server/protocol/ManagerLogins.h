#pragma once
// The management port's logins. A Login is admitted by the throttle (TLoginThrottle, keyed on the name
// and the address together), or held for its turn behind the logins of its name and address held
// before it, or its connection closed when the turn would come after the client has given up; an
// admitted login's account is checked on the port's database thread, and the login answered with the
// database settings. Refused logins are reported to the system log in bursts per address
// (TRefusalBursts); the places where administrators logged in outlive a restart in a file. Runs on
// the main thread, on the port's wait clock.

#include "AdminData.h"
#include "LoginThrottle.h"
#include "ManagerProtocol.h"
#include "RefusalBursts.h"
#include "RwDatabaseClass.h"
#include "SteadyClock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class TConnectionWarnings;
class TDatabaseThread;
class TManagerClient;
class TSysLogWriter;

// The database settings a logged-in client gets: the embedded database by its full path; a PostgreSQL
// server named by a loopback address (or none) is, for a client on another machine, this server's own
// address as that client reached it.
TDatabaseSettings DatabaseSettingsForClient(TDatabaseSettings settings, const QString &clientAddress,
                                            const QString &serverAddress);

class TManagerLogins : public QObject {
    Q_OBJECT
public:
    // database: the main thread's, for whether the server has one; databaseWork: the port's thread
    // that checks the accounts; connections: the object whose direct children are the port's client
    // connections; handedOut: the database settings that an accepted login hands out.
    TManagerLogins(TRWDatabaseClass &database, TDatabaseThread &databaseWork, TSysLogWriter &sysLog,
                   TConnectionWarnings &warnings, const QObject &connections,
                   std::function<TDatabaseSettings()> handedOut, QObject *parent = nullptr);
    // Saves the known places.
    ~TManagerLogins() override;

    // The installation's initial administrator password: an accepted Login says whether the account
    // still has it.
    QString InitialAdminPassword;
    // A login that would have to wait longer than this for its check (the client gives up after 30 s)
    // is not held: its connection is closed.
    int MaxLoginHoldMs = 25000;
    // Logins held at once, at most: beyond them the one due latest is not held, its connection closed.
    int MaxHeldLogins = 32;
    // A connection is closed after this many refused logins.
    int RefusalsBeforeClose = 3;
    // The waits of logins after failures, per administrator name and address, on the wait clock.
    TLoginThrottle Throttle{[this] { return WaitClock->NowMs(); }};
    // The refusals that the system log reports, and the quiet time that ends a burst of them, on the
    // wait clock.
    TRefusalBursts RefusalBursts{[this] { return WaitClock->NowMs(); }};

    // The clock that logins wait and are held on (tests give their own); set before the port opens.
    void UseWaitClock(TWaitClock &clock) { WaitClock = &clock; }

    // Keeps the places where administrators logged in lately in the file at path (readable by its
    // owner only), so that they outlive a restart: read now, written every minute when they changed
    // and at the end. A file that cannot be read or written is reported in the log.
    void KeepKnownPlacesIn(const QString &path);

    // A Login message of client. heldSince: the wait clock when the login was first held, or -1.
    void HandleLogin(TManagerClient &client, const QStringList &fields, bool wellFormed, qint64 heldSince = -1);
    // Bursts of refused logins that have ended go to the system log; with everything (the port
    // closes), all of them.
    void ReportRefusalBursts(bool everything);

signals:
    // An administrator logged in.
    void LoggedIn(int managerNum, const QDateTime &time);

private:
    // The throttle's decision on a login, which waits its turn behind the logins of its name and
    // address held before it.
    TLoginThrottle::TAttempt AdmitLogin(TManagerClient &client, const QString &loginName, const QString &turnKey);
    // Holds a login for waitMs in its turn (or closes its connection when the wait would pass the
    // client's patience), then retries it.
    void HoldForTurn(TManagerClient &client, const QString &turnKey, qint64 waitMs, qint64 heldSince,
                     const std::function<void(qint64 heldSince)> &retry);
    void LeaveTurns(TManagerClient &client, const QString &turnKey);
    // Holds a login's connection for delayMs, then runs then and goes on reading.
    void HoldLogin(TManagerClient &client, qint64 delayMs, const std::function<void()> &then);
    // The password check of an admitted login, and its answer.
    void CheckLogin(TManagerClient &client, const TLoginRequest &request, bool wellFormed,
                    TLoginThrottle::TAttempt &attempt);
    // What the database said about a login's account.
    struct TLoginLookup {
        bool Failed = false;
        std::optional<TAdminAccount> Account;
        QDateTime Time;           // the login's time, stored as the account's login date when accepted
        QString DateStoreFailure; // why that date was not stored
    };
    void AnswerLogin(TManagerClient &client, const TLoginRequest &request, TLoginThrottle::TAttempt &attempt,
                     const TLoginLookup &lookup);
    // Looks for ended bursts every half quiet time while there are bursts.
    void ArmBurstReport();
    void SaveKnownPlaces();

    TRWDatabaseClass &Database;
    TDatabaseThread &DatabaseWork;
    TSysLogWriter &SysLog;
    TConnectionWarnings &Warnings;
    const QObject &Connections;
    const std::function<TDatabaseSettings()> HandedOutSettings;
    TWaitClock *WaitClock = &TWaitClock::Steady();
    bool BurstReportArmed = false;
    QTimer KnownPlacesTimer;
    // The logins held per name and address, in their turns' order (see HoldForTurn).
    QHash<QString, QList<QPointer<TManagerClient>>> HeldLogins;
    // How often a login held behind others looks whether its turn has come.
    static constexpr int TurnPollMs = 100;
};
