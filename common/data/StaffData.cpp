#include "StaffData.h"
#include "DataStatements.h"
#include "DbQuery.h"
#include "Md5.h"
#include "NameOrder.h"

#include <QDateTime>

bool TStaffStore::ReadUserList(const TUserListScope &scope, bool byName, QList<TStaffListRow> &rows)
{
    QString sql =
        QStringLiteral("select Num,Admin,Syn,UserName,Gender,Business,WorkTime1,WorkTime2,WorkTime3,WorkTime4,"
                       "WorkTime5,WorkTime6,WorkTime7,Remark,COALESCE(LENGTH(Finger1),0),"
                       "COALESCE(LENGTH(Finger2),0),COALESCE(LENGTH(Photo),0) from Staff");
    QVariantList values;
    if (scope.Kind != TUserListScope::All) {
        sql += QStringLiteral(" where GroupID=?");
        values << (scope.Kind == TUserListScope::Ungrouped ? 0 : scope.GroupID);
    }
    sql += QStringLiteral(" ORDER BY Num");
    TDbQuery query(Database);
    bool ok = query.Exec(sql, values);
    while (ok && query.Next()) {
        TStaffListRow row;
        row.Num = query.Int(0);
        row.Admin = query.Bool(1);
        row.Syn = query.Bool(2);
        row.UserName = query.Text(3);
        row.Gender = query.Bool(4);
        row.Business = query.Int(5);
        for (int day = 0; day < 7; ++day)
            row.WorkTimes[day] = query.Int(6 + day);
        row.Remark = query.Text(13);
        for (int k = 0; k < 3; ++k)
            row.Templates[k] = query.Int(14 + k) > 0;
        rows << row;
    }
    ok = ok && !query.HasError();
    if (byName)
        SortByName(rows, [](const TStaffListRow &row) { return row.UserName; });
    return ok;
}

bool TStaffStore::UserNameTaken(const QString &loginName, const QString &userName, int exceptNum)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Num,LoginName,UserName from Staff")))
        return false;
    const QString loginKey = NameKey(loginName);
    const QString userKey = NameKey(userName);
    while (query.Next())
        if (query.Int(0) != exceptNum && (NameKey(query.Text(1)) == loginKey || NameKey(query.Text(2)) == userKey))
            return true;
    return false;
}

std::optional<QSet<QString>> TStaffStore::UsedNameKeys()
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select LoginName,UserName from Staff")))
        return std::nullopt;
    QSet<QString> keys;
    while (query.Next())
        keys << NameKey(query.Text(0)) << NameKey(query.Text(1));
    if (query.HasError())
        return std::nullopt;
    return keys;
}

QString TStaffStore::NameKey(const QString &name)
{
    QString text = name;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text.toCaseFolded();
}

std::optional<int> TStaffStore::AddUser(const TStaffInput &input, int groupId, int workCode)
{
    return Database.InsertRow(QStringLiteral("Staff"),
                              {"Active",     "Admin",     "Syn",       "LoginName", "UserName",  "Gender",
                               "Password",   "Business",  "LoginDate", "GroupID",   "WorkTime1", "WorkTime2",
                               "WorkTime3",  "WorkTime4", "WorkTime5", "WorkTime6", "WorkTime7", "Remark",
                               "CardNumber", "Finger1",   "Finger2",   "Photo"},
                              {true,
                               input.Administrator,
                               false,
                               input.LoginName,
                               input.UserName,
                               input.Male,
                               Md5Hex(input.Password),
                               input.Business,
                               QDateTime::currentDateTime(),
                               groupId,
                               workCode,
                               workCode,
                               workCode,
                               workCode,
                               workCode,
                               workCode,
                               workCode,
                               input.Remark,
                               QString(),
                               QString(),
                               QString(),
                               QString()});
}

std::optional<TStaffDetails> TStaffStore::ReadDetails(int num)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Admin,Syn,LoginName,UserName,Gender,Business,Remark from Staff where Num=?"),
                    {num}) ||
        !query.Next())
        return std::nullopt;
    return TStaffDetails{query.Bool(0), query.Bool(1), query.Text(2), query.Text(3),
                         query.Bool(4), query.Int(5),  query.Text(6)};
}

std::optional<QList<int>> TStaffStore::NumsOfNamesHolding(const QString &part)
{
    QList<TStaffName> names;
    if (!ReadNames(names))
        return std::nullopt;
    QList<int> nums;
    if (part.isEmpty())
        return nums;
    for (const TStaffName &name : std::as_const(names))
        if (name.UserName.contains(part, Qt::CaseInsensitive))
            nums << name.Num;
    return nums;
}

bool TStaffStore::ReadNames(QList<TStaffName> &names)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Num,UserName,GroupID from Staff")))
        return false;
    while (query.Next())
        names.append({query.Int(0), query.Text(1), query.Int(2)});
    return !query.HasError();
}

std::optional<std::array<bool, 3>> TStaffStore::TemplatesHeld(int num)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select coalesce(length(Finger1),0),coalesce(length(Finger2),0),"
                                   "coalesce(length(Photo),0) from Staff where Num=?"),
                    {num}) ||
        !query.Next())
        return std::nullopt;
    return std::array<bool, 3>{query.Int(0) >= 1, query.Int(1) >= 1, query.Int(2) >= 1};
}

std::optional<bool> TStaffStore::IsAdministrator(int num)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Admin from Staff where Num=?"), {num}))
        return std::nullopt;
    return query.Next() && query.Bool(0);
}

std::optional<bool> TStaffStore::IsActive(int num)
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Active from Staff where Num=?"), {num}))
        return std::nullopt;
    const bool active = query.Next() && query.Int(0) == 1;
    if (query.HasError())
        return std::nullopt;
    return active;
}

bool TStaffStore::ModifyUser(int num, const TStaffInput &input, bool storePassword, bool syn)
{
    QString sql = QStringLiteral("update Staff set Admin=?,Syn=?,LoginName=?,UserName=?,Gender=?,Business=?,Remark=?");
    QVariantList values{input.Administrator, syn,         input.LoginName, input.UserName, input.Male,
                        input.Business,      input.Remark};
    if (storePassword) {
        sql += QStringLiteral(",Password=?");
        values << Md5Hex(input.Password);
    }
    sql += QStringLiteral(" where Num=?");
    values << num;
    return RunOnRow(Database, sql, values);
}

bool TStaffStore::DeleteUser(int num)
{
    return RunStatement(Database, QStringLiteral("DELETE FROM Staff WHERE Num=?"), {num});
}

bool TStaffStore::SetSyn(int num, bool syn)
{
    return RunStatement(Database, QStringLiteral("update Staff set Syn=? WHERE Num=?"), {syn, num});
}

bool TStaffStore::StoreTemplates(int num, const std::optional<QString> &finger1, const std::optional<QString> &finger2,
                                 const std::optional<QString> &photo)
{
    QStringList assignments;
    QVariantList values;
    const auto assign = [&](const char *column, const std::optional<QString> &text) {
        if (text) {
            assignments << QLatin1String(column) + QStringLiteral("=?");
            values << *text;
        }
    };
    assign("Finger1", finger1);
    assign("Finger2", finger2);
    assign("Photo", photo);
    if (assignments.isEmpty())
        return true;
    values << num;
    return RunStatement(Database, QStringLiteral("update Staff set %1 where Num=?").arg(assignments.join(u',')),
                        values);
}

bool TStaffStore::SetWorkTimes(int num, const std::array<int, 7> &codes)
{
    QVariantList values;
    for (int code : codes)
        values << code;
    values << num;
    return RunOnRow(Database,
                    QStringLiteral("update Staff set WorkTime1=?,WorkTime2=?,WorkTime3=?,WorkTime4=?,WorkTime5=?,"
                                   "WorkTime6=?,WorkTime7=? where Num=?"),
                    values);
}

bool TStaffStore::SetGroup(int num, int groupId)
{
    return RunOnRow(Database, QStringLiteral("update Staff set GroupID=? where Num=?"), {groupId, num});
}

std::optional<bool> TStaffStore::SetPasswordDigest(int num, const QString &digest)
{
    TDbQuery update(Database);
    if (!update.Exec(QStringLiteral("update Staff set Password=? where Num=?"), {digest, num}))
        return std::nullopt;
    return update.NumRowsAffected() > 0;
}
