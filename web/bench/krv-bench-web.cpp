// krv-bench-web: the portal under load. A KRVWeb process serves an embedded database of 2,000
// employees; concurrent keep-alive clients log in and browse pages, and every request's time is
// measured. Each scenario prints one line:
//   web: N requests in X s, p50 A ms, p99 B ms, errors E          (the request lists)
//   record pages: N in X s, p50 A ms, p99 B ms, errors E          (the record calendar)
// The record calendar runs on the attendance benchmark's generated database (2,000 employees, a year
// of sign-ins), on which one month's statistics file is then built and timed:
//   month statistics file: 2000 employees in Y s
#include "BenchDatabase.h"
#include "Md5.h"
#include "MonthStat.h"
#include "SeedRows.h"
#include "WebTestSupport.h"
#include "WorkTimeTable.h"
#include "data/ExceptionData.h"

#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int EmployeeCount = 2000;
constexpr int ClientCount = 50;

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

    // "label: N<what> in X s, p50 A ms, p99 B ms, errors E"
    void Print(const char *label, const char *what, double seconds)
    {
        std::sort(Times.begin(), Times.end());
        const auto percentile = [this](double p) {
            return Times.empty() ? 0.0 : Times[std::min(Times.size() - 1, size_t(p * double(Times.size())))];
        };
        std::printf("%s: %zu%s in %.2f s, p50 %.1f ms, p99 %.1f ms, errors %d\n", label, Times.size(), what, seconds,
                    percentile(0.50), percentile(0.99), Errors);
        std::fflush(stdout);
    }

private:
    std::mutex Lock;
    std::vector<double> Times;
    int Errors = 0;
};

// One keep-alive client: its own connection, logged in as one employee.
class TBenchClient {
public:
    TBenchClient(int port, TLatencies &latencies) : Http("127.0.0.1", port), Latencies(latencies)
    {
        Http.set_keep_alive(true);
        Http.set_follow_location(false);
    }

    // Logs in; the session id, or empty text.
    std::string Login(const std::string &loginName, const std::string &password)
    {
        const auto started = std::chrono::steady_clock::now();
        const httplib::Result result = Http.Post("/Login.htm", httplib::Params{{"LoginName", loginName}, {"Password", password}});
        const std::string location = result ? result->get_header_value("Location") : std::string();
        const size_t at = location.find("sid=");
        const bool ok = result && result->status == 302 && at != std::string::npos;
        Measure(started, ok);
        return ok ? location.substr(at + 4) : std::string();
    }

    // A page that must answer 200 with the texts expected in it.
    void Get(const std::string &path, const char *expected, const char *alsoExpected = "")
    {
        const auto started = std::chrono::steady_clock::now();
        const httplib::Result result = Http.Get(path);
        Measure(started, result && result->status == 200 && result->body.find(expected) != std::string::npos &&
                             result->body.find(alsoExpected) != std::string::npos);
    }

    // A request that is not measured (moving the session's month); false when it failed.
    bool Visit(const std::string &path)
    {
        const httplib::Result result = Http.Get(path);
        return result && result->status == 200;
    }

private:
    void Measure(std::chrono::steady_clock::time_point started, bool ok)
    {
        Latencies.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(), ok);
    }

    httplib::Client Http;
    TLatencies &Latencies;
};

// Runs work on ClientCount threads at once and prints the scenario's line.
void RunScenario(const char *label, const char *what, int port, const std::function<void(TBenchClient &, int client)> &work)
{
    TLatencies latencies;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int client = 0; client < ClientCount; ++client)
        clients.emplace_back([&, client] {
            TBenchClient http(port, latencies);
            work(http, client);
        });
    for (std::thread &client : clients)
        client.join();
    latencies.Print(label, what, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

std::string LoginNameOf(int employee)
{
    return QStringLiteral("user%1").arg(employee, 4, 10, QLatin1Char('0')).toStdString();
}

// 2,000 employees, each with leave requests around this month and a replacement.
bool FillDatabase(TRWDatabaseClass &database)
{
    if (!SeedDatabase(database) || !database.Transaction())
        return false;
    TDbQuery staff(database);
    bool ok = staff.Prepare("insert into Staff(Active,Admin,Syn,LoginName,UserName,Gender,Password,Business,LoginDate,GroupID,"
                            "WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,WorkTime6,WorkTime7,Remark,CardNumber) "
                            "values(1,0,0,?,?,1,?,?,?,0,7,7,7,7,7,0,0,'','')");
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    for (int employee = 1; ok && employee <= EmployeeCount; ++employee) {
        const QString name = QStringLiteral("员工%1").arg(employee);
        ok = staff.ExecPrepared({QString::fromStdString(LoginNameOf(employee)), name,
                                 Md5Hex(QString::fromStdString(LoginNameOf(employee))), employee % 10 == 0 ? 3 : 7,
                                 QDateTime::currentDateTime()});
        for (int k = 0; ok && k < 3; ++k) {
            const QDate start = first.addMonths(k - 1).addDays(employee % 25);
            const std::optional<int> num = InsertLeaveRecord(
                database, {TLeaveRow{0, asPending, employee, 1 + k, {start, 1, start.addDays(k), 3}}, QStringLiteral("事由%1").arg(k)});
            ok = num && (k != 0 || SetApproval(database, TRequestTable::Leave, *num, asAdministrator));
        }
        const QDate swap = first.addDays(employee % 27);
        ok = ok && InsertReplaceRecord(database, {TReplaceRow{0, asPending, employee, employee % EmployeeCount + 1, {swap, 1, swap, 3}},
                                                  QStringLiteral("代班")});
    }
    return ok ? database.Commit() : (database.Rollback(), false);
}

const char *const RecordPassword = "bench";

// The attendance benchmark's database in its own file, every employee with the same web password.
bool MakeRecordDatabase(const TDatabaseSettings &settings, const TBenchSizes &sizes, QString &error)
{
    TRWDatabaseClass database;
    if (!database.CreateDatabase(settings) || !GenerateBenchDatabase(database, sizes, error)) {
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
    RunScenario("record pages", "", port, [&](TBenchClient &http, int client) {
        const int employee = 1 + client * (sizes.Employees / ClientCount);
        const std::string sid = http.Login(QStringLiteral("u%1").arg(employee).toStdString(), RecordPassword);
        for (int step = 0; step < monthsBack; ++step)
            if (!http.Visit("/Adjust.htm?ch=1&sid=" + sid))
                return;
        for (int round = 0; round < Rounds; ++round)
            for (const char *ch : {"1", "2"})
                for (int month = 0; month < 11; ++month)
                    http.Get("/Record.htm?ch=" + std::string(ch) + "&sid=" + sid, "class=\"Day28\"", "Images/Sign");
    });
}

// One nightly build of the last generated month for every employee, timed.
bool TimeMonthStatistics(const TDatabaseSettings &settings, const TBenchSizes &sizes)
{
    TRWDatabaseClass database;
    TWorkTimeTable table{};
    if (!database.Connect(settings) || !LoadWorkTimeTable(database, table) || !QDir().mkpath(StatFolder()))
        return false;
    const TMonth month = TMonth::Of(TBenchSizes::MonthStart());
    QElapsedTimer timer;
    timer.start();
    const TStatBuildResult build =
        WriteStatFile(database, table, month, MonthStatFileName(month), QDateTime::currentDateTime(), {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (build.Outcome != TStatBuildResult::Written || build.Employees != sizes.Employees) {
        std::fprintf(stderr, "krv-bench-web: the statistics file was not written: %s\n", qPrintable(build.Error));
        return false;
    }
    std::printf("month statistics file: %d employees in %.2f s\n", build.Employees, seconds);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs KRVWeb under concurrent keep-alive clients and prints one line per scenario:\n"
                                     "the request lists, the record calendar and the month statistics file.");
    parser.addHelpOption();
    parser.process(application);
    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());

    TDatabaseSettings settings; // the embedded database in KRV_HOME
    TRWDatabaseClass database;
    if (!database.CreateDatabase(settings) || !FillDatabase(database)) {
        std::fprintf(stderr, "krv-bench-web: the database could not be made: %s\n", qPrintable(database.LastError()));
        return 1;
    }
    TWebProcess web;
    if (!web.Start(settings)) {
        std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(web.Error));
        return 1;
    }
    std::printf("KRVWeb with %d employees on port %d, %d keep-alive clients\n", EmployeeCount, web.Port, ClientCount);

    // The request lists: every client logs in as its own employee and browses his lists and months.
    constexpr int Rounds = 25;
    RunScenario("web", " requests", web.Port, [](TBenchClient &http, int client) {
        const int employee = 1 + client * (EmployeeCount / ClientCount);
        const std::string sid = http.Login(LoginNameOf(employee), LoginNameOf(employee));
        for (int round = 0; round < Rounds; ++round) {
            http.Get("/Leave.htm?sid=" + sid, "<table");
            http.Get("/Replace.htm?sid=" + sid, "<table");
            http.Get("/Leave.htm?ch=" + std::to_string(round % 2 + 1) + "&sid=" + sid, "<table");
            http.Get("/Replace.htm?sid=" + sid, "<table");
        }
    });
    web.Close();

    TDatabaseSettings recordSettings;
    recordSettings.Address = QDir(home.path()).filePath(QStringLiteral("KRVBench.db"));
    const TBenchSizes sizes;
    QString error;
    if (!MakeRecordDatabase(recordSettings, sizes, error)) {
        std::fprintf(stderr, "krv-bench-web: the attendance database could not be made: %s\n", qPrintable(error));
        return 1;
    }
    TWebProcess recordWeb;
    if (!recordWeb.Start(recordSettings)) {
        std::fprintf(stderr, "krv-bench-web: %s\n", qPrintable(recordWeb.Error));
        return 1;
    }
    std::printf("KRVWeb with %d employees and %d days of sign-ins on port %d\n", sizes.Employees, sizes.Days, recordWeb.Port);
    RunRecordPages(recordWeb.Port, sizes);
    recordWeb.Close();
    return TimeMonthStatistics(recordSettings, sizes) ? 0 : 1;
}
