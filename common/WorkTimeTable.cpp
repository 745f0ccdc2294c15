#include "WorkTimeTable.h"
#include "WorkTimeData.h"

bool LoadWorkTimeTable(TRWDatabaseClass &database, TWorkTimeTable &table)
{
    const TResult<QList<TWorkTimeRecord>> records = ReadWorkTimeRecords(database);
    if (!records)
        return false;
    for (qsizetype row = 0; row < records->size() && row < 7; ++row)
        table[std::size_t(row + 1)] = records->at(row).Day;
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
