// krv-bench-database: the server's database work that must not stall its main thread.
//  1. A backup of a database with many LogList rows (default 2,000,000): how long the event loop,
//     which answers every sign-in and client, went without turning, first with the copy written on
//     the main thread, then with the worker thread the server uses.
//  2. With --restart (PostgreSQL only): the database server is restarted by the given shell command
//     (e.g. pg_ctl restart -w) while a connection stays open; how long after the restart a statement
//     on that connection works again.
#include "Backup.h"
#include "BenchDatabase.h"
#include "BenchScratch.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

// The longest time between two turns of the event loop while `work` runs; work ends by calling done.
struct TLoopGaps {
    // Largest gap in milliseconds between two timer ticks, which also counts the gap from the
    // start to the first tick and from the last tick to the end of the work.
    qint64 MaxGapMs = 0;
    // Number of timer ticks, so it is zero when the work held the thread the whole time.
    int Turns = 0;
};

// A 5 ms timer records how long passed since its previous tick, so a thread held for 3 s by the
// work shows a gap near 3000 ms. The function returns only once the work calls done; if done is
// never called, it never returns.
TLoopGaps WatchEventLoop(const std::function<void(std::function<void()> done)> &work)
{
    TLoopGaps gaps;
    QElapsedTimer clock;
    clock.start();
    // Starts at 0 so the first gap is measured from the clock's start.
    qint64 last = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        gaps.MaxGapMs = std::max(gaps.MaxGapMs, now - last);
        last = now;
        ++gaps.Turns;
    });
    bool finished = false;
    timer.start();
    // The work is queued rather than called here, so it runs inside the loop below with the timer
    // already running. The reference captures stay valid because the function cannot return before
    // finished is set.
    QTimer::singleShot(0, [&] { work([&] { finished = true; }); });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Adds the stretch after the last tick, so blocking work that finishes before any tick still
    // reports its full length.
    gaps.MaxGapMs = std::max(gaps.MaxGapMs, clock.elapsed() - last);
    return gaps;
}

// Runs two backups into the folder, first on this thread and then through TBackupRun. Returns 1 as
// soon as either fails and 0 when both succeed.
int MeasureBackup(TRWDatabaseClass &database, const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QString error;
    // RunBackup and done run in one call, so the loop cannot turn until the copy is written.
    const TLoopGaps before = WatchEventLoop([&](std::function<void()> done) {
        ok = RunBackup(database, QDir(folder).filePath("main-thread.dat"), &error);
        done();
    });
    if (!ok) {
        Out() << "backup failed: " << error << Qt::endl;
        return 1;
    }
    Out() << QStringLiteral("backup on the main thread: %1 s, event loop stood still up to %2 ms")
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 2)
                 .arg(before.MaxGapMs)
          << Qt::endl;

    clock.restart();
    // The run lives to the end of the function, because the Finished handler and the watch both
    // refer to it.
    TBackupRun run(database.Settings(), QDir(folder).filePath("worker.dat"));
    const TLoopGaps after = WatchEventLoop([&](std::function<void()> done) {
        // done is copied because the outer lambda's parameter ends when the lambda returns, which
        // happens before Finished arrives.
        QObject::connect(&run, &TBackupRun::Finished, [&, done](bool finishedOk, const QString &reason) {
            ok = finishedOk;
            error = reason;
            done();
        });
        // The handler is connected before Start, so a Finished signal emitted during Start is
        // still caught.
        run.Start();
    });
    if (!ok) {
        Out() << "backup failed: " << error << Qt::endl;
        return 1;
    }
    Out() << QStringLiteral("backup on a worker thread: %1 s, event loop turned %2 times, longest gap %3 ms")
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 2)
                 .arg(after.Turns)
                 .arg(after.MaxGapMs)
          << Qt::endl;
    return 0;
}

// The first statement proves the connection works before the restart. Afterwards the same query
// object is retried every 20 ms until a statement succeeds.
int MeasureRestart(TRWDatabaseClass &database, const QString &command)
{
    TDbQuery query(database);
    if (!query.Exec("select Count(*) from Manager")) {
        Out() << "restart: no connection: " << database.LastError() << Qt::endl;
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    QProcess restart;
    // Running the command through sh -c lets it contain arguments and shell syntax.
    restart.start("/bin/sh", {"-c", command});
    // Failure means either no exit within 60 s or a nonzero exit code.
    if (!restart.waitForFinished(60000) || restart.exitCode() != 0) {
        Out() << "restart failed: " << restart.readAllStandardError() << Qt::endl;
        return 1;
    }
    const qint64 restarted = clock.elapsed();
    int failures = 0;
    while (!query.Exec("select Count(*) from Manager")) {
        ++failures;
        // The 60 s limit is counted from before the restart, so a restart that takes 50 s leaves
        // about 10 s for the connection to recover.
        if (clock.elapsed() > 60000) {
            Out() << "restart: no statement worked within 60 s: " << database.LastError() << Qt::endl;
            return 1;
        }
        QThread::msleep(20);
    }
    Out() << QStringLiteral("PostgreSQL restart took %1 ms; the first statement after it worked after %2 ms more "
                            "(%3 failed before), on the same database object")
                 .arg(restarted)
                 .arg(clock.elapsed() - restarted)
                 .arg(failures)
          << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures the event loop during a backup of a large LogList and the recovery of a connection after a\n"
        "PostgreSQL restart. The database is a fresh one: SQLite in a temporary folder, or a PostgreSQL server\n"
        "given by --host/--port/--dbuser with the password in KRV_DB_PASSWORD; --dbuser has no default.");
    parser.addHelpOption();
    // Adds the database options using this name prefix; Run later calls the body with the chosen
    // settings.
    TBenchDatabaseOptions scratch(parser, QStringLiteral("KRVBenchDatabase_"));
    const QCommandLineOption rowsOption("rows", "LogList rows (default 2000000).", "count", "2000000");
    const QCommandLineOption restartOption("restart",
                                           "A shell command that restarts the PostgreSQL server and returns "
                                           "when it accepts connections again.",
                                           "command");
    parser.addOptions({rowsOption, restartOption});
    // When parsing yields an exit code, main returns it without touching any database.
    if (const std::optional<int> exitCode = ParseArguments(parser, application.arguments(), TToolLanguage::English))
        return *exitCode;
    const TLoadWatch load;

    // KRV_HOME is set before the database is created and the backups are written, both of which
    // use the bench folder.
    qputenv("KRV_HOME", BenchFolder().path().toUtf8());
    return scratch.Run(parser, [&](const TDatabaseSettings &settings) {
        TRWDatabaseClass database;
        if (!database.CreateDatabase(settings)) {
            Out() << "database: " << database.LastError() << Qt::endl;
            return ExitFailure;
        }
        int result = 0;
        const int rows = parser.value(rowsOption).toInt();
        QElapsedTimer clock;
        clock.start();
        QString fillError;
        // One terminal's sign-ins by 500 employees, up to the end of 2025.
        if (!AddSignInHistory(database, rows, 500, 1, QDate(2025, 12, 31), fillError)) {
            Out() << "filling LogList: " << fillError << Qt::endl;
            result = ExitFailure;
        } else {
            Out() << QStringLiteral("%1 LogList rows written in %2 s (%3)")
                         .arg(rows)
                         .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                         .arg(EngineName(settings.Engine))
                  << Qt::endl;
            result = MeasureBackup(database, BenchFolder().path());
            // The restart is measured only after a successful backup, only when --restart is
            // given, and only on PostgreSQL; on SQLite the option has no effect.
            if (result == 0 && parser.isSet(restartOption) && settings.Engine == TDatabaseEngine::PostgreSql)
                result = MeasureRestart(database, parser.value(restartOption));
        }
        return result;
    });
}
