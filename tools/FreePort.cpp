/*
 * Draws random ports from 20000 to 31999 and keeps the first one that a listening probe can bind
 * on all addresses. The probe closes when it goes out of scope, which frees the port for the test.
 * After 200 failed draws the process aborts.
 */
#include "FreePort.h"

#include <QRandomGenerator>
#include <QTcpServer>

quint16 FreeTcpPort()
{
    constexpr int First = 20000, Last = 32000; // the automatic range starts at 32768
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(First, Last));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    qFatal("no free TCP port between %d and %d", First, Last);
}
