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
bool ReadSignLog(TRWDatabaseClass &database, const QString &condition, const QVariantList &values,
                 QList<TSignLogLine> &lines)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select L.RecordTime,S.UserName,M.MachName,L.PassType,L.UserID,L.MachineID,L.Num "
                                   "from LogList L left join Staff S on S.Num=L.UserID left join Machine M on "
                                   "M.Num=L.MachineID where ") +
                        condition + QStringLiteral(" ORDER BY L.RecordTime DESC,L.Num DESC"),
                    values))
        return false;
    while (query.Next())
        lines.append({RecordTimeText(query, 0), query.Text(1), query.Text(2), query.Int(3), query.Int(4), query.Int(5),
                      query.Int(6)});
    return !query.HasError();
}

} // namespace

const TRecordColumns<TSignInRow> &SignInColumns()
{
    using R = TSignInRow;
    static const TRecordColumns<R> columns("LogList",
                                           {Field<R>("UserID", &R::UserID), Field<R>("RecordTime", &R::RecordTime),
                                            Field<R>("MachineID", &R::MachineID), Field<R>("PassType", &R::PassType)});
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
    static const TRecordColumns<R> columns("LiveRecord",
                                           {Field<R>("MachineID", &R::MachineID), Field<R>("RecordNo", &R::RecordNo),
                                            Field<R>("UserID", &R::UserID), Field<R>("RecordTime", &R::RecordTime)});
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

bool ReadSignInMoments(TRWDatabaseClass &database, const QList<int> &userIds, const QDate &from, const QDate &before,
                       TSignInRecords &records, bool wholeRange)
{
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
    const auto addRows = [&](const QSet<int> *kept) {
        while (query.Next()) {
            const int userId = query.Int(0);
            if (kept && !kept->contains(userId))
                continue;
            const QString times = query.Text(1);
            for (QStringView text : QStringView(times).split(u','))
                add(userId, text);
        }
        return !query.HasError();
    };
    if (wholeRange) {
        const QSet<int> kept(userIds.begin(), userIds.end());
        return query.Exec(QStringLiteral("select UserID,%1 from LogList where %2 group by UserID").arg(joined, range),
                          {from, before}) &&
               addRows(&kept);
    }
    for (const QVariantList &piece : IdChunks(userIds)) {
        if (!query.Exec(QStringLiteral("select UserID,%1 from LogList where UserID in (%2) and %3 group by UserID")
                            .arg(joined, Placeholders(piece.size()), range),
                        piece + QVariantList{from, before}) ||
            !addRows(nullptr))
            return false;
    }
    return true;
}

std::optional<QList<QPair<int, qint64>>> ReadSignInTimesOfTerminal(TRWDatabaseClass &database, int machineNum,
                                                                   const QDateTime &from, const QDateTime &to)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select UserID,RecordTime from LogList where MachineID=? and RecordTime>=? "
                                   "and RecordTime<=?"),
                    {machineNum, from, to}))
        return std::nullopt;
    QList<QPair<int, qint64>> times;
    while (query.Next())
        times.append({query.Int(0), query.ClockMs(1)});
    if (query.HasError())
        return std::nullopt;
    return times;
}

std::optional<QList<QDateTime>> ReadSignInTimesOfDay(TRWDatabaseClass &database, int userId, const QDate &day)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select RecordTime from LogList where UserID=? and RecordTime>=? and "
                                   "RecordTime<? ORDER BY RecordTime DESC"),
                    {userId, day, day.addDays(1)}))
        return std::nullopt;
    QList<QDateTime> times;
    while (query.Next())
        times << query.DateTime(0);
    if (query.HasError())
        return std::nullopt;
    return times;
}

bool ReadSignLogOfUsers(TRWDatabaseClass &database, const QList<int> &userIds, QList<TSignLogLine> &lines)
{
    if (userIds.isEmpty())
        return true;
    QStringList marks;
    QVariantList values;
    for (int userId : userIds) {
        marks << QStringLiteral("?");
        values << userId;
    }
    return ReadSignLog(database, QStringLiteral("L.UserID in (%1)").arg(marks.join(u',')), values, lines);
}

bool ReadSignLogOfPeriod(TRWDatabaseClass &database, const QDateTime &from, const QDateTime &before,
                         QList<TSignLogLine> &lines)
{
    return ReadSignLog(database, QStringLiteral("L.RecordTime>=? and L.RecordTime<?"), {from, before}, lines);
}

bool WriteSysLog(TRWDatabaseClass &database, const QString &text)
{
    LogLine(text);
    return AddSysLogLine(database, QDateTime::currentDateTime(), text);
}

bool AddSysLogLine(TRWDatabaseClass &database, const QDateTime &time, const QString &text)
{
    return database
        .InsertRow(QStringLiteral("SysLog"), {QStringLiteral("RecordTime"), QStringLiteral("Content")},
                   {time, TruncateToGbkBytes(text, SystemLogContentBytes)})
        .has_value();
}

bool ReadSystemLog(TRWDatabaseClass &database, const QDateTime &from, const QDateTime &to, bool byRecordTime,
                   QList<TSystemLogLine> &lines)
{
    TDbQuery query(database);
    if (!query.Exec(
            QStringLiteral("select RecordTime,Content from SysLog where RecordTime>=? and RecordTime<=?") +
                (byRecordTime ? QStringLiteral(" ORDER BY RecordTime DESC") : QStringLiteral(" ORDER BY Num DESC")),
            {from, to}))
        return false;
    while (query.Next())
        lines.append({RecordTimeText(query, 0), query.Text(1)});
    return !query.HasError();
}

TResult<int> CountSystemLog(TRWDatabaseClass &database)
{
    const TResult<std::optional<int>> count = ReadFirst<int>(database, QStringLiteral("select Count(*) from SysLog"),
                                                             {}, [](const TDbQuery &query) { return query.Int(0); });
    if (!count)
        return Failure(count.Reason());
    return count->value_or(0);
}

bool EmptySystemLog(TRWDatabaseClass &database) { return database.EmptyTable(QStringLiteral("SysLog")); }
