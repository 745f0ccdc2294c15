/*
 * Reads every employee's attendance over from..to through one attendance book, optionally capped
 * to a thread count, and flattens the result into totals keyed by employee Num plus the count of
 * sign-in records read; a failed read leaves only its reason in error.
 */
#include "EngineReading.h"
#include "AttendanceReader.h"

std::optional<TEngineTotals> ReadEngineTotals(TRWDatabaseClass &database, const QDate &from, const QDate &to,
                                              const TWorkTimeTable &table, QString &error, int threads)
{
    TAttendanceBook book;
    if (threads > 0)
        book.SetThreads(threads);
    if (const TResult<void> read = book.Read(database, from, to, TStaffChoice::All(), table); !read) {
        error = read.Reason();
        return std::nullopt;
    }
    TEngineTotals result;
    const std::vector<const TBookEmployee *> employees = book.EmployeesInOrder();
    const std::vector<TAttendanceTotals> totals = book.Totals(employees);
    for (std::size_t e = 0; e < employees.size(); ++e)
        result.Totals[employees[e]->Employee.Num] = totals[e];
    result.SignIns = book.Records().Count();
    return result;
}
