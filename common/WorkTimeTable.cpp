#include "WorkTimeTable.h"
#include "GbkText.h"
#include "RwDatabaseClass.h"

#include <QDateTime>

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
        TWorkTimeDay &day = loaded[row];
        for (int i = 0; i < 27; ++i) {
            const int field = 3 + i;
            const bool isCheckLeave = field == 15 || field == 20 || field == 25;
            day.Values[i] = isCheckLeave ? (query.Bool(field) ? 1 : 0) : query.Int(field);
        }
    }
    if (query.HasError())
        return false;
    table = loaded;
    return true;
}

bool WriteSysLog(TRWDatabaseClass &database, const QString &text)
{
    return database
        .InsertRow(QStringLiteral("SysLog"), {QStringLiteral("RecordTime"), QStringLiteral("Content")},
                   {QDateTime::currentDateTime(), TruncateToGbkBytes(text, 128)})
        .has_value();
}
