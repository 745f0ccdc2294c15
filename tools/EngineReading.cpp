/*
 * Reads the set-wise attendance book for all staff over a date range and collects each employee's
 * totals keyed by staff Num, together with the count of sign-in records read. On failure, error
 * takes the book's reason and the result is nullopt.
 */
#include "EngineReading.h"
#include "AttendanceReader.h"

std::optional<TEngineTotals> ReadEngineTotals(TRWDatabaseClass &database, const QDate &from, const QDate &to,
                                              const TWorkTimeTable &table, QString &error)
{
    TAttendanceBook book;
    if (!book.Read(database, from, to, TStaffChoice::All(), table)) {
        error = book.Error();
        return std::nullopt;
    }
    TEngineTotals result;
    for (const TBookEmployee &employee : book.Employees())
        result.Totals[employee.Employee.Num] = book.Totals(employee);
    result.SignIns = book.Records().Count();
    return result;
}
