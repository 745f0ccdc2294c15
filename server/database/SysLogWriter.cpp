/*
 * Takes system-log lines on the caller's thread and has the database thread write them to SysLog
 * in order, one at a time. Add starts that thread with the shared connection's settings on the
 * first line, appends under the queue's lock, and posts WriteWaiting only when no pass has the
 * queue in hand. WriteWaiting writes the front line without holding the lock and removes it only
 * once written, so a failed line stays first and is retried after RetryMs. The destructor queues
 * one last pass that gives up on failure.
 */
#include "SysLogWriter.h"
#include "ProgramLog.h"
#include "SignInLog.h"

TSysLogWriter::TSysLogWriter(TRWDatabaseClass &database, int sqliteBusyTimeoutMs, int answerTimeoutMs)
    : Database(database), Queue(std::make_shared<TQueue>()),
      Thread(QStringLiteral("SysLogWriter"), sqliteBusyTimeoutMs, answerTimeoutMs)
{
}

TSysLogWriter::~TSysLogWriter()
{
    // An unstarted thread was never given a line, so there is nothing to write.
    if (Thread.IsStarted())
        Thread.Post([queue = Queue, thread = &Thread](const TDatabaseThread::TConnection &connection) {
            WriteWaiting(connection, *thread, queue, true);
        });
}

void TSysLogWriter::Write(const QString &text)
{
    LogLine(text);
    Add(text);
}

void TSysLogWriter::Add(const QString &text)
{
    if (!Thread.IsStarted()) {
        if (!Database.Connected()) {
            LogLine(QStringLiteral("未能写入系统日志：数据库没有连接"));
            return;
        }
        Thread.Start(Database.Settings());
    }
    QMutexLocker locked(&Queue->Lock);
    if (Queue->Lines.size() >= MaxWaitingLines) {
        // Each line left out is counted, but only the first since writing last worked is said.
        if (Queue->Dropped++ == 0)
            LogLine(QStringLiteral("等待写入系统日志的行已达%1条，此后的行只显示在这里，直到写入恢复")
                        .arg(MaxWaitingLines));
        return;
    }
    Queue->Lines.push_back({QDateTime::currentDateTime(), text});
    // A pass already posted takes this line before it clears Writing under the same lock.
    if (Queue->Writing)
        return;
    Queue->Writing = true;
    Thread.Post([queue = Queue, thread = &Thread](const TDatabaseThread::TConnection &connection) {
        WriteWaiting(connection, *thread, queue, false);
    });
}

void TSysLogWriter::WriteWaiting(const TDatabaseThread::TConnection &connection, TDatabaseThread &thread,
                                 const std::shared_ptr<TQueue> &shared, bool last)
{
    TQueue &queue = *shared;
    for (;;) {
        QMutexLocker locked(&queue.Lock);
        if (queue.Lines.empty()) {
            queue.Writing = false;
            return;
        }
        // Copied, not popped: a failed write leaves the line first, keeping the order.
        const TLine line = queue.Lines.front();
        locked.unlock();
        // Without a connection the line waits, as after a write that failed.
        const TResult<void> written =
            connection ? AddSysLogLineOnce(**connection, line.Time, line.Text) : Failure(connection.Reason());
        if (!written) {
            locked.relock();
            const QString reason = written.Reason().trimmed();
            if (last) {
                LogLine(QStringLiteral("未能写入系统日志：%1；%2行没有写入").arg(reason).arg(queue.Lines.size()));
                queue.Lines.clear();
                queue.Writing = false;
                return;
            }
            if (!queue.Failing)
                LogLine(QStringLiteral("未能写入系统日志：%1；数据库恢复后写入").arg(reason));
            queue.Failing = true;
            thread.PostAfter(RetryMs, [shared, thread = &thread](const TDatabaseThread::TConnection &again) {
                WriteWaiting(again, *thread, shared, false);
            });
            return;
        }
        locked.relock();
        queue.Lines.pop_front();
        queue.Failing = false;
        const qint64 dropped = std::exchange(queue.Dropped, 0);
        locked.unlock();
        if (dropped == 0)
            continue;
        // Reached only after a write succeeded, so connection holds a database here.
        if (const TResult<void> said = AddSysLogLine(
                **connection, QDateTime::currentDateTime(),
                QStringLiteral("有%1行系统日志没有写入（等待写入的行过多），只显示在程序的日志中").arg(dropped));
            !said)
            LogLine(QStringLiteral("未能写入系统日志：%1").arg(said.Reason()));
    }
}
