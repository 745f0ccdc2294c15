/*
 * Collects one worksheet's layout and cell texts in memory through TWorkbookWriter's setters, then
 * SaveAs writes everything to an .xlsx file with libxlsxwriter in a single pass. The setters only
 * record state in TData and silently drop positions below 1 or range texts that fail to parse, so
 * nothing reaches the disk before SaveAs. SaveAs turns the 1-based positions into the library's
 * 0-based ones and writes merges before loose cells. It shares one format among all cells with the
 * same alignment, font and text-or-number kind. WorkbookFileName supplies the extension for a path
 * the user chose.
 */
#include "Workbook.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The sheet's alignment codes as the callers pass them: 2 left, 3 centre; anything else general.
uint8_t AlignmentOf(int code)
{
    switch (code) {
    case 2:
        return LXW_ALIGN_LEFT;
    case 3:
        return LXW_ALIGN_CENTER;
    default:
        return LXW_ALIGN_NONE;
    }
}

struct TFont {
    int Size = 0;
    QString Name;
};

// Bounds are 1-based and inclusive on both ends, so "B2:B2" contains exactly one cell.
struct TRange {
    int FirstRow, FirstColumn, LastRow, LastColumn;
    int Alignment;
    bool Contains(int row, int column) const
    {
        return row >= FirstRow && row <= LastRow && column >= FirstColumn && column <= LastColumn;
    }
};

// "A1:I1" with its alignment; nullopt when the text is no range.
std::optional<TRange> ParseRange(const QString &range, int alignment)
{
    // A lone "A1" splits into one part and "A1:B2:C3" into three, and both are rejected below.
    const QStringList corners = range.split(u':');
    TRange parsed{};
    parsed.Alignment = alignment;
    if (corners.size() != 2)
        return std::nullopt;
    const std::optional<std::pair<qint64, qint64>> first = ParseCellReference(corners[0]);
    const std::optional<std::pair<qint64, qint64>> last = ParseCellReference(corners[1]);
    // Rejects reversed corners such as "C3:A1" and ranges reaching past the sheet's row or column
    // limit.
    if (!first || !last || first->first > last->first || first->second > last->second ||
        last->first > TWorkbookReader::XlsxMaxRows || last->second > TWorkbookReader::XlsxMaxColumns)
        return std::nullopt;
    parsed.FirstRow = int(first->first);
    parsed.FirstColumn = int(first->second);
    parsed.LastRow = int(last->first);
    parsed.LastColumn = int(last->second);
    return parsed;
}

// A whole number written as a number would be: no sign but "-", no leading zeros, few enough
// digits to stay exact. Such texts are stored as numeric cells.
std::optional<double> PlainNumber(const QString &text)
{
    // At most 15 digits, so the double is exact. "123" becomes 123.0, while "0123", "+5" and "1.5"
    // stay text.
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,14})$"));
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

} // namespace

struct TWorkbookWriter::TData {
    int Alignment = 0;
    int FontSize = 0;
    QString FontName;
    double RowHeight = 0;
    std::map<int, double> ColumnWidths;
    std::vector<TRange> Merges;
    std::vector<TRange> Alignments; // ranges aligned apart from the sheet, newest last
    std::map<std::pair<int, int>, QString> Cells;
    std::map<std::pair<int, int>, TFont> Fonts;
};

TWorkbookWriter::TWorkbookWriter() : Data(std::make_unique<TData>()) {}
TWorkbookWriter::~TWorkbookWriter() = default;

void TWorkbookWriter::SetSheetFormat(int horizontalAlignment, int fontSize, const QString &fontName)
{
    Data->Alignment = horizontalAlignment;
    Data->FontSize = fontSize;
    Data->FontName = fontName;
}

void TWorkbookWriter::SetRowHeight(double height) { Data->RowHeight = height; }

void TWorkbookWriter::SetColumnWidth(int column, double width)
{
    // A later call for the same column replaces the earlier width.
    if (column >= 1)
        Data->ColumnWidths[column] = width;
}

void TWorkbookWriter::MergeRange(const QString &range, int horizontalAlignment)
{
    if (const std::optional<TRange> merge = ParseRange(range, horizontalAlignment))
        Data->Merges.push_back(*merge);
}

void TWorkbookWriter::AlignRange(const QString &range, int horizontalAlignment)
{
    if (const std::optional<TRange> aligned = ParseRange(range, horizontalAlignment))
        Data->Alignments.push_back(*aligned);
}

void TWorkbookWriter::SetCell(int row, int column, const QString &text)
{
    // Writing the same cell twice keeps only the last text.
    if (row >= 1 && column >= 1)
        Data->Cells[{row, column}] = text;
}

void TWorkbookWriter::SetCellFont(int row, int column, int fontSize, const QString &fontName)
{
    if (row >= 1 && column >= 1)
        Data->Fonts[{row, column}] = TFont{fontSize, fontName};
}

bool TWorkbookWriter::SaveAs(const QString &fileName, QString *error)
{
    // Converts the name to the local file-system encoding that the C library expects.
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *workbook = workbook_new(path.constData());
    lxw_worksheet *sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    // A failed workbook_new also leaves sheet null, so this single check covers both failures.
    if (!sheet) {
        if (workbook)
            workbook_close(workbook);
        if (error)
            *error = QStringLiteral("无法创建文件%1。").arg(fileName);
        return false;
    }

    // One format per distinct look; the workbook owns them.
    std::map<std::tuple<int, int, QString, bool>, lxw_format *> formats;
    const auto formatOf = [&](int alignment, const TFont &font, bool number = false) {
        // A size of 0 or less falls back to the whole sheet font, name included. SetCellFont(r, c,
        // 0, "Arial") therefore gets the sheet's font name, not Arial.
        const TFont used = font.Size > 0 ? font : TFont{Data->FontSize, Data->FontName};
        // The number flag is part of the key because numeric cells need a format without the "@"
        // text code.
        const auto key = std::make_tuple(alignment, used.Size, used.Name, number);
        auto found = formats.find(key);
        if (found != formats.end())
            return found->second;
        lxw_format *format = workbook_add_format(workbook);
        if (!number)
            format_set_num_format(format, "@"); // a text cell stays text when edited
        format_set_align(format, AlignmentOf(alignment));
        if (used.Size > 0)
            format_set_font_size(format, used.Size);
        if (!used.Name.isEmpty())
            format_set_font_name(format, used.Name.toUtf8().constData());
        formats.emplace(key, format);
        return format;
    };
    const auto fontOf = [&](int row, int column) {
        const auto found = Data->Fonts.find({row, column});
        return found == Data->Fonts.end() ? TFont{} : found->second;
    };

    if (Data->RowHeight > 0)
        worksheet_set_default_row(sheet, Data->RowHeight, LXW_FALSE);
    for (const auto &[column, width] : Data->ColumnWidths)
        worksheet_set_column(sheet, column - 1, column - 1, width, formatOf(Data->Alignment, TFont{}));

    std::set<std::pair<int, int>> merged;
    const auto alignmentOf = [&](int row, int column) {
        // Walks newest first, so when AlignRange calls overlap the one made last wins for the
        // shared cells.
        for (auto range = Data->Alignments.rbegin(); range != Data->Alignments.rend(); ++range)
            if (range->Contains(row, column))
                return range->Alignment;
        return Data->Alignment;
    };
    for (const TRange &merge : Data->Merges) {
        const auto topLeft = Data->Cells.find({merge.FirstRow, merge.FirstColumn});
        // Only the top-left cell's text is shown in a merge. An absent cell gives an empty
        // QByteArray, whose constData is an empty string.
        const QByteArray text = topLeft == Data->Cells.end() ? QByteArray() : topLeft->second.toUtf8();
        worksheet_merge_range(sheet, merge.FirstRow - 1, merge.FirstColumn - 1, merge.LastRow - 1, merge.LastColumn - 1,
                              text.constData(), formatOf(merge.Alignment, fontOf(merge.FirstRow, merge.FirstColumn)));
        // Marks every covered cell so the loop below does not write over the merged block.
        for (int row = merge.FirstRow; row <= merge.LastRow; ++row)
            for (int column = merge.FirstColumn; column <= merge.LastColumn; ++column)
                merged.insert({row, column});
    }
    for (const auto &[place, text] : Data->Cells) {
        if (merged.count(place))
            continue;
        const int alignment = alignmentOf(place.first, place.second);
        const TFont font = fontOf(place.first, place.second);
        if (const std::optional<double> number = PlainNumber(text))
            worksheet_write_number(sheet, place.first - 1, place.second - 1, *number, formatOf(alignment, font, true));
        else
            worksheet_write_string(sheet, place.first - 1, place.second - 1, text.toUtf8().constData(),
                                   formatOf(alignment, font));
    }

    // The file is only assembled and written here, so path and permission problems surface at this
    // point rather than at workbook_new.
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        if (error)
            *error =
                result == LXW_ERROR_CREATING_XLSX_FILE || result == LXW_ERROR_CREATING_TMPFILE
                    ? QStringLiteral("无法写入文件%1，请检查文件夹是否存在、是否有写入权限、文件是否被其他程序打开。")
                          .arg(fileName)
                    : QStringLiteral("无法写入文件%1：%2").arg(fileName, QString::fromUtf8(lxw_strerror(result)));
        return false;
    }
    return true;
}

QString WorkbookFileName(const QString &chosen)
{
    // The check ignores case, so "Report.XLSX" is kept as is, "report" becomes "report.xlsx" and
    // "a.xls" becomes "a.xls.xlsx".
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}
