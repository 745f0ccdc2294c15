#pragma once
// The rules engine alone: every employee's totals over a range of days, read set-wise as the programs
// read them. The benchmarks time the pages against it and check the statement-by-statement reading
// with it.

#include "AttendanceRules.h"
#include "WorkTimeTable.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>

class TRWDatabaseClass;

struct TEngineTotals {
    std::map<int, TAttendanceTotals> Totals; // by the employee's Num
    std::size_t SignIns = 0;                 // the sign-in records read
};

// nullopt with error on a database failure. threads: at most so many threads read and evaluate (0:
// the engine's default).
std::optional<TEngineTotals> ReadEngineTotals(TRWDatabaseClass &database, const QDate &from, const QDate &to,
                                              const TWorkTimeTable &table, QString &error, int threads = 0);
