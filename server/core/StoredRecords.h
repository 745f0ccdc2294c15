#pragma once
// Copying the sign-in records a terminal holds in its own log into LogList.

#include <QDateTime>
#include <QString>
#include <vector>

class TRWDatabaseClass;
struct TMachine;

struct TStoredRecord {
    int UserID = 0;
    QDateTime RecordTime;
};

// Reads every stored record of a connected terminal (the terminal disabled meanwhile). Records
// without a valid time are passed over; an enroll number that is not a number reads as user 0.
std::vector<TStoredRecord> ReadStoredRecords(TMachine &machine);

// Stores the records as copied from the terminal with machine number num (LogList.MachineID), in one
// transaction, leaving out every record that LogList already holds for that terminal (same UserID
// and RecordTime) and repeats within the list. Returns the number of rows added, or -1 when nothing
// could be stored.
int StoreCopiedRecords(TRWDatabaseClass &database, int machineNum, const std::vector<TStoredRecord> &records);

// Both together: the copy that every connection of a terminal makes. The terminal's log is left as
// it is.
int CopyStoredRecords(TRWDatabaseClass &database, TMachine &machine);
