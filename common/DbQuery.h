#pragma once
// A statement run on a database object, with its result rows read by column position. NULL reads as
// empty text, 0, false or an invalid date-time. Values are always bound, never pasted into the SQL.
// A statement outside a transaction that fails because the connection broke (the database server
// restarted, an idle connection was cut) reopens the connection and runs once more.
//
// A statement lives where it was made, within its connection's life: it can be neither copied nor
// moved nor made on the heap, so it ends with the block that made it, before a connection lent for
// that block goes back (see TDatabaseLoan of the web program).

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <cstddef>

class TRWDatabaseClass;

class TDbQuery {
public:
    explicit TDbQuery(TRWDatabaseClass &database);
    ~TDbQuery();
    TDbQuery(const TDbQuery &) = delete;
    TDbQuery &operator=(const TDbQuery &) = delete;
    static void *operator new(std::size_t) = delete;
    static void *operator new[](std::size_t) = delete;

    [[nodiscard]] bool Exec(const QString &sql, const QVariantList &values = {});
    // For many executions of one statement: prepare once, then execute with each row of values.
    [[nodiscard]] bool Prepare(const QString &sql);
    [[nodiscard]] bool ExecPrepared(const QVariantList &values);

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
    QString KeptSql;        // the text that Query was prepared for, when it is to be kept afterwards
    int KeptGeneration = 0; // the kept statements' Generation() when Query was prepared
};
