/*
 * Binds the four exception tables (adjustments, leave, replacements, special periods) to their
 * records and reads and writes them. That covers lists with names joined in, single rows by Num,
 * inserts and updates, approval and deletion of requests, month lists, and plain rows appended for
 * the rule reads. Each table's column bindings are built once in a function-local static and
 * shared by every statement on that table. A request decision or deletion opens a transaction and
 * writes the row to hold it. It then reads the facts and lets the rule functions judge them, and
 * writes and commits only when they allow it.
 */
#include "ExceptionData.h"
#include "DataStatements.h"
#include "GroupData.h"
#include "StaffData.h"
#include "Transaction.h"

namespace {

// StartDate, StartTime, EndDate and EndTime of a record's dated range, reached through members.
// The columns are the table's StartDate, StartTime, EndDate and EndTime.
struct TRangeColumns {
    // The four columns in the order RangeFields binds them; callers name them in braces in that
    // same order.
    TColumn StartDate, StartTime, EndDate, EndTime;
};
template <typename Record, typename... Members>
std::vector<TFieldBinding<Record>> RangeFields(const TRangeColumns &columns, Members... members)
{
    // Each binding reaches its value through the whole members chain followed by one TDatedRange
    // member. For leave, the chain is &R::Row, &Row::Range, then &TDatedRange::StartDate and so
    // on.
    return {Field<Record>(columns.StartDate, members..., &TDatedRange::StartDate),
            Field<Record>(columns.StartTime, members..., &TDatedRange::StartTime),
            Field<Record>(columns.EndDate, members..., &TDatedRange::EndDate),
            Field<Record>(columns.EndTime, members..., &TDatedRange::EndTime)};
}

template <typename Record>
std::vector<TFieldBinding<Record>> Joined(std::initializer_list<std::vector<TFieldBinding<Record>>> parts)
{
    // Concatenates the parts in the order given, so a table's field order is the order of the
    // braces: identity and flags, then the range, then Remark.
    std::vector<TFieldBinding<Record>> fields;
    for (const std::vector<TFieldBinding<Record>> &part : parts)
        fields.insert(fields.end(), part.begin(), part.end());
    return fields;
}

} // namespace

const TRecordColumns<TAdjustRecord> &AdjustColumns()
{
    using R = TAdjustRecord;
    using Row = TAdjustRow;
    // Built on the first call and kept for the program's life; the language runs this
    // initialisation once even when several threads call it first at the same time. Remark sits on
    // the record, every other column on its Row.
    static const TRecordColumns<R> columns(
        Adjust::TableName,
        {Field<R>(Adjust::Num, &R::Row, &Row::Num), Field<R>(Adjust::Type, &R::Row, &Row::Type),
         Field<R>(Adjust::LeaveDate, &R::Row, &Row::LeaveDate), Field<R>(Adjust::LeaveTime, &R::Row, &Row::LeaveTime),
         Field<R>(Adjust::AdjustDate1, &R::Row, &Row::AdjustDate1),
         Field<R>(Adjust::AdjustDate2, &R::Row, &Row::AdjustDate2),
         Field<R>(Adjust::KaoAdjust, &R::Row, &Row::KaoAdjust), Field<R>(Adjust::Remark, &R::Remark)});
    return columns;
}

const TRecordColumns<TLeaveRecord> &LeaveColumns()
{
    using R = TLeaveRecord;
    using Row = TLeaveRow;
    // Leave's fields are Num, Active, UserID and Type, then the four range columns through
    // Row.Range, then Remark on the record.
    static const TRecordColumns<R> columns(
        Leave::TableName,
        Joined<R>(
            {{Field<R>(Leave::Num, &R::Row, &Row::Num), Field<R>(Leave::Active, &R::Row, &Row::Active),
              Field<R>(Leave::UserID, &R::Row, &Row::UserID), Field<R>(Leave::Type, &R::Row, &Row::Type)},
             RangeFields<R>({Leave::StartDate, Leave::StartTime, Leave::EndDate, Leave::EndTime}, &R::Row, &Row::Range),
             {Field<R>(Leave::Remark, &R::Remark)}}));
    return columns;
}

const TRecordColumns<TReplaceRecord> &ReplaceColumns()
{
    using R = TReplaceRecord;
    using Row = TReplaceRow;
    // Laid out as leave is, with the worker UserID1 and the replaced employee UserID2 in place of
    // UserID and Type.
    static const TRecordColumns<R> columns(
        Replace::TableName,
        Joined<R>(
            {{Field<R>(Replace::Num, &R::Row, &Row::Num), Field<R>(Replace::Active, &R::Row, &Row::Active),
              Field<R>(Replace::UserID1, &R::Row, &Row::UserID1), Field<R>(Replace::UserID2, &R::Row, &Row::UserID2)},
             RangeFields<R>({Replace::StartDate, Replace::StartTime, Replace::EndDate, Replace::EndTime}, &R::Row,
                            &Row::Range),
             {Field<R>(Replace::Remark, &R::Remark)}}));
    return columns;
}

const TRecordColumns<TSpecialRecord> &SpecialColumns()
{
    using R = TSpecialRecord;
    // Special records hold their fields directly, without a Row, and UserList is stored as one
    // text that is split into lines on reading.
    static const TRecordColumns<R> columns(
        Special::TableName,
        Joined<R>(
            {{Field<R>(Special::Num, &R::Num)},
             RangeFields<R>({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime}, &R::Range),
             {Field<R>(Special::Object, &R::Object), Field<R>(Special::GroupID, &R::GroupID),
              StoredField<R>(
                  Special::UserList,
                  [](R &record, const TDbQuery &query, const TResultColumn &field) {
                      // Written back joined by JoinSpecialUserLines with CRLF, so lines read here
                      // and written unchanged give back the same separators.
                      record.UserLines = SpecialUserLines(query.Text(field));
                  },
                  [](const R &record) { return QVariant(JoinSpecialUserLines(record.UserLines)); }),
              Field<R>(Special::Remark, &R::Remark)}}));
    return columns;
}

TSpecialRow SpecialRowOf(const TSpecialRecord &record)
{
    // Keeps every field of the record but Remark, in the member order of TSpecialRow.
    return {record.Num, record.Range, record.Object, record.GroupID, record.UserLines};
}

namespace {

// " left join Table alias on [condition and ]alias.Num=key": the row that key names, where condition holds.
QString JoinedByNum(TColumn num, const QString &alias, const QString &key, const QString &condition = {})
{
    // With a condition such as "l.Active>0", the condition sits in the on clause rather than a
    // where clause. A left-joined row that fails it then only leaves the joined columns NULL, and
    // the outer row is still listed, as a pending request with no approver is.
    return QStringLiteral(" left join %1 %2 on %3%4=%5")
        .arg(QLatin1String(num.Table()), alias, condition.isEmpty() ? QString() : condition + QStringLiteral(" and "),
             num.Of(alias), key);
}

std::optional<QString> JoinedName(const TDbQuery &query, const TResultColumn &field)
{
    // A left join that matched no row gives NULL; nullopt keeps that apart from a joined row whose
    // name is empty.
    return query.IsNull(field) ? std::nullopt : std::optional<QString>(query.Text(field));
}

// Reads whole records, for the helpers of DataStatements.h.
template <typename Record> auto WholeRecords(const TRecordColumns<Record> &columns)
{
    // The selection is built once and captured by value, and each row read reuses it.
    return [all = columns.All()](const TDbQuery &query) { return all.Read(query); };
}

// Every column of the table, by Num.
template <typename Record> QString SelectByNum(const TRecordColumns<Record> &columns)
{
    // The one placeholder takes the Num to read.
    return QStringLiteral("select %1 from %2 where Num=?").arg(columns.All().List(), columns.Table());
}

// Rewrites the columns of row num: whether the row was there and was written, or the reason.
template <typename Record>
TResult<bool> UpdateRow(TRWDatabaseClass &database, const TRecordColumns<Record> &columns, int num,
                        const Record &record, const TColumnList &written)
{
    // The values of written come first, in the order UpdateStatement names them, then num for the
    // where clause. The result is false when no row reported a change, as when num names no row.
    return ChangesARow(database, columns.UpdateStatement(written), columns.Values(record, written) << num);
}

QString TableName(TExceptionTable table)
{
    // Special breaks out to the return below, so that value and any value outside the enum both
    // give the special periods' table.
    switch (table) {
    case TExceptionTable::Adjust:
        return Adjust::Table;
    case TExceptionTable::Leave:
        return Leave::Table;
    case TExceptionTable::Replace:
        return Replace::Table;
    case TExceptionTable::Special:
        break;
    }
    return Special::Table;
}

TExceptionTable ExceptionTableOf(TRequestTable table)
{
    // Every request table other than Leave maps to Replace.
    return table == TRequestTable::Leave ? TExceptionTable::Leave : TExceptionTable::Replace;
}

QString RequestTableName(TRequestTable table) { return TableName(ExceptionTableOf(table)); }

// The condition under which a row still holds every column of record as it was read: a NULL reads
// as the empty value and matches it, and a day matches the whole of that day.
template <typename Record>
QString SameAsRead(const TRecordColumns<Record> &columns, const Record &record, QVariantList &values)
{
    // Conditions and values are appended in the same order, after whatever the caller already put
    // in values, so the placeholders line up. For example, a Remark read as "" matches a stored
    // NULL through coalesce, and a number 0 matches NULL as well.
    QStringList conditions;
    for (const TColumn &column : columns.Names()) {
        const QString name = column.Name();
        // Values for one column gives a one-element list; the QVariant type of that element picks
        // the comparison below.
        const QVariant value = columns.Values(record, {column}).constFirst();
        switch (value.typeId()) {
        case QMetaType::QString:
            conditions << QStringLiteral("coalesce(%1,'')=?").arg(name);
            values << value;
            break;
        case QMetaType::QDate:
            // An invalid date is what a NULL reads as here; "is null" binds no value, so the count
            // of placeholders still equals the count of values.
            if (!value.toDate().isValid()) {
                conditions << QStringLiteral("%1 is null").arg(name);
                break;
            }
            // A half-open day, from the shown day up to the next, matches a stored value with any
            // time of that day. For a day D it binds D and D+1.
            conditions << QStringLiteral("%1>=? and %1<?").arg(name);
            values << value << value.toDate().addDays(1);
            break;
        default:
            // Numbers and every other type compare with NULL taken as 0.
            conditions << QStringLiteral("coalesce(%1,0)=?").arg(name);
            values << value;
        }
    }
    return conditions.join(QStringLiteral(" and "));
}

// Sets Active of the row shown when it is still stored as shown; when it was not, tells a changed row
// from a gone one.
template <typename Record>
TResult<TRowWrite> SetActiveAsShown(TRWDatabaseClass &database, const TRecordColumns<Record> &columns,
                                    const Record &shown, int num, int active)
{
    // active comes first because "set Active=?" precedes the where conditions in the statement.
    QVariantList values{active};
    const QString condition = SameAsRead(columns, shown, values);
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("update %1 set Active=? where %2").arg(columns.Table(), condition), values))
        return Failure(database.LastError());
    // At least one row matched every shown column and now carries the new Active.
    if (query.NumRowsAffected() > 0)
        return TRowWrite::Written;
    // No row changed: either no row with num remains, or the one there differs from what was
    // shown. Reading its Num tells the two apart.
    const TResult<std::optional<int>> stored =
        ReadFirst<int>(database, QStringLiteral("select Num from %1 where Num=?").arg(columns.Table()), {num},
                       [](const TDbQuery &row) { return row.Int(OnlyValue); });
    if (!stored)
        return Failure(stored.Reason());
    // A row with num that the update missed has changed since it was read; no row means it was
    // deleted.
    return *stored ? TRowWrite::Changed : TRowWrite::Gone;
}

} // namespace

TResult<void> SetApproval(TRWDatabaseClass &database, TRequestTable table, int num, int active)
{
    // Sets Active by Num alone, without comparing other columns; DecideRequest writes the
    // approver's staff number or asPending through it.
    return RunOrFail(database, QStringLiteral("update %1 set Active=? where Num=?").arg(RequestTableName(table)),
                     {active, num});
}

TResult<bool> DeleteExceptionRow(TRWDatabaseClass &database, TExceptionTable table, int num)
{
    // True when a row with num was there and deleted.
    return ChangesARow(database, QStringLiteral("delete from %1 where Num=?").arg(TableName(table)), {num});
}

// ---------------------------------------------------------------------------------------------
// Adjust

QStringList AdjustCellTexts(const TAdjustRecord &record, bool writtenByPage)
{
    // Gives four cells: the type, the dates, the time or attendance basis, and the remark. A
    // holiday shows its LeaveDate and LeaveTime; any other type shows both swap dates and one of
    // two fixed texts chosen by KaoAdjust. writtenByPage puts a fixed label in place of the type's
    // text.
    const TAdjustRow &row = record.Row;
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    if (row.Type == atHoliday)
        return {AdjustTypeText(row.Type), row.LeaveDate.toString(dateFormat) + QStringLiteral(" 放假"),
                WorkPeriodCode::AdjustListText(row.LeaveTime), record.Remark};
    return {writtenByPage ? QStringLiteral("工作日期调整") : AdjustTypeText(row.Type),
            row.AdjustDate1.toString(dateFormat) + QStringLiteral(" 上 ") + row.AdjustDate2.toString(dateFormat) +
                QStringLiteral(" 的班"),
            row.KaoAdjust ? QStringLiteral("考勤时间按后者进行") : QStringLiteral("考勤时间按前者进行"), record.Remark};
}

TResult<QList<TAdjustRecord>> LoadAdjustRecords(TRWDatabaseClass &database)
{
    // Newest rows first.
    return ReadList<TAdjustRecord>(
        database,
        QStringLiteral("select %1 from %2 ORDER BY Num DESC").arg(AdjustColumns().All().List(), Adjust::Table),
        WholeRecords(AdjustColumns()));
}

TResult<QList<TAdjustRecord>> ReadAdjustmentsNaming(TRWDatabaseClass &database, const QDate &from, const QDate &to)
{
    // The day after to is the exclusive upper bound. A date stored with a time still falls on its
    // day: for from equal to to, one whole day is read.
    const QDate after = to.addDays(1);
    // A row is read when any of its three date columns falls in the range, whatever its type;
    // LoadAdjustRecords narrows that by type.
    return ReadList<TAdjustRecord>(
        database,
        QStringLiteral("select %1 from %2 where (LeaveDate>=? and LeaveDate<?) or (AdjustDate1>=? and "
                       "AdjustDate1<?) or (AdjustDate2>=? and AdjustDate2<?) ORDER BY Num")
            .arg(AdjustColumns().All().List(), Adjust::Table),
        {from, after, from, after, from, after}, WholeRecords(AdjustColumns()));
}

TResult<std::optional<TAdjustRecord>> ReadAdjustRecord(TRWDatabaseClass &database, int num)
{
    return ReadFirst<TAdjustRecord>(database, SelectByNum(AdjustColumns()), {num}, WholeRecords(AdjustColumns()));
}

TResult<int> InsertAdjustRecord(TRWDatabaseClass &database, const TAdjustRecord &record)
{
    return AdjustColumns().Insert(database, record);
}

TResult<bool> UpdateAdjustRecord(TRWDatabaseClass &database, int num, const TAdjustRecord &record)
{
    // Every column that the table's binding marks as written, by Num.
    return UpdateRow(database, AdjustColumns(), num, record, AdjustColumns().Written());
}

// ---------------------------------------------------------------------------------------------
// Leave

TResult<QList<TLeaveListRecord>> LoadLeaveList(TRWDatabaseClass &database)
{
    // The employee, his group and a web approver joined in: a missing one leaves its cell empty.
    const auto leave = LeaveColumns().All();
    // Three more selections join into the statement: the employee's name and group number, the
    // group's name, and the approver's name.
    const auto employee = StaffColumns().Select({Staff::UserName, Staff::GroupID});
    const auto group = GroupColumns().Select({GroupList::GroupName});
    const auto approver = StaffColumns().Select({Staff::UserName});
    TJoinedSelect select;
    const TResultColumn leaveAt = select.Add(leave, QStringLiteral("l"));
    const TResultColumn employeeAt = select.Add(employee, QStringLiteral("s"));
    const TResultColumn groupAt = select.Add(group, QStringLiteral("g"));
    // Each Add gives the position of its selection in the one select list, which each Read below
    // takes.
    const TResultColumn approverAt = select.Add(approver, QStringLiteral("a"));
    // The approver join is by Active, which holds the approving staff number once a request is
    // decided in favour. The added Active>0 condition keeps other values from joining a staff row.
    return ReadList<TLeaveListRecord>(
        database,
        QStringLiteral("select %1 from %2 l").arg(select.List(), Leave::Table) +
            JoinedByNum(Staff::Num, "s", Leave::UserID.Of("l")) +
            JoinedByNum(GroupList::Num, "g", Staff::GroupID.Of("s")) +
            JoinedByNum(Staff::Num, "a", Leave::Active.Of("l"), Leave::Active.Of("l") + QStringLiteral(">0")) +
            QStringLiteral(" ORDER BY l.Num DESC"),
        [&](const TDbQuery &query) {
            // The employee's record is read once for both the name cell and the group number.
            const TStaffRecord staff = employee.Read(query, employeeAt);
            return TLeaveListRecord{leave.Read(query, leaveAt), staff.UserName, staff.GroupID,
                                    group.Read(query, groupAt).GroupName, approver.Read(query, approverAt).UserName};
        });
}

TResult<std::optional<TLeaveRecord>> ReadLeaveRecord(TRWDatabaseClass &database, int num)
{
    return ReadFirst<TLeaveRecord>(database, SelectByNum(LeaveColumns()), {num}, WholeRecords(LeaveColumns()));
}

TResult<int> InsertLeaveRecord(TRWDatabaseClass &database, const TLeaveRecord &record)
{
    // A new request is stored as pending whatever Active the caller's record holds.
    TLeaveRecord pending = record;
    pending.Row.Active = asPending;
    return LeaveColumns().Insert(database, pending);
}

TResult<bool> UpdateLeaveRecord(TRWDatabaseClass &database, int num, const TLeaveRecord &record)
{
    // UserID and Active are not written, so an edit neither moves the leave to another employee
    // nor touches its approval.
    return UpdateRow(database, LeaveColumns(), num, record,
                     {Leave::Type, Leave::StartDate, Leave::StartTime, Leave::EndDate, Leave::EndTime, Leave::Remark});
}

TResult<TRowWrite> SetApprovalAsShown(TRWDatabaseClass &database, const TLeaveRecord &shown, int active)
{
    // The row is the one with the shown record's Num; every shown column must still match for
    // Active to change.
    return SetActiveAsShown(database, LeaveColumns(), shown, shown.Row.Num, active);
}

// ---------------------------------------------------------------------------------------------
// Replace

TResult<QList<TReplaceListRecord>> LoadReplaceList(TRWDatabaseClass &database)
{
    const auto replace = ReplaceColumns().All();
    const auto worker = StaffColumns().Select({Staff::UserName, Staff::GroupID});
    const auto group = GroupColumns().Select({GroupList::GroupName});
    // One name selection serves three aliases; each Add gives it its own place in the select list.
    const auto name = StaffColumns().Select({Staff::UserName});
    TJoinedSelect select;
    const TResultColumn replaceAt = select.Add(replace, QStringLiteral("r"));
    const TResultColumn workerAt = select.Add(worker, QStringLiteral("w"));
    const TResultColumn groupAt = select.Add(group, QStringLiteral("g"));
    const TResultColumn replacedAt = select.Add(name, QStringLiteral("o"));
    const TResultColumn approverAt = select.Add(name, QStringLiteral("a"));
    return ReadList<TReplaceListRecord>(
        database,
        QStringLiteral("select %1 from %2 r").arg(select.List(), Replace::Table) +
            JoinedByNum(Staff::Num, "w", Replace::UserID1.Of("r")) +
            JoinedByNum(GroupList::Num, "g", Staff::GroupID.Of("w")) +
            JoinedByNum(Staff::Num, "o", Replace::UserID2.Of("r")) +
            JoinedByNum(Staff::Num, "a", Replace::Active.Of("r"), Replace::Active.Of("r") + QStringLiteral(">0")) +
            QStringLiteral(" ORDER BY r.Num DESC"),
        [&](const TDbQuery &query) {
            // The worker's record is read once for both his name and his group number.
            const TStaffRecord staff = worker.Read(query, workerAt);
            return TReplaceListRecord{replace.Read(query, replaceAt),
                                      staff.UserName,
                                      staff.GroupID,
                                      group.Read(query, groupAt).GroupName,
                                      name.Read(query, replacedAt).UserName,
                                      name.Read(query, approverAt).UserName};
        });
}

TResult<std::optional<TReplaceRecord>> ReadReplaceRecord(TRWDatabaseClass &database, int num)
{
    return ReadFirst<TReplaceRecord>(database, SelectByNum(ReplaceColumns()), {num}, WholeRecords(ReplaceColumns()));
}

TResult<int> InsertReplaceRecord(TRWDatabaseClass &database, const TReplaceRecord &record)
{
    TReplaceRecord pending = record;
    // As with leave, a new replacement is always stored pending.
    pending.Row.Active = asPending;
    return ReplaceColumns().Insert(database, pending);
}

TResult<bool> UpdateReplaceRecord(TRWDatabaseClass &database, int num, const TReplaceRecord &record)
{
    // Both employees may be changed, but Active is not, so an approved row stays approved after an
    // edit.
    return UpdateRow(database, ReplaceColumns(), num, record,
                     {Replace::UserID1, Replace::UserID2, Replace::StartDate, Replace::StartTime, Replace::EndDate,
                      Replace::EndTime, Replace::Remark});
}

TResult<TRowWrite> SetApprovalAsShown(TRWDatabaseClass &database, const TReplaceRecord &shown, int active)
{
    return SetActiveAsShown(database, ReplaceColumns(), shown, shown.Row.Num, active);
}

// ---------------------------------------------------------------------------------------------
// Special

QString JoinSpecialUserLines(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

namespace {

// The periods with their group's path joined in: the statement up to its condition, and the reading
// of its rows.
struct TSpecialWithGroup {
    // The members are initialised in declaration order: Special and Group, then Select, then the
    // two Adds into Select. Moving Select below SpecialAt or GroupAt would use it before it is
    // constructed.
    TRecordSelection<TSpecialRecord> Special = SpecialColumns().All();
    TRecordSelection<TGroupRow> Group = GroupColumns().Select({GroupList::GroupName});
    TJoinedSelect Select;
    TResultColumn SpecialAt = Select.Add(Special, QStringLiteral("s"));
    TResultColumn GroupAt = Select.Add(Group, QStringLiteral("g"));

    QString Statement() const
    {
        return QStringLiteral("select %1 from %2 s").arg(Select.List(), Special::Table) +
               JoinedByNum(GroupList::Num, QStringLiteral("g"), Special::GroupID.Of(QStringLiteral("s")));
    }
    TSpecialListRecord operator()(const TDbQuery &query) const
    {
        // The group name is nullopt when GroupID names no group row.
        return {Special.Read(query, SpecialAt), JoinedName(query, GroupAt)};
    }
};

} // namespace

TResult<QList<TSpecialListRecord>> LoadSpecialList(TRWDatabaseClass &database)
{
    const TSpecialWithGroup rows;
    // Newest periods first.
    return ReadList<TSpecialListRecord>(database, rows.Statement() + QStringLiteral(" ORDER BY s.Num DESC"), rows);
}

TResult<std::optional<TSpecialRecord>> ReadSpecialRecord(TRWDatabaseClass &database, int num)
{
    return ReadFirst<TSpecialRecord>(database, SelectByNum(SpecialColumns()), {num}, WholeRecords(SpecialColumns()));
}

TResult<QList<TSpecialRecord>> LoadSpecialRecordsOfGroups(TRWDatabaseClass &database, const QList<int> &groupNums)
{
    // Every group period is read and then kept by its GroupID, so the result stays in Num order.
    // No groups give an empty list after the read.
    const TResult<QList<TSpecialRecord>> groupPeriods =
        ReadList<TSpecialRecord>(database,
                                 QStringLiteral("select %1 from %2 where Object=? ORDER BY Num")
                                     .arg(SpecialColumns().All().List(), Special::Table),
                                 {int(soGroup)}, WholeRecords(SpecialColumns()));
    if (!groupPeriods)
        return Failure(groupPeriods.Reason());
    QList<TSpecialRecord> periods;
    for (const TSpecialRecord &period : *groupPeriods)
        if (groupNums.contains(period.GroupID))
            periods << period;
    return periods;
}

TResult<int> InsertSpecialRecord(TRWDatabaseClass &database, const TSpecialRecord &record)
{
    return SpecialColumns().Insert(database, record);
}

TResult<bool> UpdateSpecialRecord(TRWDatabaseClass &database, int num, const TSpecialRecord &record)
{
    return UpdateRow(database, SpecialColumns(), num, record, SpecialColumns().Written());
}

// ---------------------------------------------------------------------------------------------
// Requests

namespace {

// What the request rules read of a request.
struct TRequestColumns {
    TColumn Applicant, StartDate, EndDate, Active;
};
TRequestColumns RequestColumns(TRequestTable table)
{
    // A leave's applicant is its UserID; a replacement's is the worker, UserID1.
    if (table == TRequestTable::Leave)
        return {Leave::UserID, Leave::StartDate, Leave::EndDate, Leave::Active};
    return {Replace::UserID1, Replace::StartDate, Replace::EndDate, Replace::Active};
}

// The column of the first row where condition (with one placeholder for key) holds, in the order of
// Num; nullopt when there is no row, and failed set on a database error.
std::optional<int> FirstInt(TDbQuery &query, TColumn column, const QString &condition, int key, bool &failed)
{
    // The single column sits alone in the select list; the first row in Num order gives the value.
    TJoinedSelect select;
    const TResultColumn value = select.Add(column);
    if (!query.Exec(QStringLiteral("select %1 from %2 where %3 ORDER BY Num")
                        .arg(select.List(), QLatin1String(column.Table()), condition),
                    {key})) {
        // failed is only ever set, never cleared, so one flag gathers the errors of several calls
        // in a row and the caller checks it after each.
        failed = true;
        return std::nullopt;
    }
    std::optional<int> found;
    if (query.Next())
        found = query.Int(value);
    failed = failed || query.HasError();
    // Closing frees the query for the next statement, since ReadRequestFacts runs all of them on
    // one query.
    query.Close();
    return found;
}

// The facts the request rules need of request num, with approverStaffNum's level, read as they
// stand.
TResult<TRequestFacts> ReadRequestFacts(TRWDatabaseClass &database, TRequestTable table, int num, int approverStaffNum)
{
    const QString byNum = QStringLiteral("Num=?");
    TDbQuery query(database);
    bool failed = false;
    TRequestFacts facts;
    // A staff number with no row gives level 0.
    facts.ApproverLevel = FirstInt(query, Staff::Business, byNum, approverStaffNum, failed).value_or(0);
    if (failed)
        return Failure(database.LastError());

    const TRequestColumns columns = RequestColumns(table);
    TJoinedSelect select;
    const TResultColumn applicant = select.Add(columns.Applicant);
    const TResultColumn startDate = select.Add(columns.StartDate);
    const TResultColumn endDate = select.Add(columns.EndDate);
    const TResultColumn active = select.Add(columns.Active);
    if (!query.Exec(QStringLiteral("select %1 from %2 where Num=?").arg(select.List(), RequestTableName(table)), {num}))
        return Failure(database.LastError());
    // When no request row is there, Found stays false and the other request facts keep their
    // defaults. The applicant's level is then read for the default Applicant.
    facts.Found = query.Next();
    if (query.HasError())
        return Failure(database.LastError());
    if (facts.Found) {
        facts.Applicant = query.Int(applicant);
        // Only the date parts of the stored start and end are kept.
        facts.StartDate = query.DateTime(startDate).date();
        facts.EndDate = query.DateTime(endDate).date();
        facts.Active = query.Int(active);
    }
    query.Close();

    const std::optional<int> applicantLevel = FirstInt(query, Staff::Business, byNum, facts.Applicant, failed);
    if (failed)
        return Failure(database.LastError());
    // The Examine of the first Business row whose BusinLevel equals the applicant's level, or 0
    // when there is none. A missing applicant level looks up level 0.
    facts.LowestLevel =
        FirstInt(query, Business::Examine, QStringLiteral("BusinLevel=?"), applicantLevel.value_or(0), failed)
            .value_or(0);
    if (failed)
        return Failure(database.LastError());
    return facts;
}

// Opens a transaction and writes request num first, which keeps other writers off it until the
// transaction ends; then reads its facts.
TResult<TRequestFacts> LockAndReadRequest(TRWDatabaseClass &database, TTransaction &transaction, TRequestTable table,
                                          int num, int approverStaffNum)
{
    TDbQuery lock(database);
    // Active=Active stores the same value yet is a write. A transaction that failed to open fails
    // here with the database's last error, before any read.
    if (!transaction.IsOpen() ||
        !lock.Exec(QStringLiteral("update %1 set Active=Active where Num=?").arg(RequestTableName(table)), {num}))
        return Failure(database.LastError());
    return ReadRequestFacts(database, table, num, approverStaffNum);
}

// Deletes request num in one transaction when verdictOf allows it for the request as read then.
template <typename VerdictOf>
TResult<TDeletionVerdict> DeleteRequestWhen(TRWDatabaseClass &database, TRequestTable table, int num, int staffNum,
                                            VerdictOf verdictOf)
{
    TTransaction transaction(database);
    const TResult<TRequestFacts> facts = LockAndReadRequest(database, transaction, table, num, staffNum);
    if (!facts)
        return Failure(facts.Reason());
    // The verdict is judged on facts read after the row was written, so nothing another writer
    // does to the row can come between the check and the delete.
    const TDeletionVerdict verdict = verdictOf(*facts);
    // Any verdict but Allowed returns without deleting and without committing.
    if (verdict != TDeletionVerdict::Allowed)
        return verdict;
    if (const TResult<bool> deleted = DeleteExceptionRow(database, ExceptionTableOf(table), num); !deleted)
        return Failure(deleted.Reason());
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return verdict;
}

} // namespace

TResult<TRequestDecision> DecideRequest(TRWDatabaseClass &database, TRequestTable table, int num, int approverStaffNum,
                                        int approveDays, bool approve)
{
    // Rejecting writes asPending back rather than a separate state, so a decided request can
    // return to pending.
    TTransaction transaction(database);
    const TResult<TRequestFacts> facts = LockAndReadRequest(database, transaction, table, num, approverStaffNum);
    if (!facts)
        return Failure(facts.Reason());
    // LowestLevel goes back with every verdict, so a caller can show the level needed even when
    // the approver's is not enough.
    const TRequestDecision decision{ApprovalVerdict(*facts, approveDays), facts->LowestLevel};
    if (decision.Verdict != TApprovalVerdict::Allowed)
        return decision;
    if (const TResult<void> set = SetApproval(database, table, num, approve ? approverStaffNum : int(asPending)); !set)
        return Failure(set.Reason());
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return decision;
}

TResult<TDeletionVerdict> DeleteRequestAsApprover(TRWDatabaseClass &database, TRequestTable table, int num,
                                                  int approverStaffNum)
{
    return DeleteRequestWhen(database, table, num, approverStaffNum, ApproverDeletionVerdict);
}

TResult<TDeletionVerdict> DeleteOwnRequest(TRWDatabaseClass &database, TRequestTable table, int num, int staffNum)
{
    // The lambda fits ApplicantDeletionVerdict, which also needs the caller's staff number, to the
    // one-argument verdictOf.
    return DeleteRequestWhen(database, table, num, staffNum, [staffNum](const TRequestFacts &facts) {
        return ApplicantDeletionVerdict(facts, staffNum);
    });
}

// ---------------------------------------------------------------------------------------------
// Month lists

// The month lists order by "+Num", an expression rather than the column: SQLite, which keeps no
// statistics, would otherwise read the whole table in Num order instead of the month's rows through
// the index on EndDate.
TResult<QList<TLeaveRequestRow>> LoadLeaveRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                   const QDateTime &before, std::optional<int> applicant)
{
    // The bound order is before, then from, as the placeholders read. A row is listed when its
    // range overlaps [from, before): one ending on the from day is in, one starting on the before
    // day is out.
    QVariantList values{before, from};
    if (applicant)
        values << *applicant;
    const auto leave = LeaveColumns().All();
    const auto employee = StaffColumns().Select({Staff::UserName});
    TJoinedSelect select;
    const TResultColumn leaveAt = select.Add(leave, QStringLiteral("l"));
    const TResultColumn employeeAt = select.Add(employee, QStringLiteral("s"));
    return ReadList<TLeaveRequestRow>(
        database,
        QStringLiteral("select %1 from %2 l").arg(select.List(), Leave::Table) +
            JoinedByNum(Staff::Num, "s", Leave::UserID.Of("l")) +
            QStringLiteral(" where l.StartDate<? and l.EndDate>=?%1 ORDER BY +l.Num")
                .arg(applicant ? QStringLiteral(" and l.UserID=?") : QString()),
        values, [&](const TDbQuery &query) {
            return TLeaveRequestRow{leave.Read(query, leaveAt), JoinedName(query, employeeAt)};
        });
}

TResult<QList<TReplaceRequestRow>> LoadReplaceRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                       const QDateTime &before, std::optional<int> employee)
{
    QVariantList values{before, from};
    // The employee is bound twice, once as worker and once as the replaced employee.
    if (employee)
        values << *employee << *employee;
    const auto replace = ReplaceColumns().All();
    const auto name = StaffColumns().Select({Staff::UserName});
    TJoinedSelect select;
    const TResultColumn replaceAt = select.Add(replace, QStringLiteral("r"));
    const TResultColumn workerAt = select.Add(name, QStringLiteral("s1"));
    const TResultColumn replacedAt = select.Add(name, QStringLiteral("s2"));
    return ReadList<TReplaceRequestRow>(
        database,
        QStringLiteral("select %1 from %2 r").arg(select.List(), Replace::Table) +
            JoinedByNum(Staff::Num, "s1", Replace::UserID1.Of("r")) +
            JoinedByNum(Staff::Num, "s2", Replace::UserID2.Of("r")) +
            QStringLiteral(" where r.StartDate<? and r.EndDate>=?%1 ORDER BY +r.Num")
                .arg(employee ? QStringLiteral(" and (r.UserID1=? or r.UserID2=?)") : QString()),
        values, [&](const TDbQuery &query) {
            return TReplaceRequestRow{replace.Read(query, replaceAt), JoinedName(query, workerAt),
                                      JoinedName(query, replacedAt)};
        });
}

TResult<QList<TAdjustRecord>> LoadAdjustRecords(TRWDatabaseClass &database, const QDateTime &from,
                                                const QDateTime &before)
{
    const QDate first = from.date();
    const QDate end = before.date();
    // ReadAdjustmentsNaming takes both ends included, so the exclusive bound before becomes the
    // last day of the range.
    const TResult<QList<TAdjustRecord>> naming = ReadAdjustmentsNaming(database, first, end.addDays(-1));
    if (!naming)
        return Failure(naming.Reason());
    // A missing date is no day of the month.
    const auto inMonth = [&](const QDate &day) { return day.isValid() && day >= first && day < end; };
    QList<TAdjustRecord> listed;
    for (const TAdjustRecord &record : *naming) {
        const TAdjustRow &row = record.Row;
        // The read may return a row through a column that does not count for its type. A holiday
        // is kept only by LeaveDate, a swap only by one of its two dates.
        if (row.Type == atHoliday ? inMonth(row.LeaveDate) : inMonth(row.AdjustDate1) || inMonth(row.AdjustDate2))
            listed << record;
    }
    return listed;
}

TResult<QList<TSpecialListRecord>> LoadSpecialList(TRWDatabaseClass &database, const QDateTime &from,
                                                   const QDateTime &before)
{
    const TSpecialWithGroup rows;
    // The four values follow the four placeholders in order: before and from, then before and from
    // again.
    return ReadList<TSpecialListRecord>(
        database,
        rows.Statement() + QStringLiteral(" where (s.StartDate<? and s.EndDate>=?) or (s.EndDate<? and "
                                          "s.StartDate>=?) ORDER BY s.Num"),
        {before, from, before, from}, rows);
}

// ---------------------------------------------------------------------------------------------
// The statement-by-statement reading

namespace {

// Runs "select <every column> from <table><rest>" and appends each row as rowOf gives it.
template <typename Record, typename Row>
TResult<void> AppendRowsOf(TRWDatabaseClass &database, const TRecordColumns<Record> &columns, const QString &rest,
                           const QVariantList &values, Row (*rowOf)(const Record &), std::vector<Row> &rows)
{
    // Rows are appended after whatever rows already holds, so a caller can gather several reads
    // into one vector.
    const auto all = columns.All();
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from %2%3").arg(all.List(), columns.Table(), rest), values))
        return Failure(database.LastError());
    while (query.Next())
        rows.push_back(rowOf(all.Read(query)));
    if (query.HasError())
        return Failure(database.LastError());
    return {};
}

// The row without the record's Remark.
TAdjustRow AdjustRowOf(const TAdjustRecord &record) { return record.Row; }

} // namespace

TLeaveRow LeaveRowOf(const TLeaveRecord &record) { return record.Row; }
TReplaceRow ReplaceRowOf(const TReplaceRecord &record) { return record.Row; }

TResult<void> AppendAdjustRowsOfType(TRWDatabaseClass &database, int type, std::vector<TAdjustRow> &rows)
{
    // Only adjustments of one type, newest first.
    return AppendRowsOf(database, AdjustColumns(), QStringLiteral(" where Type=? ORDER BY Num DESC"), {type},
                        AdjustRowOf, rows);
}

TResult<void> AppendApprovedLeaveOf(TRWDatabaseClass &database, int userId, std::vector<TLeaveRow> &rows)
{
    // Rows of one employee with a nonzero Active, in Num order.
    return AppendRowsOf(database, LeaveColumns(), QStringLiteral(" where UserID=? and Active<>0 ORDER BY Num"),
                        {userId}, LeaveRowOf, rows);
}

TResult<void> AppendApprovedReplacementsOf(TRWDatabaseClass &database, int userId, std::vector<TReplaceRow> &rows)
{
    // Rows in which userId is the replaced employee (UserID2), with a nonzero Active, in Num
    // order.
    return AppendRowsOf(database, ReplaceColumns(), QStringLiteral(" where UserID2=? and Active<>0 ORDER BY Num"),
                        {userId}, ReplaceRowOf, rows);
}

TResult<void> AppendSpecialRows(TRWDatabaseClass &database, std::vector<TSpecialRow> &rows)
{
    // With an empty rest, every period of the table is read, in no stated order.
    return AppendRowsOf(database, SpecialColumns(), QString(), {}, SpecialRowOf, rows);
}
