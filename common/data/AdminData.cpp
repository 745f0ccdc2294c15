/*
 * Reads and writes the Manager table's administrator accounts through one column mapping,
 * AdminColumns, which is built on first use and then shared. Listing reads select every column but
 * the password, so they never read PasswordDigest. Only FindAdminLogin fetches the digest,
 * together with Num, Active and the login name that a login check needs. Insert and update take
 * the digest as a separate argument and write it through a copy of the account. Update and delete
 * report through ChangesARow whether a row matched.
 */
#include "AdminData.h"
#include "DataStatements.h"

const TRecordColumns<TAdminAccount> &AdminColumns()
{
    using R = TAdminAccount;
    // The Password column maps to the PasswordDigest member. Selections and statements built from
    // this object carry that mapping.
    static const TRecordColumns<R> columns(
        Manager::TableName, {Field<R>(Manager::Num, &R::Num), Field<R>(Manager::Active, &R::Active),
                             Field<R>(Manager::LoginName, &R::LoginName), Field<R>(Manager::UserName, &R::UserName),
                             Field<R>(Manager::Password, &R::PasswordDigest),
                             Field<R>(Manager::LoginDate, &R::LoginDate), Field<R>(Manager::Remark, &R::Remark)});
    return columns;
}

namespace {

// What the lists show of an account: every column but the password.
const TColumnList ListedColumns = {Manager::Num,      Manager::Active,    Manager::LoginName,
                                   Manager::UserName, Manager::LoginDate, Manager::Remark};

} // namespace

TResult<std::vector<TAdminAccount>> ReadAdminAccounts(TRWDatabaseClass &database)
{
    // The select list and the reader come from one selection, so the columns are read in the order
    // they were selected.
    const auto listed = AdminColumns().Select(ListedColumns);
    const TResult<QList<TAdminAccount>> accounts = ReadList<TAdminAccount>(
        database, QStringLiteral("select %1 from %2 ORDER BY Num").arg(listed.List(), Manager::Table),
        [&listed](const TDbQuery &query) { return listed.Read(query); });
    if (!accounts)
        return Failure(accounts.Reason());
    return std::vector<TAdminAccount>(accounts->begin(), accounts->end());
}

TResult<std::optional<TAdminAccount>> ReadAdminAccount(TRWDatabaseClass &database, int num)
{
    const auto listed = AdminColumns().Select(ListedColumns);
    return ReadFirst<TAdminAccount>(database,
                                    QStringLiteral("select %1 from %2 where Num=?").arg(listed.List(), Manager::Table),
                                    {num}, [&listed](const TDbQuery &query) { return listed.Read(query); });
}

TResult<std::optional<TAdminAccount>> FindAdminLogin(TRWDatabaseClass &database, const QString &loginName)
{
    const auto login = AdminColumns().Select({Manager::Num, Manager::Active, Manager::LoginName, Manager::Password});
    // Both sides are trimmed on the right and lowercased, so "Admin  " matches "admin". When
    // several accounts match, the one with the lowest Num wins.
    return ReadFirst<TAdminAccount>(
        database,
        QStringLiteral("select %1 from %2 where lower(rtrim(LoginName))=lower(rtrim(?)) order by Num")
            .arg(login.List(), Manager::Table),
        {loginName}, [&login](const TDbQuery &query) { return login.Read(query); });
}

TResult<int> InsertAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account, const QString &passwordDigest)
{
    // The account is copied so the digest can be stored without changing the caller's record.
    TAdminAccount stored = account;
    stored.PasswordDigest = passwordDigest;
    return AdminColumns().Insert(database, stored);
}

TResult<bool> UpdateAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account,
                                 const std::optional<QString> &passwordDigest)
{
    const TRecordColumns<TAdminAccount> &columns = AdminColumns();
    TAdminAccount stored = account;
    TColumnList written = {Manager::Active, Manager::LoginName, Manager::UserName, Manager::Remark};
    if (passwordDigest) {
        stored.PasswordDigest = *passwordDigest;
        // Inserting at index 3 gives Active, LoginName, UserName, Password, Remark. Without a
        // digest, the stored password is left as it is.
        written.insert(3, Manager::Password);
    }
    // account.Num is appended after the values of the written columns.
    return ChangesARow(database, columns.UpdateStatement(written), columns.Values(stored, written) << account.Num);
}

TResult<bool> DeleteAdminAccount(TRWDatabaseClass &database, int num)
{
    return ChangesARow(database, QStringLiteral("delete from %1 where Num=?").arg(Manager::Table), {num});
}

TResult<void> StoreAdminLoginDate(TRWDatabaseClass &database, int num, const QDateTime &loginDate)
{
    // Unlike update and delete, this reports only a failure of the statement, not whether the Num
    // matched a row.
    return RunOrFail(database, QStringLiteral("update %1 set LoginDate=? where Num=?").arg(Manager::Table),
                     {loginDate, num});
}
