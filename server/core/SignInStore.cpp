#include "SignInStore.h"
#include "CodedValues.h"
#include "ProgramLog.h"
#include "SignInLog.h"
#include "Transaction.h"

#include <QPointer>

struct TSignInStore::TState {
    TDatabaseSettings Settings;
    int SqliteBusyTimeoutMs = 0;
    int AnswerTimeoutMs = 0;
    std::unique_ptr<TRWDatabaseClass> Database; // opened on the store's thread
    TWorkTimeTable WorkTimes{};
    // A failing store, said once: its line, and whether SysLog took it.
    bool Failing = false;
    QString FailureLine;
    QDateTime FailureTime;
    bool FailureLogged = false;

    // The connection, opened when there is none; nullptr with the reason when it cannot be.
    TRWDatabaseClass *Open(QString &error)
    {
        if (!Database) {
            auto database = std::make_unique<TRWDatabaseClass>();
            database->SetSqliteBusyTimeout(SqliteBusyTimeoutMs);
            database->SetAnswerTimeout(AnswerTimeoutMs);
            if (!database->Connect(Settings)) {
                error = database->LastError();
                return nullptr;
            }
            Database = std::move(database);
        }
        return Database.get();
    }

    TSignInOutcome Store(const TSignInBatch &batch)
    {
        WorkTimes = batch.WorkTimes;
        QString error;
        TRWDatabaseClass *database = Open(error);
        TSignInOutcome outcome;
        outcome.Stored = database && Write(*database, batch);
        if (database && !outcome.Stored)
            error = database->LastError();
        if (outcome.Stored)
            SayRecovered(*database);
        else
            SayFailure(database, error);
        std::vector<TSignInMoment> moments;
        for (const TSignInBatch::TLive &record : batch.Live)
            if (record.Prompt)
                moments.push_back({record.UserID, record.RecordTime});
        if (moments.empty())
            return outcome;
        // A stored sign-in, or one its terminal keeps, is signed in also when its employee cannot be
        // read now; without a connection nothing can be read.
        if (database)
            outcome.Prompts = TLiveSignInCheck(*database, WorkTimes).VoicePrompts(moments, vpAccepted);
        else
            outcome.Prompts.assign(moments.size(), vpAccepted);
        if (!outcome.Stored) {
            std::size_t i = 0;
            for (const TSignInBatch::TLive &record : batch.Live)
                if (record.Prompt) {
                    if (record.Number == 0)
                        outcome.Prompts[i] = vpNoDuty;
                    ++i;
                }
        }
        return outcome;
    }

    static bool Write(TRWDatabaseClass &database, const TSignInBatch &batch)
    {
        std::vector<TSignInRow> rows;
        std::vector<TLiveRecordKey> keys;
        rows.reserve(batch.Live.size());
        for (const TSignInBatch::TLive &record : batch.Live) {
            rows.push_back({record.UserID, record.RecordTime, record.MachineNum, record.PassType});
            if (record.Number > 0)
                keys.push_back({record.MachineNum, record.Number, record.UserID, record.TerminalTime});
        }
        TTransaction transaction(database);
        bool stored = transaction.IsOpen();
        for (const TSignInBatch::TCopy &copy : batch.Copies) {
            if (stored && copy.Copies)
                stored = StoreCopiedRecords(database, copy.MachineNum, copy.Piece, copy.Waiting, copy.NumbersUpTo,
                                            copy.LastPiece);
            if (stored && copy.Forgets)
                stored = DeleteLiveRecordKeys(database, copy.MachineNum, copy.ForgetFrom, copy.ForgetUpTo);
        }
        stored = stored && InsertSignIns(database, rows) && InsertLiveRecordKeys(database, keys);
        return stored && transaction.Commit();
    }

    void SayFailure(TRWDatabaseClass *database, const QString &reason)
    {
        if (Failing)
            return;
        Failing = true;
        FailureLine = QStringLiteral("保存签到记录失败：") +
                      (reason.trimmed().isEmpty() ? QStringLiteral("数据库没有说明原因") : reason.trimmed());
        FailureTime = QDateTime::currentDateTime();
        // A database that fails may not take the line either: then it goes in once the store works again.
        if (database)
            FailureLogged = WriteSysLog(*database, FailureLine);
        else
            LogLine(FailureLine);
    }

    void SayRecovered(TRWDatabaseClass &database)
    {
        if (!Failing)
            return;
        Failing = false;
        // The line was said on standard error when the failure began; only its row may be missing.
        if (!FailureLogged && !AddSysLogLine(database, FailureTime, FailureLine))
            LogLine(QStringLiteral("未能写入系统日志：%1").arg(database.LastError()));
        FailureLogged = false;
        WriteSysLog(database, QStringLiteral("签到记录已恢复保存"));
    }
};

TSignInStore::TSignInStore(const TDatabaseSettings &settings, int sqliteBusyTimeoutMs, int answerTimeoutMs)
    : Worker(new QObject), State(std::make_shared<TState>())
{
    State->Settings = settings;
    State->SqliteBusyTimeoutMs = sqliteBusyTimeoutMs;
    State->AnswerTimeoutMs = answerTimeoutMs;
    Worker->moveToThread(&Thread);
    QObject::connect(&Thread, &QThread::finished, Worker, &QObject::deleteLater);
    Thread.setObjectName(QStringLiteral("SignInStore"));
    Thread.start();
}

TSignInStore::~TSignInStore()
{
    // The connection closes on the thread that opened it.
    QMetaObject::invokeMethod(
        Worker, [state = State] { state->Database.reset(); }, Qt::QueuedConnection);
    Thread.quit();
    Thread.wait();
}

void TSignInStore::Store(TSignInBatch batch, QObject *context, std::function<void(const TSignInOutcome &)> done)
{
    QMetaObject::invokeMethod(
        Worker,
        [state = State, batch = std::move(batch), context = QPointer<QObject>(context), done = std::move(done)] {
            TSignInOutcome outcome = state->Store(batch);
            if (context)
                QMetaObject::invokeMethod(
                    context, [done, outcome = std::move(outcome)] { done(outcome); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
