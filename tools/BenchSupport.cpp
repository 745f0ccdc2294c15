/*
 * Gives the benchmarks one shared standard-output stream, a seconds formatter, and a wait that
 * keeps the event loop running until a condition holds or the time is up.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

QTextStream &Out()
{
    static QTextStream out(stdout);
    return out;
}

QString Seconds(qint64 ns) { return QString::number(double(ns) / 1e9, 'f', 3); }

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}
