#include "Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <freexl.h>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <cmath>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The sheet's alignment codes as the callers pass them: 2 left, 3 centre; anything else general.
uint8_t AlignmentOf(int code)
{
    switch (code) {
    case 2: return LXW_ALIGN_LEFT;
    case 3: return LXW_ALIGN_CENTER;
    default: return LXW_ALIGN_NONE;
    }
}

struct TFont {
    int Size = 0;
    QString Name;
};

struct TRange {
    int FirstRow, FirstColumn, LastRow, LastColumn;
    int Alignment;
    bool Contains(int row, int column) const
    {
        return row >= FirstRow && row <= LastRow && column >= FirstColumn && column <= LastColumn;
    }
};

// "B12" -> row 12, column 2 (from 1); false when the reference is not a cell.
bool ParseCellReference(const QString &reference, int *row, int *column)
{
    int letters = 0;
    int col = 0;
    while (letters < reference.size() && reference[letters].isLetter()) {
        const QChar c = reference[letters].toUpper();
        if (c < u'A' || c > u'Z')
            return false;
        col = col * 26 + (c.unicode() - u'A' + 1);
        ++letters;
    }
    bool ok = false;
    const int r = reference.mid(letters).toInt(&ok);
    if (letters == 0 || !ok || r < 1 || col > 16384)
        return false;
    *row = r;
    *column = col;
    return true;
}

// "A1:I1" with its alignment; nullopt when the text is no range.
std::optional<TRange> ParseRange(const QString &range, int alignment)
{
    const QStringList corners = range.split(u':');
    TRange parsed{};
    parsed.Alignment = alignment;
    if (corners.size() == 2 && ParseCellReference(corners[0], &parsed.FirstRow, &parsed.FirstColumn)
        && ParseCellReference(corners[1], &parsed.LastRow, &parsed.LastColumn)
        && parsed.FirstRow <= parsed.LastRow && parsed.FirstColumn <= parsed.LastColumn)
        return parsed;
    return std::nullopt;
}

// A number as the sheet shows it without formatting: 12, not 12.0.
QString NumberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

// The entries of an .xlsx package (a zip file) read through minizip.
class TZipPackage {
public:
    explicit TZipPackage(const QString &fileName) : Zip(unzOpen64(QFile::encodeName(fileName).constData())) {}
    ~TZipPackage()
    {
        if (Zip)
            unzClose(Zip);
    }
    TZipPackage(const TZipPackage &) = delete;
    TZipPackage &operator=(const TZipPackage &) = delete;

    bool IsOpen() const { return Zip != nullptr; }

    // The entry's bytes; false when it is missing or damaged.
    bool Read(const QString &entry, QByteArray *bytes)
    {
        bytes->clear();
        if (unzLocateFile(Zip, entry.toUtf8().constData(), 2) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(Zip) != UNZ_OK)
            return false;
        char buffer[65536];
        int got = 0;
        while ((got = unzReadCurrentFile(Zip, buffer, sizeof buffer)) > 0)
            bytes->append(buffer, got);
        const bool crcOk = unzCloseCurrentFile(Zip) == UNZ_OK;
        return got == 0 && crcOk;
    }

private:
    unzFile Zip;
};

// The text of the element the reader stands on, joining its <t> pieces (rich text has several);
// phonetic runs (<rPh>) are not part of the shown text.
QString InlineText(QXmlStreamReader &xml)
{
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// The package path of the workbook's first sheet, from workbook.xml and its relations.
QString FirstSheetPath(TZipPackage &zip)
{
    QByteArray bytes;
    QString relationId;
    if (zip.Read(QStringLiteral("xl/workbook.xml"), &bytes)) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd() && relationId.isEmpty()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet") {
                for (const QXmlStreamAttribute &attribute : xml.attributes())
                    if (attribute.name() == u"id")
                        relationId = attribute.value().toString();
            }
        }
    }
    if (!relationId.isEmpty() && zip.Read(QStringLiteral("xl/_rels/workbook.xml.rels"), &bytes)) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship"
                && xml.attributes().value(QLatin1StringView("Id")) == relationId) {
                QString target = xml.attributes().value(QLatin1StringView("Target")).toString();
                if (target.startsWith(u'/'))
                    return target.mid(1);
                return QStringLiteral("xl/") + target;
            }
        }
    }
    return QStringLiteral("xl/worksheets/sheet1.xml");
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
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *workbook = workbook_new(path.constData());
    lxw_worksheet *sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
    if (!sheet) {
        if (workbook)
            workbook_close(workbook);
        if (error)
            *error = QStringLiteral("cannot create the workbook %1").arg(fileName);
        return false;
    }

    // One format per distinct look; the workbook owns them.
    std::map<std::tuple<int, int, QString>, lxw_format *> formats;
    const auto formatOf = [&](int alignment, const TFont &font) {
        const TFont used = font.Size > 0 ? font : TFont{Data->FontSize, Data->FontName};
        const auto key = std::make_tuple(alignment, used.Size, used.Name);
        auto found = formats.find(key);
        if (found != formats.end())
            return found->second;
        lxw_format *format = workbook_add_format(workbook);
        format_set_num_format(format, "@"); // every cell holds text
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
        for (auto range = Data->Alignments.rbegin(); range != Data->Alignments.rend(); ++range)
            if (range->Contains(row, column))
                return range->Alignment;
        return Data->Alignment;
    };
    for (const TRange &merge : Data->Merges) {
        const auto topLeft = Data->Cells.find({merge.FirstRow, merge.FirstColumn});
        const QByteArray text = topLeft == Data->Cells.end() ? QByteArray() : topLeft->second.toUtf8();
        worksheet_merge_range(sheet, merge.FirstRow - 1, merge.FirstColumn - 1, merge.LastRow - 1,
                              merge.LastColumn - 1, text.constData(),
                              formatOf(merge.Alignment, fontOf(merge.FirstRow, merge.FirstColumn)));
        for (int row = merge.FirstRow; row <= merge.LastRow; ++row)
            for (int column = merge.FirstColumn; column <= merge.LastColumn; ++column)
                merged.insert({row, column});
    }
    for (const auto &[place, text] : Data->Cells) {
        if (merged.count(place))
            continue;
        worksheet_write_string(sheet, place.first - 1, place.second - 1, text.toUtf8().constData(),
                               formatOf(alignmentOf(place.first, place.second), fontOf(place.first, place.second)));
    }

    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(fileName, QString::fromUtf8(lxw_strerror(result)));
        return false;
    }
    return true;
}

QString WorkbookFileName(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}

bool TWorkbookReader::Open(const QString &fileName, QString *error)
{
    Cells.clear();
    Rows = 0;
    Columns = 0;
    const auto fail = [&](const QString &reason) {
        Cells.clear();
        Rows = 0;
        Columns = 0;
        if (error)
            *error = reason;
        return false;
    };
    const auto store = [&](int row, int column, const QString &text) {
        if (text.isEmpty())
            return;
        Cells[{row, column}] = text;
        Rows = std::max(Rows, row);
        Columns = std::max(Columns, column);
    };

    if (!QFileInfo(fileName).isFile())
        return fail(QStringLiteral("%1 does not exist").arg(fileName));

    QFile file(fileName);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(8);
    file.close();

    if (head.startsWith("\xD0\xCF\x11\xE0")) { // the compound file of an .xls workbook
        const void *handle = nullptr;
        if (freexl_open(QFile::encodeName(fileName).constData(), &handle) != FREEXL_OK) {
            if (handle)
                freexl_close(handle);
            return fail(QStringLiteral("%1 is not a readable .xls workbook").arg(fileName));
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            freexl_close(handle);
            return fail(QStringLiteral("%1 has no readable sheet").arg(fileName));
        }
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned short column = 0; column < columns; ++column) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, row, column, &value) != FREEXL_OK)
                    continue;
                QString text;
                switch (value.type) {
                case FREEXL_CELL_INT: text = QString::number(value.value.int_value); break;
                case FREEXL_CELL_DOUBLE: text = NumberText(value.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: text = QString::fromUtf8(value.value.text_value); break;
                default: break;
                }
                store(static_cast<int>(row) + 1, column + 1, text);
            }
        }
        freexl_close(handle);
        return true;
    }

    TZipPackage zip(fileName);
    if (!zip.IsOpen())
        return fail(QStringLiteral("%1 is not an .xlsx or .xls workbook").arg(fileName));

    QByteArray bytes;
    std::vector<QString> sharedStrings;
    if (zip.Read(QStringLiteral("xl/sharedStrings.xml"), &bytes)) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                sharedStrings.push_back(InlineText(xml));
        if (xml.hasError())
            return fail(QStringLiteral("%1: damaged shared strings").arg(fileName));
    }

    if (!zip.Read(FirstSheetPath(zip), &bytes))
        return fail(QStringLiteral("%1 has no readable sheet").arg(fileName));
    QXmlStreamReader xml(bytes);
    int row = 0;
    int nextColumn = 1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const int number = xml.attributes().value(QLatin1StringView("r")).toInt(&ok);
            row = ok ? number : row + 1;
            nextColumn = 1;
        } else if (xml.name() == u"c") {
            int cellRow = row;
            int column = nextColumn;
            const QString reference = xml.attributes().value(QLatin1StringView("r")).toString();
            if (!reference.isEmpty() && !ParseCellReference(reference, &cellRow, &column))
                return fail(QStringLiteral("%1: damaged cell reference %2").arg(fileName, reference));
            nextColumn = column + 1;
            const QString type = xml.attributes().value(QLatin1StringView("t")).toString();
            QString value;
            QString inlineText;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == u"v")
                    value = xml.readElementText();
                else if (xml.isStartElement() && xml.name() == u"is")
                    inlineText = InlineText(xml);
                else if (xml.isEndElement() && xml.name() == u"c")
                    break;
            }
            QString text;
            if (type == u"s") {
                bool ok = false;
                const qsizetype index = value.toLongLong(&ok);
                if (ok && index >= 0 && index < qsizetype(sharedStrings.size()))
                    text = sharedStrings[index];
            } else if (type == u"inlineStr") {
                text = inlineText;
            } else if (type == u"str" || type == u"e") {
                text = value;
            } else if (type == u"b") {
                text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                bool ok = false;
                const double number = value.toDouble(&ok);
                text = ok ? NumberText(number) : value;
            }
            if (cellRow >= 1)
                store(cellRow, column, text);
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("%1: damaged sheet").arg(fileName));
    return true;
}

QString TWorkbookReader::Cell(int row, int column) const
{
    const auto found = Cells.find({row, column});
    return found == Cells.end() ? QString() : found->second;
}
