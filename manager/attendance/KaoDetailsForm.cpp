/*
 * Shows one employee's attendance day by day in a dialog. ShowDays evaluates each day of the book
 * for its first employee and adds one row with the date, the weekday and the sign-in and sign-out
 * cells of each period. The export button fills a workbook from the list and exports it under the
 * window title, which names the employee. On each showing that the program asks for, FitColumns
 * puts the columns back to their designed widths and then widens the window or narrows the period
 * columns so that all of them fit.
 */
#include "KaoDetailsForm.h"
#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "AttendanceWorkbooks.h"
#include "CodedValues.h"
#include "Workbook.h"
#include "WorkbookExport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace manager {

namespace {
// The columns as designed: date, weekday, then sign-in and sign-out of each period.
constexpr std::array<int, 8> ColumnWidths = {100, 70, 180, 150, 180, 150, 180, 150};
// Columns from this one on belong to the periods; only these are narrowed when the window cannot
// grow enough.
constexpr int FirstPeriodColumn = 2;
} // namespace

TKaoDetailsForm::TKaoDetailsForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("考勤详情"));
    ListView1 = NewReportList({{QStringLiteral("日期"), ColumnWidths[0]},
                               {QStringLiteral("星期"), ColumnWidths[1]},
                               {QStringLiteral("上午签到"), ColumnWidths[2]},
                               {QStringLiteral("上午签退"), ColumnWidths[3]},
                               {QStringLiteral("下午签到"), ColumnWidths[4]},
                               {QStringLiteral("下午签退"), ColumnWidths[5]},
                               {QStringLiteral("晚上签到"), ColumnWidths[6]},
                               {QStringLiteral("晚上签退"), ColumnWidths[7]}},
                              QAbstractItemView::SingleSelection, this);
    Button1 = new QPushButton(QStringLiteral("导出"), this);
    Button2 = new QPushButton(QStringLiteral("关闭"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    // This is only the starting size; FitColumns changes it each time the dialog is shown.
    resize(995, 559);

    connect(Button1, &QPushButton::clicked, this, &TKaoDetailsForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TKaoDetailsForm::Button2Click);
}

void TKaoDetailsForm::ShowDays(const QString &userName, const TAttendanceBook &book)
{
    setWindowTitle(QStringLiteral("考勤详情 - ") + userName);
    ListView1->clear();
    // An empty book leaves the list cleared, with only the caption updated.
    if (book.Employees().empty())
        return;
    // Only the first employee of the book is shown.
    const TBookEmployee &employee = book.Employees().front();
    QList<QStringList> rows;
    // To is included: a book from the 1st to the 15th gives 15 rows.
    for (QDate day = book.From(); day <= book.To(); day = day.addDays(1)) {
        const TDayAttendance attendance = book.Evaluate(employee, day);
        QStringList texts = {day.toString(QStringLiteral("yyyy-MM-dd")), WeekdayName(attendance.Weekday)};
        // Each period adds two cells, so three periods fill columns 2 to 7.
        for (const TPeriodAttendance &period : attendance.Periods) {
            const TPeriodCells cells = PeriodCellTexts(period);
            texts << cells.SignIn << cells.SignOut;
        }
        rows << texts;
    }
    AttendanceList::AddRows(ListView1, rows);
}

void TKaoDetailsForm::Button1Click()
{
    TWorkbookWriter book;
    FillDetailsWorkbook(book, *ListView1);
    // The window title, with the employee's name, names the exported workbook.
    ExportWorkbook(Context, windowTitle(), book);
}

void TKaoDetailsForm::Button2Click() { accept(); }

void TKaoDetailsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shows that come from the window system itself, such as restoring a minimised window, keep
    // the current widths; only shows the program asks for fit the columns again.
    if (!event->spontaneous())
        FitColumns();
}

void TKaoDetailsForm::FitColumns()
{
    QHeaderView *header = ListView1->header();
    // Every fitting starts from the designed widths, so earlier narrowing does not add up.
    for (int column = 0; column < int(ColumnWidths.size()); ++column)
        header->resizeSection(column, ColumnWidths[std::size_t(column)]);
    // The layout is applied now, so the viewport width below matches the current window size.
    layout()->activate();
    const int around = width() - ListView1->viewport()->width(); // frames, margins, the scroll bar
    const int screenWidth = screen() ? screen()->availableGeometry().width() : width();
    const int frame = frameGeometry().width() - width();
    // The window grows to the header's length plus what surrounds the viewport. It never shrinks
    // below its current width and never grows wider than the screen's available width minus the
    // window frame.
    resize(std::min(std::max(width(), header->length() + around), screenWidth - frame), height());
    layout()->activate();
    // This is what still does not fit after the window has grown as far as the screen allows.
    const int missing = header->length() - ListView1->viewport()->width();
    if (missing <= 0)
        return;
    // The period columns together are 990 wide.
    int periods = 0;
    for (std::size_t column = FirstPeriodColumn; column < ColumnWidths.size(); ++column)
        periods += ColumnWidths[column];
    for (int column = FirstPeriodColumn; column < int(ColumnWidths.size()); ++column) {
        const int designed = ColumnWidths[std::size_t(column)];
        // Each period column gives up its share of `missing`, rounded up. For a missing 100, a 180
        // column loses ceil(18000/990) = 19 and a 150 column loses 16. Together that is 105, and
        // rounding up makes sure the whole missing width is covered.
        header->resizeSection(column, designed - (missing * designed + periods - 1) / periods);
    }
}

} // namespace manager
