#pragma once
// Small steps that the table groups' reading and writing functions share.

#include "DbQuery.h"
#include "Result.h"
#include "RwDatabaseClass.h"

#include <QList>
#include <optional>

// Runs one statement: how many rows it changed, or the reason it failed.
TResult<int> RunCountingRows(TRWDatabaseClass &database, const QString &sql, const QVariantList &values);
// Runs one statement, or gives the reason it failed.
TResult<void> RunOrFail(TRWDatabaseClass &database, const QString &sql, const QVariantList &values);
// Runs one statement: whether it changed a row, or the reason it failed.
TResult<bool> ChangesARow(TRWDatabaseClass &database, const QString &sql, const QVariantList &values);

// Ids in ascending order without repeats, as values to bind, in pieces small enough for a statement
// on either engine.
QList<QVariantList> IdChunks(const QList<int> &ids);
// "?,?,?": count marks for the values of an "in" list.
QString Placeholders(qsizetype count);

// Runs a select and hands its first row to read: nullopt when no row came, the reason when the
// statement or the row failed.
template <typename Record, typename Read>
TResult<std::optional<Record>> ReadFirst(TRWDatabaseClass &database, const QString &sql, const QVariantList &values,
                                         Read read)
{
    TDbQuery query(database);
    if (!query.Exec(sql, values))
        return Failure(database.LastError());
    if (query.Next())
        return std::optional<Record>(read(query));
    if (query.HasError())
        return Failure(database.LastError());
    return std::optional<Record>();
}

// Runs a list select and gives every row that read gives, or the reason of a failure.
template <typename Record, typename Read>
TResult<QList<Record>> ReadList(TRWDatabaseClass &database, const QString &sql, const QVariantList &values, Read read)
{
    TDbQuery query(database);
    if (!query.Exec(sql, values))
        return Failure(database.LastError());
    QList<Record> rows;
    while (query.Next())
        rows.append(read(query));
    if (query.HasError())
        return Failure(database.LastError());
    return rows;
}
template <typename Record, typename Read>
TResult<QList<Record>> ReadList(TRWDatabaseClass &database, const QString &sql, Read read)
{
    return ReadList<Record>(database, sql, {}, read);
}
