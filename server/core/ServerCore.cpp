#include "ServerCore.h"
#include "AppPaths.h"
#include "WebControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int WebListenerWaitMs = 5000;

} // namespace

TServerCore::TServerCore(const QString &configFile, QObject *parent)
    : QObject(parent), ConfigFile(configFile), Settings(LoadServerSettings(configFile)),
      SettingsProblems(CheckServerSettings(configFile)), MachineAdmin(Machines, Database), Accounts(Database),
      Service(Machines, Database, WorkTimeTable), Backup(Database), Manager(Machines, Database)
{
    MachineAdmin.ServiceBusy = [this] { return Service.IsBusy(); };
    MachineAdmin.AttachControl = [this](TMachine &machine) { Service.AttachControl(machine); };
    Service.WebStartText = [this] { return ::WebStartText(Settings.Database, Settings.WebPort, Settings.WebAddress); };
    Service.OpenManagementPort = [this](QString &error) {
        Manager.TerminalUserPassword = Settings.TerminalUserPassword;
        const bool valid = Settings.ClientPort > 0 && Settings.ClientPort <= 65535;
        if (valid && Manager.Open(Settings.ClientAddress, quint16(Settings.ClientPort)))
            return true;
        error =
            QStringLiteral("无法打开客户服务端口%1（%2）")
                .arg(Settings.ClientPort)
                .arg(valid ? SystemReasonText(Manager.ErrorText()) : QStringLiteral("不是 1 到 65535 之间的端口号"));
        return false;
    };
    Service.CloseManagementPort = [this] { Manager.Close(); };
    Manager.DatabaseSettings = [this] { return Settings.Database; };
    Manager.WorkTimeModified = [this] { ReloadWorkTimeTable(); };
    Manager.KeepKnownPlacesIn(QDir(AppHome()).filePath(QStringLiteral("KRVServer.places")));
}

TServerCore::~TServerCore()
{
    for (auto it = Machines.Items.rbegin(); it != Machines.Items.rend(); ++it)
        (*it)->Control->Disconnect();
}

bool TServerCore::Bootstrap(const TBootstrapUi &ui)
{
    // An unknown engine would otherwise be taken for the embedded one and a new, empty database made.
    bool usable = true;
    for (const TSettingsProblem &problem : std::as_const(SettingsProblems))
        if (problem.Database) {
            ui.ShowMessage(QStringLiteral("设置错误：") + problem.Text);
            usable = false;
        }
    if (!usable)
        return false;
    if (OpenServerDatabase(Database, Settings, ui, ConfigFile) != TBootstrapOutcome::Opened)
        return false;
    MachineAdmin.Load();
    ReloadWorkTimeTable();
    return true;
}

void TServerCore::ReloadWorkTimeTable() { LoadWorkTimeTable(Database, WorkTimeTable); }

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
    if (!web.startDetached())
        return false;
    Service.WebListenerWaitMs = WebListenerWaitMs;
    return true;
}

void TServerCore::CloseWebProgram()
{
    // A web program started a moment ago may not listen yet; it is given the same time to appear.
    SendWebControlMessage(wcClose, QStringLiteral("3"), Service.WebListenerWaitMs);
}

void TServerCore::ConfigureBackup()
{
    Backup.Configure(Settings.AutoBackup, TBackupSchedule::FromSettings(Settings), Settings.BackupPath);
}
