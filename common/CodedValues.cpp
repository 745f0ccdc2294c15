/*
 * Maps the stored integer codes to their meanings and display texts. Period codes 1 to 7 enumerate
 * the non-empty sets of morning, afternoon and evening, and FromPeriods finds the code for a set
 * by asking Contains. The text functions map weekday, period, leave, adjustment and special-object
 * codes to fixed Chinese texts. Each of them falls back to a fixed text for unlisted values,
 * except WeekdayName, which returns an empty string.
 */
#include "CodedValues.h"

namespace WorkPeriodCode {

bool Contains(int code, int period)
{
    switch (code) {
    case 1:
        return period == 1;
    case 2:
        return period == 2;
    case 3:
        return period == 3;
    case 4:
        return period == 1 || period == 2;
    case 5:
        return period == 1 || period == 3;
    case 6:
        return period == 2 || period == 3;
    case 7:
        return period >= 1 && period <= 3;
    default:
        return false;
    }
}

int FromPeriods(bool morning, bool afternoon, bool evening)
{
    // Searching the seven codes keeps FromPeriods the exact inverse of Contains. For example,
    // morning with evening matches only code 5, while no period set matches none of 1 to 7 and
    // gives None.
    for (int code = 1; code <= All; ++code)
        if (Contains(code, 1) == morning && Contains(code, 2) == afternoon && Contains(code, 3) == evening)
            return code;
    return None;
}

QString AdjustListText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("上午");
    case 2:
        return QStringLiteral("下午");
    case 3:
        return QStringLiteral("晚上");
    case 4:
        return QStringLiteral("上午,下午");
    case 5:
        return QStringLiteral("上午,晚上");
    case 6:
        return QStringLiteral("下午,晚上");
    default:
        return QStringLiteral("全天");
    }
}

} // namespace WorkPeriodCode

QString WeekdayName(int weekday)
{
    static const char16_t *const names[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                            u"星期五", u"星期六", u"星期日"};
    // Monday is 1, hence the index weekday - 1. The range check keeps 0, 8 and negative values
    // from indexing outside the table.
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf16(names[weekday - 1]) : QString();
}

QString WorkPeriodText(int period)
{
    if (period == wpMorning)
        return QStringLiteral("上午");
    if (period == wpAfternoon)
        return QStringLiteral("下午");
    return QStringLiteral("晚上");
}

QString DatePeriodText(const QDate &date, int period)
{
    // The date is always in yyyy-MM-dd form whatever the locale, followed by a space and the
    // period's text.
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + WorkPeriodText(period);
}

QString LeaveTypeText(int type)
{
    if (type == ltLeave)
        return QStringLiteral("请假");
    if (type == ltBusinessTrip)
        return QStringLiteral("出差");
    return QStringLiteral("外勤");
}

QString AdjustTypeText(int type) { return type == atHoliday ? QStringLiteral("放假") : QStringLiteral("工作日期调换"); }

QString SpecialObjectText(int object)
{
    switch (object) {
    case soAllUsers:
        return QStringLiteral("所有用户");
    case soListedUsers:
        return QStringLiteral("指定用户");
    default:
        return QStringLiteral("指定组");
    }
}
