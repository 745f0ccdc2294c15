#pragma once
// The one way every program reaches the KRVData database: the connection to it (connect, look up,
// create, drop, back up, reopen a broken one) and its transactions. Two engines stand behind it:
// SQLite (the embedded default, one file) and PostgreSQL. All SQL that differs between the engines
// lives in the database layer: here, in TDbQuery (DbQuery.h, the statements) and in TBulkInsert
// (BulkInsert.h, the loading of many rows).

#include "AnswerWatch.h"
#include "KeptStatements.h"
#include "Result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

enum class TDatabaseEngine { Sqlite, PostgreSql };

// "sqlite" or "postgresql"; an empty or unknown name reads as sqlite.
QString EngineName(TDatabaseEngine engine);
TDatabaseEngine EngineFromName(const QString &name);

struct TDatabaseSettings {
    TDatabaseEngine Engine = TDatabaseEngine::Sqlite;
    QString Address; // PostgreSQL: host; SQLite: the database file (empty: <database>.db in AppHome())
    int Port = 0;
    QString User;
    QString Password;
    QString Name = QStringLiteral("KRVData"); // the database on the server; SQLite: <Name>.db when Address is empty

    // What a program needs before it tries to connect: SQLite needs nothing (the path alone, empty
    // meaning the default file); PostgreSQL an address, a user, a password and a port above 0.
    bool IsComplete() const;
    static int DefaultPort(TDatabaseEngine engine) { return engine == TDatabaseEngine::PostgreSql ? 5432 : 0; }
    bool operator==(const TDatabaseSettings &) const = default;
};

enum class TDatabaseCheck { Exists, Missing, Unreachable };

class TBulkInsert;
class TColumn;
class TSyncTicket;
// The columns of DatabaseSchema.h, declared here without its tables' names.
using TColumnList = QList<TColumn>;

class TRWDatabaseClass {
public:
    // What the owner requires of every connection the object opens: the first and each one opened
    // again after a break (the database may have been replaced meanwhile). A connection it refuses
    // is closed, and the opening fails with the check's reason.
    using TConnectionCheck = std::function<TResult<void>(TRWDatabaseClass &database)>;
    explicit TRWDatabaseClass(TConnectionCheck check = {});
    ~TRWDatabaseClass();
    TRWDatabaseClass(const TRWDatabaseClass &) = delete;
    TRWDatabaseClass &operator=(const TRWDatabaseClass &) = delete;

    // Opens the database and tests it with "select Count(*) from Manager": only a KRVData database
    // (or one with a Manager table) connects; then the connection check. On failure nothing of the
    // object changes.
    [[nodiscard]] bool Connect(const TDatabaseSettings &settings);
    // True when the last opening failed because the connection check refused the connection; its
    // reason is LastError().
    bool RefusedByCheck() const { return Refused; }
    // True once Connect or CreateDatabase succeeded: the object then holds its connection, which it
    // reopens when it breaks, until it is destroyed.
    bool Connected() const { return !ConnectionName.isEmpty(); }
    // True when the database exists; reason (when given) tells a missing database from a server
    // or file that could not be reached.
    [[nodiscard]] bool DatabaseExists(const TDatabaseSettings &settings, TDatabaseCheck *reason = nullptr);
    // Creates the database with its 13 tables in one transaction; a failure leaves nothing behind.
    [[nodiscard]] bool CreateDatabase(const TDatabaseSettings &settings);
    // Removes a database: the SQLite file with its journals, or the PostgreSQL database (connections to
    // it must be closed); false with the reason as the error.
    [[nodiscard]] bool DropDatabase(const TDatabaseSettings &settings);
    // Writes a consistent copy of the connected database to fileName (SQLite: a database file;
    // PostgreSQL: a custom-format dump).
    [[nodiscard]] bool BackupDatabase(const QString &fileName);
    // Runs a trivial statement: true when the connection works, reopened first when it broke.
    [[nodiscard]] bool CheckConnection();

    // PostgreSQL: the longest the server may take to answer, for the connections this object opens
    // from then on (0, the default: no limit). The server ends a statement that runs longer itself;
    // a server that does not answer at all in that time (stopped, hung, cut off) has the connection
    // shut, so that the waiting statement fails at once; the next statement or transaction opens it
    // again (bounded by the connect time-out).
    void SetAnswerTimeout(int ms) { AnswerTimeoutMs = ms; }
    int AnswerTimeout() const { return AnswerTimeoutMs; }
    // True when the connection was shut because the server did not answer in time.
    bool AnswerTimedOut() const { return Watched && Watched->Expired(); }

    // How long a statement on the embedded engine waits for another writer's lock (10 s unless set);
    // kept for every connection this object opens, also when it reopens a broken one, and applied at
    // once to an open one.
    void SetSqliteBusyTimeout(int ms);
    // The wait of a program whose window or terminals must not stall behind another writer: a busy
    // file fails soon, with its reason, and the user may try again.
    static constexpr int ShortSqliteBusyTimeoutMs = 250;
    // Embedded engine, set before Connect: commits of this object wait for the disk in groups shared
    // with the process's other connections to the file (WalGroupSync.h), not each for a disk sync of
    // its own while it holds the file's one write lock. Commit() and a statement that changed rows
    // outside a transaction still return only once the change is on the disk.
    void SetSqliteGroupSync(bool on) { SqliteGroupSync = on; }
    // With group sync, while held is given: a commit, and a statement that changed rows outside a
    // transaction, returns without waiting for the disk, its sync added to held instead; whoever gave
    // held reports nothing done before it says so. nullptr: they wait again.
    void HoldSqliteSyncsIn(TSyncTicket *held) { HeldSyncs = held; }

    [[nodiscard]] bool Transaction();
    [[nodiscard]] bool Commit();
    [[nodiscard]] bool Rollback();

    // Adds a row to the table of columns (all of one table) and returns its Num, taken from the insert
    // itself; the values are bound.
    [[nodiscard]] std::optional<int> InsertRow(const TColumnList &columns, const QVariantList &values);
    // Inside a transaction: keeps every other writer off table until the transaction ends, so that
    // what the transaction reads of it stays true until it writes. PostgreSQL locks the table; SQLite
    // takes the database's one write lock.
    [[nodiscard]] bool LockTable(const QString &table);
    // Empties a table and restarts its numbering.
    [[nodiscard]] bool EmptyTable(const QString &table);
    // Whether the connected database has an index of that name; nullopt when the catalogue could
    // not be read.
    std::optional<bool> HasIndex(const QString &name);
    // The columns of a table of the connected database (PostgreSQL gives them in lower case); nullopt
    // when the catalogue could not be read.
    [[nodiscard]] std::optional<QStringList> ColumnNames(const QString &table);

    // The text of the last database error, for the caller's message.
    QString LastError() const { return LastErrorText; }
    // The parameters of the last successful Connect or CreateDatabase.
    TDatabaseSettings Settings() const { return ConnectedSettings; }
    QSqlDatabase Connection() const;
    TDatabaseEngine Engine() const { return ConnectedSettings.Engine; }

    // The SQLite file that the settings stand for.
    static QString SqliteFilePath(const TDatabaseSettings &settings);
    // Where the settings lead, for a message: the file, or host:port/database.
    static QString LocationText(const TDatabaseSettings &settings);

private:
    friend class TDbQuery;
    friend class TBulkInsert;
    friend class TBulkRead;
    // While one lives, a request of the connection waits for its answer, and the answer watch looks at it;
    // between statements the connection rests (AnswerWatch.h). They nest: a failed statement's reopening
    // waits within its statement.
    class TAwaitingAnswer {
    public:
        explicit TAwaitingAnswer(TRWDatabaseClass &database) : Database(database), Outer(database.AwaitingAnswer)
        {
            Database.AwaitingAnswer = true;
            Database.ShowWatchWhetherAwaiting();
        }
        ~TAwaitingAnswer()
        {
            Database.AwaitingAnswer = Outer;
            Database.ShowWatchWhetherAwaiting();
        }
        TAwaitingAnswer(const TAwaitingAnswer &) = delete;
        TAwaitingAnswer &operator=(const TAwaitingAnswer &) = delete;

    private:
        TRWDatabaseClass &Database;
        const bool Outer;
    };
    void ShowWatchWhetherAwaiting()
    {
        if (Watched)
            Watched->SetInUse(AwaitingAnswer);
    }
    // Opens a connection. One to be adopted (watch given) is watched for its answers from its first
    // statement on (SetAnswerTimeout).
    QSqlDatabase OpenConnection(const TDatabaseSettings &settings, const QString &database, const QString &name,
                                std::unique_ptr<TAnswerWatch::TTicket> *watch = nullptr);
    // What every new connection needs before the first statement; a watched one also gets the
    // server's own statement time-out.
    void StartSession(const QSqlDatabase &db, TDatabaseEngine engine, bool watched);
    std::unique_ptr<TAnswerWatch::TTicket> WatchAnswers(const QSqlDatabase &db) const;
    void AdoptConnection(const QString &name, const TDatabaseSettings &settings,
                         std::unique_ptr<TAnswerWatch::TTicket> watch);
    // Reports a statement's failure: the database's text, or why the connection is gone.
    void StatementFailed(const QString &text);
    QString NoAnswerText() const;
    void SetError(const QString &text) { LastErrorText = text; }
    // Reopens a connection that broke; false (with the reason as the error) when it did not break,
    // when a transaction was open on it (its statements are lost: the caller must see the failure)
    // or when it cannot be opened again.
    bool RecoverConnection(const QSqlError &error);
    // Opens again a connection that was shut for want of an answer; true when there is none such.
    bool ReopenAfterNoAnswer();
    bool Reopen();
    // Runs the connection check on the open connection; a refused one is closed, its reason the error.
    bool PassesCheck();
    bool ConnectionBroken(const QSqlError &error) const;
    QString SqliteConnectOptions() const;
    // Group sync: waits until the rows that the connection changed since its last sync are on the
    // disk, or adds their sync to HeldSyncs; outside a transaction only. False with the reason when
    // the sync failed.
    bool SyncWrites();
    int SqliteTotalChanges() const;
    // Group sync: the engine's busy handler, which waits for this process's writers (WalGroupSync.h).
    static int WaitForWriteLock(void *database, int tries);

    const TConnectionCheck Check;
    bool Checking = false; // the check runs: a connection that breaks under it is not opened again
    bool Refused = false;
    TDatabaseSettings ConnectedSettings; // its Name empty until connected
    TKeptStatements Kept;
    int SqliteBusyTimeoutMs = 10000;
    int AnswerTimeoutMs = 0;
    // The adopted connection's socket under watch; unwatched before the socket closes.
    std::unique_ptr<TAnswerWatch::TTicket> Watched;
    bool AwaitingAnswer = false;     // a statement waits for its answer (TAwaitingAnswer)
    TBulkInsert *OpenCopy = nullptr; // the bulk insert whose COPY stream is open on the connection
    QString ConnectionName;          // empty until connected
    QString LastErrorText;
    bool InTransaction = false;
    bool SqliteGroupSync = false;
    TSyncTicket *HeldSyncs = nullptr;
    int SyncedChanges = 0;  // the connection's changed rows at its last sync
    qint64 BusySinceMs = 0; // when the current wait for the write lock began (steady clock)
};
