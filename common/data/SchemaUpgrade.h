#pragma once
// Bringing an existing database up to the schema of DatabaseSchema: what a database made by an
// earlier build lacks is added, the steps that probing cannot express run in the order of their
// versions, and the database records the version it then has. Each change is named in SysLog.

#include "DatabaseSchema.h"
#include "Result.h"

#include <QString>
#include <functional>
#include <vector>

class TRWDatabaseClass;

// A change that adding tables, columns and indexes cannot express (a column's values moved into a
// new one, a changed type): run once, on a database whose stored version is lower than Version.
struct TSchemaStep {
    int Version;  // what the database has after the step
    QString What; // named in SysLog
    // Sees the tables and columns of DatabaseTables(); false with the database's error.
    std::function<bool(TRWDatabaseClass &database)> Run;
};
// The program's steps, in the order of their versions.
const std::vector<TSchemaStep> &SchemaSteps();

// The version the database records; 0 for a database made before versions were recorded.
TResult<int> StoredSchemaVersion(TRWDatabaseClass &database);

// Brings an existing database to target: its missing tables and columns are added, the steps above
// its stored version run in order (each in one transaction with the version it reaches), the
// missing indexes are created, and target is recorded. A database newer than target is refused and
// left as it is; a failure keeps the version of the last step done, so that the next start goes on
// from there.
TResult<void> UpgradeDatabase(TRWDatabaseClass &database, const std::vector<TSchemaStep> &steps = SchemaSteps(),
                              int target = CurrentSchemaVersion);

// Refuses a database whose stored version is not this build's, with the message that says whether it
// is older or newer; with olderAccepted (the server, which upgrades it), only a newer one.
TResult<void> CheckSchemaVersion(TRWDatabaseClass &database, bool olderAccepted = false);

// Creates the indexes of DatabaseIndexes() that an existing database lacks, and writes one SysLog
// line naming them; nothing when all are there. False (with the database's error) on a failure.
bool UpgradeDatabaseIndexes(TRWDatabaseClass &database);

// Creates the tables of DatabaseTables() that an existing database lacks, and writes one SysLog line
// naming them; false with the database's error.
bool UpgradeDatabaseTables(TRWDatabaseClass &database);
// Adds the columns of DatabaseTables() that an existing database's tables lack, and writes one SysLog
// line naming them, all in one transaction; nothing when all are there. False (with the database's
// error) on a failure.
bool UpgradeDatabaseColumns(TRWDatabaseClass &database);
