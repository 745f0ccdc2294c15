/*
 * Writes the attendance report lists into a workbook. The column captions and the row cells come
 * only from the list's visible columns, and both start at sheet column 1. The statistics workbook
 * adds a merged title row above the captions, while the day details workbook puts its captions in
 * row 1 and sets every column's width.
 */
#include "AttendanceWorkbooks.h"
#include "AttendanceLists.h"
#include "PeriodChoiceForm.h"
#include "Workbook.h"

#include <QTreeWidget>

namespace manager {

namespace {

constexpr int AlignLeft = 2;
constexpr int AlignCentre = 3;

// Writes the list's rows from sheetRow on: caption and visible sub-items.
void WriteListRows(TWorkbookWriter &book, const QTreeWidget &list, int sheetRow)
{
    // A row's texts also include its hidden columns, which come after the visible ones, so only
    // the first `columns` texts of each row are written.
    const int columns = int(AttendanceList::ColumnTitles(&list).size());
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QStringList texts = AttendanceList::RowTexts(list.topLevelItem(r));
        // Sheet columns count from 1, so text c - 1 goes to column c; the second bound guards rows
        // with fewer texts.
        for (int c = 1; c <= columns && c <= texts.size(); ++c)
            book.SetCell(sheetRow + r, c, texts[c - 1]);
    }
}

void WriteCaptions(TWorkbookWriter &book, const QTreeWidget &list, int sheetRow)
{
    const QStringList titles = AttendanceList::ColumnTitles(&list);
    for (int c = 1; c <= titles.size(); ++c)
        book.SetCell(sheetRow, c, titles[c - 1]);
}

} // namespace

QString StatWorkbookTitle(const TPeriodChoice &period)
{
    // A month choice names year and month; otherwise the title names the From and To dates.
    if (period.MonthMode)
        return QStringLiteral("%1年%2月考勤统计").arg(period.Year).arg(period.Month);
    return QStringLiteral("%1到%2考勤统计")
        .arg(period.From.toString(QStringLiteral("yyyy-MM-dd")), period.To.toString(QStringLiteral("yyyy-MM-dd")));
}

void FillStatWorkbook(TWorkbookWriter &book, const QString &title, const QTreeWidget &list)
{
    book.SetSheetFormat(AlignLeft, 12, QStringLiteral("宋体"));
    // The title row is merged before the title is written into its first cell.
    book.MergeRange(QStringLiteral("A1:I1"), AlignCentre);
    book.SetCellFont(1, 1, 16, QStringLiteral("黑体"));
    book.SetCell(1, 1, title);
    WriteCaptions(book, list, 2);
    WriteListRows(book, list, 3);
}

void FillDetailsWorkbook(TWorkbookWriter &book, const QTreeWidget &list)
{
    book.SetSheetFormat(AlignLeft, 12, QStringLiteral("宋体"));
    // The caption row is aligned but not merged.
    book.AlignRange(QStringLiteral("A1:I1"), AlignCentre);
    const int columns = int(AttendanceList::ColumnTitles(&list).size());
    // Only the visible columns get the width of 20.
    for (int c = 1; c <= columns; ++c)
        book.SetColumnWidth(c, 20);
    WriteCaptions(book, list, 1);
    WriteListRows(book, list, 2);
}

} // namespace manager
