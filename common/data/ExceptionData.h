#pragma once
// The rows of the exception tables (Adjust, Leave, Replace, Special): every statement that adds,
// changes, approves, withdraws, deletes or lists them, for the management client and the web pages
// alike. Every column on every write, values bound, a new row's Num from its insert.

#include "AttendanceRules.h"
#include "CodedValues.h"
#include "RecordColumns.h"
#include "RequestRules.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Sizes of the Remark columns in GBK bytes.
inline constexpr int AdjustRemarkBytes = VarcharBytes(Adjust::Remark);
inline constexpr int LeaveRemarkBytes = VarcharBytes(Leave::Remark);
inline constexpr int ReplaceRemarkBytes = VarcharBytes(Replace::Remark);
inline constexpr int SpecialRemarkBytes = VarcharBytes(Special::Remark);

enum class TExceptionTable { Adjust, Leave, Replace, Special };
// The tables of requests, which wait for approval.
enum class TRequestTable { Leave, Replace };

// Sets Active of one request; a row that is gone counts as done.
TResult<void> SetApproval(TRWDatabaseClass &database, TRequestTable table, int num, int active);
// How a write that holds only for a row as it was read went.
enum class TRowWrite { Written, Changed, Gone };
// Deletes one row by Num; a row that is gone counts as done.
TResult<bool> DeleteExceptionRow(TRWDatabaseClass &database, TExceptionTable table, int num);

// ---------------------------------------------------------------------------------------------
// Adjust

struct TAdjustRecord {
    TAdjustRow Row;
    QString Remark;
    bool operator==(const TAdjustRecord &) const = default;
};
const TRecordColumns<TAdjustRecord> &AdjustColumns();

// The four cells of an adjustment in the lists (type, dates, how attendance is counted, remark). A
// swap is "工作日期调换" when read from the database and "工作日期调整" right after the client's page
// wrote it.
QStringList AdjustCellTexts(const TAdjustRecord &record, bool writtenByPage);

// Newest first.
TResult<QList<TAdjustRecord>> LoadAdjustRecords(TRWDatabaseClass &database);
// The rows naming a day of from..to (both included) by any of their dates, in Num order.
TResult<QList<TAdjustRecord>> ReadAdjustmentsNaming(TRWDatabaseClass &database, const QDate &from, const QDate &to);
// nullopt when the row is gone; the same for the other tables' rows.
TResult<std::optional<TAdjustRecord>> ReadAdjustRecord(TRWDatabaseClass &database, int num);
TResult<int> InsertAdjustRecord(TRWDatabaseClass &database, const TAdjustRecord &record);
// Rewrites every column of row num; false when the row is gone or the write failed.
TResult<bool> UpdateAdjustRecord(TRWDatabaseClass &database, int num, const TAdjustRecord &record);

// ---------------------------------------------------------------------------------------------
// Leave

struct TLeaveRecord {
    TLeaveRow Row;
    QString Remark;
    bool operator==(const TLeaveRecord &) const = default;
};
const TRecordColumns<TLeaveRecord> &LeaveColumns();

// One row of the leave list: the record and what the list shows of its employee and approver.
struct TLeaveListRecord {
    TLeaveRecord Record;
    QString UserName;  // empty when the employee no longer exists
    int GroupID = 0;   // the employee's group
    QString GroupName; // the group's path
    QString ApproverName;
};

// Newest first, as are the replacement and special period lists.
TResult<QList<TLeaveListRecord>> LoadLeaveList(TRWDatabaseClass &database);
TResult<std::optional<TLeaveRecord>> ReadLeaveRecord(TRWDatabaseClass &database, int num);
// Adds a pending row for Row.UserID.
TResult<int> InsertLeaveRecord(TRWDatabaseClass &database, const TLeaveRecord &record);
// Rewrites type, dates, periods and remark; the employee and the approval stay.
TResult<bool> UpdateLeaveRecord(TRWDatabaseClass &database, int num, const TLeaveRecord &record);
// The client's approval and withdrawal: Active of request shown.Row.Num becomes active, in one
// statement that holds only while the row is stored as shown (an approver on the web or another
// client may have decided it meanwhile). Changed or Gone when it did not hold: nothing was written.
TResult<TRowWrite> SetApprovalAsShown(TRWDatabaseClass &database, const TLeaveRecord &shown, int active);

// ---------------------------------------------------------------------------------------------
// Replace

struct TReplaceRecord {
    TReplaceRow Row;
    QString Remark;
    bool operator==(const TReplaceRecord &) const = default;
};
const TRecordColumns<TReplaceRecord> &ReplaceColumns();
// The rules' part of a leave or replacement record, for readers that hand rows to the rules.
TLeaveRow LeaveRowOf(const TLeaveRecord &record);
TReplaceRow ReplaceRowOf(const TReplaceRecord &record);

struct TReplaceListRecord {
    TReplaceRecord Record;
    QString WorkerName;
    int WorkerGroupID = 0;
    QString WorkerGroupName;
    QString ReplacedName;
    QString ApproverName;
};

TResult<QList<TReplaceListRecord>> LoadReplaceList(TRWDatabaseClass &database);
TResult<std::optional<TReplaceRecord>> ReadReplaceRecord(TRWDatabaseClass &database, int num);
TResult<int> InsertReplaceRecord(TRWDatabaseClass &database, const TReplaceRecord &record);
// Rewrites both employees, dates, periods and remark; the approval stays.
TResult<bool> UpdateReplaceRecord(TRWDatabaseClass &database, int num, const TReplaceRecord &record);
TResult<TRowWrite> SetApprovalAsShown(TRWDatabaseClass &database, const TReplaceRecord &shown, int active);

// ---------------------------------------------------------------------------------------------
// Special

struct TSpecialRecord {
    int Num = 0;
    TDatedRange Range;
    int Object = soAllUsers; // TSpecialObject
    int GroupID = 0;
    QStringList UserLines; // Staff.Num values as stored, one a line
    QString Remark;
    bool operator==(const TSpecialRecord &) const = default;
};
const TRecordColumns<TSpecialRecord> &SpecialColumns();
// What the attendance rules take of a period.
TSpecialRow SpecialRowOf(const TSpecialRecord &record);

// The stored form of the user lines: joined by CR LF, none after the last.
QString JoinSpecialUserLines(const QStringList &lines);

struct TSpecialListRecord {
    TSpecialRecord Record;
    std::optional<QString> GroupName; // the group's path; nullopt when the group no longer exists
};

TResult<QList<TSpecialListRecord>> LoadSpecialList(TRWDatabaseClass &database);
TResult<std::optional<TSpecialRecord>> ReadSpecialRecord(TRWDatabaseClass &database, int num);
// The periods that exempt one of these groups, in Num order.
TResult<QList<TSpecialRecord>> LoadSpecialRecordsOfGroups(TRWDatabaseClass &database, const QList<int> &groupNums);
TResult<int> InsertSpecialRecord(TRWDatabaseClass &database, const TSpecialRecord &record);
TResult<bool> UpdateSpecialRecord(TRWDatabaseClass &database, int num, const TSpecialRecord &record);

// ---------------------------------------------------------------------------------------------
// Requests: Leave and Replace rows as employees file them and approvers decide them on the web

struct TRequestDecision {
    TApprovalVerdict Verdict = TApprovalVerdict::Allowed;
    int LowestLevel = 0; // the lowest position that may decide, for the refusal
};

// Approves (approver's Staff.Num into Active) or withdraws (Active 0) request num when the approval
// rule allows it, deciding and writing in one transaction so that a request changed meanwhile is
// never decided on stale values.
TResult<TRequestDecision> DecideRequest(TRWDatabaseClass &database, TRequestTable table, int num, int approverStaffNum,
                                        int approveDays, bool approve);
// Deletes request num in one transaction when the approver may delete it: Allowed when deleted, the
// reason when refused.
TResult<TDeletionVerdict> DeleteRequestAsApprover(TRWDatabaseClass &database, TRequestTable table, int num,
                                                  int approverStaffNum);
// The same for the employee's own pending request.
TResult<TDeletionVerdict> DeleteOwnRequest(TRWDatabaseClass &database, TRequestTable table, int num, int staffNum);

// ---------------------------------------------------------------------------------------------
// The web's month lists: the rows whose dates overlap [from, before), in Num order; nullopt on a
// database failure.

struct TLeaveRequestRow {
    TLeaveRecord Record;
    std::optional<QString> UserName; // nullopt when the employee no longer exists
};

// Every employee's requests, or only applicant's when given.
TResult<QList<TLeaveRequestRow>> LoadLeaveRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                   const QDateTime &before, std::optional<int> applicant);

struct TReplaceRequestRow {
    TReplaceRecord Record;
    std::optional<QString> WorkerName;   // UserID1's; nullopt when he no longer exists
    std::optional<QString> ReplacedName; // UserID2's
};

// Every employee's requests, or only those naming employee on either side when given.
TResult<QList<TReplaceRequestRow>> LoadReplaceRequests(TRWDatabaseClass &database, const QDateTime &from,
                                                       const QDateTime &before, std::optional<int> employee);
// A holiday by its date, a swap by the day worked or the day given away; from and before are midnights.
TResult<QList<TAdjustRecord>> LoadAdjustRecords(TRWDatabaseClass &database, const QDateTime &from,
                                                const QDateTime &before);
// Also a period typed with its dates the wrong way round.
TResult<QList<TSpecialListRecord>> LoadSpecialList(TRWDatabaseClass &database, const QDateTime &from,
                                                   const QDateTime &before);

// ---------------------------------------------------------------------------------------------
// The reads of the statement-by-statement reading of the attendance rules (StatementReading.h), as
// the first version of the programs ran them; each appends to rows, or gives the reason of a
// database error.

// The rows of one type, newest first.
TResult<void> AppendAdjustRowsOfType(TRWDatabaseClass &database, int type, std::vector<TAdjustRow> &rows);
// The approved rows of one employee.
TResult<void> AppendApprovedLeaveOf(TRWDatabaseClass &database, int userId, std::vector<TLeaveRow> &rows);
// The approved rows in which someone works for one employee (UserID2).
TResult<void> AppendApprovedReplacementsOf(TRWDatabaseClass &database, int userId, std::vector<TReplaceRow> &rows);
// Every row.
TResult<void> AppendSpecialRows(TRWDatabaseClass &database, std::vector<TSpecialRow> &rows);
