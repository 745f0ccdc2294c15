// krv-add-employee: adds an employee with a web login to the server's database from the command line,
// for a demonstration. The database of KRV_HOME's config.ini is opened, or created and seeded when it
// does not exist yet. Prints the employee's number: the enroll number that his sign-ins at a terminal
// carry. Used by scripts/run to set up a demonstration.
#include "DecimalNumber.h"
#include "GbkText.h"
#include "ProgramArguments.h"
#include "ProgramVersion.h"
#include "StaffData.h"
#include "ToolBootstrap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (PrintVersionWhenAsked(argc, argv))
        return ExitDone;
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("在考勤服务器的数据库（数据目录 KRV_HOME 的 config.ini 所指）中添加一名有网站登录的员工，"
                       "在标准输出上打印他的编号：他在考勤机上签到所用的登记号。\n"
                       "退出码：0 已添加，1 失败，2 参数错误。"));
    parser.addHelpOption();
    const QCommandLineOption loginOption("login", QStringLiteral("登录名（必填）。"), "name");
    const QCommandLineOption nameOption("name", QStringLiteral("姓名（必填）。"), "name");
    const QCommandLineOption passwordOption("password", QStringLiteral("网站密码（必填）。"), "password");
    const QCommandLineOption levelOption("level", QStringLiteral("职务级别（1 最高，默认 7）。"), "level", "7");
    const QCommandLineOption codeOption(
        "work-code", QStringLiteral("每个工作日的工作时段代码（0 无 … 7 全部三段，默认 7）。"), "code", "7");
    parser.addOptions({loginOption, nameOption, passwordOption, levelOption, codeOption});
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments()))
        return *exitCode;

    QTextStream err(stderr);
    const QString login = parser.value(loginOption).trimmed();
    const QString name = parser.value(nameOption).trimmed();
    const QString password = parser.value(passwordOption).trimmed();
    const std::optional<int> level = DecimalNumber(parser.value(levelOption));
    const std::optional<int> code = DecimalNumber(parser.value(codeOption));
    if (login.isEmpty() || name.isEmpty() || password.isEmpty() || GbkByteLength(login) > StaffLoginNameBytes ||
        GbkByteLength(name) > StaffNameBytes || !level || !code || *code < 0 || *code > 7)
        return Complain(QStringLiteral("krv-add-employee：需要 --login、--name 和 --password（各最多 32 字节）；"
                                       "--level 和 --work-code 为数字，代码 0 到 7。"),
                        ExitBadArguments);

    TServerCore core;
    if (!BootstrapFromCommandLine(core, err))
        return ExitFailure;
    TStaffStore staff(core.Database);
    const TResult<QList<TStaffRecord>> namesake = staff.ReadUsersOfLogin(login, ColumnNames({Staff::Num}), false);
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
