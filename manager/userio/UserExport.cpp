/*
 * Copies the first five columns of each top-level user list row, under a row of titles, into a new
 * workbook that SaveWorkbookAs then names and writes.
 */
#include "UserExport.h"

#include "Workbook.h"
#include "WorkbookExport.h"

#include <QTreeWidget>

namespace manager {

void ExportUserList(TManagerContext &context, const QTreeWidget &userList)
{
    TWorkbookWriter workbook;
    workbook.SetSheetFormat(2, 12, QStringLiteral("宋体"));
    const QStringList titles = {QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                                QStringLiteral("类型"), QStringLiteral("职务")};
    for (int column = 0; column < titles.size(); ++column)
        workbook.SetCell(1, column + 1, titles[column]);
    // List row i lands on sheet row i + 2, below the titles in row 1.
    for (int i = 0; i < userList.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = userList.topLevelItem(i);
        for (int column = 0; column < titles.size(); ++column)
            workbook.SetCell(i + 2, column + 1, row->text(column));
    }
    SaveWorkbookAs(context, QStringLiteral("用户名单.xlsx"), workbook);
}

} // namespace manager
