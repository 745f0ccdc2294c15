// krv-bench-commands: what a terminal that answers slowly, or not at all, costs the others while a
// management client asks the server about it. The real KRVServer program (the one beside this
// benchmark, or --server FILE) runs on SQLite in a temporary folder with --terminals emulated terminals
// on loopback and one odd terminal:
//   --odd slow:    an emulator that answers each request --delay ms late (default 2500);
//   --odd stopped: a krv-terminal process (beside this benchmark) stopped with SIGSTOP once the server
//                  has connected it.
// At each of the other terminals one person after another signs in and waits for his voice prompt,
// while a management client clicks "刷新状态" (MachineState) and then "同步时间" (SynTime of every
// terminal), --rounds times. Lines:
//   "MachineState: R replies, slowest X s" and "SynTime: R replies, slowest X s"
//   "prompts at the other terminals: N, p50 X ms, p99 Y ms, max Z ms"
// Exit code 1 when a request or a prompt got no answer within 60 s.
#include "BenchSupport.h"
#include "CommandLine.h"
#include "FreePort.h"
#include "ManagerProtocol.h"
#include "PromptCount.h"
#include "ServerCore.h"
#include "ServerLink.h"
#include "TerminalEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A request or a prompt that is not answered within this many milliseconds counts as a failure. It
// is the default wait of TClient::Request and the wait for each prompt.
constexpr int AnswerWaitMs = 60000;
// Sign-ins use the employee numbers 1 to Employees in turn.
constexpr int Employees = 20;

// Takes the latencies by value, so nth_element reorders only this copy. The index is size ×
// percent / 100, capped at the last element. For 7 latencies, p50 picks index 3 and p99 picks 7 ×
// 99 / 100 = 6, the largest. Nanoseconds become milliseconds; an empty list gives 0.
double PercentileMs(std::vector<qint64> latencies, int percent)
{
    if (latencies.empty())
        return 0;
    const std::size_t at = std::min(latencies.size() - 1, latencies.size() * std::size_t(percent) / 100);
    std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(at), latencies.end());
    return double(latencies[at]) / 1e6;
}

// The management client: its requests wait on the event loop.
class TClient {
public:
    // The reply handler is connected before the link is opened, so no reply can arrive unseen. The
    // constructor waits at most 5 s for the connection and does not report failure itself; a link
    // that never came up only shows as Request getting no reply.
    explicit TClient(quint16 port)
    {
        QObject::connect(&Link, &TServerLink::ReplyReceived, [this](const QString &reply) { Replies << reply; });
        Link.ConnectToServer(QHostAddress(QHostAddress::LocalHost).toString(), port);
        WaitFor([this] { return Link.IsConnected(); }, 5000);
    }
    // Replies are queued in arrival order and the oldest one is taken. An empty result means the
    // send failed or no reply came within timeoutMs.
    QString Request(const QString &message, int timeoutMs = AnswerWaitMs)
    {
        if (!Link.Send(message) || !WaitFor([this] { return !Replies.isEmpty(); }, timeoutMs))
            return {};
        return Replies.takeFirst();
    }

private:
    TServerLink Link;
    QStringList Replies;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures the sign-in prompts at the other terminals while a management client asks the real KRVServer\n"
        "about a terminal that answers slowly (--odd slow) or is stopped with SIGSTOP (--odd stopped).\n"
        "Lines: MachineState: R replies, slowest X s; SynTime: R replies, slowest X s;\n"
        "prompts at the other terminals: N, p50 X ms, p99 Y ms, max Z ms");
    parser.addHelpOption();
    const QCommandLineOption oddOption("odd", "The odd terminal: slow or stopped (default slow).", "kind", "slow");
    const QCommandLineOption delayOption(
        "delay", "How late the slow terminal answers each request, in ms (default 2500).", "ms", "2500");
    const QCommandLineOption terminalsOption("terminals", "Other terminals, where people sign in (default 5).", "count",
                                             "5");
    const QCommandLineOption roundsOption("rounds", "Clicks on 刷新状态 and 同步时间 (default 2).", "count", "2");
    const QCommandLineOption serverOption("server", "The KRVServer program (default: the one beside this program).",
                                          "file");
    parser.addOptions({oddOption, delayOption, terminalsOption, roundsOption, serverOption});
    AddPortBaseOption(parser);
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    if (const std::optional<QString> portError = ReadPortBase(parser))
        return Complain(*portError, ExitBadArguments);
    const QString odd = parser.value(oddOption);
    const std::optional<int> delayMs = CountOption(parser.value(delayOption), 0);
    const std::optional<int> terminalCount = CountOption(parser.value(terminalsOption), 1);
    const std::optional<int> rounds = CountOption(parser.value(roundsOption), 1);
    if ((odd != "slow" && odd != "stopped") || !delayMs || !terminalCount || *terminalCount > 100 || !rounds)
        return Complain("--odd is slow or stopped; --delay at least 0, --terminals 1 to 100, --rounds at least 1",
                        ExitBadArguments);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString serverProgram =
        parser.isSet(serverOption) ? parser.value(serverOption) : QDir(binDir).filePath("KRVServer");
    const TLoadWatch load;

    // The installation: the database with its employees and terminals, the service started with the
    // program, and the program alone in a folder (no web program beside it to start).
    QTemporaryDir home;
    const QString configFile = home.filePath("config.ini");
    // Both the setup core built below in this process and the server program started later use the
    // temporary folder as their data directory.
    qputenv("KRV_HOME", home.path().toUtf8());
    std::vector<std::unique_ptr<TTerminalEmulator>> terminals;
    std::unique_ptr<QProcess> stoppedTerminal;
    quint16 clientPort = 0;
    {
        // This core exists only inside the block. It writes the database and config.ini, and it is
        // destroyed before the real server program is started on the same files.
        TServerCore core(configFile);
        core.Settings.Database.Address = home.filePath("KRVData.db");
        QString bootstrapError;
        // Setup fails unless the database opens and the error callback reported nothing. The
        // settings callback always answers false.
        if (core.Bootstrap({[&](const QString &text) { bootstrapError = text; },
                            [](TServerSettings &) { return false; }}) != TBootstrapOutcome::Opened ||
            !bootstrapError.isEmpty())
            return Complain("database: " + bootstrapError, ExitFailure);
        const auto addTerminal = [&core](int machID, const QString &address, int port) {
            TMachineInput input;
            input.MachID = machID;
            input.MachName = QStringLiteral("Terminal%1").arg(machID);
            input.Address = address;
            input.Port = port;
            return core.MachineAdmin.Add(input);
        };
        // The odd terminal first: 刷新状态 reaches it first.
        TOperationResult added;
        if (odd == "slow") {
            TTerminalEmulatorSettings settings;
            // The odd emulator takes machine number 1 at 127.0.0.40. With port 0 the emulator
            // picks its own port, which is read through Port() after Start.
            settings.Address = "127.0.0.40";
            settings.Port = 0;
            settings.MachineNumber = 1;
            terminals.push_back(std::make_unique<TTerminalEmulator>(settings));
            if (!terminals.back()->Start())
                return Complain("emulator: " + terminals.back()->ErrorString(), ExitFailure);
            added = addTerminal(1, settings.Address, terminals.back()->Port());
        } else {
            // A separate krv-terminal process, so it can be stopped with SIGSTOP without stopping
            // this benchmark. Its output is discarded.
            const quint16 port = NextBenchPort();
            stoppedTerminal = std::make_unique<QProcess>();
            stoppedTerminal->setStandardOutputFile(QProcess::nullDevice());
            stoppedTerminal->setStandardErrorFile(QProcess::nullDevice());
            stoppedTerminal->start(QDir(binDir).filePath("krv-terminal"),
                                   {"--address", "127.0.0.40", "--port", QString::number(port), "--machine", "1"});
            if (!stoppedTerminal->waitForStarted(10000))
                return Complain("krv-terminal not started beside the benchmark", ExitFailure);
            added = addTerminal(1, "127.0.0.40", port);
        }
        // The loop stops adding terminals after the first failed add, whose message is reported
        // below.
        for (int i = 0; i < *terminalCount && added.Ok; ++i) {
            TTerminalEmulatorSettings settings;
            settings.Address = QStringLiteral("127.0.0.%1").arg(41 + i);
            settings.Port = 0;
            settings.MachineNumber = i + 2;
            terminals.push_back(std::make_unique<TTerminalEmulator>(settings));
            if (!terminals.back()->Start())
                return Complain("emulator: " + terminals.back()->ErrorString(), ExitFailure);
            added = addTerminal(i + 2, settings.Address, terminals.back()->Port());
        }
        if (!added.Ok)
            return Complain("terminal: " + added.Message, ExitFailure);
        // The server runs offscreen and therefore unattended, and then it only starts serving when
        // AutoRun is set. The client and web ports come from NextBenchPort.
        core.Settings.AutoRun = true;
        clientPort = NextBenchPort();
        core.Settings.ClientPort = clientPort;
        core.Settings.WebPort = NextBenchPort();
        QString saveError;
        if (!SaveDatabaseSettings(core.Settings, configFile, &saveError) ||
            !SaveOptionSettings(core.Settings, configFile, &saveError))
            return Complain("config.ini: " + saveError, ExitFailure);
    }
    // The program is copied alone into its own folder, so no web program sits beside it to be
    // started.
    const QString program = home.filePath("program/KRVServer");
    if (!QDir().mkpath(home.filePath("program")) || !QFile::copy(serverProgram, program))
        return Complain("KRVServer not found: " + serverProgram, ExitFailure);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KRV_HOME", home.path());
    environment.insert("KRV_RUNTIME_DIR", home.filePath("runtime"));
    // With the offscreen platform, main.cpp treats the server as unattended.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(home.filePath("KRVServer.log"));
    server.start(program, {});
    // The stopped terminal is resumed and then killed. SIGTERM reaches the server's signal socket,
    // which closes it as "退出" does; this waits up to 30 s for it to finish.
    const auto endAll = [&] {
        if (stoppedTerminal) {
            ::kill(pid_t(stoppedTerminal->processId()), SIGCONT);
            stoppedTerminal->kill();
            stoppedTerminal->waitForFinished(5000);
        }
        ::kill(pid_t(server.processId()), SIGTERM);
        server.waitForFinished(30000);
    };
    if (!server.waitForStarted(10000))
        return Complain("KRVServer not started: " + serverProgram, ExitFailure);

    // Every terminal connected, as the management client sees them.
    std::unique_ptr<TClient> client;
    // The machine numbers of every terminal, for example "1,2,3,4,5,6" with 5 other terminals.
    // This is the SynTime argument.
    const QString allIds = [&] {
        QStringList ids;
        for (int machID = 1; machID <= *terminalCount + 1; ++machID)
            ids << QString::number(machID);
        return ids.join(',');
    }();
    // Polls for up to 60 s. A client whose login fails is dropped and rebuilt on the next try. The
    // server is ready when its Machine reply lists all terminalCount + 1 records and each one has
    // status msConnected.
    const bool ready = WaitFor(
        [&] {
            if (!client) {
                client = std::make_unique<TClient>(clientPort);
                if (!client->Request(ServerRequest::Login("admin", "pelto"), 5000).startsWith("Login,1,")) {
                    client.reset();
                    return false;
                }
            }
            const QStringList records = ReplyRecords(client->Request("Machine", 5000));
            return records.size() == *terminalCount + 1 &&
                   std::all_of(records.cbegin(), records.cend(),
                               [](const QString &record) { return ParseMachineRecord(record).Status == msConnected; });
        },
        60000);
    if (!ready) {
        endAll();
        // The temporary folder is kept, so the server's log it points to can still be read.
        home.setAutoRemove(false);
        return Complain("the server did not connect its terminals; its log: " + home.filePath("KRVServer.log"),
                        ExitFailure);
    }
    // The odd terminal is stopped or slowed only after every terminal has connected, so the wait
    // above is not affected by it.
    if (stoppedTerminal)
        ::kill(pid_t(stoppedTerminal->processId()), SIGSTOP);
    else
        terminals.front()->SetAnswerDelay(*delayMs);

    // One person after another at each other terminal, each waiting for his prompt.
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> stop = false;
    std::atomic<int> unanswered = 0;
    std::mutex latencyMutex;
    std::vector<qint64> latencies;
    std::vector<std::unique_ptr<TPromptCount>> counts;
    std::vector<std::unique_ptr<QThread>> people;
    // In slow mode, terminals[0] is the odd emulator and is skipped. In stopped mode, the vector
    // holds only the other terminals.
    for (std::size_t i = odd == "slow" ? 1 : 0; i < terminals.size(); ++i) {
        TTerminalEmulator *terminal = terminals[i].get();
        TPromptCount *count = counts.emplace_back(std::make_unique<TPromptCount>()).get();
        // The report lines reach the count directly on the emulator's thread, with no event loop
        // in between.
        QObject::connect(
            terminal, &TTerminalEmulator::Report, terminal, [count](const QString &line) { count->Line(line); },
            Qt::DirectConnection);
        // One thread per other terminal. Person k at terminal i signs in as employee (i + k) %
        // Employees + 1; for example, i = 2 and k = 0 gives employee 3.
        people.emplace_back(QThread::create([&, terminal, count, i] {
            for (int k = 0; !stop; ++k) {
                // The prompt count is read before the sign-in, so WaitBeyond waits for a prompt
                // newer than this one.
                const int seen = count->Prompts();
                const qint64 start = clock.nsecsElapsed();
                // A terminal that 刷新状态 reads takes no sign-ins for a moment: the person tries again.
                if (!terminal->SignIn(QString::number((int(i) + k) % Employees + 1), false)) {
                    QThread::msleep(10);
                    continue;
                }
                // A prompt that never comes ends this terminal's sign-ins and is counted as
                // unanswered.
                if (!count->WaitBeyond(seen, AnswerWaitMs)) {
                    ++unanswered;
                    return;
                }
                {
                    // The threads share one latency vector, so each push is done under the mutex.
                    std::lock_guard lock(latencyMutex);
                    latencies.push_back(clock.nsecsElapsed() - start);
                }
                // There is a 100 ms gap before the next person signs in.
                QThread::msleep(100);
            }
        }));
        people.back()->start();
    }

    // The management client's clicks, each waited for.
    QThread::msleep(500);
    double slowestState = 0, slowestTime = 0;
    int stateReplies = 0, timeReplies = 0;
    // Each round waits for the MachineState reply and then for the SynTime reply. The slowest time
    // is kept even when a request got no reply and so took its full timeout.
    for (int round = 0; round < *rounds; ++round) {
        QElapsedTimer asked;
        asked.start();
        if (!client->Request("MachineState").isEmpty())
            ++stateReplies;
        slowestState = std::max(slowestState, asked.elapsed() / 1000.0);
        asked.restart();
        if (!client->Request("SynTime," + allIds).isEmpty())
            ++timeReplies;
        slowestTime = std::max(slowestTime, asked.elapsed() / 1000.0);
    }
    // Sign-ins go on for another 500 ms after the last click, and then every thread is joined.
    QThread::msleep(500);
    stop = true;
    for (auto &person : people)
        person->wait();
    // The processes are ended only after all sign-in threads have stopped, so no thread is left
    // waiting on a terminal that is gone.
    endAll();

    Out() << QStringLiteral("MachineState: %1 replies, slowest %2 s").arg(stateReplies).arg(slowestState, 0, 'f', 2)
          << Qt::endl;
    Out() << QStringLiteral("SynTime: %1 replies, slowest %2 s").arg(timeReplies).arg(slowestTime, 0, 'f', 2)
          << Qt::endl;
    // The maximum is taken from the unsorted latencies; PercentileMs works only on copies.
    const qint64 worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    Out() << QStringLiteral("prompts at the other terminals: %1, p50 %2 ms, p99 %3 ms, max %4 ms")
                 .arg(latencies.size())
                 .arg(PercentileMs(latencies, 50), 0, 'f', 1)
                 .arg(PercentileMs(latencies, 99), 0, 'f', 1)
                 .arg(double(worst) / 1e6, 0, 'f', 1)
          << Qt::endl;
    // The exit code is 0 only when every round got both replies and every prompt was answered.
    return stateReplies == *rounds && timeReplies == *rounds && unanswered == 0 ? 0 : ExitFailure;
}
