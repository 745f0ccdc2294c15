#pragma once
// "导入用户": one Staff row per name of the import dialog's preview, in the group of the selected
// tree node, all with one common password and the last job position.

#include "InputNameForm.h"
#include "StaffData.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QTreeWidget;

namespace manager {

// A sheet row that was not imported, and why.
enum class TSkipKind { EmptyName, NameTooLong, NameTaken };
struct TSkippedRow {
    int SheetRow = 0;
    TSkipKind Kind = TSkipKind::EmptyName;
    QString Reason;
};

struct TUserImportResult {
    QList<TStaffRecord> Users;  // as stored, in sheet order
    QList<TSkippedRow> Skipped; // in sheet order
    int Business = 0;           // place of the last position in level order, given to every imported user
    QString PositionName;       // its name; empty without positions
    QString Error;              // the database's reason when nothing could be imported
};

// Adds the users of request's rows from its start row on to group groupId, in one transaction: a
// database failure imports nobody. A row without a name, a name already used as a login name or a
// name (also by an earlier row), and a name longer than the Staff columns hold are skipped, each
// with its reason. progress, when given, hears (users added, users to add) as they are stored.
TUserImportResult ImportUsers(TRWDatabaseClass &database, const TUserImportRequest &request, int groupId,
                              const std::function<void(int done, int total)> &progress = {});

// The account the operator reads after an import: how many were imported, and the skipped rows with
// their reasons (the first twenty of them).
QString ImportReport(const TUserImportResult &result);

// The command of the user page. groupPath: the selected tree node's group path (empty for a root),
// nullopt when no node is selected. Shows the dialog; after OK imports (with a progress window for
// large sheets), appends a row per imported user to userList, runs UpdateStatusBar and shows the
// ImportReport, or the reason when nothing could be imported. True after OK.
bool RunUserImport(TManagerContext &context, TInputNameForm &form, const std::optional<QString> &groupPath,
                   QTreeWidget &userList);

} // namespace manager
