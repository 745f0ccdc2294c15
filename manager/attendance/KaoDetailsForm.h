#pragma once
// "考勤详情": one line per day of one employee with the sign-in and sign-out cells of the day's three
// periods, and their export to a workbook.

#include <QDialog>

class QPushButton;
class QTreeWidget;
class TAttendanceBook;

namespace manager {

class TManagerContext;

class TKaoDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit TKaoDetailsForm(TManagerContext &context, QWidget *parent = nullptr);

    // Caption "考勤详情 - " + userName; one row per day of book for its only employee (no rows when
    // the book holds none).
    void ShowDays(const QString &userName, const TAttendanceBook &book);

    void Button1Click(); // export
    void Button2Click(); // close

    QTreeWidget *ListView1;
    QPushButton *Button1;
    QPushButton *Button2;

protected:
    // Each showing fits the columns into the window (FitColumns).
    void showEvent(QShowEvent *event) override;

private:
    // The columns at their designed widths need a wider window than the old design's, which cut off
    // the last one: the window widens to them as far as the screen allows, and what is still missing
    // is taken from the periods' columns alike.
    void FitColumns();
    TManagerContext &Context;
};

} // namespace manager
