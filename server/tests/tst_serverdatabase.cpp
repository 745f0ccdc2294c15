// The server's database work on the engine under test: bootstrap and seed rows, the terminal list
// operations, the administrator accounts and the backups.
#include "AdminAccounts.h"
#include "Backup.h"
#include "DatabaseBootstrap.h"
#include "DatabaseSchema.h"
#include "MachineAdmin.h"
#include "Md5.h"
#include "SeedRows.h"
#include "SignInLog.h"
#include "TerminalData.h"
#include "TestDatabase.h"

#include <QDir>
#include <QtTest>

namespace {

// Runs sql and returns the first column of its first row as an int. A failed query or an empty
// result gives -1, so a failure never looks like a count of zero. The version checks also use it
// to read a single value.
int Count(TRWDatabaseClass &db, const QString &sql)
{
    TDbQuery query(db);
    return query.Exec(sql) && query.Next() ? query.Int(OnlyValue) : -1;
}

// Stands in for the bootstrap's user interface. It records every message shown and how many times
// the settings dialog is asked for. Dialog answers that dialog, and its default returns false, so
// a test that does not replace it sees the dialog cancelled.
struct TRecordedUi {
    QStringList Messages;
    int DialogShown = 0;
    std::function<bool(TServerSettings &)> Dialog = [](TServerSettings &) { return false; };

    // The callbacks capture this, so the TRecordedUi must outlive every OpenServerDatabase call
    // that is given the result. Each test keeps it as a local for that reason.
    TBootstrapUi Ui()
    {
        return {[this](const QString &text) { Messages << text; },
                [this](TServerSettings &settings) {
                    ++DialogShown;
                    return Dialog(settings);
                }};
    }
};

// Only the number, name and address are set. Every other field keeps TMachineInput's default, and
// a test changes those itself, for example Active or CommPassword.
TMachineInput Terminal(int machID, const QString &name, const QString &address)
{
    TMachineInput input;
    input.MachID = machID;
    input.MachName = name;
    input.Address = address;
    return input;
}

// Takes the whole database for the connection until it closes: no other connection can read it
// meanwhile (SQLite in exclusive locking mode, PostgreSQL the sign-in table locked).
bool HoldWholeDatabase(TRWDatabaseClass &db)
{
    // Nothing is released until the connection closes. In the backup test that happens only when
    // Db is reset on the timer's third tick.
    TDbQuery query(db);
    // With SQLite's exclusive locking mode, the lock stays after each transaction. BEGIN EXCLUSIVE
    // takes it at once rather than at the first write.
    if (db.Settings().Engine == TDatabaseEngine::Sqlite)
        return query.Exec("PRAGMA locking_mode=EXCLUSIVE") && query.Exec("BEGIN EXCLUSIVE");
    // A PostgreSQL table lock lasts to the end of its transaction, and this transaction is left
    // open, so the lock ends only when the connection ends.
    return db.Transaction() && query.Exec("LOCK TABLE LogList IN ACCESS EXCLUSIVE MODE");
}

} // namespace

// Each slot that calls OpenSeeded gets a fresh database and connection. cleanup drops them after
// every slot, so no test sees another's rows.
class TestServerDatabase : public QObject {
    Q_OBJECT

    // A created and seeded database of the engine under test.
    std::unique_ptr<TTestDatabase> Test;
    // The connection opened by OpenSeeded. backupLeavesTheEventLoopTurning resets it part-way
    // through, and cleanup resets it before Test so the connection closes before its database is
    // removed.
    std::unique_ptr<TRWDatabaseClass> Db;

    // The system log's lines like pattern.
    int LinesLike(const QString &pattern)
    {
        // pattern goes to SQL LIKE, so % matches any run of text. As with Count, -1 marks a failed
        // query.
        TDbQuery count(*Db);
        return count.Exec(QStringLiteral("select Count(*) from SysLog where Content like ?"), {pattern}) && count.Next()
                   ? count.Int(OnlyValue)
                   : -1;
    }

    // Creates a new database through the server's own bootstrap, which also seeds it. The
    // bootstrap must not say anything, so any message fails the test.
    void OpenSeeded()
    {
        Test = std::make_unique<TTestDatabase>();
        Db = std::make_unique<TRWDatabaseClass>();
        TServerSettings settings;
        settings.Database = Test->Settings;
        TRecordedUi ui;
        // The configuration file lives in the test's home folder, so the bootstrap never touches a
        // real configuration.
        QCOMPARE(OpenServerDatabase(*Db, settings, ui.Ui(), QDir(Test->Home).filePath("config.ini")),
                 TBootstrapOutcome::Opened);
        QVERIFY(ui.Messages.isEmpty());
    }

    // Opens the test's database as the server does at its next start.
    TBootstrapOutcome Restart(TRWDatabaseClass &database, TRecordedUi &ui)
    {
        // Db stays open beside the connection given here. That lets a test compare what the
        // restart wrote against its own connection.
        TServerSettings settings;
        settings.Database = Test->Settings;
        return OpenServerDatabase(database, settings, ui.Ui(), QDir(Test->Home).filePath("config.ini"));
    }

    // Starts once, upgrading: the system log gains the line upgraded and nothing else; starts again:
    // nothing is written.
    void UpgradesOnce(const QString &upgraded)
    {
        // The baseline before the restart. Both restarts are measured against it: one line after
        // the first, still one after the second.
        const int logged = Count(*Db, "select Count(*) from SysLog");
        TRWDatabaseClass first;
        TRecordedUi firstUi;
        QCOMPARE(Restart(first, firstUi), TBootstrapOutcome::Opened);
        QVERIFY2(firstUi.Messages.isEmpty(), qPrintable(firstUi.Messages.join('|')));
        QCOMPARE(Count(first, "select Count(*) from SysLog"), logged + 1);
        TDbQuery last(first);
        // Num DESC puts the newest line first. The first row is therefore the line the upgrade has
        // just written.
        QVERIFY(last.Exec("select Content from SysLog ORDER BY Num DESC") && last.Next());
        QCOMPARE(last.Text(SysLog::Content), upgraded);
        last.Close();

        // A second restart on the upgraded database must find nothing to do. The count still at
        // logged + 1 shows the upgrade is not repeated.
        TRWDatabaseClass again;
        TRecordedUi againUi;
        QCOMPARE(Restart(again, againUi), TBootstrapOutcome::Opened);
        QVERIFY(againUi.Messages.isEmpty());
        QCOMPARE(Count(again, "select Count(*) from SysLog"), logged + 1);
    }

private slots:
    // Runs before every test slot.
    void init() { KRV_REQUIRE_DATABASE(); }
    void cleanup()
    {
        // Reset in this order so the connection closes before the test database it points at is
        // removed.
        Db.reset();
        Test.reset();
    }

    // A database that does not exist yet is created and seeded without any dialog or message. The
    // administrator's password comes from InitialAdminPassword and is stored as its MD5 hex
    // digest. Business and TimeList each get 7 rows and ParamInfo gets 5.
    void newDatabaseIsCreatedAndSeededWithoutAsking()
    {
        TTestDatabase test;
        TServerSettings settings;
        settings.Database = test.Settings;
        settings.InitialAdminPassword = "first-pass";
        TRWDatabaseClass db;
        TRecordedUi ui;
        QCOMPARE(OpenServerDatabase(db, settings, ui.Ui(), QDir(test.Home).filePath("config.ini")),
                 TBootstrapOutcome::Opened);
        QCOMPARE(ui.DialogShown, 0);
        QVERIFY2(ui.Messages.isEmpty(), qPrintable(ui.Messages.join('|')));
        QCOMPARE(Count(db, "select Count(*) from Manager where Active=1 and LoginName='admin'"), 1);
        TDbQuery digest(db);
        QVERIFY(digest.Exec("select Password from Manager") && digest.Next());
        QCOMPARE(digest.Text(Manager::Password), Md5Hex("first-pass"));
        QCOMPARE(Count(db, "select Count(*) from Business"), 7);
        QCOMPARE(Count(db, "select Count(*) from TimeList"), 7);
        QCOMPARE(Count(db, "select Count(*) from ParamInfo"), 5);

        // The next start finds it and writes nothing.
        TRWDatabaseClass again;
        TRecordedUi second;
        QCOMPARE(OpenServerDatabase(again, settings, second.Ui(), QDir(test.Home).filePath("config.ini")),
                 TBootstrapOutcome::Opened);
        QCOMPARE(Count(again, "select Count(*) from Manager"), 1);
        QVERIFY(second.Messages.isEmpty());
    }

    // Create makes the tables but no seed rows. The bootstrap still opens the database and reports
    // one message saying the initial data is missing. It does not seed on its own, so Manager
    // stays empty.
    void existingDatabaseWithoutSeedRowsIsReported()
    {
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TServerSettings settings;
        settings.Database = test.Settings;
        TRWDatabaseClass db;
        TRecordedUi ui;
        QCOMPARE(OpenServerDatabase(db, settings, ui.Ui(), QDir(test.Home).filePath("config.ini")),
                 TBootstrapOutcome::Opened);
        QCOMPARE(ui.Messages.size(), 1);
        QVERIFY(ui.Messages.first().startsWith(QStringLiteral("数据库缺少初始数据")));
        QCOMPARE(Count(db, "select Count(*) from Manager"), 0); // never reseeded
    }

    // Seed rows that cannot be counted are a database error with its reason, not rows said missing.
    void unreadableSeedRowsAreSaidWithTheReason()
    {
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TServerSettings settings;
        settings.Database = test.Settings;
        {
            TRWDatabaseClass seeded;
            QVERIFY(seeded.Connect(test.Settings) && SeedDatabase(seeded));
            TDbQuery query(seeded);
            // After renaming Business, the seed rows exist but the query that counts them fails.
            QVERIFY(query.Exec("ALTER TABLE Business RENAME TO Away"));
        }
        TRWDatabaseClass db;
        TRecordedUi ui;
        // Only the message is checked here, not the outcome.
        OpenServerDatabase(db, settings, ui.Ui(), QDir(test.Home).filePath("config.ini"));
        QVERIFY(!ui.Messages.isEmpty());
        // The message must be the read-failure text, not the missing-data one. It must also carry
        // the engine's reason, which names the table. The case-insensitive match allows for
        // PostgreSQL folding unquoted names to lower case.
        QVERIFY2(ui.Messages.first().startsWith(QStringLiteral("读取数据库失败：")), qPrintable(ui.Messages.first()));
        QVERIFY2(ui.Messages.first().contains("business", Qt::CaseInsensitive), qPrintable(ui.Messages.first()));
    }

    void earlierDatabaseGainsTheNewIndexesOnce()
    {
        OpenSeeded();
        // A database made before the sign-in history was read by terminal and by time.
        TDbQuery query(*Db);
        // DROP INDEX fails on an index that does not exist, so this also checks that the seeded
        // database had all three.
        for (const char *name : {"LogListMachineTime", "LogListTimeUser", "SysLogTime"})
            QVERIFY2(query.Exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(name))), qPrintable(Db->LastError()));
        // The one upgrade line must name all three indexes, in this order.
        UpgradesOnce(QStringLiteral("升级数据库：新建索引LogListMachineTime、LogListTimeUser、SysLogTime"));
        // Every index the schema describes exists afterwards. HasIndex must answer a definite
        // true, not an empty optional.
        for (const TIndexDef &index : DatabaseIndexes())
            QCOMPARE(Db->HasIndex(index.Name), std::optional<bool>(true));
    }

    // A database of version 1 loses the sign-ins' time index that LogListTimeUser replaced, once.
    void earlierDatabaseLosesTheReplacedTimeIndexOnce()
    {
        OpenSeeded();
        TDbQuery query(*Db);
        // Version 1 plus the old time index imitates the database the version-2 step expects. The
        // restart must drop LogListTime and leave LogListTimeUser in place.
        QVERIFY2(query.Exec("CREATE INDEX LogListTime ON LogList(RecordTime)"), qPrintable(Db->LastError()));
        QVERIFY2(query.Exec("UPDATE SchemaVersion SET Version = 1"), qPrintable(Db->LastError()));
        UpgradesOnce(QStringLiteral("升级数据库：第2版，删除索引LogListTime（由LogListTimeUser取代）"));
        QCOMPARE(Db->HasIndex(QStringLiteral("LogListTime")), std::optional<bool>(false));
        QCOMPARE(Db->HasIndex(QStringLiteral("LogListTimeUser")), std::optional<bool>(true));
    }

    // A database made before the server kept its live records' keys gains their table once.
    void earlierDatabaseGainsTheNewTableOnce()
    {
        OpenSeeded();
        TDbQuery query(*Db);
        // The schema is back to before LiveRecord existed. After the upgrade, a write and a read
        // on that table show it is usable.
        QVERIFY2(query.Exec("DROP TABLE LiveRecord"), qPrintable(Db->LastError()));
        UpgradesOnce(QStringLiteral("升级数据库：新建表LiveRecord"));
        QVERIFY(InsertLiveRecordKeys(*Db, {{1, 7, 5, QDateTime(QDate(2026, 3, 2), QTime(8, 0))}}));
        // ValueOr({}) turns a failed read into an empty list. A failure therefore shows up as size
        // 0 rather than passing unnoticed.
        QCOMPARE(ReadLiveRecordKeys(*Db, 1).ValueOr({}).size(), std::size_t(1));
    }

    void earlierDatabaseGainsTheNewColumnsOnce()
    {
        OpenSeeded();
        // A database made before the terminals' remarks and the employees' photos were kept.
        TDbQuery query(*Db);
        // Both columns are dropped, yet the upgrade must report them in one line, Machine.Remark
        // before Staff.Photo.
        QVERIFY2(query.Exec("ALTER TABLE Staff DROP COLUMN Photo"), qPrintable(Db->LastError()));
        QVERIFY2(query.Exec("ALTER TABLE Machine DROP COLUMN Remark"), qPrintable(Db->LastError()));
        UpgradesOnce(QStringLiteral("升级数据库：新增字段Machine.Remark、Staff.Photo"));
        // For every table, the column names the database reports are compared with the schema's
        // names, sorted and in lower case. A missing column fails the comparison, and so does one
        // added twice. Lower case allows for engines that report names in a different case.
        for (const TTableDef &table : DatabaseTables()) {
            QStringList described;
            for (const TColumnDef &column : table.Columns)
                described << QString::fromLatin1(column.Name).toLower();
            std::optional<QStringList> present = Db->ColumnNames(table.Name);
            QVERIFY(present);
            for (QString &name : *present)
                name = name.toLower();
            described.sort();
            present->sort();
            QCOMPARE(*present, described); // each column once
        }
        // The new column takes its values.
        TTerminalRow terminal;
        terminal.MachName = QStringLiteral("门口");
        terminal.Remark = QStringLiteral("新加的备注");
        QVERIFY(InsertTerminal(*Db, terminal));
        const TResult<QList<TTerminalRow>> terminals = ReadTerminals(*Db);
        QVERIFY2(terminals, qPrintable(terminals.Reason()));
        QCOMPARE(terminals->size(), 1);
        QCOMPARE(terminals->front().Remark, terminal.Remark);
    }

    // A database of a newer build is refused as it is; one that recorded no version is upgraded.
    void databaseOfANewerBuildIsRefused()
    {
        OpenSeeded();
        TDbQuery query(*Db);
        // A schema version one above what this build knows makes the database look as if a newer
        // build wrote it.
        QVERIFY(query.Exec("update SchemaVersion set Version=?", {CurrentSchemaVersion + 1}));
        const int logged = Count(*Db, "select Count(*) from SysLog");
        TRWDatabaseClass again;
        TRecordedUi ui;
        // Refused for good: before, the service unit started the server again every 5 s.
        QCOMPARE(Restart(again, ui), TBootstrapOutcome::Refused);
        // The refusal shows exactly one message, carrying the database's version followed by the
        // program's.
        QCOMPARE(ui.Messages, QStringList{QStringLiteral("数据库的版本（%1）比本程序（%2）新，请使用新版的程序。")
                                              .arg(CurrentSchemaVersion + 1)
                                              .arg(CurrentSchemaVersion)});
        // A refused start writes no system-log line and leaves the recorded version as it was.
        QCOMPARE(Count(*Db, "select Count(*) from SysLog"), logged);
        QCOMPARE(Count(*Db, "select Version from SchemaVersion"), CurrentSchemaVersion + 1);

        // With no SchemaVersion table, the database counts as one that never recorded its version.
        // It is upgraded quietly and stamped with CurrentSchemaVersion.
        QVERIFY(query.Exec("DROP TABLE SchemaVersion"));
        TRWDatabaseClass upgraded;
        TRecordedUi quiet;
        QCOMPARE(Restart(upgraded, quiet), TBootstrapOutcome::Opened);
        QVERIFY2(quiet.Messages.isEmpty(), qPrintable(quiet.Messages.join('|')));
        QCOMPARE(Count(*Db, "select Version from SchemaVersion"), CurrentSchemaVersion);
    }

    // Only PostgreSQL needs connection settings. An empty password makes the settings incomplete,
    // so the bootstrap asks for the dialog before it connects.
    void incompleteServerSettingsAskForTheDialog()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::PostgreSql)
            QSKIP("only a database server needs settings");
        TTestDatabase test;
        const QString config = QDir(test.Home).filePath("config.ini");
        TServerSettings settings;
        settings.Database = test.Settings;
        settings.Database.Password.clear();
        TRWDatabaseClass db;

        TRecordedUi cancelled;
        // A cancelled dialog ends with CloseWindow and writes no configuration file.
        QCOMPARE(OpenServerDatabase(db, settings, cancelled.Ui(), config), TBootstrapOutcome::CloseWindow);
        QCOMPARE(cancelled.DialogShown, 1);
        QVERIFY(!QFile::exists(config));

        TRecordedUi answered;
        // The answered dialog fills in the password. Opening then succeeds, the settings are saved
        // to config, and the new database is seeded, giving 7 TimeList rows.
        answered.Dialog = [&](TServerSettings &s) {
            s.Database.Password = test.Settings.Password;
            return true;
        };
        QCOMPARE(OpenServerDatabase(db, settings, answered.Ui(), config), TBootstrapOutcome::Opened);
        QCOMPARE(answered.DialogShown, 1);
        QCOMPARE(LoadServerSettings(config).Database.Password, test.Settings.Password);
        QCOMPARE(Count(db, "select Count(*) from TimeList"), 7);
    }

    // A database that cannot be reached must not be treated as missing and created. The start ends
    // with CloseWindow, one message about the connection and the network, and one offer of the
    // settings dialog.
    void unreachableDatabaseIsNotTakenForMissing()
    {
        TTestDatabase test;
        TServerSettings settings;
        settings.Database = test.Settings;
        if (settings.Database.Engine == TDatabaseEngine::Sqlite)
            settings.Database.Address = QDir(test.Home).filePath("no/such/folder/KRVData.db");
        else
            settings.Database.Port = 1; // nothing listens there
        TRWDatabaseClass db;
        TRecordedUi ui;
        QCOMPARE(OpenServerDatabase(db, settings, ui.Ui(), QDir(test.Home).filePath("config.ini")),
                 TBootstrapOutcome::CloseWindow);
        QCOMPARE(ui.Messages, QStringList{QStringLiteral("连接数据库错误，请检查网络是否畅通。")});
        QCOMPARE(ui.DialogShown, 1);
    }

    // Before, a wrong password ended with "请检查网络是否畅通" although the server had answered.
    void refusedAccountIsNoNetworkFault()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::PostgreSql)
            QSKIP("the database server's account");
        TTestDatabase test;
        TServerSettings settings;
        settings.Database = test.Settings;
        // The server answers but rejects the account. The message must say the user name or
        // password is wrong rather than blame the network.
        settings.Database.Password = QStringLiteral("not the password");
        TRWDatabaseClass db;
        TRecordedUi ui;
        QCOMPARE(OpenServerDatabase(db, settings, ui.Ui(), QDir(test.Home).filePath("config.ini")),
                 TBootstrapOutcome::CloseWindow);
        QCOMPARE(ui.Messages,
                 QStringList{QStringLiteral("连接数据库错误：数据库用户名或密码错误，请检查数据库设置。")});
    }

    // Adds two terminals, changes one and deletes the other. After each step it checks the
    // in-memory list, and checks the table through a separate TMachineAdmin that loads from the
    // database.
    void terminalsAreAddedModifiedAndDeleted()
    {
        OpenSeeded();
        TMachineList machines;
        TMachineAdmin admin(machines, *Db);
        int attached = 0;
        // AttachControl is called once for each terminal added, so two adds give 2.
        admin.AttachControl = [&](TMachine &) { ++attached; };

        TMachineInput first = Terminal(1, QStringLiteral("大门"), "10.0.0.1");
        first.CommPassword = 0;
        QVERIFY(admin.Add(first).Ok);
        TMachineInput second = Terminal(2, "Gate2", "10.0.0.2");
        second.Active = false;
        QVERIFY(admin.Add(second).Ok);
        QCOMPARE(attached, 2);
        QCOMPARE(machines.Items.size(), std::size_t(2));
        // An active terminal starts as not connected and an inactive one as disabled. Both the
        // state text and Status follow Active.
        QCOMPARE(machines.Items[0]->StateText, QStringLiteral("未连接"));
        QCOMPARE(machines.Items[0]->Status, int(msNotConnected));
        QCOMPARE(machines.Items[1]->StateText, QStringLiteral("禁用"));
        QCOMPARE(machines.Items[1]->Status, int(msDisabled));
        // Num comes from the database and increases in the order the terminals were added.
        QVERIFY(machines.Items[0]->Num > 0 && machines.Items[1]->Num > machines.Items[0]->Num);
        QCOMPARE(machines.Items[0]->MachID, 1);

        TDbQuery row(*Db);
        QVERIFY(row.Exec("select MachPass,MachName from Machine where Num=?", {machines.Items[0]->Num}) && row.Next());
        // A communication password of 0 is stored as the text "0".
        QCOMPARE(row.Text(Machine::MachPass), QStringLiteral("0"));
        QCOMPARE(row.Text(Machine::MachName), QStringLiteral("大门"));

        TMachineInput changed = Terminal(7, "Gate2b", "10.0.0.3");
        changed.Active = false;
        // Modify updates the item in the list in place: the number and state change without a
        // reload.
        QVERIFY(admin.Modify(*machines.Items[1], changed).Ok);
        QCOMPARE(machines.Items[1]->MachID, 7);
        QCOMPARE(machines.Items[1]->StateText, QStringLiteral("禁用"));

        // What the next start loads.
        TMachineList loaded;
        // A second list and admin on the same connection load only what is stored in the table.
        TMachineAdmin reload(loaded, *Db);
        QVERIFY(reload.Load().Ok());
        QCOMPARE(loaded.Items.size(), std::size_t(2));
        QCOMPARE(loaded.Items[1]->MachID, 7);
        QCOMPARE(loaded.Items[1]->MachName, QStringLiteral("Gate2b"));
        QVERIFY(!loaded.Items[1]->Active);

        QVERIFY(admin.Delete(*machines.Items[0]).Ok);
        QCOMPARE(machines.Items.size(), std::size_t(1));
        QCOMPARE(Count(*Db, "select Count(*) from Machine"), 1);
    }

    // Each row tries to add a terminal next to an existing one that has number 1, name Gate and
    // its own address. When the number and the name both clash, only the number's message is
    // given, so that check comes first. The name check ignores case. A name of 17 Chinese
    // characters counts 17 × 2 = 34 bytes, over the 32-byte limit.
    void terminalChecks_data()
    {
        QTest::addColumn<int>("machID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("number and name both taken: the number speaks")
            << 1 << "gate"
            << "10.0.0.9" << QStringLiteral("门禁机的机器号已经存在！");
        QTest::newRow("name differs only in case") << 5 << "GATE"
                                                   << "10.0.0.9" << QStringLiteral("门禁机名称已经存在！");
        QTest::newRow("same address") << 5 << "Hall"
                                      << "10.0.0.1" << QStringLiteral("门禁机的IP地址已经存在！");
        QTest::newRow("long Chinese name") << 5 << QString(17, QChar(0x95E8)) << "10.0.0.9"
                                           << QStringLiteral("名称太长，最多32个字节（一个汉字占2个字节）。");
    }
    void terminalChecks()
    {
        OpenSeeded();
        TMachineList machines;
        TMachineAdmin admin(machines, *Db);
        QVERIFY(admin.Add(Terminal(1, "Gate", "10.0.0.1")).Ok);
        QFETCH(int, machID);
        QFETCH(QString, name);
        QFETCH(QString, address);
        // A refused Add reports its reason in Message and leaves the single existing row
        // untouched.
        const TOperationResult result = admin.Add(Terminal(machID, name, address));
        QVERIFY(!result.Ok);
        QTEST(result.Message, "message");
        QCOMPARE(Count(*Db, "select Count(*) from Machine"), 1);
    }

    void terminalsDoNotChangeWhileTheServiceRuns()
    {
        OpenSeeded();
        TMachineList machines;
        TMachineAdmin admin(machines, *Db);
        QVERIFY(admin.Add(Terminal(1, "Gate", "10.0.0.1")).Ok);
        // While ServiceBusy returns true, Add, Modify and Delete are all refused. Modify and
        // Delete share one message, and neither the list nor the table changes.
        admin.ServiceBusy = [] { return true; };
        QCOMPARE(admin.Add(Terminal(2, "Hall", "10.0.0.2")).Message, QStringLiteral("请先停止服务再添加考勤机。"));
        QCOMPARE(admin.Modify(*machines.Items[0], Terminal(3, "X", "10.0.0.3")).Message,
                 QStringLiteral("请先停止服务再修改考勤机。"));
        QCOMPARE(admin.Delete(*machines.Items[0]).Message, QStringLiteral("请先停止服务再修改考勤机。"));
        QCOMPARE(machines.Items.size(), std::size_t(1));
        QCOMPARE(machines.Items[0]->MachID, 1);
        QCOMPARE(Count(*Db, "select Count(*) from Machine"), 1);
    }

    void dialogTextsAreConverted()
    {
        // Texts are trimmed. A number that does not parse becomes 1, an empty port becomes 4370
        // and an empty communication password becomes 0.
        const TMachineInput input = ParseMachineInput({.MachName = " Gate ",
                                                       .MachID = "x",
                                                       .Address = " 10.0.0.1 ",
                                                       .Port = "",
                                                       .CommPassword = "",
                                                       .Remark = " r "});
        QCOMPARE(input.MachName, QStringLiteral("Gate"));
        QCOMPARE(input.MachID, 1);
        QCOMPARE(input.Port, 4370);
        QCOMPARE(input.CommPassword, 0);
        QCOMPARE(input.Address, QStringLiteral("10.0.0.1"));
        QCOMPARE(input.Remark, QStringLiteral("r"));
    }

    void administratorAccounts()
    {
        OpenSeeded();
        TAdminAccounts accounts(*Db);
        TAdminAccount added;
        // The login name is trimmed. The seeded administrator is already present, so the new
        // account's Num is above 1.
        QVERIFY(accounts.Add({true, " boss ", QStringLiteral("校长"), "secret1", "remark"}, &added).Ok);
        QVERIFY(added.Num > 1);
        QCOMPARE(added.LoginName, QStringLiteral("boss"));
        const TResult<std::optional<TAdminAccount>> found = accounts.Find(added.Num);
        QVERIFY(found && *found);
        QCOMPARE((*found)->UserName, QStringLiteral("校长"));

        // The login name of one may be the user name of another.
        QVERIFY(accounts.Add({true, "clerk", "boss", "secret2", ""}).Ok);
        const auto list = accounts.List();
        QVERIFY(list);
        // Three accounts: the seeded administrator and the two added here.
        QCOMPARE(list->size(), std::size_t(3));

        // Keeping the placeholder keeps the digest; a new password replaces it.
        QVERIFY(accounts.Modify(added.Num, {false, "boss", QStringLiteral("校长"), "[rgxakg]", "changed"}).Ok);
        TDbQuery digest(*Db);
        // The placeholder left the stored digest alone, while Active and Remark still took their
        // new values.
        QVERIFY(digest.Exec("select Password,Active,Remark from Manager where Num=?", {added.Num}) && digest.Next());
        QCOMPARE(digest.Text(Manager::Password), Md5Hex("secret1"));
        QVERIFY(!digest.Bool(Manager::Active));
        QCOMPARE(digest.Text(Manager::Remark), QStringLiteral("changed"));
        // Any other password text replaces the digest with the MD5 of the new password.
        QVERIFY(accounts.Modify(added.Num, {true, "boss", QStringLiteral("校长"), "newsecret", ""}).Ok);
        QVERIFY(digest.Exec("select Password from Manager where Num=?", {added.Num}) && digest.Next());
        QCOMPARE(digest.Text(Manager::Password), Md5Hex("newsecret"));

        QVERIFY(accounts.Delete(added.Num).Ok);
        // Find on a deleted account succeeds but returns an empty optional. Modify on it is
        // refused with its own message.
        const TResult<std::optional<TAdminAccount>> gone = accounts.Find(added.Num);
        QVERIFY(gone && !*gone);
        QCOMPARE(accounts.Modify(added.Num, {true, "boss", "x", "[rgxakg]", ""}).Message,
                 QStringLiteral("该用户已经被删除，不能修改。"));
    }

    // Each row must be refused. Passwords under 6 characters are refused, and so are 8 blanks and
    // the placeholder itself, all with the short-password message. Login names clash regardless of
    // case, and a user name that differs only by a trailing blank still clashes. Add and Modify
    // use different duplicate messages. A user name of 17 Chinese characters counts 34 bytes, over
    // 32.
    void administratorChecks_data()
    {
        QTest::addColumn<bool>("modify");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString duplicateAdd = QStringLiteral("帐号或姓名已经存在。");
        const QString duplicateModify = QStringLiteral("存在相同的帐号或姓名。");
        const QString shortPassword = QStringLiteral("密码长度不能少于6个字符。");
        QTest::newRow("add: five characters") << false << "new"
                                              << "New"
                                              << "12345" << shortPassword;
        QTest::newRow("add: blanks only") << false << "new"
                                          << "New"
                                          << "        " << shortPassword;
        QTest::newRow("add: the placeholder") << false << "new"
                                              << "New"
                                              << "[rgxakg]" << shortPassword;
        QTest::newRow("add: login in capitals") << false << "ADMIN"
                                                << "New"
                                                << "123456" << duplicateAdd;
        QTest::newRow("add: user name taken") << false << "new"
                                              << "Other"
                                              << "123456" << duplicateAdd;
        QTest::newRow("add: long remark is fine, long name is not")
            << false << "new" << QString(17, QChar(0x738B)) << "123456"
            << QStringLiteral("用户名太长，最多32个字节（一个汉字占2个字节）。");
        QTest::newRow("modify: login in capitals") << true << "Admin"
                                                   << "Mine"
                                                   << "[rgxakg]" << duplicateModify;
        QTest::newRow("modify: user name with trailing blank") << true << "mine"
                                                               << "Other "
                                                               << "[rgxakg]" << duplicateModify;
        QTest::newRow("modify: short new password") << true << "mine"
                                                    << "Mine"
                                                    << "abc" << shortPassword;
    }
    void administratorChecks()
    {
        OpenSeeded();
        TAdminAccounts accounts(*Db);
        // With the seeded administrator these make 3 accounts. The refused call must leave that
        // count unchanged.
        QVERIFY(accounts.Add({true, "other", "Other", "123456", ""}).Ok);
        TAdminAccount mine;
        QVERIFY(accounts.Add({true, "mine", "Mine", "123456", ""}, &mine).Ok);
        QFETCH(bool, modify);
        QFETCH(QString, login);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const TAdminInput input{true, login, user, password, ""};
        const TOperationResult result = modify ? accounts.Modify(mine.Num, input) : accounts.Add(input);
        QVERIFY(!result.Ok);
        QTEST(result.Message, "message");
        QCOMPARE(Count(*Db, "select Count(*) from Manager"), 3);
    }

    void manualBackupOpensWithAFreshConnection()
    {
        OpenSeeded();
        // One system-log line written before the backup. The restored copy must hold exactly that
        // one line.
        QVERIFY(Db->InsertRow({SysLog::RecordTime, SysLog::Content},
                              {QDateTime::currentDateTime(), QStringLiteral("备份前")}));
        // The target sits in folders that do not exist yet, and the test expects the backup to
        // produce the file there all the same.
        const QString fileName =
            BackupFileName(QDir(Test->Home).filePath("backups/sub/"), QDateTime::currentDateTime());
        QString error;
        QVERIFY2(RunBackup(*Db, fileName, &error), qPrintable(error));
        QVERIFY(QFile::exists(fileName));
        if (Db->Engine() != TDatabaseEngine::Sqlite)
            return; // a custom-format dump is read back by pg_restore, not by a connection
        // An SQLite backup is itself a database file, so a new connection to it checks the copy.
        // The 7 TimeList seed rows must be in it too.
        TDatabaseSettings copy;
        copy.Engine = TDatabaseEngine::Sqlite;
        copy.Address = fileName;
        TRWDatabaseClass restored;
        QVERIFY2(restored.Connect(copy), qPrintable(restored.LastError()));
        QCOMPARE(Count(restored, "select Count(*) from SysLog"), 1);
        QCOMPARE(Count(restored, "select Count(*) from TimeList"), 7);
    }

    void workGoesOnAfterTheDatabaseServerEndedTheConnection()
    {
        OpenSeeded();
        if (Db->Engine() != TDatabaseEngine::PostgreSql)
            QSKIP("an embedded database has no connection to lose");
        // A second connection ends Db's server process. The Add that follows must still succeed
        // and store its row through Db.
        TRWDatabaseClass killer;
        QVERIFY(killer.Connect(Test->Settings));
        QVERIFY(TerminateBackend(killer, BackendPid(*Db)));
        TAdminAccounts accounts(*Db);
        const TOperationResult added = accounts.Add({true, "after", QStringLiteral("重启以后"), "secret", ""});
        QVERIFY2(added.Ok, qPrintable(added.Message));
        QCOMPARE(Count(*Db, "select Count(*) from Manager where LoginName='after'"), 1);
    }

    void backupLeavesTheEventLoopTurning()
    {
        OpenSeeded();
        // The test's connection holds the database until the event loop has turned, so the backup cannot
        // be done before that; a backup on this thread would wait for it in vain.
        const TDatabaseSettings settings = Db->Settings();
        QVERIFY2(HoldWholeDatabase(*Db), qPrintable(Db->LastError()));
        TBackupRun run(settings, QDir(Test->Home).filePath("held.dat"));
        QSignalSpy finished(&run, &TBackupRun::Finished);
        // Stands for the terminals' and clients' answers, which come from this thread's event loop.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        // The timer ticks every millisecond. On the third tick, resetting Db closes the connection
        // and frees the database so the backup can finish. ticks >= 3 shows the event loop kept
        // turning while the backup waited.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (++ticks == 3)
                Db.reset();
        });
        timer.start();
        run.Start();
        // wait runs the event loop, which lets the timer fire while the backup runs.
        QVERIFY(finished.wait(60000));
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
        QVERIFY(ticks >= 3);
        QVERIFY(QFileInfo(run.FileName()).size() > 0);
    }

    void scheduledBackupRunsOncePerDueTimeAndIsLogged()
    {
        OpenSeeded();
        // The writer gets the short SQLite busy timeout. The scheduler runs its backups and logs
        // their results through it.
        TSysLogWriter sysLog(*Db, TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
        TBackupScheduler scheduler(*Db, sysLog);
        const QString folder = QDir(Test->Home).filePath("scheduled/");
        const QDateTime since(QDate(2026, 3, 2), QTime(5, 29, 10));
        scheduler.Configure(true, {3, 1, 1, 5, 30}, folder, since);
        QVERIFY(scheduler.Enabled());
        QSignalSpy finished(&scheduler, &TBackupScheduler::BackupFinished);
        // Check returns true only when it starts a backup. A check 40 seconds after since is too
        // early, a late tick still starts the backup that is due, and the next minute starts no
        // second one for the same due time.
        QVERIFY(!scheduler.Check(since.addSecs(40)));                         // 05:29:50: not yet
        QVERIFY(scheduler.Check(QDateTime(QDate(2026, 3, 2), QTime(5, 33)))); // a tick three minutes late
        QVERIFY(!scheduler.Check(QDateTime(QDate(2026, 3, 2), QTime(5, 34))));
        QVERIFY(finished.wait(30000));
        // One due time, one backup file.
        QCOMPARE(QDir(folder).entryList({"KRVData*.dat"}).size(), 1);
        // The line names the file written.
        const QString written = QDir(folder).filePath(QDir(folder).entryList({"KRVData*.dat"}).first());
        // QTRY_COMPARE keeps polling because the log line may be written after Finished is
        // emitted.
        QTRY_COMPARE(LinesLike(QStringLiteral("自动备份数据库成功：") + written), 1);

        // A failing backup (the file exists already) is logged as such, with the file and the cause.
        QVERIFY(scheduler.Check(QDateTime(QDate(2026, 3, 3), QTime(5, 30, 30))));
        QVERIFY(finished.wait(30000));
        const QString taken = BackupFileName(folder, QDateTime(QDate(2026, 3, 4), QTime(5, 30, 1)));
        // Opening for writing creates the empty file. The temporary QFile closes at the end of the
        // statement.
        QFile(taken).open(QIODevice::WriteOnly);
        QVERIFY(scheduler.Check(QDateTime(QDate(2026, 3, 4), QTime(5, 30, 1))));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QTRY_COMPARE(LinesLike(QStringLiteral("自动备份数据库失败%")), 1);
        TDbQuery failure(*Db);
        QVERIFY(
            failure.Exec("select Content from SysLog where Content like ?", {QStringLiteral("自动备份数据库失败%")}));
        QVERIFY(failure.Next());
        // The failure line gives the file with native separators and then a full-width opening
        // parenthesis before the cause.
        QVERIFY2(failure.Text(SysLog::Content)
                     .startsWith(QStringLiteral("自动备份数据库失败：") + QDir::toNativeSeparators(taken) +
                                 QStringLiteral("（")),
                 qPrintable(failure.Text(SysLog::Content)));
        QVERIFY(!failure.Next());
        // Configuring with false switches the schedule off.
        scheduler.Configure(false, {}, folder);
        QVERIFY(!scheduler.Enabled());
    }

    // The scheduled backup's line waits while another program holds the database, and goes in after.
    void scheduledBackupLineWaitsForALockedDatabase()
    {
        // Another program holds the SQLite file while the backup runs. The backup still reports
        // success, and its success line shows up only after the lock is released, exactly once.
        OpenSeeded();
        if (Db->Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        TSysLogWriter sysLog(*Db, TRWDatabaseClass::ShortSqliteBusyTimeoutMs, 3000);
        TBackupScheduler scheduler(*Db, sysLog);
        const QString folder = QDir(Test->Home).filePath("scheduled/");
        const QDateTime since(QDate(2026, 3, 2), QTime(5, 29, 10));
        scheduler.Configure(true, {3, 1, 1, 5, 30}, folder, since);
        TOtherWriter other;
        QVERIFY(other.Hold(Db->Settings()));
        QSignalSpy finished(&scheduler, &TBackupScheduler::BackupFinished);
        QVERIFY(scheduler.Check(QDateTime(QDate(2026, 3, 2), QTime(5, 31))));
        QVERIFY(finished.wait(30000));
        QVERIFY(finished.first().at(0).toBool());
        QVERIFY(other.Release());
        QTRY_COMPARE(LinesLike(QStringLiteral("自动备份数据库成功：%")), 1);
    }
};

// A QCoreApplication without a GUI gives the event loop that the timers, signal spies and QTRY
// checks depend on.
QTEST_GUILESS_MAIN(TestServerDatabase)
#include "tst_serverdatabase.moc"
