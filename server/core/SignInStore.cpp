#include "SignInStore.h"
#include "CodedValues.h"
#include "DatabaseValues.h"
#include "ProgramLog.h"
#include "SignInLog.h"
#include "Transaction.h"

#include <map>

struct TSignInStore::TState {
    TWorkTimeTable WorkTimes{};
    // A failing store, said once: its line, and whether SysLog took it.
    bool Failing = false;
    QString FailureLine;
    QDateTime FailureTime;
    bool FailureLogged = false;

    // connection: the thread's, or why there is none (it could not be opened).
    TSignInOutcome Store(const TDatabaseThread::TConnection &connection, const TSignInBatch &batch)
    {
        WorkTimes = batch.WorkTimes;
        TRWDatabaseClass *database = connection ? *connection : nullptr;
        QString error = connection.Reason();
        TSignInOutcome outcome;
        // A store that failed may have been committed all the same (its connection shut while the
        // commit was on its way): the retry leaves out what the keys show stored.
        if (database) {
            const TResult<void> written = Write(*database, batch, Failing);
            outcome.Stored = written.Ok();
            error = written.Reason();
        }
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

    // The numbered live records of the batch that their keys show stored, per terminal.
    static TResult<std::map<int, std::set<qint64>>> AlreadyStored(TRWDatabaseClass &database, const TSignInBatch &batch)
    {
        std::map<int, std::pair<qint64, qint64>> ranges;
        for (const TSignInBatch::TLive &record : batch.Live)
            if (record.Number > 0) {
                auto [range, added] = ranges.try_emplace(record.MachineNum, record.Number, record.Number);
                range->second = {std::min(range->second.first, record.Number),
                                 std::max(range->second.second, record.Number)};
            }
        std::map<int, std::map<qint64, TLiveRecordKey>> keys;
        for (const auto &[machineNum, range] : ranges) {
            const TResult<std::vector<TLiveRecordKey>> read =
                ReadLiveRecordKeys(database, machineNum, range.first, range.second);
            if (!read)
                return Failure(read.Reason());
            for (const TLiveRecordKey &key : *read)
                keys[machineNum][key.RecordNo] = key;
        }
        std::map<int, std::set<qint64>> stored;
        for (const TSignInBatch::TLive &record : batch.Live) {
            if (record.Number <= 0)
                continue;
            const auto &ofMachine = keys[record.MachineNum];
            const auto key = ofMachine.find(record.Number);
            if (key != ofMachine.end() && key->second.UserID == record.UserID &&
                ClockMs(key->second.RecordTime) == ClockMs(record.TerminalTime))
                stored[record.MachineNum].insert(record.Number);
        }
        return stored;
    }

    static TResult<void> Write(TRWDatabaseClass &database, const TSignInBatch &batch, bool afterFailure)
    {
        TTransaction transaction(database);
        if (!transaction.IsOpen())
            return Failure(database.LastError());
        TResult<std::map<int, std::set<qint64>>> already =
            afterFailure ? AlreadyStored(database, batch) : std::map<int, std::set<qint64>>();
        if (!already)
            return Failure(already.Reason());
        std::vector<TSignInRow> rows;
        std::vector<TLiveRecordKey> keys;
        rows.reserve(batch.Live.size());
        for (const TSignInBatch::TLive &record : batch.Live) {
            if (record.Number > 0 && (*already)[record.MachineNum].contains(record.Number))
                continue;
            rows.push_back({record.UserID, record.RecordTime, record.MachineNum, record.PassType});
            if (record.Number > 0)
                keys.push_back({record.MachineNum, record.Number, record.UserID, record.TerminalTime});
        }
        // A terminal's forgotten keys go after its copy; one statement forgets them for every terminal.
        std::vector<TLiveRecordRange> forgotten;
        for (const TSignInBatch::TCopy &copy : batch.Copies) {
            if (copy.Copies)
                if (const TResult<void> copied = StoreCopiedRecords(database, copy.MachineNum, copy.Piece, copy.Waiting,
                                                                    copy.NumbersUpTo, copy.LastPiece);
                    !copied)
                    return copied;
            if (copy.Forgets)
                forgotten.push_back({copy.MachineNum, copy.ForgetFrom, copy.ForgetUpTo});
        }
        if (const TResult<void> deleted = DeleteLiveRecordKeys(database, forgotten); !deleted)
            return deleted;
        if (const TResult<void> inserted = InsertLiveSignIns(database, rows, keys); !inserted)
            return inserted;
        if (const TResult<void> committed = transaction.Commit(); !committed)
            return Failure(committed.Reason());
        return {};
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
        if (!FailureLogged)
            if (const TResult<void> added = AddSysLogLine(database, FailureTime, FailureLine); !added)
                LogLine(QStringLiteral("未能写入系统日志：%1").arg(added.Reason()));
        FailureLogged = false;
        WriteSysLog(database, QStringLiteral("签到记录已恢复保存"));
    }
};

TSignInStore::TSignInStore(const TDatabaseSettings &settings, int sqliteBusyTimeoutMs, int answerTimeoutMs)
    : State(std::make_shared<TState>()), Thread(QStringLiteral("SignInStore"), sqliteBusyTimeoutMs, answerTimeoutMs)
{
    Thread.Start(settings);
}

void TSignInStore::Store(TSignInBatch batch, QObject *context, std::function<void(const TSignInOutcome &)> done)
{
    Thread.RunAsItIs(
        [state = State, batch = std::move(batch),
         done = std::move(done)](const TDatabaseThread::TConnection &connection) {
            return [done, outcome = state->Store(connection, batch)] { done(outcome); };
        },
        context);
}
