#pragma once
// The store of sign-ins: a database thread of its own (DatabaseThread.h) with its own connection. The main
// thread hands it a batch (the live sign-ins that waited, pieces of the terminals' log reads, keys of
// erased records) and goes on answering terminals and clients, whatever the database does; the batch
// goes in one transaction, the prompts of its sign-ins are chosen on the same connection, and the
// outcome comes back on the main thread. Batches go one at a time: what arrives meanwhile waits for
// the next one, so the commits, not the hand-overs, set the pace. A failing store is said once, with
// its reason (standard error and SysLog), and once more when it works again.

#include "DatabaseThread.h"
#include "LiveSignInCheck.h"
#include "RwDatabaseClass.h"
#include "StoredRecords.h"
#include "WorkTimeTable.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <set>
#include <vector>

struct TSignInBatch {
    struct TLive {
        int MachineNum = 0;
        int UserID = 0;
        QDateTime RecordTime; // the server's time of its arrival
        int PassType = 0;
        QDateTime TerminalTime; // the time the terminal keeps with the record in its log
        qint64 Number = 0;      // the record's number in the terminal's log; 0: not kept there
        bool Prompt = true;     // its prompt is still to be chosen
    };
    // A piece of one terminal's log read, and keys of its erased records to delete.
    struct TCopy {
        int MachineNum = 0;
        bool Copies = false;
        std::vector<TStoredRecord> Piece;
        bool LastPiece = false;
        qint64 NumbersUpTo = -1;
        std::set<qint64> Waiting; // numbers of the terminal's live sign-ins in the batch
        bool Forgets = false;
        qint64 ForgetFrom = 0;
        qint64 ForgetUpTo = 0;
    };
    std::vector<TLive> Live;
    std::vector<TCopy> Copies;
    TWorkTimeTable WorkTimes{};
};

struct TSignInOutcome {
    bool Stored = false;
    // The prompts of the batch's live sign-ins whose Prompt was set, in their order. When the store
    // failed: the prompt of a stored sign-in for those their terminals keep (an employee who cannot be
    // read counts as signed in), 3 for the others.
    std::vector<TVoicePrompt> Prompts;
};

class TSignInStore {
public:
    // The connection is opened on the store's thread at the first batch, and again after it failed.
    TSignInStore(const TDatabaseSettings &settings, int sqliteBusyTimeoutMs, int answerTimeoutMs);
    // Waits for the batch under way.
    ~TSignInStore() = default;
    TSignInStore(const TSignInStore &) = delete;
    TSignInStore &operator=(const TSignInStore &) = delete;

    // Stores the batch on the store's thread, then runs done with the outcome on context's thread
    // (not at all when context is gone by then).
    void Store(TSignInBatch batch, QObject *context, std::function<void(const TSignInOutcome &)> done);

private:
    struct TState; // used on the store's thread only

    std::shared_ptr<TState> State;
    TDatabaseThread Thread; // ended first: it waits for the batch under way
};
