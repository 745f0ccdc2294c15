#pragma once
// The job positions of table Business as the client reads and writes them: in level order, and
// always as a whole table.

#include "RecordColumns.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct TPosition {
    int Level = 0;   // BusinLevel, 1 the highest
    QString Name;    // BusinName
    int Examine = 1; // the largest level number whose requests a holder may approve
    int Approve = 0; // the longest approvable request in days; 0: no approval rights
    bool operator==(const TPosition &) const = default;
};
// A position is known by its level: its Num plays no part.
const TRecordColumns<TPosition> &PositionColumns();

inline constexpr int PositionNameBytes = VarcharBytes(Business::BusinName);

// Every position in level order.
TResult<QList<TPosition>> ReadPositions(TRWDatabaseClass &database);

// The first position in Num order at level; nullopt when there is none.
TResult<std::optional<TPosition>> ReadPositionAtLevel(TRWDatabaseClass &database, int level);

// The position names in BusinLevel order.
TResult<QStringList> ReadPositionNames(TRWDatabaseClass &database);

// Replaces the whole table by positions, in one transaction that first keeps other writers off the
// table: only while it still holds asRead (the table as read before the editing), so that a change
// made meanwhile by someone else is never undone; false then, and nothing is written. On any failure
// the table keeps every row it had. The positions are stored at levels 1 to n in list order, so that
// a level and a place in level order stay the same number. heldPlaces[i] is the place (1-based, in
// level order) that positions[i] had in the table when it was read, 0 for a new position: every
// employee's Staff.Business follows his position to its new place in the same transaction, and
// holders of a position no longer listed keep none (0).
TResult<bool> WritePositions(TRWDatabaseClass &database, const QList<TPosition> &asRead,
                             const QList<TPosition> &positions, const QList<int> &heldPlaces);

// Examine is a place in level order, compared with the approver's Staff.Business: positions at
// places 1 to Examine approve. When the places are renumbered (newPlaces[p - 1] the new place of the
// position that held place p, 0 for one removed), Examine follows the same map so that the same
// remaining positions approve. Where that cannot be (the threshold position itself removed, or a
// position that did not approve moved in front of one that did), Examine becomes the largest place
// that gives no position rights it did not have (1 when no approver remains), and Kept is false.
struct TRenumberedExamine {
    int Examine = 1;
    bool Kept = true;
    bool operator==(const TRenumberedExamine &) const = default;
};
TRenumberedExamine RenumberExamine(int examine, const QList<int> &newPlaces);

// How many employees hold the position at this place in level order.
TResult<int> CountPositionHolders(TRWDatabaseClass &database, int place);
