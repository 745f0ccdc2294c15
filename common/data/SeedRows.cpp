/*
 * Writes the starting rows of a new database and checks that an existing database has them.
 * SeedDatabase opens one transaction and has WriteSeedRows insert, in order, the administrator
 * account, the parameter rows, the seven positions and one work-time row per weekday, and it
 * commits only when all of these succeeded. HasSeedRows counts the rows of three tables through
 * CountRows.
 */
#include "SeedRows.h"
#include "AdminData.h"
#include "CodedValues.h"
#include "DataStatements.h"
#include "DbQuery.h"
#include "Md5.h"
#include "PositionData.h"
#include "Transaction.h"
#include "WorkTimeData.h"

#include <QDateTime>

const TRecordColumns<TParameterRow> &ParameterColumns()
{
    using R = TParameterRow;
    // Built on first use; it maps the ParamInfo columns to the row's fields.
    static const TRecordColumns<R> columns(ParamInfo::TableName,
                                           {Field<R>(ParamInfo::Num, &R::Num), Field<R>(ParamInfo::ParName, &R::Name),
                                            Field<R>(ParamInfo::ParValue, &R::Value)});
    return columns;
}

namespace {

TResult<void> WriteSeedRows(TRWDatabaseClass &db, const QString &administratorPassword)
{
    // The password is stored as its MD5 hex digest, not as the text that was given.
    if (const TResult<int> admin = InsertAdminAccount(
            db, {0, true, "admin", "admin", QDateTime::currentDateTime(), QString()}, Md5Hex(administratorPassword));
        !admin)
        return Failure(admin.Reason());

    const QList<QPair<QString, QString>> parameters = {
        {"CheckLeave", "1"}, {"Minute1", "30"}, {"Minute2", "30"}, {"Minute3", "30"}, {"Minute4", "60"}};
    // Any insert that fails ends the seeding with its reason, and the caller then does not commit.
    for (const auto &[name, value] : parameters)
        if (const TResult<int> inserted = ParameterColumns().Insert(db, {0, name, value}); !inserted)
            return Failure(inserted.Reason());

    const TPosition positions[] = {{1, QStringLiteral("校长"), 1, 3650}, {2, QStringLiteral("副校长"), 1, 4},
                                   {3, QStringLiteral("主任"), 1, 2},    {4, QStringLiteral("副主任"), 1, 0},
                                   {5, QStringLiteral("科长"), 3, 0},    {6, QStringLiteral("副科长"), 3, 0},
                                   {7, QStringLiteral("教职工"), 3, 0}};
    for (const TPosition &position : positions)
        if (const TResult<int> inserted = PositionColumns().Insert(db, position); !inserted)
            return Failure(inserted.Reason());

    // Every weekday 08:00-11:30, 15:00-18:00 and 20:00-22:00, signing out checked, windows of 30
    // minutes (60 after the end).
    const std::array<int, 12> times = {8, 0, 11, 30, 15, 0, 18, 0, 20, 0, 22, 0};
    const std::array<int, 5> windows = {1, 30, 30, 30, 60};
    // Days 1 to 7 each get a row named by WeekdayName(day), all holding the same times and
    // windows.
    for (int day = 1; day <= 7; ++day) {
        TWorkTimeRecord record;
        record.Name = WeekdayName(day);
        record.Week = day;
        // The first 12 values hold the times as six hour and minute pairs. After them, the five
        // window values repeat once per period: period 0 fills indices 12 to 16, period 1 fills 17
        // to 21, and period 2 fills 22 to 26.
        std::copy(times.begin(), times.end(), record.Day.Values.begin());
        for (std::size_t period = 0; period < 3; ++period)
            std::copy(windows.begin(), windows.end(), record.Day.Values.begin() + 12 + 5 * period);
        if (const TResult<int> inserted = InsertWorkTimeRecord(db, record); !inserted)
            return Failure(inserted.Reason());
    }
    return {};
}

// How many rows the table holds.
TResult<int> CountRows(TRWDatabaseClass &db, const char *table)
{
    TJoinedSelect select;
    // Count(*) yields one row; value_or(0) covers the case where no row was read.
    const TResultColumn count = select.AddExpression(QStringLiteral("Count(*)"));
    const TResult<std::optional<int>> counted =
        ReadFirst<int>(db, QStringLiteral("select %1 from %2").arg(select.List(), QLatin1String(table)), {},
                       [count](const TDbQuery &query) { return query.Int(count); });
    if (!counted)
        return Failure(counted.Reason());
    return counted->value_or(0);
}

} // namespace

TResult<void> SeedDatabase(TRWDatabaseClass &database, const QString &administratorPassword)
{
    TTransaction transaction(database);
    // If the transaction fails to open, the database's error is returned before any row is
    // written.
    if (!transaction.IsOpen())
        return Failure(database.LastError());
    // On any failure this returns before Commit, so none of the seed rows is committed.
    if (const TResult<void> written = WriteSeedRows(database, administratorPassword); !written)
        return written;
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return {};
}

TResult<bool> HasSeedRows(TRWDatabaseClass &database)
{
    // At least this many rows of each table.
    const std::pair<const char *, int> needed[] = {
        {Manager::TableName, 1}, {Business::TableName, 1}, {TimeList::TableName, 7}};
    // A table below its minimum means the database is not seeded; for example, six TimeList rows
    // give false. A count that fails is an error, not false.
    for (const auto &[table, least] : needed) {
        const TResult<int> rows = CountRows(database, table);
        if (!rows)
            return Failure(rows.Reason());
        if (*rows < least)
            return false;
    }
    return true;
}
