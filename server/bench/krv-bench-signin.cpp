// krv-bench-signin: the server's two heavy jobs against emulated terminals on loopback.
//  1. The copy of one terminal's stored records into LogList when the service starts.
//  2. Live sign-ins from several terminals at once, as fast as the server takes them: every sign-in
//     must be stored in LogList exactly once and answered with a voice prompt; the time from each
//     sign-in to its prompt is measured.
// Last line: "live sign-ins: N in X s, R per s, lost L, prompt p99 P ms".
#include "ServerCore.h"
#include "TerminalEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QTextStream Out(stdout);

int Count(TRWDatabaseClass &db, const QString &sql)
{
    TDbQuery query(db);
    return query.Exec(sql) && query.Next() ? query.Int(0) : -1;
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The time from each sign-in on one terminal to the voice prompt it played: prompts come in the order
// of the sign-ins. Sign-ins are sent on a driver thread, prompts reported on the terminal's thread.
class TPromptClock {
public:
    explicit TPromptClock(const QElapsedTimer &clock) : Clock(clock) {}

    void SignedIn()
    {
        std::lock_guard lock(Mutex);
        Sent.push_back(Clock.nsecsElapsed());
    }
    void Prompted()
    {
        std::lock_guard lock(Mutex);
        if (Sent.empty())
            return;
        Latencies.push_back(Clock.nsecsElapsed() - Sent.front());
        Sent.pop_front();
    }
    std::vector<qint64> Latencies; // read when every prompt has come

private:
    const QElapsedTimer &Clock;
    std::mutex Mutex;
    std::deque<qint64> Sent;
};

// The 99th percentile of the latencies, in milliseconds.
double P99Ms(std::vector<qint64> latencies)
{
    if (latencies.empty())
        return 0;
    const std::size_t at = std::min(latencies.size() - 1, latencies.size() * 99 / 100);
    std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(at), latencies.end());
    return double(latencies[at]) / 1e6;
}

} // namespace

int RunBenchmark(const QCommandLineParser &parser, const QCommandLineOption &engineOption, const QCommandLineOption &hostOption,
                 const QCommandLineOption &portOption, const QCommandLineOption &userOption,
                 const QCommandLineOption &signInsOption, const QCommandLineOption &storedOption,
                 const QCommandLineOption &terminalsOption, TDatabaseSettings &used, QString &databaseName);

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures the copy of stored records at service start and live sign-ins from emulated terminals.\n"
        "Last line: live sign-ins: N in X s, R per s, lost L, prompt p99 P ms\n"
        "The database is a fresh one: SQLite in a temporary folder, or a PostgreSQL server given by\n"
        "--host/--port/--dbuser with the password in KRV_DB_PASSWORD.");
    parser.addHelpOption();
    const QCommandLineOption engineOption("engine", "sqlite (default) or postgresql.", "name", "sqlite");
    const QCommandLineOption hostOption("host", "PostgreSQL host.", "host", "127.0.0.1");
    const QCommandLineOption portOption("port", "PostgreSQL port.", "port", "5432");
    const QCommandLineOption userOption("dbuser", "PostgreSQL user.", "user", "postgres");
    const QCommandLineOption signInsOption("signins", "Live sign-ins in all (default 20000).", "count", "20000");
    const QCommandLineOption storedOption("stored", "Stored records on the first terminal (default 100000).", "count",
                                          "100000");
    const QCommandLineOption terminalsOption("terminals", "Terminals signing in at once (default 10).", "count", "10");
    parser.addOptions({engineOption, hostOption, portOption, userOption, signInsOption, storedOption, terminalsOption});
    parser.process(application);

    TDatabaseSettings used;
    QString databaseName;
    const int result = RunBenchmark(parser, engineOption, hostOption, portOption, userOption, signInsOption, storedOption,
                                    terminalsOption, used, databaseName);
    // A PostgreSQL database of the run is dropped again.
    if (used.Engine == TDatabaseEngine::PostgreSql) {
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "bench-drop");
            admin.setHostName(used.Address);
            admin.setPort(used.Port);
            admin.setUserName(used.User);
            admin.setPassword(used.Password);
            admin.setDatabaseName("postgres");
            if (admin.open())
                QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(databaseName));
        }
        QSqlDatabase::removeDatabase("bench-drop");
    }
    return result;
}

int RunBenchmark(const QCommandLineParser &parser, const QCommandLineOption &engineOption, const QCommandLineOption &hostOption,
                 const QCommandLineOption &portOption, const QCommandLineOption &userOption,
                 const QCommandLineOption &signInsOption, const QCommandLineOption &storedOption,
                 const QCommandLineOption &terminalsOption, TDatabaseSettings &used, QString &databaseName)
{
    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());
    qputenv("KRV_RUNTIME_DIR", home.filePath("runtime").toUtf8());
    const int signIns = parser.value(signInsOption).toInt();
    const int stored = parser.value(storedOption).toInt();
    const int TerminalCount = parser.value(terminalsOption).toInt();
    constexpr int Employees = 200;
    if (signIns < 1 || stored < 0 || TerminalCount < 1 || TerminalCount > 200) {
        Out << "--signins must be at least 1, --stored at least 0, --terminals from 1 to 200" << Qt::endl;
        return 2;
    }

    TServerCore core(home.filePath("config.ini"));
    core.Settings.Engine = EngineFromName(parser.value(engineOption));
    core.DatabaseName = QStringLiteral("KRVBenchSignIn_%1").arg(QCoreApplication::applicationPid());
    if (core.Settings.Engine == TDatabaseEngine::PostgreSql) {
        core.Settings.DBAddress = parser.value(hostOption);
        core.Settings.DBPort = parser.value(portOption).toInt();
        core.Settings.DBUser = parser.value(userOption);
        core.Settings.DBPassword = qEnvironmentVariable("KRV_DB_PASSWORD");
    }
    core.Settings.ClientPort = 0; // no management port: nothing listens
    core.Service.OpenManagementPort = nullptr;
    core.Service.WebStartText = nullptr;
    core.Service.NewPinger = [] { return std::make_unique<TNetworkPinger>(10); };
    used = core.Settings.Database();
    databaseName = core.DatabaseName;
    QString bootstrapError;
    if (!core.Bootstrap({[&](const QString &text) { bootstrapError = text; }, [](TServerSettings &) { return false; }}) ||
        !bootstrapError.isEmpty()) {
        Out << "database: " << (bootstrapError.isEmpty() ? QStringLiteral("settings incomplete") : bootstrapError) << Qt::endl;
        return 2;
    }
    // Employees on duty every day, so the prompts come from the full check.
    core.Database.Transaction();
    for (int num = 1; num <= Employees; ++num)
        core.Database.InsertRow("Staff", {"Active", "LoginName", "UserName", "WorkTime1", "WorkTime2", "WorkTime3", "WorkTime4",
                                          "WorkTime5", "WorkTime6", "WorkTime7"},
                                {1, QString::number(num), QString::number(num), 7, 7, 7, 7, 7, 7, 7});
    core.Database.Commit();

    std::vector<std::unique_ptr<TTerminalEmulator>> terminals;
    for (int i = 0; i < TerminalCount; ++i) {
        TTerminalEmulatorSettings settings;
        settings.Address = QStringLiteral("127.0.0.%1").arg(20 + i);
        settings.Port = 0;
        settings.MachineNumber = i + 1;
        terminals.push_back(std::make_unique<TTerminalEmulator>(settings));
        if (!terminals.back()->Start()) {
            Out << "emulator: " << terminals.back()->ErrorString() << Qt::endl;
            return 2;
        }
        TMachineInput input;
        input.MachID = i + 1;
        input.MachName = QStringLiteral("Terminal%1").arg(i + 1);
        input.Address = settings.Address;
        input.Port = terminals.back()->Port();
        const TOperationResult added = core.MachineAdmin.Add(input);
        if (!added.Ok) {
            Out << "terminal: " << added.Message << Qt::endl;
            return 2;
        }
    }
    QString error;
    if (stored > 0 &&
        !terminals[0]->AddStoredRecords(stored, QDate::currentDate().addDays(-60), QDate::currentDate().addDays(-1),
                                        {"1", "2", "3", "4", "5", "6", "7", "8"}, &error)) {
        Out << "stored records: " << error << Qt::endl;
        return 2;
    }

    // 1. The start: ping, connect and copy every terminal.
    bool started = false, startOk = false;
    QObject::connect(&core.Service, &TServerService::StartFinished, [&](bool ok) {
        started = true;
        startOk = ok;
    });
    QElapsedTimer clock;
    clock.start();
    core.Service.Start();
    if (!WaitFor([&] { return started; }, 120000) || !startOk) {
        Out << "the service did not start" << Qt::endl;
        return 2;
    }
    const double startSeconds = clock.elapsed() / 1000.0;
    const int copied = Count(core.Database, "select Count(*) from LogList where PassType=4");
    Out << QStringLiteral("stored records copied at start: %1 of %2 in %3 s (start of %4 terminals)")
               .arg(copied).arg(stored).arg(startSeconds, 0, 'f', 2).arg(TerminalCount)
        << Qt::endl;
    for (const auto &machine : core.Machines.Items)
        if (!machine->Connected) {
            Out << machine->MachName << ": " << machine->StateText << Qt::endl;
            return 2;
        }

    // 2. Live sign-ins: one driver thread per terminal.
    int handled = 0;
    QObject::connect(&core.Service, &TServerService::SignInHandled, [&] { ++handled; });
    const int perTerminal = std::max(1, signIns / TerminalCount);
    const int total = perTerminal * TerminalCount;
    std::vector<std::unique_ptr<QThread>> drivers;
    std::vector<std::unique_ptr<TPromptClock>> prompts;
    clock.restart();
    for (int i = 0; i < TerminalCount; ++i) {
        TTerminalEmulator *terminal = terminals[std::size_t(i)].get();
        TPromptClock *prompt = prompts.emplace_back(std::make_unique<TPromptClock>(clock)).get();
        QObject::connect(
            terminal, &TTerminalEmulator::Report, terminal,
            [prompt](const QString &line) {
                if (line.startsWith(QStringLiteral("语音")))
                    prompt->Prompted();
            },
            Qt::DirectConnection);
        drivers.emplace_back(QThread::create([terminal, prompt, perTerminal, i] {
            for (int k = 0; k < perTerminal; ++k) {
                prompt->SignedIn();
                terminal->SignIn(QString::number((i * perTerminal + k) % Employees + 1), k % 2 == 0);
            }
        }));
        drivers.back()->start();
    }
    WaitFor([&] { return handled >= total; }, 600000);
    const double seconds = clock.elapsed() / 1000.0;
    for (auto &driver : drivers)
        driver->wait();

    // Every sign-in once in LogList and answered on its terminal.
    const int live = Count(core.Database, "select Count(*) from LogList where PassType<>4");
    int prompted = 0;
    for (const auto &terminal : terminals)
        prompted += int(terminal->PlayedPrompts().size());
    std::vector<qint64> latencies;
    for (const auto &prompt : prompts)
        latencies.insert(latencies.end(), prompt->Latencies.begin(), prompt->Latencies.end());
    const int lost = qMax(0, total - qMin(live, prompted)) + qAbs(live - total);
    core.Service.Stop();
    Out << QStringLiteral("stored %1, prompted %2, handled %3").arg(live).arg(prompted).arg(handled) << Qt::endl;
    Out << QStringLiteral("live sign-ins: %1 in %2 s, %3 per s, lost %4, prompt p99 %5 ms")
               .arg(total)
               .arg(seconds, 0, 'f', 2)
               .arg(qRound(total / qMax(seconds, 0.001)))
               .arg(lost)
               .arg(P99Ms(latencies), 0, 'f', 1)
        << Qt::endl;
    return lost == 0 ? 0 : 1;
}
