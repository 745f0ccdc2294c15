#pragma once
// Table LogList: the sign-ins the terminals report or hand over from their stored log.

#include "AttendanceRules.h"
#include "RecordColumns.h"
#include "Result.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <limits>
#include <optional>
#include <vector>

// A sign-in as it is stored; its Num plays no part.
struct TSignInRow {
    int UserID = 0;
    QDateTime RecordTime;
    int MachineID = 0; // Machine.Num of the terminal
    int PassType = 0;
};
const TRecordColumns<TSignInRow> &SignInColumns();

// Adds rows many to a statement, so that one round trip to a database server carries a whole
// batch. The reason of the first failing statement; the caller's transaction decides what stays.
TResult<void> InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows);

// Table LiveRecord: a record stored in LogList (a live sign-in or a copy) that its terminal's log may
// still hold, named as the terminal names it. Written in the same transaction as the record's row, so
// that no crash between the row and the erase of the terminal's log lets a later copy of that log
// store the record again; forgotten once the log no longer holds it. RecordNo 0 marks a terminal whose
// log was read since the server kept these keys.
struct TLiveRecordKey {
    int MachineID = 0; // Machine.Num of the terminal
    qint64 RecordNo = 0;
    int UserID = 0;
    QDateTime RecordTime; // the terminal's time, whole seconds
    bool operator==(const TLiveRecordKey &) const = default;
};
const TRecordColumns<TLiveRecordKey> &LiveRecordColumns();

TResult<void> InsertLiveRecordKeys(TRWDatabaseClass &database, const std::vector<TLiveRecordKey> &keys);
// A live batch: its rows and the keys of those their terminals keep. On PostgreSQL one statement of
// array-bound values for both, one round trip where two COPY streams take four; on SQLite the bulk
// inserts.
TResult<void> InsertLiveSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows,
                                const std::vector<TLiveRecordKey> &keys);
// The keys of terminal machineId whose RecordNo is from..to (both included).
TResult<std::vector<TLiveRecordKey>> ReadLiveRecordKeys(TRWDatabaseClass &database, int machineId,
                                                        qint64 from = std::numeric_limits<qint64>::min(),
                                                        qint64 to = std::numeric_limits<qint64>::max());
// Forgets the keys of terminal machineId whose RecordNo is from..to (both included).
TResult<void> DeleteLiveRecordKeys(TRWDatabaseClass &database, int machineId, qint64 from, qint64 to);
// Several terminals' ranges of keys to forget (from..to, both included); one statement on PostgreSQL.
struct TLiveRecordRange {
    int MachineID = 0;
    qint64 From = 0;
    qint64 To = 0;
};
TResult<void> DeleteLiveRecordKeys(TRWDatabaseClass &database, const std::vector<TLiveRecordRange> &ranges);
// Removes the terminal's keys numbered above `above` (their records are of an earlier numbering).
TResult<void> DeleteLiveRecordKeysAbove(TRWDatabaseClass &database, int machineId, qint64 above);

// The records of the employees listed from 00:00 of from up to 00:00 of before, not yet finished
// (the caller finishes them). With wholeRange one statement reads every record of the range and the
// listed employees' are kept, everyone's when none are listed. PostgreSQL reads any number of employees in one
// statement; SQLite in one per five hundred.
TResult<TSignInRecords> ReadSignInMoments(TRWDatabaseClass &database, const QList<int> &userIds, const QDate &from,
                                          const QDate &before, bool wholeRange = false);
// The UserID and the ClockMs of the time of every record of terminal machineNum from from to to
// (both included).
TResult<QList<QPair<int, qint64>>> ReadSignInTimesOfTerminal(TRWDatabaseClass &database, int machineNum,
                                                             const QDateTime &from, const QDateTime &to);
// The times of one employee's records of one day, newest first.
TResult<QList<QDateTime>> ReadSignInTimesOfDay(TRWDatabaseClass &database, int userId, const QDate &day);

// One line of the sign-in log page, with the names joined in.
struct TSignLogLine {
    QString RecordTime; // "yyyy-MM-dd HH:mm:ss"
    QString UserName;   // empty when the employee is gone
    QString MachName;   // empty when the terminal is gone
    int PassType = 0;
    int UserID = 0;
    int MachineID = 0;
    int Num = 0;
};

// The sign-ins of some employees (none for an empty list), or of the time from from up to (not including) before;
// newest first.
TResult<QList<TSignLogLine>> ReadSignLogOfUsers(TRWDatabaseClass &database, const QList<int> &userIds);
TResult<QList<TSignLogLine>> ReadSignLogOfPeriod(TRWDatabaseClass &database, const QDateTime &from,
                                                 const QDateTime &before);

// Table SysLog: the server's event log. Content holds this many GBK bytes.
inline constexpr int SystemLogContentBytes = VarcharBytes(SysLog::Content);

struct TSystemLogLine {
    QString RecordTime; // "yyyy-MM-dd HH:mm:ss"
    QString Content;
};

// One event with the current time, also said on standard error. The text is cut to the 128 GBK bytes
// of the column without splitting a character. False when the row could not be written, which it says
// on standard error itself: a caller may pass the result over.
bool WriteSysLog(TRWDatabaseClass &database, const QString &text);
// One event of an earlier time, said before: only its row.
TResult<void> AddSysLogLine(TRWDatabaseClass &database, const QDateTime &time, const QString &text);
// The events from from to to (both included), by record time or by entry, newest first.
TResult<QList<TSystemLogLine>> ReadSystemLog(TRWDatabaseClass &database, const QDateTime &from, const QDateTime &to,
                                             bool byRecordTime);
// How many events SysLog holds, of any time.
TResult<int> CountSystemLog(TRWDatabaseClass &database);
// Empties SysLog and restarts its numbering.
TResult<void> EmptySystemLog(TRWDatabaseClass &database);

// As AddSysLogLine, unless SysLog holds that line of that time already: a write whose answer was lost
// may go in later, and so may its retry, and only one of them then adds the row.
TResult<void> AddSysLogLineOnce(TRWDatabaseClass &database, const QDateTime &time, const QString &text);
