#include "SignInLog.h"
#include "BulkInsert.h"
#include "DataStatements.h"
#include "DatabaseValues.h"
#include "DbQuery.h"
#include "GbkText.h"
#include "ProgramLog.h"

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

bool InsertSignIn(TRWDatabaseClass &database, const TSignInRow &row)
{
    return RunStatement(database,
                        QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values(?,?,?,?)"),
                        {row.UserID, row.RecordTime, row.MachineID, row.PassType});
}

bool InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    // The database layer's bulk insert: batches of a live group commit and copies of whole terminal
    // logs both cost far less than through the driver's value binding.
    TBulkInsert insert(database, QStringLiteral("LogList"),
                       {QStringLiteral("UserID"), QStringLiteral("RecordTime"), QStringLiteral("MachineID"),
                        QStringLiteral("PassType")});
    for (const TSignInRow &row : rows)
        if (!insert.AddRow({row.UserID, row.RecordTime, row.MachineID, row.PassType}))
            return false;
    return insert.Finish();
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
