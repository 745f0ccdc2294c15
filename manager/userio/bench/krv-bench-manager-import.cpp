// krv-bench-manager-import: the import of a large user sheet as the operator runs it: the workbook read
// into the import dialog's preview, then the users added from it; and the client's memory while it
// reads or refuses hostile workbooks of a few megabytes.
#include "BenchScratch.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "InputNameForm.h"
#include "ManagerContext.h"
#include "SeedRows.h"
#include "UserImport.h"
#include "Workbook.h"
#include "WorkbookFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <functional>

using namespace manager;

namespace {

// Shown by --help; the three line shapes it quotes are the ones RunImport prints, so a change to
// either should keep the two alike.
const char *const Description =
    "Writes a user sheet of N rows (a header, then names and genders; every 100th name repeats an\n"
    "earlier one), reads it into the import dialog and imports it into a new database: SQLite in a\n"
    "temporary folder, or PostgreSQL (--engine postgresql, the password in KRV_DB_PASSWORD; the database\n"
    "is created and dropped again). Then reads hostile workbooks of a few megabytes each into the dialog\n"
    "and imports what it takes of them into an SQLite database of their own: a cell at row 2,000,000,000, a stray cell "
    "at B1048576, .xls files\n"
    "claiming the whole sheet, a million rows, one text of 200 MB, a sheet unpacking to 300 MB, elements\n"
    "nested a million deep, a million shared strings, and the largest sheet one import takes. Each file\n"
    "is read and imported by a process of its own (this program with --measure), whose memory is the\n"
    "growth of its peak resident memory while it reads and imports. The lines read\n"
    "  user import: N rows read in X s, M imported and K skipped in Y s, memory +Z MiB\n"
    "  hostile workbook NAME: S KB, imported M users | refused, in X s, memory +Z MiB\n"
    "  hostile workbooks: F files of at most S KB, R refused, largest memory growth +Z MiB\n"
    "The program fails when a hostile workbook is read that should be refused, or the other way round.";

// A sheet of the given rows' parts, the header and the rows joined as written.
TPackagePart Sheet(const QByteArray &rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

// Builds a row holding one inline-string cell in column A; name goes into the XML as it is, so it
// must hold no markup characters.
QByteArray InlineRow(int row, const QString &name)
{
    return QStringLiteral(R"(<row r="%1"><c r="A%1" t="inlineStr"><is><t>%2</t></is></c></row>)")
        .arg(row)
        .arg(name)
        .toUtf8();
}

// A hostile workbook: how it is written, and how many users its import adds (-1: it is refused).
struct THostileWorkbook {
    // Printed in each report line and in the failure text.
    QString Name;
    // Written into the bench folder, and removed once measured.
    QString FileName;
    std::function<bool(const QString &fileName)> Write;
    // Compared with the child's IMPORTED figure; the default of -1 expects the dialog to refuse
    // the file.
    int Imported = -1;
};

// Writes an .xls holding only the header 姓名 and one name 张三, with the layout deciding how large a
// sheet it claims; it returns true only when the file opened and the write put out more than zero
// bytes.
bool WriteXls(const QString &fileName, const TXlsLayout &layout)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) &&
           file.write(TXlsFixture::Workbook({{0, 0, QStringLiteral("姓名")}, {1, 0, QStringLiteral("张三")}}, layout)) >
               0;
}

// Entries given no fourth value keep Imported at -1: seven of the ten must be refused, and only
// the stray-cell, shared-strings and largest-sheet files are expected to be read.
std::vector<THostileWorkbook> HostileWorkbooks()
{
    const QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    std::vector<THostileWorkbook> books;
    // Row 2,000,000,000 lies beyond the 1,048,576 rows a worksheet can have.
    books.push_back({"cell at row 2000000000", "row2000000000.xlsx", [=](const QString &fileName) {
                         return WritePackage(fileName, {{sheetPath, Sheet(InlineRow(1, QStringLiteral("姓名")) +
                                                                          R"(<row r="2000000000"><c r="A2000000000">)"
                                                                          R"(<v>1</v></c></row>)")}});
                     }});
    // Rows 2 to 101 give 100 distinct names; the stray row has nothing in A, so it is skipped, and
    // exactly 100 users are expected.
    books.push_back({"stray cell at B1048576 after 100 names", "stray.xlsx",
                     [=](const QString &fileName) {
                         QByteArray rows = InlineRow(1, QStringLiteral("姓名"));
                         for (int row = 2; row <= 101; ++row)
                             rows += InlineRow(row, QStringLiteral("零散%1").arg(row));
                         rows += R"(<row r="1048576"><c r="B1048576" t="inlineStr"><is><t>x</t></is></c></row>)";
                         return WritePackage(fileName, {{sheetPath, Sheet(rows)}});
                     },
                     100});
    // The two .xls cases differ only in the layout's last value, which the entries' names tie to
    // the mini stream.
    books.push_back({".xls claiming the whole sheet", "whole.xls", [](const QString &fileName) {
                         return WriteXls(fileName, {65536, 256, false});
                     }});
    books.push_back({".xls in the mini stream claiming the whole sheet", "mini.xls", [](const QString &fileName) {
                         return WriteXls(fileName, {65536, 256, true});
                     }});
    // The part is written as a head, a piece repeated a number of times, and a tail: here
    // 1,048,576 rows without r attributes, each holding one name.
    books.push_back({"a million rows", "million.xlsx", [=](const QString &fileName) {
                         return WritePackage(fileName, {{sheetPath,
                                                         {"<worksheet><sheetData>",
                                                          R"(<row><c t="inlineStr"><is><t>员工</t></is></c></row>)",
                                                          1048576, "</sheetData></worksheet>"}}});
                     }});
    // 1 << 20 bytes repeated 200 times make one cell of 200 MiB of x.
    books.push_back({"one text of 200 MB", "text.xlsx", [=](const QString &fileName) {
                         return WritePackage(
                             fileName,
                             {{sheetPath,
                               {R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)",
                                QByteArray(1 << 20, 'x'), 200, "</t></is></c></row></sheetData></worksheet>"}}});
                     }});
    // Each piece is <x/> plus 65,532 blanks, 65,536 bytes in all, and 300 × 16 = 4,800 pieces
    // unpack to 300 MiB.
    books.push_back({"a sheet unpacking to 300 MB", "large.xlsx", [=](const QString &fileName) {
                         return WritePackage(fileName, {{sheetPath,
                                                         {"<worksheet><sheetData>", "<x/>" + QByteArray(65532, ' '),
                                                          300 * 16, "</sheetData></worksheet>"}}});
                     }});
    // A million opening tags and an empty tail, so no element is ever closed.
    books.push_back({"elements nested a million deep", "deep.xlsx", [=](const QString &fileName) {
                         return WritePackage(fileName, {{sheetPath, {"<worksheet><sheetData>", "<x>", 1000000, ""}}});
                     }});
    // String 0 is the header, then a million copies of 共享 follow, so 李四 is index 1,000,001, the
    // one row 2 uses; one import is expected.
    books.push_back({"a million shared strings, the last one used", "strings.xlsx",
                     [=](const QString &fileName) {
                         return WritePackage(
                             fileName, {{QStringLiteral("xl/sharedStrings.xml"),
                                         {QStringLiteral("<sst><si><t>姓名</t></si>").toUtf8(),
                                          QStringLiteral("<si><t>共享</t></si>").toUtf8(), 1000000,
                                          QStringLiteral("<si><t>李四</t></si></sst>").toUtf8()}},
                                        {sheetPath, Sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                                                          R"(<row r="2"><c r="A2" t="s"><v>1000001</v></c></row>)")}});
                     },
                     1});
    // The largest sheet one import takes: as many rows as it takes, and as many cells as it keeps.
    books.push_back({"the largest sheet one import takes", "largest.xlsx",
                     [](const QString &fileName) {
                         TWorkbookWriter sheet;
                         // Integer division keeps rows times columns at or below MaxCells.
                         const int columns = TWorkbookReader::MaxCells / TInputNameForm::MaxRows;
                         // Every cell text names its row, so no two rows share a name; all rows
                         // but one are expected imported, because the dialog's default start row
                         // of 2 leaves row 1 out.
                         for (int row = 1; row <= TInputNameForm::MaxRows; ++row)
                             for (int column = 1; column <= columns; ++column)
                                 sheet.SetCell(row, column, QStringLiteral("最大%1列%2").arg(row).arg(column));
                         // The error text is dropped; a false return makes RunImport report that
                         // the file cannot be written.
                         QString error;
                         return sheet.SaveAs(fileName, &error);
                     },
                     TInputNameForm::MaxRows - 1});
    return books;
}

// One decimal, as every MiB figure is printed.
QString MiB(double value) { return QString::number(value, 'f', 1); }

// What one process's reading and import of a file took.
struct TMeasured {
    // Stays -1 when the dialog refused the file.
    int Imported = -1; // -1: the dialog refused the file
    int Skipped = 0;
    qint64 ReadNs = 0;
    qint64 ImportNs = 0;
    double GrowthMiB = 0;
};

// The child: reads fileName into the import dialog and imports what it takes into the database;
// prints "measured: IMPORTED SKIPPED READ_NS IMPORT_NS GROWTH_MIB" (IMPORTED -1: refused).
int Measure(const TDatabaseSettings &settings, const QString &fileName)
{
    TManagerContext context;
    if (!context.Database.Connect(settings))
        return Complain(QStringLiteral("Cannot open the database: %1").arg(context.Database.LastError()), ExitFailure);
    // Dialog errors go to standard error, which the parent forwards, instead of to a message box.
    context.ShowError = [](const QString &text) { QTextStream(stderr) << text << Qt::endl; };
    TMeasured measured;
    // Created before the dialog, so the growth covers both the reading and the import.
    const TPeakMemory memory;
    {
        TInputNameForm form(context);
        QElapsedTimer timer;
        timer.start();
        // False means the dialog refused the file; Imported then stays -1 and no import is run.
        const bool read = form.LoadWorkbook(fileName);
        measured.ReadNs = timer.nsecsElapsed();
        if (read) {
            timer.restart();
            TUserImportRequest request = form.Request();
            request.Password = QStringLiteral("123456");
            // Into group 0, with no progress callback.
            const TUserImportResult result = ImportUsers(context.Database, request, 0);
            measured.ImportNs = timer.nsecsElapsed();
            // A database error ends the child with a failure, which the parent reports along with
            // the exit code.
            if (!result.Error.isEmpty())
                return Complain(result.Error, ExitFailure);
            measured.Imported = int(result.Users.size());
            measured.Skipped = int(result.Skipped.size());
        }
    }
    // The only line the child writes to standard output; the parent parses exactly six
    // space-separated fields from it.
    Out() << "measured: " << measured.Imported << ' ' << measured.Skipped << ' ' << measured.ReadNs << ' '
          << measured.ImportNs << ' ' << MiB(memory.GrowthMiB()) << Qt::endl;
    return 0;
}

// Runs the child on fileName; nullopt (and said) when it failed.
std::optional<TMeasured> MeasureInChild(const QStringList &databaseArguments, const QString &fileName)
{
    // Starts this same program with --measure, so each file's memory is measured in a fresh
    // process.
    QProcess child;
    // The child's standard error appears here directly; only its standard output is captured.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), databaseArguments + QStringList{"--measure", fileName});
    // Waits ten minutes at most (600,000 ms); a timeout, a crash or a non-zero exit all count as
    // failure.
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        Complain(QStringLiteral("Reading %1 failed (exit code %2)").arg(fileName).arg(child.exitCode()), ExitFailure);
        return std::nullopt;
    }
    // Expects "measured:" and five numbers, so the child may print nothing else on standard
    // output.
    const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
    if (fields.size() != 6 || fields[0] != QStringLiteral("measured:")) {
        Complain(QStringLiteral("Reading %1 said nothing readable").arg(fileName), ExitFailure);
        return std::nullopt;
    }
    // Fields that are not numbers read as 0.
    return TMeasured{fields[1].toInt(), fields[2].toInt(), fields[3].toLongLong(), fields[4].toLongLong(),
                     fields[5].toDouble()};
}

// Reports LastError whether creating or seeding failed.
bool CreateSeededDatabase(const TDatabaseSettings &settings)
{
    TRWDatabaseClass database;
    if (database.CreateDatabase(settings) && SeedDatabase(database))
        return true;
    Complain(QStringLiteral("Cannot create the database: %1").arg(database.LastError()), ExitFailure);
    return false;
}

int RunImport(const TDatabaseSettings &settings, const QStringList &databaseArguments, int rows)
{
    // Every file of this run is written into this one temporary folder.
    const QTemporaryDir &folder = BenchFolder();
    if (!CreateSeededDatabase(settings))
        return ExitFailure;

    const QString fileName = folder.filePath("users.xlsx");
    TWorkbookWriter sheet;
    sheet.SetCell(1, 1, QStringLiteral("姓名"));
    sheet.SetCell(1, 2, QStringLiteral("性别"));
    for (int i = 1; i <= rows; ++i) {
        // Every 100th row repeats the name from 50 rows earlier: row 100 is 员工000050 like row 50,
        // so about one row in a hundred is skipped as a name already used.
        const int person = i % 100 == 0 ? i - 50 : i;
        // Padded with zeros to six digits.
        sheet.SetCell(i + 1, 1, QStringLiteral("员工%1").arg(person, 6, 10, QLatin1Char('0')));
        // Odd rows are 男, even rows 女.
        sheet.SetCell(i + 1, 2, i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
    }
    QString error;
    if (!sheet.SaveAs(fileName, &error))
        return Complain(error, ExitFailure);
    // The sheet is read and imported in a child, like the hostile files, so its memory figure
    // belongs to that process alone.
    const std::optional<TMeasured> import = MeasureInChild(databaseArguments, fileName);
    if (!import)
        return ExitFailure;
    if (import->Imported < 0)
        return Complain(QStringLiteral("The user sheet was refused."), ExitFailure);
    Out() << "user import: " << rows << " rows read in " << Seconds(import->ReadNs) << " s, " << import->Imported
          << " imported and " << import->Skipped << " skipped in " << Seconds(import->ImportNs) << " s, memory +"
          << MiB(import->GrowthMiB) << " MiB" << Qt::endl;

    // The hostile files' imports go into a database of their own, so that their figures do not depend
    // on how many users the sheet above left.
    TDatabaseSettings hostileDatabase;
    // Always SQLite, whatever --engine names, with its file beside the others.
    hostileDatabase.Address = folder.filePath("KRVHostile.db");
    hostileDatabase.Name = QStringLiteral("KRVHostile");
    if (!CreateSeededDatabase(hostileDatabase))
        return ExitFailure;
    // Children that measure hostile files are pointed at this database instead of the run's.
    const QStringList hostileArguments{QStringLiteral("--engine"), QStringLiteral("sqlite"), QStringLiteral("--db"),
                                       hostileDatabase.Address};
    qint64 largestKB = 0;
    int refused = 0;
    double largestGrowth = 0;
    const std::vector<THostileWorkbook> books = HostileWorkbooks();
    for (const THostileWorkbook &book : books) {
        const QString path = folder.filePath(book.FileName);
        if (!book.Write(path))
            return Complain(QStringLiteral("Cannot write %1").arg(path), ExitFailure);
        // The size is taken before the file is removed; KB rounds down.
        const qint64 kilobytes = QFileInfo(path).size() / 1024;
        const std::optional<TMeasured> measured = MeasureInChild(hostileArguments, path);
        // Removed straight after measuring, even when the child failed, so large files never pile
        // up in the folder.
        QFile::remove(path);
        if (!measured)
            return ExitFailure;
        largestKB = std::max(largestKB, kilobytes);
        largestGrowth = std::max(largestGrowth, measured->GrowthMiB);
        // A refusal adds 1.
        refused += measured->Imported < 0;
        Out() << "hostile workbook " << book.Name << ": " << kilobytes << " KB, "
              << (measured->Imported >= 0 ? QStringLiteral("imported %1 users").arg(measured->Imported)
                                          : QStringLiteral("refused"))
              << ", in " << Seconds(measured->ReadNs + measured->ImportNs) << " s, memory +" << MiB(measured->GrowthMiB)
              << " MiB" << Qt::endl;
        // Any mismatch fails the run: a file read that should be refused, a file refused that
        // should be read, or a count that differs.
        if (measured->Imported != book.Imported)
            return Complain(QStringLiteral("%1: %2 users imported where %3 were expected (-1: refused)")
                                .arg(book.Name)
                                .arg(measured->Imported)
                                .arg(book.Imported),
                            ExitFailure);
    }
    Out() << "hostile workbooks: " << books.size() << " files of at most " << largestKB << " KB, " << refused
          << " refused, largest memory growth +" << MiB(largestGrowth) << " MiB" << Qt::endl;
    return 0;
}

// The options that name the run's database for a child: the engine's, and --db with the database.
QStringList DatabaseArguments(const QCommandLineParser &parser, const TDatabaseSettings &settings)
{
    // An SQLite database is named by its file, and any other engine by its database name.
    QStringList arguments{QStringLiteral("--engine"), parser.value("engine"), QStringLiteral("--db"),
                          settings.Engine == TDatabaseEngine::Sqlite ? settings.Address : settings.Name};
    // Host, port and database user are passed only when given; the password travels in
    // KRV_DB_PASSWORD, which the child inherits.
    for (const QString option : {"host", "port", "dbuser"})
        if (parser.isSet(option))
            arguments << QStringLiteral("--") + option << parser.value(option);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform lets the dialog's widgets run without a display, unless the caller
    // has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-manager-import");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    parser.addOption({"rows", "Rows of names (default 60000).", "N", "60000"});
    QCommandLineOption measure("measure", "The child that reads and imports one file into the database --db names.",
                               "FILE");
    // Used only by the parent to start its children, so it is kept out of --help.
    measure.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(measure);
    TBenchDatabaseOptions database(parser, QStringLiteral("krvbenchimport"));
    // A value means the run stops here with that exit code.
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments(), TToolLanguage::English))
        return *exitCode;
    // A child builds its settings from the options and measures one file; it creates no database.
    if (parser.isSet(measure)) {
        QString error;
        const std::optional<TDatabaseSettings> settings =
            DatabaseSettingsFromOptions(parser, QString(), QString(), error, TToolLanguage::English);
        if (!settings)
            return Complain(error, ExitBadArguments);
        return Measure(*settings, parser.value(measure));
    }
    const TLoadWatch load;
    // Must be at least 1.
    const std::optional<int> rows = CountOption(parser.value("rows"), 1);
    if (!rows)
        return Complain(QStringLiteral("--rows must be a positive whole number."), ExitBadArguments);
    // The run's database settings reach RunImport together with the options that let each child
    // open the same database.
    return database.Run(parser, [&](const TDatabaseSettings &settings) {
        return RunImport(settings, DatabaseArguments(parser, settings), *rows);
    });
}
