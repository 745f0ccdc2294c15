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

// Every group's Num and path in Num order, or the reason of a database error.
TResult<std::vector<TGroupRow>> ReadGroupRows(TRWDatabaseClass &database);
// The groups numbered in groupIds and every group whose path may be a prefix of one of theirs, in
// Num order: a superset of their ancestries (GroupAncestry picks them). One statement per group, for
// a few groups; the rows of other groups stay in the database.
TResult<std::vector<TGroupRow>> ReadGroupsWithAncestors(TRWDatabaseClass &database, const QList<int> &groupIds);
// The path of group num: empty when there is no such group or its path is empty.
TResult<QString> ReadGroupPath(TRWDatabaseClass &database, int num);

// The Num of the first group in Num order whose path equals path; nullopt when none does.
TResult<std::optional<int>> GroupNumOfPath(TRWDatabaseClass &database, const QString &path);
// The GroupID of a user put into the group at path: 0 (ungrouped) for an empty path or one no group has.
TResult<int> GroupIdOfPath(TRWDatabaseClass &database, const QString &path);
// Fails with the reason when path is longer than the column.
TResult<void> GroupPathFits(const QString &path);
// A new group row: its Num, or the reason (also for a path longer than the column).
TResult<int> AddGroup(TRWDatabaseClass &database, int orderId, const QString &path);
// Rewrites the path of the group at oldPath and of its descendants, all or nothing: false when no
// group is at oldPath or one of them changed meanwhile (nothing is written then).
TResult<bool> RenameGroup(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath);
// Fails with the reason when a path RenameGroup would write is longer than the column (or the groups
// cannot be read).
TResult<void> GroupRenameFits(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath);
// The Num of the group at path and of its descendants, or why the groups cannot be read.
TResult<QList<int>> GroupNumsUnder(TRWDatabaseClass &database, const QString &path);
// Deletes the group at path with its descendants and ungroups their users, all or nothing: false
// when no group is at path or one of them went meanwhile (nothing is written then).
TResult<bool> DeleteGroup(TRWDatabaseClass &database, const QString &path);
