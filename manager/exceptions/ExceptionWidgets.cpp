/*
 * Holds the shared widgets and helpers of the exception dialogs. TDatePeriodBox builds a titled
 * date picker with three period radio buttons, and TDateRangeForm builds two of them plus OK and
 * Cancel. Every date or period change reruns UpdateControls, which by default enables OK only
 * while the start is not after the end. Showing the dialog runs the subclass's FormShow, and OK
 * closes it only when the subclass's remark passes RemarkFits.
 */
#include "ExceptionWidgets.h"

#include "DialogButtons.h"
#include "ExceptionRows.h"
#include "TextLimits.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

void SetRowCells(QTreeWidgetItem *row, const QStringList &cells)
{
    // Columns past the list's end are left untouched, so hidden columns such as Num keep their
    // text.
    for (int i = 0; i < cells.size(); ++i)
        row->setText(i, cells[i]);
}

// All widgets are owned through Qt parents, so the struct only carries pointers and may be a
// temporary.
TDatePeriodBox::TDatePeriodBox(const QString &title, QWidget *parent)
    : Box(new QGroupBox(title, parent)), Date(NewDatePicker(Box)),
      Morning(new QRadioButton(QStringLiteral("上午"), Box)), Afternoon(new QRadioButton(QStringLiteral("下午"), Box)),
      Evening(new QRadioButton(QStringLiteral("晚上"), Box))
{
    auto *layout = new QHBoxLayout(Box);
    layout->addWidget(Date);
    layout->addWidget(Morning);
    layout->addWidget(Afternoon);
    layout->addWidget(Evening);
}

// Third is never examined, so no checked button also gives 3.
int CheckedOfThree(const QRadioButton *first, const QRadioButton *second)
{
    if (first->isChecked())
        return 1;
    return second->isChecked() ? 2 : 3;
}

// Any value other than 1 or 2, including 0, checks third. Sibling radio buttons are
// auto-exclusive, so the others uncheck.
void CheckOfThree(int value, QRadioButton *first, QRadioButton *second, QRadioButton *third)
{
    (value == 1 ? first : value == 2 ? second : third)->setChecked(true);
}

bool RemarkFits(TManagerContext &context, const QString &label, const QString &text, int maxBytes)
{
    // An empty message means the text fits.
    const QString message = StoredTextMessage(label, text, maxBytes);
    if (message.isEmpty())
        return true;
    context.Inform(message);
    return false;
}

// ---------------------------------------------------------------------------------------------
// TDateRangeForm

TDateRangeForm::TDateRangeForm(TManagerContext &context, const QString &caption, const QString &startTitle,
                               const QString &endTitle, QWidget *parent)
    : QDialog(parent), Context(context)
{
    setWindowTitle(caption);
    // The boxes are temporaries; their widgets live on as children of the dialog, and only the
    // pointers are copied out.
    const TDatePeriodBox start(startTitle, this);
    const TDatePeriodBox end(endTitle, this);
    StartBox = start.Box;
    EndBox = end.Box;
    DateTimePicker1 = start.Date;
    RadioButtonStart1 = start.Morning;
    RadioButtonStart2 = start.Afternoon;
    RadioButtonStart3 = start.Evening;
    DateTimePicker2 = end.Date;
    RadioButtonEnd1 = end.Morning;
    RadioButtonEnd2 = end.Afternoon;
    RadioButtonEnd3 = end.Evening;
    // ButtonOk is connected below, so the buttons are made before the connections.
    Buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);

    // Each date change reruns the range check on OK.
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2})
        connect(picker, &QDateEdit::dateChanged, this, [this] { UpdateControls(); });
    for (QRadioButton *button :
         {RadioButtonStart1, RadioButtonStart2, RadioButtonStart3, RadioButtonEnd1, RadioButtonEnd2, RadioButtonEnd3})
        connect(button, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(ButtonOk, &QPushButton::clicked, this, &TDateRangeForm::ButtonOkClick);
}

TDatedRange TDateRangeForm::Range() const
{
    // Range is rebuilt from the widgets each time; only the first two buttons of each box are
    // read.
    return {DateTimePicker1->date(), CheckedOfThree(RadioButtonStart1, RadioButtonStart2), DateTimePicker2->date(),
            CheckedOfThree(RadioButtonEnd1, RadioButtonEnd2)};
}

void TDateRangeForm::SetRange(const TDatedRange &range)
{
    DateTimePicker1->setDate(range.StartDate);
    DateTimePicker2->setDate(range.EndDate);
    // Checking a button fires toggled, which reruns UpdateControls.
    CheckOfThree(range.StartTime, RadioButtonStart1, RadioButtonStart2, RadioButtonStart3);
    CheckOfThree(range.EndTime, RadioButtonEnd1, RadioButtonEnd2, RadioButtonEnd3);
}

void TDateRangeForm::SetWholeToday()
{
    const QDate today = QDate::currentDate();
    SetRange({today, wpMorning, today, wpEvening});
}

// For example, a start of date 5 period 2 with an end of date 5 period 1 disables OK.
void TDateRangeForm::UpdateControls() { ButtonOk->setEnabled(StartNotAfterEnd(Range())); }

void TDateRangeForm::ButtonOkClick()
{
    // When the remark does not fit, the dialog stays open with its values kept.
    if (RemarkFits(Context, RemarkLabel(), RemarkText(), RemarkBytes()))
        accept();
}

void TDateRangeForm::showEvent(QShowEvent *event)
{
    // Restoring a minimized dialog does not reset the fields the operator has typed.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

QWidget *TDateRangeForm::NewRemarkRow(QLineEdit *&edit)
{
    auto *row = new QWidget(this);
    edit = new QLineEdit(row);
    auto *form = new QFormLayout(row);
    // Zero margins align the remark row with the boxes above it.
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("备注："), edit);
    return row;
}

void TDateRangeForm::LayOut(QWidget *above, QWidget *below)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(above);
    layout->addWidget(StartBox);
    layout->addWidget(EndBox);
    layout->addWidget(below);
    layout->addWidget(Buttons);
    // The dialog size follows its layout and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace manager
