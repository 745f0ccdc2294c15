// krv-bench-manager-stat: the management client's period statistics of one month for every employee
// of a generated attendance database, run through the statistics page as the operator runs it.
#include "AttendanceLists.h"
#include "BenchDatabase.h"
#include "BenchScratch.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "EngineReading.h"
#include "ManagerContext.h"
#include "PeriodChoiceForm.h"
#include "RecordPage.h"
#include "StatPage.h"
#include "StatementReading.h"
#include "WorkTimeData.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <limits>

using namespace manager;

namespace {

// The help text that --help prints; the last line it promises must match what RunPages writes
// below, including the ", identical"/", differ" tail that sets the exit code.
const char *const Description =
    "Generates an attendance database (SQLite in a temporary folder, or a PostgreSQL database that the\n"
    "run creates and drops again), computes the month 2023-12 for\n"
    "all employees with the rules engine alone (the set-wise reading, without a page), runs the\n"
    "statistics page of the management client for that month, then the daily record page for\n"
    "2023-12-15, each timed as the best of three runs. With --compare the counts are checked against the\n"
    "rules read statement by statement.\n"
    "The last line reads\n"
    "  period statistics: N employees, 31 days in X s, engine alone E s; daily records in Y s\n"
    "and with --compare goes on with \", per-statement reading Z s, identical\" (or \"differ\", exit code 1).\n"
    "PostgreSQL takes its password from the environment variable KRV_DB_PASSWORD.";

// The number of rows whose counts differ from the statement-by-statement reading.
int DifferingRows(TRWDatabaseClass &database, const TWorkTimeTable &table, const QTreeWidget &list, const QDate &from,
                  const QDate &to, QString &error)
{
    // Built on the same database and work-time table as the page, so a difference in counts can
    // only come from the two ways of reading, not from different inputs.
    TStatementReading statements(database, table);
    int differing = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list.topLevelItem(i);
        // Each employee is recovered from the page's own row, so the reference totals are computed
        // for exactly the employee the statistics counted.
        const TAttendanceEmployee employee = StatRowEmployee(row);
        TAttendanceTotals totals;
        // A failed reading stops the check at once with -1 and the reason in error; the caller
        // tells this apart from 0, which means every row agreed.
        if (!statements.Totals(employee, from, to, totals)) {
            error = statements.Error();
            return -1;
        }
        // Column 0 is the name; columns 1 to 8 are the eight counters, compared as texts, so a
        // difference in formatting counts as a differing row too.
        if (AttendanceList::RowTexts(row).mid(1, 8) != StatCounterTexts(totals))
            ++differing;
    }
    return differing;
}

// Generates the data in a new database, then times the engine and the pages; the exit code.
int RunPages(const TDatabaseSettings &settings, const TBenchSizes &sizes, bool compare)
{
    TManagerContext context;
    QString error;
    QElapsedTimer timer;
    timer.start();
    // The database is created before the data is generated; on failure the message joins the
    // generator's error with the database's last error, either of which may be empty.
    if (!context.Database.CreateDatabase(settings) || !GenerateBenchDatabase(context.Database, sizes, error))
        return Complain(QStringLiteral("Cannot generate the data: %1%2").arg(error, context.Database.LastError()),
                        ExitFailure);
    // The table has to be in the context before the engine or the pages run, because both take the
    // work periods from context.WorkTimeTable.
    if (const TResult<void> loaded = LoadWorkTimeTable(context.Database, context.WorkTimeTable); !loaded)
        return Complain(QStringLiteral("Cannot read the work time table: %1").arg(loaded.Reason()), ExitFailure);
    // The pages do nothing while not logged in, so the flag is set by hand; errors are captured
    // into error instead of being shown, and each timed step checks it afterwards.
    context.LoggedIn = true;
    context.ShowError = [&error](const QString &text) { error = text; };
    Out() << "database: " << sizes.Employees << " employees, " << sizes.Days << " days of sign-ins (generated in "
          << Seconds(timer.nsecsElapsed()) << " s)" << Qt::endl;

    const QDate from = TBenchSizes::MonthStart();
    const QDate to = TBenchSizes::LastDay();
    // Each figure is the best of a few runs, so that a first run's warming up (caches, fonts, the
    // widgets' first layout) cannot tip the comparison of the page with the engine alone.
    constexpr int Runs = 3;
    // Restarts the timer before every run and keeps the smallest time; starting from the largest
    // qint64 makes the first run always replace it.
    const auto bestOf = [&timer](const std::function<void()> &run) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < Runs; ++i) {
            timer.restart();
            run();
            best = std::min(best, timer.nsecsElapsed());
        }
        return best;
    };
    bool engineRead = true;
    // Once a run fails, engineRead stays false and the later runs skip the reading, so the failure
    // is reported after the loop with its first error.
    const qint64 engineNs = bestOf(
        [&] { engineRead = engineRead && ReadEngineTotals(context.Database, from, to, context.WorkTimeTable, error); });
    if (!engineRead)
        return Complain(error, ExitFailure);

    TStatPage stat(context);
    // Year and month on the statistics options set the month that RunStatistics counts, the same
    // month as from and to above.
    stat.StatOptionsForm->UpDown1->setValue(from.year());
    stat.StatOptionsForm->UpDown2->setValue(from.month());
    const qint64 statNs = bestOf([&stat] { stat.RunStatistics(); });
    // A page reports failure only through ShowError, so a non-empty error after the three runs
    // means one of them failed.
    if (!error.isEmpty())
        return Complain(error, ExitFailure);

    TRecordPage records(context);
    // The date mode makes the page use the picked day; it would otherwise show today.
    records.RadioRecordDate->setChecked(true);
    records.DateTimePickerRecord->setDate(QDate(2023, 12, 15));
    const qint64 recordNs = bestOf([&records] { records.RefreshDailyRecords(); });
    if (!error.isEmpty())
        return Complain(error, ExitFailure);

    QString verdict;
    if (compare) {
        // The comparison is timed once, not as the best of three.
        timer.restart();
        const int differing =
            DifferingRows(context.Database, context.WorkTimeTable, *stat.ListViewStat, from, to, error);
        if (differing < 0)
            return Complain(error, ExitFailure);
        verdict = QStringLiteral(", per-statement reading %1 s, %2")
                      .arg(Seconds(timer.nsecsElapsed()),
                           differing == 0 ? QStringLiteral("identical") : QStringLiteral("differ"));
    }
    // daysTo counts one end only, so one is added: 1 December to 31 December gives 30 + 1 = 31
    // days.
    Out() << "period statistics: " << stat.ListViewStat->topLevelItemCount() << " employees, " << from.daysTo(to) + 1
          << " days in " << Seconds(statNs) << " s, engine alone " << Seconds(engineNs) << " s; daily records in "
          << Seconds(recordNs) << " s" << verdict << Qt::endl;
    // Without --compare the verdict is empty and the run ends with 0.
    return verdict.endsWith(QStringLiteral("differ")) ? ExitFailure : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display the widgets can still be made on the offscreen platform; a platform the
    // caller set is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-manager-stat");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    TBenchDatabaseOptions database(parser, QStringLiteral("krvbenchstat"));
    parser.addOption({"employees", "Number of employees (default 2000).", "N", "2000"});
    parser.addOption({"days", "Days of sign-in records up to 2023-12-31 (default 62).", "N", "62"});
    parser.addOption({"compare", "Check every row against the rules read statement by statement."});
    // A value means parsing already decided the outcome (help shown or bad arguments) and the run
    // ends with that code.
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments(), TToolLanguage::English))
        return *exitCode;
    const TLoadWatch load;
    TBenchSizes sizes;
    const std::optional<int> employees = CountOption(parser.value("employees"), 1);
    // At least 31 days are required so that the counted month is filled with sign-ins from its
    // first day.
    const std::optional<int> days = CountOption(parser.value("days"), 31);
    if (!employees || !days)
        return Complain(QStringLiteral("--employees takes a positive whole number, --days one of at least 31."),
                        ExitBadArguments);
    sizes.Employees = *employees;
    sizes.Days = *days;

    const bool compare = parser.isSet("compare");
    // The database options choose SQLite or PostgreSQL and hand their settings to RunPages; its
    // result becomes the exit code.
    return database.Run(parser, [&](const TDatabaseSettings &settings) { return RunPages(settings, sizes, compare); });
}
