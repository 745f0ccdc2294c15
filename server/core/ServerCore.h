#pragma once
// The server's state and work without any window: settings, the database, the terminal records, the
// work-time table, the terminal and administrator operations, the service, the scheduled backup and
// the management port.
// The main window shows it; tests drive it directly.

#include "AdminAccounts.h"
#include "Backup.h"
#include "DatabaseBootstrap.h"
#include "MachineAdmin.h"
#include "ManagerServer.h"
#include "RwDatabaseClass.h"
#include "ServerService.h"
#include "ServerSettings.h"
#include "WorkTimeTable.h"

#include <QObject>

class TServerCore : public QObject {
    Q_OBJECT
public:
    explicit TServerCore(const QString &configFile = ServerConfigFile(), QObject *parent = nullptr);
    ~TServerCore() override;

    // Opens (or creates and seeds) the database, then loads the terminal list and the work-time
    // table. False when the main window is to close, also at once when the settings name no usable
    // database (each problem is shown).
    bool Bootstrap(const TBootstrapUi &ui);
    // Reloads the work-time table (a management client changed a weekday).
    void ReloadWorkTimeTable();
    // Starts the web program when it lies in the program folder, passing KRV_HOME on. True when
    // started; the service's wcStart then waits for its control socket.
    bool StartWebProgram();
    // Ends the web program (wcClose), after the service has stopped.
    void CloseWebProgram();
    // Takes the settings' backup schedule.
    void ConfigureBackup();
    // The start-up warning while an active administrator still logs in with the initial password
    // (anybody who reaches the management port knows it); empty when none does.
    QString InitialPasswordWarning() const;
    // The management client's change of its own account's password; the refusal, or empty.
    QString ChangeOwnPassword(int managerNum, const QString &oldPassword, const QString &newPassword);

    QString ConfigFile;
    TServerSettings Settings;
    // What config.ini holds that cannot be used; the server does not start with any of them.
    QList<TSettingsProblem> SettingsProblems;
    TRWDatabaseClass Database;
    TMachineList Machines;
    TWorkTimeTable WorkTimeTable{};
    TMachineAdmin MachineAdmin;
    TAdminAccounts Accounts;
    TServerService Service;
    TBackupScheduler Backup;
    // The management port, open while the service runs.
    TManagerServer Manager;
};
