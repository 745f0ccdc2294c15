#pragma once
// The 13 tables of KRVData, and the server's own LiveRecord: the one place where a table's columns,
// their types and their widths are named. The data layer derives its statements from it (RecordColumns.h), the forms
// their width checks. A new database gets the columns in this order; older databases keep theirs, which is why every
// program reads a column by its name. A column added to a table here is added to an older database by the server at its
// start.

#include <QList>
#include <QString>
#include <QStringList>
#include <string_view>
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
// holds the version of the schema the database has. Each table is T(Table, its columns), each column
// C(Column, TColumnType, VARCHAR bytes).
// clang-format off
#define KRV_SCHEMA_TABLES(T) \
    T(Machine, KRV_MACHINE_COLUMNS) \
    T(Manager, KRV_MANAGER_COLUMNS) \
    T(ParamInfo, KRV_PARAMINFO_COLUMNS) \
    T(TimeList, KRV_TIMELIST_COLUMNS) \
    T(GroupList, KRV_GROUPLIST_COLUMNS) \
    T(Business, KRV_BUSINESS_COLUMNS) \
    T(Staff, KRV_STAFF_COLUMNS) \
    T(Adjust, KRV_ADJUST_COLUMNS) \
    T(Leave, KRV_LEAVE_COLUMNS) \
    T(Replace, KRV_REPLACE_COLUMNS) \
    T(Special, KRV_SPECIAL_COLUMNS) \
    T(LogList, KRV_LOGLIST_COLUMNS) \
    T(SysLog, KRV_SYSLOG_COLUMNS) \
    T(LiveRecord, KRV_LIVERECORD_COLUMNS) \
    T(SchemaVersion, KRV_SCHEMAVERSION_COLUMNS)
#define KRV_MACHINE_COLUMNS(C) \
    C(Num, Identity, 0) C(Active, Bit, 0) C(MachID, Int, 0) C(MachName, Varchar, 32) C(Address, Varchar, 32) \
    C(Port, Int, 0) C(MachPass, Varchar, 32) C(Remark, Varchar, 128)
#define KRV_MANAGER_COLUMNS(C) \
    C(Num, Identity, 0) C(Active, Bit, 0) C(LoginName, Varchar, 32) C(UserName, Varchar, 32) \
    C(Password, Varchar, 32) C(LoginDate, DateTime, 0) C(Remark, Varchar, 128)
#define KRV_PARAMINFO_COLUMNS(C) \
    C(Num, Identity, 0) C(ParName, Varchar, 32) C(ParValue, Varchar, 32)
#define KRV_TIMELIST_COLUMNS(C) \
    C(Num, Identity, 0) C(Name, Varchar, 32) C(Week, Int, 0) C(StartHour1, Int, 0) C(StartMinute1, Int, 0) \
    C(EndHour1, Int, 0) C(EndMinute1, Int, 0) C(StartHour2, Int, 0) C(StartMinute2, Int, 0) C(EndHour2, Int, 0) \
    C(EndMinute2, Int, 0) C(StartHour3, Int, 0) C(StartMinute3, Int, 0) C(EndHour3, Int, 0) C(EndMinute3, Int, 0) \
    C(CheckLeaveA, Bit, 0) C(MinPosA1, Int, 0) C(MinPosA2, Int, 0) C(MinPosA3, Int, 0) C(MinPosA4, Int, 0) \
    C(CheckLeaveB, Bit, 0) C(MinPosB1, Int, 0) C(MinPosB2, Int, 0) C(MinPosB3, Int, 0) C(MinPosB4, Int, 0) \
    C(CheckLeaveC, Bit, 0) C(MinPosC1, Int, 0) C(MinPosC2, Int, 0) C(MinPosC3, Int, 0) C(MinPosC4, Int, 0) \
    C(Remark, Varchar, 128)
#define KRV_GROUPLIST_COLUMNS(C) \
    C(Num, Identity, 0) C(OrderID, Int, 0) C(GroupName, Varchar, 512)
#define KRV_BUSINESS_COLUMNS(C) \
    C(Num, Identity, 0) C(BusinLevel, Int, 0) C(BusinName, Varchar, 32) C(Examine, Int, 0) C(Approve, Int, 0)
#define KRV_STAFF_COLUMNS(C) \
    C(Num, Identity, 0) C(Active, Bit, 0) C(Admin, Bit, 0) C(Syn, Bit, 0) C(LoginName, Varchar, 32) \
    C(UserName, Varchar, 32) C(Gender, Bit, 0) C(Password, Varchar, 32) C(Business, Int, 0) \
    C(LoginDate, DateTime, 0) C(GroupID, Int, 0) C(WorkTime1, Int, 0) C(WorkTime2, Int, 0) C(WorkTime3, Int, 0) \
    C(WorkTime4, Int, 0) C(WorkTime5, Int, 0) C(WorkTime6, Int, 0) C(WorkTime7, Int, 0) C(Remark, Varchar, 128) \
    C(CardNumber, Varchar, 32) C(Finger1, Text, 0) C(Finger2, Text, 0) C(Photo, Text, 0)
#define KRV_ADJUST_COLUMNS(C) \
    C(Num, Identity, 0) C(Type, Int, 0) C(LeaveDate, DateTime, 0) C(LeaveTime, Int, 0) C(AdjustDate1, DateTime, 0) \
    C(AdjustDate2, DateTime, 0) C(KaoAdjust, Bit, 0) C(Remark, Varchar, 128)
#define KRV_LEAVE_COLUMNS(C) \
    C(Num, Identity, 0) C(Active, Int, 0) C(UserID, Int, 0) C(Type, Int, 0) C(StartDate, DateTime, 0) \
    C(StartTime, Int, 0) C(EndDate, DateTime, 0) C(EndTime, Int, 0) C(Remark, Varchar, 512)
#define KRV_REPLACE_COLUMNS(C) \
    C(Num, Identity, 0) C(Active, Int, 0) C(UserID1, Int, 0) C(UserID2, Int, 0) C(StartDate, DateTime, 0) \
    C(StartTime, Int, 0) C(EndDate, DateTime, 0) C(EndTime, Int, 0) C(Remark, Varchar, 512)
#define KRV_SPECIAL_COLUMNS(C) \
    C(Num, Identity, 0) C(StartDate, DateTime, 0) C(StartTime, Int, 0) C(EndDate, DateTime, 0) C(EndTime, Int, 0) \
    C(Object, Int, 0) C(GroupID, Int, 0) C(UserList, Text, 0) C(Remark, Varchar, 128)
#define KRV_LOGLIST_COLUMNS(C) \
    C(Num, Identity, 0) C(UserID, Int, 0) C(RecordTime, DateTime, 0) C(MachineID, Int, 0) C(PassType, Int, 0)
#define KRV_SYSLOG_COLUMNS(C) \
    C(Num, Identity, 0) C(RecordTime, DateTime, 0) C(Content, Varchar, 128)
// MachineID is the terminal's Machine.Num, RecordNo the terminal's number of the record, RecordTime the
// terminal's time of it.
#define KRV_LIVERECORD_COLUMNS(C) \
    C(Num, Identity, 0) C(MachineID, Int, 0) C(RecordNo, BigInt, 0) C(UserID, Int, 0) C(RecordTime, DateTime, 0)
#define KRV_SCHEMAVERSION_COLUMNS(C) \
    C(Num, Identity, 0) C(Version, Int, 0)
// clang-format on

// A column as the program names it: Staff::UserName, made from the description above, so that a
// column that the description lacks does not compile.
class TColumn {
public:
    constexpr TColumn(const char *table, const char *name, TColumnType type, int bytes)
        : TableName(table), ColumnName(name), ColumnType(type), ColumnBytes(bytes)
    {
    }
    constexpr const char *Table() const { return TableName; }
    constexpr TColumnType Type() const { return ColumnType; }
    // The width in GBK bytes of a VARCHAR column.
    constexpr int Bytes() const { return ColumnBytes; }
    QString Name() const { return QLatin1String(ColumnName); }
    constexpr const char *NameText() const { return ColumnName; }
    // "alias.Name", for the statements that join tables.
    QString Of(const QString &alias) const { return alias + u'.' + Name(); }
    friend constexpr bool operator==(const TColumn &a, const TColumn &b)
    {
        return std::string_view(a.TableName) == b.TableName && std::string_view(a.ColumnName) == b.ColumnName;
    }

private:
    const char *TableName;
    const char *ColumnName;
    TColumnType ColumnType;
    int ColumnBytes;
};

// Columns named by their constants, in their order: what statements select, write and update.
using TColumnList = QList<TColumn>;

// The names of columns, in their order, for a statement's text.
inline QStringList ColumnNames(const TColumnList &columns)
{
    QStringList names;
    for (const TColumn &column : columns)
        names << column.Name();
    return names;
}

// Each table's namespace holds its columns and Table, its name as a statement writes it
// ("select %1 from %2 where Num=?" with Staff::Table), so that a misspelt table does not compile.
#define KRV_COLUMN_CONSTANT(column, type, bytes)                                                                       \
    inline constexpr TColumn column{TableName, #column, TColumnType::type, bytes};
#define KRV_TABLE_COLUMNS(table, columns)                                                                              \
    namespace table {                                                                                                  \
    inline constexpr char TableName[] = #table;                                                                        \
    inline constexpr QLatin1String Table{TableName, sizeof(TableName) - 1};                                            \
    columns(KRV_COLUMN_CONSTANT)                                                                                       \
    }
KRV_SCHEMA_TABLES(KRV_TABLE_COLUMNS)
#undef KRV_TABLE_COLUMNS
#undef KRV_COLUMN_CONSTANT

// The width in GBK bytes of a VARCHAR column, for the checks of what may be stored in it; a column
// of another type does not compile.
consteval int VarcharBytes(TColumn column)
{
    return column.Type() == TColumnType::Varchar ? column.Bytes() : throw "not a VARCHAR column";
}

const std::vector<TTableDef> &DatabaseTables();
const TTableDef *FindTable(const QString &name);
const TColumnDef *FindColumn(const TTableDef &table, const QString &name);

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
constexpr int CurrentSchemaVersion = 2;

// "CREATE TABLE Name(col def,col def,...)" for the engine, one per table in creation order, followed
// by the indexes and the row of SchemaVersion with CurrentSchemaVersion.
QStringList SchemaCreationStatements(TDatabaseEngine engine);
