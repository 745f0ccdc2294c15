/*
 * Holds the behaviour that the exception pages share. It refills a page when it is shown, deletes
 * the selected row after a question and a recheck, and writes with retries while handling rows
 * that vanished in the meantime. For approval pages, it keeps the icon, approver and Active cells
 * and writes approve or withdraw only while the row is stored as shown. Whenever a row proves gone
 * or changed, the operator is told and LoginFill reads the list again. Any row pointer held at
 * that point is then invalid.
 */
#include "ExceptionPage.h"

#include "ExceptionRows.h"

#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>

namespace manager {

namespace {
// Column-0 data holding 0 or 1 for the icon. StoredRecordRole is Qt::UserRole + 1, so the two
// roles do not collide.
constexpr int ImageRole = Qt::UserRole;
}

void TExceptionPage::showEvent(QShowEvent *event)
{
    // Page switches and first shows do reread the list, so it reflects other clients' changes.
    if (!event->spontaneous()) // not when the window system shows the window again
        LoginFill();
    TManagerPage::showEvent(event);
}

void TExceptionPage::DeleteSelectedRow(QTreeWidget *list, TExceptionTable table, int numColumn,
                                       const QString &noSelection, const QString &question)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(noSelection);
        return;
    }
    // The recheck comes after the question, so it reflects the moment of deleting. When it fails,
    // the list was refilled and row is already gone, so return at once.
    if (!Context.Ask(question, QStringLiteral("提示"), false) || !StillAsShown(row))
        return;
    // A row deleted meanwhile is gone as asked.
    const int num = row->text(numColumn).toInt();
    // Deleting the item also removes it from the tree. On a failed write the row stays.
    if (Context.WriteRetrying([&] { return DeleteExceptionRow(Context.Database, table, num); }))
        delete row;
    // The status bar is updated on success and on failure alike.
    Context.UpdateStatusBar();
}

bool TExceptionPage::WriteRow(const std::function<TResult<bool>()> &write)
{
    // The result is an error, true when the row was there and written, or false when no such row
    // existed.
    const TResult<bool> written = Context.WriteRetrying(write);
    if (!written)
        return false; // said with its reason
    if (*written)
        return true;
    // The row vanished: the list is refilled, so the caller's row pointer must not be used after
    // false.
    Context.Inform(GoneDataText);
    LoginFill();
    return false;
}

TApprovalPage::TApprovalPage(TManagerContext &context, TRequestTable table, int activeColumn, QWidget *parent)
    : TExceptionPage(context, parent), Table(table), ActiveColumn(activeColumn),
      PendingIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion)),
      ApprovedIcon(style()->standardIcon(QStyle::SP_DialogApplyButton))
{
}

// A row without this data yields 0, the pending icon.
int TApprovalPage::RowImage(const QTreeWidgetItem *row) { return row->data(0, ImageRole).toInt(); }

void TApprovalPage::ShowApproval(QTreeWidgetItem *row, int active, const QString &approverName) const
{
    const int image = IsApproved(active) ? 1 : 0;
    row->setData(0, ImageRole, image);
    row->setIcon(0, image == 1 ? ApprovedIcon : PendingIcon);
    row->setText(ApproverColumn, ApproverCellText(active, approverName));
    // Active is stored as text in ActiveColumn. Approve and withdraw read it there to decide what
    // to write.
    row->setText(ActiveColumn, QString::number(active));
}

bool TApprovalPage::WriteActive(QTreeWidgetItem *row, int active)
{
    // The conditional write runs inside the retry loop. It reports Written, Gone or Changed.
    const TResult<TRowWrite> written = Context.WriteRetrying([&] { return SetActiveAsShown(row, active); });
    if (!written)
        return false;
    if (*written == TRowWrite::Written)
        return true;
    // Any result other than Written refills the list, invalidating row.
    Context.Inform(*written == TRowWrite::Gone ? GoneDataText : StaleDataText);
    LoginFill();
    return false;
}

void TApprovalPage::ApproveSelected(QTreeWidget *list)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要审批的请假记录。"));
        return;
    }
    // The decision comes from the shown Active. The write itself holds only if the stored record
    // still matches, so a stale list cannot approve a row that was changed meanwhile.
    const int shown = row->text(ActiveColumn).toInt();
    if (IsApproved(shown))
        WriteActive(row, shown); // approved already: only checked
    else if (WriteActive(row, asAdministrator))
        ShowApproval(row, asAdministrator, QString());
}

void TApprovalPage::WithdrawSelected(QTreeWidget *list)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要取消审批的请假记录。"));
        return;
    }
    const int shown = row->text(ActiveColumn).toInt();
    if (!IsApproved(shown)) {
        WriteActive(row, shown); // pending already: only checked
        return;
    }
    // The question comes only for an approved row. A pending row shows an empty approver, hence
    // the empty name.
    if (Context.Ask(QStringLiteral("您确定要取消该项目的审批吗？"), QStringLiteral("提示"), false) &&
        WriteActive(row, asPending))
        ShowApproval(row, asPending, QString());
}

} // namespace manager
