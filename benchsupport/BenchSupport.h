#pragma once
// What the benchmark programs share besides their command lines: the output and the waits on the
// event loop.

#include <QString>
#include <QTextStream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The benchmark's report on the standard output.
QTextStream &Out();

// Nanoseconds as seconds with three decimals.
QString Seconds(qint64 ns);

// Runs the event loop until done() holds; false when that takes longer than timeoutMs.
bool WaitFor(const std::function<bool()> &done, int timeoutMs);

// The growth of the process's memory over a stretch of work: the kernel's high-water mark of the
// resident memory is reset when it is made, and GrowthMiB is the mark since then over the resident
// memory at that moment.
class TPeakMemory {
public:
    TPeakMemory();
    double GrowthMiB() const;

private:
    double StartMiB = 0;
};

// The machine's load while a benchmark runs, so that a figure taken on a busy machine can be told
// from a slower program: the 1-minute load average of /proc/loadavg, read at the start and every
// second on a thread of its own. Its end prints "load average: MEAN (max MAX, N processors)" on
// standard error.
class TLoadWatch {
public:
    TLoadWatch();
    ~TLoadWatch();
    TLoadWatch(const TLoadWatch &) = delete;
    TLoadWatch &operator=(const TLoadWatch &) = delete;

private:
    void Sample();

    std::mutex Mutex;
    std::condition_variable Stop;
    bool Stopping = false;
    double Sum = 0;
    double Max = 0;
    int Samples = 0;
    std::thread Sampler;
};
