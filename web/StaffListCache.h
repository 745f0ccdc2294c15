#pragma once
// The replacement form's list of every employee, as the HTML of its rows: built once per change of the
// staff and of the row template, and then the same bytes for every answer that carries it, shared
// rather than copied. A change of the staff, by this program or any other, shows in the data layer's
// StaffListMark, which the build reads before the staff; a request reads the mark, one row, and builds
// only when it changed. While one request builds, the others wait for its rows.

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <mutex>

class TRWDatabaseClass;

class TStaffListCache {
public:
    // Every employee, inactive ones included, in pinyin order of the names: a copy of rowTemplate each
    // with its first "[UserID]" and "[UserName]" filled, as UTF-8. A row template that holds "[SID]" is
    // filled with sid for each request and not kept.
    TResult<QByteArray> Rows(TRWDatabaseClass &database, const QString &rowTemplate, const QString &sid);

private:
    static TResult<QByteArray> Build(TRWDatabaseClass &database, const QString &rowTemplate);
    // The kept rows when they are those of mark and rowTemplate.
    std::optional<QByteArray> Kept(const QString &mark, const QString &rowTemplate);

    std::mutex BuildLock; // one build at a time
    std::mutex Lock;      // what is kept
    bool Held = false;
    QString Mark;
    QString Template;
    QByteArray Built;
};
