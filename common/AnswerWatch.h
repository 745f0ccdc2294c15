#pragma once
// The database connections whose server must answer within a time. A thread looks at each watched
// socket a few times a second; one in use (a statement waits for its answer) that has sent a request
// and received nothing since for longer than its time is shut down, so that the thread waiting for the answer gets an
// error at once, however the server stalled (stopped, hung, cut off). No time-out of TCP's would fire: the operating
// system of a stopped server still acknowledges every packet.

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

class TAnswerWatch {
    class TWatcher;

public:
    // One watched socket, unwatched when destroyed: before the socket closes.
    class TTicket {
    public:
        ~TTicket();
        TTicket(const TTicket &) = delete;
        TTicket &operator=(const TTicket &) = delete;
        // True once the socket was shut down for an answer that did not come in time.
        bool Expired() const { return Shut; }
        // Watched only while in use (from the start), and counted from the moment it was put in use at
        // the earliest: the kernel stamps a send and a receive in the same few milliseconds alike, so
        // a resting socket cannot be told from one that waits. Its connection says which it is
        // (TRWDatabaseClass, around each statement).
        void SetInUse(bool inUse);
        // No longer watched (the socket was closed by its owner: its number may soon be another's).
        void Unwatch();

    private:
        friend class TAnswerWatch;
        friend class TWatcher;
        TTicket(int socket, int limitMs, const QString &where)
            : Socket(socket), LimitMs(limitMs), Where(where), InUseSince(std::chrono::steady_clock::now())
        {
        }
        const int Socket;
        const int LimitMs;
        const QString Where; // the server, for the log line
        std::atomic<bool> Shut{false};
        bool InUse = true; // under the watcher's lock, as InUseSince
        std::chrono::steady_clock::time_point InUseSince;
    };

    // Watches a connected TCP socket; nothing when it is not one (a local socket has no stalled network
    // in between, and the watch cannot see its traffic).
    static std::unique_ptr<TTicket> Watch(int socket, int limitMs, const QString &where);
};
