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

// "CREATE TABLE Name(col def,col def,...)" for the engine, one per table in creation order, followed
// by the indexes that speed up the programs' reads.
QStringList SchemaCreationStatements(TDatabaseEngine engine);
