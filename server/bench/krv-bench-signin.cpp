// krv-bench-signin: the server's two heavy jobs against emulated terminals on loopback.
//  1. The copy of one terminal's stored records into LogList when the service starts.
//  2. Live sign-ins from several terminals at once, as fast as the server takes them: every sign-in
//     must be stored in LogList exactly once and answered with a voice prompt; the time from each
//     sign-in to its prompt is measured. Each terminal has a queue of people: up to --in-flight of
//     them have signed in and wait for their prompt, the next one signs in as soon as one is answered.
//  3. Terminals that were away come back with stored records while the others sign in at a steady
//     pace: "reconnect: T terminals with S stored records each on a table of M rows copied in X s,
//     prompt p99 P ms, max W ms".
// Last line: "live sign-ins: N in X s, R per s, lost L, prompt p99 P ms".
// With --stop-every or --kill-every it measures instead what the real KRVServer program loses or
// doubles when it is stopped (SIGTERM) or killed (SIGKILL) at random moments and started again during
// a burst at the terminals: "stops: K stops and J kills during N sign-ins: lost L, doubled D", every
// sign-in a terminal took matched with its own LogList row.
// With --freeze-db S (PostgreSQL on this machine) it freezes the database server for S seconds while
// the terminals sign in at a pace, each person waiting for his prompt, and an administrator logs in:
// "database freeze: ... p50/p99/max ...", "administrator's login during the freeze: X s, <reply>" and
// "after the thaw: N sign-ins: lost L, doubled D".
#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "DbQuery.h"
#include "FreePort.h"
#include "ManagerProtocol.h"
#include "MessageFraming.h"
#include "PromptCount.h"
#include "SeedRows.h"
#include "ServerCore.h"
#include "TerminalEmulator.h"
#include "Transaction.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A sign-in whose prompt takes longer counts as lost when it never comes.
constexpr int PromptWaitMs = 10000;

int Count(TRWDatabaseClass &db, const QString &sql)
{
    TDbQuery query(db);
    return query.Exec(sql) && query.Next() ? query.Int(OnlyValue) : -1;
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
        {
            std::lock_guard lock(Mutex);
            if (Sent.empty())
                return;
            Latencies.push_back(Clock.nsecsElapsed() - Sent.front());
            Sent.pop_front();
        }
        Answered.notify_all();
    }
    // Waits until fewer than waiting sign-ins wait for their prompt; false when that takes longer than
    // timeoutMs.
    bool WaitForPrompts(int timeoutMs, std::size_t waiting = 1)
    {
        std::unique_lock lock(Mutex);
        return Answered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this, waiting] { return Sent.size() < waiting; });
    }
    // The latencies measured since the last call.
    std::vector<qint64> TakeLatencies()
    {
        std::lock_guard lock(Mutex);
        return std::exchange(Latencies, {});
    }

private:
    const QElapsedTimer &Clock;
    std::mutex Mutex;
    std::condition_variable Answered;
    std::deque<qint64> Sent;
    std::vector<qint64> Latencies;
};

// The percentile of the latencies in milliseconds (0 to 100).
double PercentileMs(std::vector<qint64> latencies, int percent)
{
    if (latencies.empty())
        return 0;
    const std::size_t at = std::min(latencies.size() - 1, latencies.size() * std::size_t(percent) / 100);
    std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(at), latencies.end());
    return double(latencies[at]) / 1e6;
}

double P99Ms(std::vector<qint64> latencies) { return PercentileMs(std::move(latencies), 99); }

// Counts the rows of one statement every PaceMs, on a connection and a thread of its own, so that
// watching the database takes nothing from the server's main thread, whose prompts are measured.
class TRowCounter {
public:
    static constexpr int PaceMs = 50;

    TRowCounter(const TDatabaseSettings &settings, const QString &sql)
    {
        std::promise<QString> opened;
        std::future<QString> openError = opened.get_future();
        Thread = std::thread([this, settings, sql, &opened] {
            TRWDatabaseClass database;
            const bool connected = database.Connect(settings);
            opened.set_value(connected ? QString() : database.LastError());
            std::unique_lock lock(Mutex);
            while (connected && !Stopping) {
                lock.unlock();
                Rows = Count(database, sql);
                lock.lock();
                Wake.wait_for(lock, std::chrono::milliseconds(PaceMs), [this] { return Stopping; });
            }
        });
        Error = openError.get();
    }
    ~TRowCounter()
    {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    TRowCounter(const TRowCounter &) = delete;
    TRowCounter &operator=(const TRowCounter &) = delete;

    // Why the connection could not be opened; empty when it was.
    QString Error;
    // The last count; -1 before the first or after a failed one.
    int Last() const { return Rows; }
    // Runs the event loop until done() holds, looked at every PaceMs; false when that takes longer
    // than timeoutMs. The thread waits in its event loop meanwhile, as the server's does.
    static bool WaitAtPace(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
            if (done() || waited.elapsed() > timeoutMs)
                loop.quit();
        });
        if (done())
            return true;
        pace.start(PaceMs);
        loop.exec();
        return done();
    }

private:
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Stopping = false;
    std::atomic<int> Rows = -1;
    std::thread Thread;
};

QString BenchDatabaseName() { return QStringLiteral("KRVBenchSignIn_%1").arg(QCoreApplication::applicationPid()); }

// Opens the server's database as the program does at its start; false (said) when it cannot.
bool OpenDatabase(TServerCore &core)
{
    QString bootstrapError;
    if (core.Bootstrap({[&](const QString &text) { bootstrapError = text; },
                        [](TServerSettings &) { return false; }}) == TBootstrapOutcome::Opened &&
        bootstrapError.isEmpty())
        return true;
    Out() << "database: " << (bootstrapError.isEmpty() ? QStringLiteral("settings incomplete") : bootstrapError)
          << Qt::endl;
    return false;
}

// Employees 1 to count, on duty every day, so that the prompts come from the full check.
// False, said on standard error, when the employees could not be stored.
bool AddEmployees(TRWDatabaseClass &database, int count)
{
    TTransaction transaction(database);
    bool stored = true;
    for (int num = 1; num <= count && stored; ++num)
        stored =
            database
                .InsertRow({Staff::Active, Staff::LoginName, Staff::UserName, Staff::WorkTime1, Staff::WorkTime2,
                            Staff::WorkTime3, Staff::WorkTime4, Staff::WorkTime5, Staff::WorkTime6, Staff::WorkTime7},
                           {1, QString::number(num), QString::number(num), 7, 7, 7, 7, 7, 7, 7})
                .has_value();
    if (stored && transaction.Commit())
        return true;
    Complain(QStringLiteral("Cannot store the employees: %1").arg(database.LastError()), ExitFailure);
    return false;
}

// The terminal of the given index: an emulator on 127.0.0.<20 + index> with machine number index + 1,
// added to terminals and to the server's list; false (said) when it cannot start or be listed.
bool AddTerminal(TServerCore &core, std::vector<std::unique_ptr<TTerminalEmulator>> &terminals, int index)
{
    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.%1").arg(20 + index);
    settings.Port = 0;
    settings.MachineNumber = index + 1;
    terminals.push_back(std::make_unique<TTerminalEmulator>(settings));
    if (!terminals.back()->Start()) {
        Out() << "emulator: " << terminals.back()->ErrorString() << Qt::endl;
        return false;
    }
    TMachineInput input;
    input.MachID = index + 1;
    input.MachName = QStringLiteral("Terminal%1").arg(index + 1);
    input.Address = settings.Address;
    input.Port = terminals.back()->Port();
    const TOperationResult added = core.MachineAdmin.Add(input);
    if (!added.Ok)
        Out() << "terminal: " << added.Message << Qt::endl;
    return added.Ok;
}

} // namespace

int RunBenchmark(const QCommandLineParser &parser, TDatabaseSettings &used);
int RunStops(const QCommandLineParser &parser, TDatabaseSettings &used);
int RunFreeze(const QCommandLineParser &parser, TDatabaseSettings &used);

int main(int argc, char *argv[])
{
    // As the server program does: the emulated terminals and the service run in this process.
    ReadTimeZoneOnce();
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures the copy of stored records at service start and live sign-ins from emulated terminals.\n"
        "Last line: live sign-ins: N in X s, R per s, lost L, prompt p99 P ms\n"
        "With --stop-every or --kill-every: the real KRVServer (beside this program) stopped or killed at\n"
        "random moments during a burst; last line: stops: K stops and J kills during N sign-ins: lost L,\n"
        "doubled D. Its PostgreSQL database is KRVData, which must not exist on the server yet.\n"
        "With --freeze-db: the same program while its PostgreSQL server is frozen; last line: after the thaw: N\n"
        "sign-ins: lost L, doubled D.\n"
        "The database is a fresh one: SQLite in a temporary folder, or a PostgreSQL server given by\n"
        "--host/--port/--dbuser with the password in KRV_DB_PASSWORD; --dbuser has no default.");
    parser.addHelpOption();
    AddDatabaseOptions(parser,
                       QStringLiteral("PostgreSQL: the database the run creates and drops again (default %1); "
                                      "unused for SQLite.")
                           .arg(BenchDatabaseName()),
                       TToolLanguage::English);
    const QCommandLineOption signInsOption("signins", "Live sign-ins in all (default 20000).", "count", "20000");
    const QCommandLineOption storedOption("stored", "Stored records on the first terminal (default 100000).", "count",
                                          "100000");
    const QCommandLineOption terminalsOption("terminals", "Terminals signing in at once (default 10).", "count", "10");
    const QCommandLineOption inFlightOption(
        "in-flight",
        "Sign-ins of one terminal that may wait for their prompts at once, as with a queue of people at a "
        "busy entrance (default 8; 1: each waits for the prompt of the one before).",
        "count", "8");
    const QCommandLineOption reconnectOption(
        "reconnect", "Terminals that come back with stored records while the others sign in (default 100; 0: none).",
        "count", "100");
    const QCommandLineOption reconnectStoredOption(
        "reconnect-stored", "Stored records of each returning terminal (default 1000).", "count", "1000");
    const QCommandLineOption historyOption(
        "history", "Sign-ins added to LogList before the terminals come back (default 0), e.g. 20000000.", "rows", "0");
    const QCommandLineOption stopEveryOption(
        "stop-every", "Stop the real server with SIGTERM about every S seconds (0.5 S to 1.5 S) and start it again.",
        "S");
    const QCommandLineOption killEveryOption(
        "kill-every", "Kill the real server with SIGKILL about every S seconds (0.5 S to 1.5 S) and start it again.",
        "S");
    const QCommandLineOption freezeOption(
        "freeze-db",
        "PostgreSQL on this machine: freeze its server (SIGSTOP on the postmaster and its processes) for S seconds "
        "while the terminals sign in, each person waiting for his prompt, and an administrator logs in.",
        "S");
    parser.addOptions({signInsOption, storedOption, terminalsOption, inFlightOption, reconnectOption,
                       reconnectStoredOption, historyOption, stopEveryOption, killEveryOption, freezeOption});
    AddPortBaseOption(parser);
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    if (const std::optional<QString> portError = ReadPortBase(parser))
        return Complain(*portError, ExitBadArguments);
    const TLoadWatch load;

    TDatabaseSettings used;
    const int result = parser.isSet(freezeOption)                                       ? RunFreeze(parser, used)
                       : parser.isSet(stopEveryOption) || parser.isSet(killEveryOption) ? RunStops(parser, used)
                                                                                        : RunBenchmark(parser, used);
    // A PostgreSQL database of the run is dropped again.
    if (TRWDatabaseClass dropper; used.Engine == TDatabaseEngine::PostgreSql && !dropper.DropDatabase(used))
        return Complain(QStringLiteral("Cannot drop the database %1: %2").arg(used.Name, dropper.LastError()),
                        ExitFailure);
    return result;
}

int RunBenchmark(const QCommandLineParser &parser, TDatabaseSettings &used)
{
    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());
    qputenv("KRV_RUNTIME_DIR", home.filePath("runtime").toUtf8());
    const int signIns = parser.value("signins").toInt();
    const int stored = parser.value("stored").toInt();
    const int TerminalCount = parser.value("terminals").toInt();
    const int inFlight = parser.value("in-flight").toInt();
    const int reconnecting = parser.value("reconnect").toInt();
    const int reconnectStored = parser.value("reconnect-stored").toInt();
    const qint64 history = parser.value("history").toLongLong();
    constexpr int Employees = 200;
    if (signIns < 1 || stored < 0 || TerminalCount < 1 || inFlight < 1 || reconnecting < 0 ||
        TerminalCount + reconnecting > 230 || reconnectStored < 0 || history < 0) {
        Out() << "--signins, --terminals and --in-flight must be at least 1, --terminals and --reconnect together at "
                 "most "
                 "230, "
                 "the others at least 0"
              << Qt::endl;
        return ExitBadArguments;
    }

    QString optionError;
    const std::optional<TDatabaseSettings> target = DatabaseSettingsFromOptions(
        parser, home.filePath(BenchDatabaseName() + ".db"), BenchDatabaseName(), optionError, TToolLanguage::English);
    if (!target) {
        Out() << optionError << Qt::endl;
        return ExitBadArguments;
    }

    TServerCore core(home.filePath("config.ini"));
    core.Settings.Database = *target;
    core.Settings.ClientPort = 0; // no management port: nothing listens
    core.Service.OpenManagementPort = nullptr;
    core.Service.WebStartText = nullptr;
    core.Service.NewPinger = [] { return std::make_unique<TNetworkPinger>(10); };
    // Only the benchmark's own detection pass reconnects the terminals, however long the history takes.
    core.Service.DetectIntervalMs = 3600000;
    used = core.Settings.Database;
    if (!OpenDatabase(core))
        return ExitFailure;
    if (!AddEmployees(core.Database, Employees))
        return ExitFailure;

    // The terminals that sign in, then those that come back later.
    std::vector<std::unique_ptr<TTerminalEmulator>> terminals;
    for (int i = 0; i < TerminalCount + reconnecting; ++i)
        if (!AddTerminal(core, terminals, i))
            return ExitFailure;
    QString startError;
    if (stored > 0 &&
        !terminals[0]->AddStoredRecords(stored, QDate::currentDate().addDays(-60), QDate::currentDate().addDays(-1),
                                        {"1", "2", "3", "4", "5", "6", "7", "8"}, &startError)) {
        Out() << "stored records: " << startError << Qt::endl;
        return ExitFailure;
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
        Out() << "the service did not start" << Qt::endl;
        return ExitFailure;
    }
    const double startSeconds = clock.elapsed() / 1000.0;
    const int copied = Count(core.Database, "select Count(*) from LogList where PassType=4");
    Out() << QStringLiteral("stored records copied at start: %1 of %2 in %3 s (start of %4 terminals)")
                 .arg(copied)
                 .arg(stored)
                 .arg(startSeconds, 0, 'f', 2)
                 .arg(TerminalCount)
          << Qt::endl;
    for (const auto &machine : core.Machines.Items)
        if (!machine->Connected) {
            Out() << machine->MachName << ": " << machine->StateText << Qt::endl;
            return ExitFailure;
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
        drivers.emplace_back(QThread::create([terminal, prompt, perTerminal, inFlight, i] {
            // The next person signs in as soon as fewer than inFlight wait for their prompt.
            for (int k = 0; k < perTerminal; ++k) {
                prompt->WaitForPrompts(PromptWaitMs, std::size_t(inFlight));
                prompt->SignedIn();
                terminal->SignIn(QString::number((i * perTerminal + k) % Employees + 1), k % 2 == 0);
            }
            prompt->WaitForPrompts(PromptWaitMs);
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
        for (const qint64 latency : prompt->TakeLatencies())
            latencies.push_back(latency);
    const int lost = qMax(0, total - qMin(live, prompted)) + qAbs(live - total);
    Out() << QStringLiteral("stored %1, prompted %2, handled %3").arg(live).arg(prompted).arg(handled) << Qt::endl;
    Out() << QStringLiteral("live sign-ins: %1 in %2 s, %3 per s, lost %4, prompt p99 %5 ms")
                 .arg(total)
                 .arg(seconds, 0, 'f', 2)
                 .arg(qRound(total / qMax(seconds, 0.001)))
                 .arg(lost)
                 .arg(P99Ms(latencies), 0, 'f', 1)
          << Qt::endl;
    if (reconnecting == 0) {
        core.Service.Stop();
        return lost == 0 ? 0 : 1;
    }

    // 3. Terminals away for a while come back with stored records, on a long history, while the
    //    first terminals go on signing in at a steady pace.
    QString error;
    if (history > 0) {
        clock.restart();
        if (!AddSignInHistory(core.Database, history, Employees, TerminalCount, QDate::currentDate().addDays(-1),
                              error)) {
            Out() << "history: " << error << Qt::endl;
            return ExitFailure;
        }
        Out() << QStringLiteral("history: %1 sign-ins added in %2 s")
                     .arg(history)
                     .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
              << Qt::endl;
    }
    const int tableRows = Count(core.Database, "select Count(*) from LogList");
    for (int i = TerminalCount; i < TerminalCount + reconnecting; ++i) {
        TTerminalEmulator *terminal = terminals[std::size_t(i)].get();
        terminal->Stop();
        if (!terminal->AddStoredRecords(reconnectStored, QDate::currentDate(), QDate::currentDate(),
                                        {"1", "2", "3", "4", "5", "6", "7", "8"}, &error)) {
            Out() << "stored records: " << error << Qt::endl;
            return ExitFailure;
        }
    }
    // The server notices the lost links first.
    WaitFor(
        [&] {
            return std::none_of(core.Machines.Items.begin() + TerminalCount, core.Machines.Items.end(),
                                [](const auto &machine) { return machine->Control->IsConnected(); });
        },
        60000);
    for (int i = TerminalCount; i < TerminalCount + reconnecting; ++i)
        if (!terminals[std::size_t(i)]->Start()) {
            Out() << "emulator: " << terminals[std::size_t(i)]->ErrorString() << Qt::endl;
            return ExitFailure;
        }
    for (const auto &prompt : prompts)
        prompt->TakeLatencies();
    std::atomic<bool> signingIn = true;
    drivers.clear();
    for (int i = 0; i < TerminalCount; ++i) {
        TTerminalEmulator *terminal = terminals[std::size_t(i)].get();
        TPromptClock *prompt = prompts[std::size_t(i)].get();
        drivers.emplace_back(QThread::create([terminal, prompt, &signingIn, i] {
            for (int k = 0; signingIn; ++k) {
                prompt->SignedIn();
                terminal->SignIn(QString::number((i + k) % Employees + 1), false);
                prompt->WaitForPrompts(PromptWaitMs);
                QThread::msleep(20);
            }
        }));
        drivers.back()->start();
    }
    // The copies of a detection pass go in parts after it, between the prompts: counted on a connection
    // of their own (counted back to back on the server's, the count took the main thread from them).
    const int firstReturning = core.Machines.Items[std::size_t(TerminalCount) - 1]->Num;
    const TRowCounter copiedRows(used,
                                 QStringLiteral("select Count(*) from LogList where MachineID>%1").arg(firstReturning));
    if (!copiedRows.Error.isEmpty()) {
        Out() << "counter: " << copiedRows.Error << Qt::endl;
        return ExitFailure;
    }
    clock.restart();
    core.Service.Detect();
    const bool copiedAll = TRowCounter::WaitAtPace(
        [&] {
            return !core.Service.Detecting() &&
                   std::all_of(core.Machines.Items.begin() + TerminalCount, core.Machines.Items.end(),
                               [](const auto &machine) { return machine->Control->IsConnected(); }) &&
                   copiedRows.Last() == reconnecting * reconnectStored;
        },
        120000);
    const double copySeconds = clock.elapsed() / 1000.0;
    if (!copiedAll)
        for (auto machine = core.Machines.Items.begin() + TerminalCount; machine != core.Machines.Items.end();
             ++machine)
            Out() << (*machine)->MachName << ": " << (*machine)->StateText << Qt::endl;
    signingIn = false;
    // A driver may still wait for the prompt of its last sign-in, which comes through this thread's
    // event loop: blocked in wait(), it held that prompt back and the driver for its full wait.
    WaitFor([&] { return std::all_of(drivers.begin(), drivers.end(), [](const auto &d) { return d->isFinished(); }); },
            2 * PromptWaitMs);
    for (auto &driver : drivers)
        driver->wait();
    latencies.clear();
    for (const auto &prompt : prompts)
        for (const qint64 latency : prompt->TakeLatencies())
            latencies.push_back(latency);
    core.Service.Stop();
    Out() << QStringLiteral("reconnect: %1 terminals with %2 stored records each on a table of %3 rows copied in %4 s, "
                            "prompt p99 %5 ms, max %7 ms%6")
                 .arg(reconnecting)
                 .arg(reconnectStored)
                 .arg(tableRows)
                 .arg(copySeconds, 0, 'f', 2)
                 .arg(P99Ms(latencies), 0, 'f', 1)
                 .arg(copiedAll ? QString() : QStringLiteral(" (not all copied)"))
                 .arg(latencies.empty() ? 0.0 : double(*std::max_element(latencies.begin(), latencies.end())) / 1e6, 0,
                      'f', 1)
          << Qt::endl;
    return lost == 0 && copiedAll ? 0 : 1;
}

namespace {

// What one terminal did during the burst, from its report lines (on the terminal's thread): every
// sign-in it took, as its log keeps it (user and the terminal's time to the second), and the count of
// voice prompts it played.
class TTerminalWatch {
public:
    struct TSignIn {
        int UserID;
        qint64 SecondMs; // ClockMs of the terminal's time
    };

    void Line(const QString &line)
    {
        static const QRegularExpression signIn(
            QStringLiteral("^事件 签到 (\\S+)（.*）(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"));
        if (PromptsPlayed.Line(line))
            return;
        if (const QRegularExpressionMatch match = signIn.match(line); match.hasMatch()) {
            const auto time = Link::ParseTime(match.captured(2));
            std::lock_guard lock(Mutex);
            Taken.push_back({match.captured(1).toInt(), time ? ClockMs(*time) : -1});
        }
    }
    int PromptCount() { return PromptsPlayed.Prompts(); }
    // Waits until more than seen prompts were played; false when none came within timeoutMs.
    bool WaitForPrompt(int seen, int timeoutMs) { return PromptsPlayed.WaitBeyond(seen, timeoutMs); }
    std::vector<TSignIn> SignIns()
    {
        std::lock_guard lock(Mutex);
        return Taken;
    }

private:
    TPromptCount PromptsPlayed;
    std::mutex Mutex;
    std::vector<TSignIn> Taken;
};

// Polls done() every 20 ms; false when that takes longer than timeoutMs.
bool Poll(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Matches the LogList rows of one terminal and employee with the sign-ins he made there, one row for
// one sign-in: a copied row carries the terminal's time, a live row the server's time of its arrival,
// at or after the terminal's second and within the window. Gives the rows that match nothing
// (doubled) and leaves in signIns those that no row matched (lost).
int MatchRows(std::multiset<qint64> &signIns, const std::vector<qint64> &copied, std::vector<qint64> live)
{
    constexpr qint64 WindowMs = 30000;
    int unmatched = 0;
    for (const qint64 time : copied) {
        const auto found = signIns.find(time);
        if (found == signIns.end())
            ++unmatched;
        else
            signIns.erase(found);
    }
    // Each live row, in time order, takes the earliest sign-in whose window it is in: no other choice
    // matches more.
    std::sort(live.begin(), live.end());
    for (const qint64 time : live) {
        const auto found = signIns.lower_bound(time - WindowMs + 1);
        if (found == signIns.end() || *found > time)
            ++unmatched;
        else
            signIns.erase(found);
    }
    return unmatched;
}

// The real KRVServer program in a folder of its own, on a fresh database with its employees and
// terminals, the service started with the program (no web program beside it to start).
struct TRealServer {
    QTemporaryDir Home;
    TDatabaseSettings Target;
    std::vector<std::unique_ptr<TTerminalEmulator>> Terminals;
    std::vector<int> MachineNums;
    quint16 ClientPort = 0;
    QString Program;
    QProcessEnvironment Environment;
    std::unique_ptr<QProcess> Process;

    bool Start()
    {
        Process = std::make_unique<QProcess>();
        Process->setProcessEnvironment(Environment);
        Process->setStandardOutputFile(QProcess::nullDevice());
        Process->setStandardErrorFile(Home.filePath("KRVServer.log"), QIODevice::Append);
        Process->start(Program, {});
        return Process->waitForStarted(10000);
    }
    bool AllConnected() const
    {
        return std::all_of(Terminals.begin(), Terminals.end(),
                           [](const auto &terminal) { return terminal->ConnectionCount() > 0; });
    }
    // Sends the signal and waits for the end; false when the program did not end within 30 s.
    bool End(int signal)
    {
        ::kill(pid_t(Process->processId()), signal);
        return Process->waitForFinished(30000);
    }
};

// Sets the installation up and starts the program with its terminals connected; an exit code when
// that failed (said).
std::optional<int> SetUpRealServer(const QCommandLineParser &parser, TDatabaseSettings &used, int terminalCount,
                                   TRealServer &server)
{
    QString optionError;
    std::optional<TDatabaseSettings> target = DatabaseSettingsFromOptions(
        parser, server.Home.filePath("KRVData.db"), "KRVData", optionError, TToolLanguage::English);
    if (!target) {
        Out() << optionError << Qt::endl;
        return ExitBadArguments;
    }
    // The server opens the database of its settings, which is always KRVData.
    target->Name = QStringLiteral("KRVData");
    if (target->Engine == TDatabaseEngine::PostgreSql) {
        TDatabaseCheck check = TDatabaseCheck::Missing;
        if (TRWDatabaseClass().DatabaseExists(*target, &check) || check != TDatabaseCheck::Missing) {
            Out() << "the PostgreSQL server must be reachable and hold no database KRVData: the run makes its own"
                  << Qt::endl;
            return ExitFailure;
        }
    }
    server.Target = *target;
    const QString configFile = server.Home.filePath("config.ini");
    qputenv("KRV_HOME", server.Home.path().toUtf8());
    constexpr int Employees = 200;
    {
        TServerCore core(configFile);
        core.Settings.Database = *target;
        used = *target;
        if (!OpenDatabase(core))
            return ExitFailure;
        if (!AddEmployees(core.Database, Employees))
            return ExitFailure;
        for (int i = 0; i < terminalCount; ++i) {
            if (!AddTerminal(core, server.Terminals, i))
                return ExitFailure;
            server.MachineNums.push_back(core.Machines.Items.back()->Num);
        }
        core.Settings.AutoRun = true;
        core.Settings.ClientPort = NextBenchPort();
        core.Settings.WebPort = NextBenchPort();
        server.ClientPort = quint16(core.Settings.ClientPort);
        QString saveError;
        if (!SaveDatabaseSettings(core.Settings, configFile, &saveError) ||
            !SaveOptionSettings(core.Settings, configFile, &saveError)) {
            Out() << "config.ini: " << saveError << Qt::endl;
            return ExitFailure;
        }
    }
    server.Program = server.Home.filePath("program/KRVServer");
    if (!QDir().mkpath(server.Home.filePath("program")) ||
        !QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("KRVServer"), server.Program)) {
        Out() << "KRVServer not found beside the benchmark" << Qt::endl;
        return ExitFailure;
    }
    server.Environment = QProcessEnvironment::systemEnvironment();
    server.Environment.insert("KRV_HOME", server.Home.path());
    server.Environment.insert("KRV_RUNTIME_DIR", server.Home.filePath("runtime"));
    server.Environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (!server.Start() || !Poll([&server] { return server.AllConnected(); }, 60000)) {
        Out() << "the server did not connect its terminals; its log: " << server.Home.filePath("KRVServer.log")
              << Qt::endl;
        server.Home.setAutoRemove(false);
        return ExitFailure;
    }
    return std::nullopt;
}

// Waits until the running program has taken what the terminals still hold (LogList stays as it is for
// 3 s), ends it, and matches every sign-in the terminals took with the rows of LogList, one by one.
struct TMatched {
    int Announced = 0;
    int Lost = 0;
    int Doubled = 0;
    bool Settled = false;

    bool Ok() const { return Lost == 0 && Doubled == 0; }
    // "N sign-ins: lost L, doubled D"
    QString Text() const
    {
        return QStringLiteral("%1 sign-ins: lost %2, doubled %3%4")
            .arg(Announced)
            .arg(Lost)
            .arg(Doubled)
            .arg(Settled ? QString() : QStringLiteral(" (LogList still changing)"));
    }
};
std::optional<TMatched> SettleAndMatch(TRealServer &server, const std::vector<std::unique_ptr<TTerminalWatch>> &watches)
{
    std::optional<TRWDatabaseClass> database(std::in_place);
    if (!database->Connect(server.Target)) {
        Out() << "database: " << database->LastError() << Qt::endl;
        return std::nullopt;
    }
    TMatched matched;
    int rows = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    matched.Settled = Poll(
        [&] {
            const int now = Count(*database, "select Count(*) from LogList");
            if (now != rows || !server.AllConnected()) {
                rows = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 3000;
        },
        120000);
    server.End(SIGTERM);

    std::map<std::pair<int, int>, std::multiset<qint64>> taken; // (Machine.Num, UserID) -> terminal seconds
    for (std::size_t i = 0; i < watches.size(); ++i)
        for (const TTerminalWatch::TSignIn &signIn : watches[i]->SignIns()) {
            taken[{server.MachineNums[i], signIn.UserID}].insert(signIn.SecondMs);
            ++matched.Announced;
        }
    std::map<std::pair<int, int>, std::pair<std::vector<qint64>, std::vector<qint64>>> stored; // copied, live
    TDbQuery query(*database);
    if (!query.Exec("select MachineID,UserID,RecordTime,PassType from LogList")) {
        Out() << "database: " << database->LastError() << Qt::endl;
        return std::nullopt;
    }
    while (query.Next()) {
        auto &rowsOf = stored[{query.Int(LogList::MachineID), query.Int(LogList::UserID)}];
        (query.Int(LogList::PassType) == ptDownloaded ? rowsOf.first : rowsOf.second)
            .push_back(query.ClockMs(LogList::RecordTime));
    }
    query.Close();
    for (auto &[key, rowsOf] : stored)
        matched.Doubled += MatchRows(taken[key], rowsOf.first, rowsOf.second);
    for (const auto &[key, left] : taken)
        matched.Lost += int(left.size());
    return matched;
}

// Reports each terminal's lines to its watch.
std::vector<std::unique_ptr<TTerminalWatch>> WatchTerminals(TRealServer &server)
{
    std::vector<std::unique_ptr<TTerminalWatch>> watches;
    for (const auto &terminal : server.Terminals) {
        TTerminalWatch *watch = watches.emplace_back(std::make_unique<TTerminalWatch>()).get();
        QObject::connect(
            terminal.get(), &TTerminalEmulator::Report, terminal.get(),
            [watch](const QString &line) { watch->Line(line); }, Qt::DirectConnection);
    }
    return watches;
}

} // namespace

int RunStops(const QCommandLineParser &parser, TDatabaseSettings &used)
{
    const double stopEvery = parser.isSet("stop-every") ? parser.value("stop-every").toDouble() : 0;
    const double killEvery = parser.isSet("kill-every") ? parser.value("kill-every").toDouble() : 0;
    const int signIns = parser.value("signins").toInt();
    const int terminalCount = parser.value("terminals").toInt();
    const int inFlight = parser.value("in-flight").toInt();
    if ((parser.isSet("stop-every") && stopEvery <= 0) || (parser.isSet("kill-every") && killEvery <= 0) ||
        signIns < 1 || terminalCount < 1 || terminalCount > 230 || inFlight < 1) {
        Out() << "--stop-every and --kill-every must be above 0 s, --signins and --in-flight at least 1, "
                 "--terminals 1 to 230"
              << Qt::endl;
        return ExitBadArguments;
    }
    constexpr int Employees = 200;
    TRealServer server;
    if (const std::optional<int> exitCode = SetUpRealServer(parser, used, terminalCount, server))
        return *exitCode;

    // The burst: a queue of people at each terminal, up to --in-flight of them waiting for their
    // prompts; while the server is away nobody hears one, and the next person signs in after a
    // short wait.
    const std::vector<std::unique_ptr<TTerminalWatch>> watches = WatchTerminals(server);
    std::vector<std::unique_ptr<QThread>> drivers;
    const int perTerminal = std::max(1, signIns / terminalCount);
    for (int i = 0; i < terminalCount; ++i) {
        TTerminalEmulator *terminal = server.Terminals[std::size_t(i)].get();
        TTerminalWatch *watch = watches[std::size_t(i)].get();
        drivers.emplace_back(QThread::create([terminal, watch, perTerminal, inFlight, i] {
            int waiting = 0, seen = 0;
            for (int k = 0; k < perTerminal; ++k) {
                while (waiting >= inFlight) {
                    if (!watch->WaitForPrompt(seen, 100)) {
                        waiting = 0; // the server is away: these hear nothing
                        break;
                    }
                    const int prompts = watch->PromptCount();
                    waiting = std::max(0, waiting - (prompts - seen));
                    seen = prompts;
                }
                if (terminal->SignIn(QString::number((i * perTerminal + k) % Employees + 1), k % 2 == 0))
                    ++waiting;
                else
                    QThread::msleep(10); // disabled for a moment: the next person tries again
            }
        }));
        drivers.back()->start();
    }
    const auto burstOver = [&] {
        return std::all_of(drivers.begin(), drivers.end(), [](const auto &driver) { return driver->isFinished(); });
    };

    // The server goes down at random moments and is started again at once.
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    QElapsedTimer clock;
    clock.start();
    const auto nextAfter = [&](double every) {
        return every > 0 ? clock.elapsed() + qint64(every * 1000 * spread(random)) : std::numeric_limits<qint64>::max();
    };
    qint64 nextStop = nextAfter(stopEvery), nextKill = nextAfter(killEvery);
    int stops = 0, kills = 0;
    while (!burstOver()) {
        if (clock.elapsed() < std::min(nextStop, nextKill)) {
            QThread::msleep(5);
            continue;
        }
        const bool kill = nextKill <= nextStop;
        if (!server.End(kill ? SIGKILL : SIGTERM)) {
            Out() << "the server did not end within 30 s of SIGTERM; killed" << Qt::endl;
            server.End(SIGKILL);
        }
        ++(kill ? kills : stops);
        if (!server.Start()) {
            Out() << "the server did not start again" << Qt::endl;
            return ExitFailure;
        }
        (kill ? nextKill : nextStop) = nextAfter(kill ? killEvery : stopEvery);
    }
    for (auto &driver : drivers)
        driver->wait();

    const std::optional<TMatched> matched = SettleAndMatch(server, watches);
    if (!matched)
        return ExitFailure;
    Out() << QStringLiteral("stops: %1 stops and %2 kills during %3").arg(stops).arg(kills).arg(matched->Text())
          << Qt::endl;
    return matched->Ok() ? 0 : 1;
}

namespace {

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
}

// The PostgreSQL server of the database, on this machine: its postmaster first, then every process
// it started. Empty when it cannot be found.
std::vector<pid_t> DatabaseServerProcesses(TRWDatabaseClass &database)
{
    const pid_t backend = pid_t(Count(database, "select pg_backend_pid()"));
    const pid_t postmaster = backend > 0 ? ParentOf(backend) : 0;
    if (postmaster <= 1)
        return {};
    std::vector<pid_t> processes{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && ParentOf(pid) == postmaster)
            processes.push_back(pid);
    }
    return processes;
}

// An administrator's login on the management port: its reply ("" when none came within timeoutMs)
// and the seconds it took.
QString AdministratorLogin(quint16 port, int timeoutMs, double &seconds)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    TMessageReader reader;
    std::optional<QString> reply;
    QElapsedTimer clock;
    clock.start();
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(FrameMessage(
            ServerRequest::Login(QStringLiteral("admin"), QString::fromLatin1(DefaultAdministratorPassword))));
        while (!reply && clock.elapsed() < timeoutMs && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(50);
            reader.Append(socket.readAll());
            reply = reader.Next();
        }
    }
    seconds = clock.elapsed() / 1000.0;
    return reply.value_or(QString());
}

} // namespace

int RunFreeze(const QCommandLineParser &parser, TDatabaseSettings &used)
{
    const double freezeSeconds = parser.value("freeze-db").toDouble();
    const int terminalCount = parser.value("terminals").toInt();
    if (freezeSeconds <= 0 || terminalCount < 1 || terminalCount > 230) {
        Out() << "--freeze-db must be above 0 s, --terminals 1 to 230" << Qt::endl;
        return ExitBadArguments;
    }
    if (EngineFromName(parser.value("engine").trimmed().toLower()) != TDatabaseEngine::PostgreSql) {
        Out() << "--freeze-db needs --engine postgresql (a PostgreSQL server of this machine and this user)"
              << Qt::endl;
        return ExitBadArguments;
    }
    constexpr int Employees = 200;
    // Each person at a terminal waits for his prompt; the next one comes after PaceMs.
    constexpr int PaceMs = 200, WarmMs = 3000, AfterThawMs = 5000;
    TRealServer server;
    if (const std::optional<int> exitCode = SetUpRealServer(parser, used, terminalCount, server))
        return *exitCode;
    std::vector<pid_t> frozen;
    {
        TRWDatabaseClass database;
        if (database.Connect(server.Target))
            frozen = DatabaseServerProcesses(database);
    }
    if (frozen.empty()) {
        Out() << "the PostgreSQL server's processes cannot be found on this machine" << Qt::endl;
        server.End(SIGTERM);
        return ExitFailure;
    }

    const std::vector<std::unique_ptr<TTerminalWatch>> watches = WatchTerminals(server);
    QElapsedTimer clock;
    clock.start();
    const qint64 freezeAt = WarmMs, thawAt = WarmMs + qint64(freezeSeconds * 1000);
    const qint64 endAt = thawAt + AfterThawMs;
    std::mutex mutex;
    std::vector<qint64> during, outside; // prompt latencies of sign-ins made during the freeze, and the others
    int unanswered = 0;
    std::vector<std::unique_ptr<QThread>> drivers;
    for (int i = 0; i < terminalCount; ++i) {
        TTerminalEmulator *terminal = server.Terminals[std::size_t(i)].get();
        TTerminalWatch *watch = watches[std::size_t(i)].get();
        drivers.emplace_back(QThread::create([&, terminal, watch, i] {
            for (int k = 0; clock.elapsed() < endAt; ++k) {
                const int seen = watch->PromptCount();
                const qint64 signedAt = clock.nsecsElapsed();
                if (!terminal->SignIn(QString::number((i * 7919 + k) % Employees + 1), k % 2 == 0)) {
                    QThread::msleep(10); // disabled for a moment: the next person tries again
                    continue;
                }
                const bool answered = watch->WaitForPrompt(seen, int(thawAt + 60000));
                const qint64 latency = clock.nsecsElapsed() - signedAt;
                {
                    const std::lock_guard lock(mutex);
                    if (!answered)
                        ++unanswered;
                    else if (signedAt / 1000000 >= freezeAt && signedAt / 1000000 < thawAt)
                        during.push_back(latency);
                    else
                        outside.push_back(latency);
                }
                QThread::msleep(PaceMs);
            }
        }));
        drivers.back()->start();
    }

    QThread::msleep(ulong(freezeAt));
    for (const pid_t pid : frozen)
        ::kill(pid, SIGSTOP);
    // An administrator logs in a second into the freeze.
    QThread::msleep(1000);
    double loginSeconds = 0;
    const QString reply = AdministratorLogin(server.ClientPort, int(freezeSeconds * 1000) + 30000, loginSeconds);
    while (clock.elapsed() < thawAt)
        QThread::msleep(5);
    for (auto pid = frozen.rbegin(); pid != frozen.rend(); ++pid)
        ::kill(*pid, SIGCONT);
    for (auto &driver : drivers)
        driver->wait();

    const std::optional<TMatched> matched = SettleAndMatch(server, watches);
    if (!matched)
        return ExitFailure;
    Out() << QStringLiteral("database freeze: %1 s at %2 terminals, prompts during it: %3, p50 %4 ms, p99 %5 ms, max "
                            "%6 ms; other prompts p99 %7 ms; unanswered %8")
                 .arg(freezeSeconds, 0, 'f', 1)
                 .arg(terminalCount)
                 .arg(during.size())
                 .arg(PercentileMs(during, 50), 0, 'f', 1)
                 .arg(PercentileMs(during, 99), 0, 'f', 1)
                 .arg(during.empty() ? 0.0 : double(*std::max_element(during.begin(), during.end())) / 1e6, 0, 'f', 1)
                 .arg(PercentileMs(outside, 99), 0, 'f', 1)
                 .arg(unanswered)
          << Qt::endl;
    Out() << QStringLiteral("administrator's login during the freeze: %1 s, %2")
                 .arg(loginSeconds, 0, 'f', 2)
                 .arg(reply.isEmpty() ? QStringLiteral("no answer") : reply.section(u',', 0, 1))
          << Qt::endl;
    Out() << QStringLiteral("after the thaw: %1").arg(matched->Text()) << Qt::endl;
    return matched->Ok() ? 0 : 1;
}
