#pragma once
// The server's real-time check of a live sign-in, which chooses the voice prompt: a reduced form of
// the attendance rules that looks only at the sign-in moment, the day's holidays and work-date swaps,
// the employee's weekly code and his approved shift replacements (no leave, no special periods, no
// telling late from on time). The day's calendar and the replacement look-up are the attendance
// rules' own; the windows here are the check's wider ones.

#include "AttendanceRules.h"
#include "Result.h"

#include <QDateTime>
#include <map>
#include <set>
#include <vector>

class TRWDatabaseClass;

enum TVoicePrompt { vpNoDuty = 3, vpAccepted = 9, vpNotAccepted = 10 };

struct TWindowMatch {
    int SignInPeriod = 0; // period of the last window holding the moment, 0 when none
    int OwnPeriod = 0;    // the period that answered, when the code contains it
};

// Walks the day's six windows in order (morning sign-in S1-MinPosA1..S1+MinPosA2, morning sign-out
// E1-MinPosA3..E1+MinPosA4 when CheckLeaveA, then afternoon and evening alike); a window holds the
// moment when it lies strictly between its bounds. Ends at the first holding window whose period the
// code contains.
TWindowMatch MatchSignInWindows(const TWorkTimeDay &schedule, const QDateTime &moment, int code);

struct TSignInMoment {
    int UserID = 0;
    QDateTime Moment;
};

class TLiveSignInCheck {
public:
    TLiveSignInCheck(TRWDatabaseClass &database, const TWorkTimeTable &workTimeTable);

    // The prompts of several sign-ins, in their order, with a few statements for all of them: for
    // each employee signing in at his moment 3 when he has no Staff row, unread when his row, his day's
    // adjustments or (when they decide) the replacements cannot be read, 9 or 10 otherwise.
    std::vector<TVoicePrompt> VoicePrompts(const std::vector<TSignInMoment> &signIns, TVoicePrompt unread = vpNoDuty);

private:
    // Staff.WorkTime1..7 of the employees that have a Staff row; complete is cleared when the read
    // failed (the map then holds those read).
    std::map<int, TAttendanceEmployee> ReadEmployees(const std::set<int> &userIds, bool &complete);
    TResult<TDayCalendar> ReadDayCalendar(const QDate &day);

    TRWDatabaseClass &Database;
    const TWorkTimeTable &WorkTimeTable;
};
