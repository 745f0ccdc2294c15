#pragma once
// A throw-away KRV_HOME and database for one test, on the engine that KRV_TEST_ENGINE names
// (sqlite by default). PostgreSQL tests use the server that scripts/test started, given by
// KRV_TEST_PG_HOST, KRV_TEST_PG_PORT, KRV_TEST_PG_USER and KRV_TEST_PG_PASSWORD.

#include "DbQuery.h"
#include "RwDatabaseClass.h"

#include <QTemporaryDir>
#include <QtTest>

class TTestDatabase {
public:
    // Makes a fresh temporary KRV_HOME and settings naming a database that nobody uses yet; creates
    // nothing.
    TTestDatabase();
    ~TTestDatabase();

    static TDatabaseEngine EngineUnderTest();
    // False when the PostgreSQL run has no server to talk to.
    static bool EngineAvailable();

    // Creates the database with its tables; false (with the reason in Error) when that failed.
    bool Create();

    TDatabaseSettings Settings;
    QString Home; // the temporary KRV_HOME
    QString Error;

private:
    QTemporaryDir HomeDir;
};

// Gives the database settings names the schema version version, as a build of that version left it.
bool StoreSchemaVersion(const TDatabaseSettings &settings, int version);
// The rows "newer" and "older" of the columns stored (a schema version other than this build's) and
// message (the refusal that the programs say for such a database).
void AddOtherSchemaVersionRows();

// PostgreSQL: the server-side process of the connection (0 when it cannot be read).
int BackendPid(TRWDatabaseClass &database);
// PostgreSQL: ends a connection from the server's side, as a restart of the server does, through
// another connection, and waits until its process is gone.
bool TerminateBackend(TRWDatabaseClass &killer, int pid);

// Breaks the connection of database as a lost server or network does: PostgreSQL ends it from the
// server's side (through a connection of its own to settings), SQLite closes it under its object.
bool BreakConnection(TRWDatabaseClass &database, const TDatabaseSettings &settings);

// Refuses new connections to settings' database, as an unreachable database does, or lets them in
// again (allowed); the connections open go on either way. SQLite's file is moved aside and back,
// PostgreSQL's database refuses connections. False when that could not be done.
bool AllowNewConnections(const TDatabaseSettings &settings, bool allowed);

// A second writer on the database: its own connection holds a write transaction, so that a writer of
// the connection under test on SQLite gives up after its busy bound ("database is locked").
class TOtherWriter {
public:
    // Connects and begins writing; false when that failed.
    bool Hold(const TDatabaseSettings &settings);
    // Answers a question of the program: a retry question ("…是否重试？") is kept in RetryQuestions
    // and answered yes, after the other writer let go, only when retry; any other question yes.
    bool Answer(const QString &question, bool retry);
    // Ends the other writer's transaction.
    bool Release() { return Connection.Rollback(); }

    QStringList RetryQuestions;

private:
    TRWDatabaseClass Connection;
};

// The rows of a busy-database test: the columns "action" (each of actions) and "retry" (whether the
// operator has the write tried again), each row named "<action>, tried again" or "<action>, given up".
void AddBusyWriteRows(const QStringList &actions);

// The log of the tests' PostgreSQL server, named by KRV_TEST_PG_LOG (scripts/pg-scratch writes one
// whose lines name their database): what a database's connections caused there after this object
// was made.
class TPostgresLog {
public:
    TPostgresLog();
    // The warnings, errors and fatal errors of the database with the lines that explain them; none
    // when the engine under test is not PostgreSQL or no log is named.
    QStringList ErrorsOf(const QString &database) const;

private:
    QString FileName;
    qint64 Start = 0;
};

// Skips the test function when the engine under test has no server.
#define KRV_REQUIRE_DATABASE()                                                                                         \
    do {                                                                                                               \
        if (!TTestDatabase::EngineAvailable())                                                                         \
            QSKIP("no PostgreSQL server for this run (scripts/test starts one)");                                      \
    } while (false)
