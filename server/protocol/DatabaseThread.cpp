#include "DatabaseThread.h"

#include <QPointer>
#include <QTimer>

struct TDatabaseThread::TState {
    int SqliteBusyTimeoutMs = 0;
    int AnswerTimeoutMs = 0;
    TDatabaseSettings Settings;
    bool HasSettings = false;
    std::unique_ptr<TRWDatabaseClass> Database; // made and closed on the thread

    TRWDatabaseClass &Connection()
    {
        if (!Database) {
            Database = std::make_unique<TRWDatabaseClass>();
            Database->SetSqliteBusyTimeout(SqliteBusyTimeoutMs);
            Database->SetAnswerTimeout(AnswerTimeoutMs);
        }
        if (HasSettings && !Database->Connected())
            static_cast<void>(Database->Connect(Settings)); // a failure is in its LastError
        return *Database;
    }
};

TDatabaseThread::TDatabaseThread(const QString &name, int sqliteBusyTimeoutMs, int answerTimeoutMs)
    : Worker(new QObject), State(std::make_shared<TState>())
{
    State->SqliteBusyTimeoutMs = sqliteBusyTimeoutMs;
    State->AnswerTimeoutMs = answerTimeoutMs;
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
            state->Database.reset();
            thread->quit();
        },
        Qt::QueuedConnection);
    Thread.wait();
}

void TDatabaseThread::Start(const TDatabaseSettings &settings)
{
    Started = true;
    QMetaObject::invokeMethod(
        Worker,
        [state = State, settings] {
            state->Settings = settings;
            state->HasSettings = true;
            state->Database.reset();
        },
        Qt::QueuedConnection);
}

void TDatabaseThread::Run(TWork work, QObject *context)
{
    QMetaObject::invokeMethod(
        Worker,
        [state = State, work = std::move(work), context = QPointer<QObject>(context)] {
            std::function<void()> then = work(state->Connection());
            if (context && then)
                QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TDatabaseThread::Post(std::function<void(TRWDatabaseClass &database)> work)
{
    QMetaObject::invokeMethod(
        Worker, [state = State, work = std::move(work)] { work(state->Connection()); }, Qt::QueuedConnection);
}

void TDatabaseThread::PostAfter(int delayMs, std::function<void(TRWDatabaseClass &database)> work)
{
    QTimer::singleShot(delayMs, Worker, [state = State, work = std::move(work)] { work(state->Connection()); });
}

QString TDatabaseThread::NotConnectedText(const TRWDatabaseClass &database)
{
    // A thread never started has tried nothing, so its connection has no error to tell.
    return database.LastError().isEmpty() ? QStringLiteral("数据库没有连接") : database.LastError();
}
