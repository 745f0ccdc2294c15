/*
 * Turns the rows of an import request into new Staff records, then reports the outcome.
 * ImportUsers first reads the job positions and the name keys already in use. It then checks each
 * row from the start row on, either skipping it with a reason or building a record, and stores all
 * records through one AddStaff call. ImportReport turns that result into the operator's message.
 * RunUserImport ties these to the user page in order: the dialog, the group check, the import
 * under a progress window, the new list rows, the status bar and the report.
 */
#include "UserImport.h"

#include "GbkText.h"
#include "PositionData.h"
#include "StaffData.h"
#include "TextLimits.h"
#include "UserList.h"
#include "UserPage.h"

#include <QProgressDialog>
#include <algorithm>

namespace manager {

TUserImportResult ImportUsers(TRWDatabaseClass &database, const TUserImportRequest &request, int groupId,
                              const std::function<void(int done, int total)> &progress)
{
    TStaffStore staff(database);
    TUserImportResult result;
    const TResult<QStringList> positions = ReadPositionNames(database);
    if (!positions) {
        result.Error = positions.Reason();
        return result;
    }
    // The count of positions is also the last one's place counting from 1: seven seeded positions
    // give 7, and no positions give 0.
    result.Business = int(positions->size());
    result.PositionName = positions->isEmpty() ? QString() : positions->last();
    TResult<QSet<QString>> used = staff.UsedNameKeys();
    if (!used) {
        result.Error = used.Reason();
        return result;
    }
    // Room for every row at once: grown as it fills, the list would stand twice in memory at times.
    result.Users.reserve(request.Rows.size());
    for (const TSheetRow &row : request.Rows) {
        // Number is the sheet row, not the place in Rows, because the preview leaves blank rows
        // out; rows above the start row are dropped without an entry in Skipped.
        if (row.Number < request.StartRow)
            continue;
        const int sheetRow = row.Number;
        const QStringList &cells = row.Cells;
        // A missing column yields an empty cell, and so an EmptyName skip.
        const QString name = cells.value(request.NameColumn).trimmed();
        if (name.isEmpty()) {
            result.Skipped.append({sheetRow, TSkipKind::EmptyName, QStringLiteral("姓名为空")});
            continue;
        }
        // A tab or a line break would make two names look alike, and a NUL ends a name on one engine.
        if (const QString character = ControlCharacterName(name); !character.isEmpty()) {
            result.Skipped.append({sheetRow, TSkipKind::ControlCharacter, QStringLiteral("姓名中有%1").arg(character)});
            continue;
        }
        // Measured in GBK bytes, so 16 Chinese characters fill a 32-byte limit and 17 overflow it.
        if (GbkByteLength(name) > StaffNameBytes) {
            result.Skipped.append({sheetRow, TSkipKind::NameTooLong,
                                   QStringLiteral("姓名“%1”太长，最多%2个字节").arg(name).arg(StaffNameBytes)});
            continue;
        }
        const QString key = TStaffStore::NameKey(name);
        if (used->contains(key)) {
            result.Skipped.append({sheetRow, TSkipKind::NameTaken, QStringLiteral("姓名“%1”已被使用").arg(name)});
            continue;
        }
        // Only a trimmed cell equal to 女 gives a woman; an empty cell, "F" or any other text gives
        // a man.
        const bool male = cells.value(request.GenderColumn).trimmed() != QStringLiteral("女");
        const TStaffInput user = {.LoginName = name,
                                  .UserName = name,
                                  .Password = request.Password,
                                  .Remark = QString(),
                                  .Male = male,
                                  .Administrator = false,
                                  .Business = result.Business};
        // The key is recorded only after every check has passed, so a later row with the same key
        // is skipped as NameTaken.
        used->insert(key);
        result.Users.append(NewStaffRecord(user, groupId, 0));
        // One digest held by every user: a full sheet would otherwise hold 65,536 of them.
        if (result.Users.size() > 1)
            result.Users.last().Password = result.Users.first().Password;
    }
    // All of them in one transaction: a database failure imports nobody.
    const int total = int(result.Users.size());
    // AddStaff reports only the count added; the lambda pairs that count with the total for
    // progress.
    const TResult<QList<int>> nums = staff.AddStaff(result.Users, [&progress, total](int added) {
        if (progress)
            progress(added, total);
    });
    // Users and Skipped are emptied, so a failed import carries nothing but Error, which
    // RunUserImport checks first.
    if (!nums) {
        result.Error = nums.Reason();
        result.Users.clear();
        result.Skipped.clear();
        return result;
    }
    // Each record takes the number at its own index in nums.
    for (qsizetype i = 0; i < result.Users.size(); ++i)
        result.Users[i].Num = nums->at(i);
    // This last call with the total is also made when no user was added.
    if (progress)
        progress(total, total);
    return result;
}

QString ImportReport(const TUserImportResult &result)
{
    constexpr int ListedRows = 20;
    QString report = QStringLiteral("成功导入%1名用户。").arg(result.Users.size());
    if (result.Skipped.isEmpty())
        return report;
    // Counted by reason; rows without a name (a stray cell far below the list makes thousands) are
    // only counted, the others listed up to a bound.
    const std::pair<TSkipKind, QString> kinds[] = {{TSkipKind::EmptyName, QStringLiteral("姓名为空")},
                                                   {TSkipKind::ControlCharacter, QStringLiteral("姓名有控制字符")},
                                                   {TSkipKind::NameTooLong, QStringLiteral("姓名太长")},
                                                   {TSkipKind::NameTaken, QStringLiteral("姓名已被使用")}};
    QStringList counts;
    // Counts follow the order of kinds, not of the sheet, and a kind with no rows is left out,
    // e.g. 姓名太长1行，姓名已被使用3行.
    for (const auto &[kind, text] : kinds)
        if (const qsizetype count = std::ranges::count(result.Skipped, kind, &TSkippedRow::Kind))
            counts << QStringLiteral("%1%2行").arg(text).arg(count);
    QList<TSkippedRow> listed;
    for (const TSkippedRow &row : result.Skipped)
        if (row.Kind != TSkipKind::EmptyName)
            listed << row;
    report += QStringLiteral("\n跳过%1行（%2）").arg(result.Skipped.size()).arg(counts.join(QStringLiteral("，")));
    // The summary ends in a full stop when only empty-name rows were skipped, and in a colon when
    // rows are listed below it.
    report += listed.isEmpty() ? QStringLiteral("。") : QStringLiteral("：");
    for (qsizetype i = 0; i < listed.size() && i < ListedRows; ++i)
        report += QStringLiteral("\n第%1行：%2").arg(listed[i].SheetRow).arg(listed[i].Reason);
    // With exactly twenty listed rows no ellipsis is added.
    if (listed.size() > ListedRows)
        report += QStringLiteral("\n……");
    return report;
}

bool RunUserImport(TManagerContext &context, TInputNameForm &form, TUserPage &users)
{
    // Without a selected node the dialog never opens and the result is false.
    if (!users.SelectedNode()) {
        context.Inform(QStringLiteral("请选择要该用户所在的组。"));
        return false;
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    // On nullopt, GroupOfNewUsers has already told the operator, using the text given; the result
    // is still true because OK was pressed.
    const std::optional<int> groupId = users.GroupOfNewUsers(QStringLiteral("没有导入任何用户"));
    if (!groupId)
        return true;
    // A range of 0 to 0 shows a busy bar until the first progress call sets the maximum; the empty
    // cancel text leaves no cancel button.
    QProgressDialog progress(QStringLiteral("正在导入用户..."), QString(), 0, 0, &form);
    progress.setWindowTitle(QStringLiteral("导入用户"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000); // small sheets finish before it would show
    const TUserImportResult imported =
        ImportUsers(context.Database, form.Request(), *groupId, [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
        });
    progress.reset();
    if (!imported.Error.isEmpty()) {
        context.ShowError(QStringLiteral("导入用户失败，没有导入任何用户：%1").arg(imported.Error));
        return true;
    }
    // Every new row shows the same position name, since all imported users share one position.
    for (const TStaffRecord &user : imported.Users)
        users.AppendUserRow(user, imported.PositionName);
    context.UpdateStatusBar();
    context.Inform(ImportReport(imported));
    return true;
}

} // namespace manager
