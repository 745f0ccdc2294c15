// krv-bench-web: the portal under load. A KRVWeb process serves a database of generated employees;
// keep-alive clients, each from a loopback address of its own, log in and browse pages, and every
// request's time is measured. The lines it prints are described in Description below.
#include "BenchDatabase.h"
#include "BenchScratch.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "DbQuery.h"
#include "ExceptionData.h"
#include "FreePort.h"
#include "HttpServer.h"
#include "Md5.h"
#include "MonthStat.h"
#include "PortalClient.h"
#include "RecordColumns.h"
#include "SeedRows.h"
#include "StaffData.h"
#include "Transaction.h"
#include "WebProcess.h"
#include "WebSite.h"
#include "WorkTimeData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *const Description =
    "Starts KRVWeb on generated databases and prints:\n"
    "  web: N requests in X s, p50 A ms, p99 B ms, errors E       (50 clients on the request lists)\n"
    "  shared browser: N employees log in one after another on one browser, got in G of N, first refused R,\n"
    "    its cookies B bytes      (200 employees, or --employees when fewer)\n"
    "  office crowd: 300 busy keep-alive clients behind one address for S s, N requests, p99 B ms, errors E\n"
    "  login lock-out: victim R of N right logins refused while an attacker guesses   (from 1 and from 2000 "
    "addresses)\n"
    "  guessing: G passwords checked per second per name   (from 1 and from 2000 addresses)\n"
    "  long names: N logins with 30,000-character names refused in S s, KRVWeb memory before, after, growth\n"
    "  insider with made-up names every 50 ms: C colleagues behind his address got in G of C, longest wait W s\n"
    "  new phone while his name is guessed from A addresses: got in G of 3 within 20 s, longest wait W s\n"
    "  victim after a restart while his name is guessed from 3 addresses: got in G of 2, longest wait W s\n"
    "  record pages: N in X s, p50 A ms, p99 B ms, errors E       (50 clients on the record calendar)\n"
    "  record page scaling: 1 client R1 per s, 50 clients R50 per s\n"
    "  record page cost: KRVWeb processor time per page A ms (1 client), B ms (50 clients); static file C ms\n"
    "    (S per s), ratio B/C\n"
    "  crowd: C clients and I idle connections, N requests, slowest first answer F ms, p99 B ms, errors E\n"
    "  portal crowd: C clients on every page kind for S s, N requests, p99 B ms, errors E, unanswered U,\n"
    "    peak busy workers W, longest connection wait M ms      (the portal in this process)\n"
    "  portal crowd by page (p99 ms, p50 ms, requests): PAGE P99/P50/N ...   (slowest first)\n"
    "  PostgreSQL backends of KRVWeb: peak N                        (--engine postgresql; during the three lines "
    "above)\n"
    "  office behind one address: C clients, I idle, answered A, slowest first answer F ms\n"
    "  dripping: D connections from K addresses, other clients answered A, slowest first answer F ms\n"
    "  month statistics file: N employees in Y s\n"
    "  all-staff form: N employees, page B bytes, KRVWeb processor time per page T ms, W ms each of 10 one after\n"
    "    another      (the replacement form, which lists every employee; at each of --unread-employees)\n"
    "  unread all-staff pages: 200 connections, N employees, KRVWeb memory A MB before, H MB while held (growth G\n"
    "    MB), R MB after they closed (growth S MB)   (one employee opens the form on 200 connections and reads\n"
    "    nothing)\n"
    "  portal crowd with N employees: ...   (the portal crowd on the largest of them)\n"
    "The crowd's clients log in and browse the record and list pages while the idle connections send\n"
    "nothing (each one is opened again when the portal closes it). The office is the same from one\n"
    "address (200 clients, 300 idle connections). While 4,480 connections from 70 addresses send a\n"
    "request a byte every 4 s (each opened again when closed), 50 other clients log in and ask for two\n"
    "pages. The guessers are 10 clients, each attempt from the next of their addresses; the victim's\n"
    "browser logged in before and logs in again every half second with the cookies it was given.\n"
    "People who try their right password (the insider's colleagues, the victim after a restart at his\n"
    "usual address without his browser's mark and at a new one with it) try every 2 s for 15 s at most.\n"
    "The employee on a new phone tries from an address of its own each time, coming back when the page\n"
    "told him to, for 20 s at most, while his name is guessed from 3 and from 2000 addresses\n"
    "(--new-phone-guessers).\n"
    "SQLite databases lie in a temporary folder; PostgreSQL takes its password from the\n"
    "environment variable KRV_DB_PASSWORD, and --db names the database of the record pages (the request\n"
    "lists get the same name with \"Lists\" after it).\n"
    "--login-delay 0 switches off the waits after failed logins, as the portal was without them.";

constexpr int ClientCount = 50;
// The employees who share one browser.
constexpr int SharedBrowserPeople = 200;
// The connections on which one employee opens the replacement form and reads nothing.
constexpr int UnreadConnections = 200;
// Source addresses (see THttpConnection) after those of the clients.
constexpr int IdleAddresses = 0x8000;
constexpr int OfficeAddress = 0x9000;
constexpr int DripAddresses = 0xA000;
constexpr int GuessAddresses = 0xB000;
// The most connections a scenario holds open at once: the dripping ones and their clients.
constexpr int DrippingFiles = 4480 + 50;

// The measured requests of one scenario.
class TLatencies {
public:
    void Add(double milliseconds, bool ok)
    {
        std::lock_guard guard(Lock);
        Times.push_back(milliseconds);
        if (!ok)
            ++Errors;
    }

    // Once every request is in.
    double Percentile(double p)
    {
        std::sort(Times.begin(), Times.end());
        return Times.empty() ? 0.0 : Times[std::min(Times.size() - 1, size_t(p * double(Times.size())))];
    }
    size_t Count() const { return Times.size(); }
    int ErrorCount() const { return Errors; }

    // "label: N<what> in X s, p50 A ms, p99 B ms, errors E"
    void Print(const char *label, const char *what, double seconds)
    {
        std::printf("%s: %zu%s in %.2f s, p50 %.1f ms, p99 %.1f ms, errors %d\n", label, Times.size(), what, seconds,
                    Percentile(0.50), Percentile(0.99), Errors);
        std::fflush(stdout);
    }

private:
    std::mutex Lock;
    std::vector<double> Times;
    int Errors = 0;
};

// One keep-alive client: its own connection, logged in as one employee; every request is measured.
class TBenchClient {
public:
    TBenchClient(int port, int address, TLatencies &latencies) : Http(port, address), Latencies(latencies) {}

    // Logs in; the session id, or empty text.
    std::string Login(const std::string &loginName, const std::string &password)
    {
        const auto started = std::chrono::steady_clock::now();
        const THttpConnection::TAnswer answer =
            Http.Send("POST", "/Login.htm", "LoginName=" + loginName + "&Password=" + password);
        const size_t at = answer.Location.find("sid=");
        const bool ok = answer.Status == 302 && at != std::string::npos;
        Measure(started, ok);
        return ok ? answer.Location.substr(at + 4) : std::string();
    }

    // A page that must answer 200 with the texts expected in it; false when it did not.
    bool Get(const std::string &path, const char *expected, const char *alsoExpected = "")
    {
        const auto started = std::chrono::steady_clock::now();
        const THttpConnection::TAnswer answer = Http.Send("GET", path);
        const bool ok = answer.Status == 200 && answer.Body.find(expected) != std::string::npos &&
                        answer.Body.find(alsoExpected) != std::string::npos;
        Measure(started, ok);
        return ok;
    }

    // A request that is not measured (moving the session's month); false when it failed.
    bool Visit(const std::string &path) { return Http.Send("GET", path).Status == 200; }

private:
    void Measure(std::chrono::steady_clock::time_point started, bool ok)
    {
        Latencies.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
                      ok);
    }

    THttpConnection Http;
    TLatencies &Latencies;
};

// Runs work on clientCount threads at once and prints the scenario's line.
void RunScenario(const char *label, const char *what, int port, int clientCount,
                 const std::function<void(TBenchClient &, int client)> &work)
{
    TLatencies latencies;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int client = 0; client < clientCount; ++client)
        clients.emplace_back([&, client] {
            TBenchClient http(port, client, latencies);
            work(http, client);
        });
    for (std::thread &client : clients)
        client.join();
    latencies.Print(label, what, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// Wrong passwords for one login name, sent as fast as the portal answers by GuessClients clients,
// each attempt from the next of `addresses` source addresses, until it is destroyed.
class TGuessing {
public:
    static constexpr int GuessClients = 10;

    TGuessing(int port, const std::string &loginName, int firstAddress, int addresses)
    {
        for (int client = 0; client < GuessClients; ++client)
            Clients.emplace_back([=, this] {
                for (long guess = 0; !Ending; ++guess) {
                    THttpConnection http(port, firstAddress + int(NextAddress++ % addresses));
                    const std::string body = http.Send("POST", "/Login.htm",
                                                       "LoginName=" + loginName + "&Password=guess" +
                                                           std::to_string(client) + "x" + std::to_string(guess))
                                                 .Body;
                    if (body.find("用户名或密码错误") != std::string::npos)
                        ++Checked;
                }
            });
    }
    ~TGuessing()
    {
        Ending = true;
        for (std::thread &client : Clients)
            client.join();
    }

    std::atomic<long> Checked{0};

private:
    std::atomic<bool> Ending{false};
    std::atomic<long> NextAddress{0};
    std::vector<std::thread> Clients;
};

// "guessing: G passwords checked per second per name (from A addresses)"
void RunGuessingRate(int port, const std::string &loginName, int firstAddress, int addresses, int seconds)
{
    const auto started = std::chrono::steady_clock::now();
    long checked = 0;
    {
        const TGuessing guessing(port, loginName, firstAddress, addresses);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        checked = guessing.Checked;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("guessing: %.2f passwords checked per second per name (from %d address%s, %ld in %.1f s)\n",
                double(checked) / elapsed, addresses, addresses == 1 ? "" : "es", checked, elapsed);
    std::fflush(stdout);
}

// The employee's browser logged in before from its address; while someone guesses his password from
// `addresses` others, he logs in with the right one every half second. Each login is a new
// connection that carries the cookies his browser was given.
void RunLockOut(int port, const std::string &loginName, int victimAddress, int firstAddress, int addresses, int seconds)
{
    THttpConnection browser(port, victimAddress);
    const std::string form = "LoginName=" + loginName + "&Password=" + loginName;
    std::string cookie = browser.Send("POST", "/Login.htm", form).SetCookie;
    int refused = 0, tried = 0;
    {
        const TGuessing guessing(port, loginName, firstAddress, addresses);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
             std::chrono::steady_clock::now() < until; ++tried) {
            browser.Disconnect();
            const THttpConnection::TAnswer answer = browser.Send("POST", "/Login.htm", form, cookie);
            if (!answer.SetCookie.empty())
                cookie = answer.SetCookie;
            if (answer.Status != 302 || answer.Location.find("sid=") == std::string::npos)
                ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    std::printf("login lock-out: victim %d of %d right logins refused while an attacker guesses (from %d "
                "address%s)\n",
                refused, tried, addresses, addresses == 1 ? "" : "es");
    std::fflush(stdout);
}

std::string LoginNameOf(int employee)
{
    return QStringLiteral("user%1").arg(employee, 4, 10, QLatin1Char('0')).toStdString();
}

// A process's resident memory in MB.
double ResidentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// "long names: ..." Failed logins, each with a 30,000-character name of its own, from one address as
// fast as the portal answers.
void RunLongNames(const TWebProcess &web, int address, int seconds)
{
    const qint64 pid = web.Process.processId();
    const double before = ResidentMegabytes(pid);
    std::atomic<long> refused{0};
    std::atomic<bool> ending{false};
    std::vector<std::thread> clients;
    for (int client = 0; client < 10; ++client)
        clients.emplace_back([&, client] {
            THttpConnection http(web.Port, address);
            for (long attempt = 0; !ending; ++attempt) {
                const std::string name =
                    std::string(30000, 'x') + std::to_string(client) + "-" + std::to_string(attempt);
                if (http.Send("POST", "/Login.htm", "LoginName=" + name + "&Password=x")
                        .Body.find("用户名或密码错误") != std::string::npos)
                    ++refused;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ending = true;
    for (std::thread &client : clients)
        client.join();
    const double after = ResidentMegabytes(pid);
    std::printf("long names: %ld logins with 30,000-character names refused in %d s, KRVWeb memory %.0f MB before, "
                "%.0f MB after, growth %.0f MB\n",
                refused.load(), seconds, before, after, after - before);
    std::fflush(stdout);
}

// One person tries his right password every 2 s until he gets in or `seconds` are up: the seconds he
// waited, or -1.
double TryUntilIn(int port, int address, const std::string &form, const std::string &cookie, int seconds)
{
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::seconds(seconds);
    for (;;) {
        THttpConnection http(port, address);
        const THttpConnection::TAnswer answer = http.Send("POST", "/Login.htm", form, cookie);
        const auto now = std::chrono::steady_clock::now();
        if (answer.Status == 302 && answer.Location.find("sid=") != std::string::npos)
            return std::chrono::duration<double>(now - started).count();
        if (now + std::chrono::seconds(2) > until)
            return -1;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

// People trying in parallel, each as TryUntilIn: "got in G of N, longest wait W s".
std::string PeopleOutcome(const std::vector<std::function<double()>> &people)
{
    std::vector<double> waits(people.size(), -1);
    std::vector<std::thread> threads;
    for (size_t person = 0; person < people.size(); ++person)
        threads.emplace_back([&, person] { waits[person] = people[person](); });
    for (std::thread &thread : threads)
        thread.join();
    int gotIn = 0;
    double longest = 0;
    for (const double wait : waits)
        if (wait >= 0) {
            ++gotIn;
            longest = std::max(longest, wait);
        }
    char text[96];
    std::snprintf(text, sizeof text, "got in %d of %zu, longest wait %.1f s", gotIn, people.size(), longest);
    return text;
}

// One person behind an office's address types made-up names every 50 ms; colleagues there, who never
// logged in from it, try their right password every 2 s.
void RunInsider(int port, int officeAddress, int firstEmployee, int colleagues, int seconds)
{
    std::atomic<bool> ending{false};
    std::thread insider([&] {
        THttpConnection http(port, officeAddress);
        for (long name = 0; !ending; ++name) {
            http.Send("POST", "/Login.htm", "LoginName=made-up" + std::to_string(name) + "&Password=x");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Past the address's allowance for mistakes before anyone tries.
    std::this_thread::sleep_for(std::chrono::seconds(seconds + 2));
    std::vector<std::function<double()>> people;
    for (int colleague = 0; colleague < colleagues; ++colleague) {
        const std::string name = LoginNameOf(firstEmployee + colleague);
        std::string form = "LoginName=" + name;
        form += "&Password=" + name;
        people.push_back([=] { return TryUntilIn(port, officeAddress, form, {}, 15); });
    }
    const std::string outcome = PeopleOutcome(people);
    ending = true;
    insider.join();
    std::printf("insider with made-up names every 50 ms: %d colleagues behind his address %s\n", colleagues,
                outcome.c_str());
    std::fflush(stdout);
}

// One browser on a computer the whole staff shares: employees 1 to `people` log in on it one after
// another, each with his right password, and the browser keeps every cookie the portal gives it and
// sends them all back, as a browser does.
void RunSharedBrowser(int port, int address, int people)
{
    std::map<std::string, std::string> jar;
    const auto cookies = [&jar] {
        std::string line;
        for (const auto &[name, value] : jar) {
            if (!line.empty())
                line += "; ";
            line += name;
            line += '=';
            line += value;
        }
        return line;
    };
    int gotIn = 0;
    std::string firstRefused = "none";
    for (int employee = 1; employee <= people; ++employee) {
        THttpConnection http(port, address);
        const std::string name = LoginNameOf(employee);
        std::string form = "LoginName=" + name;
        form += "&Password=" + name;
        const THttpConnection::TAnswer answer = http.Send("POST", "/Login.htm", form, cookies());
        if (answer.Status == 302 && answer.Location.find("sid=") != std::string::npos)
            ++gotIn;
        else if (firstRefused == "none")
            firstRefused = "login " + std::to_string(employee) + " (status " + std::to_string(answer.Status) + ")";
        if (const size_t equals = answer.SetCookie.find('='); equals != std::string::npos)
            jar[answer.SetCookie.substr(0, equals)] = answer.SetCookie.substr(equals + 1);
    }
    std::printf("shared browser: %d employees log in one after another on one browser, got in %d of %d, first "
                "refused %s, its cookies %zu bytes\n",
                people, gotIn, people, firstRefused.c_str(), cookies().size());
    std::fflush(stdout);
}

// Busy keep-alive clients, all behind one address, each logged in and asking for pages back to back.
void RunOfficeCrowd(int port, int address, int clients, int employees, int seconds)
{
    TLatencies latencies;
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            TBenchClient http(port, address, latencies);
            const std::string name = LoginNameOf(1 + client % employees);
            const std::string sid = http.Login(name, name);
            while (!sid.empty() && std::chrono::steady_clock::now() < until)
                http.Get("/Leave.htm?sid=" + sid, "<table");
        });
    for (std::thread &thread : threads)
        thread.join();
    std::printf("office crowd: %d busy keep-alive clients behind one address for %d s, %zu requests, p99 %.1f ms, "
                "errors %d\n",
                clients, seconds, latencies.Count(), latencies.Percentile(0.99), latencies.ErrorCount());
    std::fflush(stdout);
}

// The employee logged in at his usual address before the portal restarted; right after the restart
// someone guesses his name from 3 addresses, and he tries his right password every 2 s: at his usual
// place without his browser's mark, and from a new place with it. False when the portal did not start
// again.
bool RunVictimAfterRestart(TWebProcess &web, const TDatabaseSettings &database, const std::string &loginName,
                           int usualAddress, int newAddress, int firstGuessAddress, int seconds)
{
    const std::string form = "LoginName=" + loginName + "&Password=" + loginName;
    const std::string cookie = THttpConnection(web.Port, usualAddress).Send("POST", "/Login.htm", form).SetCookie;
    web.Close();
    if (!web.Start(database)) {
        std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(web.Error));
        return false;
    }
    std::string outcome;
    {
        const TGuessing guessing(web.Port, loginName, firstGuessAddress, 3);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const int port = web.Port;
        outcome = PeopleOutcome({[=] { return TryUntilIn(port, usualAddress, form, {}, 15); },
                                 [=] { return TryUntilIn(port, newAddress, form, cookie, 15); }});
    }
    std::printf("victim after a restart while his name is guessed from 3 addresses: %s\n", outcome.c_str());
    std::fflush(stdout);
    return true;
}

// The seconds a refused login page tells to wait, or -1.
int ToldWait(const std::string &body)
{
    const std::string before = "请等待 ";
    const size_t at = body.find(before);
    return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + before.size());
}

// While someone guesses the employee's name from `addresses` addresses, he logs in on a new phone
// three times, each from an address the portal has not seen, coming back each time the page told
// him to (a moment later) for 20 s at most.
void RunNewPhone(int port, const std::string &loginName, int firstPhoneAddress, int firstGuessAddress, int addresses,
                 int seconds)
{
    constexpr int Tries = 3;
    constexpr auto Patience = std::chrono::seconds(20);
    const std::string form = "LoginName=" + loginName + "&Password=" + loginName;
    int gotIn = 0;
    double longest = 0;
    {
        const TGuessing guessing(port, loginName, firstGuessAddress, addresses);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        for (int phone = 0; phone < Tries; ++phone) {
            const auto started = std::chrono::steady_clock::now();
            for (;;) {
                THttpConnection http(port, firstPhoneAddress + phone);
                const THttpConnection::TAnswer answer = http.Send("POST", "/Login.htm", form);
                const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                if (answer.Status == 302 && answer.Location.find("sid=") != std::string::npos) {
                    ++gotIn;
                    longest = std::max(longest, waited);
                    break;
                }
                const auto next = std::chrono::milliseconds(std::max(1, ToldWait(answer.Body)) * 1000 + 300);
                if (std::chrono::steady_clock::now() + next > started + Patience)
                    break;
                std::this_thread::sleep_for(next);
            }
        }
    }
    std::printf("new phone while his name is guessed from %d addresses: got in %d of %d within 20 s, longest wait "
                "%.1f s\n",
                addresses, gotIn, Tries, longest);
    std::fflush(stdout);
}

// The employees, each with leave requests around this month and a replacement.
bool FillDatabase(TRWDatabaseClass &database, int employees)
{
    if (!SeedDatabase(database))
        return false;
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    TDbQuery staff(database);
    bool ok = staff.Prepare(
        "insert into Staff(Active,Admin,Syn,LoginName,UserName,Gender,Password,Business,LoginDate,GroupID,"
        "WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,WorkTime6,WorkTime7,Remark,CardNumber) "
        "values(1,0,0,?,?,1,?,?,?,0,7,7,7,7,7,0,0,'','')");
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    for (int employee = 1; ok && employee <= employees; ++employee) {
        const QString name = QStringLiteral("员工%1").arg(employee);
        ok = staff.ExecPrepared({QString::fromStdString(LoginNameOf(employee)), name,
                                 Md5Hex(QString::fromStdString(LoginNameOf(employee))), employee % 10 == 0 ? 3 : 7,
                                 QDateTime::currentDateTime()});
        for (int k = 0; ok && k < 3; ++k) {
            const QDate start = first.addMonths(k - 1).addDays(employee % 25);
            const TResult<int> num =
                InsertLeaveRecord(database, {TLeaveRow{0, asPending, employee, 1 + k, {start, 1, start.addDays(k), 3}},
                                             QStringLiteral("事由%1").arg(k)});
            ok = num && (k != 0 || SetApproval(database, TRequestTable::Leave, *num, asAdministrator));
        }
        const QDate swap = first.addDays(employee % 27);
        ok = ok && InsertReplaceRecord(
                       database, {TReplaceRow{0, asPending, employee, employee % employees + 1, {swap, 1, swap, 3}},
                                  QStringLiteral("代班")});
    }
    return ok && transaction.Commit();
}

const char *const RecordPassword = "bench";

std::string RecordLoginName(int employee) { return QStringLiteral("u%1").arg(employee).toStdString(); }

// The attendance benchmark's database in its own file, every employee with the same web password.
bool MakeRecordDatabase(const TDatabaseSettings &target, const TBenchSizes &sizes, QString &error)
{
    TRWDatabaseClass database;
    if (!database.CreateDatabase(target) || !GenerateBenchDatabase(database, sizes, error)) {
        error += database.LastError();
        return false;
    }
    TDbQuery update(database);
    if (!update.Exec(QStringLiteral("update Staff set Password=?"), {Md5Hex(QString::fromLatin1(RecordPassword))})) {
        error = database.LastError();
        return false;
    }
    return true;
}

// Each client logs in as an employee of its own and pages through the record months of the year
// that has sign-ins, back from its last month and forward again.
void RunRecordPages(int port, const TBenchSizes &sizes)
{
    const QDate today = QDate::currentDate();
    const QDate last = TBenchSizes::MonthStart();
    const int monthsBack = (today.year() - last.year()) * 12 + today.month() - last.month();
    constexpr int Rounds = 2;
    RunScenario("record pages", "", port, ClientCount, [&](TBenchClient &http, int client) {
        const int employee = 1 + client * (sizes.Employees / ClientCount);
        const std::string sid = http.Login(RecordLoginName(employee), RecordPassword);
        for (int step = 0; step < monthsBack; ++step)
            if (!http.Visit("/Adjust.htm?ch=1&sid=" + sid))
                return;
        for (int round = 0; round < Rounds; ++round)
            for (const char *ch : {"1", "2"})
                for (int month = 0; month < 11; ++month)
                    http.Get("/Record.htm?ch=" + std::string(ch) + "&sid=" + sid, "class=\"Day28\"", "Images/Sign");
    });
}

// The processor time a process has used so far, in ms (user and system).
double ProcessorMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the program's name, which is in parentheses: utime and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Pages per second of the record calendar with one client and with ClientCount clients, each
// client asking for its next page as soon as it has the last; then KRVWeb's processor time per
// record page and per static file (the style sheet, no session, no database) with ClientCount
// clients: unlike the rates, a cost that other work on the machine barely moves.
void RunRecordScaling(const TWebProcess &web, const TBenchSizes &sizes)
{
    constexpr auto Duration = std::chrono::seconds(4);
    const qint64 pid = web.Process.processId();
    struct TRate {
        double PerSecond = 0;
        double ProcessorMsEach = 0;
    };
    const auto rate = [&](int clientCount, bool recordPage) {
        TLatencies logins;
        std::atomic<long> pages{0};
        std::vector<std::thread> clients;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        for (int client = 0; client < clientCount; ++client)
            clients.emplace_back([&, client] {
                TBenchClient http(web.Port, client, logins);
                const std::string sid =
                    recordPage
                        ? http.Login(RecordLoginName(1 + client * (sizes.Employees / clientCount)), RecordPassword)
                        : std::string();
                ++ready;
                while (!go)
                    std::this_thread::yield();
                const auto end = std::chrono::steady_clock::now() + Duration;
                while ((!recordPage || !sid.empty()) && std::chrono::steady_clock::now() < end)
                    if (recordPage ? http.Get("/Record.htm?sid=" + sid, "class=\"Day28\"")
                                   : http.Get("/Style.css", "{"))
                        ++pages;
            });
        while (ready < clientCount)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double processorBefore = ProcessorMs(pid);
        go = true;
        for (std::thread &client : clients)
            client.join();
        const double processor = ProcessorMs(pid) - processorBefore;
        return TRate{double(pages) / std::chrono::duration<double>(Duration).count(),
                     pages > 0 ? processor / double(pages) : 0.0};
    };
    const TRate single = rate(1, true);
    const TRate many = rate(ClientCount, true);
    const TRate file = rate(ClientCount, false);
    std::printf("record page scaling: 1 client %.0f per s, %d clients %.0f per s\n", single.PerSecond, ClientCount,
                many.PerSecond);
    std::printf("record page cost: KRVWeb processor time per page %.3f ms (1 client), %.3f ms (%d clients); "
                "static file %.3f ms (%.0f per s), ratio %.1f\n",
                single.ProcessorMsEach, many.ProcessorMsEach, ClientCount, file.ProcessorMsEach, file.PerSecond,
                file.ProcessorMsEach > 0 ? many.ProcessorMsEach / file.ProcessorMsEach : 0.0);
    std::fflush(stdout);
}

// Connections held open until the object ends, each one the portal closes opened again: idle ones send
// nothing, dripping ones send a request that never ends, a byte every DripInterval. Connection n comes
// from address firstAddress + n % addressCount.
class THeldConnections {
public:
    static constexpr auto DripInterval = std::chrono::seconds(4);

    THeldConnections(int port, int count, int firstAddress, int addressCount, bool drip) : Drip(drip)
    {
        for (int index = 0; index < count; ++index) {
            Connections.push_back({std::make_unique<THttpConnection>(port, firstAddress + index % addressCount)});
            Open(Connections.back());
        }
        Keeper = std::thread([this] {
            while (!Ending) {
                const auto now = std::chrono::steady_clock::now();
                for (THeld &held : Connections)
                    if (held.Http->ClosedByServer())
                        Open(held);
                    else if (Drip && now - held.LastByte >= DripInterval)
                        SendNext(held);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~THeldConnections()
    {
        Ending = true;
        Keeper.join();
    }

private:
    struct THeld {
        std::unique_ptr<THttpConnection> Http;
        size_t Sent = 0;
        std::chrono::steady_clock::time_point LastByte{};
    };

    void Open(THeld &held)
    {
        held.Sent = 0;
        if (held.Http->Connect() && Drip)
            SendNext(held);
    }

    // The request line, then one header whose value never ends.
    void SendNext(THeld &held)
    {
        static const std::string Start = "GET /Index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";
        if (held.Http->SendByte(held.Sent < Start.size() ? Start[held.Sent] : 'a'))
            ++held.Sent;
        held.LastByte = std::chrono::steady_clock::now();
    }

    const bool Drip;
    std::vector<THeld> Connections;
    std::atomic<bool> Ending{false};
    std::thread Keeper;
};

// Clients at once, each logging in and then asking for the record and list pages in turn for
// `rounds` rounds; every client's first answer (the login's) is timed from the start.
struct TClientsOutcome {
    int Answered = 0;
    double SlowestFirstAnswerMs = -1; // below 0: no client was answered
    size_t Requests = 0;
    double P99Ms = 0;
    int Errors = 0;

    std::string SlowestText() const
    {
        return SlowestFirstAnswerMs < 0 ? std::string("none")
                                        : std::to_string(std::lround(SlowestFirstAnswerMs)) + " ms";
    }
};

TClientsOutcome RunClients(int port, const TBenchSizes &sizes, int clientCount, int rounds,
                           const std::function<int(int client)> &addressOf)
{
    constexpr auto GiveUp = std::chrono::seconds(60);
    TLatencies latencies;
    std::vector<double> firstAnswers(size_t(clientCount), -1.0);
    std::vector<std::thread> clients;
    const auto started = std::chrono::steady_clock::now();
    for (int client = 0; client < clientCount; ++client)
        clients.emplace_back([&, client] {
            TBenchClient http(port, addressOf(client), latencies);
            const std::string sid =
                http.Login(RecordLoginName(1 + client * (sizes.Employees / clientCount)), RecordPassword);
            if (sid.empty())
                return;
            firstAnswers[size_t(client)] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            for (int round = 0; round < rounds && std::chrono::steady_clock::now() - started < GiveUp; ++round) {
                http.Get("/Record.htm?sid=" + sid, "class=\"Day28\"");
                http.Get("/Leave.htm?sid=" + sid, "<table");
            }
        });
    for (std::thread &client : clients)
        client.join();
    TClientsOutcome outcome;
    for (double first : firstAnswers)
        if (first >= 0) {
            ++outcome.Answered;
            outcome.SlowestFirstAnswerMs = std::max(outcome.SlowestFirstAnswerMs, first);
        }
    outcome.Requests = latencies.Count();
    outcome.P99Ms = latencies.Percentile(0.99);
    outcome.Errors = latencies.ErrorCount();
    return outcome;
}

// The crowd: idle connections first, each from an address of its own, then clientCount clients at
// once, each from an address of its own.
void RunCrowd(int port, const TBenchSizes &sizes, int clientCount, int idleCount)
{
    const THeldConnections idle(port, idleCount, IdleAddresses, idleCount, false);
    const TClientsOutcome outcome = RunClients(port, sizes, clientCount, 10, [](int client) { return client; });
    std::printf(
        "crowd: %d clients and %d idle connections, %zu requests, slowest first answer %s, p99 %.1f ms, errors %d",
        clientCount, idleCount, outcome.Requests, outcome.SlowestText().c_str(), outcome.P99Ms, outcome.Errors);
    if (outcome.Answered < clientCount)
        std::printf(" (%d clients never answered)", clientCount - outcome.Answered);
    std::printf("\n");
    std::fflush(stdout);
}

// An office behind one NAT address: its idle connections and its clients all come from that address.
void RunOffice(int port, const TBenchSizes &sizes)
{
    constexpr int Clients = 200, Idle = 300;
    const THeldConnections idle(port, Idle, OfficeAddress, 1, false);
    const TClientsOutcome outcome = RunClients(port, sizes, Clients, 10, [](int) { return OfficeAddress; });
    std::printf("office behind one address: %d clients, %d idle, answered %d, slowest first answer %s\n", Clients, Idle,
                outcome.Answered, outcome.SlowestText().c_str());
    std::fflush(stdout);
}

// Slow senders from a few addresses, and clients from addresses of their own who log in once they drip.
void RunDripping(int port, const TBenchSizes &sizes)
{
    constexpr int Connections = 4480, Addresses = 70;
    const THeldConnections dripping(port, Connections, DripAddresses, Addresses, true);
    // Every dripping connection has sent a few bytes of its request by now.
    std::this_thread::sleep_for(THeldConnections::DripInterval * 2);
    const TClientsOutcome outcome = RunClients(port, sizes, ClientCount, 1, [](int client) { return client; });
    std::printf("dripping: %d connections from %d addresses, other clients answered %d, slowest first answer %s\n",
                Connections, Addresses, outcome.Answered, outcome.SlowestText().c_str());
    std::fflush(stdout);
}

// PostgreSQL: counts the server's client backends on one database every few milliseconds, from a
// connection of its own to the maintenance database, and keeps the highest count.
class TBackendWatch {
public:
    explicit TBackendWatch(const TDatabaseSettings &settings)
    {
        Watcher = std::thread([this, settings] {
            const QString name = QStringLiteral("backend-watch");
            {
                QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                admin.setHostName(settings.Address);
                admin.setPort(settings.Port);
                admin.setUserName(settings.User);
                admin.setPassword(settings.Password);
                admin.setDatabaseName(QStringLiteral("postgres"));
                Watching = admin.open();
                QSqlQuery count(admin);
                count.prepare(QStringLiteral(
                    "select count(*) from pg_stat_activity where datname=? and backend_type='client backend'"));
                while (Watching && !Ending) {
                    count.addBindValue(settings.Name);
                    if (count.exec() && count.next())
                        Peak = std::max(Peak.load(), count.value(0).toInt());
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            QSqlDatabase::removeDatabase(name);
        });
    }
    ~TBackendWatch()
    {
        Ending = true;
        Watcher.join();
    }

    // "PostgreSQL backends of KRVWeb: peak N"
    void Print() const
    {
        if (Watching)
            std::printf("PostgreSQL backends of KRVWeb: peak %d\n", Peak.load());
        else
            std::printf("PostgreSQL backends of KRVWeb: not counted (no connection to the server's statistics)\n");
        std::fflush(stdout);
    }

private:
    std::atomic<bool> Watching{false};
    std::atomic<bool> Ending{false};
    std::atomic<int> Peak{0};
    std::thread Watcher;
};

// A database of `employees` employees and nothing else, each with the record database's password,
// every tenth of them an approver.
bool MakeStaffDatabase(const TDatabaseSettings &target, int employees, QString &error)
{
    TRWDatabaseClass database;
    if (!database.CreateDatabase(target) || !SeedDatabase(database)) {
        error = database.LastError();
        return false;
    }
    QList<TStaffRecord> staff;
    for (int employee = 1; employee <= employees; ++employee) {
        TStaffRecord row;
        row.Active = true;
        row.LoginName = QString::fromStdString(RecordLoginName(employee));
        row.UserName = QStringLiteral("员工%1").arg(employee);
        row.Password = Md5Hex(QString::fromLatin1(RecordPassword));
        row.Business = employee % 10 == 0 ? 3 : 7;
        row.WorkTimes = {7, 7, 7, 7, 7, 0, 0};
        staff << row;
    }
    const TResult<QList<int>> added = TStaffStore(database).AddStaff(staff);
    if (!added)
        error = added.Reason();
    return added.Ok();
}

// An HTTP request sent on a connection of its own that then reads nothing.
class TUnreadRequest {
public:
    TUnreadRequest(int port, int address, const std::string &target) : Http(port, address)
    {
        Http.Connect();
        for (const char c : "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            Http.SendByte(c);
    }

private:
    THttpConnection Http;
};

// Waits until the process has used no processor time for a while: its pages are built.
void WaitUntilIdle(qint64 pid)
{
    double before = ProcessorMs(pid);
    for (int round = 0; round < 600; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = ProcessorMs(pid);
        if (now - before < 20)
            return;
        before = now;
    }
}

// The replacement form, whose list holds every employee, at `employees`: its bytes and KRVWeb's
// processor time per page, one after another; then one employee opens it on `connections` connections
// of his own and reads nothing, and they close again: KRVWeb's memory before, while they are held and
// after.
bool RunUnreadPages(const TDatabaseSettings &staffDatabase, int employees, int connections)
{
    TWebProcess web;
    if (!web.Start(staffDatabase)) {
        std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(web.Error));
        return false;
    }
    const qint64 pid = web.Process.processId();
    constexpr int Address = 0xC000;
    TLatencies logins;
    TBenchClient employee(web.Port, Address, logins);
    const std::string sid = employee.Login(RecordLoginName(1), RecordPassword);
    if (sid.empty()) {
        std::fprintf(stderr, "krv-bench-web: the employee of the unread pages could not log in\n");
        return false;
    }
    const std::string form = "/ReplaceAdd1.htm?sid=" + sid;
    THttpConnection reader(web.Port, Address);
    size_t bytes = reader.Send("GET", form).Body.size(); // the first builds the list
    constexpr int Pages = 10;
    const double processorBefore = ProcessorMs(pid);
    const auto started = std::chrono::steady_clock::now();
    for (int page = 0; page < Pages; ++page)
        bytes = reader.Send("GET", form).Body.size();
    const double perPage = (ProcessorMs(pid) - processorBefore) / Pages;
    const double wallPerPage =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / Pages;
    reader.Disconnect();

    WaitUntilIdle(pid);
    const double before = ResidentMegabytes(pid);
    double held = 0;
    {
        std::vector<std::unique_ptr<TUnreadRequest>> unread;
        for (int connection = 0; connection < connections; ++connection)
            unread.push_back(std::make_unique<TUnreadRequest>(web.Port, Address, form));
        WaitUntilIdle(pid);
        held = ResidentMegabytes(pid);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    WaitUntilIdle(pid);
    const double after = ResidentMegabytes(pid);
    std::printf("all-staff form: %d employees, page %zu bytes, KRVWeb processor time per page %.2f ms, %.1f ms "
                "each of %d one after another\n",
                employees, bytes, perPage, wallPerPage, Pages);
    std::printf("unread all-staff pages: %d connections, %d employees, KRVWeb memory %.0f MB before, %.0f MB while "
                "held (growth %.0f MB), %.0f MB after they closed (growth %.0f MB)\n",
                connections, employees, before, held, held - before, after, after - before);
    std::fflush(stdout);
    return web.Close();
}

// One nightly build of the last generated month for every employee, timed.
bool TimeMonthStatistics(const TDatabaseSettings &target, const TBenchSizes &sizes)
{
    TRWDatabaseClass database;
    TWorkTimeTable table{};
    if (!database.Connect(target) || !LoadWorkTimeTable(database, table) || !QDir().mkpath(StatFolder()))
        return false;
    const TMonth month = TMonth::Of(TBenchSizes::MonthStart());
    QElapsedTimer timer;
    timer.start();
    const TResult<std::optional<int>> build =
        WriteStatFile(database, table, month, MonthStatFileName(month), QDateTime::currentDateTime(), {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!build || *build != sizes.Employees) {
        std::fprintf(stderr, "krv-bench-web: the statistics file was not written: %s\n", qPrintable(build.Reason()));
        return false;
    }
    std::printf("month statistics file: %d employees in %.2f s\n", **build, seconds);
    std::fflush(stdout);
    return true;
}

} // namespace

// The portal run in this process, so that its busy workers and its waits for a database connection
// can be read: clientCount employees at once, each from an address of its own, walk every kind of
// page (TPortalVisitor) for seconds; employees whose position approves also approve and open the
// statistics.
bool RunPortalCrowd(const TDatabaseSettings &record, int clientCount, int seconds, const char *label = "portal crowd")
{
    struct TEmployee {
        int Num = 0;
        std::string Login;
        bool Approver = false;
    };
    std::vector<TEmployee> employees;
    {
        TRWDatabaseClass database;
        TDbQuery staff(database);
        TJoinedSelect select;
        const TResultColumn num = select.Add(Staff::Num);
        const TResultColumn login = select.Add(Staff::LoginName);
        const TResultColumn approves =
            select.AddExpression("(select Max(Approve) from Business b where b.BusinLevel=s.Business)");
        if (!database.Connect(record) ||
            !staff.Exec(QStringLiteral("select %1 from Staff s where Active=1 order by Num").arg(select.List())))
            return false;
        while (staff.Next())
            employees.push_back({staff.Int(num), staff.Text(login).toStdString(), staff.Int(approves) > 0});
    }
    if (employees.size() < 2)
        return false;
    TWebState state;
    state.SetStartSettings(ParseWebStartText(WebStartText(record, 0)));
    {
        const TDatabaseLoan database(state);
        TWorkTimeTable table = state.WorkTimeTable();
        if (!database || !LoadWorkTimeTable(*database, table))
            return false;
        state.SetWorkTimeTable(table);
    }
    state.WebActive = true;
    TWebSite site(state);
    TWebHttpLimits limits;
    TWebHttpServer server(site, limits);
    const int port = NextBenchPort();
    if (!server.Start(QStringLiteral("127.0.0.1"), port))
        return false;
    server.TakePeakBusyWorkers();
    state.TakeLongestConnectionWaitMs();

    TLatencies latencies;
    // The same answers by page kind, to tell which kinds wait.
    std::map<std::string, TLatencies> byPage;
    std::mutex byPageLock;
    std::atomic<int> unanswered{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int client = 0; client < clientCount; ++client)
        clients.emplace_back([&, client] {
            const size_t index = size_t(client) * employees.size() / size_t(clientCount);
            const TEmployee &employee = employees[index];
            TPortalVisitor visitor(port, client, [&](const TPortalVisitor::TVisit &visit) {
                latencies.Add(visit.Milliseconds, visit.Ok);
                {
                    std::lock_guard guard(byPageLock);
                    byPage[visit.Page].Add(visit.Milliseconds, visit.Ok);
                }
                if (visit.Status == 0)
                    ++unanswered;
            });
            while (std::chrono::steady_clock::now() < end &&
                   visitor.Round(employee.Login, RecordPassword, employee.Approver,
                                 employees[(index + 1) % employees.size()].Num)) {
            }
        });
    for (std::thread &client : clients)
        client.join();
    const size_t peakBusy = server.TakePeakBusyWorkers();
    const qint64 longestWait = state.TakeLongestConnectionWaitMs();
    server.Stop();
    std::printf("%s: %d clients on every page kind for %d s, %zu requests (%.0f per s), p99 %.1f ms, errors %d, "
                "unanswered %d, peak busy workers %zu, longest connection wait %lld ms\n",
                label, clientCount, seconds, latencies.Count(), double(latencies.Count()) / seconds,
                latencies.Percentile(0.99), latencies.ErrorCount(), unanswered.load(), peakBusy,
                static_cast<long long>(longestWait));
    std::vector<std::pair<double, std::string>> slowest;
    for (auto &[page, times] : byPage)
        slowest.emplace_back(times.Percentile(0.99), page);
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("%s by page (p99 ms, p50 ms, requests):", label);
    for (const auto &[p99, page] : slowest) {
        TLatencies &times = byPage[page];
        std::printf(" %s %.1f/%.1f/%zu", page.c_str(), p99, times.Percentile(0.5), times.Count());
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

namespace {

// The parts on the request lists' database: the lists, the shared browser, the logins under guessing.
bool RunListsPart(const TDatabaseSettings &lists, int employees, int loginDelay, int guessSeconds,
                  const QStringList &newPhoneGuessers)
{
    TRWDatabaseClass database;
    if (!database.CreateDatabase(lists) || !FillDatabase(database, employees)) {
        std::fprintf(stderr, "krv-bench-web: the database could not be made: %s\n", qPrintable(database.LastError()));
        return false;
    }
    TWebProcess web;
    web.LoginDelayMs = loginDelay;
    if (!web.Start(lists)) {
        std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(web.Error));
        return false;
    }
    std::printf("KRVWeb with %d employees on port %d, %d keep-alive clients\n", employees, web.Port, ClientCount);

    // The request lists: every client logs in as its own employee and browses his lists and months.
    constexpr int Rounds = 25;
    RunScenario("web", " requests", web.Port, ClientCount, [&](TBenchClient &http, int client) {
        const int employee = 1 + client * (employees / ClientCount);
        const std::string sid = http.Login(LoginNameOf(employee), LoginNameOf(employee));
        for (int round = 0; round < Rounds; ++round) {
            http.Get("/Leave.htm?sid=" + sid, "<table");
            http.Get("/Replace.htm?sid=" + sid, "<table");
            http.Get("/Leave.htm?ch=" + std::to_string(round % 2 + 1) + "&sid=" + sid, "<table");
            http.Get("/Replace.htm?sid=" + sid, "<table");
        }
    });
    RunSharedBrowser(web.Port, GuessAddresses + 4050, std::min(employees, SharedBrowserPeople));
    // Before the guessing: its names are logged in to from the office's address, where they never were.
    RunOfficeCrowd(web.Port, GuessAddresses + 4006, 300, employees, guessSeconds * 3);
    // Each scenario guesses at a name and from addresses of its own.
    RunLockOut(web.Port, LoginNameOf(11), GuessAddresses + 4000, GuessAddresses + 4001, 1, guessSeconds);
    RunLockOut(web.Port, LoginNameOf(12), GuessAddresses + 4002, GuessAddresses, 2000, guessSeconds);
    RunGuessingRate(web.Port, LoginNameOf(13), GuessAddresses + 4003, 1, guessSeconds);
    RunGuessingRate(web.Port, LoginNameOf(14), GuessAddresses + 2000, 2000, guessSeconds);
    RunLongNames(web, GuessAddresses + 4004, guessSeconds);
    RunInsider(web.Port, GuessAddresses + 4005, 21, 20, guessSeconds);
    if (newPhoneGuessers.contains(QLatin1String("3")))
        RunNewPhone(web.Port, LoginNameOf(16), GuessAddresses + 4020, GuessAddresses + 4030, 3, guessSeconds);
    if (newPhoneGuessers.contains(QLatin1String("2000")))
        RunNewPhone(web.Port, LoginNameOf(17), GuessAddresses + 4040, GuessAddresses + 6000, 2000, guessSeconds);
    if (!RunVictimAfterRestart(web, lists, LoginNameOf(15), GuessAddresses + 4007, GuessAddresses + 4008,
                               GuessAddresses + 4010, guessSeconds))
        return false;
    web.Close();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-web");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    const QString databaseName = QStringLiteral("KRVBenchWeb_%1").arg(QCoreApplication::applicationPid());
    AddDatabaseOptions(parser,
                       QStringLiteral("PostgreSQL: the database of the record pages (default %1); unused for SQLite.")
                           .arg(databaseName),
                       TToolLanguage::English);
    AddPortBaseOption(parser);
    parser.addOption({"employees", "Number of employees (default 2000).", "N", "2000"});
    parser.addOption({"crowd", "Clients of the crowd (default 500).", "C", "500"});
    parser.addOption({"idle", "Idle connections during the crowd (default 500).", "I", "500"});
    parser.addOption({"walk-seconds", "How long the portal crowd walks every page kind (default 60).", "S", "60"});
    parser.addOption({"guess-seconds", "How long each guessing scenario runs (default 20).", "S", "20"});
    parser.addOption({"new-phone-guessers",
                      "The new-phone lines to run, by their guessers' addresses: 3, 2000 or both (default 3,2000).",
                      "A,B", "3,2000"});
    parser.addOption(
        {"login-delay", "The wait after a first failed login in ms (default the portal's, 1000).", "MS", "1000"});
    parser.addOption({"only",
                      "Runs only these parts, comma-separated: lists (the request lists, the shared browser and "
                      "the logins), record (the record pages, their scaling, the crowd and the office), dripping, "
                      "portal-crowd, statistics, unread (the replacement form at --unread-employees: its cost, "
                      "its pages left unread and a crowd with it) (default: all).",
                      "PARTS", "all"});
    parser.addOption({"unread-employees",
                      "The staff sizes of the replacement form's lines, comma-separated (default 20000,100000).", "N,M",
                      "20000,100000"});
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    if (const std::optional<QString> portError = ReadPortBase(parser))
        return Complain(*portError, ExitBadArguments);
    const TLoadWatch load;
    QString error;
    std::optional<TDatabaseSettings> target =
        DatabaseSettingsFromOptions(parser, "KRVBench.db", databaseName, error, TToolLanguage::English);
    const std::optional<int> employees = CountOption(parser.value("employees"), ClientCount);
    const std::optional<int> crowd = CountOption(parser.value("crowd"), 1);
    const std::optional<int> idle = CountOption(parser.value("idle"), 0);
    const std::optional<int> loginDelay = CountOption(parser.value("login-delay"), 0);
    const std::optional<int> guessSeconds = CountOption(parser.value("guess-seconds"), 1);
    const std::optional<int> walkSeconds = CountOption(parser.value("walk-seconds"), 1);
    const QStringList newPhoneGuessers = parser.value("new-phone-guessers").split(QLatin1Char(','));
    for (const QString &addresses : newPhoneGuessers)
        if (addresses != QLatin1String("3") && addresses != QLatin1String("2000"))
            return Complain(QStringLiteral("--new-phone-guessers names the lines 3, 2000 or both (3,2000)."),
                            ExitBadArguments);
    const QStringList only = parser.value("only").split(QLatin1Char(','));
    static const QStringList parts{"all", "lists", "record", "dripping", "portal-crowd", "statistics", "unread"};
    for (const QString &part : only)
        if (!parts.contains(part))
            return Complain(QStringLiteral("--only names the parts %1.").arg(parts.join(QStringLiteral(", "))),
                            ExitBadArguments);
    const auto runs = [&only](const char *part) {
        return only.contains(QLatin1String("all")) || only.contains(QLatin1String(part));
    };
    std::vector<int> unreadEmployees;
    for (const QString &size : parser.value("unread-employees").split(QLatin1Char(',')))
        if (const std::optional<int> count = CountOption(size, 2))
            unreadEmployees.push_back(*count);
        else
            return Complain(QStringLiteral("--unread-employees takes whole numbers of at least 2, comma-separated."),
                            ExitBadArguments);
    if (!target)
        return Complain(error, ExitBadArguments);
    if (!employees || !crowd || !idle || !loginDelay || !guessSeconds || !walkSeconds)
        return Complain(
            QStringLiteral(
                "--employees (at least %1), --crowd, --idle, --login-delay, --guess-seconds and --walk-seconds must be "
                "whole numbers.")
                .arg(ClientCount),
            ExitBadArguments);
    // Every connection takes a descriptor, here and in KRVWeb (which inherits the limit).
    const quint64 files = RaiseOpenFileLimit();
    const quint64 filesNeeded = quint64(std::max(*crowd + *idle, DrippingFiles)) + 256;
    if (files < filesNeeded)
        return Complain(QStringLiteral("The open-file limit is %1 (ulimit -n); the benchmark needs %2.")
                            .arg(files)
                            .arg(filesNeeded),
                        ExitFailure);

    const QTemporaryDir &home = BenchFolder();
    qputenv("KRV_HOME", home.path().toUtf8());
    TDatabaseSettings lists = *target;
    TDatabaseSettings record = *target;
    if (target->Engine == TDatabaseEngine::Sqlite) {
        lists.Address = QDir(home.path()).filePath(QStringLiteral("KRVLists.db"));
        record.Address = QDir(home.path()).filePath(QStringLiteral("KRVBench.db"));
    } else {
        lists.Name = target->Name + QStringLiteral("Lists");
    }
    // A run's PostgreSQL databases are dropped again, also after a failure, once every connection to
    // them is closed.
    struct TDropWhenDone {
        std::vector<TDatabaseSettings> Databases;
        ~TDropWhenDone()
        {
            for (const TDatabaseSettings &settings : Databases)
                if (TRWDatabaseClass dropper; !dropper.DropDatabase(settings))
                    Complain(QStringLiteral("Cannot drop the database %1: %2").arg(settings.Name, dropper.LastError()),
                             ExitFailure);
        }
    } dropWhenDone;
    const bool recordParts = runs("record") || runs("dripping") || runs("portal-crowd") || runs("statistics");
    if (target->Engine == TDatabaseEngine::PostgreSql) {
        if (runs("lists"))
            dropWhenDone.Databases.push_back(lists);
        if (recordParts)
            dropWhenDone.Databases.push_back(record);
    }
    if (runs("lists") && !RunListsPart(lists, *employees, *loginDelay, *guessSeconds, newPhoneGuessers))
        return 1;
    if (runs("unread"))
        for (const int size : unreadEmployees) {
            TDatabaseSettings staff = *target;
            if (target->Engine == TDatabaseEngine::Sqlite) {
                staff.Address = QDir(home.path()).filePath(QStringLiteral("KRVStaff%1.db").arg(size));
            } else {
                staff.Name = target->Name + QStringLiteral("Staff%1").arg(size);
                dropWhenDone.Databases.push_back(staff);
            }
            if (!MakeStaffDatabase(staff, size, error)) {
                std::fprintf(stderr, "krv-bench-web: the staff database could not be made: %s\n", qPrintable(error));
                return 1;
            }
            if (!RunUnreadPages(staff, size, UnreadConnections))
                return 1;
            if (size == unreadEmployees.back() &&
                !RunPortalCrowd(staff, *crowd, *walkSeconds,
                                qPrintable(QStringLiteral("portal crowd with %1 employees").arg(size)))) {
                std::fprintf(stderr, "krv-bench-web: the portal crowd could not start\n");
                return 1;
            }
        }
    if (!recordParts)
        return 0;

    TBenchSizes sizes;
    sizes.Employees = *employees;
    if (!MakeRecordDatabase(record, sizes, error)) {
        std::fprintf(stderr, "krv-bench-web: the attendance database could not be made: %s\n", qPrintable(error));
        return 1;
    }
    if (runs("record") || runs("dripping")) {
        TWebProcess recordWeb;
        if (!recordWeb.Start(record)) {
            std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(recordWeb.Error));
            return 1;
        }
        std::printf("KRVWeb with %d employees and %d days of sign-ins on port %d\n", sizes.Employees, sizes.Days,
                    recordWeb.Port);
        if (runs("record")) {
            {
                std::optional<TBackendWatch> backends;
                if (record.Engine == TDatabaseEngine::PostgreSql)
                    backends.emplace(record);
                RunRecordPages(recordWeb.Port, sizes);
                RunRecordScaling(recordWeb, sizes);
                RunCrowd(recordWeb.Port, sizes, *crowd, *idle);
                if (backends)
                    backends->Print();
            }
            RunOffice(recordWeb.Port, sizes);
        }
        if (runs("dripping"))
            RunDripping(recordWeb.Port, sizes);
        recordWeb.Close();
    }
    if (runs("portal-crowd") && !RunPortalCrowd(record, *crowd, *walkSeconds)) {
        std::fprintf(stderr, "krv-bench-web: the portal crowd could not start\n");
        return 1;
    }
    return !runs("statistics") || TimeMonthStatistics(record, sizes) ? 0 : 1;
}
