/*
 * Builds the user page's dialogs: the shared add and modify user form, and two one-box dialogs for
 * a new password and a search by name. Each dialog's FormShow resets its boxes and then calls
 * UpdateControls, which the boxes' textChanged signals also call, so OK is enabled only while the
 * required texts pass. In the user form OK goes to ButtonOkClick, which accepts only after the
 * column and control-character checks. In the one-box dialogs OK accepts at once. After acceptance
 * the caller reads Input, Password or SearchText, all trimmed.
 */
#include "staff/UserForms.h"
#include "DialogButtons.h"
#include "GbkText.h"
#include "PageWidgets.h"
#include "TextLimits.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace manager {

namespace {

// The password box takes at most 16 characters. OK needs at least 6 bytes as GbkByteLength counts
// them on the trimmed text, so leading and trailing spaces never count toward the minimum.
constexpr int PasswordLength = 16;
constexpr int MinimumPasswordBytes = 6;

// Puts two radio buttons in one margin-free row. The QButtonGroup, owned by the row widget, makes
// them exclusive: checking one unchecks the other, apart from the other pair.
QWidget *RadioPair(QWidget *parent, QRadioButton *first, QRadioButton *second)
{
    auto *pair = new QWidget(parent);
    auto *layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    auto *group = new QButtonGroup(pair);
    group->addButton(first);
    group->addButton(second);
    return pair;
}

// A masked password box capped at PasswordLength characters, shared by the user form and the
// password dialog.
QLineEdit *PasswordEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    MaskAsPassword(edit);
    edit->setMaxLength(PasswordLength);
    return edit;
}

// A dialog of one text box under its label, with OK and Cancel.
void LayOutOneTextDialog(QDialog *dialog, const QString &title, const QString &label, QLineEdit *edit, QPushButton *&ok,
                         QPushButton *&cancel)
{
    dialog->setWindowTitle(title);
    auto *form = new QFormLayout;
    form->addRow(label, edit);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(OkCancelButtons(dialog, ok, cancel));
    // The fixed size constraint keeps the dialog at its layout's size hint, so it cannot be
    // resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // OK accepts straight away: these dialogs have no check beyond the one that enables OK.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

} // namespace

TUserForm::TUserForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("添加用户"));
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit3 = PasswordEdit(this);
    Edit4 = new QLineEdit(this);
    RadioButton1 = new QRadioButton(QStringLiteral("男"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("女"), this);
    RadioButton3 = new QRadioButton(QStringLiteral("普通用户"), this);
    RadioButton4 = new QRadioButton(QStringLiteral("管理员"), this);
    ComboBox1 = new QComboBox(this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("姓  名："), Edit1);
    form->addRow(QStringLiteral("性  别："), RadioPair(this, RadioButton1, RadioButton2));
    form->addRow(QStringLiteral("类  型："), RadioPair(this, RadioButton3, RadioButton4));
    form->addRow(QStringLiteral("职  务："), ComboBox1);
    form->addRow(QStringLiteral("登录名："), Edit2);
    form->addRow(QStringLiteral("密  码："), Edit3);
    form->addRow(QStringLiteral("备  注："), Edit4);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // OkCancelButtons fills ButtonOk and ButtonCancel through their references, so the connect to
    // ButtonOk below must come after this line.
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Typing a name goes through Edit1Change, which copies it into the login box. That copy fires
    // Edit2's textChanged too, so UpdateControls runs more than once per keystroke.
    connect(Edit1, &QLineEdit::textChanged, this, &TUserForm::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TUserForm::UpdateControls);
    connect(Edit3, &QLineEdit::textChanged, this, &TUserForm::UpdateControls);
    // OK is not tied to accept here; ButtonOkClick accepts only when every check passes.
    connect(ButtonOk, &QPushButton::clicked, this, &TUserForm::ButtonOkClick);
}

// The choice at index i becomes Business i + 1 in Input, so the names must come in the stored
// order.
void TUserForm::FillPositions(const QStringList &names)
{
    ComboBox1->clear();
    ComboBox1->addItems(names);
}

// For example, name "张三", login name "zs" and password "12345" keep OK disabled, while "123456"
// enables it. Trimmed texts are used, so a blank name or login name never counts.
void TUserForm::UpdateControls()
{
    ButtonOk->setEnabled(!Edit1->text().trimmed().isEmpty() && !Edit2->text().trimmed().isEmpty() &&
                         GbkByteLength(Edit3->text().trimmed()) >= MinimumPasswordBytes);
}

// The checks run in the order listed and only the first refusal is shown. The dialog stays open so
// the operator can correct the text. The password is checked only for control characters, since
// its length is bounded by the box.
void TUserForm::ButtonOkClick()
{
    const TStaffInput input = Input();
    for (const QString &message : {StoredTextMessage(QStringLiteral("姓名"), input.UserName, StaffNameBytes),
                                   StoredTextMessage(QStringLiteral("登录名"), input.LoginName, StaffNameBytes),
                                   ControlCharacterMessage(QStringLiteral("密码"), input.Password),
                                   StoredTextMessage(QStringLiteral("备注"), input.Remark, StaffRemarkBytes)})
        if (!message.isEmpty()) {
            Context.Inform(message);
            return;
        }
    accept();
}

TStaffInput TUserForm::Input() const
{
    TStaffInput input;
    input.UserName = Edit1->text().trimmed();
    input.LoginName = Edit2->text().trimmed();
    input.Password = Edit3->text().trimmed();
    input.Remark = Edit4->text().trimmed();
    input.Male = RadioButton1->isChecked();
    input.Administrator = RadioButton4->isChecked();
    // currentIndex is -1 when nothing is chosen, giving Business 0; the first choice gives 1.
    input.Business = ComboBox1->currentIndex() + 1;
    return input;
}

// Every change of the name overwrites whatever login name was typed so far.
void TUserForm::Edit1Change()
{
    Edit2->setText(Edit1->text());
    UpdateControls();
}

void TUserAddForm::FormShow()
{
    // Clearing Edit1 also clears Edit2 through Edit1Change.
    for (QLineEdit *edit : {Edit1, Edit2, Edit3, Edit4})
        edit->clear();
    RadioButton1->setChecked(true);
    RadioButton3->setChecked(true);
    // Selects the last position. With no positions, count - 1 is -1, which leaves none chosen and
    // yields Business 0.
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    UpdateControls();
}

void TUserModifyForm::FormShow(const TStaffRecord &details)
{
    Edit1->setText(details.UserName); // copies itself into Edit2, so Edit2 comes after it
    Edit2->setText(details.LoginName);
    // The mark stays in the box unless the operator types a new password; the page compares
    // against it to tell whether the password changed.
    Edit3->setText(StoredPasswordMark);
    Edit4->setText(details.Remark);
    (details.Gender ? RadioButton1 : RadioButton2)->setChecked(true);
    (details.Admin ? RadioButton4 : RadioButton3)->setChecked(true);
    // Clamps Business - 1 into -1..count - 1. With three positions, Business 0 gives -1 (none), 2
    // gives index 1, and 5 gives index 2, the last.
    ComboBox1->setCurrentIndex(std::max(std::min(details.Business - 1, ComboBox1->count() - 1), -1));
    UpdateControls();
}

TSetPasswordForm::TSetPasswordForm(QWidget *parent) : QDialog(parent)
{
    EditPassword = PasswordEdit(this);
    LayOutOneTextDialog(this, QStringLiteral("重置密码"), QStringLiteral("用户密码："), EditPassword, ButtonOk,
                        ButtonCancel);
    connect(EditPassword, &QLineEdit::textChanged, this, &TSetPasswordForm::UpdateControls);
}

void TSetPasswordForm::FormShow()
{
    EditPassword->clear();
    UpdateControls();
}

// Uses the same byte minimum as the user form, on the trimmed text.
void TSetPasswordForm::UpdateControls() { ButtonOk->setEnabled(GbkByteLength(Password()) >= MinimumPasswordBytes); }

QString TSetPasswordForm::Password() const { return EditPassword->text().trimmed(); }

TFindUserForm::TFindUserForm(QWidget *parent) : QDialog(parent)
{
    Edit1 = new QLineEdit(this);
    LayOutOneTextDialog(this, QStringLiteral("查找用户"), QStringLiteral("用户名："), Edit1, ButtonOk, ButtonCancel);
    connect(Edit1, &QLineEdit::textChanged, this, &TFindUserForm::UpdateControls);
}

void TFindUserForm::FormShow()
{
    Edit1->clear();
    UpdateControls();
}

// Any non-blank text enables OK.
void TFindUserForm::UpdateControls() { ButtonOk->setEnabled(!SearchText().isEmpty()); }

QString TFindUserForm::SearchText() const { return Edit1->text().trimmed(); }

} // namespace manager
