/*
 * Builds and checks the weekday work-time editor. The constructor lays out three period groups,
 * each with four time boxes, four window lengths and a sign-out switch, kept in UpDown and
 * CheckBox. SetValues and Values map these controls to and from TWorkTimeDay::Values, whose order
 * differs from UpDown's for the windows and switches. accept checks the remark and the times
 * before closing, and Refuse reports the first problem it finds.
 */
#include "TimeModifyForm.h"
#include "DialogButtons.h"
#include "TextLimits.h"
#include "WorkTimeData.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace manager {

namespace {

// The box starts at 0 and cannot go below it, so the checks in accept need no lower bound.
QSpinBox *NewNumber(int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, maximum);
    box->setValue(0);
    return box;
}

// Index in TWorkTimeDay::Values of a period's switch and of its first window length.
int CheckLeaveIndex(int period) { return 12 + period * 5; }

} // namespace

TTimeModifyForm::TTimeModifyForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("修改工作时间"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QFormLayout;
    EditWeek = new QLineEdit(this);
    EditWeek->setReadOnly(true);
    top->addRow(QStringLiteral("星期："), EditWeek);
    layout->addLayout(top);

    const QStringList captions = {QStringLiteral("上午"), QStringLiteral("下午"), QStringLiteral("晚上")};
    for (int period = 0; period < 3; ++period) {
        auto *group = new QGroupBox(captions[period], this);
        auto *grid = new QGridLayout(group);
        auto *times = new QHBoxLayout;
        times->addWidget(new QLabel(QStringLiteral("工作时间："), group));
        const QStringList units = {QStringLiteral("时"), QStringLiteral("分"), QStringLiteral("时"),
                                   QStringLiteral("分")};
        for (int k = 0; k < 4; ++k) {
            // Two digits fit: a typed 25 stays as typed, and OK names it, instead of the box
            // silently keeping the 2.
            QSpinBox *box = NewNumber(99, group);
            // Period p's k-th time box goes to index p*4+k. For 下午 (p = 1), the start hour lands
            // at 4 and the end minute at 7.
            UpDown[std::size_t(period * 4 + k)] = box;
            times->addWidget(box);
            times->addWidget(new QLabel(units[k], group));
            if (k == 1)
                times->addWidget(new QLabel(QStringLiteral("—"), group));
        }
        times->addStretch();
        grid->addLayout(times, 0, 0, 1, 3);

        const QList<std::pair<QString, QString>> windows = {
            {QStringLiteral("上班前"), QStringLiteral("分钟开始签到")},
            {QStringLiteral("上班后"), QStringLiteral("分钟内签到视为迟到，之后签到视为缺勤")},
            {QStringLiteral("下班前"), QStringLiteral("分钟开始签退")},
            {QStringLiteral("下班后"), QStringLiteral("分钟结束签退")}};
        for (int k = 0; k < 4; ++k) {
            QSpinBox *box = NewNumber(600, group);
            // The window boxes follow all twelve time boxes, so 下午's four windows take indexes 16
            // to 19.
            UpDown[std::size_t(12 + period * 4 + k)] = box;
            grid->addWidget(new QLabel(windows[k].first, group), k + 1, 0);
            grid->addWidget(box, k + 1, 1);
            grid->addWidget(new QLabel(windows[k].second, group), k + 1, 2);
        }
        CheckBox[std::size_t(period)] = new QCheckBox(QStringLiteral("启用签退功能"), group);
        grid->addWidget(CheckBox[std::size_t(period)], 5, 0, 1, 3);
        layout->addWidget(group);
    }

    auto *bottom = new QFormLayout;
    EditRemark = new QLineEdit(this);
    bottom->addRow(QStringLiteral("备注："), EditRemark);
    layout->addLayout(bottom);

    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    // OK runs the overridden accept, which closes only when every check passes.
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    // The dialog takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTimeModifyForm::SetValues(const TWorkTimeEntry &entry)
{
    EditWeek->setText(entry.Weekday);
    EditRemark->setText(entry.Remark);
    const TWorkTimeDay &day = entry.Times;
    for (int period = 0; period < 3; ++period) {
        for (int k = 0; k < 4; ++k) {
            // The times share their index in both arrays; the windows do not. Period p's switch
            // sits at 12 + 5p with its four windows after it. For 晚上 (p = 2) the switch is
            // Values[22], and the windows Values[23..26] show in UpDown[20..23].
            UpDown[std::size_t(period * 4 + k)]->setValue(day.Values[std::size_t(period * 4 + k)]);
            UpDown[std::size_t(12 + period * 4 + k)]->setValue(
                day.Values[std::size_t(CheckLeaveIndex(period) + 1 + k)]);
        }
        // Only a stored 1 checks the switch. Any other number shows it off, and Values writes it
        // back as 0.
        CheckBox[std::size_t(period)]->setChecked(day.Values[std::size_t(CheckLeaveIndex(period))] == 1);
    }
}

TWorkTimeEntry TTimeModifyForm::Values() const
{
    // The TWorkTimeDay starts value-initialized. The loop then writes all 27 values: 12 times,
    // plus a switch and four windows for each of the 3 periods.
    TWorkTimeEntry entry{EditWeek->text(), {}, EditRemark->text()};
    TWorkTimeDay &day = entry.Times;
    for (int period = 0; period < 3; ++period) {
        for (int k = 0; k < 4; ++k) {
            day.Values[std::size_t(period * 4 + k)] = UpDown[std::size_t(period * 4 + k)]->value();
            day.Values[std::size_t(CheckLeaveIndex(period) + 1 + k)] =
                UpDown[std::size_t(12 + period * 4 + k)]->value();
        }
        day.Values[std::size_t(CheckLeaveIndex(period))] = CheckBox[std::size_t(period)]->isChecked() ? 1 : 0;
    }
    return entry;
}

void TTimeModifyForm::accept()
{
    // The remark is checked trimmed, as the caller stores it; an empty message means it fits
    // WorkTimeRemarkBytes.
    const QString refused =
        StoredTextMessage(QStringLiteral("备注"), EditRemark->text().trimmed(), WorkTimeRemarkBytes);
    if (!refused.isEmpty()) {
        Refuse(refused);
        return;
    }
    // The checks run on Values(), so they see exactly what the caller will read after OK.
    const TWorkTimeDay day = Values().Times;
    const QStringList captions = {QStringLiteral("上午"), QStringLiteral("下午"), QStringLiteral("晚上")};
    const auto validTime = [](int hour, int minute) { return hour <= 23 && minute <= 59; };
    // Times become minutes of the day: 8:30 gives 510 and 17:05 gives 1025. The TWorkTimeDay
    // accessors take periods 1 to 3, unlike the 0-based loops above.
    const auto start = [&day](int period) { return day.StartHour(period) * 60 + day.StartMinute(period); };
    const auto end = [&day](int period) { return day.EndHour(period) * 60 + day.EndMinute(period); };
    for (int period = 1; period <= 3; ++period) {
        const QString caption = captions[period - 1];
        if (!validTime(day.StartHour(period), day.StartMinute(period)) ||
            !validTime(day.EndHour(period), day.EndMinute(period))) {
            Refuse(QStringLiteral("%1的工作时间无效：小时应在0到23之间，分钟应在0到59之间。").arg(caption));
            return;
        }
        // A period that ends before it starts would count as absent for everyone.
        if (end(period) < start(period)) {
            Refuse(QStringLiteral("%1的下班时间不能早于上班时间。").arg(caption));
            return;
        }
    }
    // One sign-in would count for two periods at once. A period of no length (0:00-0:00) is unused.
    for (int first = 1; first <= 3; ++first)
        for (int second = first + 1; second <= 3; ++second)
            if (start(first) < end(first) && start(second) < end(second) && start(first) < end(second) &&
                start(second) < end(first)) {
                // Reached when both periods have length and each starts before the other ends.
                // 8:00-12:00 and 11:00-14:00 overlap, since 480 < 840 and 660 < 720. 8:00-12:00
                // and 12:00-14:00 do not, since 720 < 720 fails.
                Refuse(QStringLiteral("%1和%2的工作时间重叠。").arg(captions[first - 1], captions[second - 1]));
                return;
            }
    // Only here, with every check passed, does the dialog close as accepted.
    QDialog::accept();
}

void TTimeModifyForm::FormShow()
{
    EditRemark->setFocus();
    EditRemark->deselect();
    // The cursor goes after the last character, so typing adds to the remark.
    EditRemark->setCursorPosition(EditRemark->text().size());
}

void TTimeModifyForm::showEvent(QShowEvent *event)
{
    // The base handler runs first; the focus is then placed on every showing, not just the first.
    QDialog::showEvent(event);
    FormShow();
}

} // namespace manager
