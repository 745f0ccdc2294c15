/*
 * Writes and reads sign-ins in LogList, the keys of live records in LiveRecord, and the system log
 * in SysLog. Writes of many rows go through TBulkInsert. On PostgreSQL, some writes are done as
 * one statement whose values are bound as array literals built by ArrayLiteral, which the
 * statement then casts and unnests. Reads return lists through ReadList; ReadSignInMoments either
 * reads every row of the range in bulk or has the database join each employee's times into one
 * text. WriteSysLog also copies each line to the program log, and the schema upgrade writes its
 * log lines through it.
 */
#include "SignInLog.h"
#include "BulkInsert.h"
#include "BulkRead.h"
#include "DataStatements.h"
#include "DatabaseValues.h"
#include "DbQuery.h"
#include "GbkText.h"
#include "ProgramLog.h"

#include <QSet>
#include <QStringTokenizer>

namespace {

// Numbers become their decimal text, unquoted.
QString ArrayElement(qint64 value) { return QString::number(value); }

// A valid time becomes its stored text in double quotes. An invalid one becomes an unquoted NULL,
// so that array element is null instead of a text the cast could not read.
QString ArrayElement(const QDateTime &time)
{
    return time.isValid() ? u'"' + StoredDateTimeText(time.date(), time.time().msecsSinceStartOfDay()) + u'"'
                          : QStringLiteral("NULL");
}

// A PostgreSQL array literal of one value of each item, bound as one text and cast by the statement.
template <typename Items, typename Value> QString ArrayLiteral(const Items &items, Value value)
{
    // One element per item: user ids 5 and 7 give {5,7}, and no items give {}, which unnests to no
    // rows.
    QStringList elements;
    elements.reserve(qsizetype(std::size(items)));
    for (const auto &item : items)
        elements << ArrayElement(value(item));
    return u'{' + elements.join(u',') + u'}';
}

// Between the times of an employee read joined: a character of no stored form (a comma may stand
// before a fraction of a second).
constexpr QChar TimesSeparator = u'|';

// A record time as "YYYY-MM-DD HH:MM:SS"; empty for none.
QString RecordTimeText(const TDbQuery &query, const TResultColumn &field)
{
    const std::optional<TStoredDateTime> stored = StoredDateTimeOfValue(query.Value(field));
    // The last four characters of the stored text are dropped to give the form above. A value that
    // does not read as a stored time gives empty text.
    return stored ? StoredDateTimeText(stored->Day, stored->MsOfDay).chopped(4) : QString();
}

// One statement with the names joined in: a long period costs no statement per row.
TResult<QList<TSignLogLine>> ReadSignLog(TRWDatabaseClass &database, const QString &condition,
                                         const QVariantList &values)
{
    // Each column is read back by the position that Add returned, so the lambda below does not
    // depend on the order of these calls.
    TJoinedSelect select;
    const TResultColumn time = select.Add(LogList::RecordTime, QStringLiteral("L"));
    const TResultColumn userName = select.Add(Staff::UserName, QStringLiteral("S"));
    const TResultColumn machName = select.Add(Machine::MachName, QStringLiteral("M"));
    const TResultColumn passType = select.Add(LogList::PassType, QStringLiteral("L"));
    const TResultColumn userId = select.Add(LogList::UserID, QStringLiteral("L"));
    const TResultColumn machineId = select.Add(LogList::MachineID, QStringLiteral("L"));
    const TResultColumn num = select.Add(LogList::Num, QStringLiteral("L"));
    // Left joins keep a sign-in whose employee or terminal row is missing. The condition is placed
    // as given after "where", with its placeholders bound from values. Rows come newest first,
    // with Num ordering equal times.
    return ReadList<TSignLogLine>(
        database,
        QStringLiteral("select %1 from %2 L left join %3 S on %4=%5 left join %6 M on %7=%8 where ")
                .arg(select.List(), LogList::Table, Staff::Table, Staff::Num.Of("S"), LogList::UserID.Of("L"),
                     Machine::Table, Machine::Num.Of("M"), LogList::MachineID.Of("L")) +
            condition + QStringLiteral(" ORDER BY L.RecordTime DESC,L.Num DESC"),
        values, [=](const TDbQuery &query) {
            return TSignLogLine{
                RecordTimeText(query, time), query.Text(userName), query.Text(machName), query.Int(passType),
                query.Int(userId),           query.Int(machineId), query.Int(num)};
        });
}

} // namespace

const TRecordColumns<TSignInRow> &SignInColumns()
{
    using R = TSignInRow;
    static const TRecordColumns<R> columns(
        LogList::TableName, {Field<R>(LogList::UserID, &R::UserID), Field<R>(LogList::RecordTime, &R::RecordTime),
                             Field<R>(LogList::MachineID, &R::MachineID), Field<R>(LogList::PassType, &R::PassType)});
    return columns;
}

TResult<void> InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    // The database layer's bulk insert: batches of a live group commit and copies of whole terminal
    // logs both cost far less than through the driver's value binding.
    const TRecordColumns<TSignInRow> &columns = SignInColumns();
    // This yields the values of the written columns in the same order as the columns given to
    // TBulkInsert.
    const auto written = columns.Select(columns.Written());
    TBulkInsert insert(database, columns.Written());
    // The first row that fails stops the insert with the database's error, and Finish is then not
    // called. With no rows, Finish still runs with nothing added.
    for (const TSignInRow &row : rows)
        if (!insert.AddRow(written.Values(row)))
            return Failure(database.LastError());
    if (!insert.Finish())
        return Failure(database.LastError());
    return {};
}

const TRecordColumns<TLiveRecordKey> &LiveRecordColumns()
{
    using R = TLiveRecordKey;
    static const TRecordColumns<R> columns(LiveRecord::TableName, {Field<R>(LiveRecord::MachineID, &R::MachineID),
                                                                   Field<R>(LiveRecord::RecordNo, &R::RecordNo),
                                                                   Field<R>(LiveRecord::UserID, &R::UserID),
                                                                   Field<R>(LiveRecord::RecordTime, &R::RecordTime)});
    return columns;
}

TResult<void> InsertLiveRecordKeys(TRWDatabaseClass &database, const std::vector<TLiveRecordKey> &keys)
{
    const TRecordColumns<TLiveRecordKey> &columns = LiveRecordColumns();
    const auto written = columns.Select(columns.Written());
    // Same pattern as InsertSignIns, applied to the LiveRecord columns.
    TBulkInsert insert(database, columns.Written());
    for (const TLiveRecordKey &key : keys)
        if (!insert.AddRow(written.Values(key)))
            return Failure(database.LastError());
    if (!insert.Finish())
        return Failure(database.LastError());
    return {};
}

TResult<void> InsertLiveSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows,
                                const std::vector<TLiveRecordKey> &keys)
{
    // On other engines there are two bulk inserts, sign-ins first and then keys. If the sign-ins
    // fail, the function returns before any key is written.
    if (database.Engine() != TDatabaseEngine::PostgreSql) {
        if (const TResult<void> inserted = InsertSignIns(database, rows); !inserted)
            return inserted;
        return InsertLiveRecordKeys(database, keys);
    }
    // When both lists are empty, no statement is sent.
    if (rows.empty() && keys.empty())
        return {};
    // PostgreSQL runs an insert inside a WITH clause even though the main query never reads from
    // it, so one statement writes both tables. The eight arrays bind to the question marks in
    // order, four per table in column order. An empty list gives {} and adds no row to its table.
    return RunOrFail(
        database,
        QStringLiteral("with SignIns as (insert into %1(%2,%3,%4,%5) select * from unnest(CAST(? AS INTEGER[]),"
                       "CAST(? AS TIMESTAMP[]),CAST(? AS INTEGER[]),CAST(? AS INTEGER[]))) "
                       "insert into %6(%7,%8,%9,%10) select * from unnest(CAST(? AS INTEGER[]),"
                       "CAST(? AS BIGINT[]),CAST(? AS INTEGER[]),CAST(? AS TIMESTAMP[]))")
            .arg(LogList::Table, LogList::UserID.Name(), LogList::RecordTime.Name(), LogList::MachineID.Name(),
                 LogList::PassType.Name(), LiveRecord::Table, LiveRecord::MachineID.Name(), LiveRecord::RecordNo.Name(),
                 LiveRecord::UserID.Name(), LiveRecord::RecordTime.Name()),
        {ArrayLiteral(rows, [](const TSignInRow &row) { return qint64(row.UserID); }),
         ArrayLiteral(rows, [](const TSignInRow &row) { return row.RecordTime; }),
         ArrayLiteral(rows, [](const TSignInRow &row) { return qint64(row.MachineID); }),
         ArrayLiteral(rows, [](const TSignInRow &row) { return qint64(row.PassType); }),
         ArrayLiteral(keys, [](const TLiveRecordKey &key) { return qint64(key.MachineID); }),
         ArrayLiteral(keys, [](const TLiveRecordKey &key) { return qint64(key.RecordNo); }),
         ArrayLiteral(keys, [](const TLiveRecordKey &key) { return qint64(key.UserID); }),
         ArrayLiteral(keys, [](const TLiveRecordKey &key) { return key.RecordTime; })});
}

TResult<std::vector<TLiveRecordKey>> ReadLiveRecordKeys(TRWDatabaseClass &database, int machineId, qint64 from,
                                                        qint64 to)
{
    const TRecordColumns<TLiveRecordKey> &columns = LiveRecordColumns();
    // The range is inclusive at both ends. There is no ORDER BY, so the keys come in whatever
    // order the database returns them.
    const auto selected = columns.Select(columns.Names());
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from %2 where MachineID=? and RecordNo>=? and RecordNo<=?")
                        .arg(selected.List(), LiveRecord::Table),
                    {machineId, from, to}))
        return Failure(database.LastError());
    std::vector<TLiveRecordKey> keys;
    while (query.Next())
        keys.push_back(selected.Read(query));
    if (query.HasError())
        return Failure(database.LastError());
    return keys;
}

TResult<void> DeleteLiveRecordKeys(TRWDatabaseClass &database, int machineId, qint64 from, qint64 to)
{
    // Both ends are inclusive: from 10 to 12 removes records 10, 11 and 12 of that terminal.
    return RunOrFail(
        database,
        QStringLiteral("delete from %1 where MachineID=? and RecordNo>=? and RecordNo<=?").arg(LiveRecord::Table),
        {machineId, from, to});
}

TResult<void> DeleteLiveRecordKeys(TRWDatabaseClass &database, const std::vector<TLiveRecordRange> &ranges)
{
    // On other engines there is one delete per range, stopping at the first failure; the earlier
    // ranges have been deleted by then.
    if (database.Engine() != TDatabaseEngine::PostgreSql) {
        for (const TLiveRecordRange &range : ranges)
            if (const TResult<void> deleted = DeleteLiveRecordKeys(database, range.MachineID, range.From, range.To);
                !deleted)
                return deleted;
        return {};
    }
    if (ranges.empty())
        return {};
    // Element i of each of the three arrays together forms range i. A row is deleted when its
    // terminal and number fall inside any one of these ranges.
    return RunOrFail(
        database,
        QStringLiteral("delete from %1 using unnest(CAST(? AS INTEGER[]),CAST(? AS BIGINT[]),"
                       "CAST(? AS BIGINT[])) as Forgotten(Machine,RecordFrom,RecordTo) where %2=Forgotten.Machine "
                       "and %3>=Forgotten.RecordFrom and %3<=Forgotten.RecordTo")
            .arg(LiveRecord::Table, LiveRecord::MachineID.Name(), LiveRecord::RecordNo.Name()),
        {ArrayLiteral(ranges, [](const TLiveRecordRange &range) { return qint64(range.MachineID); }),
         ArrayLiteral(ranges, [](const TLiveRecordRange &range) { return qint64(range.From); }),
         ArrayLiteral(ranges, [](const TLiveRecordRange &range) { return qint64(range.To); })});
}

TResult<void> DeleteLiveRecordKeysAbove(TRWDatabaseClass &database, int machineId, qint64 above)
{
    // This deletes strictly above: with above set to 100, records from 101 onward are removed and
    // 100 is kept.
    return RunOrFail(database, QStringLiteral("delete from %1 where MachineID=? and RecordNo>?").arg(LiveRecord::Table),
                     {machineId, above});
}

TResult<TSignInRecords> ReadSignInMoments(TRWDatabaseClass &database, const QList<int> &userIds, const QDate &from,
                                          const QDate &before, bool wholeRange)
{
    TSignInRecords records;
    // The range is half-open: from 3 May with before 4 May reads a single day.
    const QString range = QStringLiteral("RecordTime>=? and RecordTime<?");
    if (wholeRange) {
        // Row by row, through the (RecordTime, UserID) index alone: grouping and formatting the times
        // cost the server more than the client's reading of the rows by the engine's own interface.
        const QSet<int> kept(userIds.begin(), userIds.end());
        TJoinedSelect rows;
        rows.Add(LogList::UserID);
        rows.Add(LogList::RecordTime);
        const TResult<void> read = TBulkRead::NumberTimeRows(
            database, QStringLiteral("select %1 from %2 where %3").arg(rows.List(), LogList::Table, range),
            {from, before}, [&](qint64 userId, const std::optional<TStoredDateTime> &stored) {
                if (!kept.isEmpty() && !kept.contains(int(userId)))
                    return;
                // A stored value that gives no moment is skipped.
                if (const std::optional<TMoment> time = TMoment::FromStored(stored))
                    records.Add(int(userId), *time);
            });
        if (!read)
            return Failure(read.Reason());
        return records;
    }
    // The times come as text: a local-time conversion per record would cost more than all the rest
    // of a run. One employee's are added at once.
    std::vector<TMoment> times;
    // The times vector is reused across employees; it is cleared on each call, so each Add
    // receives only that employee's times.
    const auto add = [&records, &times](int userId, auto joined) {
        times.clear();
        for (const auto text : qTokenize(joined, TimesSeparator)) {
            // Pieces that do not parse as a moment are skipped.
            if (const std::optional<TMoment> time = TMoment::FromText(text))
                times.push_back(*time);
        }
        records.Add(userId, times);
    };
    // A row per employee with his times joined: the database driver pays far more per row than for
    // a longer text. The embedded engine hands the joined text over as its bytes, which its driver
    // does not convert to UTF-16 first.
    const QString time = QStringLiteral("CAST(RecordTime AS VARCHAR(32))");
    // The separator goes into the statement as a literal.
    const QString joined = database.Engine() == TDatabaseEngine::PostgreSql
                               ? QStringLiteral("string_agg(%1,'%2')").arg(time).arg(TimesSeparator)
                               : QStringLiteral("CAST(group_concat(%1,'%2') AS BLOB)").arg(time).arg(TimesSeparator);
    TDbQuery query(database);
    TJoinedSelect select;
    const TResultColumn userAt = select.Add(LogList::UserID);
    const TResultColumn timesAt = select.AddExpression(joined);
    const auto addRows = [&] {
        while (query.Next()) {
            const int userId = query.Int(userAt);
            const QVariant joinedTimes = query.Value(timesAt);
            // The time text is digits and punctuation, so viewing the bytes as Latin-1 reads them
            // as they are.
            if (joinedTimes.typeId() == QMetaType::QByteArray) {
                const QByteArray bytes = joinedTimes.toByteArray();
                add(userId, QLatin1StringView(bytes));
            } else {
                add(userId, joinedTimes.toString());
            }
        }
        return !query.HasError();
    };
    // The bound values follow the placeholders: first the id array, then from and before.
    if (database.Engine() == TDatabaseEngine::PostgreSql) {
        // The numbers as one array value: one statement for any number of employees, which the server
        // looks up one by one in the (UserID, RecordTime) index, and no bound value per number.
        if (!query.Exec(
                QStringLiteral("select %1 from %2 where UserID=ANY(CAST(? AS INTEGER[])) and %3 group by UserID")
                    .arg(select.List(), LogList::Table, range),
                {ArrayLiteral(userIds, [](int userId) { return qint64(userId); }), from, before}) ||
            !addRows())
            return Failure(database.LastError());
        return records;
    }
    // Other engines split the ids with IdChunks and run one grouped statement per piece. The
    // piece's ids bind first, then from and before. If any piece fails, what the earlier pieces
    // added is discarded with the failure.
    for (const QVariantList &piece : IdChunks(userIds)) {
        if (!query.Exec(QStringLiteral("select %1 from %2 where UserID in (%3) and %4 group by UserID")
                            .arg(select.List(), LogList::Table, Placeholders(piece.size()), range),
                        piece + QVariantList{from, before}) ||
            !addRows())
            return Failure(database.LastError());
    }
    return records;
}

TResult<QList<QPair<int, qint64>>> ReadSignInTimesOfTerminal(TRWDatabaseClass &database, int machineNum,
                                                             const QDateTime &from, const QDateTime &to)
{
    TJoinedSelect select;
    const TResultColumn userId = select.Add(LogList::UserID);
    const TResultColumn time = select.Add(LogList::RecordTime);
    // Both ends are inclusive. Each time is returned as ClockMs next to its employee number.
    return ReadList<QPair<int, qint64>>(
        database,
        QStringLiteral("select %1 from %2 where MachineID=? and RecordTime>=? and RecordTime<=?")
            .arg(select.List(), LogList::Table),
        {machineNum, from, to},
        [=](const TDbQuery &query) { return QPair<int, qint64>(query.Int(userId), query.ClockMs(time)); });
}

TResult<QList<QDateTime>> ReadSignInTimesOfDay(TRWDatabaseClass &database, int userId, const QDate &day)
{
    TJoinedSelect select;
    const TResultColumn time = select.Add(LogList::RecordTime);
    // The day is read as the half-open range from that day to the next, newest first.
    return ReadList<QDateTime>(database,
                               QStringLiteral("select %1 from %2 where UserID=? and RecordTime>=? and "
                                              "RecordTime<? ORDER BY RecordTime DESC")
                                   .arg(select.List(), LogList::Table),
                               {userId, day, day.addDays(1)},
                               [time](const TDbQuery &query) { return query.DateTime(time); });
}

TResult<QList<TSignLogLine>> ReadSignLogOfUsers(TRWDatabaseClass &database, const QList<int> &userIds)
{
    // With no ids, no query is sent, since "in ()" is not a valid SQL list.
    if (userIds.isEmpty())
        return QList<TSignLogLine>();
    QStringList marks;
    QVariantList values;
    for (int userId : userIds) {
        // One placeholder per id, with the values bound in the same order.
        marks << QStringLiteral("?");
        values << userId;
    }
    return ReadSignLog(database, QStringLiteral("L.UserID in (%1)").arg(marks.join(u',')), values);
}

TResult<QList<TSignLogLine>> ReadSignLogOfPeriod(TRWDatabaseClass &database, const QDateTime &from,
                                                 const QDateTime &before)
{
    // The range is half-open: from is included and before is not.
    return ReadSignLog(database, QStringLiteral("L.RecordTime>=? and L.RecordTime<?"), {from, before});
}

bool WriteSysLog(TRWDatabaseClass &database, const QString &text)
{
    // The program log is written first, so the text is kept even when the database write fails.
    // Such a failure is logged with its reason, and the result tells the caller whether SysLog
    // holds the line.
    LogLine(text);
    const TResult<void> added = AddSysLogLine(database, QDateTime::currentDateTime(), text);
    if (!added)
        LogLine(QStringLiteral("未能写入系统日志：%1").arg(added.Reason()));
    return added.Ok();
}

TResult<void> AddSysLogLine(TRWDatabaseClass &database, const QDateTime &time, const QString &text)
{
    // Content is cut to SystemLogContentBytes, counted in GBK bytes, before the insert.
    if (!database.InsertRow({SysLog::RecordTime, SysLog::Content},
                            {time, TruncateToGbkBytes(text, SystemLogContentBytes)}))
        return Failure(database.LastError());
    return {};
}

TResult<QList<TSystemLogLine>> ReadSystemLog(TRWDatabaseClass &database, const QDateTime &from, const QDateTime &to,
                                             bool byRecordTime)
{
    TJoinedSelect select;
    const TResultColumn time = select.Add(SysLog::RecordTime);
    const TResultColumn content = select.Add(SysLog::Content);
    // Both ends are inclusive. byRecordTime orders the rows by time, otherwise by Num, both in
    // descending order.
    return ReadList<TSystemLogLine>(
        database,
        QStringLiteral("select %1 from %2 where RecordTime>=? and RecordTime<=?").arg(select.List(), SysLog::Table) +
            (byRecordTime ? QStringLiteral(" ORDER BY RecordTime DESC") : QStringLiteral(" ORDER BY Num DESC")),
        {from, to}, [=](const TDbQuery &query) {
            return TSystemLogLine{RecordTimeText(query, time), query.Text(content)};
        });
}

TResult<int> CountSystemLog(TRWDatabaseClass &database)
{
    const TResult<std::optional<int>> count =
        ReadFirst<int>(database, QStringLiteral("select Count(*) from %1").arg(SysLog::Table), {},
                       [](const TDbQuery &query) { return query.Int(OnlyValue); });
    if (!count)
        return Failure(count.Reason());
    // When no row was read, the count is 0.
    return count->value_or(0);
}

TResult<void> EmptySystemLog(TRWDatabaseClass &database)
{
    if (!database.EmptyTable(SysLog::Table))
        return Failure(database.LastError());
    return {};
}

TResult<void> AddSysLogLineOnce(TRWDatabaseClass &database, const QDateTime &time, const QString &text)
{
    // The text is cut before the comparison, so a text longer than the limit matches the row an
    // earlier call stored. A line with the same time and content is not added again. Time and
    // content are each bound twice: once for the insert and once for the existence check.
    const QString content = TruncateToGbkBytes(text, SystemLogContentBytes);
    return RunOrFail(database,
                     QStringLiteral("insert into %1(RecordTime,Content) select ?,? where not exists "
                                    "(select 1 from %1 where RecordTime=? and Content=?)")
                         .arg(SysLog::Table),
                     {time, content, time, content});
}
