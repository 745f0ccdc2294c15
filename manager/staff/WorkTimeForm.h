#pragma once
// "设置工作时段": the weekly work periods of one or more employees, seven work-period codes
// (Monday to Sunday) shown as three check boxes per day. It runs no SQL: the caller sets WeekCodes,
// runs FormShow and the dialog, and reads WeekCodes after OK.

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace manager {

class TWorkTimeForm : public QDialog {
    Q_OBJECT
public:
    explicit TWorkTimeForm(QWidget *parent = nullptr);

    // Ticks each day's boxes by its code; a code outside 0..6 ticks all three.
    void FormShow();
    // Writes the codes of the ticked boxes into WeekCodes and closes with OK.
    void ButtonOkClick();

    std::array<int, 7> WeekCodes{};
    std::array<QGroupBox *, 7> GroupBoxes{};
    // [day][period]: CheckBox1A (Monday morning) to CheckBox7C (Sunday evening).
    std::array<std::array<QCheckBox *, 3>, 7> CheckBoxes{};
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
};

} // namespace manager
