#pragma once
// Copying the sign-in records a terminal holds in its own log into LogList.

#include "DatabaseValues.h"
#include "LinkProtocol.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QDateTime>
#include <set>
#include <span>
#include <vector>

struct TStoredRecord {
    int UserID = 0;
    QDateTime RecordTime; // the terminal's clock, whole seconds
    qint64 Number = 0;    // the terminal's number of the record
};

// The records of a log read as the server stores them: an enroll number that is not a number reads
// as user 0; a record without a valid time is passed over.
std::vector<TStoredRecord> StoredRecordsOf(const std::vector<Link::TRecord> &records);

// The records less those that are, or are about to be, stored: the ones whose numbers are waiting
// as live sign-ins, and the ones that a key of the terminal names exactly (number, user and time).
std::vector<TStoredRecord> WithoutStoredRecords(std::span<const TStoredRecord> records,
                                                const std::vector<TLiveRecordKey> &keys,
                                                const std::set<qint64> &waiting);

// Stores a read of the log of the terminal with machine number machineNum (LogList.MachineID) as
// copied records, within the caller's transaction, each record once across reads and restarts: a
// numbered record goes in with its key (LiveRecord), and later reads leave out what the keys name.
// Records without numbers (an older terminal), and every record of the terminal's first read (its
// log may hold records that an older server copied without keys), leave out as many records of each UserID and
// RecordTime as LogList already holds for the terminal in the read's time span. Keys numbered above
// numbersUpTo (the highest number the terminal has given since its numbers last started again) name
// records of an earlier numbering, of a terminal replaced or reset: they go. A large read goes in
// pieces, each in a transaction of its own; a first read counts as such until its last piece is in.
// The database's reason when it fails.
TResult<void> StoreCopiedRecords(TRWDatabaseClass &database, int machineNum, std::span<const TStoredRecord> records,
                                 const std::set<qint64> &waiting, qint64 numbersUpTo, bool lastPiece);
