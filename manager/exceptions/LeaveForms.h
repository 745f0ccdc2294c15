#pragma once
// "请假出差": the dialogs that add and change a leave, business trip or field work row.

#include "ExceptionRows.h"
#include "ExceptionWidgets.h"

class QLineEdit;

namespace manager {

// The layout and the values both leave dialogs share.
class TLeaveForm : public TDateRangeForm {
    Q_OBJECT
public:
    TLeaveForm(TManagerContext &context, QWidget *parent);

    QLineEdit *EditName;
    QRadioButton *RadioButtonType1;
    QRadioButton *RadioButtonType2;
    QRadioButton *RadioButtonType3;
    QLineEdit *EditRemark;

    void SetEmployeeName(const QString &name);
    void SetRemark(const QString &remark);
    // 1 "请假", else 2 "出差", else 3.
    int LeaveType() const;
    // The trimmed remark.
    QString Remark() const;

protected:
    QString RemarkText() const override { return Remark(); }
    int RemarkBytes() const override { return LeaveRemarkBytes; }
};

class TLeaveAddForm : public TLeaveForm {
    Q_OBJECT
public:
    using TLeaveForm::TLeaveForm;
    // "请假", the whole of today, an empty remark.
    void FormShow() override;
};

class TLeaveModifyForm : public TLeaveForm {
    Q_OBJECT
public:
    using TLeaveForm::TLeaveForm;
    // Set by the caller before showing, with SetRange and the remark.
    int LeaveKind = ltLeave;
    void FormShow() override;
};

} // namespace manager
