/*
 * Evaluates attendance one employee and one day at a time, with a separate database read for each
 * source. Totals works out the group ancestry once, then evaluates each day and adds it up.
 * EvaluateDay reads the adjustments, the approved leave and replacements and the special periods,
 * builds the day's calendar and exceptions, and reads the sign-in times of each duty period before
 * handing everything to EvaluateAttendanceDay. Any failed read stops the work and leaves its
 * reason in ErrorText.
 */
#include "StatementReading.h"
#include "CodedValues.h"
#include "ExceptionData.h"
#include "GroupData.h"
#include "SignInLog.h"

#include <set>

bool TStatementReading::Fail()
{
    ErrorText = Database.LastError();
    return false;
}

bool TStatementReading::Ancestry(int groupId, QStringList &ancestry)
{
    ancestry.clear();
    // A group id of 0 or less means no group: empty ancestry and success.
    if (groupId <= 0)
        return true;
    const TResult<QString> path = ReadGroupPath(Database, groupId);
    if (!path)
        return Fail();
    // An empty path also gives an empty ancestry, without reading the group rows.
    if (path->isEmpty())
        return true;
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Database);
    if (!groups)
        return Fail();
    ancestry = GroupAncestry(groupId, *groups);
    return true;
}

bool TStatementReading::EvaluateDay(const TAttendanceEmployee &employee, const QStringList &ancestry, const QDate &day,
                                    TDayAttendance &result)
{
    std::vector<TAdjustRow> adjust;
    std::vector<TLeaveRow> leave;
    std::vector<TReplaceRow> replace;
    std::vector<TSpecialRow> special;
    // All five reads run while the list is built, before any is checked; the reason kept is the
    // first failure's.
    for (const TResult<void> &read :
         {AppendAdjustRowsOfType(Database, atHoliday, adjust), AppendAdjustRowsOfType(Database, atWorkDateSwap, adjust),
          AppendApprovedLeaveOf(Database, employee.Num, leave),
          AppendApprovedReplacementsOf(Database, employee.Num, replace), AppendSpecialRows(Database, special)})
        if (!read) {
            ErrorText = read.Reason();
            return false;
        }

    const TDayCalendar calendar = DayCalendar(day, adjust, Table);
    const TEmployeeExceptions exceptions = EmployeeExceptions(employee, ancestry, leave, replace, special);
    // A nonzero worker[p] is the employee who works period p in place of this one.
    const std::array<int, PeriodCount> worker = ReplacingWorkers(day, exceptions.Replace);

    // One statement per period with duty that is no day off, as the first version ran them.
    TSignInRecords records;
    std::set<int> recordsTaken;
    const int code = employee.WorkTime(calendar.DutyWeekday);
    for (std::size_t p = 0; p < PeriodCount; ++p) {
        // Periods are numbered from 1 in the work-time code; holiday periods and periods without
        // duty are skipped.
        if (calendar.Holiday[p] || !WorkPeriodCode::Contains(code, int(p) + 1))
            continue;
        const int uid = worker[p] != 0 ? worker[p] : employee.Num;
        const TResult<QList<QDateTime>> times = ReadSignInTimesOfDay(Database, uid, day);
        if (!times) {
            ErrorText = times.Reason();
            return false;
        }
        // insert is false for a uid already seen, so the times of someone covering several periods
        // are added once, though they are read for each period.
        if (recordsTaken.insert(uid).second)
            for (const QDateTime &time : *times)
                if (time.isValid())
                    records.Add(uid, TMoment::FromDateTime(time));
    }
    records.Finish();
    result = EvaluateAttendanceDay(employee, calendar, exceptions, records);
    return true;
}

bool TStatementReading::Totals(const TAttendanceEmployee &employee, const QDate &from, const QDate &to,
                               TAttendanceTotals &totals)
{
    // Starts from zero; after a failure, totals hold the days added up to then.
    totals = {};
    QStringList ancestry;
    if (!Ancestry(employee.GroupID, ancestry))
        return false;
    // When from is after to, no day is evaluated and the totals stay zero.
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        TDayAttendance result;
        if (!EvaluateDay(employee, ancestry, day, result))
            return false;
        AddDayToTotals(totals, result);
    }
    return true;
}
