#pragma once
// Holds one transaction for a scope: begun by the constructor, rolled back by the destructor unless
// committed. Every function that writes several statements as one holds its transaction this way.

#include "ProgramLog.h"
#include "Result.h"
#include "RwDatabaseClass.h"

class TTransaction {
public:
    explicit TTransaction(TRWDatabaseClass &database) : Database(database), Open(database.Transaction()) {}
    ~TTransaction()
    {
        if (Open)
            RollBack();
    }
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;

    // False when the transaction could not be begun (the reason is the database's LastError()).
    bool IsOpen() const { return Open; }
    // Keeps what the transaction wrote. A commit that fails rolls back, so that the connection never
    // stays inside a transaction; the reason is the commit's, taken before the rollback.
    TResult<void> Commit()
    {
        if (!Open)
            return Failure(Database.LastError());
        Open = false;
        if (Database.Commit())
            return {};
        const QString reason = Database.LastError();
        RollBack();
        return Failure(reason);
    }

private:
    // Nobody waits for the outcome: a connection left inside a transaction is said in the log.
    void RollBack()
    {
        if (!Database.Rollback())
            LogLine(QStringLiteral("事务回滚失败：%1").arg(Database.LastError()));
    }

    TRWDatabaseClass &Database;
    bool Open;
};
