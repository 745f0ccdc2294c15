// The set-wise reading of the rules' inputs on the engine under test: what a run reads, the day
// bounds of the sign-in records, rows that reach into the range, and failures that are reported.
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "TestDatabase.h"
#include "WorkTimeData.h"

#include <QtTest>

namespace {

// Every test works on this one day, a Monday, and on days counted from it, so the expected cells
// and day counts below stay fixed.
const QDate Monday(2024, 3, 4);

// A typed QVariant that holds no value; its toDateTime() gives an invalid QDateTime, so a record
// can be stored with no time at all, and the reader must leave it out of every day.
QVariant Null() { return QVariant(QMetaType::fromType<QString>()); }

// Gathers the test database, one connection to it and the work time table the rules read. Open
// must succeed before any Add call. Each Add returns false when the insert fails, so a test can
// wrap it in QVERIFY.
class TFixture {
public:
    // The steps short-circuit in order: create the database, connect with its settings, seed it,
    // then load the work time table from the seeded rows. A failure at any step leaves its reason
    // in Database.LastError().
    bool Open()
    {
        if (!Test.Create() || !Database.Connect(Test.Settings) || !SeedDatabase(Database))
            return false;
        return LoadWorkTimeTable(Database, Table).Ok();
    }

    // Gives the employee the same work time code on all seven weekdays, so any day of the range is
    // evaluated against that one code. The row is active, with Business 7. The insert counts as
    // done when InsertRow returns a value.
    bool AddEmployee(int num, int groupId, int code, const QString &name)
    {
        return Database
            .InsertRow({Staff::Num, Staff::Active, Staff::UserName, Staff::Business, Staff::GroupID, Staff::WorkTime1,
                        Staff::WorkTime2, Staff::WorkTime3, Staff::WorkTime4, Staff::WorkTime5, Staff::WorkTime6,
                        Staff::WorkTime7},
                       {num, true, name, 7, groupId, code, code, code, code, code, code, code})
            .has_value();
    }
    // Stores one downloaded sign-in of the user at the given moment, always from machine 1.
    bool AddRecord(int user, const QDateTime &time)
    {
        return Database
            .InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                       {user, time, 1, ptDownloaded})
            .has_value();
    }
    // Here active is the approval state, and tests pass asAdministrator, asPending or other
    // numbers. Start and end are a date with a period index, and the remark is left empty.
    bool AddLeave(int active, int user, int type, const QDate &start, int startTime, const QDate &end, int endTime)
    {
        return Database
            .InsertRow({Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate, Leave::StartTime, Leave::EndDate,
                        Leave::EndTime, Leave::Remark},
                       {active, user, type, start, startTime, end, endTime, QString()})
            .has_value();
    }
    // The worker (UserID1) works for the replaced employee (UserID2) on the one day, from start
    // time 1 to end time 3.
    bool AddReplace(int active, int worker, int replaced, const QDate &day)
    {
        return Database
            .InsertRow({Replace::Active, Replace::UserID1, Replace::UserID2, Replace::StartDate, Replace::StartTime,
                        Replace::EndDate, Replace::EndTime, Replace::Remark},
                       {active, worker, replaced, day, 1, day, 3, QString()})
            .has_value();
    }

    // Owns the test database and its Settings; a second connection elsewhere reaches the same
    // database through those settings.
    TTestDatabase Test;
    TRWDatabaseClass Database;
    // Filled by Open from the seeded database and passed to every book read.
    TWorkTimeTable Table;
};

// Flattens a day into sign-in and sign-out text pairs, one pair per period in order. An absent
// time comes out as an empty cell, so three periods always give six cells.
QStringList DayCells(const TDayAttendance &day)
{
    QStringList cells;
    for (const TPeriodAttendance &p : day.Periods) {
        const TPeriodCells texts = PeriodCellTexts(p);
        cells << texts.SignIn << texts.SignOut;
    }
    return cells;
}

// Searches linearly by Num and returns a pointer into the book's own list. The pointer is valid
// only while that book lives unchanged; the result is null when no employee has that number.
const TBookEmployee *FindEmployee(const TAttendanceBook &book, int num)
{
    for (const TBookEmployee &e : book.Employees())
        if (e.Employee.Num == num)
            return &e;
    return nullptr;
}

} // namespace

class TestAttendanceReader : public QObject {
    Q_OBJECT
private slots:
    void init() { KRV_REQUIRE_DATABASE(); }

    // Traces one employee with work time code 7 through a database read and the rules, from the
    // stored records to the cells and the totals.
    void workedExampleThroughTheDatabase()
    {
        TFixture f;
        QVERIFY2(f.Open(), qPrintable(f.Database.LastError()));
        QVERIFY(f.AddEmployee(12, 0, 7, QStringLiteral("张三")));
        // Seven records on Monday, some close together, so the evaluation has to choose which
        // record serves each sign-in and sign-out.
        for (const char *time : {"07:45:00", "07:58:00", "08:10:00", "11:20:00", "11:40:00", "15:31:00", "17:45:00"})
            QVERIFY(f.AddRecord(12, QDateTime(Monday, QTime::fromString(time, "HH:mm:ss"))));
        // Records of the neighbouring days stay out, also one at the next day's 00:00.
        QVERIFY(f.AddRecord(12, QDateTime(Monday.addDays(-1), QTime(11, 0, 30))));
        // The upper day bound is exclusive: a record at exactly the next day's 00:00 belongs to
        // that day and not to Monday.
        QVERIFY(f.AddRecord(12, QDateTime(Monday.addDays(1), QTime(0, 0))));

        TAttendanceBook book;
        // A range whose first and last day are the same reads exactly one day, as DayCount
        // confirms below.
        const TResult<void> read = book.Read(f.Database, Monday, Monday, TStaffChoice::All(), f.Table);
        QVERIFY2(read, qPrintable(read.Reason()));
        QCOMPARE(book.DayCount(), 1);
        QCOMPARE(int(book.Employees().size()), 1);
        const TBookEmployee &employee = book.Employees().front();
        QCOMPARE(employee.Employee.UserName, QStringLiteral("张三"));
        QCOMPARE(employee.Employee.Business, 7);
        // Period one takes 07:45 as sign-in and 11:40 as sign-out. Period two has only its 17:45
        // sign-out, and period three has no cells filled.
        QCOMPARE(DayCells(book.Evaluate(employee, Monday)),
                 (QStringList{"2024-03-04 07:45:00", "2024-03-04 11:40:00", "", "2024-03-04 17:45:00", "", ""}));
        const TAttendanceTotals totals = book.Totals(employee);
        // The totals are compared as a whole aggregate of eight counts, so a change in any one of
        // them fails the test.
        QCOMPARE(totals, (TAttendanceTotals{3, 1, 0, 0, 0, 2, 0, 0}));
    }

    // A day before 2000 too, where PostgreSQL's binary timestamps count below zero.
    void recordTimesKeepMillisecondsAndDayBounds_data()
    {
        // Each row runs the whole test on one day; the second row covers dates before 2000.
        QTest::addColumn<QDate>("day");
        QTest::newRow("2024") << Monday;
        QTest::newRow("before 2000") << QDate(1999, 12, 31);
    }
    void recordTimesKeepMillisecondsAndDayBounds()
    {
        QFETCH(QDate, day);
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.AddEmployee(5, 0, 1, "a"));
        // A record one millisecond before the day and one at the next day's 00:00 frame the day
        // from outside, and both must be left out.
        QVERIFY(f.AddRecord(5, QDateTime(day.addDays(-1), QTime(23, 59, 59, 999))));
        QVERIFY(f.AddRecord(5, QDateTime(day, QTime(0, 0))));
        QVERIFY(f.AddRecord(5, QDateTime(day, QTime(7, 30, 0, 1))));
        QVERIFY(f.AddRecord(5, QDateTime(day, QTime(12, 29, 59, 999))));
        QVERIFY(f.AddRecord(5, QDateTime(day, QTime(23, 59, 59, 999))));
        QVERIFY(f.AddRecord(5, QDateTime(day.addDays(1), QTime(0, 0))));
        // The timeless record from Null() has to be skipped as well; it does not add a fifth
        // record.
        QVERIFY(f.AddRecord(5, Null().toDateTime()));
        TAttendanceBook book;
        QVERIFY(book.Read(f.Database, day, day, TStaffChoice::All(), f.Table));
        // Four records remain: 00:00, 07:30:00.001, 12:29:59.999 and 23:59:59.999 of the day
        // itself, so both bounds are kept to the millisecond.
        QCOMPARE(int(book.Records().Count()), 4);
        // OfDay hands back the user's records of one day in time order, so front() is the earliest
        // and back() the latest.
        const std::span<const TMoment> times = book.Records().OfDay(5, day);
        QCOMPARE(int(times.size()), 4);
        QCOMPARE(times.front().ToDateTime(), QDateTime(day, QTime(0, 0)));
        QCOMPARE(times.back().ToDateTime(), QDateTime(day, QTime(23, 59, 59, 999)));
        const TDayAttendance attendance = book.Evaluate(book.Employees().front(), day);
        // The evaluation picks the records with milliseconds over the bound records at 00:00 and
        // 23:59:59.999, and it keeps the milliseconds in the sign-in and sign-out it reports.
        QCOMPARE(attendance.Periods[0].SignInTime->ToDateTime(), QDateTime(day, QTime(7, 30, 0, 1)));
        QCOMPARE(attendance.Periods[0].SignOutTime->ToDateTime(), QDateTime(day, QTime(12, 29, 59, 999)));
    }

    // Times stored by older versions in other text forms count as the same moments.
    void recordTimesOfOlderTextForms()
    {
        TFixture f;
        QVERIFY(f.Open());
        // Only the embedded engine keeps these times as text, so the other engine skips the test.
        if (f.Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("PostgreSQL stores the time itself, not a text");
        QVERIFY(f.AddEmployee(5, 0, 1, "a"));
        // A plain insert binds the text exactly as given, one form with a T separator and
        // milliseconds and one without seconds, so the reader's parsing of stored text is
        // exercised directly.
        for (const char *text : {"2024-03-04T07:30:00.001", "2024-03-04 12:29"})
            QVERIFY(
                TDbQuery(f.Database)
                    .Exec(QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values(5,?,1,0)"),
                          {QString::fromLatin1(text)}));
        TAttendanceBook book;
        QVERIFY(book.Read(f.Database, Monday, Monday, TStaffChoice::All(), f.Table));
        const std::span<const TMoment> times = book.Records().OfDay(5, Monday);
        // Both text forms are read as Monday's records, in time order, with the milliseconds and
        // the missing seconds kept.
        QCOMPARE(int(times.size()), 2);
        QCOMPARE(times[0].ToDateTime(), QDateTime(Monday, QTime(7, 30, 0, 1)));
        QCOMPARE(times[1].ToDateTime(), QDateTime(Monday, QTime(12, 29)));
    }

    // Read statement by statement over the numbers or by the range whole, the records are those of
    // the listed employees within the range (a replacement worker without a Staff row included).
    void signInsOfTheListedOnly_data()
    {
        QTest::addColumn<bool>("wholeRange");
        QTest::newRow("statements over the numbers") << false;
        QTest::newRow("the range whole") << true;
    }
    void signInsOfTheListedOnly()
    {
        // Both reading modes must yield exactly the same records.
        QFETCH(bool, wholeRange);
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.AddEmployee(5, 0, 1, "a") && f.AddEmployee(6, 0, 1, "b"));
        // Users 5, 6 and 9 each sign in on Monday at 08:05, 08:06 and 08:09. Each also has a
        // record on Wednesday 00:00, which lies after the Monday–Tuesday range.
        for (int user : {5, 6, 9}) {
            QVERIFY(f.AddRecord(user, QDateTime(Monday, QTime(8, user))));
            QVERIFY(f.AddRecord(user, QDateTime(Monday.addDays(2), QTime(0, 0))));
        }
        // The last day of the range is inclusive: user 5's record at Tuesday 23:59:59 is read.
        QVERIFY(f.AddRecord(5, QDateTime(Monday.addDays(1), QTime(23, 59, 59))));
        // Only 5 and 9 are listed; 9 has no Staff row, and 6 is left out although it has records
        // in the range.
        const TResult<TSignInRecords> records =
            TAttendanceReader(f.Database).ReadSignIns(Monday, Monday.addDays(1), {5, 9}, wholeRange);
        QVERIFY2(records, qPrintable(records.Reason()));
        // Three records remain: 5 on Monday, 5 on Tuesday and 9 on Monday.
        QCOMPARE(int(records->Count()), 3);
        QCOMPARE(int(records->OfDay(5, Monday).size()), 1);
        QCOMPARE(int(records->OfDay(5, Monday.addDays(1)).size()), 1);
        QCOMPARE(int(records->OfDay(9, Monday).size()), 1);
        QVERIFY(records->OfDay(6, Monday).empty());
    }

    // The range read whole on a connection whose server session ended meanwhile (a restart, a
    // terminated backend) is read again on the connection opened anew, as every statement is.
    void wholeRangeReadsAgainOnAReopenedConnection()
    {
        TFixture f;
        QVERIFY(f.Open());
        // Only the server engine has a backend that can be ended; SQLite skips the test.
        if (f.Database.Engine() != TDatabaseEngine::PostgreSql)
            QSKIP("the embedded engine has no server session to end");
        QVERIFY(f.AddEmployee(5, 0, 1, "a"));
        QVERIFY(f.AddRecord(5, QDateTime(Monday, QTime(8, 0))));
        // A second connection ends the backend that f.Database uses, so the reader's next
        // statement goes to a session that no longer exists.
        TRWDatabaseClass killer;
        QVERIFY(killer.Connect(f.Test.Settings));
        QVERIFY(TerminateBackend(killer, BackendPid(f.Database)));
        // With the whole range read, the empty number list still yields employee 5's only record,
        // and only after the connection has been opened anew.
        const TResult<TSignInRecords> records =
            TAttendanceReader(f.Database).ReadSignIns(Monday, Monday.addDays(1), {}, true);
        QVERIFY2(records, qPrintable(records.Reason()));
        QCOMPARE(int(records->Count()), 1);
    }

    // The slices read on connections of their own, which may reach a database replaced since the
    // caller's was opened and checked: one of another schema is refused with the programs' message.
    void slicesRefuseADatabaseOfAnotherVersion_data() { AddOtherSchemaVersionRows(); }
    void slicesRefuseADatabaseOfAnotherVersion()
    {
        QFETCH(int, stored);
        QFETCH(QString, message);
        TFixture f;
        QVERIFY(f.Open());
        // The record's user has no Staff row; the number is only needed in the list passed below.
        QVERIFY(f.AddRecord(5, QDateTime(Monday, QTime(8, 0))));
        // The other version is written after Open, so f.Database was opened and checked against
        // the original schema.
        QVERIFY(StoreSchemaVersion(f.Test.Settings, stored));
        // Two thousand numbers over thirty-one days are enough for SignInSlices to split the read
        // in two with a trailing argument of 2, which the comparison below requires.
        QList<int> many;
        for (int user = 1; user <= 2000; ++user)
            many << user;
        const QDate last = Monday.addDays(30);
        TAttendanceReader reader(f.Database);
        QCOMPARE(reader.SignInSlices(many.size(), Monday, last, 2), 2);
        // The same trailing 2 makes this read run in those slices, each on its own connection, and
        // each slice has to check the stored version itself.
        const TResult<TSignInRecords> records = reader.ReadSignIns(Monday, last, many, false, 2);
        // The read must fail as a whole, and its reason must carry the schema message.
        QVERIFY2(!records, "a slice read a database of another schema");
        QVERIFY2(records.Reason().contains(message), qPrintable(records.Reason()));
    }

    void staffChoices()
    {
        TFixture f;
        QVERIFY(f.Open());
        // Adds the group the employees 3 and 2 are placed in; employee 1 stays in group 0.
        QVERIFY(f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, "Office"}));
        QVERIFY(f.AddEmployee(3, 1, 7, "c"));
        QVERIFY(f.AddEmployee(1, 0, 7, "a"));
        QVERIFY(f.AddEmployee(2, 1, 7, "b"));
        // Reads Monday with the given choice and returns the employees' numbers in the book's
        // order, or {-1} when the read fails.
        auto nums = [&](const TStaffChoice &choice) {
            TAttendanceBook book;
            QList<int> result;
            if (!book.Read(f.Database, Monday, Monday, choice, f.Table))
                return QList<int>{-1};
            for (const TBookEmployee &e : book.Employees())
                result << e.Employee.Num;
            return result;
        };
        // The employees come out ordered by number (1, 2, 3), although they were inserted as 3, 1,
        // 2.
        QCOMPARE(nums(TStaffChoice::All()), (QList<int>{1, 2, 3}));
        QCOMPARE(nums(TStaffChoice::Group(1)), (QList<int>{2, 3}));
        QCOMPARE(nums(TStaffChoice::Group(0)), (QList<int>{1}));
        // Numbers drops the duplicate 3, and 9 has no Staff row, so only 3 remains.
        QCOMPARE(nums(TStaffChoice::Numbers({3, 9, 3})), (QList<int>{3}));
        // An empty list of numbers chooses no one; it does not fall back to everyone.
        QCOMPARE(nums(TStaffChoice::Numbers({})), QList<int>{});
        // Values as the caller holds them win over the Staff row.
        TAttendanceEmployee given{2, 0, {0, 0, 0, 0, 0, 0, 0}, "b", 7};
        TAttendanceBook book;
        QVERIFY(book.Read(f.Database, Monday, Monday, TStaffChoice::Of({given}), f.Table));
        QCOMPARE(book.Evaluate(book.Employees().front(), Monday).Periods[0].Status, psNoDuty);
        // The range has no special period, so no ancestry is read for this employee.
        QVERIFY(book.Employees().front().Ancestry.isEmpty());
    }

    // A run over some employees reads only their groups' ancestries, which must come out as in a run
    // over everyone: paths differing in case, siblings as long as an ancestor, names with LIKE's
    // wildcards, several employees of one branch.
    void ancestriesOfSomeEmployeesAsOfAll()
    {
        TFixture f;
        QVERIFY(f.Open());
        QList<int> groups;
        // The group paths differ in case, include a sibling as long as Office ("Offic_"), carry
        // LIKE wildcards (_ and %) and add a path with a trailing backslash, so that only exact,
        // case-insensitive path prefixes may count as ancestors.
        for (const char *path : {"Office", "OFFICE\\Team", "Offic_", "Office\\Team\\A%", "Other\\Team", "Office\\",
                                 "office\\team\\a%\\x"}) {
            const std::optional<int> num =
                f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, QString::fromUtf8(path)});
            QVERIFY(num);
            groups << *num;
        }
        QList<int> nums;
        // Employee g+1 is placed in the g-th inserted group, so employees 1 to 7 follow the paths
        // in order.
        for (int g = 0; g < groups.size(); ++g) {
            QVERIFY(f.AddEmployee(g + 1, groups[g], 7, "e"));
            nums << g + 1;
        }
        // Employee 20 points at a group number with no GroupList row; its ancestry must still
        // match between the two kinds of run.
        QVERIFY(f.AddEmployee(20, 999, 7, "gone group"));
        nums << 20;
        // Ancestries are read only for a range with a group's special period.
        QVERIFY(f.Database.InsertRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime,
                                      Special::Object, Special::GroupID},
                                     {Monday, 1, Monday, 3, soGroup, groups[4]}));
        TAttendanceBook all;
        QVERIFY(all.Read(f.Database, Monday, Monday, TStaffChoice::All(), f.Table));
        QCOMPARE(FindEmployee(all, 7)->Ancestry, (QStringList{QString::number(groups[6]), QString::number(groups[0]),
                                                              QString::number(groups[1]), QString::number(groups[3])}));
        // Reads with the choice and requires each employee's ancestry to equal the one from the
        // run over everyone.
        const auto sameAsAll = [&](const TStaffChoice &choice) {
            TAttendanceBook some;
            if (!some.Read(f.Database, Monday, Monday, choice, f.Table))
                return false;
            for (const TBookEmployee &employee : some.Employees())
                if (employee.Ancestry != FindEmployee(all, employee.Employee.Num)->Ancestry)
                    return false;
            return true;
        };
        for (int num : nums)
            QVERIFY2(sameAsAll(TStaffChoice::Numbers({num})), qPrintable(QString::number(num)));
        // Employees 2, 4 and 7 lie on one branch and share ancestors, and 20's group is missing.
        QVERIFY(sameAsAll(TStaffChoice::Numbers({2, 4, 7, 20}))); // one branch: shared ancestors
        QVERIFY(sameAsAll(TStaffChoice::Numbers(nums)));
        // The choice by group also has to produce the ancestries of a run over everyone.
        QVERIFY(sameAsAll(TStaffChoice::Group(groups[3])));
    }

    // Rows that begin before the range or end after it count; pending rows and rows of other days do
    // not; a replacing employee's records are read though he is not among the chosen employees.
    void rowsThatReachIntoTheRange()
    {
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.AddEmployee(12, 0, 7, "a"));
        QVERIFY(f.AddEmployee(34, 0, 7, "b"));
        const QDate wednesday = Monday.addDays(2);
        // The approved business trip runs from ten days before Monday to ten days after, so it
        // reaches into the range from both sides.
        QVERIFY(f.AddLeave(asAdministrator, 12, ltBusinessTrip, Monday.addDays(-10), 2, Monday.addDays(10), 1));
        // This leave's start lies after its end, and its active value is neither
        // administrator-approved nor pending.
        QVERIFY(f.AddLeave(17, 12, ltLeave, wednesday.addDays(1), 3, Monday, 2)); // reversed: Monday A, B
        // A pending row: it must not count, although it covers Monday to Wednesday.
        QVERIFY(f.AddLeave(asPending, 12, ltFieldWork, Monday, 1, wednesday, 3));
        // Employee 34 works for 12 on Wednesday, approved. The reverse replacement below is
        // pending and must not count.
        QVERIFY(f.AddReplace(asAdministrator, 34, 12, wednesday));
        QVERIFY(f.AddReplace(asPending, 12, 34, wednesday));
        QVERIFY(f.AddRecord(34, QDateTime(wednesday, QTime(7, 55))));
        // The period for the listed users (a CRLF-separated list holding 12) starts the day before
        // the range and ends on Tuesday's first period.
        QVERIFY(f.Database.InsertRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime,
                                      Special::Object, Special::GroupID, Special::UserList},
                                     {Monday.addDays(-1), 3, Monday.addDays(1), 1, soListedUsers, 0, "7\r\n12"}));
        // A holiday adjustment on Tuesday from leave time 6 on.
        QVERIFY(f.Database.InsertRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::KaoAdjust},
                                     {atHoliday, Monday.addDays(1), 6, false}));

        TAttendanceBook book;
        // Only 12 is chosen, yet 34's Wednesday record has to be read because 34 replaces 12.
        QVERIFY(book.Read(f.Database, Monday, wednesday, TStaffChoice::Numbers({12}), f.Table));
        QCOMPARE(book.DayCount(), 3);
        const TBookEmployee *employee = FindEmployee(book, 12);
        QVERIFY(employee);
        auto statuses = [&](const QDate &day) {
            QList<int> result;
            for (const TPeriodAttendance &p : book.Evaluate(*employee, day).Periods)
                result << p.Status;
            return result;
        };
        // Monday lies wholly inside the special period that began before the range; on Tuesday
        // only its first period does, and the holiday takes the other two.
        QCOMPARE(statuses(Monday), (QList<int>{psExempt, psExempt, psExempt}));
        QCOMPARE(statuses(Monday.addDays(1)), (QList<int>{psExempt, psHoliday, psHoliday}));
        // The replacing employee signed in on time; the business trip still decides.
        const TDayAttendance wed = book.Evaluate(*employee, wednesday);
        QCOMPARE(wed.Periods[0].Status, psBusinessTrip);
        TAttendanceBook withoutTrip;
        // With all Leave rows deleted, the replacement alone decides Wednesday.
        QVERIFY(TDbQuery(f.Database).Exec("delete from Leave"));
        QVERIFY(withoutTrip.Read(f.Database, wednesday, wednesday, TStaffChoice::Numbers({12}), f.Table));
        const TDayAttendance replaced = withoutTrip.Evaluate(withoutTrip.Employees().front(), wednesday);
        // The replaced employee is on time through the worker's 07:55 sign-in, which is reported
        // as his own sign-in.
        QCOMPARE(replaced.Periods[0].Status, psOnTime);
        QCOMPARE(replaced.Periods[0].SignInTime->ToDateTime(), QDateTime(wednesday, QTime(7, 55)));
        // A day of all the staff finds the records of a worker who is no longer among them.
        QVERIFY(TDbQuery(f.Database).Exec("delete from Staff where Num=34"));
        TAttendanceBook day;
        QVERIFY(day.Read(f.Database, wednesday, wednesday, TStaffChoice::All(), f.Table));
        // Only 12 is among the employees of the run over all, but 34's record still gives his
        // Wednesday its on-time status.
        QCOMPARE(int(day.Employees().size()), 1);
        QCOMPARE(day.Evaluate(day.Employees().front(), wednesday).Periods[0].Status, psOnTime);
    }

    // A run over some employees reads their own rows, the periods that may apply to them and the
    // adjustments of its days, and nothing of the others.
    void runOverSomeEmployeesReadsOnlyTheirRows()
    {
        TFixture f;
        QVERIFY(f.Open());
        // The child's name is the parent's path with one more backslash-separated part; the third
        // group is on another branch.
        const std::optional<int> parent =
            f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, QStringLiteral("教务处")});
        const std::optional<int> child =
            f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {2, QStringLiteral("教务处\\教研组")});
        const std::optional<int> other =
            f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {3, QStringLiteral("总务处")});
        QVERIFY(parent && child && other);
        QVERIFY(f.AddEmployee(12, *child, 7, "a"));
        QVERIFY(f.AddEmployee(13, *other, 7, "b"));
        // Employee 14 has a leave row but no Staff row; as one of the others, it must not be read.
        for (int user : {12, 13, 14})
            QVERIFY(f.AddLeave(asAdministrator, user, ltLeave, Monday, 1, Monday, 3));
        QVERIFY(f.AddReplace(asAdministrator, 13, 12, Monday)); // someone works for him: read
        QVERIFY(f.AddReplace(asAdministrator, 12, 13, Monday)); // he works for someone: not his
        // Inserts a special period covering the whole of Monday for the given object and returns
        // its number, or 0 if the insert failed.
        const auto special = [&](int object, int groupId, const QString &users) {
            return f.Database
                .InsertRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime, Special::Object,
                            Special::GroupID, Special::UserList},
                           {Monday, 1, Monday, 3, object, groupId, users})
                .value_or(0);
        };
        // Four periods may apply to 12: one for all users, a list naming 12, his parent's group
        // and his own group.
        const QList<int> hisPeriods = {special(soAllUsers, 0, QString()), special(soListedUsers, 0, "13\r\n12"),
                                       special(soGroup, *parent, QString()), special(soGroup, *child, QString())};
        // A list without 12: it is not read.
        special(soListedUsers, 0, "13\r\n14");
        // Another group's period, which the reader still has to return.
        const int otherGroupPeriod = special(soGroup, *other, QString());
        // Inserts a work date swap and returns its number. Any one of its three dates inside the
        // range brings it in.
        const auto adjust = [&](const QDate &leaveDate, const QDate &date1, const QDate &date2) {
            return f.Database
                .InsertRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::AdjustDate1,
                            Adjust::AdjustDate2, Adjust::KaoAdjust},
                           {atWorkDateSwap, leaveDate, 0, date1, date2, false})
                .value_or(0);
        };
        const QDate far(2020, 1, 1);
        // Each of these three has exactly one date in Monday to Sunday: the leave date, the first
        // date (the Sunday, the range's last day) or the second date.
        const QList<int> weekAdjustments = {adjust(Monday, far, far), adjust(far, Monday.addDays(6), far),
                                            adjust(far, far, Monday)};
        // All three dates lie outside the range, so this row is not read.
        adjust(far, far, far);
        // Its dates fall on the day before the range and the day after it, so it is not read
        // either.
        adjust(Monday.addDays(7), Monday.addDays(-1), Monday.addDays(7));

        TAttendanceReader reader(f.Database);
        // Only employee 12 owns exceptions in these reads.
        const TExceptionOwners owners{{12}};
        const TResult<TOwnExceptions> own = reader.ReadLeaveAndReplacements(Monday, Monday.addDays(6), owners);
        const TResult<std::vector<TSpecialRow>> periods = reader.ReadSpecials(Monday, Monday.addDays(6), owners);
        const TResult<std::vector<TAdjustRow>> adjustments = reader.ReadAdjustments(Monday, Monday.addDays(6));
        QVERIFY(own && periods && adjustments);
        // Exactly one leave row comes back, 12's own; 13's and 14's stay out.
        QCOMPARE(own->Leave.size(), 1u);
        QCOMPARE(own->Leave.front().UserID, 12);
        // Of the two replacements, only the one where 12 is replaced (UserID2) is his.
        QCOMPARE(own->Replace.size(), 1u);
        QCOMPARE(own->Replace.front().UserID2, 12);
        QCOMPARE(own->Replace.front().UserID1, 13);
        // Every group's periods come (which groups are his is the rules' part), no one else's list.
        QList<int> read;
        for (const TSpecialRow &row : *periods)
            read << row.Num;
        // The comparison also requires the rows in the order they were inserted.
        QCOMPARE(read, hisPeriods + QList<int>{otherGroupPeriod});
        read.clear();
        for (const TAdjustRow &row : *adjustments)
            read << row.Num;
        // Only the three adjustments with a date in the week are read.
        QCOMPARE(read, weekAdjustments);
    }

    // The groups serve only a group's special period: a range without one reads none, so that the
    // portal's month of one employee costs a statement less.
    void groupsAreReadOnlyForAGroupsSpecialPeriod()
    {
        TFixture f;
        QVERIFY(f.Open());
        const std::optional<int> group =
            f.Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, QStringLiteral("教务处")});
        QVERIFY(group);
        QVERIFY(f.AddEmployee(12, *group, 7, "a"));
        // The group's special period lies two weeks after Monday, outside the week read below.
        const QDate later = Monday.addDays(14);
        QVERIFY(f.Database.InsertRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime,
                                      Special::Object, Special::GroupID},
                                     {later, 1, later, 3, soGroup, *group}));
        // With GroupList gone, any read that needs the groups must fail; that makes it visible
        // whether the groups were read.
        QVERIFY(TDbQuery(f.Database).Exec(QStringLiteral("DROP TABLE GroupList")));
        for (const TStaffChoice &choice : {TStaffChoice::Numbers({12}), TStaffChoice::All()}) {
            TAttendanceBook book;
            const TResult<void> week = book.Read(f.Database, Monday, Monday.addDays(6), choice, f.Table);
            // The week has no group period, so both choices succeed without the table and leave
            // the ancestry empty.
            QVERIFY2(week, qPrintable(week.Reason()));
            QVERIFY(book.Employees().front().Ancestry.isEmpty());
            // A range reaching the group's period needs the groups and fails on the dropped table.
            QVERIFY(!book.Read(f.Database, Monday, later, choice, f.Table));
        }
    }

    // A book's employees take their own approved leave and replacements and, through their group's
    // ancestry, a group's special period; those who work for them are listed for their records.
    void bookEmployeesTakeTheirOwnRows()
    {
        // BookEmployees is called without a database: employee 5 is in group 2 (ancestry 2, 1) and
        // employee 6 in group 3 (ancestry 3).
        std::vector<TAttendanceEmployee> employees(2);
        employees[0].Num = 5;
        employees[0].GroupID = 2;
        employees[1].Num = 6;
        employees[1].GroupID = 3;
        const std::unordered_map<int, QStringList> ancestries = {{2, {"2", "1"}}, {3, {"3"}}};
        TOwnExceptions own;
        // The leave rows have their number, state and owner first. Rows 1 and 2 belong to 6 and 5;
        // row 3 is pending for 5 and must be dropped.
        own.Leave = {{1, 1, 6, 0, {}}, {2, 1, 5, 0, {}}, {3, asPending, 5, 0, {}}};
        // Rows 4 and 6 replace employee 5 (workers 9 and 7), and row 5 replaces employee 6 (worker
        // 8).
        own.Replace = {{4, 1, 9, 5, {}}, {5, 1, 8, 6, {}}, {6, 1, 7, 5, {}}};
        // The single special period is for group 1, which only employee 5's ancestry contains.
        std::vector<TSpecialRow> special(1);
        special[0].Num = 7;
        special[0].Object = soGroup;
        special[0].GroupID = 1;

        const std::vector<TBookEmployee> book = BookEmployees(employees, ancestries, own, special);
        QCOMPARE(int(book.size()), 2);
        const auto nums = [](const auto &rows) {
            QList<int> read;
            for (const auto &row : rows)
                read << row.Num;
            return read;
        };
        QCOMPARE(book[0].Ancestry, QStringList({"2", "1"}));
        QCOMPARE(nums(book[0].Exceptions.Leave), QList<int>{2});
        QCOMPARE(nums(book[0].Exceptions.Replace), QList<int>({4, 6}));
        QCOMPARE(nums(book[0].Exceptions.Special), QList<int>{7});
        QCOMPARE(nums(book[1].Exceptions.Leave), QList<int>{1});
        QCOMPARE(nums(book[1].Exceptions.Replace), QList<int>{5});
        QVERIFY(book[1].Exceptions.Special.empty());
        // The replacing workers are listed employee by employee, and within an employee by row: 9
        // and 7 for employee 5, then 8 for employee 6.
        QCOMPARE(ReplacingEmployees(book), QList<int>({9, 7, 8}));
    }

    void databaseFailureIsReported_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("oneEmployee");
        // Each table the reader uses is dropped in turn, under both the run over all and the run
        // over one employee.
        for (const char *table : {"Staff", "GroupList", "Adjust", "Leave", "Replace", "Special", "LogList"}) {
            QTest::addRow("%s, all employees", table) << QString::fromLatin1(table) << false;
            QTest::addRow("%s, one employee", table) << QString::fromLatin1(table) << true;
        }
    }
    void databaseFailureIsReported()
    {
        QFETCH(QString, table);
        QFETCH(bool, oneEmployee);
        TFixture f;
        QVERIFY(f.Open());
        // In a group, with a group's special period in the range, so that a run over him reads groups too.
        QVERIFY(f.AddEmployee(12, 1, 7, "a"));
        QVERIFY(f.Database.InsertRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime,
                                      Special::Object, Special::GroupID},
                                     {Monday, 1, Monday, 3, soGroup, 1}));
        // Dropping one table makes the statement that reads it fail.
        QVERIFY(TDbQuery(f.Database).Exec(QStringLiteral("DROP TABLE %1").arg(table)));
        TAttendanceBook book;
        const TResult<void> read = book.Read(f.Database, Monday, Monday.addDays(30),
                                             oneEmployee ? TStaffChoice::Numbers({12}) : TStaffChoice::All(), f.Table);
        // The read must fail, and its reason must begin with the prefix shared by all read
        // failures.
        QVERIFY(!read);
        QVERIFY(read.Reason().startsWith(QStringLiteral("读取")));
        // A failed read leaves the book with no employees and no days.
        QVERIFY(book.Employees().empty());
        QCOMPARE(book.DayCount(), 0);
    }
};

// Runs the tests without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAttendanceReader)
#include "tst_attendancereader.moc"
