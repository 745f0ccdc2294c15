// The portal's write pages on the embedded database: a page's worker does not wait for its commit's
// disk sync, its answer does. The rounds of syncs are driven by the test (TWalGroupSync's test hook),
// so that a sync is pending for as long as the test wants and fails when it says.
#include "HttpServer.h"
#include "PageContext.h"
#include "RwDatabaseClass.h"
#include "WalGroupSync.h"
#include "WebSite.h"
#include "WebTestSupport.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The rounds of syncs of one database file: while the gate is shut a round waits in it; each round
// ends with Failure (empty: synced).
class TSyncGate {
public:
    QString Pass()
    {
        std::unique_lock lock(Lock);
        ++Arrived;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Open; });
        return Failure;
    }
    void Shut()
    {
        std::lock_guard guard(Lock);
        Open = false;
    }
    void Release(const QString &failure = {})
    {
        {
            std::lock_guard guard(Lock);
            Open = true;
            Failure = failure;
        }
        Changed.notify_all();
    }
    // True once a round waits in the shut gate (within the test's patience).
    bool RoundWaits()
    {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(30), [this] { return Arrived > Seen; }) &&
               (Seen = Arrived, true);
    }
    void FailNext(const QString &failure)
    {
        std::lock_guard guard(Lock);
        Failure = failure;
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = true;
    QString Failure;
    int Arrived = 0;
    int Seen = 0;
};

// The log lines written meanwhile, from any thread.
class TLogCapture {
public:
    TLogCapture()
    {
        std::lock_guard guard(Lock);
        Kept.clear();
        Previous = qInstallMessageHandler(Keep);
    }
    ~TLogCapture() { qInstallMessageHandler(Previous); }
    static QStringList Lines()
    {
        std::lock_guard guard(Lock);
        return Kept;
    }

private:
    static void Keep(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        std::lock_guard guard(Lock);
        Kept << text;
    }
    static inline std::mutex Lock;
    static inline QStringList Kept;
    QtMessageHandler Previous;
};

} // namespace

class TestWebHeldAnswers : public QObject, public TWebTestDatabase {
    Q_OBJECT

    std::unique_ptr<TWebSite> Site;
    std::unique_ptr<TWebHttpServer> Server;
    std::shared_ptr<TSyncGate> Gate;
    int Port = 0;
    QString Sid;

    // The server with one worker, so that a worker waiting for the disk would hold up every request.
    void Serve(unsigned stopWaitMs)
    {
        TWebHttpLimits limits;
        limits.Workers = 1;
        limits.StopWaitMs = stopWaitMs;
        Server = std::make_unique<TWebHttpServer>(*Site, limits);
        Port = FreeTcpPort();
        QVERIFY2(Server->Start(QString(), Port), qPrintable(Server->ErrorText()));
        Sid = SessionFromRedirect(HttpPost(Port, "/Login.htm", {{"LoginName", "zhang"}, {"Password", "secret1"}}));
        QVERIFY(!Sid.isEmpty());
    }

    THttpReply AddLeave(const QString &remark) const
    {
        const QDate today = QDate::currentDate();
        const QString year = QString::number(today.year()), month = QString::number(today.month()),
                      day = QString::number(today.day());
        return HttpPost(Port, "/LeaveAdd2.htm",
                        {{"sid", Sid},
                         {"LeaveType", "1"},
                         {"Remark", remark},
                         {"SYear", year},
                         {"SMonth", month},
                         {"SDay", day},
                         {"EYear", year},
                         {"EMonth", month},
                         {"EDay", day}});
    }

    int Stored(const QString &remark)
    {
        TDbQuery count(*Db);
        return count.Exec("select Count(*) from Leave where Remark=?", {remark}) && count.Next() ? count.Int(OnlyValue)
                                                                                                 : -1;
    }

private slots:
    void init()
    {
        QVERIFY2(OpenDatabase(), qPrintable(Error));
        if (Test->Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("the database server syncs its commits itself");
        QVERIFY(AddStaff(*Db, "zhang", QStringLiteral("张三"), "secret1", 7) > 0);
        State->FindWwwFolder();
        Site = std::make_unique<TWebSite>(*State);
        Gate = std::make_shared<TSyncGate>();
        TWalGroupSync::Of(TRWDatabaseClass::SqliteFilePath(Test->Settings)).SetSyncForTests([gate = Gate] {
            return gate->Pass();
        });
    }

    void cleanup()
    {
        if (Gate)
            Gate->Release();
        Server.reset();
        Site.reset();
        if (Test)
            TWalGroupSync::Of(TRWDatabaseClass::SqliteFilePath(Test->Settings)).SetSyncForTests({});
        CloseDatabase();
    }

    // While a write page's sync is pending, its one worker serves other pages, the database's too; the
    // write's answer comes once the round ends, as the outcome of that round says.
    void workerServesOthersWhileItsAnswerWaits_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("synced") << QString();
        QTest::newRow("sync failed") << QStringLiteral("磁盘出错");
    }
    void workerServesOthersWhileItsAnswerWaits()
    {
        QFETCH(QString, failure);
        Serve(3000);
        Gate->Shut();
        std::atomic<bool> answered{false};
        THttpReply write;
        std::thread writer([&] {
            write = AddLeave(QStringLiteral("等同步"));
            answered = true;
        });
        QVERIFY(Gate->RoundWaits());
        const THttpReply list = HttpGet(Port, "/Leave.htm?sid=" + Sid);
        const bool answeredMeanwhile = answered;
        const TLogCapture log;
        Gate->Release(failure);
        writer.join();

        QCOMPARE(list.Status, 200);
        QVERIFY(list.Text().contains(QStringLiteral("等同步"))); // committed, only not yet on the disk
        QVERIFY(!answeredMeanwhile);
        if (failure.isEmpty()) {
            QCOMPARE(write.Status, 302);
        } else {
            QCOMPARE(write.Status, 503);
            QVERIFY(write.Text().contains(TPageContext::DatabaseErrorText));
            QCOMPARE(TLogCapture::Lines().filter("读写数据库失败"),
                     QStringList{"页面 /LeaveAdd2.htm 读写数据库失败：同步数据库文件失败：" + failure});
        }
    }

    // A stop waits for a held answer within its bound; past it the connection is closed, at most with
    // 503, never with the page's answer.
    void stopWithAHeldAnswer_data()
    {
        QTest::addColumn<bool>("syncEndsInTime");
        QTest::newRow("sync ends within the wait") << true;
        QTest::newRow("sync outlasts the wait") << false;
    }
    void stopWithAHeldAnswer()
    {
        QFETCH(bool, syncEndsInTime);
        Serve(syncEndsInTime ? 30000 : 0);
        Gate->Shut();
        THttpReply write;
        std::thread writer([&] { write = AddLeave(QStringLiteral("停止时")); });
        QVERIFY(Gate->RoundWaits());
        if (syncEndsInTime) {
            std::thread stop([this] { Server->Stop(); });
            Gate->Release();
            stop.join();
        } else {
            const TLogCapture log;
            Server->Stop();
            QVERIFY(TLogCapture::Lines().join(u'\n').contains(QStringLiteral("网站停止服务：1 个页面")));
        }
        writer.join();
        Gate->Release();
        // The abandoned holder's round has ended once a round after it has: nothing of it outlives the test.
        QVERIFY(TWalGroupSync::Of(TRWDatabaseClass::SqliteFilePath(Test->Settings)).SyncCommitted().Ok());

        if (syncEndsInTime)
            QCOMPARE(write.Status, 302);
        else // closed, at most with 503, as every abandoned page
            QVERIFY2(write.Status == 0 || write.Status == 503, qPrintable(QString::number(write.Status)));
        QCOMPARE(Server->AbandonedPages(), syncEndsInTime ? 0u : 1u);
        QCOMPARE(Stored(QStringLiteral("停止时")), 1);
        QVERIFY(!Server->IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestWebHeldAnswers)
#include "tst_webheldanswers.moc"
