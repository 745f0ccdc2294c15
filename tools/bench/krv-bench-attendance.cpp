// krv-bench-attendance: one month's totals of every employee, computed with the set-wise reading of
// the attendance rules and with the statement-by-statement reading, timed and compared.
#include "AttendanceReader.h"
#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "EngineReading.h"
#include "StatementReading.h"
#include "WorkTimeData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <map>
#include <sys/resource.h>

namespace {

// The help text states the output lines; the tests match the "month totals" line with a pattern,
// so both text and format have to stay as they are.
const char *const Description =
    "Creates (or with --reuse takes) a generated attendance database and computes the totals of the\n"
    "month 2023-12 for every employee three times: with the set-wise reading of the rules on the\n"
    "engine's threads and on one thread, and with the statement-by-statement reading (unless\n"
    "--no-statements). Before it, the month's sign-ins read alone on one connection:\n"
    "  sign-ins alone: X s\n"
    "The last line reads\n"
    "  month totals: engine X s (T threads), one thread W s, per-statement Y s, ratio Z, identical\n"
    "or ends in \"differ\" (exit code 1) when any employee's totals differ.\n"
    "PostgreSQL takes its password from the environment variable KRV_DB_PASSWORD.";

// For SQLite, existence is checked on the file alone, so a missing file is not created. For
// PostgreSQL, a probe connection asks the server.
bool DatabaseExists(const TDatabaseSettings &target)
{
    if (target.Engine == TDatabaseEngine::Sqlite)
        return QFileInfo::exists(target.Address);
    TRWDatabaseClass probe;
    return probe.DatabaseExists(target);
}

// On Linux ru_maxrss is in kilobytes, so 524288 gives 512 MB.
long PeakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-attendance");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    AddDatabaseOptions(parser,
                       "SQLite: the database file (default KRVBench.db); PostgreSQL: the database name "
                       "(default KRVBench).",
                       TToolLanguage::English);
    parser.addOption({"employees", "Number of employees (default 2000).", "N", "2000"});
    parser.addOption({"days", "Days of sign-in records up to 2023-12-31 (default 365).", "N", "365"});
    parser.addOption({"reuse", "Use the database when it exists and was generated with the same sizes."});
    parser.addOption({"no-statements", "Leave out the statement-by-statement reading (hours at 100,000 employees)."});
    // A value means the program has to stop, with that exit code.
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments(), TToolLanguage::English))
        return *exitCode;
    const TLoadWatch load;

    QString error;
    const std::optional<TDatabaseSettings> target =
        DatabaseSettingsFromOptions(parser, "KRVBench.db", "KRVBench", error, TToolLanguage::English);
    if (!target)
        return Complain(error, ExitBadArguments);
    TBenchSizes sizes;
    // A minimum of 1 refuses zero and negative sizes with exit code 2.
    const std::optional<int> employees = CountOption(parser.value("employees"), 1);
    const std::optional<int> days = CountOption(parser.value("days"), 1);
    if (!employees || !days)
        return Complain(QStringLiteral("--employees and --days take positive whole numbers."), ExitBadArguments);
    sizes.Employees = *employees;
    sizes.Days = *days;

    TRWDatabaseClass database;
    // Messages name the file path for SQLite and the database name for PostgreSQL.
    const QString where = target->Engine == TDatabaseEngine::Sqlite ? target->Address : target->Name;
    if (DatabaseExists(*target)) {
        // An existing database is never silently overwritten or reused: without --reuse the
        // program stops with exit code 2.
        if (!parser.isSet("reuse"))
            return Complain(
                QStringLiteral("The database %1 exists: reuse it with --reuse, or choose another --db.").arg(where),
                ExitBadArguments);
        if (!database.Connect(*target))
            return Complain(QStringLiteral("Cannot connect to the database: %1").arg(database.LastError()),
                            ExitFailure);
        // The stored marker has to equal the one for the requested sizes. A database made with
        // --employees 25 is refused when --employees 26 is asked for.
        if (BenchMarker(database) != sizes.Marker())
            return Complain(
                QStringLiteral("The database %1 was generated with other sizes and cannot be reused.").arg(where),
                ExitBadArguments);
        Out() << "database: " << EngineName(target->Engine) << ' ' << where << " (reused)" << Qt::endl;
    } else {
        QElapsedTimer generation;
        generation.start();
        // The reported generation time covers both creating the database and filling it.
        if (!database.CreateDatabase(*target))
            return Complain(QStringLiteral("Cannot create the database: %1").arg(database.LastError()), ExitFailure);
        if (!GenerateBenchDatabase(database, sizes, error))
            return Complain(QStringLiteral("Cannot generate the data: %1").arg(error), ExitFailure);
        Out() << "database: " << EngineName(target->Engine) << ' ' << where << " (generated in "
              << Seconds(generation.nsecsElapsed()) << " s)" << Qt::endl;
    }

    TWorkTimeTable table;
    if (const TResult<void> loaded = LoadWorkTimeTable(database, table); !loaded)
        return Complain(QStringLiteral("Cannot read the work time table: %1").arg(loaded.Reason()), ExitFailure);
    // The range ends on the last generated day. If --days is small enough that the records begin
    // after the month's first day, the range starts at the first generated day instead.
    const QDate from = std::max(TBenchSizes::MonthStart(), sizes.FirstDay());
    const QDate to = TBenchSizes::LastDay();

    // The "sign-ins alone" time covers the staff read as well as the sign-in read.
    QElapsedTimer timer;
    timer.start();
    TAttendanceReader reader(database);
    const TResult<std::vector<TAttendanceEmployee>> staff = reader.ReadStaff(TStaffChoice::All());
    if (!staff)
        return Complain(staff.Reason(), ExitFailure);
    QList<int> nums;
    for (const TAttendanceEmployee &employee : *staff)
        nums << employee.Num;
    if (const TResult<TSignInRecords> alone =
            reader.ReadSignIns(from, to, nums, database.Engine() == TDatabaseEngine::PostgreSql);
        !alone)
        return Complain(alone.Reason(), ExitFailure);
    Out() << "sign-ins alone: " << Seconds(timer.nsecsElapsed()) << " s" << Qt::endl;

    timer.restart();
    // This run is timed as the engine figure and its totals are the baseline for every comparison.
    const std::optional<TEngineTotals> engine = ReadEngineTotals(database, from, to, table, error);
    if (!engine)
        return Complain(error, ExitFailure);
    const std::map<int, TAttendanceTotals> &engineTotals = engine->Totals;
    const qint64 engineNs = timer.nsecsElapsed();
    Out() << "month " << from.toString("yyyy-MM-dd") << " .. " << to.toString("yyyy-MM-dd") << ": "
          << engineTotals.size() << " employees, " << engine->SignIns << " sign-in records" << Qt::endl;

    timer.restart();
    // The same computation with 1 passed as the extra argument is reported as the one-thread time.
    const std::optional<TEngineTotals> oneThread = ReadEngineTotals(database, from, to, table, error, 1);
    if (!oneThread)
        return Complain(error, ExitFailure);
    const qint64 oneThreadNs = timer.nsecsElapsed();

    int differing = 0;
    // An employee in the other reading who is missing from the baseline, or whose totals differ,
    // counts as one difference; only the first ten are printed. A size mismatch adds one more,
    // which also catches baseline employees the other reading lacks.
    const auto compare = [&](const std::map<int, TAttendanceTotals> &other, const char *reading) {
        for (const auto &[num, totals] : other) {
            const auto found = engineTotals.find(num);
            if ((found == engineTotals.end() || !(found->second == totals)) && ++differing <= 10)
                QTextStream(stderr) << "employee " << num << ": totals differ " << reading << Qt::endl;
        }
        if (other.size() != engineTotals.size())
            ++differing;
    };
    compare(oneThread->Totals, "on one thread");

    QString statementFigures = QStringLiteral("per-statement skipped");
    if (!parser.isSet("no-statements")) {
        timer.restart();
        TStatementReading statements(database, table);
        std::map<int, TAttendanceTotals> statementTotals;
        // operator[] creates a zero entry, and Totals fills it in. The first failure for any
        // employee ends the program with exit code 1.
        for (const TAttendanceEmployee &employee : *staff)
            if (!statements.Totals(employee, from, to, statementTotals[employee.Num]))
                return Complain(statements.Error(), ExitFailure);
        const qint64 statementNs = timer.nsecsElapsed();
        compare(statementTotals, "statement by statement");
        // The ratio is the statement time over the engine time, with the engine time floored at 1
        // ns to avoid dividing by zero. For example, 12 s against 0.5 s prints "24.0".
        statementFigures =
            QStringLiteral("per-statement %1 s, ratio %2")
                .arg(Seconds(statementNs))
                .arg(QString::number(double(statementNs) / double(std::max<qint64>(engineNs, 1)), 'f', 1));
    }

    const bool identical = differing == 0;
    Out() << "peak memory: " << PeakMemoryMb() << " MB" << Qt::endl;
    Out() << "month totals: engine " << Seconds(engineNs) << " s (" << TAttendanceBook::DefaultThreads()
          << " threads), one thread " << Seconds(oneThreadNs) << " s, " << statementFigures << ", "
          << (identical ? "identical" : "differ") << Qt::endl;
    // Any difference from either comparison gives exit code 1.
    return identical ? 0 : ExitFailure;
}
