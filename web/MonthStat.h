#pragma once
// The monthly statistics files: Stat/YYYYMM.txt in the installation folder, one per month, written by
// the nightly job and read by the statistics page. Line 1 is the time at which the build began,
// "YYYY-MM-DD HH:MM:SS"; every further line is one employee as an escaped comma list of 12 fields:
// Num, UserName, Business, GroupID, then the period counters Scheduled, Attended, BusinessTrip,
// FieldWork, OnLeave, Absent, Late, EarlyLeave. UTF-8, every line ended with CR LF.

#include "AttendanceRules.h"
#include "PageText.h"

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

// Damaged: anything but what the nightly job writes (no valid UTF-8, line 1 no date and time, an
// employee line that does not parse, the last line not ended); such a file is never shown.
enum class TStatFileRead { Read, Missing, Unreadable, Damaged };
TStatFileRead ReadMonthStatFile(const QString &fileName, TMonthStatFile &file);

// The first month the nightly job keeps statistics for.
inline constexpr int FirstStatYear = 2014;

// Whether the nightly walk at now builds the file of month: a missing, unreadable or damaged file
// always; the file of the current or the previous month also while its line 1 lies before the 1st
// of the month after it; an older month's sound file never again.
bool StatFileDue(const QString &fileName, const TMonth &month, const QDateTime &now);

// One month of every employee, evaluated with the attendance rules from one set-wise reading, in
// pinyin order of the names. The file is written under a temporary name and put in place only when
// it is complete: a failed or stopped build leaves an existing file as it was.
struct TStatBuildResult {
    enum TOutcome { Written, Stopped, Failed };
    TOutcome Outcome = Failed;
    int Employees = 0;
    QString Error;
};
TStatBuildResult WriteStatFile(TRWDatabaseClass &database, const TWorkTimeTable &table, const TMonth &month,
                               const QString &fileName, const QDateTime &began,
                               const std::function<bool()> &stopRequested);

// The nightly walk at now: every month from January 2014 up to now's month whose file is due is built
// on a database object of its own from state's settings and work-time table, in month order. A month
// whose build failed is left for a later night and the walk goes on; a database that cannot be
// opened, a Stat folder that cannot be made and a stop end the walk.
struct TStatWalkResult {
    bool Stopped = false;
    QStringList Written; // file names
    QStringList Errors;
};
TStatWalkResult WalkStatMonths(const TWebState &state, const QDateTime &now, const std::function<QDateTime()> &clock,
                               const std::function<bool()> &stopRequested);
