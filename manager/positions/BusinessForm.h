#pragma once
// "职务编辑": the job positions edited as a list; the table is written only after OK, as a whole.

#include "ManagerContext.h"
#include "PositionData.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace manager {

// "修改职务": the name and the two approval numbers of one position. The spin boxes stand for the
// design's edits with their up-down controls and keep the numbers within their ranges. OK refuses a
// name longer than BusinName holds, with a message, and keeps the dialog open.
class TBusinessEditForm : public QDialog {
    Q_OBJECT
public:
    TBusinessEditForm(TManagerContext &context, QWidget *parent = nullptr);

    // The values after OK: the name trimmed and the two numbers. Level is left 0: the list decides it.
    TPosition Position() const;

    QLineEdit *Edit1;
    QSpinBox *UpDown1; // "请假审批最低级别", 1 to 512
    QSpinBox *UpDown2; // "能审批的最大假期", 0 to 3650
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

public slots:
    void ButtonOkClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateControls();
    TManagerContext &Context;
};

// Adding starts from an empty name and the numbers 1 and 0.
class TBusinessAddForm : public TBusinessEditForm {
    Q_OBJECT
public:
    using TBusinessEditForm::TBusinessEditForm;

protected:
    void showEvent(QShowEvent *event) override;
};

// Modifying shows what the caller filled in.
class TBusinessModifyForm : public TBusinessEditForm {
    Q_OBJECT
public:
    using TBusinessEditForm::TBusinessEditForm;
    void SetPosition(const TPosition &position);
};

class TBusinessForm : public QDialog {
    Q_OBJECT
public:
    TBusinessForm(TManagerContext &context, QWidget *parent = nullptr);

    // The list: one row per position, caption the level, then name, Examine and Approve. Each row
    // remembers its place in the list set here, so that the positions' holders can follow it.
    void SetPositions(const QList<TPosition> &positions);
    QList<TPosition> Positions() const;
    // For each row of Positions(): its place when SetPositions was called, 0 for an added row.
    QList<int> HeldPlaces() const;

    QTreeWidget *ListView1;
    QPushButton *ButtonAdd;
    QPushButton *ButtonModify;
    QPushButton *ButtonDelete;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    TBusinessAddForm *BusinessAddForm;
    TBusinessModifyForm *BusinessModifyForm;

public slots:
    // A new row at the end; its level is the row count including it.
    void ButtonAddClick();
    // The selected row takes the returned name and numbers; its level stays.
    void ButtonModifyClick();
    // The selected row goes; the rows below it move up one level, so that levels run from 1 without
    // gaps, and every Examine follows its approvers to their new levels. A question comes first
    // when employees hold the position (how many) or when some positions' approvers change (which).
    void ButtonDeleteClick();

private:
    void AppendRow(const TPosition &position, int heldPlace);
    TManagerContext &Context;
};

// The menu command "职务编辑..." after the protection prompt: reads the table into the dialog and,
// after OK, writes the dialog's list as the whole table, its holders following their positions. A
// table that cannot be read completely is not offered for editing, so that OK cannot store a
// shortened list. When someone else changed the table since it was read, nothing is stored: the
// operator is told and edits the table as it now is. True when the table was written.
bool EditPositions(TManagerContext &context, QWidget *parent);

} // namespace manager
