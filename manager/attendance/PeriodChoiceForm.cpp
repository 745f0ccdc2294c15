/*
 * Lets the user choose a statistics period, either a year and month or a date range picked by a
 * radio button. UpdateControls enables only the controls of the chosen mode and disables OK while
 * a range ends before it starts. SetChoice and Choice write and read the whole state, and Days
 * turns it into a first day and a number of days. TStatOptionsForm adds a group combo box into the
 * Body layout and keeps GroupIdList parallel to the combo's entries to map the choice to a group
 * number.
 */
#include "PeriodChoiceForm.h"
#include "DialogButtons.h"
#include "PageWidgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace manager {

TPeriodChoiceForm::TPeriodChoiceForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("统计范围"));
    auto *layout = new QVBoxLayout(this);

    GroupBox1 = new QGroupBox(QStringLiteral("日期"), this);
    auto *grid = new QGridLayout(GroupBox1);
    RadioButton1 = new QRadioButton(QStringLiteral("指定月份"), GroupBox1);
    UpDown1 = new QSpinBox(GroupBox1);
    UpDown1->setRange(2013, 3013);
    // Without the separator the year shows as 2014 rather than with a thousands separator.
    UpDown1->setGroupSeparatorShown(false);
    Label1 = new QLabel(QStringLiteral("年"), GroupBox1);
    UpDown2 = new QSpinBox(GroupBox1);
    UpDown2->setRange(1, 12);
    Label2 = new QLabel(QStringLiteral("月"), GroupBox1);
    RadioButton2 = new QRadioButton(QStringLiteral("日期范围"), GroupBox1);
    DateTimePicker1 = NewDatePicker(GroupBox1);
    Label3 = new QLabel(QStringLiteral("到"), GroupBox1);
    DateTimePicker2 = NewDatePicker(GroupBox1);
    grid->addWidget(RadioButton1, 0, 0, 1, 4);
    grid->addWidget(UpDown1, 1, 0);
    grid->addWidget(Label1, 1, 1);
    grid->addWidget(UpDown2, 1, 2);
    grid->addWidget(Label2, 1, 3);
    grid->addWidget(RadioButton2, 2, 0, 1, 4);
    grid->addWidget(DateTimePicker1, 3, 0, 1, 2);
    grid->addWidget(Label3, 3, 2);
    grid->addWidget(DateTimePicker2, 3, 3);
    layout->addWidget(GroupBox1);
    RangeWarning = new QLabel(QStringLiteral("结束日期不能早于开始日期。"), this);
    RangeWarning->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(RangeWarning);

    // Body sits between the dates and the buttons; subclasses put their own options here.
    Body = new QVBoxLayout;
    layout->addLayout(Body);
    layout->addStretch();

    // Only OK is connected here, to accept.
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);

    // clicked does not fire on setChecked, so Reset and SetChoice call UpdateControls themselves.
    connect(RadioButton1, &QRadioButton::clicked, this, &TPeriodChoiceForm::UpdateControls);
    connect(RadioButton2, &QRadioButton::clicked, this, &TPeriodChoiceForm::UpdateControls);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TPeriodChoiceForm::UpdateControls);
    connect(DateTimePicker2, &QDateEdit::dateChanged, this, &TPeriodChoiceForm::UpdateControls);
    // Reset runs last because UpdateControls touches ButtonOk and RangeWarning, which must exist
    // by then.
    Reset();
}

void TPeriodChoiceForm::Reset()
{
    const QDate today = QDate::currentDate();
    // The defaults are the current month, and a range from the first of this month to today.
    RadioButton1->setChecked(true);
    UpDown1->setValue(today.year());
    UpDown2->setValue(today.month());
    DateTimePicker1->setDate(QDate(today.year(), today.month(), 1));
    DateTimePicker2->setDate(today);
    UpdateControls();
}

void TPeriodChoiceForm::UpdateControls()
{
    const bool month = MonthMode();
    for (QWidget *control : {static_cast<QWidget *>(UpDown1), static_cast<QWidget *>(Label1),
                             static_cast<QWidget *>(UpDown2), static_cast<QWidget *>(Label2)})
        control->setEnabled(month);
    for (QWidget *control : {static_cast<QWidget *>(DateTimePicker1), static_cast<QWidget *>(Label3),
                             static_cast<QWidget *>(DateTimePicker2)})
        control->setEnabled(!month);
    // Only a range can be reversed; in month mode OK stays enabled.
    const bool reversed = !month && DateTimePicker2->date() < DateTimePicker1->date();
    RangeWarning->setVisible(reversed);
    ButtonOk->setEnabled(!reversed);
}

void TPeriodChoiceForm::SetChoice(const TPeriodChoice &choice)
{
    (choice.MonthMode ? RadioButton1 : RadioButton2)->setChecked(true);
    // Both modes' fields are set whatever the mode, so a later switch of the radio button shows
    // the stored values.
    UpDown1->setValue(choice.Year);
    UpDown2->setValue(choice.Month);
    DateTimePicker1->setDate(choice.From);
    DateTimePicker2->setDate(choice.To);
    UpdateControls();
}

bool TPeriodChoiceForm::MonthMode() const { return RadioButton1->isChecked(); }

TPeriodChoice TPeriodChoiceForm::Choice() const
{
    // The values follow TPeriodChoice's member order: MonthMode, Year, Month, From, To.
    return {MonthMode(), UpDown1->value(), UpDown2->value(), DateTimePicker1->date(), DateTimePicker2->date()};
}

TPeriodDays TPeriodChoiceForm::Days() const
{
    QDate first;
    QDate bound;
    // The bound lies one past the last day. For month 2014-02, first is 02-01, bound 03-01 and the
    // count 28; for the range 03-01 to 03-15 the bound is 03-16 and the count 15.
    if (MonthMode()) {
        first = QDate(UpDown1->value(), UpDown2->value(), 1);
        bound = first.addMonths(1);
    } else {
        first = DateTimePicker1->date();
        bound = DateTimePicker2->date().addDays(1);
    }
    return {first, int(std::abs(first.daysTo(bound)))};
}

TStatOptionsForm::TStatOptionsForm(QWidget *parent) : TPeriodChoiceForm(parent)
{
    GroupBox2 = new QGroupBox(QStringLiteral("分组"), this);
    auto *groupLayout = new QVBoxLayout(GroupBox2);
    ComboBox1 = new QComboBox(GroupBox2);
    ComboBox1->setEditable(false);
    groupLayout->addWidget(ComboBox1);
    Body->addWidget(GroupBox2);
    // The dialog keeps a fixed size, with the group box added below the dates.
    setFixedSize(379, 288);
}

void TStatOptionsForm::FillGroups(const QList<std::pair<int, QString>> &groups)
{
    // The combo and GroupIdList are rebuilt together, so index i of the combo always maps to
    // GroupIdList[i].
    ComboBox1->clear();
    GroupIdList.clear();
    // Two fixed entries come first, all users as -1 and ungrouped users as 0, so the groups passed
    // in start at index 2.
    ComboBox1->addItem(QStringLiteral("[所有用户]"));
    GroupIdList << QStringLiteral("-1");
    ComboBox1->addItem(QStringLiteral("[未分组用户]"));
    GroupIdList << QStringLiteral("0");
    for (const auto &[num, path] : groups) {
        ComboBox1->addItem(path);
        GroupIdList << QString::number(num);
    }
    ComboBox1->setCurrentIndex(0);
}

int TStatOptionsForm::ChosenGroupID() const
{
    const int index = ComboBox1->currentIndex();
    // With no current entry (index -1), the result is -1, the same as all users.
    return index >= 0 && index < GroupIdList.size() ? GroupIdList[index].toInt() : -1;
}

} // namespace manager
