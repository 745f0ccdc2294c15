#pragma once
// Reads the many rows of a statement that selects a whole number and a date-time by each engine's own
// interface: the Qt drivers' work per row (on PostgreSQL a result of its own for every row, on both a
// variant for every value) costs far more than such rows themselves. PostgreSQL sends the values in
// its binary form, so that no time is formatted as text to be parsed again.

#include "DatabaseValues.h"
#include "Result.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class QSqlError;
class TRWDatabaseClass;

class TBulkRead {
public:
    // time is nullopt for NULL and for a value that holds no date and time of day.
    using TRow = std::function<void(qint64 number, const std::optional<TStoredDateTime> &time)>;

    // Runs sql, whose two columns are a whole number and a date-time, with values bound to its ? marks
    // as TDbQuery binds them, and hands over every row in the statement's order. A failure of the
    // statement, or a column of another type, fails with the reason; rows handed over before it
    // stay handed over. A connection that broke is opened again as for TDbQuery's statements.
    [[nodiscard]] static TResult<void> NumberTimeRows(TRWDatabaseClass &database, const QString &sql,
                                                      const QVariantList &values, const TRow &row);

private:
    static bool Attempt(TRWDatabaseClass &database, const QString &sql, const QVariantList &values, const TRow &row,
                        QSqlError &error, bool &handedOver);
};
