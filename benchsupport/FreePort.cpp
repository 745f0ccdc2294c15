/*
 * Picks the ports benchmarks listen on: either random free ones found by a trial bind, or
 * consecutive ones from a --port-base given on the command line. The base is kept in a file-level
 * counter that ReadPortBase sets and NextBenchPort advances, so ReadPortBase must run before the
 * first NextBenchPort.
 */
#include "FreePort.h"

#include <QCommandLineParser>
#include <QRandomGenerator>
#include <QTcpServer>

quint16 FreeTcpPort()
{
    constexpr int First = 20000, Last = 32000; // the automatic range starts at 32768
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(First, Last));
        QTcpServer probe;
        // The probe closes on leaving scope, so the port is free only as of this check.
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    qFatal("no free TCP port between %d and %d", First, Last);
}

namespace {

const QString PortBaseName = QStringLiteral("port-base");
int NextPortFromBase = 0; // 0: no --port-base

} // namespace

void AddPortBaseOption(QCommandLineParser &parser)
{
    parser.addOption({PortBaseName, "The first port the benchmark listens on (default: free ones).", "port"});
}

std::optional<QString> ReadPortBase(const QCommandLineParser &parser)
{
    if (!parser.isSet(PortBaseName))
        return std::nullopt;
    bool ok = false;
    const int base = parser.value(PortBaseName).toInt(&ok);
    if (!ok || base < 1024 || base > 65000)
        return QStringLiteral("--port-base: a port from 1024 to 65000 expected");
    NextPortFromBase = base;
    return std::nullopt;
}

quint16 NextBenchPort() { return NextPortFromBase > 0 ? quint16(NextPortFromBase++) : FreeTcpPort(); }
