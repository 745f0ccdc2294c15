#pragma once
// The rows of the exception tables (Adjust, Leave, Replace, Special) as the management client's pages
// read and write them: every column on every write, values bound, a new row's Num from its insert.
// No widgets here, so that the reads and writes are tested on their own.

#include "AttendanceRules.h"
#include "CodedValues.h"
#include "RwDatabaseClass.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace manager {

// Sizes of the Remark columns in GBK bytes.
constexpr int AdjustRemarkBytes = 128;
constexpr int LeaveRemarkBytes = 512; // Leave and Replace
constexpr int SpecialRemarkBytes = 128;

// True while (start date, start period) is not after (end date, end period); one single period is
// allowed. Dates count as whole days.
bool StartNotAfterEnd(const TDatedRange &range);

// The approver of a Leave or Replace row: empty while pending, "管理员" for -1, else the web
// approver's name (empty when he no longer exists).
QString ApproverCellText(int active, const QString &webApproverName);

// Sets Active of one Leave or Replace row; a row that is gone counts as done.
bool SetApproval(TRWDatabaseClass &database, const QString &table, int num, int active);
// Deletes one row by Num; a row that is gone counts as done.
bool DeleteRowByNum(TRWDatabaseClass &database, const QString &table, int num);

// ---------------------------------------------------------------------------------------------
// Adjust

struct TAdjustRecord {
    TAdjustRow Row;
    QString Remark;
};

// The four visible cells of the adjustment list. A swap is "工作日期调换" when read from the
// database and "工作日期调整" right after the page wrote it.
QStringList AdjustCellTexts(const TAdjustRecord &record, bool writtenByPage);

// Newest first; a database failure ends the list with the rows read so far.
QList<TAdjustRecord> LoadAdjustRecords(TRWDatabaseClass &database);
// nullopt when the row is gone or cannot be read.
std::optional<TAdjustRecord> ReadAdjustRecord(TRWDatabaseClass &database, int num);
std::optional<int> InsertAdjustRecord(TRWDatabaseClass &database, const TAdjustRecord &record);
// Rewrites every column of row num; false when the row is gone or the write failed.
bool UpdateAdjustRecord(TRWDatabaseClass &database, int num, const TAdjustRecord &record);

// ---------------------------------------------------------------------------------------------
// Leave

struct TLeaveRecord {
    TLeaveRow Row;
    QString Remark;
};

// One row of the leave list: the record and what the list shows of its employee and approver.
struct TLeaveListRecord {
    TLeaveRecord Record;
    QString UserName;  // empty when the employee no longer exists
    int GroupID = 0;   // the employee's group
    QString GroupName; // the group's path
    QString ApproverName;
};

QList<TLeaveListRecord> LoadLeaveList(TRWDatabaseClass &database);
std::optional<TLeaveRecord> ReadLeaveRecord(TRWDatabaseClass &database, int num);
// Adds a pending row for Row.UserID.
std::optional<int> InsertLeaveRecord(TRWDatabaseClass &database, const TLeaveRecord &record);
// Rewrites type, dates, periods and remark; the employee and the approval stay.
bool UpdateLeaveRecord(TRWDatabaseClass &database, int num, const TLeaveRecord &record);

// ---------------------------------------------------------------------------------------------
// Replace

struct TReplaceRecord {
    TReplaceRow Row;
    QString Remark;
};

struct TReplaceListRecord {
    TReplaceRecord Record;
    QString WorkerName;
    int WorkerGroupID = 0;
    QString WorkerGroupName;
    QString ReplacedName;
    QString ApproverName;
};

QList<TReplaceListRecord> LoadReplaceList(TRWDatabaseClass &database);
std::optional<TReplaceRecord> ReadReplaceRecord(TRWDatabaseClass &database, int num);
std::optional<int> InsertReplaceRecord(TRWDatabaseClass &database, const TReplaceRecord &record);
// Rewrites both employees, dates, periods and remark; the approval stays.
bool UpdateReplaceRecord(TRWDatabaseClass &database, int num, const TReplaceRecord &record);

// ---------------------------------------------------------------------------------------------
// Special

struct TSpecialRecord {
    int Num = 0;
    TDatedRange Range;
    int Object = soAllUsers; // TSpecialObject
    int GroupID = 0;
    QStringList UserLines; // Staff.Num values as stored, one a line
    QString Remark;
};

// The stored form of the user lines: joined by CR LF, none after the last.
QString JoinSpecialUserLines(const QStringList &lines);
// The 对象名 cell: empty for all users, the count followed by "个用户" for listed users, else the
// group's path.
QString SpecialObjectNameText(int object, int userCount, const QString &groupName);
// The five visible cells of the special-period list.
QStringList SpecialCellTexts(const TSpecialRecord &record, const QString &objectName);

struct TSpecialListRecord {
    TSpecialRecord Record;
    QString ObjectName; // the group's path is "[0]" when the group no longer exists
};

QList<TSpecialListRecord> LoadSpecialList(TRWDatabaseClass &database);
std::optional<TSpecialRecord> ReadSpecialRecord(TRWDatabaseClass &database, int num);
std::optional<int> InsertSpecialRecord(TRWDatabaseClass &database, const TSpecialRecord &record);
bool UpdateSpecialRecord(TRWDatabaseClass &database, int num, const TSpecialRecord &record);

// ---------------------------------------------------------------------------------------------
// Lookups of the dialogs

// Staff.UserName of num; empty when there is no such employee or on a failure.
QString StaffUserName(TRWDatabaseClass &database, int num);
// GroupList.GroupName of num; empty when there is no such group or on a failure.
QString GroupPath(TRWDatabaseClass &database, int num);

} // namespace manager
