#pragma once
// Small steps that the table groups' writing functions share.

#include "RwDatabaseClass.h"

// Runs one statement; true when it ran.
bool RunStatement(TRWDatabaseClass &database, const QString &sql, const QVariantList &values);
// Runs one statement; true only when it ran and changed at least one row.
bool RunOnRow(TRWDatabaseClass &database, const QString &sql, const QVariantList &values);
// Commits the open transaction, or rolls it back when the commit fails.
bool CommitOrRollback(TRWDatabaseClass &database);
