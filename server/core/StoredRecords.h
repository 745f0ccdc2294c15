#pragma once
// Copying the sign-in records a terminal holds in its own log into LogList.

#include "DatabaseValues.h"
#include "RwDatabaseClass.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

struct TMachine;

struct TStoredRecord {
    int UserID = 0;
    QDateTime RecordTime; // the terminal's clock, whole seconds
};

// A record of the terminal's log as its UserID and the ClockMs of its time.
using TRecordKey = QPair<int, qint64>;
inline TRecordKey RecordKey(int userId, const QDateTime &time) { return {userId, ClockMs(time)}; }

// Every record in the log of a connected terminal; nullopt when the read failed. Records without a
// valid time are passed over; an enroll number that is not a number reads as user 0. With disable
// the terminal takes no sign-ins during the read.
std::optional<std::vector<TStoredRecord>> ReadStoredRecords(TMachine &machine, bool disable);

// The records less those already stored in another form: each key counted n times takes out n
// records with that key.
std::vector<TStoredRecord> WithoutRecords(const std::vector<TStoredRecord> &records, QHash<TRecordKey, int> keys);

// Adds the records as copied from the terminal with machine number num (LogList.MachineID), within
// the caller's transaction, leaving out every record that LogList already holds for that terminal
// (same UserID and RecordTime) and repeats within the list. The look-up reads only the terminal's
// rows within the records' time span. Returns the number of rows added, or -1 on a database error.
int AddCopiedRecords(TRWDatabaseClass &database, int machineNum, const std::vector<TStoredRecord> &records);
