// config.ini, the password box rule, the autostart entry, the single-instance rule and the backup
// schedule: everything of the server's frame that needs no database.
#include "AutoStart.h"
#include "Backup.h"
#include "ManagerServer.h"
#include "ServerSettings.h"
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Fixture for the server settings tests: every test writes its files under the one temporary
// directory, which is removed with the fixture, so no test touches the real configuration,
// autostart folder or runtime folder.
class TestServerSettings : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;

    // Writes the given bytes to a new file in the temporary directory and returns its path, so
    // each test or data row loads its own file and never sees text left by another.
    QString WriteConfig(const QByteArray &text)
    {
        // The counter is raised before use, so the first file is config-1.ini and no two calls in
        // one run share a name.
        const QString fileName = Dir.filePath(QStringLiteral("config-%1.ini").arg(++FileCounter));
        QFile file(fileName);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return fileName;
    }
    int FileCounter = 0;

private slots:
    // A file that does not exist is not an error: loading it yields the built-in defaults, with
    // the embedded engine chosen and empty listening addresses.
    void missingFileGivesDefaults()
    {
        const TServerSettings s = LoadServerSettings(Dir.filePath("none.ini"));
        QCOMPARE(s.Database.Engine, TDatabaseEngine::Sqlite);
        QVERIFY(s.Database.IsComplete()); // the embedded database needs no settings at all
        QCOMPARE(s.ClientPort, 5259);
        QCOMPARE(s.WebPort, 80);
        QVERIFY(s.ClientAddress.isEmpty()); // every address
        QVERIFY(s.WebAddress.isEmpty());
        QVERIFY(!s.AutoRun);
        QVERIFY(!s.AutoBackup);
        QCOMPARE(s.BackupPeriod, 1);
        QCOMPARE(s.BackupDay, 1);
        QCOMPARE(s.BackupWeek, 1);
        QCOMPARE(s.BackupHour, 5);
        QCOMPARE(s.BackupMinute, 30);
        QCOMPARE(s.InitialAdminPassword, QStringLiteral("pelto"));
        QCOMPARE(s.TerminalUserPassword, QStringLiteral("371942"));
    }

    // The rows check how strictly values are read: AutoRun is on only for the bare digit 1, so a
    // blank before it or a word reads as off. A port that is not a number falls back to the
    // default, 5432 for postgresql and 5259 for the client port. CR LF line ends are accepted, and
    // a path loses its outer blanks but keeps its trailing slash.
    void valuesAreReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("autoRun");
        QTest::addColumn<int>("dbPort");
        QTest::addColumn<int>("clientPort");
        QTest::addColumn<QString>("backupPath");
        // With no Database section the engine stays embedded, whose port reads as 0.
        QTest::newRow("on") << QByteArray("[Options]\nAutoRun=1\n") << true << 0 << 5259 << QString();
        QTest::newRow("blank before the digit")
            << QByteArray("[Options]\nAutoRun= 1\n") << false << 0 << 5259 << QString();
        QTest::newRow("a word") << QByteArray("[options]\nautorun=yes\n") << false << 0 << 5259 << QString();
        QTest::newRow("port not a number")
            << QByteArray("[Database]\nEngine=postgresql\nPort=abc\n[Options]\nClientPort=\n") << false << 5432 << 5259
            << QString();
        QTest::newRow("path trimmed, CR LF lines")
            << QByteArray("[Backup]\r\nPath=  /srv/backup/  \r\n[Options]\r\nClientPort=6000\r\n") << false << 0 << 6000
            << QStringLiteral("/srv/backup/");
    }
    void valuesAreReadAsWritten()
    {
        QFETCH(QByteArray, text);
        const TServerSettings s = LoadServerSettings(WriteConfig(text));
        // QTEST compares the value with the column of that name in the current data row.
        QTEST(s.AutoRun, "autoRun");
        QTEST(s.Database.Port, "dbPort");
        QTEST(s.ClientPort, "clientPort");
        QTEST(s.BackupPath, "backupPath");
    }

    // Listening addresses are trimmed like other values, and an IPv6 literal is kept as text.
    void listeningAddressesAreRead()
    {
        const TServerSettings s =
            LoadServerSettings(WriteConfig("[Options]\nClientAddress= 127.0.0.1 \nWebAddress=::1\n"));
        QCOMPARE(s.ClientAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.WebAddress, QStringLiteral("::1"));
    }

    // The three save calls write to the same file in turn, so each must keep the sections the
    // others wrote, as well as lines it does not own, such as the leading comment,
    // TerminalUserPassword and WebPort.
    void writingKeepsOtherLinesAndHidesThePassword()
    {
        const QString fileName =
            WriteConfig("; installation notes\n[Options]\nTerminalUserPassword=999999\nWebPort=8080\n");
        TServerSettings s = LoadServerSettings(fileName);
        s.Database.Engine = TDatabaseEngine::PostgreSql;
        s.Database.Address = "db.example";
        s.Database.Port = 5433;
        // A user name outside ASCII and a password with comma, equals sign, blank and backslash
        // must come back unchanged after saving and loading.
        s.Database.User = QStringLiteral("考勤");
        s.Database.Password = "se,cr=et \\x";
        QVERIFY(SaveDatabaseSettings(s, fileName));
        s.AutoRun = true;
        QVERIFY(SaveOptionSettings(s, fileName));
        s.AutoBackup = true;
        s.BackupPeriod = 2;
        s.BackupPath = "/srv/b/";
        QVERIFY(SaveBackupSettings(s, fileName));

        // The file holds the database password, so after saving neither group nor others may read
        // or write it.
        QCOMPARE(QFile::permissions(fileName) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const TServerSettings back = LoadServerSettings(fileName);
        QCOMPARE(back.Database.Engine, TDatabaseEngine::PostgreSql);
        QCOMPARE(back.Database.Address, s.Database.Address);
        QCOMPARE(back.Database.Port, 5433);
        QCOMPARE(back.Database.User, s.Database.User);
        QCOMPARE(back.Database.Password, s.Database.Password);
        QCOMPARE(back.WebPort, 8080);
        QVERIFY(back.AutoRun);
        QCOMPARE(back.TerminalUserPassword, QStringLiteral("999999"));
        QVERIFY(back.AutoBackup);
        QCOMPARE(back.BackupPeriod, 2);
        QCOMPARE(back.BackupPath, QStringLiteral("/srv/b/"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The leading comment must still be first, so saving changes settings in place and does
        // not rewrite the file from scratch.
        QVERIFY(file.readAll().startsWith("; installation notes\n"));
    }

    // The placeholder counts only when it matches exactly after trimming, so capitals make it a
    // new password. With nothing stored it is taken literally, and typed text loses its outer
    // blanks.
    void passwordBoxKeepsTheStoredPassword_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("result");
        QTest::newRow("placeholder keeps") << "[rgxakg]"
                                           << "old"
                                           << "old";
        QTest::newRow("placeholder with blanks keeps") << " [rgxakg] "
                                                       << "old"
                                                       << "old";
        QTest::newRow("capitals replace") << "[RGXAKG]"
                                          << "old"
                                          << "[RGXAKG]";
        QTest::newRow("nothing stored: the placeholder is the password") << "[rgxakg]"
                                                                         << ""
                                                                         << "[rgxakg]";
        QTest::newRow("typed text trimmed") << "  new  "
                                            << "old"
                                            << "new";
    }
    void passwordBoxKeepsTheStoredPassword()
    {
        QFETCH(QString, box);
        QFETCH(QString, stored);
        QTEST(PasswordFromBox(box, stored), "result");
        // The box shows the mark only when a password is stored and is empty otherwise, so an
        // untouched box gives back the stored value through PasswordFromBox.
        QCOMPARE(PasswordBoxText(stored), stored.isEmpty() ? QString() : StoredPasswordMark);
    }

    void autoStartEntry()
    {
        // Pointing XDG_CONFIG_HOME into the temporary directory keeps the entry out of the user's
        // real autostart folder; the variable stays set for the rest of the process.
        qputenv("XDG_CONFIG_HOME", Dir.filePath("xdg").toUtf8());
        const QString program = QStringLiteral("/opt/k r v/KRVServer");
        QVERIFY(!AutoStartEnabled(program));
        QVERIFY(SetAutoStart(true, program, QStringLiteral("/srv/krv home")));
        QVERIFY(AutoStartEntryFile().startsWith(Dir.filePath("xdg/autostart/")));
        QVERIFY(AutoStartEnabled(program));
        // An entry counts as enabled only for the program path it was written for.
        QVERIFY(!AutoStartEnabled(QStringLiteral("/other/KRVServer")));
        QFile entry(AutoStartEntryFile());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // Paths with blanks are quoted, and the home directory reaches the program through env as
        // KRV_HOME rather than through the program's arguments.
        QVERIFY(entry.readAll().contains("Exec=env \"KRV_HOME=/srv/krv home\" \"/opt/k r v/KRVServer\"\n"));
        entry.close();
        // Turning autostart off deletes the entry file instead of leaving a disabled one, and
        // needs no home directory.
        QVERIFY(SetAutoStart(false, program, QString()));
        QVERIFY(!QFile::exists(AutoStartEntryFile()));
        QVERIFY(!AutoStartEnabled(program));
    }

    void secondInstanceOfTheSameUserIsRefused()
    {
        // The lock file goes into the temporary directory through KRV_RUNTIME_DIR, so a server
        // already running for this user cannot interfere.
        qputenv("KRV_RUNTIME_DIR", Dir.filePath("runtime").toUtf8());
        {
            const TSingleInstance first(QStringLiteral("RunOnlyOneKRVServer.lock"));
            QVERIFY(first.Acquired());
            // The lock is held for as long as first exists, so a second holder with the same name
            // in the same process is refused.
            const TSingleInstance second(QStringLiteral("RunOnlyOneKRVServer.lock"));
            QVERIFY(!second.Acquired());
        }
        // Leaving the block destroys both holders and frees the lock, so a new holder acquires it
        // again.
        const TSingleInstance afterTheFirstEnded(QStringLiteral("RunOnlyOneKRVServer.lock"));
        QVERIFY(afterTheFirstEnded.Acquired());
    }

    // A user who starts the server from the menu meets the web port's default 80; the failure says how
    // to get past it. Ports a user may open, and a privileged server, need no hint.
    void lowPortsGetAHint_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("80 as a user") << 80 << false << true;
        // 1023 and 1024 mark the edge: ports below 1024 get a hint for an unprivileged server, and
        // 1024 does not.
        QTest::newRow("1023 as a user") << 1023 << false << true;
        QTest::newRow("1024 as a user") << 1024 << false << false;
        QTest::newRow("8080 as a user") << 8080 << false << false;
        QTest::newRow("80 privileged") << 80 << true << false;
    }
    void lowPortsGetAHint()
    {
        QFETCH(int, port);
        QFETCH(bool, privileged);
        QFETCH(bool, hinted);
        // An empty string means no hint is needed.
        const QString hint = PortPrivilegeHint(port, privileged);
        QCOMPARE(!hint.isEmpty(), hinted);
        if (hinted)
            QVERIFY(hint.contains(QStringLiteral("1024 以上的端口")));
    }

    // A client on another machine cannot reach a database server named by a loopback address: it gets
    // this server's address as it reached it; a client on this machine, or a named host, keeps the
    // setting. The embedded database is handed out by its full path.
    void databaseSettingsHandedToClients_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("handed");
        QTest::newRow("loopback, remote client") << "postgresql"
                                                 << "127.0.0.1"
                                                 << "192.168.1.20"
                                                 << "192.168.1.5";
        QTest::newRow("localhost, remote client") << "postgresql"
                                                  << "localhost"
                                                  << "10.0.0.7"
                                                  << "192.168.1.5";
        QTest::newRow("local socket, remote client") << "postgresql"
                                                     << ""
                                                     << "10.0.0.7"
                                                     << "192.168.1.5";
        QTest::newRow("ipv6 loopback, remote client") << "postgresql"
                                                      << "::1"
                                                      << "fd00::7"
                                                      << "192.168.1.5";
        QTest::newRow("loopback, local client") << "postgresql"
                                                << "127.0.0.1"
                                                << "127.0.0.1"
                                                << "127.0.0.1";
        QTest::newRow("named host, remote client") << "postgresql"
                                                   << "db.example"
                                                   << "10.0.0.7"
                                                   << "db.example";
        QTest::newRow("address, remote client") << "postgresql"
                                                << "192.168.1.9"
                                                << "10.0.0.7"
                                                << "192.168.1.9";
        // For the embedded engine the address field carries the database file path, which is
        // handed out unchanged whatever the client's address.
        QTest::newRow("embedded database") << "sqlite"
                                           << "/var/lib/krv/KRVData.db"
                                           << "10.0.0.7"
                                           << "/var/lib/krv/KRVData.db";
    }
    void databaseSettingsHandedToClients()
    {
        QFETCH(QString, engine);
        QFETCH(QString, address);
        QFETCH(QString, client);
        TDatabaseSettings settings;
        settings.Engine = EngineFromName(engine);
        settings.Address = address;
        settings.Port = 5432;
        const TDatabaseSettings handed = DatabaseSettingsForClient(settings, client, QStringLiteral("192.168.1.5"));
        QTEST(handed.Address, "handed");
        // Only the address is ever rewritten; in every row the port is handed out as set.
        QCOMPARE(handed.Port, 5432);
    }

    // The rows use period 3 for daily, 2 for weekly and 1 for monthly, and week 7 for Sunday, so
    // from a Monday noon the weekly run is six days later. A monthly day 31 skips April's 30 days
    // to the last of May, and day 32 yields an invalid time, meaning never.
    void backupDueTimes_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("week");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QDateTime>("due");
        const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
        QTest::newRow("daily, later today") << 3 << 1 << 1 << at(2026, 3, 2, 4, 0) << at(2026, 3, 2, 5, 30);
        // A due time equal to the start time counts as passed, so the next run is one day later at
        // the same minute.
        QTest::newRow("daily, the minute itself has passed")
            << 3 << 1 << 1 << at(2026, 3, 2, 5, 30) << at(2026, 3, 3, 5, 30);
        QTest::newRow("weekly Sunday") << 2 << 1 << 7 << at(2026, 3, 2, 12, 0) << at(2026, 3, 8, 5, 30);
        QTest::newRow("monthly day 31 skips short months")
            << 1 << 31 << 1 << at(2026, 4, 1, 0, 0) << at(2026, 5, 31, 5, 30);
        QTest::newRow("monthly day 32 never") << 1 << 32 << 1 << at(2026, 4, 1, 0, 0) << QDateTime();
    }
    void backupDueTimes()
    {
        QFETCH(int, period);
        QFETCH(int, day);
        QFETCH(int, week);
        QFETCH(QDateTime, after);
        // The braces fill period, day, week, hour and minute in that order; 5 and 30 are the
        // default backup time.
        TBackupSchedule schedule{period, day, week, 5, 30};
        QTEST(schedule.NextDueTime(after), "due");
    }

    // The directory is joined with or without a trailing slash, and the timestamp is year, month,
    // day, hour, minute and second, each zero-padded, between the KRVData prefix and .dat.
    void backupFileNames()
    {
        const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5));
        QCOMPARE(BackupFileName("/srv/b/", time), QStringLiteral("/srv/b/KRVData20260102030405.dat"));
        QCOMPARE(BackupFileName("/srv/b", time), QStringLiteral("/srv/b/KRVData20260102030405.dat"));
    }
};

// Runs the tests under a QCoreApplication with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_serversettings.moc"
