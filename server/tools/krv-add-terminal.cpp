// krv-add-terminal: registers a terminal in the server's database from the command line, with the
// same checks as the server's "添加考勤机" dialog, which also refuses while the server runs (it reads
// its terminals at its start). The database of KRV_HOME's config.ini is opened, or created and seeded
// when it does not exist yet. Used by scripts/run to set up a demonstration.
#include "ProgramArguments.h"
#include "ServerTool.h"

int main(int argc, char *argv[])
{
    const QCommandLineOption machineOption("machine", QStringLiteral("机器号（默认 1）。"), "number", "1");
    const QCommandLineOption nameOption("name", QStringLiteral("考勤机名称（必填，最多 30 个字符）。"), "name");
    const QCommandLineOption addressOption("address", QStringLiteral("IP 地址（必填）。"), "address");
    const QCommandLineOption portOption("port", QStringLiteral("端口，1 到 65535（默认 4370）。"), "port", "4370");
    const QCommandLineOption passwordOption("password", QStringLiteral("通讯密码，最多 6 位数字（默认 0：无）。"),
                                            "password", "0");
    TServerTool tool(
        argc, argv,
        QStringLiteral("在考勤服务器的数据库（数据目录 KRV_HOME 的 config.ini 所指）中添加一台启用的考勤机，"
                       "检查与“添加考勤机”对话框相同：服务器运行时拒绝添加（请先停止服务，添加后再启动）。\n"
                       "须以数据目录的所有者（系统服务为用户 krv）运行。"),
        QStringLiteral("已添加"), {machineOption, nameOption, addressOption, portOption, passwordOption});
    if (tool.Exit())
        return *tool.Exit();
    const TMachineTexts texts{.Active = true,
                              .MachName = tool.Value(nameOption),
                              .MachID = tool.Value(machineOption),
                              .Address = tool.Value(addressOption),
                              .Port = tool.Value(portOption),
                              .CommPassword = tool.Value(passwordOption),
                              .Remark = QString()};
    if (const QString error = MachineInputError(texts); !error.isEmpty())
        return Complain(QStringLiteral("krv-add-terminal：") + error, ExitBadArguments);

    TServerCore core;
    tool.RefuseBesideRunningServer(QStringLiteral("krv-add-terminal：请先停止服务再添加考勤机。"));
    if (!tool.Bootstrap(core))
        return ExitFailure;
    const TOperationResult result = core.MachineAdmin.Add(ParseMachineInput(texts));
    if (!result.Ok)
        return Complain(QStringLiteral("krv-add-terminal：") + result.Message, ExitFailure);
    return ExitDone;
}
