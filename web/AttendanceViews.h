#pragma once
// The attendance views of the portal: the work-time page, the monthly record calendar with its
// totals, the adjustment and special-period lists and the statistics pages.

#include "AttendanceRules.h"
#include "MonthStat.h"
#include "PageContext.h"

#include <array>
#include <optional>
#include <vector>

TWebAnswer PageTime(TPageContext &page);
TWebAnswer PageRecord(TPageContext &page);
TWebAnswer PageAdjust(TPageContext &page);
TWebAnswer PageSpecial(TPageContext &page);
TWebAnswer PageStatContinue(TPageContext &page);
TWebAnswer PageStat(TPageContext &page);

// The pieces of the pages.

// Each weekday's "[TimeBgN]" gets "Time_Bg" (duty) or "Time_NULL" at its first three occurrences,
// for the morning, the afternoon and the evening of its WorkPeriodCode (codes Monday..Sunday); a
// code outside 0..6 marks all three.
TPlaceholders &FillTimeBg(TPlaceholders &fill, const std::array<int, 7> &codes);
// The schedule of each weekday that has a TimeList row (index 1..7): "[WorkTimeN]", "[STColorN]",
// "[STNA]" and "[STNB]" at their first three occurrences, morning, afternoon and evening.
using TWeekSchedules = std::array<std::optional<TWorkTimeDay>, 8>;
TPlaceholders &FillWorkTime(TPlaceholders &fill, const TWeekSchedules &days);

// The icon of a period on the record calendar: "SignNULL", "Sign0", "Sign1", "Sign2", "Sign4" or "Sign5".
QString PeriodIcon(const TPeriodAttendance &period);
// The small table of a day cell: the three period icons, morning at the top.
QString DayIconTable(const TDayAttendance &day);
// The Monday-first grid of month in text: "[DayBg]" and "[DayKao]" of the cells before the 1st get
// "Day0" and "&nbsp;", those of the days "DayN" and the day's icons (days holds the month's days
// from the 1st), every later cell "Day0" and "&nbsp;".
TPlaceholders &FillCalendar(TPlaceholders &fill, const QString &text, const TMonth &month,
                            const std::vector<TDayAttendance> &days);
// "[KWork1]" to "[KWork8]": scheduled, attended, leave, business trip, field work, absent, late,
// missing sign-out.
TPlaceholders &FillRecordTotals(TPlaceholders &fill, const TAttendanceTotals &totals);

// Whose line of a statistics file an approver sees: every line for position level 1; for a lower
// level the lines of the same group with the same or a lower level; none for a level of 0 or less.
bool StatLineVisible(const TMonthStatLine &line, int business, int groupId);
