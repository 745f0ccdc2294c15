#pragma once
// The rows a new KRVData database starts with: the first administrator, the parameters, the seven job
// positions and the seven weekday rows of the work-time table.

#include "RecordColumns.h"
#include "Result.h"

#include <QString>

// Table ParamInfo: parameters that only the first version of the programs read; written with the
// seed rows.
struct TParameterRow {
    int Num = 0;
    QString Name;
    QString Value;
};
const TRecordColumns<TParameterRow> &ParameterColumns();

// The first administrator's password unless the installation sets another.
inline const char *const DefaultAdministratorPassword = "pelto";

// Writes all seed rows in one transaction: either all of them are there afterwards or none.
TResult<void> SeedDatabase(TRWDatabaseClass &database,
                           const QString &administratorPassword = QString::fromLatin1(DefaultAdministratorPassword));

// Whether the rows every program relies on are present: at least one administrator, the job
// positions and the seven weekday rows.
TResult<bool> HasSeedRows(TRWDatabaseClass &database);
