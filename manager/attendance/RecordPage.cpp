/*
 * Builds the daily record page: a view over TReportRows, a "今天" or chosen-date switch, and the
 * refresh button. A refresh reads one day for all staff into a TAttendanceBook and evaluates each
 * employee's periods through book.Each. It then replaces the rows in one SetRows call. Building
 * and the disabled button keep a second refresh out while the progress window lets events run.
 */
#include "RecordPage.h"
#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "ManagerPages.h"
#include "PageWidgets.h"
#include "ProcessForm.h"
#include "ReportRows.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace manager {

namespace {

// Sub-items 0..5 the cells, 6.. Num, GroupID, WorkTime1..7.
constexpr int HiddenRecordSubItems = 9;

} // namespace

// When no shared progress window is given, the page owns one as its child. RecordRows is made in
// the initializer list, so it exists when the body hands it to NewReportView.
TRecordPage::TRecordPage(TManagerContext &context, TProcessForm *processForm, QWidget *parent)
    : TManagerPage(context, parent), ProcessForm(processForm ? processForm : new TProcessForm(this)),
      RecordRows(new TReportRows(AttendanceList::RowPicture(this), this))
{
    ListViewRecord = NewReportView(RecordRows,
                                   {{QStringLiteral("姓名"), 100},
                                    {QStringLiteral("上午签到"), 170},
                                    {QStringLiteral("上午签退"), 170},
                                    {QStringLiteral("下午签到"), 170},
                                    {QStringLiteral("下午签退"), 170},
                                    {QStringLiteral("晚上签到"), 170},
                                    {QStringLiteral("晚上签退"), 170}},
                                   QAbstractItemView::SingleSelection, this, HiddenRecordSubItems);

    auto *show = new QGroupBox(QStringLiteral("显示"), this);
    RadioRecordDay = new QRadioButton(QStringLiteral("今天"), show);
    RadioRecordDate = new QRadioButton(QStringLiteral("指定日期"), show);
    DateTimePickerRecord = NewDatePicker(show);
    auto *showLayout = new QVBoxLayout(show);
    showLayout->addWidget(RadioRecordDay);
    showLayout->addWidget(RadioRecordDate);
    showLayout->addWidget(DateTimePickerRecord);
    BtnRecordRefresh = new QPushButton(QStringLiteral("刷新记录"), this);

    LayOutListPage(this, ListViewRecord, {show, BtnRecordRefresh});

    connect(BtnRecordRefresh, &QPushButton::clicked, this, &TRecordPage::BtnRecordRefreshClick);
    // Starts on "今天" and today's date, so a refresh before any choice reads the current day.
    ResetChoice();
}

QStringList TRecordPage::StatusPanels() const { return PageStatusPanels(PageRecord, RecordRows->rowCount()); }

void TRecordPage::ResetChoice()
{
    RadioRecordDay->setChecked(true);
    DateTimePickerRecord->setDate(QDate::currentDate());
}

void TRecordPage::RefreshDailyRecords()
{
    // Events run between the rows: a second press must not clear the list under a running build.
    if (!Context.LoggedIn || Building)
        return;
    // The list is emptied before the read, so a failed read leaves an empty list instead of
    // another day's rows.
    RecordRows->SetRows({});
    // "今天" takes the date at the moment of the refresh, whatever the picker shows.
    const QDate day = RadioRecordDay->isChecked() ? QDate::currentDate() : DateTimePickerRecord->date();

    TAttendanceBook book;
    // First and last day are both the chosen day. On failure the reason is shown and the status
    // bar counts the now empty list.
    if (const TResult<void> read = book.Read(Context.Database, day, day, TStaffChoice::All(), Context.WorkTimeTable);
        !read) {
        Context.ShowError(read.Reason());
        Context.UpdateStatusBar();
        return;
    }
    const std::vector<const TBookEmployee *> employees = book.EmployeesByName();

    // The rows go into the list complete, once all are evaluated, in one reset of the view. Each
    // employee's day and its texts are made on the book's threads.
    Building = true;
    BtnRecordRefresh->setEnabled(false);
    ProcessForm->Begin(int(employees.size()));
    // For each evaluated period, the sign-in text is followed by its sign-out text, so the day's
    // periods fill the cells in the order of the column captions.
    const std::vector<QStringList> texts = book.Each<QStringList>(employees, [&](const TBookEmployee &employee) {
        QStringList cells;
        for (const TPeriodAttendance &period : book.Evaluate(employee, day).Periods) {
            const TPeriodCells periodTexts = PeriodCellTexts(period);
            cells << periodTexts.SignIn << periodTexts.SignOut;
        }
        return AttendanceList::EmployeeRowTexts(employee.Employee, cells);
    });
    // No steps are given per row, so the bar jumps straight to its maximum, a position Step always
    // shows.
    ProcessForm->Step(int(employees.size()));
    QList<QStringList> rows(texts.begin(), texts.end());
    {
        const TColumnFitHold fitOnceFilled(ListViewRecord);
        RecordRows->SetRows(std::move(rows));
    }
    ProcessForm->End();
    BtnRecordRefresh->setEnabled(true);
    Building = false;
    Context.UpdateStatusBar();
}

} // namespace manager
