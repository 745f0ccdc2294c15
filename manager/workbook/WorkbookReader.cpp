// The reading of the user import's workbooks (TWorkbookReader of Workbook.h), within the bounds that
// keep a small hostile file from taking the client's memory.
#include "Workbook.h"
#include "XlsExtent.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>

#include <freexl.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

// A number as the sheet shows it without formatting: 12, not 12.0; whole numbers in all their
// digits (100000000000000000000, not 1e+20).
QString NumberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 15);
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

// Why a part of a package could not be read through.
enum class TPartFailure { None, Damaged, TooLarge, MarkupTooLong, DocumentType, TooDeep };

// Markup that the XML reader would hold whole in memory, whatever its length, refused at the byte
// level before the reader sees it: a run from one "<" to the next (a tag with the text after it), a
// comment, a CDATA section or a processing instruction longer than MaxMarkupBytes; and a document
// type declaration, which no spreadsheet part has and which could declare entities.
class TMarkupGuard {
public:
    TPartFailure Feed(const char *data, qint64 size)
    {
        for (qint64 at = 0; at < size; ++at) {
            if (State == TState::Plain) {
                const void *open = std::memchr(data + at, '<', std::size_t(size - at));
                const qint64 upTo = open ? static_cast<const char *>(open) - data : size;
                Run += upTo - at;
                if (Run > TWorkbookReader::MaxMarkupBytes)
                    return TPartFailure::MarkupTooLong;
                if (!open)
                    return TPartFailure::None;
                at = upTo;
                State = TState::Opened;
                Run = 1;
                Last = {0, '<'};
                continue;
            }
            const char c = data[at];
            if (++Run > TWorkbookReader::MaxMarkupBytes)
                return TPartFailure::MarkupTooLong;
            switch (State) {
            case TState::Plain:
                break;
            case TState::Opened:
                if (c == '!') {
                    State = TState::Declaration;
                    Declaration.clear();
                } else if (c == '?') {
                    OpenSection("?>");
                } else {
                    State = TState::Plain;
                }
                break;
            case TState::Declaration:
                Declaration += c;
                if (Declaration == "--")
                    OpenSection("-->");
                else if (Declaration == "[CDATA[")
                    OpenSection("]]>");
                else if (!QByteArrayView("--").startsWith(Declaration) &&
                         !QByteArrayView("[CDATA[").startsWith(Declaration))
                    return TPartFailure::DocumentType;
                break;
            case TState::Section: {
                const qsizetype length = Terminator.size();
                const bool ends = c == Terminator.back() && Last[1] == Terminator[length - 2] &&
                                  (length < 3 || Last[0] == Terminator[length - 3]);
                if (ends) {
                    State = TState::Plain;
                    Run = 0;
                }
                break;
            }
            }
            Last = {Last[1], c};
        }
        return TPartFailure::None;
    }

private:
    enum class TState { Plain, Opened, Declaration, Section };
    void OpenSection(const char *terminator)
    {
        State = TState::Section;
        Terminator = QByteArray(terminator);
        Last = {0, 0};
    }

    TState State = TState::Plain;
    QByteArray Declaration; // what follows "<!" until it is told apart
    QByteArray Terminator;  // of the open section
    std::array<char, 2> Last{};
    qint64 Run = 0;
};

// The package's part that is open, unpacked as the XML reader asks for it: at most MaxPartBytes, its
// markup checked by a TMarkupGuard.
class TPartDevice : public QIODevice {
public:
    // Unbuffered: the reader asks for what it takes, and a buffered read stops at bytesAvailable().
    explicit TPartDevice(unzFile zip) : Zip(zip) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    ~TPartDevice() override
    {
        if (!Ended)
            unzCloseCurrentFile(Zip);
    }
    TPartDevice(const TPartDevice &) = delete;
    TPartDevice &operator=(const TPartDevice &) = delete;

    TPartFailure Failure = TPartFailure::None;

    bool isSequential() const override { return true; }
    bool atEnd() const override { return (Ended || Failure != TPartFailure::None) && QIODevice::atEnd(); }
    qint64 bytesAvailable() const override
    {
        return QIODevice::bytesAvailable() + (Ended || Failure != TPartFailure::None ? 0 : 1);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (Failure != TPartFailure::None)
            return -1;
        if (Ended)
            return 0;
        const int got = unzReadCurrentFile(Zip, data, unsigned(std::min<qint64>(maxSize, 65536)));
        if (got <= 0) {
            Ended = true;
            // The check sum is compared when the part is closed.
            if (unzCloseCurrentFile(Zip) != UNZ_OK || got < 0)
                Failure = TPartFailure::Damaged;
            return Failure == TPartFailure::None ? 0 : -1;
        }
        Unpacked += got;
        if (Unpacked > TWorkbookReader::MaxPartBytes)
            Failure = TPartFailure::TooLarge;
        else
            Failure = Guard.Feed(data, got);
        return Failure == TPartFailure::None ? got : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile Zip;
    TMarkupGuard Guard;
    qint64 Unpacked = 0;
    bool Ended = false;
};

// The parts of an .xlsx package (a zip file), read through minizip one at a time.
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
    // Makes entry the part that is read; false when the package has none such.
    bool OpenPart(const QString &entry)
    {
        return unzLocateFile(Zip, entry.toUtf8().constData(), 2) == UNZ_OK && unzOpenCurrentFile(Zip) == UNZ_OK;
    }
    unzFile Handle() const { return Zip; }

private:
    unzFile Zip;
};

// One part read as XML, its elements nesting no deeper than MaxDepth.
class TPart {
public:
    // Whether the part is there; read it with Next.
    TPart(TZipPackage &zip, const QString &entry) : Found(zip.OpenPart(entry))
    {
        if (Found) {
            Device = std::make_unique<TPartDevice>(zip.Handle());
            Xml.setDevice(Device.get());
        }
    }

    // The next token; false at the end of the part or when it cannot be read on.
    bool Next()
    {
        if (!Found || Xml.atEnd())
            return false;
        Xml.readNext();
        if (Xml.isStartElement() && ++Depth > TWorkbookReader::MaxDepth) {
            TooDeep = true;
            Xml.raiseError();
        } else if (Xml.isEndElement()) {
            --Depth;
        }
        return !Xml.atEnd();
    }
    // The text of the element just begun, up to its end.
    QString ElementText()
    {
        --Depth;
        return Xml.readElementText();
    }
    // Passes over the element just begun, its content included (nested within MaxDepth).
    void SkipElement()
    {
        const int level = Depth;
        while (Depth >= level && Next()) {
        }
    }
    bool IsStart(QStringView name) const { return Xml.isStartElement() && Xml.name() == name; }
    bool IsEnd(QStringView name) const { return Xml.isEndElement() && Xml.name() == name; }
    QString Attribute(const char *name) const { return Xml.attributes().value(QLatin1StringView(name)).toString(); }
    QXmlStreamAttributes Attributes() const { return Xml.attributes(); }

    // Why the part could not be read through, for the operator (what names the part, e.g. "工作表");
    // empty when it was, or is not in the package.
    QString Failure(const QString &fileName, const QString &what) const
    {
        const TPartFailure failure = TooDeep ? TPartFailure::TooDeep : Device ? Device->Failure : TPartFailure::None;
        switch (failure) {
        case TPartFailure::TooLarge:
            return QStringLiteral("文件%1的%2太大（解压后超过%3MB），不能读取。")
                .arg(fileName, what)
                .arg(TWorkbookReader::MaxPartBytes >> 20);
        case TPartFailure::MarkupTooLong:
            return QStringLiteral("文件%1的%2中有一段内容超过%3MB，不能读取。")
                .arg(fileName, what)
                .arg(TWorkbookReader::MaxMarkupBytes >> 20);
        case TPartFailure::TooDeep:
            return QStringLiteral("文件%1的%2嵌套超过%3层，不能读取。")
                .arg(fileName, what)
                .arg(TWorkbookReader::MaxDepth);
        case TPartFailure::DocumentType:
        case TPartFailure::Damaged:
            return QStringLiteral("文件%1已损坏（%2）。").arg(fileName, what);
        case TPartFailure::None:
            break;
        }
        return Xml.hasError() ? QStringLiteral("文件%1已损坏（%2）。").arg(fileName, what) : QString();
    }

    const bool Found;

private:
    std::unique_ptr<TPartDevice> Device;
    QXmlStreamReader Xml;
    int Depth = 0;
    bool TooDeep = false;
};

// The text of the element the part stands on, joining its <t> pieces (rich text has several);
// phonetic runs (<rPh>) are not part of the shown text.
QString InlineText(TPart &part, const QString &end)
{
    QString text;
    int phonetic = 0;
    while (part.Next()) {
        if (part.IsStart(u"rPh"))
            ++phonetic;
        else if (part.IsStart(u"t") && phonetic == 0)
            text += part.ElementText();
        else if (part.IsEnd(u"rPh"))
            --phonetic;
        else if (part.IsEnd(end))
            break;
    }
    return text;
}

// The package path of the workbook's first sheet, from workbook.xml and its relations; empty with
// the reason in *failure when one of them cannot be read.
QString FirstSheetPath(TZipPackage &zip, const QString &fileName, QString *failure)
{
    QString relationId;
    {
        TPart workbook(zip, QStringLiteral("xl/workbook.xml"));
        while (relationId.isEmpty() && workbook.Next())
            if (workbook.IsStart(u"sheet"))
                for (const QXmlStreamAttribute &attribute : workbook.Attributes())
                    if (attribute.name() == u"id")
                        relationId = attribute.value().toString();
        *failure = relationId.isEmpty() ? workbook.Failure(fileName, QStringLiteral("工作簿")) : QString();
    }
    if (!relationId.isEmpty()) {
        TPart relations(zip, QStringLiteral("xl/_rels/workbook.xml.rels"));
        while (relations.Next()) {
            if (relations.IsStart(u"Relationship") && relations.Attribute("Id") == relationId) {
                const QString target = relations.Attribute("Target");
                return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
        }
        *failure = relations.Failure(fileName, QStringLiteral("工作簿"));
    }
    return failure->isEmpty() ? QStringLiteral("xl/worksheets/sheet1.xml") : QString();
}

// Which cell styles of a package (by their index, the s attribute of a cell) show dates. A workbook
// has a few hundred styles; more than MaxStyles are taken for no dates.
constexpr std::size_t MaxStyles = 65536;
std::vector<bool> DateStyles(TZipPackage &zip, const QString &fileName, QString *failure)
{
    std::vector<bool> dateStyles;
    std::map<int, bool> customDate;
    bool inCellStyles = false;
    TPart styles(zip, QStringLiteral("xl/styles.xml"));
    while (styles.Next()) {
        if (styles.IsStart(u"numFmt") && customDate.size() < MaxStyles) {
            customDate[styles.Attribute("numFmtId").toInt()] = IsDateFormatCode(styles.Attribute("formatCode"));
        } else if (styles.IsStart(u"cellXfs")) {
            inCellStyles = true;
        } else if (styles.IsEnd(u"cellXfs")) {
            inCellStyles = false;
        } else if (inCellStyles && styles.IsStart(u"xf") && dateStyles.size() < MaxStyles) {
            const int id = styles.Attribute("numFmtId").toInt();
            const auto custom = customDate.find(id);
            dateStyles.push_back(custom != customDate.end() ? custom->second : IsBuiltInDateFormat(id));
        }
    }
    *failure = styles.Failure(fileName, QStringLiteral("样式"));
    return dateStyles;
}

// What a <c> element of a sheet holds: its value (<v>) or its inline text (<is>).
struct TXlsxCellContent {
    QString Value;
    QString InlineText;
};

// Reads the <c> element the part stands on up to its end.
TXlsxCellContent ReadCellContent(TPart &part)
{
    TXlsxCellContent content;
    while (part.Next()) {
        if (part.IsStart(u"v"))
            content.Value = part.ElementText();
        else if (part.IsStart(u"is"))
            content.InlineText = InlineText(part, QStringLiteral("is"));
        else if (part.IsEnd(u"c"))
            break;
    }
    return content;
}

// The text of an .xlsx cell of the given type (its t attribute) but a shared string's.
QString XlsxCellText(const QString &type, const TXlsxCellContent &content, bool dateStyle)
{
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

QString ColumnName(qint64 column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + int((column - 1) % 26)));
    return name;
}

QString OutsideTheSheet(const QString &fileName, const QString &reference, int maxRows, int maxColumns)
{
    return QStringLiteral("文件%1的单元格%2超出了工作表的范围（最多%3行、%4列），不能读取。")
        .arg(fileName, reference)
        .arg(maxRows)
        .arg(ColumnName(maxColumns));
}

} // namespace

std::optional<std::pair<qint64, qint64>> ParseCellReference(const QString &reference)
{
    // Up to three letters name a column of any sheet; a fourth is taken (past any sheet) so that the
    // reference can be refused by its place rather than as no reference.
    qsizetype letters = 0;
    qint64 column = 0;
    while (letters < reference.size() && reference[letters].isLetter()) {
        const QChar c = reference[letters].toUpper();
        if (c < u'A' || c > u'Z' || letters == 4)
            return std::nullopt;
        column = column * 26 + (c.unicode() - u'A' + 1);
        ++letters;
    }
    const QStringView digits = QStringView(reference).mid(letters);
    bool ok = digits.size() <= 12;
    const qint64 row = ok ? digits.toLongLong(&ok) : 0;
    if (letters == 0 || !ok || row < 1 || !digits.front().isDigit())
        return std::nullopt;
    return std::make_pair(row, column);
}

QString TWorkbookReader::CellReference(int row, int column) { return ColumnName(column) + QString::number(row); }

bool TWorkbookReader::Open(const QString &fileName, QString *error, int lastColumn)
{
    Cells.clear();
    LastColumn = lastColumn;
    Rows = 0;
    Columns = 0;
    const QString reason = !QFileInfo(fileName).isFile() ? QStringLiteral("文件%1不存在。").arg(fileName)
                           : IsCompoundFile(fileName)    ? ReadXls(fileName)
                                                         : ReadXlsx(fileName);
    if (reason.isEmpty()) {
        Settle();
        return true;
    }
    std::deque<TCell>().swap(Cells);
    if (error)
        *error = reason;
    return false;
}

bool TWorkbookReader::Keep(int row, int column, const QString &text)
{
    if (LastColumn > 0 && column > LastColumn)
        return true;
    if (Cells.size() >= std::size_t(MaxCells))
        return false;
    Cells.push_back({row, column, text});
    return true;
}

QString TWorkbookReader::TooManyCells(const QString &fileName) const
{
    return QStringLiteral("文件%1的单元格太多（超过%2个），不能读取。请分成几个文件。").arg(fileName).arg(MaxCells);
}

void TWorkbookReader::Settle()
{
    const auto place = [](const TCell &cell) { return std::make_pair(cell.Row, cell.Column); };
    std::stable_sort(Cells.begin(), Cells.end(), [&](const TCell &a, const TCell &b) { return place(a) < place(b); });
    // Of a place written twice the later cell counts, as it does on the sheet's own reading. The
    // cells kept move up in place: a second list would double the memory at its peak.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Cells.size(); ++i) {
        if (Cells[i].Text.isEmpty() || (i + 1 < Cells.size() && place(Cells[i + 1]) == place(Cells[i])))
            continue;
        Rows = std::max(Rows, Cells[i].Row);
        Columns = std::max(Columns, Cells[i].Column);
        if (kept != i)
            Cells[kept] = std::move(Cells[i]);
        ++kept;
    }
    Cells.erase(Cells.begin() + std::ptrdiff_t(kept), Cells.end());
}

QString TWorkbookReader::ReadXls(const QString &fileName)
{
    // The .xls library keeps a slot for every place of every sheet's declared extent: the extent is
    // read and bounded first, and a file whose extent cannot be read is not handed to it.
    const std::optional<TXlsExtent> extent = ReadXlsExtent(fileName);
    if (!extent)
        return QStringLiteral("文件%1不是可读取的.xls工作簿。").arg(fileName);
    if (extent->Rows > XlsMaxRows || extent->Columns > XlsMaxColumns)
        return OutsideTheSheet(fileName, CellReference(extent->Rows, extent->Columns), XlsMaxRows, XlsMaxColumns);
    if (extent->Places > MaxXlsPlaces)
        return QStringLiteral("文件%1的工作表范围太大（%2行×%3列），不能读取。请删除多余的行和列，或另存为.xlsx。")
            .arg(fileName)
            .arg(extent->Rows)
            .arg(extent->Columns);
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
            if (freexl_get_cell_value(handle, row, column, &value) != FREEXL_OK)
                continue;
            const QString text = XlsCellText(value);
            if (!text.isEmpty() && !Keep(int(row) + 1, column + 1, text)) {
                freexl_close(handle);
                return TooManyCells(fileName);
            }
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
    QString failure;
    const QString sheetPath = FirstSheetPath(zip, fileName, &failure);
    if (!failure.isEmpty())
        return failure;
    const std::vector<bool> dateStyles = DateStyles(zip, fileName, &failure);
    if (!failure.isEmpty())
        return failure;

    // The sheet first: of the shared strings only those its kept cells name are read afterwards.
    std::deque<std::pair<int, std::size_t>> sharedCells; // (string index, place in Cells)
    {
        TPart sheet(zip, sheetPath);
        if (!sheet.Found)
            return QStringLiteral("文件%1中没有可读取的工作表。").arg(fileName);
        qint64 row = 0;
        qint64 nextColumn = 1;
        while (sheet.Next()) {
            if (sheet.IsStart(u"row")) {
                bool ok = false;
                const qint64 number = sheet.Attribute("r").toLongLong(&ok);
                row = ok ? number : row + 1;
                nextColumn = 1;
            } else if (sheet.IsStart(u"c")) {
                qint64 cellRow = row;
                qint64 column = nextColumn;
                QString reference = sheet.Attribute("r");
                if (!reference.isEmpty()) {
                    const std::optional<std::pair<qint64, qint64>> place = ParseCellReference(reference);
                    if (!place)
                        return QStringLiteral("文件%1已损坏（单元格%2）。").arg(fileName, reference);
                    std::tie(cellRow, column) = *place;
                } else {
                    reference = ColumnName(column) + QString::number(cellRow);
                }
                if (cellRow > XlsxMaxRows || column > XlsxMaxColumns)
                    return OutsideTheSheet(fileName, reference, XlsxMaxRows, XlsxMaxColumns);
                nextColumn = column + 1;
                const QString type = sheet.Attribute("t");
                const qsizetype style = sheet.Attribute("s").toLongLong();
                const bool dateStyle =
                    style >= 0 && style < qsizetype(dateStyles.size()) && dateStyles[std::size_t(style)];
                const TXlsxCellContent content = ReadCellContent(sheet);
                if (cellRow < 1)
                    continue;
                bool isIndex = false;
                const int index = type == u"s" ? content.Value.toInt(&isIndex) : 0;
                if (isIndex && index >= 0 && (LastColumn == 0 || column <= LastColumn))
                    sharedCells.emplace_back(index, Cells.size());
                if (!Keep(int(cellRow), int(column), type == u"s" ? QString() : XlsxCellText(type, content, dateStyle)))
                    return TooManyCells(fileName);
            }
        }
        if (const QString unread = sheet.Failure(fileName, QStringLiteral("工作表")); !unread.isEmpty())
            return unread;
    }
    if (sharedCells.empty())
        return {};
    std::sort(sharedCells.begin(), sharedCells.end());
    TPart strings(zip, QStringLiteral("xl/sharedStrings.xml"));
    std::size_t next = 0; // the first of sharedCells not given its text yet
    for (int index = 0; next < sharedCells.size() && strings.Next();) {
        if (!strings.IsStart(u"si"))
            continue;
        if (sharedCells[next].first != index) {
            strings.SkipElement();
        } else {
            const QString text = InlineText(strings, QStringLiteral("si"));
            for (; next < sharedCells.size() && sharedCells[next].first == index; ++next)
                Cells[sharedCells[next].second].Text = text;
        }
        ++index;
    }
    return strings.Failure(fileName, QStringLiteral("共享字符串"));
}

QString TWorkbookReader::Cell(int row, int column) const
{
    const auto found = std::lower_bound(Cells.begin(), Cells.end(), std::make_pair(row, column),
                                        [](const TCell &cell, const std::pair<int, int> &place) {
                                            return std::make_pair(cell.Row, cell.Column) < place;
                                        });
    return found != Cells.end() && found->Row == row && found->Column == column ? found->Text : QString();
}

QList<int> TWorkbookReader::RowsWithText(int lastColumn) const
{
    QList<int> rows;
    for (const TCell &cell : Cells)
        if (cell.Column <= lastColumn && (rows.isEmpty() || rows.last() != cell.Row) && !cell.Text.trimmed().isEmpty())
            rows << cell.Row;
    return rows;
}
