#pragma once
// The base of the four exception pages, and of the two whose rows wait for approval (leave and
// replacements).

#include "ExceptionWidgets.h"
#include "ManagerPage.h"
#include "data/ExceptionData.h"

#include <QIcon>

namespace manager {

class TExceptionPage : public TManagerPage {
    Q_OBJECT
public:
    using TManagerPage::TManagerPage;

    // Runs the page's dialogs and pickers; tests answer them through it.
    TRunModal RunModal = ExecModal;

protected:
    // Without a selection: noSelection. Otherwise asks question and deletes the selected row's table
    // row by the Num in numColumn; the list drops the row when that worked. Then the status bar.
    void DeleteSelectedRow(QTreeWidget *list, TExceptionTable table, int numColumn, const QString &noSelection,
                           const QString &question);
};

// Leave and replacement rows: an icon for pending or approved, the approver's name in column
// ApproverColumn, Active in activeColumn and Num in NumColumn.
class TApprovalPage : public TExceptionPage {
    Q_OBJECT
public:
    TApprovalPage(TManagerContext &context, TRequestTable table, int activeColumn, QWidget *parent);

    static constexpr int ApproverColumn = 3;
    static constexpr int NumColumn = 7;

    // The icon a row shows: 0 pending, 1 approved.
    static int RowImage(const QTreeWidgetItem *row);

protected:
    // Writes the approval columns of row: its icon, approver text and Active.
    void ShowApproval(QTreeWidgetItem *row, int active, const QString &approverName) const;
    // "审批…" on the selected row of list: a pending row becomes approved by an administrator.
    void ApproveSelected(QTreeWidget *list);
    // "取消审批" on the selected row of list, after the question: an approved row becomes pending.
    void WithdrawSelected(QTreeWidget *list);

private:
    TRequestTable Table;
    int ActiveColumn;
    QIcon PendingIcon;
    QIcon ApprovedIcon;
};

} // namespace manager
