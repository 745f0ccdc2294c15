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
// Adds the row (its Num ignored); the new Num, or nullopt on failure.
std::optional<int> InsertWorkTimeRecord(TRWDatabaseClass &database, const TWorkTimeRecord &record);
