/*
 * Builds the portal's attendance pages by filling HTML templates with placeholder values: the
 * weekly duty grid, the month calendar of period icons with its totals, month lists of adjustments
 * and special periods, and the view of a month's statistics file. A page takes its session,
 * template and database from TPageContext, reads what it shows, fills one TPlaceholders and
 * applies it to the template. The Fill helpers add to the caller's TPlaceholders and return it;
 * since the Next calls take occurrences in turn, the order of calls for one placeholder decides
 * which occurrence gets which value. Tables and names that recur on every page are built once in
 * function statics and shared.
 */
#include "AttendanceViews.h"
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "ExceptionData.h"
#include "ProgramLog.h"
#include "StaffData.h"
#include "WorkTimeData.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The text an empty cell gets, so the cell still has content.
const QString NoText = QStringLiteral("&nbsp;");

} // namespace

// ---------------------------------------------------------------------------------------------
// Work-time page

TPlaceholders &FillTimeBg(TPlaceholders &fill, const std::array<int, 7> &codes)
{
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // codes holds Monday to Sunday at 0..6, one index below the weekday.
        const int code = codes[std::size_t(weekday - 1)];
        // A code outside 0..6, such as -1 or 7, marks every period of that weekday as duty without
        // asking WorkPeriodCode.
        const bool all = code < 0 || code > 6;
        // Each weekday's placeholder is taken once per period, morning first, so its occurrences
        // in the template must follow that order.
        for (int period = 1; period <= PeriodCount; ++period)
            fill.NextHtml(QStringLiteral("[TimeBg%1]").arg(weekday), all || WorkPeriodCode::Contains(code, period)
                                                                         ? QStringLiteral("Time_Bg")
                                                                         : QStringLiteral("Time_NULL"));
    }
    return fill;
}

TPlaceholders &FillWorkTime(TPlaceholders &fill, const TWeekSchedules &days)
{
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // Slot 0 is never read; a weekday with no schedule row gets no values for its
        // placeholders.
        if (!days[std::size_t(weekday)])
            continue;
        const TWorkTimeDay &day = *days[std::size_t(weekday)];
        for (int period = 1; period <= PeriodCount; ++period) {
            // Four placeholders per period: the time text, a colour that turns blue when
            // CheckLeave holds for the period, and two MinPos pairs, positions 1 and 2 then 3 and
            // 4.
            fill.NextHtml(QStringLiteral("[WorkTime%1]").arg(weekday), PeriodTimeText(day, period))
                .NextHtml(QStringLiteral("[STColor%1]").arg(weekday),
                          day.CheckLeave(period) ? QStringLiteral("#6699FF") : QStringLiteral("#FFFFFF"))
                .NextHtml(QStringLiteral("[ST%1A]").arg(weekday),
                          QStringLiteral("%1,%2").arg(day.MinPos(period, 1)).arg(day.MinPos(period, 2)))
                .NextHtml(QStringLiteral("[ST%1B]").arg(weekday),
                          QStringLiteral("%1,%2").arg(day.MinPos(period, 3)).arg(day.MinPos(period, 4)));
        }
    }
    return fill;
}

TWebAnswer PageTime(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    TRWDatabaseClass &database = page.Database();
    const QString text = page.Template(QStringLiteral("Time.htm"));

    // An employee deleted since the login has no duty left.
    const std::optional<TStaffRecord> staff =
        page.Require(TStaffStore(database).ReadUser(session.StaffNum, StaffWorkTimeColumns()));
    // Without a row every weekday gets code 0, which lies inside 0..6 and so does not mark all
    // periods.
    const std::array<int, 7> codes = staff ? staff->WorkTimes : std::array<int, 7>{};

    // The schedules as they stand now: a change made in the management client shows at once. A row's
    // weekday is its Num.
    TWeekSchedules days;
    // Rows numbered outside 1..7 are dropped; two rows with one Num leave the later one in place.
    for (const TWorkTimeRecord &record : page.Require(ReadWorkTimeRecords(database)))
        if (record.Num >= 1 && record.Num <= 7)
            days[std::size_t(record.Num)] = record.Day;

    TPlaceholders fill;
    // AllText fills every occurrence of [SID], unlike the Next calls.
    fill.AllText(QStringLiteral("[SID]"), session.SID);
    FillTimeBg(fill, codes);
    FillWorkTime(fill, days);
    return TWebAnswer::Page(fill.Apply(text));
}

// ---------------------------------------------------------------------------------------------
// Record calendar and totals

namespace {

// The icons a period shows, by their index.
enum TPeriodIcon { piNoDuty, piDone, piMissed, piOnTimeNoSignOut, piLateNoSignOut, piLate, PeriodIconCount };

TPeriodIcon PeriodIconOf(const TPeriodAttendance &period)
{
    // Exempt, trip and field work count as done; an on-time period without sign-out gets its own
    // icon, and a late one without sign-out another.
    switch (period.Status) {
    case psHoliday:
    case psNoDuty:
        return piNoDuty;
    case psExempt:
    case psBusinessTrip:
    case psFieldWork:
        return piDone;
    case psLeave:
    case psAbsent:
        return piMissed;
    case psOnTime:
        return period.SignOutMissing() ? piOnTimeNoSignOut : piDone;
    case psLate:
        return period.SignOutMissing() ? piLateNoSignOut : piLate;
    }
    // A status that no case names falls through to the missed icon.
    return piMissed;
}

const QString &PeriodIconName(TPeriodIcon icon)
{
    // The names stand in the order of TPeriodIcon, which is why Sign4 comes second: the index is
    // the icon.
    static const std::array<QString, PeriodIconCount> names = {QStringLiteral("SignNULL"), QStringLiteral("Sign4"),
                                                               QStringLiteral("Sign0"),    QStringLiteral("Sign1"),
                                                               QStringLiteral("Sign2"),    QStringLiteral("Sign5")};
    return names[std::size_t(icon)];
}

} // namespace

QString PeriodIcon(const TPeriodAttendance &period) { return PeriodIconName(PeriodIconOf(period)); }

QString DayIconTable(const TDayAttendance &day)
{
    // A day's table is one of few (an icon of six for each period): each is made once and shared by
    // every page that shows it.
    constexpr std::size_t Tables = std::size_t(PeriodIconCount) * PeriodIconCount * PeriodIconCount;
    static_assert(PeriodCount == 3);
    // The lambda runs once, at the first call; the language makes that first initialisation happen
    // on one thread only.
    static const std::vector<QString> tables = [] {
        std::vector<QString> made(Tables);
        for (std::size_t key = 0; key < Tables; ++key) {
            QString &table = made[key];
            table += QStringLiteral("<table width=\"76\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
            // place runs 36, 6, 1, so the first period is the key's highest base-6 digit and the
            // top row; key 47 = 1*36 + 1*6 + 5 gives Sign4, Sign4, Sign5.
            for (std::size_t place = Tables / PeriodIconCount; place > 0; place /= PeriodIconCount) {
                table += QStringLiteral("\r\n<tr>\r\n<td height=\"12\" align=\"right\"><img src=\"Images/");
                table += PeriodIconName(TPeriodIcon(key / place % PeriodIconCount));
                table += QStringLiteral(".gif\" width=\"26\" height=\"10\" /></td>\r\n</tr>");
            }
            table += QStringLiteral("\r\n</table>");
        }
        return made;
    }();
    std::size_t key = 0;
    for (const TPeriodAttendance &period : day.Periods)
        key = key * PeriodIconCount + std::size_t(PeriodIconOf(period));
    return tables[key];
}

namespace {

// "Day0" for a cell outside the month, "Day1".."Day31" for its days: made once, shared by every page.
const QString &DayClass(qsizetype day)
{
    static const std::array<QString, 32> classes = [] {
        std::array<QString, 32> names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = QStringLiteral("Day%1").arg(i);
        return names;
    }();
    // day must lie in 0..31; FillCalendar passes 0 or a day of the month.
    return classes[std::size_t(day)];
}

} // namespace

TPlaceholders &FillCalendar(TPlaceholders &fill, const QString &text, const TMonth &month,
                            const std::vector<TDayAttendance> &days)
{
    const QString dayBg = QStringLiteral("[DayBg]");
    const QString dayKao = QStringLiteral("[DayKao]");
    // The cells before the 1st: if WeekdayOf gives 3 for the 1st, leading is 2, cells 0 and 1 get
    // Day0 and cell 2 becomes Day1.
    const int leading = WeekdayOf(month.FirstDay()) - 1;
    const int dayCount = month.FirstDay().daysInMonth();
    // The grid is as long as the template makes it: the larger count of the two placeholders, so
    // each occurrence of both is filled.
    const qsizetype cells = std::max(text.count(dayBg), text.count(dayKao));
    for (qsizetype cell = 0; cell < cells; ++cell) {
        const qsizetype index = cell - leading;
        // index counts days from the 1st; cells past dayCount, like those before, get Day0.
        const bool isDay = index >= 0 && index < dayCount;
        fill.NextHtml(dayBg, DayClass(isDay ? index + 1 : 0));
        fill.NextHtml(dayKao,
                      isDay && std::size_t(index) < days.size() ? DayIconTable(days[std::size_t(index)]) : NoText);
    }
    return fill;
}

TPlaceholders &FillRecordTotals(TPlaceholders &fill, const TAttendanceTotals &totals)
{
    // The order here is the order of [KWork1] to [KWork8].
    const int counters[] = {totals.Scheduled, totals.Attended, totals.OnLeave, totals.BusinessTrip,
                            totals.FieldWork, totals.Absent,   totals.Late,    totals.EarlyLeave};
    static const std::array<QString, 8> words = {
        QStringLiteral("[KWork1]"), QStringLiteral("[KWork2]"), QStringLiteral("[KWork3]"), QStringLiteral("[KWork4]"),
        QStringLiteral("[KWork5]"), QStringLiteral("[KWork6]"), QStringLiteral("[KWork7]"), QStringLiteral("[KWork8]")};
    for (std::size_t i = 0; i < words.size(); ++i)
        fill.NextHtml(words[i], QString::number(counters[i]));
    return fill;
}

TWebAnswer PageRecord(TPageContext &page)
{
    const TPageContext::TMonthPage month =
        page.MonthPage(QStringLiteral("Record.htm"), false, AttendanceEmployeeColumns());
    const QDate first = month.Month.FirstDay();
    const QDate last = month.Month.LastDay();

    // The whole month in a handful of statements; icons and totals come from the same evaluation. The
    // employee's row is the one the session check read.
    TAttendanceBook book;
    // The employee row the session check read is passed in whole; without it the book reads the
    // employee by staff number.
    page.Require(book.Read(page.Database(), first, last,
                           month.Staff ? TStaffChoice::Of({AttendanceEmployeeOf(*month.Staff)})
                                       : TStaffChoice::Numbers({month.Session.StaffNum}),
                           page.State.WorkTimeTable()));
    std::vector<TDayAttendance> days;
    TAttendanceTotals totals;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        // An employee deleted since the login has no duty left.
        days.push_back(book.Employees().empty() ? TDayAttendance{day, WeekdayOf(day), {}}
                                                : book.Evaluate(book.Employees().front(), day));
        // Each day is added to the totals as soon as it is evaluated, so the icons and the totals
        // cannot disagree.
        AddDayToTotals(totals, days.back());
    }

    // A copy of the month page's fill, so what MonthPage set is kept and the calendar's values
    // follow it.
    TPlaceholders fill = month.Fill;
    FillCalendar(fill, month.Template, month.Month, days);
    FillRecordTotals(fill, totals);
    const QString text = fill.Apply(month.Template);
    page.State.Sessions.Touch(month.Session.SID);
    return TWebAnswer::Page(text);
}

// ---------------------------------------------------------------------------------------------
// Adjustment and special-period lists

TWebAnswer PageAdjust(TPageContext &page)
{
    return page.ListPage(QStringLiteral("Adjust.htm"), QStringLiteral("<!--Adjust-->"), false,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
                             TRWDatabaseClass &database = page.Database();
                             // Each adjustment record between the month's Start and EndBound fills
                             // one copy of the row template.
                             return page.FillRows(
                                 LoadAdjustRecords(database, month.Month.Start(), month.Month.EndBound()), rowTemplate,
                                 [](TPlaceholders &fill, const TAdjustRecord &record) {
                                     const QStringList cells = AdjustCellTexts(record, false);
                                     // The four cells of AdjustCellTexts go out in order: type,
                                     // date, description, remark.
                                     fill.NextText(QStringLiteral("[Type]"), cells[0])
                                         .NextText(QStringLiteral("[Date]"), cells[1])
                                         .NextText(QStringLiteral("[Desc]"), cells[2])
                                         .NextText(QStringLiteral("[Remark]"), cells[3]);
                                 });
                         });
}

TWebAnswer PageSpecial(TPageContext &page)
{
    return page.ListPage(
        QStringLiteral("Special.htm"), QStringLiteral("<!--Special-->"), false,
        [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
            TRWDatabaseClass &database = page.Database();
            return page.FillRows(
                LoadSpecialList(database, month.Month.Start(), month.Month.EndBound()), rowTemplate,
                [](TPlaceholders &fill, const TSpecialListRecord &special) {
                    const TSpecialRecord &record = special.Record;
                    fill.NextText(QStringLiteral("[Date1]"),
                                  DatePeriodText(record.Range.StartDate, record.Range.StartTime))
                        .NextText(QStringLiteral("[Date2]"), DatePeriodText(record.Range.EndDate, record.Range.EndTime))
                        .NextText(QStringLiteral("[Object]"), SpecialObjectText(record.Object));
                    // The object name depends on the kind: blank for all users, a count for listed
                    // users (3 lines give 3个用户), otherwise the group's name, blank when the group
                    // is gone.
                    if (record.Object == soAllUsers)
                        fill.NextHtml(QStringLiteral("[ObjectName]"), NoText);
                    else if (record.Object == soListedUsers)
                        fill.NextText(QStringLiteral("[ObjectName]"),
                                      QStringLiteral("%1个用户").arg(record.UserLines.size()));
                    else if (!special.GroupName)
                        fill.NextHtml(QStringLiteral("[ObjectName]"), NoText); // the group no longer exists
                    else
                        fill.NextText(QStringLiteral("[ObjectName]"), *special.GroupName);
                    fill.NextText(QStringLiteral("[Remark]"), record.Remark);
                });
        });
}

// ---------------------------------------------------------------------------------------------
// Statistics pages

bool StatLineVisible(const TMonthStatLine &line, int business, int groupId)
{
    if (business == 1)
        return true;
    // For business 3 in group 5, a group-5 line of level 4 is shown and one of level 2 is not.
    return business > 1 && line.GroupID == groupId && line.Business >= business;
}

TWebAnswer PageStatContinue(TPageContext &page)
{
    // Only an approver reaches the prompt; its text is fixed and only [SID] varies.
    const TUserSession session = page.CheckApprover();
    return TWebAnswer::Page(
        TPlaceholders()
            .AllText(QStringLiteral("[SID]"), session.SID)
            .NextText(QStringLiteral("[Content]"),
                      QStringLiteral("统计操作可能需要几分钟，点继续后请耐心等待！您确定要继续统计吗？"))
            .Apply(page.Template(QStringLiteral("StatContinue.htm"))));
}

TWebAnswer PageStat(TPageContext &page)
{
    const TPageContext::TMonthPage month = page.MonthPage(QStringLiteral("Stat.htm"), true);
    const TUserSession &session = month.Session;
    // The statistics template is split at <!--Loop--> into Head, the Row repeated once per shown
    // line, and Tail.
    const TListTemplate list = TListTemplate::Cut(month.Text(), QStringLiteral("<!--Loop-->"));

    // A file that cannot be shown is said on the month page, whose bar leads to the other months.
    const TResult<std::optional<TMonthStatFile>> read = ReadMonthStatFile(MonthStatFileName(month.Month));
    // A failed read is logged and its reason later becomes the description, so the page still
    // renders.
    if (!read)
        LogLine(QStringLiteral("统计页面：%1").arg(read.Reason()));
    // Both a failed read and a missing file fall back to this empty file, so the loop below sees
    // no lines.
    static const TMonthStatFile none;
    const TMonthStatFile &file = read && *read ? **read : none;

    QString rows;
    int shown = 0;
    TAttendanceTotals sums;
    for (const TMonthStatLine &line : file.Lines) {
        if (!StatLineVisible(line, session.Business, session.GroupID))
            continue;
        const TAttendanceTotals &totals = line.Totals;
        TPlaceholders fill;
        fill.NextText(QStringLiteral("[UserName]"), line.UserName);
        // The columns here put business trip and field work before leave, unlike the record page's
        // [KWork] order.
        const int counters[] = {totals.Scheduled, totals.Attended, totals.BusinessTrip, totals.FieldWork,
                                totals.OnLeave,   totals.Absent,   totals.Late,         totals.EarlyLeave};
        for (int i = 0; i < 8; ++i)
            fill.NextHtml(QStringLiteral("[Data%1]").arg(i + 1), QString::number(counters[i]));
        rows += fill.Apply(list.Row);
        // Only absence, lateness and early leave are summed, for the three figures in the tail.
        sums.Absent += totals.Absent;
        sums.Late += totals.Late;
        sums.EarlyLeave += totals.EarlyLeave;
        ++shown;
    }

    QString description;
    // The first case that holds decides: read failure, no file, every employee for level 1,
    // otherwise the approver's group.
    if (!read)
        description = read.Reason();
    else if (!*read)
        description = QStringLiteral("数据不存在或尚未统计！");
    else if (session.Business == 1)
        description = QStringLiteral("上面列表是全校所有员工的统计结果，共%1人。").arg(shown);
    else
        description = QStringLiteral("上面列表是您所在分组职务与您平级或比您低的员工的统计结果，共%1人。").arg(shown);
    // A file without employee lines shows no time.
    const QString time = file.Lines.empty() ? QString() : file.Time;
    // Only the tail is filled here; the head is used as it stands.
    const QString tail = TPlaceholders()
                             .NextHtml(QStringLiteral("[Stat1]"), QString::number(sums.Absent))
                             .NextHtml(QStringLiteral("[Stat2]"), QString::number(sums.Late))
                             .NextHtml(QStringLiteral("[Stat3]"), QString::number(sums.EarlyLeave))
                             .NextText(QStringLiteral("[StatTime]"), time)
                             .NextText(QStringLiteral("[Description]"), description)
                             .Apply(list.Tail);
    page.State.Sessions.Touch(session.SID);
    return TWebAnswer::Page(list.Head + rows + tail);
}
