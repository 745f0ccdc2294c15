#pragma once
// What the exception pages show of the rows of the data layer, and the dialogs' lookups of names.

#include "ExceptionData.h"

namespace manager {

// True while (start date, start period) is not after (end date, end period); one single period is
// allowed. Dates count as whole days.
bool StartNotAfterEnd(const TDatedRange &range);

// The approver of a Leave or Replace row: empty while pending, "管理员" for -1, else the web
// approver's name (empty when he no longer exists).
QString ApproverCellText(int active, const QString &webApproverName);

// The 对象名 cell: empty for all users, the count followed by "个用户" for listed users, else the
// group's path.
QString SpecialObjectNameText(int object, int userCount, const QString &groupName);
// The same for a listed row; the group's path is "[0]" when the group no longer exists.
QString SpecialObjectNameText(const TSpecialListRecord &row);
// The five visible cells of the special-period list.
QStringList SpecialCellTexts(const TSpecialRecord &record, const QString &objectName);

// Staff.UserName of num; empty when there is no such employee or on a failure.
QString StaffUserName(TRWDatabaseClass &database, int num);
// GroupList.GroupName of num; empty when there is no such group or on a failure.
QString GroupPath(TRWDatabaseClass &database, int num);

} // namespace manager
