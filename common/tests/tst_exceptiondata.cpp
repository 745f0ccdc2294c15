/*
 * Tests the leave and replacement request functions against a freshly created, seeded test
 * database: deciding a request, deleting it, and loading the requests that overlap a month. Before
 * each test, init builds a new TFixture, connects it, seeds it and adds four staff rows, and
 * cleanup drops it, so no test sees another's rows. The data-driven tests add every case once per
 * request table. AddRequest inserts a pending request, and ActiveOf reads back its Active field,
 * with -99 meaning the row could not be found.
 */
#include "ExceptionData.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

// These declarations let the enums be columns of QTest data tables and be read back with QFETCH
// and QTEST.
Q_DECLARE_METATYPE(TApprovalVerdict)
Q_DECLARE_METATYPE(TRequestTable)
Q_DECLARE_METATYPE(TDeletionVerdict)

namespace {

// Staff.Num and level; the seeded positions let levels 1 to 3 decide for level 7, only 1 for level 4.
constexpr int Boss = 1;     // level 1
constexpr int Director = 2; // level 3
constexpr int Deputy = 4;   // level 4
constexpr int Worker = 3;   // level 7
// Gone is used both as an approver and as an applicant whose staff lookup finds nothing.
constexpr int Gone = 99;    // no staff row

// Every request made by AddRequest starts on this day and ends two days later.
const QDate Day(2024, 3, 4);

} // namespace

// Test is declared before Database, so it is built first and destroyed last, outliving the
// connection that uses its Settings.
struct TFixture {
    TTestDatabase Test;
    TRWDatabaseClass Database;
};

class TestExceptionData : public QObject {
    Q_OBJECT

    std::unique_ptr<TFixture> Fixture;

    // Valid only between init and cleanup; outside them Fixture is null.
    TRWDatabaseClass &Db() { return Fixture->Database; }

    // The user name is a fixed prefix followed by the number, so the month-list test expects
    // Worker, number 3, to show as the prefix plus 3; true only when InsertRow returns a value.
    bool AddEmployee(int num, int level)
    {
        return Db()
            .InsertRow({Staff::Num, Staff::Active, Staff::UserName, Staff::Business, Staff::GroupID},
                       {num, true, QStringLiteral("员工%1").arg(num), level, 0})
            .has_value();
    }

    // A pending three-day request of applicant, in either table.
    int AddRequest(TRequestTable table, int applicant)
    {
        // A Director approving up to 3 days is Allowed and one approving 2 gets TooLong, so this
        // range counts as more than two days and no more than three.
        const TDatedRange range{Day, 1, Day.addDays(2), 3};
        const TResult<int> num =
            table == TRequestTable::Leave
                ? InsertLeaveRecord(Db(), {TLeaveRow{0, asPending, applicant, 1, range}, QStringLiteral("事由")})
                : InsertReplaceRecord(Db(),
                                      {TReplaceRow{0, asPending, applicant, Boss, range}, QStringLiteral("代班")});
        // A failed insert yields 0, which each caller's num > 0 check rejects.
        return num.ValueOr(0);
    }

    // Returns -99 both when the read fails and when no row exists; the deletions test takes -99 to
    // mean the row was deleted.
    int ActiveOf(TRequestTable table, int num)
    {
        if (table == TRequestTable::Leave) {
            const std::optional<TLeaveRecord> row = ReadLeaveRecord(Db(), num).ValueOr(std::nullopt);
            return row ? row->Row.Active : -99;
        }
        const std::optional<TReplaceRecord> row = ReadReplaceRecord(Db(), num).ValueOr(std::nullopt);
        return row ? row->Row.Active : -99;
    }

    // The first column, shared by both data functions, so each row can name its table.
    static void AddTables() { QTest::addColumn<TRequestTable>("table"); }

private slots:
    void init()
    {
        KRV_REQUIRE_DATABASE();
        Fixture = std::make_unique<TFixture>();
        QVERIFY2(Fixture->Test.Create(), qPrintable(Fixture->Test.Error));
        QVERIFY(Db().Connect(Fixture->Test.Settings));
        QVERIFY(SeedDatabase(Db()));
        // The seeded positions make level 3 the lowest that may decide for Worker's level 7.
        QVERIFY(AddEmployee(Boss, 1) && AddEmployee(Director, 3) && AddEmployee(Deputy, 4) && AddEmployee(Worker, 7));
    }

    void cleanup() { Fixture.reset(); }

    void decisionsFollowTheRule_data()
    {
        AddTables();
        QTest::addColumn<int>("approver");
        QTest::addColumn<int>("approveDays");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<TApprovalVerdict>("verdict");
        QTest::addColumn<int>("active");

        // Each case is added twice, with the table name as the row prefix.
        for (const TRequestTable table : {TRequestTable::Leave, TRequestTable::Replace}) {
            const char *name = table == TRequestTable::Leave ? "leave" : "replacement";
            // Director, level 3, with 3 days of rights covers the three-day request, so Active
            // becomes the Director's number, 2.
            QTest::addRow("%s: approved within the rights", name)
                << table << Director << 3 << true << TApprovalVerdict::Allowed << Director;
            // A refusal is also Allowed, and it sets Active to 0.
            QTest::addRow("%s: withdrawn", name) << table << Boss << 3 << false << TApprovalVerdict::Allowed << 0;
            // Deputy's level 4 is below the level-3 minimum, so even 30 days do not help and
            // Active keeps the asAdministrator value that the test set.
            QTest::addRow("%s: position too low", name)
                << table << Deputy << 30 << true << TApprovalVerdict::PositionTooLow << int(asAdministrator);
            QTest::addRow("%s: longer than the day limit", name)
                << table << Director << 2 << true << TApprovalVerdict::TooLong << int(asAdministrator);
            // An approver without a staff row is refused as too low rather than reported as an
            // error.
            QTest::addRow("%s: approver gone", name)
                << table << Gone << 30 << true << TApprovalVerdict::PositionTooLow << int(asAdministrator);
        }
    }

    void decisionsFollowTheRule()
    {
        QFETCH(TRequestTable, table);
        QFETCH(int, approver);
        QFETCH(int, approveDays);
        QFETCH(bool, approve);
        const int num = AddRequest(table, Worker);
        QVERIFY(num > 0);
        // The client's approval stands until the web's decision replaces it.
        QVERIFY(SetApproval(Db(), table, num, asAdministrator));

        // The call succeeds as a TResult even when the verdict refuses; only a failure makes the
        // QVERIFY2 print its reason.
        const TResult<TRequestDecision> decision = DecideRequest(Db(), table, num, approver, approveDays, approve);
        QVERIFY2(decision, qPrintable(decision.Reason()));
        QTEST(decision->Verdict, "verdict");
        // The lowest level that may decide is reported for Worker's request whatever the verdict.
        QCOMPARE(decision->LowestLevel, 3);
        QTEST(ActiveOf(table, num), "active");
    }

    void unknownRequestIsRefusedWithoutALevel()
    {
        // No request 12345 exists: the call still succeeds, with a refusal and LowestLevel 0.
        const TResult<TRequestDecision> decision = DecideRequest(Db(), TRequestTable::Leave, 12345, Boss, 30, true);
        QVERIFY2(decision, qPrintable(decision.Reason()));
        QCOMPARE(decision->Verdict, TApprovalVerdict::PositionTooLow);
        QCOMPARE(decision->LowestLevel, 0);
    }

    void deletions_data()
    {
        AddTables();
        QTest::addColumn<bool>("byApprover");
        QTest::addColumn<int>("deleter");
        QTest::addColumn<int>("applicant");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<TDeletionVerdict>("verdict");

        for (const TRequestTable table : {TRequestTable::Leave, TRequestTable::Replace}) {
            const char *name = table == TRequestTable::Leave ? "leave" : "replacement";
            QTest::addRow("%s: approver, pending", name)
                << table << true << Director << Worker << false << TDeletionVerdict::Allowed;
            // An approved request is Decided and survives, even for the boss.
            QTest::addRow("%s: approver, approved", name)
                << table << true << Boss << Worker << true << TDeletionVerdict::Decided;
            // Deleting as an approver does not depend on the deleter's level.
            QTest::addRow("%s: approver of any position", name)
                << table << true << Deputy << Worker << false << TDeletionVerdict::Allowed;
            QTest::addRow("%s: approver, applicant gone", name)
                << table << true << Boss << Gone << false << TDeletionVerdict::Allowed;
            QTest::addRow("%s: own, pending", name)
                << table << false << Worker << Worker << false << TDeletionVerdict::Allowed;
            QTest::addRow("%s: own, approved", name)
                << table << false << Worker << Worker << true << TDeletionVerdict::Decided;
            // DeleteOwnRequest refuses anyone but the applicant.
            QTest::addRow("%s: someone else's", name)
                << table << false << Director << Worker << false << TDeletionVerdict::NotOwn;
        }
    }

    void deletions()
    {
        QFETCH(TRequestTable, table);
        QFETCH(bool, byApprover);
        QFETCH(int, deleter);
        QFETCH(int, applicant);
        QFETCH(bool, approved);
        const int num = AddRequest(table, applicant);
        QVERIFY(num > 0);
        // Approval is stored by setting Active to the approver's number.
        if (approved)
            QVERIFY(SetApproval(Db(), table, num, Director));

        const TResult<TDeletionVerdict> verdict = byApprover ? DeleteRequestAsApprover(Db(), table, num, deleter)
                                                             : DeleteOwnRequest(Db(), table, num, deleter);
        QVERIFY2(verdict, qPrintable(verdict.Reason()));
        QTEST(*verdict, "verdict");
        // The row is gone exactly when the verdict is Allowed, and kept for every refusal.
        QCOMPARE(ActiveOf(table, num) == -99, *verdict == TDeletionVerdict::Allowed);
    }

    void monthListsTakeOverlappingRequests()
    {
        const QDateTime march(QDate(2024, 3, 1), QTime(0, 0));
        const QDateTime april(QDate(2024, 4, 1), QTime(0, 0));
        // Worker's request ends on March 1, Gone's runs from March 31 to April 2, and Worker's
        // third starts on April 1.
        QVERIFY(InsertLeaveRecord(Db(),
                                  {TLeaveRow{0, asPending, Worker, 1, {QDate(2024, 2, 27), 1, march.date(), 1}}, ""}));
        QVERIFY(InsertLeaveRecord(
            Db(), {TLeaveRow{0, asPending, Gone, 2, {QDate(2024, 3, 31), 3, QDate(2024, 4, 2), 1}}, ""}));
        QVERIFY(InsertLeaveRecord(Db(), {TLeaveRow{0, asPending, Worker, 3, {april.date(), 1, april.date(), 3}}, ""}));

        const TResult<QList<TLeaveRequestRow>> all = LoadLeaveRequests(Db(), march, april, std::nullopt);
        QVERIFY(all);
        // Only the first two are returned, so a request starting exactly at the end bound is left
        // out.
        QCOMPARE(all->size(), 2);
        QCOMPARE(all->at(0).UserName, std::optional<QString>(QStringLiteral("员工3")));
        // Gone has no staff row, so the joined name is empty.
        QCOMPARE(all->at(1).UserName, std::nullopt);
        const TResult<QList<TLeaveRequestRow>> own = LoadLeaveRequests(Db(), march, april, Worker);
        QVERIFY(own);
        // Filtering by applicant keeps Worker's type-1 request only.
        QCOMPARE(own->size(), 1);
        QCOMPARE(own->at(0).Record.Row.Type, 1);

        // Director works in place of Worker, then in place of Boss.
        QVERIFY(InsertReplaceRecord(
            Db(), {TReplaceRow{0, asPending, Director, Worker, {march.date(), 1, march.date(), 3}}, ""}));
        QVERIFY(InsertReplaceRecord(
            Db(), {TReplaceRow{0, asPending, Director, Boss, {march.date(), 1, march.date(), 3}}, ""}));
        // Worker is the applicant of neither, yet the first is found, so the filter also matches
        // the person being replaced.
        const TResult<QList<TReplaceRequestRow>> naming = LoadReplaceRequests(Db(), march, april, Worker);
        QVERIFY(naming);
        QCOMPARE(naming->size(), 1);
        QCOMPARE(naming->at(0).WorkerName, std::optional<QString>(QStringLiteral("员工2")));
        QCOMPARE(naming->at(0).ReplacedName, std::optional<QString>(QStringLiteral("员工3")));
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestExceptionData)
#include "tst_exceptiondata.moc"
