#include "TerminalLog.h"

#include <algorithm>
#include <utility>

quint64 TTerminalLog::Connecting()
{
    // The log of the new connection is known once its read is in: the records of the old one may
    // have changed meanwhile.
    ++Connection;
    ConnectionUpTo = -1;
    // A read of the connection before tells nothing of this one.
    ReadAfterStore.reset();
    ForgetUpTo = std::max(ForgetUpTo, std::exchange(ErasedAfterRead, 0));
    KnownUpTo = -1;
    Gap = false;
    Reading = true;
    ErasedUpTo = 0;
    return Connection;
}

void TTerminalLog::Disconnected()
{
    KnownUpTo = -1;
    Gap = false;
}

void TTerminalLog::SignInsLetGo() { Disconnected(); }

std::optional<quint64> TTerminalLog::ReadStarted()
{
    if (Reading)
        return std::nullopt;
    Reading = true;
    return Connection;
}

bool TTerminalLog::ReadAnswered(quint64 connection)
{
    if (connection != Connection)
        return false;
    Reading = false;
    return true;
}

void TTerminalLog::Read(const TTerminalControl::TLogRead &read)
{
    if (StoreUnderWay) {
        ReadAfterStore = read;
        return;
    }
    if (read.LastRecord < ReadUpTo || read.LastRecord < ForgetUpTo) {
        ForgetUpTo = 0;
        ForgottenUpTo = 0;
        NumbersUpTo = std::max(read.LastRecord, ConnectionUpTo);
        ReadUpTo = read.LastRecord;
    }
    ReadUpTo = std::max(ReadUpTo, read.LastRecord);
    NumbersUpTo = std::max(NumbersUpTo, read.LastRecord);
    // Every record up to the newest number is in the read or gone from the log; the sign-ins announced
    // before the read's answer are handled already, and those after it are newer.
    KnownUpTo = std::max(KnownUpTo, read.LastRecord);
    Gap = false;
    Records = StoredRecordsOf(read.Records);
    CopyStored = 0;
    Copy = TCopy::Waiting;
    // A record below the log's first is gone from it: its key is of no use any more.
    ForgetUpTo = std::max(ForgetUpTo, read.Records.empty() ? read.LastRecord : read.Records.front().Number - 1);
}

bool TTerminalLog::Announced(qint64 number)
{
    NumbersUpTo = std::max(NumbersUpTo, number);
    ConnectionUpTo = std::max(ConnectionUpTo, number);
    if (number > 0 && KnownUpTo >= 0 && !Gap) {
        if (number == KnownUpTo + 1)
            KnownUpTo = number;
        else if (number > KnownUpTo)
            Gap = true;
    }
    return Gap || KnownUpTo < 0;
}

bool TTerminalLog::HasStoreWork() const { return Copy != TCopy::None || ForgetUpTo > ForgottenUpTo; }

TTerminalLog::TStorePlan TTerminalLog::PlanStore(std::size_t room)
{
    TStorePlan plan;
    StoreUnderWay = true;
    const bool pending = Copy != TCopy::None;
    const std::size_t left = pending ? Records.size() - CopyStored : 0;
    plan.Copies = pending && (room > 0 || left == 0);
    CopyPiece = plan.Copies ? std::min(left, room) : 0;
    if (pending)
        Copy = plan.Copies ? TCopy::InStore : TCopy::Waiting;
    plan.LastPiece = plan.Copies && CopyPiece == left;
    if (plan.Copies)
        plan.Piece = std::span<const TStoredRecord>(Records).subspan(CopyStored, CopyPiece);
    plan.NumbersUpTo = NumbersUpTo;
    plan.Forgets = ForgetUpTo > ForgottenUpTo && (!pending || plan.LastPiece);
    ForgetInStoreUpTo = plan.Forgets ? ForgetUpTo : 0;
    plan.ForgetFrom = ForgottenUpTo + 1;
    plan.ForgetUpTo = ForgetUpTo;
    return plan;
}

bool TTerminalLog::Stored()
{
    if (Copy == TCopy::InStore) {
        CopyStored += CopyPiece;
        Copy = TCopy::Waiting;
        if (CopyStored == Records.size()) {
            Copy = TCopy::None;
            Records.clear();
            CopyStored = 0;
        }
    }
    ForgottenUpTo = std::max(ForgottenUpTo, std::exchange(ForgetInStoreUpTo, 0));
    StoreEnded();
    return Copy != TCopy::None;
}

void TTerminalLog::StoreFailed()
{
    if (Copy == TCopy::InStore)
        Copy = TCopy::Waiting;
    ForgetInStoreUpTo = 0;
    StoreEnded();
}

void TTerminalLog::StoreEnded()
{
    StoreUnderWay = false;
    if (ReadAfterStore) {
        Read(*std::exchange(ReadAfterStore, std::nullopt));
        EraseAnswered(std::exchange(ErasedAfterRead, 0));
    }
}

void TTerminalLog::LiveStored() { EraseOwed = true; }

qint64 TTerminalLog::TakeErase(bool connected, qint64 unstoredFrom)
{
    // All of the log up to the last record known is stored now, but for live sign-ins announced after
    // the store was planned; one with a gap, or a read still to be stored, erases once those records
    // are stored too.
    const qint64 storedUpTo = std::min(KnownUpTo, unstoredFrom - 1);
    const qint64 eraseUpTo = EraseOwed && connected && Copy == TCopy::None && storedUpTo > ErasedUpTo ? storedUpTo : 0;
    if (eraseUpTo > 0 && eraseUpTo == KnownUpTo && !Gap && !Reading)
        EraseOwed = false;
    return eraseUpTo;
}

void TTerminalLog::EraseSent(qint64 upTo) { ErasedUpTo = upTo; }

void TTerminalLog::EraseAnswered(qint64 upTo)
{
    // After a read that waits for the store's end: the link answered that read first.
    if (ReadAfterStore)
        ErasedAfterRead = std::max(ErasedAfterRead, upTo);
    else
        ForgetUpTo = std::max(ForgetUpTo, upTo);
}

bool TTerminalLog::FailureChanged(TTerminalControl::TConnectFailure failure)
{
    if (failure == SaidFailure)
        return false;
    SaidFailure = failure;
    return true;
}
