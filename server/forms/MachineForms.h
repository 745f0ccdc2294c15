#pragma once
// The terminal dialogs "添加考勤机" and "修改考勤机", with their connection test.

#include "MachineAdmin.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace server {

class TMachineForm : public QDialog {
    Q_OBJECT
public:
    QRadioButton *RadioButton1; // "启用"
    QRadioButton *RadioButton2; // "禁用"
    QLineEdit *Edit1;           // name
    QLineEdit *Edit2;           // machine number
    QLineEdit *Edit3;           // IP address
    QLineEdit *Edit4;           // port
    QLineEdit *Edit5;           // communication password
    QLineEdit *Edit6;           // remark
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    QPushButton *ButtonTest;

    TMachineTexts Texts() const;
    TMachineInput Input() const;
    // OK only with inputs that MachineInputError accepts.
    void UpdateControls();
    // Connects to the terminal the inputs name, tells whether it worked, and disconnects.
    void ButtonTestClick();

protected:
    TMachineForm(const QString &caption, QWidget *parent);
};

class TMachineAddForm : public TMachineForm {
    Q_OBJECT
public:
    explicit TMachineAddForm(QWidget *parent = nullptr);
    // The empty inputs of a new terminal.
    void Reset();
};

class TMachineModifyForm : public TMachineForm {
    Q_OBJECT
public:
    explicit TMachineModifyForm(QWidget *parent = nullptr);
    // Fills the inputs from a terminal record.
    void Fill(const TMachine &machine);
};

} // namespace server
