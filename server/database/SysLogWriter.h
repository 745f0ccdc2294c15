#pragma once
// The system log's lines from the server's main thread. A line is said on standard error at once and
// written to SysLog by a thread that owns a connection of its own, so the caller never waits for the
// database. While the database fails, the lines wait in memory, up to MaxWaitingLines, and go in once
// it works again; a line beyond that bound stays on standard error only, and how many did is written
// once when writing works again.

#include "DatabaseThread.h"

#include <QDateTime>
#include <QMutex>
#include <deque>
#include <memory>

class TSysLogWriter {
public:
    // The connection takes database's settings when the first line comes.
    TSysLogWriter(TRWDatabaseClass &database, int sqliteBusyTimeoutMs, int answerTimeoutMs);
    // Writes what waits, once more; what still cannot be written was said on standard error.
    ~TSysLogWriter();
    TSysLogWriter(const TSysLogWriter &) = delete;
    TSysLogWriter &operator=(const TSysLogWriter &) = delete;

    void Write(const QString &text);
    // A line already said on standard error (with more detail there).
    void Add(const QString &text);

    static constexpr std::size_t MaxWaitingLines = 1000;
    // How long a failed write waits before it is tried again.
    static constexpr int RetryMs = 1000;

private:
    struct TLine {
        QDateTime Time;
        QString Text;
    };
    // Shared by the caller and the writing thread.
    struct TQueue {
        QMutex Lock;
        std::deque<TLine> Lines;
        qint64 Dropped = 0;   // lines left out since writing last worked
        bool Writing = false; // the thread has the queue in hand
        bool Failing = false; // said once per failure
    };
    // On the thread: writes the waiting lines in order; a failure tries again after RetryMs, or, at
    // the end, leaves the rest on standard error.
    static void WriteWaiting(const TDatabaseThread::TConnection &connection, TDatabaseThread &thread,
                             const std::shared_ptr<TQueue> &shared, bool last);

    TRWDatabaseClass &Database;
    std::shared_ptr<TQueue> Queue;
    TDatabaseThread Thread;
};
