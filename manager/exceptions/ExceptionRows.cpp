#include "ExceptionRows.h"

#include "AttendanceReader.h"

namespace manager {

namespace {

// A row changed by an update statement: false when the statement failed or found no row.
bool UpdatedOneRow(TRWDatabaseClass &database, const QString &sql, const QVariantList &values)
{
    TDbQuery update(database);
    return update.Exec(sql, values) && update.NumRowsAffected() > 0;
}

// Runs a select by Num and hands its row to read; nullopt when no row came or the read failed.
template <typename Record, typename Read>
std::optional<Record> ReadOne(TRWDatabaseClass &database, const QString &sql, int num, Read read)
{
    TDbQuery query(database);
    if (!query.Exec(sql, {num}) || !query.Next())
        return std::nullopt;
    return read(query);
}

// Runs a list select and appends the rows that read gives; a failure ends with the rows so far.
template <typename Record, typename Read>
QList<Record> ReadList(TRWDatabaseClass &database, const QString &sql, Read read)
{
    QList<Record> rows;
    TDbQuery query(database);
    if (query.Exec(sql))
        while (query.Next())
            rows.append(read(query));
    return rows;
}

QVariantList RangeValues(const TDatedRange &range)
{
    return {range.StartDate, range.StartTime, range.EndDate, range.EndTime};
}

TAdjustRecord AdjustRecordAt(const TDbQuery &query) { return {AdjustRowAt(query), query.Text(7)}; }
TLeaveRecord LeaveRecordAt(const TDbQuery &query) { return {LeaveRowAt(query), query.Text(8)}; }
TReplaceRecord ReplaceRecordAt(const TDbQuery &query) { return {ReplaceRowAt(query), query.Text(8)}; }

TSpecialRecord SpecialRecordAt(const TDbQuery &query)
{
    const TSpecialRow row = SpecialRowAt(query);
    return {row.Num, row.Range, row.Object, row.GroupID, row.UserLines, query.Text(8)};
}

QVariantList AdjustValues(const TAdjustRecord &record)
{
    const TAdjustRow &row = record.Row;
    return {row.Type, row.LeaveDate, row.LeaveTime, row.AdjustDate1, row.AdjustDate2, row.KaoAdjust, record.Remark};
}

QVariantList SpecialValues(const TSpecialRecord &record)
{
    return RangeValues(record.Range) +
           QVariantList{record.Object, record.GroupID, JoinSpecialUserLines(record.UserLines), record.Remark};
}

QString LookupText(TRWDatabaseClass &database, const QString &sql, int num)
{
    TDbQuery query(database);
    return query.Exec(sql, {num}) && query.Next() ? query.Text(0) : QString();
}

} // namespace

bool StartNotAfterEnd(const TDatedRange &range)
{
    if (range.StartDate != range.EndDate)
        return range.StartDate < range.EndDate;
    return range.StartTime <= range.EndTime;
}

QString ApproverCellText(int active, const QString &webApproverName)
{
    if (active == asAdministrator)
        return QStringLiteral("管理员");
    return active > 0 ? webApproverName : QString();
}

bool SetApproval(TRWDatabaseClass &database, const QString &table, int num, int active)
{
    TDbQuery update(database);
    return update.Exec(QStringLiteral("update %1 set Active=? where Num=?").arg(table), {active, num});
}

bool DeleteRowByNum(TRWDatabaseClass &database, const QString &table, int num)
{
    TDbQuery remove(database);
    return remove.Exec(QStringLiteral("delete from %1 where Num=?").arg(table), {num});
}

// ---------------------------------------------------------------------------------------------
// Adjust

QStringList AdjustCellTexts(const TAdjustRecord &record, bool writtenByPage)
{
    const TAdjustRow &row = record.Row;
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    if (row.Type == atHoliday)
        return {AdjustTypeText(row.Type), row.LeaveDate.toString(dateFormat) + QStringLiteral(" 放假"),
                WorkPeriodCode::AdjustListText(row.LeaveTime), record.Remark};
    return {writtenByPage ? QStringLiteral("工作日期调整") : AdjustTypeText(row.Type),
            row.AdjustDate1.toString(dateFormat) + QStringLiteral(" 上 ") + row.AdjustDate2.toString(dateFormat) +
                QStringLiteral(" 的班"),
            row.KaoAdjust ? QStringLiteral("考勤时间按后者进行") : QStringLiteral("考勤时间按前者进行"), record.Remark};
}

QList<TAdjustRecord> LoadAdjustRecords(TRWDatabaseClass &database)
{
    return ReadList<TAdjustRecord>(database, QStringLiteral("select * from Adjust ORDER BY Num DESC"), AdjustRecordAt);
}

std::optional<TAdjustRecord> ReadAdjustRecord(TRWDatabaseClass &database, int num)
{
    return ReadOne<TAdjustRecord>(database, QStringLiteral("select * from Adjust where Num=?"), num, AdjustRecordAt);
}

std::optional<int> InsertAdjustRecord(TRWDatabaseClass &database, const TAdjustRecord &record)
{
    return database.InsertRow(QStringLiteral("Adjust"),
                              {QStringLiteral("Type"), QStringLiteral("LeaveDate"), QStringLiteral("LeaveTime"),
                               QStringLiteral("AdjustDate1"), QStringLiteral("AdjustDate2"), QStringLiteral("KaoAdjust"),
                               QStringLiteral("Remark")},
                              AdjustValues(record));
}

bool UpdateAdjustRecord(TRWDatabaseClass &database, int num, const TAdjustRecord &record)
{
    return UpdatedOneRow(database,
                         QStringLiteral("update Adjust set Type=?,LeaveDate=?,LeaveTime=?,AdjustDate1=?,AdjustDate2=?,"
                                        "KaoAdjust=?,Remark=? where Num=?"),
                         AdjustValues(record) << num);
}

// ---------------------------------------------------------------------------------------------
// Leave

QList<TLeaveListRecord> LoadLeaveList(TRWDatabaseClass &database)
{
    // The employee, his group and a web approver joined in: a missing one leaves its cell empty.
    return ReadList<TLeaveListRecord>(
        database,
        QStringLiteral("select l.Num,l.Active,l.UserID,l.Type,l.StartDate,l.StartTime,l.EndDate,l.EndTime,l.Remark,"
                       "s.UserName,s.GroupID,g.GroupName,a.UserName from Leave l "
                       "left join Staff s on s.Num=l.UserID left join GroupList g on g.Num=s.GroupID "
                       "left join Staff a on l.Active>0 and a.Num=l.Active ORDER BY l.Num DESC"),
        [](const TDbQuery &query) {
            return TLeaveListRecord{LeaveRecordAt(query), query.Text(9), query.Int(10), query.Text(11), query.Text(12)};
        });
}

std::optional<TLeaveRecord> ReadLeaveRecord(TRWDatabaseClass &database, int num)
{
    return ReadOne<TLeaveRecord>(database, QStringLiteral("select * from Leave where Num=?"), num, LeaveRecordAt);
}

std::optional<int> InsertLeaveRecord(TRWDatabaseClass &database, const TLeaveRecord &record)
{
    const TLeaveRow &row = record.Row;
    return database.InsertRow(QStringLiteral("Leave"),
                              {QStringLiteral("Active"), QStringLiteral("UserID"), QStringLiteral("Type"),
                               QStringLiteral("StartDate"), QStringLiteral("StartTime"), QStringLiteral("EndDate"),
                               QStringLiteral("EndTime"), QStringLiteral("Remark")},
                              QVariantList{asPending, row.UserID, row.Type} + RangeValues(row.Range) << record.Remark);
}

bool UpdateLeaveRecord(TRWDatabaseClass &database, int num, const TLeaveRecord &record)
{
    const TLeaveRow &row = record.Row;
    return UpdatedOneRow(database,
                         QStringLiteral("update Leave set Type=?,StartDate=?,StartTime=?,EndDate=?,EndTime=?,Remark=? "
                                        "where Num=?"),
                         QVariantList{row.Type} + RangeValues(row.Range) << record.Remark << num);
}

// ---------------------------------------------------------------------------------------------
// Replace

QList<TReplaceListRecord> LoadReplaceList(TRWDatabaseClass &database)
{
    return ReadList<TReplaceListRecord>(
        database,
        QStringLiteral("select r.Num,r.Active,r.UserID1,r.UserID2,r.StartDate,r.StartTime,r.EndDate,r.EndTime,"
                       "r.Remark,w.UserName,w.GroupID,g.GroupName,o.UserName,a.UserName from Replace r "
                       "left join Staff w on w.Num=r.UserID1 left join GroupList g on g.Num=w.GroupID "
                       "left join Staff o on o.Num=r.UserID2 "
                       "left join Staff a on r.Active>0 and a.Num=r.Active ORDER BY r.Num DESC"),
        [](const TDbQuery &query) {
            return TReplaceListRecord{ReplaceRecordAt(query), query.Text(9),  query.Int(10),
                                      query.Text(11),         query.Text(12), query.Text(13)};
        });
}

std::optional<TReplaceRecord> ReadReplaceRecord(TRWDatabaseClass &database, int num)
{
    return ReadOne<TReplaceRecord>(database, QStringLiteral("select * from Replace where Num=?"), num, ReplaceRecordAt);
}

std::optional<int> InsertReplaceRecord(TRWDatabaseClass &database, const TReplaceRecord &record)
{
    const TReplaceRow &row = record.Row;
    return database.InsertRow(QStringLiteral("Replace"),
                              {QStringLiteral("Active"), QStringLiteral("UserID1"), QStringLiteral("UserID2"),
                               QStringLiteral("StartDate"), QStringLiteral("StartTime"), QStringLiteral("EndDate"),
                               QStringLiteral("EndTime"), QStringLiteral("Remark")},
                              QVariantList{asPending, row.UserID1, row.UserID2} + RangeValues(row.Range) << record.Remark);
}

bool UpdateReplaceRecord(TRWDatabaseClass &database, int num, const TReplaceRecord &record)
{
    const TReplaceRow &row = record.Row;
    return UpdatedOneRow(database,
                         QStringLiteral("update Replace set UserID1=?,UserID2=?,StartDate=?,StartTime=?,EndDate=?,"
                                        "EndTime=?,Remark=? where Num=?"),
                         QVariantList{row.UserID1, row.UserID2} + RangeValues(row.Range) << record.Remark << num);
}

// ---------------------------------------------------------------------------------------------
// Special

QString JoinSpecialUserLines(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

QString SpecialObjectNameText(int object, int userCount, const QString &groupName)
{
    if (object == soAllUsers)
        return {};
    if (object == soListedUsers)
        return QStringLiteral("%1个用户").arg(userCount);
    return groupName;
}

QStringList SpecialCellTexts(const TSpecialRecord &record, const QString &objectName)
{
    return {DatePeriodText(record.Range.StartDate, record.Range.StartTime),
            DatePeriodText(record.Range.EndDate, record.Range.EndTime), SpecialObjectText(record.Object),
            objectName, record.Remark};
}

QList<TSpecialListRecord> LoadSpecialList(TRWDatabaseClass &database)
{
    return ReadList<TSpecialListRecord>(
        database,
        QStringLiteral("select s.Num,s.StartDate,s.StartTime,s.EndDate,s.EndTime,s.Object,s.GroupID,s.UserList,"
                       "s.Remark,g.GroupName from Special s left join GroupList g on g.Num=s.GroupID "
                       "ORDER BY s.Num DESC"),
        [](const TDbQuery &query) {
            const TSpecialRecord record = SpecialRecordAt(query);
            const QString groupName = query.IsNull(9) ? QStringLiteral("[0]") : query.Text(9);
            return TSpecialListRecord{record,
                                      SpecialObjectNameText(record.Object, int(record.UserLines.size()), groupName)};
        });
}

std::optional<TSpecialRecord> ReadSpecialRecord(TRWDatabaseClass &database, int num)
{
    return ReadOne<TSpecialRecord>(database, QStringLiteral("select * from Special where Num=?"), num, SpecialRecordAt);
}

std::optional<int> InsertSpecialRecord(TRWDatabaseClass &database, const TSpecialRecord &record)
{
    return database.InsertRow(QStringLiteral("Special"),
                              {QStringLiteral("StartDate"), QStringLiteral("StartTime"), QStringLiteral("EndDate"),
                               QStringLiteral("EndTime"), QStringLiteral("Object"), QStringLiteral("GroupID"),
                               QStringLiteral("UserList"), QStringLiteral("Remark")},
                              SpecialValues(record));
}

bool UpdateSpecialRecord(TRWDatabaseClass &database, int num, const TSpecialRecord &record)
{
    return UpdatedOneRow(database,
                         QStringLiteral("update Special set StartDate=?,StartTime=?,EndDate=?,EndTime=?,Object=?,"
                                        "GroupID=?,UserList=?,Remark=? where Num=?"),
                         SpecialValues(record) << num);
}

// ---------------------------------------------------------------------------------------------
// Lookups

QString StaffUserName(TRWDatabaseClass &database, int num)
{
    return LookupText(database, QStringLiteral("select UserName from Staff where Num=?"), num);
}

QString GroupPath(TRWDatabaseClass &database, int num)
{
    return LookupText(database, QStringLiteral("select GroupName from GroupList where Num=?"), num);
}

} // namespace manager
