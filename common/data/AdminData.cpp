#include "AdminData.h"
#include "DataStatements.h"
#include "DbQuery.h"

namespace {

TAdminAccount AccountAt(const TDbQuery &query)
{
    return {query.Int(0), query.Bool(1), query.Text(2), query.Text(3), query.DateTime(5), query.Text(6)};
}

} // namespace

std::optional<std::vector<TAdminAccount>> ReadAdminAccounts(TRWDatabaseClass &database)
{
    const std::optional<QList<TAdminAccount>> accounts =
        ReadAll<TAdminAccount>(database, QStringLiteral("select * from Manager ORDER BY Num"), {}, AccountAt);
    if (!accounts)
        return std::nullopt;
    return std::vector<TAdminAccount>(accounts->begin(), accounts->end());
}

std::optional<TAdminAccount> ReadAdminAccount(TRWDatabaseClass &database, int num)
{
    return ReadOne<TAdminAccount>(database, QStringLiteral("select * from Manager where Num=?"), num, AccountAt);
}

bool FindAdminLogin(TRWDatabaseClass &database, const QString &loginName, std::optional<TAdminLogin> &found)
{
    found.reset();
    TDbQuery lookup(database);
    if (!lookup.Exec(QStringLiteral("select Num,Active,Password from Manager "
                                    "where lower(rtrim(LoginName))=lower(rtrim(?)) order by Num"),
                     {loginName}))
        return false;
    if (lookup.Next()) {
        found = TAdminLogin{lookup.Int(0), lookup.Bool(1), lookup.Text(2)};
        return true;
    }
    return !lookup.HasError();
}

std::optional<int> InsertAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account,
                                      const QString &passwordDigest)
{
    return database.InsertRow(
        QStringLiteral("Manager"), {"Active", "LoginName", "UserName", "Password", "LoginDate", "Remark"},
        {account.Active, account.LoginName, account.UserName, passwordDigest, account.LoginDate, account.Remark});
}

bool UpdateAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account,
                        const std::optional<QString> &passwordDigest)
{
    TDbQuery update(database);
    bool ok = false;
    if (!passwordDigest)
        ok = update.Exec(QStringLiteral("update Manager set Active=?,LoginName=?,UserName=?,Remark=? where Num=?"),
                         {account.Active, account.LoginName, account.UserName, account.Remark, account.Num});
    else
        ok = update.Exec(
            QStringLiteral("update Manager set Active=?,LoginName=?,UserName=?,Password=?,Remark=? where Num=?"),
            {account.Active, account.LoginName, account.UserName, *passwordDigest, account.Remark, account.Num});
    return ok && update.NumRowsAffected() == 1;
}

bool DeleteAdminAccount(TRWDatabaseClass &database, int num)
{
    return RunStatement(database, QStringLiteral("delete from Manager where Num=?"), {num});
}

bool StoreAdminLoginDate(TRWDatabaseClass &database, int num, const QDateTime &loginDate)
{
    return RunStatement(database, QStringLiteral("update Manager set LoginDate=? where Num=?"), {loginDate, num});
}
