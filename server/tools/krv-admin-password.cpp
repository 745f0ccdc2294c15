// krv-admin-password: gives an administrator account (table Manager) a new password when nobody can
// log in to change it, with the same rule as the server's administrator dialog. The database of
// KRV_HOME's config.ini is opened, never created. The password is read from the terminal without
// echo (twice), or as one line from standard input, never from the command line.
#include "AdminAccounts.h"
#include "AppPaths.h"
#include "ProgramArguments.h"
#include "ServerTool.h"
#include "SignInLog.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// One line from standard input; echo off while a terminal types it.
QString ReadPassword(const QString &prompt)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        QTextStream(stderr) << prompt << Qt::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    QByteArray line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.append(char(c));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return QString::fromLocal8Bit(line);
}

} // namespace

int main(int argc, char *argv[])
{
    TServerTool tool(
        argc, argv,
        QStringLiteral("为考勤服务器的管理员帐号设置新密码（例如忘记了密码、无人能登录修改时）。\n"
                       "数据库为数据目录（KRV_HOME）的 config.ini 所指的数据库，须已存在；服务器运行时也可使用。\n"
                       "须以数据目录的所有者（系统服务为用户 krv）运行。\n"
                       "新密码从终端输入两次（不显示），或从标准输入读一行；密码不少于 6 个字符。"),
        QStringLiteral("已修改"), {}, {{QStringLiteral("登录名"), QStringLiteral("管理员的登录名，例如 admin。")}});
    if (tool.Exit())
        return *tool.Exit();
    const QString loginName = tool.Arguments().first();
    if (!tool.RunsAsFolderOwner())
        return ExitFailure;

    TServerCore core;
    for (const TSettingsProblem &problem : std::as_const(core.SettingsProblems))
        if (problem.Database)
            return Complain(QStringLiteral("设置错误：") + problem.Text, ExitFailure);
    const TDatabaseSettings &settings = core.Settings.Database;
    TDatabaseCheck check = TDatabaseCheck::Unreachable;
    if (!core.Database.DatabaseExists(settings, &check)) {
        const QString error = core.Database.LastError().trimmed();
        const QString reason = check == TDatabaseCheck::Missing ? QStringLiteral("不存在")
                               : error.isEmpty()                ? QStringLiteral("无法访问")
                                                                : SystemReasonText(error);
        return Complain(QStringLiteral("数据库 %1 %2（数据目录 %3）。")
                            .arg(TRWDatabaseClass::LocationText(settings), reason, AppHomeText()),
                        ExitFailure);
    }
    if (!core.Database.Connect(settings))
        return Complain(QStringLiteral("打开数据库失败：") + SystemReasonText(core.Database.LastError()), ExitFailure);

    const TResult<std::optional<TAdminAccount>> login = FindAdminLogin(core.Database, loginName);
    if (!login)
        return Complain(QStringLiteral("读取数据库失败：") + login.Reason(), ExitFailure);
    const TResult<std::optional<TAdminAccount>> found =
        *login ? core.Accounts.Find((*login)->Num) : TResult<std::optional<TAdminAccount>>(std::nullopt);
    if (!found)
        return Complain(QStringLiteral("读取数据库失败：") + found.Reason(), ExitFailure);
    const std::optional<TAdminAccount> &account = *found;
    if (!account)
        return Complain(QStringLiteral("没有登录名为 %1 的管理员。").arg(loginName), ExitFailure);

    const QString password = ReadPassword(QStringLiteral("新密码："));
    // The password boxes' placeholder means "keep the stored one".
    if (password.trimmed() == StoredPasswordMark)
        return Complain(QStringLiteral("不能使用这个密码，密码没有修改。"), ExitFailure);
    if (::isatty(STDIN_FILENO) && ReadPassword(QStringLiteral("再输入一次：")) != password)
        return Complain(QStringLiteral("两次输入的密码不同，密码没有修改。"), ExitFailure);
    const TOperationResult result = core.Accounts.Modify(
        account->Num, {account->Active, account->LoginName, account->UserName, password, account->Remark});
    if (!result.Ok)
        return Complain(result.Message + QStringLiteral("密码没有修改。"), ExitFailure);
    // The system log keeps who changed it how, beside the management client's changes.
    WriteSysLog(core.Database,
                QStringLiteral("管理员 %1 的密码已修改（krv-admin-password）。").arg(account->LoginName.trimmed()));
    return ExitDone;
}
