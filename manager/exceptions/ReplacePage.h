#pragma once
// The page "代班换班": every Replace row, newest first: one employee works another one's shift.
// Adding, changing, deleting, approving and withdrawing an approval.

#include "ExceptionPage.h"
#include "ReplaceForms.h"

class QPushButton;

namespace manager {

class TReplacePage : public TApprovalPage {
    Q_OBJECT
public:
    static constexpr int PageIndex = 9;
    // List columns: caption and sub-items 0..5 visible, then Num, UserID1, UserID2, the worker's
    // GroupID and Active.
    enum TColumn {
        ColWorker,
        ColGroup,
        ColReplaced,
        ColApprover,
        ColStart,
        ColEnd,
        ColRemark,
        ColNum,
        ColUserID1,
        ColUserID2,
        ColGroupID,
        ColActive
    };

    explicit TReplacePage(TManagerContext &context, QWidget *parent = nullptr);

    QTreeWidget *ListViewReplace;
    QPushButton *BtnReplaceAdd;
    QPushButton *BtnReplaceModify;
    QPushButton *BtnReplaceDelete;
    QPushButton *BtnReplacePass;
    QPushButton *BtnReplaceUnpass;
    TAllUserForm *AllUserForm;
    TReplaceAddForm *ReplaceAddForm;
    TReplaceModifyForm *ReplaceModifyForm;

    void RefreshReplaceList();
    void BtnReplaceAddClick();
    void BtnReplaceModifyClick();
    void BtnReplaceDeleteClick();
    void BtnReplacePassClick();
    void BtnReplaceUnpassClick();

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshReplaceList(); }

private:
    QTreeWidgetItem *NewListRow(const TReplaceListRecord &row) const;
    bool StillAsShown(QTreeWidgetItem *row) override;
    void KeepStored(QTreeWidgetItem *row) override;
    TResult<TRowWrite> SetActiveAsShown(QTreeWidgetItem *row, int active) override
    {
        return WriteActiveAsShown<TReplaceRecord>(row, active);
    }
    // What a dialog holds after OK, as a record with the given Num and Active.
    static TReplaceRecord DialogRecord(const TReplaceForm &form, int num, int active);
    // The row's cells that the dialog decides, the worker's group path given.
    static void SetDialogCells(QTreeWidgetItem *row, const TReplaceForm &form, const QString &groupPath);
};

} // namespace manager
