#pragma once
// The administrator accounts (table Manager) with which management clients log in. Passwords are
// stored only as their digest. Login names and user names are unique without regard to case or
// trailing blanks, checked alike when adding and modifying.

#include "AdminData.h"
#include "MachineAdmin.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class TRWDatabaseClass;

// What the administrator dialogs collect; the texts are trimmed by the operations.
struct TAdminInput {
    bool Active = true;
    QString LoginName;
    QString UserName;
    QString Password; // StoredPasswordMark when modifying keeps the stored digest
    QString Remark;
};

class TAdminAccounts {
public:
    explicit TAdminAccounts(TRWDatabaseClass &database);

    // All accounts in Num order.
    TResult<std::vector<TAdminAccount>> List() const;
    // One account; nullopt when it is gone.
    TResult<std::optional<TAdminAccount>> Find(int num) const;

    // The login names of the active accounts whose password is still password (the initial one).
    TResult<QStringList> ActiveLoginsWithPassword(const QString &password) const;

    // On success the new account (with its Num) is in added when given.
    TOperationResult Add(TAdminInput input, TAdminAccount *added = nullptr);
    TOperationResult Modify(int num, TAdminInput input);
    TOperationResult Delete(int num);

private:
    // The message for a refused input (password, lengths, duplicates), or an empty text.
    QString CheckInput(const TAdminInput &input, std::optional<int> skipNum, const QString &duplicateMessage) const;

    TRWDatabaseClass &Database;
};
