/*
 * Turns stored rows and sign-in times into per-period attendance results for one employee and day,
 * plus the cell texts and running totals of a report. TMoment holds wall-clock times as
 * milliseconds counted from Julian day zero, so record times and window bounds compare as plain
 * integers. A caller builds a TDayCalendar per day with DayCalendar and a TEmployeeExceptions per
 * employee with EmployeeExceptions, which is fed by GroupAncestry. It fills TSignInRecords and
 * calls Finish before any OfDay. EvaluateAttendanceDay combines these, and PeriodCellTexts and
 * AddDayToTotals read its result.
 */
#include "AttendanceRules.h"
#include "CodedValues.h"
#include "DatabaseValues.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace {

// Rounds toward minus infinity for a positive divisor, where plain division truncates toward zero:
// -1 / MsPerDay gives 0 - 1 = -1, so a moment just before day zero falls on the previous day.
qint64 FloorDiv(qint64 value, qint64 divisor) { return value / divisor - (value % divisor < 0 ? 1 : 0); }

// hour:minute of day; nullopt when that is no time of day.
std::optional<TMoment> MomentAt(const QDate &day, int hour, int minute)
{
    // Out-of-range parts mean "no time of day"; this nullopt is what makes the window functions
    // return nullopt. Example: 8:30 passes and becomes minute 510.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return TMoment::AtMinute(day, hour * 60 + minute);
}

// Start of period (1..3) on day, from the schedule's hour and minute fields.
std::optional<TMoment> PeriodStart(const QDate &day, const TWorkTimeDay &schedule, int period)
{
    return MomentAt(day, schedule.StartHour(period), schedule.StartMinute(period));
}

// End of period (1..3) on day, built the same way as PeriodStart.
std::optional<TMoment> PeriodEnd(const QDate &day, const TWorkTimeDay &schedule, int period)
{
    return MomentAt(day, schedule.EndHour(period), schedule.EndMinute(period));
}

// First day of a longer range: from the start period on (1 all, 2 afternoon and evening, else evening).
TPeriodFlags PeriodsFrom(int first) { return {first == 1, first == 1 || first == 2, true}; }

// Last day of a longer range: up to the end period (1 morning, 2 morning and afternoon, else all).
TPeriodFlags PeriodsUpTo(int last) { return {true, last != 1, last != 1 && last != 2}; }

// Sorts by ascending Num; stable, so rows with equal Num keep their input order. Later loops let
// the last covering row win, which makes the highest Num decide.
template <typename Row> std::vector<Row> InNumOrder(std::vector<Row> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Num < b.Num; });
    return rows;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMoment

TMoment TMoment::FromDateTime(const QDateTime &dateTime)
{
    // Takes the clock reading as shown (date plus ms since midnight), ignoring any zone offset of
    // dateTime.
    return TMoment(dateTime.date().toJulianDay() * MsPerDay + dateTime.time().msecsSinceStartOfDay());
}

// A nullopt from ParseStoredDateTime passes straight through FromStored.
std::optional<TMoment> TMoment::FromText(QStringView text) { return FromStored(ParseStoredDateTime(text)); }
std::optional<TMoment> TMoment::FromText(QLatin1StringView text) { return FromStored(ParseStoredDateTime(text)); }

std::optional<TMoment> TMoment::FromStored(const std::optional<TStoredDateTime> &stored)
{
    if (!stored)
        return std::nullopt;
    // A date-only value has MsOfDay 0, i.e. its midnight.
    return TMoment(stored->Day.toJulianDay() * MsPerDay + stored->MsOfDay);
}

TMoment TMoment::AtMinute(const QDate &day, qint64 minutes)
{
    // minutes may be negative or above a day: AtMinute(day, -30) gives 23:30 of the day before
    // once read back by Date and TimeOfDay.
    return TMoment(day.toJulianDay() * MsPerDay + minutes * MsPerMinute);
}

QDate TMoment::Date() const { return QDate::fromJulianDay(FloorDiv(Ms, MsPerDay)); }

QTime TMoment::TimeOfDay() const
{
    // The remainder after floor division lies in 0..MsPerDay-1 even for negative Ms, so
    // fromMSecsSinceStartOfDay always gets a time within a day.
    return QTime::fromMSecsSinceStartOfDay(int(Ms - FloorDiv(Ms, MsPerDay) * MsPerDay));
}

QDateTime TMoment::ToDateTime() const { return QDateTime(Date(), TimeOfDay()); }

QString TMoment::Text() const
{
    // Date and time of day are written separately so that no time-zone rule can shift the text, and
    // digit by digit: a report of many thousand rows writes a text per cell, and a date format costs
    // more than the rules that found the time.
    const QDate date = Date();
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Years outside 1..9999 don't fit four digits, so they fall back to the slower format strings.
    if (year < 1 || year > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd ")) + TimeOfDay().toString(QStringLiteral("HH:mm:ss"));
    // Whole seconds only; milliseconds are dropped from the text.
    const int seconds = TimeOfDay().msecsSinceStartOfDay() / 1000;
    char16_t text[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                         u' ', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    // Writes a value 0..99 as two digits at position at.
    const auto put = [&text](int at, int twoDigits) {
        text[at] = char16_t(u'0' + twoDigits / 10);
        text[at + 1] = char16_t(u'0' + twoDigits % 10);
    };
    // Century and year-in-century give the four year digits.
    put(0, year / 100);
    put(2, year % 100);
    put(5, month);
    put(8, day);
    // Example: 45296 seconds gives 45296/3600 = 12, 45296/60%60 = 34, 45296%60 = 56, i.e.
    // "12:34:56".
    put(11, seconds / 3600);
    put(14, seconds / 60 % 60);
    put(17, seconds % 60);
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

int WeekdayOf(const QDate &day)
{
    // An invalid date gives 0, which TAttendanceEmployee::WorkTime maps to no duty periods.
    return day.dayOfWeek(); // Qt counts 1 Monday .. 7 Sunday already
}

QStringList SpecialUserLines(const QString &userList)
{
    // Built once and shared across calls; matches CR LF before the lone CR or LF so a Windows line
    // break is one separator. Empty lines are dropped, other lines keep their spaces.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return userList.split(lineBreak, Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------------
// TSignInRecords

void TSignInRecords::Add(int userId, TMoment time)
{
    // Appends without sorting; Finish must run before OfDay, whose binary search needs ascending
    // times.
    ByUser[userId].push_back(time);
    ++Total;
}

void TSignInRecords::Add(int userId, std::span<const TMoment> times)
{
    std::vector<TMoment> &own = ByUser[userId];
    own.insert(own.end(), times.begin(), times.end());
    // Total counts every record added, duplicates included.
    Total += times.size();
}

void TSignInRecords::Finish()
{
    // A reading through the (UserID, RecordTime) index brings them in order already.
    for (auto &entry : ByUser)
        if (!std::is_sorted(entry.second.begin(), entry.second.end()))
            std::sort(entry.second.begin(), entry.second.end());
}

void TSignInRecords::Absorb(TSignInRecords &&other)
{
    // merge moves only nodes whose user is not yet here; the assertion checks that every one
    // moved, as the precondition requires.
    ByUser.merge(other.ByUser);
    Q_ASSERT(other.ByUser.empty());
    Total += std::exchange(other.Total, 0);
    // Leaves other empty with a zero count either way.
    other.ByUser.clear();
}

std::span<const TMoment> TSignInRecords::OfDay(int userId, const QDate &day) const
{
    // Unknown employee: empty span.
    const auto found = ByUser.find(userId);
    if (found == ByUser.end())
        return {};
    const std::vector<TMoment> &times = found->second;
    // Half-open range [day 00:00, next day 00:00) found by two binary searches; the second starts
    // at first, since the end lies at or after it. The span points into the stored vector, so a
    // later Add to that employee may invalidate it.
    const auto first = std::lower_bound(times.begin(), times.end(), TMoment::AtMinute(day, 0));
    const auto last = std::lower_bound(first, times.end(), TMoment::AtMinute(day.addDays(1), 0));
    return {first, last};
}

// ---------------------------------------------------------------------------------------------
// Named parts

QStringList GroupAncestry(int groupId, const std::vector<TGroupRow> &groups)
{
    // Own group is the first entry; the rest follow in the order of groups.
    if (groupId <= 0)
        return {};
    const auto own =
        std::find_if(groups.begin(), groups.end(), [groupId](const TGroupRow &g) { return g.Num == groupId; });
    if (own == groups.end() || own->GroupName.isEmpty())
        return {};
    const QString path = own->GroupName;
    QStringList ancestry{QString::number(groupId)};
    // Example: path "A\B\C" gives matches "A" and "A\B", so their Nums follow the own id.
    for (const TGroupRow &group : groups) {
        // The group itself never matches: its path plus "\" is longer than the path.
        if (path.startsWith(group.GroupName + u'\\', Qt::CaseInsensitive))
            ancestry << QString::number(group.Num);
    }
    return ancestry;
}

TPeriodFlags CoveredPeriods(const QDate &day, const TDatedRange &range)
{
    const QDate &start = range.StartDate;
    const QDate &end = range.EndDate;
    if (!day.isValid())
        return {};
    // Days strictly inside the range are covered whole, whatever the period numbers.
    if (start.isValid() && end.isValid() && start < day && day < end)
        return {true, true, true};
    if (day == start && day == end) {
        const int from = range.StartTime;
        const int to = range.EndTime;
        // A one-day range needs 1 <= from <= to <= 3, else it covers nothing; from 2 to 3 gives
        // afternoon and evening.
        if (from < 1 || from > 3 || to < from || to > 3)
            return {};
        return {from <= 1 && to >= 1, from <= 2 && to >= 2, to >= 3};
    }
    // Period numbers outside 1..3 count as 3 here and in PeriodsUpTo, so a bad start number still
    // covers the evening.
    if (day == start)
        return PeriodsFrom(range.StartTime);
    if (day == end)
        return PeriodsUpTo(range.EndTime);
    return {};
}

std::optional<TTimeWindow> SignInWindow(const QDate &day, const TWorkTimeDay &schedule, int period)
{
    const std::optional<TMoment> start = PeriodStart(day, schedule, period);
    if (!start)
        return std::nullopt;
    // (start - MinPos(period,1) minutes, start]: a record exactly at the start is on time.
    return TTimeWindow{start->PlusMinutes(-schedule.MinPos(period, 1)), *start, true};
}

std::optional<TTimeWindow> LateWindow(const QDate &day, const TWorkTimeDay &schedule, int period)
{
    const std::optional<TMoment> start = PeriodStart(day, schedule, period);
    if (!start)
        return std::nullopt;
    // (start, start + MinPos(period,2)): the start itself belongs to the sign-in window, not here.
    return TTimeWindow{*start, start->PlusMinutes(schedule.MinPos(period, 2)), false};
}

std::optional<TTimeWindow> SignOutWindow(const QDate &day, const TWorkTimeDay &schedule, int period)
{
    const std::optional<TMoment> end = PeriodEnd(day, schedule, period);
    if (!end)
        return std::nullopt;
    // Open on both sides around the end: (end - MinPos(period,3), end + MinPos(period,4)).
    return TTimeWindow{end->PlusMinutes(-schedule.MinPos(period, 3)), end->PlusMinutes(schedule.MinPos(period, 4)),
                       false};
}

TDayCalendar DayCalendar(const QDate &day, const std::vector<TAdjustRow> &adjustments, const TWorkTimeTable &table)
{
    TDayCalendar calendar;
    calendar.Date = day;
    calendar.Weekday = WeekdayOf(day);
    calendar.DutyWeekday = calendar.Weekday;
    // Schedule is first the calendar weekday's entry of table, indexed by the weekday number; a
    // swap below may replace it.
    calendar.Schedule = table[std::size_t(calendar.Weekday)];

    std::vector<const TAdjustRow *> newestFirst;
    for (const TAdjustRow &row : adjustments)
        newestFirst.push_back(&row);
    // Pointers avoid copying rows; descending Num puts the newest first, and equal Nums keep input
    // order.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const TAdjustRow *a, const TAdjustRow *b) { return a->Num > b->Num; });

    // The newest holiday row of the day decides alone, even when its LeaveTime names no period.
    for (const TAdjustRow *row : newestFirst) {
        if (row->Type == atHoliday && row->LeaveDate == day) {
            // A matching row sets all three flags, so periods it doesn't name are cleared too.
            for (int p = 1; p <= PeriodCount; ++p)
                calendar.Holiday[std::size_t(p - 1)] = WorkPeriodCode::Contains(row->LeaveTime, p);
            break;
        }
    }

    // Runs after the holiday scan so a row giving the day away overrides any holiday row.
    for (const TAdjustRow *row : newestFirst) {
        if (row->Type != atWorkDateSwap)
            continue;
        if (row->AdjustDate1 == day) {
            // Older rows override newer ones, so the scan goes on.
            if (!row->AdjustDate2.isValid())
                continue;
            // Only DutyWeekday changes without KaoAdjust; the schedule kept is the calendar
            // weekday's or one set by a newer KaoAdjust row.
            calendar.DutyWeekday = WeekdayOf(row->AdjustDate2);
            if (row->KaoAdjust)
                calendar.Schedule = table[std::size_t(calendar.DutyWeekday)];
        } else if (row->AdjustDate2 == day) {
            calendar.Holiday = {true, true, true};
            break;
        }
    }
    return calendar;
}

TEmployeeExceptions EmployeeExceptions(const TAttendanceEmployee &employee, const QStringList &ancestry,
                                       const std::vector<TLeaveRow> &leave, const std::vector<TReplaceRow> &replace,
                                       const std::vector<TSpecialRow> &special)
{
    TEmployeeExceptions result;
    // Only rows where the employee is on leave and the row is approved.
    for (const TLeaveRow &row : leave)
        if (row.UserID == employee.Num && IsApproved(row.Active))
            result.Leave.push_back(row);
    // The employee is the one replaced (UserID2); the replacing worker's records will judge him.
    for (const TReplaceRow &row : replace)
        if (row.UserID2 == employee.Num && IsApproved(row.Active))
            result.Replace.push_back(row);
    const QString num = QString::number(employee.Num);
    for (const TSpecialRow &row : special) {
        // Listed users match only by exact line text; a line with spaces around the number doesn't
        // match.
        const bool applies = row.Object == soAllUsers || (row.Object == soListedUsers && row.UserLines.contains(num)) ||
                             (row.Object == soGroup && ancestry.contains(QString::number(row.GroupID)));
        if (applies)
            result.Special.push_back(row);
    }
    // Special rows stay unsorted: their effect is a union, so order doesn't matter.
    result.Leave = InNumOrder(std::move(result.Leave));
    result.Replace = InNumOrder(std::move(result.Replace));
    return result;
}

std::array<int, PeriodCount> ReplacingWorkers(const QDate &day, const std::vector<TReplaceRow> &replace)
{
    // 0 means no replacement for that period.
    std::array<int, PeriodCount> worker{};
    for (const TReplaceRow &row : replace) {
        const TPeriodFlags covered = CoveredPeriods(day, row.Range);
        for (std::size_t p = 0; p < PeriodCount; ++p)
            if (covered[p])
                worker[p] = row.UserID1;
    }
    return worker;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

TDayAttendance EvaluateAttendanceDay(const TAttendanceEmployee &employee, const TDayCalendar &calendar,
                                     const TEmployeeExceptions &exceptions, const TSignInRecords &records)
{
    const QDate &day = calendar.Date;
    TDayAttendance result;
    result.Date = day;
    result.Weekday = calendar.Weekday;
    const int code = employee.WorkTime(calendar.DutyWeekday);

    std::array<int, PeriodCount> leaveType{};
    // exceptions.Replace is in Num order, so the highest-Num covering row picks the worker.
    const std::array<int, PeriodCount> worker = ReplacingWorkers(day, exceptions.Replace);
    TPeriodFlags exempt{};
    // The last covering leave row in Num order sets the period's leave type.
    for (const TLeaveRow &row : exceptions.Leave) {
        const TPeriodFlags covered = CoveredPeriods(day, row.Range);
        for (std::size_t p = 0; p < PeriodCount; ++p)
            if (covered[p])
                leaveType[p] = row.Type;
    }
    // Any applying special row covering the period exempts it.
    for (const TSpecialRow &row : exceptions.Special) {
        const TPeriodFlags covered = CoveredPeriods(day, row.Range);
        for (std::size_t p = 0; p < PeriodCount; ++p)
            exempt[p] = exempt[p] || covered[p];
    }

    for (std::size_t p = 0; p < PeriodCount; ++p) {
        const int period = int(p) + 1;
        TPeriodAttendance &out = result.Periods[p];
        // Set before the status checks, so even holiday and no-duty periods carry the schedule's
        // sign-out flag.
        out.SignOutRequired = calendar.Schedule.CheckLeave(period);
        if (calendar.Holiday[p]) {
            out.Status = psHoliday;
            continue;
        }
        // The employee's code for the duty weekday, which differs from the calendar weekday after
        // a swap.
        if (!WorkPeriodCode::Contains(code, period)) {
            out.Status = psNoDuty;
            continue;
        }

        // A period whose start or end is no time of day has no such window: it holds no record.
        const TTimeWindow none;
        // The default window contains nothing: no t satisfies 0 < t < 0.
        const TTimeWindow signIn = SignInWindow(day, calendar.Schedule, period).value_or(none);
        const TTimeWindow late = LateWindow(day, calendar.Schedule, period).value_or(none);
        const TTimeWindow signOut =
            out.SignOutRequired ? SignOutWindow(day, calendar.Schedule, period).value_or(none) : none;
        std::optional<TMoment> onTimeCandidate;
        std::optional<TMoment> lateCandidate;
        // Records are ascending, so the first hit of each sign-in window is the earliest. Records
        // are gathered before the status is chosen; the sign-out time is kept for every status
        // below.
        for (const TMoment t : records.OfDay(worker[p] != 0 ? worker[p] : employee.Num, day)) {
            if (!onTimeCandidate && signIn.Contains(t))
                onTimeCandidate = t;
            if (!lateCandidate && late.Contains(t))
                lateCandidate = t;
            if (signOut.Contains(t))
                out.SignOutTime = t; // ascending: the newest stays
        }

        // Precedence: exemption, leave, business trip, any other nonzero leave type as field work,
        // then records; sign-in times are only set for on time or late.
        if (exempt[p])
            out.Status = psExempt;
        else if (leaveType[p] == ltLeave)
            out.Status = psLeave;
        else if (leaveType[p] == ltBusinessTrip)
            out.Status = psBusinessTrip;
        else if (leaveType[p] != 0)
            out.Status = psFieldWork;
        else if (onTimeCandidate) {
            out.Status = psOnTime;
            out.SignInTime = onTimeCandidate;
        } else if (lateCandidate) {
            out.Status = psLate;
            out.SignInTime = lateCandidate;
        } else
            out.Status = psAbsent;
    }
    return result;
}

TPeriodCells PeriodCellTexts(const TPeriodAttendance &period)
{
    // Sign-out text only when required and found; otherwise the cell stays empty.
    const QString signOut = period.SignOutRequired && period.SignOutTime ? period.SignOutTime->Text() : QString();
    switch (period.Status) {
    case psHoliday:
        return {QStringLiteral("放假"), QStringLiteral("放假")};
    case psNoDuty:
        // No duty shows two empty cells.
        return {};
    case psExempt:
        return {QStringLiteral("取消考勤"), QStringLiteral("取消考勤")};
    case psLeave:
        // Leave statuses show the leave type's text in both cells and no times.
        return {LeaveTypeText(ltLeave), LeaveTypeText(ltLeave)};
    case psBusinessTrip:
        return {LeaveTypeText(ltBusinessTrip), LeaveTypeText(ltBusinessTrip)};
    case psFieldWork:
        return {LeaveTypeText(ltFieldWork), LeaveTypeText(ltFieldWork)};
    case psOnTime:
        return {period.SignInTime ? period.SignInTime->Text() : QString(), signOut};
    case psLate:
        // Late shows the sign-in time with a fixed suffix.
        return {period.SignInTime ? period.SignInTime->Text() + QStringLiteral("(迟到)") : QString(), signOut};
    case psAbsent:
        return {QString(), signOut};
    }
    // Reached only for values outside the enumeration.
    return {};
}

void AddDayToTotals(TAttendanceTotals &totals, const TDayAttendance &day)
{
    for (const TPeriodAttendance &period : day.Periods) {
        // Holidays and periods without duty are not scheduled and count nowhere.
        if (period.Status == psHoliday || period.Status == psNoDuty)
            continue;
        ++totals.Scheduled;
        switch (period.Status) {
        // Exemption counts as attended.
        case psExempt:
            ++totals.Attended;
            break;
        // Leave is scheduled but not attended.
        case psLeave:
            ++totals.OnLeave;
            break;
        case psBusinessTrip:
            ++totals.BusinessTrip;
            ++totals.Attended;
            break;
        case psFieldWork:
            ++totals.FieldWork;
            ++totals.Attended;
            break;
        case psOnTime:
            ++totals.Attended;
            // EarlyLeave counts a required sign-out that no record met. Example: morning on time
            // without a required sign-out, afternoon on leave, evening no duty add Scheduled 2,
            // Attended 1, EarlyLeave 1, OnLeave 1.
            totals.EarlyLeave += period.SignOutMissing() ? 1 : 0;
            break;
        case psLate:
            ++totals.Late;
            ++totals.Attended;
            totals.EarlyLeave += period.SignOutMissing() ? 1 : 0;
            break;
        case psAbsent:
            ++totals.Absent;
            break;
        case psHoliday:
        case psNoDuty:
            break;
        }
    }
}

QList<int> ReplacedEmployeesAt(const std::vector<TReplaceRow> &replace, int worker, const QDate &day, int period)
{
    // Only approved rows in which worker is the one replacing.
    std::vector<const TReplaceRow *> newestFirst;
    for (const TReplaceRow &row : replace)
        if (row.UserID1 == worker && IsApproved(row.Active))
            newestFirst.push_back(&row);
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const TReplaceRow *a, const TReplaceRow *b) { return a->Num > b->Num; });
    QList<int> replaced;
    for (const TReplaceRow *row : newestFirst) {
        const QDate &start = row->Range.StartDate;
        const QDate &end = row->Range.EndDate;
        // Interior days cover every period; on a boundary day the period is compared directly with
        // StartTime and EndTime rather than through CoveredPeriods.
        const bool covers =
            (start.isValid() && end.isValid() && start < day && day < end) ||
            (start == day && end == day && row->Range.StartTime <= period && period <= row->Range.EndTime) ||
            (start == day && end != day && row->Range.StartTime <= period) ||
            (end == day && start != day && period <= row->Range.EndTime);
        if (covers)
            replaced << row->UserID2;
    }
    return replaced;
}
