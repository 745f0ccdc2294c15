#include "DataStatements.h"
#include "DbQuery.h"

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
