// krv-add-employee: adds an employee with a web login to the server's database from the command line,
// for a demonstration. The database of KRV_HOME's config.ini is opened, or created and seeded when it
// does not exist yet. Prints the employee's number: the enroll number that his sign-ins at a terminal
// carry. Used by scripts/run to set up a demonstration.
#include "DecimalNumber.h"
#include "GbkText.h"
#include "PositionData.h"
#include "ProgramArguments.h"
#include "ServerTool.h"
#include "StaffData.h"

namespace {

constexpr int MinimumWebPasswordBytes = 6;
constexpr int MaximumWebPasswordLength = 16;

} // namespace

int main(int argc, char *argv[])
{
    const QCommandLineOption loginOption("login", QStringLiteral("登录名（必填）。"), "name");
    const QCommandLineOption nameOption("name", QStringLiteral("姓名（必填）。"), "name");
    const QCommandLineOption passwordOption("password", QStringLiteral("网站密码（必填）。"), "password");
    const QCommandLineOption levelOption("level", QStringLiteral("职务级别（1 最高，默认 7）。"), "level", "7");
    const QCommandLineOption codeOption(
        "work-code", QStringLiteral("每个工作日的工作时段代码（0 无 … 7 全部三段，默认 7）。"), "code", "7");
    TServerTool tool(
        argc, argv,
        QStringLiteral("在考勤服务器的数据库（数据目录 KRV_HOME 的 config.ini 所指）中添加一名有网站登录的员工，"
                       "在标准输出上打印他的编号：他在考勤机上签到所用的登记号。服务器运行时也可使用。\n"
                       "须以数据目录的所有者（系统服务为用户 krv）运行。"),
        QStringLiteral("已添加"), {loginOption, nameOption, passwordOption, levelOption, codeOption});
    if (tool.Exit())
        return *tool.Exit();

    QTextStream &err = tool.Err;
    const QString login = tool.Value(loginOption).trimmed();
    const QString name = tool.Value(nameOption).trimmed();
    const QString password = tool.Value(passwordOption).trimmed();
    const std::optional<int> level = DecimalNumber(tool.Value(levelOption));
    const std::optional<int> code = DecimalNumber(tool.Value(codeOption));
    // The password as the client's user dialog takes it: 6 to 16 characters, at least 6 bytes.
    const bool passwordFits =
        GbkByteLength(password) >= MinimumWebPasswordBytes && password.size() <= MaximumWebPasswordLength;
    if (login.isEmpty() || name.isEmpty() || !passwordFits || GbkByteLength(login) > StaffLoginNameBytes ||
        GbkByteLength(name) > StaffNameBytes || !level || *level < 1 || !code || *code < 0 || *code > 7)
        return Complain(QStringLiteral("krv-add-employee：需要 --login、--name（各最多 32 字节）和 --password"
                                       "（6 到 16 个字符）；--level 和 --work-code 为数字，级别从 1 起，代码 0 到 7。"),
                        ExitBadArguments);

    TServerCore core;
    if (!tool.Bootstrap(core))
        return ExitFailure;
    const TResult<QList<TPosition>> positions = ReadPositions(core.Database);
    if (!positions) {
        err << positions.Reason() << Qt::endl;
        return ExitFailure;
    }
    if (*level > positions->size())
        return Complain(QStringLiteral("krv-add-employee：没有级别为 %1 的职务（职务级别 1 到 %2）。")
                            .arg(*level)
                            .arg(positions->size()),
                        ExitBadArguments);
    TStaffStore staff(core.Database);
    const TResult<QList<TStaffRecord>> namesake = staff.ReadUsersOfLogin(login, TColumnList{Staff::Num}, false);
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
    const TResult<int> num = staff.AddUser(input, 0, *code);
    if (!num) {
        err << num.Reason() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << *num << Qt::endl;
    return 0;
}
