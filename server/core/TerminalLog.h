#pragma once
// What the service knows of one terminal's log, kept on the main thread: which numbers are known
// (read or announced), whether a read is out, the read waiting to be stored and the piece of it in the
// store under way, how far the erases reach, and which live-record keys are of no use any more.
// Each method is one event as the main thread learns of it; the object itself never calls anything,
// so the orders in which link answers and stores can meet are tested on it alone.
//
// The rules it keeps:
// - an erase goes only up to a number whose record is stored: never past a gap in the announced
//   numbers, nor while a read of the log is out or waits to be stored;
// - a read of an earlier connection tells nothing of now;
// - the keys of erased records go only with a store that leaves no read of the log pending (a read
//   taken before an erase still holds the erased records, known as stored only by their keys);
// - a terminal whose newest number falls below an earlier read's, or below a record erased, has
//   started its numbers again; numbers announced on the current connection are not of that kind, as
//   a sign-in kept just after a read may be announced before the read is taken in;
// - a store runs on the store's thread while events go on: a read taken in meanwhile waits until that
//   store has ended (its piece was planned from the read before), and an erase stops below the first
//   live sign-in that was not in it.

#include "StoredRecords.h"
#include "TerminalControl.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

class TTerminalLog {
public:
    // What goes with the store under way: a piece of the read, and keys to delete.
    struct TStorePlan {
        bool Copies = false; // a piece of the read goes (possibly empty: a read without records)
        std::span<const TStoredRecord> Piece;
        bool LastPiece = false;
        qint64 NumbersUpTo = -1; // keys above it are of an earlier numbering
        bool Forgets = false;    // keys from ForgetFrom to ForgetUpTo go
        qint64 ForgetFrom = 0;
        qint64 ForgetUpTo = 0;
    };

    // A connection begun (or begun again) with its read of the log out: its number.
    quint64 Connecting();
    // The link is gone (lost or let go by a stop): its numbers are not known any more.
    void Disconnected();
    // Live sign-ins of the terminal were let go from memory (they stay in its log): its numbers are not
    // known any more, so the log is read before an erase goes past them.
    void SignInsLetGo();
    // A read of the log is sent on the current connection; none when one is out already.
    std::optional<quint64> ReadStarted();
    // The answer of a read sent on connection, or of a connection's own read: false when the
    // connection has been replaced meanwhile (the answer is then of no use).
    bool ReadAnswered(quint64 connection);
    // The records of a read taken in: they wait for the next stores.
    void Read(const TTerminalControl::TLogRead &read);
    // A live sign-in announced with its number (0: the terminal could not keep it); true when the log
    // is to be read before an erase may go past it.
    bool Announced(qint64 number);

    // Something waits to be stored: a read, or keys of records gone from the log.
    bool HasStoreWork() const;
    // Plans what goes with the next store, with room for so many copied records (a read without
    // records, or the end of one, goes in any case).
    TStorePlan PlanStore(std::size_t room);
    // The store planned last was committed; true when a read still waits for more pieces.
    bool Stored();
    // The store planned last failed: its piece waits again.
    void StoreFailed();
    // A live sign-in of this terminal was stored: the log is to be erased up to it.
    void LiveStored();
    // The number to erase the log up to now, with its answers (0: none); connected tells whether
    // the terminal's record is connected, unstoredFrom the number of its first live sign-in that is
    // not stored yet.
    qint64 TakeErase(bool connected, qint64 unstoredFrom = std::numeric_limits<qint64>::max());
    // An erase up to upTo sent, and its answer that it was done.
    void EraseSent(qint64 upTo);
    void EraseAnswered(qint64 upTo);

    // Why the last connection failed: true when that is to be said (the reason changed).
    bool FailureChanged(TTerminalControl::TConnectFailure failure);

private:
    // A read taken in while the store was under way is taken now.
    void StoreEnded();

    enum class TCopy {
        None,    // no read waits
        Waiting, // a read waits, wholly or in part
        InStore, // a piece of it goes with the store under way
    };

    quint64 Connection = 0; // counts the connections begun: a read of an earlier one tells nothing of now
    qint64 KnownUpTo = -1;  // every record up to this number was read or announced; -1: none known
    bool Gap = false;       // a record after KnownUpTo was not announced: the log is to be read
    bool Reading = false;   // a read is out on the link
    qint64 ErasedUpTo = 0;  // the erases sent reach this number
    bool EraseOwed = false; // a live sign-in stored whose erase has not reached it yet
    TCopy Copy = TCopy::None;
    bool StoreUnderWay = false; // planned, not ended yet
    std::optional<TTerminalControl::TLogRead> ReadAfterStore;
    qint64 ErasedAfterRead = 0;         // an erase answered after that read
    std::vector<TStoredRecord> Records; // the read waiting
    std::size_t CopyStored = 0;         // its records stored by earlier pieces
    std::size_t CopyPiece = 0;          // its records in the store under way
    // Keys up to this number go with the next store that leaves no read of the log pending.
    qint64 ForgetUpTo = 0;
    qint64 ForgottenUpTo = 0;
    // The keys up to this number go with the store under way (0: none); an erase answered meanwhile
    // leaves its keys to the next store.
    qint64 ForgetInStoreUpTo = 0;
    // The highest number the terminal has given since its numbers last started again.
    qint64 NumbersUpTo = -1;
    // The newest number of the reads since then, and the highest number announced on the current
    // connection.
    qint64 ReadUpTo = -1;
    qint64 ConnectionUpTo = -1;
    TTerminalControl::TConnectFailure SaidFailure = TTerminalControl::TConnectFailure::None;
};
