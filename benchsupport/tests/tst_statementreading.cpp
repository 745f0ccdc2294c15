// The set-wise reading against the statement-by-statement reading over a generated database: every
// cell of every employee and day must agree, on the engine under test.
#include "AttendanceReader.h"
#include "BenchDatabase.h"
#include "StatementReading.h"
#include "TestDatabase.h"
#include "WorkTimeData.h"

#include <QtTest>
#include <set>

namespace {

// Formats a day for a failure message: its date, then each period as its status, a colon, and its
// sign-in and sign-out cell texts joined by a slash.
QString Describe(const TDayAttendance &day)
{
    QStringList parts = {day.Date.toString("yyyy-MM-dd")};
    for (const TPeriodAttendance &p : day.Periods) {
        const TPeriodCells cells = PeriodCellTexts(p);
        parts << QString::number(p.Status) + ":" + cells.SignIn + "/" + cells.SignOut;
    }
    return parts.join(u' ');
}

} // namespace

class TestStatementReading : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. It builds a test database, generates 40 employees over 45 days
    // with ReplacesPerFiveEmployeesMonth at 4, and loads the work-time table that both readings
    // use.
    void initTestCase()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(Test.Create(), qPrintable(Test.Error));
        QVERIFY(Database.Connect(Test.Settings));
        Sizes.Employees = 40;
        Sizes.Days = 45;
        Sizes.ReplacesPerFiveEmployeesMonth = 4;
        QString error;
        QVERIFY2(GenerateBenchDatabase(Database, Sizes, error), qPrintable(error));
        QVERIFY(LoadWorkTimeTable(Database, Table));
        // The marker read back must match these sizes, so the rows compared below are the ones
        // just generated.
        QCOMPARE(BenchMarker(Database), Sizes.Marker());
    }

    void everyCellAgrees_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::newRow("all employees, every generated day") << false;
        // Replacing employees outside the chosen ones must still be read.
        QTest::newRow("every third employee") << true;
    }
    void everyCellAgrees()
    {
        QFETCH(bool, subset);
        TAttendanceReader reader(Database);
        const TResult<std::vector<TAttendanceEmployee>> staff = reader.ReadStaff(TStaffChoice::All());
        QVERIFY2(staff, qPrintable(staff.Reason()));
        QList<int> chosen;
        // The stride picks staff by position. With 40 employees read, the subset takes indexes 0,
        // 3, …, 39, that is 14 employees; otherwise all 40 are taken.
        for (std::size_t i = 0; i < staff->size(); i += subset ? 3 : 1)
            chosen << (*staff)[i].Num;

        TAttendanceBook book;
        // The subset goes to the book as a list of numbers, so its leave, replacement and special
        // rows are read only for those employees and their groups.
        const TResult<void> read = book.Read(Database, Sizes.FirstDay(), TBenchSizes::LastDay(),
                                             subset ? TStaffChoice::Numbers(chosen) : TStaffChoice::All(), Table);
        QVERIFY2(read, qPrintable(read.Reason()));
        // Every chosen number must come back once: the book holds neither more nor fewer employees
        // than were listed.
        QCOMPARE(int(book.Employees().size()), int(chosen.size()));

        TStatementReading statements(Database, Table);
        std::set<int> statusesSeen;
        for (const TBookEmployee &employee : book.Employees()) {
            QStringList ancestry;
            // The group ancestry is worked out again statement by statement and must equal the one
            // the book computed from all group rows at once.
            QVERIFY(statements.Ancestry(employee.Employee.GroupID, ancestry));
            QCOMPARE(employee.Ancestry, ancestry);
            // Covers every day of the book's range, both ends included.
            for (QDate day = book.From(); day <= book.To(); day = day.addDays(1)) {
                TDayAttendance expected;
                QVERIFY2(statements.EvaluateDay(employee.Employee, ancestry, day, expected),
                         qPrintable(statements.Error()));
                const TDayAttendance actual = book.Evaluate(employee, day);
                // The first differing day stops the test, with both days described, the set-wise
                // one first.
                if (!(actual == expected))
                    QFAIL(qPrintable(QStringLiteral("employee %1: %2 instead of %3")
                                         .arg(employee.Employee.Num)
                                         .arg(Describe(actual), Describe(expected))));
                // Only the set-wise statuses are gathered; by this point they equal the expected
                // ones.
                for (const TPeriodAttendance &p : actual.Periods)
                    statusesSeen.insert(p.Status);
            }
        }
        // The generated rows reach every outcome, so the comparison covered them all.
        if (!subset)
            QCOMPARE(int(statusesSeen.size()), int(psAbsent) + 1);
    }

    // A run large enough to be shared out over threads and connections reads and counts exactly
    // what one thread on one connection does, for all employees and for a listed part of them.
    void sharedOutRunAgreesWithOneThread()
    {
        // Uses a database of its own, with 4200 employees over 31 days, apart from the fixture's
        // smaller one.
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(test.Settings));
        TBenchSizes sizes;
        sizes.Employees = 4200;
        sizes.Days = 31;
        QString error;
        QVERIFY2(GenerateBenchDatabase(database, sizes, error), qPrintable(error));
        TWorkTimeTable table;
        QVERIFY(LoadWorkTimeTable(database, table));
        QList<int> listed;
        // Odd numbers 1, 3, …, 4199 make 2100 employees, more than the 500 ids the reader binds
        // per statement, so the listed reading runs in several pieces.
        for (int num = 1; num <= sizes.Employees; num += 2)
            listed << num;

        // Each choice is read twice, once on a single thread and once on four, and the two books
        // are compared.
        for (const TStaffChoice &choice : {TStaffChoice::All(), TStaffChoice::Numbers(listed)}) {
            TAttendanceBook single;
            single.SetThreads(1);
            TAttendanceBook shared;
            shared.SetThreads(4);
            for (TAttendanceBook *book : {&single, &shared}) {
                const TResult<void> read =
                    book->Read(database, sizes.FirstDay(), TBenchSizes::LastDay(), choice, table);
                QVERIFY2(read, qPrintable(read.Reason()));
            }
            QCOMPARE(shared.Employees().size(), single.Employees().size());
            // Records must exist, so the equal counts below do not come from two empty books.
            QVERIFY(shared.Records().Count() > 0);
            QCOMPARE(shared.Records().Count(), single.Records().Count());
            // Totals of each employee in name order, compared as whole vectors.
            const std::vector<TAttendanceTotals> singleTotals = single.Totals(single.EmployeesByName());
            const std::vector<TAttendanceTotals> sharedTotals = shared.Totals(shared.EmployeesByName());
            QVERIFY(singleTotals == sharedTotals);
            const std::vector<const TBookEmployee *> sharedEmployees = shared.EmployeesInOrder();
            for (QDate day = single.From(); day <= single.To(); day = day.addDays(1)) {
                const std::vector<TDayAttendance> sharedDays = shared.Evaluate(sharedEmployees, day);
                // Shared days are matched to the single book's employees by position, so both
                // books must list employees in the same order.
                QCOMPARE(sharedDays.size(), single.Employees().size());
                for (std::size_t e = 0; e < sharedDays.size(); ++e)
                    QVERIFY(sharedDays[e] == single.Evaluate(single.Employees()[e], day));
            }
        }
    }

private:
    TTestDatabase Test;
    TRWDatabaseClass Database;
    TBenchSizes Sizes;
    TWorkTimeTable Table;
};

// Runs the test class with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestStatementReading)
#include "tst_statementreading.moc"
