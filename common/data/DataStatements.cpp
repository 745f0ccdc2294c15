/*
 * Runs single statements on one connection and turns the outcome into a TResult: a count of
 * changed rows, a plain success, or the database's last error. RunOrFail and ChangesARow both go
 * through RunCountingRows. IdChunks and Placeholders build the parts of "in" lists that reads by
 * id bind.
 */
#include "DataStatements.h"
#include "DbQuery.h"

#include <set>

TResult<int> RunCountingRows(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    TDbQuery query(database);
    if (!query.Exec(sql, values))
        return Failure(database.LastError());
    return query.NumRowsAffected();
}

TResult<void> RunOrFail(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    if (const TResult<int> changed = RunCountingRows(database, sql, values); !changed)
        return Failure(changed.Reason());
    return {};
}

TResult<bool> ChangesARow(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    const TResult<int> changed = RunCountingRows(database, sql, values);
    if (!changed)
        return Failure(changed.Reason());
    return *changed > 0;
}

QList<QVariantList> IdChunks(const QList<int> &ids)
{
    // Well below every engine's limit of bound values.
    constexpr qsizetype IdsPerStatement = 500;
    // The set drops repeats and sorts. For example, {7,3,7} gives one chunk 3,7, and 1200 distinct
    // ids give chunks of 500, 500 and 200. No ids give no chunks, so a caller running a statement
    // per chunk runs none.
    const std::set<int> unique(ids.begin(), ids.end());
    const QVariantList sorted(unique.begin(), unique.end());
    QList<QVariantList> chunks;
    for (qsizetype first = 0; first < sorted.size(); first += IdsPerStatement)
        chunks << sorted.mid(first, IdsPerStatement);
    return chunks;
}

QString Placeholders(qsizetype count)
{
    QString marks;
    marks.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return marks;
}
