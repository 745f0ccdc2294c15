#include "TestDatabase.h"

#include <QCoreApplication>
#include <QSqlDriver>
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

void DropPostgresDatabase(const TDatabaseSettings &settings)
{
    const QString connection = QStringLiteral("krv-test-drop");
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        admin.setHostName(settings.Address);
        admin.setPort(settings.Port);
        admin.setUserName(settings.User);
        admin.setPassword(settings.Password);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open())
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                                      .arg(admin.driver()->escapeIdentifier(settings.Name, QSqlDriver::TableName)));
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

TDatabaseEngine TTestDatabase::EngineUnderTest()
{
    return EngineFromName(qEnvironmentVariable("KRV_TEST_ENGINE"));
}

bool TTestDatabase::EngineAvailable()
{
    return EngineUnderTest() == TDatabaseEngine::Sqlite || PostgresSettings().IsComplete();
}

TTestDatabase::TTestDatabase()
{
    static std::atomic<int> counter{0};
    Home = HomeDir.path();
    qputenv("KRV_HOME", Home.toUtf8());
    if (EngineUnderTest() == TDatabaseEngine::PostgreSql)
        Settings = PostgresSettings();
    else
        Settings.Engine = TDatabaseEngine::Sqlite; // the file lands in the temporary KRV_HOME
    Settings.Name = QStringLiteral("KRVTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

TTestDatabase::~TTestDatabase()
{
    if (Settings.Engine == TDatabaseEngine::PostgreSql && Settings.IsComplete())
        DropPostgresDatabase(Settings);
}

bool TTestDatabase::Create()
{
    TRWDatabaseClass database;
    if (database.CreateDatabase(Settings))
        return true;
    Error = database.LastError();
    return false;
}

bool FillLogList(TRWDatabaseClass &database, int rows)
{
    constexpr int RowsPerStatement = 500;
    const QDateTime first(QDate(2025, 1, 1), QTime(8, 0));
    TDbQuery insert(database);
    if (!database.Transaction())
        return false;
    if (!insert.Prepare(QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values ") +
                        QStringList(RowsPerStatement, QStringLiteral("(?,?,?,?)")).join(u','))) {
        database.Rollback();
        return false;
    }
    QVariantList values;
    for (int row = 0; row < rows; row += RowsPerStatement) {
        values.clear();
        for (int i = row; i < row + RowsPerStatement; ++i)
            values << i % 500 + 1 << first.addSecs(i) << 1 << 1;
        if (!insert.ExecPrepared(values)) {
            database.Rollback();
            return false;
        }
    }
    return database.Commit();
}

int BackendPid(TRWDatabaseClass &database)
{
    TDbQuery query(database);
    return query.Exec("select pg_backend_pid()") && query.Next() ? query.Int(0) : 0;
}

bool TerminateBackend(TRWDatabaseClass &killer, int pid)
{
    TDbQuery query(killer);
    if (!query.Exec("select pg_terminate_backend(?)", {pid}))
        return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!query.Exec("select Count(*) from pg_stat_activity where pid = ?", {pid}) || !query.Next())
            return false;
        if (query.Int(0) == 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

