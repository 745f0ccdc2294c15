#pragma once
// A database of realistic shape for measuring and checking the attendance rules: employees in nested
// groups with mixed weekly codes, sign-in records of every working day, leave and replacement rows
// (some pending) in every month, holidays, work-date swaps and special periods of all three kinds.
// The same sizes and seed always give the same rows.

#include <QDate>
#include <QString>

class TRWDatabaseClass;

struct TBenchSizes {
    int Employees = 2000;
    int Days = 365; // records and exceptions of the days up to and including LastDay()
    // Exceptions grow with the staff: each month every employee has this many leave or trip rows, and
    // every five employees this many replacements.
    int LeavesPerEmployeeMonth = 1;
    int ReplacesPerFiveEmployeesMonth = 1;
    int Adjustments = 30;
    int Specials = 30;
    unsigned Seed = 1;

    // The last generated day; the month that is measured ends there.
    static QDate LastDay() { return QDate(2023, 12, 31); }
    QDate FirstDay() const { return LastDay().addDays(1 - Days); }
    static QDate MonthStart() { return QDate(2023, 12, 1); }

    // Stored with the rows, so that a database is reused only for the sizes it was made with.
    QString Marker() const;
};

// Fills a newly created, empty database (seed rows included). False with error on a failure.
bool GenerateBenchDatabase(TRWDatabaseClass &database, const TBenchSizes &sizes, QString &error);

// Adds rows sign-ins to LogList, one every two seconds up to the end of lastDay, by employees 1..employees
// at terminals 1..terminals: a long history for measuring what must not grow with it.
bool AddSignInHistory(TRWDatabaseClass &database, qint64 rows, int employees, int terminals, const QDate &lastDay,
                      QString &error);

// The sizes marker of a generated database; empty when it holds none.
QString BenchMarker(TRWDatabaseClass &database);
