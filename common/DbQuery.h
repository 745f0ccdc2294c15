#pragma once
// A statement run on a database object, with its result rows read by column: a column of the schema
// by its constant (Staff::Num), the one value of a statement that selects one (OnlyValue), or where a
// select list of the data layer placed it (TJoinedSelect, TRecordSelection); never by a position
// written by hand. NULL reads as empty text, 0, false or an invalid date-time. Values are always
// bound, never pasted into the SQL.
// A statement outside a transaction that fails because the connection broke (the database server
// restarted, an idle connection was cut) reopens the connection and runs once more.
//
// A statement lives where it was made, within its connection's life: it can be neither copied nor
// moved nor made on the heap, so it ends with the block that made it, before a connection lent for
// that block goes back (see TDatabaseLoan of the web program). What C++ cannot refuse, a statement
// kept as a member, a static or inside a template (std::optional), scripts/check-statements names.

#include "DatabaseSchema.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>

class TRWDatabaseClass;
template <typename Record> class TRecordSelection;

// A column of a statement's result, as a read names it.
class TResultColumn {
public:
    // The schema's column, found among the result's columns by its name, which the statement must
    // select once: a result without it, or with it twice, ends the program at the read (a fault of
    // the statement's text, which its tests meet). Implicit, so that a read names just the column.
    constexpr TResultColumn(const TColumn &column) : Name(column.NameText()) {}
    // OnlyValue: the value of a statement that selects one (count(*), max(...)); a result of more
    // columns ends the program at the read.
    static constexpr TResultColumn Only() { return {nullptr, -1}; }

private:
    friend class TDbQuery;
    friend class TJoinedSelect;
    template <typename Record> friend class TRecordSelection;
    constexpr TResultColumn(const char *name, int position) : Name(name), Position(position) {}
    // The column at position, as a select list gave it.
    static constexpr TResultColumn At(int position) { return {nullptr, position}; }
    // The column that many columns after this place; a named column has no place.
    TResultColumn After(int columns) const
    {
        if (Name)
            qFatal("columns counted from the named column %s", Name);
        return At(Position + columns);
    }

    const char *Name = nullptr; // a column of the schema
    int Position = -1;          // without a name: its place, or -1 for the only value
};
inline constexpr TResultColumn OnlyValue = TResultColumn::Only();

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

    bool IsNull(const TResultColumn &column) const;
    int Int(const TResultColumn &column) const;
    qint64 Int64(const TResultColumn &column) const;
    bool Bool(const TResultColumn &column) const;
    QString Text(const TResultColumn &column) const;
    QDateTime DateTime(const TResultColumn &column) const;
    // The day of a date-time field. Reads the stored text's date directly: far cheaper than a
    // QDateTime, whose local-time conversion also serialises threads.
    QDate Date(const TResultColumn &column) const;
    // ClockMs of a date-time field, read from the stored text directly; -1 when it holds none.
    qint64 ClockMs(const TResultColumn &column) const;
    QVariant Value(const TResultColumn &column) const;
    int NumRowsAffected() const;

private:
    void BindAll(const QVariantList &values);
    // Where the column is in the current result.
    int Position(const TResultColumn &column) const;
    // The result's columns, read at the first read by name after each execution.
    const QSqlRecord &ResultColumns() const;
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
    mutable std::optional<QSqlRecord> Columns;
};
