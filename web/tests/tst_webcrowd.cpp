// The portal under a crowd: many employees at once walk every kind of page for a few seconds while the
// nightly statistics are built, on the web program run in this process (so that ThreadSanitizer sees
// its threads). Every request is answered, no database connection is driven by two threads at once
// (the PostgreSQL client and server would both complain), and the program stops afterwards.
#include "BulkInsert.h"
#include "MonthStat.h"
#include "PortalClient.h"
#include "SeedRows.h"
#include "TestDatabase.h"
#include "WebProgram.h"
#include "WebTestSupport.h"

#include <QtTest>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The process's standard error while it lives, passed on as it comes and kept: the PostgreSQL client
// library writes its complaints there (a connection driven by two threads gets a message that
// "arrived from server while idle"), and so does ThreadSanitizer.
class TStandardErrorCapture {
public:
    TStandardErrorCapture()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        std::fflush(stderr);
        Saved = ::dup(STDERR_FILENO);
        ::dup2(pipe[1], STDERR_FILENO);
        ::close(pipe[1]);
        Reader = std::thread([this, from = pipe[0]] {
            char chunk[4096];
            for (ssize_t got; (got = ::read(from, chunk, sizeof chunk)) > 0;) {
                [[maybe_unused]] const ssize_t written = ::write(Saved, chunk, size_t(got));
                std::lock_guard guard(Lock);
                Text.append(chunk, got);
            }
            ::close(from);
        });
    }
    ~TStandardErrorCapture() { Finish(); }

    // What was written meanwhile; standard error is the process's own again.
    QString Finish()
    {
        if (Saved >= 0) {
            std::fflush(stderr);
            ::dup2(Saved, STDERR_FILENO); // the pipe's last writer: the reader sees its end
            Reader.join();
            ::close(Saved);
            Saved = -1;
        }
        std::lock_guard guard(Lock);
        return QString::fromUtf8(Text);
    }

private:
    int Saved = -1;
    std::thread Reader;
    std::mutex Lock;
    QByteArray Text;
};

// The client library's words for a connection that lost its place in the protocol, and the mark of
// ThreadSanitizer's reports.
const char *const Complaints[] = {"arrived from server while idle", "lost synchronization with server",
                                  "unexpected response from server", "without prior row description",
                                  "ThreadSanitizer"};

} // namespace

class TestWebCrowd : public QObject {
    Q_OBJECT

    static constexpr int Clients = 24;
    static constexpr auto Duration = std::chrono::seconds(5);

    struct TEmployee {
        std::string Login;
        int Num = 0;
        bool Approver = false;
    };

    // Employees with sign-ins on every day of this month so far; every fourth approves.
    static bool AddEmployees(TRWDatabaseClass &database, std::vector<TEmployee> &employees)
    {
        for (int client = 0; client < Clients; ++client) {
            TEmployee employee;
            employee.Login = "crowd" + std::to_string(client);
            employee.Approver = client % 4 == 0;
            employee.Num =
                AddStaff(database, QString::fromStdString(employee.Login), QStringLiteral("员工%1").arg(client),
                         QString::fromStdString(employee.Login), employee.Approver ? 1 + client % 3 : 7);
            if (employee.Num == 0)
                return false;
            employees.push_back(employee);
        }
        TBulkInsert signIns(database, {LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType});
        const QDate today = QDate::currentDate();
        for (const TEmployee &employee : employees)
            for (QDate day(today.year(), today.month(), 1); day <= today; day = day.addDays(1))
                for (const QTime time : {QTime(7, 50), QTime(11, 40), QTime(14, 55), QTime(18, 5)})
                    if (!signIns.AddRow({employee.Num, QDateTime(day, time), 1, 1}))
                        return false;
        return signIns.Finish();
    }

private slots:
    void everyRequestIsAnsweredWhileEveryPageKindRunsAtOnce()
    {
        KRV_REQUIRE_DATABASE();
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        std::vector<TEmployee> employees;
        TRWDatabaseClass killer; // the test's own connection, to end the program's if they hang
        QVERIFY(killer.Connect(test.Settings));
        QVERIFY(SeedDatabase(killer));
        QVERIFY2(AddEmployees(killer, employees), qPrintable(killer.LastError()));
        const TPostgresLog serverLog;
        TStandardErrorCapture standardError;

        auto program = std::make_unique<TWebProgram>();
        const int port = FreeTcpPort();
        program->HandleCommand(wcStart, WebStartText(WebDatabaseSettings(test.Settings), port));
        QVERIFY(program->State.WebActive);

        std::mutex lock;
        std::map<std::string, int> failures; // "page status" -> count
        std::atomic<int> requests{0}, unanswered{0}, rounds{0};
        const auto end = std::chrono::steady_clock::now() + Duration;
        std::vector<std::thread> clients;
        for (int client = 0; client < Clients; ++client)
            clients.emplace_back([&, client] {
                const TEmployee &employee = employees[size_t(client)];
                TPortalVisitor visitor(port, client, [&](const TPortalVisitor::TVisit &visit) {
                    ++requests;
                    if (visit.Status == 0)
                        ++unanswered;
                    if (!visit.Ok) {
                        std::lock_guard guard(lock);
                        ++failures[visit.Page + " " + std::to_string(visit.Status)];
                    }
                });
                while (std::chrono::steady_clock::now() < end &&
                       visitor.Round(employee.Login, employee.Login, employee.Approver,
                                     employees[size_t(client + 1) % employees.size()].Num))
                    ++rounds;
            });
        // The nightly statistics take their connections from the same place as the pages.
        std::atomic<int> statWalks{0};
        std::atomic<bool> statisticsDone{false};
        std::thread statistics([&] {
            while (std::chrono::steady_clock::now() < end) {
                const TResult<TStatWalk> walk = WalkStatMonths(program->State, QDateTime::currentDateTime(),
                                                               [] { return QDateTime::currentDateTime(); }, {});
                const QStringList errors = walk ? walk->FailedMonths : QStringList{walk.Reason()};
                if (!errors.isEmpty()) {
                    std::lock_guard guard(lock);
                    ++failures["statistics: " + errors.join(u' ').toStdString()];
                }
                ++statWalks;
            }
            statisticsDone = true;
        });
        // Each request of a client gives up after a while; a walk stuck in the database does not.
        for (std::thread &client : clients)
            client.join();
        QDeadlineTimer walkDeadline(60000);
        while (!statisticsDone && !walkDeadline.hasExpired())
            QThread::msleep(50);

        const QString errors = standardError.Finish();
        QStringList problems;
        for (const char *complaint : Complaints)
            if (errors.contains(QLatin1String(complaint)))
                problems << QStringLiteral("standard error: ") + QLatin1String(complaint);
        problems << serverLog.ErrorsOf(test.Settings.Name);
        for (const auto &[what, count] : failures)
            problems << QStringLiteral("%1 x%2").arg(QString::fromStdString(what)).arg(count);
        if (unanswered > 0)
            problems << QStringLiteral("%1 of %2 requests never answered").arg(unanswered).arg(requests);
        if (!statisticsDone)
            problems << QStringLiteral("the statistics walk never ended");
        // A thread stuck for good on a connection that another thread drove is set free by ending the
        // database's connections from the server's side, so that the program can stop and the failure
        // be reported instead of a hang.
        if (!problems.isEmpty() && test.Settings.Engine == TDatabaseEngine::PostgreSql) {
            TDbQuery ending(killer);
            if (!ending.Exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                            "where datname = current_database() and pid <> pg_backend_pid()")))
                problems << QStringLiteral("the stuck connections could not be ended: ") + killer.LastError();
        }
        statistics.join();
        program->HandleCommand(wcClose, QStringLiteral("3"));
        program.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QVERIFY(rounds >= Clients);
        QVERIFY(statWalks > 0);
    }
};

QTEST_GUILESS_MAIN(TestWebCrowd)
#include "tst_webcrowd.moc"
