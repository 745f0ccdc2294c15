#pragma once
// Commits to an embedded database file made durable in groups. A connection that commits without
// waiting for the disk (write-ahead log, synchronous=NORMAL) holds the file's one write lock only
// while it writes; before its caller hears of the commit it waits here until a sync of the log that
// began after the commit has ended. One of the waiting threads syncs for all who wait then, so that
// many writers share each disk sync instead of queuing behind one sync each.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class TWalGroupSync {
public:
    // The one object of this process for the database file databaseFile.
    static TWalGroupSync &Of(const QString &databaseFile);

    explicit TWalGroupSync(const QString &databaseFile);
    // Returns once what the calling thread committed to the file before the call is on the disk;
    // false with the operating system's reason when the sync that covered it failed.
    bool SyncCommitted(QString &reason);
    // The commits that have asked for a sync so far.
    std::uint64_t SyncRequests();

    // The file's write lock. A connection that found it taken waits until a connection of this
    // process may have let it go, or at most maxMs (another program's writer says nothing), instead
    // of sleeping ever longer between tries; the writers call WriteLockReleased when they let it go.
    void WaitForWriteLock(int maxMs);
    void WriteLockReleased();

private:
    struct TFailedRound {
        std::uint64_t First = 0;
        std::uint64_t Last = 0;
        QString Reason;
    };
    // Syncs the log to the disk: empty when done, else the reason.
    QString SyncLog() const;

    const QString LogFile;
    std::mutex Lock;
    std::condition_variable RoundEnded;
    std::uint64_t Arrived = 0; // commits that asked for a sync, numbered in order
    std::uint64_t Synced = 0;  // commits up to this one are covered by an ended round
    bool Syncing = false;
    std::deque<TFailedRound> Failed; // the latest failed rounds, for the commits they covered

    std::mutex WriterLock;
    std::condition_variable WriterLeft;
    std::uint64_t Releases = 0;
};
