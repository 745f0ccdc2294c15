#include "DataStatements.h"

bool RunStatement(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    TDbQuery query(database);
    return query.Exec(sql, values);
}

bool RunOnRow(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    TDbQuery query(database);
    return query.Exec(sql, values) && query.NumRowsAffected() > 0;
}

bool CommitOrRollback(TRWDatabaseClass &database)
{
    if (database.Commit())
        return true;
    database.Rollback();
    return false;
}
