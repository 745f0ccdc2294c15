/*
 * Writes the starting rows of a new database and checks whether they are there. SeedDatabase opens
 * a TTransaction, runs every insert through WriteSeedRows and commits only when all of them
 * succeed. The rows are one active admin login with an MD5 hex password, five ParamInfo
 * parameters, seven Business position levels and one TimeList row per weekday. HasSeedRows counts
 * rows in Manager, Business and TimeList.
 */
#include "SeedRows.h"
#include "CodedValues.h"
#include "DbQuery.h"
#include "Md5.h"
#include "RwDatabaseClass.h"
#include "Transaction.h"

#include <QDateTime>

namespace {

// Every InsertRow result is checked, and the first failure returns false at once, so no later
// table is written.
bool WriteSeedRows(TRWDatabaseClass &db, const QString &administratorPassword)
{
    if (!db.InsertRow("Manager", {"Active", "LoginName", "UserName", "Password", "LoginDate", "Remark"},
                      {true, "admin", "admin", Md5Hex(administratorPassword), QDateTime::currentDateTime(), QString()}))
        return false;

    const QList<QPair<QString, QString>> parameters = {
        {"CheckLeave", "1"}, {"Minute1", "30"}, {"Minute2", "30"}, {"Minute3", "30"}, {"Minute4", "60"}};
    for (const auto &[name, value] : parameters)
        if (!db.InsertRow("ParamInfo", {"ParName", "ParValue"}, {name, value}))
            return false;

    struct Position {
        int Level;
        const char16_t *Name;
        int Examine;
        int Approve;
    };
    // Seven levels, 1 to 7; each row carries its own Examine and Approve numbers, written as
    // given.
    const Position positions[] = {{1, u"校长", 1, 3650}, {2, u"副校长", 1, 4}, {3, u"主任", 1, 2},
                                  {4, u"副主任", 1, 0},  {5, u"科长", 3, 0},   {6, u"副科长", 3, 0},
                                  {7, u"教职工", 3, 0}};
    for (const Position &p : positions)
        if (!db.InsertRow("Business", {"BusinLevel", "BusinName", "Examine", "Approve"},
                          {p.Level, QString::fromUtf16(p.Name), p.Examine, p.Approve}))
            return false;

    const QStringList columns = {"Name",       "Week",         "StartHour1",   "StartMinute1", "EndHour1",
                                 "EndMinute1", "StartHour2",   "StartMinute2", "EndHour2",     "EndMinute2",
                                 "StartHour3", "StartMinute3", "EndHour3",     "EndMinute3",   "CheckLeaveA",
                                 "MinPosA1",   "MinPosA2",     "MinPosA3",     "MinPosA4",     "CheckLeaveB",
                                 "MinPosB1",   "MinPosB2",     "MinPosB3",     "MinPosB4",     "CheckLeaveC",
                                 "MinPosC1",   "MinPosC2",     "MinPosC3",     "MinPosC4",     "Remark"};
    for (int day = 1; day <= 7; ++day) {
        // Name, week number 1..7, then start and end hour and minute of three periods:
        // 08:00–11:30, 15:00–18:00 and 20:00–22:00.
        QVariantList row = {WeekdayName(day), day, 8, 0, 11, 30, 15, 0, 18, 0, 20, 0, 22, 0};
        for (int period = 0; period < 3; ++period)
            row << true << 30 << 30 << 30 << 60;
        row << QString();
        if (!db.InsertRow("TimeList", columns, row))
            return false;
    }
    return true;
}

int CountRows(TRWDatabaseClass &db, const QString &sql)
{
    TDbQuery query(db);
    // A failed query or an empty result gives -1, which every comparison in HasSeedRows treats as
    // not seeded.
    return query.Exec(sql) && query.Next() ? query.Int(0) : -1;
}

} // namespace

bool SeedDatabase(TRWDatabaseClass &database, const QString &administratorPassword)
{
    TTransaction transaction(database);
    // The && chain stops at the first false, so Commit runs only after a successful open and every
    // write.
    return transaction.IsOpen() && WriteSeedRows(database, administratorPassword) && transaction.Commit();
}

bool HasSeedRows(TRWDatabaseClass &database)
{
    return CountRows(database, "select Count(*) from Manager") > 0 &&
           CountRows(database, "select Count(*) from Business") > 0 &&
           CountRows(database, "select Count(*) from TimeList") >= 7;
}
