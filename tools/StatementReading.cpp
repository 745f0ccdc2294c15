/*
 * Computes one employee's attendance totals day by day, with separate SQL statements for each day
 * and each duty period. Totals resolves the group ancestry once. For every day, EvaluateDay
 * rereads the adjustments, leaves, replacements and specials, builds the calendar and exceptions,
 * fetches sign-ins period by period, and then evaluates the day. Any database failure stores the
 * connection's last error through Fail and stops the walk with false.
 */
#include "StatementReading.h"
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"

#include <set>

namespace {

// Under select *, the row's first column is taken as the id and its third as the name, so this
// depends on GroupList's column order.
TGroupRow GroupListRowAt(const TDbQuery &query) { return {query.Int(0), query.Text(2)}; }

} // namespace

bool TStatementReading::Fail()
{
    ErrorText = Database.LastError();
    return false;
}

bool TStatementReading::Ancestry(int groupId, QStringList &ancestry)
{
    ancestry.clear();
    // A group id of zero or below means no group: the ancestry is empty and the call succeeds.
    if (groupId <= 0)
        return true;
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select GroupName from GroupList where Num=?"), {groupId}))
        return Fail();
    if (!query.Next())
        return query.HasError() ? Fail() : true;
    // A group with an empty name gives an empty ancestry without reading the whole group list.
    if (query.Text(0).isEmpty())
        return true;
    std::vector<TGroupRow> groups;
    // The whole GroupList, ordered by Num, is read for GroupAncestry to walk.
    if (!AppendRows(Database, QStringLiteral("select * from GroupList ORDER BY Num"), {}, GroupListRowAt, groups))
        return Fail();
    ancestry = GroupAncestry(groupId, groups);
    return true;
}

bool TStatementReading::EvaluateDay(const TAttendanceEmployee &employee, const QStringList &ancestry, const QDate &day,
                                    TDayAttendance &result)
{
    TDbQuery query(Database);
    std::vector<TAdjustRow> adjust;
    std::vector<TLeaveRow> leave;
    std::vector<TReplaceRow> replace;
    std::vector<TSpecialRow> special;
    // The && chain stops at the first failed read. Type 1 and Type 2 adjustments, each newest
    // first, end up in one vector. All five tables are reread for every day.
    const bool read =
        AppendRows(Database, QStringLiteral("select * from Adjust where Type=1 ORDER BY Num DESC"), {}, AdjustRowAt,
                   adjust) &&
        AppendRows(Database, QStringLiteral("select * from Adjust where Type=2 ORDER BY Num DESC"), {}, AdjustRowAt,
                   adjust) &&
        AppendRows(Database, QStringLiteral("select * from Leave where UserID=? and Active<>0 ORDER BY Num"),
                   {employee.Num}, LeaveRowAt, leave) &&
        AppendRows(Database, QStringLiteral("select * from Replace where UserID2=? and Active<>0 ORDER BY Num"),
                   {employee.Num}, ReplaceRowAt, replace) &&
        AppendRows(Database, QStringLiteral("select * from Special"), {}, SpecialRowAt, special);
    if (!read)
        return Fail();

    const TDayCalendar calendar = DayCalendar(day, adjust, Table);
    const TEmployeeExceptions exceptions = EmployeeExceptions(employee, ancestry, leave, replace, special);
    // For each period this gives the id of the substitute whose sign-ins count, or 0 when the
    // employee's own sign-ins count.
    const std::array<int, PeriodCount> worker = ReplacingWorkers(day, exceptions.Replace);

    // One statement per period with duty that is no day off, as the first version ran them.
    TSignInRecords records;
    std::set<int> recordsTaken;
    const int code = employee.WorkTime(calendar.DutyWeekday);
    for (std::size_t p = 0; p < PeriodCount; ++p) {
        // Periods are numbered from 1 in the work code. A period that is a holiday, or that is not
        // in the code for the duty weekday, runs no query.
        if (calendar.Holiday[p] || !WorkPeriodCode::Contains(code, int(p) + 1))
            continue;
        const int uid = worker[p] != 0 ? worker[p] : employee.Num;
        if (!query.Exec(QStringLiteral("select RecordTime from LogList where UserID=? and RecordTime>=? and "
                                       "RecordTime<? ORDER BY RecordTime DESC"),
                        {uid, day, day.addDays(1)}))
            return Fail();
        // Each person's records are added only once. If periods A and B both use the employee's
        // own id, the query still runs twice, but the second result is drained and discarded.
        const bool first = recordsTaken.insert(uid).second;
        while (query.Next())
            if (first && query.DateTime(0).isValid())
                records.Add(uid, TMoment::FromDateTime(query.DateTime(0)));
        if (query.HasError())
            return Fail();
    }
    // Finish comes after every period has added its records and before the evaluation reads them.
    records.Finish();
    result = EvaluateAttendanceDay(employee, calendar, exceptions, records);
    return true;
}

bool TStatementReading::Totals(const TAttendanceEmployee &employee, const QDate &from, const QDate &to,
                               TAttendanceTotals &totals)
{
    // Resetting totals means the caller's map entry starts from zero even if it held values
    // before.
    totals = {};
    QStringList ancestry;
    if (!Ancestry(employee.GroupID, ancestry))
        return false;
    // Both ends are inclusive. When from is after to, no day is evaluated and the totals stay
    // zero.
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        TDayAttendance result;
        if (!EvaluateDay(employee, ancestry, day, result))
            return false;
        AddDayToTotals(totals, result);
    }
    return true;
}
