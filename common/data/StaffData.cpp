/*
 * Reads and writes the Staff table through the column map StaffColumns builds once; each read
 * selects a subset of it, and each insert and update statement is built from it. List reads add
 * COALESCE(LENGTH(...)) expressions, so a row reports whether each template holds data without
 * fetching the templates. Adding, modifying and deleting a user are followed by
 * MarkStaffListChanged, which writes a fresh random StaffListMark into ParamInfo; the other
 * setters leave the mark alone. Names are compared in the program through NameKey, not by the
 * database.
 */
#include "StaffData.h"
#include "DataStatements.h"
#include "Md5.h"
#include "NameOrder.h"
#include "SeedRows.h"
#include "Transaction.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Index 0, 1 and 2 here match Templates and TemplatesHeld in TStaffRecord and the order of
// StoreTemplates' arguments, so these three must stay in Finger1, Finger2, Photo order.
constexpr TColumn TemplateColumns[] = {Staff::Finger1, Staff::Finger2, Staff::Photo};
// The work times of the days from Monday on.
constexpr TColumn DayWorkTimes[] = {Staff::WorkTime1, Staff::WorkTime2, Staff::WorkTime3, Staff::WorkTime4,
                                    Staff::WorkTime5, Staff::WorkTime6, Staff::WorkTime7};

} // namespace

// The static map is built on the first call only. Bindings go Num through GroupID, then
// WorkTime1..7 onto WorkTimes[0..6], then Remark, CardNumber and the three templates.
const TRecordColumns<TStaffRecord> &StaffColumns()
{
    using R = TStaffRecord;
    static const TRecordColumns<R> columns(Staff::TableName, [] {
        std::vector<TFieldBinding<R>> fields = {Field<R>(Staff::Num, &R::Num),
                                                Field<R>(Staff::Active, &R::Active),
                                                Field<R>(Staff::Admin, &R::Admin),
                                                Field<R>(Staff::Syn, &R::Syn),
                                                Field<R>(Staff::LoginName, &R::LoginName),
                                                Field<R>(Staff::UserName, &R::UserName),
                                                Field<R>(Staff::Gender, &R::Gender),
                                                Field<R>(Staff::Password, &R::Password),
                                                Field<R>(Staff::Business, &R::Business),
                                                Field<R>(Staff::LoginDate, &R::LoginDate),
                                                Field<R>(Staff::GroupID, &R::GroupID)};
        // day is captured by value, so each binding keeps its own index after the loop ends; a
        // capture by reference would leave every lambda pointing at a variable that no longer
        // exists.
        for (int day = 0; day < 7; ++day)
            fields.push_back(FieldAt<R>(
                DayWorkTimes[day], [day](auto &staff) -> auto & { return staff.WorkTimes[std::size_t(day)]; }));
        fields.push_back(Field<R>(Staff::Remark, &R::Remark));
        fields.push_back(Field<R>(Staff::CardNumber, &R::CardNumber));
        // which is captured by value for the same reason as day above.
        for (int which = 0; which < 3; ++which)
            fields.push_back(FieldAt<R>(
                TemplateColumns[which], [which](auto &staff) -> auto & {
                    return staff.Templates[std::size_t(which)];
                }));
        return fields;
    }());
    return columns;
}

namespace {

// What the user list shows of a user.
const TColumnList ListedColumns =
    TColumnList{Staff::Num, Staff::Admin, Staff::Syn, Staff::UserName, Staff::Gender, Staff::Business} +
    StaffWorkTimeColumns() + TColumnList{Staff::Remark};

// Adds whether each template holds data to the select list; where each one is.
std::array<TResultColumn, 3> AddTemplatesHeld(TJoinedSelect &select)
{
    // COALESCE turns the length of a NULL column into 0, so TemplatesHeldAt reads both a NULL and
    // an empty template as not held.
    const auto held = [&select](const TColumn &column) {
        return select.AddExpression(QStringLiteral("COALESCE(LENGTH(%1),0)").arg(column.Name()));
    };
    return {held(TemplateColumns[0]), held(TemplateColumns[1]), held(TemplateColumns[2])};
}

// held must come from AddTemplatesHeld on the same select that produced query's row, or the
// positions read belong to other columns.
std::array<bool, 3> TemplatesHeldAt(const TDbQuery &query, const std::array<TResultColumn, 3> &held)
{
    return {query.Int(held[0]) > 0, query.Int(held[1]) > 0, query.Int(held[2]) > 0};
}

} // namespace

// Num stays 0 and CardNumber and the templates stay empty. The typed password is kept only as its
// Md5Hex digest. A workCode of 3 gives WorkTimes {3,3,3,3,3,3,3}.
TStaffRecord NewStaffRecord(const TStaffInput &input, int groupId, int workCode)
{
    TStaffRecord staff;
    staff.Active = true;
    staff.Admin = input.Administrator;
    staff.Syn = false;
    staff.LoginName = input.LoginName;
    staff.UserName = input.UserName;
    staff.Gender = input.Male;
    staff.Password = Md5Hex(input.Password);
    staff.Business = input.Business;
    staff.LoginDate = QDateTime::currentDateTime();
    staff.GroupID = groupId;
    staff.WorkTimes.fill(workCode);
    staff.Remark = input.Remark;
    return staff;
}

// The rows come back in Num order from SQL; with byName they are then re-sorted in the program by
// UserName through SortByName.
TResult<QList<TStaffRecord>> TStaffStore::ReadUserList(const TUserListScope &scope, bool byName)
{
    const auto listed = StaffColumns().Select(ListedColumns);
    TJoinedSelect select;
    const TResultColumn listedAt = select.Add(listed, {});
    const std::array<TResultColumn, 3> held = AddTemplatesHeld(select);
    QString sql = QStringLiteral("select %1 from %2").arg(select.List(), Staff::Table);
    QVariantList values;
    // Ungrouped binds GroupID 0; Group binds scope.GroupID; All adds no condition.
    if (scope.Kind != TUserListScope::All) {
        sql += QStringLiteral(" where GroupID=?");
        values << (scope.Kind == TUserListScope::Ungrouped ? 0 : scope.GroupID);
    }
    sql += QStringLiteral(" ORDER BY Num");
    TDbQuery query(Database);
    if (!query.Exec(sql, values))
        return Failure(Database.LastError());
    QList<TStaffRecord> rows;
    while (query.Next()) {
        TStaffRecord row = listed.Read(query, listedAt);
        row.TemplatesHeld = TemplatesHeldAt(query, held);
        rows << row;
    }
    // An error met while stepping through the rows fails the whole read instead of returning the
    // rows fetched so far.
    if (query.HasError())
        return Failure(Database.LastError());
    if (byName)
        SortByName(rows, [](const TStaffRecord &row) { return row.UserName; });
    return rows;
}

// Built once from DayWorkTimes, so index 0 is Monday's column, the same order as WorkTimes.
const TColumnList &StaffWorkTimeColumns()
{
    static const TColumnList columns(std::begin(DayWorkTimes), std::end(DayWorkTimes));
    return columns;
}

// With groupId only users whose GroupID equals it are read; nullopt reads everyone.
TResult<QList<TStaffRecord>> TStaffStore::ReadUsers(const TColumnList &columns, std::optional<int> groupId)
{
    const auto selected = StaffColumns().Select(columns);
    return ReadList<TStaffRecord>(
        Database,
        QStringLiteral("select %1 from %2%3 ORDER BY Num")
            .arg(selected.List(), Staff::Table, groupId ? QStringLiteral(" where GroupID=?") : QString()),
        groupId ? QVariantList{*groupId} : QVariantList(),
        [&selected](const TDbQuery &query) { return selected.Read(query); });
}

// IdChunks splits nums into groups of bound values so that no single statement carries all the
// placeholders. Each chunk's rows are ordered by Num, and the chunks' rows are appended in the
// order IdChunks yields them. The first failing chunk fails the whole read.
TResult<QList<TStaffRecord>> TStaffStore::ReadUsersOfNums(const QList<int> &nums, const TColumnList &columns)
{
    const auto selected = StaffColumns().Select(columns);
    QList<TStaffRecord> rows;
    for (const QVariantList &chunk : IdChunks(nums)) {
        const TResult<QList<TStaffRecord>> part =
            ReadList<TStaffRecord>(Database,
                                   QStringLiteral("select %1 from %2 where Num in (%3) ORDER BY Num")
                                       .arg(selected.List(), Staff::Table, Placeholders(chunk.size())),
                                   chunk, [&selected](const TDbQuery &query) { return selected.Read(query); });
        if (!part)
            return Failure(part.Reason());
        rows += *part;
    }
    return rows;
}

// ReadFirst gives nullopt when no row has this Num.
TResult<std::optional<TStaffRecord>> TStaffStore::ReadUser(int num, const TColumnList &columns)
{
    const auto selected = StaffColumns().Select(columns);
    return ReadFirst<TStaffRecord>(Database,
                                   QStringLiteral("select %1 from %2 where Num=?").arg(selected.List(), Staff::Table),
                                   {num}, [&selected](const TDbQuery &query) { return selected.Read(query); });
}

// Trailing blanks are stripped from the stored name only, not from loginName, so a stored "admin
// " matches "ADMIN" but a stored "admin" does not match "admin ".
TResult<QList<TStaffRecord>> TStaffStore::ReadUsersOfLogin(const QString &loginName, const TColumnList &columns,
                                                           bool onlyActive)
{
    const auto selected = StaffColumns().Select(columns);
    return ReadList<TStaffRecord>(
        Database,
        QStringLiteral("select %1 from %2 where upper(rtrim(LoginName))=upper(?)%3 ORDER BY Num")
            .arg(selected.List(), Staff::Table, onlyActive ? QStringLiteral(" and Active=1") : QString()),
        {loginName}, [&selected](const TDbQuery &query) { return selected.Read(query); });
}

// Selects the same columns and template flags as ReadUserList, plus LoginName.
TResult<std::optional<TStaffRecord>> TStaffStore::ReadListedUser(int num)
{
    const auto listed = StaffColumns().Select(ListedColumns + TColumnList{Staff::LoginName});
    TJoinedSelect select;
    const TResultColumn listedAt = select.Add(listed, {});
    const std::array<TResultColumn, 3> held = AddTemplatesHeld(select);
    return ReadFirst<TStaffRecord>(Database,
                                   QStringLiteral("select %1 from %2 where Num=?").arg(select.List(), Staff::Table),
                                   {num}, [&](const TDbQuery &query) {
                                       TStaffRecord row = listed.Read(query, listedAt);
                                       row.TemplatesHeld = TemplatesHeldAt(query, held);
                                       return row;
                                   });
}

// Reads Num, LoginName and UserName of every row and compares them in the program, so the cost
// grows with the size of the table. A row whose Num equals exceptNum never counts, which lets a
// user keep his own names when he is modified.
TResult<bool> TStaffStore::UserNameTaken(const QString &loginName, const QString &userName, int exceptNum)
{
    const auto names = StaffColumns().Select({Staff::Num, Staff::LoginName, Staff::UserName});
    const TResult<QList<TStaffRecord>> rows =
        ReadList<TStaffRecord>(Database, QStringLiteral("select %1 from %2").arg(names.List(), Staff::Table),
                               [&names](const TDbQuery &query) { return names.Read(query); });
    if (!rows)
        return Failure(rows.Reason());
    const QString loginKey = NameKey(loginName);
    const QString userKey = NameKey(userName);
    // Login names are checked only against loginName and user names only against userName; a user
    // name equal to someone's login name does not count as taken.
    return std::any_of(rows->begin(), rows->end(), [&](const TStaffRecord &staff) {
        return staff.Num != exceptNum && (NameKey(staff.LoginName) == loginKey || NameKey(staff.UserName) == userKey);
    });
}

// Login and user names go into one set, so a login name and a user name that share a key are held
// as a single entry.
TResult<QSet<QString>> TStaffStore::UsedNameKeys()
{
    const auto names = StaffColumns().Select({Staff::LoginName, Staff::UserName});
    const TResult<QList<TStaffRecord>> rows =
        ReadList<TStaffRecord>(Database, QStringLiteral("select %1 from %2").arg(names.List(), Staff::Table),
                               [&names](const TDbQuery &query) { return names.Read(query); });
    if (!rows)
        return Failure(rows.Reason());
    QSet<QString> keys;
    for (const TStaffRecord &staff : *rows)
        keys << NameKey(staff.LoginName) << NameKey(staff.UserName);
    return keys;
}

// Only trailing whitespace is removed, then the text is case-folded: "Wang  " and "WANG" both give
// "wang", while " wang" keeps its leading blank and stays different.
QString TStaffStore::NameKey(const QString &name)
{
    QString text = name;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text.toCaseFolded();
}

namespace {

// The ParamInfo row that holds StaffListMark.
const QString StaffListMarkName = QStringLiteral("StaffListMark");

} // namespace

// When several ParamInfo rows carry this name, the lowest Num is read. No row gives an empty
// string.
TResult<QString> TStaffStore::StaffListMark()
{
    const auto value = ParameterColumns().Select({ParamInfo::ParValue});
    const TResult<std::optional<TParameterRow>> row = ReadFirst<TParameterRow>(
        Database, QStringLiteral("select %1 from %2 where ParName=? order by Num").arg(value.List(), ParamInfo::Table),
        {StaffListMarkName}, [&value](const TDbQuery &query) { return value.Read(query); });
    if (!row)
        return Failure(row.Reason());
    return *row ? (*row)->Value : QString();
}

// A 64-bit number from the system generator, written in base 36 (at most 13 characters). The
// update is tried first, and a row is inserted only when no row was changed, so the first mark
// creates the parameter row.
TResult<void> TStaffStore::MarkStaffListChanged()
{
    const QString mark = QString::number(QRandomGenerator::system()->generate64(), 36);
    const TResult<bool> updated =
        ChangesARow(Database, QStringLiteral("update %1 set ParValue=? where ParName=?").arg(ParamInfo::Table),
                    {mark, StaffListMarkName});
    if (!updated)
        return Failure(updated.Reason());
    if (*updated)
        return {};
    if (const TResult<int> inserted = ParameterColumns().Insert(Database, {0, StaffListMarkName, mark}); !inserted)
        return Failure(inserted.Reason());
    return {};
}

// The new Num is whatever the column map's Insert returns.
TResult<int> TStaffStore::InsertStaff(const TStaffRecord &staff) { return StaffColumns().Insert(Database, staff); }

// When the mark fails, the failure is returned even though the insert has already run; any
// transaction the caller holds decides whether the row stays.
TResult<int> TStaffStore::AddStaff(const TStaffRecord &staff)
{
    const TResult<int> num = InsertStaff(staff);
    if (!num)
        return num;
    if (const TResult<void> marked = MarkStaffListChanged(); !marked)
        return Failure(marked.Reason());
    return num;
}

TResult<int> TStaffStore::AddUser(const TStaffInput &input, int groupId, int workCode)
{
    return AddStaff(NewStaffRecord(input, groupId, workCode));
}

// Any failure returns before Commit, so the transaction is never committed. The callback is tested
// before each insert, so 1200 users give added(0), added(500) and added(1000). An empty list still
// writes a new mark and commits.
TResult<QList<int>> TStaffStore::AddStaff(const QList<TStaffRecord> &users, const std::function<void(int added)> &added)
{
    TTransaction transaction(Database);
    if (!transaction.IsOpen())
        return Failure(Database.LastError());
    QList<int> nums;
    for (const TStaffRecord &user : users) {
        if (added && nums.size() % 500 == 0)
            added(int(nums.size()));
        const TResult<int> num = InsertStaff(user);
        if (!num)
            return Failure(num.Reason());
        nums << *num;
    }
    // The mark is written inside the same transaction, so it is committed together with the rows
    // it marks.
    if (const TResult<void> marked = MarkStaffListChanged(); !marked)
        return Failure(marked.Reason());
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return nums;
}

// Names are read before part is checked, so an empty part still fails when the table cannot be
// read. "li" matches both "Li Wei" and "Ali".
TResult<QList<int>> TStaffStore::NumsOfNamesHolding(const QString &part)
{
    const TResult<QList<TStaffRecord>> names = ReadNames();
    if (!names)
        return Failure(names.Reason());
    QList<int> nums;
    if (part.isEmpty())
        return nums;
    for (const TStaffRecord &name : *names)
        if (name.UserName.contains(part, Qt::CaseInsensitive))
            nums << name.Num;
    return nums;
}

TResult<QList<TStaffRecord>> TStaffStore::ReadNames()
{
    const auto selected = StaffColumns().Select({Staff::Num, Staff::UserName, Staff::GroupID});
    return ReadList<TStaffRecord>(Database, QStringLiteral("select %1 from %2").arg(selected.List(), Staff::Table),
                                  [&selected](const TDbQuery &query) { return selected.Read(query); });
}

// Selects only the three length expressions; nullopt when no row has this Num.
TResult<std::optional<std::array<bool, 3>>> TStaffStore::TemplatesHeld(int num)
{
    TJoinedSelect select;
    const std::array<TResultColumn, 3> held = AddTemplatesHeld(select);
    return ReadFirst<std::array<bool, 3>>(
        Database, QStringLiteral("select %1 from %2 where Num=?").arg(select.List(), Staff::Table), {num},
        [&held](const TDbQuery &query) { return TemplatesHeldAt(query, held); });
}

// A missing user reads as false, not as a failure.
TResult<bool> TStaffStore::IsAdministrator(int num)
{
    const auto admin = StaffColumns().Select({Staff::Admin});
    const TResult<std::optional<TStaffRecord>> row = ReadFirst<TStaffRecord>(
        Database, QStringLiteral("select %1 from %2 where Num=?").arg(admin.List(), Staff::Table), {num},
        [&admin](const TDbQuery &query) { return admin.Read(query); });
    if (!row)
        return Failure(row.Reason());
    return *row && (*row)->Admin;
}

// Starts from stored, so the fields this method leaves unwritten (Active, GroupID, WorkTimes, the
// templates) come back as the caller passed them. Only the columns in written go to the row, and
// Password goes in as a digest only when storePassword. When no row changed, nullopt is returned
// and the mark is left as it was.
TResult<std::optional<TStaffRecord>> TStaffStore::ModifyUser(const TStaffRecord &stored, const TStaffInput &input,
                                                             bool storePassword, bool syn)
{
    TStaffRecord staff = stored;
    staff.Admin = input.Administrator;
    staff.Syn = syn;
    staff.LoginName = input.LoginName;
    staff.UserName = input.UserName;
    staff.Gender = input.Male;
    staff.Business = input.Business;
    staff.Remark = input.Remark;
    TColumnList written = {Staff::Admin,  Staff::Syn,      Staff::LoginName, Staff::UserName,
                           Staff::Gender, Staff::Business, Staff::Remark};
    if (storePassword) {
        staff.Password = Md5Hex(input.Password);
        written << Staff::Password;
    }
    const TRecordColumns<TStaffRecord> &columns = StaffColumns();
    // staff.Num is appended after the written columns' values as the last bound value.
    const TResult<bool> changed =
        ChangesARow(Database, columns.UpdateStatement(written), columns.Values(staff, written) << staff.Num);
    if (!changed)
        return Failure(changed.Reason());
    if (!*changed)
        return std::optional<TStaffRecord>();
    if (const TResult<void> marked = MarkStaffListChanged(); !marked)
        return Failure(marked.Reason());
    return std::optional(staff);
}

// A failure or a missing row is passed back as is, without touching the mark.
TResult<bool> TStaffStore::DeleteUser(int num)
{
    const TResult<bool> deleted =
        ChangesARow(Database, QStringLiteral("DELETE FROM %1 WHERE Num=?").arg(Staff::Table), {num});
    if (!deleted || !*deleted)
        return deleted;
    if (const TResult<void> marked = MarkStaffListChanged(); !marked)
        return Failure(marked.Reason());
    return true;
}

// RunOrFail does not report whether a row matched, so a missing user is not an error here.
TResult<void> TStaffStore::SetSyn(int num, bool syn)
{
    return RunOrFail(Database, QStringLiteral("update %1 set Syn=? WHERE Num=?").arg(Staff::Table), {syn, num});
}

// A nullopt argument leaves its column out of the statement, while an engaged empty string writes
// an empty value that TemplatesHeld then reads as not held. With finger1 "abc", finger2 nullopt
// and photo "", Finger1 and Photo are written. When all three are nullopt, no statement runs.
TResult<void> TStaffStore::StoreTemplates(int num, const std::optional<QString> &finger1,
                                          const std::optional<QString> &finger2, const std::optional<QString> &photo)
{
    const std::array<const std::optional<QString> *, 3> given = {&finger1, &finger2, &photo};
    TStaffRecord staff;
    TColumnList written;
    for (std::size_t which = 0; which < given.size(); ++which)
        if (*given[which]) {
            staff.Templates[which] = **given[which];
            written << TemplateColumns[which];
        }
    if (written.isEmpty())
        return {};
    const TRecordColumns<TStaffRecord> &columns = StaffColumns();
    return RunOrFail(Database, columns.UpdateStatement(written), columns.Values(staff, written) << num);
}

// codes[0] goes to Monday's column. The staff list mark is not changed.
TResult<bool> TStaffStore::SetWorkTimes(int num, const std::array<int, 7> &codes)
{
    TStaffRecord staff;
    staff.WorkTimes = codes;
    const TRecordColumns<TStaffRecord> &columns = StaffColumns();
    return ChangesARow(Database, columns.UpdateStatement(StaffWorkTimeColumns()),
                       columns.Values(staff, StaffWorkTimeColumns()) << num);
}

TResult<bool> TStaffStore::SetGroup(int num, int groupId)
{
    return ChangesARow(Database, QStringLiteral("update %1 set GroupID=? where Num=?").arg(Staff::Table),
                       {groupId, num});
}

// The digest is stored as given, unlike ModifyUser, which hashes the typed password itself.
TResult<bool> TStaffStore::SetPasswordDigest(int num, const QString &digest)
{
    return ChangesARow(Database, QStringLiteral("update %1 set Password=? where Num=?").arg(Staff::Table),
                       {digest, num});
}
