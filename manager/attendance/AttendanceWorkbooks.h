#pragma once
// The workbooks of the statistics page and of the day details, and the export step they share: the
// file choice, the writing, and the offer to open what was written.

#include <QString>

class QTreeWidget;
class TWorkbookWriter;

namespace manager {

class TManagerContext;
struct TPeriodChoice;

// The title names the period as the options stand: "2014年3月考勤统计" or
// "2014-03-01到2014-03-15考勤统计".
QString StatWorkbookTitle(const TPeriodChoice &period);

// Title merged over A1:I1 (黑体 16), the column captions in row 2, one row per list row from row 3:
// the caption, then the sub-items of the visible columns.
void FillStatWorkbook(TWorkbookWriter &book, const QString &title, const QTreeWidget &list);

// The column captions in row 1, one row per day below; every column 20 wide.
void FillDetailsWorkbook(TWorkbookWriter &book, const QTreeWidget &list);

// Offers offeredBaseName + ".xlsx", writes book as SaveWorkbookAs does and offers to open the written
// file. Cancel does nothing.
void ExportWorkbook(TManagerContext &context, const QString &offeredBaseName, TWorkbookWriter &book);

} // namespace manager
