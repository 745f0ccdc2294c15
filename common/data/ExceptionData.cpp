#include "ExceptionData.h"
#include "DbQuery.h"
#include "Transaction.h"

#include "AttendanceReader.h"
#include "DataStatements.h"

namespace {

std::optional<QString> JoinedName(const TDbQuery &query, int field)
{
    return query.IsNull(field) ? std::nullopt : std::optional<QString>(query.Text(field));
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

QString TableName(TExceptionTable table)
{
    switch (table) {
    case TExceptionTable::Adjust:
        return QStringLiteral("Adjust");
    case TExceptionTable::Leave:
        return QStringLiteral("Leave");
    case TExceptionTable::Replace:
        return QStringLiteral("Replace");
    case TExceptionTable::Special:
        break;
    }
    return QStringLiteral("Special");
}

TExceptionTable ExceptionTableOf(TRequestTable table)
{
    return table == TRequestTable::Leave ? TExceptionTable::Leave : TExceptionTable::Replace;
}

QString RequestTableName(TRequestTable table) { return TableName(ExceptionTableOf(table)); }

} // namespace

bool SetApproval(TRWDatabaseClass &database, TRequestTable table, int num, int active)
{
    return RunStatement(database, QStringLiteral("update %1 set Active=? where Num=?").arg(RequestTableName(table)),
                        {active, num});
}

bool DeleteExceptionRow(TRWDatabaseClass &database, TExceptionTable table, int num)
{
    return RunStatement(database, QStringLiteral("delete from %1 where Num=?").arg(TableName(table)), {num});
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
                               QStringLiteral("AdjustDate1"), QStringLiteral("AdjustDate2"),
                               QStringLiteral("KaoAdjust"), QStringLiteral("Remark")},
                              AdjustValues(record));
}

bool UpdateAdjustRecord(TRWDatabaseClass &database, int num, const TAdjustRecord &record)
{
    return RunOnRow(database,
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
    return RunOnRow(database,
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
    return database.InsertRow(
        QStringLiteral("Replace"),
        {QStringLiteral("Active"), QStringLiteral("UserID1"), QStringLiteral("UserID2"), QStringLiteral("StartDate"),
         QStringLiteral("StartTime"), QStringLiteral("EndDate"), QStringLiteral("EndTime"), QStringLiteral("Remark")},
        QVariantList{asPending, row.UserID1, row.UserID2} + RangeValues(row.Range) << record.Remark);
}

bool UpdateReplaceRecord(TRWDatabaseClass &database, int num, const TReplaceRecord &record)
{
    const TReplaceRow &row = record.Row;
    return RunOnRow(database,
                    QStringLiteral("update Replace set UserID1=?,UserID2=?,StartDate=?,StartTime=?,EndDate=?,"
                                   "EndTime=?,Remark=? where Num=?"),
                    QVariantList{row.UserID1, row.UserID2} + RangeValues(row.Range) << record.Remark << num);
}

// ---------------------------------------------------------------------------------------------
// Special

QString JoinSpecialUserLines(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

QList<TSpecialListRecord> LoadSpecialList(TRWDatabaseClass &database)
{
    return ReadList<TSpecialListRecord>(
        database,
        QStringLiteral("select s.Num,s.StartDate,s.StartTime,s.EndDate,s.EndTime,s.Object,s.GroupID,s.UserList,"
                       "s.Remark,g.GroupName from Special s left join GroupList g on g.Num=s.GroupID "
                       "ORDER BY s.Num DESC"),
        [](const TDbQuery &query) {
            return TSpecialListRecord{SpecialRecordAt(query), JoinedName(query, 9)};
        });
}

std::optional<TSpecialRecord> ReadSpecialRecord(TRWDatabaseClass &database, int num)
{
    return ReadOne<TSpecialRecord>(database, QStringLiteral("select * from Special where Num=?"), num, SpecialRecordAt);
}

std::optional<QList<TSpecialRecord>> LoadSpecialRecordsOfGroups(TRWDatabaseClass &database, const QList<int> &groupNums)
{
    const std::optional<QList<TSpecialRecord>> groupPeriods = ReadAll<TSpecialRecord>(
        database, QStringLiteral("select * from Special where Object=? ORDER BY Num"), {int(soGroup)}, SpecialRecordAt);
    if (!groupPeriods)
        return std::nullopt;
    QList<TSpecialRecord> periods;
    for (const TSpecialRecord &period : *groupPeriods)
        if (groupNums.contains(period.GroupID))
            periods << period;
    return periods;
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
    return RunOnRow(database,
                    QStringLiteral("update Special set StartDate=?,StartTime=?,EndDate=?,EndTime=?,Object=?,"
                                   "GroupID=?,UserList=?,Remark=? where Num=?"),
                    SpecialValues(record) << num);
}

// ---------------------------------------------------------------------------------------------
// Requests

namespace {

QString ApplicantColumn(TRequestTable table)
{
    return table == TRequestTable::Leave ? QStringLiteral("UserID") : QStringLiteral("UserID1");
}

// Column 0 of the first row of a one-value statement; nullopt when there is no row, and failed set
// on a database error.
std::optional<int> FirstInt(TDbQuery &query, const QString &sql, int key, bool &failed)
{
    if (!query.Exec(sql, {key})) {
        failed = true;
        return std::nullopt;
    }
    std::optional<int> value;
    if (query.Next())
        value = query.Int(0);
    failed = failed || query.HasError();
    query.Close();
    return value;
}

// The facts the request rules need of request num, with approverStaffNum's level, read as they
// stand; nullopt on a database failure.
std::optional<TRequestFacts> ReadRequestFacts(TRWDatabaseClass &database, TRequestTable table, int num,
                                              int approverStaffNum)
{
    const QString levelOfStaff = QStringLiteral("select Business from Staff where Num=? ORDER BY Num");
    TDbQuery query(database);
    bool failed = false;
    TRequestFacts facts;
    facts.ApproverLevel = FirstInt(query, levelOfStaff, approverStaffNum, failed).value_or(0);

    if (!query.Exec(QStringLiteral("select %1,StartDate,EndDate,Active from %2 where Num=?")
                        .arg(ApplicantColumn(table), RequestTableName(table)),
                    {num}))
        return std::nullopt;
    facts.Found = query.Next();
    if (query.HasError())
        return std::nullopt;
    if (facts.Found) {
        facts.Applicant = query.Int(0);
        facts.StartDate = query.DateTime(1).date();
        facts.EndDate = query.DateTime(2).date();
        facts.Active = query.Int(3);
    }
    query.Close();

    const std::optional<int> applicantLevel = FirstInt(query, levelOfStaff, facts.Applicant, failed);
    facts.LowestLevel = FirstInt(query, QStringLiteral("select Examine from Business where BusinLevel=? ORDER BY Num"),
                                 applicantLevel.value_or(0), failed)
                            .value_or(0);
    if (failed)
        return std::nullopt;
    return facts;
}

// Opens a transaction and writes request num first, which keeps other writers off it until the
// transaction ends; then reads its facts.
std::optional<TRequestFacts> LockAndReadRequest(TRWDatabaseClass &database, TTransaction &transaction,
                                                TRequestTable table, int num, int approverStaffNum)
{
    TDbQuery lock(database);
    if (!transaction.IsOpen() ||
        !lock.Exec(QStringLiteral("update %1 set Active=Active where Num=?").arg(RequestTableName(table)), {num}))
        return std::nullopt;
    return ReadRequestFacts(database, table, num, approverStaffNum);
}

// Deletes request num in one transaction when verdictOf allows it for the request as read then.
template <typename VerdictOf>
std::optional<TDeletionVerdict> DeleteRequestWhen(TRWDatabaseClass &database, TRequestTable table, int num,
                                                  int staffNum, VerdictOf verdictOf)
{
    TTransaction transaction(database);
    const std::optional<TRequestFacts> facts = LockAndReadRequest(database, transaction, table, num, staffNum);
    if (!facts)
        return std::nullopt;
    const TDeletionVerdict verdict = verdictOf(*facts);
    if (verdict != TDeletionVerdict::Allowed)
        return verdict;
    if (!DeleteExceptionRow(database, ExceptionTableOf(table), num) || !transaction.Commit())
        return std::nullopt;
    return verdict;
}

} // namespace

std::optional<TRequestDecision> DecideRequest(TRWDatabaseClass &database, TRequestTable table, int num,
                                              int approverStaffNum, int approveDays, bool approve)
{
    TTransaction transaction(database);
    const std::optional<TRequestFacts> facts = LockAndReadRequest(database, transaction, table, num, approverStaffNum);
    if (!facts)
        return std::nullopt;
    const TRequestDecision decision{ApprovalVerdict(*facts, approveDays), facts->LowestLevel};
    if (decision.Verdict != TApprovalVerdict::Allowed)
        return decision;
    if (!SetApproval(database, table, num, approve ? approverStaffNum : int(asPending)) || !transaction.Commit())
        return std::nullopt;
    return decision;
}

std::optional<TDeletionVerdict> DeleteRequestAsApprover(TRWDatabaseClass &database, TRequestTable table, int num,
                                                        int approverStaffNum)
{
    return DeleteRequestWhen(database, table, num, approverStaffNum, ApproverDeletionVerdict);
}

std::optional<TDeletionVerdict> DeleteOwnRequest(TRWDatabaseClass &database, TRequestTable table, int num, int staffNum)
{
    return DeleteRequestWhen(database, table, num, staffNum, [staffNum](const TRequestFacts &facts) {
        return ApplicantDeletionVerdict(facts, staffNum);
    });
}

// ---------------------------------------------------------------------------------------------
// Month lists

std::optional<QList<TLeaveRequestRow>> LoadLeaveRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                         const QDateTime &before, std::optional<int> applicant)
{
    QVariantList values{before, from};
    if (applicant)
        values << *applicant;
    return ReadAll<TLeaveRequestRow>(
        database,
        QStringLiteral(
            "select l.Num,l.Active,l.UserID,l.Type,l.StartDate,l.StartTime,l.EndDate,l.EndTime,l.Remark,"
            "s.UserName from Leave l left join Staff s on s.Num=l.UserID where l.StartDate<? and l.EndDate>=?%1 "
            "ORDER BY l.Num")
            .arg(applicant ? QStringLiteral(" and l.UserID=?") : QString()),
        values, [](const TDbQuery &query) {
            return TLeaveRequestRow{LeaveRecordAt(query), JoinedName(query, 9)};
        });
}

std::optional<QList<TReplaceRequestRow>> LoadReplaceRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                             const QDateTime &before, std::optional<int> employee)
{
    QVariantList values{before, from};
    if (employee)
        values << *employee << *employee;
    return ReadAll<TReplaceRequestRow>(
        database,
        QStringLiteral("select r.Num,r.Active,r.UserID1,r.UserID2,r.StartDate,r.StartTime,r.EndDate,r.EndTime,r.Remark,"
                       "s1.UserName,s2.UserName from Replace r left join Staff s1 on s1.Num=r.UserID1 "
                       "left join Staff s2 on s2.Num=r.UserID2 where r.StartDate<? and r.EndDate>=?%1 ORDER BY r.Num")
            .arg(employee ? QStringLiteral(" and (r.UserID1=? or r.UserID2=?)") : QString()),
        values, [](const TDbQuery &query) {
            return TReplaceRequestRow{ReplaceRecordAt(query), JoinedName(query, 9), JoinedName(query, 10)};
        });
}

std::optional<QList<TAdjustRecord>> LoadAdjustRecords(TRWDatabaseClass &database, const QDateTime &from,
                                                      const QDateTime &before)
{
    return ReadAll<TAdjustRecord>(
        database,
        QStringLiteral("select * from Adjust where (Type=1 and LeaveDate<? and LeaveDate>=?) or "
                       "((Type<>1 or Type is null) and ((AdjustDate1<? and AdjustDate1>=?) or "
                       "(AdjustDate2<? and AdjustDate2>=?))) ORDER BY Num"),
        {before, from, before, from, before, from}, AdjustRecordAt);
}

std::optional<QList<TSpecialListRecord>> LoadSpecialList(TRWDatabaseClass &database, const QDateTime &from,
                                                         const QDateTime &before)
{
    return ReadAll<TSpecialListRecord>(
        database,
        QStringLiteral(
            "select s.Num,s.StartDate,s.StartTime,s.EndDate,s.EndTime,s.Object,s.GroupID,s.UserList,s.Remark,"
            "g.GroupName from Special s left join GroupList g on g.Num=s.GroupID "
            "where (s.StartDate<? and s.EndDate>=?) or (s.EndDate<? and s.StartDate>=?) ORDER BY s.Num"),
        {before, from, before, from}, [](const TDbQuery &query) {
            return TSpecialListRecord{SpecialRecordAt(query), JoinedName(query, 9)};
        });
}
