/*
 * Reads and writes the rows of the group table, whose GroupName holds a group's whole path with
 * its levels separated by "\". Lookups by path, renames and deletes start from ReadGroupRows,
 * which loads every group's Num and path in Num order, and then filter that list in memory with
 * the path helpers. RenameGroup and DeleteGroup write the rows they picked inside one transaction
 * and return false without committing when a row changed or vanished in between. New and renamed
 * paths are measured in GBK bytes against the column size before anything is written.
 */
#include "GroupData.h"
#include "DataStatements.h"
#include "GbkText.h"
#include "GroupPaths.h"
#include "Transaction.h"

#include <algorithm>

// Built once on first call and shared by every later call; the columns map Num, OrderID and
// GroupName onto TGroupRow.
const TRecordColumns<TGroupRow> &GroupColumns()
{
    using R = TGroupRow;
    static const TRecordColumns<R> columns(GroupList::TableName, {Field<R>(GroupList::Num, &R::Num),
                                                                  Field<R>(GroupList::OrderID, &R::OrderID),
                                                                  Field<R>(GroupList::GroupName, &R::GroupName)});
    return columns;
}

// Reads only Num and GroupName, so OrderID keeps its default in the rows returned. An empty table
// gives an empty list, not a failure.
TResult<std::vector<TGroupRow>> ReadGroupRows(TRWDatabaseClass &database)
{
    const auto selected = GroupColumns().Select({GroupList::Num, GroupList::GroupName});
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from %2 ORDER BY Num").arg(selected.List(), GroupList::Table)))
        return Failure(database.LastError());
    std::vector<TGroupRow> groups;
    while (query.Next())
        groups.push_back(selected.Read(query));
    if (query.HasError())
        return Failure(database.LastError());
    return groups;
}

// The query only checks that the group's path has a "\" just after the other group's length, not
// that the text before it matches. With own "A\B\C" (length 5), both "A\B" and "X\Y" (length 3)
// pass, since character 4 of own is "\". The result is therefore a set of candidates that each
// include the group itself, and an id with no row adds nothing.
TResult<std::vector<TGroupRow>> ReadGroupsWithAncestors(TRWDatabaseClass &database, const QList<int> &groupIds)
{
    const auto selected = GroupColumns().Select({GroupList::Num, GroupList::GroupName});
    // An ancestor's path is as long as the part of the group's path before one of its "\"; the
    // engines compare case differently, so the case is left to GroupAncestry.
    const QString sql = QStringLiteral("select %1 from %2 own, %2 g where own.Num=? and (g.Num=own.Num "
                                       "or (length(g.GroupName)<length(own.GroupName) and "
                                       "substr(own.GroupName,length(g.GroupName)+1,1)=?)) ORDER BY g.Num")
                            .arg(selected.List(QStringLiteral("g")), GroupList::Table);
    std::vector<TGroupRow> groups;
    for (const int groupId : groupIds) {
        TDbQuery query(database);
        if (!query.Exec(sql, {groupId, QStringLiteral("\\")}))
            return Failure(database.LastError());
        while (query.Next())
            groups.push_back(selected.Read(query));
        if (query.HasError())
            return Failure(database.LastError());
    }
    // Groups of one branch share their ancestors.
    std::sort(groups.begin(), groups.end(), [](const TGroupRow &a, const TGroupRow &b) { return a.Num < b.Num; });
    // The list is sorted by Num first because std::unique only drops neighbouring duplicates.
    groups.erase(std::unique(groups.begin(), groups.end(),
                             [](const TGroupRow &a, const TGroupRow &b) { return a.Num == b.Num; }),
                 groups.end());
    return groups;
}

TResult<QString> ReadGroupPath(TRWDatabaseClass &database, int num)
{
    const auto path = GroupColumns().Select({GroupList::GroupName});
    const TResult<std::optional<TGroupRow>> group = ReadFirst<TGroupRow>(
        database, QStringLiteral("select %1 from %2 where Num=?").arg(path.List(), GroupList::Table), {num},
        [&path](const TDbQuery &query) { return path.Read(query); });
    if (!group)
        return Failure(group.Reason());
    // A missing group is not a failure: it gives the GroupName of a default TGroupRow.
    return group->value_or(TGroupRow()).GroupName;
}

// Scans every row in Num order and returns the first whose name SameGroupName matches, so with
// several matching names the lowest Num wins.
TResult<std::optional<int>> GroupNumOfPath(TRWDatabaseClass &database, const QString &path)
{
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(database);
    if (!groups)
        return Failure(groups.Reason());
    for (const TGroupRow &group : *groups)
        if (SameGroupName(group.GroupName, path))
            return std::optional<int>(group.Num);
    return std::optional<int>();
}

TResult<int> GroupIdOfPath(TRWDatabaseClass &database, const QString &path)
{
    // An empty path is 0 without a query, and an unknown path is 0 as well, so callers cannot tell
    // the two apart.
    if (path.isEmpty())
        return 0;
    const TResult<std::optional<int>> num = GroupNumOfPath(database, path);
    if (!num)
        return Failure(num.Reason());
    return num->value_or(0);
}

TResult<void> GroupPathFits(const QString &path)
{
    // GBK stores each Chinese character in two bytes, so a path of 10 such characters counts as 20
    // bytes here, not 10.
    if (GbkByteLength(path) > GroupNameBytes)
        return Failure(QStringLiteral("分组“%1”的名称超过%2字节").arg(path).arg(GroupNameBytes));
    return {};
}

// The length check runs first, so a path that is too long never reaches the database. Num is left
// unset on the row, and the result is whatever Insert returns.
TResult<int> AddGroup(TRWDatabaseClass &database, int orderId, const QString &path)
{
    if (const TResult<void> fits = GroupPathFits(path); !fits)
        return Failure(fits.Reason());
    TGroupRow group;
    group.OrderID = orderId;
    group.GroupName = path;
    return GroupColumns().Insert(database, group);
}

namespace {

// One row a rename rewrites; From is the stored path, used as the condition of the update.
struct TRenamedGroup {
    int Num;
    QString From, To;
};

// The rows a rename rewrites with their new paths, or the first new path too long for the column.
TResult<QList<TRenamedGroup>> RenamedGroups(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath)
{
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(database);
    if (!groups)
        return Failure(groups.Reason());
    QList<TRenamedGroup> renamed;
    for (const TGroupRow &group : *groups) {
        const std::optional<QString> path = RenamedGroupPath(group.GroupName, oldPath, newPath);
        if (!path)
            continue;
        if (const TResult<void> fits = GroupPathFits(*path); !fits)
            return Failure(fits.Reason());
        renamed.append({group.Num, group.GroupName, *path});
    }
    return renamed;
}

} // namespace

// A dry run of the same check RenameGroup makes, with the list of rows thrown away.
TResult<void> GroupRenameFits(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath)
{
    if (const TResult<QList<TRenamedGroup>> renamed = RenamedGroups(database, oldPath, newPath); !renamed)
        return Failure(renamed.Reason());
    return {};
}

// Returns false when no row is affected by the rename. Any new path that is too long fails the
// whole rename before the transaction opens.
TResult<bool> RenameGroup(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath)
{
    const TResult<QList<TRenamedGroup>> renamed = RenamedGroups(database, oldPath, newPath);
    if (!renamed)
        return Failure(renamed.Reason());
    if (renamed->isEmpty())
        return false;
    // Half a rename would tear subgroups away from their parent: all rows or none. Each row is
    // rewritten only while it holds the path read above, so that a rename made meanwhile is not undone.
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return Failure(database.LastError());
    for (const TRenamedGroup &group : *renamed) {
        const TResult<int> changed =
            RunCountingRows(database,
                            QStringLiteral("update %1 set %2=? where %3=? and %2=?")
                                .arg(GroupList::Table, GroupList::GroupName.Name(), GroupList::Num.Name()),
                            {group.To, group.Num, group.From});
        if (!changed)
            return Failure(changed.Reason());
        // A row that no longer holds its old path, or is gone, ends the rename before Commit, so
        // the updates made before it are not committed.
        if (*changed == 0)
            return false;
    }
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return true;
}

// The group at path and every group below it, in Num order; none is an empty list.
TResult<QList<int>> GroupNumsUnder(TRWDatabaseClass &database, const QString &path)
{
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(database);
    if (!groups)
        return Failure(groups.Reason());
    QList<int> nums;
    for (const TGroupRow &group : *groups)
        if (IsPathOrDescendant(group.GroupName, path))
            nums << group.Num;
    return nums;
}

// Returns false when nothing lies under path, or when a group vanished after it was read.
TResult<bool> DeleteGroup(TRWDatabaseClass &database, const QString &path)
{
    const TResult<QList<int>> doomed = GroupNumsUnder(database, path);
    if (!doomed)
        return Failure(doomed.Reason());
    if (doomed->isEmpty())
        return false;
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return Failure(database.LastError());
    for (int num : *doomed) {
        // Staff in the group are moved to GroupID 0 before the group row goes, so that no employee
        // is left pointing at a deleted Num.
        if (const TResult<void> left =
                RunOrFail(database, QStringLiteral("update %1 set GroupID=0 where GroupID=?").arg(Staff::Table), {num});
            !left)
            return Failure(left.Reason());
        const TResult<int> deleted =
            RunCountingRows(database, QStringLiteral("DELETE FROM %1 WHERE Num=?").arg(GroupList::Table), {num});
        if (!deleted)
            return Failure(deleted.Reason());
        // The earlier deletes and staff moves are not committed when one group is already gone.
        if (*deleted == 0)
            return false;
    }
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return true;
}
