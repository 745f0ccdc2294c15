#include "ExceptionRows.h"
#include "DbQuery.h"

namespace manager {

namespace {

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

QString SpecialObjectNameText(int object, int userCount, const QString &groupName)
{
    if (object == soAllUsers)
        return {};
    if (object == soListedUsers)
        return QStringLiteral("%1个用户").arg(userCount);
    return groupName;
}

QString SpecialObjectNameText(const TSpecialListRecord &row)
{
    return SpecialObjectNameText(row.Record.Object, int(row.Record.UserLines.size()),
                                 row.GroupName.value_or(QStringLiteral("[0]")));
}

QStringList SpecialCellTexts(const TSpecialRecord &record, const QString &objectName)
{
    return {DatePeriodText(record.Range.StartDate, record.Range.StartTime),
            DatePeriodText(record.Range.EndDate, record.Range.EndTime), SpecialObjectText(record.Object), objectName,
            record.Remark};
}

QString StaffUserName(TRWDatabaseClass &database, int num)
{
    return LookupText(database, QStringLiteral("select UserName from Staff where Num=?"), num);
}

QString GroupPath(TRWDatabaseClass &database, int num)
{
    return LookupText(database, QStringLiteral("select GroupName from GroupList where Num=?"), num);
}

} // namespace manager
