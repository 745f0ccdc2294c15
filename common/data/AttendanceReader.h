#pragma once
// Reads the inputs of the attendance rules set-wise: for a range of days and a set of employees, a
// handful of statements in all (sign-in records through the index on LogList(UserID, RecordTime)),
// then evaluates the days in memory. Every read reports a database failure instead of passing on
// partial rows, so that a failure never shows as absences or as a day without holidays.

#include "AttendanceRules.h"
#include "DatabaseSchema.h"
#include "Result.h"
#include "RwDatabaseClass.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct TStaffRecord;

// The Staff columns that the rules take of an employee, and the employee of a row read with them.
const TColumnList &AttendanceEmployeeColumns();
TAttendanceEmployee AttendanceEmployeeOf(const TStaffRecord &staff);

// Which employees a run covers.
struct TStaffChoice {
    enum TKind { AllStaff, GroupMembers, Listed, Given };
    TKind Kind = AllStaff;
    int GroupID = 0;                            // GroupMembers: Staff.GroupID equal to it (not its subgroups)
    QList<int> Nums;                            // Listed: these Staff rows (missing ones are left out)
    std::vector<TAttendanceEmployee> Employees; // Given: as the caller holds them; Staff is not read

    static TStaffChoice All() { return {}; }
    static TStaffChoice Group(int groupId);
    static TStaffChoice Numbers(const QList<int> &nums);
    static TStaffChoice Of(std::vector<TAttendanceEmployee> employees);
};

class TDbQuery;

// The employees whose exceptions a read takes, for a run that covers only some of them: their own
// leave and replacement rows, and the special periods for everyone, for their number or for any
// group (few, and which groups are theirs needs their ancestries, read only when one is there).
// Without owners a read takes the rows of every employee.
struct TExceptionOwners {
    QList<int> Nums;
};

// The approved leave and the replacements of a range, each in Num order.
struct TOwnExceptions {
    std::vector<TLeaveRow> Leave;
    std::vector<TReplaceRow> Replace;
};

// The single reads, each the rows read or the failure with its reason (never partial rows). Date
// ranges are whole days, both ends included; a row is read when its dated range may cover a day of the
// range. Rows come in Num order.
class TAttendanceReader {
public:
    explicit TAttendanceReader(TRWDatabaseClass &database) : Database(database) {}

    // Staff rows in Num order (for Given, the employees as given).
    TResult<std::vector<TAttendanceEmployee>> ReadStaff(const TStaffChoice &choice);
    TResult<std::vector<TGroupRow>> ReadGroups();
    // The groups numbered and enough others for their ancestries (GroupAncestry), in Num order.
    TResult<std::vector<TGroupRow>> ReadGroupsWithAncestors(const QList<int> &groupIds);
    // The rows naming a day of the range: a holiday by its date, a swap by either of its dates.
    TResult<std::vector<TAdjustRow>> ReadAdjustments(const QDate &from, const QDate &to);
    // Every row, approved or not and of any time, in which one of the employees listed works for
    // another (UserID1), in no particular order.
    TResult<std::vector<TReplaceRow>> ReadReplacementsWorkedBy(const QList<int> &workers);
    // Approved leave of the owners and approved replacements whose replaced employee (UserID2) is an
    // owner, in one statement.
    TResult<TOwnExceptions> ReadLeaveAndReplacements(const QDate &from, const QDate &to,
                                                     const std::optional<TExceptionOwners> &owners);
    // For owners a superset of the periods that apply (a listed number may be part of a longer one,
    // every group's are read); the rules pick the applying ones.
    TResult<std::vector<TSpecialRow>> ReadSpecials(const QDate &from, const QDate &to,
                                                   const std::optional<TExceptionOwners> &owners);
    // The records of the employees listed, from 00:00 of from up to 00:00 of the day after to. Many
    // employees are read by up to threads threads, each its slice of them on a connection of its own
    // to the same database (only what is committed is seen there). On one thread, with wholeRange
    // one statement reads the range and the listed employees' records are kept.
    TResult<TSignInRecords> ReadSignIns(const QDate &from, const QDate &to, const QList<int> &userIds,
                                        bool wholeRange = false, int threads = 1);
    // The same reading in the slices that ReadSignIns would take, started on threads of their own with
    // every slice on a connection of its own, so that this connection reads on meanwhile; the result
    // comes with the future's get(). With wholeRange one statement on one connection reads the range,
    // keeping every employee's records when none are listed.
    std::future<TResult<TSignInRecords>> StartReadingSignIns(const QDate &from, const QDate &to,
                                                             const QList<int> &userIds, int threads,
                                                             bool wholeRange = false);
    // How many slices a reading of owners employees' records from..to takes on up to threads threads.
    int SignInSlices(qsizetype owners, const QDate &from, const QDate &to, int threads) const;

    // The exception rows of a range that a book needs.
    struct TExceptions {
        std::vector<TAdjustRow> Adjustments;
        TOwnExceptions Own;
        std::vector<TSpecialRow> Special;
    };
    TResult<TExceptions> ReadExceptions(const QDate &from, const QDate &to,
                                        const std::optional<TExceptionOwners> &owners);
    // The ancestry of each employee's group (GroupAncestry) by the group's number, read only when one of
    // the special periods is a group's (else none): every group for all the staff or for employees of
    // many groups, else only the groups of their ancestries.
    TResult<std::unordered_map<int, QStringList>> ReadAncestries(const std::vector<TAttendanceEmployee> &employees,
                                                                 const std::vector<TSpecialRow> &special,
                                                                 bool allStaff);

private:
    template <typename Row> using TRowAt = std::function<Row(const TDbQuery &)>;
    // The rows of sql; the failure names what was read.
    template <typename Row>
    TResult<std::vector<Row>> ReadRows(const QString &sql, const QVariantList &values, const TRowAt<Row> &rowAt,
                                       const QString &what);
    // The statement that statementFor gives for every piece of ids (as values to bind); the rows of
    // all pieces in Num order, each once.
    template <typename Row>
    TResult<std::vector<Row>>
    ReadForIds(const QList<int> &ids,
               const std::function<std::pair<QString, QVariantList>(const QVariantList &piece)> &statementFor,
               const TRowAt<Row> &rowAt, const QString &what);
    static QList<int> UniqueNumbers(const QList<int> &nums);
    // The records of owners (unique, in number order) in parts slices, each on a thread and a
    // connection of its own but the first with a caller, which is read on it on this thread. A failure
    // of any slice fails the whole reading with its reason.
    static TResult<TSignInRecords> ReadSlices(TRWDatabaseClass *caller, const TDatabaseSettings &settings,
                                              int answerTimeout, const QList<int> &owners, const QDate &from,
                                              const QDate &to, int parts, bool wholeRange = false);
    TFailure Fail(const QString &what) const;
    static TFailure Fail(const QString &what, const QString &reason);
    static TResult<std::vector<TGroupRow>> TakeGroups(TResult<std::vector<TGroupRow>> read);

    TRWDatabaseClass &Database;
};

// One employee of a run with what the rules need of him beside the day.
struct TBookEmployee {
    TAttendanceEmployee Employee;
    QStringList Ancestry; // read only when a group's special period falls in the range; else empty
    TEmployeeExceptions Exceptions;
};

// The employees of a run with their own exceptions, each found by his number, and his group's
// ancestry (empty without one).
std::vector<TBookEmployee> BookEmployees(const std::vector<TAttendanceEmployee> &employees,
                                         const std::unordered_map<int, QStringList> &ancestries,
                                         const TOwnExceptions &own, const std::vector<TSpecialRow> &special);
// Those who work for the employees given (UserID1 of their replacements), as often as they do.
QList<int> ReplacingEmployees(const std::vector<TBookEmployee> &employees);

// The reading of a run's sign-ins, in the slices that pay: a day of all the staff at once from the
// range's index, on a connection of its own while the caller reads the staff and the exceptions; many
// employees' records in slices, each on a thread and a connection of its own, from when the staff is
// known; else on the caller's connection at the end. Statements as TAttendanceReader's sign-in reads.
class TBookSignIns {
public:
    // Starts a day of all the staff.
    TBookSignIns(TAttendanceReader &reader, const QDate &from, const QDate &to, const TStaffChoice &choice, int threads,
                 TDatabaseEngine engine);
    // Starts the slices of many employees' records.
    void StaffKnown(const QList<int> &staffNums);
    // The records of the staff and of those who work for them.
    TResult<TSignInRecords> Finish(const QList<int> &replacing);

private:
    TAttendanceReader &Reader;
    QDate From;
    QDate To;
    bool AllStaff;
    bool WholeDayAside;
    int Threads;
    TDatabaseEngine Engine;
    QList<int> StaffNums;
    std::future<TResult<TSignInRecords>> Aside;
};

// The inputs of one run (a range of days, a set of employees) read once, and the days evaluated from
// them. Used for a month of one employee (web calendar and totals), a month of all employees (nightly
// statistics, period statistics), one day of all employees (daily records) and the days of one
// employee (day details).
class TAttendanceBook {
public:
    // Reads everything for the days from..to (both included; to before from gives no days). A
    // database failure or invalid dates fail with the reason; the book is then empty.
    TResult<void> Read(TRWDatabaseClass &database, const QDate &from, const QDate &to, const TStaffChoice &choice,
                       const TWorkTimeTable &table);
    // How many threads at most read and evaluate a large run: by default the machine's cores (at
    // most 8); 1 keeps all the work on the caller's thread and connection.
    static int DefaultThreads();
    void SetThreads(int threads) { Threads = std::max(threads, 1); }

    const QDate &From() const { return FirstDay; }
    const QDate &To() const { return LastDay; }
    int DayCount() const { return int(Calendars.size()); }
    const std::vector<TBookEmployee> &Employees() const { return Staff; }
    // The employees in name order, as the lists and the statistics show them.
    std::vector<const TBookEmployee *> EmployeesByName() const;
    const TSignInRecords &Records() const { return SignIns; }

    // day must lie within From()..To().
    const TDayCalendar &Calendar(const QDate &day) const;
    TDayAttendance Evaluate(const TBookEmployee &employee, const QDate &day) const;
    // The day of each of the book's employees given, in the order given; shared out over threads as
    // Totals is.
    std::vector<TDayAttendance> Evaluate(const std::vector<const TBookEmployee *> &employees, const QDate &day) const;
    // Every day of the range added up.
    TAttendanceTotals Totals(const TBookEmployee &employee) const;
    // The totals of each of the book's employees given, in the order given. A large run is shared
    // out over several threads; the results are those of one.
    std::vector<TAttendanceTotals> Totals(const std::vector<const TBookEmployee *> &employees) const;
    // Every employee of the book, in the order of Employees().
    std::vector<const TBookEmployee *> EmployeesInOrder() const;
    // work(employee) for each employee given, in their order, shared out over the threads as Totals
    // is; work runs on several threads at once and reads only the book and the employee.
    template <typename Result, typename Work>
    std::vector<Result> Each(const std::vector<const TBookEmployee *> &employees, const Work &work) const
    {
        std::vector<Result> results(employees.size());
        InSlices(employees.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t e = first; e < last; ++e)
                results[e] = work(*employees[e]);
        });
        return results;
    }

private:
    void Clear();
    // The calendar of each day from..to.
    static std::vector<TDayCalendar> DayCalendars(const QDate &from, const QDate &to,
                                                  const std::vector<TAdjustRow> &adjustments,
                                                  const TWorkTimeTable &table);
    // work(first, last) for slices of count employees, together covering them all, on the threads.
    void InSlices(std::size_t count, const std::function<void(std::size_t first, std::size_t last)> &work) const;

    int Threads = DefaultThreads();
    QDate FirstDay;
    QDate LastDay;
    std::vector<TDayCalendar> Calendars;
    std::vector<TBookEmployee> Staff;
    TSignInRecords SignIns;
};
