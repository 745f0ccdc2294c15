// KRVServer: the attendance server program.
#include "AppPaths.h"
#include "DisplayCheck.h"
#include "EmbeddedEngine.h"
#include "MessageBox.h"
#include "ProgramLog.h"
#include "ProgramVersion.h"
#include "ServerCore.h"
#include "SingleInstance.h"
#include "forms/MainForm.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT (the session ending, Ctrl-C in a terminal) close the server as "退出" does:
// the handler only wakes the event loop through this socket pair.
int SignalSockets[2] = {-1, -1};

void WakeForTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    StartProgramLog();
    const bool offscreen = UseOffscreenWithoutDisplay();
    PrepareEmbeddedEngine(); // before the first database
    QApplication application(argc, argv);
    server::Unattended = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (offscreen)
        LogLine(QStringLiteral("没有可用的显示（DISPLAY、WAYLAND_DISPLAY），以无窗口方式（offscreen）运行。"));
    // The window may live hidden in the tray; the program ends only through its own close.
    QApplication::setQuitOnLastWindowClosed(false);

    const TSingleInstance instance(QStringLiteral("RunOnlyOneKRVServer.lock"));
    if (!instance.Acquired())
        return 0; // this user runs it already
    if (OtherUserRunsProgram(QStringLiteral("KRVServer"), getuid())) {
        server::ShowInformation(nullptr, QStringLiteral("服务程序已经被另一个登录帐户运行。"));
        return 0;
    }

    LogLine(QStringLiteral("启动，版本 %1，安装目录 %2").arg(ProgramVersion(), AppHome()));
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        server::ShowWarning(nullptr, homeError);
        return 1;
    }
    TServerCore core;
    core.StartWebProgram();
    core.ConfigureBackup();
    server::TMainForm mainForm(core);
    std::unique_ptr<QSocketNotifier> termination;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSockets) == 0) {
        termination = std::make_unique<QSocketNotifier>(SignalSockets[0], QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, &mainForm, [&mainForm] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(SignalSockets[0], &byte, 1);
            mainForm.PopMenuExitClick();
        });
        struct sigaction action = {};
        action.sa_handler = WakeForTermination;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    mainForm.show();
    const int exitCode = application.exec();
    LogLine(QStringLiteral("退出"));
    return exitCode;
}
