// krv-bench-manager-import: the import of a large user sheet as the operator runs it: the workbook read
// into the import dialog's preview, then the users added from it.
#include "BenchScratch.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "InputNameForm.h"
#include "ManagerContext.h"
#include "SeedRows.h"
#include "UserImport.h"
#include "Workbook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace manager;

namespace {

const char *const Description =
    "Writes a user sheet of N rows (a header, then names and genders; every 100th name repeats an\n"
    "earlier one), reads it into the import dialog and imports it into a new database: SQLite in a\n"
    "temporary folder, or PostgreSQL (--engine postgresql, the password in KRV_DB_PASSWORD; the database\n"
    "is created and dropped again). The last line reads\n"
    "  user import: N rows read in X s, M imported and K skipped in Y s";

int RunImport(const TDatabaseSettings &settings, int rows)
{
    TManagerContext context;
    if (!context.Database.CreateDatabase(settings) || !SeedDatabase(context.Database))
        return Complain(QStringLiteral("Cannot create the database: %1").arg(context.Database.LastError()),
                        ExitFailure);

    TWorkbookWriter sheet;
    sheet.SetCell(1, 1, QStringLiteral("姓名"));
    sheet.SetCell(1, 2, QStringLiteral("性别"));
    for (int i = 1; i <= rows; ++i) {
        const int person = i % 100 == 0 ? i - 50 : i;
        sheet.SetCell(i + 1, 1, QStringLiteral("员工%1").arg(person, 6, 10, QLatin1Char('0')));
        sheet.SetCell(i + 1, 2, i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
    }
    const QString fileName = BenchFolder().filePath("users.xlsx");
    QString error;
    if (!sheet.SaveAs(fileName, &error))
        return Complain(error, ExitFailure);

    context.ShowError = [&error](const QString &text) { error = text; };
    TInputNameForm form(context);
    QElapsedTimer timer;
    timer.start();
    if (!form.LoadWorkbook(fileName))
        return Complain(error, ExitFailure);
    const qint64 readNs = timer.nsecsElapsed();
    timer.restart();
    const TUserImportResult result = ImportUsers(context.Database, form.Request(), 0);
    const qint64 importNs = timer.nsecsElapsed();
    if (!result.Error.isEmpty())
        return Complain(result.Error, ExitFailure);
    Out() << "user import: " << rows << " rows read in " << Seconds(readNs) << " s, " << result.Users.size()
          << " imported and " << result.Skipped.size() << " skipped in " << Seconds(importNs) << " s" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-manager-import");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    parser.addOption({"rows", "Rows of names (default 60000).", "N", "60000"});
    TBenchDatabaseOptions database(parser, QStringLiteral("krvbenchimport"));
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments(), TToolLanguage::English))
        return *exitCode;
    const TLoadWatch load;
    const std::optional<int> rows = CountOption(parser.value("rows"), 1);
    if (!rows)
        return Complain(QStringLiteral("--rows must be a positive whole number."), ExitBadArguments);
    return database.Run(parser, [&](const TDatabaseSettings &settings) { return RunImport(settings, *rows); });
}
