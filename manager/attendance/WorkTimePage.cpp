/*
 * Runs the work-time page: weekday rows read from the database, each carrying its Num and all 27
 * TWorkTimeDay values in hidden columns. "修改工作时间" rebuilds the day from those columns and edits it
 * in TTimeModifyForm. It then stores the change with retries, updates the shared WorkTimeTable and
 * the row, and tells the server. PendingCommand, cleared by the reply handler, must be empty
 * before a change starts.
 */
#include "WorkTimePage.h"
#include "AttendanceLists.h"
#include "ManagerPages.h"
#include "PageWidgets.h"
#include "TimeModifyForm.h"
#include "WorkTimeData.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace manager {

namespace {

// Sub-items of a row: 0..2 the period times, 3 the remark, 4 Num, 5..31 the 27 work-time values.
constexpr int RemarkSubItem = 3;
constexpr int NumSubItem = 4;
constexpr int FirstValueSubItem = 5;
constexpr int ValueCount = 27;

// Column 0 holds the weekday caption, so sub-item n sits in column n + 1: Num in column 5 and the
// values in columns 6 to 32.
int Column(int subItem) { return subItem + 1; }

} // namespace

TWorkTimePage::TWorkTimePage(TManagerContext &context, QWidget *parent) : TManagerPage(context, parent)
{
    ListViewTime = NewReportList({{QStringLiteral("星期"), 120},
                                  {QStringLiteral("上午工作时间"), 140},
                                  {QStringLiteral("下午工作时间"), 140},
                                  {QStringLiteral("晚上工作时间"), 140},
                                  {QStringLiteral("备注"), 180}},
                                 QAbstractItemView::SingleSelection, this, 1 + ValueCount);
    BtnTimeModify = new QPushButton(QStringLiteral("修改工作时间"), this);
    TimeModifyForm = new TTimeModifyForm(this);
    // The form's refusals reach the user through the page's context while the dialog stays open.
    TimeModifyForm->Refuse = [this](const QString &message) { Context.Inform(message); };

    LayOutListPage(this, ListViewTime, {BtnTimeModify});

    connect(BtnTimeModify, &QPushButton::clicked, this, &TWorkTimePage::BtnTimeModifyClick);
    // The server's reply only ends the wait for it.
    Context.SetReplyHandler(ManagerProtocol::Word::WorkTimeModify,
                            [this](const QString &) { Context.PendingCommand.clear(); });
}

QStringList TWorkTimePage::StatusPanels() const
{
    return PageStatusPanels(PageTime, ListViewTime->topLevelItemCount());
}

void TWorkTimePage::WriteRowValues(QTreeWidgetItem *row, const TWorkTimeDay &day, const QString &remark)
{
    // PeriodTimeText takes periods 1 to 3, whose texts fill columns 1 to 3.
    for (int period = 1; period <= 3; ++period)
        row->setText(Column(period - 1), PeriodTimeText(day, period));
    row->setText(Column(RemarkSubItem), remark);
    for (int i = 0; i < ValueCount; ++i)
        row->setText(Column(FirstValueSubItem + i), QString::number(day.Values[std::size_t(i)]));
}

void TWorkTimePage::RefreshWorkTimeList()
{
    if (!Context.ReadyToFill())
        return;
    // The list is cleared before the read, so a failed read shows an empty list, and the error
    // follows the status bar update.
    ListViewTime->clear();
    const TResult<QList<TWorkTimeRecord>> records = ReadWorkTimeRecords(Context.Database);
    if (records) {
        for (const TWorkTimeRecord &record : *records) {
            QTreeWidgetItem *row = AttendanceList::AddRow(ListViewTime, {record.Name});
            row->setText(Column(NumSubItem), QString::number(record.Num));
            WriteRowValues(row, record.Day, record.Remark);
        }
    }
    Context.UpdateStatusBar();
    if (!records)
        Context.ShowError(ReadFailedText(records.Reason()));
}

void TWorkTimePage::BtnTimeModifyClick()
{
    QTreeWidgetItem *row = SelectedRow(ListViewTime);
    if (!row) {
        Context.Inform(QStringLiteral("请先选择一条工作时间。"));
        return;
    }
    // A change waits until the server has answered the previous command.
    if (!Context.PendingCommand.isEmpty()) {
        Context.Inform(QStringLiteral("请等待上一条命令完成。"));
        return;
    }
    if (!Context.CheckProtectionPassword())
        return;

    // Num and the values come back from the row's texts; toInt turns a text that is no number into
    // 0.
    const int num = row->text(Column(NumSubItem)).toInt();
    TWorkTimeDay shown;
    for (int i = 0; i < ValueCount; ++i)
        shown.Values[std::size_t(i)] = row->text(Column(FirstValueSubItem + i)).toInt();
    // The weekday caption is the row's column 0.
    TimeModifyForm->SetValues({row->text(0), shown, row->text(Column(RemarkSubItem))});
    if (!ExecDialog(*TimeModifyForm))
        return;

    const TWorkTimeEntry entry = TimeModifyForm->Values();
    const TWorkTimeDay &day = entry.Times;
    // The form gives the remark as typed; it is trimmed here, the same way accept checked it.
    const QString remark = entry.Remark.trimmed();
    // List and table both take the rows in Num order; rows past the seventh have no weekday.
    const int weekday = ListViewTime->indexOfTopLevelItem(row) + 1;
    // A change not stored (a failure given up, or no row with that Num) is said, and the counting
    // goes on with the times as stored.
    const TResult<bool> saved =
        Context.WriteRetrying([&] { return UpdateWorkTime(Context.Database, num, day, remark); });
    // A write that was given up returns with the list and the table unchanged.
    if (!saved)
        return;
    if (!*saved) {
        Context.ShowError(QStringLiteral("工作时间保存失败。"));
        return;
    }
    // WorkTimeTable is indexed by weekday 1 to 7, so the third row writes WorkTimeTable[3]. Later
    // rows change only the database and the list.
    if (weekday >= 1 && weekday <= 7)
        Context.WorkTimeTable[std::size_t(weekday)] = day;
    WriteRowValues(row, day, remark);
    // The request names the Num of the changed row.
    Context.SendRequest(ManagerProtocol::Word::WorkTimeModify, ServerRequest::WorkTimeModify(num), false);
}

} // namespace manager
