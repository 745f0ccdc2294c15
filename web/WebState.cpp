#include "WebState.h"
#include "AppPaths.h"
#include "ProgramLog.h"
#include "SchemaUpgrade.h"
#include "WebControl.h"

#include <QSqlDriver>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <vector>

// The PostgreSQL connections of all threads: at most MaxOpen at a time, kept between requests. A
// connection belongs to no thread while it waits in the pool and to its borrower while lent.
class TConnectionPool {
public:
    // checkNew: the check of every connection the pool opens, and of each one opened again after a break.
    using TNewCheck = TRWDatabaseClass::TConnectionCheck;
    TConnectionPool(int maxOpen, int answerTimeoutMs, TNewCheck checkNew)
        : MaxOpen(maxOpen), AnswerTimeoutMs(answerTimeoutMs), CheckNew(std::move(checkNew))
    {
    }
    ~TConnectionPool() { CloseIdle(); }

    // A checked connection to the database of settings; nullptr when none could be opened, none came
    // free within the wait, the server did not answer the check in time, or a new connection failed
    // checkNew (its reason in refusal).
    TRWDatabaseClass *Take(const TDatabaseSettings &settings, QString &refusal)
    {
        const auto started = std::chrono::steady_clock::now();
        TRWDatabaseClass *database = TakeChecked(settings, refusal);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        qint64 longest = LongestWaitMs;
        while (waited.count() > longest && !LongestWaitMs.compare_exchange_weak(longest, waited.count())) {
        }
        return database;
    }

    void Give(TRWDatabaseClass *returned)
    {
        std::unique_ptr<TRWDatabaseClass> database(returned);
        std::unique_lock guard(Lock);
        const auto lent = LentGeneration.find(returned);
        if (lent == LentGeneration.end())
            return;
        const bool current = lent->second == Generation;
        LentGeneration.erase(lent);
        if (!current)
            return; // made for earlier settings: closed, no longer counted
        if (database->LastError().isEmpty()) {
            // Its connection is found by name only from the thread of its driver.
            QSqlDriver *driver = database->Connection().driver();
            driver->moveToThread(nullptr);
            Idle.push_back({std::move(database), driver});
        } else {
            --Open;
        }
        guard.unlock();
        Changed.notify_one();
    }

    // The longest that a Take has waited since the last call; 0 then.
    qint64 TakeLongestWaitMs() { return LongestWaitMs.exchange(0); }

private:
    TRWDatabaseClass *TakeChecked(const TDatabaseSettings &settings, QString &refusal)
    {
        std::unique_lock guard(Lock);
        if (settings != Settings) {
            Settings = settings;
            CloseIdle();
            ++Generation;
            Open = 0; // those still lent are closed when given back
        }
        for (;;) {
            if (!Changed.wait_for(guard, MaxWait, [this] { return !Idle.empty() || Open < MaxOpen; }))
                return nullptr;
            if (Idle.empty())
                break;
            TIdle idle = std::move(Idle.back());
            Idle.pop_back();
            const int generation = Generation;
            guard.unlock();
            idle.Driver->moveToThread(QThread::currentThread());
            std::unique_ptr<TRWDatabaseClass> database = std::move(idle.Database);
            if (database->CheckConnection())
                return Lent(std::move(database));
            // Broken (ended by the server, or the network): replaced by a new one. A server that did
            // not answer is not asked for another one now.
            const bool unanswered = database->AnswerTimedOut();
            database.reset();
            guard.lock();
            if (generation == Generation)
                --Open;
            if (unanswered) {
                guard.unlock();
                Changed.notify_one();
                return nullptr;
            }
        }
        ++Open;
        const int generation = Generation;
        guard.unlock();
        auto database = std::make_unique<TRWDatabaseClass>(CheckNew);
        database->SetAnswerTimeout(AnswerTimeoutMs);
        if (database->Connect(settings))
            return Lent(std::move(database));
        if (database->RefusedByCheck())
            refusal = database->LastError();
        database.reset();
        guard.lock();
        if (generation == Generation)
            --Open;
        guard.unlock();
        Changed.notify_one();
        return nullptr;
    }

    void CloseIdle()
    {
        for (TIdle &idle : Idle)
            idle.Driver->moveToThread(QThread::currentThread());
        Idle.clear();
    }

    TRWDatabaseClass *Lent(std::unique_ptr<TRWDatabaseClass> database)
    {
        std::lock_guard guard(Lock);
        LentGeneration[database.get()] = Generation;
        return database.release();
    }

    static constexpr std::chrono::seconds MaxWait{10};
    const int MaxOpen;
    const int AnswerTimeoutMs;
    const TNewCheck CheckNew;
    std::mutex Lock;
    std::condition_variable Changed;
    TDatabaseSettings Settings;
    int Generation = 0; // counts the changes of the settings
    int Open = 0;       // of the current generation: idle and lent
    struct TIdle {
        std::unique_ptr<TRWDatabaseClass> Database;
        QSqlDriver *Driver;
    };
    std::vector<TIdle> Idle;
    std::map<const TRWDatabaseClass *, int> LentGeneration;
    std::atomic<qint64> LongestWaitMs{0};
};

TWebState::TWebState(int maxBackends, int answerTimeoutMs)
    : Pool(std::make_unique<TConnectionPool>(
          maxBackends, answerTimeoutMs, [this](TRWDatabaseClass &database) { return CheckNewConnection(database); }))
{
    FindWwwFolder();
}

TResult<void> TWebState::CheckNewConnection(TRWDatabaseClass &database) const
{
    TResult<void> version = CheckSchemaVersion(database);
    const QString refusal = version ? QString() : version.Reason();
    bool newReason = false;
    {
        std::lock_guard guard(Lock);
        newReason = !refusal.isEmpty() && refusal != LoggedRefusal;
        LoggedRefusal = refusal;
    }
    if (newReason)
        LogLine(refusal);
    return version;
}

qint64 TWebState::TakeLongestConnectionWaitMs() { return Pool->TakeLongestWaitMs(); }

TWebState::~TWebState() = default;

void TWebState::SetStartSettings(const TWebStartSettings &settings)
{
    std::lock_guard guard(Lock);
    Database = settings.Database;
}

TDatabaseSettings TWebState::DatabaseSettings() const
{
    std::lock_guard guard(Lock);
    return Database;
}

TWorkTimeTable TWebState::WorkTimeTable() const
{
    std::lock_guard guard(Lock);
    return Table;
}

void TWebState::SetWorkTimeTable(const TWorkTimeTable &table)
{
    std::lock_guard guard(Lock);
    Table = table;
}

QString TWebState::WwwFolder() const
{
    std::lock_guard guard(Lock);
    return Www;
}

void TWebState::FindWwwFolder()
{
    const QString folder = ResourcePath(QStringLiteral("WWW"));
    std::lock_guard guard(Lock);
    Www = folder;
}

namespace {

struct TThreadDatabase {
    std::unique_ptr<TRWDatabaseClass> Database;
    TDatabaseSettings Settings;
    bool Lent = false;
};
thread_local TThreadDatabase ThreadDatabase;

} // namespace

std::unique_ptr<TRWDatabaseClass> TDatabaseLoan::Connected(const TWebState &state, const TDatabaseSettings &settings)
{
    auto database = std::make_unique<TRWDatabaseClass>(
        [state = &state](TRWDatabaseClass &connection) { return state->CheckNewConnection(connection); });
    // Many workers write at once: they share the disk syncs of their commits.
    database->SetSqliteGroupSync(true);
    if (database->Connect(settings))
        return database;
    if (database->RefusedByCheck())
        RefusalText = database->LastError();
    return nullptr;
}

TDatabaseLoan::TDatabaseLoan(const TWebState &state, TSyncTicket *heldSyncs)
{
    const TDatabaseSettings settings = state.DatabaseSettings();
    if (!settings.IsComplete())
        return;
    if (settings.Engine != TDatabaseEngine::Sqlite) {
        Pool = state.Pool.get();
        Database = Pool->Take(settings, RefusalText);
        return;
    }
    TThreadDatabase &kept = ThreadDatabase;
    if (kept.Lent) {
        Own = Connected(state, settings);
        Database = Own.get();
        if (Database)
            Database->HoldSqliteSyncsIn(heldSyncs);
        return;
    }
    if (kept.Database && kept.Settings != settings)
        kept.Database.reset();
    if (!kept.Database) {
        kept.Database = Connected(state, settings);
        if (!kept.Database)
            return;
        kept.Settings = settings;
    }
    kept.Lent = true;
    Database = kept.Database.get();
    Database->HoldSqliteSyncsIn(heldSyncs);
}

TDatabaseLoan::~TDatabaseLoan()
{
    if (!Database || Own)
        return;
    if (Pool) {
        Pool->Give(Database);
        return;
    }
    TThreadDatabase &kept = ThreadDatabase;
    kept.Lent = false;
    Database->HoldSqliteSyncsIn(nullptr);
    if (!Database->LastError().isEmpty())
        kept.Database.reset();
}
