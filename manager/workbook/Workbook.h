#pragma once
// Spreadsheets of the management client: exports are written as .xlsx; the user import reads the
// first sheet of an .xlsx or .xls workbook. Rows and columns count from 1, as on the sheet.

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>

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

// The first sheet of a workbook, read as texts: numbers as written (12 not 12.0, every digit of a
// whole number), cells formatted as dates as "yyyy-MM-dd" (with " hh:mm:ss" when they hold a time).
class TWorkbookReader {
public:
    // Reads an .xlsx or .xls file; false with the reason, for the operator, in *error.
    bool Open(const QString &fileName, QString *error);
    // The text of a cell; empty outside the sheet.
    QString Cell(int row, int column) const;
    int RowCount() const { return Rows; }       // the last row that holds a value
    int ColumnCount() const { return Columns; } // the last column that holds a value
    // The last row with a cell of columns 1 to lastColumn that holds more than blanks; 0 when none.
    int LastRowWithText(int lastColumn) const;

private:
    // The first sheet of each kind of file into Cells: an empty text when read, else the reason.
    QString ReadXls(const QString &fileName);
    QString ReadXlsx(const QString &fileName);
    // Keeps a cell that holds a value.
    void Store(int row, int column, const QString &text);

    std::map<std::pair<int, int>, QString> Cells;
    int Rows = 0;
    int Columns = 0;
};
