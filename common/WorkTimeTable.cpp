/*
 * Formats one period's start and end times as zero-padded hours and minutes.
 */
#include "WorkTimeTable.h"

QString PeriodTimeText(const TWorkTimeDay &day, int period)
{
    const auto twoDigits = [](int number) {
        // For example, 8 becomes "08" and 30 stays "30".
        return number < 10 ? QStringLiteral("0%1").arg(number) : QString::number(number);
    };
    return QStringLiteral("%1:%2 - %3:%4")
        .arg(twoDigits(day.StartHour(period)), twoDigits(day.StartMinute(period)), twoDigits(day.EndHour(period)),
             twoDigits(day.EndMinute(period)));
}
