#pragma once
// Table TimeList: the work times of the weekdays, one row per weekday in Num order.

#include "RecordColumns.h"
#include "Result.h"
#include "WorkTimeTable.h"

#include <QList>
#include <QString>
#include <optional>

struct TWorkTimeRecord {
    int Num = 0;
    QString Name; // the weekday's name
    int Week = 0;
    TWorkTimeDay Day; // the columns between Week and Remark
    QString Remark;
};
const TRecordColumns<TWorkTimeRecord> &WorkTimeColumns();

inline constexpr int WorkTimeRemarkBytes = VarcharBytes(TimeList::Remark);

// Every row in Num order.
TResult<QList<TWorkTimeRecord>> ReadWorkTimeRecords(TRWDatabaseClass &database);
// Rewrites the times and the remark of row num: true when the row was there and took them, false
// when there is no such row.
TResult<bool> UpdateWorkTime(TRWDatabaseClass &database, int num, const TWorkTimeDay &day, const QString &remark);
// Adds the row (its Num ignored); the new Num.
TResult<int> InsertWorkTimeRecord(TRWDatabaseClass &database, const TWorkTimeRecord &record);

// Fills the table from the first seven rows of TimeList in Num order (row order decides the weekday;
// later rows are passed over; NULL reads as 0). Rows are loaded into a copy and taken only when the
// whole read succeeded: a failed load leaves the previous table whole and gives the reason.
TResult<void> LoadWorkTimeTable(TRWDatabaseClass &database, TWorkTimeTable &table);
