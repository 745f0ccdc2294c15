/*
 * Parses and checks the support programs' shared command line. Database options become a
 * TDatabaseSettings for SQLite or PostgreSQL, and dates and counts are validated into optionals.
 * Errors are written to the error output through Complain, whose return value is the exit code the
 * caller hands back from main.
 */
#include "CommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

std::optional<int> ParseArguments(QCommandLineParser &parser, const QStringList &arguments)
{
    // A malformed option leaves the parser's own error text, and the program ends with exit code
    // 2.
    if (!parser.parse(arguments))
        return Complain(parser.errorText(), ExitBadArguments);
    // showHelp ends the process with code 0, so the checks below never run for --help.
    if (parser.isSet("help"))
        parser.showHelp(0);
    // All input comes through options, so any stray word is refused.
    if (!parser.positionalArguments().isEmpty())
        return Complain(QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(u' ')), ExitBadArguments);
    return std::nullopt;
}

int Complain(const QString &message, int exitCode)
{
    QTextStream(stderr) << message << Qt::endl;
    return exitCode;
}

void AddDatabaseOptions(QCommandLineParser &parser, const QString &dbHelp)
{
    parser.addOption({"engine", QStringLiteral("数据库引擎：sqlite（默认）或 postgresql。"), "engine", "sqlite"});
    parser.addOption({"db", dbHelp, "db"});
    parser.addOption({"host", QStringLiteral("PostgreSQL 服务器地址（默认 localhost）。"), "host", "localhost"});
    parser.addOption({"port", QStringLiteral("PostgreSQL 端口（默认 5432）。"), "port", "5432"});
    parser.addOption({"dbuser", QStringLiteral("PostgreSQL 用户名；密码取自环境变量 KRV_DB_PASSWORD。"), "user"});
}

std::optional<TDatabaseSettings> DatabaseSettingsFromOptions(const QCommandLineParser &parser, const QString &defaultFile,
                                                             const QString &defaultDatabase, QString &error)
{
    // The name is trimmed and lower-cased, so " PostgreSQL " is accepted; the error message quotes
    // the value as it was typed.
    const QString engine = parser.value("engine").trimmed().toLower();
    if (engine != QLatin1String("sqlite") && engine != QLatin1String("postgresql")) {
        error = QStringLiteral("未知的数据库引擎：%1（应为 sqlite 或 postgresql）。").arg(parser.value("engine"));
        return std::nullopt;
    }
    TDatabaseSettings target;
    target.Engine = EngineFromName(engine);
    const bool sqlite = target.Engine == TDatabaseEngine::Sqlite;
    // An explicit --db wins; otherwise the default depends on the engine, e.g. "KRVBench.db" for
    // SQLite and "KRVBench" for PostgreSQL in the benchmark.
    const QString db = parser.isSet("db") ? parser.value("db") : sqlite ? defaultFile : defaultDatabase;
    if (sqlite) {
        if (db.isEmpty()) {
            error = QStringLiteral("请用 --db 指定数据库文件。");
            return std::nullopt;
        }
        // A path on the command line is taken from the current folder, not from KRV_HOME.
        target.Address = QFileInfo(db).absoluteFilePath();
        // completeBaseName drops only the last suffix, so "dir/KRVBench.db" gives the name
        // "KRVBench".
        target.Name = QFileInfo(db).completeBaseName();
        return target;
    }
    // The port is checked only for PostgreSQL. The default "5432" passes, while "0" or "70000"
    // ends with exit code 2.
    const std::optional<int> port = DecimalNumber(parser.value("port"));
    if (!port || *port <= 0 || *port > 65535) {
        error = QStringLiteral("端口无效：%1。").arg(parser.value("port"));
        return std::nullopt;
    }
    // The password comes only from KRV_DB_PASSWORD and must be non-empty; it is never read from
    // the command line.
    if (db.isEmpty() || !parser.isSet("dbuser") || qEnvironmentVariable("KRV_DB_PASSWORD").isEmpty()) {
        error = QStringLiteral("PostgreSQL 需要 --db（数据库名）、--dbuser 和环境变量 KRV_DB_PASSWORD。");
        return std::nullopt;
    }
    target.Address = parser.value("host");
    target.Port = *port;
    target.User = parser.value("dbuser");
    target.Password = qEnvironmentVariable("KRV_DB_PASSWORD");
    target.Name = db;
    return target;
}

std::optional<QDate> DateOption(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern demands exactly four, two and two digits, so "2024-3-4" and "4.3.2024" are
    // refused before any parsing.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // A date that matches the pattern but does not exist, such as 2024-02-30, is refused here.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<int> CountOption(const QString &text, int minimum)
{
    const std::optional<int> value = DecimalNumber(text);
    // With minimum 1, "0" and "-5" give nullopt, as does text that is not a decimal number.
    return value && *value >= minimum ? value : std::nullopt;
}
