/*
 * Turns one day's attendance and the period totals into TAB-separated text lines: the date and
 * weekday, then the sign-in and sign-out cell texts of each period, and the eight totals in a
 * fixed order.
 */
#include "AttendanceReport.h"

#include <QStringList>

QString AttendanceDayLine(const TDayAttendance &day)
{
    QStringList fields = {day.Date.toString(QStringLiteral("yyyy-MM-dd")), QString::number(day.Weekday)};
    for (const TPeriodAttendance &period : day.Periods) {
        const TPeriodCells cells = PeriodCellTexts(period);
        // Both cells of every period are added even when empty, so an empty cell stays an empty
        // field between two TABs and the columns keep their places.
        fields << cells.SignIn << cells.SignOut;
    }
    return fields.join(u'\t');
}

QString AttendanceTotalsLine(const TAttendanceTotals &totals)
{
    QStringList fields;
    for (int value : {totals.Scheduled, totals.Attended, totals.OnLeave, totals.BusinessTrip, totals.FieldWork,
                      totals.Absent, totals.Late, totals.EarlyLeave})
        fields << QString::number(value);
    return fields.join(u'\t');
}
