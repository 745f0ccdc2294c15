/*
 * Keeps one named Qt SQL connection to either an SQLite file or a PostgreSQL server, with
 * connecting, recovery, transaction, backup and schema helpers around it. Connect opens and
 * test-queries a new uniquely named connection and runs the optional Check on a separate object
 * before adopting it, so a failed attempt leaves the current connection as it was. For PostgreSQL,
 * an answer watch on the socket and a shorter server statement timeout bound each wait; a broken
 * or timed-out connection is reopened in place only outside a transaction. For SQLite with group
 * sync, commits skip the disk wait and SyncWrites syncs afterwards through TWalGroupSync, using
 * the engine's change counter to tell whether anything was written. Every failure leaves its text
 * through SetError.
 */
#include "RwDatabaseClass.h"
#include "AppPaths.h"
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "EmbeddedEngine.h"
#include "ProgramLog.h"
#include "SteadyClock.h"
#include "WalGroupSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Qt keys connections by name across the process. The atomic counter gives every connection,
// including short-lived admin and test ones, a distinct name such as krv-db-1, krv-db-2, even when
// several threads open connections.
QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("krv-db-%1").arg(++counter);
}

// Table names cannot be bound as parameters. EmptyTable and LockTable therefore accept only a
// letter or underscore followed by letters, digits or underscores before pasting the name into
// SQL.
bool IsIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// The server's own limit of a statement, below the time after which the connection is shut: a server
// that still works cancels the statement itself and keeps the connection.
int ServerStatementTimeoutMs(int answerTimeoutMs) { return std::max(answerTimeoutMs * 4 / 5, 1); }

} // namespace

QString EngineName(TDatabaseEngine engine)
{
    return engine == TDatabaseEngine::PostgreSql ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

// Any name other than postgresql, after trimming and ignoring case, selects SQLite, an empty or
// misspelled name included.
TDatabaseEngine EngineFromName(const QString &name)
{
    return name.trimmed().compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0 ? TDatabaseEngine::PostgreSql
                                                                                         : TDatabaseEngine::Sqlite;
}

// SQLite needs nothing beyond its name; PostgreSQL needs an address, user and password and a
// positive port.
bool TDatabaseSettings::IsComplete() const
{
    if (Engine == TDatabaseEngine::Sqlite)
        return true;
    return !Address.isEmpty() && !User.isEmpty() && !Password.isEmpty() && Port > 0;
}

// ---------------------------------------------------------------------------------------------
// TRWDatabaseClass

TRWDatabaseClass::TRWDatabaseClass(TConnectionCheck check) : Check(std::move(check)) { ConnectedSettings.Name.clear(); }

// The watch ticket is dropped and Kept forgotten before the named connection is removed from Qt's
// registry. An object that never connected has an empty name and removes nothing.
TRWDatabaseClass::~TRWDatabaseClass()
{
    Kept.Forget();
    Watched.reset();
    if (!ConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(ConnectionName);
}

// Without a connection the result is an invalid QSqlDatabase. The false argument looks the
// connection up without opening it.
QSqlDatabase TRWDatabaseClass::Connection() const
{
    return ConnectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(ConnectionName, false);
}

// With no address, the file is <Name>.db in the application home. An address is a path: a relative
// one is taken from the application home, an absolute one as it stands.
QString TRWDatabaseClass::SqliteFilePath(const TDatabaseSettings &settings)
{
    if (settings.Address.isEmpty())
        return QDir(AppHome()).filePath(settings.Name + QLatin1String(".db"));
    return QDir(AppHome()).absoluteFilePath(settings.Address);
}

// For PostgreSQL the text joins address, port and database name as address:port/name.
QString TRWDatabaseClass::LocationText(const TDatabaseSettings &settings)
{
    return settings.Engine == TDatabaseEngine::Sqlite
               ? SqliteFilePath(settings)
               : QStringLiteral("%1:%2/%3").arg(settings.Address).arg(settings.Port).arg(settings.Name);
}

// Registers a connection under name and opens it. database chooses which database on the server is
// opened, so the admin steps pass postgres. On failure the error is recorded and the unopened
// connection returned; every caller removes it by name itself. A non-null watch receives the
// answer watch before the session starts, and the statement timeout is set only when a watch was
// made.
QSqlDatabase TRWDatabaseClass::OpenConnection(const TDatabaseSettings &settings, const QString &database,
                                              const QString &name, std::unique_ptr<TAnswerWatch::TTicket> *watch)
{
    QSqlDatabase db;
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        PrepareEmbeddedEngine();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(SqliteFilePath(settings));
        db.setConnectOptions(SqliteConnectOptions());
    } else {
        // Every setting travels on its own; nothing is pasted into a connection string.
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings.Address);
        // A port of 0 or less falls back to the engine's default port.
        db.setPort(settings.Port > 0 ? settings.Port : TDatabaseSettings::DefaultPort(settings.Engine));
        db.setDatabaseName(database);
        db.setUserName(settings.User);
        db.setPassword(settings.Password);
        // A server that does not take the connection, and a network that drops it, end in seconds:
        // unanswered packets after 20 s, a silent peer after 10 s and three probes 5 s apart.
        db.setConnectOptions(QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=10;"
                                            "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=20000"));
    }
    if (!db.open()) {
        SetError(db.lastError().text());
        return db;
    }
    if (watch)
        *watch = WatchAnswers(db);
    // watched is true only when a watch was both asked for and actually created.
    StartSession(db, settings.Engine, watch && *watch);
    return db;
}

// Session settings applied to every newly opened or reopened connection, since none of them
// outlive the connection.
void TRWDatabaseClass::StartSession(const QSqlDatabase &db, TDatabaseEngine engine, bool watched)
{
    QSqlQuery setting(db);
    if (engine == TDatabaseEngine::Sqlite) {
        setting.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        setting.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
        // The commit itself writes only; SyncWrites waits for the disk after the write lock is free.
        if (SqliteGroupSync) {
            setting.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            const QVariant handle = db.driver()->handle();
            // The handler is installed only when the driver's handle really is the engine's
            // sqlite3 pointer.
            if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
                sqlite3_busy_handler(*static_cast<sqlite3 *const *>(handle.data()), WaitForWriteLock, this);
        }
    } else {
        setting.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // The server's limit is 4/5 of the answer timeout: 10000 ms gives 8000 ms, and 1 ms gives
        // 0, raised to the minimum of 1.
        if (watched)
            setting.exec(QStringLiteral("SET statement_timeout = %1").arg(ServerStatementTimeoutMs(AnswerTimeoutMs)));
    }
}

// Only PostgreSQL connections with a positive AnswerTimeoutMs are watched. libpq's socket goes to
// TAnswerWatch with a host:port label, and nullptr means the connection is not watched.
std::unique_ptr<TAnswerWatch::TTicket> TRWDatabaseClass::WatchAnswers(const QSqlDatabase &db) const
{
    if (AnswerTimeoutMs <= 0 || db.driverName() != QLatin1String("QPSQL"))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver hands out libpq's own connection, named by its struct's tag.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return TAnswerWatch::Watch(PQsocket(*static_cast<PGconn *const *>(handle.data())), AnswerTimeoutMs,
                               QStringLiteral("%1:%2").arg(db.hostName()).arg(db.port()));
}

// The seconds are written as a decimal number, so 2500 ms reads as 2.5.
QString TRWDatabaseClass::NoAnswerText() const
{
    return QStringLiteral("数据库服务器在 %1 秒内没有回答").arg(double(AnswerTimeoutMs) / 1000.0);
}

// Picks the error for a failed statement: the no-answer text when the watch expired, otherwise the
// driver's text, or a disconnection text when the driver gave none and the connection is closed.
void TRWDatabaseClass::StatementFailed(const QString &text)
{
    // The driver closes a connection it found broken, and its socket's number is free for others.
    if (Watched && !Connection().isOpen())
        Watched->Unwatch();
    if (AnswerTimedOut())
        SetError(NoAnswerText());
    else
        SetError(text.isEmpty() && !Connection().isOpen() ? QStringLiteral("数据库连接已断开") : text);
}

// Decides whether an error means the connection itself is lost, which is the only case
// RecoverConnection reopens for.
bool TRWDatabaseClass::ConnectionBroken(const QSqlError &error) const
{
    const QSqlDatabase db = Connection();
    if (!db.isOpen())
        return true;
    // The driver reports a file that another program has locked (SQLITE_BUSY, SQLITE_LOCKED) as a
    // connection error, yet the connection is sound: opening it again would only wait once more.
    if (Engine() == TDatabaseEngine::Sqlite) {
        // The native code may carry an extended result code; its low byte is the primary code, so
        // SQLITE_BUSY_SNAPSHOT, for example, counts as SQLITE_BUSY.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return false;
    }
    if (error.type() == QSqlError::ConnectionError)
        return true;
    if (Engine() == TDatabaseEngine::PostgreSql) {
        // The server's notice that it ended the session (shutdown, restart, a terminated backend)
        // arrives as the failed statement's error, before libpq notices the closed socket.
        const QString state = error.nativeErrorCode();
        // SQLSTATE class 08 covers connection exceptions; 57P01 and 57P02 are the administrator
        // and crash shutdowns.
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02"))
            return true;
        // Failing those codes, libpq's own status of the connection decides.
        const QVariant handle = db.driver()->handle();
        // The driver hands out libpq's own connection, named by its struct's tag.
        if (qstrcmp(handle.typeName(), "pg_conn*") == 0)
            return PQstatus(*static_cast<PGconn *const *>(handle.data())) == CONNECTION_BAD;
    }
    // Any other error, SQLite errors that are not connection errors included, leaves the
    // connection as it is.
    return false;
}

// Reopens only when connected and outside a transaction, since a new connection would lose the
// statements already run in it. It also never reopens during the Check, whose own failed queries
// would otherwise reopen and check again.
bool TRWDatabaseClass::RecoverConnection(const QSqlError &error)
{
    // A server that did not answer in time is not asked again: the caller's time is up.
    if (!Connected() || InTransaction || Checking || AnswerTimedOut() || !ConnectionBroken(error))
        return false;
    return Reopen();
}

// True means nothing needed doing. Only after a timed-out answer, outside a transaction and the
// check, is the connection replaced; false then means the reopening failed.
bool TRWDatabaseClass::ReopenAfterNoAnswer()
{
    // The statement that waited in vain has failed already; the next one gets a connection of its own.
    if (!Connected() || InTransaction || Checking || !AnswerTimedOut())
        return true;
    return Reopen();
}

// Closes and opens the same named connection with the stored settings, then sets up the watch and
// the session again and reruns the Check.
bool TRWDatabaseClass::Reopen()
{
    // Refused is cleared first, so only the outcome of this reopening's check counts.
    Refused = false;
    Kept.Forget();
    Watched.reset();
    QSqlDatabase db = Connection();
    db.close();
    // Opened again with the lock bound of now, not the one of its first opening.
    if (Engine() == TDatabaseEngine::Sqlite)
        db.setConnectOptions(SqliteConnectOptions());
    if (!db.open()) {
        SetError(db.lastError().text());
        return false;
    }
    Watched = WatchAnswers(db);
    StartSession(db, Engine(), Watched != nullptr);
    ShowWatchWhetherAwaiting();
    return PassesCheck();
}

// A refused check drops the watch, closes the connection, keeps the check's reason as the error
// and sets Refused.
bool TRWDatabaseClass::PassesCheck()
{
    if (!Check)
        return true;
    // Checking stays set while the check runs its queries on this connection, which stops
    // RecoverConnection and ReopenAfterNoAnswer from reopening underneath it.
    Checking = true;
    const TResult<void> checked = Check(*this);
    Checking = false;
    if (checked)
        return true;
    Kept.Forget();
    Watched.reset();
    Connection().close();
    SetError(checked.Reason());
    Refused = true;
    return false;
}

// Replaces the current connection with one that is already open. The old connection's watch and
// Kept are released and its name removed before the new name, settings and watch are taken. The
// transaction flag and synced-change count restart for the new connection.
void TRWDatabaseClass::AdoptConnection(const QString &name, const TDatabaseSettings &settings,
                                       std::unique_ptr<TAnswerWatch::TTicket> watch)
{
    Kept.Forget();
    Watched.reset();
    if (!ConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(ConnectionName);
    Watched = std::move(watch);
    ShowWatchWhetherAwaiting();
    ConnectionName = name;
    ConnectedSettings = settings;
    InTransaction = false;
    SyncedChanges = 0;
}

// Refused is cleared at the start, so it reports only this attempt.
bool TRWDatabaseClass::Connect(const TDatabaseSettings &settings)
{
    Refused = false;
    // A missing SQLite file is refused here, since opening it would otherwise create a new empty
    // database.
    if (settings.Engine == TDatabaseEngine::Sqlite && !QFileInfo::exists(SqliteFilePath(settings))) {
        SetError(QStringLiteral("database file %1 not found").arg(SqliteFilePath(settings)));
        return false;
    }
    const QString name = NewConnectionName();
    std::unique_ptr<TAnswerWatch::TTicket> watch;
    bool ok = false;
    {
        // The QSqlDatabase copy lives only in this block, so it is gone before removeDatabase,
        // which Qt expects to find no copy of the connection still in use.
        QSqlDatabase db = OpenConnection(settings, settings.Name, name, &watch);
        if (db.isOpen()) {
            QSqlQuery test(db);
            // A count over Manager::Table proves that the schema's table is there, not merely that
            // the server answered.
            ok = test.exec(QStringLiteral("select Count(*) from %1").arg(Manager::Table)) && test.next();
            // When the watch expired, the reason given is the timeout text rather than the
            // driver's.
            if (!ok)
                SetError(watch && watch->Expired() ? NoAnswerText() : test.lastError().text());
        }
    }
    if (!ok) {
        watch.reset();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    if (Check) {
        // Checked by an object of its own, so that a refused connection leaves this one as it was.
        TRWDatabaseClass checked(Check);
        // The checking object gets the same wait bounds, so the check waits just as the adopted
        // connection will.
        checked.SqliteBusyTimeoutMs = SqliteBusyTimeoutMs;
        checked.AnswerTimeoutMs = AnswerTimeoutMs;
        checked.AdoptConnection(name, settings, std::move(watch));
        // On refusal, the checking object's destructor removes the connection it holds, so nothing
        // of the attempt is left.
        if (!checked.PassesCheck()) {
            SetError(checked.LastError());
            Refused = true;
            return false;
        }
        // After a pass, the checking object gives its watch back and clears its name, so its
        // destructor leaves the connection registered for the adoption below.
        checked.Kept.Forget();
        watch = std::move(checked.Watched);
        checked.ConnectionName.clear();
    }
    AdoptConnection(name, settings, std::move(watch));
    return true;
}

// Tells whether the database exists without connecting to it. For SQLite it looks at the file; for
// PostgreSQL it asks the catalogue through the postgres database. Unreachable is the starting
// value, so a server that cannot be opened stays Unreachable.
bool TRWDatabaseClass::DatabaseExists(const TDatabaseSettings &settings, TDatabaseCheck *reason)
{
    TDatabaseCheck result = TDatabaseCheck::Unreachable;
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        // A missing file in an existing folder is Missing. A missing folder, a non-file or an
        // unreadable file is Unreachable.
        const QFileInfo file(SqliteFilePath(settings));
        if (!file.exists())
            result = file.dir().exists() ? TDatabaseCheck::Missing : TDatabaseCheck::Unreachable;
        else
            result = file.isFile() && file.isReadable() ? TDatabaseCheck::Exists : TDatabaseCheck::Unreachable;
    } else {
        const QString name = NewConnectionName();
        {
            QSqlDatabase db = OpenConnection(settings, QStringLiteral("postgres"), name);
            if (db.isOpen()) {
                QSqlQuery query(db);
                // The database name is bound as a parameter rather than pasted into the query.
                query.prepare(QStringLiteral("select 1 from pg_database where datname = ?"));
                query.addBindValue(settings.Name);
                if (query.exec())
                    result = query.next() ? TDatabaseCheck::Exists : TDatabaseCheck::Missing;
                else
                    SetError(query.lastError().text());
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (reason)
        *reason = result;
    return result == TDatabaseCheck::Exists;
}

// Creates the storage, then runs the schema statements in one transaction, and on success connects
// through Connect. After any schema failure, the half-made database is dropped and the first error
// kept.
bool TRWDatabaseClass::CreateDatabase(const TDatabaseSettings &settings)
{
    const QString &database = settings.Name;
    const bool sqlite = settings.Engine == TDatabaseEngine::Sqlite;
    const QString filePath = sqlite ? SqliteFilePath(settings) : QString();

    if (sqlite) {
        // Made here, empty (an empty file is an empty database), so that the process's umask alone
        // decides its mode and its journals': the engine's own 0644 would withhold the write access
        // that a folder shared with a group gives.
        const int file = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0) {
            SetError(errno == EEXIST
                         ? QStringLiteral("database file %1 already exists").arg(filePath)
                         : QStringLiteral("%1: %2").arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        ::close(file);
    } else {
        // Before the name is quoted by escapeIdentifier, an empty name, a double quote or a NUL is
        // refused.
        if (database.isEmpty() || database.contains(u'"') || database.contains(QChar(0))) {
            SetError(QStringLiteral("invalid database name"));
            return false;
        }
        const QString name = NewConnectionName();
        bool created = false;
        {
            QSqlDatabase admin = OpenConnection(settings, QStringLiteral("postgres"), name);
            if (admin.isOpen()) {
                QSqlQuery create(admin);
                // CREATE DATABASE takes no bound parameters, so the name goes in as an escaped
                // identifier.
                created = create.exec(QStringLiteral("CREATE DATABASE ") +
                                      admin.driver()->escapeIdentifier(database, QSqlDriver::TableName));
                if (!created)
                    SetError(create.lastError().text());
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (!created)
            return false;
    }

    const QString name = NewConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = OpenConnection(settings, database, name);
        if (db.isOpen() && db.transaction()) {
            ok = true;
            QSqlQuery query(db);
            for (const QString &statement : SchemaCreationStatements(settings.Engine)) {
                if (!query.exec(statement)) {
                    SetError(query.lastError().text());
                    ok = false;
                    break;
                }
            }
            // finish releases the query's statement before the commit or rollback.
            query.finish();
            // When a statement failed, the comma expression rolls back and still yields false.
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        // The error of the step that failed is the one to report.
        const QString error = LastErrorText;
        // Dropping the half-made database can overwrite LastErrorText, which is why the first
        // error was saved above.
        if (!DropDatabase(settings))
            LogLine(QStringLiteral("未能删除创建了一半的数据库%1：%2").arg(settings.Name, LastErrorText));
        SetError(error);
        return false;
    }
    QSqlDatabase::removeDatabase(name);
    return Connect(settings);
}

// SQLite removes the file and its -wal and -shm companions, trying all three even after one fails.
// PostgreSQL drops the database through postgres, where IF EXISTS lets a missing database count as
// dropped.
bool TRWDatabaseClass::DropDatabase(const TDatabaseSettings &settings)
{
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        const QString filePath = SqliteFilePath(settings);
        bool removed = true;
        // An empty suffix is the database file itself.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QFile file(filePath + QLatin1String(suffix));
            if (file.exists() && !file.remove()) {
                SetError(file.errorString());
                removed = false;
            }
        }
        return removed;
    }
    const QString name = NewConnectionName();
    bool dropped = false;
    {
        QSqlDatabase admin = OpenConnection(settings, QStringLiteral("postgres"), name);
        if (admin.isOpen()) {
            QSqlQuery drop(admin);
            dropped = drop.exec(QStringLiteral("DROP DATABASE IF EXISTS ") +
                                admin.driver()->escapeIdentifier(settings.Name, QSqlDriver::TableName));
            if (!dropped)
                SetError(drop.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return dropped;
}

// Writes a full copy to a new file: SQLite through VACUUM INTO on the live connection, PostgreSQL
// by running pg_dump in its custom format.
bool TRWDatabaseClass::BackupDatabase(const QString &fileName)
{
    if (!Connected()) {
        SetError(QStringLiteral("not connected"));
        return false;
    }
    const QFileInfo target(fileName);
    // A name with a NUL, a missing folder or an existing target is refused, so a backup never
    // overwrites a file.
    if (fileName.isEmpty() || fileName.contains(QChar(0)) || !target.dir().exists() || target.exists()) {
        SetError(QStringLiteral("invalid backup file name %1").arg(fileName));
        return false;
    }
    const TDatabaseSettings &settings = ConnectedSettings;
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        TDbQuery backup(*this);
        return backup.Exec(QStringLiteral("VACUUM INTO ?"), {target.absoluteFilePath()});
    }
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty()) {
        SetError(QStringLiteral("pg_dump not found"));
        return false;
    }
    QProcess dump;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password travels in the child's environment, not its command line, and --no-password
    // keeps pg_dump from asking for one.
    environment.insert(QStringLiteral("PGPASSWORD"), settings.Password);
    dump.setProcessEnvironment(environment);
    // A port of 0 or less falls back to PostgreSQL's usual 5432.
    dump.start(pgDump,
               {QStringLiteral("--format=custom"), QStringLiteral("--host"), settings.Address, QStringLiteral("--port"),
                QString::number(settings.Port > 0 ? settings.Port : 5432), QStringLiteral("--username"), settings.User,
                QStringLiteral("--no-password"), QStringLiteral("--file"), target.absoluteFilePath(),
                QStringLiteral("--dbname"), settings.Name});
    // Waits at most ten minutes. After a timeout, a crash or a nonzero exit, the partial file is
    // removed and pg_dump's error output becomes the reason.
    if (!dump.waitForFinished(10 * 60 * 1000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        SetError(QString::fromLocal8Bit(dump.readAllStandardError()).trimmed());
        QFile::remove(target.absoluteFilePath());
        return false;
    }
    return true;
}

bool TRWDatabaseClass::Transaction()
{
    const TAwaitingAnswer awaiting(*this);
    // First replaces a connection whose last answer timed out; a failed replacement ends the call.
    if (!ReopenAfterNoAnswer())
        return false;
    if (!Connection().transaction()) {
        const QSqlError failed = Connection().lastError();
        SetError(failed.text());
        // Nothing is lost yet when the connection broke before the transaction began; a connection
        // that cannot be opened again says why.
        if (!RecoverConnection(failed))
            return false;
        if (!Connection().transaction()) {
            SetError(Connection().lastError().text());
            return false;
        }
    }
    // Set only once the transaction has really begun, which keeps RecoverConnection and SyncWrites
    // from acting inside it.
    InTransaction = true;
    return true;
}

bool TRWDatabaseClass::Commit()
{
    // Cleared before the commit, so SyncWrites below runs, and a failed commit does not leave the
    // object believing a transaction is open.
    InTransaction = false;
    const TAwaitingAnswer awaiting(*this);
    QSqlDatabase db = Connection();
    if (db.commit())
        return SyncWrites();
    SetError(db.lastError().text());
    return false;
}

bool TRWDatabaseClass::Rollback()
{
    InTransaction = false;
    const TAwaitingAnswer awaiting(*this);
    const bool rolledBack = Connection().rollback();
    if (SqliteGroupSync && Engine() == TDatabaseEngine::Sqlite) {
        SyncedChanges = SqliteTotalChanges(); // what was rolled back needs no sync
        // The waiting writers on the same file are told the write lock is free, even though
        // nothing is synced.
        TWalGroupSync::Of(SqliteFilePath(ConnectedSettings)).WriteLockReleased();
    }
    return rolledBack;
}

// Reads sqlite3_total_changes, the count of rows changed on this connection since it opened. With
// no open connection or a non-SQLite handle, the last synced count comes back, which SyncWrites
// reads as nothing new.
int TRWDatabaseClass::SqliteTotalChanges() const
{
    const QSqlDatabase db = Connection();
    if (!db.isOpen())
        return SyncedChanges;
    const QVariant handle = db.driver()->handle();
    // The driver hands out the engine's own connection, named by its struct's tag.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return SyncedChanges;
    return sqlite3_total_changes(*static_cast<sqlite3 *const *>(handle.data()));
}

// SQLite's busy handler, where returning 0 gives up with SQLITE_BUSY and 1 retries. The first
// call, with tries 0, starts the clock.
int TRWDatabaseClass::WaitForWriteLock(void *database, int tries)
{
    auto *self = static_cast<TRWDatabaseClass *>(database);
    const qint64 now = SteadyMilliseconds();
    if (tries == 0)
        self->BusySinceMs = now;
    // A 3000 ms bound that began at 1000 leaves 2500 ms at 1500, so this call waits at most 5 ms;
    // from 4000 on it gives up.
    const qint64 left = self->BusySinceMs + self->SqliteBusyTimeoutMs - now;
    if (left <= 0)
        return 0;
    // Another program's writer is not heard: look again after a short while.
    constexpr qint64 LongestQuietWaitMs = 5;
    TWalGroupSync::Of(SqliteFilePath(self->ConnectedSettings))
        .WaitForWriteLock(int(std::min(left, LongestQuietWaitMs)));
    return 1;
}

// Makes the committed changes of SQLite with group sync durable, or queues them on HeldSyncs to be
// synced together later.
bool TRWDatabaseClass::SyncWrites()
{
    // Inside a transaction nothing is synced yet; Commit calls this again once the flag is
    // cleared.
    if (!SqliteGroupSync || InTransaction || Engine() != TDatabaseEngine::Sqlite)
        return true;
    const int changes = SqliteTotalChanges();
    // An unchanged count, as after a read-only statement, needs no sync.
    if (changes == SyncedChanges)
        return true;
    SyncedChanges = changes;
    TWalGroupSync &file = TWalGroupSync::Of(SqliteFilePath(ConnectedSettings));
    file.WriteLockReleased();
    // With HeldSyncs, the file is only enlisted, and its sync is left to whoever holds them.
    if (HeldSyncs) {
        HeldSyncs->Add(file.Enlist());
        return true;
    }
    // The disk sync runs only now, after WriteLockReleased, so other writers need not wait for the
    // disk.
    const TResult<void> synced = file.SyncCommitted();
    if (synced)
        return true;
    SetError(synced.Reason());
    return false;
}

// Inserts one row and returns its Num, or nullopt on any failure.
std::optional<int> TRWDatabaseClass::InsertRow(const TColumnList &columns, const QVariantList &values)
{
    // Columns and values must be non-empty and of the same size; the assertion checks this only in
    // debug builds.
    Q_ASSERT(!columns.isEmpty() && columns.size() == values.size());
    const QString table = QLatin1String(columns.constFirst().Table());
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    TDbQuery insert(*this);
    // The table comes from the first column. Three columns, for example, give VALUES(?,?,?).
    const QString sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3) RETURNING Num")
                            .arg(table, ::ColumnNames(columns).join(u','), marks.join(u','));
    if (!insert.Exec(sql, values) || !insert.Next())
        return std::nullopt;
    const int num = insert.Int(OnlyValue);
    // Outside a transaction the insert commits only as its statement ends, past its one row: only
    // then can the change be synced, and the write lock is free for the others.
    insert.Next();
    // An error found while stepping past the row, or a failed sync, makes the insert fail even
    // though its number was read.
    if (insert.HasError() || !SyncWrites())
        return std::nullopt;
    return num;
}

// nullopt when the query fails; otherwise whether an index of that name exists, with case ignored
// in SQLite.
std::optional<bool> TRWDatabaseClass::HasIndex(const QString &name)
{
    // PostgreSQL keeps unquoted names in lower case.
    const QString sql = Engine() == TDatabaseEngine::PostgreSql
                            ? QStringLiteral("select Count(*) from pg_indexes where schemaname=current_schema() and "
                                             "indexname=lower(?)")
                            : QStringLiteral("select Count(*) from sqlite_master where type='index' and "
                                             "lower(name)=lower(?)");
    TDbQuery query(*this);
    if (!query.Exec(sql, {name}) || !query.Next())
        return std::nullopt;
    return query.Int(OnlyValue) > 0;
}

// nullopt when the query fails or stepping through its rows fails; an unknown table gives an empty
// list.
std::optional<QStringList> TRWDatabaseClass::ColumnNames(const QString &table)
{
    // PostgreSQL keeps unquoted names in lower case.
    const QString sql = Engine() == TDatabaseEngine::PostgreSql
                            ? QStringLiteral("select column_name from information_schema.columns where "
                                             "table_schema=current_schema() and table_name=lower(?)")
                            : QStringLiteral("select name from pragma_table_info(?)");
    TDbQuery query(*this);
    if (!query.Exec(sql, {table}))
        return std::nullopt;
    QStringList names;
    while (query.Next())
        names << query.Text(OnlyValue);
    if (query.HasError())
        return std::nullopt;
    return names;
}

// PostgreSQL truncates the table and restarts its identity. SQLite deletes every row and then the
// table's sqlite_sequence entry, so the next autoincrement Num starts again from 1.
bool TRWDatabaseClass::EmptyTable(const QString &table)
{
    if (!IsIdentifier(table)) {
        SetError(QStringLiteral("invalid table name"));
        return false;
    }
    TDbQuery query(*this);
    if (Engine() == TDatabaseEngine::PostgreSql)
        return query.Exec(QStringLiteral("TRUNCATE TABLE %1 RESTART IDENTITY").arg(table));
    return query.Exec(QStringLiteral("DELETE FROM %1").arg(table)) &&
           query.Exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
}

// PostgreSQL's SHARE ROW EXCLUSIVE lock stops other writers and other such locks while readers go
// on; it is held until the transaction ends.
bool TRWDatabaseClass::LockTable(const QString &table)
{
    if (!IsIdentifier(table)) {
        SetError(QStringLiteral("invalid table name"));
        return false;
    }
    TDbQuery query(*this);
    if (Engine() == TDatabaseEngine::PostgreSql)
        return query.Exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table));
    // A write statement, even one that changes nothing, begins the write transaction.
    return query.Exec(QStringLiteral("DELETE FROM %1 WHERE 0=1").arg(table));
}

// A trivial query through TDbQuery; its result tells whether the connection still answers.
bool TRWDatabaseClass::CheckConnection()
{
    TDbQuery query(*this);
    return query.Exec(QStringLiteral("select 1"));
}

// The new bound is kept both for later openings and for WaitForWriteLock's measure.
void TRWDatabaseClass::SetSqliteBusyTimeout(int ms)
{
    SqliteBusyTimeoutMs = ms;
    // On a connected SQLite the bound also applies at once; a failure to apply it is only logged.
    if (Connected() && Engine() == TDatabaseEngine::Sqlite &&
        !TDbQuery(*this).Exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms)))
        LogLine(QStringLiteral("未能设置数据库的等待时间：%1").arg(LastErrorText));
}

// The driver's busy-timeout option for the next opening, in milliseconds, such as
// QSQLITE_BUSY_TIMEOUT=5000.
QString TRWDatabaseClass::SqliteConnectOptions() const
{
    return QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs);
}
