#include "WorkTimeData.h"
#include "DataStatements.h"

namespace {

// The columns of the times, in the order of TWorkTimeDay's values: those between Week and Remark.
std::vector<const TColumnDef *> TimeColumns()
{
    std::vector<const TColumnDef *> columns;
    const TTableDef &table = *FindTable(QStringLiteral("TimeList"));
    const TColumnDef *first = FindColumn(table, QStringLiteral("Week")) + 1;
    const TColumnDef *end = FindColumn(table, QStringLiteral("Remark"));
    for (const TColumnDef *column = first; column != end; ++column)
        columns.push_back(column);
    if (columns.size() != std::tuple_size_v<decltype(TWorkTimeDay::Values)>)
        qFatal("TimeList's description does not match the work-time values");
    return columns;
}

QStringList TimeColumnNames()
{
    QStringList names;
    for (const TColumnDef *column : TimeColumns())
        names << QLatin1String(column->Name);
    return names;
}

} // namespace

const TRecordColumns<TWorkTimeRecord> &WorkTimeColumns()
{
    using R = TWorkTimeRecord;
    static const TRecordColumns<R> columns("TimeList", [] {
        std::vector<TFieldBinding<R>> fields = {Field<R>("Num", &R::Num), Field<R>("Name", &R::Name),
                                                Field<R>("Week", &R::Week)};
        const std::vector<const TColumnDef *> times = TimeColumns();
        for (std::size_t i = 0; i < times.size(); ++i) {
            // A sign-out flag reads as 1 when set, whatever number it holds; NULL reads as 0.
            const bool flag = times[i]->Type == TColumnType::Bit;
            fields.push_back({QLatin1String(times[i]->Name),
                              [i, flag](R &record, const TDbQuery &query, int field) {
                                  record.Day.Values[i] = flag ? int(query.Bool(field)) : query.Int(field);
                              },
                              [i](const R &record) { return QVariant(record.Day.Values[i]); }});
        }
        fields.push_back(Field<R>("Remark", &R::Remark));
        return fields;
    }());
    return columns;
}

TResult<QList<TWorkTimeRecord>> ReadWorkTimeRecords(TRWDatabaseClass &database)
{
    const auto all = WorkTimeColumns().All();
    const std::optional<QList<TWorkTimeRecord>> rows =
        ReadAll<TWorkTimeRecord>(database, QStringLiteral("select %1 from TimeList ORDER BY Num").arg(all.List()), {},
                                 [&all](const TDbQuery &query) { return all.Read(query); });
    if (!rows)
        return Failure(database.LastError());
    return *rows;
}

TResult<bool> UpdateWorkTime(TRWDatabaseClass &database, int num, const TWorkTimeDay &day, const QString &remark)
{
    const TRecordColumns<TWorkTimeRecord> &columns = WorkTimeColumns();
    const QStringList written = TimeColumnNames() << QStringLiteral("Remark");
    TWorkTimeRecord record;
    record.Day = day;
    record.Remark = remark;
    TDbQuery update(database);
    if (!update.Exec(columns.UpdateStatement(written), columns.Values(record, written) << num))
        return Failure(database.LastError());
    return update.NumRowsAffected() == 1;
}

std::optional<int> InsertWorkTimeRecord(TRWDatabaseClass &database, const TWorkTimeRecord &record)
{
    return WorkTimeColumns().Insert(database, record);
}

TResult<void> LoadWorkTimeTable(TRWDatabaseClass &database, TWorkTimeTable &table)
{
    const TResult<QList<TWorkTimeRecord>> records = ReadWorkTimeRecords(database);
    if (!records)
        return Failure(records.Reason());
    for (qsizetype row = 0; row < records->size() && row < 7; ++row)
        table[std::size_t(row + 1)] = records->at(row).Day;
    return {};
}
