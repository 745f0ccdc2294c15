#include "LiveSignInCheck.h"
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "RwDatabaseClass.h"

namespace {

// Milliseconds from the start of the day to hour:minute plus offsetMinutes.
qint64 DayOffsetMs(int hour, int minute, int offsetMinutes)
{
    return (qint64(hour) * 60 + minute + offsetMinutes) * 60000;
}

} // namespace

TWindowMatch MatchSignInWindows(const TWorkTimeDay &schedule, const QDateTime &moment, int code)
{
    TWindowMatch match;
    const qint64 at = QDateTime(moment.date(), QTime(0, 0)).msecsTo(moment);
    auto holds = [at](qint64 lower, qint64 upper) { return lower < at && at < upper; };
    for (int period = 1; period <= 3; ++period) {
        const int sh = schedule.StartHour(period), sm = schedule.StartMinute(period);
        const int eh = schedule.EndHour(period), em = schedule.EndMinute(period);
        const bool signIn =
            holds(DayOffsetMs(sh, sm, -schedule.MinPos(period, 1)), DayOffsetMs(sh, sm, schedule.MinPos(period, 2)));
        const bool signOut = schedule.CheckLeave(period) && holds(DayOffsetMs(eh, em, -schedule.MinPos(period, 3)),
                                                                  DayOffsetMs(eh, em, schedule.MinPos(period, 4)));
        // Both windows of a period answer alike, so either one holding is enough.
        if (signIn || signOut) {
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

bool TLiveSignInCheck::ReadEmployee(int userId, TAttendanceEmployee &employee)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,WorkTime6,WorkTime7 "
                                   "from Staff where Num=?"),
                    {userId}) ||
        !query.Next())
        return false;
    employee.Num = userId;
    for (int day = 0; day < 7; ++day)
        employee.WorkTimes[std::size_t(day)] = query.Int(day);
    return true;
}

TDayCalendar TLiveSignInCheck::ReadDayCalendar(const QDate &day)
{
    // Only the rows that name the day can concern it.
    const QDateTime from(day, QTime(0, 0)), to(day.addDays(1), QTime(0, 0));
    std::vector<TAdjustRow> adjustments;
    AppendRows(Database,
               QStringLiteral("select * from Adjust where (LeaveDate>=? and LeaveDate<?) or "
                              "(AdjustDate1>=? and AdjustDate1<?) or (AdjustDate2>=? and AdjustDate2<?)"),
               {from, to, from, to, from, to}, AdjustRowAt, adjustments);
    return DayCalendar(day, adjustments, WorkTimeTable);
}

bool TLiveSignInCheck::ReplacementAccepts(int userId, const QDate &day, int weekday, int signInPeriod)
{
    std::vector<TReplaceRow> rows;
    AppendRows(Database, QStringLiteral("select * from Replace where UserID1=?"), {userId}, ReplaceRowAt, rows);
    for (int replaced : ReplacedEmployeesAt(rows, userId, day, signInPeriod)) {
        TAttendanceEmployee other;
        if (ReadEmployee(replaced, other) && WorkPeriodCode::Contains(other.WorkTime(weekday), signInPeriod))
            return true;
    }
    return false;
}

TVoicePrompt TLiveSignInCheck::VoicePrompt(int userId, const QDateTime &moment)
{
    TAttendanceEmployee employee;
    if (!ReadEmployee(userId, employee))
        return vpNoDuty;
    const QDate day = moment.date();
    const TDayCalendar calendar = ReadDayCalendar(day);
    const TWindowMatch match = MatchSignInWindows(calendar.Schedule, moment, employee.WorkTime(calendar.DutyWeekday));
    if (match.OwnPeriod != 0)
        return calendar.Holiday[std::size_t(match.OwnPeriod - 1)] ? vpNotAccepted : vpAccepted;
    return ReplacementAccepts(userId, day, calendar.DutyWeekday, match.SignInPeriod) ? vpAccepted : vpNotAccepted;
}
