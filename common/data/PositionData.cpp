#include "PositionData.h"
#include "DbQuery.h"

#include "DataStatements.h"
#include "Transaction.h"

std::optional<QList<TPosition>> ReadPositions(TRWDatabaseClass &database)
{
    return ReadAll<TPosition>(database, QStringLiteral("select * from Business ORDER BY BusinLevel, Num"), {},
                              [](const TDbQuery &query) -> TPosition {
                                  return {query.Int(1), query.Text(2), query.Int(3), query.Int(4)};
                              });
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
        const TPosition &p = positions[i];
        written = database
                      .InsertRow(QStringLiteral("Business"), {"BusinLevel", "BusinName", "Examine", "Approve"},
                                 {int(i + 1), p.Name, p.Examine, p.Approve})
                      .has_value();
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
    if (query.Exec(QStringLiteral("select BusinName from Business ORDER BY BusinLevel")))
        while (query.Next())
            names << query.Text(0);
    return names;
}
