/*
 * Checks and writes administrator accounts. Each write first trims the dialog input, then runs
 * CheckInput against the current rows, and only then calls the database helpers. A read or write
 * error becomes a WriteFailure, and a broken rule becomes Refused with a message for the dialog.
 * Passwords reach the database only as Md5Hex digests. Modify passes no digest when it gets
 * StoredPasswordMark, so the stored digest stays.
 */
#include "AdminAccounts.h"
#include "GbkText.h"
#include "Md5.h"
#include "ServerSettings.h"
#include "TextLimits.h"

namespace {

// The comparison the names are unique under: case and trailing blanks do not count.
QString NameKey(const QString &name)
{
    // Only trailing whitespace is dropped, leading whitespace is kept: "Admin  " and "admin" give
    // the same key, but " admin" does not.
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

} // namespace

TAdminAccounts::TAdminAccounts(TRWDatabaseClass &database) : Database(database) {}

TResult<std::vector<TAdminAccount>> TAdminAccounts::List() const { return ReadAdminAccounts(Database); }

TResult<std::optional<TAdminAccount>> TAdminAccounts::Find(int num) const { return ReadAdminAccount(Database, num); }

QString TAdminAccounts::CheckInput(const TAdminInput &input, std::optional<int> skipNum,
                                   const QString &duplicateMessage) const
{
    // The placeholder passes the length rule so that Modify can keep the stored digest; Add
    // refuses the placeholder before it calls here.
    if (input.Password != StoredPasswordMark && GbkByteLength(input.Password) < 6)
        return QStringLiteral("密码长度不能少于6个字符。");
    for (const QString &message : {TextTooLongMessage(QStringLiteral("帐号"), input.LoginName, AdminLoginNameBytes),
                                   TextTooLongMessage(QStringLiteral("用户名"), input.UserName, AdminUserNameBytes),
                                   TextTooLongMessage(QStringLiteral("备注"), input.Remark, AdminRemarkBytes)})
        if (!message.isEmpty())
            return message;
    // Duplicates are checked against rows read fresh, so a failed read refuses the input instead
    // of letting a possible duplicate through.
    const TResult<std::vector<TAdminAccount>> accounts = ReadAdminAccounts(Database);
    if (!accounts)
        return QStringLiteral("读取数据库失败：") + accounts.Reason();
    for (const TAdminAccount &account : *accounts) {
        // skipNum is the account being modified, so it may keep its own names.
        if (skipNum && account.Num == *skipNum)
            continue;
        // A collision in either field refuses the input; a LoginName is never compared with
        // another account's UserName.
        if (NameKey(account.LoginName) == NameKey(input.LoginName) ||
            NameKey(account.UserName) == NameKey(input.UserName))
            return duplicateMessage;
    }
    return {};
}

TResult<QStringList> TAdminAccounts::ActiveLoginsWithPassword(const QString &password) const
{
    const TResult<std::vector<TAdminAccount>> accounts = List();
    if (!accounts)
        return Failure(accounts.Reason());
    const QString digest = Md5Hex(password);
    QStringList logins;
    for (const TAdminAccount &each : *accounts) {
        if (!each.Active)
            continue;
        // Each active account is looked up again by its login name, and it counts only when that
        // lookup yields this same Num and the digest matches.
        const TResult<std::optional<TAdminAccount>> found = FindAdminLogin(Database, each.LoginName);
        if (!found)
            return Failure(found.Reason());
        const std::optional<TAdminAccount> &login = *found;
        if (login && login->Num == each.Num && login->PasswordDigest == digest)
            logins << each.LoginName.trimmed();
    }
    return logins;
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
    // Num stays 0 until the insert returns the real one; the creation time is taken now.
    TAdminAccount account{0, input.Active, input.LoginName, input.UserName, QDateTime::currentDateTime(), input.Remark};
    const TResult<int> num = InsertAdminAccount(Database, account, Md5Hex(input.Password));
    if (!num)
        return TOperationResult::WriteFailure(num.Reason());
    account.Num = *num;
    if (added)
        *added = account;
    return {};
}

TOperationResult TAdminAccounts::Modify(int num, TAdminInput input)
{
    input = Trimmed(input);
    const QString refused = CheckInput(input, num, QStringLiteral("存在相同的帐号或姓名。"));
    if (!refused.isEmpty())
        return TOperationResult::Refused(refused);
    const TAdminAccount account{num, input.Active, input.LoginName, input.UserName, {}, input.Remark};
    // nullopt leaves the stored digest untouched.
    const std::optional<QString> digest =
        input.Password == StoredPasswordMark ? std::nullopt : std::optional<QString>(Md5Hex(input.Password));
    const TResult<bool> updated = UpdateAdminAccount(Database, account, digest);
    if (!updated)
        return TOperationResult::WriteFailure(updated.Reason());
    // A false result from the update is reported as the account having been deleted.
    if (!*updated)
        return TOperationResult::Refused(QStringLiteral("该用户已经被删除，不能修改。"));
    return {};
}

TOperationResult TAdminAccounts::Delete(int num)
{
    // An account gone already is deleted as asked.
    if (const TResult<bool> deleted = DeleteAdminAccount(Database, num); !deleted)
        return TOperationResult::WriteFailure(deleted.Reason());
    return {};
}
