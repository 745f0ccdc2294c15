// KRVManager: the management client program.
#include "AppPaths.h"
#include "ClientConfig.h"
#include "DisplayCheck.h"
#include "LoginForms.h"
#include "ManagerContext.h"
#include "ProgramArguments.h"
#include "ProgramLog.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "shell/MainForm.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = CheckProgramArguments(
            argc, argv,
            QStringLiteral(
                "KRV分布式网络考勤系统的管理程序：登录考勤服务器（KRVServer），管理考勤机、员工、考勤记录与统计。\n"
                "服务器的地址保存在数据目录的 config.ini 中（[Server] Host、Port）。")))
        return *exitCode;
    StartProgramLog();
    // The client is all windows: without a display it says so and ends, as for a setting it cannot
    // take, rather than aborting in the platform plugin.
    if (const QString problem = DisplayProblem(); !problem.isEmpty()) {
        LogLine(problem + QStringLiteral("，管理程序无法显示窗口，没有启动。"));
        return ExitBadArguments;
    }
    ChooseChineseDates();
    QApplication application(argc, argv);
    InstallQtTranslations(application);
    // Until the login is accepted no window is shown; the program ends only through its main window.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per installation; a second one brings the first to the front (or says so) and ends.
    TSingleInstance instance(QStringLiteral("RunOnlyOneKRVManager.lock"));
    if (!instance.Acquired()) {
        const QString running =
            QStringLiteral("管理程序已经在运行（数据目录 %1，进程 %2）").arg(AppHome()).arg(instance.HolderPid());
        switch (instance.AskRunningCopyToShow()) {
        case TSingleInstance::TShowAnswer::Shown:
            LogLine(running + QStringLiteral("，已把它切换到前台，本次启动结束。"));
            break;
        case TSingleInstance::TShowAnswer::NotAnswering: {
            const QString text = running + QStringLiteral("，但它没有响应，无法切换到前台。请等它恢复，或结束该进程"
                                                          "（kill %1）后再启动。")
                                               .arg(instance.HolderPid());
            LogLine(text + QStringLiteral("本次启动结束。"));
            QMessageBox(QMessageBox::Warning, QStringLiteral("警告"), text).exec();
            break;
        }
        case TSingleInstance::TShowAnswer::Unreachable:
            LogLine(running + QStringLiteral("。无法把它切换到前台，本次启动结束。"));
            QMessageBox(QMessageBox::Information, QStringLiteral("信息"), running + QStringLiteral("。")).exec();
            break;
        }
        return ExitFailure;
    }
    // Listening at once: a later copy started while this one starts up finds it.
    QString channelError;
    const bool showable = instance.ShowWhenAsked(
        [] {
            // The dialog the operator has to answer first, else the window that shows.
            QWidget *front = QApplication::activeModalWidget();
            for (QWidget *window : QApplication::topLevelWidgets())
                if (!front && window->isVisible())
                    front = window;
            LogLine(QStringLiteral("再次启动管理程序：显示正在运行的窗口"));
            if (!front)
                return;
            front->raise();
            front->activateWindow();
        },
        channelError);
    if (!showable)
        LogLine(QStringLiteral("无法接收再次启动的请求（%1）：再次启动时不能切换到本程序").arg(channelError));

    if (qEnvironmentVariable("KRV_HOME").isEmpty())
        LogLine(QStringLiteral("数据目录 %1").arg(AppHomeText()));

    const QString configFile = manager::ClientConfigFile();
    const manager::TClientConfig config = manager::ReadClientConfig(configFile);
    if (!config.Problem.isEmpty()) {
        LogLine(config.Problem);
        QMessageBox(QMessageBox::Warning, QStringLiteral("警告"), config.Problem).exec();
    }
    manager::TManagerContext context;
    manager::TMainForm mainForm(context, config, manager::CreateManagerPages);
    QObject::connect(&mainForm, &manager::TMainForm::Finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const std::optional<manager::TLoginInput> login = manager::RunLoginDialog(config.Host, config.Port, configFile);
    if (!login)
        return 0;
    mainForm.Session.Start(login->Host, quint16(login->Port), login->LoginName, login->Password);
    const int exitCode = application.exec();
    return exitCode != 0 ? exitCode : mainForm.Session.ExitCode();
}
