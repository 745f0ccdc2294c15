/*
 * A terminal dialog shared by the add and modify variants. The base builds the fields and buttons.
 * Texts gathers the raw strings, Input parses them with ParseMachineInput, and UpdateControls
 * enables OK only when MachineInputError returns an empty text. The add variant loads defaults and
 * the modify variant loads a TMachine record, and both then call UpdateControls so that OK matches
 * the loaded values.
 */
#include "MachineForms.h"
#include "FormParts.h"
#include "MessageBox.h"
#include "TerminalControl.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace server {

TMachineForm::TMachineForm(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("状态："), EnabledDisabledRow(RadioButton1, RadioButton2));
    // Each call adds one labelled row to the form in call order, and gives the edit an object name
    // equal to its member's name.
    auto edit = [&](const QString &label, const char *name) {
        auto *line = new QLineEdit;
        line->setObjectName(name);
        form->addRow(label, line);
        return line;
    };
    Edit1 = edit(QStringLiteral("名称："), "Edit1");
    Edit2 = edit(QStringLiteral("机器号："), "Edit2");
    Edit3 = edit(QStringLiteral("IP地址："), "Edit3");
    Edit4 = edit(QStringLiteral("端口："), "Edit4");
    Edit5 = edit(QStringLiteral("密码："), "Edit5");
    Edit6 = edit(QStringLiteral("备注："), "Edit6");
    Edit1->setMaxLength(30);
    Edit5->setMaxLength(6);
    Edit5->setEchoMode(QLineEdit::Password);
    // Machine number, port and password take digits only; the address takes digits and dots, so a
    // host name cannot be typed.
    for (QLineEdit *numeric : {Edit2, Edit4, Edit5})
        AllowOnly(numeric, QStringLiteral("0-9"));
    AllowOnly(Edit3, QStringLiteral("0-9."));

    ButtonTest = new QPushButton(QStringLiteral("测试连接"));
    QHBoxLayout *buttons = OkCancelRow(this, ButtonOk, ButtonCancel);
    // Inserted at index 0, before the row's stretch, so the test button sits at the far left while
    // OK and cancel stay right-aligned.
    buttons->insertWidget(0, ButtonTest);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(ButtonTest, &QPushButton::clicked, this, &TMachineForm::ButtonTestClick);
    // Only these four fields re-check OK as they change; edits to the password or remark do not
    // call UpdateControls.
    for (QLineEdit *required : {Edit1, Edit2, Edit3, Edit4})
        connect(required, &QLineEdit::textChanged, this, &TMachineForm::UpdateControls);
    setMinimumWidth(320);
}

TMachineTexts TMachineForm::Texts() const
{
    return {.Active = RadioButton1->isChecked(),
            .MachName = Edit1->text(),
            .MachID = Edit2->text(),
            .Address = Edit3->text(),
            .Port = Edit4->text(),
            .CommPassword = Edit5->text(),
            .Remark = Edit6->text()};
}

TMachineInput TMachineForm::Input() const { return ParseMachineInput(Texts()); }

void TMachineForm::UpdateControls() { ButtonOk->setEnabled(MachineInputError(Texts()).isEmpty()); }

void TMachineForm::ButtonTestClick()
{
    // The connection attempt runs on the GUI thread and blocks it, so all three buttons are off
    // meanwhile. Afterwards cancel and test come back directly, but OK goes through UpdateControls
    // so it returns only with valid inputs.
    for (QPushButton *button : {ButtonOk, ButtonCancel, ButtonTest})
        button->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TMachineInput input = Input();
    TTerminalControl control;
    control.SetCommPassword(input.CommPassword);
    // Uses the parsed Input, not the raw texts, so the address, port and password are the values
    // the dialog would accept.
    const bool connected = control.Connect_Net(input.Address, input.Port);
    control.Disconnect();
    QApplication::restoreOverrideCursor();
    if (connected)
        ShowInformation(this, QStringLiteral("连接考勤机成功！"));
    else
        ShowWarning(this, QStringLiteral("连接考勤机失败！"));
    ButtonCancel->setEnabled(true);
    ButtonTest->setEnabled(true);
    UpdateControls();
}

TMachineAddForm::TMachineAddForm(QWidget *parent) : TMachineForm(QStringLiteral("添加考勤机"), parent) { Reset(); }

void TMachineAddForm::Reset()
{
    RadioButton1->setChecked(true);
    for (QLineEdit *edit : {Edit1, Edit3, Edit5, Edit6})
        edit->clear();
    // A new terminal starts enabled as machine number 1 on port 4370, with name, address, password
    // and remark empty.
    Edit2->setText(QStringLiteral("1"));
    Edit4->setText(QStringLiteral("4370"));
    UpdateControls();
}

TMachineModifyForm::TMachineModifyForm(QWidget *parent) : TMachineForm(QStringLiteral("修改考勤机"), parent) {}

void TMachineModifyForm::Fill(const TMachine &machine)
{
    (machine.Active ? RadioButton1 : RadioButton2)->setChecked(true);
    Edit1->setText(machine.MachName);
    Edit2->setText(QString::number(machine.MachID));
    Edit3->setText(machine.Address);
    Edit4->setText(QString::number(machine.Port));
    // The numeric password appears as its decimal digits, which the digits-only validator accepts.
    Edit5->setText(QString::number(machine.CommPassword));
    Edit6->setText(machine.Remark);
    UpdateControls();
}

} // namespace server
