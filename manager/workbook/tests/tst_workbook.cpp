#include "Workbook.h"
#include "XlsFixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

// Writes a zip package with the given entries, as another spreadsheet program would.
void WritePackage(const QString &fileName, const std::map<QString, QByteArray> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(fileName).constData(), APPEND_STATUS_CREATE);
    QVERIFY(zip);
    for (const auto &[name, bytes] : entries) {
        QCOMPARE(zipOpenNewFileInZip64(zip, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                 ZIP_OK);
        QCOMPARE(zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())), ZIP_OK);
        QCOMPARE(zipCloseFileInZip(zip), ZIP_OK);
    }
    QCOMPARE(zipClose(zip, nullptr), ZIP_OK);
}

QByteArray PackageEntry(const QString &fileName, const char *entry)
{
    QByteArray bytes;
    unzFile zip = unzOpen64(QFile::encodeName(fileName).constData());
    if (!zip)
        return bytes;
    if (unzLocateFile(zip, entry, 2) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return bytes;
}

} // namespace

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
};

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

    const QByteArray sheet = PackageEntry(fileName, "xl/worksheets/sheet1.xml");
    QVERIFY(sheet.contains("<mergeCell ref=\"A1:I1\"/>"));
    QVERIFY(sheet.contains("defaultRowHeight=\"16\""));
    const QByteArray styles = PackageEntry(fileName, "xl/styles.xml");
    QVERIFY(styles.contains(QStringLiteral("黑体").toUtf8()));
    QVERIFY(styles.contains(QStringLiteral("宋体").toUtf8()));
    QVERIFY(styles.contains("formatCode=\"@\"") || styles.contains("numFmtId=\"49\""));
}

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
    WritePackage(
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
        });

    TWorkbookReader reader;
    QString error;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("工号"));
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("姓名"));
    QCOMPARE(reader.Cell(3, 1), QStringLiteral("12"));
    QCOMPARE(reader.Cell(3, 2), QStringLiteral("李四"));
    QCOMPARE(reader.Cell(3, 5), QStringLiteral("12.5"));
    QCOMPARE(reader.Cell(3, 6), QStringLiteral("1")); // as a TRUE cell of an .xls workbook reads
    QCOMPARE(reader.Cell(3, 7), QStringLiteral("x12"));
    QCOMPARE(reader.Cell(3, 8), QString()); // a shared string index outside the table
    QCOMPARE(reader.RowCount(), 3);
    QCOMPARE(reader.ColumnCount(), 7);
}

void TestWorkbook::readsXlsWorkbooks()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("import.xls"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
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
    QCOMPARE(reader.Cell(2, 1), QStringLiteral("12"));
    QCOMPARE(reader.Cell(2, 2), QStringLiteral("张三"));
    QCOMPARE(reader.Cell(4, 5), QStringLiteral("12.5"));
    QCOMPARE(reader.Cell(3, 1), QString());
    QCOMPARE(reader.RowCount(), 4);
    QCOMPARE(reader.ColumnCount(), 5);
}

void TestWorkbook::unreadableFilesFail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("plain text") << QByteArray("工号,姓名\n1,张三\n");
    QTest::newRow("damaged xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a workbook");
    QTest::newRow("zip without sheet") << QByteArray("zip");
    QTest::newRow("damaged sheet") << QByteArray("damaged");
}

void TestWorkbook::unreadableFilesFail()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("in.xlsx"));
    if (content == "zip")
        WritePackage(fileName, {{QStringLiteral("readme.txt"), "x"}});
    else if (content == "damaged")
        WritePackage(fileName, {{QStringLiteral("xl/worksheets/sheet1.xml"),
                                 "<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c><c r=\"1A\">"}});
    else if (!content.isEmpty()) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    TWorkbookReader reader;
    QString error;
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
    for (const char *numeric : {"A1", "B1", "C1"})
        QVERIFY2(QRegularExpression(QStringLiteral("<c r=\"%1\"( s=\"\\d+\")?><v>").arg(numeric))
                     .match(QString::fromUtf8(sheet))
                     .hasMatch(),
                 numeric);
    for (const char *text : {"D1", "E1", "F1"})
        QVERIFY2(sheet.contains(QStringLiteral("<c r=\"%1\" s=\"").arg(text).toUtf8()) &&
                     QRegularExpression(QStringLiteral("<c r=\"%1\"[^>]* t=\"s\"").arg(text))
                         .match(QString::fromUtf8(sheet))
                         .hasMatch(),
                 text);
    TWorkbookReader reader;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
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
                                                                         "</row></sheetData></worksheet>"}});
    TWorkbookReader reader;
    QString error;
    QVERIFY2(reader.Open(fileName, &error), qPrintable(error));
    QCOMPARE(reader.Cell(1, 1), QStringLiteral("2024-03-05"));
    QCOMPARE(reader.Cell(1, 2), QStringLiteral("2024-03-05 12:00:00"));
    QCOMPARE(reader.Cell(1, 3), QStringLiteral("18:00:00"));
    QCOMPARE(reader.Cell(1, 4), QStringLiteral("2024-03-06"));
    QCOMPARE(reader.Cell(1, 5), QStringLiteral("12.5"));
    QCOMPARE(reader.Cell(1, 6), QStringLiteral("100000000000000000000"));
    QCOMPARE(reader.Cell(1, 7), QStringLiteral("0.1"));
}

void TestWorkbook::fileNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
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

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
