#include "KaoDetailsForm.h"
#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "AttendanceWorkbooks.h"
#include "CodedValues.h"
#include "Workbook.h"
#include "WorkbookExport.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

TKaoDetailsForm::TKaoDetailsForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("考勤详情"));
    ListView1 = NewReportList({{QStringLiteral("日期"), 100},
                               {QStringLiteral("星期"), 70},
                               {QStringLiteral("上午签到"), 180},
                               {QStringLiteral("上午签退"), 150},
                               {QStringLiteral("下午签到"), 180},
                               {QStringLiteral("下午签退"), 150},
                               {QStringLiteral("晚上签到"), 180},
                               {QStringLiteral("晚上签退"), 150}},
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
    resize(995, 559);

    connect(Button1, &QPushButton::clicked, this, &TKaoDetailsForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TKaoDetailsForm::Button2Click);
}

void TKaoDetailsForm::ShowDays(const QString &userName, const TAttendanceBook &book)
{
    setWindowTitle(QStringLiteral("考勤详情 - ") + userName);
    ListView1->clear();
    if (book.Employees().empty())
        return;
    const TBookEmployee &employee = book.Employees().front();
    QList<QStringList> rows;
    for (QDate day = book.From(); day <= book.To(); day = day.addDays(1)) {
        const TDayAttendance attendance = book.Evaluate(employee, day);
        QStringList texts = {day.toString(QStringLiteral("yyyy-MM-dd")), WeekdayName(attendance.Weekday)};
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
    ExportWorkbook(Context, windowTitle(), book);
}

void TKaoDetailsForm::Button2Click() { accept(); }

} // namespace manager
