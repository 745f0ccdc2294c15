/*
 * Logs at most one warning per kind every IntervalMs, and the logged line reports how many were
 * held back since the last one.
 */
#include "ConnectionWarnings.h"
#include "ManagerClient.h"

void TConnectionWarnings::Warn(const QString &peer, const QString &what)
{
    TPace &pace = Paces[what];
    // A clock that was never started marks the kind's first warning, which is logged at once.
    if (pace.Clock.isValid() && !pace.Clock.hasExpired(IntervalMs)) {
        ++pace.Held;
        return;
    }
    const QString held = pace.Held > 0 ? QStringLiteral("（上次报告以来另有%1次）").arg(pace.Held) : QString();
    qCWarning(lcManagerProtocol).noquote() << QStringLiteral("来自[%1]的连接%2%3").arg(peer, what, held);
    pace.Held = 0;
    pace.Clock.start();
}
