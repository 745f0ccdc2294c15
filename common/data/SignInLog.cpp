#include "SignInLog.h"
#include "DataStatements.h"

#include <algorithm>

namespace {

constexpr std::size_t RowsPerInsert = 250;

} // namespace

bool InsertSignIn(TRWDatabaseClass &database, const TSignInRow &row)
{
    return RunStatement(database, QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values(?,?,?,?)"),
                        {row.UserID, row.RecordTime, row.MachineID, row.PassType});
}

bool InsertSignIns(TRWDatabaseClass &database, const std::vector<TSignInRow> &rows)
{
    TDbQuery insert(database);
    QString preparedFor;
    for (std::size_t start = 0; start < rows.size(); start += RowsPerInsert) {
        const std::size_t count = std::min(RowsPerInsert, rows.size() - start);
        QStringList marks(qsizetype(count), QStringLiteral("(?,?,?,?)"));
        const QString sql = QStringLiteral("insert into LogList(UserID,RecordTime,MachineID,PassType) values ") + marks.join(u',');
        if (sql != preparedFor && !insert.Prepare(sql))
            return false;
        preparedFor = sql;
        QVariantList values;
        values.reserve(qsizetype(count * 4));
        for (std::size_t i = start; i < start + count; ++i)
            values << rows[i].UserID << rows[i].RecordTime << rows[i].MachineID << rows[i].PassType;
        if (!insert.ExecPrepared(values))
            return false;
    }
    return true;
}
