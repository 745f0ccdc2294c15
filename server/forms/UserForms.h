#pragma once
// The administrator dialogs "添加管理员" and "修改管理员".

#include "AdminAccounts.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace server {

class TUserForm : public QDialog {
    Q_OBJECT
public:
    QRadioButton *RadioButtonActive1; // "启用"
    QRadioButton *RadioButtonActive2; // "禁用"
    QLineEdit *EditLoginName;
    QLineEdit *EditUserName;
    QLineEdit *EditPassword;
    QLineEdit *EditRemark;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

    TAdminInput Input() const;
    // OK only while login name, user name and password are not empty (blanks count as text here).
    void UpdateControls();

protected:
    TUserForm(const QString &caption, QWidget *parent);
};

class TUserAddForm : public TUserForm {
    Q_OBJECT
public:
    explicit TUserAddForm(QWidget *parent = nullptr);
    void Reset();
};

class TUserModifyForm : public TUserForm {
    Q_OBJECT
public:
    explicit TUserModifyForm(QWidget *parent = nullptr);
    // Fills the inputs from an account; the password box shows the stored-password mark.
    void Fill(const TAdminAccount &account);
};

} // namespace server
