/*
 * Lists replacement rows with approval and lets the user edit them. NewListRow turns a
 * TReplaceListRecord into visible cells, then hidden Num, UserID1, UserID2 and worker GroupID
 * cells, then the approval state, and attaches a copy of the stored record. Add and modify run the
 * dialogs, write through the context, and then update only the affected row instead of reloading
 * the list. Before modify and again after its dialog, the row is checked against the database with
 * StoredAsShown, and the action stops when that yields nothing. Delete, approve and withdraw are
 * handed to the shared base-page helpers.
 */
#include "ReplacePage.h"

#include "ManagerPages.h"

#include <QPushButton>
#include <QTreeWidget>

namespace manager {

TReplacePage::TReplacePage(TManagerContext &context, QWidget *parent)
    : TApprovalPage(context, TRequestTable::Replace, ColActive, parent)
{
    // The seven headers match ColWorker through ColRemark; the hidden columns exist only as cells
    // that SetRowCells fills.
    ListViewReplace = NewReportList({{QStringLiteral("上班人"), 80},
                                     {QStringLiteral("组"), 120},
                                     {QStringLiteral("被代班人"), 75},
                                     {QStringLiteral("审批人"), 70},
                                     {QStringLiteral("开始时间"), 120},
                                     {QStringLiteral("结束时间"), 120},
                                     {QStringLiteral("备注"), 180}},
                                    QAbstractItemView::SingleSelection, this, 5);
    BtnReplaceAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnReplaceModify = new QPushButton(QStringLiteral("修改"), this);
    BtnReplaceDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnReplacePass = new QPushButton(QStringLiteral("审批代班"), this);
    BtnReplaceUnpass = new QPushButton(QStringLiteral("取消审批"), this);
    LayOutListPage(this, ListViewReplace,
                   {BtnReplaceAdd, BtnReplaceModify, BtnReplaceDelete, BtnReplacePass, BtnReplaceUnpass});
    // One picker is shared by both dialogs and refilled with FillUserPicker before each dialog
    // opens.
    AllUserForm = new TAllUserForm(context, this);
    ReplaceAddForm = new TReplaceAddForm(context, *AllUserForm, RunModal, this);
    ReplaceModifyForm = new TReplaceModifyForm(context, *AllUserForm, RunModal, this);

    connect(BtnReplaceAdd, &QPushButton::clicked, this, &TReplacePage::BtnReplaceAddClick);
    connect(BtnReplaceModify, &QPushButton::clicked, this, &TReplacePage::BtnReplaceModifyClick);
    connect(BtnReplaceDelete, &QPushButton::clicked, this, &TReplacePage::BtnReplaceDeleteClick);
    connect(BtnReplacePass, &QPushButton::clicked, this, &TReplacePage::BtnReplacePassClick);
    connect(BtnReplaceUnpass, &QPushButton::clicked, this, &TReplacePage::BtnReplaceUnpassClick);
}

QStringList TReplacePage::StatusPanels() const
{
    return PageStatusPanels(PageReplace, ListViewReplace->topLevelItemCount());
}

QTreeWidgetItem *TReplacePage::NewListRow(const TReplaceListRecord &listRecord) const
{
    const TReplaceRow &data = listRecord.Record.Row;
    auto *row = new QTreeWidgetItem;
    // The texts must follow TColumn order from ColWorker to ColGroupID; the approver cell is left
    // empty for ShowApproval to fill from Active and the approver name.
    SetRowCells(row, {listRecord.WorkerName, listRecord.WorkerGroupName, listRecord.ReplacedName, QString(),
                      DatePeriodText(data.Range.StartDate, data.Range.StartTime),
                      DatePeriodText(data.Range.EndDate, data.Range.EndTime), listRecord.Record.Remark,
                      QString::number(data.Num), QString::number(data.UserID1), QString::number(data.UserID2),
                      QString::number(listRecord.WorkerGroupID)});
    ShowApproval(row, data.Active, listRecord.ApproverName);
    // The kept copy is what StoredAsShown later compares the database row against.
    KeepRecord(row, std::optional(listRecord.Record));
    return row;
}

TReplaceRecord TReplacePage::DialogRecord(const TReplaceForm &form, int num, int active)
{
    // Add passes Num 0 with asPending; modify passes the existing Num and Active, so an edit never
    // changes the approval.
    return {{num, active, form.WorkerNum, form.ReplacedNum, form.Range()}, form.Remark()};
}

bool TReplacePage::StillAsShown(QTreeWidgetItem *row)
{
    // The Num is read from the hidden ColNum cell, so that cell must stay in step with the
    // database row.
    return StoredAsShown(row, ReadReplaceRecord(Context.Database, row->text(ColNum).toInt())).has_value();
}

void TReplacePage::KeepStored(QTreeWidgetItem *row)
{
    KeepRecord(row, ReadReplaceRecord(Context.Database, row->text(ColNum).toInt()));
}

void TReplacePage::SetDialogCells(QTreeWidgetItem *row, const TReplaceForm &form, const QString &groupPath)
{
    // Only the cells the dialog decides are rewritten; the approver and Active cells keep their
    // values.
    const TDatedRange range = form.Range();
    const TReplaceEmployees employees = form.Employees();
    row->setText(ColWorker, employees.WorkerName);
    row->setText(ColGroup, groupPath);
    row->setText(ColReplaced, employees.ReplacedName);
    row->setText(ColStart, DatePeriodText(range.StartDate, range.StartTime));
    row->setText(ColEnd, DatePeriodText(range.EndDate, range.EndTime));
    row->setText(ColRemark, form.Remark());
    row->setText(ColUserID1, QString::number(employees.WorkerNum));
    row->setText(ColUserID2, QString::number(employees.ReplacedNum));
    row->setText(ColGroupID, QString::number(employees.WorkerGroupID));
}

void TReplacePage::RefreshReplaceList()
{
    if (Context.ReadyToFill())
        FillList(ListViewReplace, LoadReplaceList(Context.Database),
                 [this](const TReplaceListRecord &row) { return NewListRow(row); });
}

void TReplacePage::BtnReplaceAddClick()
{
    AllUserForm->FillUserPicker(false);
    if (!RunModal(*ReplaceAddForm))
        return;
    const TReplaceEmployees employees = ReplaceAddForm->Employees();
    const QString groupPath = GroupPath(Context.Database, employees.WorkerGroupID);
    // Num 0 is a placeholder until InsertReplaceRecord returns the real Num, which is then written
    // into the record.
    TReplaceRecord record = DialogRecord(*ReplaceAddForm, 0, asPending);
    // If the write fails, no row is added, but the status bar is still refreshed.
    if (const TResult<int> num = Context.WriteRetrying([&] { return InsertReplaceRecord(Context.Database, record); })) {
        record.Row.Num = *num;
        // A new row is pending, so no approver name is passed.
        QTreeWidgetItem *row = NewListRow(
            {record, employees.WorkerName, employees.WorkerGroupID, groupPath, employees.ReplacedName, QString()});
        // The row goes to the top, matching the newest-first order of a full load.
        ListViewReplace->insertTopLevelItem(0, row);
        // Re-reads the stored row so the kept copy is what the database holds, not what the dialog
        // built.
        KeepStored(row);
    }
    Context.UpdateStatusBar();
}

void TReplacePage::BtnReplaceModifyClick()
{
    QTreeWidgetItem *row = SelectedRow(ListViewReplace);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要修改的数据。"));
        return;
    }
    const int num = row->text(ColNum).toInt();
    // Checked before the dialog opens, so a row that was changed or removed elsewhere is not
    // edited.
    const std::optional<TReplaceRecord> record = StoredAsShown(row, ReadReplaceRecord(Context.Database, num));
    if (!record)
        return;
    AllUserForm->FillUserPicker(false);
    TReplaceModifyForm &form = *ReplaceModifyForm;
    // TReplaceRecord holds neither the names nor the worker's group, so these come from the row's
    // visible and hidden cells.
    form.SetEmployees({row->text(ColUserID1).toInt(), row->text(ColWorker), row->text(ColGroupID).toInt(),
                       row->text(ColUserID2).toInt(), row->text(ColReplaced)});
    form.SetRange(record->Row.Range);
    form.SetRemark(record->Remark);
    // Checked again after OK because the row may have changed while the dialog was open.
    if (!RunModal(form) || !StillAsShown(row))
        return;
    // The group path is looked up for the ColGroup cell, since the dialog only knows the group ID.
    const QString groupPath = GroupPath(Context.Database, form.WorkerGroupID);
    // The approval is not touched: an approved row stays approved by the same approver.
    if (WriteRow(
            [&] { return UpdateReplaceRecord(Context.Database, num, DialogRecord(form, num, record->Row.Active)); })) {
        SetDialogCells(row, form, groupPath);
        KeepStored(row);
    }
}

void TReplacePage::BtnReplaceDeleteClick()
{
    // Deletion, its confirmation and removal from the list are handled by the shared helper.
    DeleteSelectedRow(ListViewReplace, TExceptionTable::Replace, ColNum, QStringLiteral("请选择要删除的数据。"),
                      QStringLiteral("您确定要删除选中的数据吗？"));
}

void TReplacePage::BtnReplacePassClick() { ApproveSelected(ListViewReplace); }

void TReplacePage::BtnReplaceUnpassClick() { WithdrawSelected(ListViewReplace); }

} // namespace manager
