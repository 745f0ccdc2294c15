// KRVServer: the attendance server program.
#include "MainForm.h"
#include "MessageBox.h"
#include "ServerCore.h"
#include "SingleInstance.h"

#include <QApplication>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The window may live hidden in the tray; the program ends only through its own close.
    QApplication::setQuitOnLastWindowClosed(false);

    const TSingleInstance instance;
    if (!instance.Acquired())
        return 0; // this user runs it already
    if (OtherUserRunsProgram(QStringLiteral("KRVServer"), getuid())) {
        ShowInformation(nullptr, QStringLiteral("服务程序已经被另一个登录帐户运行。"));
        return 0;
    }

    TServerCore core;
    core.StartWebProgram();
    core.ConfigureBackup();
    TMainForm mainForm(core);
    mainForm.show();
    return application.exec();
}
