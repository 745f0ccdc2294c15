/*
 * Runs a select of a whole number and a date-time directly on the connection the Qt driver wraps,
 * and passes each row to a callback. NumberTimeRows checks the connection with
 * ReopenAfterNoAnswer, then calls Attempt. If Attempt fails before handing over any row and
 * RecoverConnection succeeds, it runs Attempt once more. Attempt sends every value as text to
 * PostgreSQL and decodes the binary result itself. On SQLite it binds numbers, NULLs and texts,
 * and parses the date-time column from its stored text.
 */
#include "BulkRead.h"
#include "RwDatabaseClass.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QtEndian>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// PostgreSQL's type numbers (pg_type.oid) of the columns read.
constexpr Oid Int2Type = 21;
constexpr Oid Int4Type = 23;
constexpr Oid Int8Type = 20;
constexpr Oid TimestampType = 1114;
// A binary timestamp counts microseconds from 2000-01-01 00:00, whose Julian day this is.
constexpr qint64 TimestampEpochJulianDay = 2451545;
constexpr qint64 MicrosecondsPerDay = 86400LL * 1000 * 1000;

// A whole number in the binary form: network byte order, of its type's width.
qint64 BinaryNumber(const char *bytes, int length)
{
    // The byte length selects the width: 2 for int2, 4 for int4, and any other length is read as 8
    // bytes. These match the three integer types Attempt accepts.
    switch (length) {
    case 2:
        return qFromBigEndian<qint16>(bytes);
    case 4:
        return qFromBigEndian<qint32>(bytes);
    default:
        return qFromBigEndian<qint64>(bytes);
    }
}

// The statement's ? marks numbered as PostgreSQL takes them.
QByteArray NumberedMarks(const QString &sql)
{
    // Each ? becomes $1, $2 and so on, in order of appearance: "a = ? and b = ?" becomes "a = $1
    // and b = $2".
    QString numbered;
    int mark = 0;
    for (const QChar c : sql)
        numbered += c == u'?' ? QStringLiteral("$%1").arg(++mark) : QString(c);
    return numbered.toUtf8();
}

// Deleters for unique_ptr, so the result and the statement are released on every return path.
struct TResultFree {
    void operator()(PGresult *result) const { PQclear(result); }
};
struct TStatementFree {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

} // namespace

// One run of the statement: true when every row was handed over; else the error, as the Qt driver
// would report it, and whether rows were handed over before it.
bool TBulkRead::Attempt(TRWDatabaseClass &database, const QString &sql, const QVariantList &values, const TRow &row,
                        QSqlError &error, bool &handedOver)
{
    const QVariant handle = database.Connection().driver()->handle();
    if (database.Engine() == TDatabaseEngine::PostgreSql && qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        PGconn *connection = *static_cast<PGconn *const *>(handle.data());
        // Every value as text, for the server to take as its column's type.
        std::vector<QByteArray> texts;
        std::vector<const char *> bound;
        // Reserving keeps texts from reallocating while bound collects pointers into its elements.
        texts.reserve(std::size_t(values.size()));
        for (const QVariant &value : values) {
            const QVariant stored = DatabaseValue(value);
            texts.push_back(stored.toString().toUtf8());
            // A null pointer in paramValues is SQL NULL for PQexecParams. A text is still pushed
            // for it, so both vectors keep one entry per value.
            bound.push_back(stored.isNull() ? nullptr : texts.back().constData());
        }
        const QByteArray statement = NumberedMarks(sql);
        // Null type and length arrays let the server infer each parameter's type from the text.
        // The final 1 asks for every result column in binary form, which the decoding below relies
        // on.
        const std::unique_ptr<PGresult, TResultFree> result(PQexecParams(
            connection, statement.constData(), int(bound.size()), nullptr, bound.data(), nullptr, nullptr, 1));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            // The error mimics the Qt driver's: the message trimmed of libpq's trailing newline
            // and the SQLSTATE as native code. A connection gone bad is reported as a connection
            // error, which is what lets NumberTimeRows try a recovery.
            error = QSqlError(QString(), QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed(),
                              PQstatus(connection) == CONNECTION_BAD ? QSqlError::ConnectionError
                                                                     : QSqlError::StatementError,
                              QString::fromLatin1(state ? state : ""));
            return false;
        }
        // The binary decoding is valid only for these types, so any other shape is rejected before
        // a row is read. A timestamptz second column is one such case, since only type 1114
        // passes.
        const Oid numberType = PQftype(result.get(), 0);
        if (PQnfields(result.get()) != 2 ||
            (numberType != Int2Type && numberType != Int4Type && numberType != Int8Type) ||
            PQftype(result.get(), 1) != TimestampType) {
            error = QSqlError(QString(), QStringLiteral("Unexpected column types: a whole number and a timestamp."),
                              QSqlError::StatementError);
            return false;
        }
        const int rows = PQntuples(result.get());
        for (int r = 0; r < rows; ++r) {
            // A NULL number is handed over as 0.
            const qint64 number = PQgetisnull(result.get(), r, 0)
                                      ? 0
                                      : BinaryNumber(PQgetvalue(result.get(), r, 0), PQgetlength(result.get(), r, 0));
            std::optional<TStoredDateTime> time;
            // Plus and minus infinity are no time of a day.
            if (!PQgetisnull(result.get(), r, 1)) {
                // A binary timestamp is a big-endian int64 count of microseconds. PostgreSQL
                // stores infinity and minus infinity as the int64 maximum and minimum.
                const qint64 micro = qFromBigEndian<qint64>(PQgetvalue(result.get(), r, 1));
                if (micro != std::numeric_limits<qint64>::max() && micro != std::numeric_limits<qint64>::min()) {
                    // Before 2000 the count is below zero: the day before, and the microseconds into it.
                    qint64 days = micro / MicrosecondsPerDay;
                    qint64 intoDay = micro % MicrosecondsPerDay;
                    if (intoDay < 0) {
                        --days;
                        intoDay += MicrosecondsPerDay;
                    }
                    // Dividing by 1000 drops the microseconds below a millisecond.
                    time = TStoredDateTime{QDate::fromJulianDay(TimestampEpochJulianDay + days), int(intoDay / 1000),
                                           std::nullopt};
                }
            }
            // Set before the callback runs, so once any row has reached the caller NumberTimeRows
            // does not run the statement again.
            handedOver = true;
            row(number, time);
        }
        return true;
    }
    // Any other engine, or a driver handing out another handle type, cannot be read this way.
    if (database.Engine() != TDatabaseEngine::Sqlite || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        error = QSqlError(QString(), QStringLiteral("The database driver does not hand out its connection."),
                          QSqlError::StatementError);
        return false;
    }
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    // Reads the connection's current message and extended code, so it must be called right after
    // the failing SQLite call.
    const auto failed = [&] {
        error = QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(connection)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(connection)));
        return false;
    };
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &prepared, nullptr) != SQLITE_OK)
        return failed();
    const std::unique_ptr<sqlite3_stmt, TStatementFree> statement(prepared);
    // One buffer per value, sized up front, so each text bound with SQLITE_STATIC stays in place
    // while the statement steps.
    std::vector<QByteArray> texts(std::size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant stored = DatabaseValue(values[i]);
        const int position = int(i) + 1;
        if (stored.isNull()) {
            sqlite3_bind_null(prepared, position);
        } else if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(prepared, position, stored.toLongLong());
        } else {
            texts[std::size_t(i)] = stored.toString().toUtf8();
            sqlite3_bind_text(prepared, position, texts[std::size_t(i)].constData(), int(texts[std::size_t(i)].size()),
                              SQLITE_STATIC);
        }
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
        std::optional<TStoredDateTime> time;
        // Column 0 is read with sqlite3_column_int64, which gives 0 for NULL. Column 1 is parsed
        // from its text form.
        if (sqlite3_column_type(prepared, 1) != SQLITE_NULL)
            time = ParseStoredDateTime(QLatin1StringView(
                reinterpret_cast<const char *>(sqlite3_column_text(prepared, 1)), sqlite3_column_bytes(prepared, 1)));
        handedOver = true;
        row(sqlite3_column_int64(prepared, 0), time);
    }
    // The loop stops at the first step that is not a row. Only SQLITE_DONE means every row was
    // read; anything else is reported through failed.
    return step == SQLITE_DONE || failed();
}

TResult<void> TBulkRead::NumberTimeRows(TRWDatabaseClass &database, const QString &sql, const QVariantList &values,
                                        const TRow &row)
{
    const TRWDatabaseClass::TAwaitingAnswer awaiting(database);
    // When ReopenAfterNoAnswer fails, no statement runs and the database's last error is returned.
    if (!database.ReopenAfterNoAnswer())
        return Failure(database.LastError());
    QSqlError error;
    bool handedOver = false;
    if (Attempt(database, sql, values, row, error, handedOver))
        return {};
    // As TDbQuery's statements: one whose connection broke outside a transaction runs once more on a
    // connection opened again, unless it had handed rows over already.
    if (!handedOver && database.RecoverConnection(error) && Attempt(database, sql, values, row, error, handedOver))
        return {};
    // The failure is recorded on the database with the last attempt's database text. The returned
    // failure carries the database's LastError.
    database.StatementFailed(error.databaseText());
    return Failure(database.LastError());
}
