#pragma once
// The weekday work-time table as every program keeps it in memory.

#include <QString>
#include <array>

// One weekday of TimeList: 27 integers equal to its columns between Week and Remark (WorkTimeData.h).
struct TWorkTimeDay {
    std::array<int, 27> Values{};

    // period: 1 morning, 2 afternoon, 3 evening.
    int StartHour(int period) const { return Values[(period - 1) * 4]; }
    int StartMinute(int period) const { return Values[(period - 1) * 4 + 1]; }
    int EndHour(int period) const { return Values[(period - 1) * 4 + 2]; }
    int EndMinute(int period) const { return Values[(period - 1) * 4 + 3]; }
    bool CheckLeave(int period) const { return Values[12 + (period - 1) * 5] == 1; }
    // The window widths in minutes, k = 1..4: before the start, after the start (late), before the
    // end, after the end.
    int MinPos(int period, int k) const { return Values[12 + (period - 1) * 5 + k]; }

    bool operator==(const TWorkTimeDay &) const = default;
};

// Records 1..7 are Monday..Sunday; record 0 is never used.
using TWorkTimeTable = std::array<TWorkTimeDay, 8>;

// The times of a period as the work-time lists show them, "08:00 - 11:30": every number below 10
// gets a "0" in front.
QString PeriodTimeText(const TWorkTimeDay &day, int period);
