#pragma once
// Table Staff. Every value is bound; names and paths compare without regard to case here, in the
// program, not by the database's collation.

#include "RwDatabaseClass.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Staff.LoginName and Staff.UserName are VARCHARs of this many GBK bytes, Staff.Remark of this many.
constexpr int StaffNameBytes = 32;
constexpr int StaffRemarkBytes = 128;

// One row of the user list as Staff holds it.
struct TStaffListRow {
    int Num = 0;
    bool Admin = false;
    bool Syn = false;
    QString UserName;
    bool Gender = false; // true: male
    int Business = 0;    // 1-based place of the position in BusinLevel order
    std::array<int, 7> WorkTimes{};
    QString Remark;
    std::array<bool, 3> Templates{}; // Finger1, Finger2, Photo hold data
};

struct TStaffName {
    int Num = 0;
    QString UserName;
    int GroupID = 0;
};

// Which users the list shows: those without a group, all, or those of exactly one group.
struct TUserListScope {
    enum TKind { Ungrouped, All, Group } Kind = All;
    int GroupID = 0;
};

// What the add and modify dialogs give for one user.
struct TStaffInput {
    QString LoginName;
    QString UserName;
    QString Password; // as typed, trimmed; stored as its digest
    QString Remark;
    bool Male = true;
    bool Administrator = false;
    int Business = 0;
};

// The columns of one user that the modify dialog starts from.
struct TStaffDetails {
    bool Admin = false;
    bool Syn = false;
    QString LoginName;
    QString UserName;
    bool Gender = false;
    int Business = 0;
    QString Remark;
};

class TStaffStore {
public:
    explicit TStaffStore(TRWDatabaseClass &database) : Database(database) {}

    // The users of scope, by Num or by name in pinyin order; false on a database error (rows holds
    // what was read).
    bool ReadUserList(const TUserListScope &scope, bool byName, QList<TStaffListRow> &rows);

    // True when another user than exceptNum has this login name or this name (login names compared
    // with login names, names with names). A failing read finds nothing.
    bool UserNameTaken(const QString &loginName, const QString &userName, int exceptNum);
    // Every login name and name in use, each as NameKey gives it; nullopt when unreadable.
    std::optional<QSet<QString>> UsedNameKeys();
    // What two names share when they count as the same: trailing blanks (left by older writers) and
    // case do not make a name different.
    static QString NameKey(const QString &name);
    // Adds an active, not synchronised user with workCode on every weekday; its Num, or nullopt on
    // failure.
    std::optional<int> AddUser(const TStaffInput &input, int groupId, int workCode);
    std::optional<TStaffDetails> ReadDetails(int num);
    // The Num of every user whose name holds part, without regard to case; none for an empty part,
    // nullopt when unreadable.
    std::optional<QList<int>> NumsOfNamesHolding(const QString &part);
    // Num, UserName and GroupID of every user, in no particular order.
    bool ReadNames(QList<TStaffName> &names);
    // Which of Finger1, Finger2 and Photo hold data; nullopt when the user is gone or the read failed.
    std::optional<std::array<bool, 3>> TemplatesHeld(int num);
    // Whether the user is an administrator; nullopt when the read failed.
    std::optional<bool> IsAdministrator(int num);
    // Whether the user still exists and may sign in; nullopt when the read failed.
    std::optional<bool> IsActive(int num);
    // Writes the dialog's columns and Syn; the password only when storePassword. False when the row
    // is gone or the update failed.
    bool ModifyUser(int num, const TStaffInput &input, bool storePassword, bool syn);
    bool DeleteUser(int num);
    // Marks the user as synchronised with the terminals or not; true when the statement ran.
    bool SetSyn(int num, bool syn);
    // Stores the templates given, leaving the others as they are; true when the statement ran (or
    // there was nothing to store).
    bool StoreTemplates(int num, const std::optional<QString> &finger1, const std::optional<QString> &finger2,
                        const std::optional<QString> &photo);
    // Each of these is true only when the row was there and was written.
    bool SetWorkTimes(int num, const std::array<int, 7> &codes);
    bool SetGroup(int num, int groupId);
    // Whether the row was there and was written; nullopt when the statement failed.
    std::optional<bool> SetPasswordDigest(int num, const QString &digest);

private:
    TRWDatabaseClass &Database;
};
