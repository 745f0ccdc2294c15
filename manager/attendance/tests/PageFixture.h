/*
 * Extends the test database with a log-in that replaces the operator's dialogs by fields: the
 * protection check answers ProtectionPasses, a save dialog answers ChosenFile and records what it
 * offered, and a sent message is recorded. The Add helpers insert single rows into Staff, LogList,
 * Leave, Replace, Adjust and GroupList so tests can build their cases. Open must succeed before
 * any helper is used; a test that fills the database itself calls OpenDatabase and then LogIn.
 */
#pragma once
// A logged-in client context on a fresh seeded database of the engine under test, whose operator
// hooks record what the pages say and send.

#include "CodedValues.h"
#include "ManagerTestDatabase.h"
#include "SeedRows.h"
#include "WorkTimeData.h"

#include <QDateTime>
#include <QStringList>

namespace manager {

class TPageFixture : public TManagerTestDatabase {
public:
    // Each step runs only if the previous one succeeded, so a false result can come from any of
    // the three.
    bool Open() { return OpenDatabase() && SeedDatabase(Context->Database) && LogIn(); }

    // The hooks set, logged in and the work-time table loaded, on the connected database.
    bool LogIn()
    {
        Context->LoggedIn = true;
        // The hooks capture this, so the fixture must outlive the context's use of them.
        Context->CheckProtectionPassword = [this] { return ProtectionPasses; };
        Context->ChooseSaveFile = [this](const QString &, const QString &offered) {
            Offered << offered;
            return ChosenFile;
        };
        Context->SendText = [this](const QString &message) {
            Sent << message;
            return true;
        };
        // The table is read last, after the hooks are set, so it reflects whatever is in the
        // database at that moment; LogIn must be called again after rows that change the work
        // periods.
        return LoadWorkTimeTable(Context->Database, Context->WorkTimeTable).Ok();
    }

    // The same period code goes to all seven weekdays; a code of 0 gives an employee without duty,
    // as the tests use for one of them.
    bool AddEmployee(int num, const QString &name, int groupId = 0, int code = WorkPeriodCode::All)
    {
        return Context->Database
            .InsertRow({Staff::Num, Staff::Active, Staff::UserName, Staff::Business, Staff::GroupID, Staff::WorkTime1,
                        Staff::WorkTime2, Staff::WorkTime3, Staff::WorkTime4, Staff::WorkTime5, Staff::WorkTime6,
                        Staff::WorkTime7},
                       {num, true, name, 7, groupId, code, code, code, code, code, code, code})
            .has_value();
    }
    // The time is parsed as HH:mm:ss; any other form gives an invalid QTime and so an invalid
    // record time.
    bool AddRecord(int user, const QDate &day, const QString &time)
    {
        return Context->Database
            .InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                       {user, QDateTime(day, QTime::fromString(time, "HH:mm:ss")), 1, ptDownloaded})
            .has_value();
    }
    // Active defaults to asAdministrator; the tests pass asPending for a leave that must not
    // excuse the employee.
    bool AddLeave(int user, int type, const QDate &start, int startTime, const QDate &end, int endTime,
                  int active = asAdministrator)
    {
        return Context->Database
            .InsertRow({Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate, Leave::StartTime, Leave::EndDate,
                        Leave::EndTime, Leave::Remark},
                       {active, user, type, start, startTime, end, endTime, QString()})
            .has_value();
    }
    bool AddReplace(int worker, int replaced, const QDate &day)
    {
        return Context->Database
            .InsertRow({Replace::Active, Replace::UserID1, Replace::UserID2, Replace::StartDate, Replace::StartTime,
                        Replace::EndDate, Replace::EndTime, Replace::Remark},
                       {asAdministrator, worker, replaced, day, 1, day, 3, QString()})
            .has_value();
    }
    bool AddHoliday(const QDate &day, int code)
    {
        return Context->Database
            .InsertRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::KaoAdjust},
                       {atHoliday, day, code, false})
            .has_value();
    }
    // Returns the new group's id, or no value if the insert failed; a subgroup's path holds its
    // parent's path before a backslash.
    std::optional<int> AddGroup(const QString &path)
    {
        return Context->Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, path});
    }

    bool ProtectionPasses = true;
    // A name without an extension gets ".xlsx" added by the pages, as the workbook tests show.
    QString ChosenFile; // the save dialog's answer; empty: cancelled
    // Offered collects the file names proposed to the save dialog, Sent the messages sent, both in
    // order.
    QStringList Offered, Sent;
};

} // namespace manager
