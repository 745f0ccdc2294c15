#pragma once
// "导入用户": one Staff row per name of the import dialog's preview, in the group of the selected
// tree node, all with one common password and the last job position.

#include "InputNameForm.h"

#include <QList>
#include <QString>

#include <optional>

class QTreeWidget;
class TRWDatabaseClass;

namespace manager {

struct TImportedUser {
    int Num = 0;
    QString Name;
    bool Male = true;
};

struct TUserImportResult {
    QList<TImportedUser> Users; // in sheet order
    int Business = 0;           // place of the last position in level order, given to every imported user
    QString PositionName;       // its name; empty without positions
};

// Adds the users of request's rows from its start row on to group groupId. A row without a name, a
// name already used as a login name or a name, and a name longer than the Staff columns hold are
// passed over, as is a row whose insert fails.
TUserImportResult ImportUsers(TRWDatabaseClass &database, const TUserImportRequest &request, int groupId);

// The command of the user page. groupPath: the selected tree node's group path (empty for a root),
// nullopt when no node is selected. Shows the dialog; after OK imports, appends a row per imported
// user to userList, runs UpdateStatusBar and tells how many users were imported. True after OK.
bool RunUserImport(TManagerContext &context, TInputNameForm &form, const std::optional<QString> &groupPath,
                   QTreeWidget &userList);

} // namespace manager
