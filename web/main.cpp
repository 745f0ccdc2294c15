// KRVWeb: the employee web portal. No window: it waits for the attendance server's control messages.
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "EmbeddedEngine.h"
#include "HttpServer.h"
#include "ProgramLog.h"
#include "ProgramVersion.h"
#include "SingleInstance.h"
#include "WebProgram.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    StartProgramLog();
    // Before anything opens a database: pages on many threads must not queue on the engine's lock.
    PrepareEmbeddedEngine();
    QCoreApplication application(argc, argv);

    // One copy per user: a second one ends at once, silently.
    const TSingleInstance instance(QStringLiteral("RunOnlyOneKRVWeb.lock"));
    if (!instance.Acquired())
        return 0;

    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        LogLine(homeError);
        return 1;
    }
    // Every open connection of a browser takes a descriptor.
    RaiseOpenFileLimit();
    TWebProgram program;
    // Tests shorten or switch off the wait after failed logins.
    if (const std::optional<int> delay = DecimalNumber(qEnvironmentVariable("KRV_LOGIN_DELAY_MS")))
        program.State.LoginThrottle.SetFirstDelay(*delay);
    if (!program.Listen()) {
        LogLine(QStringLiteral("控制通道无法打开。"));
        return 1;
    }
    LogLine(QStringLiteral("启动，版本 %1").arg(ProgramVersion()));
    const int exitCode = application.exec();
    LogLine(QStringLiteral("退出"));
    return exitCode;
}
