/*
 * Collects rows value by value and writes them in batches through the engine's own C interface,
 * whose connection pointer comes from the Qt driver's handle. On SQLite, each waiting value is an
 * entry in Values, with its text bytes packed into Texts, until EndRow reaches RowsPerStatement
 * rows and Flush binds them all to one many-row insert. On PostgreSQL, Texts holds COPY text that
 * Flush sends once it reaches CopyChunkBytes. The database's OpenCopy points at the bulk insert
 * whose stream is open, so another one ends that stream before starting its own. Finish flushes
 * and closes the stream, and the destructor ends a stream left open.
 */
#include "BulkInsert.h"
#include "DatabaseSchema.h"
#include "DatabaseValues.h"
#include "RwDatabaseClass.h"

#include <QSqlDriver>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>

// Engine handles borrowed from the driver, not owned. The constructor sets Sqlite or Postgres, or
// neither when the handle is of another type. Copying and ColumnInRow are used only on PostgreSQL.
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

// One parenthesised group of marks per row. For columns a,b and rows 2 the text is "insert into
// T(a,b) values (?,?),(?,?)", whose four marks Flush binds in order from the flat Values list.
QString MultiRowInsert(const QString &table, const QStringList &columns, int rows)
{
    const QString marks = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    return QStringLiteral("insert into %1(%2) values ").arg(table, columns.join(u',')) +
           QStringList(rows, marks).join(u',');
}

// A text value in COPY's text format: backslash, tab and line ends escaped.
void AppendCopyText(QByteArray &out, const QByteArray &utf8)
{
    // Works byte by byte on UTF-8. The bytes of multi-byte characters never equal these ASCII
    // values, so they pass through unchanged.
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

TBulkInsert::TBulkInsert(TRWDatabaseClass &database, const TColumnList &columns)
    : Database(database), Table(QLatin1String(columns.constFirst().Table())), Columns(ColumnNames(columns)),
      Engine(std::make_unique<TEngineState>())
{
    // The handle is a QVariant wrapping the native pointer. The type-name check before each
    // static_cast keeps a handle of another type from being read as this one.
    const QVariant handle = database.Connection().driver()->handle();
    // The drivers hand out the engines' own connections, named by their types.
    if (database.Engine() == TDatabaseEngine::Sqlite && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        Engine->Sqlite = *static_cast<sqlite3 *const *>(handle.data());
        // A whole batch must fit SQLite's limit on bound variables; passing -1 to sqlite3_limit
        // only reads it. With a limit of 32766 and 7 columns that gives 4680 rows, clamped to 500.
        // With more columns than the limit allows, the clamp still gives 1.
        Engine->RowsPerStatement =
            std::clamp(sqlite3_limit(Engine->Sqlite, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / int(columns.size()), 1,
                       MostRowsPerStatement);
        // One entry per value of a full batch, so filling a batch never grows the vector.
        Values.reserve(std::size_t(Engine->RowsPerStatement) * std::size_t(columns.size()));
    } else if (database.Engine() == TDatabaseEngine::PostgreSql && qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        Engine->Postgres = *static_cast<PGconn *const *>(handle.data());
        // Room for a chunk plus a margin, since EndRow flushes only after the row that takes Texts
        // to CopyChunkBytes or beyond.
        Texts.reserve(CopyChunkBytes + 4096);
    }
}

TBulkInsert::~TBulkInsert()
{
    // Full stays null when no full batch was ever prepared; sqlite3_finalize accepts null.
    sqlite3_finalize(Engine->Full);
    if (Engine->Copying) {
        // An abandoned stream must end before the connection can run anything else.
        const TRWDatabaseClass::TAwaitingAnswer awaiting(Database);
        Database.OpenCopy = nullptr;
        // An error message passed to PQputCopyEnd makes the server fail the COPY, so the rows sent
        // on this stream are not stored. The results are then drained until PQgetResult returns
        // null, leaving the connection free for other statements.
        PQputCopyEnd(Engine->Postgres, "abandoned");
        while (PGresult *result = PQgetResult(Engine->Postgres))
            PQclear(result);
    }
}

void TBulkInsert::StartCopyField()
{
    // The post-increment compares the old count, so the first value of a row gets no tab and each
    // later one gets a tab before it. EndRow sets the count back to 0.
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
        // A text is recorded as an offset and length into Texts rather than a pointer, because
        // Texts may reallocate as later values are appended. Flush turns the offsets into pointers
        // only once the batch is complete.
        Values.push_back({0, int(Texts.size()), int(utf8.size())});
        Texts += utf8;
    }
}

void TBulkInsert::DateTime(const QDate &day, int msOfDay)
{
    // A date whose year does not fit the fixed-width form goes through Text as its full stored
    // text. Every other date-time is written in place at StoredDateTimeLength bytes, without
    // building a QString.
    if (!HasFourDigitYear(day)) {
        Text(StoredDateTimeText(day, msOfDay));
        return;
    }
    if (Engine->Postgres) {
        StartCopyField();
    } else {
        // The length is fixed, so the entry can be recorded before its bytes are written just
        // below.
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
        // \N is NULL in COPY's text format, which is why AppendCopyText doubles real backslashes.
        Texts += "\\N";
    } else {
        Values.push_back({0, -2, 0});
    }
}

bool TBulkInsert::EndRow()
{
    // Rows are stored only when a batch is full: on PostgreSQL once Texts reaches CopyChunkBytes,
    // on SQLite once PendingRows equals RowsPerStatement. Otherwise EndRow returns true without
    // touching the database. With 500 rows per statement, the 500th EndRow runs the kept full
    // statement.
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
        // After DatabaseValue, only Int and LongLong variants are passed as numbers. Every other
        // non-null type, a double for instance, goes as its toString text.
        const QVariant stored = DatabaseValue(value);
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
    // The waiting rows are dropped, so the rows given since the last flush are lost. The false
    // return lets callers write return Fail(...).
    Database.SetError(error);
    Values.clear();
    Texts.resize(0);
    PendingRows = 0;
    return false;
}

bool TBulkInsert::Flush()
{
    // With nothing waiting, no statement is prepared and no COPY is started, so Finish on an empty
    // insert does only EndCopy's work.
    if (PendingRows == 0)
        return true;
    if (Engine->Postgres) {
        const TRWDatabaseClass::TAwaitingAnswer awaiting(Database);
        if (!Engine->Copying) {
            // A connection carries one stream at a time: another one open ends, to start again on its
            // next rows.
            if (Database.OpenCopy && !Database.OpenCopy->EndCopy())
                return Fail(Database.LastError());
            // The column list fixes the order in which each row's values were given.
            const QByteArray copy = QStringLiteral("COPY %1(%2) FROM STDIN").arg(Table, Columns.join(u',')).toUtf8();
            PGresult *result = PQexec(Engine->Postgres, copy.constData());
            const bool started = PQresultStatus(result) == PGRES_COPY_IN;
            PQclear(result);
            if (!started)
                return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
            Engine->Copying = true;
            Database.OpenCopy = this;
        }
        // PQputCopyData returns 1 when the data was queued; any other value is treated as failure.
        if (PQputCopyData(Engine->Postgres, Texts.constData(), int(Texts.size())) != 1)
            return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
        Texts.resize(0);
        PendingRows = 0;
        return true;
    }
    // Neither handle was found in the constructor, so every flush with waiting rows fails with
    // this message.
    if (!Engine->Sqlite)
        return Fail(QStringLiteral("The database driver does not hand out its connection."));
    // A full batch reuses the statement prepared the first time. A shorter batch, which only
    // Finish can leave, gets a one-off statement with its own number of mark groups and is
    // finalized after use. For example, 1234 rows at 500 per statement make two runs of the kept
    // statement, then one of 234 rows.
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
        // SQLite numbers its parameters from 1 and the marks run row by row, so entry i of the
        // flat list binds to mark i+1.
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
    // The message is read before reset or finalize, which can replace the connection's error.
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

// Flush runs first so the last rows enter the stream before it closes. The && skips EndCopy after
// a failed flush, which leaves the stream to the destructor.
bool TBulkInsert::Finish() { return Flush() && EndCopy(); }

bool TBulkInsert::EndCopy()
{
    if (!Engine->Copying)
        return true;
    // The state is cleared before the calls that can fail, so the destructor does not try to end
    // this stream again.
    Engine->Copying = false;
    Database.OpenCopy = nullptr;
    const TRWDatabaseClass::TAwaitingAnswer awaiting(Database);
    if (PQputCopyEnd(Engine->Postgres, nullptr) != 1)
        return Fail(QString::fromUtf8(PQerrorMessage(Engine->Postgres)));
    QString error;
    // Results are drained until null, keeping the first unsuccessful one's message. The loop
    // continues past it so the connection is left ready.
    while (PGresult *result = PQgetResult(Engine->Postgres)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    return error.isEmpty() || Fail(error);
}
