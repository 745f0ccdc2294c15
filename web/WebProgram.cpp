#include "WebProgram.h"

#include <QCoreApplication>
#include <cstdio>

TWebProgram::TWebProgram(QObject *parent) : QObject(parent), Site(State), Http(Site)
{
    connect(&Receiver, &TWebControlReceiver::MessageReceived, this, &TWebProgram::HandleCommand);
    SessionTimer.setInterval(60 * 1000);
    connect(&SessionTimer, &QTimer::timeout, this, [this] {
        State.Sessions.ExpireIdle();
        State.LoginThrottle.Forget();
    });
    SessionTimer.start();
}

TWebProgram::~TWebProgram()
{
    StopServing();
}

bool TWebProgram::Listen()
{
    return Receiver.Listen();
}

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
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void TWebProgram::StartServing(const QString &text)
{
    State.WebActive = false;
    const TWebStartSettings settings = ParseWebStartText(text);
    State.SetStartSettings(settings);
    State.FindWwwFolder();
    ReloadWorkTimeTable();
    // A listening server keeps its port: the new settings take effect, the listener stays.
    if (!Http.IsRunning() && !Http.Start(settings.WebPort)) {
        std::fprintf(stderr, "KRVWeb: %s\n", qUtf8Printable(Http.ErrorText()));
        std::fflush(stderr);
        return;
    }
    State.WebActive = true;
}

void TWebProgram::StopServing()
{
    State.WebActive = false;
    StatJob.Stop();
    Http.Stop();
}

void TWebProgram::ReloadWorkTimeTable()
{
    TDatabaseHandle database = State.OpenDatabase();
    if (!database)
        return;
    TWorkTimeTable table = State.WorkTimeTable();
    if (LoadWorkTimeTable(*database, table))
        State.SetWorkTimeTable(table);
}
