#pragma once
// Building blocks that the exception pages and their dialogs share: the rows of their report lists
// (ReportView.h), the date with its three period buttons, the modal runner that tests replace, and the remark check.

#include "AttendanceRules.h"
#include "ManagerContext.h"
#include "PageWidgets.h"
#include "ReportView.h"
#include "RunModal.h"

#include <QDialog>

class QDateEdit;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace manager {

// Sets the cells of row from column 0 on.
void SetRowCells(QTreeWidgetItem *row, const QStringList &cells);

// A titled box with a date and the buttons "上午", "下午", "晚上".
struct TDatePeriodBox {
    TDatePeriodBox(const QString &title, QWidget *parent);
    QGroupBox *Box;
    QDateEdit *Date;
    QRadioButton *Morning;
    QRadioButton *Afternoon;
    QRadioButton *Evening;
};

// 1 when first is checked, else 2 when second is checked, else 3.
int CheckedOfThree(const QRadioButton *first, const QRadioButton *second);
// Checks first for 1, second for 2 and third for any other value.
void CheckOfThree(int value, QRadioButton *first, QRadioButton *second, QRadioButton *third);

// The dialogs with a start and an end (leave, replacement, special period): both pickers with their
// period buttons, and OK and Cancel. UpdateControls runs when the dialog is shown and after every
// change of a date or a period; by default it applies the start-and-end rule.
class TDateRangeForm : public QDialog {
    Q_OBJECT
public:
    TDateRangeForm(TManagerContext &context, const QString &caption, const QString &startTitle, const QString &endTitle,
                   QWidget *parent);

    QDateEdit *DateTimePicker1;
    QRadioButton *RadioButtonStart1;
    QRadioButton *RadioButtonStart2;
    QRadioButton *RadioButtonStart3;
    QDateEdit *DateTimePicker2;
    QRadioButton *RadioButtonEnd1;
    QRadioButton *RadioButtonEnd2;
    QRadioButton *RadioButtonEnd3;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

    // The two dates and the checked periods.
    TDatedRange Range() const;
    // Sets the dates and checks the period buttons (1, 2, any other value the third).
    void SetRange(const TDatedRange &range);
    // The whole of today: from today's morning to today's evening.
    void SetWholeToday();

    // Defaults or the caller's values, then UpdateControls; runs each time the dialog is shown.
    virtual void FormShow() = 0;
    virtual void UpdateControls();
    // Closes with OK unless the remark does not fit its column (the operator is told why).
    void ButtonOkClick();

protected:
    // The remark that OK stores, its label in the refusal and its size in GBK bytes.
    virtual QString RemarkText() const = 0;
    virtual QString RemarkLabel() const { return QStringLiteral("备注"); }
    virtual int RemarkBytes() const = 0;

    void showEvent(QShowEvent *event) override;
    // Lays out the boxes between the dialog's own rows above and below.
    void LayOut(QWidget *above, QWidget *below);
    // The row "备注：" with its edit, to go below the boxes.
    QWidget *NewRemarkRow(QLineEdit *&edit);

    TManagerContext &Context;
    QGroupBox *StartBox;
    QGroupBox *EndBox;
    QDialogButtonBox *Buttons;
};

// True when text may be stored: at most maxBytes GBK bytes, no control character; otherwise the
// operator is told, naming label.
bool RemarkFits(TManagerContext &context, const QString &label, const QString &text, int maxBytes);

} // namespace manager
