/*
 * Builds two log pages that read straight from the database. The sign-in page lists sign-ins for
 * today, this week, this month, a picked date, or the employees whose names hold a typed text. The
 * system page lists events for a week or a month and can empty the whole log. Each choice becomes
 * a half-open day range that is turned into midnight bounds before the read. A radio button, the
 * refresh button, or Enter in the name box calls the page's refresh method, which checks
 * ReadyToFillList, reads, clears the list and fills it in one batch.
 */
#include "LogPages.h"
#include "ManagerPages.h"
#include "PageWidgets.h"
#include "SignInLog.h"
#include "StaffData.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace manager {

namespace {

// The start of a day: a day range [From, To) becomes [From 00:00, To 00:00), so the To day itself
// is never listed.
QDateTime Midnight(QDate day) { return QDateTime(day, QTime(0, 0)); }

// The week (Monday to Sunday) and the calendar month that hold day.
TDayRange WeekOf(QDate day) { return {MondayOf(day), MondayOf(day).addDays(7)}; }

// Ends on the first of the next month, so months of 28, 30 or 31 days need no day count, and
// addMonths carries December over into January.
TDayRange MonthOf(QDate day)
{
    const QDate first(day.year(), day.month(), 1);
    return {first, first.addMonths(1)};
}

// A stored record time as "YYYY-MM-DD HH:MM:SS". The stored text is read directly where it has that
// form: a long log is formatted without a date-time conversion per row.
// A radio button refills its page when it becomes the chosen one.
void RefillWhenChosen(QRadioButton *radio, QObject *page, const std::function<void()> &refill)
{
    // toggled fires for both the button being left (false) and the one being chosen (true), so
    // refilling only on true reads the log once per change instead of twice.
    QObject::connect(radio, &QRadioButton::toggled, page, [refill](bool chosen) {
        if (chosen)
            refill();
    });
}

} // namespace

// dayOfWeek counts Monday as 1 and Sunday as 7: a Wednesday (3) goes back 2 days, a Sunday goes
// back 6, and a Monday stays where it is.
QDate MondayOf(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

TDayRange SignLogPeriod(TSignLogChoice choice, QDate today, QDate pickedDate)
{
    switch (choice) {
    case TSignLogChoice::ThisWeek:
        return WeekOf(today);
    case TSignLogChoice::ThisMonth:
        return MonthOf(today);
    case TSignLogChoice::PickedDate:
        // One day only: the picked date's midnight up to the next day's midnight.
        return {pickedDate, pickedDate.addDays(1)};
    case TSignLogChoice::Today:
    case TSignLogChoice::User:
        break;
    }
    // Today and User both end up here; for User the caller reads by employee and never uses this
    // range.
    return {today, today.addDays(1)};
}

TDayRange SystemLogPeriod(TSystemLogChoice choice, QDate today)
{
    switch (choice) {
    case TSystemLogChoice::ThisWeek:
        return WeekOf(today);
    case TSystemLogChoice::LastWeek:
        // Eight days: the seven before today plus today itself, since To is the day after today.
        return {today.addDays(-7), today.addDays(1)};
    case TSystemLogChoice::ThisMonth:
        return MonthOf(today);
    case TSystemLogChoice::LastMonth:
        break;
    }
    // From the same day one month back, up to and including today; addMonths clamps to the last
    // day of a shorter month, so the 31st becomes that month's last day.
    return {today.addMonths(-1), today.addDays(1)};
}

// Labels for password, fingerprint, card, face and offline; any value outside 0 to 4, negatives
// included, gets the label for other.
QString PassTypeLabel(int passType)
{
    switch (passType) {
    case 0:
        return QStringLiteral("密码");
    case 1:
        return QStringLiteral("指纹");
    case 2:
        return QStringLiteral("刷卡");
    case 3:
        return QStringLiteral("人脸");
    case 4:
        return QStringLiteral("离线");
    default:
        return QStringLiteral("其它");
    }
}

// ---------------------------------------------------------------------------------------------
// Sign-in log

TSignLogPage::TSignLogPage(TManagerContext &context, QWidget *parent) : TManagerPage(context, parent)
{
    auto *group = new QGroupBox(QStringLiteral("显示"), this);
    RadioLogDay = new QRadioButton(QStringLiteral("今天"), group);
    RadioLogWeek = new QRadioButton(QStringLiteral("本周"), group);
    RadioLogMonth = new QRadioButton(QStringLiteral("本月"), group);
    RadioLogDate = new QRadioButton(QStringLiteral("指定日期"), group);
    DateTimePickerLog = NewDatePicker(group);
    RadioLogUser = new QRadioButton(QStringLiteral("指定用户"), group);
    EditLogUser = new QLineEdit(group);
    BtnLogRefresh = new QPushButton(QStringLiteral("刷新日志"), this);
    auto *choices = new QHBoxLayout(group);
    for (QWidget *widget : std::initializer_list<QWidget *>{RadioLogDay, RadioLogWeek, RadioLogMonth, RadioLogDate,
                                                            DateTimePickerLog, RadioLogUser, EditLogUser})
        choices->addWidget(widget);
    choices->addStretch();
    // Column widths are in pixels; each row's hidden ids go on column 0 under the roles from the
    // header.
    ListViewLog = NewReportList({{QStringLiteral("签到/签退时间"), 150},
                                 {QStringLiteral("姓名"), 100},
                                 {QStringLiteral("考勤机"), 120},
                                 {QStringLiteral("验证方式"), 100}},
                                QAbstractItemView::SingleSelection, this);
    auto *top = new QHBoxLayout;
    top->addWidget(group, 1);
    top->addWidget(BtnLogRefresh);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListViewLog);

    // Checked before its toggled signal is connected below, so building the page reads nothing;
    // the first fill comes through LoginFill.
    RadioLogDay->setChecked(true);
    DateTimePickerLog->setDate(Today());
    // The user button is left out, so choosing it alone reads nothing; the read comes from Enter
    // in the name box or from the refresh button.
    for (QRadioButton *radio : {RadioLogDay, RadioLogWeek, RadioLogMonth, RadioLogDate})
        RefillWhenChosen(radio, this, [this] { RefreshSignLog(); });
    connect(BtnLogRefresh, &QPushButton::clicked, this, &TSignLogPage::RefreshSignLog);
    // Enter in the name box searches for it.
    connect(EditLogUser, &QLineEdit::returnPressed, this, [this] {
        // Checking this button unchecks the chosen one, whose toggled(false) does not refill, so
        // the call below is the only read.
        RadioLogUser->setChecked(true);
        RefreshSignLog();
    });
}

// The count is the number of rows, which is zero after a failed read because the list is cleared
// first.
QStringList TSignLogPage::StatusPanels() const { return PageStatusPanels(PageLog, ListViewLog->topLevelItemCount()); }

TSignLogChoice TSignLogPage::Choice() const
{
    if (RadioLogDay->isChecked())
        return TSignLogChoice::Today;
    if (RadioLogWeek->isChecked())
        return TSignLogChoice::ThisWeek;
    if (RadioLogMonth->isChecked())
        return TSignLogChoice::ThisMonth;
    if (RadioLogDate->isChecked())
        return TSignLogChoice::PickedDate;
    // Also the result when none of the buttons is checked.
    return TSignLogChoice::User;
}

TResult<QList<TSignLogLine>> TSignLogPage::ReadChosenLines()
{
    const TSignLogChoice choice = Choice();
    if (choice == TSignLogChoice::User) {
        // Trimmed so that spaces around a typed name do not keep it from matching; a failed lookup
        // passes on its reason, and no log is read.
        const TResult<QList<int>> userIds =
            TStaffStore(Context.Database).NumsOfNamesHolding(EditLogUser->text().trimmed());
        if (!userIds)
            return Failure(userIds.Reason());
        return ReadSignLogOfUsers(Context.Database, *userIds);
    }
    // For example, ThisWeek on a Wednesday reads from Monday 00:00 up to the next Monday 00:00.
    const TDayRange period = SignLogPeriod(choice, Today(), DateTimePickerLog->date());
    return ReadSignLogOfPeriod(Context.Database, Midnight(period.From), Midnight(period.To));
}

void TSignLogPage::RefreshSignLog()
{
    // When ReadyToFillList refuses, the list is neither read nor cleared.
    if (!ReadyToFillList(Context, ListViewLog))
        return;
    const TResult<QList<TSignLogLine>> lines = ReadChosenLines();
    // Cleared whether or not the read worked, so an error never leaves an earlier choice's rows
    // looking current.
    ListViewLog->clear();
    if (!lines) {
        Context.ShowError(ReadFailedText(lines.Reason()));
        Context.UpdateStatusBar();
        return;
    }
    QList<QTreeWidgetItem *> rows;
    // The icon is made once and all rows are added in one call, rather than per row, which matters
    // for long logs.
    const QIcon picture = LogRowPicture();
    for (const TSignLogLine &line : *lines) {
        auto *row = new QTreeWidgetItem;
        row->setText(0, line.RecordTime);
        row->setText(1, line.UserName);
        row->setText(2, line.MachName);
        row->setText(3, PassTypeLabel(line.PassType));
        // The hidden ids stay on column 0 and are read back through the roles declared in the
        // header.
        row->setData(0, UserIDRole, line.UserID);
        row->setData(0, MachineIDRole, line.MachineID);
        row->setData(0, LogNumRole, line.Num);
        SetRowPicture(row, 0, picture);
        rows << row;
    }
    ListViewLog->addTopLevelItems(rows);
    // The status bar picks up the new row count.
    Context.UpdateStatusBar();
}

// ---------------------------------------------------------------------------------------------
// System log

TSystemLogPage::TSystemLogPage(TManagerContext &context, QWidget *parent) : TManagerPage(context, parent)
{
    auto *group = new QGroupBox(QStringLiteral("显示"), this);
    RadioSysThisWeek = new QRadioButton(QStringLiteral("本周"), group);
    RadioSysLastWeek = new QRadioButton(QStringLiteral("最近一周"), group);
    RadioSysThisMonth = new QRadioButton(QStringLiteral("本月"), group);
    RadioSysLastMonth = new QRadioButton(QStringLiteral("最近一月"), group);
    auto *choices = new QHBoxLayout(group);
    for (QRadioButton *radio : {RadioSysThisWeek, RadioSysLastWeek, RadioSysThisMonth, RadioSysLastMonth})
        choices->addWidget(radio);
    choices->addStretch();
    BtnSystemRefresh = new QPushButton(QStringLiteral("刷新日志"), this);
    BtnSystemClear = new QPushButton(QStringLiteral("清空日志"), this);
    ListViewSystem = NewReportList({{QStringLiteral("时间"), 180}, {QStringLiteral("事件"), 300}},
                                   QAbstractItemView::SingleSelection, this);
    auto *top = new QHBoxLayout;
    top->addWidget(group, 1);
    top->addWidget(BtnSystemRefresh);
    top->addWidget(BtnSystemClear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListViewSystem);

    // Checked before the connections are made, as on the sign-in page, so building the page reads
    // nothing.
    RadioSysThisWeek->setChecked(true);
    for (QRadioButton *radio : {RadioSysThisWeek, RadioSysLastWeek, RadioSysThisMonth, RadioSysLastMonth})
        RefillWhenChosen(radio, this, [this] { RefreshSystemLog(); });
    connect(BtnSystemRefresh, &QPushButton::clicked, this, &TSystemLogPage::RefreshSystemLog);
    connect(BtnSystemClear, &QPushButton::clicked, this, &TSystemLogPage::BtnSystemClearClick);
}

QStringList TSystemLogPage::StatusPanels() const
{
    return PageStatusPanels(PageSystem, ListViewSystem->topLevelItemCount());
}

TSystemLogChoice TSystemLogPage::Choice() const
{
    if (RadioSysThisWeek->isChecked())
        return TSystemLogChoice::ThisWeek;
    if (RadioSysLastWeek->isChecked())
        return TSystemLogChoice::LastWeek;
    if (RadioSysThisMonth->isChecked())
        return TSystemLogChoice::ThisMonth;
    // Also the result when none of the buttons is checked.
    return TSystemLogChoice::LastMonth;
}

void TSystemLogPage::RefreshSystemLog()
{
    if (!ReadyToFillList(Context, ListViewSystem))
        return;
    const TSystemLogChoice choice = Choice();
    // For example, LastWeek on any day gives the seven days before it plus that day.
    const TDayRange period = SystemLogPeriod(choice, Today());
    // The last argument is true only for LastMonth.
    const TResult<QList<TSystemLogLine>> lines = ReadSystemLog(
        Context.Database, Midnight(period.From), Midnight(period.To), choice == TSystemLogChoice::LastMonth);
    // Cleared even when the read failed, so the list never shows stale rows beside an error.
    ListViewSystem->clear();
    if (!lines) {
        Context.ShowError(ReadFailedText(lines.Reason()));
        Context.UpdateStatusBar();
        return;
    }
    QList<QTreeWidgetItem *> rows;
    const QIcon picture = LogRowPicture();
    for (const TSystemLogLine &line : *lines) {
        auto *row = new QTreeWidgetItem;
        row->setText(0, line.RecordTime);
        row->setText(1, line.Content);
        SetRowPicture(row, 0, picture);
        rows << row;
    }
    ListViewSystem->addTopLevelItems(rows);
    Context.UpdateStatusBar();
}

// Counts first so that the question can give the number of entries; a failed count stops before
// anything is deleted.
void TSystemLogPage::BtnSystemClearClick()
{
    // The whole log goes, not only the period the list shows: a slip of the mouse must not cost it.
    const TResult<int> entries = CountSystemLog(Context.Database);
    if (!entries) {
        Context.ShowError(ReadFailedText(entries.Reason()));
        return;
    }
    // With zero entries nothing is asked and the emptying still runs; otherwise only a yes answer
    // reaches the deletion.
    if (*entries > 0 &&
        !Context.Ask(
            QStringLiteral("清空日志将删除系统日志的全部%1条记录（不只是列表中显示的），且无法恢复。确定要清空吗？")
                .arg(*entries),
            QStringLiteral("警告"), true))
        return;
    // A failure given up on was said with its reason; the list shows what is stored either way.
    static_cast<void>(Context.WriteRetrying([this] { return EmptySystemLog(Context.Database); }));
    // Refills for the period still chosen, so the list reflects whatever the store now holds.
    RefreshSystemLog();
}

} // namespace manager
