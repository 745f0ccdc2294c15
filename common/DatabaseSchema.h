#pragma once
// The 13 tables of KRVData. Every program reads rows by column position, so the order of the columns
// below is part of the interface between the programs.

#include <QString>
#include <QStringList>
#include <vector>

enum class TDatabaseEngine;

enum class TColumnType { Identity, Int, Bit, Varchar, DateTime, Text };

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
// Staff, Adjust, Leave, Replace, Special, LogList, SysLog.
const std::vector<TTableDef> &DatabaseTables();
const TTableDef *FindTable(const QString &name);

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

// "CREATE TABLE Name(col def,col def,...)" for the engine, one per table in creation order, followed
// by the indexes.
QStringList SchemaCreationStatements(TDatabaseEngine engine);
