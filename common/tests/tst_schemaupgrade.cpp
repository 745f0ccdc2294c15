// The stored schema version on the engine under test: an older database brought up step by step, a
// failed step resumed at the next start, and a database of another version refused with its message.
#include "Md5.h"
#include "SchemaUpgrade.h"
#include "SeedRows.h"
#include "TestDatabase.h"

#include <QtTest>

namespace {

// Passed to StoreVersion instead of a version number, it drops the SchemaVersion table. The
// upgrade then logs creating that table, steps find version 0, and the refusal text reports
// version 0.
constexpr int NoVersionTable = -1;

// Open must succeed before any other member is used, since every query goes through Database.
struct TFixture {
    // Short-circuits: if Create fails, no connection is tried, and seeding runs only on a
    // connected database.
    bool Open() { return Test.Create() && Database.Connect(Test.Settings) && SeedDatabase(Database); }

    // As a database of that version left it; NoVersionTable: one made before versions were stored.
    bool StoreVersion(int version)
    {
        // Delete before insert leaves exactly one row, which the upgrade test checks again after
        // upgrading.
        TDbQuery query(Database);
        if (version == NoVersionTable)
            return query.Exec("DROP TABLE SchemaVersion");
        return query.Exec("delete from SchemaVersion") &&
               query.Exec("insert into SchemaVersion(Version) values(?)", {version});
    }
    // Returns the first column of the first row, or -1 when the query fails or yields no row. A
    // broken query therefore never matches an expected count such as 0.
    int Count(const QString &sql)
    {
        TDbQuery query(Database);
        return query.Exec(sql) && query.Next() ? query.Int(OnlyValue) : -1;
    }
    // Returns only the lines newer than num, in the order written. It returns an empty list when
    // the query fails.
    QStringList SysLogAfter(int num)
    {
        TDbQuery query(Database);
        QStringList lines;
        if (query.Exec("select Content from SysLog where Num>? order by Num", {num}))
            while (query.Next())
                lines << query.Text(SysLog::Content);
        return lines;
    }
    // coalesce turns an empty SysLog into 0, so SysLogAfter(LastSysLog()) returns every line
    // written after the mark.
    int LastSysLog() { return Count("select coalesce(max(Num),0) from SysLog"); }

    TTestDatabase Test;
    TRWDatabaseClass Database;
};

// Steps 2 and 3 (given out of order) that note which ran and the version each found.
struct TRecordedSteps {
    // Filled in the order the upgrade calls the steps. Starting at version 1 gives {2,1},{3,2},
    // which shows ascending order and that each step sees the version the previous one stored.
    QList<QPair<int, int>> Ran; // step, version found
    // Makes step 3 fail after its insert, so the rollback of that insert can be checked.
    bool ThirdFails = false;

    // The lambdas capture this, so this object must outlive every UpgradeDatabase call that uses
    // the returned steps.
    std::vector<TSchemaStep> Steps()
    {
        // Each step records itself before doing any work, so a failing step still appears in Ran.
        const auto step = [this](int version) {
            return [this, version](TRWDatabaseClass &database) {
                Ran.append({version, StoredSchemaVersion(database).ValueOr(-1)});
                TDbQuery query(database);
                // The ParamInfo row named Step<n> is the step's visible effect; counting it shows
                // whether the step was kept or rolled back.
                if (!query.Exec("insert into ParamInfo(ParName,ParValue) values(?,?)",
                                {QStringLiteral("Step%1").arg(version), QStringLiteral("1")}))
                    return false;
                // Only step 3 with ThirdFails selects a missing column, so only that step returns
                // false, after its insert.
                return !(version == 3 && ThirdFails) || query.Exec("select NoSuchColumn from ParamInfo");
            };
        };
        // Listed 3 before 2, so the expected order {2,...},{3,...} proves UpgradeDatabase sorts by
        // version. The names appear in the log lines and in the failure reason.
        return {{3, QStringLiteral("第三步"), step(3)}, {2, QStringLiteral("第二步"), step(2)}};
    }
};

} // namespace

class TestSchemaUpgrade : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init before every test function, so each one passes through this check first.
    void init() { KRV_REQUIRE_DATABASE(); }

    void newDatabaseRecordsTheProgramsVersion()
    {
        TFixture f;
        QVERIFY(f.Open());
        QCOMPARE(StoredSchemaVersion(f.Database).ValueOr(-1), CurrentSchemaVersion);
        QVERIFY(CheckSchemaVersion(f.Database).Ok());
    }

    // A table or column added without raising the version would reach older programs unrefused.
    void descriptionChangesRaiseTheVersion()
    {
        // Builds one text from every table and column, for example "T(A 2 10)" for a table T with
        // a column A of type 2 and size 10. Tables are joined with ';' and columns with ','.
        QStringList tables;
        for (const TTableDef &table : DatabaseTables()) {
            QStringList columns;
            for (const TColumnDef &column : table.Columns)
                columns << QStringLiteral("%1 %2 %3")
                               .arg(QLatin1String(column.Name))
                               .arg(int(column.Type))
                               .arg(column.Size);
            tables << QStringLiteral("%1(%2)").arg(QLatin1String(table.Name), columns.join(u','));
        }
        // The description each version has; a new version adds its line.
        const QMap<int, QString> described = {{1, QStringLiteral("9A25B2F6AAA30B3FAD5EED54164D29E6")},
                                              {2, QStringLiteral("9A25B2F6AAA30B3FAD5EED54164D29E6")}};
        const QString fingerprint = Md5Hex(tables.join(u';'));
        // A CurrentSchemaVersion with no line in the map fails this check as well, and the message
        // prints the fingerprint to add.
        QVERIFY2(described.value(CurrentSchemaVersion) == fingerprint,
                 qPrintable(QStringLiteral("the description changed: raise CurrentSchemaVersion and add its line "
                                           "with the fingerprint %1")
                                .arg(fingerprint)));
    }

    // Each row gives the stored version, the (step, version found) pairs expected, and the log
    // lines expected. The target is 3 whatever CurrentSchemaVersion is.
    void olderDatabaseIsUpgradedStepByStep_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<QPair<int, int>>>("ran");
        QTest::addColumn<QStringList>("logged");
        const QString second = QStringLiteral("升级数据库：第2版，第二步");
        const QString third = QStringLiteral("升级数据库：第3版，第三步");
        QTest::newRow("no version stored")
            << NoVersionTable << QList<QPair<int, int>>{{2, 0}, {3, 2}}
            << QStringList{QStringLiteral("升级数据库：新建表SchemaVersion"), second, third};
        QTest::newRow("version 1") << 1 << QList<QPair<int, int>>{{2, 1}, {3, 2}} << QStringList{second, third};
        QTest::newRow("version 2") << 2 << QList<QPair<int, int>>{{3, 2}} << QStringList{third};
        // Stored version equals the target, so no step runs and nothing is logged.
        QTest::newRow("up to date") << 3 << QList<QPair<int, int>>{} << QStringList{};
    }
    void olderDatabaseIsUpgradedStepByStep()
    {
        QFETCH(int, stored);
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.StoreVersion(stored));
        // Taken after StoreVersion so that only the upgrade's own log lines are compared.
        const int logged = f.LastSysLog();
        TRecordedSteps steps;
        const TResult<void> upgraded = UpgradeDatabase(f.Database, steps.Steps(), 3);
        QVERIFY2(upgraded.Ok(), qPrintable(upgraded.Reason()));
        QTEST(steps.Ran, "ran");
        QTEST(f.SysLogAfter(logged), "logged");
        QCOMPARE(StoredSchemaVersion(f.Database).ValueOr(-1), 3);
        // The upgrade updates the version row rather than adding one next to it.
        QCOMPARE(f.Count("select Count(*) from SchemaVersion"), 1);

        // The next start finds it up to date: no step, no line.
        steps.Ran.clear();
        const int again = f.LastSysLog();
        QVERIFY(UpgradeDatabase(f.Database, steps.Steps(), 3).Ok());
        QVERIFY(steps.Ran.isEmpty());
        QVERIFY(f.SysLogAfter(again).isEmpty());
    }

    // The program's own version is reached without steps from a database that recorded none.
    void databaseWithoutVersionReachesTheProgramsVersion()
    {
        // With no steps and no target given, the version jumps from 0 straight to
        // CurrentSchemaVersion, logged as a single line after the table is created.
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.StoreVersion(NoVersionTable));
        const int logged = f.LastSysLog();
        QVERIFY(UpgradeDatabase(f.Database, {}).Ok());
        QCOMPARE(StoredSchemaVersion(f.Database).ValueOr(-1), CurrentSchemaVersion);
        QCOMPARE(f.SysLogAfter(logged),
                 QStringList({QStringLiteral("升级数据库：新建表SchemaVersion"),
                              QStringLiteral("升级数据库：第0版升为第%1版").arg(CurrentSchemaVersion)}));
    }

    // From version 1, step 2 succeeds and step 3 fails. Version 2 stays stored, and only step 3's
    // insert is undone.
    void failedStepKeepsTheVersionReached()
    {
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.StoreVersion(1));
        TRecordedSteps steps;
        steps.ThirdFails = true;
        const TResult<void> failed = UpgradeDatabase(f.Database, steps.Steps(), 3);
        QVERIFY(!failed.Ok());
        // The reason names the target version and the name of the failing step, followed by the
        // underlying error.
        QVERIFY2(failed.Reason().startsWith(QStringLiteral("升级数据库到第3版（第三步）失败：")),
                 qPrintable(failed.Reason()));
        QCOMPARE(StoredSchemaVersion(f.Database).ValueOr(-1), 2);
        QCOMPARE(f.Count("select Count(*) from ParamInfo where ParName='Step3'"), 0); // rolled back

        steps.ThirdFails = false;
        steps.Ran.clear();
        // The next start resumes at step 3, which finds version 2. Step 2's row from the first run
        // plus step 3's row make 2.
        QVERIFY(UpgradeDatabase(f.Database, steps.Steps(), 3).Ok());
        QCOMPARE(steps.Ran, (QList<QPair<int, int>>{{3, 2}}));
        QCOMPARE(f.Count("select Count(*) from ParamInfo where ParName like 'Step%'"), 2);
    }

    // serverUpgrades is whether CheckSchemaVersion with true accepts the version. Older and
    // missing versions are accepted there, because the server upgrades them; a newer one is
    // refused in both modes.
    void versionOtherThanTheProgramsIsRefused_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("serverUpgrades");
        QTest::newRow("no version stored")
            << NoVersionTable
            << QStringLiteral("数据库的版本（0）比本程序（%1）旧，请先启动新版的服务程序升级数据库。")
                   .arg(CurrentSchemaVersion)
            << true;
        QTest::newRow("older") << CurrentSchemaVersion - 1
                               << QStringLiteral(
                                      "数据库的版本（%1）比本程序（%2）旧，请先启动新版的服务程序升级数据库。")
                                      .arg(CurrentSchemaVersion - 1)
                                      .arg(CurrentSchemaVersion)
                               << true;
        QTest::newRow("newer") << CurrentSchemaVersion + 1
                               << QStringLiteral("数据库的版本（%1）比本程序（%2）新，请使用新版的程序。")
                                      .arg(CurrentSchemaVersion + 1)
                                      .arg(CurrentSchemaVersion)
                               << false;
    }
    void versionOtherThanTheProgramsIsRefused()
    {
        QFETCH(int, stored);
        QFETCH(QString, refusal);
        QFETCH(bool, serverUpgrades);
        TFixture f;
        QVERIFY(f.Open());
        QVERIFY(f.StoreVersion(stored));
        // Without the second argument, any version other than the program's is refused with the
        // matching text.
        QCOMPARE(CheckSchemaVersion(f.Database).Reason(), refusal);
        QCOMPARE(CheckSchemaVersion(f.Database, true).Ok(), serverUpgrades);
        if (serverUpgrades)
            return;
        // The upgrade leaves a newer database as it is.
        const int logged = f.LastSysLog();
        // Reached only for the newer row. The upgrade returns the same refusal and neither changes
        // the version nor writes a log line.
        QCOMPARE(UpgradeDatabase(f.Database).Reason(), refusal);
        QCOMPARE(StoredSchemaVersion(f.Database).ValueOr(-1), stored);
        QVERIFY(f.SysLogAfter(logged).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"
