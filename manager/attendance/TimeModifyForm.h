#pragma once
// "修改工作时间": the editor of one weekday's three work periods, their sign-in windows, sign-out
// switches and remark. Every number is a spin box; the times take two digits and OK refuses an hour
// above 23 or a minute above 59.

#include "WorkTimeTable.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace manager {

// One weekday's row as the dialog shows it and gives it back.
struct TWorkTimeEntry {
    QString Weekday;
    TWorkTimeDay Times;
    QString Remark; // as typed: the caller trims it
};

class TTimeModifyForm : public QDialog {
    Q_OBJECT
public:
    explicit TTimeModifyForm(QWidget *parent = nullptr);

    // The weekday, the remark, and the 24 numbers and three switches from the day / back as a day
    // (values in TWorkTimeDay order).
    void SetValues(const TWorkTimeEntry &entry);
    TWorkTimeEntry Values() const;

    // OK keeps the dialog open when the remark does not fit its column, a time is no time of day, a
    // period ends before it starts or two periods overlap; Refuse tells why.
    void accept() override;
    std::function<void(const QString &message)> Refuse = [](const QString &) {};

    // Puts the focus into EditRemark with nothing selected.
    void FormShow();

    QLineEdit *EditWeek;
    QLineEdit *EditRemark;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    // UpDown1..UpDown24 at index 0..23: start hour, start minute, end hour, end minute of periods
    // 1, 2, 3 (UpDown1..12), then the four window lengths of periods 1, 2, 3 (UpDown13..24).
    std::array<QSpinBox *, 24> UpDown{};
    std::array<QCheckBox *, 3> CheckBox{}; // CheckBox1..3: the sign-out switch of each period

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace manager
