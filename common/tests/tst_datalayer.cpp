// The data layer on the engine under test: the numbers inserts return, batched sign-ins read back
// with their names, login names matched without case or trailing blanks, partial template writes;
// and every described column bound to a field of its record type.
#include "AdminData.h"
#include "ExceptionData.h"
#include "GroupData.h"
#include "PositionData.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "SignInLog.h"
#include "StaffData.h"
#include "TerminalData.h"
#include "TestDatabase.h"
#include "WorkTimeData.h"

#include <QtTest>

namespace {

// Open runs its three steps in order and stops at the first that fails, so a failed Create never
// leads to a Connect. Each test builds its own fixture and checks Open before touching Database.
struct TFixture {
    bool Open() { return Test.Create() && Database.Connect(Test.Settings) && SeedDatabase(Database); }

    TTestDatabase Test;
    TRWDatabaseClass Database;
};

} // namespace

class TestDataLayer : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test function and before each data row, so the database
    // requirement is checked for every row of recordsBindEveryColumn too.
    void init() { KRV_REQUIRE_DATABASE(); }

    // A column added to a table's description is read and written only once a field of the record
    // type is bound to it; the bindings follow the table's order.
    void recordsBindEveryColumn_data()
    {
        QTest::addColumn<QString>("table");
        // bound is the record type's column names in binding order; unbound lists described
        // columns the comparison skips.
        QTest::addColumn<QStringList>("bound");
        QTest::addColumn<QStringList>("unbound");
        QTest::newRow("Machine") << "Machine" << ColumnNames(TerminalColumns().Names()) << QStringList();
        QTest::newRow("Manager") << "Manager" << ColumnNames(AdminColumns().Names()) << QStringList();
        QTest::newRow("GroupList") << "GroupList" << ColumnNames(GroupColumns().Names()) << QStringList();
        // Business, LogList and LiveRecord each leave their Num column out; every other table must
        // have all its described columns bound.
        QTest::newRow("Business") << "Business" << ColumnNames(PositionColumns().Names())
                                  << ColumnNames({Business::Num});
        QTest::newRow("Staff") << "Staff" << ColumnNames(StaffColumns().Names()) << QStringList();
        QTest::newRow("Adjust") << "Adjust" << ColumnNames(AdjustColumns().Names()) << QStringList();
        QTest::newRow("Leave") << "Leave" << ColumnNames(LeaveColumns().Names()) << QStringList();
        QTest::newRow("Replace") << "Replace" << ColumnNames(ReplaceColumns().Names()) << QStringList();
        QTest::newRow("Special") << "Special" << ColumnNames(SpecialColumns().Names()) << QStringList();
        QTest::newRow("LogList") << "LogList" << ColumnNames(SignInColumns().Names()) << ColumnNames({LogList::Num});
        QTest::newRow("LiveRecord") << "LiveRecord" << ColumnNames(LiveRecordColumns().Names())
                                    << ColumnNames({LiveRecord::Num});
        QTest::newRow("TimeList") << "TimeList" << ColumnNames(WorkTimeColumns().Names()) << QStringList();
        QTest::newRow("ParamInfo") << "ParamInfo" << ColumnNames(ParameterColumns().Names()) << QStringList();
    }
    void recordsBindEveryColumn()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, bound);
        QFETCH(QStringList, unbound);
        QStringList described;
        // The walk keeps the description's order, so the comparison checks order as well as
        // membership: a description A, Num, B with Num unbound gives A, B, and bound must be
        // exactly A, B.
        for (const TColumnDef &column : FindTable(table)->Columns)
            if (!unbound.contains(QLatin1String(column.Name)))
                described << QLatin1String(column.Name);
        QCOMPARE(bound, described);
    }

    void signInsInBatchesAreReadBackNewestFirstWithNames()
    {
        TFixture f;
        QVERIFY(f.Open());
        TStaffInput employee;
        employee.LoginName = employee.UserName = QStringLiteral("张三");
        employee.Password = QStringLiteral("secret");
        const TResult<int> staffNum = TStaffStore(f.Database).AddUser(employee, 0, 1);
        QVERIFY(staffNum);
        TTerminalRow terminal;
        terminal.MachName = QStringLiteral("门口");
        terminal.Address = QStringLiteral("10.0.0.9");
        const TResult<int> terminalNum = InsertTerminal(f.Database, terminal);
        QVERIFY(terminalNum);

        // One more than the largest batch of either engine: a last statement of another shape follows.
        const QDateTime start(QDate(2024, 3, 4), QTime(8, 0));
        std::vector<TSignInRow> rows;
        // Rows are one second apart from 08:00:00, and pass types cycle 1, 2, 3, 4 through 1 + i %
        // 4.
        for (int i = 0; i < 10001; ++i)
            rows.push_back({*staffNum, start.addSecs(i), *terminalNum, 1 + i % 4});
        QVERIFY(InsertSignIns(f.Database, rows));

        // The one-day period from start covers all 10001 rows.
        const TResult<QList<TSignLogLine>> read = ReadSignLogOfPeriod(f.Database, start, start.addDays(1));
        QVERIFY2(read, qPrintable(read.Reason()));
        const QList<TSignLogLine> &lines = *read;
        QCOMPARE(lines.size(), 10001);
        // The newest row is i = 10000, start plus 10000 s, which is 2 h 46 min 40 s, so 10:46:40.
        QCOMPARE(lines.first().RecordTime, QStringLiteral("2024-03-04 10:46:40"));
        QCOMPARE(lines.last().RecordTime, QStringLiteral("2024-03-04 08:00:00"));
        // lines[1] is i = 9999, and 1 + 9999 % 4 = 4.
        QCOMPARE(lines[1].PassType, 4);
        QCOMPARE(lines[1].UserID, *staffNum);
        QCOMPARE(lines[1].MachineID, *terminalNum);
        QCOMPARE(lines.first().UserName, employee.UserName);
        QCOMPARE(lines.first().MachName, terminal.MachName);
    }

    // A live batch's rows and keys in one go, then several terminals' ranges of keys forgotten at once:
    // times keep their milliseconds, keys outside the ranges stay.
    void liveBatchStoresItsKeysAndForgetsRanges()
    {
        TFixture f;
        QVERIFY(f.Open());
        const QDateTime start(QDate(2024, 3, 4), QTime(8, 0, 0, 125));
        std::vector<TSignInRow> rows;
        std::vector<TLiveRecordKey> keys;
        for (int machine = 1; machine <= 3; ++machine)
            for (qint64 number = 1; number <= 4; ++number) {
                // Terminal m, number n gives user 10 + n at start + 60·m + n seconds, so the
                // newest row is terminal 3, number 4 (user 14) at 08:03:04.125.
                rows.push_back({int(10 + number), start.addSecs(machine * 60 + number), machine, 1});
                // Keys use start + n seconds minus 125 ms, so their times fall on whole seconds
                // while the rows keep .125.
                keys.push_back({machine, number, int(10 + number), start.addSecs(number).addMSecs(-125)});
            }
        // Rows only, then keys only, then neither: each of the three calls must succeed on its
        // own.
        QVERIFY2(InsertLiveSignIns(f.Database, rows, {}), qPrintable(f.Database.LastError()));
        QVERIFY2(InsertLiveSignIns(f.Database, {}, keys), qPrintable(f.Database.LastError()));
        QVERIFY(InsertLiveSignIns(f.Database, {}, {}));
        const TResult<QList<TSignLogLine>> read = ReadSignLogOfPeriod(f.Database, start, start.addDays(1));
        QVERIFY2(read, qPrintable(read.Reason()));
        QCOMPARE(read->size(), 12);
        QCOMPARE(read->first().MachineID, 3);
        QCOMPARE(read->first().UserID, 14);

        // By the expectations below, each triple is a terminal and an inclusive range of record
        // numbers: terminal 1 loses 2 and 3, terminal 3 loses 1 to 4, and terminal 2 is untouched.
        QVERIFY2(DeleteLiveRecordKeys(f.Database, {{1, 2, 3}, {3, 1, 4}}), qPrintable(f.Database.LastError()));
        QVERIFY(DeleteLiveRecordKeys(f.Database, std::vector<TLiveRecordRange>{}));
        const std::vector<std::vector<qint64>> left{{1, 4}, {1, 2, 3, 4}, {}};
        for (int machine = 1; machine <= 3; ++machine) {
            const TResult<std::vector<TLiveRecordKey>> kept = ReadLiveRecordKeys(f.Database, machine);
            QVERIFY2(kept, qPrintable(kept.Reason()));
            std::vector<qint64> numbers;
            for (const TLiveRecordKey &key : *kept) {
                numbers.push_back(key.RecordNo);
                // (machine − 1)·4 + RecordNo − 1 points back to the key inserted for that pair;
                // terminal 2, number 3 gives index 6. Comparing whole keys checks that user and
                // time come back unchanged.
                QCOMPARE(key, keys[std::size_t((machine - 1) * 4 + key.RecordNo - 1)]);
            }
            // Sorted because the order in which keys are read back is not relied on.
            std::sort(numbers.begin(), numbers.end());
            QCOMPARE(numbers, left[std::size_t(machine - 1)]);
        }
    }

    void loginNameIgnoresCaseAndTrailingBlanks()
    {
        TFixture f;
        QVERIFY(f.Open());
        // "Boss" with two trailing blanks, inactive; the second account differs only in case and
        // blanks and must still be inserted.
        const TResult<int> first = InsertAdminAccount(
            f.Database, {0, false, QStringLiteral("Boss  "), QStringLiteral("a"), {}, {}}, QStringLiteral("x"));
        const TResult<int> second = InsertAdminAccount(
            f.Database, {0, true, QStringLiteral("boss"), QStringLiteral("b"), {}, {}}, QStringLiteral("y"));
        // The later insert must get the larger number.
        QVERIFY(first && second && *second > *first);

        const TResult<std::optional<TAdminAccount>> found = FindAdminLogin(f.Database, QStringLiteral("BOSS "));
        QVERIFY(found && *found);
        // The test expects the earlier, inactive account to be found, not the later active one.
        QCOMPARE((*found)->Num, *first);
        QVERIFY(!(*found)->Active);
        const TResult<std::optional<TAdminAccount>> nobody = FindAdminLogin(f.Database, QStringLiteral("nobody"));
        // An unknown name is a successful result holding an empty optional, not an error.
        QVERIFY(nobody && !*nobody);
    }

    void templatesNotGivenKeepTheirValues()
    {
        TFixture f;
        QVERIFY(f.Open());
        TStaffInput employee;
        employee.LoginName = employee.UserName = QStringLiteral("li");
        employee.Password = QStringLiteral("secret");
        TStaffStore staff(f.Database);
        const TResult<int> num = staff.AddUser(employee, 0, 0);
        QVERIFY(num);
        // The first call sets templates one and three and leaves two unset.
        QVERIFY(staff.StoreTemplates(*num, QStringLiteral("F1"), std::nullopt, QStringLiteral("P")));
        QVERIFY(staff.StoreTemplates(*num, std::nullopt, QStringLiteral("F2"), std::nullopt));
        // If every flag is true, the second call's nullopts kept one and three. ValueOr({}) gives
        // all false on failure, so a failed read fails the comparison too.
        QCOMPARE(staff.TemplatesHeld(*num).ValueOr({}), (std::array<bool, 3>{true, true, true}));
    }
};

QTEST_MAIN(TestDataLayer)
#include "tst_datalayer.moc"
