/*
 * Lends out prepared queries by their SQL text: Take removes one so that no two users share it,
 * and Return puts it back unless Forget has run in between.
 */
#include "KeptStatements.h"

std::optional<QSqlQuery> TKeptStatements::Take(const QString &sql)
{
    const auto kept = Statements.find(sql);
    if (kept == Statements.end())
        return std::nullopt;
    QSqlQuery statement = std::move(*kept);
    Statements.erase(kept);
    return statement;
}

void TKeptStatements::Return(const QString &sql, int generation, QSqlQuery &&statement)
{
    if (generation != Forgotten || Statements.contains(sql))
        return;
    // When the table is full, every kept statement is dropped, not only the oldest.
    if (Statements.size() >= MaxKept)
        Statements.clear();
    Statements.insert(sql, std::move(statement));
}

void TKeptStatements::Forget()
{
    Statements.clear();
    ++Forgotten;
}
