#pragma once
// Table LogList: the sign-ins the terminals report or hand over from their stored log.

#include <QDateTime>

#include <vector>

class TRWDatabaseClass;

struct TSignInRow {
    int UserID = 0;
    QDateTime RecordTime;
    int MachineID = 0; // Machine.Num of the terminal
    int PassType = 0;
};

bool InsertSignIn(TRWDatabaseClass &database, const TSignInRow &row);
// Adds rows many to a statement, so that one round trip to a database server carries a whole
// batch. False at the first failing statement; the caller's transaction decides what stays.
bool InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows);
