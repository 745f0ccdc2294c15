/*
 * Reads, checks and advances the schema version that a database records in its version table, and
 * brings an older database up to the current layout. UpgradeDatabase works in a fixed order: it
 * adds missing tables together with their indexes, then missing columns, then runs each versioned
 * step in its own transaction together with the version that step reaches, then creates indexes
 * that are still missing, and finally records the target if no step reached it. Each table,
 * column, index or step change writes a line to SysLog through WriteSysLog.
 */
#include "SchemaUpgrade.h"
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "RecordColumns.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"
#include "Transaction.h"

#include <algorithm>

namespace {

// Row type of the version table, which holds just the version number.
struct TStoredVersion {
    int Version = 0;
};

const TRecordColumns<TStoredVersion> &VersionColumns()
{
    static const TRecordColumns<TStoredVersion> columns(
        SchemaVersion::TableName, {Field<TStoredVersion>(SchemaVersion::Version, &TStoredVersion::Version)});
    return columns;
}

// Replaces the stored version and says so in SysLog, in the transaction of the caller.
bool WriteSchemaVersion(TRWDatabaseClass &database, int version, const QString &logged)
{
    // Every row is deleted before the insert, so the table is left with one row, the new version.
    // The chain stops at the first call that fails, and the caller then does not commit.
    TDbQuery query(database);
    return query.Exec(QStringLiteral("delete from %1").arg(VersionColumns().Table())) &&
           VersionColumns().Insert(database, {version}) && WriteSysLog(database, logged);
}

// The database's last error, with the surrounding whitespace removed, is appended to each failure
// message below.
QString DatabaseReason(const TRWDatabaseClass &database) { return database.LastError().trimmed(); }

} // namespace

const std::vector<TSchemaStep> &SchemaSteps()
{
    // Built once. A step is chosen only when its Version is above the stored version and not above
    // the target, so a database already at 2 never runs step 2 again.
    static const std::vector<TSchemaStep> steps{
        // LogListTimeUser (time, then employee) took the place of LogListTime (time alone): it also
        // answers a day of everyone's sign-ins from the index alone. A database of version 1 still has
        // the old one, which every stored sign-in would pay for.
        {2, QStringLiteral("删除索引LogListTime（由LogListTimeUser取代）"),
         [](TRWDatabaseClass &database) {
             TDbQuery query(database);
             return query.Exec(QStringLiteral("drop index if exists LogListTime"));
         }},
    };
    return steps;
}

TResult<int> StoredSchemaVersion(TRWDatabaseClass &database)
{
    // No value means the lookup itself failed. An empty list means the table does not exist, so a
    // database made before versions were recorded reads as 0 without an error.
    const std::optional<QStringList> present = database.ColumnNames(VersionColumns().Table());
    if (!present)
        return Failure(QStringLiteral("读取数据库版本失败：") + DatabaseReason(database));
    if (present->isEmpty())
        return 0;
    const auto version = VersionColumns().All();
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from %2").arg(version.List(), VersionColumns().Table())))
        return Failure(QStringLiteral("读取数据库版本失败：") + DatabaseReason(database));
    // The largest value over all rows wins: a table with no rows reads as 0, and if several rows
    // are present, the highest one counts.
    int stored = 0;
    while (query.Next())
        stored = std::max(stored, version.Read(query).Version);
    // This tells a failure while stepping through the rows apart from the plain end of the rows.
    if (query.HasError())
        return Failure(QStringLiteral("读取数据库版本失败：") + DatabaseReason(database));
    return stored;
}

TResult<void> CheckSchemaVersion(TRWDatabaseClass &database, bool olderAccepted)
{
    const TResult<int> stored = StoredSchemaVersion(database);
    if (!stored)
        return Failure(stored.Reason());
    // Example with a current version of 2: a stored 3 is always refused, and a stored 1 is refused
    // unless olderAccepted is set.
    if (*stored > CurrentSchemaVersion)
        return Failure(QStringLiteral("数据库的版本（%1）比本程序（%2）新，请使用新版的程序。")
                           .arg(*stored)
                           .arg(CurrentSchemaVersion));
    if (*stored < CurrentSchemaVersion && !olderAccepted)
        return Failure(QStringLiteral("数据库的版本（%1）比本程序（%2）旧，请先启动新版的服务程序升级数据库。")
                           .arg(*stored)
                           .arg(CurrentSchemaVersion));
    return {};
}

TResult<void> UpgradeDatabase(TRWDatabaseClass &database, const std::vector<TSchemaStep> &steps, int target)
{
    const TResult<int> stored = StoredSchemaVersion(database);
    if (!stored)
        return Failure(stored.Reason());
    // A newer database is refused before anything is touched, including its missing tables.
    if (*stored > target)
        return Failure(
            QStringLiteral("数据库的版本（%1）比本程序（%2）新，请使用新版的程序。").arg(*stored).arg(target));
    // Tables, then columns: a step and a new index may use a new column.
    if (!UpgradeDatabaseTables(database))
        return Failure(QStringLiteral("升级数据库表失败：") + DatabaseReason(database));
    if (!UpgradeDatabaseColumns(database))
        return Failure(QStringLiteral("升级数据库字段失败：") + DatabaseReason(database));
    // Example: stored 1 and target 2 pick step 2, while stored 2 picks none. stable_sort also
    // orders a list given out of order and keeps equal versions in their list order.
    std::vector<const TSchemaStep *> ordered;
    for (const TSchemaStep &step : steps)
        if (step.Version > *stored && step.Version <= target)
            ordered.push_back(&step);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TSchemaStep *a, const TSchemaStep *b) { return a->Version < b->Version; });
    int version = *stored;
    for (const TSchemaStep *next : ordered) {
        const TSchemaStep &step = *next;
        // There is one transaction per step. If a step fails, the version of the last committed
        // step stays stored, so the next start resumes after it.
        TTransaction transaction(database);
        if (!transaction.IsOpen() || !step.Run(database) ||
            !WriteSchemaVersion(database, step.Version,
                                QStringLiteral("升级数据库：第%1版，%2").arg(step.Version).arg(step.What)) ||
            !transaction.Commit())
            return Failure(QStringLiteral("升级数据库到第%1版（%2）失败：%3")
                               .arg(step.Version)
                               .arg(step.What, DatabaseReason(database)));
        version = step.Version;
    }
    // Indexes come after the steps, so they are built on the tables as the steps leave them.
    if (!UpgradeDatabaseIndexes(database))
        return Failure(QStringLiteral("升级数据库索引失败：") + DatabaseReason(database));
    // When the last step reached the target, its own write already recorded it; stored 2 with
    // target 2 returns here without writing. For stored 0, no chosen steps and target 1, the code
    // writes 1 and logs that 0 was raised to 1.
    if (version == target)
        return {};
    TTransaction transaction(database);
    if (!transaction.IsOpen() ||
        !WriteSchemaVersion(database, target,
                            QStringLiteral("升级数据库：第%1版升为第%2版").arg(version).arg(target)) ||
        !transaction.Commit())
        return Failure(QStringLiteral("写入数据库版本失败：") + DatabaseReason(database));
    return {};
}

bool UpgradeDatabaseIndexes(TRWDatabaseClass &database)
{
    QStringList created;
    TDbQuery query(database);
    for (const TIndexDef &index : DatabaseIndexes()) {
        const QString name = QLatin1String(index.Name);
        // No value means the index lookup failed, and the whole call fails. No transaction is
        // opened here, so any indexes created before a failure are not undone by this function.
        const std::optional<bool> exists = database.HasIndex(name);
        if (!exists)
            return false;
        if (*exists)
            continue;
        if (!query.Exec(IndexCreationStatement(index)))
            return false;
        created << name;
    }
    // A SysLog line is written only when something was created, naming each new index, separated
    // by '、'.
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
        // An empty column list is taken to mean that the table is missing.
        if (!present->isEmpty())
            continue;
        if (!query.Exec(TableCreationStatement(table, database.Engine())))
            return false;
        // A new table comes with its indexes, as in a new database.
        for (const TIndexDef &index : DatabaseIndexes())
            if (qstrcmp(index.Table, table.Name) == 0 && !query.Exec(IndexCreationStatement(index)))
                return false;
        // Indexes of a new table are already made here, so UpgradeDatabaseIndexes later finds them
        // present and does not list them again.
        created << QLatin1String(table.Name);
    }
    return created.isEmpty() || WriteSysLog(database, QStringLiteral("升级数据库：新建表") + created.join(u'、'));
}

bool UpgradeDatabaseColumns(TRWDatabaseClass &database)
{
    // All missing columns are gathered before the transaction opens, so a database that lacks none
    // opens no transaction and writes no log line.
    std::vector<std::pair<const TTableDef *, const TColumnDef *>> missing;
    for (const TTableDef &table : DatabaseTables()) {
        const std::optional<QStringList> present = database.ColumnNames(QLatin1String(table.Name));
        if (!present)
            return false;
        // The comparison ignores case, so a column the engine reports in another case counts as
        // present.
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
        // The first failed addition returns before Commit, so none of the earlier additions is
        // committed with a log line.
        if (!query.Exec(ColumnAdditionStatement(*table, *column, database.Engine())))
            return false;
        added << QStringLiteral("%1.%2").arg(QLatin1String(table->Name), QLatin1String(column->Name));
    }
    // The log line is written inside the transaction before Commit, so it is committed together
    // with the columns.
    return WriteSysLog(database, QStringLiteral("升级数据库：新增字段") + added.join(u'、')) && transaction.Commit();
}
