#include "TerminalData.h"
#include "DataStatements.h"
#include "DbQuery.h"
#include "DecimalNumber.h"

namespace {

QVariantList ColumnValues(const TTerminalRow &terminal)
{
    return {terminal.Active,  terminal.MachID, terminal.MachName,
            terminal.Address, terminal.Port,   QString::number(terminal.CommPassword),
            terminal.Remark};
}

} // namespace

bool ReadTerminals(TRWDatabaseClass &database, std::vector<TTerminalRow> &rows)
{
    TDbQuery query(database);
    if (!query.Exec(QStringLiteral("select * from Machine ORDER BY Num")))
        return false;
    while (query.Next())
        rows.push_back({query.Int(0), query.Bool(1), query.Int(2), query.Text(3), query.Text(4), query.Int(5),
                        DecimalNumberOr(query.Text(6), 0), query.Text(7)});
    return !query.HasError();
}

std::optional<int> InsertTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal)
{
    return database.InsertRow(QStringLiteral("Machine"),
                              {"Active", "MachID", "MachName", "Address", "Port", "MachPass", "Remark"},
                              ColumnValues(terminal));
}

bool UpdateTerminal(TRWDatabaseClass &database, const TTerminalRow &terminal)
{
    TDbQuery update(database);
    return update.Exec(QStringLiteral("update Machine set Active=?,MachID=?,MachName=?,Address=?,Port=?,MachPass=?,"
                                      "Remark=? where Num=?"),
                       ColumnValues(terminal) << terminal.Num) &&
           update.NumRowsAffected() == 1;
}

bool DeleteTerminal(TRWDatabaseClass &database, int num)
{
    return RunStatement(database, QStringLiteral("delete from Machine where Num=?"), {num});
}
