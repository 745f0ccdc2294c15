// krv-bench-transfer: "下发数据" of many employees, each with two fingerprints and a face, through the
// management port to an emulated terminal on loopback, the job's pauses between users left out so
// that the server's and the terminal's work is what is measured (SQLite). Two runs:
//   "send: N users in X s, stored S": a terminal with room for all; S is what the Stored steps name.
//   "full terminal: N users in X s, stored S, K held": a terminal with fingerprint room for half of
//   them, so that the server reads back what the terminal holds; K is what the terminal really holds.
// Exit code 1 when the Stored steps name other users than the terminal holds with every template.
#include "BenchSupport.h"
#include "CommandLine.h"
#include "ProtocolTestSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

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

TRun Send(int users, int fingerprintRoom)
{
    TRun run;
    TServerFixture fixture;
    if (!fixture.Ready()) {
        run.Error = fixture.Error;
        return run;
    }
    fixture.Server->SetJobTiming(0, 0);
    TTerminalEmulatorSettings settings;
    settings.UserCapacity = users;
    settings.FingerprintCapacity = fingerprintRoom;
    settings.FaceCapacity = users;
    TTerminalEmulator *terminal = fixture.AddConnectedTerminal(1, settings);
    if (!terminal) {
        run.Error = fixture.Error;
        return run;
    }
    QList<int> nums;
    for (int num = 1; num <= users; ++num) {
        if (!fixture.AddStaff(num, QStringLiteral("员工%1").arg(num), num % 50 == 0, Template('F', num, FingerLength),
                              Template('G', num, FingerLength), Template('P', num, FaceLength))) {
            run.Error = QStringLiteral("staff row not added: ") + fixture.Database.LastError();
            return run;
        }
        nums << num;
    }
    const std::unique_ptr<TTestClient> client = fixture.LoggedInClient();
    if (!client) {
        run.Error = QStringLiteral("login failed");
        return run;
    }

    QElapsedTimer clock;
    clock.start();
    client->Send(ServerRequest::UserDataStart(ManagerProtocol::Word::SetUserData, 1, true, true, true, nums));
    for (;;) {
        const QString step = client->NextReply(120000);
        const QString word = StepWord(step);
        if (step == TTestClient::NoReply) {
            run.Error = QStringLiteral("no step within 120 s");
            return run;
        }
        if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Process)) {
            client->Link.AnswerStep(ManagerProtocol::Word::SetUserData, false);
        } else if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Stored)) {
            for (const QString &num : ParseStoredStep(step).value_or(QStringList()))
                run.Stored.insert(num);
        } else if (ManagerProtocol::IsStep(word, ManagerProtocol::Step::Complete)) {
            run.Complete = step;
            break;
        }
    }
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    for (const TEmulatedUser &user : terminal->Users())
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
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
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
