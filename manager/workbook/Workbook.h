#pragma once
// Spreadsheets of the management client: exports are written as .xlsx; the user import reads the
// first sheet of an .xlsx or .xls workbook. Rows and columns count from 1, as on the sheet.

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A workbook with one sheet, built in memory and written by SaveAs.
class TWorkbookWriter {
public:
    TWorkbookWriter();
    ~TWorkbookWriter();
    TWorkbookWriter(const TWorkbookWriter &) = delete;
    TWorkbookWriter &operator=(const TWorkbookWriter &) = delete;

    // The whole sheet: horizontal alignment (2 left, 3 centre), font size and name, every cell text.
    void SetSheetFormat(int horizontalAlignment, int fontSize, const QString &fontName);
    void SetRowHeight(double height); // every row
    void SetColumnWidth(int column, double width);
    // Merges a range such as "A1:I1" and aligns it (3 centre).
    void MergeRange(const QString &range, int horizontalAlignment);
    // Aligns a range such as "A1:I1" (3 centre) without merging it.
    void AlignRange(const QString &range, int horizontalAlignment);
    // A whole number's text (as QString::number writes it) is stored as a numeric cell, so that the
    // sheet sums and sorts it; any other text as a text cell.
    void SetCell(int row, int column, const QString &text);
    void SetCellFont(int row, int column, int fontSize, const QString &fontName);

    // Writes the workbook; false with the reason, for the operator, in *error.
    bool SaveAs(const QString &fileName, QString *error);

private:
    struct TData;
    std::unique_ptr<TData> Data;
};

// The file name an export is written to: a chosen name without ".xlsx" gets it appended.
QString WorkbookFileName(const QString &chosen);

// "B12" -> row 12, column 2, as written, also beyond any sheet; nullopt when the text is no cell
// reference (or one too long to count).
std::optional<std::pair<qint64, qint64>> ParseCellReference(const QString &reference);

// The first sheet of a workbook, read as texts: numbers as written (12 not 12.0, every digit of a
// whole number), cells formatted as dates as "yyyy-MM-dd" (with " hh:mm:ss" when they hold a time).
//
// A workbook comes from outside, and a file of a few kilobytes can describe a sheet of billions of
// cells: the reading holds what the sheet holds, within bounds, and refuses the file with the reason
// beyond them. A cell beyond the format's sheet (1,048,576 rows and column XFD in .xlsx, 65,536 rows
// and column IV in .xls) is refused, the cell named; an .xlsx part unpacks to MaxPartBytes at most,
// each piece of its markup (a tag, a text, a comment) to MaxMarkupBytes, its elements nest MaxDepth
// deep; at most MaxCells cells are kept; an .xls file's sheets span MaxXlsPlaces places at most, since
// its reading keeps a slot for every place of them.
class TWorkbookReader {
public:
    static constexpr int XlsxMaxRows = 1048576;
    static constexpr int XlsxMaxColumns = 16384; // XFD
    static constexpr int XlsMaxRows = 65536;
    static constexpr int XlsMaxColumns = 256; // IV
    static constexpr qint64 MaxPartBytes = qint64(256) << 20;
    static constexpr qint64 MaxMarkupBytes = qint64(1) << 20;
    static constexpr int MaxDepth = 64;
    static constexpr int MaxCells = 5 * 65536; // five columns of a full .xls sheet
    static constexpr qint64 MaxXlsPlaces = qint64(1) << 21;

    // Reads an .xlsx or .xls file, keeping the cells of columns 1 to lastColumn (0: every column);
    // false with the reason, for the operator, in *error.
    bool Open(const QString &fileName, QString *error, int lastColumn = 0);
    // The text of a cell; empty outside the sheet.
    QString Cell(int row, int column) const;
    int RowCount() const { return Rows; }       // the last row that holds a value
    int ColumnCount() const { return Columns; } // the last column that holds a value
    // The rows with a cell of columns 1 to lastColumn that holds more than blanks, in order.
    QList<int> RowsWithText(int lastColumn) const;

    // A cell's reference as the sheet names it: row 12 of column 2 is "B12".
    static QString CellReference(int row, int column);

private:
    struct TCell {
        int Row = 0;
        int Column = 0;
        QString Text;
    };
    // The first sheet of each kind of file into Cells: an empty text when read, else the reason.
    QString ReadXls(const QString &fileName);
    QString ReadXlsx(const QString &fileName);
    // Keeps a cell within the kept columns; false when that would keep more than MaxCells.
    bool Keep(int row, int column, const QString &text);
    // Orders the cells kept by place, the last one read of a place kept, empty ones dropped.
    void Settle();
    QString TooManyCells(const QString &fileName) const;

    // By row, then column, once Settle ran; in blocks, so that growing it never holds it twice.
    std::deque<TCell> Cells;
    int LastColumn = 0; // 0: every column
    int Rows = 0;
    int Columns = 0;
};
