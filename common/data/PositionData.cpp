/*
 * Reads and rewrites table Business as one ordered list and keeps each employee's Staff.Business
 * place in step with it. Every read goes through PositionColumns, so select lists and row
 * positions match. WritePositions locks the table inside a transaction, compares it with the list
 * read before editing, empties it, reinserts at levels 1 to n and then remaps holders with
 * MoveHolders before committing. RenumberExamine applies the same place map to an Examine
 * threshold and needs no database.
 */
#include "PositionData.h"
#include "DbQuery.h"

#include "DataStatements.h"
#include "Transaction.h"

#include <algorithm>

const TRecordColumns<TPosition> &PositionColumns()
{
    using R = TPosition;
    // Built on first use only; the constructor ends the program if any bound column belongs to
    // another table.
    static const TRecordColumns<R> columns(
        Business::TableName, {Field<R>(Business::BusinLevel, &R::Level), Field<R>(Business::BusinName, &R::Name),
                              Field<R>(Business::Examine, &R::Examine), Field<R>(Business::Approve, &R::Approve)});
    return columns;
}

TResult<QList<TPosition>> ReadPositions(TRWDatabaseClass &database)
{
    const auto all = PositionColumns().All();
    return ReadList<TPosition>(
        database, QStringLiteral("select %1 from %2 ORDER BY BusinLevel, Num").arg(all.List(), Business::Table),
        [&all](const TDbQuery &query) { return all.Read(query); });
}

TResult<std::optional<TPosition>> ReadPositionAtLevel(TRWDatabaseClass &database, int level)
{
    const auto all = PositionColumns().All();
    return ReadFirst<TPosition>(
        database, QStringLiteral("select %1 from %2 where BusinLevel=? ORDER BY Num").arg(all.List(), Business::Table),
        {level}, [&all](const TDbQuery &query) { return all.Read(query); });
}

namespace {
// Moves every employee from the place he held to the place his position now has, in one statement so
// that moves cannot chain; a place that is gone (or was never valid) becomes 0.
TResult<void> MoveHolders(TRWDatabaseClass &database, const QList<int> &heldPlaces)
{
    QString moves;
    QVariantList values;
    for (qsizetype i = 0; i < heldPlaces.size(); ++i) {
        // A new position (0) held no place. heldPlaces {3, 0, 1} gives "when 3 then 1 when 1 then
        // 3"; holders of place 2 fall to the else and get 0.
        if (heldPlaces[i] <= 0)
            continue;
        moves += QStringLiteral(" when CAST(? AS INTEGER) then CAST(? AS INTEGER)");
        values << heldPlaces[i] << int(i + 1);
    }
    const QString newPlace =
        moves.isEmpty() ? QStringLiteral("0") : QStringLiteral("case Business%1 else 0 end").arg(moves);
    // With no remaining held place, every employee who holds a place gets 0.
    return RunOrFail(database,
                     QStringLiteral("update %1 set Business=%2 where Business<>0").arg(Staff::Table, newPlace), values);
}
} // namespace

TResult<bool> WritePositions(TRWDatabaseClass &database, const QList<TPosition> &asRead,
                             const QList<TPosition> &positions, const QList<int> &heldPlaces)
{
    TTransaction transaction(database);
    // The lock comes before the read, so no other writer can change the table between the
    // comparison with asRead and the rewrite.
    if (!transaction.IsOpen() || !database.LockTable(Business::Table))
        return Failure(database.LastError());
    const TResult<QList<TPosition>> stored = ReadPositions(database);
    if (!stored)
        return Failure(stored.Reason());
    if (*stored != asRead)
        return false;
    if (!database.EmptyTable(Business::Table))
        return Failure(database.LastError());
    for (qsizetype i = 0; i < positions.size(); ++i) {
        TPosition position = positions[i];
        // The stored level is the list index plus one, whatever Level the caller set.
        position.Level = int(i + 1);
        if (const TResult<int> inserted = PositionColumns().Insert(database, position); !inserted)
            return Failure(inserted.Reason());
    }
    // Holders move only after the new rows exist and before the commit, so positions and holders
    // change together or not at all.
    if (const TResult<void> moved = MoveHolders(database, heldPlaces); !moved)
        return Failure(moved.Reason());
    if (const TResult<void> committed = transaction.Commit(); !committed)
        return Failure(committed.Reason());
    return true;
}

TRenumberedExamine RenumberExamine(int examine, const QList<int> &newPlaces)
{
    const int count = int(newPlaces.size());
    if (examine < 1)
        return {examine, true}; // nobody approves, before and after
    // Every position already approves, so Examine still covers all of them after it drops by the
    // number removed: count 4, examine 6 and two removed give 4.
    if (examine > count) {
        // Every position approves, and so would positions added up to that place: it moves up by the
        // positions removed.
        return {examine - int(newPlaces.count(0)), true};
    }
    int lastApprover = 0;       // the largest new place of a remaining approver
    int firstOther = count + 1; // the smallest new place of a remaining position that did not approve
    for (int place = 1; place <= count; ++place) {
        const int newPlace = newPlaces[place - 1];
        if (newPlace == 0)
            continue;
        if (place <= examine)
            lastApprover = std::max(lastApprover, newPlace);
        else
            firstOther = std::min(firstOther, newPlace);
    }
    // Kept needs the threshold position to remain and every approver to stay in front of every
    // non-approver. For newPlaces {2,1,3} and examine 1, lastApprover is 2 and firstOther is 1, so
    // Kept is false and Examine becomes max(min(2,0),1) = 1. For {1,0,2} and examine 3,
    // lastApprover is 2 and firstOther is 4, which gives Examine 2, kept.
    const bool kept = newPlaces[examine - 1] > 0 && lastApprover < firstOther;
    const int renumbered = std::min(lastApprover, firstOther - 1);
    return {std::max(renumbered, 1), kept && renumbered >= 1};
}

TResult<int> CountPositionHolders(TRWDatabaseClass &database, int place)
{
    const TResult<std::optional<int>> count =
        ReadFirst<int>(database, QStringLiteral("select Count(*) from %1 where Business=?").arg(Staff::Table), {place},
                       [](const TDbQuery &query) { return query.Int(OnlyValue); });
    if (!count)
        return Failure(count.Reason());
    // If no row is read, the count is 0.
    return count->value_or(0);
}

TResult<QStringList> ReadPositionNames(TRWDatabaseClass &database)
{
    // Only the name is selected; the other fields of each record read keep their defaults.
    const auto name = PositionColumns().Select({Business::BusinName});
    const TResult<QList<QString>> names = ReadList<QString>(
        database, QStringLiteral("select %1 from %2 ORDER BY BusinLevel, Num").arg(name.List(), Business::Table),
        [&name](const TDbQuery &query) { return name.Read(query).Name; });
    if (!names)
        return Failure(names.Reason());
    return QStringList(*names);
}
