/*
 * Two dialogs share one base for adding and changing a work adjustment: either a holiday on one
 * date for any of three periods, or a swap of two work dates with an option for whose times apply,
 * plus a remark. The constructor lays out the controls and connects each radio, date and period
 * change to UpdateControls, which enables the chosen type's controls and decides whether OK is
 * available. Record reads every control into a TAdjustRecord, and SetRecord writes every column
 * back except the type. A program-initiated show calls FormShow: the add form loads defaults, and
 * the modify form checks the radio for AdjustType.
 */
#include "AdjustForms.h"

#include "DialogButtons.h"
#include "ExceptionWidgets.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace manager {

TAdjustForm::TAdjustForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("工作调整"));
    RadioButton1 = new QRadioButton(QStringLiteral("放假"), this);
    DateTimePicker3 = NewDatePicker(this);
    Label3 = new QLabel(QStringLiteral("放假"), this);
    CheckBox2 = new QCheckBox(QStringLiteral("上午"), this);
    CheckBox3 = new QCheckBox(QStringLiteral("下午"), this);
    CheckBox4 = new QCheckBox(QStringLiteral("晚上"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("工作日期调整"), this);
    DateTimePicker1 = NewDatePicker(this);
    Label1 = new QLabel(QStringLiteral("上"), this);
    DateTimePicker2 = NewDatePicker(this);
    Label2 = new QLabel(QStringLiteral("的班，后者放假"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("考勤时间按后者进行"), this);
    Label4 = new QLabel(QStringLiteral("备注："), this);
    EditRemark = new QLineEdit(this);

    auto *layout = new QGridLayout(this);
    layout->addWidget(RadioButton1, 0, 0);
    layout->addWidget(DateTimePicker3, 0, 1);
    layout->addWidget(Label3, 0, 2);
    layout->addWidget(CheckBox2, 1, 1);
    layout->addWidget(CheckBox3, 1, 2);
    layout->addWidget(CheckBox4, 1, 3);
    layout->addWidget(RadioButton2, 2, 0);
    layout->addWidget(DateTimePicker1, 2, 1);
    layout->addWidget(Label1, 2, 2);
    layout->addWidget(DateTimePicker2, 2, 3);
    layout->addWidget(Label2, 2, 4);
    layout->addWidget(CheckBox1, 3, 1, 1, 3);
    layout->addWidget(Label4, 4, 0);
    layout->addWidget(EditRemark, 4, 1, 1, 4);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel), 5, 3, 1, 2);
    // SetFixedSize keeps the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Every input that affects enabling or OK is connected. The remark is left out because it is
    // checked only when OK is clicked.
    for (QRadioButton *button : {RadioButton1, RadioButton2})
        connect(button, &QRadioButton::toggled, this, &TAdjustForm::UpdateControls);
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2})
        connect(picker, &QDateEdit::dateChanged, this, &TAdjustForm::UpdateControls);
    for (QCheckBox *box : {CheckBox2, CheckBox3, CheckBox4})
        connect(box, &QCheckBox::toggled, this, &TAdjustForm::UpdateControls);
    connect(ButtonOk, &QPushButton::clicked, this, &TAdjustForm::ButtonOkClick);
}

TAdjustRecord TAdjustForm::Record() const
{
    TAdjustRecord record;
    // Only RadioButton1 decides the type, but the fields of both types are always read, so the row
    // also carries the unused type's values.
    record.Row.Type = RadioButton1->isChecked() ? atHoliday : atWorkDateSwap;
    record.Row.LeaveDate = DateTimePicker3->date();
    record.Row.LeaveTime =
        WorkPeriodCode::FromPeriods(CheckBox2->isChecked(), CheckBox3->isChecked(), CheckBox4->isChecked());
    record.Row.AdjustDate1 = DateTimePicker1->date();
    record.Row.AdjustDate2 = DateTimePicker2->date();
    record.Row.KaoAdjust = CheckBox1->isChecked();
    // The remark is trimmed here as in ButtonOkClick, so the length checked is the length stored.
    record.Remark = EditRemark->text().trimmed();
    return record;
}

void TAdjustForm::SetRecord(const TAdjustRecord &record)
{
    // Each setter fires the signals connected in the constructor, so UpdateControls runs along the
    // way.
    DateTimePicker1->setDate(record.Row.AdjustDate1);
    DateTimePicker2->setDate(record.Row.AdjustDate2);
    DateTimePicker3->setDate(record.Row.LeaveDate);
    CheckBox1->setChecked(record.Row.KaoAdjust);
    CheckBox2->setChecked(WorkPeriodCode::Contains(record.Row.LeaveTime, wpMorning));
    CheckBox3->setChecked(WorkPeriodCode::Contains(record.Row.LeaveTime, wpAfternoon));
    CheckBox4->setChecked(WorkPeriodCode::Contains(record.Row.LeaveTime, wpEvening));
    EditRemark->setText(record.Remark);
}

void TAdjustForm::UpdateControls()
{
    const bool holiday = RadioButton1->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{DateTimePicker3, Label3, CheckBox2, CheckBox3, CheckBox4})
        control->setEnabled(holiday);
    for (QWidget *control :
         std::initializer_list<QWidget *>{DateTimePicker1, DateTimePicker2, Label1, Label2, CheckBox1})
        control->setEnabled(!holiday);
    // A holiday needs at least one period; a swap needs two different dates, e.g. both set to
    // tomorrow disables OK.
    if (holiday)
        ButtonOk->setEnabled(CheckBox2->isChecked() || CheckBox3->isChecked() || CheckBox4->isChecked());
    else
        ButtonOk->setEnabled(DateTimePicker1->date() != DateTimePicker2->date());
}

void TAdjustForm::ButtonOkClick()
{
    // When the trimmed remark does not fit AdjustRemarkBytes, the dialog stays open so the remark
    // can be shortened.
    if (RemarkFits(Context, QStringLiteral("备注"), EditRemark->text().trimmed(), AdjustRemarkBytes))
        accept();
}

void TAdjustForm::showEvent(QShowEvent *event)
{
    // Only program-initiated shows (show or exec) reset the form; a window-system show, such as a
    // restore, keeps the user's edits. FormShow runs before the base handler.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TAdjustAddForm::FormShow()
{
    // The swap dates start as tomorrow and the day after, so they differ and OK can be enabled
    // when the user switches to a swap.
    const QDate today = QDate::currentDate();
    RadioButton1->setChecked(true);
    DateTimePicker3->setDate(today.addDays(1));
    DateTimePicker1->setDate(today.addDays(1));
    DateTimePicker2->setDate(today.addDays(2));
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        box->setChecked(true);
    EditRemark->clear();
    // setChecked on an already-checked radio emits no toggled signal, so UpdateControls is called
    // directly to settle the state.
    UpdateControls();
}

void TAdjustModifyForm::FormShow()
{
    (AdjustType == atHoliday ? RadioButton1 : RadioButton2)->setChecked(true);
    // As in the add form, a radio that was already checked emits no toggled signal, so this call
    // sets the enabling and OK for the type.
    UpdateControls();
}

} // namespace manager
