// krv-add-terminal: registers a terminal in the server's database from the command line, with the
// same checks as the server's "添加考勤机" dialog. The database of KRV_HOME's config.ini is opened, or
// created and seeded when it does not exist yet. Used by scripts/run to set up a demonstration.
#include "ProgramVersion.h"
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
    parser.setApplicationDescription("Adds an enabled terminal to the attendance server's database (KRV_HOME).");
    parser.addHelpOption();
    const QCommandLineOption machineOption("machine", "Machine number.", "number", "1");
    const QCommandLineOption nameOption("name", "Terminal name.", "name");
    const QCommandLineOption addressOption("address", "IP address.", "address");
    const QCommandLineOption portOption("port", "Port.", "port", "4370");
    const QCommandLineOption passwordOption("password", "Communication password (0: none).", "password", "0");
    parser.addOptions({machineOption, nameOption, addressOption, portOption, passwordOption});
    parser.process(application);

    QTextStream err(stderr);
    TServerCore core;
    if (!BootstrapFromCommandLine(core, err))
        return 1;
    const TMachineInput input = ParseMachineInput({.MachName = parser.value(nameOption),
                                                   .MachID = parser.value(machineOption),
                                                   .Address = parser.value(addressOption),
                                                   .Port = parser.value(portOption),
                                                   .CommPassword = parser.value(passwordOption),
                                                   .Remark = QString()});
    const TOperationResult result = core.MachineAdmin.Add(input);
    if (!result.Ok) {
        err << result.Message << Qt::endl;
        return 1;
    }
    return 0;
}
