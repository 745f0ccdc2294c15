#pragma once
// The attendance rules: for one employee and one day, what became of each of the day's three work
// periods, and how the periods are counted. Everything here is a pure function of the values passed
// in; AttendanceReader.h reads those values from the database.

#include "WorkTimeTable.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <compare>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

// A moment of the wall clock as the database stores it (no time zone), to the millisecond. Window
// bounds and record times are compared as these integers, so no daylight-saving shift or rounding of
// day fractions can move a record across a bound.
struct TStoredDateTime;

class TMoment {
public:
    static constexpr qint64 MsPerMinute = 60 * 1000;
    static constexpr qint64 MsPerDay = 24 * 60 * MsPerMinute;

    constexpr TMoment() = default;
    static TMoment FromDateTime(const QDateTime &dateTime);
    // A stored date-time text in any of its forms (ParseStoredDateTime), as the clock reading written;
    // nullopt for any other text. Much cheaper than a QDateTime.
    [[nodiscard]] static std::optional<TMoment> FromText(QStringView text);
    // The same text read as bytes.
    [[nodiscard]] static std::optional<TMoment> FromText(QLatin1StringView text);
    // A stored date-time (a date alone at its midnight); nullopt for none.
    [[nodiscard]] static std::optional<TMoment> FromStored(const std::optional<TStoredDateTime> &stored);
    // day at minutes past midnight (may lie outside 0..1439).
    static TMoment AtMinute(const QDate &day, qint64 minutes);

    QDate Date() const;
    QDateTime ToDateTime() const;
    // "YYYY-MM-DD HH:MM:SS".
    QString Text() const;
    TMoment PlusMinutes(qint64 minutes) const { return TMoment(Ms + minutes * MsPerMinute); }
    qint64 Value() const { return Ms; }

    auto operator<=>(const TMoment &) const = default;

private:
    explicit constexpr TMoment(qint64 ms) : Ms(ms) {}
    QTime TimeOfDay() const;
    qint64 Ms = 0;
};

// Periods are numbered 1 morning (A), 2 afternoon (B), 3 evening (C); arrays over them are indexed 0..2.
constexpr int PeriodCount = 3;
using TPeriodFlags = std::array<bool, PeriodCount>;

// Weekday 1 Monday .. 7 Sunday.
int WeekdayOf(const QDate &day);

// ---------------------------------------------------------------------------------------------
// Inputs

struct TAttendanceEmployee {
    int Num = 0;
    int GroupID = 0;
    std::array<int, 7> WorkTimes{}; // WorkPeriodCode of Monday..Sunday
    // Carried along for the callers' lists; the rules do not use them.
    QString UserName;
    int Business = 0;

    int WorkTime(int weekday) const { return weekday >= 1 && weekday <= 7 ? WorkTimes[weekday - 1] : 0; }
};

struct TGroupRow {
    int Num = 0;
    QString GroupName; // the group's path, names joined by "\"
    int OrderID = 0;
};

struct TAdjustRow {
    int Num = 0;
    int Type = 0; // TAdjustType
    QDate LeaveDate;
    int LeaveTime = 0; // WorkPeriodCode of the periods off
    QDate AdjustDate1;
    QDate AdjustDate2;
    bool KaoAdjust = false;
    bool operator==(const TAdjustRow &) const = default;
};

// The dated range of a Leave, Replace or Special row: whole days and TWorkPeriod numbers.
struct TDatedRange {
    QDate StartDate;
    int StartTime = 0;
    QDate EndDate;
    int EndTime = 0;
    bool operator==(const TDatedRange &) const = default;
};

struct TLeaveRow {
    int Num = 0;
    int Active = 0; // TApprovalState
    int UserID = 0;
    int Type = 0; // TLeaveType
    TDatedRange Range;
    bool operator==(const TLeaveRow &) const = default;
};

struct TReplaceRow {
    int Num = 0;
    int Active = 0;
    int UserID1 = 0; // works in place of UserID2
    int UserID2 = 0;
    TDatedRange Range;
    bool operator==(const TReplaceRow &) const = default;
};

struct TSpecialRow {
    int Num = 0;
    TDatedRange Range;
    int Object = 0; // TSpecialObject
    int GroupID = 0;
    QStringList UserLines; // UserList split into its lines
};

// Splits Special.UserList into its lines as stored (CR LF between them), without trimming.
QStringList SpecialUserLines(const QString &userList);

// Sign-in records by employee, each employee's times in ascending order.
class TSignInRecords {
public:
    void Add(int userId, TMoment time);
    // Several of one employee's records at once, as a reading takes them.
    void Add(int userId, std::span<const TMoment> times);
    // Sorts what was added; call once after the last Add.
    void Finish();
    // Takes over the records of other, whose employees must be none of these.
    void Absorb(TSignInRecords &&other);
    // The employee's records of day (00:00 up to, not including, the next day's 00:00), ascending.
    std::span<const TMoment> OfDay(int userId, const QDate &day) const;
    std::size_t Count() const { return Total; }

private:
    std::unordered_map<int, std::vector<TMoment>> ByUser;
    std::size_t Total = 0;
};

// ---------------------------------------------------------------------------------------------
// The named parts of the rules

// The employee's own GroupID, then the Num of every ancestor group (in Num order) as decimal texts:
// a group is an ancestor when its path followed by "\" begins the employee's group path, without
// regard to case. Empty when groupId <= 0 or the group has no row or an empty path.
QStringList GroupAncestry(int groupId, const std::vector<TGroupRow> &groups);

// The periods of day that a dated range covers.
TPeriodFlags CoveredPeriods(const QDate &day, const TDatedRange &range);

// A window of record times; From is always excluded, To included only where the window says so. The
// default window holds nothing.
struct TTimeWindow {
    TMoment From;
    TMoment To;
    bool IncludesTo = false;
    bool Contains(TMoment t) const { return From < t && (IncludesTo ? t <= To : t < To); }
};

// The windows of one period (1..3) of day under schedule. No window (nullopt) when the period's start
// (sign-in and late windows) or end (sign-out window) is no valid time of day.
[[nodiscard]] std::optional<TTimeWindow> SignInWindow(const QDate &day, const TWorkTimeDay &schedule, int period);
[[nodiscard]] std::optional<TTimeWindow> LateWindow(const QDate &day, const TWorkTimeDay &schedule, int period);
[[nodiscard]] std::optional<TTimeWindow> SignOutWindow(const QDate &day, const TWorkTimeDay &schedule, int period);

// What holds for every employee on one day: the holiday scan (the newest holiday row of the day
// decides alone) and the work-date swap scan (newest first; the oldest row that works the day gives
// the weekday and, with KaoAdjust, the schedule; a row that gives the day away ends the scan).
struct TDayCalendar {
    QDate Date;
    int Weekday = 0;     // calendar weekday of Date
    int DutyWeekday = 0; // weekday whose WorkPeriodCode applies (after a swap)
    TWorkTimeDay Schedule;
    TPeriodFlags Holiday{};
};
TDayCalendar DayCalendar(const QDate &day, const std::vector<TAdjustRow> &adjustments, const TWorkTimeTable &table);

// The rows that concern one employee: approved leave and approved replacements of the employee, in
// Num order (a later row overrides an earlier one), and the special periods that apply to the
// employee (everybody, listed by the exact decimal text of Num, or a group in the ancestry).
struct TEmployeeExceptions {
    std::vector<TLeaveRow> Leave;
    std::vector<TReplaceRow> Replace;
    std::vector<TSpecialRow> Special;
};
TEmployeeExceptions EmployeeExceptions(const TAttendanceEmployee &employee, const QStringList &ancestry,
                                       const std::vector<TLeaveRow> &leave, const std::vector<TReplaceRow> &replace,
                                       const std::vector<TSpecialRow> &special);

// Whose records judge each period of day: the UserID1 of the last replacement row (in the order
// given) that covers it, 0 where the employee's own records count.
std::array<int, PeriodCount> ReplacingWorkers(const QDate &day, const std::vector<TReplaceRow> &replace);

// ---------------------------------------------------------------------------------------------
// Results

// In this order of precedence.
enum TPeriodStatus { psHoliday, psNoDuty, psExempt, psLeave, psBusinessTrip, psFieldWork, psOnTime, psLate, psAbsent };

struct TPeriodAttendance {
    TPeriodStatus Status = psNoDuty;
    std::optional<TMoment> SignInTime;  // on time: earliest record in the sign-in window; late: in the late window
    std::optional<TMoment> SignOutTime; // newest record in the sign-out window, whatever the status
    bool SignOutRequired = false;

    bool SignOutMissing() const { return SignOutRequired && !SignOutTime; }
    bool operator==(const TPeriodAttendance &) const = default;
};

struct TDayAttendance {
    QDate Date;
    int Weekday = 0; // calendar weekday, before any swap
    std::array<TPeriodAttendance, PeriodCount> Periods;

    bool operator==(const TDayAttendance &) const = default;
};

// Evaluates one day of one employee. records must hold the day's records of the employee and of
// every employee who replaces him that day.
TDayAttendance EvaluateAttendanceDay(const TAttendanceEmployee &employee, const TDayCalendar &calendar,
                                     const TEmployeeExceptions &exceptions, const TSignInRecords &records);

// The sign-in cell and the sign-out cell of a period.
struct TPeriodCells {
    QString SignIn;
    QString SignOut;
};
TPeriodCells PeriodCellTexts(const TPeriodAttendance &period);

struct TAttendanceTotals {
    int Scheduled = 0;
    int Attended = 0;
    int OnLeave = 0;
    int BusinessTrip = 0;
    int FieldWork = 0;
    int Absent = 0;
    int Late = 0;
    int EarlyLeave = 0;

    bool operator==(const TAttendanceTotals &) const = default;
};
void AddDayToTotals(TAttendanceTotals &totals, const TDayAttendance &day);

// The live sign-in check's reading of Replace rows: the UserID2 of every approved row, newest first,
// in which worker replaces somebody in period (0 when the sign-in lay in no window) of day.
QList<int> ReplacedEmployeesAt(const std::vector<TReplaceRow> &replace, int worker, const QDate &day, int period);
