/*
 * Reads what an attendance run needs from the database and keeps it for judging days.
 * TAttendanceReader builds the statements: staff by choice, group rows, adjustments, and the
 * leave, replacement and special rows whose dates may cover the range. When owners are given, the
 * last three are limited to chosen employees and groups, read in pieces of bound ids, and the
 * reader also reads the sign-ins of a list of users. TAttendanceBook::Read calls the reader in a
 * fixed order, works out each group's ancestry and each employee's exceptions, then keeps one
 * calendar per day. Evaluate and Totals judge days from that state, and a failed Read leaves the
 * book empty with the reason.
 */
#include "AttendanceReader.h"
#include "CodedValues.h"
#include "DbQuery.h"
#include "GroupData.h"
#include "NameOrder.h"
#include "RwDatabaseClass.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

// Ids per statement: well below every engine's limit of bound values.
constexpr qsizetype IdsPerStatement = 500;

// The column order here is the order EmployeeAt reads by index: Num at 0 through WorkTime7 at 10.
const QString StaffColumns = QStringLiteral(
    "select Num,UserName,Business,GroupID,WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,WorkTime6,WorkTime7 from "
    "Staff");

// A dated range (StartDate..EndDate) may cover a day of from..to only when one of its two dates lies
// on or before to and one on or after from.
const QString MayCoverRange = QStringLiteral("(StartDate<? or EndDate<?) and (StartDate>=? or EndDate>=?)");

// These are the values for MayCoverRange in its placeholder order. The two upper tests take the
// day after to, so a date earlier than it lies on or before to. For from day 10 and to day 20,
// after is day 21: a range from day 5 to day 12 passes (5 < 21, 12 >= 10), and one from day 1 to
// day 8 fails both lower tests.
QVariantList RangeValues(const QDate &from, const QDate &to)
{
    const QDate after = to.addDays(1);
    return {after, after, from, from};
}

// The ids in ascending order without repeats, as values to bind, in pieces of at most IdsPerStatement.
QList<QVariantList> IdChunks(const QList<int> &ids)
{
    // The set sorts and drops repeats. For 1200 distinct ids the pieces hold 500, 500 and 200; an
    // empty list gives no piece, so no statement runs for it.
    const std::set<int> unique(ids.begin(), ids.end());
    const QVariantList sorted(unique.begin(), unique.end());
    QList<QVariantList> chunks;
    for (qsizetype first = 0; first < sorted.size(); first += IdsPerStatement)
        chunks << sorted.mid(first, IdsPerStatement);
    return chunks;
}

// Builds comma-separated question marks for an IN list: 3 gives ?,?,? .
QString Placeholders(qsizetype count)
{
    QString marks;
    marks.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return marks;
}

// Reads four fields in a row from firstField (a date, a number, a date, a number) in the order
// TDatedRange is built from them.
TDatedRange DatedRangeAt(const TDbQuery &query, int firstField)
{
    return {query.Date(firstField), query.Int(firstField + 1), query.Date(firstField + 2), query.Int(firstField + 3)};
}

TAttendanceEmployee EmployeeAt(const TDbQuery &query)
{
    TAttendanceEmployee employee;
    employee.Num = query.Int(0);
    employee.UserName = query.Text(1);
    employee.Business = query.Int(2);
    employee.GroupID = query.Int(3);
    // WorkTime1..WorkTime7 sit at fields 4 to 10 and fill WorkTimes 0 to 6.
    for (int i = 0; i < 7; ++i)
        employee.WorkTimes[std::size_t(i)] = query.Int(4 + i);
    return employee;
}

} // namespace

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

// The employees are moved in, and ReadStaff later hands them back without touching the database.
TStaffChoice TStaffChoice::Of(std::vector<TAttendanceEmployee> employees)
{
    TStaffChoice choice;
    choice.Kind = Given;
    choice.Employees = std::move(employees);
    return choice;
}

// Column positions of the tables as created (Adjust, Leave, Replace, Special).
TAdjustRow AdjustRowAt(const TDbQuery &query)
{
    return {query.Int(0), query.Int(1), query.Date(2), query.Int(3), query.Date(4), query.Date(5), query.Bool(6)};
}

TLeaveRow LeaveRowAt(const TDbQuery &query)
{
    // Four numbers at fields 0 to 3, then the dated range at fields 4 to 7; ReplaceRowAt reads the
    // same layout.
    return {query.Int(0), query.Int(1), query.Int(2), query.Int(3), DatedRangeAt(query, 4)};
}

TReplaceRow ReplaceRowAt(const TDbQuery &query)
{
    return {query.Int(0), query.Int(1), query.Int(2), query.Int(3), DatedRangeAt(query, 4)};
}

TSpecialRow SpecialRowAt(const TDbQuery &query)
{
    // A number at 0, the dated range at 1 to 4, numbers at 5 and 6, and the user list text at 7,
    // split by SpecialUserLines.
    return {query.Int(0), DatedRangeAt(query, 1), query.Int(5), query.Int(6), SpecialUserLines(query.Text(7))};
}

// ---------------------------------------------------------------------------------------------
// TAttendanceReader

bool TAttendanceReader::Fail(const QString &what)
{
    // Always returns false, so callers can end with return Fail(...) or || Fail(...). The text
    // joins the kind of data with the database's last error.
    ErrorText = QStringLiteral("读取%1失败：%2").arg(what, Database.LastError());
    return false;
}

template <typename Row>
bool TAttendanceReader::ReadInto(const QString &sql, const QVariantList &values, Row (*rowAt)(const TDbQuery &),
                                 std::vector<Row> &rows, const QString &what)
{
    // AppendRows adds to what rows already holds. On failure everything is dropped, rows from
    // earlier pieces included, so no caller works on part of a result.
    if (AppendRows(Database, sql, values, rowAt, rows))
        return true;
    rows.clear();
    return Fail(what);
}

template <typename Row>
bool TAttendanceReader::ReadForIds(
    const QList<int> &ids,
    const std::function<std::pair<QString, QVariantList>(const QVariantList &piece)> &statementFor,
    Row (*rowAt)(const TDbQuery &), std::vector<Row> &rows, const QString &what)
{
    // One statement runs per piece of at most IdsPerStatement ids, and every piece appends to the
    // same rows.
    for (const QVariantList &piece : IdChunks(ids)) {
        const auto [sql, values] = statementFor(piece);
        if (!AppendRows(Database, sql, values, rowAt, rows)) {
            rows.clear();
            return Fail(what);
        }
    }
    // A row can come back from several pieces, since a special for all users or for a group
    // matches in every piece. Sorting by Num puts repeats side by side for std::unique and gives
    // the same Num order as the unrestricted reads.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Num < b.Num; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Num == b.Num; }),
               rows.end());
    return true;
}

bool TAttendanceReader::ReadStaff(const TStaffChoice &choice, std::vector<TAttendanceEmployee> &employees)
{
    // The output is emptied first; a failed read leaves it empty.
    employees.clear();
    const QString what = QStringLiteral("用户");
    switch (choice.Kind) {
    case TStaffChoice::Given:
        employees = choice.Employees;
        return true;
    case TStaffChoice::AllStaff:
        return ReadInto(StaffColumns + QStringLiteral(" ORDER BY Num"), {}, EmployeeAt, employees, what);
    case TStaffChoice::GroupMembers:
        return ReadInto(StaffColumns + QStringLiteral(" where GroupID=? ORDER BY Num"), {choice.GroupID}, EmployeeAt,
                        employees, what);
    case TStaffChoice::Listed:
        // Pieces come in ascending ids and each is ordered by Num, so the appended result is
        // ordered by Num too. An empty list reads nothing and succeeds.
        for (const QVariantList &chunk : IdChunks(choice.Nums))
            if (!ReadInto(StaffColumns +
                              QStringLiteral(" where Num in (%1) ORDER BY Num").arg(Placeholders(chunk.size())),
                          chunk, EmployeeAt, employees, what))
                return false;
        return true;
    }
    // Reached only by a kind the switch does not name; employees then stays empty.
    return true;
}

bool TAttendanceReader::ReadGroups(std::vector<TGroupRow> &groups)
{
    // The || turns a failed group read into Fail's message and false.
    return ReadGroupRows(Database, groups) || Fail(QStringLiteral("分组"));
}

bool TAttendanceReader::ReadAdjustments(const QDate &from, const QDate &to, std::vector<TAdjustRow> &adjustments)
{
    adjustments.clear();
    const QDate after = to.addDays(1);
    // Read for every employee, whatever the choice. A row counts when its leave date or either
    // adjust date falls in from..to, each tested half-open up to the day after to.
    return ReadInto(QStringLiteral("select * from Adjust where (LeaveDate>=? and LeaveDate<?) or (AdjustDate1>=? and "
                                   "AdjustDate1<?) or (AdjustDate2>=? and AdjustDate2<?) ORDER BY Num"),
                    {from, after, from, after, from, after}, AdjustRowAt, adjustments, QStringLiteral("工作调整"));
}

bool TAttendanceReader::ReadLeave(const QDate &from, const QDate &to, const std::optional<TExceptionOwners> &owners,
                                  std::vector<TLeaveRow> &leave)
{
    leave.clear();
    const QString what = QStringLiteral("请假");
    // Only rows whose Active is other than 0 are read.
    const QString sql = QStringLiteral("select * from Leave where Active<>0 and %1").arg(MayCoverRange);
    if (!owners)
        return ReadInto(sql + QStringLiteral(" ORDER BY Num"), RangeValues(from, to), LeaveRowAt, leave, what);
    // Limited to rows whose UserID is one of the chosen employees, piece by piece.
    return ReadForIds(
        owners->Nums,
        [&](const QVariantList &piece) {
            return std::pair(sql + QStringLiteral(" and UserID in (%1)").arg(Placeholders(piece.size())),
                             RangeValues(from, to) + piece);
        },
        LeaveRowAt, leave, what);
}

bool TAttendanceReader::ReadReplacements(const QDate &from, const QDate &to,
                                         const std::optional<TExceptionOwners> &owners,
                                         std::vector<TReplaceRow> &replace)
{
    replace.clear();
    const QString what = QStringLiteral("代班");
    const QString sql = QStringLiteral("select * from Replace where Active<>0 and %1").arg(MayCoverRange);
    if (!owners)
        return ReadInto(sql + QStringLiteral(" ORDER BY Num"), RangeValues(from, to), ReplaceRowAt, replace, what);
    return ReadForIds(
        owners->Nums,
        [&](const QVariantList &piece) {
            // Limited to rows whose UserID2 is a chosen employee; Read then adds each such row's
            // UserID1 to the users whose records are read.
            return std::pair(sql + QStringLiteral(" and UserID2 in (%1)").arg(Placeholders(piece.size())),
                             RangeValues(from, to) + piece);
        },
        ReplaceRowAt, replace, what);
}

bool TAttendanceReader::ReadSpecials(const QDate &from, const QDate &to, const std::optional<TExceptionOwners> &owners,
                                     std::vector<TSpecialRow> &special)
{
    special.clear();
    const QString what = QStringLiteral("特殊时段");
    const QString sql = QStringLiteral("select * from Special where %1").arg(MayCoverRange);
    if (!owners)
        return ReadInto(sql + QStringLiteral(" ORDER BY Num"), RangeValues(from, to), SpecialRowAt, special, what);
    // Every group in the chosen employees' ancestries, bound again in each piece.
    QVariantList groupIds(owners->GroupIds.begin(), owners->GroupIds.end());
    return ReadForIds(
        owners->Nums,
        [&](const QVariantList &piece) {
            // Values are bound in placeholder order. First come the four range values, then the
            // Object values of the all-users and listed-users branches, then one number per listed
            // test, then the group branch's values.
            QVariantList values = RangeValues(from, to) << soAllUsers << soListedUsers;
            QStringList listed;
            // The pattern is put together by the statement: the embedded engine compiles a statement
            // again for every new value bound straight to a LIKE.
            for (const QVariant &num : piece) {
                // Each employee becomes a substring test against UserList, with the number bound
                // as its decimal text.
                listed << QStringLiteral("UserList like ('%' || ? || '%')");
                values << QString::number(num.toInt());
            }
            QString whom = QStringLiteral("Object=? or (Object=? and (%1))").arg(listed.join(QStringLiteral(" or ")));
            if (!groupIds.isEmpty()) {
                // The group branch is added only when some group id is known, so its IN list is
                // never empty.
                whom += QStringLiteral(" or (Object=? and GroupID in (%1))").arg(Placeholders(groupIds.size()));
                values << soGroup << groupIds;
            }
            return std::pair(sql + QStringLiteral(" and (%1)").arg(whom), values);
        },
        SpecialRowAt, special, what);
}

bool TAttendanceReader::ReadSignIns(const QDate &from, const QDate &to, const QList<int> &userIds,
                                    TSignInRecords &records)
{
    // Reset first, so a failure part-way through leaves no records.
    records = TSignInRecords();
    TDbQuery query(Database);
    for (const QVariantList &chunk : IdChunks(userIds)) {
        // Ids come first, then the range bounds, matching the IN list's placeholders before
        // RecordTime>=? and RecordTime<?. The upper bound is the day after to.
        const QVariantList values = chunk + QVariantList{from, to.addDays(1)};
        // The time comes as text: a local-time conversion per record would cost more than all the
        // rest of a run.
        const QString sql = QStringLiteral("select UserID,CAST(RecordTime AS VARCHAR(32)) from LogList where UserID in "
                                           "(%1) and RecordTime>=? and RecordTime<?")
                                .arg(Placeholders(chunk.size()));
        bool ok = query.Exec(sql, values);
        while (ok && query.Next()) {
            // The text is parsed directly. When it cannot be, the driver's own date-time is tried,
            // and a record with neither is skipped.
            if (const std::optional<TMoment> time = TMoment::FromText(query.Text(1)))
                records.Add(query.Int(0), *time);
            else if (const QDateTime stored = query.DateTime(1); stored.isValid())
                records.Add(query.Int(0), TMoment::FromDateTime(stored));
        }
        // Checked after the loop as well, so an error met while stepping through rows fails the
        // read just like one from Exec.
        if (!ok || query.HasError()) {
            records = TSignInRecords();
            return Fail(QStringLiteral("考勤记录"));
        }
    }
    // Finish runs once, after the records of every piece were added.
    records.Finish();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TAttendanceBook

void TAttendanceBook::Clear()
{
    // Returns the book to the empty state that Read starts from and leaves behind on failure.
    FirstDay = LastDay = QDate();
    Calendars.clear();
    Staff.clear();
    SignIns = TSignInRecords();
}

bool TAttendanceBook::Read(TRWDatabaseClass &database, const QDate &from, const QDate &to, const TStaffChoice &choice,
                           const TWorkTimeTable &table)
{
    // Cleared first, so a failed read never shows rows of an earlier one.
    Clear();
    ErrorText.clear();
    if (!from.isValid() || !to.isValid()) {
        ErrorText = QStringLiteral("日期无效。");
        return false;
    }

    TAttendanceReader reader(database);
    std::vector<TAttendanceEmployee> employees;
    std::vector<TGroupRow> groups;
    if (!reader.ReadStaff(choice, employees) || !reader.ReadGroups(groups)) {
        ErrorText = reader.Error();
        return false;
    }
    // Ancestry is computed once per distinct group, not once per employee.
    std::unordered_map<int, QStringList> ancestryOfGroup;
    for (const TAttendanceEmployee &employee : employees)
        if (!ancestryOfGroup.contains(employee.GroupID))
            ancestryOfGroup.emplace(employee.GroupID, GroupAncestry(employee.GroupID, groups));

    // A run over some employees reads only the exceptions that can concern them.
    std::optional<TExceptionOwners> owners;
    // For any choice but all staff, owners lists the employees read and every group id in their
    // ancestries, so specials bound to those groups are still found.
    if (choice.Kind != TStaffChoice::AllStaff) {
        owners.emplace();
        for (const TAttendanceEmployee &employee : employees)
            owners->Nums << employee.Num;
        std::set<int> groupIds;
        for (const auto &[groupId, ancestry] : ancestryOfGroup)
            for (const QString &id : ancestry)
                groupIds.insert(id.toInt());
        owners->GroupIds = QList<int>(groupIds.begin(), groupIds.end());
    }
    std::vector<TAdjustRow> adjustments;
    std::vector<TLeaveRow> leave;
    std::vector<TReplaceRow> replace;
    std::vector<TSpecialRow> special;
    // The reads stop at the first failure, whose message is then the reader's error.
    const bool read = reader.ReadAdjustments(from, to, adjustments) && reader.ReadLeave(from, to, owners, leave) &&
                      reader.ReadReplacements(from, to, owners, replace) &&
                      reader.ReadSpecials(from, to, owners, special);
    if (!read) {
        ErrorText = reader.Error();
        return false;
    }

    QList<int> recordOwners;
    for (const TAttendanceEmployee &employee : employees) {
        // at() finds every group, since each employee's group was entered above.
        const QStringList &ancestry = ancestryOfGroup.at(employee.GroupID);
        TBookEmployee entry{employee, ancestry, EmployeeExceptions(employee, ancestry, leave, replace, special)};
        recordOwners << employee.Num;
        // A replaced employee's duty is judged by the records of the one who works for him.
        for (const TReplaceRow &row : entry.Exceptions.Replace)
            if (row.UserID1 != 0)
                recordOwners << row.UserID1;
        Staff.push_back(std::move(entry));
    }
    // Staff is already filled here, so a failure must clear the book again.
    if (!reader.ReadSignIns(from, to, recordOwners, SignIns)) {
        ErrorText = reader.Error();
        Clear();
        return false;
    }

    // The dates are set only after every read succeeded. Calendars holds one entry per day, so a
    // range from day 1 to day 31 gives 31 entries.
    FirstDay = from;
    LastDay = to;
    for (QDate day = from; day <= to; day = day.addDays(1))
        Calendars.push_back(DayCalendar(day, adjustments, table));
    return true;
}

const TDayCalendar &TAttendanceBook::Calendar(const QDate &day) const
{
    // Returned for a day outside the range when assertions are off; debug builds stop at the
    // assertion instead.
    static const TDayCalendar outsideTheRange;
    // The index is the day's distance from FirstDay: day 5 of a range starting on day 1 is index
    // 4.
    const qint64 index = FirstDay.daysTo(day);
    Q_ASSERT(index >= 0 && index < qint64(Calendars.size()));
    return index >= 0 && index < qint64(Calendars.size()) ? Calendars[std::size_t(index)] : outsideTheRange;
}

std::vector<const TBookEmployee *> TAttendanceBook::EmployeesByName() const
{
    std::vector<const TBookEmployee *> employees;
    employees.reserve(Staff.size());
    for (const TBookEmployee &employee : Staff)
        employees.push_back(&employee);
    // Pointers into Staff, valid until the next Clear or Read changes it.
    SortByName(employees, [](const TBookEmployee *employee) { return employee->Employee.UserName; });
    return employees;
}

TDayAttendance TAttendanceBook::Evaluate(const TBookEmployee &employee, const QDate &day) const
{
    return EvaluateAttendanceDay(employee.Employee, Calendar(day), employee.Exceptions, SignIns);
}

TAttendanceTotals TAttendanceBook::Totals(const TBookEmployee &employee) const
{
    TAttendanceTotals totals;
    // Every day of the range is evaluated in turn, as Evaluate does, and added to the totals.
    for (const TDayCalendar &calendar : Calendars)
        AddDayToTotals(totals, EvaluateAttendanceDay(employee.Employee, calendar, employee.Exceptions, SignIns));
    return totals;
}
