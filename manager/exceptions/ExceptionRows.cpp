/*
 * Turns data-layer values into the texts the exception lists show: the approver cell, the
 * object-name cell and the special-period cells. It also holds the range check used by the
 * dialogs, and name lookups that yield an empty string when a row is missing or the read fails.
 */
#include "ExceptionRows.h"
#include "GroupData.h"
#include "StaffData.h"

namespace manager {

bool StartNotAfterEnd(const TDatedRange &range)
{
    // Dates decide first. Only on the same date are the periods compared: for example, date 5
    // period 2 to date 5 period 1 gives false, while date 5 to date 6 is true for any periods.
    if (range.StartDate != range.EndDate)
        return range.StartDate < range.EndDate;
    return range.StartTime <= range.EndTime;
}

QString ApproverCellText(int active, const QString &webApproverName)
{
    // asAdministrator is tested before the positive case. Zero and any other non-positive value
    // give an empty cell.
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
    // "[0]" stands in when the optional group name is empty.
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
    const TResult<std::optional<TStaffRecord>> staff =
        TStaffStore(database).ReadUser(num, TColumnList{Staff::UserName});
    // Only the UserName column is read. An error or a missing row both give an empty string.
    return staff && *staff ? (*staff)->UserName : QString();
}

QString GroupPath(TRWDatabaseClass &database, int num) { return ReadGroupPath(database, num).ValueOr(QString()); }

} // namespace manager
