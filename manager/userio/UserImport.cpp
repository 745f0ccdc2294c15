#include "UserImport.h"

#include "GbkText.h"
#include "GroupData.h"
#include "PositionData.h"
#include "StaffData.h"
#include "UserList.h"

#include <QTreeWidget>

namespace manager {

TUserImportResult ImportUsers(TRWDatabaseClass &database, const TUserImportRequest &request, int groupId)
{
    TStaffStore staff(database);
    TUserImportResult result;
    const QStringList positions = ReadPositionNames(database);
    result.Business = int(positions.size());
    result.PositionName = positions.isEmpty() ? QString() : positions.last();
    for (qsizetype i = std::max(request.StartRow - 1, 0); i < request.Rows.size(); ++i) {
        const QStringList &cells = request.Rows[i];
        const QString name = cells.value(request.NameColumn).trimmed();
        if (name.isEmpty() || GbkByteLength(name) > StaffNameBytes || staff.UserNameTaken(name, name, 0))
            continue;
        const bool male = cells.value(request.GenderColumn).trimmed() != QStringLiteral("女");
        const TStaffInput user = {.LoginName = name, .UserName = name, .Password = request.Password, .Remark = QString(),
                                  .Male = male, .Administrator = false, .Business = result.Business};
        if (const std::optional<int> num = staff.AddUser(user, groupId, 0))
            result.Users.append({*num, name, male});
    }
    return result;
}

bool RunUserImport(TManagerContext &context, TInputNameForm &form, const std::optional<QString> &groupPath,
                   QTreeWidget &userList)
{
    if (!groupPath) {
        context.Inform(QStringLiteral("请选择要该用户所在的组。"));
        return false;
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    const int groupId = groupPath->isEmpty() ? 0 : GroupNumOfPath(context.Database, *groupPath).value_or(0);
    const TUserImportResult imported = ImportUsers(context.Database, form.Request(), groupId);
    for (const TImportedUser &user : imported.Users) {
        TStaffListRow row;
        row.Num = user.Num;
        row.UserName = user.Name;
        row.Gender = user.Male;
        row.Business = imported.Business;
        userList.addTopLevelItem(NewUserRow(row, imported.PositionName));
    }
    context.UpdateStatusBar();
    context.Inform(QStringLiteral("成功导入%1名用户。").arg(imported.Users.size()));
    return true;
}

} // namespace manager
