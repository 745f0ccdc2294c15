#include "ServerTool.h"
#include "AppPaths.h"
#include "ProgramArguments.h"
#include "ProgramVersion.h"

TServerTool::TServerTool(int &argc, char *argv[], const QString &description, const QString &done,
                         const QList<QCommandLineOption> &options, const QList<TToolArgument> &arguments)
{
    if (PrintVersionWhenAsked(argc, argv)) {
        ExitCode = ExitDone;
        return;
    }
    Application = std::make_unique<QCoreApplication>(argc, argv);
    Parser.setApplicationDescription(QStringLiteral("%1\n退出码：0 %2，1 失败，2 参数错误。").arg(description, done));
    // Not addHelpOption: its --help-all (Qt's own options) is no option of these tools.
    Parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。")));
    Parser.addOptions(options);
    for (const TToolArgument &argument : arguments)
        Parser.addPositionalArgument(argument.Name, argument.Description);
    ExitCode = ParseArguments(Parser, QCoreApplication::arguments(), TToolLanguage::Chinese, arguments.size());
}

bool TServerTool::Bootstrap(TServerCore &core)
{
    if (qEnvironmentVariable("KRV_HOME").isEmpty())
        Err << QStringLiteral("数据目录 %1").arg(AppHomeText()) << Qt::endl;
    QString homeError;
    if (!PrepareAppHome(&homeError)) {
        Err << homeError << Qt::endl;
        return false;
    }
    const TBootstrapUi ui{[&](const QString &text) { Err << text << Qt::endl; },
                          [&](TServerSettings &) {
                              Err << QStringLiteral("%1 中的数据库设置不完整或无法使用。").arg(core.ConfigFile)
                                  << Qt::endl;
                              return false;
                          }};
    return core.Bootstrap(ui);
}
