#pragma once
// The attendance rules read the way the first version of the programs read them: for every employee
// two GroupList statements, and for every employee and day the two Adjust scans, the Leave, Replace
// and Special scans and one LogList statement per period with duty that is no day off. Kept as the
// yardstick that the set-wise reading (AttendanceReader.h) is measured and checked against.

#include "AttendanceRules.h"

#include <QString>

class TRWDatabaseClass;

class TStatementReading {
public:
    TStatementReading(TRWDatabaseClass &database, const TWorkTimeTable &table) : Database(database), Table(table) {}

    // False with Error() on a database failure.
    bool Ancestry(int groupId, QStringList &ancestry);
    bool EvaluateDay(const TAttendanceEmployee &employee, const QStringList &ancestry, const QDate &day,
                     TDayAttendance &result);
    // Every day of from..to added up, the ancestry worked out first.
    bool Totals(const TAttendanceEmployee &employee, const QDate &from, const QDate &to, TAttendanceTotals &totals);

    const QString &Error() const { return ErrorText; }

private:
    bool Fail();

    TRWDatabaseClass &Database;
    const TWorkTimeTable &Table;
    QString ErrorText;
};
