#include "PositionData.h"

#include "DataStatements.h"

std::optional<QList<TPosition>> ReadPositions(TRWDatabaseClass &database)
{
    return ReadAll<TPosition>(database, QStringLiteral("select * from Business ORDER BY BusinLevel, Num"), {},
                              [](const TDbQuery &query) -> TPosition {
                                  return {query.Int(1), query.Text(2), query.Int(3), query.Int(4)};
                              });
}

bool WritePositions(TRWDatabaseClass &database, const QList<TPosition> &positions)
{
    if (!database.Transaction())
        return false;
    bool written = database.EmptyTable(QStringLiteral("Business"));
    for (qsizetype i = 0; written && i < positions.size(); ++i) {
        const TPosition &p = positions[i];
        written = database
                      .InsertRow(QStringLiteral("Business"), {"BusinLevel", "BusinName", "Examine", "Approve"},
                                 {p.Level, p.Name, p.Examine, p.Approve})
                      .has_value();
    }
    if (written)
        return CommitOrRollback(database);
    database.Rollback();
    return false;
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
