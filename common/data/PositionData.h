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

inline const int PositionNameBytes = ColumnBytes("Business", "BusinName");

// Every position in level order; nullopt when the table could not be read completely.
std::optional<QList<TPosition>> ReadPositions(TRWDatabaseClass &database);

// The first position in Num order at level; nullopt when there is none.
TResult<std::optional<TPosition>> ReadPositionAtLevel(TRWDatabaseClass &database, int level);

// The position names in BusinLevel order; an error ends the list with what was read.
QStringList ReadPositionNames(TRWDatabaseClass &database);

// Replaces the whole table by positions, in one transaction: on any failure the table keeps every
// row it had. The positions are stored at levels 1 to n in list order, so that a level and a place
// in level order stay the same number. heldPlaces[i] is the place (1-based, in level order) that
// positions[i] had in the table when it was read, 0 for a new position: every employee's
// Staff.Business follows his position to its new place in the same transaction, and holders of a
// position no longer listed keep none (0). False on failure, with the reason in the database's
// LastError().
bool WritePositions(TRWDatabaseClass &database, const QList<TPosition> &positions, const QList<int> &heldPlaces);

// How many employees hold the position at this place in level order; nullopt when unreadable.
std::optional<int> CountPositionHolders(TRWDatabaseClass &database, int place);
