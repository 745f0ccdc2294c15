#include "AdminAccounts.h"
#include "GbkText.h"
#include "Md5.h"
#include "RwDatabaseClass.h"
#include "ServerSettings.h"
#include "TextLimits.h"

namespace {

// The comparison the names are unique under: case and trailing blanks do not count.
QString NameKey(const QString &name)
{
    QString key = name;
    while (!key.isEmpty() && key.back().isSpace())
        key.chop(1);
    return key.toCaseFolded();
}

TAdminInput Trimmed(TAdminInput input)
{
    input.LoginName = input.LoginName.trimmed();
    input.UserName = input.UserName.trimmed();
    input.Password = input.Password.trimmed();
    input.Remark = input.Remark.trimmed();
    return input;
}

TAdminAccount ReadAccount(const TDbQuery &query)
{
    return {query.Int(0), query.Bool(1), query.Text(2), query.Text(3), query.DateTime(5), query.Text(6)};
}

} // namespace

TAdminAccounts::TAdminAccounts(TRWDatabaseClass &database) : Database(database) {}

std::optional<std::vector<TAdminAccount>> TAdminAccounts::List() const
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select * from Manager ORDER BY Num")))
        return std::nullopt;
    std::vector<TAdminAccount> accounts;
    while (query.Next())
        accounts.push_back(ReadAccount(query));
    if (query.HasError())
        return std::nullopt;
    return accounts;
}

std::optional<TAdminAccount> TAdminAccounts::Find(int num) const
{
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select * from Manager where Num=?"), {num}) || !query.Next())
        return std::nullopt;
    return ReadAccount(query);
}

QString TAdminAccounts::CheckInput(const TAdminInput &input, std::optional<int> skipNum,
                                   const QString &duplicateMessage) const
{
    if (input.Password != StoredPasswordMark && GbkByteLength(input.Password) < 6)
        return QStringLiteral("密码长度不能少于6个字符。");
    for (const QString &message : {TextTooLongMessage(QStringLiteral("帐号"), input.LoginName, 32),
                                   TextTooLongMessage(QStringLiteral("用户名"), input.UserName, 32),
                                   TextTooLongMessage(QStringLiteral("备注"), input.Remark, 128)})
        if (!message.isEmpty())
            return message;
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select Num,LoginName,UserName from Manager")))
        return QStringLiteral("读取数据库失败。");
    while (query.Next()) {
        if (skipNum && query.Int(0) == *skipNum)
            continue;
        if (NameKey(query.Text(1)) == NameKey(input.LoginName) || NameKey(query.Text(2)) == NameKey(input.UserName))
            return duplicateMessage;
    }
    return query.HasError() ? QStringLiteral("读取数据库失败。") : QString();
}

TOperationResult TAdminAccounts::Add(TAdminInput input, TAdminAccount *added)
{
    input = Trimmed(input);
    // The placeholder is no password of its own.
    if (input.Password == StoredPasswordMark)
        return TOperationResult::Refused(QStringLiteral("密码长度不能少于6个字符。"));
    const QString refused = CheckInput(input, std::nullopt, QStringLiteral("帐号或姓名已经存在。"));
    if (!refused.isEmpty())
        return TOperationResult::Refused(refused);
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<int> num =
        Database.InsertRow(QStringLiteral("Manager"), {"Active", "LoginName", "UserName", "Password", "LoginDate", "Remark"},
                           {input.Active, input.LoginName, input.UserName, Md5Hex(input.Password), now, input.Remark});
    if (!num)
        return TOperationResult::Refused(QStringLiteral("写入数据库失败。"));
    if (added)
        *added = {*num, input.Active, input.LoginName, input.UserName, now, input.Remark};
    return {};
}

TOperationResult TAdminAccounts::Modify(int num, TAdminInput input)
{
    input = Trimmed(input);
    const QString refused = CheckInput(input, num, QStringLiteral("存在相同的帐号或姓名。"));
    if (!refused.isEmpty())
        return TOperationResult::Refused(refused);
    TDbQuery update(Database);
    bool ok = false;
    if (input.Password == StoredPasswordMark)
        ok = update.Exec(QStringLiteral("update Manager set Active=?,LoginName=?,UserName=?,Remark=? where Num=?"),
                         {input.Active, input.LoginName, input.UserName, input.Remark, num});
    else
        ok = update.Exec(
            QStringLiteral("update Manager set Active=?,LoginName=?,UserName=?,Password=?,Remark=? where Num=?"),
            {input.Active, input.LoginName, input.UserName, Md5Hex(input.Password), input.Remark, num});
    if (!ok || update.NumRowsAffected() != 1)
        return TOperationResult::Refused(QStringLiteral("修改数据库失败。"));
    return {};
}

TOperationResult TAdminAccounts::Delete(int num)
{
    TDbQuery remove(Database);
    if (!remove.Exec(QStringLiteral("delete from Manager where Num=?"), {num}))
        return TOperationResult::Refused(QStringLiteral("删除管理员失败。"));
    return {};
}
