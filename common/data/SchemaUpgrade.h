#pragma once
// Bringing an existing database up to the tables, columns and indexes of DatabaseSchema: what a
// database made by an earlier build lacks is added, and each addition is named in SysLog.

class TRWDatabaseClass;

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
