// KRVWeb: the employee web portal. No window: it waits for the attendance server's control messages.
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "HttpServer.h"
#include "ProgramArguments.h"
#include "ProgramLog.h"
#include "ProgramVersion.h"
#include "ServerWatch.h"
#include "SingleInstance.h"
#include "WebProgram.h"

#include <QCoreApplication>
#include <cstdlib>
#include <malloc.h>

namespace {

constexpr int MmapThresholdBytes = 256 * 1024;

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = CheckProgramArguments(
            argc, argv,
            QStringLiteral("KRV员工网站：由考勤服务器（KRVServer）启动，按服务器的控制消息开始或停止服务；"
                           "不单独运行，没有选项。")))
        return *exitCode;
    StartProgramLog();
    // Large blocks (answers, a page being built) are mapped for themselves and go back to the system
    // when freed: with its adaptive threshold the allocator would keep them in its heaps after a round
    // of large answers.
    mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes);
    QCoreApplication application(argc, argv);

    // One copy per installation: a second one ends at once.
    const TSingleInstance instance(QStringLiteral("RunOnlyOneKRVWeb.lock"));
    if (!instance.Acquired()) {
        LogLine(QStringLiteral("网站程序已经在运行（数据目录 %1），本次启动结束。").arg(AppHome()));
        return ExitFailure;
    }

    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        LogLine(homeError);
        return ExitFailure;
    }
    // Every open connection of a browser takes a descriptor.
    RaiseOpenFileLimit();
    TWebProgram program;
    // Tests shorten or switch off the wait after failed logins.
    if (const std::optional<int> delay = DecimalNumber(qEnvironmentVariable("KRV_LOGIN_DELAY_MS"))) {
        if (*delay == 0) {
            program.State.LoginThrottle.SetEnabled(false);
        } else {
            TLoginThrottle::TSettings settings = program.State.LoginThrottle.Settings();
            settings.FirstDelayMs = *delay;
            program.State.LoginThrottle.SetSettings(settings);
        }
    }
    program.RestoreTrust();
    if (!program.Listen()) {
        LogLine(QStringLiteral("控制通道无法打开。"));
        return ExitFailure;
    }
    // Started by the server, the program ends with it, however the server ends.
    TServerWatch serverWatch;
    QObject::connect(&serverWatch, &TServerWatch::ServerEnded, &program, [&program] {
        LogLine(QStringLiteral("服务程序已结束"));
        program.HandleCommand(wcClose, QStringLiteral("3"));
    });
    const QString serverPid = qEnvironmentVariable("KRV_SERVER_PID");
    if (!serverPid.isEmpty() && !serverWatch.Watch(serverPid))
        LogLine(serverWatch.ErrorText());
    LogLine(QStringLiteral("启动，版本 %1，数据目录 %2").arg(ProgramVersion(), AppHomeText()));
    const int exitCode = application.exec();
    LogLine(QStringLiteral("退出"));
    if (program.WorkLeftRunning())
        std::_Exit(exitCode);
    return exitCode;
}
