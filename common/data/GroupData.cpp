#include "GroupData.h"
#include "AttendanceReader.h"
#include "DataStatements.h"
#include "GbkText.h"
#include "GroupPaths.h"
#include "Transaction.h"

std::optional<int> GroupNumOfPath(TRWDatabaseClass &database, const QString &path)
{
    std::vector<TGroupRow> groups;
    TAttendanceReader(database).ReadGroups(groups);
    for (const TGroupRow &group : groups)
        if (SameGroupName(group.GroupName, path))
            return group.Num;
    return std::nullopt;
}

std::optional<int> AddGroup(TRWDatabaseClass &database, int orderId, const QString &path)
{
    if (GbkByteLength(path) > GroupNameBytes)
        return std::nullopt;
    return database.InsertRow(QStringLiteral("GroupList"), {"OrderID", "GroupName"}, {orderId, path});
}

bool RenameGroup(TRWDatabaseClass &database, const QString &oldPath, const QString &newPath)
{
    std::vector<TGroupRow> groups;
    if (!TAttendanceReader(database).ReadGroups(groups))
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
        if (!RunStatement(database, QStringLiteral("update GroupList set GroupName=? where Num=?"),
                          {group.GroupName, group.Num}))
            return false;
    return transaction.Commit();
}

std::optional<QList<int>> GroupNumsUnder(TRWDatabaseClass &database, const QString &path)
{
    std::vector<TGroupRow> groups;
    if (!TAttendanceReader(database).ReadGroups(groups))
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
