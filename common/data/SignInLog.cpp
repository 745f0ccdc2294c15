#include "SignInLog.h"
#include "DataStatements.h"
#include "GbkText.h"
#include "ProgramLog.h"

#include <algorithm>

namespace {

constexpr std::size_t RowsPerInsert = 250;
constexpr std::size_t RowsPerArrayInsert = 10000;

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

// PostgreSQL: rows as four array values of one statement. Its driver formats every bound value into
// the statement's text, which for single values costs more than the insert itself.
bool InsertSignInArrays(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    TDbQuery insert(database);
    for (std::size_t start = 0; start < rows.size(); start += RowsPerArrayInsert) {
        const std::size_t end = std::min(rows.size(), start + RowsPerArrayInsert);
        QString users, times, machines, passTypes;
        for (std::size_t i = start; i < end; ++i) {
            const TSignInRow &row = rows[i];
            const char16_t separator = i == start ? u'{' : u',';
            users += separator + QString::number(row.UserID);
            times +=
                separator +
                (row.RecordTime.isValid()
                     ? u'"' + StoredDateTimeText(row.RecordTime.date(), row.RecordTime.time().msecsSinceStartOfDay()) +
                           u'"'
                     : QStringLiteral("NULL"));
            machines += separator + QString::number(row.MachineID);
            passTypes += separator + QString::number(row.PassType);
        }
        if (!insert.Exec(QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) select * from "
                                        "unnest(?::integer[],?::timestamp[],?::integer[],?::integer[])"),
                         {users + u'}', times + u'}', machines + u'}', passTypes + u'}'}))
            return false;
    }
    return true;
}

} // namespace

bool InsertSignIn(TRWDatabaseClass &database, const TSignInRow &row)
{
    return RunStatement(database,
                        QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values(?,?,?,?)"),
                        {row.UserID, row.RecordTime, row.MachineID, row.PassType});
}

bool InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    if (database.Engine() == TDatabaseEngine::PostgreSql)
        return InsertSignInArrays(database, rows);
    // The connection keeps the statement of a full batch for the next call: preparing one costs
    // about as much as inserting its rows.
    TDbQuery insert(database);
    for (std::size_t start = 0; start < rows.size(); start += RowsPerInsert) {
        const std::size_t count = std::min(RowsPerInsert, rows.size() - start);
        QStringList marks(qsizetype(count), QStringLiteral("(?,?,?,?)"));
        const QString sql =
            QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values ") + marks.join(u',');
        QVariantList values;
        values.reserve(qsizetype(count * 4));
        for (std::size_t i = start; i < start + count; ++i)
            values << rows[i].UserID << rows[i].RecordTime << rows[i].MachineID << rows[i].PassType;
        if (!insert.Exec(sql, values))
            return false;
    }
    return true;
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
    return database
        .InsertRow(QStringLiteral("SysLog"), {QStringLiteral("RecordTime"), QStringLiteral("Content")},
                   {QDateTime::currentDateTime(), TruncateToGbkBytes(text, 128)})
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

bool EmptySystemLog(TRWDatabaseClass &database) { return database.EmptyTable(QStringLiteral("SysLog")); }
