#pragma once
// Loads many rows into one table by each engine's fastest way, for large generated sets: on SQLite
// the values are bound straight to a prepared statement of many rows, without the Qt driver's work
// per value; PostgreSQL receives the rows as one COPY stream. A row is given value by value in the
// order of the columns and closed with EndRow. Finish before the transaction commits: on PostgreSQL
// no other statement can run while a stream is open. Bulk inserts into several tables may take turns.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TRWDatabaseClass;
class TColumn;
// The columns of DatabaseSchema.h, declared here without its tables' names.
using TColumnList = QList<TColumn>;

class TBulkInsert {
public:
    // Rows of the table of columns (all of one table).
    TBulkInsert(TRWDatabaseClass &database, const TColumnList &columns);
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert &) = delete;
    TBulkInsert &operator=(const TBulkInsert &) = delete;

    void Int(qint64 value);
    void Text(const QString &value);
    // Stored as StoredDateTimeText gives it, without making that text first.
    void DateTime(const QDate &day, int msOfDay);
    void Null();
    [[nodiscard]] bool EndRow();
    // A whole row of values, converted as TDbQuery binds them (dates as text, booleans as 0 or 1).
    [[nodiscard]] bool AddRow(const QVariantList &values);
    // Stores the rows still waiting and, on PostgreSQL, ends the stream. False with the database's
    // error on a failure.
    [[nodiscard]] bool Finish();

private:
    struct TEngineState;
    // PostgreSQL: the tab before every value of a row but its first.
    void StartCopyField();
    [[nodiscard]] bool Flush();
    // Ends the COPY stream when one is open.
    [[nodiscard]] bool EndCopy();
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
