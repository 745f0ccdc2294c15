#include "DatabaseBootstrap.h"
#include "AppPaths.h"
#include "ProgramLog.h"
#include "RwDatabaseClass.h"
#include "SchemaUpgrade.h"
#include "SeedRows.h"
#include "SignInLog.h"
#include "WorkTimeTable.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace {

// The box says what failed; the log also says where and why, in the driver's words.
void LogDatabaseFailure(const TRWDatabaseClass &database, const TDatabaseSettings &settings)
{
    const QString where = TRWDatabaseClass::LocationText(settings);
    const QString reason = database.LastError().trimmed();
    LogLine(QStringLiteral("数据库 %1：%2")
                .arg(where, reason.isEmpty() ? QStringLiteral("无法访问") : SystemReasonText(reason)));
}

enum class TAttempt { Opened, Created, Failed, Refused };

// Why this process may not use the embedded database file (it, or its folder for the journals): the
// system's words and the path, or empty. A file copied in by another user is no network fault.
QString SqliteAccessProblem(const TDatabaseSettings &settings)
{
    const QString file = TRWDatabaseClass::SqliteFilePath(settings);
    const QString folder = QFileInfo(file).absolutePath();
    for (const auto &[path, mode] : {std::pair{file, R_OK | W_OK}, std::pair{folder, W_OK | X_OK}}) {
        if (::access(QFile::encodeName(path).constData(), mode) == 0 || errno == ENOENT)
            continue;
        const int reason = errno;
        const passwd *user = ::getpwuid(::geteuid());
        return QStringLiteral("数据库 %1：%2（服务器以用户 %3 运行）")
            .arg(path, ErrnoText(reason), user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
    }
    return {};
}

TAttempt OpenOrCreate(TRWDatabaseClass &database, const TServerSettings &settings, const TBootstrapUi &ui)
{
    if (settings.Database.Engine == TDatabaseEngine::Sqlite) {
        if (const QString problem = SqliteAccessProblem(settings.Database); !problem.isEmpty()) {
            ui.ShowMessage(QStringLiteral("打开数据库失败：") + problem);
            return TAttempt::Refused;
        }
    }
    TDatabaseCheck check = TDatabaseCheck::Missing;
    // The check tells all three outcomes; the answer only repeats whether it is Exists.
    static_cast<void>(database.DatabaseExists(settings.Database, &check));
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

TBootstrapOutcome OpenServerDatabase(TRWDatabaseClass &database, TServerSettings &settings, const TBootstrapUi &ui,
                                     const QString &configFile)
{
    const auto failed = [](TAttempt attempt) {
        return attempt == TAttempt::Refused ? TBootstrapOutcome::Refused : TBootstrapOutcome::CloseWindow;
    };
    TAttempt attempt = TAttempt::Failed;
    if (settings.Database.IsComplete())
        attempt = OpenOrCreate(database, settings, ui);
    if (attempt == TAttempt::Failed || attempt == TAttempt::Refused) {
        if (!ui.AskDatabaseSettings(settings))
            return failed(attempt);
        QString error;
        if (!SaveDatabaseSettings(settings, configFile, &error))
            ui.ShowMessage(QStringLiteral("写入配置文件失败：") + error);
        attempt = OpenOrCreate(database, settings, ui);
        if (attempt == TAttempt::Failed || attempt == TAttempt::Refused)
            return failed(attempt);
    }
    if (attempt == TAttempt::Created) {
        if (const TResult<void> seeded = SeedDatabase(database, settings.InitialAdminPassword); !seeded)
            ui.ShowMessage(QStringLiteral("写入数据库初始数据失败：") + seeded.Reason());
        return TBootstrapOutcome::Opened;
    }
    // A database of a newer build may hold what this one would misread or overwrite.
    if (const TResult<void> version = CheckSchemaVersion(database, true); !version) {
        ui.ShowMessage(version.Reason());
        const TResult<int> stored = StoredSchemaVersion(database);
        return stored && *stored > CurrentSchemaVersion ? TBootstrapOutcome::Refused : TBootstrapOutcome::CloseWindow;
    }
    if (const TResult<bool> seeded = HasSeedRows(database); !seeded)
        ui.ShowMessage(QStringLiteral("读取数据库失败：") + seeded.Reason());
    else if (!*seeded)
        ui.ShowMessage(QStringLiteral("数据库缺少初始数据（管理员、职务或工作时间），请检查数据库。"));
    if (const TResult<void> upgraded = UpgradeDatabase(database); !upgraded)
        ui.ShowMessage(upgraded.Reason());
    return TBootstrapOutcome::Opened;
}
