// The pages of the main window and the commands that join one part of the client to another: the
// users page's import, export and terminal transfers, and the job position editor.
#include "ManagerPages.h"

#include "AdjustPage.h"
#include "BusinessForm.h"
#include "InputNameForm.h"
#include "LeavePage.h"
#include "LogPages.h"
#include "MachinePage.h"
#include "ProcessForm.h"
#include "RecordPage.h"
#include "ReplacePage.h"
#include "SpecialPage.h"
#include "StatPage.h"
#include "UserDataTransfer.h"
#include "UserExport.h"
#include "UserImport.h"
#include "UserList.h"
#include "UserPage.h"
#include "WaitExForm.h"
#include "WorkTimePage.h"

#include <QRadioButton>
#include <QTreeWidget>

namespace manager {

namespace {

// The transfers reach the users page's rows by their caption, the staff number.
TTransferUserList TransferRowsOf(TUserPage &users)
{
    TTransferUserList list;
    list.RowPicture = [&users](const QString &num) -> std::optional<int> {
        const QTreeWidgetItem *row = users.FindUserRow(num);
        return row ? std::optional<int>(RowImage(row)) : std::nullopt;
    };
    list.SetRowPicture = [&users](const QString &num, int picture) {
        if (QTreeWidgetItem *row = users.FindUserRow(num))
            SetRowImage(row, picture);
    };
    list.SetTemplateMarks = [&users](const QString &num, bool finger1, bool finger2, bool face) {
        if (QTreeWidgetItem *row = users.FindUserRow(num)) {
            SetTemplateMark(row, 0, finger1);
            SetTemplateMark(row, 1, finger2);
            SetTemplateMark(row, 2, face);
        }
    };
    return list;
}

QList<TTransferUser> SelectedTransferUsers(const TUserPage &users)
{
    QList<TTransferUser> selected;
    for (const QTreeWidgetItem *row : users.SelectedUserRows())
        selected.append({row->text(UserListColumn::Num), row->text(UserListColumn::Name)});
    return selected;
}

} // namespace

TManagerPages CreateManagerPages(TManagerContext &context, QWidget *parent)
{
    auto *waitEx = new TWaitExForm(context, parent);
    auto *processForm = new TProcessForm(parent);

    auto *machines = new TMachinePage(context, *waitEx, parent);
    auto *signLog = new TSignLogPage(context, parent);
    auto *records = new TRecordPage(context, processForm, parent);
    auto *users = new TUserPage(context, parent);

    TManagerPages pages;
    pages.Pages[PageMachine] = machines;
    pages.Pages[PageLog] = signLog;
    pages.Pages[PageRecord] = records;
    pages.Pages[PageAdjust] = new TAdjustPage(context, parent);
    pages.Pages[PageLeave] = new TLeavePage(context, parent);
    pages.Pages[PageSpecial] = new TSpecialPage(context, parent);
    pages.Pages[PageStat] = new TStatPage(context, processForm, parent);
    pages.Pages[PageTime] = new TWorkTimePage(context, parent);
    pages.Pages[PageUser] = users;
    pages.Pages[PageReplace] = new TReplacePage(context, parent);
    pages.Pages[PageSystem] = new TSystemLogPage(context, parent);

    // The daily record page's day choice, when it changes, reloads the sign-in log by that page's own
    // choice; the records themselves are rebuilt only by "刷新记录".
    for (QRadioButton *choice : {records->RadioRecordDay, records->RadioRecordDate})
        QObject::connect(choice, &QRadioButton::toggled, signLog, [signLog](bool chosen) {
            if (chosen)
                signLog->RefreshSignLog();
        });

    auto *importForm = new TInputNameForm(context, parent);
    QObject::connect(users, &TUserPage::ImportClicked, users,
                     [&context, importForm, users] { RunUserImport(context, *importForm, *users); });
    QObject::connect(users, &TUserPage::ExportClicked, users,
                     [&context, users] { ExportUserList(context, *users->ListViewUser); });

    auto *transfer = new TUserDataTransfer(context, *waitEx, TransferRowsOf(*users), parent);
    QObject::connect(users, &TUserPage::GetDataClicked, transfer,
                     [transfer, users] { transfer->BtnUserGetDataClick(SelectedTransferUsers(*users)); });
    QObject::connect(users, &TUserPage::SetDataClicked, transfer,
                     [transfer, users] { transfer->BtnUserSetDataClick(SelectedTransferUsers(*users)); });

    // The user list names its users' positions: after a change it shows the new names.
    pages.EditPositions = [&context, parent, users] {
        if (EditPositions(context, parent))
            users->RefreshUserList();
    };
    return pages;
}

} // namespace manager
