#include "DatabaseBootstrap.h"
#include "AppPaths.h"
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "ProgramLog.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "Transaction.h"
#include "WorkTimeTable.h"
#include "data/SignInLog.h"

namespace {

// The box says what failed; the log also says where and why, in the driver's words.
void LogDatabaseFailure(const TRWDatabaseClass &database, const TDatabaseSettings &settings)
{
    const QString where = TRWDatabaseClass::LocationText(settings);
    const QString reason = database.LastError().trimmed();
    LogLine(QStringLiteral("数据库 %1：%2")
                .arg(where, reason.isEmpty() ? QStringLiteral("无法访问") : SystemReasonText(reason)));
}

enum class TAttempt { Opened, Created, Failed };

TAttempt OpenOrCreate(TRWDatabaseClass &database, const TServerSettings &settings, const TBootstrapUi &ui)
{
    TDatabaseCheck check = TDatabaseCheck::Missing;
    database.DatabaseExists(settings.Database, &check);
    switch (check) {
    case TDatabaseCheck::Exists:
        if (database.Connect(settings.Database))
            return TAttempt::Opened;
        LogDatabaseFailure(database, settings.Database);
        ui.ShowMessage(QStringLiteral("打开数据库失败。"));
        return TAttempt::Failed;
    case TDatabaseCheck::Missing:
        if (database.CreateDatabase(settings.Database))
            return TAttempt::Created;
        LogDatabaseFailure(database, settings.Database);
        ui.ShowMessage(QStringLiteral("创建数据库失败。"));
        return TAttempt::Failed;
    case TDatabaseCheck::Unreachable:
        break;
    }
    // A server (or folder) that cannot be reached is not taken for a missing database. A database
    // server that answered and refused the account is no network fault.
    LogDatabaseFailure(database, settings.Database);
    const QString reason = SystemReasonText(database.LastError());
    const bool accountRefused = reason.startsWith(QStringLiteral("数据库用户名或密码错误")) ||
                                reason.startsWith(QStringLiteral("数据库需要密码"));
    ui.ShowMessage(accountRefused ? QStringLiteral("连接数据库错误：数据库用户名或密码错误，请检查数据库设置。")
                                  : QStringLiteral("连接数据库错误，请检查网络是否畅通。"));
    return TAttempt::Failed;
}

} // namespace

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
        // A new table comes with its indexes, as in a new database.
        for (const TIndexDef &index : DatabaseIndexes())
            if (qstrcmp(index.Table, table.Name) == 0 && !query.Exec(IndexCreationStatement(index)))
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

TBootstrapOutcome OpenServerDatabase(TRWDatabaseClass &database, TServerSettings &settings, const TBootstrapUi &ui,
                                     const QString &configFile)
{
    TAttempt attempt = TAttempt::Failed;
    if (settings.Database.IsComplete())
        attempt = OpenOrCreate(database, settings, ui);
    if (attempt == TAttempt::Failed) {
        if (!ui.AskDatabaseSettings(settings))
            return TBootstrapOutcome::CloseWindow;
        QString error;
        if (!SaveDatabaseSettings(settings, configFile, &error))
            ui.ShowMessage(QStringLiteral("写入配置文件失败：") + error);
        attempt = OpenOrCreate(database, settings, ui);
        if (attempt == TAttempt::Failed)
            return TBootstrapOutcome::CloseWindow;
    }
    if (attempt == TAttempt::Created) {
        if (!SeedDatabase(database, settings.InitialAdminPassword))
            ui.ShowMessage(QStringLiteral("写入数据库初始数据失败。"));
    } else {
        if (!HasSeedRows(database))
            ui.ShowMessage(QStringLiteral("数据库缺少初始数据（管理员、职务或工作时间），请检查数据库。"));
        // Tables, then columns: a new index may be on a new column.
        if (!UpgradeDatabaseTables(database))
            ui.ShowMessage(QStringLiteral("升级数据库表失败：") + database.LastError());
        if (!UpgradeDatabaseColumns(database))
            ui.ShowMessage(QStringLiteral("升级数据库字段失败：") + database.LastError());
        if (!UpgradeDatabaseIndexes(database))
            ui.ShowMessage(QStringLiteral("升级数据库索引失败：") + database.LastError());
    }
    return TBootstrapOutcome::Opened;
}
