#include "SchemaUpgrade.h"
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"
#include "Transaction.h"

bool UpgradeDatabaseIndexes(TRWDatabaseClass &database)
{
    QStringList created;
    TDbQuery query(database);
    for (const TIndexDef &index : DatabaseIndexes()) {
        const QString name = QLatin1String(index.Name);
        const std::optional<bool> exists = database.HasIndex(name);
        if (!exists)
            return false;
        if (*exists)
            continue;
        if (!query.Exec(IndexCreationStatement(index)))
            return false;
        created << name;
    }
    return created.isEmpty() || WriteSysLog(database, QStringLiteral("升级数据库：新建索引") + created.join(u'、'));
}

bool UpgradeDatabaseTables(TRWDatabaseClass &database)
{
    QStringList created;
    TDbQuery query(database);
    for (const TTableDef &table : DatabaseTables()) {
        const std::optional<QStringList> present = database.ColumnNames(QLatin1String(table.Name));
        if (!present)
            return false;
        if (!present->isEmpty())
            continue;
        if (!query.Exec(TableCreationStatement(table, database.Engine())))
            return false;
        created << QLatin1String(table.Name);
    }
    return created.isEmpty() || WriteSysLog(database, QStringLiteral("升级数据库：新建表") + created.join(u'、'));
}

bool UpgradeDatabaseColumns(TRWDatabaseClass &database)
{
    std::vector<std::pair<const TTableDef *, const TColumnDef *>> missing;
    for (const TTableDef &table : DatabaseTables()) {
        const std::optional<QStringList> present = database.ColumnNames(QLatin1String(table.Name));
        if (!present)
            return false;
        for (const TColumnDef &column : table.Columns)
            if (!present->contains(QLatin1String(column.Name), Qt::CaseInsensitive))
                missing.emplace_back(&table, &column);
    }
    if (missing.empty())
        return true;
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    QStringList added;
    TDbQuery query(database);
    for (const auto &[table, column] : missing) {
        if (!query.Exec(ColumnAdditionStatement(*table, *column, database.Engine())))
            return false;
        added << QStringLiteral("%1.%2").arg(QLatin1String(table->Name), QLatin1String(column->Name));
    }
    return WriteSysLog(database, QStringLiteral("升级数据库：新增字段") + added.join(u'、')) && transaction.Commit();
}
