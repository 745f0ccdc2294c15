#pragma once
// What every server tool does first: --version, the application object, the Chinese help that ends
// with the tool's exit codes, the options checked; then its way into the server's database (KRV_HOME's
// config.ini), with every message on standard error.

#include "ServerCore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <memory>
#include <optional>

struct TToolArgument {
    QString Name;
    QString Description;
};

class TServerTool {
public:
    // description: what the tool does; done: the word for exit code 0 ("已添加").
    TServerTool(int &argc, char *argv[], const QString &description, const QString &done,
                const QList<QCommandLineOption> &options, const QList<TToolArgument> &arguments = {});

    // The exit code when the tool ends here (--version, --help, invalid arguments), else nullopt.
    std::optional<int> Exit() const { return ExitCode; }
    QString Value(const QCommandLineOption &option) const { return Parser.value(option); }
    QStringList Arguments() const { return Parser.positionalArguments(); }

    // Opens the database of KRV_HOME's config.ini, created and seeded when it does not exist yet.
    bool Bootstrap(TServerCore &core);

    QTextStream Err{stderr};

private:
    std::unique_ptr<QCoreApplication> Application;
    QCommandLineParser Parser;
    std::optional<int> ExitCode;
};
