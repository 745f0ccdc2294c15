/*
 * Helpers shared by the benchmark programs: one standard-output stream, seconds formatting, a wait
 * that keeps the event loop turning, a peak-memory probe and a load-average watcher, the last two
 * read from Linux's /proc files. TLoadWatch samples on a thread of its own, so its sum, maximum
 * and count are guarded by one mutex shared by the sampler and the destructor.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <chrono>

QTextStream &Out()
{
    static QTextStream out(stdout);
    return out;
}

// For example 1234567890 ns gives "1.235".
QString Seconds(qint64 ns) { return QString::number(double(ns) / 1e9, 'f', 3); }

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Pending events get at most 50 ms per pass, after which done() and the timeout are
        // checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

namespace {
// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
double StatusMiB(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
} // namespace

TPeakMemory::TPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the high-water mark starts again from the memory in use
    StartMiB = StatusMiB("VmRSS");
}

double TPeakMemory::GrowthMiB() const { return StatusMiB("VmHWM") - StartMiB; }

TLoadWatch::TLoadWatch()
{
    Sample();
    Sampler = std::thread([this] {
        std::unique_lock lock(Mutex);
        // The predicate form returns true only once Stopping is set, so the loop samples about
        // every second until the destructor wakes it; the lock is released around Sample, which
        // takes the mutex itself.
        while (!Stop.wait_for(lock, std::chrono::seconds(1), [this] { return Stopping; })) {
            lock.unlock();
            Sample();
            lock.lock();
        }
    });
}

TLoadWatch::~TLoadWatch()
{
    {
        const std::lock_guard lock(Mutex);
        Stopping = true;
    }
    Stop.notify_one();
    Sampler.join();
    // On standard error, so that the figures keep their last line on standard output.
    QTextStream err(stderr);
    err << "load average: ";
    if (Samples == 0)
        err << "unknown (/proc/loadavg not read)";
    else
        err << QString::number(Sum / Samples, 'f', 2) << " (max " << QString::number(Max, 'f', 2) << ", "
            << QThread::idealThreadCount() << " processors)";
    err << Qt::endl;
}

void TLoadWatch::Sample()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    bool ok = false;
    const double load = file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble(&ok) : 0;
    if (!ok)
        return;
    const std::lock_guard lock(Mutex);
    Sum += load;
    Max = std::max(Max, load);
    ++Samples;
}
