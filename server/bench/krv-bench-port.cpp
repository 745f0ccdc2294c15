// krv-bench-port: the management port against hostile peers, on a fresh database (SQLite in a
// temporary folder, or a PostgreSQL database made for the run and dropped after it).
//  1. Memory: N connections that never log in, each from its own loopback address, each announcing a message of the
//  largest size and
//     sending it as fast as the server takes it (from a child process, so that only the server's
//     memory is measured). Reports the server's resident memory before, at its peak and after.
//  2. Connections that never log in, 64 from 8 addresses, opened again whenever the server closes
//     one: how many of 10 administrator logins from elsewhere, 2 s apart, are answered.
//  3. Others guessing for 10 s from the administrator's own address (at other names, or at his) and
//     from elsewhere at his name: how long his login, from the address where he logged in before,
//     waits for its answer (three trials).
//  4. Password guessing at one name, from one address and from 2,000 in turn, as fast as the
//     server answers, for a given time: the passwords checked per second.
//  5. 512 connections from 64 addresses guessing at another name, opened again whenever closed,
//     while the administrator logs in from new addresses after 3 wrong passwords from each (his
//     logins held for their turn): how many are answered, the longest wait, and how the others
//     ended (closed by the server, or no answer within the client's 30 s).
//  6. The port opened again (a restart) under 512 such connections from 100 addresses: the
//     administrator's logins answered, the longest wait, and how the others ended.
#include "BenchSupport.h"
#include "CommandLine.h"
#include "FreePort.h"
#include "LoginPeers.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "ManagerServer.h"
#include "MessageFraming.h"
#include "ProgramArguments.h"
#include "SeedRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>
#include <memory>
#include <vector>

namespace {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const QString &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key.toLatin1() + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The child: connections that announce frameBytes and send them; ends when all are closed or sent.
int Attack(quint16 port, int connections, qint64 frameBytes)
{
    const QByteArray chunk(64 * 1024, 'x');
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> sent(std::size_t(connections), 0);
    for (int i = 0; i < connections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        qint64 &done = sent[std::size_t(i)];
        QObject::connect(raw, &QTcpSocket::connected, raw, [raw, frameBytes, &chunk] {
            QByteArray header(4, '\0');
            qToBigEndian<quint32>(quint32(frameBytes), header.data());
            raw->write(header);
            raw->write(chunk);
        });
        QObject::connect(raw, &QTcpSocket::bytesWritten, raw, [raw, &done, frameBytes, &chunk](qint64 written) {
            done += written;
            if (done < frameBytes + 4 && raw->bytesToWrite() == 0)
                raw->write(chunk.left(int(qMin<qint64>(chunk.size(), frameBytes + 4 - done))));
        });
        // Each from an address of its own, as from many machines.
        raw->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % 250)));
        raw->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(std::move(socket));
    }
    WaitFor(
        [&] {
            for (std::size_t i = 0; i < sockets.size(); ++i)
                if (sockets[i]->state() != QAbstractSocket::UnconnectedState && sent[i] < frameBytes + 4)
                    return false;
            return true;
        },
        60000);
    // Held open a moment so that the server still has what it took.
    WaitFor([] { return false; }, 2000);
    qint64 total = 0;
    for (const qint64 bytes : sent)
        total += bytes;
    Out() << "attacker sent " << total / (1024 * 1024) << " MiB" << Qt::endl;
    return 0;
}

// Loopback addresses 127.<block>.x.y, count of them.
QStringList LoopbackAddresses(int block, int count)
{
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses << QStringLiteral("127.%1.%2.%3").arg(block).arg(1 + i / 250).arg(1 + i % 250);
    return addresses;
}

// An administrator's login from address on a connection of its own; its reply, or empty text when
// none came within the client's 30 s (closed: the server closed the connection without one).
QString AdministratorLogin(quint16 port, const QString &address, double *seconds = nullptr, bool *closed = nullptr)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(address));
    socket.connectToHost(QHostAddress::LocalHost, port);
    TMessageReader reader;
    std::optional<QString> reply;
    QElapsedTimer clock;
    clock.start();
    if (WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        socket.write(FrameMessage(
            ServerRequest::Login(QStringLiteral("admin"), QString::fromLatin1(DefaultAdministratorPassword))));
        WaitFor(
            [&] {
                reader.Append(socket.readAll());
                reply = reader.Next();
                return reply || socket.state() == QAbstractSocket::UnconnectedState;
            },
            30000);
    }
    if (seconds)
        *seconds = clock.elapsed() / 1000.0;
    if (closed)
        *closed = !reply && socket.state() == QAbstractSocket::UnconnectedState;
    return reply.value_or(QString());
}

// spacingMs: between two logins.
void RunPreLoginFlood(quint16 port, int spacingMs)
{
    constexpr int Silent = 64, SilentAddresses = 8, Logins = 10;
    const TLoginPeers silent(port, Silent, LoopbackAddresses(5, SilentAddresses), QString());
    // The logins spread out while the silent connections time out and are opened again.
    int answered = 0;
    for (int login = 0; login < Logins; ++login) {
        WaitFor([] { return false; }, spacingMs);
        if (AdministratorLogin(port, QStringLiteral("127.6.0.%1").arg(1 + login)).startsWith(QStringLiteral("Login,1")))
            ++answered;
    }
    Out() << "pre-login connections: " << Silent << " from " << SilentAddresses << " addresses, administrator logins "
          << "answered " << answered << " of " << Logins << Qt::endl;
}

// Four connections from the administrator's address guess at other names (or at his own), and three
// from elsewhere at his, for guessMs; then he logs in from there, where he logged in before. Three times.
void RunAdministratorAmongGuessers(quint16 port, bool hisName, int guessMs)
{
    QStringList outcomes;
    // A short run (scripts/bench) tries once.
    const int trials = guessMs >= 5000 ? 3 : 1;
    for (int trial = 0; trial < trials; ++trial) {
        const QString address = QStringLiteral("127.7.%1.%2").arg(int(hisName)).arg(1 + trial);
        AdministratorLogin(port, address);
        double seconds = 0;
        QString reply;
        {
            const TLoginPeers here(port, 4, {address}, hisName ? QStringLiteral("admin") : QStringLiteral("root"));
            const TLoginPeers elsewhere(port, 3, LoopbackAddresses(8 + trial, 3), QStringLiteral("admin"));
            WaitFor([] { return false; }, guessMs);
            reply = AdministratorLogin(port, address, &seconds);
        }
        outcomes << (reply.startsWith(QStringLiteral("Login,1"))
                         ? QStringLiteral("answered after %1 s").arg(seconds, 0, 'f', 1)
                         : QStringLiteral("not answered within 30 s"));
    }
    Out() << "administrator's login while others guess " << (hisName ? "at his name" : "at other names")
          << " from his address: " << outcomes.join(QStringLiteral("; ")) << Qt::endl;
}

// Wrong passwords for the administrator's name from address, one after the other on one connection.
void GuessFrom(quint16 port, const QString &address, int guesses)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(address));
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return;
    TMessageReader reader;
    for (int guess = 0; guess < guesses; ++guess) {
        socket.write(FrameMessage(ServerRequest::Login(QStringLiteral("admin"), QStringLiteral("guess%1").arg(guess))));
        WaitFor(
            [&] {
                reader.Append(socket.readAll());
                return reader.Next().has_value() || socket.state() == QAbstractSocket::UnconnectedState;
            },
            30000);
    }
}

// Logins of the administrator, each from an address of its own; the line's outcome: "answered A of
// N, longest wait W s, closed unanswered C, unanswered within 30 s U" (the longest wait is the worst
// of the answered ones). held: a few wrong passwords come from his address first, so that his login
// is held for its turn.
QString AdministratorLogins(quint16 port, int block, int logins, bool held)
{
    int answered = 0, closed = 0, unanswered = 0;
    double longest = 0;
    for (int login = 0; login < logins; ++login) {
        const QString address = QStringLiteral("127.%1.0.%2").arg(block).arg(1 + login);
        if (held)
            GuessFrom(port, address, 3);
        double seconds = 0;
        bool closedByServer = false;
        if (AdministratorLogin(port, address, &seconds, &closedByServer).startsWith(QStringLiteral("Login,1"))) {
            ++answered;
            longest = std::max(longest, seconds);
        } else if (closedByServer) {
            ++closed;
        } else {
            ++unanswered;
        }
    }
    return QStringLiteral("answered %1 of %2, longest wait %3 s, closed unanswered %4, unanswered within 30 s %5")
        .arg(answered)
        .arg(logins)
        .arg(longest, 0, 'f', 1)
        .arg(closed)
        .arg(unanswered);
}

// 512 connections from 64 addresses guessing at another name, their logins held for their turns, each
// opened again when the server closes it, while the administrator logs in from new addresses, each
// held for its turn after a few mistakes.
void RunHeldLoginsInACrowd(quint16 port, int logins)
{
    const TLoginPeers crowd(port, 512, LoopbackAddresses(30, 64), QStringLiteral("root"));
    WaitFor([] { return false; }, 500);
    Out() << "held logins in a renewing crowd of 512 guessing connections from 64 addresses: "
          << AdministratorLogins(port, 31, logins, true) << Qt::endl;
}

// The server restarted (its memory of places gone) while 512 connections from 100 addresses guess at
// another name, opened again and again; the administrator logs in from addresses the restarted server
// does not know.
void RunAdministratorAfterARestart(TMachineList &machines, TRWDatabaseClass &database, quint16 port, int logins)
{
    TManagerServer restarted(machines, database);
    if (!restarted.Open(QString(), port)) {
        Out() << "port after a restart: " << restarted.ErrorText() << Qt::endl;
        return;
    }
    const TLoginPeers spray(port, 512, LoopbackAddresses(32, 100), QStringLiteral("root"));
    WaitFor([] { return false; }, 2000);
    Out() << "administrator after a restart, 512 guessing connections from 100 addresses: "
          << AdministratorLogins(port, 33, logins, false) << Qt::endl;
}

// "guessing: G passwords checked per second per name (from A addresses)"
void RunGuessing(quint16 port, int seconds, int addresses, int addressBlock)
{
    // A name of its own, so that one line's guesses do not slow the next.
    const QString name = QStringLiteral("admin%1").arg(addresses);
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    {
        const TLoginPeers guessers(port, addresses == 1 ? 4 : 50, LoopbackAddresses(addressBlock, addresses), name);
        WaitFor([] { return false; }, seconds * 1000);
        answered = guessers.Answered;
    }
    const double elapsed = clock.elapsed() / 1000.0;
    Out() << "guessing: " << answered / elapsed << " passwords checked per second per name (from " << addresses
          << (addresses == 1 ? " address, " : " addresses, ") << answered << " in " << elapsed << " s)" << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Measures the management port's memory under pre-login connections, the "
                                     "administrator's logins among hostile peers and the rate of password guesses "
                                     "it answers.");
    parser.addHelpOption();
    const QCommandLineOption connectionsOption("connections", "Pre-login connections (default 100).", "count", "100");
    const QCommandLineOption frameOption("frame", "Bytes each announces (default 16 MiB).", "bytes",
                                         QString::number(MaxMessageBytes));
    const QCommandLineOption guessOption("guess-seconds", "How long guesses are sent (default 20).", "seconds", "20");
    const QCommandLineOption loginsOption(
        "admin-logins", "The administrator's logins in each crowd line (default 20, or 10 under 10 guess seconds).",
        "count");
    const QCommandLineOption attackOption("attack", "Internal: be the attacking child against this port.", "port");
    parser.addOptions({connectionsOption, frameOption, guessOption, loginsOption, attackOption});
    const QString databaseName = QStringLiteral("KRVBenchPort_%1").arg(QCoreApplication::applicationPid());
    AddDatabaseOptions(
        parser,
        QStringLiteral("PostgreSQL: the database made for the run (default %1); unused for SQLite.").arg(databaseName),
        TToolLanguage::English);
    AddPortBaseOption(parser);
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    const int connections = parser.value(connectionsOption).toInt();
    const qint64 frameBytes = parser.value(frameOption).toLongLong();
    if (parser.isSet(attackOption))
        return Attack(quint16(parser.value(attackOption).toUInt()), connections, frameBytes);
    if (const std::optional<QString> portError = ReadPortBase(parser))
        return Complain(*portError, ExitBadArguments);
    const int seconds = parser.value(guessOption).toInt();
    // Enough logins that one closed or slow among them shows in a short run too.
    const std::optional<int> logins =
        parser.isSet(loginsOption) ? CountOption(parser.value(loginsOption), 1) : std::optional(seconds < 10 ? 10 : 20);
    if (!logins)
        return Complain(QStringLiteral("--admin-logins must be a whole number of at least 1."), ExitBadArguments);
    const TLoadWatch load;

    QString error;
    std::optional<TDatabaseSettings> settings =
        DatabaseSettingsFromOptions(parser, "KRVBenchPort.db", databaseName, error, TToolLanguage::English);
    if (!settings)
        return Complain(error, ExitBadArguments);
    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());
    if (settings->Engine == TDatabaseEngine::Sqlite)
        settings->Address = QDir(home.path()).filePath(QStringLiteral("KRVBenchPort.db"));
    // The run's PostgreSQL database is dropped again, also after a failure, once it is closed.
    struct TDropWhenDone {
        std::optional<TDatabaseSettings> Settings;
        ~TDropWhenDone()
        {
            TRWDatabaseClass dropper;
            if (Settings && !dropper.DropDatabase(*Settings))
                Complain(QStringLiteral("Cannot drop the database %1: %2").arg(Settings->Name, dropper.LastError()),
                         ExitFailure);
        }
    } dropWhenDone;
    if (settings->Engine == TDatabaseEngine::PostgreSql)
        dropWhenDone.Settings = settings;
    TRWDatabaseClass database;
    if (!database.CreateDatabase(*settings) || !database.Connect(*settings) || !SeedDatabase(database)) {
        Out() << "database: " << database.LastError() << Qt::endl;
        return ExitFailure;
    }
    TMachineList machines;
    TManagerServer server(machines, database);
    if (!server.Open(QString(), NextBenchPort())) {
        Out() << "port: " << server.ErrorText() << Qt::endl;
        return ExitFailure;
    }

    // 1. Memory.
    WaitFor([] { return false; }, 200);
    const double before = StatusMiB("VmRSS");
    QProcess attacker;
    attacker.setProcessChannelMode(QProcess::ForwardedChannels);
    attacker.start(QCoreApplication::applicationFilePath(),
                   {"--attack", QString::number(server.Port()), "--connections", QString::number(connections),
                    "--frame", QString::number(frameBytes)});
    WaitFor([&] { return attacker.state() == QProcess::NotRunning; }, 120000);
    const double peak = StatusMiB("VmHWM");
    WaitFor([] { return false; }, 500);
    Out() << connections << " pre-login connections announcing " << frameBytes << " bytes: server memory " << before
          << " MiB before, peak " << peak << " MiB (+" << (peak - before) << "), " << StatusMiB("VmRSS") << " MiB after"
          << Qt::endl;

    // The scenarios take their time from --guess-seconds: 20 s gives logins 2 s apart in the flood
    // and 10 s of guessing before each of the administrator's logins.
    RunPreLoginFlood(server.Port(), seconds * 100);
    RunAdministratorAmongGuessers(server.Port(), false, seconds * 500);
    RunAdministratorAmongGuessers(server.Port(), true, seconds * 500);
    RunGuessing(server.Port(), seconds, 1, 20);
    RunGuessing(server.Port(), seconds, 2000, 21);
    RunHeldLoginsInACrowd(server.Port(), *logins);
    const quint16 port = server.Port();
    server.Close();
    RunAdministratorAfterARestart(machines, database, port, *logins);
    return 0;
}
