/*
 * Declares the shared database options and turns their values into TDatabaseSettings, with
 * messages in the tool's language through InLanguage. AddDatabaseOptions must have run on the
 * parser before DatabaseSettingsFromOptions reads it. SQLite needs only a file, which is made
 * absolute. PostgreSQL needs a valid port, a database name, --dbuser and a non-empty
 * KRV_DB_PASSWORD. DateOption and CountOption check single option values and return nullopt for
 * anything they reject.
 */
#include "CommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

void AddDatabaseOptions(QCommandLineParser &parser, const QString &dbHelp, TToolLanguage language)
{
    // The default value makes an unset --engine read as sqlite.
    parser.addOption({"engine",
                      InLanguage(language, QStringLiteral("数据库引擎：sqlite（默认）或 postgresql。"),
                                 "Database engine: sqlite (default) or postgresql."),
                      "engine", "sqlite"});
    // --db has no parser default; DatabaseSettingsFromOptions picks one per engine when the option
    // is not set.
    parser.addOption({"db", dbHelp, "db"});
    parser.addOption({"host",
                      InLanguage(language, QStringLiteral("PostgreSQL 服务器地址（默认 localhost）。"),
                                 "PostgreSQL server address (default localhost)."),
                      "host", "localhost"});
    parser.addOption(
        {"port",
         InLanguage(language, QStringLiteral("PostgreSQL 端口（默认 5432）。"), "PostgreSQL port (default 5432)."),
         "port", "5432"});
    // No default here, so a missing user is detected with isSet.
    parser.addOption({"dbuser",
                      InLanguage(language, QStringLiteral("PostgreSQL 用户名；密码取自环境变量 KRV_DB_PASSWORD。"),
                                 "PostgreSQL user; the password comes from the environment variable KRV_DB_PASSWORD."),
                      "user"});
}

std::optional<TDatabaseSettings> DatabaseSettingsFromOptions(const QCommandLineParser &parser,
                                                             const QString &defaultFile, const QString &defaultDatabase,
                                                             QString &error, TToolLanguage language)
{
    // Trimmed and lowered, so " PostgreSQL " is accepted, while the error message shows the value
    // as typed.
    const QString engine = parser.value("engine").trimmed().toLower();
    if (engine != QLatin1String("sqlite") && engine != QLatin1String("postgresql")) {
        error = InLanguage(language, QStringLiteral("未知的数据库引擎：%1（应为 sqlite 或 postgresql）。"),
                           "Unknown database engine: %1 (sqlite or postgresql).")
                    .arg(parser.value("engine"));
        return std::nullopt;
    }
    TDatabaseSettings target;
    target.Engine = EngineFromName(engine);
    const bool sqlite = target.Engine == TDatabaseEngine::Sqlite;
    // An explicit --db wins even when empty. Otherwise the file default applies for SQLite and the
    // database-name default for PostgreSQL.
    const QString db = parser.isSet("db") ? parser.value("db") : sqlite ? defaultFile : defaultDatabase;
    if (sqlite) {
        if (db.isEmpty()) {
            error =
                InLanguage(language, QStringLiteral("请用 --db 指定数据库文件。"), "Name the database file with --db.");
            return std::nullopt;
        }
        // A path on the command line is taken from the current folder, not from KRV_HOME.
        target.Address = QFileInfo(db).absoluteFilePath();
        // completeBaseName drops only the last suffix, so "data/krv.backup.db" gives the name
        // "krv.backup".
        target.Name = QFileInfo(db).completeBaseName();
        return target;
    }
    const std::optional<int> port = DecimalNumber(parser.value("port"));
    // Only ports 1 to 65535 pass, and a text that DecimalNumber rejects is reported the same way.
    if (!port || *port <= 0 || *port > 65535) {
        error = InLanguage(language, QStringLiteral("端口无效：%1。"), "Invalid port: %1.").arg(parser.value("port"));
        return std::nullopt;
    }
    // One message names all three requirements rather than only the one missing.
    if (db.isEmpty() || !parser.isSet("dbuser") || qEnvironmentVariable("KRV_DB_PASSWORD").isEmpty()) {
        error = InLanguage(language,
                           QStringLiteral("PostgreSQL 需要 --db（数据库名）、--dbuser 和环境变量 KRV_DB_PASSWORD。"),
                           "PostgreSQL needs --db (the database name), --dbuser and the environment variable "
                           "KRV_DB_PASSWORD.");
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
    // The pattern demands exactly four, two and two digits, so a month or day written with one
    // digit is rejected here. fromString then rejects impossible values such as month 13.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<int> CountOption(const QString &text, int minimum)
{
    const std::optional<int> value = DecimalNumber(text);
    // The minimum itself is accepted; a number below it, or a text DecimalNumber rejects, gives
    // nullopt.
    return value && *value >= minimum ? value : std::nullopt;
}
