#include "SignInLog.h"
#include "BulkInsert.h"
#include "DataStatements.h"
#include "DatabaseValues.h"
#include "DbQuery.h"
#include "GbkText.h"
#include "ProgramLog.h"

#include <QSet>

namespace {

// The stored text of a record time cut to the second; a text of another form through QDateTime.
QString RecordTimeText(const TDbQuery &query, int field)
{
    QString text = query.Text(field);
    if (const std::optional<TStoredDateTime> stored = ParseStoredDateTime(text); stored && stored->MsOfDay) {
        text.truncate(19);
        text[10] = u' ';
        return text;
    }
    return query.DateTime(field).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One statement with the names joined in: a long period costs no statement per row.
TResult<QList<TSignLogLine>> ReadSignLog(TRWDatabaseClass &database, const QString &condition,
                                         const QVariantList &values)
{
    TJoinedSelect select;
    const int time = select.Add(LogList::RecordTime, QStringLiteral("L"));
    const int userName = select.Add(Staff::UserName, QStringLiteral("S"));
    const int machName = select.Add(Machine::MachName, QStringLiteral("M"));
    const int passType = select.Add(LogList::PassType, QStringLiteral("L"));
    const int userId = select.Add(LogList::UserID, QStringLiteral("L"));
    const int machineId = select.Add(LogList::MachineID, QStringLiteral("L"));
    const int num = select.Add(LogList::Num, QStringLiteral("L"));
    return ReadList<TSignLogLine>(
        database,
        QStringLiteral("select %1 from LogList L left join Staff S on %2=%3 left join Machine M on %4=%5 where ")
                .arg(select.List(), Staff::Num.Of("S"), LogList::UserID.Of("L"), Machine::Num.Of("M"),
                     LogList::MachineID.Of("L")) +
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

bool InsertSignIn(TRWDatabaseClass &database, const TSignInRow &row)
{
    const TRecordColumns<TSignInRow> &columns = SignInColumns();
    return RunStatement(database,
                        QStringLiteral("insert into LogList(%1) values(%2)")
                            .arg(columns.Written().join(u','), Placeholders(columns.Written().size())),
                        columns.Values(row, columns.Written()));
}

bool InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    // The database layer's bulk insert: batches of a live group commit and copies of whole terminal
    // logs both cost far less than through the driver's value binding.
    const TRecordColumns<TSignInRow> &columns = SignInColumns();
    const auto written = columns.Select(columns.Written());
    TBulkInsert insert(database, columns.Table(), columns.Written());
    for (const TSignInRow &row : rows)
        if (!insert.AddRow(written.Values(row)))
            return false;
    return insert.Finish();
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

bool InsertLiveRecordKeys(TRWDatabaseClass &database, const std::vector<TLiveRecordKey> &keys)
{
    const TRecordColumns<TLiveRecordKey> &columns = LiveRecordColumns();
    const auto written = columns.Select(columns.Written());
    TBulkInsert insert(database, columns.Table(), columns.Written());
    for (const TLiveRecordKey &key : keys)
        if (!insert.AddRow(written.Values(key)))
            return false;
    return insert.Finish();
}

TResult<std::vector<TLiveRecordKey>> ReadLiveRecordKeys(TRWDatabaseClass &database, int machineId, qint64 from,
                                                        qint64 to)
{
    const TRecordColumns<TLiveRecordKey> &columns = LiveRecordColumns();
    const auto selected = columns.Select(columns.Names());
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from LiveRecord where MachineID=? and RecordNo>=? and RecordNo<=?")
                        .arg(selected.List()),
                    {machineId, from, to}))
        return Failure(database.LastError());
    std::vector<TLiveRecordKey> keys;
    while (query.Next())
        keys.push_back(selected.Read(query));
    if (query.HasError())
        return Failure(database.LastError());
    return keys;
}

bool DeleteLiveRecordKeys(TRWDatabaseClass &database, int machineId, qint64 from, qint64 to)
{
    return RunStatement(database,
                        QStringLiteral("delete from LiveRecord where MachineID=? and RecordNo>=? and RecordNo<=?"),
                        {machineId, from, to});
}

bool DeleteLiveRecordKeysAbove(TRWDatabaseClass &database, int machineId, qint64 above)
{
    return RunStatement(database, QStringLiteral("delete from LiveRecord where MachineID=? and RecordNo>?"),
                        {machineId, above});
}

TResult<TSignInRecords> ReadSignInMoments(TRWDatabaseClass &database, const QList<int> &userIds, const QDate &from,
                                          const QDate &before, bool wholeRange)
{
    TSignInRecords records;
    // The time comes as text: a local-time conversion per record would cost more than all the rest
    // of a run.
    const auto add = [&records](int userId, QStringView text) {
        if (const std::optional<TMoment> time = TMoment::FromText(text))
            records.Add(userId, *time);
        else if (const QDateTime stored = DateTimeOfValue(text.toString()); stored.isValid())
            records.Add(userId, TMoment::FromDateTime(stored));
    };
    // A row per employee with his times joined: the database driver pays far more per row than for
    // a longer text.
    const QString time = QStringLiteral("CAST(RecordTime AS VARCHAR(32))");
    const QString joined = database.Engine() == TDatabaseEngine::PostgreSql
                               ? QStringLiteral("string_agg(%1,',')").arg(time)
                               : QStringLiteral("group_concat(%1,',')").arg(time);
    const QString range = QStringLiteral("RecordTime>=? and RecordTime<?");
    TDbQuery query(database);
    TJoinedSelect select;
    const int userAt = select.Add(LogList::UserID);
    const int timesAt = select.AddExpression(joined);
    const auto addRows = [&](const QSet<int> *kept) {
        while (query.Next()) {
            const int userId = query.Int(userAt);
            if (kept && !kept->contains(userId))
                continue;
            const QString times = query.Text(timesAt);
            for (QStringView text : QStringView(times).split(u','))
                add(userId, text);
        }
        return !query.HasError();
    };
    if (wholeRange) {
        const QSet<int> kept(userIds.begin(), userIds.end());
        if (!query.Exec(QStringLiteral("select %1 from LogList where %2 group by UserID").arg(select.List(), range),
                        {from, before}) ||
            !addRows(&kept))
            return Failure(database.LastError());
        return records;
    }
    if (database.Engine() == TDatabaseEngine::PostgreSql) {
        // The numbers as one array value: one statement for any number of employees, which the server
        // looks up one by one in the (UserID, RecordTime) index, and no bound value per number.
        QStringList numbers;
        numbers.reserve(userIds.size());
        for (const int userId : userIds)
            numbers << QString::number(userId);
        if (!query.Exec(
                QStringLiteral("select %1 from LogList where UserID=ANY(CAST(? AS INTEGER[])) and %2 group by UserID")
                    .arg(select.List(), range),
                {QStringLiteral("{%1}").arg(numbers.join(u',')), from, before}) ||
            !addRows(nullptr))
            return Failure(database.LastError());
        return records;
    }
    for (const QVariantList &piece : IdChunks(userIds)) {
        if (!query.Exec(QStringLiteral("select %1 from LogList where UserID in (%2) and %3 group by UserID")
                            .arg(select.List(), Placeholders(piece.size()), range),
                        piece + QVariantList{from, before}) ||
            !addRows(nullptr))
            return Failure(database.LastError());
    }
    return records;
}

std::optional<QList<QPair<int, qint64>>> ReadSignInTimesOfTerminal(TRWDatabaseClass &database, int machineNum,
                                                                   const QDateTime &from, const QDateTime &to)
{
    TJoinedSelect select;
    const int userId = select.Add(LogList::UserID);
    const int time = select.Add(LogList::RecordTime);
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from LogList where MachineID=? and RecordTime>=? and RecordTime<=?")
                        .arg(select.List()),
                    {machineNum, from, to}))
        return std::nullopt;
    QList<QPair<int, qint64>> times;
    while (query.Next())
        times.append({query.Int(userId), query.ClockMs(time)});
    if (query.HasError())
        return std::nullopt;
    return times;
}

TResult<QList<QDateTime>> ReadSignInTimesOfDay(TRWDatabaseClass &database, int userId, const QDate &day)
{
    TJoinedSelect select;
    const int time = select.Add(LogList::RecordTime);
    return ReadList<QDateTime>(database,
                               QStringLiteral("select %1 from LogList where UserID=? and RecordTime>=? and "
                                              "RecordTime<? ORDER BY RecordTime DESC")
                                   .arg(select.List()),
                               {userId, day, day.addDays(1)},
                               [time](const TDbQuery &query) { return query.DateTime(time); });
}

TResult<QList<TSignLogLine>> ReadSignLogOfUsers(TRWDatabaseClass &database, const QList<int> &userIds)
{
    if (userIds.isEmpty())
        return QList<TSignLogLine>();
    QStringList marks;
    QVariantList values;
    for (int userId : userIds) {
        marks << QStringLiteral("?");
        values << userId;
    }
    return ReadSignLog(database, QStringLiteral("L.UserID in (%1)").arg(marks.join(u',')), values);
}

TResult<QList<TSignLogLine>> ReadSignLogOfPeriod(TRWDatabaseClass &database, const QDateTime &from,
                                                 const QDateTime &before)
{
    return ReadSignLog(database, QStringLiteral("L.RecordTime>=? and L.RecordTime<?"), {from, before});
}

bool WriteSysLog(TRWDatabaseClass &database, const QString &text)
{
    LogLine(text);
    if (AddSysLogLine(database, QDateTime::currentDateTime(), text))
        return true;
    LogLine(QStringLiteral("未能写入系统日志：%1").arg(database.LastError()));
    return false;
}

bool AddSysLogLine(TRWDatabaseClass &database, const QDateTime &time, const QString &text)
{
    return database
        .InsertRow(SysLog::TableName, ColumnNames({SysLog::RecordTime, SysLog::Content}),
                   {time, TruncateToGbkBytes(text, SystemLogContentBytes)})
        .has_value();
}

TResult<QList<TSystemLogLine>> ReadSystemLog(TRWDatabaseClass &database, const QDateTime &from, const QDateTime &to,
                                             bool byRecordTime)
{
    TJoinedSelect select;
    const int time = select.Add(SysLog::RecordTime);
    const int content = select.Add(SysLog::Content);
    return ReadList<TSystemLogLine>(
        database,
        QStringLiteral("select %1 from SysLog where RecordTime>=? and RecordTime<=?").arg(select.List()) +
            (byRecordTime ? QStringLiteral(" ORDER BY RecordTime DESC") : QStringLiteral(" ORDER BY Num DESC")),
        {from, to}, [=](const TDbQuery &query) {
            return TSystemLogLine{RecordTimeText(query, time), query.Text(content)};
        });
}

TResult<int> CountSystemLog(TRWDatabaseClass &database)
{
    const TResult<std::optional<int>> count = ReadFirst<int>(database, QStringLiteral("select Count(*) from SysLog"),
                                                             {}, [](const TDbQuery &query) { return query.Int(0); });
    if (!count)
        return Failure(count.Reason());
    return count->value_or(0);
}

TResult<void> EmptySystemLog(TRWDatabaseClass &database)
{
    if (!database.EmptyTable(QStringLiteral("SysLog")))
        return Failure(database.LastError());
    return {};
}

bool AddSysLogLineOnce(TRWDatabaseClass &database, const QDateTime &time, const QString &text)
{
    const QString content = TruncateToGbkBytes(text, SystemLogContentBytes);
    return TDbQuery(database).Exec(QStringLiteral("insert into SysLog(RecordTime,Content) select ?,? where not exists "
                                                  "(select 1 from SysLog where RecordTime=? and Content=?)"),
                                   {time, content, time, content});
}
