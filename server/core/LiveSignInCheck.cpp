#include "LiveSignInCheck.h"
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"

#include <functional>

namespace {

// Milliseconds from the start of the day to hour:minute plus offsetMinutes.
qint64 DayOffsetMs(int hour, int minute, int offsetMinutes)
{
    return (qint64(hour) * 60 + minute + offsetMinutes) * 60000;
}

// Runs sql, in which %1 stands for a list of marks, for the ids in pieces small enough for either
// engine; false on a database error.
bool ForEachRowOfIds(TRWDatabaseClass &database, const QString &sql, const std::set<int> &ids,
                     const std::function<void(const TDbQuery &)> &onRow)
{
    constexpr qsizetype IdsPerStatement = 500;
    for (auto id = ids.begin(); id != ids.end();) {
        QStringList marks;
        QVariantList values;
        for (; id != ids.end() && values.size() < IdsPerStatement; ++id) {
            marks << QStringLiteral("?");
            values << *id;
        }
        TDbQuery query(database);
        if (!query.Exec(sql.arg(marks.join(u',')), values))
            return false;
        while (query.Next())
            onRow(query);
        if (query.HasError())
            return false;
    }
    return true;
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

std::map<int, TAttendanceEmployee> TLiveSignInCheck::ReadEmployees(const std::set<int> &userIds)
{
    std::map<int, TAttendanceEmployee> employees;
    ForEachRowOfIds(Database,
                    QStringLiteral("select Num,WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,WorkTime6,WorkTime7 "
                                   "from Staff where Num in (%1)"),
                    userIds, [&employees](const TDbQuery &query) {
                        TAttendanceEmployee &employee = employees[query.Int(0)];
                        employee.Num = query.Int(0);
                        for (int day = 0; day < 7; ++day)
                            employee.WorkTimes[std::size_t(day)] = query.Int(day + 1);
                    });
    return employees;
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

std::vector<TReplaceRow> TLiveSignInCheck::ReadReplacements(const std::set<int> &userIds)
{
    std::vector<TReplaceRow> rows;
    ForEachRowOfIds(Database, QStringLiteral("select * from Replace where UserID1 in (%1)"), userIds,
                    [&rows](const TDbQuery &query) { rows.push_back(ReplaceRowAt(query)); });
    return rows;
}

std::vector<TVoicePrompt> TLiveSignInCheck::VoicePrompts(const std::vector<TSignInMoment> &signIns)
{
    std::set<int> userIds;
    for (const TSignInMoment &signIn : signIns)
        userIds.insert(signIn.UserID);
    const std::map<int, TAttendanceEmployee> employees = ReadEmployees(userIds);
    std::map<QDate, TDayCalendar> calendars;
    std::vector<TVoicePrompt> prompts(signIns.size(), vpNoDuty);
    // Sign-ins outside the employee's own periods: his replacements decide.
    std::map<std::size_t, int> signInPeriods;
    std::set<int> replacing;
    for (std::size_t i = 0; i < signIns.size(); ++i) {
        const auto employee = employees.find(signIns[i].UserID);
        if (employee == employees.end())
            continue;
        const QDate day = signIns[i].Moment.date();
        auto calendar = calendars.find(day);
        if (calendar == calendars.end())
            calendar = calendars.emplace(day, ReadDayCalendar(day)).first;
        const TWindowMatch match = MatchSignInWindows(calendar->second.Schedule, signIns[i].Moment,
                                                      employee->second.WorkTime(calendar->second.DutyWeekday));
        if (match.OwnPeriod != 0) {
            prompts[i] = calendar->second.Holiday[std::size_t(match.OwnPeriod - 1)] ? vpNotAccepted : vpAccepted;
        } else {
            prompts[i] = vpNotAccepted;
            signInPeriods.emplace(i, match.SignInPeriod);
            replacing.insert(signIns[i].UserID);
        }
    }
    if (signInPeriods.empty())
        return prompts;
    // A failing read of the replacements counts as no rows.
    const std::vector<TReplaceRow> replacements = ReadReplacements(replacing);
    std::map<std::size_t, QList<int>> replacedOf;
    std::set<int> replaced;
    for (const auto &[i, period] : signInPeriods) {
        QList<int> others = ReplacedEmployeesAt(replacements, signIns[i].UserID, signIns[i].Moment.date(), period);
        replaced.insert(others.begin(), others.end());
        replacedOf.emplace(i, std::move(others));
    }
    const std::map<int, TAttendanceEmployee> others = ReadEmployees(replaced);
    for (const auto &[i, candidates] : replacedOf) {
        const int weekday = calendars.at(signIns[i].Moment.date()).DutyWeekday;
        const int period = signInPeriods.at(i);
        const bool accepted = std::any_of(candidates.begin(), candidates.end(), [&](int candidate) {
            const auto other = others.find(candidate);
            return other != others.end() && WorkPeriodCode::Contains(other->second.WorkTime(weekday), period);
        });
        if (accepted)
            prompts[i] = vpAccepted;
    }
    return prompts;
}
