/*
 * Maps the TimeList table onto TWorkTimeRecord, binding the time columns one by one to
 * TWorkTimeDay's value array. Rows are read, inserted and rewritten through that binding.
 * LoadWorkTimeTable reads every row and copies the first seven days into a TWorkTimeTable by row
 * position.
 */
#include "WorkTimeData.h"
#include "DataStatements.h"

#include <iterator>

namespace {

// The columns of the times, in the order of TWorkTimeDay's values.
constexpr TColumn TimeColumns[] = {
    TimeList::StartHour1,   TimeList::StartMinute1, TimeList::EndHour1,    TimeList::EndMinute1, TimeList::StartHour2,
    TimeList::StartMinute2, TimeList::EndHour2,     TimeList::EndMinute2,  TimeList::StartHour3, TimeList::StartMinute3,
    TimeList::EndHour3,     TimeList::EndMinute3,   TimeList::CheckLeaveA, TimeList::MinPosA1,   TimeList::MinPosA2,
    TimeList::MinPosA3,     TimeList::MinPosA4,     TimeList::CheckLeaveB, TimeList::MinPosB1,   TimeList::MinPosB2,
    TimeList::MinPosB3,     TimeList::MinPosB4,     TimeList::CheckLeaveC, TimeList::MinPosC1,   TimeList::MinPosC2,
    TimeList::MinPosC3,     TimeList::MinPosC4};
// Keeps the column list and the value array the same length, so index i in the loop below names
// both.
static_assert(std::size(TimeColumns) == std::tuple_size_v<decltype(TWorkTimeDay::Values)>);

} // namespace

const TRecordColumns<TWorkTimeRecord> &WorkTimeColumns()
{
    using R = TWorkTimeRecord;
    // The fields are built in a lambda that is called at once, so the static can stay const. Their
    // order is Num, Name, Week, the times, then Remark.
    static const TRecordColumns<R> columns(TimeList::TableName, [] {
        std::vector<TFieldBinding<R>> fields = {Field<R>(TimeList::Num, &R::Num), Field<R>(TimeList::Name, &R::Name),
                                                Field<R>(TimeList::Week, &R::Week)};
        for (std::size_t i = 0; i < std::size(TimeColumns); ++i) {
            // A sign-out flag reads as 1 when set, whatever number it holds; NULL reads as 0.
            const bool flag = TimeColumns[i].Type() == TColumnType::Bit;
            fields.push_back(StoredField<R>(
                TimeColumns[i],
                [i, flag](R &record, const TDbQuery &query, const TResultColumn &field) {
                    record.Day.Values[i] = flag ? int(query.Bool(field)) : query.Int(field);
                },
                [i](const R &record) { return QVariant(record.Day.Values[i]); }));
        }
        fields.push_back(Field<R>(TimeList::Remark, &R::Remark));
        return fields;
    }());
    return columns;
}

TResult<QList<TWorkTimeRecord>> ReadWorkTimeRecords(TRWDatabaseClass &database)
{
    const auto all = WorkTimeColumns().All();
    return ReadList<TWorkTimeRecord>(database,
                                     QStringLiteral("select %1 from %2 ORDER BY Num").arg(all.List(), TimeList::Table),
                                     [&all](const TDbQuery &query) { return all.Read(query); });
}

TResult<bool> UpdateWorkTime(TRWDatabaseClass &database, int num, const TWorkTimeDay &day, const QString &remark)
{
    const TRecordColumns<TWorkTimeRecord> &columns = WorkTimeColumns();
    // Only the times and Remark are written. Num, Name and Week are left alone, so the record
    // needs just Day and Remark filled.
    const TColumnList written = TColumnList(std::begin(TimeColumns), std::end(TimeColumns)) << TimeList::Remark;
    TWorkTimeRecord record;
    record.Day = day;
    record.Remark = remark;
    TDbQuery update(database);
    // num follows the written values as the last bound value. A failed statement gives the
    // database's error as the reason.
    if (!update.Exec(columns.UpdateStatement(written), columns.Values(record, written) << num))
        return Failure(database.LastError());
    // Zero affected rows means no row has that Num.
    return update.NumRowsAffected() == 1;
}

TResult<int> InsertWorkTimeRecord(TRWDatabaseClass &database, const TWorkTimeRecord &record)
{
    return WorkTimeColumns().Insert(database, record);
}

TResult<void> LoadWorkTimeTable(TRWDatabaseClass &database, TWorkTimeTable &table)
{
    const TResult<QList<TWorkTimeRecord>> records = ReadWorkTimeRecords(database);
    if (!records)
        return Failure(records.Reason());
    // Row 0 fills table entry 1 and row 6 fills entry 7; with fewer than seven rows, the later
    // entries keep what they held. The read finishes before this loop, so a failed read returns
    // above without touching the table.
    for (qsizetype row = 0; row < records->size() && row < 7; ++row)
        table[std::size_t(row + 1)] = records->at(row).Day;
    return {};
}
