#pragma once
// Copying the sign-in records a terminal holds in its own log into LogList.

#include "DatabaseValues.h"
#include "LinkProtocol.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QDateTime>
#include <set>
#include <vector>

struct TStoredRecord {
    int UserID = 0;
    QDateTime RecordTime; // the terminal's clock, whole seconds
    qint64 Number = 0;    // the terminal's number of the record
};

// The records of a log read as the server stores them: an enroll number that is not a number reads
// as user 0; a record without a valid time is passed over.
std::vector<TStoredRecord> StoredRecordsOf(const std::vector<Link::TRecord> &records);

// The records less those that are, or are about to be, stored as live sign-ins: the ones whose
// numbers are waiting, and the ones that a key of the terminal names exactly (number, user and time).
std::vector<TStoredRecord> WithoutLiveRecords(const std::vector<TStoredRecord> &records,
                                              const std::vector<TLiveRecordKey> &keys, const std::set<qint64> &waiting);

// Adds the records as copied from the terminal with machine number num (LogList.MachineID), within
// the caller's transaction, leaving out as many records of each UserID and RecordTime as LogList
// already holds for that terminal: the copies of an earlier read of the same log. The look-up reads
// only the terminal's rows within the records' time span. Returns the number of rows added, or -1 on
// a database error.
int AddCopiedRecords(TRWDatabaseClass &database, int machineNum, const std::vector<TStoredRecord> &records);
