#pragma once
// "代班换班": the dialogs that add and change a shift replacement; both employees are chosen with
// the employee picker that the page filled.

#include "ExceptionRows.h"
#include "ExceptionWidgets.h"

#include "UserPicker.h"

#include <optional>

class QLineEdit;
class QToolButton;

namespace manager {

// The two employees of a replacement as the dialogs show them.
struct TReplaceEmployees {
    int WorkerNum = 0;
    QString WorkerName;
    int WorkerGroupID = 0;
    int ReplacedNum = 0;
    QString ReplacedName;
};

class TReplaceForm : public TDateRangeForm {
    Q_OBJECT
public:
    TReplaceForm(TManagerContext &context, TAllUserForm &userPicker, const TRunModal &runModal, QWidget *parent);

    QLineEdit *EditName1; // the worker
    QToolButton *SpeedButton1;
    QLineEdit *EditName2; // the employee whose shift is worked
    QToolButton *SpeedButton2;
    QLineEdit *EditRemark;
    int WorkerNum = 0;
    int ReplacedNum = 0;
    int WorkerGroupID = 0;

    void SetEmployees(const TReplaceEmployees &employees);
    TReplaceEmployees Employees() const;
    void SetRemark(const QString &remark);
    QString Remark() const;
    // Both employees chosen, two different ones, and the start-and-end rule.
    void UpdateControls() override;
    void SpeedButton1Click();
    void SpeedButton2Click();

protected:
    QString RemarkText() const override { return Remark(); }
    int RemarkBytes() const override { return ReplaceRemarkBytes; }

private:
    // One employee from the picker; nullopt after Cancel.
    std::optional<TAllUserForm::TPickedUser> PickUser();
    TAllUserForm &UserPicker;
    const TRunModal &RunModal;
};

class TReplaceAddForm : public TReplaceForm {
    Q_OBJECT
public:
    using TReplaceForm::TReplaceForm;
    // No employees yet, the whole of today, an empty remark.
    void FormShow() override;
};

class TReplaceModifyForm : public TReplaceForm {
    Q_OBJECT
public:
    using TReplaceForm::TReplaceForm;
    // The caller sets the employees, SetRange and the remark before showing.
    void FormShow() override;
};

} // namespace manager
