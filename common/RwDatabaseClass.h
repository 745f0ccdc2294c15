#pragma once
// The one way every program reaches the KRVData database. Two engines stand behind it: SQLite (the
// embedded default, one file) and PostgreSQL. All SQL that differs between the engines lives here.

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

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

class TRWDatabaseClass;

// A date-time in the text form the embedded database stores, "YYYY-MM-DD HH:MM:SS.zzz" (the fraction
// may be shorter, longer or missing, "T" may stand for the blank) or the date alone: its day and, when
// the text has a time, the milliseconds since the day's midnight. nullopt for any other text. Far
// cheaper than QDateTime parsing, whose local-time conversion also serialises threads.
struct TStoredDateTime {
    QDate Day;
    std::optional<int> MsOfDay;
};
std::optional<TStoredDateTime> ParseStoredDateTime(QStringView text);
// The text that a date-time of day and msOfDay (0..86399999) is stored as, "YYYY-MM-DD HH:MM:SS.zzz":
// the form every date-time value is bound in. Far cheaper than formatting a QDateTime.
QString StoredDateTimeText(const QDate &day, int msOfDay);
// A date-time as its clock reading in milliseconds (the day's Julian number times a day's
// milliseconds, plus the milliseconds of the day): stored times compared without any local-time
// conversion, which costs a time-zone look-up per value.
inline qint64 ClockMs(const QDate &day, int msOfDay) { return day.toJulianDay() * 86400000 + msOfDay; }
inline qint64 ClockMs(const QDateTime &time) { return ClockMs(time.date(), time.time().msecsSinceStartOfDay()); }

// A statement run on a database object, with its result rows read by column position. NULL reads as
// empty text, 0, false or an invalid date-time. Values are always bound, never pasted into the SQL.
// A statement outside a transaction that fails because the connection broke (the database server
// restarted, an idle connection was cut) reopens the connection and runs once more.
class TDbQuery {
public:
    explicit TDbQuery(TRWDatabaseClass &database);
    ~TDbQuery();
    TDbQuery(TDbQuery &&other) noexcept;
    TDbQuery &operator=(TDbQuery &&other) noexcept;

    bool Exec(const QString &sql, const QVariantList &values = {});
    // For many executions of one statement: prepare once, then execute with each row of values.
    bool Prepare(const QString &sql);
    bool ExecPrepared(const QVariantList &values);

    bool Next();
    void Close();
    // True when the last Exec or Next met a database error.
    bool HasError() const;

    bool IsNull(int field) const;
    int Int(int field) const;
    qint64 Int64(int field) const;
    bool Bool(int field) const;
    QString Text(int field) const;
    QDateTime DateTime(int field) const;
    // The day of a date-time field. Reads the stored text's date directly: far cheaper than a
    // QDateTime, whose local-time conversion also serialises threads.
    QDate Date(int field) const;
    // ClockMs of a date-time field, read from the stored text directly; -1 when it holds none.
    qint64 ClockMs(int field) const;
    QVariant Value(int field) const;
    int NumRowsAffected() const;

private:
    void BindAll(const QVariantList &values);
    bool Attempt(const QString &sql, const QVariantList &values);
    bool AttemptPrepare();
    bool Failed();
    // Hands a statement taken from the connection's kept ones back, finished.
    void ReturnKept();

    TRWDatabaseClass *Database;
    QSqlQuery Query;
    QString PreparedSql;
    QString KeptSql;      // the text that Query was prepared for, when it is to be kept afterwards
    int KeptGeneration = 0; // the connection's KeptGeneration when Query was prepared
};

// Loads many rows into one table by each engine's fastest way, for large generated sets: on SQLite
// the values are bound straight to a prepared statement of many rows, without the Qt driver's work
// per value; PostgreSQL receives the rows as one COPY stream. A row is given value by value in the
// order of the columns and closed with EndRow. Finish before the transaction commits: on PostgreSQL
// no other statement can run while a stream is open. Bulk inserts into several tables may take turns.
class TBulkInsert {
public:
    TBulkInsert(TRWDatabaseClass &database, const QString &table, const QStringList &columns);
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert &) = delete;
    TBulkInsert &operator=(const TBulkInsert &) = delete;

    void Int(qint64 value);
    void Text(const QString &value);
    // Stored as StoredDateTimeText gives it, without making that text first.
    void DateTime(const QDate &day, int msOfDay);
    void Null();
    bool EndRow();
    // A whole row of values, converted as TDbQuery binds them (dates as text, booleans as 0 or 1).
    bool AddRow(const QVariantList &values);
    // Stores the rows still waiting and, on PostgreSQL, ends the stream. False with the database's
    // error on a failure.
    bool Finish();

private:
    struct TEngineState;
    // PostgreSQL: the tab before every value of a row but its first.
    void StartCopyField();
    bool Flush();
    // Ends the COPY stream when one is open.
    bool EndCopy();
    bool Fail(const QString &error);

    TRWDatabaseClass &Database;
    QString Table;
    QStringList Columns;
    struct TValue {
        qint64 Number = 0;
        int TextStart = -1; // -1: a number; -2: NULL
        int TextLength = 0;
    };
    // SQLite: the values of the waiting rows, texts in Texts; PostgreSQL: the waiting rows as COPY text.
    // Both are emptied keeping their memory.
    std::vector<TValue> Values;
    QByteArray Texts;
    int PendingRows = 0;
    std::unique_ptr<TEngineState> Engine;
};

enum class TDatabaseCheck { Exists, Missing, Unreachable };

class TRWDatabaseClass {
public:
    TRWDatabaseClass();
    ~TRWDatabaseClass();
    TRWDatabaseClass(const TRWDatabaseClass &) = delete;
    TRWDatabaseClass &operator=(const TRWDatabaseClass &) = delete;

    // The parameters of the last successful Connect or CreateDatabase; Connected is never cleared.
    bool Connected = false;
    TDatabaseEngine SqlEngine = TDatabaseEngine::Sqlite;
    QString SqlServer;
    int SqlPort = 0;
    QString SqlDatabase;
    QString SqlUser;
    QString SqlPassword;

    // The object's own query, for callers that run one statement at a time.
    TDbQuery Query;

    // How long a statement on the embedded engine waits for another writer's lock; kept for every
    // connection this object opens, also when it reopens a broken one.
    int SqliteBusyTimeoutMs = 10000;

    // Opens the database and tests it with "select Count(*) from Manager": only a KRVData database
    // (or one with a Manager table) connects. On failure nothing of the object changes.
    bool Connect(const TDatabaseSettings &settings);
    // True when the database exists; reason (when given) tells a missing database from a server
    // or file that could not be reached.
    bool DatabaseExists(const TDatabaseSettings &settings, TDatabaseCheck *reason = nullptr);
    // Creates the database with its 13 tables in one transaction; a failure leaves nothing behind.
    bool CreateDatabase(const TDatabaseSettings &settings);
    // Removes a database: the SQLite file with its journals, or the PostgreSQL database (connections to
    // it must be closed); false with the reason as the error.
    bool DropDatabase(const TDatabaseSettings &settings);
    // Writes a consistent copy of the connected database to fileName (SQLite: a database file;
    // PostgreSQL: a custom-format dump).
    bool BackupDatabase(const QString &fileName);

    bool Transaction();
    bool Commit();
    bool Rollback();

    // Adds a row and returns its Num, taken from the insert itself. Table and column names are the
    // program's own constants; the values are bound.
    std::optional<int> InsertRow(const QString &table, const QStringList &columns, const QVariantList &values);
    // Empties a table and restarts its numbering.
    bool EmptyTable(const QString &table);
    // Whether the connected database has an index of that name; nullopt when the catalogue could
    // not be read.
    std::optional<bool> HasIndex(const QString &name);

    // The text of the last database error, for the caller's message.
    QString LastError() const { return LastErrorText; }
    TDatabaseSettings Settings() const;
    QSqlDatabase Connection() const;
    TDatabaseEngine Engine() const { return SqlEngine; }

    // The SQLite file that the settings stand for.
    static QString SqliteFilePath(const TDatabaseSettings &settings);

private:
    friend class TDbQuery;
    friend class TBulkInsert;
    QSqlDatabase OpenConnection(const TDatabaseSettings &settings, const QString &database, const QString &name);
    void AdoptConnection(const QString &name, const TDatabaseSettings &settings);
    void SetError(const QString &text) { LastErrorText = text; }
    // Reopens a connection that broke; false (with the reason as the error) when it did not break,
    // when a transaction was open on it (its statements are lost: the caller must see the failure)
    // or when it cannot be opened again.
    bool RecoverConnection(const QSqlError &error);
    bool ConnectionBroken(const QSqlError &error) const;

    // Statements with values, kept prepared by their text for the next Exec of the same text:
    // preparing costs more than running most of them. A query takes one out while it uses it.
    static constexpr int MaxKeptStatements = 64;
    QHash<QString, QSqlQuery> KeptStatements;
    int KeptGeneration = 0; // counts the times the kept statements were dropped with their connection
    void ForgetKeptStatements();

    TBulkInsert *OpenCopy = nullptr; // the bulk insert whose COPY stream is open on the connection
    QString ConnectionName; // empty until connected
    QString LastErrorText;
    bool InTransaction = false;
};

// Doubles every single quote, for a text inside an SQL string literal. Values from outside the
// program are bound instead; this serves only SQL that the program writes itself.
QString QuoteSqlText(const QString &value);
