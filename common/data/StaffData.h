#pragma once
// Table Staff: the employees. Every value is bound; names and paths compare without regard to case
// here, in the program, not by the database's collation.

#include "RecordColumns.h"
#include "Result.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// One employee as Staff holds him. A read fills the fields of the columns it selects; the others keep
// these values.
struct TStaffRecord {
    int Num = 0;
    bool Active = true; // may sign in
    bool Admin = false;
    bool Syn = false;  // the terminals hold his name and type as stored
    QString LoginName; // for the web portal
    QString UserName;
    bool Gender = false; // true: male
    QString Password;    // the digest of the web portal's password
    int Business = 0;    // 1-based place of the position in BusinLevel order
    QDateTime LoginDate; // when he was added
    int GroupID = 0;
    std::array<int, 7> WorkTimes{}; // WorkPeriodCode of Monday..Sunday
    QString Remark;
    QString CardNumber;
    std::array<QString, 3> Templates; // Finger1, Finger2, Photo
    // Which of the templates hold data: what the lists read instead of the templates themselves.
    std::array<bool, 3> TemplatesHeld{};
};
const TRecordColumns<TStaffRecord> &StaffColumns();

// Staff.LoginName and Staff.UserName are VARCHARs of these many GBK bytes, Staff.Remark of this many.
inline constexpr int StaffLoginNameBytes = VarcharBytes(Staff::LoginName);
inline constexpr int StaffNameBytes = VarcharBytes(Staff::UserName);
inline constexpr int StaffRemarkBytes = VarcharBytes(Staff::Remark);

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

// A new user as the add dialog or the import gives him: active, not synchronised, added now, with
// workCode on every weekday and no templates.
TStaffRecord NewStaffRecord(const TStaffInput &input, int groupId, int workCode);

// The columns of the weekday codes, Monday first.
const TColumnList &StaffWorkTimeColumns();

class TStaffStore {
public:
    explicit TStaffStore(TRWDatabaseClass &database) : Database(database) {}

    // The columns given of every user, or of the members of one group (not of its subgroups), in Num
    // order.
    TResult<QList<TStaffRecord>> ReadUsers(const TColumnList &columns, std::optional<int> groupId = std::nullopt);
    // The columns given of the users listed that exist, in Num order, each once.
    TResult<QList<TStaffRecord>> ReadUsersOfNums(const QList<int> &nums, const TColumnList &columns);
    // The columns given of one user; nullopt when he does not exist.
    TResult<std::optional<TStaffRecord>> ReadUser(int num, const TColumnList &columns);
    // The columns given of the users whose stored login name, without its trailing blanks, equals
    // loginName without regard to case, in Num order; only the active ones when onlyActive.
    TResult<QList<TStaffRecord>> ReadUsersOfLogin(const QString &loginName, const TColumnList &columns,
                                                  bool onlyActive);

    // The users of scope, by Num or by name in pinyin order, with what the user list shows of them.
    TResult<QList<TStaffRecord>> ReadUserList(const TUserListScope &scope, bool byName);
    // What the user list shows of one user, and his login name; nullopt when he is gone.
    TResult<std::optional<TStaffRecord>> ReadListedUser(int num);

    // Whether another user than exceptNum has this login name or this name (login names compared
    // with login names, names with names).
    TResult<bool> UserNameTaken(const QString &loginName, const QString &userName, int exceptNum);
    // Every login name and name in use, each as NameKey gives it.
    TResult<QSet<QString>> UsedNameKeys();
    // What two names share when they count as the same: trailing blanks (left by older writers) and
    // case do not make a name different.
    static QString NameKey(const QString &name);
    // A mark that changes with every user added, modified or deleted, so that a program that keeps a
    // list of the staff (the portal's replacement form) learns cheaply whether it is still current;
    // empty while no program has changed the staff since it was kept.
    TResult<QString> StaffListMark();
    // Adds the user (his Num ignored); the new Num.
    TResult<int> AddStaff(const TStaffRecord &staff);
    // Adds NewStaffRecord(input, groupId, workCode).
    TResult<int> AddUser(const TStaffInput &input, int groupId, int workCode);
    // Adds the users in one transaction, all of them or none: their Nums in order, or the reason.
    // added, when given, hears how many are added before every 500th.
    TResult<QList<int>> AddStaff(const QList<TStaffRecord> &users, const std::function<void(int added)> &added = {});
    // The Num of every user whose name holds part, without regard to case; none for an empty part,
    // the reason when unreadable.
    TResult<QList<int>> NumsOfNamesHolding(const QString &part);
    // Num, UserName and GroupID of every user, in no particular order.
    TResult<QList<TStaffRecord>> ReadNames();
    // Which of Finger1, Finger2 and Photo hold data; nullopt when the user is gone.
    TResult<std::optional<std::array<bool, 3>>> TemplatesHeld(int num);
    // Whether the user is an administrator (false when he is gone).
    TResult<bool> IsAdministrator(int num);
    // Writes the dialog's columns and Syn of stored.Num; the password only when storePassword. The
    // user as stored now, nullopt when the row is gone.
    TResult<std::optional<TStaffRecord>> ModifyUser(const TStaffRecord &stored, const TStaffInput &input,
                                                    bool storePassword, bool syn);
    // Marks the user as synchronised with the terminals or not (nothing when he is gone).
    TResult<void> SetSyn(int num, bool syn);
    // Stores the templates given, leaving the others as they are (nothing when he is gone).
    TResult<void> StoreTemplates(int num, const std::optional<QString> &finger1, const std::optional<QString> &finger2,
                                 const std::optional<QString> &photo);
    // Each of these: whether the row was there and was written, or the reason the statement failed.
    TResult<bool> DeleteUser(int num);
    TResult<bool> SetWorkTimes(int num, const std::array<int, 7> &codes);
    TResult<bool> SetGroup(int num, int groupId);
    TResult<bool> SetPasswordDigest(int num, const QString &digest);

private:
    TResult<int> InsertStaff(const TStaffRecord &staff);
    // A new StaffListMark, written after the change it marks.
    TResult<void> MarkStaffListChanged();

    TRWDatabaseClass &Database;
};
