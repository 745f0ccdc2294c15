/*
 * Exports a built workbook: a file is chosen, ".xlsx" appended when missing, the operator asked
 * before an unasked-about file is replaced, the workbook written and a failure's reason shown;
 * ExportWorkbook then offers to open the written file.
 */
#include "WorkbookExport.h"

#include "ManagerContext.h"
#include "Workbook.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace manager {

QString SaveWorkbookAs(TManagerContext &context, const QString &offeredName, TWorkbookWriter &book)
{
    const QString chosen = context.ChooseSaveFile(QStringLiteral("Excel文件(*.xlsx);;所有文件(*.*)"), offeredName);
    if (chosen.isEmpty())
        return {};
    const QString fileName = WorkbookFileName(chosen);
    // The dialog already asked about the name as typed, so only a name changed by the appended
    // ".xlsx" needs this question.
    if (fileName != chosen && QFileInfo::exists(fileName) &&
        !context.Ask(QStringLiteral("文件“%1”已存在，是否替换？").arg(QFileInfo(fileName).fileName()),
                     QStringLiteral("提示"), true))
        return {};
    QString error;
    if (!book.SaveAs(fileName, &error)) {
        context.ShowError(QStringLiteral("操作Excel出错！%1").arg(error));
        return {};
    }
    return fileName;
}

void ExportWorkbook(TManagerContext &context, const QString &offeredBaseName, TWorkbookWriter &book)
{
    const QString fileName = SaveWorkbookAs(context, offeredBaseName + QStringLiteral(".xlsx"), book);
    // An empty name means cancelled, declined or failed, so nothing is offered.
    if (!fileName.isEmpty() &&
        context.Ask(QStringLiteral("文件导出完毕，是否要打开该文件？"), QStringLiteral("信息"), false))
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

} // namespace manager
