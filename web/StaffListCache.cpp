/*
 * Builds the HTML rows of every employee from a row template, and keeps the last result with the
 * staff mark and template it came from. Rows serves the kept bytes while both still match and
 * otherwise builds under BuildLock. Lock guards only the kept fields, so a request whose rows are
 * kept never waits for a build.
 */
#include "StaffListCache.h"
#include "NameOrder.h"
#include "PageText.h"
#include "StaffData.h"

TResult<QByteArray> TStaffListCache::Build(TRWDatabaseClass &database, const QString &rowTemplate)
{
    TResult<QList<TStaffRecord>> staff = TStaffStore(database).ReadUsers(TColumnList{Staff::Num, Staff::UserName});
    if (!staff)
        return Failure(staff.Reason());
    SortByName(*staff, [](const TStaffRecord &row) { return row.UserName; });
    // The rows in one pass: each placeholder takes the next employee's value.
    TPlaceholders fill;
    for (const TStaffRecord &row : std::as_const(*staff))
        fill.NextText(QStringLiteral("[UserID]"), QString::number(row.Num))
            .NextText(QStringLiteral("[UserName]"), row.UserName);
    return fill.Apply(rowTemplate.repeated(staff->size())).toUtf8();
}

std::optional<QByteArray> TStaffListCache::Kept(const QString &mark, const QString &rowTemplate)
{
    std::lock_guard guard(Lock);
    if (Held && Mark == mark && Template == rowTemplate)
        return Built;
    return std::nullopt;
}

TResult<QByteArray> TStaffListCache::Rows(TRWDatabaseClass &database, const QString &rowTemplate, const QString &sid)
{
    // Such a row differs per session, so it is filled with sid and built on every call, never
    // kept.
    if (rowTemplate.contains(QStringLiteral("[SID]")))
        return Build(database, TPlaceholders().AllText(QStringLiteral("[SID]"), sid).Apply(rowTemplate));
    // The mark before the staff: a change made after the mark was read shows in the next mark.
    const TResult<QString> mark = TStaffStore(database).StaffListMark();
    if (!mark)
        return Failure(mark.Reason());
    if (std::optional<QByteArray> rows = Kept(*mark, rowTemplate))
        return *rows;
    std::lock_guard building(BuildLock);
    // Checked again once BuildLock is held: a request that waited here finds the rows the one
    // before it built.
    if (std::optional<QByteArray> rows = Kept(*mark, rowTemplate))
        return *rows;
    TResult<QByteArray> built = Build(database, rowTemplate);
    // A failed build keeps nothing, so the next request tries again.
    if (built) {
        std::lock_guard guard(Lock);
        Held = true;
        Mark = *mark;
        Template = rowTemplate;
        Built = *built;
    }
    return built;
}
