// The two support programs run as an operator runs them: krv-attendance on the worked example, on
// bad arguments and on a broken database; krv-bench-attendance on a small generated database.
#include "CodedValues.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// ExitCode stays -1 when the program did not finish in time or did not exit normally.
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The options that name the test's database for the engine under test.
QStringList DatabaseArguments(const TTestDatabase &test)
{
    // For SQLite the full file path is passed. For PostgreSQL the password is not among the
    // arguments; RunProgram hands it over in KRV_DB_PASSWORD.
    if (test.Settings.Engine == TDatabaseEngine::Sqlite)
        return {"--engine", "sqlite", "--db", TRWDatabaseClass::SqliteFilePath(test.Settings)};
    return {
        "--engine", "postgresql",       "--host", test.Settings.Address, "--port", QString::number(test.Settings.Port),
        "--dbuser", test.Settings.User, "--db",   test.Settings.Name};
}

// The program is started from the test binary's own folder. The environment is copied at call
// time, so a KRV_HOME set by the test just before is seen by the child.
TRun RunProgram(const QString &name, const QStringList &arguments, const TTestDatabase &test)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KRV_DB_PASSWORD", test.Settings.Password);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + "/" + name, arguments);
    TRun run;
    // After five minutes without an end, the run comes back with ExitCode -1 and empty output.
    if (!process.waitForFinished(300000))
        return run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// 2024-03-04 is a Monday, which the program prints as weekday 1.
const QDate Monday(2024, 3, 4);

} // namespace

class TestAttendanceTools : public QObject {
    Q_OBJECT
private slots:
    // Each test function is skipped or failed first when no database engine is available to test.
    void init() { KRV_REQUIRE_DATABASE(); }

    void printsTheWorkedExample()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        QVERIFY(SeedDatabase(db));
        QVERIFY(db.InsertRow({Staff::Num, Staff::UserName, Staff::GroupID, Staff::WorkTime1}, {12, "a", 0, 7}));
        for (const char *time : {"07:45:00", "07:58:00", "08:10:00", "11:20:00", "11:40:00", "15:31:00", "17:45:00"})
            QVERIFY(db.InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                                 {12, QDateTime(Monday, QTime::fromString(time, "HH:mm:ss")), 1, ptVerified}));

        TRun run = RunProgram(
            "krv-attendance",
            DatabaseArguments(test) + QStringList{"--user", "12", "--from", "2024-03-04", "--to", "2024-03-05"}, test);
        QCOMPARE(run.Err, QString());
        QCOMPARE(run.ExitCode, 0);
        // Tuesday has no sign-ins, so all its cells are empty. Read in the header's order, the
        // totals are Scheduled 3, Attended 1, Absent 2, and 0 for the rest.
        QCOMPARE(run.Out,
                 QStringLiteral("2024-03-04\t1\t2024-03-04 07:45:00\t2024-03-04 11:40:00\t\t2024-03-04 17:45:00\t\t\n"
                                "2024-03-05\t2\t\t\t\t\t\t\n"
                                "3\t1\t0\t0\t0\t2\t0\t0\n"));

        // A broken database is reported, not turned into absences.
        QVERIFY(TDbQuery(db).Exec("DROP TABLE LogList"));
        // With LogList dropped, the program has to fail with exit code 1 and its read error rather
        // than print absences.
        run = RunProgram(
            "krv-attendance",
            DatabaseArguments(test) + QStringList{"--user", "12", "--from", "2024-03-04", "--to", "2024-03-04"}, test);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(QStringLiteral("读取考勤记录失败")), qPrintable(run.Err));
        QCOMPARE(run.Out, QString());
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QStringList range = {"--from", "2024-03-04", "--to", "2024-03-04"};
        // Argument errors expect exit code 2. Only an unknown user, which needs the database,
        // expects 1.
        QTest::newRow("no user") << range << 2 << "--user";
        QTest::newRow("user not a number") << QStringList{"--user", "x"} + range << 2 << "--user";
        QTest::newRow("date not YYYY-MM-DD")
            << QStringList{"--user", "12", "--from", "4.3.2024", "--to", "2024-03-04"} << 2 << "YYYY-MM-DD";
        // 2024-02-30 passes the YYYY-MM-DD pattern but is not a real date, so it is refused with
        // the same message.
        QTest::newRow("no such date") << QStringList{"--user", "12", "--from", "2024-02-30", "--to", "2024-03-04"} << 2
                                      << "YYYY-MM-DD";
        QTest::newRow("end before start") << QStringList{"--user", "12", "--from", "2024-03-05", "--to", "2024-03-04"}
                                          << 2 << QStringLiteral("结束日期早于开始日期");
        QTest::newRow("unknown user") << QStringList{"--user", "99"} + range << 1 << QStringLiteral("用户 99 不存在");
    }
    void refusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        QVERIFY(SeedDatabase(db));
        // Each row runs against a freshly created and seeded database.
        const TRun run = RunProgram("krv-attendance", DatabaseArguments(test) + arguments, test);
        QCOMPARE(run.ExitCode, exitCode);
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
        QCOMPARE(run.Out, QString());
    }

    void refusesIncompleteDatabaseOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown engine") << QStringList{"--engine", "mssql", "--db", "x"};
        QTest::newRow("postgresql without a user") << QStringList{"--engine", "postgresql", "--db", "x"};
        QTest::newRow("postgresql with a bad port")
            << QStringList{"--engine", "postgresql", "--port", "0", "--dbuser", "u"};
    }
    void refusesIncompleteDatabaseOptions()
    {
        QFETCH(QStringList, arguments);
        TTestDatabase test;
        // No database is created here: each row is refused while the options are checked, before
        // any connection. In the bad-port row, port 0 fails before the missing --db would matter.
        const TRun run =
            RunProgram("krv-attendance",
                       arguments + QStringList{"--user", "1", "--from", "2024-03-04", "--to", "2024-03-04"}, test);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY(!run.Err.isEmpty());
    }

    // Without --db the embedded database of the data folder is read; a missing one is said, not made.
    void readsTheDataFolderDatabase()
    {
        TTestDatabase test;
        // The default file in the data folder is used only with SQLite.
        if (test.Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("the data folder's database is the embedded one");
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        QVERIFY(SeedDatabase(db));
        QVERIFY(db.InsertRow({Staff::Num, Staff::UserName, Staff::GroupID, Staff::WorkTime1}, {12, "a", 0, 7}));
        QTemporaryDir home;
        const QStringList arguments{"--user", "12", "--from", "2024-03-04", "--to", "2024-03-04"};
        // Without --db the program reads KRVData.db from this empty KRV_HOME. It has to say so
        // with exit code 1 and leave no file behind.
        qputenv("KRV_HOME", home.path().toUtf8());
        TRun run = RunProgram("krv-attendance", arguments, test);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(QStringLiteral("数据库 %1 不存在").arg(home.filePath("KRVData.db"))),
                 qPrintable(run.Err));
        QVERIFY(!QFile::exists(home.filePath("KRVData.db")));

        // A copy of the seeded database placed in the data folder makes the same run succeed.
        QVERIFY(db.BackupDatabase(home.filePath("KRVData.db")));
        run = RunProgram("krv-attendance", arguments, test);
        // KRV_HOME is cleared only after the second run, so that run still sees the temporary
        // folder.
        qunsetenv("KRV_HOME");
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(run.Out.startsWith("2024-03-04\t1\t"), qPrintable(run.Out));
    }

    void helpStatesTheOutputFormat()
    {
        TTestDatabase test;
        // --help ends with code 0 and writes the help to the standard output.
        const TRun run = RunProgram("krv-attendance", {"--help"}, test);
        QCOMPARE(run.ExitCode, 0);
        for (const char *word : {"TAB", "YYYY-MM-DD", "Scheduled", "EarlyLeave", "KRV_DB_PASSWORD"})
            QVERIFY2(run.Out.contains(QLatin1String(word)), word);
    }

    void benchmarkFindsIdenticalTotals()
    {
        TTestDatabase test;
        // Small sizes keep the three readings, statement by statement included, quick enough for a
        // test.
        const QStringList arguments = DatabaseArguments(test) + QStringList{"--employees", "25", "--days", "40"};
        const QRegularExpression lastLine(
            "\nmonth totals: engine [0-9.]+ s \\([0-9]+ threads\\), one thread [0-9.]+ s, per-statement [0-9.]+ s, "
            "ratio [0-9.]+, identical\n$");
        TRun run = RunProgram("krv-bench-attendance", arguments, test);
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(lastLine.match(run.Out).hasMatch(), qPrintable(run.Out));
        QVERIFY(run.Out.contains("(generated in "));

        // An existing database is used only when asked for, and only with the sizes it was made with.
        run = RunProgram("krv-bench-attendance", arguments, test);
        QCOMPARE(run.ExitCode, 2);
        // The later --employees 26 overrides 25, so the size marker no longer matches and the run
        // is refused with exit code 2.
        run = RunProgram("krv-bench-attendance", arguments + QStringList{"--reuse", "--employees", "26"}, test);
        QCOMPARE(run.ExitCode, 2);
        run = RunProgram("krv-bench-attendance", arguments + QStringList{"--reuse"}, test);
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY(run.Out.contains("(reused)"));
        QVERIFY2(lastLine.match(run.Out).hasMatch(), qPrintable(run.Out));
    }
};

// The test runs without a GUI application object, since it only starts processes and reads their
// output.
QTEST_GUILESS_MAIN(TestAttendanceTools)
#include "tst_attendancetools.moc"
