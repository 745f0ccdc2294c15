/*
 * Chooses the voice prompt for each live sign-in. VoicePrompts reads the work times of every
 * signing employee in one query and builds each date's calendar at most once. MatchSignInWindows
 * then places each moment in the day's windows. Sign-ins outside the employee's own periods are
 * settled by a second pass: one read of the replacements those employees worked, then a read of
 * the replaced colleagues' codes. A failed read is logged, and only the prompts it affects get the
 * caller's unread value.
 */
#include "LiveSignInCheck.h"
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "ProgramLog.h"
#include "StaffData.h"

namespace {

// Milliseconds from the start of the day to hour:minute plus offsetMinutes.
qint64 DayOffsetMs(int hour, int minute, int offsetMinutes)
{
    // Example: 8:30 with offset -15 gives (480 + 30 - 15) * 60000 = 29,700,000 ms; the bound is
    // not clamped to the day.
    return (qint64(hour) * 60 + minute + offsetMinutes) * 60000;
}

} // namespace

TWindowMatch MatchSignInWindows(const TWorkTimeDay &schedule, const QDateTime &moment, int code)
{
    TWindowMatch match;
    // Milliseconds since midnight of the moment's own date, on the same scale as DayOffsetMs.
    const qint64 at = QDateTime(moment.date(), QTime(0, 0)).msecsTo(moment);
    // Strict on both sides: a moment exactly on a bound lies outside the window.
    auto holds = [at](qint64 lower, qint64 upper) { return lower < at && at < upper; };
    for (int period = 1; period <= 3; ++period) {
        const int sh = schedule.StartHour(period), sm = schedule.StartMinute(period);
        const int eh = schedule.EndHour(period), em = schedule.EndMinute(period);
        // Example: a start of 8:00 with MinPos 30 before and 10 after holds moments between 7:30
        // and 8:10.
        const bool signIn =
            holds(DayOffsetMs(sh, sm, -schedule.MinPos(period, 1)), DayOffsetMs(sh, sm, schedule.MinPos(period, 2)));
        const bool signOut = schedule.CheckLeave(period) && holds(DayOffsetMs(eh, em, -schedule.MinPos(period, 3)),
                                                                  DayOffsetMs(eh, em, schedule.MinPos(period, 4)));
        // Both windows of a period answer alike, so either one holding is enough.
        if (signIn || signOut) {
            // Overwritten by each later holding period, so when no period is the employee's own,
            // the last holding one remains.
            match.SignInPeriod = period;
            if (WorkPeriodCode::Contains(code, period)) {
                match.OwnPeriod = period;
                return match;
            }
        }
    }
    return match;
}

TLiveSignInCheck::TLiveSignInCheck(TRWDatabaseClass &database, const TWorkTimeTable &workTimeTable)
    : Database(database), WorkTimeTable(workTimeTable)
{
}

std::map<int, TAttendanceEmployee> TLiveSignInCheck::ReadEmployees(const std::set<int> &userIds, bool &complete)
{
    const TResult<QList<TStaffRecord>> rows = TStaffStore(Database).ReadUsersOfNums(
        QList<int>(userIds.begin(), userIds.end()), TColumnList{Staff::Num} + StaffWorkTimeColumns());
    // On failure ValueOr({}) yields no rows, so the map comes back empty as well.
    complete = rows.Ok();
    if (!rows)
        LogLine(QStringLiteral("读取员工的工作时间失败，签到提示按读不出判断：%1").arg(rows.Reason()));
    std::map<int, TAttendanceEmployee> employees;
    for (const TStaffRecord &row : rows.ValueOr({})) {
        // Keyed by Num through operator[], so a repeated Num keeps the last row read.
        TAttendanceEmployee &employee = employees[row.Num];
        employee.Num = row.Num;
        employee.WorkTimes = row.WorkTimes;
    }
    return employees;
}

TResult<TDayCalendar> TLiveSignInCheck::ReadDayCalendar(const QDate &day)
{
    // Only the rows that name the day can concern it.
    const TResult<std::vector<TAdjustRow>> adjustments = TAttendanceReader(Database).ReadAdjustments(day, day);
    if (!adjustments)
        return Failure(adjustments.Reason());
    return DayCalendar(day, *adjustments, WorkTimeTable);
}

std::vector<TVoicePrompt> TLiveSignInCheck::VoicePrompts(const std::vector<TSignInMoment> &signIns, TVoicePrompt unread)
{
    std::set<int> userIds;
    for (const TSignInMoment &signIn : signIns)
        userIds.insert(signIn.UserID);
    bool complete = true;
    const std::map<int, TAttendanceEmployee> employees = ReadEmployees(userIds, complete);
    std::map<QDate, TResult<TDayCalendar>> calendars;
    // When the Staff read worked, an employee without a row keeps 3; when it failed, no one can be
    // told apart, so every prompt starts as unread.
    std::vector<TVoicePrompt> prompts(signIns.size(), complete ? vpNoDuty : unread);
    // Sign-ins outside the employee's own periods: his replacements decide.
    std::map<std::size_t, int> signInPeriods;
    std::set<int> replacing;
    for (std::size_t i = 0; i < signIns.size(); ++i) {
        const auto employee = employees.find(signIns[i].UserID);
        if (employee == employees.end())
            continue;
        const QDate day = signIns[i].Moment.date();
        auto calendar = calendars.find(day);
        if (calendar == calendars.end()) {
            // The result is cached per date, failures included, so a date that cannot be read is
            // queried and logged once.
            calendar = calendars.emplace(day, ReadDayCalendar(day)).first;
            if (!calendar->second)
                LogLine(QStringLiteral("读取调整记录失败，签到提示按读不出判断：%1").arg(calendar->second.Reason()));
        }
        if (!calendar->second) {
            prompts[i] = unread;
            continue;
        }
        const TWindowMatch match = MatchSignInWindows(calendar->second->Schedule, signIns[i].Moment,
                                                      employee->second.WorkTime(calendar->second->DutyWeekday));
        if (match.OwnPeriod != 0) {
            // Holiday is indexed by period - 1; a sign-in in the employee's own period on a
            // holiday period is not accepted.
            prompts[i] = calendar->second->Holiday[std::size_t(match.OwnPeriod - 1)] ? vpNotAccepted : vpAccepted;
        } else {
            // Provisional 10, also when no window held (period 0); a replacement may still turn it
            // into 9.
            prompts[i] = vpNotAccepted;
            signInPeriods.emplace(i, match.SignInPeriod);
            replacing.insert(signIns[i].UserID);
        }
    }
    // Every sign-in was settled by its own period or a failed read, so the replacements are not
    // read.
    if (signInPeriods.empty())
        return prompts;
    const TResult<std::vector<TReplaceRow>> replacements =
        TAttendanceReader(Database).ReadReplacementsWorkedBy(QList<int>(replacing.begin(), replacing.end()));
    if (!replacements) {
        LogLine(QStringLiteral("读取换班记录失败，签到提示按读不出判断：%1").arg(replacements.Reason()));
        // Only the sign-ins still waiting for the replacements become unread; the others keep
        // their prompts.
        for (const auto &[i, period] : signInPeriods)
            prompts[i] = unread;
        return prompts;
    }
    std::map<std::size_t, QList<int>> replacedOf;
    std::set<int> replaced;
    for (const auto &[i, period] : signInPeriods) {
        QList<int> others = ReplacedEmployeesAt(*replacements, signIns[i].UserID, signIns[i].Moment.date(), period);
        replaced.insert(others.begin(), others.end());
        replacedOf.emplace(i, std::move(others));
    }
    bool othersComplete = true;
    const std::map<int, TAttendanceEmployee> others = ReadEmployees(replaced, othersComplete);
    for (const auto &[i, candidates] : replacedOf) {
        // With no replaced colleague the prompt stays 10 even when their read failed; with
        // candidates it cannot be decided.
        if (!othersComplete && !candidates.isEmpty()) {
            prompts[i] = unread;
            continue;
        }
        // at() cannot throw here: a sign-in enters signInPeriods only after its date's calendar
        // was read successfully.
        const int weekday = calendars.at(signIns[i].Moment.date())->DutyWeekday;
        const int period = signInPeriods.at(i);
        // Accepted when any colleague this employee replaced on that date has the period in his
        // own code for the duty weekday.
        const bool accepted = std::any_of(candidates.begin(), candidates.end(), [&](int candidate) {
            const auto other = others.find(candidate);
            return other != others.end() && WorkPeriodCode::Contains(other->second.WorkTime(weekday), period);
        });
        if (accepted)
            prompts[i] = vpAccepted;
    }
    return prompts;
}
