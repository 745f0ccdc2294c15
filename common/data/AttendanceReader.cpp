#include "AttendanceReader.h"
#include "CodedValues.h"
#include "DataStatements.h"
#include "ExceptionData.h"
#include "GroupData.h"
#include "NameOrder.h"
#include "SchemaUpgrade.h"
#include "SignInLog.h"
#include "StaffData.h"

#include <QThread>

#include <algorithm>
#include <future>
#include <set>
#include <thread>
#include <unordered_map>

namespace {

// A dated range (StartDate..EndDate) may cover a day of from..to only when one of its two dates lies
// on or before to and one on or after from.
const QString MayCoverRange = QStringLiteral("(StartDate<? or EndDate<?) and (StartDate>=? or EndDate>=?)");

QVariantList RangeValues(const QDate &from, const QDate &to)
{
    const QDate after = to.addDays(1);
    return {after, after, from, from};
}

// Whole rows of a table as the rules take them: the statement's select list, and the reading.
template <typename Record, typename Row> struct TRulesRows {
    QString Table;
    TRecordSelection<Record> All;
    Row (*RowOf)(const Record &);

    QString Select(const QString &condition) const
    {
        return QStringLiteral("select %1 from %2 where %3").arg(All.List(), Table, condition);
    }
    std::function<Row(const TDbQuery &)> At() const
    {
        return [all = All, rowOf = RowOf](const TDbQuery &query) { return rowOf(all.Read(query)); };
    }
};

TRulesRows<TLeaveRecord, TLeaveRow> LeaveRows() { return {LeaveColumns().Table(), LeaveColumns().All(), LeaveRowOf}; }
TRulesRows<TReplaceRecord, TReplaceRow> ReplaceRows()
{
    return {ReplaceColumns().Table(), ReplaceColumns().All(), ReplaceRowOf};
}
TRulesRows<TSpecialRecord, TSpecialRow> SpecialRows()
{
    return {SpecialColumns().Table(), SpecialColumns().All(), SpecialRowOf};
}

// Runs sql and appends every result row, read by rowAt, to rows; false on a failure of the statement
// or of a row (rows then holds what was appended so far).
template <typename Row>
bool AppendRows(TRWDatabaseClass &database, const QString &sql, const QVariantList &values,
                const std::function<Row(const TDbQuery &)> &rowAt, std::vector<Row> &rows)
{
    TDbQuery query(database);
    if (!query.Exec(sql, values))
        return false;
    while (query.Next())
        rows.push_back(rowAt(query));
    return !query.HasError();
}

// The rows grouped by the employee number in their member number, each group in the order of rows.
template <typename Row>
std::unordered_map<int, std::vector<Row>> RowsByNumber(const std::vector<Row> &rows, int Row::*number)
{
    std::unordered_map<int, std::vector<Row>> grouped;
    for (const Row &row : rows)
        grouped[row.*number].push_back(row);
    return grouped;
}

template <typename Row>
const std::vector<Row> &RowsOf(const std::unordered_map<int, std::vector<Row>> &grouped, int num)
{
    static const std::vector<Row> none;
    const auto found = grouped.find(num);
    return found == grouped.end() ? none : found->second;
}

// Fewer records' owners than this per thread cost more in connections than they save. A PostgreSQL
// connection starts a server process and checks the login, dearer than the embedded engine's opened
// file: there a thread needs a thousand employees' month, and a day of all the staff is read on the
// caller's connection.
constexpr qsizetype OwnersPerThread = 1000;
constexpr qint64 OwnerDaysPerServerThread = 31 * OwnersPerThread;
// Past this many groups of its employees a run reads every group in one statement rather than each
// group's ancestry in one of its own.
constexpr std::size_t AncestryReadsAtMost = 4;
// Fewer employees than this per thread cost more in threads than they save.
constexpr std::size_t EmployeesPerThread = 250;

// Runs work(part) for every part 0..parts-1, part 0 on the calling thread, and returns when all
// are done.
void RunParts(int parts, const std::function<void(int part)> &work)
{
    std::vector<std::thread> others;
    others.reserve(std::size_t(std::max(parts - 1, 0)));
    for (int part = 1; part < parts; ++part)
        others.emplace_back(work, part);
    work(0);
    for (std::thread &other : others)
        other.join();
}

// Part part of parts equal slices of count items: its first item and the one after its last.
std::pair<std::size_t, std::size_t> Slice(std::size_t count, int part, int parts)
{
    return {count * std::size_t(part) / std::size_t(parts), count * std::size_t(part + 1) / std::size_t(parts)};
}

} // namespace

const TColumnList &AttendanceEmployeeColumns()
{
    static const TColumnList columns =
        TColumnList{Staff::Num, Staff::UserName, Staff::Business, Staff::GroupID} + StaffWorkTimeColumns();
    return columns;
}

TAttendanceEmployee AttendanceEmployeeOf(const TStaffRecord &staff)
{
    TAttendanceEmployee employee;
    employee.Num = staff.Num;
    employee.UserName = staff.UserName;
    employee.Business = staff.Business;
    employee.GroupID = staff.GroupID;
    employee.WorkTimes = staff.WorkTimes;
    return employee;
}

TStaffChoice TStaffChoice::Group(int groupId)
{
    TStaffChoice choice;
    choice.Kind = GroupMembers;
    choice.GroupID = groupId;
    return choice;
}

TStaffChoice TStaffChoice::Numbers(const QList<int> &nums)
{
    TStaffChoice choice;
    choice.Kind = Listed;
    choice.Nums = nums;
    return choice;
}

TStaffChoice TStaffChoice::Of(std::vector<TAttendanceEmployee> employees)
{
    TStaffChoice choice;
    choice.Kind = Given;
    choice.Employees = std::move(employees);
    return choice;
}

// ---------------------------------------------------------------------------------------------
// TAttendanceReader

TFailure TAttendanceReader::Fail(const QString &what) const { return Fail(what, Database.LastError()); }

TFailure TAttendanceReader::Fail(const QString &what, const QString &reason)
{
    return Failure(QStringLiteral("读取%1失败：%2").arg(what, reason));
}

template <typename Row>
TResult<std::vector<Row>> TAttendanceReader::ReadRows(const QString &sql, const QVariantList &values,
                                                      const TRowAt<Row> &rowAt, const QString &what)
{
    std::vector<Row> rows;
    if (AppendRows(Database, sql, values, rowAt, rows))
        return rows;
    return Fail(what);
}

template <typename Row>
TResult<std::vector<Row>> TAttendanceReader::ReadForIds(
    const QList<int> &ids,
    const std::function<std::pair<QString, QVariantList>(const QVariantList &piece)> &statementFor,
    const TRowAt<Row> &rowAt, const QString &what)
{
    std::vector<Row> rows;
    for (const QVariantList &piece : IdChunks(ids)) {
        const auto [sql, values] = statementFor(piece);
        if (!AppendRows(Database, sql, values, rowAt, rows))
            return Fail(what);
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Num < b.Num; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Num == b.Num; }),
               rows.end());
    return rows;
}

TResult<std::vector<TAttendanceEmployee>> TAttendanceReader::ReadStaff(const TStaffChoice &choice)
{
    if (choice.Kind == TStaffChoice::Given)
        return choice.Employees;
    TStaffStore staff(Database);
    const TResult<QList<TStaffRecord>> rows =
        choice.Kind == TStaffChoice::Listed
            ? staff.ReadUsersOfNums(choice.Nums, AttendanceEmployeeColumns())
            : staff.ReadUsers(AttendanceEmployeeColumns(),
                              choice.Kind == TStaffChoice::GroupMembers ? std::optional(choice.GroupID) : std::nullopt);
    if (!rows)
        return Fail(QStringLiteral("用户"));
    std::vector<TAttendanceEmployee> employees;
    employees.reserve(std::size_t(rows->size()));
    for (const TStaffRecord &row : *rows)
        employees.push_back(AttendanceEmployeeOf(row));
    return employees;
}

TResult<std::vector<TGroupRow>> TAttendanceReader::ReadGroups() { return TakeGroups(ReadGroupRows(Database)); }

TResult<std::vector<TGroupRow>> TAttendanceReader::ReadGroupsWithAncestors(const QList<int> &groupIds)
{
    return TakeGroups(::ReadGroupsWithAncestors(Database, groupIds));
}

TResult<std::vector<TGroupRow>> TAttendanceReader::TakeGroups(TResult<std::vector<TGroupRow>> read)
{
    if (!read)
        return Failure(QStringLiteral("读取分组失败：%1").arg(read.Reason()));
    return read;
}

TResult<std::vector<TAdjustRow>> TAttendanceReader::ReadAdjustments(const QDate &from, const QDate &to)
{
    const TResult<QList<TAdjustRecord>> records = ReadAdjustmentsNaming(Database, from, to);
    if (!records)
        return Fail(QStringLiteral("工作调整"), records.Reason());
    std::vector<TAdjustRow> adjustments;
    for (const TAdjustRecord &record : *records)
        adjustments.push_back(record.Row);
    return adjustments;
}

TResult<std::vector<TReplaceRow>> TAttendanceReader::ReadReplacementsWorkedBy(const QList<int> &workers)
{
    std::vector<TReplaceRow> replace;
    const auto rows = ReplaceRows();
    for (const QVariantList &piece : IdChunks(workers)) {
        const TResult<std::vector<TReplaceRow>> read =
            ReadRows(rows.Select(QStringLiteral("UserID1 in (%1)").arg(Placeholders(piece.size()))), piece, rows.At(),
                     QStringLiteral("代班"));
        if (!read)
            return Failure(read.Reason());
        replace.insert(replace.end(), read->begin(), read->end());
    }
    return replace;
}

TResult<TOwnExceptions> TAttendanceReader::ReadLeaveAndReplacements(const QDate &from, const QDate &to,
                                                                    const std::optional<TExceptionOwners> &owners)
{
    // The two tables have the same shape (number, state, two numbers, the dated range, remark): one
    // statement reads both, each row marked with its table.
    const auto leave = LeaveRows();
    const auto replace = ReplaceRows();
    TJoinedSelect leaveSelect;
    const TResultColumn tableAt = leaveSelect.AddExpression(QStringLiteral("0"));
    const TResultColumn rowAt = leaveSelect.Add(leave.All, {});
    TJoinedSelect replaceSelect;
    replaceSelect.AddExpression(QStringLiteral("1"));
    replaceSelect.Add(replace.All, {});
    const QString leaveSql =
        QStringLiteral("select %1 from %2 where Active<>0 and %3").arg(leaveSelect.List(), leave.Table, MayCoverRange);
    const QString replaceSql = QStringLiteral("select %1 from %2 where Active<>0 and %3")
                                   .arg(replaceSelect.List(), replace.Table, MayCoverRange);
    const QVariantList range = RangeValues(from, to);
    TOwnExceptions read;
    const auto readRows = [&](const QString &sql, const QVariantList &values) {
        TDbQuery query(Database);
        if (!query.Exec(sql, values))
            return false;
        while (query.Next()) {
            if (query.Int(tableAt) == 0)
                read.Leave.push_back(leave.All.Read(query, rowAt).Row);
            else
                read.Replace.push_back(replace.All.Read(query, rowAt).Row);
        }
        return !query.HasError();
    };
    const QString what = QStringLiteral("请假和代班");
    if (!owners) {
        if (!readRows(QStringLiteral("%1 union all %2").arg(leaveSql, replaceSql), range + range))
            return Fail(what);
    } else {
        // A row has one owner, so the pieces read no row twice.
        for (const QVariantList &piece : IdChunks(owners->Nums)) {
            const QString marks = Placeholders(piece.size());
            if (!readRows(QStringLiteral("%1 and UserID in (%2) union all %3 and UserID2 in (%2)")
                              .arg(leaveSql, marks, replaceSql),
                          range + piece + range + piece))
                return Fail(what);
        }
    }
    const auto byNum = [](const auto &a, const auto &b) { return a.Num < b.Num; };
    std::sort(read.Leave.begin(), read.Leave.end(), byNum);
    std::sort(read.Replace.begin(), read.Replace.end(), byNum);
    return read;
}

TResult<std::vector<TSpecialRow>> TAttendanceReader::ReadSpecials(const QDate &from, const QDate &to,
                                                                  const std::optional<TExceptionOwners> &owners)
{
    const QString what = QStringLiteral("特殊时段");
    const auto rows = SpecialRows();
    const QString sql = rows.Select(MayCoverRange);
    if (!owners)
        return ReadRows(sql + QStringLiteral(" ORDER BY Num"), RangeValues(from, to), rows.At(), what);
    return ReadForIds(
        owners->Nums,
        [&](const QVariantList &piece) {
            QVariantList values = RangeValues(from, to) << soAllUsers << soGroup << soListedUsers;
            QStringList listed;
            // The pattern is put together by the statement: the embedded engine compiles a statement
            // again for every new value bound straight to a LIKE.
            for (const QVariant &num : piece) {
                listed << QStringLiteral("UserList like ('%' || ? || '%')");
                values << QString::number(num.toInt());
            }
            const QString whom =
                QStringLiteral("Object in (?,?) or (Object=? and (%1))").arg(listed.join(QStringLiteral(" or ")));
            return std::pair(sql + QStringLiteral(" and (%1)").arg(whom), values);
        },
        rows.At(), what);
}

int TAttendanceReader::SignInSlices(qsizetype owners, const QDate &from, const QDate &to, int threads) const
{
    const qint64 useful = Database.Engine() == TDatabaseEngine::PostgreSql
                              ? qint64(owners) * std::max<qint64>(from.daysTo(to) + 1, 1) / OwnerDaysPerServerThread
                              : owners / OwnersPerThread;
    return int(std::clamp<qint64>(useful, 1, std::max(threads, 1)));
}

TResult<TSignInRecords> TAttendanceReader::ReadSignIns(const QDate &from, const QDate &to, const QList<int> &userIds,
                                                       bool wholeRange, int threads)
{
    const QList<int> owners = UniqueNumbers(userIds);
    // In parts each part reads its own employees only, so that the driver's work per row is shared
    // out too; a reading on one thread may take the range whole.
    const int parts = SignInSlices(owners.size(), from, to, threads);
    TResult<TSignInRecords> records =
        parts == 1 ? ReadSignInMoments(Database, owners, from, to.addDays(1), wholeRange)
                   : ReadSlices(&Database, Database.Settings(), Database.AnswerTimeout(), owners, from, to, parts);
    if (!records)
        return Fail(QStringLiteral("考勤记录"), records.Reason());
    if (parts == 1)
        records->Finish();
    return records;
}

std::future<TResult<TSignInRecords>> TAttendanceReader::StartReadingSignIns(const QDate &from, const QDate &to,
                                                                            const QList<int> &userIds, int threads,
                                                                            bool wholeRange)
{
    QList<int> owners = UniqueNumbers(userIds);
    const int parts = wholeRange ? 1 : SignInSlices(owners.size(), from, to, threads);
    return std::async(std::launch::async,
                      [settings = Database.Settings(), answerTimeout = Database.AnswerTimeout(),
                       owners = std::move(owners), from, to, parts, wholeRange]() -> TResult<TSignInRecords> {
                          TResult<TSignInRecords> records =
                              ReadSlices(nullptr, settings, answerTimeout, owners, from, to, parts, wholeRange);
                          if (!records)
                              return Fail(QStringLiteral("考勤记录"), records.Reason());
                          return records;
                      });
}

QList<int> TAttendanceReader::UniqueNumbers(const QList<int> &nums)
{
    const std::set<int> unique(nums.begin(), nums.end());
    return QList<int>(unique.begin(), unique.end());
}

TResult<TSignInRecords> TAttendanceReader::ReadSlices(TRWDatabaseClass *caller, const TDatabaseSettings &settings,
                                                      int answerTimeout, const QList<int> &owners, const QDate &from,
                                                      const QDate &to, int parts, bool wholeRange)
{
    std::vector<TSignInRecords> read(static_cast<std::size_t>(parts));
    std::vector<std::optional<QString>> errors(static_cast<std::size_t>(parts));
    RunParts(parts, [&](int part) {
        const auto [first, last] = Slice(std::size_t(owners.size()), part, parts);
        const QList<int> slice = owners.mid(qsizetype(first), qsizetype(last - first));
        // The database may have been replaced since the caller's connection was opened and checked.
        TRWDatabaseClass own([](TRWDatabaseClass &database) { return CheckSchemaVersion(database); });
        // A server that stops answering fails the slices as it fails the caller's connection.
        own.SetAnswerTimeout(answerTimeout);
        const bool onCaller = part == 0 && caller;
        if (!onCaller && !own.Connect(settings)) {
            errors[std::size_t(part)] = own.LastError();
            return;
        }
        TResult<TSignInRecords> partRecords =
            ReadSignInMoments(onCaller ? *caller : own, slice, from, to.addDays(1), wholeRange);
        if (!partRecords) {
            errors[std::size_t(part)] = partRecords.Reason();
            return;
        }
        partRecords->Finish();
        read[std::size_t(part)] = std::move(*partRecords);
    });
    for (const std::optional<QString> &error : errors)
        if (error)
            return Failure(*error);
    TSignInRecords records;
    for (TSignInRecords &part : read)
        records.Absorb(std::move(part));
    return records;
}

TResult<TAttendanceReader::TExceptions> TAttendanceReader::ReadExceptions(const QDate &from, const QDate &to,
                                                                          const std::optional<TExceptionOwners> &owners)
{
    TResult<std::vector<TAdjustRow>> adjustments = ReadAdjustments(from, to);
    if (!adjustments)
        return Failure(adjustments.Reason());
    TResult<TOwnExceptions> own = ReadLeaveAndReplacements(from, to, owners);
    if (!own)
        return Failure(own.Reason());
    TResult<std::vector<TSpecialRow>> special = ReadSpecials(from, to, owners);
    if (!special)
        return Failure(special.Reason());
    return TExceptions{std::move(*adjustments), std::move(*own), std::move(*special)};
}

TResult<std::unordered_map<int, QStringList>>
TAttendanceReader::ReadAncestries(const std::vector<TAttendanceEmployee> &employees,
                                  const std::vector<TSpecialRow> &special, bool allStaff)
{
    // The ancestries serve only to find the special periods of a group, which most ranges lack.
    std::unordered_map<int, QStringList> ancestryOfGroup;
    if (std::none_of(special.begin(), special.end(), [](const TSpecialRow &row) { return row.Object == soGroup; }))
        return ancestryOfGroup;
    std::set<int> ownGroups;
    for (const TAttendanceEmployee &employee : employees)
        if (employee.GroupID > 0)
            ownGroups.insert(employee.GroupID);
    const TResult<std::vector<TGroupRow>> groups =
        allStaff || ownGroups.size() > AncestryReadsAtMost
            ? ReadGroups()
            : ReadGroupsWithAncestors(QList<int>(ownGroups.begin(), ownGroups.end()));
    if (!groups)
        return Failure(groups.Reason());
    for (const TAttendanceEmployee &employee : employees)
        if (!ancestryOfGroup.contains(employee.GroupID))
            ancestryOfGroup.emplace(employee.GroupID, GroupAncestry(employee.GroupID, *groups));
    return ancestryOfGroup;
}

// ---------------------------------------------------------------------------------------------
// The inputs of a book

std::vector<TBookEmployee> BookEmployees(const std::vector<TAttendanceEmployee> &employees,
                                         const std::unordered_map<int, QStringList> &ancestries,
                                         const TOwnExceptions &own, const std::vector<TSpecialRow> &special)
{
    // Each employee's own rows found by his number: a scan of every row for every employee grows with
    // the square of the staff.
    const auto leaveOf = RowsByNumber(own.Leave, &TLeaveRow::UserID);
    const auto replaceOf = RowsByNumber(own.Replace, &TReplaceRow::UserID2);
    std::vector<TBookEmployee> book;
    book.reserve(employees.size());
    for (const TAttendanceEmployee &employee : employees) {
        const auto found = ancestries.find(employee.GroupID);
        const QStringList ancestry = found == ancestries.end() ? QStringList() : found->second;
        book.push_back({employee, ancestry,
                        EmployeeExceptions(employee, ancestry, RowsOf(leaveOf, employee.Num),
                                           RowsOf(replaceOf, employee.Num), special)});
    }
    return book;
}

QList<int> ReplacingEmployees(const std::vector<TBookEmployee> &employees)
{
    // A replaced employee's duty is judged by the records of the one who works for him.
    QList<int> replacing;
    for (const TBookEmployee &entry : employees)
        for (const TReplaceRow &row : entry.Exceptions.Replace)
            if (row.UserID1 != 0)
                replacing << row.UserID1;
    return replacing;
}

// ---------------------------------------------------------------------------------------------
// TBookSignIns

TBookSignIns::TBookSignIns(TAttendanceReader &reader, const QDate &from, const QDate &to, const TStaffChoice &choice,
                           int threads, TDatabaseEngine engine)
    : Reader(reader), From(from), To(to), AllStaff(choice.Kind == TStaffChoice::AllStaff),
      // A day of all the staff: every record of the day from the (RecordTime, UserID) index alone, one
      // statement read on a connection of its own while the caller reads the staff and their
      // exceptions. Both engines pay more for statements over the employees' numbers.
      WholeDayAside(AllStaff && from == to), Threads(threads), Engine(engine)
{
    if (WholeDayAside)
        Aside = Reader.StartReadingSignIns(From, To, {}, Threads, true);
}

void TBookSignIns::StaffKnown(const QList<int> &staffNums)
{
    StaffNums = staffNums;
    // Many employees' records are read on threads and connections of their own while the caller's
    // connection reads the rest.
    if (!WholeDayAside && Reader.SignInSlices(StaffNums.size(), From, To, Threads) > 1)
        Aside = Reader.StartReadingSignIns(From, To, StaffNums, Threads);
}

TResult<TSignInRecords> TBookSignIns::Finish(const QList<int> &replacing)
{
    if (!Aside.valid()) {
        // Every employee's records: on PostgreSQL the range whole, as above; SQLite finds the numbered
        // ones in its (UserID, RecordTime) index without touching the table, which a reading by the
        // range alone cannot.
        const bool wholeRange = AllStaff && Engine == TDatabaseEngine::PostgreSql;
        return Reader.ReadSignIns(From, To, StaffNums + replacing, wholeRange, Threads);
    }
    // The whole day holds those who work for others too.
    if (WholeDayAside)
        return Aside.get();
    // Those who work for employees of the run without being among them, while the slices go on.
    const std::set<int> read(StaffNums.begin(), StaffNums.end());
    QList<int> others;
    for (const int num : replacing)
        if (!read.contains(num))
            others << num;
    TResult<TSignInRecords> otherRecords =
        others.isEmpty() ? TResult<TSignInRecords>(TSignInRecords()) : Reader.ReadSignIns(From, To, others);
    TResult<TSignInRecords> all = Aside.get();
    if (all && !otherRecords)
        return otherRecords;
    if (all)
        all->Absorb(std::move(*otherRecords));
    return all;
}

// ---------------------------------------------------------------------------------------------
// TAttendanceBook

int TAttendanceBook::DefaultThreads()
{
    // Past eight the connections and the merging cost more than the threads save.
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void TAttendanceBook::Clear()
{
    FirstDay = LastDay = QDate();
    Calendars.clear();
    Staff.clear();
    SignIns = TSignInRecords();
}

TResult<void> TAttendanceBook::Read(TRWDatabaseClass &database, const QDate &from, const QDate &to,
                                    const TStaffChoice &choice, const TWorkTimeTable &table)
{
    Clear();
    if (!from.isValid() || !to.isValid())
        return Failure(QStringLiteral("日期无效。"));

    TAttendanceReader reader(database);
    TBookSignIns signIns(reader, from, to, choice, Threads, database.Engine());
    const TResult<std::vector<TAttendanceEmployee>> employees = reader.ReadStaff(choice);
    if (!employees)
        return Failure(employees.Reason());
    QList<int> staffNums;
    staffNums.reserve(qsizetype(employees->size()));
    for (const TAttendanceEmployee &employee : *employees)
        staffNums << employee.Num;
    signIns.StaffKnown(staffNums);
    // A run over some employees reads only the exceptions that can concern them.
    std::optional<TExceptionOwners> owners;
    if (choice.Kind != TStaffChoice::AllStaff)
        owners = TExceptionOwners{staffNums};
    const TResult<TAttendanceReader::TExceptions> exceptions = reader.ReadExceptions(from, to, owners);
    if (!exceptions)
        return Failure(exceptions.Reason());
    const TResult<std::unordered_map<int, QStringList>> ancestries =
        reader.ReadAncestries(*employees, exceptions->Special, choice.Kind == TStaffChoice::AllStaff);
    if (!ancestries)
        return Failure(ancestries.Reason());

    Staff = BookEmployees(*employees, *ancestries, exceptions->Own, exceptions->Special);
    TResult<TSignInRecords> records = signIns.Finish(ReplacingEmployees(Staff));
    if (!records) {
        Clear();
        return Failure(records.Reason());
    }
    SignIns = std::move(*records);
    FirstDay = from;
    LastDay = to;
    Calendars = DayCalendars(from, to, exceptions->Adjustments, table);
    return {};
}

std::vector<TDayCalendar> TAttendanceBook::DayCalendars(const QDate &from, const QDate &to,
                                                        const std::vector<TAdjustRow> &adjustments,
                                                        const TWorkTimeTable &table)
{
    std::vector<TDayCalendar> calendars;
    for (QDate day = from; day <= to; day = day.addDays(1))
        calendars.push_back(DayCalendar(day, adjustments, table));
    return calendars;
}

const TDayCalendar &TAttendanceBook::Calendar(const QDate &day) const
{
    static const TDayCalendar outsideTheRange;
    const qint64 index = FirstDay.daysTo(day);
    Q_ASSERT(index >= 0 && index < qint64(Calendars.size()));
    return index >= 0 && index < qint64(Calendars.size()) ? Calendars[std::size_t(index)] : outsideTheRange;
}

std::vector<const TBookEmployee *> TAttendanceBook::EmployeesByName() const
{
    std::vector<const TBookEmployee *> employees = EmployeesInOrder();
    SortByName(employees, [](const TBookEmployee *employee) { return employee->Employee.UserName; });
    return employees;
}

TDayAttendance TAttendanceBook::Evaluate(const TBookEmployee &employee, const QDate &day) const
{
    return EvaluateAttendanceDay(employee.Employee, Calendar(day), employee.Exceptions, SignIns);
}

std::vector<const TBookEmployee *> TAttendanceBook::EmployeesInOrder() const
{
    std::vector<const TBookEmployee *> employees;
    employees.reserve(Staff.size());
    for (const TBookEmployee &employee : Staff)
        employees.push_back(&employee);
    return employees;
}

void TAttendanceBook::InSlices(std::size_t count,
                               const std::function<void(std::size_t first, std::size_t last)> &work) const
{
    const int parts = int(std::clamp<std::size_t>(count / EmployeesPerThread, 1, std::size_t(Threads)));
    RunParts(parts, [&](int part) {
        const auto [first, last] = Slice(count, part, parts);
        work(first, last);
    });
}

std::vector<TAttendanceTotals> TAttendanceBook::Totals(const std::vector<const TBookEmployee *> &employees) const
{
    return Each<TAttendanceTotals>(employees, [this](const TBookEmployee &employee) { return Totals(employee); });
}

std::vector<TDayAttendance> TAttendanceBook::Evaluate(const std::vector<const TBookEmployee *> &employees,
                                                      const QDate &day) const
{
    return Each<TDayAttendance>(employees,
                                [this, &day](const TBookEmployee &employee) { return Evaluate(employee, day); });
}

TAttendanceTotals TAttendanceBook::Totals(const TBookEmployee &employee) const
{
    TAttendanceTotals totals;
    for (const TDayCalendar &calendar : Calendars)
        AddDayToTotals(totals, EvaluateAttendanceDay(employee.Employee, calendar, employee.Exceptions, SignIns));
    return totals;
}
