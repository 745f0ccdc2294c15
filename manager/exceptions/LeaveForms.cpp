/*
 * Builds the two leave dialogs. The shared form puts a read-only name and three type buttons above
 * the date boxes, and the remark below them. The add form resets everything each time it is shown.
 * The modify form only checks the type from LeaveKind, keeping the dates and remark the caller set
 * before showing it.
 */
#include "LeaveForms.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

namespace manager {

TLeaveForm::TLeaveForm(TManagerContext &context, QWidget *parent)
    : TDateRangeForm(context, QStringLiteral("请假出差"), QStringLiteral("开始时间"), QStringLiteral("结束时间"),
                     parent)
{
    auto *above = new QWidget(this);
    EditName = new QLineEdit(above);
    // The caller fills in the name; the operator cannot change it.
    EditName->setReadOnly(true);
    auto *types = new QWidget(above);
    RadioButtonType1 = new QRadioButton(QStringLiteral("请假"), types);
    RadioButtonType2 = new QRadioButton(QStringLiteral("出差"), types);
    RadioButtonType3 = new QRadioButton(QStringLiteral("外勤"), types);
    auto *typeRow = new QHBoxLayout(types);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->addWidget(RadioButtonType1);
    typeRow->addWidget(RadioButtonType2);
    typeRow->addWidget(RadioButtonType3);
    auto *aboveForm = new QFormLayout(above);
    aboveForm->setContentsMargins(0, 0, 0, 0);
    aboveForm->addRow(QStringLiteral("姓名："), EditName);
    aboveForm->addRow(QStringLiteral("类别："), types);

    // NewRemarkRow creates EditRemark through its reference parameter.
    LayOut(above, NewRemarkRow(EditRemark));
}

int TLeaveForm::LeaveType() const { return CheckedOfThree(RadioButtonType1, RadioButtonType2); }

void TLeaveForm::SetEmployeeName(const QString &name) { EditName->setText(name); }

void TLeaveForm::SetRemark(const QString &remark) { EditRemark->setText(remark); }

// RemarkFits checks this trimmed text, which is also the text stored.
QString TLeaveForm::Remark() const { return EditRemark->text().trimmed(); }

void TLeaveAddForm::FormShow()
{
    RadioButtonType1->setChecked(true);
    SetWholeToday();
    EditRemark->clear();
    // The values are set first, so the OK state reflects them.
    UpdateControls();
}

void TLeaveModifyForm::FormShow()
{
    // LeaveKind must be set before the dialog runs, because this runs on show.
    CheckOfThree(LeaveKind, RadioButtonType1, RadioButtonType2, RadioButtonType3);
    UpdateControls();
}

} // namespace manager
