/*
 * Edits seven weekly work-period codes, one per weekday, through three check boxes per day. The
 * caller fills WeekCodes, FormShow turns each code into ticks, and OK turns the ticks back into
 * codes and accepts the dialog.
 */
#include "WorkTimeForm.h"
#include "CodedValues.h"
#include "DialogButtons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace manager {

TWorkTimeForm::TWorkTimeForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置工作时段"));
    auto *grid = new QGridLayout;
    for (int day = 0; day < 7; ++day) {
        GroupBoxes[day] = new QGroupBox(WeekdayName(day + 1), this);
        auto *boxes = new QHBoxLayout(GroupBoxes[day]);
        for (int period = 0; period < 3; ++period) {
            CheckBoxes[day][period] = new QCheckBox(WorkPeriodText(period + 1), GroupBoxes[day]);
            boxes->addWidget(CheckBoxes[day][period]);
        }
        // Two columns of group boxes: day 6 (Sunday) sits alone at row 3, column 0.
        grid->addWidget(GroupBoxes[day], day / 2, day % 2);
    }
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(bevel);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ButtonOk, &QPushButton::clicked, this, &TWorkTimeForm::ButtonOkClick);
}

void TWorkTimeForm::FormShow()
{
    for (int day = 0; day < 7; ++day) {
        const int code = WeekCodes[day];
        // An unknown code ticks all three boxes, so OK then writes back the all-periods code, not
        // the old value.
        const bool known = code >= WorkPeriodCode::None && code < WorkPeriodCode::All;
        for (int period = 0; period < 3; ++period)
            CheckBoxes[day][period]->setChecked(!known || WorkPeriodCode::Contains(code, period + 1));
    }
}

void TWorkTimeForm::ButtonOkClick()
{
    // Every day is overwritten, including days whose code was unknown when shown.
    for (int day = 0; day < 7; ++day)
        WeekCodes[day] = WorkPeriodCode::FromPeriods(CheckBoxes[day][0]->isChecked(), CheckBoxes[day][1]->isChecked(),
                                                     CheckBoxes[day][2]->isChecked());
    accept();
}

} // namespace manager
