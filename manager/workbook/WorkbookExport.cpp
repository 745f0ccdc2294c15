#include "WorkbookExport.h"

#include "ManagerContext.h"
#include "Workbook.h"

#include <QFileInfo>

namespace manager {

QString SaveWorkbookAs(TManagerContext &context, const QString &offeredName, TWorkbookWriter &book)
{
    const QString chosen = context.ChooseSaveFile(QStringLiteral("Excel文件(*.xlsx);;所有文件(*.*)"), offeredName);
    if (chosen.isEmpty())
        return {};
    const QString fileName = WorkbookFileName(chosen);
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

} // namespace manager
