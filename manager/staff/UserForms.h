#pragma once
// The dialogs of the user page: adding and modifying one user (both captioned "添加用户"), the new
// password for selected users and the search by name. The caller prepares a dialog with FormShow,
// runs it, and after OK reads its answer, texts trimmed.

#include "ManagerContext.h"
#include "StaffData.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace manager {

// What the modify dialog shows in place of the stored password; coming back it keeps the password.
inline const QString StoredPasswordMark = QStringLiteral("[rgxakg]");

// The layout and checks that the add and modify dialogs share.
class TUserForm : public QDialog {
    Q_OBJECT
public:
    TUserForm(TManagerContext &context, QWidget *parent);

    // Replaces the position choices with names (BusinLevel order).
    void FillPositions(const QStringList &names);
    // OK needs a name, a login name and a password of at least 6 bytes.
    void UpdateControls();
    // Refuses texts longer than their columns, or with a control character, with a message and keeps
    // the dialog open.
    void ButtonOkClick();
    // The dialog's answer, texts trimmed; Business is the chosen place plus 1 (0 when none).
    TStaffInput Input() const;

    QLineEdit *Edit1;           // name
    QLineEdit *Edit2;           // login name
    QLineEdit *Edit3;           // password
    QLineEdit *Edit4;           // remark
    QRadioButton *RadioButton1; // "男"
    QRadioButton *RadioButton2; // "女"
    QRadioButton *RadioButton3; // "普通用户"
    QRadioButton *RadioButton4; // "管理员"
    QComboBox *ComboBox1;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

private:
    // The login name follows the name while the name is typed.
    void Edit1Change();
    TManagerContext &Context;
};

class TUserAddForm : public TUserForm {
    Q_OBJECT
public:
    using TUserForm::TUserForm;
    // Empty texts, "男", "普通用户" and the last position.
    void FormShow();
};

class TUserModifyForm : public TUserForm {
    Q_OBJECT
public:
    using TUserForm::TUserForm;
    // Shows the stored user: the password as StoredPasswordMark, the position at Business - 1 (none
    // when 0, the last when beyond the choices).
    void FormShow(const TStaffRecord &details);
};

// "重置密码".
class TSetPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetPasswordForm(QWidget *parent = nullptr);
    void FormShow();
    void UpdateControls();
    QString Password() const;

    QLineEdit *EditPassword;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
};

// "查找用户".
class TFindUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TFindUserForm(QWidget *parent = nullptr);
    void FormShow();
    void UpdateControls();
    QString SearchText() const;

    QLineEdit *Edit1;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
};

} // namespace manager
