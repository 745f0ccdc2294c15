#pragma once
// The output lines of krv-attendance. Scripts read them, so the format stays as it is:
// one line per day: the date (YYYY-MM-DD), the weekday (1 Monday .. 7 Sunday), then the sign-in and
// the sign-out cell of periods A, B and C, separated by TABs (empty cells as empty fields);
// a last line with the eight totals Scheduled, Attended, OnLeave, BusinessTrip, FieldWork, Absent,
// Late and EarlyLeave, separated by TABs.

#include "AttendanceRules.h"

#include <QString>

QString AttendanceDayLine(const TDayAttendance &day);
QString AttendanceTotalsLine(const TAttendanceTotals &totals);
