/*
 * Maps the Machine table onto TTerminalRow, and reads, inserts, updates and deletes terminals
 * through that one column list. TerminalColumns builds the bindings once. The read, insert and
 * update functions take their column list, statement text and bound values from it, so a column
 * added there reaches all three.
 */
#include "TerminalData.h"
#include "DataStatements.h"
#include "DecimalNumber.h"

const TRecordColumns<TTerminalRow> &TerminalColumns()
{
    using R = TTerminalRow;
    // Static, so it is built on the first call and then shared by every caller.
    static const TRecordColumns<R> columns(
        Machine::TableName, {Field<R>(Machine::Num, &R::Num), Field<R>(Machine::Active, &R::Active),
                             Field<R>(Machine::MachID, &R::MachID), Field<R>(Machine::MachName, &R::MachName),
                             Field<R>(Machine::Address, &R::Address), Field<R>(Machine::Port, &R::Port),
                             StoredField<R>(
                                 Machine::MachPass,
                                 [](R &terminal, const TDbQuery &query, const TResultColumn &field) {
                                     // MachPass is kept as text. DecimalNumberOr turns it into the
                                     // number, with 0 as its fallback, and the writer below stores
                                     // QString::number, so 1234 goes back as "1234".
                                     terminal.CommPassword = DecimalNumberOr(query.Text(field), 0);
                                 },
                                 [](const R &terminal) { return QVariant(QString::number(terminal.CommPassword)); }),
                             Field<R>(Machine::Remark, &R::Remark)});
    return columns;
}

TResult<QList<TTerminalRow>> ReadTerminals(TRWDatabaseClass &database)
{
    const auto all = TerminalColumns().All();
    return ReadList<TTerminalRow>(database,
                                  QStringLiteral("select %1 from %2 ORDER BY Num").arg(all.List(), Machine::Table),
                                  [&all](const TDbQuery &query) { return all.Read(query); });
}

TResult<int> InsertTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal)
{
    return TerminalColumns().Insert(database, terminal);
}

TResult<bool> UpdateTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal)
{
    const TRecordColumns<TTerminalRow> &columns = TerminalColumns();
    // terminal.Num goes after the written columns' values, so it is bound last. ChangesARow's bool
    // tells whether a row was changed.
    return ChangesARow(database, columns.UpdateStatement(columns.Written()),
                       columns.Values(terminal, columns.Written()) << terminal.Num);
}

TResult<bool> DeleteTerminal(TRWDatabaseClass &database, int num)
{
    return ChangesARow(database, QStringLiteral("delete from %1 where Num=?").arg(Machine::Table), {num});
}
