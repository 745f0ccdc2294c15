#pragma once
// "导入用户": one Staff row per name of the import dialog's preview, in the group of the selected
// tree node, all with one common password and the last job position.

#include "InputNameForm.h"
#include "StaffData.h"

#include <QList>
#include <QString>

#include <functional>

namespace manager {

class TUserPage;

// A sheet row that was not imported, and why.
enum class TSkipKind { EmptyName, ControlCharacter, NameTooLong, NameTaken };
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
// database failure imports nobody. A row without a name, a name with a control character (a tab, a
// line break, ...), a name longer than the Staff columns hold and a name already used as a login
// name or a name (also by an earlier row) are skipped, each with its reason. progress, when given,
// hears (users added, users to add) as they are stored.
TUserImportResult ImportUsers(TRWDatabaseClass &database, const TUserImportRequest &request, int groupId,
                              const std::function<void(int done, int total)> &progress = {});

// The account the operator reads after an import: how many were imported, and the skipped rows with
// their reasons (the first twenty of them).
QString ImportReport(const TUserImportResult &result);

// The command of the user page: into the group of its selected node. Shows the dialog; after OK
// reads the node's group again (one renamed or deleted meanwhile imports nobody: TUserPage::
// GroupOfNewUsers), imports (with a progress window for large sheets), appends a row per imported
// user to the page's list, runs UpdateStatusBar and shows the ImportReport, or the reason when
// nothing could be imported. True after OK.
bool RunUserImport(TManagerContext &context, TInputNameForm &form, TUserPage &users);

} // namespace manager
