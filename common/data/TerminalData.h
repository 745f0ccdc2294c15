#pragma once
// Table Machine: the attendance terminals the server runs.

#include "RecordColumns.h"
#include "Result.h"

#include <QList>
#include <QString>

struct TTerminalRow {
    int Num = 0;
    bool Active = true;
    int MachID = 1;
    QString MachName;
    QString Address;
    int Port = 4370;
    int CommPassword = 0; // MachPass, stored as its decimal text
    QString Remark;
};
const TRecordColumns<TTerminalRow> &TerminalColumns();

inline constexpr int TerminalNameBytes = VarcharBytes(Machine::MachName);
inline constexpr int TerminalAddressBytes = VarcharBytes(Machine::Address);
inline constexpr int TerminalRemarkBytes = VarcharBytes(Machine::Remark);

// Every terminal in Num order, or the reason of a database error.
TResult<QList<TTerminalRow>> ReadTerminals(TRWDatabaseClass &database);
// Adds the terminal (its Num ignored): the new Num, or the reason.
TResult<int> InsertTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal);
// Rewrite every column of terminal.Num, delete row num: whether the row was there, or the reason.
TResult<bool> UpdateTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal);
TResult<bool> DeleteTerminal(TRWDatabaseClass &database, int num);
