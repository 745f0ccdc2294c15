/*
 * Qt Test cases for the workbook reader and writer. Most tests write a file into a temporary
 * folder, through TWorkbookWriter, through WritePackage with hand-made package parts, or from
 * TXlsFixture bytes. They then open it with TWorkbookReader and compare cells by 1-based row and
 * column, along with RowCount and ColumnCount. PackageEntry unzips single parts so a test can
 * check the markup the writer produced. Data slots supply input rows together with the expected
 * refusal message, where an empty message means the file must be read.
 */
#include "Workbook.h"
#include "WorkbookFiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <minizip/unzip.h>

namespace {

// A package whose first sheet has the given sheetData content.
QString SheetPackage(const QTemporaryDir &dir, const QByteArray &sheetData)
{
    // Wraps the given rows in a minimal worksheet as the package's only part and returns the path,
    // or an empty string when writing fails. The name is not ASCII, so every test using it also
    // opens such a path.
    const QString fileName = dir.filePath(QStringLiteral("名单.xlsx"));
    return WritePackage(fileName, {{QStringLiteral("xl/worksheets/sheet1.xml"),
                                    "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"}})
               ? fileName
               : QString();
}

// Returns an entry's uncompressed bytes, or an empty array when the archive or entry cannot be
// opened. A failed lookup therefore shows up as a failed contains check.
QByteArray PackageEntry(const QString &fileName, const char *entry)
{
    QByteArray bytes;
    // encodeName gives the path in the local 8-bit encoding that minizip takes.
    unzFile zip = unzOpen64(QFile::encodeName(fileName).constData());
    if (!zip)
        return bytes;
    // A case-sensitivity value of 2 asks minizip for a case-insensitive match of the entry name.
    if (unzLocateFile(zip, entry, 2) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int got = 0;
        // Reads 4096 bytes at a time until the call returns 0 at the end or a negative value on
        // error.
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return bytes;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies rows, and the slot of the same
// name runs once per row.
class TestWorkbook : public QObject {
    Q_OBJECT

private slots:
    void exportReadsBackWithItsLayout();
    void alignedRangeWithoutMerge();
    void readsPackagesOfOtherWriters();
    void readsXlsWorkbooks();
    void unreadableFilesFail_data();
    void unreadableFilesFail();
    void saveToUnwritablePlaceFails();
    void wholeNumbersAreNumericCells();
    void datesAndNumbersReadAsShown();
    void fileNameGetsTheExtension_data();
    void fileNameGetsTheExtension();
    void cellsBeyondTheSheetAreRefused_data();
    void cellsBeyondTheSheetAreRefused();
    void markupTheReaderWouldHoldWholeIsRefused_data();
    void markupTheReaderWouldHoldWholeIsRefused();
    void xlsExtentIsBoundedBeforeReading_data();
    void xlsExtentIsBoundedBeforeReading();
    void onlyTheChosenColumnsAreKept();
};

// Rows and columns are 1-based. The text at column 9 of row 3 sets ColumnCount to 9. The empty
// text at row 5 leaves RowCount at 4, and a cell outside the written range, such as 99,99, reads
// as empty.
void TestWorkbook::exportReadsBackWithItsLayout()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("统计.xlsx"));
    TWorkbookWriter writer;
    writer.SetSheetFormat(2, 10, QStringLiteral("宋体"));
    writer.SetRowHeight(16);
    writer.SetColumnWidth(1, 12);
    writer.SetColumnWidth(2, 20);
    writer.MergeRange(QStringLiteral("A1:I1"), 3);
    writer.SetCell(1, 1, QStringLiteral("考勤统计表"));
    writer.SetCellFont(1, 1, 12, QStringLiteral("黑体"));
    writer.SetCell(2, 1, QStringLiteral("0012")); // text stays text: leading zeros kept
    writer.SetCell(2, 2, QStringLiteral("张三"));
    writer.SetCell(3, 9, QStringLiteral("8.50"));
    writer.SetCell(4, 3, QStringLiteral("a&b<c>\"d\""));
    writer.SetCell(5, 1, QString()); // an empty text leaves the sheet's extent alone
    QString error;
    QVERIFY2(writer.SaveAs(fileName, &error), qPrintable(error));

    TWorkbookReader reader;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("考勤统计表"));
    QCOMPARE(reader.Cell(1, 2), QString());
    QCOMPARE(reader.Cell(2, 1), QStringLiteral("0012"));
    QCOMPARE(reader.Cell(2, 2), QStringLiteral("张三"));
    QCOMPARE(reader.Cell(3, 9), QStringLiteral("8.50"));
    QCOMPARE(reader.Cell(4, 3), QStringLiteral("a&b<c>\"d\""));
    QCOMPARE(reader.Cell(99, 99), QString());
    QCOMPARE(reader.RowCount(), 4);
    QCOMPARE(reader.ColumnCount(), 9);

    // The layout is checked in the written parts themselves, because the reader returns only
    // texts.
    const QByteArray sheet = PackageEntry(fileName, "xl/worksheets/sheet1.xml");
    QVERIFY(sheet.contains("<mergeCell ref=\"A1:I1\"/>"));
    QVERIFY(sheet.contains("defaultRowHeight=\"16\""));
    const QByteArray styles = PackageEntry(fileName, "xl/styles.xml");
    QVERIFY(styles.contains(QStringLiteral("黑体").toUtf8()));
    QVERIFY(styles.contains(QStringLiteral("宋体").toUtf8()));
    // Either a text format code or the built-in text format 49 keeps 0012 from becoming a number.
    QVERIFY(styles.contains("formatCode=\"@\"") || styles.contains("numFmtId=\"49\""));
}

// AlignRange must set alignment over a range without writing a merge, and the caption and data
// cells must still get distinct formats.
void TestWorkbook::alignedRangeWithoutMerge()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("details.xlsx"));
    TWorkbookWriter writer;
    writer.SetSheetFormat(2, 12, QStringLiteral("宋体"));
    writer.AlignRange(QStringLiteral("A1:I1"), 3);
    writer.SetCell(1, 2, QStringLiteral("星期"));
    writer.SetCell(2, 2, QStringLiteral("星期一"));
    QString error;
    QVERIFY2(writer.SaveAs(fileName, &error), qPrintable(error));
    const QByteArray sheet = PackageEntry(fileName, "xl/worksheets/sheet1.xml");
    QVERIFY(!sheet.contains("mergeCell"));
    const QByteArray styles = PackageEntry(fileName, "xl/styles.xml");
    QVERIFY(styles.contains("horizontal=\"center\""));
    QVERIFY(styles.contains("horizontal=\"left\""));
    // The caption row and the data row use different formats.
    const auto styleOf = [&](const char *cell) {
        const qsizetype at = sheet.indexOf(QByteArray("r=\"") + cell + "\"");
        return at < 0 ? QByteArray() : sheet.mid(at, sheet.indexOf('>', at) - at);
    };
    QVERIFY(!styleOf("B1").isEmpty());
    QVERIFY(styleOf("B1").mid(6) != styleOf("B2").mid(6));
}

void TestWorkbook::readsPackagesOfOtherWriters()
{
    // First sheet found through the relations, shared and rich strings, inline strings, numbers,
    // booleans, a formula's cached text and cells without references.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("import.xlsx"));
    // The workbook lists the sheet 人员 first, through rId7, whose target is an absolute part path.
    // The lone 9 in sheet1 must therefore not appear.
    QVERIFY(WritePackage(
        fileName,
        {
            {QStringLiteral("xl/workbook.xml"),
             R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             R"(<sheets><sheet name="人员" sheetId="3" r:id="rId7"/><sheet name="B" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
             R"(<Relationship Id="rId7" Target="/xl/worksheets/people.xml"/></Relationships>)"},
            {QStringLiteral("xl/sharedStrings.xml"),
             QStringLiteral(
                 "<sst><si><t>工号</t></si><si><r><t>姓</t></r><r><t>名</t></r><rPh><t>x</t></rPh></si></sst>")
                 .toUtf8()},
            {QStringLiteral("xl/worksheets/sheet1.xml"),
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c></row></sheetData></worksheet>"},
            {QStringLiteral("xl/worksheets/people.xml"),
             QStringLiteral("<worksheet><sheetData>"
                            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                            "<row r=\"3\"><c><v>12</v></c><c t=\"inlineStr\"><is><t>李四</t></is></c>"
                            "<c r=\"E3\"><v>12.5</v></c><c r=\"F3\" t=\"b\"><v>1</v></c>"
                            "<c r=\"G3\" t=\"str\"><f>A3</f><v>x12</v></c><c r=\"H3\" t=\"s\"><v>7</v></c></row>"
                            "</sheetData></worksheet>")
                 .toUtf8()},
        }));

    TWorkbookReader reader;
    QString error;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("工号"));
    // The rich string's runs join into one text, and its phonetic run is left out.
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("姓名"));
    // Cells without r follow on from the previous column, so row 3's first cell is A3 and the
    // inline string is B3.
    QCOMPARE(reader.Cell(3, 1), QStringLiteral("12"));
    QCOMPARE(reader.Cell(3, 2), QStringLiteral("李四"));
    QCOMPARE(reader.Cell(3, 5), QStringLiteral("12.5"));
    QCOMPARE(reader.Cell(3, 6), QStringLiteral("1")); // as a TRUE cell of an .xls workbook reads
    QCOMPARE(reader.Cell(3, 7), QStringLiteral("x12"));
    QCOMPARE(reader.Cell(3, 8), QString()); // a shared string index outside the table
    // Row 2 is absent, but the count still runs to the last row, 3. The empty H3 does not extend
    // the columns, which leaves 7.
    QCOMPARE(reader.RowCount(), 3);
    QCOMPARE(reader.ColumnCount(), 7);
}

void TestWorkbook::readsXlsWorkbooks()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("import.xls"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The fixture's rows and columns are 0-based, so cell 3,4 reads back at 4,5, and row 3 between
    // them stays empty.
    file.write(TXlsFixture::Workbook({{0, 0, QStringLiteral("工号")},
                                      {0, 1, QStringLiteral("姓名")},
                                      {1, 0, 12.0},
                                      {1, 1, QStringLiteral("张三")},
                                      {3, 4, 12.5}}));
    file.close();

    TWorkbookReader reader;
    QString error;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("工号"));
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("姓名"));
    // The number 12.0 reads back without a fraction.
    QCOMPARE(reader.Cell(2, 1), QStringLiteral("12"));
    QCOMPARE(reader.Cell(2, 2), QStringLiteral("张三"));
    QCOMPARE(reader.Cell(4, 5), QStringLiteral("12.5"));
    QCOMPARE(reader.Cell(3, 1), QString());
    QCOMPARE(reader.RowCount(), 4);
    QCOMPARE(reader.ColumnCount(), 5);
}

// Each row is the content written to in.xlsx. An empty array writes no file at all, and the words
// zip and damaged select packages built in the test.
void TestWorkbook::unreadableFilesFail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("plain text") << QByteArray("工号,姓名\n1,张三\n");
    // This is only the compound-file signature followed by text, with no sectors behind it.
    QTest::newRow("damaged xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a workbook");
    QTest::newRow("zip without sheet") << QByteArray("zip");
    QTest::newRow("damaged sheet") << QByteArray("damaged");
}

void TestWorkbook::unreadableFilesFail()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("in.xlsx"));
    // Any content that is neither marker nor empty is written to the file as it is.
    if (content == "zip")
        QVERIFY(WritePackage(fileName, {{QStringLiteral("readme.txt"), "x"}}));
    else if (content == "damaged")
        QVERIFY(WritePackage(fileName, {{QStringLiteral("xl/worksheets/sheet1.xml"),
                                         "<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c><c r=\"1A\">"}}));
    else if (!content.isEmpty()) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    TWorkbookReader reader;
    QString error;
    // A failed Open must give a message and leave the reader empty, with no rows and empty cells.
    QVERIFY(!reader.Open(fileName, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(reader.RowCount(), 0);
    QCOMPARE(reader.Cell(1, 1), QString());
}

void TestWorkbook::saveToUnwritablePlaceFails()
{
    QTemporaryDir dir;
    TWorkbookWriter writer;
    writer.SetCell(1, 1, QStringLiteral("x"));
    QString error;
    // The parent folders do not exist, so saving fails. The error must contain the phrase about
    // whether the folder exists.
    QVERIFY(!writer.SaveAs(dir.filePath(QStringLiteral("no/such/folder/out.xlsx")), &error));
    QVERIFY2(error.contains(QStringLiteral("文件夹是否存在")), qPrintable(error));
}

// Counts sum and sort in the sheet: they are numbers, while texts that only look like numbers keep
// their form.
void TestWorkbook::wholeNumbersAreNumericCells()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("n.xlsx"));
    TWorkbookWriter writer;
    writer.SetCell(1, 1, QStringLiteral("19"));
    writer.SetCell(1, 2, QStringLiteral("-7"));
    writer.SetCell(1, 3, QStringLiteral("0"));
    writer.SetCell(1, 4, QStringLiteral("007"));
    writer.SetCell(1, 5, QStringLiteral("+3"));
    writer.SetCell(1, 6, QStringLiteral("12345678901234567890")); // more digits than a number keeps
    QString error;
    QVERIFY2(writer.SaveAs(fileName, &error), qPrintable(error));
    const QByteArray sheet = PackageEntry(fileName, "xl/worksheets/sheet1.xml");
    // Numeric cells carry at most a style attribute before their value, and no t attribute.
    for (const char *numeric : {"A1", "B1", "C1"})
        QVERIFY2(QRegularExpression(QStringLiteral("<c r=\"%1\"( s=\"\\d+\")?><v>").arg(numeric))
                     .match(QString::fromUtf8(sheet))
                     .hasMatch(),
                 numeric);
    // Text cells carry a style and t="s". The leading zero, the plus sign and the 20 digits, which
    // a double would round, all stay as typed.
    for (const char *text : {"D1", "E1", "F1"})
        QVERIFY2(sheet.contains(QStringLiteral("<c r=\"%1\" s=\"").arg(text).toUtf8()) &&
                     QRegularExpression(QStringLiteral("<c r=\"%1\"[^>]* t=\"s\"").arg(text))
                         .match(QString::fromUtf8(sheet))
                         .hasMatch(),
                 text);
    TWorkbookReader reader;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    // Whole numbers read back without a fraction, and texts read back exactly.
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("19"));
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("-7"));
    QCOMPARE(reader.Cell(1, 4), QStringLiteral("007"));
    QCOMPARE(reader.Cell(1, 6), QStringLiteral("12345678901234567890"));
}

// A sheet of another program: a date, a date with a time, a time, a date in a format of its own, and
// numbers large and small.
void TestWorkbook::datesAndNumbersReadAsShown()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("d.xlsx"));
    // Style 1 uses built-in format 14, style 2 uses built-in 22, style 3 uses the custom date
    // format 164, and style 4 uses the custom number format 165.
    QVERIFY(
        WritePackage(fileName, {{QStringLiteral("xl/styles.xml"),
                                 "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"164\" "
                                 "formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
                                 "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;元&quot;\"/></numFmts>"
                                 "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/>"
                                 "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>"},
                                {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData><row r=\"1\">"
                                                                             "<c r=\"A1\" s=\"1\"><v>45356</v></c>"
                                                                             "<c r=\"B1\" s=\"2\"><v>45356.5</v></c>"
                                                                             "<c r=\"C1\" s=\"2\"><v>0.75</v></c>"
                                                                             "<c r=\"D1\" s=\"3\"><v>45357</v></c>"
                                                                             "<c r=\"E1\" s=\"4\"><v>12.5</v></c>"
                                                                             "<c r=\"F1\"><v>1E+20</v></c>"
                                                                             "<c r=\"G1\"><v>0.1</v></c>"
                                                                             "</row></sheetData></worksheet>"}}));
    TWorkbookReader reader;
    QString error;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    // Serial 45356 reads as 2024-03-05. The half day adds 12:00:00, and 0.75 on its own reads as
    // 18:00:00.
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("2024-03-05"));
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("2024-03-05 12:00:00"));
    QCOMPARE(reader.Cell(1, 3), QStringLiteral("18:00:00"));
    // A custom format made of date parts reads as a date, while the 0.00 format with a suffix
    // gives the bare number 12.5.
    QCOMPARE(reader.Cell(1, 4), QStringLiteral("2024-03-06"));
    QCOMPARE(reader.Cell(1, 5), QStringLiteral("12.5"));
    // 1E+20 is written out in full, and 0.1 keeps its short form.
    QCOMPARE(reader.Cell(1, 6), QStringLiteral("100000000000000000000"));
    QCOMPARE(reader.Cell(1, 7), QStringLiteral("0.1"));
}

void TestWorkbook::fileNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // A name gets .xlsx unless it already ends with it, in any letter case. An .xls name gets
    // .xlsx added after it.
    QTest::newRow("bare") << "/tmp/考勤"
                          << "/tmp/考勤.xlsx";
    QTest::newRow("has it") << "/tmp/a.xlsx"
                            << "/tmp/a.xlsx";
    QTest::newRow("upper case") << "/tmp/a.XLSX"
                                << "/tmp/a.XLSX";
    QTest::newRow("old extension") << "/tmp/a.xls"
                                   << "/tmp/a.xls.xlsx";
}

void TestWorkbook::fileNameGetsTheExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(WorkbookFileName(chosen), written);
}

// A reference past the sheet is refused with the file and the cell named, whatever else the file
// holds; the sheet's very last cell is read.
void TestWorkbook::cellsBeyondTheSheetAreRefused_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QString>("refusedCell"); // empty: read
    QTest::newRow("row 2,000,000,000") << QByteArray(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                                     R"(<row r="2000000000"><c r="A2000000000"><v>1</v></c></row>)")
                                       << QStringLiteral("A2000000000");
    // With no r on the cell, its place comes from the row's r, so the refusal names A1048577.
    QTest::newRow("a row past the last, its cell without a reference")
        << QByteArray(R"(<row r="1048577"><c><v>1</v></c></row>)") << QStringLiteral("A1048577");
    QTest::newRow("a column past XFD") << QByteArray(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")
                                       << QStringLiteral("XFE1");
    // Eleven digits, against the row limit's seven, must be refused rather than wrapped.
    QTest::newRow("a row number of more digits than any")
        << QByteArray(R"(<row r="1"><c r="B99999999999"><v>1</v></c></row>)") << QStringLiteral("B99999999999");
    QTest::newRow("the sheet's last cell")
        << QByteArray(R"(<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>)") << QString();
}

void TestWorkbook::cellsBeyondTheSheetAreRefused()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, refusedCell);
    QTemporaryDir dir;
    const QString fileName = SheetPackage(dir, sheetData);
    TWorkbookReader reader;
    QString error;
    const bool read = reader.Open(fileName, &error);
    if (refusedCell.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        // The last cell must read back at row 1048576, column 16384.
        QCOMPARE(reader.Cell(1048576, 16384), QStringLiteral("7"));
        return;
    }
    QVERIFY(!read);
    QCOMPARE(error, QStringLiteral("文件%1的单元格%2超出了工作表的范围（最多1048576行、XFD列），不能读取。")
                        .arg(fileName, refusedCell));
    // A refused file leaves no rows behind.
    QCOMPARE(reader.RowCount(), 0);
}

// What the XML reader would keep whole in memory, however long: refused at its bound, and read just
// below it.
void TestWorkbook::markupTheReaderWouldHoldWholeIsRefused_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QString>("refusal"); // empty: read
    // A text of the bound minus 100 bytes must be read, while one byte past the bound must be
    // refused.
    const QByteArray justBelow(int(TWorkbookReader::MaxMarkupBytes) - 100, 'x');
    const QByteArray past(int(TWorkbookReader::MaxMarkupBytes) + 1, 'x');
    const QString tooLong = QStringLiteral("的工作表中有一段内容超过1MB，不能读取。");
    const auto inlineText = [](const QByteArray &text) {
        return R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + text + "</t></is></c></row>";
    };
    QTest::newRow("a text just below the bound") << inlineText(justBelow) << QString();
    QTest::newRow("a text past it") << inlineText(past) << tooLong;
    QTest::newRow("an attribute past it") << R"(<row r="1"><c r="A1" x=")" + past + R"("/></row>)" << tooLong;
    // Here bound / 3 + 1 copies of three bytes exceed the bound by up to three bytes, even though
    // the content is full of markup.
    QTest::newRow("a comment past it, with markup inside")
        << "<!--" + QByteArray("<a>").repeated(int(TWorkbookReader::MaxMarkupBytes) / 3 + 1) + "-->" << tooLong;
    QTest::newRow("a CDATA section past it")
        << "<![CDATA[" + QByteArray("<a>").repeated(int(TWorkbookReader::MaxMarkupBytes) / 3 + 1) + "]]>" << tooLong;
    // Worksheet, sheetData, row and c, plus MaxDepth x elements, nest deeper than the limit.
    QTest::newRow("nested past the bound")
        << R"(<row r="1"><c r="A1">)" + QByteArray("<x>").repeated(TWorkbookReader::MaxDepth) + "</c></row>"
        << QStringLiteral("的工作表嵌套超过64层，不能读取。");
    // MaxCells + 1 copies of one cell in a single row pass the cell limit, and the message repeats
    // the limit.
    QTest::newRow("more cells than the bound")
        << QByteArray(R"(<row r="1">)") +
               QByteArray(R"(<c r="A1"><v>1</v></c>)").repeated(TWorkbookReader::MaxCells + 1) + "</row>"
        << QStringLiteral("的单元格太多（超过%1个），不能读取。请分成几个文件。").arg(TWorkbookReader::MaxCells);
}

void TestWorkbook::markupTheReaderWouldHoldWholeIsRefused()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString fileName = SheetPackage(dir, sheetData);
    TWorkbookReader reader;
    QString error;
    const bool read = reader.Open(fileName, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        // The whole text, 100 bytes below the bound, must come back as one cell.
        QCOMPARE(reader.Cell(1, 1).size(), TWorkbookReader::MaxMarkupBytes - 100);
    } else {
        QVERIFY(!read);
        // A refusal reads as the word for file, then the path, then the reason.
        QCOMPARE(error, QStringLiteral("文件") + fileName + refusal);
    }
}

// The .xls library keeps a slot for every place a sheet claims: a file of a few kilobytes claiming
// the whole sheet is refused before it is opened, also with its stream in the mini stream.
void TestWorkbook::xlsExtentIsBoundedBeforeReading_data()
{
    QTest::addColumn<TXlsLayout>("layout");
    QTest::addColumn<QString>("refusal"); // after the file's name; empty: read
    // The whole-sheet claim is 65,536 rows by 256 columns, which is 16,777,216 places.
    const QString wholeSheet =
        QStringLiteral("的工作表范围太大（65536行×256列），不能读取。请删除多余的行和列，或另存为.xlsx。");
    QTest::newRow("cells as written") << TXlsLayout{} << QString();
    QTest::newRow("in the mini stream") << TXlsLayout{0, 0, true} << QString();
    QTest::newRow("the whole sheet claimed") << TXlsLayout{65536, 256, false} << wholeSheet;
    QTest::newRow("the whole sheet claimed, in the mini stream") << TXlsLayout{65536, 256, true} << wholeSheet;
    // Row 70,000 passes 65,536 rows, and column 300, KN, lies past IV, the 256th column.
    QTest::newRow("rows past the sheet") << TXlsLayout{70000, 0, true}
                                         << QStringLiteral(
                                                "的单元格B70000超出了工作表的范围（最多65536行、IV列），不能读取。");
    QTest::newRow("columns past IV") << TXlsLayout{0, 300, false}
                                     << QStringLiteral(
                                            "的单元格KN2超出了工作表的范围（最多65536行、IV列），不能读取。");
}

void TestWorkbook::xlsExtentIsBoundedBeforeReading()
{
    QFETCH(TXlsLayout, layout);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("名单.xls"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The cells are 姓名 at A1 and 12 at B2.
    file.write(TXlsFixture::Workbook({{0, 0, QStringLiteral("姓名")}, {1, 1, 12.0}}, layout));
    file.close();
    // The file stays under 8 KB on disk however large the extent it claims, which is why the
    // extent is read before the file is opened.
    QVERIFY(file.size() < 8192);
    TWorkbookReader reader;
    QString error;
    const bool read = reader.Open(fileName, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(reader.Cell(1, 1), QStringLiteral("姓名"));
        QCOMPARE(reader.Cell(2, 2), QStringLiteral("12"));
    } else {
        QVERIFY(!read);
        QCOMPARE(error, QStringLiteral("文件") + fileName + refusal);
    }
}

// The import keeps only the columns it previews: cells right of them, and the shared strings only
// they name, are passed over.
void TestWorkbook::onlyTheChosenColumnsAreKept()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("宽表.xlsx"));
    TWorkbookWriter writer;
    // Writes eight texts across columns A to H of row 1, plus one more text only in G of row 2.
    for (int column = 1; column <= 8; ++column)
        writer.SetCell(1, column, QStringLiteral("第%1列").arg(column));
    writer.SetCell(2, 7, QStringLiteral("只在G列"));
    QString error;
    QVERIFY2(writer.SaveAs(fileName, &error), qPrintable(error));
    TWorkbookReader reader;
    // The third argument keeps columns 1 to 5. G's text lies past it, so row 2 holds nothing kept
    // and RowCount is 1.
    QVERIFY2(reader.Open(fileName, &error, 5), qPrintable(error));
    QCOMPARE(reader.Cell(1, 5), QStringLiteral("第5列"));
    QCOMPARE(reader.Cell(1, 6), QString());
    QCOMPARE(reader.ColumnCount(), 5);
    QCOMPARE(reader.RowCount(), 1);
    // Only row 1 has text in the first 5 columns.
    QCOMPARE(reader.RowsWithText(5), QList<int>{1});
}

// Runs the tests with a core application and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
