/*
 * Gives each benchmark run a scratch place: a temporary folder held in a function-local static,
 * and database options whose default name joins the prefix with the process id. Run turns the
 * parsed options into settings, runs the caller's work on them and, for PostgreSQL only, drops the
 * database afterwards.
 */
#include "BenchScratch.h"
#include "CommandLine.h"

#include <QCoreApplication>

const QTemporaryDir &BenchFolder()
{
    static const QTemporaryDir folder;
    return folder;
}

TBenchDatabaseOptions::TBenchDatabaseOptions(QCommandLineParser &parser, const QString &prefix)
    : Database(prefix + QString::number(QCoreApplication::applicationPid()))
{
    AddDatabaseOptions(parser,
                       QStringLiteral("PostgreSQL: the database the run creates and drops again (default %1); "
                                      "unused for SQLite.")
                           .arg(Database),
                       TToolLanguage::English);
}

int TBenchDatabaseOptions::Run(const QCommandLineParser &parser,
                               const std::function<int(const TDatabaseSettings &)> &run)
{
    QString error;
    const std::optional<TDatabaseSettings> settings = DatabaseSettingsFromOptions(
        parser, BenchFolder().filePath("KRVBench.db"), Database, error, TToolLanguage::English);
    if (!settings)
        return Complain(error, ExitBadArguments);
    const int exitCode = run(*settings);
    TRWDatabaseClass dropper;
    // The drop happens whatever run returned; if it fails, ExitFailure replaces run's exit code.
    if (settings->Engine == TDatabaseEngine::PostgreSql && !dropper.DropDatabase(*settings))
        return Complain(QStringLiteral("Cannot drop the database %1: %2").arg(settings->Name, dropper.LastError()),
                        ExitFailure);
    return exitCode;
}
