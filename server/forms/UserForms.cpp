/*
 * Shares one administrator dialog between adding and modifying. TUserForm builds the inputs and
 * the OK rule. TUserAddForm clears them with Reset, and TUserModifyForm loads an account with
 * Fill. The caller reads the result as a TAdminInput through Input.
 */
#include "forms/UserForms.h"
#include "FormParts.h"
#include "ServerSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace server {

TUserForm::TUserForm(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    // Created without a parent; addLayout below takes it over.
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("状  态："), EnabledDisabledRow(RadioButtonActive1, RadioButtonActive2));
    // Captures form by reference; the lambda is used only inside this constructor, while form is
    // alive.
    auto edit = [&](const QString &label, int maxLength) {
        auto *line = new QLineEdit;
        line->setMaxLength(maxLength);
        form->addRow(label, line);
        return line;
    };
    EditLoginName = edit(QStringLiteral("帐  号："), 16);
    EditUserName = edit(QStringLiteral("用户名："), 16);
    EditPassword = edit(QStringLiteral("密  码："), 16);
    EditRemark = edit(QStringLiteral("备  注："), 120);
    EditPassword->setEchoMode(QLineEdit::Password);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow(this, ButtonOk, ButtonCancel));
    // The remark is optional, so only these three boxes drive the OK check.
    for (QLineEdit *required : {EditLoginName, EditUserName, EditPassword})
        connect(required, &QLineEdit::textChanged, this, &TUserForm::UpdateControls);
    setMinimumWidth(300);
}

TAdminInput TUserForm::Input() const
{
    // The fields follow TAdminInput's member order; the account is active exactly when "启用" is
    // checked.
    return {RadioButtonActive1->isChecked(), EditLoginName->text(), EditUserName->text(), EditPassword->text(),
            EditRemark->text()};
}

void TUserForm::UpdateControls()
{
    ButtonOk->setEnabled(!EditLoginName->text().isEmpty() && !EditUserName->text().isEmpty() &&
                         !EditPassword->text().isEmpty());
}

// Reset runs here so a new dialog starts with "启用" checked and OK disabled.
TUserAddForm::TUserAddForm(QWidget *parent) : TUserForm(QStringLiteral("添加管理员"), parent) { Reset(); }

void TUserAddForm::Reset()
{
    RadioButtonActive1->setChecked(true);
    for (QLineEdit *edit : {EditLoginName, EditUserName, EditPassword, EditRemark})
        edit->clear();
    // Called explicitly because clearing boxes that are already empty emits no textChanged.
    UpdateControls();
}

TUserModifyForm::TUserModifyForm(QWidget *parent) : TUserForm(QStringLiteral("修改管理员"), parent) {}

void TUserModifyForm::Fill(const TAdminAccount &account)
{
    (account.Active ? RadioButtonActive1 : RadioButtonActive2)->setChecked(true);
    EditLoginName->setText(account.LoginName);
    EditUserName->setText(account.UserName);
    // Input returns this mark unchanged unless the operator types a new password, and the mark
    // also keeps OK enabled.
    EditPassword->setText(StoredPasswordMark);
    EditRemark->setText(account.Remark);
    UpdateControls();
}

} // namespace server
