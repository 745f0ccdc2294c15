/*
 * Shared start-up for the server's command-line tools. The constructor answers --version before
 * any QCoreApplication exists, then builds the application and a parser whose help text ends with
 * the exit codes, leaving ExitCode set when the tool must stop. Bootstrap checks that the tool
 * runs as the data folder's owner, prepares the folder, takes the server's lock if asked to, and
 * opens the database through TServerCore. Every problem is written to Err. ShellWord and
 * CommandAgain rebuild the tool's own command, with password values masked, for the sudo hint.
 */
#include "ServerTool.h"
#include "AppPaths.h"
#include "ProgramArguments.h"
#include "ProgramVersion.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <pwd.h>
#include <unistd.h>

namespace {

// A word as the shell reads it back.
QString ShellWord(const QString &word)
{
    // Words made only of word characters and @%+=:,./- are left bare. Anything else, including the
    // empty string, goes in single quotes with each ' written as '\''; for example, it's becomes
    // 'it'\''s'.
    static const QRegularExpression plain(QStringLiteral("^[\\w@%+=:,./-]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (plain.match(word).hasMatch())
        return word;
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The tool's own command line again, its password values left out.
QString CommandAgain()
{
    // Only the program's file name is used, not its full path.
    QStringList words{QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Both --password=x and --password x are masked. A trailing --password with no value falls
        // through to the else branch and is quoted as it stands.
        if (argument.startsWith(QLatin1String("--password="))) {
            words << QStringLiteral("--password=…");
        } else if (argument == QLatin1String("--password") && i + 1 < arguments.size()) {
            words << argument << QStringLiteral("…");
            // Skips the value that was masked.
            ++i;
        } else {
            words << ShellWord(argument);
        }
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

TServerTool::TServerTool(int &argc, char *argv[], const QString &description, const QString &done,
                         const QList<QCommandLineOption> &options, const QList<TToolArgument> &arguments)
{
    // Checked before the QCoreApplication is built, so --version ends the tool with ExitDone and
    // no application object.
    if (PrintVersionWhenAsked(argc, argv)) {
        ExitCode = ExitDone;
        return;
    }
    Application = std::make_unique<QCoreApplication>(argc, argv);
    Parser.setApplicationDescription(QStringLiteral("%1\n退出码：0 %2，1 失败，2 参数错误。").arg(description, done));
    // Not addHelpOption: its --help-all (Qt's own options) is no option of these tools.
    Parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。")));
    Parser.addOptions(options);
    for (const TToolArgument &argument : arguments)
        Parser.addPositionalArgument(argument.Name, argument.Description);
    // ParseArguments also gets the number of positional arguments. Its result decides whether
    // Exit() stops the tool.
    ExitCode = ParseArguments(Parser, QCoreApplication::arguments(), TToolLanguage::Chinese, arguments.size());
}

bool TServerTool::RunsAsFolderOwner()
{
    const QFileInfo home(AppHome());
    // Passes when the folder does not exist yet or is owned by the effective user.
    if (!home.exists() || home.ownerId() == ::geteuid())
        return true;
    // getpwuid can return null, and then the numeric owner id stands in for the user name.
    const passwd *owner = ::getpwuid(home.ownerId());
    const QString user = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(home.ownerId());
    // The hint repeats the tool's command under sudo -u as the owner, with KRV_HOME set to the
    // shell-quoted folder path.
    Err << QStringLiteral("数据目录 %1 属于用户 %2：工具须以该用户运行，以免留下服务器无法读写的文件。请执行：\n"
                          "sudo -u %2 env KRV_HOME=%3 %4")
               .arg(home.absoluteFilePath(), user, ShellWord(home.absoluteFilePath()), CommandAgain())
        << Qt::endl;
    return false;
}

bool TServerTool::Bootstrap(TServerCore &core)
{
    if (!RunsAsFolderOwner())
        return false;
    // The folder is announced only when it comes from the default rather than from KRV_HOME.
    if (qEnvironmentVariable("KRV_HOME").isEmpty())
        Err << QStringLiteral("数据目录 %1").arg(AppHomeText()) << Qt::endl;
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        Err << homeError << Qt::endl;
        return false;
    }
    // The lock is taken only after RefuseBesideRunningServer gave a refusal text. ServerLock keeps
    // it until the tool object is destroyed.
    if (!RunningServerRefusal.isEmpty()) {
        ServerLock = std::make_unique<TSingleInstance>(AppHome(), QStringLiteral("RunOnlyOneKRVServer.lock"));
        if (!ServerLock->Acquired()) {
            Err << (ServerLock->HeldByAnotherCopy()
                        ? QStringLiteral("%1（数据目录 %2 的服务器正在运行，它只在启动时读取考勤机列表）")
                              .arg(RunningServerRefusal, AppHome())
                        : QStringLiteral("无法创建锁文件 %1（%2）")
                              .arg(ServerLock->FileName(), ServerLock->LockFailure()))
                << Qt::endl;
            return false;
        }
    }
    // The settings callback only reports the problem and returns false, so broken database
    // settings are never repaired from the tool.
    const TBootstrapUi ui{[&](const QString &text) { Err << text << Qt::endl; },
                          [&](TServerSettings &) {
                              Err << QStringLiteral("%1 中的数据库设置不完整或无法使用。").arg(core.ConfigFile)
                                  << Qt::endl;
                              return false;
                          }};
    // Only the Opened outcome counts as success.
    return core.Bootstrap(ui) == TBootstrapOutcome::Opened;
}
