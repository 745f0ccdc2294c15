#include "ServerCore.h"
#include "AppPaths.h"
#include "Md5.h"
#include "ProgramLog.h"
#include "SignInLog.h"
#include "WebControl.h"
#include "WorkTimeData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace {

constexpr int WebListenerWaitMs = 5000;
// The web program told to close is waited for: the service manager ends whatever of the service is
// left once the server has ended (KillMode=mixed), and the program's last lines would be lost.
constexpr int WebEndWaitMs = 3000;
// A web program that ran this long before it ended is started again after the first pause.
constexpr qint64 WebSteadyMs = 10 * 60 * 1000;

// The attendance goes on with the table it has: the failure is said, not fatal.
QString WorkTimeNotReadText(const QString &reason)
{
    return QStringLiteral("读取工作时间表失败，仍使用原来的工作时间：%1").arg(reason);
}

} // namespace

void ReadTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

TServerCore::TServerCore(const QString &configFile, QObject *parent)
    : QObject(parent), ConfigFile(configFile), Settings(LoadServerSettings(configFile)),
      SettingsProblems(CheckServerSettings(configFile)), MachineAdmin(Machines, Database), Accounts(Database),
      Service(Machines, Database, SysLog, WorkTimeTable), Backup(Database, SysLog), Manager(Machines, Database, &SysLog)
{
    MachineAdmin.ServiceBusy = [this] { return Service.IsBusy(); };
    MachineAdmin.AttachControl = [this](TMachine &machine) { Service.AttachControl(machine); };
    Service.WebStartText = [this] { return ::WebStartText(Settings.Database, Settings.WebPort, Settings.WebAddress); };
    Service.WebPortHint = [this] { return PortPrivilegeHint(Settings.WebPort, ::geteuid() == 0); };
    Service.OpenManagementPort = [this](QString &error) {
        Manager.Terminals.TerminalUserPassword = Settings.TerminalUserPassword;
        Manager.Logins.InitialAdminPassword = Settings.InitialAdminPassword;
        const bool valid = Settings.ClientPort > 0 && Settings.ClientPort <= 65535;
        if (valid && Manager.Open(Settings.ClientAddress, quint16(Settings.ClientPort)))
            return true;
        error = QStringLiteral("无法打开客户服务端口%1（%2%3）")
                    .arg(Settings.ClientPort)
                    .arg(valid ? SystemReasonText(Manager.ErrorText()) : QStringLiteral("不是 1 到 65535 之间的端口号"),
                         PortPrivilegeHint(Settings.ClientPort, ::geteuid() == 0));
        return false;
    };
    Service.CloseManagementPort = [this] { Manager.Close(); };
    Service.StartDetail = [this] { return QStringLiteral("客户服务端口 %1").arg(Manager.Port()); };
    Manager.DatabaseSettings = [this] { return Settings.Database; };
    Manager.WorkTimeModified = [this] { return WorkTimeReload(); };
    Manager.Terminals.LinkLost = [this](TMachine &machine) { Service.MachineLost(machine); };
    Manager.ChangeAdminPassword = &ChangeOwnPassword;
    connect(&WebWatch, &TProcessWatch::Ended, this, &TServerCore::WebProgramEnded);
    WebRestartTimer.setSingleShot(true);
    connect(&WebRestartTimer, &QTimer::timeout, this, &TServerCore::RestartWebProgram);
    WebSiteRetryTimer.setSingleShot(true);
    connect(&WebSiteRetryTimer, &QTimer::timeout, this, &TServerCore::RetryWebSite);
}

void TServerCore::KeepKnownLoginPlaces()
{
    Manager.Logins.KeepKnownPlacesIn(QDir(AppHome()).filePath(QStringLiteral("KRVServer.places")));
}

QString ChangeOwnPassword(TRWDatabaseClass &database, int managerNum, const QString &oldPassword,
                          const QString &newPassword, const QString &initialPassword)
{
    TAdminAccounts accounts(database);
    const TResult<std::optional<TAdminAccount>> found = accounts.Find(managerNum);
    if (!found)
        return QStringLiteral("读取数据库失败：%1，密码没有修改。").arg(found.Reason());
    const std::optional<TAdminAccount> &account = *found;
    if (!account || !account->Active)
        return QStringLiteral("帐号不存在或已停用，密码没有修改。");
    // The digest is read only as a login reads it.
    const TResult<std::optional<TAdminAccount>> login = FindAdminLogin(database, account->LoginName);
    if (!login)
        return QStringLiteral("读取数据库失败：%1，密码没有修改。").arg(login.Reason());
    if (!*login || (*login)->Num != managerNum)
        return QStringLiteral("帐号不存在或已停用，密码没有修改。");
    if (Md5Hex(oldPassword.trimmed()) != (*login)->PasswordDigest)
        return QStringLiteral("原密码错误，密码没有修改。");
    // The password boxes' placeholder means "keep the stored one".
    if (newPassword.trimmed() == StoredPasswordMark)
        return QStringLiteral("不能使用这个密码，密码没有修改。");
    if (newPassword.trimmed() == initialPassword.trimmed())
        return QStringLiteral("新密码不能是初始密码，密码没有修改。");
    const TOperationResult result = accounts.Modify(
        managerNum, {account->Active, account->LoginName, account->UserName, newPassword, account->Remark});
    if (!result.Ok)
        return result.Message + QStringLiteral("密码没有修改。");
    // The system log keeps who changed it how, beside krv-admin-password's changes.
    WriteSysLog(database, QStringLiteral("管理员 %1 的密码已修改（管理客户端）。").arg(account->LoginName.trimmed()));
    return {};
}

TServerCore::~TServerCore()
{
    for (auto it = Machines.Items.rbegin(); it != Machines.Items.rend(); ++it)
        (*it)->Control->Disconnect();
}

TBootstrapOutcome TServerCore::Bootstrap(const TBootstrapUi &ui)
{
    // An unknown engine would otherwise be taken for the embedded one and a new, empty database made.
    bool usable = true;
    for (const TSettingsProblem &problem : std::as_const(SettingsProblems))
        if (problem.Database) {
            ui.ShowMessage(QStringLiteral("设置错误：") + problem.Text);
            usable = false;
        }
    if (!usable)
        return TBootstrapOutcome::Refused;
    if (const TBootstrapOutcome opened = OpenServerDatabase(Database, Settings, ui, ConfigFile);
        opened != TBootstrapOutcome::Opened)
        return opened;
    if (const TResult<void> loaded = MachineAdmin.Load(); !loaded)
        LogLine(QStringLiteral("读取考勤机列表失败：%1").arg(loaded.Reason()));
    ReloadWorkTimeTable();
    return TBootstrapOutcome::Opened;
}

void TServerCore::ReloadWorkTimeTable()
{
    if (const TResult<void> loaded = LoadWorkTimeTable(Database, WorkTimeTable); !loaded)
        LogLine(WorkTimeNotReadText(loaded.Reason()));
}

TDatabaseThread::TConnectedWork<void> TServerCore::WorkTimeReload()
{
    // Read over a copy: rows the database does not give keep what the table in use has.
    auto table = std::make_shared<TWorkTimeTable>(WorkTimeTable);
    return {[table](TRWDatabaseClass &database) { return LoadWorkTimeTable(database, *table); },
            [this, table](const TResult<void> &loaded) {
                if (loaded)
                    WorkTimeTable = *table;
                else
                    SysLog.Write(WorkTimeNotReadText(loaded.Reason()));
            }};
}

bool TServerCore::StartWebProgram()
{
    const QString program = QDir(ProgramFolder()).filePath(QStringLiteral("KRVWeb"));
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess web;
    web.setProgram(program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRV_HOME"), AppHome());
    // The web program ends with this process (started detached, it gets none of its signals).
    environment.insert(QStringLiteral("KRV_SERVER_PID"), QString::number(QCoreApplication::applicationPid()));
    web.setProcessEnvironment(environment);
    web.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!web.startDetached(&pid))
        return false;
    WebPid = pid;
    WebClosing = false;
    WebRunning.start();
    QString error;
    if (!WebWatch.Watch(pid, error))
        LogLine(QStringLiteral("无法监视员工网站程序，它意外结束时不会重新启动：%1").arg(error));
    Service.WebListenerWaitMs = WebListenerWaitMs;
    return true;
}

void TServerCore::WebProgramEnded()
{
    if (WebClosing)
        return;
    WebSiteRetryTimer.stop();
    if (WebRestartPauseMs == 0 || WebRunning.elapsed() > WebSteadyMs)
        WebRestartPauseMs = WebFirstRestartPauseMs;
    SysLog.Write(QStringLiteral("员工网站程序意外结束，%1 秒后重新启动").arg(double(WebRestartPauseMs) / 1000.0));
    ScheduleWebRestart();
}

int TServerCore::NextWebRestartPause()
{
    const int pause = WebRestartPauseMs;
    WebRestartPauseMs = std::min(WebRestartPauseMs * 2, WebMaxRestartPauseMs);
    return pause;
}

void TServerCore::ScheduleWebRestart() { WebRestartTimer.start(NextWebRestartPause()); }

void TServerCore::RestartWebProgram()
{
    if (WebClosing)
        return;
    if (!StartWebProgram()) {
        SysLog.Write(QStringLiteral("员工网站程序无法重新启动"));
        ScheduleWebRestart();
        return;
    }
    const QString refusal = ReopenWebSite();
    if (refusal.isEmpty()) {
        SysLog.Write(QStringLiteral("员工网站程序已重新启动"));
        return;
    }
    // Another program may hold the port for a while: the site is tried again until it serves.
    const int pause = NextWebRestartPause();
    SysLog.Write(
        QStringLiteral("员工网站程序已重新启动，但员工网站%1，%2 秒后再试").arg(refusal).arg(double(pause) / 1000.0));
    WebSiteRetryTimer.start(pause);
}

QString TServerCore::ReopenWebSite()
{
    if (!Service.IsRunning() || !Service.WebStartText)
        return {};
    QString refusal;
    if (!SendWebControlMessage(wcStart, Service.WebStartText(), WebListenerWaitMs, 5000, &refusal) && refusal.isEmpty())
        refusal = QStringLiteral("没有应答");
    return refusal;
}

void TServerCore::RetryWebSite()
{
    if (WebClosing)
        return;
    const QString refusal = ReopenWebSite();
    if (refusal.isEmpty()) {
        if (Service.IsRunning())
            SysLog.Write(QStringLiteral("员工网站已重新开始服务"));
        return;
    }
    // Said once in the system log, at the restart; each later try only here.
    const int pause = NextWebRestartPause();
    LogLine(QStringLiteral("员工网站%1，%2 秒后再试").arg(refusal).arg(double(pause) / 1000.0));
    WebSiteRetryTimer.start(pause);
}

void TServerCore::CloseWebProgram()
{
    WebClosing = true;
    WebRestartTimer.stop();
    WebSiteRetryTimer.stop();
    // A web program started a moment ago may not listen yet; it is given the same time to appear.
    // None listening: there is nothing to close.
    if (SendWebControlMessage(wcClose, QStringLiteral("3"), Service.WebListenerWaitMs) &&
        !WebWatch.WaitForEnd(WebEndWaitMs))
        LogLine(QStringLiteral("员工网站程序在 %1 秒内没有结束").arg(WebEndWaitMs / 1000));
    WebWatch.Stop();
}

void TServerCore::ConfigureBackup()
{
    Backup.Configure(Settings.AutoBackup, TBackupSchedule::FromSettings(Settings), Settings.BackupPath);
}

QString TServerCore::InitialPasswordWarning() const
{
    const TResult<QStringList> logins = Accounts.ActiveLoginsWithPassword(Settings.InitialAdminPassword);
    if (!logins) {
        LogLine(QStringLiteral("读取管理员帐号失败，无法检查初始密码：%1").arg(logins.Reason()));
        return {};
    }
    if (logins->isEmpty())
        return {};
    return QStringLiteral("警告：管理员 %1 仍在使用初始密码，能连接客户服务端口的人都可以用它登录；"
                          "请在“管理员”页修改密码（或用 krv-admin-password）。")
        .arg(logins->join(QStringLiteral("、")));
}
