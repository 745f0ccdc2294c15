#pragma once
// The page "请假出差": every Leave row (leave, business trips, field work), newest first, with
// adding, changing, deleting, approving and withdrawing an approval.

#include "ExceptionPage.h"
#include "LeaveForms.h"

class QPushButton;

namespace manager {

class TAllUserForm;

class TLeavePage : public TApprovalPage {
    Q_OBJECT
public:
    static constexpr int PageIndex = 4;
    // List columns: caption and sub-items 0..5 visible, then Num, UserID, GroupID and Active.
    enum TColumn {
        ColName,
        ColGroup,
        ColType,
        ColApprover,
        ColStart,
        ColEnd,
        ColRemark,
        ColNum,
        ColUserID,
        ColGroupID,
        ColActive
    };

    explicit TLeavePage(TManagerContext &context, QWidget *parent = nullptr);

    QTreeWidget *ListViewLeave;
    QPushButton *BtnLeaveAdd;
    QPushButton *BtnLeaveModify;
    QPushButton *BtnLeaveDelete;
    QPushButton *BtnLeavePass;
    QPushButton *BtnLeaveUnpass;
    TAllUserForm *AllUserForm;
    TLeaveAddForm *LeaveAddForm;
    TLeaveModifyForm *LeaveModifyForm;

    void RefreshLeaveList();
    void BtnLeaveAddClick();
    void BtnLeaveModifyClick();
    void BtnLeaveDeleteClick();
    void BtnLeavePassClick();
    void BtnLeaveUnpassClick();

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshLeaveList(); }

private:
    QTreeWidgetItem *NewListRow(const TLeaveListRecord &row) const;
    bool StillAsShown(QTreeWidgetItem *row) override;
    void KeepStored(QTreeWidgetItem *row) override;
    TResult<TRowWrite> SetActiveAsShown(QTreeWidgetItem *row, int active) override
    {
        return WriteActiveAsShown<TLeaveRecord>(row, active);
    }
};

} // namespace manager
