// krv-add-employee: adds an employee with a web login to the server's database from the command line,
// for a demonstration. The database of KRV_HOME's config.ini is opened, or created and seeded when it
// does not exist yet. Prints the employee's number: the enroll number that his sign-ins at a terminal
// carry. Used by scripts/run to set up a demonstration.
#include "DecimalNumber.h"
#include "GbkText.h"
#include "ProgramVersion.h"
#include "StaffData.h"
#include "ToolBootstrap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Adds an employee with a web login to the attendance server's database (KRV_HOME) "
                                     "and prints his number.");
    parser.addHelpOption();
    const QCommandLineOption loginOption("login", "Login name.", "name");
    const QCommandLineOption nameOption("name", "The employee's name.", "name");
    const QCommandLineOption passwordOption("password", "Web password.", "password");
    const QCommandLineOption levelOption("level", "Position level (1 the highest).", "level", "7");
    const QCommandLineOption codeOption("work-code", "Work-period code of every weekday (0 none .. 7 all three).",
                                        "code", "7");
    parser.addOptions({loginOption, nameOption, passwordOption, levelOption, codeOption});
    parser.process(application);

    QTextStream err(stderr);
    const QString login = parser.value(loginOption).trimmed();
    const QString name = parser.value(nameOption).trimmed();
    const QString password = parser.value(passwordOption).trimmed();
    const std::optional<int> level = DecimalNumber(parser.value(levelOption));
    const std::optional<int> code = DecimalNumber(parser.value(codeOption));
    if (login.isEmpty() || name.isEmpty() || password.isEmpty() || GbkByteLength(login) > StaffLoginNameBytes ||
        GbkByteLength(name) > StaffNameBytes || !level || !code || *code < 0 || *code > 7) {
        err << "--login, --name and --password are needed (at most 32 bytes each); --level and --work-code are "
               "numbers, "
               "the code 0 to 7."
            << Qt::endl;
        return 2;
    }

    TServerCore core;
    if (!BootstrapFromCommandLine(core, err))
        return 1;
    TStaffStore staff(core.Database);
    const TResult<QList<TStaffRecord>> namesake = staff.ReadUsersOfLogin(login, {"Num"}, false);
    if (!namesake) {
        err << namesake.Reason() << Qt::endl;
        return 1;
    }
    if (!namesake->isEmpty()) {
        err << "登录名已存在：" << login << Qt::endl;
        return 1;
    }
    TStaffInput input;
    input.LoginName = login;
    input.UserName = name;
    input.Password = password;
    input.Business = *level;
    const std::optional<int> num = staff.AddUser(input, 0, *code);
    if (!num) {
        err << core.Database.LastError() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << *num << Qt::endl;
    return 0;
}
