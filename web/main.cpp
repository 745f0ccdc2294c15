// KRVWeb: the employee web portal. No window: it waits for the attendance server's control messages.
#include "AppPaths.h"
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
    TWebProgram program;
    if (!program.Listen()) {
        LogLine(QStringLiteral("控制通道无法打开。"));
        return 1;
    }
    LogLine(QStringLiteral("启动，版本 %1").arg(ProgramVersion()));
    const int exitCode = application.exec();
    LogLine(QStringLiteral("退出"));
    return exitCode;
}
