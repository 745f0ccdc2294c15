#include "GroupData.h"
#include "DataStatements.h"
#include "GbkText.h"
#include "GroupPaths.h"
#include "Transaction.h"

const TRecordColumns<TGroupRow> &GroupColumns()
{
    using R = TGroupRow;
    static const TRecordColumns<R> columns(GroupList::TableName, {Field<R>(GroupList::Num, &R::Num),
                                                                  Field<R>(GroupList::OrderID, &R::OrderID),
                                                                  Field<R>(GroupList::GroupName, &R::GroupName)});
    return columns;
}

bool ReadGroupRows(TRWDatabaseClass &database, std::vector<TGroupRow> &groups)
{
    groups.clear();
    const auto selected = GroupColumns().Select({GroupList::Num, GroupList::GroupName});
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select %1 from GroupList ORDER BY Num").arg(selected.List())))
        return false;
    while (query.Next())
        groups.push_back(selected.Read(query));
    if (!query.HasError())
        return true;
    groups.clear();
    return false;
}

TResult<QString> ReadGroupPath(TRWDatabaseClass &database, int num)
{
    const auto path = GroupColumns().Select({GroupList::GroupName});
    const TResult<std::optional<TGroupRow>> group =
        ReadFirst<TGroupRow>(database, QStringLiteral("select %1 from GroupList where Num=?").arg(path.List()), {num},
                             [&path](const TDbQuery &query) { return path.Read(query); });
    if (!group)
        return Failure(group.Reason());
    return group->value_or(TGroupRow()).GroupName;
}

std::optional<int> GroupNumOfPath(TRWDatabaseClass &database, const QString &path)
{
    std::vector<TGroupRow> groups;
    ReadGroupRows(database, groups);
    for (const TGroupRow &group : groups)
        if (SameGroupName(group.GroupName, path))
            return group.Num;
    return std::nullopt;
}

std::optional<int> AddGroup(TRWDatabaseClass &database, int orderId, const QString &path)
{
    if (GbkByteLength(path) > GroupNameBytes)
        return std::nullopt;
    TGroupRow group;
    group.OrderID = orderId;
    group.GroupName = path;
    return GroupColumns().Insert(database, group);
}

bool RenameGroup(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath)
{
    std::vector<TGroupRow> groups;
    if (!ReadGroupRows(database, groups))
        return false;
    QList<TGroupRow> renamed;
    for (const TGroupRow &group : groups) {
        const std::optional<QString> path = RenamedGroupPath(group.GroupName, oldPath, newPath);
        if (!path)
            continue;
        if (GbkByteLength(*path) > GroupNameBytes)
            return false;
        renamed.append({group.Num, *path});
    }
    // Half a rename would tear subgroups away from their parent: all rows or none.
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    for (const TGroupRow &group : renamed)
        if (!RunStatement(database, GroupColumns().UpdateStatement({GroupList::GroupName}),
                          {group.GroupName, group.Num}))
            return false;
    return transaction.Commit();
}

std::optional<QList<int>> GroupNumsUnder(TRWDatabaseClass &database, const QString &path)
{
    std::vector<TGroupRow> groups;
    if (!ReadGroupRows(database, groups))
        return std::nullopt;
    QList<int> nums;
    for (const TGroupRow &group : groups)
        if (IsPathOrDescendant(group.GroupName, path))
            nums << group.Num;
    return nums;
}

bool DeleteGroup(TRWDatabaseClass &database, const QString &path)
{
    const std::optional<QList<int>> doomed = GroupNumsUnder(database, path);
    if (!doomed)
        return false;
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    for (int num : *doomed)
        if (!RunStatement(database, QStringLiteral("update Staff set GroupID=0 where GroupID=?"), {num}) ||
            !RunStatement(database, QStringLiteral("DELETE FROM GroupList WHERE Num=?"), {num}))
            return false;
    return transaction.Commit();
}
