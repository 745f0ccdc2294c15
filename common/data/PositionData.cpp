#include "PositionData.h"
#include "DbQuery.h"

#include "DataStatements.h"
#include "Transaction.h"

const TRecordColumns<TPosition> &PositionColumns()
{
    using R = TPosition;
    static const TRecordColumns<R> columns("Business",
                                           {Field<R>("BusinLevel", &R::Level), Field<R>("BusinName", &R::Name),
                                            Field<R>("Examine", &R::Examine), Field<R>("Approve", &R::Approve)});
    return columns;
}

std::optional<QList<TPosition>> ReadPositions(TRWDatabaseClass &database)
{
    const auto all = PositionColumns().All();
    return ReadAll<TPosition>(database,
                              QStringLiteral("select %1 from Business ORDER BY BusinLevel, Num").arg(all.List()), {},
                              [&all](const TDbQuery &query) { return all.Read(query); });
}

TResult<std::optional<TPosition>> ReadPositionAtLevel(TRWDatabaseClass &database, int level)
{
    const auto all = PositionColumns().All();
    return ReadFirst<TPosition>(
        database, QStringLiteral("select %1 from Business where BusinLevel=? ORDER BY Num").arg(all.List()), {level},
        [&all](const TDbQuery &query) { return all.Read(query); });
}

namespace {
// Moves every employee from the place he held to the place his position now has, in one statement so
// that moves cannot chain; a place that is gone (or was never valid) becomes 0.
bool MoveHolders(TRWDatabaseClass &database, const QList<int> &heldPlaces)
{
    QString moves;
    QVariantList values;
    for (qsizetype i = 0; i < heldPlaces.size(); ++i) {
        if (heldPlaces[i] <= 0)
            continue;
        moves += QStringLiteral(" when CAST(? AS INTEGER) then CAST(? AS INTEGER)");
        values << heldPlaces[i] << int(i + 1);
    }
    const QString newPlace =
        moves.isEmpty() ? QStringLiteral("0") : QStringLiteral("case Business%1 else 0 end").arg(moves);
    return RunStatement(database, QStringLiteral("update Staff set Business=%1 where Business<>0").arg(newPlace),
                        values);
}
} // namespace

bool WritePositions(TRWDatabaseClass &database, const QList<TPosition> &positions, const QList<int> &heldPlaces)
{
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    bool written = database.EmptyTable(QStringLiteral("Business"));
    for (qsizetype i = 0; written && i < positions.size(); ++i) {
        TPosition stored = positions[i];
        stored.Level = int(i + 1);
        written = PositionColumns().Insert(database, stored).has_value();
    }
    return written && MoveHolders(database, heldPlaces) && transaction.Commit();
}

std::optional<int> CountPositionHolders(TRWDatabaseClass &database, int place)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select Count(*) from Staff where Business=?"), {place}) || !query.Next())
        return std::nullopt;
    return query.Int(0);
}

QStringList ReadPositionNames(TRWDatabaseClass &database)
{
    QStringList names;
    TDbQuery query(database);
    const auto name = PositionColumns().Select({"BusinName"});
    if (query.Exec(QStringLiteral("select %1 from Business ORDER BY BusinLevel").arg(name.List())))
        while (query.Next())
            names << name.Read(query).Name;
    return names;
}
