#include "SteadyClock.h"

#include <QElapsedTimer>

qint64 SteadyMilliseconds()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}
