#pragma once
// The workbooks of the statistics page and of the day details.

#include <QString>

class QTreeWidget;
class TWorkbookWriter;

namespace manager {

struct TPeriodChoice;

// The title names the period as the options stand: "2014年3月考勤统计" or
// "2014-03-01到2014-03-15考勤统计".
QString StatWorkbookTitle(const TPeriodChoice &period);

// Title merged over A1:I1 (黑体 16), the column captions in row 2, one row per list row from row 3:
// the caption, then the sub-items of the visible columns.
void FillStatWorkbook(TWorkbookWriter &book, const QString &title, const QTreeWidget &list);

// The column captions in row 1, one row per day below; every column 20 wide.
void FillDetailsWorkbook(TWorkbookWriter &book, const QTreeWidget &list);

} // namespace manager
