#pragma once
// "导出用户": the user list, as shown, written into a new workbook.

#include "ManagerContext.h"

class QTreeWidget;

namespace manager {

// Asks for the file name (default "用户名单.xlsx"; ".xlsx" appended when missing) and writes every
// row of userList in list order: the number, name, gender, type and position (columns 0 to 4).
// A file that cannot be written shows "操作Excel出错！"; success shows nothing.
void ExportUserList(TManagerContext &context, const QTreeWidget &userList);

} // namespace manager
