#pragma once
// A thread that owns one database connection of its own: work handed to it runs there, one piece at a
// time in the order it came, and what the caller does with the result runs back on the caller's
// thread. The caller never waits for the database; each statement waits within the connection's
// bounds (a locked SQLite file, a PostgreSQL server that stops answering). Work is handed the
// connection only when it is connected, and otherwise the failure that says why, so that no work can
// use a connection that is not there.

#include "Result.h"
#include "RwDatabaseClass.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <type_traits>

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

    // The thread's connection as one piece of work gets it: connected, or the failure that says why
    // it is not (it could not be opened; the thread was never started).
    using TConnection = TResult<TRWDatabaseClass *>;

    // Runs work on the thread with the connection; then gets work's result (a TResult) on the thread
    // that made this object (context lives there), not at all when context or this object is gone by
    // then. Without a connection no work runs: then gets the connection's failure.
    template <typename TWork, typename TThen> void Run(TWork work, TThen then, QObject *context)
    {
        using TOutcome = std::invoke_result_t<const TWork &, TRWDatabaseClass &>;
        static_assert(std::is_constructible_v<TOutcome, TFailure>, "work on the database returns a TResult");
        RunAsItIs(
            [work = std::move(work), then = std::move(then)](const TConnection &connection) {
                auto outcome = std::make_shared<TOutcome>(connection ? work(**connection)
                                                                     : TOutcome(Failure(connection.Reason())));
                return std::function<void()>([then, outcome] { then(std::move(*outcome)); });
            },
            context);
    }
    // A work for Run and what follows it, kept until it runs.
    template <typename TValue> struct TConnectedWork {
        std::function<TResult<TValue>(TRWDatabaseClass &database)> Work;
        std::function<void(TResult<TValue> outcome)> Then;
    };
    // Runs work on the thread with the connection as it is, connected or its failure: for work that
    // does its part also without a database. The function work returns runs as Run's then does.
    using TWork = std::function<std::function<void()>(const TConnection &connection)>;
    void RunAsItIs(TWork work, QObject *context);
    // Runs work on the thread with the connection as it is, with nothing to do afterwards.
    void Post(std::function<void(const TConnection &connection)> work);
    // From work on the thread: runs work there again after delayMs.
    void PostAfter(int delayMs, std::function<void(const TConnection &connection)> work);

private:
    struct TState; // lives on the thread

    QThread Thread;
    QObject *Worker; // the thread's object for queued work
    // On the thread that made this object: what work leaves to do there is queued to it, and ends with it.
    std::unique_ptr<QObject> Home;
    std::shared_ptr<TState> State;
    bool Started = false;
};
