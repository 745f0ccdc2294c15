#include "RwDatabaseClass.h"
#include "AppPaths.h"
#include "DatabaseSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <atomic>
#include <utility>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

const char *const DateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("krv-db-%1").arg(++counter);
}

bool IsIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// Dates travel as text in one fixed form on both engines: SQLite stores that text, PostgreSQL casts
// it to TIMESTAMP. Booleans travel as 0 or 1.
QVariant ToDatabaseValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(StoredDateTimeText(dt.date(), dt.time().msecsSinceStartOfDay()))
                            : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(StoredDateTimeText(d, 0)) : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QDateTime ParseDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    for (const char *format : {DateTimeFormat, "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// StoredDateTimeText's own form, written by hand for the years it covers.
constexpr int StoredDateTimeLength = 23;
bool HasFourDigitYear(const QDate &day) { return day.year() >= 1 && day.year() <= 9999; }
template <typename Char> void WriteStoredDateTime(Char *out, const QDate &day, int msOfDay)
{
    auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = Char('0' + value % 10);
        out += digits;
    };
    auto separator = [&out](char c) { *out++ = Char(c); };
    put(day.year(), 4);
    separator('-');
    put(day.month(), 2);
    separator('-');
    put(day.day(), 2);
    separator(' ');
    put(msOfDay / 3600000, 2);
    separator(':');
    put(msOfDay / 60000 % 60, 2);
    separator(':');
    put(msOfDay / 1000 % 60, 2);
    separator('.');
    put(msOfDay % 1000, 3);
}

// What every new connection needs before the first statement.
void StartSession(const QSqlDatabase &db, TDatabaseEngine engine)
{
    QSqlQuery setting(db);
    if (engine == TDatabaseEngine::Sqlite) {
        setting.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        setting.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    } else {
        setting.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
}

} // namespace

QString EngineName(TDatabaseEngine engine)
{
    return engine == TDatabaseEngine::PostgreSql ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

TDatabaseEngine EngineFromName(const QString &name)
{
    return name.trimmed().compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0 ? TDatabaseEngine::PostgreSql
                                                                                         : TDatabaseEngine::Sqlite;
}

bool TDatabaseSettings::IsComplete() const
{
    if (Engine == TDatabaseEngine::Sqlite)
        return true;
    return !Address.isEmpty() && !User.isEmpty() && !Password.isEmpty() && Port > 0;
}

QString QuoteSqlText(const QString &value)
{
    QString result = value;
    return result.replace(u'\'', QLatin1String("''"));
}

std::optional<TStoredDateTime> ParseStoredDateTime(QStringView text)
{
    // Digits at the given positions as a number; -1 when one of them is no digit.
    auto number = [text](qsizetype first, qsizetype count) {
        int value = 0;
        for (qsizetype i = first; i < first + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    TStoredDateTime stored;
    stored.Day = QDate(number(0, 4), number(5, 2), number(8, 2));
    if (!stored.Day.isValid())
        return std::nullopt;
    if (text.size() == 10)
        return stored;
    if (text.size() < 19 || (text[10] != u' ' && text[10] != u'T') || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    int ms = 0;
    if (text.size() > 19) {
        const qsizetype digits = text.size() - 20;
        if (text[19] != u'.' || digits < 1)
            return std::nullopt;
        for (qsizetype i = 0; i < digits; ++i)
            if (number(20 + i, 1) < 0)
                return std::nullopt;
        for (qsizetype i = 0; i < 3; ++i)
            ms = ms * 10 + (i < digits ? number(20 + i, 1) : 0);
    }
    stored.MsOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
    return stored;
}

QString StoredDateTimeText(const QDate &day, int msOfDay)
{
    // Years outside four digits keep the general formatting.
    if (!HasFourDigitYear(day))
        return QDateTime(day, QTime::fromMSecsSinceStartOfDay(msOfDay)).toString(QLatin1String(DateTimeFormat));
    QString text(StoredDateTimeLength, Qt::Uninitialized);
    WriteStoredDateTime(reinterpret_cast<char16_t *>(text.data()), day, msOfDay);
    return text;
}

// ---------------------------------------------------------------------------------------------
// TDbQuery

TDbQuery::TDbQuery(TRWDatabaseClass &database) : Database(&database) {}

TDbQuery::~TDbQuery() { ReturnKept(); }

TDbQuery::TDbQuery(TDbQuery &&other) noexcept
    : Database(other.Database), Query(std::move(other.Query)), PreparedSql(std::move(other.PreparedSql)),
      KeptSql(std::exchange(other.KeptSql, QString())), KeptGeneration(other.KeptGeneration)
{
}

TDbQuery &TDbQuery::operator=(TDbQuery &&other) noexcept
{
    if (this != &other) {
        ReturnKept();
        Database = other.Database;
        Query = std::move(other.Query);
        PreparedSql = std::move(other.PreparedSql);
        KeptSql = std::exchange(other.KeptSql, QString());
        KeptGeneration = other.KeptGeneration;
    }
    return *this;
}

void TDbQuery::ReturnKept()
{
    if (KeptSql.isEmpty())
        return;
    // Finished, it holds no rows and (SQLite) no read lock while it waits for its next use.
    Query.finish();
    auto &kept = Database->KeptStatements;
    if (KeptGeneration == Database->KeptGeneration && !kept.contains(KeptSql)) {
        if (kept.size() >= TRWDatabaseClass::MaxKeptStatements)
            kept.clear();
        kept.insert(KeptSql, std::move(Query));
    }
    Query = QSqlQuery();
    KeptSql.clear();
}

void TDbQuery::BindAll(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        Query.bindValue(int(i), ToDatabaseValue(values.at(i)));
}

bool TDbQuery::Failed()
{
    // The driver closes a connection it found broken; statements on it then fail without a text.
    const QString text = Query.lastError().text().trimmed();
    Database->SetError(text.isEmpty() && !Database->Connection().isOpen() ? QStringLiteral("数据库连接已断开") : text);
    return false;
}

bool TDbQuery::Attempt(const QString &sql, const QVariantList &values)
{
    ReturnKept();
    // PostgreSQL prepares only queries and data changes; statements without values run directly.
    if (values.isEmpty()) {
        Query = QSqlQuery(Database->Connection());
        Query.setForwardOnly(true);
        return Query.exec(sql) || Failed();
    }
    KeptGeneration = Database->KeptGeneration;
    if (Database->KeptStatements.contains(sql)) {
        Query = Database->KeptStatements.take(sql);
    } else {
        Query = QSqlQuery(Database->Connection());
        Query.setForwardOnly(true);
        if (!Query.prepare(sql))
            return Failed();
    }
    KeptSql = sql;
    BindAll(values);
    return Query.exec() || Failed();
}

bool TDbQuery::Exec(const QString &sql, const QVariantList &values)
{
    PreparedSql.clear();
    return Attempt(sql, values) || (Database->RecoverConnection(Query.lastError()) && Attempt(sql, values));
}

bool TDbQuery::AttemptPrepare()
{
    ReturnKept();
    Query = QSqlQuery(Database->Connection());
    Query.setForwardOnly(true);
    return Query.prepare(PreparedSql) || Failed();
}

bool TDbQuery::Prepare(const QString &sql)
{
    PreparedSql = sql;
    return AttemptPrepare() || (Database->RecoverConnection(Query.lastError()) && AttemptPrepare());
}

bool TDbQuery::ExecPrepared(const QVariantList &values)
{
    BindAll(values);
    if (Query.exec())
        return true;
    Failed();
    // A reopened connection no longer knows the statement: prepare it again.
    if (!Database->RecoverConnection(Query.lastError()) || !AttemptPrepare())
        return false;
    BindAll(values);
    return Query.exec() || Failed();
}

bool TDbQuery::Next()
{
    if (Query.next())
        return true;
    if (Query.lastError().isValid())
        Database->SetError(Query.lastError().text());
    return false;
}

bool TDbQuery::HasError() const { return Query.lastError().isValid(); }
void TDbQuery::Close() { Query.finish(); }
bool TDbQuery::IsNull(int field) const { return Query.isNull(field); }
QVariant TDbQuery::Value(int field) const { return Query.value(field); }
int TDbQuery::Int(int field) const { return Query.value(field).toInt(); }
qint64 TDbQuery::Int64(int field) const { return Query.value(field).toLongLong(); }
bool TDbQuery::Bool(int field) const { return Query.value(field).toInt() != 0; }
QString TDbQuery::Text(int field) const { return Query.value(field).toString(); }
QDateTime TDbQuery::DateTime(int field) const { return ParseDateTime(Query.value(field)); }

QDate TDbQuery::Date(int field) const
{
    const QVariant value = Query.value(field);
    if (value.typeId() == QMetaType::QString)
        if (const std::optional<TStoredDateTime> stored = ParseStoredDateTime(value.toString()))
            return stored->Day;
    return ParseDateTime(value).date();
}

qint64 TDbQuery::ClockMs(int field) const
{
    const QVariant value = Query.value(field);
    if (value.typeId() == QMetaType::QString)
        if (const std::optional<TStoredDateTime> stored = ParseStoredDateTime(value.toString()))
            return ::ClockMs(stored->Day, stored->MsOfDay.value_or(0));
    const QDateTime time = ParseDateTime(value);
    return time.isValid() ? ::ClockMs(time) : -1;
}

int TDbQuery::NumRowsAffected() const { return Query.numRowsAffected(); }

// ---------------------------------------------------------------------------------------------
// TRWDatabaseClass

TRWDatabaseClass::TRWDatabaseClass() : Query(*this) {}

TRWDatabaseClass::~TRWDatabaseClass()
{
    Query = TDbQuery(*this);
    ForgetKeptStatements();
    if (!ConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(ConnectionName);
}

QSqlDatabase TRWDatabaseClass::Connection() const
{
    return ConnectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(ConnectionName, false);
}

TDatabaseSettings TRWDatabaseClass::Settings() const
{
    TDatabaseSettings settings;
    settings.Engine = SqlEngine;
    settings.Address = SqlServer;
    settings.Port = SqlPort;
    settings.User = SqlUser;
    settings.Password = SqlPassword;
    settings.Name = SqlDatabase;
    return settings;
}

QString TRWDatabaseClass::SqliteFilePath(const TDatabaseSettings &settings)
{
    if (settings.Address.isEmpty())
        return QDir(AppHome()).filePath(settings.Name + QLatin1String(".db"));
    return QDir(AppHome()).absoluteFilePath(settings.Address);
}

QSqlDatabase TRWDatabaseClass::OpenConnection(const TDatabaseSettings &settings, const QString &database,
                                              const QString &name)
{
    QSqlDatabase db;
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(SqliteFilePath(settings));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
    } else {
        // Every setting travels on its own; nothing is pasted into a connection string.
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings.Address);
        db.setPort(settings.Port > 0 ? settings.Port : TDatabaseSettings::DefaultPort(settings.Engine));
        db.setDatabaseName(database);
        db.setUserName(settings.User);
        db.setPassword(settings.Password);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!db.open()) {
        SetError(db.lastError().text());
        return db;
    }
    StartSession(db, settings.Engine);
    return db;
}

bool TRWDatabaseClass::ConnectionBroken(const QSqlError &error) const
{
    const QSqlDatabase db = Connection();
    if (!db.isOpen() || error.type() == QSqlError::ConnectionError)
        return true;
    if (SqlEngine == TDatabaseEngine::PostgreSql) {
        // The server's notice that it ended the session (shutdown, restart, a terminated backend)
        // arrives as the failed statement's error, before libpq notices the closed socket.
        const QString state = error.nativeErrorCode();
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02"))
            return true;
        const QVariant handle = db.driver()->handle();
        // The driver hands out libpq's own connection, named by its struct's tag.
        if (qstrcmp(handle.typeName(), "pg_conn*") == 0)
            return PQstatus(*static_cast<PGconn *const *>(handle.data())) == CONNECTION_BAD;
    }
    return false;
}

bool TRWDatabaseClass::RecoverConnection(const QSqlError &error)
{
    if (!Connected || InTransaction || !ConnectionBroken(error))
        return false;
    ForgetKeptStatements();
    QSqlDatabase db = Connection();
    db.close();
    if (!db.open()) {
        SetError(db.lastError().text());
        return false;
    }
    StartSession(db, SqlEngine);
    return true;
}

void TRWDatabaseClass::ForgetKeptStatements()
{
    // One that a query holds now is dropped when that query lets it go.
    KeptStatements.clear();
    ++KeptGeneration;
}

void TRWDatabaseClass::AdoptConnection(const QString &name, const TDatabaseSettings &settings)
{
    Query = TDbQuery(*this);
    ForgetKeptStatements();
    if (!ConnectionName.isEmpty())
        QSqlDatabase::removeDatabase(ConnectionName);
    ConnectionName = name;
    SqlEngine = settings.Engine;
    SqlServer = settings.Address;
    SqlPort = settings.Port;
    SqlDatabase = settings.Name;
    SqlUser = settings.User;
    SqlPassword = settings.Password;
    Connected = true;
    InTransaction = false;
}

bool TRWDatabaseClass::Connect(const TDatabaseSettings &settings)
{
    if (settings.Engine == TDatabaseEngine::Sqlite && !QFileInfo::exists(SqliteFilePath(settings))) {
        SetError(QStringLiteral("database file %1 not found").arg(SqliteFilePath(settings)));
        return false;
    }
    const QString name = NewConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = OpenConnection(settings, settings.Name, name);
        if (db.isOpen()) {
            QSqlQuery test(db);
            ok = test.exec(QStringLiteral("select Count(*) from Manager")) && test.next();
            if (!ok)
                SetError(test.lastError().text());
        }
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    AdoptConnection(name, settings);
    return true;
}

bool TRWDatabaseClass::DatabaseExists(const TDatabaseSettings &settings, TDatabaseCheck *reason)
{
    TDatabaseCheck result = TDatabaseCheck::Unreachable;
    if (settings.Engine == TDatabaseEngine::Sqlite) {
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

bool TRWDatabaseClass::CreateDatabase(const TDatabaseSettings &settings)
{
    const QString &database = settings.Name;
    const bool sqlite = settings.Engine == TDatabaseEngine::Sqlite;
    const QString filePath = sqlite ? SqliteFilePath(settings) : QString();

    if (sqlite) {
        if (QFileInfo::exists(filePath)) {
            SetError(QStringLiteral("database file %1 already exists").arg(filePath));
            return false;
        }
    } else {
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
            query.finish();
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        // The error of the step that failed is the one to report.
        const QString error = LastErrorText;
        DropDatabase(settings);
        SetError(error);
        return false;
    }
    QSqlDatabase::removeDatabase(name);
    return Connect(settings);
}

bool TRWDatabaseClass::DropDatabase(const TDatabaseSettings &settings)
{
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        const QString filePath = SqliteFilePath(settings);
        bool removed = true;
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

bool TRWDatabaseClass::BackupDatabase(const QString &fileName)
{
    if (!Connected) {
        SetError(QStringLiteral("not connected"));
        return false;
    }
    const QFileInfo target(fileName);
    if (fileName.isEmpty() || fileName.contains(QChar(0)) || !target.dir().exists() || target.exists()) {
        SetError(QStringLiteral("invalid backup file name %1").arg(fileName));
        return false;
    }
    if (SqlEngine == TDatabaseEngine::Sqlite) {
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
    environment.insert(QStringLiteral("PGPASSWORD"), SqlPassword);
    dump.setProcessEnvironment(environment);
    dump.start(pgDump, {QStringLiteral("--format=custom"), QStringLiteral("--host"), SqlServer,
                        QStringLiteral("--port"), QString::number(SqlPort > 0 ? SqlPort : 5432),
                        QStringLiteral("--username"), SqlUser, QStringLiteral("--no-password"),
                        QStringLiteral("--file"), target.absoluteFilePath(), QStringLiteral("--dbname"), SqlDatabase});
    if (!dump.waitForFinished(10 * 60 * 1000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        SetError(QString::fromLocal8Bit(dump.readAllStandardError()).trimmed());
        QFile::remove(target.absoluteFilePath());
        return false;
    }
    return true;
}

bool TRWDatabaseClass::Transaction()
{
    // Nothing is lost yet when the connection broke before the transaction began.
    if (!Connection().transaction() && !(RecoverConnection(Connection().lastError()) && Connection().transaction())) {
        SetError(Connection().lastError().text());
        return false;
    }
    InTransaction = true;
    return true;
}

bool TRWDatabaseClass::Commit()
{
    InTransaction = false;
    QSqlDatabase db = Connection();
    if (db.commit())
        return true;
    SetError(db.lastError().text());
    return false;
}

bool TRWDatabaseClass::Rollback()
{
    InTransaction = false;
    return Connection().rollback();
}

std::optional<int> TRWDatabaseClass::InsertRow(const QString &table, const QStringList &columns,
                                               const QVariantList &values)
{
    Q_ASSERT(columns.size() == values.size());
    if (!IsIdentifier(table) || !std::all_of(columns.begin(), columns.end(), IsIdentifier)) {
        SetError(QStringLiteral("invalid table or column name"));
        return std::nullopt;
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    TDbQuery insert(*this);
    const QString sql =
        QStringLiteral("INSERT INTO %1(%2) VALUES(%3) RETURNING Num").arg(table, columns.join(u','), marks.join(u','));
    if (!insert.Exec(sql, values) || !insert.Next())
        return std::nullopt;
    return insert.Int(0);
}

std::optional<bool> TRWDatabaseClass::HasIndex(const QString &name)
{
    // PostgreSQL keeps unquoted names in lower case.
    const QString sql = SqlEngine == TDatabaseEngine::PostgreSql
                            ? QStringLiteral("select Count(*) from pg_indexes where schemaname=current_schema() and "
                                             "indexname=lower(?)")
                            : QStringLiteral("select Count(*) from sqlite_master where type='index' and "
                                             "lower(name)=lower(?)");
    TDbQuery query(*this);
    if (!query.Exec(sql, {name}) || !query.Next())
        return std::nullopt;
    return query.Int(0) > 0;
}

bool TRWDatabaseClass::EmptyTable(const QString &table)
{
    if (!IsIdentifier(table)) {
        SetError(QStringLiteral("invalid table name"));
        return false;
    }
    TDbQuery query(*this);
    if (SqlEngine == TDatabaseEngine::PostgreSql)
        return query.Exec(QStringLiteral("TRUNCATE TABLE %1 RESTART IDENTITY").arg(table));
    return query.Exec(QStringLiteral("DELETE FROM %1").arg(table)) &&
           query.Exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
}

// ---------------------------------------------------------------------------------------------
// TBulkInsert

struct TBulkInsert::TEngineState {
    sqlite3 *Sqlite = nullptr;
    sqlite3_stmt *Full = nullptr; // prepared for RowsPerStatement rows, kept for every full batch
    int RowsPerStatement = 0;
    PGconn *Postgres = nullptr;
    bool Copying = false;
    int ColumnInRow = 0;
};

namespace {

// The COPY stream goes out in pieces of about this size.
constexpr qsizetype CopyChunkBytes = 1 << 20;
// SQLite: more rows per statement save little once the values are bound directly.
constexpr int MostRowsPerStatement = 500;

QString MultiRowInsert(const QString &table, const QStringList &columns, int rows)
{
    const QString marks = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    return QStringLiteral("insert into %1(%2) values ").arg(table, columns.join(u',')) +
           QStringList(rows, marks).join(u',');
}

// A text value in COPY's text format: backslash, tab and line ends escaped.
void AppendCopyText(QByteArray &out, const QByteArray &utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

TBulkInsert::TBulkInsert(TRWDatabaseClass &database, const QString &table, const QStringList &columns)
    : Database(database), Table(table), Columns(columns), Engine(std::make_unique<TEngineState>())
{
    const QVariant handle = database.Connection().driver()->handle();
    // The drivers hand out the engines' own connections, named by their types.
    if (database.Engine() == TDatabaseEngine::Sqlite && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        Engine->Sqlite = *static_cast<sqlite3 *const *>(handle.data());
        Engine->RowsPerStatement = std::clamp(
            sqlite3_limit(Engine->Sqlite, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / int(columns.size()), 1,
            MostRowsPerStatement);
        Values.reserve(std::size_t(Engine->RowsPerStatement) * std::size_t(columns.size()));
    } else if (database.Engine() == TDatabaseEngine::PostgreSql && qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        Engine->Postgres = *static_cast<PGconn *const *>(handle.data());
        Texts.reserve(CopyChunkBytes + 4096);
    }
}

TBulkInsert::~TBulkInsert()
{
    sqlite3_finalize(Engine->Full);
    if (Engine->Copying) {
        // An abandoned stream must end before the connection can run anything else.
        Database.OpenCopy = nullptr;
        PQputCopyEnd(Engine->Postgres, "abandoned");
        while (PGresult *result = PQgetResult(Engine->Postgres))
            PQclear(result);
    }
}

void TBulkInsert::StartCopyField()
{
    if (Engine->ColumnInRow++ > 0)
        Texts += '\t';
}

void TBulkInsert::Int(qint64 value)
{
    if (Engine->Postgres) {
        StartCopyField();
        Texts += QByteArray::number(value);
    } else {
        Values.push_back({value, -1, 0});
    }
}

void TBulkInsert::Text(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (Engine->Postgres) {
        StartCopyField();
        AppendCopyText(Texts, utf8);
    } else {
        Values.push_back({0, int(Texts.size()), int(utf8.size())});
        Texts += utf8;
    }
}

void TBulkInsert::DateTime(const QDate &day, int msOfDay)
{
    if (!HasFourDigitYear(day)) {
        Text(StoredDateTimeText(day, msOfDay));
        return;
    }
    if (Engine->Postgres) {
        StartCopyField();
    } else {
        Values.push_back({0, int(Texts.size()), StoredDateTimeLength});
    }
    const qsizetype start = Texts.size();
    Texts.resize(start + StoredDateTimeLength);
    WriteStoredDateTime(Texts.data() + start, day, msOfDay);
}

void TBulkInsert::Null()
{
    if (Engine->Postgres) {
        StartCopyField();
        Texts += "\\N";
    } else {
        Values.push_back({0, -2, 0});
    }
}

bool TBulkInsert::EndRow()
{
    ++PendingRows;
    if (Engine->Postgres) {
        Engine->ColumnInRow = 0;
        Texts += '\n';
        return Texts.size() < CopyChunkBytes || Flush();
    }
    return PendingRows < Engine->RowsPerStatement || Flush();
}

bool TBulkInsert::AddRow(const QVariantList &values)
{
    for (const QVariant &value : values) {
        const QVariant stored = ToDatabaseValue(value);
        if (stored.isNull())
            Null();
        else if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong)
            Int(stored.toLongLong());
        else
            Text(stored.toString());
    }
    return EndRow();
}

bool TBulkInsert::Fail(const QString &error)
{
    Database.SetError(error);
    Values.clear();
    Texts.resize(0);
    PendingRows = 0;
    return false;
}

bool TBulkInsert::Flush()
{
    if (PendingRows == 0)
        return true;
    if (Engine->Postgres) {
        if (!Engine->Copying) {
            // A connection carries one stream at a time: another one open ends, to start again on its
            // next rows.
            if (Database.OpenCopy && !Database.OpenCopy->EndCopy())
                return Fail(Database.LastError());
            const QByteArray copy = QStringLiteral("COPY %1(%2) FROM STDIN").arg(Table, Columns.join(u',')).toUtf8();
            PGresult *result = PQexec(Engine->Postgres, copy.constData());
            const bool started = PQresultStatus(result) == PGRES_COPY_IN;
            PQclear(result);
            if (!started)
                return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
            Engine->Copying = true;
            Database.OpenCopy = this;
        }
        if (PQputCopyData(Engine->Postgres, Texts.constData(), int(Texts.size())) != 1)
            return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
        Texts.resize(0);
        PendingRows = 0;
        return true;
    }
    if (!Engine->Sqlite)
        return Fail(QStringLiteral("The database driver does not hand out its connection."));
    sqlite3_stmt *statement = Engine->Full;
    const bool full = PendingRows == Engine->RowsPerStatement;
    if (!full || !statement) {
        const QByteArray sql = MultiRowInsert(Table, Columns, PendingRows).toUtf8();
        statement = nullptr;
        if (sqlite3_prepare_v3(Engine->Sqlite, sql.constData(), int(sql.size()), full ? SQLITE_PREPARE_PERSISTENT : 0,
                               &statement, nullptr) != SQLITE_OK)
            return Fail(QString::fromUtf8(sqlite3_errmsg(Engine->Sqlite)));
        if (full)
            Engine->Full = statement;
    }
    for (std::size_t i = 0; i < Values.size(); ++i) {
        const TValue &value = Values[i];
        const int position = int(i) + 1;
        if (value.TextStart == -1)
            sqlite3_bind_int64(statement, position, value.Number);
        else if (value.TextStart == -2)
            sqlite3_bind_null(statement, position);
        else
            sqlite3_bind_text(statement, position, Texts.constData() + value.TextStart, value.TextLength,
                              SQLITE_STATIC);
    }
    const bool stored = sqlite3_step(statement) == SQLITE_DONE;
    const QString error = stored ? QString() : QString::fromUtf8(sqlite3_errmsg(Engine->Sqlite));
    if (full)
        sqlite3_reset(statement);
    else
        sqlite3_finalize(statement);
    Values.clear();
    Texts.resize(0);
    PendingRows = 0;
    return stored || Fail(error);
}

bool TBulkInsert::Finish() { return Flush() && EndCopy(); }

bool TBulkInsert::EndCopy()
{
    if (!Engine->Copying)
        return true;
    Engine->Copying = false;
    Database.OpenCopy = nullptr;
    if (PQputCopyEnd(Engine->Postgres, nullptr) != 1)
        return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
    QString error;
    while (PGresult *result = PQgetResult(Engine->Postgres)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    return error.isEmpty() || Fail(error);
}
