/*
 * Implements the statistics page. "统计" fills the options dialog with the groups; after OK,
 * RunStatistics reads the period for the chosen staff, totals each employee and adds all rows at
 * once. It records the period in CountedPeriod. "详情" opens the day details of the selected row's
 * employee, starting from CountedPeriod. "导出" writes the list as a workbook titled by that period.
 * Running and the disabled buttons keep runs from overlapping while events pass.
 */
#include "StatPage.h"
#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "AttendanceWorkbooks.h"
#include "GroupData.h"
#include "KaoDetailsForm.h"
#include "ManagerPages.h"
#include "PageWidgets.h"
#include "ProcessForm.h"
#include "Workbook.h"
#include "WorkbookExport.h"

#include <QPushButton>
#include <QTreeWidget>

namespace manager {

namespace {

// Sub-items 0..7 the counters, 8.. Num, GroupID, WorkTime1..7.
constexpr int FirstEmployeeSubItem = 8;
constexpr int HiddenStatSubItems = 9;

} // namespace

// The order of this list fixes the column order after the name. For example, totals with Scheduled
// 22 and Late 3 give "22" as the first text and "3" as the seventh.
QStringList StatCounterTexts(const TAttendanceTotals &totals)
{
    QStringList texts;
    for (int value : {totals.Scheduled, totals.BusinessTrip, totals.FieldWork, totals.Attended, totals.OnLeave,
                      totals.Absent, totals.Late, totals.EarlyLeave})
        texts << QString::number(value);
    return texts;
}

// Rebuilds the employee from the row's own texts, from sub-item 8 on, not from a new database
// read.
TAttendanceEmployee StatRowEmployee(const QTreeWidgetItem *row)
{
    return AttendanceList::EmployeeOfRow(AttendanceList::RowTexts(row), FirstEmployeeSubItem);
}

TStatPage::TStatPage(TManagerContext &context, TProcessForm *processForm, QWidget *parent)
    : TManagerPage(context, parent), ProcessForm(processForm ? processForm : new TProcessForm(this))
{
    // The nine captions are the name and the eight counters in StatCounterTexts order.
    // HiddenStatSubItems more sub-items per row carry the employee.
    ListViewStat = NewReportList({{QStringLiteral("姓名"), 100},
                                  {QStringLiteral("应该工作时段"), 100},
                                  {QStringLiteral("出差"), 0},
                                  {QStringLiteral("外勤"), 0},
                                  {QStringLiteral("出勤 (含出差、外勤、迟到、早退和因故障取消的考勤)"), 250},
                                  {QStringLiteral("请假"), 0},
                                  {QStringLiteral("缺勤"), 0},
                                  {QStringLiteral("迟到"), 0},
                                  {QStringLiteral("早退"), 0}},
                                 QAbstractItemView::SingleSelection, this, HiddenStatSubItems);
    BtnStatAll = new QPushButton(QStringLiteral("统计"), this);
    BtnStatUser = new QPushButton(QStringLiteral("详情"), this);
    BtnStatOutput = new QPushButton(QStringLiteral("导出"), this);
    // The dialogs are made once and kept; each "统计" refills and resets the same options form.
    StatOptionsForm = new TStatOptionsForm(this);
    StatDetailsForm = new TStatDetailsForm(this);
    KaoDetailsForm = new TKaoDetailsForm(context, this);

    LayOutListPage(this, ListViewStat, {BtnStatAll, BtnStatUser, BtnStatOutput});

    connect(BtnStatAll, &QPushButton::clicked, this, &TStatPage::BtnStatAllClick);
    connect(BtnStatUser, &QPushButton::clicked, this, &TStatPage::BtnStatUserClick);
    connect(BtnStatOutput, &QPushButton::clicked, this, &TStatPage::BtnStatOutputClick);
}

QStringList TStatPage::StatusPanels() const { return PageStatusPanels(PageStat, ListViewStat->topLevelItemCount()); }

void TStatPage::SetButtonsEnabled(bool enabled)
{
    BtnStatAll->setEnabled(enabled);
    BtnStatUser->setEnabled(enabled);
    BtnStatOutput->setEnabled(enabled);
}

void TStatPage::BtnStatAllClick()
{
    if (Running)
        return;
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Context.Database);
    if (!groups) // the two fixed entries are still offered
        Context.ShowError(ReadFailedText(groups.Reason()));
    QList<std::pair<int, QString>> choices;
    // Each group goes in as its Num and name; FillGroups keeps the Num as the id that
    // ChosenGroupID returns.
    for (const TGroupRow &group : groups.ValueOr({}))
        choices.append({group.Num, group.GroupName});
    StatOptionsForm->FillGroups(choices);
    // Reset follows FillGroups, so each "统计" starts on the current month rather than on the last
    // counted period.
    StatOptionsForm->Reset();
    // Cancel leaves the list and CountedPeriod as they were.
    if (!ExecDialog(*StatOptionsForm))
        return;
    RunStatistics();
}

void TStatPage::RunStatistics()
{
    if (Running)
        return;
    const TPeriodDays days = StatOptionsForm->Days();
    const int groupId = StatOptionsForm->ChosenGroupID();
    // The list is cleared and CountedPeriod set before the read, so after a failed read an export
    // still carries the chosen period's title.
    ListViewStat->clear();
    CountedPeriod = StatOptionsForm->Choice();

    // Reading many employees' month takes seconds: the window shows (without steps) meanwhile.
    ProcessForm->Begin(0);
    TAttendanceBook book;
    // Only -1 maps to All. Both 0 ("未分组用户") and group numbers go to TStaffChoice::Group.
    const TStaffChoice choice = groupId == -1 ? TStaffChoice::All() : TStaffChoice::Group(groupId);
    // Last() is First plus Count minus 1. A 30-day month gives the 1st as First and the 30th as
    // Last.
    if (const TResult<void> read = book.Read(Context.Database, days.First, days.Last(), choice, Context.WorkTimeTable);
        !read) {
        ProcessForm->End();
        Context.ShowError(read.Reason());
        Context.UpdateStatusBar();
        return;
    }
    const std::vector<const TBookEmployee *> employees = book.EmployeesByName();
    // The loop below pairs totals[r] with employees[r] by index.
    const std::vector<TAttendanceTotals> totals = book.Totals(employees);

    // Events run between the rows: the buttons rest until the run is done, so that no second run,
    // details or export meets a half-filled list. The rows go into the list complete, at the end: a
    // list that takes row after row spends far longer on its own bookkeeping than the rules take.
    Running = true;
    SetButtonsEnabled(false);
    // The second Begin turns the busy bar (maximum 0) into a bar from 0 to the employee count.
    ProcessForm->Begin(int(employees.size()));
    QList<QStringList> rows;
    rows.reserve(qsizetype(employees.size()));
    for (std::size_t r = 0; r < employees.size(); ++r) {
        // The step comes before each row and uses r + 1, so the last row reaches the maximum,
        // which Step never skips.
        ProcessForm->Step(int(r) + 1);
        rows << AttendanceList::EmployeeRowTexts(employees[r]->Employee, StatCounterTexts(totals[r]));
    }
    {
        const TColumnFitHold fitOnceFilled(ListViewStat);
        AttendanceList::AddRows(ListViewStat, rows);
    }
    ProcessForm->End();
    SetButtonsEnabled(true);
    Running = false;
    Context.UpdateStatusBar();
}

void TStatPage::BtnStatUserClick()
{
    // SelectedRow gives null when nothing is selected, which includes the empty list before any
    // run.
    const QTreeWidgetItem *row = SelectedRow(ListViewStat);
    if (!row) {
        Context.Inform(QStringLiteral("请先选择一个用户。"));
        return;
    }
    // Reset comes first, then SetChoice. Without a counted period the details start on the current
    // month; with one, on the counted month or range.
    StatDetailsForm->Reset();
    if (CountedPeriod)
        StatDetailsForm->SetChoice(*CountedPeriod);
    if (!ExecDialog(*StatDetailsForm))
        return;
    const TAttendanceEmployee employee = StatRowEmployee(row);
    const TPeriodDays days = StatDetailsForm->Days();
    TAttendanceBook book;
    // Only this employee is read, for the details period, which may differ from the counted one.
    if (const TResult<void> read =
            book.Read(Context.Database, days.First, days.Last(), TStaffChoice::Of({employee}), Context.WorkTimeTable);
        !read) {
        Context.ShowError(read.Reason());
        return;
    }
    KaoDetailsForm->ShowDays(employee.UserName, book);
    ExecDialog(*KaoDetailsForm);
}

void TStatPage::BtnStatOutputClick()
{
    TWorkbookWriter book;
    // Before any run CountedPeriod is empty, and the title takes the options form's current
    // choice.
    FillStatWorkbook(book, StatWorkbookTitle(CountedPeriod.value_or(StatOptionsForm->Choice())), *ListViewStat);
    ExportWorkbook(Context, QStringLiteral("考勤统计"), book);
}

} // namespace manager
