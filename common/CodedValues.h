#pragma once
// The coded values stored in KRVData's integer columns, with the texts the programs show for them.

#include <QDate>
#include <QString>

// Which of a day's three periods a weekday code (Staff.WorkTime1..7) or a holiday (Adjust.LeaveTime)
// covers: an enumeration of the seven non-empty combinations, not a bit mask.
namespace WorkPeriodCode {
constexpr int None = 0;
constexpr int All = 7;
// True when code covers period (1 morning, 2 afternoon, 3 evening). Codes outside 0..7 cover nothing.
bool Contains(int code, int period);
// The code of a combination of periods (0 for none); Contains gives them back for every code 0..7.
int FromPeriods(bool morning, bool afternoon, bool evening);
// The text of the adjustment list: "全天" for every value outside 1..6.
QString AdjustListText(int code);
} // namespace WorkPeriodCode

enum TWorkPeriod { wpMorning = 1, wpAfternoon = 2, wpEvening = 3 };
// "上午", "下午", "晚上" (every value other than 1 and 2 shows as "晚上").
QString WorkPeriodText(int period);
// "YYYY-MM-DD 上午": the day and the period as the lists show a start or an end.
QString DatePeriodText(const QDate &date, int period);

// "星期一" .. "星期日" for 1 Monday .. 7 Sunday; empty for any other value.
QString WeekdayName(int weekday);

enum TLeaveType { ltLeave = 1, ltBusinessTrip = 2, ltFieldWork = 3 };
// "请假", "出差", "外勤" (every value other than 1 and 2 shows as "外勤").
QString LeaveTypeText(int type);

enum TAdjustType { atHoliday = 1, atWorkDateSwap = 2 };
// "放假", "工作日期调换" (every value other than 1 shows as a swap).
QString AdjustTypeText(int type);

enum TSpecialObject { soAllUsers = 1, soListedUsers = 2, soGroup = 3 };
QString SpecialObjectText(int object);

// Leave.Active and Replace.Active: 0 pending, -1 approved by an administrator, a positive value the
// Staff.Num of the employee who approved on the web. Every value other than 0 counts as approved.
enum TApprovalState { asPending = 0, asAdministrator = -1 };
inline bool IsApproved(int active) { return active != asPending; }

enum TPassType { ptVerified = 1, ptUnverified = 3, ptDownloaded = 4 };

enum TMachineStatus { msDisabled = 0, msNotConnected = 1, msConnected = 2, msFailed = 3 };
