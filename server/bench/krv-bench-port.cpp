// krv-bench-port: the management port against hostile peers, on a fresh SQLite database.
//  1. Memory: N connections that never log in, each from its own loopback address, each announcing a message of the
//  largest size and
//     sending it as fast as the server takes it (from a child process, so that only the server's
//     memory is measured). Reports the server's resident memory before, at its peak and after.
//  2. Password guessing: one peer sends wrong logins one after the other, opening a new connection
//     whenever the server closes one, for a given time. Reports the guesses answered per second.
#include "BenchSupport.h"
#include "CommandLine.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "ManagerServer.h"
#include "MessageFraming.h"
#include "ProgramArguments.h"
#include "SeedRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Measures the management port's memory under pre-login connections and the "
                                     "rate of password guesses it answers.");
    parser.addHelpOption();
    const QCommandLineOption connectionsOption("connections", "Pre-login connections (default 100).", "count", "100");
    const QCommandLineOption frameOption("frame", "Bytes each announces (default 16 MiB).", "bytes",
                                         QString::number(MaxMessageBytes));
    const QCommandLineOption guessOption("guess-seconds", "How long guesses are sent (default 20).", "seconds", "20");
    const QCommandLineOption attackOption("attack", "Internal: be the attacking child against this port.", "port");
    parser.addOptions({connectionsOption, frameOption, guessOption, attackOption});
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    const int connections = parser.value(connectionsOption).toInt();
    const qint64 frameBytes = parser.value(frameOption).toLongLong();
    if (parser.isSet(attackOption))
        return Attack(quint16(parser.value(attackOption).toUInt()), connections, frameBytes);

    QTemporaryDir home;
    qputenv("KRV_HOME", home.path().toUtf8());
    TRWDatabaseClass database;
    TDatabaseSettings settings;
    settings.Engine = TDatabaseEngine::Sqlite;
    settings.Name = QStringLiteral("KRVBenchPort");
    if (!database.CreateDatabase(settings) || !database.Connect(settings) || !SeedDatabase(database)) {
        Out() << "database: " << database.LastError() << Qt::endl;
        return ExitFailure;
    }
    TMachineList machines;
    TManagerServer server(machines, database);
    if (!server.Open(QString(), 0)) {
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

    // 2. Guessing.
    const int seconds = parser.value(guessOption).toInt();
    int answered = 0;
    int connectionsUsed = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.Port());
        ++connectionsUsed;
        if (!WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            break;
        TMessageReader reader;
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < seconds * 1000) {
            socket.write(FrameMessage(ServerRequest::Login("admin", QStringLiteral("guess%1").arg(answered))));
            std::optional<QString> reply;
            WaitFor(
                [&] {
                    reader.Append(socket.readAll());
                    reply = reader.Next();
                    return reply || socket.state() != QAbstractSocket::ConnectedState ||
                           clock.elapsed() >= seconds * 1000;
                },
                seconds * 1000);
            if (reply)
                ++answered;
        }
    }
    const double elapsed = clock.elapsed() / 1000.0;
    Out() << "guesses: " << answered << " in " << elapsed << " s on " << connectionsUsed << " connection(s), "
          << answered / elapsed << " per s" << Qt::endl;
    return 0;
}
