#pragma once
// The page "工作调整": every holiday and work-date swap, newest first, with adding, changing and
// deleting.

#include "AdjustForms.h"
#include "ExceptionPage.h"

class QPushButton;

namespace manager {

class TAdjustPage : public TExceptionPage {
    Q_OBJECT
public:
    static constexpr int PageIndex = 3;
    // The four visible columns, then Num.
    enum TColumn { ColType, ColDate, ColDescription, ColRemark, ColNum };

    explicit TAdjustPage(TManagerContext &context, QWidget *parent = nullptr);

    QTreeWidget *ListViewAdjust;
    QPushButton *BtnAdjustAdd;
    QPushButton *BtnAdjustModify;
    QPushButton *BtnAdjustDelete;
    TAdjustAddForm *AdjustAddForm;
    TAdjustModifyForm *AdjustModifyForm;

    void RefreshAdjustList();
    void BtnAdjustAddClick();
    void BtnAdjustModifyClick();
    void BtnAdjustDeleteClick();

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshAdjustList(); }

private:
    QTreeWidgetItem *NewListRow(const TAdjustRecord &record, bool writtenByPage) const;
    bool StillAsShown(QTreeWidgetItem *row) override;
    QIcon RowIcon;
};

} // namespace manager
