/*
 * Connects the control receiver to HandleCommand and runs a one-minute timer for idle sessions,
 * login throttling, the known login places and LoginLog.ReportEnded. A start message resets the
 * settings in State, checks the database schema, reloads the work-time table, then starts the HTTP
 * server unless it already listens. Every refusal goes back to the server through Receiver.Refuse.
 */
#include "WebProgram.h"

#include "AppPaths.h"
#include "ProgramLog.h"
#include "SchemaUpgrade.h"
#include "WorkTimeData.h"

#include <QCoreApplication>
#include <QDir>

// State is declared before Site, Http and StatJob, so it is built before they receive it.
TWebProgram::TWebProgram(QObject *parent) : QObject(parent), Site(State), Http(Site)
{
    connect(&Receiver, &TWebControlReceiver::MessageReceived, this, &TWebProgram::HandleCommand);
    SessionTimer.setInterval(60 * 1000);
    connect(&SessionTimer, &QTimer::timeout, this, [this] {
        State.Sessions.ExpireIdle();
        State.LoginThrottle.Forget();
        SaveKnownPlaces();
        State.LoginLog.ReportEnded();
    });
    SessionTimer.start();
}

TWebProgram::~TWebProgram()
{
    StopServing();
    // The timer saves the places only once a minute, so they are saved once more on the way out.
    SaveKnownPlaces();
}

void TWebProgram::RestoreTrust()
{
    const QDir home(AppHome());
    QString error;
    // Neither failure here stops the program; each is only logged.
    if (!State.DeviceMarks.UseKeyFile(home.filePath(TDeviceMarks::KeyFileName), &error))
        LogLine(QStringLiteral("浏览器标记的密钥无法读取或保存，本次运行发出的标记在重新启动后失效：%1").arg(error));
    const QString places = home.filePath(QStringLiteral("KRVWeb.places"));
    if (!State.LoginThrottle.UseKnownPlacesFile(places, &error))
        LogLine(QStringLiteral("登录地点文件 %1 无法读取：%2").arg(places, error));
}

void TWebProgram::SaveKnownPlaces()
{
    QString error;
    if (!State.LoginThrottle.SaveKnownPlaces(&error))
        LogLine(QStringLiteral("登录地点文件无法保存：%1").arg(error));
}

bool TWebProgram::Listen() { return Receiver.Listen(); }

void TWebProgram::HandleCommand(int command, const QString &text)
{
    switch (command) {
    case wcStart:
        StartServing(text);
        break;
    case wcStop:
        StopServing();
        break;
    case wcClose:
        StopServing();
        // Quit is queued, so it runs from the event loop after this handler has returned.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void TWebProgram::StartServing(const QString &text)
{
    // WebActive stays false through the whole reload and turns true only at the end, so each early
    // return leaves the site inactive.
    State.WebActive = false;
    const TWebStartSettings settings = ParseWebStartText(text);
    State.SetStartSettings(settings);
    State.FindWwwFolder();
    // A database of another schema would be misread; one that cannot be opened now shows its error
    // on the pages and keeps the work-time table as it was. A connection kept from before is checked
    // here, a new one by the loan (which logs its refusal).
    if (const TDatabaseLoan database(State); database) {
        if (const TResult<void> version = CheckSchemaVersion(*database); !version) {
            LogLine(version.Reason());
            Receiver.Refuse(version.Reason());
            return;
        }
        ReloadWorkTimeTable(*database);
    } else if (!database.Refusal().isEmpty()) {
        Receiver.Refuse(database.Refusal());
        return;
    }
    // A listening server keeps its port: the new settings take effect, the listener stays.
    if (!Http.IsRunning()) {
        if (!Http.Start(settings.WebAddress, settings.WebPort)) {
            LogLine(Http.ErrorText());
            Receiver.Refuse(Http.ErrorText()); // the server's start fails with this reason
            return;
        }
        LogLine(QStringLiteral("网站开始服务，端口 %1:%2")
                    .arg(settings.WebAddress.isEmpty() ? QStringLiteral("*") : settings.WebAddress)
                    .arg(settings.WebPort));
    }
    State.WebActive = true;
}

void TWebProgram::StopServing()
{
    State.WebActive = false;
    // Passes true to ReportEnded, unlike the timer, and stops the statistics job before the
    // listener.
    State.LoginLog.ReportEnded(true);
    StatJob.Stop();
    if (Http.IsRunning())
        LogLine(QStringLiteral("网站停止服务"));
    Http.Stop();
}

void TWebProgram::ReloadWorkTimeTable(TRWDatabaseClass &database)
{
    // The table is read into a copy, so a failed read leaves the one in State untouched.
    TWorkTimeTable table = State.WorkTimeTable();
    if (const TResult<void> loaded = LoadWorkTimeTable(database, table); loaded)
        State.SetWorkTimeTable(table);
    else
        LogLine(QStringLiteral("读取工作时间表失败，仍使用原来的工作时间：%1").arg(loaded.Reason()));
}
