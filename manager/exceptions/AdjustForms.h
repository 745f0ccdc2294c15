#pragma once
// "工作调整": the dialogs that add and change a holiday or a work-date swap.

#include "ExceptionRows.h"
#include "ManagerContext.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace manager {

class TAdjustForm : public QDialog {
    Q_OBJECT
public:
    TAdjustForm(TManagerContext &context, QWidget *parent);

    QRadioButton *RadioButton1; // holiday
    QDateEdit *DateTimePicker3;
    QLabel *Label3;
    QCheckBox *CheckBox2; // the periods off
    QCheckBox *CheckBox3;
    QCheckBox *CheckBox4;
    QRadioButton *RadioButton2; // work-date swap
    QDateEdit *DateTimePicker1;
    QLabel *Label1;
    QDateEdit *DateTimePicker2;
    QLabel *Label2;
    QCheckBox *CheckBox1; // the attendance times follow the second date
    QLabel *Label4;
    QLineEdit *EditRemark;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

    // Every column of the row as the dialog holds it, whatever its type.
    TAdjustRecord Record() const;
    // Puts every column of record into the controls (not the type).
    void SetRecord(const TAdjustRecord &record);

    virtual void FormShow() = 0;
    // Enables the controls of the chosen type; OK needs a period off, or two different dates.
    void UpdateControls();
    // Closes with OK unless the remark does not fit its column.
    void ButtonOkClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TManagerContext &Context;
};

class TAdjustAddForm : public TAdjustForm {
    Q_OBJECT
public:
    using TAdjustForm::TAdjustForm;
    // A whole holiday tomorrow; a swap would work tomorrow the shift of the day after.
    void FormShow() override;
};

class TAdjustModifyForm : public TAdjustForm {
    Q_OBJECT
public:
    using TAdjustForm::TAdjustForm;
    int AdjustType = atHoliday; // set by the caller with SetRecord
    void FormShow() override;
};

} // namespace manager
