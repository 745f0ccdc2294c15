#include "Workbook.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
    if (corners.size() == 2 && ParseCellReference(corners[0], &parsed.FirstRow, &parsed.FirstColumn) &&
        ParseCellReference(corners[1], &parsed.LastRow, &parsed.LastColumn) && parsed.FirstRow <= parsed.LastRow &&
        parsed.FirstColumn <= parsed.LastColumn)
        return parsed;
    return std::nullopt;
}

// A number as the sheet shows it without formatting: 12, not 12.0; whole numbers in all their
// digits (100000000000000000000, not 1e+20).
QString NumberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 15);
}

// A whole number written as a number would be: no sign but "-", no leading zeros, few enough
// digits to stay exact. Such texts are stored as numeric cells.
std::optional<double> PlainNumber(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,14})$"));
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

// Excel's built-in number formats that show dates or times.
bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A format code shows a date or time when it holds d, m, y, h or s outside quotes and brackets.
bool IsDateFormatCode(const QString &code)
{
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'[') {
            ++bracket;
        } else if (!quoted && c == u']') {
            --bracket;
        } else if (!quoted && bracket == 0 && QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

// A date serial as the sheet shows it: the date, the time, or both.
QString DateSerialText(double serial)
{
    const double day = std::floor(serial);
    const int seconds = int(std::lround((serial - day) * 86400.0));
    const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
    const QTime time = QTime(0, 0).addSecs(std::min(seconds, 86399));
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    if (day == 0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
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
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship" &&
                xml.attributes().value(QLatin1StringView("Id")) == relationId) {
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

// Which cell styles of a package (by their index, the s attribute of a cell) show dates.
std::vector<bool> DateStyles(TZipPackage &zip)
{
    std::vector<bool> dateStyles;
    QByteArray bytes;
    if (!zip.Read(QStringLiteral("xl/styles.xml"), &bytes))
        return dateStyles;
    std::map<int, bool> customDate;
    bool inCellStyles = false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"numFmt") {
            customDate[xml.attributes().value(QLatin1StringView("numFmtId")).toInt()] =
                IsDateFormatCode(xml.attributes().value(QLatin1StringView("formatCode")).toString());
        } else if (xml.isStartElement() && xml.name() == u"cellXfs") {
            inCellStyles = true;
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellStyles = false;
        } else if (inCellStyles && xml.isStartElement() && xml.name() == u"xf") {
            const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
            const auto custom = customDate.find(id);
            dateStyles.push_back(custom != customDate.end() ? custom->second : IsBuiltInDateFormat(id));
        }
    }
    return dateStyles;
}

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
            *error = QStringLiteral("无法创建文件%1。").arg(fileName);
        return false;
    }

    // One format per distinct look; the workbook owns them.
    std::map<std::tuple<int, int, QString, bool>, lxw_format *> formats;
    const auto formatOf = [&](int alignment, const TFont &font, bool number = false) {
        const TFont used = font.Size > 0 ? font : TFont{Data->FontSize, Data->FontName};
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
        for (auto range = Data->Alignments.rbegin(); range != Data->Alignments.rend(); ++range)
            if (range->Contains(row, column))
                return range->Alignment;
        return Data->Alignment;
    };
    for (const TRange &merge : Data->Merges) {
        const auto topLeft = Data->Cells.find({merge.FirstRow, merge.FirstColumn});
        const QByteArray text = topLeft == Data->Cells.end() ? QByteArray() : topLeft->second.toUtf8();
        worksheet_merge_range(sheet, merge.FirstRow - 1, merge.FirstColumn - 1, merge.LastRow - 1, merge.LastColumn - 1,
                              text.constData(), formatOf(merge.Alignment, fontOf(merge.FirstRow, merge.FirstColumn)));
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
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}

namespace {

// An .xls workbook is a compound file; everything else is taken for an .xlsx package.
bool IsCompoundFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.read(8).startsWith("\xD0\xCF\x11\xE0");
}

// The text of an .xls cell; empty for a cell without a value.
QString XlsCellText(const FreeXL_CellValue &value)
{
    switch (value.type) {
    case FREEXL_CELL_INT:
        return QString::number(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return NumberText(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return QString::fromUtf8(value.value.text_value);
    default:
        return {};
    }
}

// The shared strings of an .xlsx package (none when it has no such part); nullopt when damaged.
std::optional<std::vector<QString>> SharedStrings(TZipPackage &zip)
{
    std::vector<QString> strings;
    QByteArray bytes;
    if (!zip.Read(QStringLiteral("xl/sharedStrings.xml"), &bytes))
        return strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            strings.push_back(InlineText(xml));
    if (xml.hasError())
        return std::nullopt;
    return strings;
}

// What a <c> element of a sheet holds: its value (<v>) or its inline text (<is>).
struct TXlsxCellContent {
    QString Value;
    QString InlineText;
};

// Reads the <c> element the reader stands on up to its end.
TXlsxCellContent ReadCellContent(QXmlStreamReader &xml)
{
    TXlsxCellContent content;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"v")
            content.Value = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == u"is")
            content.InlineText = InlineText(xml);
        else if (xml.isEndElement() && xml.name() == u"c")
            break;
    }
    return content;
}

// The text of an .xlsx cell of the given type (its t attribute).
QString XlsxCellText(const QString &type, const TXlsxCellContent &content, const std::vector<QString> &sharedStrings,
                     bool dateStyle)
{
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = content.Value.toLongLong(&ok);
        return ok && index >= 0 && index < qsizetype(sharedStrings.size()) ? sharedStrings[index] : QString();
    }
    if (type == u"inlineStr")
        return content.InlineText;
    if (type == u"str" || type == u"e")
        return content.Value;
    // As the .xls reader gives a boolean (as the number it is stored as), so that one workbook
    // saved in either format imports alike.
    if (type == u"b")
        return content.Value == u"1" ? QStringLiteral("1") : QStringLiteral("0");
    bool ok = false;
    const double number = content.Value.toDouble(&ok);
    return !ok ? content.Value : dateStyle && number >= 0 ? DateSerialText(number) : NumberText(number);
}

} // namespace

bool TWorkbookReader::Open(const QString &fileName, QString *error)
{
    Cells.clear();
    Rows = 0;
    Columns = 0;
    const QString reason = !QFileInfo(fileName).isFile() ? QStringLiteral("文件%1不存在。").arg(fileName)
                           : IsCompoundFile(fileName)    ? ReadXls(fileName)
                                                         : ReadXlsx(fileName);
    if (reason.isEmpty())
        return true;
    Cells.clear();
    Rows = 0;
    Columns = 0;
    if (error)
        *error = reason;
    return false;
}

void TWorkbookReader::Store(int row, int column, const QString &text)
{
    if (text.isEmpty())
        return;
    Cells[{row, column}] = text;
    Rows = std::max(Rows, row);
    Columns = std::max(Columns, column);
}

QString TWorkbookReader::ReadXls(const QString &fileName)
{
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(fileName).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return QStringLiteral("文件%1不是可读取的.xls工作簿。").arg(fileName);
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        freexl_close(handle);
        return QStringLiteral("文件%1中没有可读取的工作表。").arg(fileName);
    }
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle, row, column, &value) == FREEXL_OK)
                Store(static_cast<int>(row) + 1, column + 1, XlsCellText(value));
        }
    }
    freexl_close(handle);
    return {};
}

QString TWorkbookReader::ReadXlsx(const QString &fileName)
{
    TZipPackage zip(fileName);
    if (!zip.IsOpen())
        return QStringLiteral("文件%1不是.xlsx或.xls工作簿。").arg(fileName);
    const std::optional<std::vector<QString>> sharedStrings = SharedStrings(zip);
    if (!sharedStrings)
        return QStringLiteral("文件%1已损坏（共享字符串）。").arg(fileName);
    const std::vector<bool> dateStyles = DateStyles(zip);
    QByteArray sheet;
    if (!zip.Read(FirstSheetPath(zip), &sheet))
        return QStringLiteral("文件%1中没有可读取的工作表。").arg(fileName);

    QXmlStreamReader xml(sheet);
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
                return QStringLiteral("文件%1已损坏（单元格%2）。").arg(fileName, reference);
            nextColumn = column + 1;
            const QString type = xml.attributes().value(QLatin1StringView("t")).toString();
            const qsizetype style = xml.attributes().value(QLatin1StringView("s")).toLongLong();
            const bool dateStyle = style >= 0 && style < qsizetype(dateStyles.size()) && dateStyles[std::size_t(style)];
            const QString text = XlsxCellText(type, ReadCellContent(xml), *sharedStrings, dateStyle);
            if (cellRow >= 1)
                Store(cellRow, column, text);
        }
    }
    if (xml.hasError())
        return QStringLiteral("文件%1已损坏（工作表）。").arg(fileName);
    return {};
}

QString TWorkbookReader::Cell(int row, int column) const
{
    const auto found = Cells.find({row, column});
    return found == Cells.end() ? QString() : found->second;
}

int TWorkbookReader::LastRowWithText(int lastColumn) const
{
    for (auto cell = Cells.crbegin(); cell != Cells.crend(); ++cell)
        if (cell->first.second <= lastColumn && !cell->second.trimmed().isEmpty())
            return cell->first.first;
    return 0;
}
