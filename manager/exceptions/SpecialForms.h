#pragma once
// "特殊情况": the dialogs that add and change a special no-attendance period: its range, for whom
// (all users, listed users, a group with its subgroups) and the reason.

#include "ExceptionRows.h"
#include "ExceptionWidgets.h"

class QComboBox;
class QLineEdit;
class QToolButton;

namespace manager {

class TAllGroupForm;
struct TGroupChoice;
class TAllUserForm;

class TSpecialForm : public TDateRangeForm {
    Q_OBJECT
public:
    TSpecialForm(TManagerContext &context, TAllUserForm &userPicker, TAllGroupForm &groupPicker,
                 const TRunModal &runModal, QWidget *parent);

    QRadioButton *RadioButtonObject1; // all users
    QRadioButton *RadioButtonObject2; // the listed users
    QTreeWidget *ListViewUser;        // caption the name, column 1 the Num as stored
    QToolButton *SpeedButton1;        // choose users
    QToolButton *SpeedButton3;        // clear the list
    QRadioButton *RadioButtonObject3; // a group
    QLineEdit *EditGroup;
    QToolButton *SpeedButton2; // choose the group
    QComboBox *ComboBoxRemark;
    int SelectedGroupID = 0;

    // Replaces the user list: one row per (name, number text).
    void SetUsers(const QList<QPair<QString, QString>> &users);
    void SetGroup(const TGroupChoice &group);
    int ListedUserCount() const;
    // The path of the chosen group as shown.
    QString GroupText() const;
    void SetRemark(const QString &remark);
    // Every column of the row as the dialog holds it, whatever the object.
    TSpecialRecord Record() const;
    // The reason, trimmed.
    QString Remark() const;

    // OK needs a reason, users for "指定用户", a group for "指定组", and the start-and-end rule.
    void UpdateControls() override;
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

protected:
    QString RemarkText() const override { return Remark(); }
    QString RemarkLabel() const override { return QStringLiteral("原因"); }
    int RemarkBytes() const override { return SpecialRemarkBytes; }

private:
    TAllUserForm &UserPicker;
    TAllGroupForm &GroupPicker;
    const TRunModal &RunModal;
};

class TSpecialAddForm : public TSpecialForm {
    Q_OBJECT
public:
    using TSpecialForm::TSpecialForm;
    // The whole of today for all users; only the reason is missing.
    void FormShow() override;
};

class TSpecialModifyForm : public TSpecialForm {
    Q_OBJECT
public:
    using TSpecialForm::TSpecialForm;
    // Set by the caller before showing, with SetRange, the users, the group and the reason.
    int SpecialObject = soAllUsers;
    void FormShow() override;
};

} // namespace manager
