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
#include "ProcessWatch.h"
#include "RwDatabaseClass.h"
#include "ServerService.h"
#include "ServerSettings.h"
#include "SysLogWriter.h"
#include "WorkTimeTable.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Names the machine's time zone in TZ when it is unset, before any thread starts: unset, the C library
// looks at /etc/localtime again for every local time (several per sign-in); named, it reads it once. A
// change of the machine's zone then takes effect at the program's next start.
void ReadTimeZoneOnce();

// The management client's change of its own account's password, on database (the management port's
// connection); the refusal, or empty.
QString ChangeOwnPassword(TRWDatabaseClass &database, int managerNum, const QString &oldPassword,
                          const QString &newPassword, const QString &initialPassword);

class TServerCore : public QObject {
    Q_OBJECT
public:
    explicit TServerCore(const QString &configFile = ServerConfigFile(), QObject *parent = nullptr);
    ~TServerCore() override;

    // Opens (or creates and seeds) the database, then loads the terminal list and the work-time
    // table. Not Opened when the main window is to close, Refused at once when the settings name no
    // usable database (each problem is shown).
    TBootstrapOutcome Bootstrap(const TBootstrapUi &ui);
    // Loads the work-time table at the start, on the main connection.
    void ReloadWorkTimeTable();
    // The reload when a management client changed a weekday: the work reads the table on the
    // management port's connection, and what it returns puts it in use on the main thread, or says why
    // the table in use stays.
    TDatabaseThread::TConnectedWork<void> WorkTimeReload();
    // Starts the web program when it lies in the program folder, passing KRV_HOME on. True when
    // started; the service's wcStart then waits for its control socket. A web program that ends
    // without wcClose (a crash, the out-of-memory killer) is logged and started again, with the
    // service's wcStart when it runs, after a pause that doubles while it keeps ending soon; a site
    // that the restarted program cannot open (another program holds its port) is tried again after
    // the same growing pause until it serves.
    bool StartWebProgram();
    // Ends the web program (wcClose), after the service has stopped, and waits a moment for its end.
    void CloseWebProgram();
    // The web program's process; 0 when none was started.
    qint64 WebProgramPid() const { return WebPid; }
    int WebFirstRestartPauseMs = 1000;
    static constexpr int WebMaxRestartPauseMs = 60000;
    // The server program's management port keeps the places where administrators logged in lately in
    // the data folder (KRVServer.places); the tools, which open no port, neither read nor write it.
    void KeepKnownLoginPlaces();
    // Takes the settings' backup schedule.
    void ConfigureBackup();
    // The start-up warning while an active administrator still logs in with the initial password
    // (anybody who reaches the management port knows it); empty when none does.
    QString InitialPasswordWarning() const;

    QString ConfigFile;
    TServerSettings Settings;
    // What config.ini holds that cannot be used; the server does not start with any of them.
    QList<TSettingsProblem> SettingsProblems;
    TRWDatabaseClass Database;
    // The system log's lines of the service, the management port and the web program's watch.
    TSysLogWriter SysLog{Database, TServerService::SqliteBusyTimeoutMs, TServerService::MainAnswerTimeoutMs};
    TMachineList Machines;
    TWorkTimeTable WorkTimeTable{};
    TMachineAdmin MachineAdmin;
    TAdminAccounts Accounts;
    TServerService Service;
    TBackupScheduler Backup;
    // The management port, open while the service runs.
    TManagerServer Manager;

private:
    void WebProgramEnded();
    void RestartWebProgram();
    // The current pause before the next try; the one after it doubles, up to its limit.
    int NextWebRestartPause();
    // The next start after the current pause, while the program keeps ending.
    void ScheduleWebRestart();
    // A running service's site opened again as at its start: the web program's refusal, or empty.
    QString ReopenWebSite();
    void RetryWebSite();

    qint64 WebPid = 0;
    bool WebClosing = false;
    TProcessWatch WebWatch;
    QElapsedTimer WebRunning; // since its last start
    QTimer WebRestartTimer;
    QTimer WebSiteRetryTimer;
    int WebRestartPauseMs = 0; // the next pause; 0: the first
};
