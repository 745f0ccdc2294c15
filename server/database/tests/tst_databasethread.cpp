// The database threads on the engine under test: work runs only on a connected database, what follows
// it comes back only to an owner that is still there, and the system log's lines wait while their
// connection cannot be opened.
#include "DatabaseThread.h"
#include "SysLogWriter.h"
#include "TestDatabase.h"

#include <QtTest>
#include <atomic>
#include <future>

namespace {

QStringList SysLogLines(TRWDatabaseClass &database)
{
    QStringList lines;
    TDbQuery query(database);
    if (query.Exec("select Content from SysLog order by Num"))
        while (query.Next())
            lines << query.Text(SysLog::Content);
    return lines;
}

} // namespace

class TestDatabaseThread : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDatabase> Test;
    std::unique_ptr<TRWDatabaseClass> Database; // the test's own connection
    bool Refused = false;                       // new connections refused by the test

    // The writer's own connection cannot be opened now; the test's stays open.
    void RefuseNewConnections()
    {
        QVERIFY(AllowNewConnections(Test->Settings, false));
        Refused = true;
    }
    void AllowThemAgain()
    {
        QVERIFY(AllowNewConnections(Test->Settings, true));
        Refused = false;
    }

private slots:
    void init()
    {
        KRV_REQUIRE_DATABASE();
        Test = std::make_unique<TTestDatabase>();
        QVERIFY2(Test->Create(), qPrintable(Test->Error));
        Database = std::make_unique<TRWDatabaseClass>();
        QVERIFY2(Database->Connect(Test->Settings), qPrintable(Database->LastError()));
    }
    void cleanup()
    {
        if (Refused)
            AllowThemAgain();
        Database.reset();
        Test.reset();
    }

    void workRunsOnlyOnAConnectedDatabase_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("failure"); // a part of the reason; empty: the work ran
        QTest::newRow("connected") << "open"
                                   << "";
        QTest::newRow("not found") << "missing"
                                   << (TTestDatabase::EngineUnderTest() == TDatabaseEngine::Sqlite
                                           ? "not found"
                                           : "KRVNoSuchDatabase");
        QTest::newRow("never started") << "none"
                                       << "数据库没有连接";
    }
    void workRunsOnlyOnAConnectedDatabase()
    {
        QFETCH(QString, connection);
        QFETCH(QString, failure);
        TDatabaseThread thread(QStringLiteral("Test"), TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
        TDatabaseSettings settings = Test->Settings;
        if (settings.Engine == TDatabaseEngine::Sqlite)
            settings.Address = QDir(Test->Home).filePath("missing/KRVData.db");
        else
            settings.Name = QStringLiteral("KRVNoSuchDatabase");
        if (connection == "open")
            thread.Start(Test->Settings);
        else if (connection == "missing")
            thread.Start(settings);
        std::atomic<int> worked = 0;
        std::optional<TResult<int>> outcome;
        QObject owner;
        thread.Run(
            [&worked](TRWDatabaseClass &database) -> TResult<int> {
                ++worked;
                TDbQuery query(database);
                if (!query.Exec("select Count(*) from Manager") || !query.Next())
                    return Failure(database.LastError());
                return query.Int(OnlyValue);
            },
            [&outcome](TResult<int> result) { outcome = std::move(result); }, &owner);
        QTRY_VERIFY(outcome.has_value());
        // Work that follows nothing gets the connection, or the same failure.
        std::promise<QString> posted; // the failure's reason, empty with a connection
        thread.Post([&posted](const TDatabaseThread::TConnection &given) {
            posted.set_value(given ? QString() : given.Reason());
        });
        std::future<QString> postedReason = posted.get_future();
        QVERIFY(postedReason.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QCOMPARE(postedReason.get(), outcome->Reason());
        if (failure.isEmpty()) {
            QCOMPARE(worked.load(), 1);
            QVERIFY2(outcome->Ok(), qPrintable(outcome->Reason()));
            QCOMPARE(**outcome, 0); // a new database has no account
        } else {
            QCOMPARE(worked.load(), 0);
            QVERIFY(!outcome->Ok());
            QVERIFY2(outcome->Reason().contains(failure), qPrintable(outcome->Reason()));
        }
    }

    // What follows a work runs on the owner's thread only while its owner is there, and not after
    // the thread has ended: it would meet an owner whose members are gone.
    void whatFollowsReachesOnlyALiveOwner()
    {
        std::atomic<int> worked = 0;
        int followed = 0;
        const auto work = [&worked](TRWDatabaseClass &) -> TResult<void> {
            ++worked;
            return {};
        };
        const auto follow = [&followed](TResult<void>) { ++followed; };
        {
            TDatabaseThread thread(QStringLiteral("Test"), TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
            thread.Start(Test->Settings);
            auto gone = std::make_unique<QObject>();
            QObject staying;
            thread.Run(work, follow, gone.get());
            gone.reset();
            thread.Run(work, follow, &staying);
            QTRY_COMPARE(followed, 1);
            QCOMPARE(worked.load(), 2);
            // Handed over just before the thread ends: the work runs, what follows it does not.
            thread.Run(work, follow, &staying);
        }
        QCOMPARE(worked.load(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(followed, 1);
    }

    // While the writer's connection cannot be opened its lines wait, and go in, in order and once
    // each, when it can.
    void systemLogLinesWaitForTheirConnection()
    {
        RefuseNewConnections();
        {
            TSysLogWriter writer(*Database, TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
            writer.Write(QStringLiteral("第一行"));
            writer.Write(QStringLiteral("第二行"));
            QTest::qWait(2 * TSysLogWriter::RetryMs);
            AllowThemAgain();
            QTRY_COMPARE_WITH_TIMEOUT(SysLogLines(*Database), QStringList({"第一行", "第二行"}), 10000);
            writer.Write(QStringLiteral("第三行"));
            QTRY_COMPARE_WITH_TIMEOUT(SysLogLines(*Database).size(), 3, 10000);
        }
        QCOMPARE(SysLogLines(*Database), QStringList({"第一行", "第二行", "第三行"}));
    }

    // Beyond the lines that wait in memory, the rest are counted, and the count is written once
    // writing works again.
    void linesBeyondTheBoundAreCounted()
    {
        RefuseNewConnections();
        TSysLogWriter writer(*Database, TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
        const int beyond = 3;
        for (int i = 0; i < int(TSysLogWriter::MaxWaitingLines) + beyond; ++i)
            writer.Add(QStringLiteral("行%1").arg(i));
        AllowThemAgain();
        QTRY_COMPARE_WITH_TIMEOUT(SysLogLines(*Database).size(), int(TSysLogWriter::MaxWaitingLines) + 1, 30000);
        // The count follows the first line that went in.
        const QStringList lines = SysLogLines(*Database);
        QCOMPARE(lines.first(), QStringLiteral("行0"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("有%1行系统日志没有写入（等待写入的行过多），只显示在程序的日志中").arg(beyond));
        QCOMPARE(lines.last(), QStringLiteral("行%1").arg(TSysLogWriter::MaxWaitingLines - 1));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseThread)
#include "tst_databasethread.moc"
