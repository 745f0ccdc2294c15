#pragma once
// Commits to an embedded database file made durable in groups. A connection that commits without
// waiting for the disk (write-ahead log, synchronous=NORMAL) holds the file's one write lock only
// while it writes; before its caller hears of the commit it waits here until a sync of the log that
// began after the commit has ended. One of the waiting threads syncs for all who wait then, so that
// many writers share each disk sync instead of queuing behind one sync each. A caller that need not
// wait on its thread (the portal, whose answer can wait instead of its worker) takes a ticket for its
// commits and asks the ticket later.

#include "Result.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class TWalGroupSync;

// Commits of one file that were made without waiting for the disk: nothing may report them done
// until Wait() or Outcome() says that every round of syncs covering them ended well. An empty ticket
// (the default) holds no commit and is done at once.
class TSyncTicket {
public:
    bool Pending() const { return File != nullptr; }
    // Adds the commits of another ticket of the same file.
    void Add(const TSyncTicket &other);
    // Waits until the rounds covering the commits have ended, syncing for every waiter meanwhile; the
    // reason when one of them failed.
    TResult<void> Wait() const;
    // The same without waiting: nullopt while a round covering the commits has not ended.
    std::optional<TResult<void>> Outcome() const;

private:
    friend class TWalGroupSync;
    TWalGroupSync *File = nullptr;
    std::uint64_t First = 0; // the commits' numbers in the file's order
    std::uint64_t Last = 0;
};

class TWalGroupSync {
public:
    // The one object of this process for the database file databaseFile.
    static TWalGroupSync &Of(const QString &databaseFile);

    explicit TWalGroupSync(const QString &databaseFile);
    // Returns once what the calling thread committed to the file before the call is on the disk; a
    // failure, with the operating system's reason, when the sync that covered it failed.
    TResult<void> SyncCommitted() { return Enlist().Wait(); }
    // What the calling thread committed to the file before the call, as a ticket; nothing waits.
    TSyncTicket Enlist();
    // The commits that have asked for a sync so far.
    std::uint64_t SyncRequests();
    // Tests: each round runs sync instead of syncing the log (empty text: done; else the reason it
    // failed), so that a test decides when a round ends and how; an empty function restores the sync.
    void SetSyncForTests(std::function<QString()> sync);

    // The file's write lock. A connection that found it taken waits until a connection of this
    // process may have let it go, or at most maxMs (another program's writer says nothing), instead
    // of sleeping ever longer between tries; the writers call WriteLockReleased when they let it go.
    void WaitForWriteLock(int maxMs);
    void WriteLockReleased();

private:
    friend class TSyncTicket;
    struct TFailedRound {
        std::uint64_t First = 0;
        std::uint64_t Last = 0;
        QString Reason;
    };
    // Syncs the log to the disk: empty when done, else the reason.
    QString SyncLog() const;
    TResult<void> WaitFor(std::uint64_t first, std::uint64_t last);
    std::optional<TResult<void>> OutcomeOf(std::uint64_t first, std::uint64_t last);
    // Of commits first to last, all covered by ended rounds.
    TResult<void> EndedOutcome(std::uint64_t first, std::uint64_t last) const;

    const QString LogFile;
    std::mutex Lock;
    std::condition_variable RoundEnded;
    std::uint64_t Arrived = 0; // commits that asked for a sync, numbered in order
    std::uint64_t Synced = 0;  // commits up to this one are covered by an ended round
    bool Syncing = false;
    std::deque<TFailedRound> Failed; // the latest failed rounds, for the commits they covered
    std::uint64_t Forgotten = 0;     // commits up to this one may lie in a failed round no longer kept
    std::function<QString()> SyncForTests;

    std::mutex WriterLock;
    std::condition_variable WriterLeft;
    std::uint64_t Releases = 0;
};
