// The database layer, the work-time table and the system log, on the engine under test.
#include "BulkInsert.h"
#include "BulkRead.h"
#include "DatabaseSchema.h"
#include "DatabaseValues.h"
#include "DbQuery.h"
#include "Md5.h"
#include "RecordColumns.h"
#include "RwDatabaseClass.h"
#include "SchemaUpgrade.h"
#include "SeedRows.h"
#include "SignInLog.h"
#include "TestDatabase.h"
#include "WalGroupSync.h"
#include "WorkTimeData.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// A TimeList row as (Name, Week, 27 values); CheckLeaveB may be NULL.
bool InsertTimeListRow(TRWDatabaseClass &db, int week, const QList<QVariant> &values)
{
    // The loop starts at index 3 of the TimeList definition, so the definition's first three
    // columns are not filled from values; Name and Week are named here instead. Columns and row
    // grow in step, so value i binds to definition column 3 + i. When values holds fewer than 27
    // entries, QList::value gives an invalid QVariant for the rest.
    TColumnList columns = {TimeList::Name, TimeList::Week};
    // Name is "day" followed by the week, so week 3 is stored as "day3".
    QVariantList row = {QStringLiteral("day%1").arg(week), week};
    const TTableDef *table = FindTable(QLatin1String(TimeList::TableName));
    for (int i = 0; i < 27; ++i) {
        const TColumnDef &column = table->Columns[3 + i];
        columns << TColumn(TimeList::TableName, column.Name, column.Type, column.Size);
        row << values.value(i);
    }
    // Success means InsertRow handed back a row number. The number itself is dropped.
    return db.InsertRow(columns, row).has_value();
}

// Gives 27 values of base + i, except positions 12, 17 and 22, which hold 1. For base 300,
// position 0 is 300 and position 26 is 326: the numbers the work-time test reads back through
// StartHour(1) and MinPos(3, 4).
QList<QVariant> DayValues(int base)
{
    QList<QVariant> values;
    for (int i = 0; i < 27; ++i)
        values << (i == 12 || i == 17 || i == 22 ? QVariant(1) : QVariant(base + i));
    return values;
}

// A stored date-time text and what every reader makes of it: the clock reading written
// ("YYYY-MM-DD HH:MM:SS.zzz", empty for a malformed text) and the offset a suffix named.
struct TStoredForm {
    // Used as the data row's tag in storedDateTimeForms_data.
    const char *Name;
    // The exact text put into the database or handed to the parsers.
    QString Text;
    // The canonical text every reader must give back. It is the null QString for forms that no
    // reader accepts.
    QString Read;
    // Seconds east of UTC: "+08:00" gives 28800 and "-05:30" gives -19800. Empty when the text has
    // no suffix; "Z" gives 0.
    std::optional<int> Offset;
};

// Every form that an engine or an older build stored or that the readers took, with its edges.
QList<TStoredForm> StoredForms()
{
    // A null QString, the expected reading of a rejected form. Both checks in storedDateTimeForms
    // also produce QString() on a failed parse.
    const QString none;
    // Hour 24 is taken only as exactly 24:00:00.000 and rolls into the next day, even across a
    // year. Fractions longer than three digits are cut, not rounded, so .999999 stays in the same
    // day.
    return {
        {"the programs' form", "2024-03-04 07:45:00.123", "2024-03-04 07:45:00.123", {}},
        {"without fraction (older builds, SQLite's functions)", "2024-03-04 07:45:00", "2024-03-04 07:45:00.000", {}},
        {"without seconds", "2024-03-04 07:45", "2024-03-04 07:45:00.000", {}},
        {"hour alone", "2024-03-04T07", "2024-03-04 07:00:00.000", {}},
        {"date alone", "2024-03-04", "2024-03-04 00:00:00.000", {}},
        {"midnight", "2024-03-04 00:00:00.000", "2024-03-04 00:00:00.000", {}},
        {"last millisecond of the year", "2023-12-31 23:59:59.999", "2023-12-31 23:59:59.999", {}},
        {"end of a short month", "2024-04-30 23:59:59", "2024-04-30 23:59:59.000", {}},
        {"leap day", "2024-02-29 12:00:00", "2024-02-29 12:00:00.000", {}},
        {"leap day of a common year", "2023-02-29 12:00:00", none, {}},
        {"hour 24 at the end of February", "2024-02-29 24:00:00", "2024-03-01 00:00:00.000", {}},
        {"hour 24 at the end of the year", "2023-12-31T24:00", "2024-01-01 00:00:00.000", {}},
        {"hour 24 and a second", "2024-03-04 24:00:01", none, {}},
        {"hour 24 and a millisecond", "2024-03-04 24:00:00.001", none, {}},
        {"T separator", "2024-03-04T07:45:00.123", "2024-03-04 07:45:00.123", {}},
        {"small t separator", "2024-03-04t07:45:00", "2024-03-04 07:45:00.000", {}},
        {"tenths", "2024-03-04 07:45:00.5", "2024-03-04 07:45:00.500", {}},
        {"hundredths", "2024-03-04 07:45:00.12", "2024-03-04 07:45:00.120", {}},
        {"microseconds (PostgreSQL's text) cut, not rounded",
         "2024-03-04 23:59:59.999999",
         "2024-03-04 23:59:59.999",
         {}},
        {"twelve digits", "2024-03-04 07:45:00.123456789012", "2024-03-04 07:45:00.123", {}},
        {"comma fraction", "2024-03-04 07:45:00,25", "2024-03-04 07:45:00.250", {}},
        {"fraction of a minute", "2024-03-04 07:45.5", "2024-03-04 07:45:30.000", {}},
        {"UTC", "2024-03-04T07:45:00Z", "2024-03-04 07:45:00.000", 0},
        {"offset hours and minutes", "2024-03-04T07:45:00+08:00", "2024-03-04 07:45:00.000", 8 * 3600},
        {"offset without colon", "2024-03-04 07:45:00+0800", "2024-03-04 07:45:00.000", 8 * 3600},
        {"offset hours", "2024-03-04 07:45:00.123+08", "2024-03-04 07:45:00.123", 8 * 3600},
        {"offset west", "2024-03-04 07:45-05:30", "2024-03-04 07:45:00.000", -(5 * 3600 + 30 * 60)},
        {"blanks around", " \t2024-03-04 07:45:00 \n", "2024-03-04 07:45:00.000", {}},
        {"ideographic blank before", QString::fromUtf8("\u30002024-03-04 07:45:00"), "2024-03-04 07:45:00.000", {}},
        {"empty", "", none, {}},
        {"letter in the minutes", "2024-03-04 07:4x:00", none, {}},
        {"letters for the year", "abcd-03-04 07:45:00", none, {}},
        {"empty fraction", "2024-03-04 07:45:00.", none, {}},
        {"hour 25", "2024-03-04 25:00:00", none, {}},
        {"minute 60", "2024-03-04 07:60:00", none, {}},
        {"leap second", "2024-12-31 23:59:60", none, {}},
        {"unpadded", "2024-3-4 7:45:00", none, {}},
        {"two blanks", "2024-03-04  07:45:00", none, {}},
        {"blank before the offset", "2024-03-04 07:45:00 +08:00", none, {}},
        {"offset of 24 hours", "2024-03-04 07:45:00+24:00", none, {}},
        {"offset after the date alone", "2024-03-04Z", none, {}},
        {"T without a time", "2024-03-04T", none, {}},
        {"wide digit", QString::fromUtf8("2024-03-04 07:45:0\uff10"), none, {}},
        {"year 0", "0000-01-01 00:00:00", none, {}},
        {"five-digit year", "12024-03-04 07:45:00", none, {}},
    };
}

} // namespace

// Each test builds its own database through TTestDatabase, so no rows or tables carry over from
// one test to the next.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function, so this requirement is checked for each test.
    void init() { KRV_REQUIRE_DATABASE(); }

    // The 13 tables of KRVData, the server's LiveRecord and the schema version.
    void createsItsTablesInOrder()
    {
        TTestDatabase test;
        // The creator's error text is printed when creation fails.
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        QVERIFY(db.Connected());
        QCOMPARE(db.Settings().Name, test.Settings.Name);
        // The count of definitions is pinned, so adding or removing a table must update this
        // number.
        QCOMPARE(int(DatabaseTables().size()), 15);
        for (const TTableDef &table : DatabaseTables()) {
            QSqlQuery columns(db.Connection());
            // "where 1 = 0" returns no rows, but the record still carries the column list. Count
            // and order are checked against the definition without any data.
            QVERIFY(columns.exec(QStringLiteral("select * from %1 where 1 = 0").arg(QLatin1String(table.Name))));
            const QSqlRecord record = columns.record();
            QCOMPARE(record.count(), int(table.Columns.size()));
            for (int i = 0; i < record.count(); ++i)
                QCOMPARE(record.fieldName(i).toLower(), QString::fromLatin1(table.Columns[i].Name).toLower());
        }
        // A second creation of the same database fails and leaves it usable.
        TRWDatabaseClass again;
        // Creating an existing database is refused. The database must still accept a fresh
        // connection afterwards.
        QVERIFY(!again.CreateDatabase(test.Settings));
        QVERIFY(again.Connect(test.Settings));
    }

    void nullRowsReadAsEmptyZeroFalse()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // A QVariant built from a QString meta type alone is a null value of text type, so Remark
        // is bound as NULL.
        const std::optional<int> num = db.InsertRow({Staff::Remark}, {QVariant(QMetaType::fromType<QString>())});
        QVERIFY(num.has_value());
        // The first row of a fresh table gets number 1.
        QCOMPARE(*num, 1);
        QVERIFY(query.Exec("select * from Staff where Num = ?", {*num}));
        QVERIFY(query.Next());
        QCOMPARE(query.Int(Staff::Num), 1);
        QCOMPARE(query.Bool(Staff::Active), false);
        QCOMPARE(query.Text(Staff::LoginName), QString());
        QCOMPARE(query.Int(Staff::GroupID), 0);
        QVERIFY(!query.DateTime(Staff::LoginDate).isValid());
        QVERIFY(!query.Date(Staff::LoginDate).isValid());
        // A NULL time reads as the clock value -1. everyReaderTakesTheStoredForms treats any
        // negative value the same way.
        QCOMPARE(query.ClockMs(Staff::LoginDate), -1);
        QCOMPARE(query.Text(Staff::Photo), QString());
    }

    void valuesRoundTripWithMilliseconds()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // A leap day and the last millisecond before 08:30. A dropped fraction or a rounding would
        // change both the date-time and the comparisons below.
        const QDateTime when(QDate(2024, 2, 29), QTime(8, 29, 59, 999));
        // Mixes CJK text, quote, backslash, semicolon and double quote. A value spliced into the
        // SQL text instead of being bound would break the statement.
        const QString name = QStringLiteral("张三's \\ ;\"");
        QVERIFY(db.InsertRow({Manager::Active, Manager::LoginName, Manager::LoginDate}, {true, name, when}));
        QVERIFY(query.Exec("select * from Manager where LoginName = ? and LoginDate >= ?", {name, when}));
        QVERIFY(query.Next());
        QCOMPARE(query.Bool(Manager::Active), true);
        QCOMPARE(query.Text(Manager::LoginName), name);
        QCOMPARE(query.DateTime(Manager::LoginDate), when);
        QCOMPARE(query.Date(Manager::LoginDate), when.date());
        QCOMPARE(query.ClockMs(Manager::LoginDate), ClockMs(when));
        // No row is later than the stored time, so the millisecond was not rounded up when stored.
        QVERIFY(query.Exec("select Count(*) from Manager where LoginDate > ?", {when}));
        QVERIFY(query.Next());
        QCOMPARE(query.Int(OnlyValue), 0);
    }

    // Two bulk inserts taking turns on one connection; on PostgreSQL the larger sets outgrow one piece
    // of the stream, so that the two streams must end and start again in turn.
    void bulkInsertStoresEveryValue_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one row") << 1;
        // 1201 rows fill whole statements and leave a partly filled last one.
        QTest::newRow("full statements and a rest") << 1201;
        // Only PostgreSQL's COPY streams fill a chunk and hand the connection to the other insert.
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QTest::newRow("streams taking turns") << 60000;
    }
    void bulkInsertStoresEveryValue()
    {
        QFETCH(int, rows);
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        const QDate firstDay(2024, 2, 28);
        // Cycles through 28 February, 29 February and 1 March 2024, crossing the leap day.
        auto day = [&](int i) { return firstDay.addDays(i % 3); };
        // The qint64 is needed because i * 86399999 overflows an int from i = 25. i = 0 gives 0,
        // and i = 59999 gives 86398559, so the times spread over the whole day.
        auto msOfDay = [](int i) { return int(qint64(i) * 86399999 / 60000 % 86400000); };
        // Carries tab, a literal \N, newline, backslash, carriage return and quotes. These are the
        // characters a COPY text stream uses as delimiters, escapes or its NULL marker, so each
        // must survive as plain text.
        auto content = [](int i) { return QStringLiteral("签到 %1\t\\N\n\t\\\r\n'\"").arg(i); };
        // Both inserts run inside one transaction, committed only after both Finish calls.
        QVERIFY(db.Transaction());
        // Values must follow the order of this column list: UserID, RecordTime, MachineID,
        // PassType.
        TBulkInsert signIns(db, {LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType});
        TBulkInsert log(db, {SysLog::RecordTime, SysLog::Content});
        for (int i = 0; i < rows; ++i) {
            signIns.Int(i);
            signIns.DateTime(day(i), msOfDay(i));
            signIns.Int(i % 7);
            // Every fifth row (i = 0, 5, 10, ...) stores NULL for PassType. The others store
            // negative numbers below -70000.
            if (i % 5 == 0)
                signIns.Null();
            else
                signIns.Int(-70000 - i);
            // One EndRow and one AddRow per iteration, so the two inserts alternate on the same
            // connection.
            QVERIFY2(signIns.EndRow(), qPrintable(db.LastError()));
            QVERIFY2(log.AddRow({QDateTime(day(i), QTime::fromMSecsSinceStartOfDay(msOfDay(i))), content(i)}),
                     qPrintable(db.LastError()));
        }
        // Finish sends the rows still held. Both inserts must finish before the commit.
        QVERIFY2(signIns.Finish(), qPrintable(db.LastError()));
        QVERIFY2(log.Finish(), qPrintable(db.LastError()));
        QVERIFY2(db.Commit(), qPrintable(db.LastError()));

        // The two tables' times apart by where the select list put them.
        TJoinedSelect select;
        select.Add(LogList::UserID);
        const TResultColumn signInTime = select.Add(LogList::RecordTime, "LogList");
        select.Add(LogList::MachineID);
        select.Add(LogList::PassType);
        select.Add(SysLog::Content);
        const TResultColumn logTime = select.Add(SysLog::RecordTime, "SysLog");
        QVERIFY(query.Exec("select " + select.List() +
                           " from LogList join SysLog on SysLog.Num = LogList.Num order by LogList.Num"));
        int read = 0;
        for (; query.Next(); ++read) {
            QCOMPARE(query.Int(LogList::UserID), read);
            QCOMPARE(query.DateTime(signInTime), QDateTime(day(read), QTime::fromMSecsSinceStartOfDay(msOfDay(read))));
            QCOMPARE(query.Int(LogList::MachineID), read % 7);
            // IsNull tells a stored NULL apart from the number 0.
            QCOMPARE(query.IsNull(LogList::PassType), read % 5 == 0);
            if (read % 5 != 0)
                QCOMPARE(query.Int(LogList::PassType), -70000 - read);
            QCOMPARE(query.Text(SysLog::Content), content(read));
            QCOMPARE(query.DateTime(logTime), query.DateTime(signInTime));
        }
        // Without this check, a loop that stopped on a read error would look like the end of the
        // rows.
        QVERIFY(!query.HasError());
        // Every row written is read back: no row is lost or doubled.
        QCOMPARE(read, rows);
    }

    // A row that the database refuses fails the load, and the connection stays usable.
    void bulkInsertReportsARefusedRow()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        QVERIFY(db.Transaction());
        bool stored = true;
        {
            TBulkInsert insert(db, {LogList::Num, LogList::UserID});
            // The third row repeats Num 1, which the database refuses.
            for (const int num : {1, 2, 1}) {
                insert.Int(num);
                insert.Int(7);
                // EndRow is called before the &&, so every row is still handed to the insert after
                // a failure. Written the other way, the short circuit would skip it.
                stored = insert.EndRow() && stored;
            }
            // Finish also runs after a failed row, so the object ends its load before it goes out
            // of scope.
            stored = insert.Finish() && stored;
        }
        QVERIFY(!stored);
        QVERIFY(!db.LastError().isEmpty());
        // The rollback also removes rows 1 and 2, so the count below is 0.
        QVERIFY(db.Rollback());
        QVERIFY(query.Exec("select Count(*) from LogList"));
        QVERIFY(query.Next());
        QCOMPARE(query.Int(OnlyValue), 0);
    }

    void emptyTableRestartsNumbering()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(db.InsertRow({Business::BusinLevel}, {i}).value_or(-1), i);
        QVERIFY(db.Transaction());
        // Emptying works inside an open transaction.
        QVERIFY(db.EmptyTable("Business"));
        // The next row is numbered 1 again, not 4.
        QCOMPARE(db.InsertRow({Business::BusinLevel}, {9}).value_or(-1), 1);
        QVERIFY(db.Commit());
        // A text that is not a plain table name is refused instead of being run.
        QVERIFY(!db.EmptyTable("Business; drop table Staff"));
    }

    void connectNeedsTheManagerTable()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // Drops Manager through the connection that is already open.
        QVERIFY(query.Exec("DROP TABLE Manager"));
        TRWDatabaseClass other;
        // A new connection fails once Manager is gone.
        QVERIFY(!other.Connect(test.Settings));
        QVERIFY(!other.Connected());
        // The failed object keeps no settings.
        QVERIFY(other.Settings().Name.isEmpty());
        // A failed reconnection leaves the earlier one in place.
        QVERIFY(!db.Connect(test.Settings));
        QVERIFY(db.Connected());
        QCOMPARE(db.Settings().Name, test.Settings.Name);
        QVERIFY(!db.LastError().isEmpty());
    }

    void databaseExistsTellsMissingFromUnreachable()
    {
        TTestDatabase test;
        TRWDatabaseClass db;
        // Preset to Exists, so the test sees DatabaseExists overwrite it with Missing.
        TDatabaseCheck check = TDatabaseCheck::Exists;
        // The test database was never created, so it is missing even though its engine is
        // reachable.
        QVERIFY(!db.DatabaseExists(test.Settings, &check));
        QCOMPARE(check, TDatabaseCheck::Missing);

        TDatabaseSettings quoted = test.Settings;
        // The apostrophe checks that the name is quoted when the database is created and looked
        // up.
        quoted.Name += QStringLiteral("_o'q");
        QVERIFY2(db.CreateDatabase(quoted), qPrintable(db.LastError()));
        QVERIFY(db.DatabaseExists(quoted, &check));
        QCOMPARE(check, TDatabaseCheck::Exists);

        TDatabaseSettings unreachable = test.Settings;
        // SQLite has no server to fail, so a path inside a missing folder stands for an
        // unreachable database. A server engine gets a port with no listener.
        if (unreachable.Engine == TDatabaseEngine::Sqlite)
            unreachable.Address = test.Home + "/no/such/folder/KRVData.db";
        else
            unreachable.Port = 1; // nothing listens there
        QVERIFY(!db.DatabaseExists(unreachable, &check));
        QCOMPARE(check, TDatabaseCheck::Unreachable);

        // On PostgreSQL the database made under the quoted name must also accept a connection.
        if (test.Settings.Engine == TDatabaseEngine::PostgreSql) {
            TRWDatabaseClass drop;
            QVERIFY(drop.Connect(quoted));
        }
    }

    void backupOpensInAFreshConnection()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass fresh;
        // An object that never connected cannot back up.
        QVERIFY(!fresh.BackupDatabase(test.Home + "/never.dat"));

        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        QVERIFY(db.InsertRow({Manager::LoginName}, {"admin"}));
        const QString file = test.Home + "/KRVData20240101053000.dat";
        QVERIFY2(db.BackupDatabase(file), qPrintable(db.LastError()));
        // The backup file must hold data, not just exist.
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(!db.BackupDatabase(file)); // never overwrites
        // The backup does not create missing folders.
        QVERIFY(!db.BackupDatabase(test.Home + "/missing-folder/x.dat"));

        TTestDatabase target; // outlives the connection that reads the restored copy
        TRWDatabaseClass restored;
        // On SQLite the backup is itself a database file, opened directly by its path.
        if (test.Settings.Engine == TDatabaseEngine::Sqlite) {
            TDatabaseSettings copy = test.Settings;
            copy.Address = file;
            QVERIFY(restored.Connect(copy));
        } else {
            {
                // On PostgreSQL an empty target database is made through the "postgres"
                // maintenance database, then the dump is restored into it with pg_restore.
                QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "restore-admin");
                admin.setHostName(target.Settings.Address);
                admin.setPort(target.Settings.Port);
                admin.setUserName(target.Settings.User);
                admin.setPassword(target.Settings.Password);
                admin.setDatabaseName("postgres");
                QVERIFY(admin.open());
                QVERIFY(QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(target.Settings.Name)));
            }
            QSqlDatabase::removeDatabase("restore-admin");
            // pg_restore must be on PATH.
            const QString pgRestore = QStandardPaths::findExecutable("pg_restore");
            QVERIFY(!pgRestore.isEmpty());
            QProcess restore;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // PGPASSWORD together with --no-password lets pg_restore sign in without ever
            // prompting.
            env.insert("PGPASSWORD", target.Settings.Password);
            restore.setProcessEnvironment(env);
            restore.start(pgRestore, {"--host", target.Settings.Address, "--port",
                                      QString::number(target.Settings.Port), "--username", target.Settings.User,
                                      "--no-password", "--dbname", target.Settings.Name, file});
            // Allows up to 60 seconds for the restore.
            QVERIFY(restore.waitForFinished(60000));
            QCOMPARE(restore.exitCode(), 0);
            QVERIFY(restored.Connect(target.Settings));
        }
        TDbQuery restoredQuery(restored);
        // The admin row written before the backup must be in the copy.
        QVERIFY2(restoredQuery.Exec("select LoginName from Manager"), qPrintable(restored.LastError()));
        QVERIFY(restoredQuery.Next());
        QCOMPARE(restoredQuery.Text(Manager::LoginName), QStringLiteral("admin"));
    }

    void brokenConnectionIsReopenedOutsideTransactions()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("an embedded database has no connection to lose");
        TRWDatabaseClass db;
        // A second connection, used only to end db's server process.
        TRWDatabaseClass killer;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        QVERIFY(killer.Connect(test.Settings));

        // A single statement runs on a new connection.
        int pid = BackendPid(db);
        QVERIFY(TerminateBackend(killer, pid));
        QVERIFY2(query.Exec("select Count(*) from Manager"), qPrintable(db.LastError()));
        QVERIFY(query.Next());
        // A different process id shows that the statement ran on a new connection.
        QVERIFY(BackendPid(db) != pid);

        // A prepared statement is prepared again on the new connection.
        TDbQuery insert(db);
        QVERIFY(insert.Prepare("insert into SysLog(RecordTime, Content) values(?, ?)"));
        QVERIFY(insert.ExecPrepared({QDateTime::currentDateTime(), "first"}));
        QVERIFY(TerminateBackend(killer, BackendPid(db)));
        // The statement prepared before the break runs again after it, so it was prepared anew.
        QVERIFY2(insert.ExecPrepared({QDateTime::currentDateTime(), "second"}), qPrintable(db.LastError()));

        // Inside a transaction the lost statements are not hidden: the failure shows, nothing is kept.
        QVERIFY(db.Transaction());
        QVERIFY(
            query.Exec("insert into SysLog(RecordTime, Content) values(?, ?)", {QDateTime::currentDateTime(), "lost"}));
        QVERIFY(TerminateBackend(killer, BackendPid(db)));
        QVERIFY(!query.Exec("insert into SysLog(RecordTime, Content) values(?, ?)",
                            {QDateTime::currentDateTime(), "lost"}));
        QVERIFY(!db.LastError().isEmpty());
        // The commit fails too, because the transaction it would end is gone.
        QVERIFY(!db.Commit());
        // A transaction begun on the broken connection starts on a new one.
        QVERIFY2(db.Transaction(), qPrintable(db.LastError()));
        QVERIFY(db.Commit());
        QVERIFY(query.Exec("select Content from SysLog order by Num"));
        QStringList contents;
        while (query.Next())
            contents << query.Text(SysLog::Content);
        // Only the two rows written outside the transaction remain; both "lost" rows are gone.
        QCOMPARE(contents, QStringList({"first", "second"}));
    }

    // The owner's check runs on every connection the object opens: the first, and each one opened again
    // after a break, whether a statement or a transaction meets the break. A refused opening leaves
    // a connected object on the connection it had.
    void everyOpeningPassesTheConnectionCheck_data() { AddOtherSchemaVersionRows(); }
    void everyOpeningPassesTheConnectionCheck()
    {
        // stored is a schema version other than the current one; message is the check's error text
        // for that version.
        QFETCH(int, stored);
        QFETCH(QString, message);
        TTestDatabase test;
        QVERIFY(test.Create());
        // The check is handed to the constructor and runs on each connection the object opens.
        const auto check = [](TRWDatabaseClass &database) { return CheckSchemaVersion(database); };
        TRWDatabaseClass db(check);
        // Connects while the stored version is still current, so this opening passes.
        QVERIFY2(db.Connect(test.Settings), qPrintable(db.LastError()));
        // Writes the other version, so every later opening fails the check.
        QVERIFY(StoreSchemaVersion(test.Settings, stored));

        TRWDatabaseClass fresh(check);
        QVERIFY(!fresh.Connect(test.Settings));
        QCOMPARE(fresh.LastError(), message);
        QVERIFY(fresh.RefusedByCheck());
        QVERIFY(!fresh.Connected());
        // The reconnection is refused, and the next line shows the earlier connection still works.
        QVERIFY(!db.Connect(test.Settings));
        QVERIFY(db.RefusedByCheck());
        QVERIFY2(TDbQuery(db).Exec("select Count(*) from Manager"), qPrintable(db.LastError()));

        // After the break, the next statement must open a new connection, and that opening meets
        // the check.
        QVERIFY(BreakConnection(db, test.Settings));
        QVERIFY(!TDbQuery(db).Exec("select Count(*) from Manager"));
        QCOMPARE(db.LastError(), message);
        QVERIFY(db.RefusedByCheck());
        // A transaction opens a new connection too, and is refused with the same message.
        QVERIFY(!db.Transaction());
        QCOMPARE(db.LastError(), message);
        // Once the current version is back, the next opening passes and clears RefusedByCheck.
        QVERIFY(StoreSchemaVersion(test.Settings, CurrentSchemaVersion));
        QVERIFY2(db.Transaction() && TDbQuery(db).Exec("select Count(*) from Manager") && db.Commit(),
                 qPrintable(db.LastError()));
        QVERIFY(!db.RefusedByCheck());
    }

    // The answer watch shuts a connection whose statement waits beyond the answer bound, and never one
    // that rests: a quick answer comes in the kernel's tick of its request, so a resting connection's
    // last traffic looks like a request that has waited since.
    void answerWatchShutsOnlyAWaitingStatement()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("an embedded database has no server to wait for");
        // The answer bound, 3 seconds. The sleeps below exceed it by 1 second.
        constexpr int AnswerTimeoutMs = 3000;
        // Static because the message handler is a plain function pointer: the lambda cannot
        // capture, but can reach a static local.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        // Puts the earlier handler back when the test leaves this scope, also on a failed check.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        TRWDatabaseClass db;
        db.SetAnswerTimeout(AnswerTimeoutMs);
        QVERIFY(db.Connect(test.Settings));
        const int backend = BackendPid(db);
        QVERIFY(backend > 0);

        // At rest past the bound, after many quick statements and after a transaction.
        for (int i = 0; i < 20; ++i)
            QVERIFY(TDbQuery(db).Exec("select 1"));
        QThread::msleep(AnswerTimeoutMs + 1000);
        QVERIFY2(db.Transaction() && TDbQuery(db).Exec("select 1") && db.Commit(), qPrintable(db.LastError()));
        QThread::msleep(AnswerTimeoutMs + 1000);
        QVERIFY(!db.AnswerTimedOut());
        // The same server process shows the resting connection was never shut and reopened.
        QCOMPARE(BackendPid(db), backend);
        // No watch message was logged while the connection rested.
        QCOMPARE(logged.filter(QStringLiteral("没有回答")), QStringList());

        // A server that stops answering fails the statement after the bound, counted from the request.
        QThread::msleep(AnswerTimeoutMs + 1000);
        // SIGSTOP freezes the server process, so the next statement gets no answer.
        QCOMPARE(::kill(backend, SIGSTOP), 0);
        // Sends SIGCONT when the scope ends, so the server process is not left stopped.
        const auto resume = qScopeGuard([backend] { ::kill(backend, SIGCONT); });
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!TDbQuery(db).Exec("select 1"));
        // With the 3000 ms bound, the failure must come between 2900 and 3999 ms after the
        // request. A bound counted from the last traffic would fire at once after the rest.
        QVERIFY2(waited.elapsed() >= AnswerTimeoutMs - 100 && waited.elapsed() < AnswerTimeoutMs + 1000,
                 qPrintable(QString::number(waited.elapsed())));
        QVERIFY(db.AnswerTimedOut());
        QVERIFY2(db.LastError().contains(QStringLiteral("没有回答")), qPrintable(db.LastError()));
        // Exactly one watch message for the one timed-out statement.
        QCOMPARE(logged.filter(QStringLiteral("没有回答")).size(), 1);
    }

    // A statement that meets another writer's lock fails with that reason after the busy time-out, once:
    // the connection is not taken for broken and opened again.
    void lockedStatementKeepsItsConnection()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("only the embedded database has a busy time-out");
        TRWDatabaseClass db;
        TRWDatabaseClass other;
        QVERIFY(db.Connect(test.Settings) && other.Connect(test.Settings));
        // The statement waits 50 ms for the lock before it fails.
        db.SetSqliteBusyTimeout(50);
        TDbQuery query(db);
        // A temporary table exists only on its own connection. Reading it at the end proves the
        // connection was not replaced.
        QVERIFY(query.Exec("CREATE TEMP TABLE OnThisConnection(x INTEGER)"));
        TDbQuery hold(other);
        // other holds a write transaction, so db's insert meets the lock.
        QVERIFY(other.Transaction() && hold.Exec("update Manager set Active=Active"));
        QVERIFY(!query.Exec("insert into SysLog(RecordTime, Content) values(?, ?)",
                            {QDateTime::currentDateTime(), "locked"}));
        QVERIFY2(db.LastError().contains("locked"), qPrintable(db.LastError()));
        // Ends the lock before the final read.
        QVERIFY(other.Rollback());
        QVERIFY2(query.Exec("select Count(*) from OnThisConnection"), qPrintable(db.LastError()));
    }

    // The embedded engine's memory statistics take one process-wide lock for every allocation of a
    // statement, which queues the readers of all threads: the connection switches them off.
    void embeddedEngineKeepsNoMemoryStatistics()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("only the embedded engine keeps them");
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // Runs a statement, so the engine allocates memory for it.
        QVERIFY(query.Exec("select group_concat(Content, ',') from SysLog") && query.Next());
        // sqlite3_memory_used reports 0 when memory statistics are off.
        QCOMPARE(sqlite3_memory_used(), 0);
    }

    // Writers that share their disk syncs: each statement and commit returns once its change is on the
    // disk, with the engine's own sync per commit left off on those connections only; every row
    // written lands once, none rolled back does.
    void groupSyncedWritersKeepEveryRow()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("the database server syncs its commits in groups itself");
        const auto synchronous = [](TRWDatabaseClass &db) {
            TDbQuery query(db);
            return query.Exec("PRAGMA synchronous") && query.Next() ? query.Int(OnlyValue) : -1;
        };
        TRWDatabaseClass plain;
        QVERIFY(plain.Connect(test.Settings));
        // A connection without group sync keeps synchronous at 2, FULL.
        QCOMPARE(synchronous(plain), 2);

        constexpr int Writers = 8;
        constexpr int Rounds = 30;
        // Workers count failures in an atomic. The test's thread checks the count after the joins.
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < Writers; ++w)
            writers.emplace_back([&, w] {
                // Each thread makes and connects its own object, so no connection is shared
                // between threads.
                TRWDatabaseClass db;
                db.SetSqliteGroupSync(true);
                // Group-synced connections must run with synchronous 1, NORMAL.
                if (!db.Connect(test.Settings) || synchronous(db) != 1) {
                    ++failures;
                    return;
                }
                TDbQuery insert(db);
                for (int round = 0; round < Rounds; ++round) {
                    const QVariantList row = {QDateTime::currentDateTime(),
                                              QStringLiteral("w%1 r%2").arg(w).arg(round)};
                    const QString sql = QStringLiteral("insert into SysLog(RecordTime, Content) values(?, ?)");
                    bool done = false;
                    // Thirty rounds give ten of each way per writer.
                    switch (round % 3) {
                    case 0: // on its own
                        done = insert.Exec(sql, row);
                        break;
                    case 1: // in a transaction
                        done = db.Transaction() && insert.Exec(sql, row) && db.Commit();
                        break;
                    default: // rolled back
                        // The rolled-back rows carry their own content, so any that leaked would
                        // be counted.
                        done = db.Transaction() && insert.Exec(sql, {row[0], QStringLiteral("rolled back")}) &&
                               db.Rollback();
                    }
                    if (!done)
                        ++failures;
                }
            });
        for (std::thread &writer : writers)
            writer.join();
        QCOMPARE(failures.load(), 0);
        TDbQuery count(plain);
        TJoinedSelect select;
        const TResultColumn all = select.AddExpression("Count(*)");
        const TResultColumn distinct = select.AddExpression("Count(distinct Content)");
        const TResultColumn rolledBack = select.AddExpression("Sum(Content='rolled back')");
        QVERIFY(
            count.Exec("select " + select.List() + " from SysLog where Content like 'w%' or Content='rolled back'"));
        QVERIFY(count.Next());
        // 8 writers times the 20 kept rounds each gives 160, which is 8 * 30 * 2 / 3.
        QCOMPARE(count.Int(all), Writers * Rounds * 2 / 3);
        // Each kept row has a unique "w<writer> r<round>" text, so 160 distinct values means no
        // row landed twice.
        QCOMPARE(count.Int(distinct), Writers * Rounds * 2 / 3);
        QCOMPARE(count.Int(rolledBack), 0);
    }

    // A write outside a transaction is on the disk when its call returns, however it reads its answer
    // (an insert that gives back its row's number commits only when its statement ends), and what
    // follows on the connection waits for no disk sync of its own.
    void groupSyncedWriteSyncsBeforeItReturns_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("statement") << 0;
        QTest::newRow("insert giving its number") << 1;
        QTest::newRow("transaction") << 2;
    }
    void groupSyncedWriteSyncsBeforeItReturns()
    {
        QFETCH(int, way);
        TTestDatabase test;
        QVERIFY(test.Create());
        if (test.Settings.Engine != TDatabaseEngine::Sqlite)
            QSKIP("the database server syncs its commits itself");
        TRWDatabaseClass db;
        db.SetSqliteGroupSync(true);
        QVERIFY(db.Connect(test.Settings));
        // The sync object shared by every connection on this database file, found by the file's
        // path.
        TWalGroupSync &file = TWalGroupSync::Of(TRWDatabaseClass::SqliteFilePath(test.Settings));
        const QVariantList row = {QDateTime::currentDateTime(), QStringLiteral("synced")};
        const QString sql = QStringLiteral("insert into SysLog(RecordTime, Content) values(?, ?)");
        const std::uint64_t before = file.SyncRequests();
        {
            TDbQuery insert(db);
            switch (way) {
            case 0:
                QVERIFY2(insert.Exec(sql, row), qPrintable(db.LastError()));
                break;
            case 1:
                QVERIFY2(db.InsertRow({SysLog::RecordTime, SysLog::Content}, row), qPrintable(db.LastError()));
                break;
            default:
                QVERIFY2(db.Transaction() && insert.Exec(sql, row) && db.Commit(), qPrintable(db.LastError()));
            }
        }
        // Each way of writing asks for exactly one sync.
        QCOMPARE(file.SyncRequests(), before + 1);
        TDbQuery read(db);
        QVERIFY(read.Exec("select Count(*) from SysLog where Content=?", {QStringLiteral("synced")}) && read.Next());
        QCOMPARE(read.Int(OnlyValue), 1);
        // The read asked for no sync of its own.
        QCOMPARE(file.SyncRequests(), before + 1);
    }

    // The text every date-time is bound as, the same as the general date-time formatting gives.
    void storedDateTimeText_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("msOfDay");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight") << QDate(2024, 2, 29) << 0 << "2024-02-29 00:00:00.000";
        QTest::newRow("last millisecond") << QDate(2023, 12, 31) << 86399999 << "2023-12-31 23:59:59.999";
        // A three-digit year is padded to four digits; 3723004 ms is 01:02:03.004.
        QTest::newRow("three-digit year") << QDate(987, 6, 5) << 3723004 << "0987-06-05 01:02:03.004";
        // A five-digit year is written in full; 45296789 ms is 12:34:56.789.
        QTest::newRow("five-digit year") << QDate(12345, 1, 2) << 45296789 << "12345-01-02 12:34:56.789";
    }
    void storedDateTimeText()
    {
        QFETCH(QDate, day);
        QFETCH(int, msOfDay);
        QFETCH(QString, text);
        QCOMPARE(StoredDateTimeText(day, msOfDay), text);
        // Qt's own formatting of the same moment gives the same text.
        QCOMPARE(QDateTime(day, QTime::fromMSecsSinceStartOfDay(msOfDay)).toString("yyyy-MM-dd HH:mm:ss.zzz"), text);
    }

    // Every stored form read alike as text and as its bytes, and as the date-time of a field.
    void storedDateTimeForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::addColumn<std::optional<int>>("offset");
        for (const TStoredForm &form : StoredForms())
            QTest::newRow(form.Name) << form.Text << form.Read << form.Offset;
    }
    void storedDateTimeForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QFETCH(std::optional<int>, offset);
        // The UTF-8 bytes, read below through a Latin-1 view. For the ideographic blank and the
        // wide digit, that view sees several bytes in place of one character, yet the result must
        // match the QString parse.
        const QByteArray bytes = text.toUtf8();
        for (const std::optional<TStoredDateTime> &stored :
             {ParseStoredDateTime(text), ParseStoredDateTime(QLatin1StringView(bytes))}) {
            // The parsed value is written back in canonical form; a failed parse compares as the
            // null QString.
            QCOMPARE(stored ? StoredDateTimeText(stored->Day, stored->MsOfDay) : QString(), read);
            QCOMPARE(stored ? stored->UtcOffsetSeconds : std::nullopt, offset);
        }
        const QDateTime time = DateTimeOfValue(text);
        QCOMPARE(time.isValid() ? time.toString("yyyy-MM-dd HH:mm:ss.zzz") : QString(), read);
        // A text with no suffix reads as local time and has no offset to compare. A suffix gives a
        // date-time whose offset must match.
        QCOMPARE(time.isValid() && time.timeSpec() != Qt::LocalTime ? std::optional(time.offsetFromUtc())
                                                                    : std::nullopt,
                 offset);
    }

    // The statements' date-time fields, the bulk read and the joined sign-in times read the stored
    // texts alike. On SQLite only: PostgreSQL stores no text but a timestamp.
    void everyReaderTakesTheStoredForms()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::Sqlite)
            QSKIP("PostgreSQL stores timestamps, not their text");
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        // Each form as the record time of its own employee; the readers select by a range of text,
        // which holds the forms that start with their date.
        const QList<TStoredForm> forms = StoredForms();
        QHash<int, QString> expected;
        for (qsizetype i = 0; i < forms.size(); ++i) {
            // Numbers start at 1, so each form is the record time of its own employee.
            const int userId = int(i) + 1;
            // The raw text goes straight into RecordTime, without date-time binding, so the
            // readers see each form as stored.
            QVERIFY(
                db.InsertRow({LogList::UserID, LogList::MachineID, LogList::RecordTime}, {userId, 1, forms[i].Text}));
            // The range is compared as text, so only forms beginning with '2' fall between
            // 2000-01-01 and 2100-01-01. Blanks, letters, year 0 and the five-digit year stay
            // outside. Forms starting with '2' that cannot be read are still expected, with a null
            // reading.
            if (forms[i].Text.startsWith(u'2'))
                expected.insert(userId, forms[i].Read);
        }
        const QDate from(2000, 1, 1);
        const QDate before(2100, 1, 1);
        // Turns a clock value back into text: the quotient by 86400000 is the Julian day, the
        // remainder the milliseconds of that day.
        const auto text = [](qint64 clockMs) {
            return StoredDateTimeText(QDate::fromJulianDay(clockMs / 86400000), int(clockMs % 86400000));
        };

        QHash<int, QString> fields;
        TDbQuery query(db);
        QVERIFY(
            query.Exec("select UserID, RecordTime from LogList where RecordTime>=? and RecordTime<?", {from, before}));
        while (query.Next())
            fields.insert(query.Int(LogList::UserID), query.ClockMs(LogList::RecordTime) < 0
                                                          ? QString()
                                                          : text(query.ClockMs(LogList::RecordTime)));
        QCOMPARE(fields, expected);

        QHash<int, QString> bulk;
        // Calls the lambda once per row with the row's number and its parsed time, empty when
        // parsing failed.
        QVERIFY(TBulkRead::NumberTimeRows(
            db, "select UserID, RecordTime from LogList where RecordTime>=? and RecordTime<?", {from, before},
            [&](qint64 userId, const std::optional<TStoredDateTime> &stored) {
                bulk.insert(int(userId), stored ? StoredDateTimeText(stored->Day, stored->MsOfDay) : QString());
            }));
        QCOMPARE(bulk, expected);

        TResult<TSignInRecords> joined = ReadSignInMoments(db, expected.keys(), from, before, false);
        QVERIFY2(joined, qPrintable(joined.Reason()));
        // Finish is called before the moments are read by day.
        joined->Finish();
        for (auto [userId, read] : expected.asKeyValueRange()) {
            // The day comes from the first ten characters of the expected text. A rejected form's
            // null text gives an invalid date, hence an empty span and a null reading.
            const QDate day = QDate::fromString(read.left(10), Qt::ISODate);
            const std::span<const TMoment> moments =
                day.isValid() ? joined->OfDay(userId, day) : std::span<const TMoment>();
            // Only the first moment of the day is compared, and each employee here has a single
            // row.
            QCOMPARE(moments.empty() ? QString() : moments.front().ToDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"),
                     read);
        }
    }

    void workTimeTableLoadsTheFirstSevenRows()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        for (int week = 1; week <= 8; ++week) {
            QList<QVariant> values = DayValues(week * 100);
            // Position 17 is the one that CheckLeave(2) reads in this test.
            if (week == 2)
                values[17] = QVariant(QMetaType::fromType<int>()); // CheckLeaveB NULL
            QVERIFY(InsertTimeListRow(db, week, values));
        }
        // Value-initialised, so an entry no row fills equals a default TWorkTimeDay.
        TWorkTimeTable table{};
        QVERIFY(LoadWorkTimeTable(db, table));
        // Index 0 gets no row. In this test, table[k] holds the row of week k, with base k * 100.
        QCOMPARE(table[0], TWorkTimeDay{});
        QCOMPARE(table[3].StartHour(1), 300);
        // Position 26 of week 3 is 300 + 26.
        QCOMPARE(table[3].MinPos(3, 4), 326);
        // DayValues put 1 at position 17 for week 3. Week 2's NULL there reads as false.
        QVERIFY(table[3].CheckLeave(2));
        QVERIFY(!table[2].CheckLeave(2));
        QCOMPARE(table[7].Values[26], 726); // the eighth row is passed over

        // A failed load keeps the previous table whole.
        QVERIFY(query.Exec("DROP TABLE TimeList"));
        // A copy to compare against after the failed load.
        const TWorkTimeTable before = table;
        const TResult<void> failed = LoadWorkTimeTable(db, table);
        QVERIFY(!failed);
        // The failure reason names the missing table.
        QVERIFY2(failed.Reason().contains(QStringLiteral("TimeList"), Qt::CaseInsensitive),
                 qPrintable(failed.Reason()));
        QCOMPARE(table, before);
    }

    void seedRowsAndTheWednesdaySchedule()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // ValueOr(true) keeps a failed check from passing as "no seed rows".
        QCOMPARE(HasSeedRows(db).ValueOr(true), false);
        QVERIFY(SeedDatabase(db));
        // ValueOr(false) does the same for the check after seeding.
        QCOMPARE(HasSeedRows(db).ValueOr(false), true);
        QVERIFY(query.Exec("select Active, LoginName, Password from Manager"));
        QVERIFY(query.Next());
        QVERIFY(query.Bool(Manager::Active));
        QCOMPARE(query.Text(Manager::LoginName), QStringLiteral("admin"));
        // The stored password is the MD5 hex of the seed word, not the word itself.
        QCOMPARE(query.Text(Manager::Password), Md5Hex("pelto"));
        // The row counts the seed leaves in three of its tables.
        for (const auto &[table, rows] : {std::pair{"ParamInfo", 5}, {"Business", 7}, {"TimeList", 7}}) {
            QVERIFY(query.Exec(QStringLiteral("select Count(*) from %1").arg(table)));
            QVERIFY(query.Next());
            QCOMPARE(query.Int(OnlyValue), rows);
        }
        TWorkTimeTable table{};
        QVERIFY(LoadWorkTimeTable(db, table));
        const std::array<int, 27> wednesday = {8,  0,  11, 30, 15, 0,  18, 0,  20, 0,  22, 0,  1, 30,
                                               30, 30, 60, 1,  30, 30, 30, 60, 1,  30, 30, 30, 60};
        // The seed's row at index 3 must match the expected array position by position.
        QCOMPARE(table[3].Values, wednesday);

        // A failing seed leaves no row behind.
        TTestDatabase broken;
        QVERIFY(broken.Create());
        TRWDatabaseClass bdb;
        QVERIFY(bdb.Connect(broken.Settings));
        TDbQuery brokenQuery(bdb);
        // Dropping TimeList makes the seed fail partway through.
        QVERIFY(brokenQuery.Exec("DROP TABLE TimeList"));
        QVERIFY(!SeedDatabase(bdb));
        QVERIFY(brokenQuery.Exec("select Count(*) from Manager"));
        QVERIFY(brokenQuery.Next());
        // Manager stays empty, so rows written before the failure were not kept.
        QCOMPARE(brokenQuery.Int(OnlyValue), 0);
    }

    void sysLogCutsLongTexts()
    {
        TTestDatabase test;
        QVERIFY(test.Create());
        TRWDatabaseClass db;
        QVERIFY(db.Connect(test.Settings));
        TDbQuery query(db);
        // 200 ASCII characters are stored as 128.
        QVERIFY(WriteSysLog(db, QString(200, u'x')));
        // 100 copies of this character are stored as 64.
        QVERIFY(WriteSysLog(db, QStringLiteral("考").repeated(100)));
        QVERIFY(query.Exec("select * from SysLog ORDER BY Num"));
        QVERIFY(query.Next());
        QCOMPARE(query.Text(SysLog::Content), QString(128, u'x'));
        // RecordTime is taken at the moment of writing, within a minute of now.
        QVERIFY(qAbs(query.DateTime(SysLog::RecordTime).secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(query.Next());
        QCOMPARE(query.Text(SysLog::Content), QStringLiteral("考").repeated(64));
        QVERIFY(query.Exec("DROP TABLE SysLog"));
        // Writing reports failure once the table is gone.
        QVERIFY(!WriteSysLog(db, "lost"));
    }
};

// Qt Test's main without a GUI application, enough for database tests.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
