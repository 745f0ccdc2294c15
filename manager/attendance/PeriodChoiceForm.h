#pragma once
// "统计范围": the choice of a calendar month or of a range of dates, shared by the statistics options
// and the day details. Reset() puts it on the current month. A range that ends before it starts is
// refused: OK rests and the dialog says why.

#include <QDate>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <utility>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace manager {

// The days of a run: Count days from First on.
struct TPeriodDays {
    QDate First;
    int Count = 0;
    QDate Last() const { return First.addDays(Count - 1); }
};

// The period as the dialog's controls stand.
struct TPeriodChoice {
    bool MonthMode = true;
    int Year = 0;
    int Month = 0;
    QDate From;
    QDate To;
};

class TPeriodChoiceForm : public QDialog {
    Q_OBJECT
public:
    explicit TPeriodChoiceForm(QWidget *parent = nullptr);

    // Month mode on the current month, the range from the 1st of the current month to today.
    void Reset();
    // Month mode enables the year and month, range mode the two dates; a reversed range disables OK
    // and shows RangeWarning.
    void UpdateControls();
    // Puts the controls on a period, as Choice() gave it.
    void SetChoice(const TPeriodChoice &choice);
    bool MonthMode() const;
    TPeriodDays Days() const;
    TPeriodChoice Choice() const;

    QGroupBox *GroupBox1;
    QRadioButton *RadioButton1; // "指定月份"
    QSpinBox *UpDown1;          // year, with its edit
    QLabel *Label1;
    QSpinBox *UpDown2; // month, with its edit
    QLabel *Label2;
    QRadioButton *RadioButton2; // "日期范围"
    QDateEdit *DateTimePicker1;
    QLabel *Label3;
    QDateEdit *DateTimePicker2;
    QLabel *RangeWarning;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

protected:
    // Where a derived dialog adds its own controls, between the dates and the buttons.
    QVBoxLayout *Body;
};

// The statistics options: the period and a group ("[所有用户]" -1, "[未分组用户]" 0, or a group).
class TStatOptionsForm : public TPeriodChoiceForm {
    Q_OBJECT
public:
    explicit TStatOptionsForm(QWidget *parent = nullptr);

    // The two fixed entries, then the groups as given (Num, path) in their order.
    void FillGroups(const QList<std::pair<int, QString>> &groups);
    // The id of the chosen group; -1 (all employees) when nothing is chosen.
    int ChosenGroupID() const;

    QGroupBox *GroupBox2;
    QComboBox *ComboBox1;
    QStringList GroupIdList; // parallel to ComboBox1's items: "-1", "0", then group numbers
};

// The period of the day details.
class TStatDetailsForm : public TPeriodChoiceForm {
    Q_OBJECT
public:
    explicit TStatDetailsForm(QWidget *parent = nullptr) : TPeriodChoiceForm(parent) {}
};

} // namespace manager
