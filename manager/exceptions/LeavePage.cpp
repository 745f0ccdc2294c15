/*
 * Lists leave rows with name, group, type, approver, start, end and remark, plus hidden Num,
 * UserID and GroupID columns. Add first picks one user, then runs the leave dialog and inserts a
 * pending row on top. Modify rereads the stored record, runs the dialog and rechecks the row
 * before writing. Delete, approve and withdraw go through the base pages. After each of the page's
 * own writes, KeepStored rereads the row, so later checks compare against what the database holds.
 */
#include "LeavePage.h"

#include "ManagerPages.h"
#include "UserPicker.h"

#include <QPushButton>
#include <QTreeWidget>

namespace manager {

namespace {

// The cells that the dialog decides: type, start, end and remark.
void SetLeaveCells(QTreeWidgetItem *row, const TLeaveRecord &record)
{
    row->setText(TLeavePage::ColType, LeaveTypeText(record.Row.Type));
    row->setText(TLeavePage::ColStart, DatePeriodText(record.Row.Range.StartDate, record.Row.Range.StartTime));
    row->setText(TLeavePage::ColEnd, DatePeriodText(record.Row.Range.EndDate, record.Row.Range.EndTime));
    row->setText(TLeavePage::ColRemark, record.Remark);
}

} // namespace

TLeavePage::TLeavePage(TManagerContext &context, QWidget *parent)
    : TApprovalPage(context, TRequestTable::Leave, ColActive, parent)
{
    // The fourth header sits at index 3, which is ApproverColumn, where ShowApproval writes the
    // approver.
    ListViewLeave = NewReportList({{QStringLiteral("姓名"), 80},
                                   {QStringLiteral("组"), 120},
                                   {QStringLiteral("类别"), 55},
                                   {QStringLiteral("审批人"), 70},
                                   {QStringLiteral("开始时间"), 120},
                                   {QStringLiteral("结束时间"), 120},
                                   {QStringLiteral("备注"), 200}},
                                  QAbstractItemView::SingleSelection, this, 4);
    BtnLeaveAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnLeaveModify = new QPushButton(QStringLiteral("修改"), this);
    BtnLeaveDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnLeavePass = new QPushButton(QStringLiteral("审批请假"), this);
    BtnLeaveUnpass = new QPushButton(QStringLiteral("取消审批"), this);
    LayOutListPage(this, ListViewLeave, {BtnLeaveAdd, BtnLeaveModify, BtnLeaveDelete, BtnLeavePass, BtnLeaveUnpass});
    AllUserForm = new TAllUserForm(context, this);
    LeaveAddForm = new TLeaveAddForm(context, this);
    LeaveModifyForm = new TLeaveModifyForm(context, this);

    connect(BtnLeaveAdd, &QPushButton::clicked, this, &TLeavePage::BtnLeaveAddClick);
    connect(BtnLeaveModify, &QPushButton::clicked, this, &TLeavePage::BtnLeaveModifyClick);
    connect(BtnLeaveDelete, &QPushButton::clicked, this, &TLeavePage::BtnLeaveDeleteClick);
    connect(BtnLeavePass, &QPushButton::clicked, this, &TLeavePage::BtnLeavePassClick);
    connect(BtnLeaveUnpass, &QPushButton::clicked, this, &TLeavePage::BtnLeaveUnpassClick);
}

QStringList TLeavePage::StatusPanels() const { return PageStatusPanels(PageLeave, ListViewLeave->topLevelItemCount()); }

QTreeWidgetItem *TLeavePage::NewListRow(const TLeaveListRecord &listRecord) const
{
    // The loaded record is shown and also kept, for the later checks against the database.
    const TLeaveRecord &record = listRecord.Record;
    auto *row = new QTreeWidgetItem;
    row->setText(ColName, listRecord.UserName);
    row->setText(ColGroup, listRecord.GroupName);
    SetLeaveCells(row, record);
    row->setText(ColNum, QString::number(record.Row.Num));
    row->setText(ColUserID, QString::number(record.Row.UserID));
    row->setText(ColGroupID, QString::number(listRecord.GroupID));
    // Fills the icon, the approver cell and ColActive from the stored Active.
    ShowApproval(row, record.Row.Active, listRecord.ApproverName);
    KeepRecord(row, std::optional(record));
    return row;
}

bool TLeavePage::StillAsShown(QTreeWidgetItem *row)
{
    return StoredAsShown(row, ReadLeaveRecord(Context.Database, row->text(ColNum).toInt())).has_value();
}

void TLeavePage::KeepStored(QTreeWidgetItem *row)
{
    // A failed read keeps no record, so the next action finds the row changed.
    KeepRecord(row, ReadLeaveRecord(Context.Database, row->text(ColNum).toInt()));
}

void TLeavePage::RefreshLeaveList()
{
    if (Context.ReadyToFill())
        FillList(ListViewLeave, LoadLeaveList(Context.Database),
                 [this](const TLeaveListRecord &row) { return NewListRow(row); });
}

void TLeavePage::BtnLeaveAddClick()
{
    // The picker is refilled each time, so it lists current users.
    AllUserForm->FillUserPicker(false);
    // Cancel or an empty selection stops here. Only the first picked user is used.
    if (!RunModal(*AllUserForm) || AllUserForm->SelectedUsers().isEmpty())
        return;
    const TAllUserForm::TPickedUser user = AllUserForm->SelectedUsers().first();
    // Read before the leave dialog; it is empty when the group is missing or the read fails.
    const QString groupPath = GroupPath(Context.Database, user.GroupID);

    LeaveAddForm->SetEmployeeName(user.Name);
    if (!RunModal(*LeaveAddForm))
        return;
    // A new row starts pending, with Num 0 until the insert returns the real one.
    TLeaveRecord record{{0, asPending, user.Num, LeaveAddForm->LeaveType(), LeaveAddForm->Range()},
                        LeaveAddForm->Remark()};
    if (const TResult<int> num = Context.WriteRetrying([&] { return InsertLeaveRecord(Context.Database, record); })) {
        record.Row.Num = *num;
        // The approver name is empty because the new row is pending.
        QTreeWidgetItem *row = NewListRow({record, user.Name, user.GroupID, groupPath, QString()});
        ListViewLeave->insertTopLevelItem(0, row);
        // This replaces the record NewListRow kept with the one read back from the database.
        KeepStored(row);
    }
    // Runs on success, failure and nothing written alike.
    Context.UpdateStatusBar();
}

void TLeavePage::BtnLeaveModifyClick()
{
    QTreeWidgetItem *row = SelectedRow(ListViewLeave);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要修改的数据。"));
        return;
    }
    const int num = row->text(ColNum).toInt();
    // The stored record is the base, so fields the dialog does not change, such as UserID and
    // Active, are written back as stored.
    std::optional<TLeaveRecord> record = StoredAsShown(row, ReadLeaveRecord(Context.Database, num));
    if (!record)
        return;
    // LeaveKind must be set before RunModal, because FormShow reads it.
    LeaveModifyForm->LeaveKind = record->Row.Type;
    LeaveModifyForm->SetEmployeeName(row->text(ColName));
    LeaveModifyForm->SetRange(record->Row.Range);
    LeaveModifyForm->SetRemark(record->Remark);
    // The row is rechecked after the dialog, since another client may have changed it meanwhile.
    if (!RunModal(*LeaveModifyForm) || !StillAsShown(row))
        return;
    record->Row.Type = LeaveModifyForm->LeaveType();
    record->Row.Range = LeaveModifyForm->Range();
    record->Remark = LeaveModifyForm->Remark();
    if (WriteRow([&] { return UpdateLeaveRecord(Context.Database, num, *record); })) {
        // Only the cells the dialog decides change. Name, group and the approval cells keep their
        // text.
        SetLeaveCells(row, *record);
        KeepStored(row);
    }
}

void TLeavePage::BtnLeaveDeleteClick()
{
    DeleteSelectedRow(ListViewLeave, TExceptionTable::Leave, ColNum, QStringLiteral("请选择要删除的数据。"),
                      QStringLiteral("您确定要删除选中的数据吗？"));
}

// Approval and withdrawal share the base page's logic, applied to this list.
void TLeavePage::BtnLeavePassClick() { ApproveSelected(ListViewLeave); }

void TLeavePage::BtnLeaveUnpassClick() { WithdrawSelected(ListViewLeave); }

} // namespace manager
