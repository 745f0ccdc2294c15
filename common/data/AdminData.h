#pragma once
// Table Manager: the administrator accounts that management clients log in with. Passwords are
// stored only as their digest.

#include "RecordColumns.h"
#include "Result.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct TAdminAccount {
    int Num = 0;
    bool Active = true;
    QString LoginName;
    QString UserName;
    QDateTime LoginDate;
    QString Remark;
    QString PasswordDigest{}; // Password: read only where a login is checked
};
const TRecordColumns<TAdminAccount> &AdminColumns();

inline constexpr int AdminLoginNameBytes = VarcharBytes(Manager::LoginName);
inline constexpr int AdminUserNameBytes = VarcharBytes(Manager::UserName);
inline constexpr int AdminRemarkBytes = VarcharBytes(Manager::Remark);

// All accounts in Num order, without their password digests.
TResult<std::vector<TAdminAccount>> ReadAdminAccounts(TRWDatabaseClass &database);
// One account without its password digest; nullopt when it is gone.
TResult<std::optional<TAdminAccount>> ReadAdminAccount(TRWDatabaseClass &database, int num);
// What a login checks (Num, Active, the login name and the password digest) of the first account
// in Num order whose login name equals loginName without regard to case or trailing blanks; nullopt
// when none does.
TResult<std::optional<TAdminAccount>> FindAdminLogin(TRWDatabaseClass &database, const QString &loginName);

// Adds the account (its Num and PasswordDigest ignored): the new Num, or the reason.
TResult<int> InsertAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account,
                                const QString &passwordDigest);
// Rewrites Active, the names and Remark of account.Num, the password only when a digest is given.
// Whether the row was there, or the reason; the same for the deletion.
TResult<bool> UpdateAdminAccount(TRWDatabaseClass &database, const TAdminAccount &account,
                                 const std::optional<QString> &passwordDigest);
TResult<bool> DeleteAdminAccount(TRWDatabaseClass &database, int num);
TResult<void> StoreAdminLoginDate(TRWDatabaseClass &database, int num, const QDateTime &loginDate);
