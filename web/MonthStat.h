#pragma once
// The monthly statistics files: Stat/YYYYMM.txt in the installation folder, one per month, written by
// the nightly job and read by the statistics page. Line 1 is the time at which the build began,
// "YYYY-MM-DD HH:MM:SS"; every further line is one employee as an escaped comma list of 12 fields:
// Num, UserName, Business, GroupID, then the period counters Scheduled, Attended, BusinessTrip,
// FieldWork, OnLeave, Absent, Late, EarlyLeave. UTF-8, every line ended with CR LF.

#include "AttendanceRules.h"
#include "PageText.h"
#include "Result.h"

#include <functional>
#include <optional>
#include <vector>

class TRWDatabaseClass;
class TWebState;

struct TMonthStatLine {
    int Num = 0;
    QString UserName;
    int Business = 0; // position level at build time
    int GroupID = 0;  // group at build time
    TAttendanceTotals Totals;

    QString Text() const;
    // nullopt unless the line holds exactly the 12 fields, each number a decimal one.
    static std::optional<TMonthStatLine> Parse(const QString &line);
};

struct TMonthStatFile {
    QString Time; // line 1 as it stands; empty for an empty file
    std::vector<TMonthStatLine> Lines;
};

// AppHome()/Stat, and the file of a month in it.
QString StatFolder();
QString MonthStatFileName(const TMonth &month);

// The file of a month; nullopt when there is none, no time and no employee when it is empty. A file
// that cannot be read fails with the reason, a damaged one (anything but what the nightly job writes:
// no valid UTF-8, line 1 no date and time, an employee line that does not parse, the last line not
// ended) with the text the statistics page shows for it: such a file is never shown.
TResult<std::optional<TMonthStatFile>> ReadMonthStatFile(const QString &fileName);

// The first month the nightly job keeps statistics for.
inline constexpr int FirstStatYear = 2014;

// Whether the nightly walk at now builds the file of month: a missing, unreadable, damaged or empty
// file always; the file of the current or the previous month also while its line 1 lies before the 1st
// of the month after it; an older month's sound file never again.
bool StatFileDue(const QString &fileName, const TMonth &month, const QDateTime &now);

// One month of every employee, evaluated with the attendance rules from one set-wise reading, in
// pinyin order of the names: the number of employees written, or nullopt when stopRequested ended the
// build. The file is written under a temporary name and put in place only when it is complete: a
// failed or stopped build leaves an existing file as it was.
TResult<std::optional<int>> WriteStatFile(TRWDatabaseClass &database, const TWorkTimeTable &table, const TMonth &month,
                                          const QString &fileName, const QDateTime &began,
                                          const std::function<bool()> &stopRequested);

// The nightly walk at now: every month from January 2014 up to now's month whose file is due is built
// on a database object of its own from state's settings and work-time table, in month order. A month
// whose build failed is left for a later night and the walk goes on; a stop ends the walk; a database
// that cannot be opened and a Stat folder that cannot be made fail it.
struct TStatWalk {
    bool Stopped = false;
    QStringList Written;      // file names
    QStringList FailedMonths; // each with its reason, left for a later night
};
TResult<TStatWalk> WalkStatMonths(const TWebState &state, const QDateTime &now, const std::function<QDateTime()> &clock,
                                  const std::function<bool()> &stopRequested);
