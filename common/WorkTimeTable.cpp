#include "WorkTimeTable.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"

TWorkTimeDay WorkTimeDayAt(const TDbQuery &query)
{
    TWorkTimeDay day;
    for (int i = 0; i < 27; ++i) {
        const int field = 3 + i;
        const bool isCheckLeave = field == 15 || field == 20 || field == 25;
        day.Values[std::size_t(i)] = isCheckLeave ? (query.Bool(field) ? 1 : 0) : query.Int(field);
    }
    return day;
}

bool LoadWorkTimeTable(TRWDatabaseClass &database, TWorkTimeTable &table)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select * from TimeList ORDER BY Num")))
        return false;
    TWorkTimeTable loaded = table;
    int row = 0;
    while (query.Next()) {
        if (++row > 7)
            continue;
        loaded[std::size_t(row)] = WorkTimeDayAt(query);
    }
    if (query.HasError())
        return false;
    table = loaded;
    return true;
}

QString PeriodTimeText(const TWorkTimeDay &day, int period)
{
    const auto twoDigits = [](int number) {
        return number < 10 ? QStringLiteral("0%1").arg(number) : QString::number(number);
    };
    return QStringLiteral("%1:%2 - %3:%4")
        .arg(twoDigits(day.StartHour(period)), twoDigits(day.StartMinute(period)), twoDigits(day.EndHour(period)),
             twoDigits(day.EndMinute(period)));
}
