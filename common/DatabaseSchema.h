#pragma once
// The 13 tables of KRVData, and the server's own LiveRecord: the one place where a table's columns,
// their types and their widths are named. The data layer derives its statements from it (RecordColumns.h), the forms
// their width checks. A new database gets the columns in this order; older databases keep theirs, which is why every
// program reads a column by its name. A column added to a table here is added to an older database by the server at its
// start.

#include <QString>
#include <QStringList>
#include <vector>

enum class TDatabaseEngine;

enum class TColumnType { Identity, Int, BigInt, Bit, Varchar, DateTime, Text };

struct TColumnDef {
    const char *Name;
    TColumnType Type;
    int Size = 0; // VARCHAR size in bytes
};

struct TTableDef {
    const char *Name;
    std::vector<TColumnDef> Columns;
};

// The tables in their creation order: Machine, Manager, ParamInfo, TimeList, GroupList, Business,
// Staff, Adjust, Leave, Replace, Special, LogList, SysLog, then LiveRecord, which the server alone
// uses: the live sign-ins stored in LogList whose records their terminals' logs may still hold, so
// that a copy of such a log after a crash does not store them twice; and SchemaVersion, whose one row
// holds the version of the schema the database has.
const std::vector<TTableDef> &DatabaseTables();
const TTableDef *FindTable(const QString &name);
const TColumnDef *FindColumn(const TTableDef &table, const QString &name);
// The width in GBK bytes of a VARCHAR column, for the checks of what may be stored in it. The table
// and the column are the program's own names: a name the description lacks ends the program.
int ColumnBytes(const char *table, const char *column);

// An index that speeds up the programs' reads. Tables gain indexes over time; a database made by an
// earlier build is brought up to date by the server when it opens it.
struct TIndexDef {
    const char *Name;
    const char *Table;
    const char *Columns; // the text between the parentheses
};
const std::vector<TIndexDef> &DatabaseIndexes();
// "CREATE INDEX IF NOT EXISTS Name ON Table(Columns)": the same on both engines, harmless when the
// index is there.
QString IndexCreationStatement(const TIndexDef &index);

// "CREATE TABLE Name(col def,col def,...)" for the engine: a table an older database lacks.
QString TableCreationStatement(const TTableDef &table, TDatabaseEngine engine);
// "ALTER TABLE Table ADD COLUMN col def" for the engine: a column an older database lacks.
QString ColumnAdditionStatement(const TTableDef &table, const TColumnDef &column, TDatabaseEngine engine);

// The version of the schema that this build's programs read and write. Raise it with every table or
// column added here and with every step of the upgrade (SchemaSteps()); an index alone needs none.
// A database without a stored version is older than version 1.
constexpr int CurrentSchemaVersion = 1;

// "CREATE TABLE Name(col def,col def,...)" for the engine, one per table in creation order, followed
// by the indexes and the row of SchemaVersion with CurrentSchemaVersion.
QStringList SchemaCreationStatements(TDatabaseEngine engine);
