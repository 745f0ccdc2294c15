// krv-bench-transfer: "下发数据" of many employees, each with two fingerprints and a face, through the
// management port to an emulated terminal on loopback, the job's pauses between users left out so
// that the server's and the terminal's work is what is measured (SQLite). Two runs:
//   "send: N users in X s, stored S": a terminal with room for all; S is what the Stored steps name.
//   "full terminal: N users in X s, stored S, K held": a terminal with fingerprint room for half of
//   them, so that the server reads back what the terminal holds; K is what the terminal really holds.
// Exit code 1 when the Stored steps name other users than the terminal holds with every template.
#include "BenchSupport.h"
#include "CommandLine.h"
#include "DbQuery.h"
#include "FreePort.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "ManagerServer.h"
#include "SeedRows.h"
#include "ServerLink.h"
#include "TerminalEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int FingerLength = 1200;
constexpr int FaceLength = 2400;

QString Template(QChar kind, int num, int length)
{
    return QString(kind) + QString::number(num) + QString(length, QChar(u'a' + num % 26));
}

struct TRun {
    double Seconds = 0;
    QSet<QString> Stored; // named by the Stored steps
    QSet<QString> Held;   // on the terminal with every template
    QString Complete;
    QString Error;
};

// A management server on a fresh SQLite database with one emulated terminal, connected as the service
// connects it. Declared in this order so that the terminal outlives the control that reaches it.
struct TTransferSetup {
    QTemporaryDir Folder;
    TRWDatabaseClass Database;
    std::unique_ptr<TTerminalEmulator> Terminal;
    TMachineList Machines;
    std::unique_ptr<TManagerServer> Server;
    QString Error;

    explicit TTransferSetup(const TTerminalEmulatorSettings &terminal);
    bool AddStaff(int num, bool admin, const QString &finger1, const QString &finger2, const QString &photo);
};

TTransferSetup::TTransferSetup(const TTerminalEmulatorSettings &terminal)
{
    TDatabaseSettings settings;
    settings.Address = Folder.filePath(QStringLiteral("KRVBenchTransfer.db"));
    if (!Database.CreateDatabase(settings) || !Database.Connect(settings) || !SeedDatabase(Database)) {
        Error = QStringLiteral("database not ready: ") + Database.LastError();
        return;
    }
    Server = std::make_unique<TManagerServer>(Machines, Database);
    Server->Terminals.SetJobTiming(0, 0);
    Server->Logins.Throttle.SetEnabled(false);
    if (!Server->Open(QString(), NextBenchPort())) {
        Error = QStringLiteral("port not opened: ") + Server->ErrorText();
        return;
    }
    Terminal = std::make_unique<TTerminalEmulator>(terminal);
    if (!Terminal->Start()) {
        Error = QStringLiteral("emulator not started: ") + Terminal->ErrorString();
        return;
    }
    auto machine = std::make_unique<TMachine>();
    machine->Control = std::make_unique<TTerminalControl>();
    machine->Num = 1;
    machine->MachID = terminal.MachineNumber;
    machine->Active = true;
    machine->MachName = QStringLiteral("考勤机1");
    machine->Address = terminal.Address;
    machine->Port = Terminal->Port();
    machine->CommPassword = terminal.CommPassword;
    machine->Control->SetCommPassword(terminal.CommPassword);
    if (!machine->Control->Connect_Net(machine->Address, machine->Port)) {
        Error = QStringLiteral("terminal not connected");
        return;
    }
    machine->Connected = true;
    machine->Status = msConnected;
    Machines.Items.push_back(std::move(machine));
}

bool TTransferSetup::AddStaff(int num, bool admin, const QString &finger1, const QString &finger2, const QString &photo)
{
    TDbQuery insert(Database);
    return insert.Exec(QStringLiteral("insert into Staff(Num,Active,Admin,Syn,UserName,Finger1,Finger2,Photo) "
                                      "values(?,1,?,0,?,?,?,?)"),
                       {num, admin, QStringLiteral("员工%1").arg(num), finger1, finger2, photo});
}

// The client's side: every message of the server, in order.
class TTransferClient {
public:
    explicit TTransferClient(quint16 port)
    {
        QObject::connect(&Link, &TServerLink::ReplyReceived, [this](const QString &reply) { Replies << reply; });
        Link.ConnectToServer(QHostAddress(QHostAddress::LocalHost).toString(), port);
        WaitFor([this] { return Link.IsConnected(); }, 5000);
    }
    // The next message of the server; empty when none came in time.
    QString NextReply(int timeoutMs)
    {
        WaitFor([this] { return !Replies.isEmpty(); }, timeoutMs);
        return Replies.isEmpty() ? QString() : Replies.takeFirst();
    }
    bool LogIn()
    {
        return Link.Send(ServerRequest::Login(QStringLiteral("admin"), QStringLiteral("pelto"))) &&
               NextReply(10000).startsWith(QLatin1String("Login,1,"));
    }

    TServerLink Link;
    QStringList Replies;
};

TRun Send(int users, int fingerprintRoom)
{
    TRun run;
    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.1");
    settings.Port = 0;
    settings.MachineNumber = 1;
    settings.CommPassword = 4321;
    settings.UserCapacity = users;
    settings.FingerprintCapacity = fingerprintRoom;
    settings.FaceCapacity = users;
    TTransferSetup setup(settings);
    if (!setup.Error.isEmpty()) {
        run.Error = setup.Error;
        return run;
    }
    QList<int> nums;
    for (int num = 1; num <= users; ++num) {
        if (!setup.AddStaff(num, num % 50 == 0, Template('F', num, FingerLength), Template('G', num, FingerLength),
                            Template('P', num, FaceLength))) {
            run.Error = QStringLiteral("staff row not added: ") + setup.Database.LastError();
            return run;
        }
        nums << num;
    }
    TTransferClient client(setup.Server->Port());
    if (!client.LogIn()) {
        run.Error = QStringLiteral("login failed");
        return run;
    }

    QElapsedTimer clock;
    clock.start();
    client.Link.Send(ServerRequest::UserDataStart(ManagerProtocol::Word::SetUserData, 1, true, true, true, nums));
    for (;;) {
        const QString step = client.NextReply(120000);
        const QString word = StepWord(step);
        if (step.isEmpty()) {
            run.Error = QStringLiteral("no step within 120 s");
            return run;
        }
        if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Process)) {
            client.Link.AnswerStep(ManagerProtocol::Word::SetUserData, false);
        } else if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Stored)) {
            for (const QString &num : ParseStoredStep(step).value_or(QStringList()))
                run.Stored.insert(num);
        } else if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Complete)) {
            run.Complete = step;
            break;
        }
    }
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    for (const TEmulatedUser &user : setup.Terminal->Users())
        if (!user.Fingers[0].isEmpty() && !user.Fingers[1].isEmpty() && !user.Face.isEmpty())
            run.Held.insert(user.Enroll);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures a send of employees with two fingerprints and a face each to an emulated terminal through\n"
        "the management port (SQLite, no pauses between users): to a terminal with room for all, and to one\n"
        "with fingerprint room for half of them. Prints \"send: N users in X s, stored S\" and \"full terminal:\n"
        "N users in X s, stored S, K held\"; exit code 1 when the users reported stored differ from those the\n"
        "terminal holds.");
    parser.addHelpOption();
    const QCommandLineOption usersOption("users", "Employees sent (default 2000).", "count", "2000");
    parser.addOption(usersOption);
    AddPortBaseOption(parser);
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    if (const std::optional<QString> portError = ReadPortBase(parser))
        return Complain(*portError, ExitBadArguments);
    const TLoadWatch load;
    const std::optional<int> users = CountOption(parser.value(usersOption), 2);
    if (!users)
        return Complain(QStringLiteral("--users: a count of at least 2 expected"), ExitBadArguments);

    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());
    int result = 0;
    for (const bool full : {false, true}) {
        const TRun run = Send(*users, full ? *users : 2 * *users);
        if (!run.Error.isEmpty())
            return Complain(run.Error, ExitFailure);
        const QString label = full ? QStringLiteral("full terminal") : QStringLiteral("send");
        Out() << label << ": " << *users << " users in " << QString::number(run.Seconds, 'f', 2) << " s, stored "
              << run.Stored.size();
        if (full)
            Out() << ", " << run.Held.size() << " held";
        Out() << Qt::endl;
        if (run.Stored != run.Held) {
            Out() << label << ": the users reported stored differ from those the terminal holds (" << run.Complete
                  << ")" << Qt::endl;
            result = ExitFailure;
        }
    }
    return result;
}
