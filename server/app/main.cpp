// KRVServer: the attendance server program.
#include "AppPaths.h"
#include "DisplayCheck.h"
#include "MessageBox.h"
#include "ProgramArguments.h"
#include "ProgramLog.h"
#include "ProgramVersion.h"
#include "QtTranslations.h"
#include "ServerCore.h"
#include "ServerSettings.h"
#include "SingleInstance.h"
#include "forms/MainForm.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl-C in a terminal, its window closed) close the
// server as "退出" does: the handler only wakes the event loop through this socket pair.
int SignalSockets[2] = {-1, -1};

void WakeForTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[1], &byte, 1);
}

const QString Usage =
    QStringLiteral("KRV网络考勤服务器：连接考勤机，保存签到记录，为管理程序提供服务，启动员工网站（KRVWeb）。\n"
                   "数据目录（config.ini、KRVData.db、Stat/）由环境变量 KRV_HOME 指定；未设置时为 $XDG_DATA_HOME/krv\n"
                   "（默认 ~/.local/share/krv），从构建目录运行时为程序所在目录。\n"
                   "没有显示时以无窗口方式运行，这时须在 config.ini 的 [Options] 中设置 AutoRun=1 才会开始服务。");

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = CheckProgramArguments(argc, argv, Usage))
        return *exitCode;
    StartProgramLog();
    ReadTimeZoneOnce();
    const QString offscreenReason = UseOffscreenWithoutDisplay();
    ChooseChineseDates();
    QApplication application(argc, argv);
    // The backup's file dialog and the message boxes' buttons speak the system's language.
    InstallQtTranslations(application);
    server::Unattended = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!offscreenReason.isEmpty())
        LogLine(offscreenReason);
    // The window may live hidden in the tray; the program ends only through its own close.
    QApplication::setQuitOnLastWindowClosed(false);

    // A setting the server cannot take changes nothing: no folder, database or web program is made.
    // The exit code is the one for invalid input, which the service unit does not restart on.
    const QList<TSettingsProblem> problems = CheckServerSettings();
    if (!problems.isEmpty()) {
        QStringList texts;
        for (const TSettingsProblem &problem : problems)
            texts << problem.Text;
        server::ShowWarning(
            nullptr,
            QStringLiteral("服务器没有启动：设置错误：%1。请改正后重新启动。").arg(texts.join(QStringLiteral("；"))));
        return ExitBadArguments;
    }

    LogLine(QStringLiteral("启动，版本 %1，数据目录 %2").arg(ProgramVersion(), AppHomeText()));
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        server::ShowWarning(nullptr, homeError);
        return ExitFailure;
    }
    // One copy per installation, whatever path or user reaches it; a second copy of the same user says
    // so, in a box where a display is usable: the first copy may be the user's service, without a window.
    const TSingleInstance instance(AppHome(), QStringLiteral("RunOnlyOneKRVServer.lock"));
    if (!instance.Acquired()) {
        if (!instance.HeldByAnotherCopy())
            server::ShowWarning(nullptr, QStringLiteral("无法创建锁文件 %1（%2），本次启动结束。")
                                             .arg(instance.FileName(), instance.LockFailure()));
        else if (instance.HolderUid() != ::getuid())
            server::ShowInformation(nullptr, QStringLiteral("服务程序已经被另一个登录帐户运行。"));
        else
            server::ShowInformation(nullptr,
                                    QStringLiteral("服务程序已经在运行（数据目录 %1），本次启动结束。").arg(AppHome()));
        return ExitFailure;
    }

    TServerCore core;
    core.KeepKnownLoginPlaces();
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
        sigaction(SIGHUP, &action, nullptr);
    }
    mainForm.show();
    const int exitCode = application.exec();
    LogLine(QStringLiteral("退出"));
    return exitCode;
}
