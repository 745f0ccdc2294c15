#pragma once
// A thread that owns one database connection of its own: work handed to it runs there, one piece at a
// time in the order it came, and what the caller does with the result runs back on the caller's
// thread. The caller never waits for the database; each statement waits within the connection's
// bounds (a locked SQLite file, a PostgreSQL server that stops answering).

#include "RwDatabaseClass.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

class TDatabaseThread {
public:
    TDatabaseThread(const QString &name, int sqliteBusyTimeoutMs, int answerTimeoutMs);
    // Runs the work handed over before, then closes the connection; what that work left to do on the
    // caller's thread is dropped, not run, before the destructor returns: it never meets an owner whose
    // members are going.
    ~TDatabaseThread();
    TDatabaseThread(const TDatabaseThread &) = delete;
    TDatabaseThread &operator=(const TDatabaseThread &) = delete;

    // The connection's settings: the thread opens it now and keeps it. Work is given it as it is: one
    // shut because the server did not answer is opened again right after that work, and one that could
    // not be opened is tried again every ReopenMs meanwhile, so that no work waits for an opening it
    // did not cause. Work handed over before a start finds none.
    void Start(const TDatabaseSettings &settings);
    static constexpr int ReopenMs = 1000;
    bool IsStarted() const { return Started; }

    // Runs work on the thread with the connection (not connected, its LastError saying why, when it
    // could not be opened); the function work returns then runs on the thread that made this object
    // (context lives there), not at all when context or this object is gone by then.
    using TWork = std::function<std::function<void()>(TRWDatabaseClass &database)>;
    void Run(TWork work, QObject *context);
    // Runs work on the thread, with nothing to do afterwards.
    void Post(std::function<void(TRWDatabaseClass &database)> work);
    // From work on the thread: runs work there again after delayMs.
    void PostAfter(int delayMs, std::function<void(TRWDatabaseClass &database)> work);
    // Why work was given a connection that is not connected, for its failure.
    static QString NotConnectedText(const TRWDatabaseClass &database);

private:
    struct TState; // lives on the thread

    QThread Thread;
    QObject *Worker; // the thread's object for queued work
    // On the thread that made this object: what work leaves to do there is queued to it, and ends with it.
    std::unique_ptr<QObject> Home;
    std::shared_ptr<TState> State;
    bool Started = false;
};
