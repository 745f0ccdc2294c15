#pragma once
// The page "特殊情况": every special no-attendance period, newest first, with adding, changing and
// deleting.

#include "ExceptionPage.h"
#include "SpecialForms.h"

class QPushButton;

namespace manager {

class TSpecialPage : public TExceptionPage {
    Q_OBJECT
public:
    static constexpr int PageIndex = 5;
    // The five visible columns, then Num and GroupID.
    enum TColumn { ColStart, ColEnd, ColObject, ColObjectName, ColRemark, ColNum, ColGroupID };

    explicit TSpecialPage(TManagerContext &context, QWidget *parent = nullptr);

    QTreeWidget *ListViewSpecial;
    QPushButton *BtnSpecialAdd;
    QPushButton *BtnSpecialModify;
    QPushButton *BtnSpecialDelete;
    TAllUserForm *AllUserForm;
    TAllGroupForm *AllGroupForm;
    TSpecialAddForm *SpecialAddForm;
    TSpecialModifyForm *SpecialModifyForm;

    void RefreshSpecialList();
    void BtnSpecialAddClick();
    void BtnSpecialModifyClick();
    void BtnSpecialDeleteClick();

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshSpecialList(); }

private:
    // Every employee (several may be chosen) and every group, read anew.
    void PreparePickers();
    bool StillAsShown(QTreeWidgetItem *row) override;
    // The visible cells and the hidden GroupID of a row as the dialog holds it.
    static QStringList DialogCells(const TSpecialForm &form, const TSpecialRecord &record);
};

} // namespace manager
