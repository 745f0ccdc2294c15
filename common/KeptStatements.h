#pragma once
// The statements with values that one connection keeps prepared by their text for the next run of the
// same text: preparing costs more than running most of them. A query takes one out while it uses it
// and hands it back finished.

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <optional>

class TKeptStatements {
public:
    // The statement kept for sql, taken out; nullopt when none is kept.
    [[nodiscard]] std::optional<QSqlQuery> Take(const QString &sql);
    // Keeps statement for sql again, unless the kept ones were forgotten since it was taken or made
    // (generation is Generation() of that time) or another one for sql is kept meanwhile.
    void Return(const QString &sql, int generation, QSqlQuery &&statement);
    // Drops every kept statement, with the connection they were prepared on; one that a query holds
    // now is dropped when that query hands it back.
    void Forget();
    // Counts the times the kept statements were forgotten.
    int Generation() const { return Forgotten; }

private:
    static constexpr int MaxKept = 64;
    QHash<QString, QSqlQuery> Statements;
    int Forgotten = 0;
};
