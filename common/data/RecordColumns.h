#pragma once
// How a record type is stored: each of its fields bound to a column constant of its table (Staff::UserName, from
// DatabaseSchema.h). The data layer's select lists, inserts and updates are made from
// these bindings, and a row is read at the positions its own select list gave: no statement names a
// column that the description lacks, and no row is read at a position written by hand.

#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "Result.h"
#include "RwDatabaseClass.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

// A field's value read from a result column, by the field's type.
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, int &value) { value = query.Int(field); }
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, qint64 &value) { value = query.Int64(field); }
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, bool &value) { value = query.Bool(field); }
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, QString &value) { value = query.Text(field); }
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, QDateTime &value)
{
    value = query.DateTime(field);
}
// A date-time column read as its day.
inline void ReadColumn(const TDbQuery &query, const TResultColumn &field, QDate &value) { value = query.Date(field); }

template <typename Record> struct TFieldBinding {
    TColumn Column;
    std::function<void(Record &, const TDbQuery &, const TResultColumn &field)> Read;
    std::function<QVariant(const Record &)> Value; // as it is bound
};

// A field stored in a way of its own: read(record, query, field) and value(record).
template <typename Record, typename Read, typename Value>
TFieldBinding<Record> StoredField(TColumn column, Read read, Value value)
{
    return {column, read, value};
}

// A field that access(record) gives, for a const and a non-const record alike:
// FieldAt<TStaffRecord>(Staff::WorkTime1, [](auto &staff) -> auto & { return staff.WorkTimes[0]; }).
template <typename Record, typename Access> TFieldBinding<Record> FieldAt(TColumn column, Access access)
{
    return StoredField<Record>(
        column,
        [access](Record &record, const TDbQuery &query, const TResultColumn &field) {
            ReadColumn(query, field, access(record));
        },
        [access](const Record &record) { return QVariant::fromValue(access(record)); });
}

template <typename Object, typename Member, typename... Members>
auto &MemberAt(Object &object, Member member, Members... members)
{
    if constexpr (sizeof...(Members) == 0)
        return object.*member;
    else
        return MemberAt(object.*member, members...);
}

// A field reached through members: Field<TLeaveRecord>(Leave::UserID, &TLeaveRecord::Row, &TLeaveRow::UserID).
template <typename Record, typename... Members> TFieldBinding<Record> Field(TColumn column, Members... members)
{
    return FieldAt<Record>(
        column, [members...](auto &record) -> auto & { return MemberAt(record, members...); });
}

// Some fields of a record type as a statement selects and reads them.
template <typename Record> class TRecordSelection {
public:
    explicit TRecordSelection(std::vector<const TFieldBinding<Record> *> fields) : Fields(std::move(fields)) {}

    // "A,B,C", each as "alias.A" when an alias is given.
    QString List(const QString &alias = {}) const
    {
        QStringList columns;
        for (const TFieldBinding<Record> *field : Fields)
            columns << (alias.isEmpty() ? field->Column.Name() : field->Column.Of(alias));
        return columns.join(u',');
    }
    int Count() const { return int(Fields.size()); }
    // Reads the selected fields of the query's row, whose select list has List() from first on (where
    // TJoinedSelect placed it; by default, alone); the other fields of record stay as they are.
    void ReadInto(Record &record, const TDbQuery &query, const TResultColumn &first = TResultColumn::At(0)) const
    {
        for (std::size_t i = 0; i < Fields.size(); ++i)
            Fields[i]->Read(record, query, first.After(int(i)));
    }
    Record Read(const TDbQuery &query, const TResultColumn &first = TResultColumn::At(0)) const
    {
        Record record;
        ReadInto(record, query, first);
        return record;
    }
    // The selected fields' values, as they are bound.
    QVariantList Values(const Record &record) const
    {
        QVariantList values;
        values.reserve(qsizetype(Fields.size()));
        for (const TFieldBinding<Record> *field : Fields)
            values << field->Value(record);
        return values;
    }

private:
    std::vector<const TFieldBinding<Record> *> Fields;
};

// The select list of a statement: the selections (and single columns) one after the other, each
// with its table's alias when it joins tables, and where each one's columns are, for reading them.
class TJoinedSelect {
public:
    // Where the selection's first column is.
    template <typename Record> TResultColumn Add(const TRecordSelection<Record> &selection, const QString &alias)
    {
        const int first = Next;
        Parts << selection.List(alias);
        Next += selection.Count();
        return TResultColumn::At(first);
    }
    // Where a column read alone is, as "alias.Column" when an alias is given.
    TResultColumn Add(TColumn column, const QString &alias = {})
    {
        return AddExpression(alias.isEmpty() ? column.Name() : column.Of(alias));
    }
    // Where a value that the statement computes is.
    TResultColumn AddExpression(const QString &expression)
    {
        Parts << expression;
        return TResultColumn::At(Next++);
    }
    QString List() const { return Parts.join(u','); }

private:
    QStringList Parts;
    int Next = 0;
};

template <typename Record> class TRecordColumns {
public:
    // The fields in the order of the table's columns. A column of another table ends the program at
    // the first use of the record type, which every data layer test makes.
    TRecordColumns(const char *table, std::vector<TFieldBinding<Record>> fields)
        : TableName(table), Fields(std::move(fields))
    {
        for (const TFieldBinding<Record> &field : Fields)
            if (qstrcmp(field.Column.Table(), table) != 0)
                qFatal("column %s.%s bound to table %s", field.Column.Table(), qPrintable(field.Column.Name()), table);
    }

    QString Table() const { return QLatin1String(TableName); }
    // Every bound column in order.
    TColumnList Names() const
    {
        TColumnList columns;
        for (const TFieldBinding<Record> &field : Fields)
            columns << field.Column;
        return columns;
    }

    // Every bound column but the number, which the database gives: what an insert writes.
    TColumnList Written() const
    {
        TColumnList columns;
        for (const TFieldBinding<Record> &field : Fields)
            if (field.Column.Type() != TColumnType::Identity)
                columns << field.Column;
        return columns;
    }

    // The fields of the columns named, in that order.
    TRecordSelection<Record> Select(const TColumnList &columns) const
    {
        std::vector<const TFieldBinding<Record> *> selected;
        for (const TColumn &column : columns)
            selected.push_back(&Bound(column));
        return TRecordSelection<Record>(std::move(selected));
    }
    // Every bound field.
    TRecordSelection<Record> All() const
    {
        std::vector<const TFieldBinding<Record> *> selected;
        for (const TFieldBinding<Record> &field : Fields)
            selected.push_back(&field);
        return TRecordSelection<Record>(std::move(selected));
    }

    // The values of the columns named, in that order, as they are bound.
    QVariantList Values(const Record &record, const TColumnList &columns) const
    {
        return Select(columns).Values(record);
    }
    // Adds the record as a new row: every bound column but the number, which the insert gives back.
    // The Num it was given, or the database's reason it failed.
    TResult<int> Insert(TRWDatabaseClass &database, const Record &record) const
    {
        const std::optional<int> num = database.InsertRow(Written(), Values(record, Written()));
        if (!num)
            return Failure(database.LastError());
        return *num;
    }
    // "update Table set A=?,B=? where Num=?": bound with Values(record, columns) and then the Num.
    QString UpdateStatement(const TColumnList &columns) const
    {
        QStringList assignments;
        for (const TColumn &column : columns)
            assignments << Bound(column).Column.Name() + QStringLiteral("=?");
        return QStringLiteral("update %1 set %2 where Num=?").arg(Table(), assignments.join(u','));
    }

private:
    // A column of the table that the record type does not bind ends the program at its first use.
    const TFieldBinding<Record> &Bound(const TColumn &column) const
    {
        for (const TFieldBinding<Record> &field : Fields)
            if (field.Column == column)
                return field;
        qFatal("column %s.%s is not bound to %s", column.Table(), qPrintable(column.Name()), TableName);
    }

    const char *TableName;
    std::vector<TFieldBinding<Record>> Fields;
};
