// The attendance rules on in-memory inputs: windows, covered periods, group ancestry, the day's
// calendar, the precedence of statuses, the cell texts and the counting.
#include "AttendanceRules.h"
#include "CodedValues.h"
#include "NameOrder.h"

#include <QtTest>

namespace {

// Saturday is five days after this Monday, so Monday.addDays(6) below is the Sunday.
const QDate Monday(2024, 3, 4);
const QDate Saturday(2024, 3, 9);

// The seeded weekday schedule: 08:00-11:30, 15:00-18:00, 20:00-22:00, sign-out required, windows
// 30, 30, 30 and 60 minutes.
TWorkTimeDay SeededDay()
{
    TWorkTimeDay day;
    // Indices follow TimeColumns: 0-3 are A's start hour, start minute, end hour and end minute,
    // 4-7 are B's and 8-11 are C's. CheckLeaveA is 12 with MinPosA1-A4 at 13-16, and B and C
    // follow the same pattern from 17 and 22.
    day.Values = {8, 0, 11, 30, 15, 0, 18, 0, 20, 0, 22, 0, 1, 30, 30, 30, 60, 1, 30, 30, 30, 60, 1, 30, 30, 30, 60};
    return day;
}

TWorkTimeTable SeededTable()
{
    TWorkTimeTable table;
    // Entries 1 to 7 are filled by weekday number, the same indexing LoadWorkTimeTable uses.
    for (int w = 1; w <= 7; ++w)
        table[std::size_t(w)] = SeededDay();
    return table;
}

TMoment At(const QDate &day, const QString &time)
{
    // Texts longer than eight characters carry milliseconds, as in "07:30:00.001"; the rest parse
    // as whole seconds.
    return TMoment::FromDateTime(
        QDateTime(day, QTime::fromString(time, time.size() > 8 ? "HH:mm:ss.zzz" : "HH:mm:ss")));
}

// Everything one evaluation looks at; the employee is number 12, with duty in all periods every day.
struct TScenario {
    TAttendanceEmployee Employee{12, 0, {7, 7, 7, 7, 7, 7, 7}, {}, 0};
    std::vector<TGroupRow> Groups;
    TWorkTimeTable Table = SeededTable();
    std::vector<TAdjustRow> Adjust;
    std::vector<TLeaveRow> Leave;
    std::vector<TReplaceRow> Replace;
    std::vector<TSpecialRow> Special;
    QDate Day = Monday;
    QStringList Records; // "HH:mm:ss" on Day for the employee, or "N@HH:mm:ss" for employee N

    TDayAttendance Evaluate() const
    {
        TSignInRecords records;
        for (const QString &entry : Records) {
            const QStringList parts = entry.split(u'@');
            // "34@07:50:00" gives user 34. A text without '@' splits into one part and goes to
            // Employee.Num.
            const int user = parts.size() == 2 ? parts[0].toInt() : Employee.Num;
            records.Add(user, At(Day, parts.last()));
        }
        // Finish is called once all records are added, before the evaluation reads them.
        records.Finish();
        // The day's calendar comes from Adjust and Table, and the exceptions from the employee's
        // group ancestry, leave, replacements and specials. One evaluation then runs over all
        // records.
        return EvaluateAttendanceDay(
            Employee, DayCalendar(Day, Adjust, Table),
            EmployeeExceptions(Employee, GroupAncestry(Employee.GroupID, Groups), Leave, Replace, Special), records);
    }
};

TDatedRange Range(const QDate &start, int startTime, const QDate &end, int endTime)
{
    return {start, startTime, end, endTime};
}

// Covers all three periods of one day, as the whole-day leave and special rows below expect.
TDatedRange WholeDay(const QDate &day) { return Range(day, wpMorning, day, wpEvening); }

QString StatusName(TPeriodStatus status)
{
    static const char *const names[] = {"Holiday",   "NoDuty", "Exempt", "Leave", "BusinessTrip",
                                        "FieldWork", "OnTime", "Late",   "Absent"};
    // The position in the list is the status's numeric value.
    return QString::fromLatin1(names[status]);
}

QString Statuses(const TDayAttendance &day)
{
    QStringList names;
    for (const TPeriodAttendance &p : day.Periods)
        names << StatusName(p.Status);
    return names.join(u' ');
}

// The six cells, sign-in before sign-out for A, B and C, joined by "|"; "d " stands for the day.
QString Cells(const TDayAttendance &day)
{
    QStringList cells;
    for (const TPeriodAttendance &p : day.Periods) {
        const TPeriodCells texts = PeriodCellTexts(p);
        cells << texts.SignIn << texts.SignOut;
    }
    // Replacing the date prefix keeps the expected cells the same whatever Day is, so a sign-in
    // reads "d 07:45:00".
    return cells.join(u'|').replace(day.Date.toString("yyyy-MM-dd "), "d ");
}

// Scheduled Attended OnLeave BusinessTrip FieldWork Absent Late EarlyLeave.
QString Totals(const TDayAttendance &day)
{
    TAttendanceTotals t;
    // A fresh totals object, so each string counts this one day only.
    AddDayToTotals(t, day);
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(t.Scheduled)
        .arg(t.Attended)
        .arg(t.OnLeave)
        .arg(t.BusinessTrip)
        .arg(t.FieldWork)
        .arg(t.Absent)
        .arg(t.Late)
        .arg(t.EarlyLeave);
}

// Holiday rows differ only in Num, day and LeaveTime; the swap fields stay empty.
TAdjustRow Holiday(int num, const QDate &day, int leaveTime) { return {num, atHoliday, day, leaveTime, {}, {}, false}; }

TAdjustRow Swap(int num, const QDate &worked, const QDate &givenAway, bool kaoAdjust)
{
    return {num, atWorkDateSwap, {}, 0, worked, givenAway, kaoAdjust};
}

// Leave rows always belong to employee 12, and their approval defaults to the administrator's.
TLeaveRow Leave(int num, int type, const TDatedRange &range, int active = asAdministrator)
{
    return {num, active, 12, type, range};
}

TSpecialRow Special(int num, int object, int groupId, const QString &userList, const TDatedRange &range)
{
    return {num, range, object, groupId, SpecialUserLines(userList)};
}

// On the seeded day, 07:45 and 07:58 fall in A's sign-in window (07:30, 08:00] and the earliest is
// shown. 08:10 is late, but on time wins. 11:20 and 11:40 sign out of A and the later is shown.
// 15:31 misses B's late window (15:00, 15:30), and 17:45 signs out of B, so A is OnTime and B and
// C are Absent.
const QStringList WorkedExample = {"07:45:00", "07:58:00", "08:10:00", "11:20:00", "11:40:00", "15:31:00", "17:45:00"};

} // namespace

// Lets TScenario be a QTest data column.
Q_DECLARE_METATYPE(TScenario)

class TestAttendance : public QObject {
    Q_OBJECT
private slots:
    void windowBounds_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("signOut");
        // With the seeded MinPos1-4, these rows pin A's edges to the millisecond: sign-in is
        // (start-30 min, start], late is (start, start+30 min), and sign-out is (end-30 min,
        // end+60 min).
        QTest::newRow("A 07:30:00 opens nothing") << 1 << "07:30:00" << false << false << false;
        QTest::newRow("A 07:30:00.001") << 1 << "07:30:00.001" << true << false << false;
        QTest::newRow("A 07:30:01") << 1 << "07:30:01" << true << false << false;
        QTest::newRow("A 08:00:00 start is on time") << 1 << "08:00:00" << true << false << false;
        QTest::newRow("A 08:00:00.001") << 1 << "08:00:00.001" << false << true << false;
        QTest::newRow("A 08:00:01") << 1 << "08:00:01" << false << true << false;
        QTest::newRow("A 08:29:59") << 1 << "08:29:59" << false << true << false;
        QTest::newRow("A 08:29:59.999") << 1 << "08:29:59.999" << false << true << false;
        QTest::newRow("A 08:30:00 in no window") << 1 << "08:30:00" << false << false << false;
        QTest::newRow("A 11:00:00") << 1 << "11:00:00" << false << false << false;
        QTest::newRow("A 11:00:01") << 1 << "11:00:01" << false << false << true;
        QTest::newRow("A 12:29:59") << 1 << "12:29:59" << false << false << true;
        QTest::newRow("A 12:30:00") << 1 << "12:30:00" << false << false << false;
        // B and C follow the same rules with their own times, so C's sign-out window opens after
        // 21:30 and closes at 23:00.
        QTest::newRow("B 15:00:00") << 2 << "15:00:00" << true << false << false;
        QTest::newRow("B 15:29:59") << 2 << "15:29:59" << false << true << false;
        QTest::newRow("B 18:59:59") << 2 << "18:59:59" << false << false << true;
        QTest::newRow("C 19:30:01") << 3 << "19:30:01" << true << false << false;
        QTest::newRow("C 21:30:00") << 3 << "21:30:00" << false << false << false;
        QTest::newRow("C 22:59:59") << 3 << "22:59:59" << false << false << true;
    }
    void windowBounds()
    {
        QFETCH(int, period);
        QFETCH(QString, time);
        QFETCH(bool, signIn);
        QFETCH(bool, late);
        QFETCH(bool, signOut);
        const TMoment t = At(Monday, time);
        // The windows are optionals; with the seeded times each exists, so dereferencing them is
        // valid here.
        QCOMPARE(SignInWindow(Monday, SeededDay(), period)->Contains(t), signIn);
        QCOMPARE(LateWindow(Monday, SeededDay(), period)->Contains(t), late);
        QCOMPARE(SignOutWindow(Monday, SeededDay(), period)->Contains(t), signOut);
    }

    void invalidTimesGiveNoWindow_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("startValid");
        QTest::addColumn<bool>("endValid");
        QTest::newRow("start hour 24") << 0 << 24 << false << true;
        QTest::newRow("start minute 60") << 1 << 60 << false << true;
        QTest::newRow("start hour -1") << 0 << -1 << false << true;
        QTest::newRow("end hour 25") << 2 << 25 << true << false;
        QTest::newRow("end minute 75") << 3 << 75 << true << false;
        QTest::newRow("23:59 is a time") << 2 << 23 << true << true;
    }
    void invalidTimesGiveNoWindow()
    {
        QFETCH(int, field);
        QFETCH(int, value);
        QFETCH(bool, startValid);
        QFETCH(bool, endValid);
        TWorkTimeDay day = SeededDay();
        // field indexes TWorkTimeDay::Values: 0 and 1 are A's start hour and minute, 2 and 3 its
        // end hour and minute.
        day.Values[std::size_t(field)] = value;
        // A bad start removes both the sign-in and the late window, while a bad end removes only
        // the sign-out window. 23 as an end hour is still a valid time.
        QCOMPARE(SignInWindow(Monday, day, 1).has_value(), startValid);
        QCOMPARE(LateWindow(Monday, day, 1).has_value(), startValid);
        QCOMPARE(SignOutWindow(Monday, day, 1).has_value(), endValid);
        // B's values are untouched, so its window must survive A's bad value.
        QVERIFY(SignInWindow(Monday, day, 2).has_value());
    }

    void coveredPeriods_data()
    {
        QTest::addColumn<int>("startDay");
        QTest::addColumn<int>("startTime");
        QTest::addColumn<int>("endDay");
        QTest::addColumn<int>("endTime");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("periods");
        // Days count from Monday 2024-03-04.
        QTest::newRow("three days, day 1 from the afternoon") << 0 << 2 << 2 << 1 << 0 << "BC";
        QTest::newRow("three days, day 2") << 0 << 2 << 2 << 1 << 1 << "ABC";
        QTest::newRow("three days, day 3 up to the morning") << 0 << 2 << 2 << 1 << 2 << "A";
        QTest::newRow("three days, the day after") << 0 << 2 << 2 << 1 << 3 << "";
        QTest::newRow("three days, the day before") << 0 << 2 << 2 << 1 << -1 << "";
        QTest::newRow("one day 1-1") << 0 << 1 << 0 << 1 << 0 << "A";
        QTest::newRow("one day 1-2") << 0 << 1 << 0 << 2 << 0 << "AB";
        QTest::newRow("one day 1-3") << 0 << 1 << 0 << 3 << 0 << "ABC";
        QTest::newRow("one day 2-2") << 0 << 2 << 0 << 2 << 0 << "B";
        QTest::newRow("one day 2-3") << 0 << 2 << 0 << 3 << 0 << "BC";
        QTest::newRow("one day 3-3") << 0 << 3 << 0 << 3 << 0 << "C";
        // On a single day, a start after the end covers nothing, and so does a start of 0.
        QTest::newRow("one day reversed 2-1") << 0 << 2 << 0 << 1 << 0 << "";
        QTest::newRow("one day 0-3") << 0 << 0 << 0 << 3 << 0 << "";
        // Over several days, the first day keeps only C when the start is 3 or 0, and keeps all
        // three from 1.
        QTest::newRow("first day, start 3") << 0 << 3 << 1 << 1 << 0 << "C";
        QTest::newRow("first day, start 0") << 0 << 0 << 1 << 1 << 0 << "C";
        QTest::newRow("first day, start 1") << 0 << 1 << 1 << 1 << 0 << "ABC";
        QTest::newRow("last day, end 2") << 0 << 1 << 1 << 2 << 1 << "AB";
        // An end past 3 on the last day still covers every period.
        QTest::newRow("last day, end 7") << 0 << 1 << 1 << 7 << 1 << "ABC";
        // With the start day after the end day, each date is measured on its own: the start day
        // from its period, the end day up to its period, and nothing in between.
        QTest::newRow("reversed range, start day") << 3 << 2 << 0 << 1 << 3 << "BC";
        QTest::newRow("reversed range, end day") << 3 << 2 << 0 << 1 << 0 << "A";
        QTest::newRow("reversed range, between") << 3 << 2 << 0 << 1 << 1 << "";
    }
    void coveredPeriods()
    {
        QFETCH(int, startDay);
        QFETCH(int, startTime);
        QFETCH(int, endDay);
        QFETCH(int, endTime);
        QFETCH(int, day);
        QFETCH(QString, periods);
        // names collects the covered periods as letters, so flags true, false, true compare as
        // "AC".
        const TPeriodFlags covered = CoveredPeriods(
            Monday.addDays(day), Range(Monday.addDays(startDay), startTime, Monday.addDays(endDay), endTime));
        QString names;
        for (int p = 0; p < 3; ++p)
            if (covered[std::size_t(p)])
                names += QChar(u'A' + p);
        QCOMPARE(names, periods);
    }

    void groupAncestry_data()
    {
        QTest::addColumn<int>("groupId");
        QTest::addColumn<QStringList>("ancestry");
        QTest::newRow("no group") << 0 << QStringList();
        QTest::newRow("unknown group") << 99 << QStringList();
        // A group with an empty path has no ancestry, not even itself.
        QTest::newRow("empty path") << 6 << QStringList();
        QTest::newRow("top group") << 1 << QStringList{"1"};
        // Matched case-insensitively, group 4's path lies under "Teaching" and Teaching\Math. Its
        // ancestry is therefore the group itself, followed by 1 and then 2.
        QTest::newRow("nested, case ignored") << 4 << QStringList{"4", "1", "2"};
        // "Teaching staff" begins with "Teaching" but not at a path boundary, so group 1 is not
        // its ancestor.
        QTest::newRow("name prefix is no ancestor") << 5 << QStringList{"5"};
    }
    void groupAncestry()
    {
        QFETCH(int, groupId);
        QFETCH(QStringList, ancestry);
        const std::vector<TGroupRow> groups = {{1, "Teaching"},       {2, "Teaching\\Math"},
                                               {3, "Office"},         {4, "TEACHING\\math\\Year 1"},
                                               {5, "Teaching staff"}, {6, ""}};
        QCOMPARE(GroupAncestry(groupId, groups), ancestry);
    }

    void evaluateDay_data()
    {
        QTest::addColumn<TScenario>("scenario");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("totals");

        TScenario s;
        s.Records = WorkedExample;
        QTest::newRow("worked example") << s << "OnTime Absent Absent"
                                        << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                        << "3 1 0 0 0 2 0 0";

        s = TScenario();
        // 08:10 and 08:20 are both late, and the earlier is shown with the late mark. Of the
        // sign-outs 11:10 and 11:50, the later is shown.
        s.Records = {"08:10:00", "08:20:00", "11:10:00", "11:50:00"};
        QTest::newRow("late, the newer of two sign-outs") << s << "Late Absent Absent"
                                                          << "d 08:10:00(迟到)|d 11:50:00||||"
                                                          << "3 1 0 0 0 2 1 0";
        // s keeps its other fields. 07:40 and 07:50 are on time and beat 08:05, and the earliest
        // is shown. A has no sign-out where one is required, so it counts as an early leave.
        s.Records = {"08:05:00", "07:50:00", "07:40:00"};
        QTest::newRow("on time wins over late, earliest shown") << s << "OnTime Absent Absent"
                                                                << "d 07:40:00|||||"
                                                                << "3 1 0 0 0 2 0 1";
        // A sign-out alone leaves A absent; the cell still shows it, but nothing is attended.
        s.Records = {"11:40:00"};
        QTest::newRow("sign-out without sign-in") << s << "Absent Absent Absent"
                                                  << "|d 11:40:00||||"
                                                  << "3 0 0 0 0 3 0 0";
        // 23:59:59.999 lies in no window, since C's sign-out ends at 23:00, and 07:50 belongs to
        // employee 1, so nothing counts for 12.
        s.Records = {"23:59:59.999", "1@07:50:00"};
        QTest::newRow("records of another employee, late evening") << s << "Absent Absent Absent"
                                                                   << "|||||"
                                                                   << "3 0 0 0 0 3 0 0";

        s = TScenario();
        // A day after today with no records is still scheduled and absent, not skipped.
        s.Day = QDate::currentDate().addDays(30);
        QTest::newRow("future day") << s << "Absent Absent Absent"
                                    << "|||||"
                                    << "3 0 0 0 0 3 0 0";

        s = TScenario();
        // WorkTimes starts with Monday at index 0. With code 0 every period is NoDuty, and even
        // WorkedExample shows no cell.
        s.Employee.WorkTimes = {0, 0, 0, 0, 0, 0, 0};
        s.Records = WorkedExample;
        QTest::newRow("code 0: no duty") << s << "NoDuty NoDuty NoDuty"
                                         << "|||||"
                                         << "0 0 0 0 0 0 0 0";
        s.Employee.WorkTimes = {8, 8, 8, 8, 8, 8, 8};
        QTest::newRow("code 8: no duty") << s << "NoDuty NoDuty NoDuty"
                                         << "|||||"
                                         << "0 0 0 0 0 0 0 0";
        // Under code 5, B has no duty, so B's 17:45 sign-out is dropped and only two periods are
        // scheduled.
        s.Employee.WorkTimes = {5, 0, 0, 0, 0, 0, 0};
        QTest::newRow("code 5: morning and evening") << s << "OnTime NoDuty Absent"
                                                     << "d 07:45:00|d 11:40:00||||"
                                                     << "2 1 0 0 0 1 0 0";

        // Holidays and work-date swaps.
        s = TScenario();
        s.Records = WorkedExample;
        // Of two rows for the same day, the one with the higher Num decides, whatever their order
        // in the list. Here row 2's LeaveTime 0 gives no day off.
        s.Adjust = {Holiday(1, Monday, 7), Holiday(2, Monday, 0)};
        QTest::newRow("newest holiday row decides, LeaveTime 0") << s << "OnTime Absent Absent"
                                                                 << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                                 << "3 1 0 0 0 2 0 0";
        s.Adjust = {Holiday(2, Monday, 1), Holiday(1, Monday, 0)};
        // Row 2's LeaveTime 1 makes A a Holiday, so A is not scheduled and its cells show the
        // holiday text; B keeps its sign-out.
        QTest::newRow("newest holiday row decides, LeaveTime 1") << s << "Holiday Absent Absent"
                                                                 << "放假|放假||d 17:45:00||"
                                                                 << "2 0 0 0 0 2 0 0";
        s.Adjust = {Holiday(1, Monday, 9)};
        QTest::newRow("holiday LeaveTime 9 gives no day off") << s << "OnTime Absent Absent"
                                                              << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                              << "3 1 0 0 0 2 0 0";
        s.Adjust = {Holiday(1, Monday.addDays(1), 7)};
        QTest::newRow("holiday of another day") << s << "OnTime Absent Absent"
                                                << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                << "3 1 0 0 0 2 0 0";
        s.Adjust = {Holiday(1, Monday, 4)};
        // With LeaveTime 4 on code 3, A and B are Holiday and C stays on duty. 19:50 signs in to C
        // on time, and with no sign-out it counts as an early leave.
        s.Employee.WorkTimes[0] = 3;
        s.Records = {"19:50:00"};
        QTest::newRow("holiday 4 on code 3") << s << "Holiday Holiday OnTime"
                                             << "放假|放假|放假|放假|d 19:50:00|"
                                             << "1 1 0 0 0 0 0 1";

        s = TScenario();
        s.Employee.WorkTimes = {7, 7, 7, 7, 7, 1, 0};
        // Table is indexed by weekday number, so [6] is Saturday and [1] is Monday, while
        // WorkTimes counts Monday as 0.
        s.Table[6].Values[0] = 9; // Saturday starts at 09:00
        s.Records = {"08:50:00"};
        // With KaoAdjust, Monday takes Saturday's code and times: only A, starting at 09:00. 08:50
        // therefore falls in the sign-in window (08:30, 09:00].
        s.Adjust = {Swap(1, Monday, Saturday, true)};
        QTest::newRow("swap with KaoAdjust: Saturday code and times") << s << "OnTime NoDuty NoDuty"
                                                                      << "d 08:50:00|||||"
                                                                      << "1 1 0 0 0 0 0 1";
        // Without KaoAdjust, Monday keeps its own 08:00 start. 08:50 is past the late window,
        // which ends at 08:30, so A is absent.
        s.Adjust = {Swap(1, Monday, Saturday, false)};
        QTest::newRow("swap without KaoAdjust: Saturday code, own times") << s << "Absent NoDuty NoDuty"
                                                                          << "|||||"
                                                                          << "1 0 0 0 0 1 0 0";
        // Row 1 has Monday worked in place of the Sunday, whose code is 0. That row decides over
        // row 2, so nothing is on duty.
        s.Adjust = {Swap(1, Monday, Monday.addDays(6), false), Swap(2, Monday, Saturday, true)};
        QTest::newRow("oldest swap row gives the weekday") << s << "NoDuty NoDuty NoDuty"
                                                           << "|||||"
                                                           << "0 0 0 0 0 0 0 0";
        // Monday is the day given away by row 1, so the whole day is Holiday and nothing is
        // scheduled.
        s.Adjust = {Swap(1, Monday.addDays(-3), Monday, false)};
        QTest::newRow("day given away") << s << "Holiday Holiday Holiday"
                                        << "放假|放假|放假|放假|放假|放假"
                                        << "0 0 0 0 0 0 0 0";
        // A give-away in row 2 makes Monday a holiday, even though row 1 swaps it for Saturday.
        s.Adjust = {Swap(1, Monday, Saturday, true), Swap(2, Monday.addDays(-3), Monday, false)};
        QTest::newRow("newer give-away ends the scan") << s << "Holiday Holiday Holiday"
                                                       << "放假|放假|放假|放假|放假|放假"
                                                       << "0 0 0 0 0 0 0 0";
        // With both dates on Monday, Monday keeps its own code and times, so the leftover 08:50
        // record misses every window.
        s.Adjust = {Swap(1, Monday, Monday, false)};
        QTest::newRow("both dates the day: a swap, no day off") << s << "Absent Absent Absent"
                                                                << "|||||"
                                                                << "3 0 0 0 0 3 0 0";

        // Leave, specials and replacements.
        s = TScenario();
        s.Records = WorkedExample;
        // Leave on A only: A shows the leave text and counts as on leave, not as attended or
        // absent, while B's sign-out still shows.
        s.Leave = {Leave(1, ltLeave, Range(Monday, 1, Monday, 1))};
        QTest::newRow("leave") << s << "Leave Absent Absent"
                               << "请假|请假||d 17:45:00||"
                               << "3 0 1 0 0 2 0 0";
        // The later row takes B and C. Business-trip periods count as attended as well as
        // BusinessTrip, giving Attended 2.
        s.Leave = {Leave(1, ltLeave, WholeDay(Monday)), Leave(2, ltBusinessTrip, Range(Monday, 2, Monday, 3))};
        QTest::newRow("later leave row overrides") << s << "Leave BusinessTrip BusinessTrip"
                                                   << "请假|请假|出差|出差|出差|出差"
                                                   << "3 2 1 2 0 0 0 0";
        // The later type-0 row on A undoes the field work there, so A is judged on its records and
        // is OnTime. Attended 3 includes the two FieldWork periods.
        s.Leave = {Leave(1, ltFieldWork, WholeDay(Monday)), Leave(2, 0, Range(Monday, 1, Monday, 1))};
        QTest::newRow("type 0 is no leave") << s << "OnTime FieldWork FieldWork"
                                            << "d 07:45:00|d 11:40:00|外勤|外勤|外勤|外勤"
                                            << "3 3 0 0 2 0 0 0";
        s.Leave = {Leave(1, 9, WholeDay(Monday))};
        QTest::newRow("any other type is field work") << s << "FieldWork FieldWork FieldWork"
                                                      << "外勤|外勤|外勤|外勤|外勤|外勤"
                                                      << "3 3 0 0 3 0 0 0";
        // A pending row changes nothing, while active value 17 is taken as approved.
        s.Leave = {Leave(1, ltLeave, WholeDay(Monday), asPending)};
        QTest::newRow("pending leave") << s << "OnTime Absent Absent"
                                       << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                       << "3 1 0 0 0 2 0 0";
        s.Leave = {Leave(1, ltLeave, WholeDay(Monday), 17)};
        QTest::newRow("leave approved on the web") << s << "Leave Leave Leave"
                                                   << "请假|请假|请假|请假|请假|请假"
                                                   << "3 0 3 0 0 0 0 0";
        // Employee 13's leave row is ignored for employee 12.
        s.Leave = {{1, asAdministrator, 13, ltLeave, WholeDay(Monday)}};
        QTest::newRow("another employee's leave") << s << "OnTime Absent Absent"
                                                  << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                  << "3 1 0 0 0 2 0 0";
        s.Leave = {Leave(1, ltLeave, WholeDay(Monday))};
        // With code 1 only A is on duty. Leave there still counts as on leave, and B and C stay
        // NoDuty.
        s.Employee.WorkTimes[0] = 1;
        QTest::newRow("leave without duty") << s << "Leave NoDuty NoDuty"
                                            << "请假|请假||||"
                                            << "1 0 1 0 0 0 0 0";

        s = TScenario();
        s.Records = WorkedExample;
        s.Leave = {Leave(1, ltLeave, WholeDay(Monday))};
        // The all-users special on A-B takes precedence over the whole-day leave. Exempt periods
        // count as attended, so the totals show 2 attended and 1 on leave.
        s.Special = {Special(1, soAllUsers, 0, {}, Range(Monday, 1, Monday, 2))};
        QTest::newRow("special over leave") << s << "Exempt Exempt Leave"
                                            << "取消考勤|取消考勤|取消考勤|取消考勤|请假|请假"
                                            << "3 2 1 0 0 0 0 0";
        s.Leave.clear();
        // The list is split on CRLF; 12 is on it, so every period is exempt.
        s.Special = {Special(1, soListedUsers, 0, "5\r\n12", WholeDay(Monday))};
        QTest::newRow("listed employee") << s << "Exempt Exempt Exempt"
                                         << "取消考勤|取消考勤|取消考勤|取消考勤|取消考勤|取消考勤"
                                         << "3 3 0 0 0 0 0 0";
        // Lines must match exactly: " 12" and "120" are not employee 12.
        s.Special = {Special(1, soListedUsers, 0, "5\r\n 12\r\n120", WholeDay(Monday))};
        QTest::newRow("listed \" 12\" is not 12") << s << "OnTime Absent Absent"
                                                  << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                  << "3 1 0 0 0 2 0 0";
        // An object value of 4 exempts nobody here.
        s.Special = {Special(1, 4, 0, "12", WholeDay(Monday))};
        QTest::newRow("unknown object") << s << "OnTime Absent Absent"
                                        << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                        << "3 1 0 0 0 2 0 0";
        s.Special = {Special(1, soGroup, 1, {}, WholeDay(Monday))};
        QTest::newRow("group special, employee without group") << s << "OnTime Absent Absent"
                                                               << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                               << "3 1 0 0 0 2 0 0";
        // The employee's group 2 has the path TEACHING\Math, which lies under group 1 when case is
        // ignored, so the group-1 special applies.
        s.Groups = {{1, "Teaching"}, {2, "TEACHING\\Math"}, {3, "Teaching staff"}};
        s.Employee.GroupID = 2;
        QTest::newRow("group special covers a subgroup") << s << "Exempt Exempt Exempt"
                                                         << "取消考勤|取消考勤|取消考勤|取消考勤|取消考勤|取消考勤"
                                                         << "3 3 0 0 0 0 0 0";
        // Group 3, "Teaching staff", is not an ancestor of group 2, so its special exempts
        // nothing.
        s.Special = {Special(1, soGroup, 3, {}, WholeDay(Monday))};
        QTest::newRow("group special of a name prefix") << s << "OnTime Absent Absent"
                                                        << "d 07:45:00|d 11:40:00||d 17:45:00||"
                                                        << "3 1 0 0 0 2 0 0";

        s = TScenario();
        s.Records = {"08:10:00", "34@07:50:00", "34@11:40:00"};
        // Employee 34 works A for 12, so A is judged on 34's records: 07:50 is on time and 11:40
        // is a sign-out. 12's own 08:10 is not used there.
        s.Replace = {{1, asAdministrator, 34, 12, Range(Monday, 1, Monday, 1)}};
        QTest::newRow("replacement: the worker's records") << s << "OnTime Absent Absent"
                                                           << "d 07:50:00|d 11:40:00||||"
                                                           << "3 1 0 0 0 2 0 0";
        // With a pending replacement, A falls back to 12's own 08:10, which is late and has no
        // sign-out, so Late and EarlyLeave are both 1.
        s.Replace = {{1, asPending, 34, 12, Range(Monday, 1, Monday, 1)}};
        QTest::newRow("pending replacement") << s << "Late Absent Absent"
                                             << "d 08:10:00(迟到)|||||"
                                             << "3 1 0 0 0 2 1 1";
        // The later approved row names worker 0, so A is judged on 12's own records again.
        s.Replace = {{1, 5, 34, 12, WholeDay(Monday)}, {2, asAdministrator, 0, 12, Range(Monday, 1, Monday, 1)}};
        QTest::newRow("later replacement by nobody: own records") << s << "Late Absent Absent"
                                                                  << "d 08:10:00(迟到)|||||"
                                                                  << "3 1 0 0 0 2 1 1";
        // Here 12 is the worker, not the one replaced, so its own day is judged on its own
        // records.
        s.Replace = {{1, asAdministrator, 12, 34, WholeDay(Monday)}};
        QTest::newRow("the worker's own day is unchanged") << s << "Late Absent Absent"
                                                           << "d 08:10:00(迟到)|||||"
                                                           << "3 1 0 0 0 2 1 1";

        // Schedules with narrow or invalid windows.
        s = TScenario();
        s.Records = {"08:00:00", "08:10:00", "11:40:00"};
        // With MinPosA1 0, the sign-in window (08:00, 08:00] is empty and 08:00 itself is not late
        // either, so 08:10 makes A late.
        s.Table[1].Values[13] = 0; // MinPosA1
        QTest::newRow("MinPosA1 0: only late sign-ins") << s << "Late Absent Absent"
                                                        << "d 08:10:00(迟到)|d 11:40:00||||"
                                                        << "3 1 0 0 0 2 1 0";
        s.Table = SeededTable();
        // MinPosA2 0 leaves no late window, so 08:10 counts nowhere, and A is absent although its
        // sign-out shows.
        s.Table[1].Values[14] = 0; // MinPosA2
        s.Records = {"08:10:00", "11:40:00"};
        QTest::newRow("MinPosA2 0: no late window") << s << "Absent Absent Absent"
                                                    << "|d 11:40:00||||"
                                                    << "3 0 0 0 0 3 0 0";
        s.Table = SeededTable();
        // Hour 24 leaves A without sign-in and late windows, so 07:50 is dropped. 11:40 still
        // signs out of A, and 14:50 signs in to B, which then lacks a sign-out.
        s.Table[1].Values[0] = 24; // A starts at 24:00
        s.Records = {"07:50:00", "11:40:00", "14:50:00"};
        QTest::newRow("invalid start: no sign-in, sign-out kept") << s << "Absent OnTime Absent"
                                                                  << "|d 11:40:00|d 14:50:00|||"
                                                                  << "3 1 0 0 0 2 0 1";
        s.Table = SeededTable();
        // Minute 60 removes A's sign-out window, so 11:40 falls nowhere. A is on time but has no
        // sign-out, so it joins B as an early leave, giving EarlyLeave 2.
        s.Table[1].Values[3] = 60; // A ends at 11:60
        QTest::newRow("invalid end: sign-in kept, no sign-out") << s << "OnTime OnTime Absent"
                                                                << "d 07:50:00||d 14:50:00|||"
                                                                << "3 2 0 0 0 1 0 2";
        s.Table = SeededTable();
        // With CheckLeaveA 0, A needs no sign-out, so only B counts as an early leave.
        s.Table[1].Values[12] = 0; // CheckLeaveA off
        QTest::newRow("no sign-out required") << s << "OnTime OnTime Absent"
                                              << "d 07:50:00||d 14:50:00|||"
                                              << "3 2 0 0 0 1 0 1";
    }
    void evaluateDay()
    {
        QFETCH(TScenario, scenario);
        QFETCH(QString, statuses);
        QFETCH(QString, cells);
        QFETCH(QString, totals);
        const TDayAttendance day = scenario.Evaluate();
        // Date and Weekday must come back as the scenario's day; dayOfWeek gives 1 for Monday.
        QCOMPARE(day.Date, scenario.Day);
        QCOMPARE(day.Weekday, scenario.Day.dayOfWeek());
        QCOMPARE(Statuses(day), statuses);
        QCOMPARE(Cells(day), cells);
        QCOMPARE(Totals(day), totals);
    }

    void signInTimesKeepMilliseconds()
    {
        TScenario s;
        // Milliseconds decide the order: the earlier .998 is the sign-in and the later .999 is the
        // sign-out. Both stay inside the windows, which close at 08:00 and 12:30.
        s.Records = {"07:59:59.999", "07:59:59.998", "12:29:59.999", "12:29:59.990"};
        const TDayAttendance day = s.Evaluate();
        QCOMPARE(day.Periods[0].SignInTime->ToDateTime(), QDateTime(Monday, QTime(7, 59, 59, 998)));
        QCOMPARE(day.Periods[0].SignOutTime->ToDateTime(), QDateTime(Monday, QTime(12, 29, 59, 999)));
        // Text() drops the milliseconds that the moment keeps.
        QCOMPARE(day.Periods[0].SignInTime->Text(), "2024-03-04 07:59:59");
    }

    void momentFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("moment"); // empty: no moment
        // FromText takes an optional fraction up to microseconds, cut to milliseconds, a T
        // separator, or a date alone. Hour 24 rolls to the next day and a trailing zone is
        // ignored. An impossible day, letters or an empty fraction give no moment.
        QTest::newRow("stored form") << "2024-03-04 07:45:00.123"
                                     << "2024-03-04 07:45:00.123";
        QTest::newRow("without fraction") << "2024-03-04 07:45:00"
                                          << "2024-03-04 07:45:00.000";
        QTest::newRow("short fraction") << "2024-03-04 07:45:00.5"
                                        << "2024-03-04 07:45:00.500";
        QTest::newRow("microseconds") << "2024-03-04 23:59:59.999999"
                                      << "2024-03-04 23:59:59.999";
        QTest::newRow("T separator") << "2024-03-04T07:45:00"
                                     << "2024-03-04 07:45:00.000";
        QTest::newRow("date only") << "2024-03-04"
                                   << "2024-03-04 00:00:00.000";
        QTest::newRow("no such day") << "2024-02-30 07:45:00"
                                     << "";
        QTest::newRow("hour 24") << "2024-03-04 24:00:00"
                                 << "2024-03-05 00:00:00.000";
        QTest::newRow("letters") << "2024-03-04 07:4x:00"
                                 << "";
        QTest::newRow("empty fraction") << "2024-03-04 07:45:00."
                                        << "";
        QTest::newRow("time zone") << "2024-03-04 07:45:00+08"
                                   << "2024-03-04 07:45:00.000";
        QTest::newRow("wide digit") << QString::fromUtf8("2024-03-04 07:45:0\xef\xbc\x90") << "";
    }
    // The text as the database driver hands it over and as bytes read without conversion.
    void momentFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, moment);
        // The text is parsed as a QString and as its UTF-8 bytes viewed as Latin-1, and both
        // results must match the expected moment.
        const QByteArray bytes = text.toUtf8();
        for (const std::optional<TMoment> &parsed :
             {TMoment::FromText(text), TMoment::FromText(QLatin1StringView(bytes))})
            QCOMPARE(parsed ? parsed->ToDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz") : QString(), moment);
    }

    void momentText_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        // AtMinute counts from the day's midnight, so 1440 + 61 lands at 01:01 the next day and -1
        // at 23:59 the day before.
        QTest::newRow("morning") << QDate(2024, 3, 4) << qint64(7 * 60 + 45) << "2024-03-04 07:45:00";
        QTest::newRow("midnight") << QDate(2023, 12, 31) << qint64(0) << "2023-12-31 00:00:00";
        QTest::newRow("last minute") << QDate(2023, 12, 31) << qint64(1439) << "2023-12-31 23:59:00";
        QTest::newRow("into the next day") << QDate(2023, 12, 31) << qint64(1440 + 61) << "2024-01-01 01:01:00";
        QTest::newRow("before the day") << QDate(2024, 3, 1) << qint64(-1) << "2024-02-29 23:59:00";
        // Years are written with at least four digits.
        QTest::newRow("three-digit year") << QDate(999, 1, 2) << qint64(5) << "0999-01-02 00:05:00";
        QTest::newRow("five-digit year") << QDate(12345, 6, 7) << qint64(8 * 60) << "12345-06-07 08:00:00";
    }
    void momentText()
    {
        QFETCH(QDate, day);
        QFETCH(qint64, minutes);
        QTEST(TMoment::AtMinute(day, minutes).Text(), "text");
        // A five-digit year is written but does not parse back, so the round trip holds only below
        // year 10000.
        QCOMPARE(TMoment::FromText(TMoment::AtMinute(day, minutes).Text()).has_value(), day.year() < 10000);
    }

    void replacedEmployeesAt_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("period");
        QTest::addColumn<QList<int>>("replaced");
        // Rows: 1 approved, days 0 (afternoon) to 2 (morning), replaces 20; 2 approved, day 1 only,
        // periods 1 to 2, replaces 21; 3 pending, day 1, replaces 22; 4 by another worker.
        QTest::newRow("between the dates, newest first") << 1 << 3 << QList<int>{20};
        QTest::newRow("one-day row, inside its periods") << 1 << 2 << QList<int>{21, 20};
        // Day 0 period 1 is before row 1's start period, and day 2 period 2 is after its end
        // period.
        QTest::newRow("first day before the start period") << 0 << 1 << QList<int>{};
        QTest::newRow("first day from the start period") << 0 << 2 << QList<int>{20};
        QTest::newRow("last day up to the end period") << 2 << 1 << QList<int>{20};
        QTest::newRow("last day after the end period") << 2 << 2 << QList<int>{};
        QTest::newRow("no window") << 0 << 0 << QList<int>{};
    }
    void replacedEmployeesAt()
    {
        QFETCH(int, day);
        QFETCH(int, period);
        QFETCH(QList<int>, replaced);
        // Worker 7 is the one asked about in every row, so row 4, worker 8's, never shows up.
        const std::vector<TReplaceRow> rows = {{1, asAdministrator, 7, 20, Range(Monday, 2, Monday.addDays(2), 1)},
                                               {2, 9, 7, 21, Range(Monday.addDays(1), 1, Monday.addDays(1), 2)},
                                               {3, asPending, 7, 22, WholeDay(Monday.addDays(1))},
                                               {4, asAdministrator, 8, 23, WholeDay(Monday.addDays(1))}};
        QCOMPARE(ReplacedEmployeesAt(rows, 7, Monday.addDays(day), period), replaced);
    }

    // The order is the one that collating every two names gives: pinyin, Latin letters among them,
    // equal names in their first order.
    void namesStandInPinyinOrder()
    {
        // The names mix Chinese, Latin in both cases, an empty name and two repeated names, so
        // both the order and its stability are tested.
        const QStringList names = {"赵六", "李四", "zhang", "王五", "李四", "Li", "张三", "", "钱七", "li", "张三"};
        std::vector<std::pair<QString, int>> rows;
        for (int i = 0; i < names.size(); ++i)
            rows.emplace_back(names[i], i);
        std::vector<std::pair<QString, int>> collated = rows;
        const QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
        // A stable_sort with the Chinese collator gives the reference order, with equal names
        // keeping their indices.
        std::stable_sort(collated.begin(), collated.end(),
                         [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
        SortByName(rows, [](const std::pair<QString, int> &row) { return row.first; });
        QCOMPARE(rows, collated);
        QStringList chinese;
        for (const auto &[name, at] : rows)
            if (!name.isEmpty() && name.front().unicode() >= 0x4e00)
                chinese << name;
        QCOMPARE(chinese, QStringList({"李四", "李四", "钱七", "王五", "张三", "张三", "赵六"}));
        QList<int> equalNames;
        for (const auto &[name, at] : rows)
            if (name == QStringLiteral("李四") || name == QStringLiteral("张三"))
                equalNames << at;
        // The repeated names sit at indices 1, 4 and 6, 10 and must keep that order.
        QCOMPARE(equalNames, QList<int>({1, 4, 6, 10}));
    }
};

// Runs the tests without creating a GUI application. The moc include is needed because the QObject
// class is declared in this file.
QTEST_GUILESS_MAIN(TestAttendance)
#include "tst_attendance.moc"
