#pragma once
// What every server tool does first: --version, the application object, the Chinese help that ends
// with the tool's exit codes, the options checked; then its way into the server's database (KRV_HOME's
// config.ini), with every message on standard error.

#include "ServerCore.h"
#include "SingleInstance.h"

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

    // The data folder's files belong to the user the server runs as: a tool run by another user (root,
    // through sudo) would leave a database or journal the server may not open. False, with the command
    // that runs the tool as the folder's owner, when the folder exists and belongs to another user.
    bool RunsAsFolderOwner();
    // For a change that the running server would not take up (it reads it at its start, as the
    // terminal list): Bootstrap refuses with this text while this installation's server runs, and
    // otherwise holds the server's lock until the tool ends, so that no server starts meanwhile.
    void RefuseBesideRunningServer(const QString &refusal) { RunningServerRefusal = refusal; }

    // Opens the database of KRV_HOME's config.ini, created and seeded when it does not exist yet, as
    // the folder's owner only.
    bool Bootstrap(TServerCore &core);

    QTextStream Err{stderr};

private:
    std::unique_ptr<QCoreApplication> Application;
    QCommandLineParser Parser;
    std::optional<int> ExitCode;
    QString RunningServerRefusal;
    std::unique_ptr<TSingleInstance> ServerLock;
};
