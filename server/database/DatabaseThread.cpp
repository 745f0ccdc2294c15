#include "DatabaseThread.h"

#include <QPointer>
#include <QTimer>

namespace {

// Why work is given no connection.
QString NotConnectedText(const TRWDatabaseClass &database)
{
    // A thread never started has tried nothing, so its connection has no error to tell.
    return database.LastError().isEmpty() ? QStringLiteral("数据库没有连接") : database.LastError();
}

} // namespace

struct TDatabaseThread::TState {
    int SqliteBusyTimeoutMs = 0;
    int AnswerTimeoutMs = 0;
    TDatabaseSettings Settings;
    bool HasSettings = false;
    QObject *Worker = nullptr;
    std::unique_ptr<TRWDatabaseClass> Database; // made and closed on the thread
    bool ReopenArmed = false;

    // The connection as it is, for one piece of work: work never opens it, so it waits for no server
    // that stops answering beyond its answer bound.
    TConnection BeginWork()
    {
        if (!Database)
            Database = NewConnection();
        if (!Database->Connected())
            return Failure(NotConnectedText(*Database));
        return Database.get();
    }

    // After work: a connection shut because the server did not answer is opened again at once, before
    // the next work, which then meets either an open connection or a closed one that says why.
    void EndWork()
    {
        if (Database && Database->Connected() && Database->AnswerTimedOut())
            Open();
    }

    std::unique_ptr<TRWDatabaseClass> NewConnection() const
    {
        auto database = std::make_unique<TRWDatabaseClass>();
        database->SetSqliteBusyTimeout(SqliteBusyTimeoutMs);
        database->SetAnswerTimeout(AnswerTimeoutMs);
        return database;
    }

    // Opens the connection (within its connect time-out); one that cannot be opened is tried again
    // after ReopenMs, and meanwhile work finds it closed, its LastError saying why.
    void Open()
    {
        if (!HasSettings)
            return;
        Database = NewConnection();
        const bool opened = Database->Connect(Settings);
        if (!opened && !ReopenArmed) {
            ReopenArmed = true;
            // The timer ends with Worker, which goes before this state.
            QTimer::singleShot(ReopenMs, Worker, [this] {
                ReopenArmed = false;
                if (!Database || !Database->Connected())
                    Open();
            });
        }
    }
};

TDatabaseThread::TDatabaseThread(const QString &name, int sqliteBusyTimeoutMs, int answerTimeoutMs)
    : Worker(new QObject), Home(std::make_unique<QObject>()), State(std::make_shared<TState>())
{
    State->SqliteBusyTimeoutMs = sqliteBusyTimeoutMs;
    State->AnswerTimeoutMs = answerTimeoutMs;
    State->Worker = Worker;
    Worker->moveToThread(&Thread);
    QObject::connect(&Thread, &QThread::finished, Worker, &QObject::deleteLater);
    Thread.setObjectName(name);
    Thread.start();
    // The thread's event loop takes its descriptors now, not at some later moment when the process
    // may have none left.
    QMetaObject::invokeMethod(
        Worker, [] {}, Qt::BlockingQueuedConnection);
}

TDatabaseThread::~TDatabaseThread()
{
    // Queued behind the work handed over before, on the thread that opened the connection.
    QMetaObject::invokeMethod(
        Worker,
        [state = State, thread = &Thread] {
            state->HasSettings = false; // nothing more is opened
            state->Database.reset();
            thread->quit();
        },
        Qt::QueuedConnection);
    Thread.wait();
    // Nothing is queued to Home any more; what is drops with it.
    Home.reset();
}

void TDatabaseThread::Start(const TDatabaseSettings &settings)
{
    Started = true;
    // Opened now, while the database answers, so that the first work meets an open connection and
    // waits only for its answer, not for a connection to a server that has stopped answering.
    QMetaObject::invokeMethod(
        Worker,
        [state = State, settings] {
            state->Settings = settings;
            state->HasSettings = true;
            state->Open();
        },
        Qt::QueuedConnection);
}

void TDatabaseThread::RunAsItIs(TWork work, QObject *context)
{
    Q_ASSERT(context && context->thread() == Home->thread());
    // The context is looked at on its own thread only, where it may go: never from this one.
    QMetaObject::invokeMethod(
        Worker,
        [state = State, work = std::move(work), home = Home.get(), context = QPointer<QObject>(context)] {
            std::function<void()> then = work(state->BeginWork());
            if (then)
                QMetaObject::invokeMethod(
                    home,
                    [context, then = std::move(then)] {
                        if (context)
                            then();
                    },
                    Qt::QueuedConnection);
            state->EndWork();
        },
        Qt::QueuedConnection);
}

void TDatabaseThread::Post(std::function<void(const TConnection &connection)> work)
{
    QMetaObject::invokeMethod(
        Worker,
        [state = State, work = std::move(work)] {
            work(state->BeginWork());
            state->EndWork();
        },
        Qt::QueuedConnection);
}

void TDatabaseThread::PostAfter(int delayMs, std::function<void(const TConnection &connection)> work)
{
    QTimer::singleShot(delayMs, Worker, [state = State, work = std::move(work)] {
        work(state->BeginWork());
        state->EndWork();
    });
}
