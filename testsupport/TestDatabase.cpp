/*
 * Gives each test a throwaway database in SQLite or PostgreSQL, chosen by KRV_TEST_ENGINE, along
 * with helpers that break or block connections, hold a write lock from a second connection and
 * collect server log errors. The constructor points KRV_HOME at a temporary folder and picks a
 * name unique in the process; Create then makes the database, and for PostgreSQL it copies a
 * template made once per process. The destructor drops a PostgreSQL database, and the template is
 * dropped when the application shuts down. TPostgresLog notes the log's size when it is built, so
 * ErrorsOf reads only lines written after that.
 */
#include "TestDatabase.h"
#include "DatabaseSchema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

TDatabaseSettings PostgresSettings()
{
    TDatabaseSettings settings;
    settings.Engine = TDatabaseEngine::PostgreSql;
    settings.Address = qEnvironmentVariable("KRV_TEST_PG_HOST");
    settings.Port = qEnvironmentVariableIntValue("KRV_TEST_PG_PORT");
    settings.User = qEnvironmentVariable("KRV_TEST_PG_USER");
    settings.Password = qEnvironmentVariable("KRV_TEST_PG_PASSWORD");
    return settings;
}

// Runs one statement on the server's maintenance database; the statement gets the name of
// settings' database, quoted, for its %1 (and the template's for %2); false with the reason in error.
bool RunOnPostgresServer(const TDatabaseSettings &settings, const QString &statement, const QString &templateName = {},
                         QString *error = nullptr)
{
    // The connection is removed only after the inner block ends, once admin and query no longer
    // hold it.
    const QString connection = QStringLiteral("krv-test-admin");
    bool done = false;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        admin.setHostName(settings.Address);
        admin.setPort(settings.Port);
        admin.setUserName(settings.User);
        admin.setPassword(settings.Password);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            // Quoting keeps mixed-case names such as KRVTest_4242_1 intact, since PostgreSQL folds
            // unquoted identifiers to lower case.
            const QString name = admin.driver()->escapeIdentifier(settings.Name, QSqlDriver::TableName);
            const QString text =
                templateName.isEmpty()
                    ? statement.arg(name)
                    : statement.arg(name, admin.driver()->escapeIdentifier(templateName, QSqlDriver::TableName));
            QSqlQuery query(admin);
            done = query.exec(text);
            if (!done && error)
                *error = query.lastError().text();
        } else if (error) {
            *error = admin.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

void DropPostgresDatabase(const TDatabaseSettings &settings)
{
    // IF EXISTS makes this harmless for a database that was never created, and FORCE ends sessions
    // still attached; the result is ignored.
    RunOnPostgresServer(settings, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)"));
}

// Creating the tables is most of a PostgreSQL test's start-up: the first database of a test program
// is made the normal way as a template, every one after it is copied from that.
class TPostgresTemplate {
public:
    // The template's name once it exists; empty (with the reason in error) when it could not be made.
    static QString Name(const TDatabaseSettings &server, QString *error)
    {
        // Cached for the whole process; a failed attempt leaves it empty, so the next call tries
        // again.
        static QString created;
        if (!created.isEmpty())
            return created;
        TDatabaseSettings settings = server;
        // The process id keeps two test programs sharing one server from using the same template.
        settings.Name = QStringLiteral("KRVTest_%1_template").arg(QCoreApplication::applicationPid());
        {
            // The block closes this connection before any copy is made, because PostgreSQL refuses
            // to copy a template that still has sessions.
            TRWDatabaseClass database;
            if (!database.CreateDatabase(settings)) {
                *error = database.LastError();
                return {};
            }
        }
        created = settings.Name;
        Server = settings;
        // The lambda captures nothing, so the settings are kept in the static Server and the
        // template is dropped at application shutdown.
        qAddPostRoutine([] { DropPostgresDatabase(Server); });
        return created;
    }

private:
    static inline TDatabaseSettings Server;
};

} // namespace

TDatabaseEngine TTestDatabase::EngineUnderTest() { return EngineFromName(qEnvironmentVariable("KRV_TEST_ENGINE")); }

bool TTestDatabase::EngineAvailable()
{
    return EngineUnderTest() == TDatabaseEngine::Sqlite || PostgresSettings().IsComplete();
}

TTestDatabase::TTestDatabase()
{
    // Numbers each instance in the process, e.g. the second one in process 4242 gets the name
    // KRVTest_4242_2.
    static std::atomic<int> counter{0};
    Home = HomeDir.path();
    // The variable is process-wide, so a later instance redirects it to its own folder.
    qputenv("KRV_HOME", Home.toUtf8());
    if (EngineUnderTest() == TDatabaseEngine::PostgreSql)
        Settings = PostgresSettings();
    else
        Settings.Engine = TDatabaseEngine::Sqlite; // the file lands in the temporary KRV_HOME
    Settings.Name = QStringLiteral("KRVTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

TTestDatabase::~TTestDatabase()
{
    // Without complete server settings no drop is attempted.
    if (Settings.Engine == TDatabaseEngine::PostgreSql && Settings.IsComplete())
        DropPostgresDatabase(Settings);
}

bool StoreSchemaVersion(const TDatabaseSettings &settings, int version)
{
    TRWDatabaseClass database;
    TDbQuery query(database);
    // Connect must succeed before the update runs on the same connection.
    return database.Connect(settings) && query.Exec("update SchemaVersion set Version=?", {version});
}

void AddOtherSchemaVersionRows()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    // One row stores a version above the program's and one below it, each paired with the message
    // expected.
    QTest::newRow("newer") << CurrentSchemaVersion + 1
                           << QStringLiteral("数据库的版本（%1）比本程序（%2）新，请使用新版的程序。")
                                  .arg(CurrentSchemaVersion + 1)
                                  .arg(CurrentSchemaVersion);
    QTest::newRow("older") << CurrentSchemaVersion - 1
                           << QStringLiteral("数据库的版本（%1）比本程序（%2）旧，请先启动新版的服务程序升级数据库。")
                                  .arg(CurrentSchemaVersion - 1)
                                  .arg(CurrentSchemaVersion);
}

bool TTestDatabase::Create()
{
    if (Settings.Engine == TDatabaseEngine::PostgreSql) {
        // The first Create in the process also builds the template, so it is the slow one.
        const QString templateName = TPostgresTemplate::Name(Settings, &Error);
        return !templateName.isEmpty() &&
               RunOnPostgresServer(Settings, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2"), templateName, &Error);
    }
    TRWDatabaseClass database;
    if (database.CreateDatabase(Settings))
        return true;
    Error = database.LastError();
    return false;
}

TPostgresLog::TPostgresLog()
{
    // For SQLite, FileName stays empty and ErrorsOf always returns nothing.
    if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::PostgreSql)
        return;
    FileName = qEnvironmentVariable("KRV_TEST_PG_LOG");
    // A missing file gives size 0, so reading then starts from the beginning.
    Start = QFileInfo(FileName).size();
}

QStringList TPostgresLog::ErrorsOf(const QString &database) const
{
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(Start))
        return {};
    // "2025-01-01 08:00:00.000 UTC [123] db=NAME ERROR:  text", then its DETAIL or STATEMENT lines.
    const QString mark = QStringLiteral(" db=%1 ").arg(database);
    static const QRegularExpression problem(QStringLiteral("^(WARNING|ERROR|FATAL|PANIC):"));
    static const QRegularExpression explanation(QStringLiteral("^(DETAIL|HINT|CONTEXT|STATEMENT):"));
    QStringList errors;
    bool explaining = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype at = line.indexOf(mark);
        const QString rest = at < 0 ? QString() : line.mid(at + mark.size());
        // An ERROR line for this database starts a run, and a DETAIL or STATEMENT line right after
        // it is kept too; any other line ends the run, including a line for another database.
        explaining = at >= 0 && (rest.contains(problem) || (explaining && rest.contains(explanation)));
        if (explaining)
            errors << line;
    }
    return errors;
}

int BackendPid(TRWDatabaseClass &database)
{
    TDbQuery query(database);
    // Returns 0 when the query fails, which callers treat as no backend.
    return query.Exec("select pg_backend_pid()") && query.Next() ? query.Int(OnlyValue) : 0;
}

bool TerminateBackend(TRWDatabaseClass &killer, int pid)
{
    TDbQuery query(killer);
    if (!query.Exec("select pg_terminate_backend(?)", {pid}))
        return false;
    // Terminating only signals the backend, so this waits up to 500 × 10 ms, about 5 s, until it
    // disappears from pg_stat_activity.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!query.Exec("select Count(*) from pg_stat_activity where pid = ?", {pid}) || !query.Next())
            return false;
        if (query.Int(OnlyValue) == 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool BreakConnection(TRWDatabaseClass &database, const TDatabaseSettings &settings)
{
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        database.Connection().close();
        return true;
    }
    // The backend's pid is read over the victim's own connection, and the kill is sent over this
    // separate one.
    TRWDatabaseClass killer;
    const int pid = BackendPid(database);
    return pid > 0 && killer.Connect(settings) && TerminateBackend(killer, pid);
}

bool AllowNewConnections(const TDatabaseSettings &settings, bool allowed)
{
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        const QString file = TRWDatabaseClass::SqliteFilePath(settings);
        const QString aside = file + QStringLiteral(".aside");
        // Moving the file aside makes new SQLite opens miss it; the rename fails if the target
        // name already exists.
        return allowed ? QFile::rename(aside, file) : QFile::rename(file, aside);
    }
    return RunOnPostgresServer(settings, allowed ? QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true")
                                                 : QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false"));
}

bool TOtherWriter::Hold(const TDatabaseSettings &settings)
{
    // The transaction is left open after updating every Staff row, so other writers to Staff wait
    // until Release.
    return Connection.Connect(settings) && Connection.Transaction() &&
           TDbQuery(Connection).Exec("update Staff set Remark='x'");
}

bool TOtherWriter::Answer(const QString &question, bool retry)
{
    // Questions not asking to retry are simply accepted; retry questions are recorded, and
    // retrying goes ahead only if the lock is released.
    if (!question.endsWith(QStringLiteral("是否重试？")))
        return true;
    RetryQuestions << question;
    return retry && Release();
}

void AddBusyWriteRows(const QStringList &actions)
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("retry");
    for (const QString &action : actions) {
        // Each action gets two rows, one answering the retry question with yes and one with no.
        QTest::addRow("%s, tried again", qPrintable(action)) << action << true;
        QTest::addRow("%s, given up", qPrintable(action)) << action << false;
    }
}
