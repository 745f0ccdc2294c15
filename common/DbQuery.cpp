/*
 * Runs statements for TDbQuery on its TRWDatabaseClass. Each call that waits on the server holds a
 * TAwaitingAnswer for that time. Exec and Prepare first let the database reopen a connection left
 * without an answer, then retry once when RecoverConnection accepts the error. Statements with
 * values are taken from the connection's Kept store by their text and handed back, finished, at
 * the next statement or in the destructor, with the Generation read when they were taken. Reads
 * find a column by name in the result's record, cached per execution in Columns, and convert
 * stored values through DatabaseValues.
 */
#include "DbQuery.h"
#include "DatabaseValues.h"
#include "RwDatabaseClass.h"

#include <QSqlError>
#include <utility>

TDbQuery::TDbQuery(TRWDatabaseClass &database) : Database(&database) {}

TDbQuery::~TDbQuery()
{
    // Rows not read yet are taken off the connection here, from the server.
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    // The statement must go back before Query is reset; otherwise the prepared statement would be
    // destroyed instead of kept.
    ReturnKept();
    Query = QSqlQuery();
}

// Only a statement that Attempt ran with values sets KeptSql. Statements from Prepare or from an
// Exec without values are simply dropped.
void TDbQuery::ReturnKept()
{
    if (KeptSql.isEmpty())
        return;
    // Finished, it holds no rows and (SQLite) no read lock while it waits for its next use.
    Query.finish();
    Database->Kept.Return(KeptSql, KeptGeneration, std::move(Query));
    Query = QSqlQuery();
    KeptSql.clear();
}

// Values bind positionally to the placeholders in order, each converted by DatabaseValue.
void TDbQuery::BindAll(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        Query.bindValue(int(i), DatabaseValue(values.at(i)));
}

// Always returns false, so "exec() || Failed()" both reports the error and yields the result.
bool TDbQuery::Failed()
{
    // The driver closes a connection it found broken; statements on it then fail without a text.
    Database->StatementFailed(Query.lastError().text().trimmed());
    return false;
}

bool TDbQuery::Attempt(const QString &sql, const QVariantList &values)
{
    ReturnKept();
    // A new execution may have other columns, so the cached record is cleared.
    Columns.reset();
    // PostgreSQL prepares only queries and data changes; statements without values run directly.
    if (values.isEmpty()) {
        Query = QSqlQuery(Database->Connection());
        Query.setForwardOnly(true);
        return Query.exec(sql) || Failed();
    }
    // The generation is read before the statement is taken, and Return gets it back with the
    // statement.
    KeptGeneration = Database->Kept.Generation();
    if (std::optional<QSqlQuery> kept = Database->Kept.Take(sql)) {
        Query = std::move(*kept);
    } else {
        Query = QSqlQuery(Database->Connection());
        Query.setForwardOnly(true);
        if (!Query.prepare(sql))
            return Failed();
    }
    // Remembered so that ReturnKept hands this statement back, whether it was reused or newly
    // prepared.
    KeptSql = sql;
    BindAll(values);
    return Query.exec() || Failed();
}

bool TDbQuery::Exec(const QString &sql, const QVariantList &values)
{
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    // After this call, Query no longer holds a statement made by Prepare.
    PreparedSql.clear();
    if (!Database->ReopenAfterNoAnswer())
        return false;
    // A second attempt is made only when RecoverConnection accepts the error, and success also
    // needs SyncWrites to succeed.
    return (Attempt(sql, values) || (Database->RecoverConnection(Query.lastError()) && Attempt(sql, values))) &&
           Database->SyncWrites();
}

bool TDbQuery::AttemptPrepare()
{
    // Any kept statement goes back first; a statement prepared here is never kept, since KeptSql
    // stays empty.
    ReturnKept();
    Query = QSqlQuery(Database->Connection());
    Query.setForwardOnly(true);
    return Query.prepare(PreparedSql) || Failed();
}

bool TDbQuery::Prepare(const QString &sql)
{
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    PreparedSql = sql;
    if (!Database->ReopenAfterNoAnswer())
        return false;
    return AttemptPrepare() || (Database->RecoverConnection(Query.lastError()) && AttemptPrepare());
}

bool TDbQuery::ExecPrepared(const QVariantList &values)
{
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    Columns.reset();
    BindAll(values);
    // Values are bound again for each row; on success, SyncWrites decides the result.
    if (Query.exec())
        return Database->SyncWrites();
    Failed();
    // A reopened connection no longer knows the statement: prepare it again.
    if (!Database->RecoverConnection(Query.lastError()) || !AttemptPrepare())
        return false;
    BindAll(values);
    return (Query.exec() || Failed()) && Database->SyncWrites();
}

bool TDbQuery::Next()
{
    // Rows come from the server one at a time.
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    if (Query.next())
        return true;
    // Running out of rows is not reported; only a real error reaches StatementFailed.
    if (Query.lastError().isValid())
        Database->StatementFailed(Query.lastError().text().trimmed());
    return false;
}

bool TDbQuery::HasError() const { return Query.lastError().isValid(); }
void TDbQuery::Close()
{
    const TRWDatabaseClass::TAwaitingAnswer awaiting(*Database);
    Query.finish();
}
// The record is read at most once per execution, because Attempt and ExecPrepared clear Columns.
const QSqlRecord &TDbQuery::ResultColumns() const
{
    if (!Columns)
        Columns = Query.record();
    return *Columns;
}

int TDbQuery::Position(const TResultColumn &column) const
{
    // With no name, a select list's position is used as given; OnlyValue requires exactly one
    // column.
    if (!column.Name) {
        if (column.Position >= 0)
            return column.Position;
        if (ResultColumns().count() != 1)
            qFatal("a statement of %d columns read as one value", int(ResultColumns().count()));
        return 0;
    }
    const QSqlRecord &columns = ResultColumns();
    const QLatin1StringView name(column.Name);
    int found = -1;
    for (int i = 0; i < columns.count(); ++i) {
        // Names are compared without case, since an engine may report them in another case than
        // the schema's.
        if (columns.fieldName(i).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found >= 0)
            qFatal("column %s read from a result that holds it twice", column.Name);
        found = i;
    }
    if (found < 0)
        qFatal("column %s read from a result without it", column.Name);
    return found;
}

bool TDbQuery::IsNull(const TResultColumn &column) const { return Query.isNull(Position(column)); }
QVariant TDbQuery::Value(const TResultColumn &column) const { return Query.value(Position(column)); }
int TDbQuery::Int(const TResultColumn &column) const { return Value(column).toInt(); }
qint64 TDbQuery::Int64(const TResultColumn &column) const { return Value(column).toLongLong(); }
// Booleans are stored as 0 or 1, so any non-zero integer reads as true.
bool TDbQuery::Bool(const TResultColumn &column) const { return Value(column).toInt() != 0; }
QString TDbQuery::Text(const TResultColumn &column) const { return Value(column).toString(); }
QDateTime TDbQuery::DateTime(const TResultColumn &column) const { return DateTimeOfValue(Value(column)); }

QDate TDbQuery::Date(const TResultColumn &column) const
{
    // The day comes from the stored text with no time-zone conversion; NULL or unparseable text
    // gives an invalid QDate.
    const std::optional<TStoredDateTime> stored = StoredDateTimeOfValue(Value(column));
    return stored ? stored->Day : QDate();
}

qint64 TDbQuery::ClockMs(const TResultColumn &column) const
{
    const std::optional<TStoredDateTime> stored = StoredDateTimeOfValue(Value(column));
    return stored ? ::ClockMs(stored->Day, stored->MsOfDay) : -1;
}

int TDbQuery::NumRowsAffected() const { return Query.numRowsAffected(); }
