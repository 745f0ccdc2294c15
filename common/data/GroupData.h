#pragma once
// Table GroupList: each row holds a group's whole path (see GroupPaths.h).

#include "AttendanceRules.h"
#include "RecordColumns.h"
#include "Result.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

const TRecordColumns<TGroupRow> &GroupColumns();

// Every group's Num and path in Num order; false on a database error (groups is then empty).
bool ReadGroupRows(TRWDatabaseClass &database, std::vector<TGroupRow> &groups);
// The path of group num: empty when there is no such group or its path is empty.
TResult<QString> ReadGroupPath(TRWDatabaseClass &database, int num);

// The Num of the first group in Num order whose path equals path; nullopt when none does or the
// database failed.
std::optional<int> GroupNumOfPath(TRWDatabaseClass &database, const QString &path);
// A new group row; its Num, or nullopt on failure (also for a path longer than the column).
std::optional<int> AddGroup(TRWDatabaseClass &database, int orderId, const QString &path);
// Rewrites the path of the group at oldPath and of its descendants, all or nothing.
bool RenameGroup(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath);
// The Num of the group at path and of its descendants; nullopt when the groups cannot be read.
std::optional<QList<int>> GroupNumsUnder(TRWDatabaseClass &database, const QString &path);
// Deletes the group at path with its descendants and ungroups their users, all or nothing.
bool DeleteGroup(TRWDatabaseClass &database, const QString &path);
