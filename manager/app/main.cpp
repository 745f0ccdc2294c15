// KRVManager: the management client program.
#include "ClientConfig.h"
#include "EmbeddedEngine.h"
#include "LoginForms.h"
#include "ManagerContext.h"
#include "ProgramVersion.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "shell/MainForm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    PrepareEmbeddedEngine(); // before the first database
    QApplication application(argc, argv);
    manager::InstallQtTranslations(application);
    // Until the login is accepted no window is shown; the program ends only through its main window.
    QApplication::setQuitOnLastWindowClosed(false);

    const TSingleInstance instance(QStringLiteral("RunOnlyOneKRVManager.lock"));
    if (!instance.Acquired())
        return 0; // this user runs it already

    const QString configFile = manager::ClientConfigFile();
    const manager::TClientConfig config = manager::ReadClientConfig(configFile);
    manager::TManagerContext context;
    manager::TMainForm mainForm(context, config, manager::CreateManagerPages);
    QObject::connect(&mainForm, &manager::TMainForm::Finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    manager::TLoginForm login;
    login.ServerHost = config.Host;
    login.ServerPort = config.Port;
    login.exec();
    if (!login.Accepted)
        return 0;
    // The address is kept before it is tried, so that the next start offers it again.
    manager::WriteServerAddress(configFile, login.ServerHost, login.ServerPort);
    mainForm.Session.Start(login.ServerHost, quint16(login.ServerPort), login.LoginName(), login.Password());
    return application.exec();
}
