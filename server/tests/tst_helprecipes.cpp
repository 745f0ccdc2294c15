// The recipes of the server's help (SHelp.html), run exactly as the help writes them: each command
// block <pre id="recipe-..."> goes to bash as it stands, in the installation folder, with the built
// programs on the PATH and the connection variables that the help tells the administrator to set.
#include "AdminData.h"
#include "Backup.h"
#include "BenchDatabase.h"
#include "FreePort.h"
#include "Md5.h"
#include "OtherUser.h"
#include "RwDatabaseClass.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList Tables = {"Machine", "Manager", "ParamInfo", "TimeList", "GroupList", "Business", "Staff",
                            "Adjust",  "Leave",   "Replace",   "Special",  "LogList",   "SysLog"};

QString Recipe(const QString &id)
{
    QFile help(QStringLiteral(KRV_SHELP));
    if (!help.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression block(QStringLiteral("<pre id=\"%1\">(.*?)</pre>").arg(id),
                                   QRegularExpression::DotMatchesEverythingOption);
    QString text = block.match(QString::fromUtf8(help.readAll())).captured(1);
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'").replace("&amp;", "&");
    return text;
}

QString BinFolder() { return QCoreApplication::applicationDirPath(); }

int Count(TRWDatabaseClass &db, const QString &table)
{
    TDbQuery query(db);
    return query.Exec(QStringLiteral("select Count(*) from %1").arg(table)) && query.Next() ? query.Int(OnlyValue) : -1;
}

TDatabaseSettings SqliteFile(const QString &file)
{
    TDatabaseSettings settings;
    settings.Address = file;
    return settings;
}

} // namespace

class TestHelpRecipes : public QObject {
    Q_OBJECT

    QTemporaryDir Runtime;

    QProcessEnvironment Environment(const QString &home, const QMap<QString, QString> &more = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", BinFolder() + u':' + environment.value("PATH"));
        environment.insert("KRV_HOME", home);
        environment.insert("KRV_RUNTIME_DIR", Runtime.filePath(QFileInfo(home).fileName()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }

    // Runs a recipe in home (text: the recipe as the test changed it); false when it failed.
    bool RunRecipe(const QString &id, const QString &home, const QMap<QString, QString> &variables = {},
                   const QByteArray &input = {}, QString text = QString())
    {
        if (text.isEmpty())
            text = Recipe(id);
        if (text.isEmpty()) {
            qWarning("SHelp.html has no recipe %s", qPrintable(id));
            return false;
        }
        QProcess shell;
        shell.setProcessEnvironment(Environment(home, variables));
        shell.setWorkingDirectory(home);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("bash", {"-e", "-o", "pipefail", "-c", text});
        shell.write(input);
        shell.closeWriteChannel();
        if (!shell.waitForFinished(120000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(id), shell.readAll().constData());
            return false;
        }
        return true;
    }

    bool Tool(const QString &home, const QStringList &arguments, bool asNobody = false)
    {
        QProcess tool;
        if (asNobody)
            tool.setChildProcessModifier(BecomeNobody);
        tool.setProcessEnvironment(Environment(home));
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QDir(BinFolder()).filePath(arguments.first()), arguments.mid(1));
        if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        qWarning("%s failed: %s %s", qPrintable(arguments.first()), qPrintable(tool.errorString()),
                 tool.readAll().constData());
        return false;
    }

    bool AddEmployee(const QString &home, int number, bool asNobody = false)
    {
        const QString login = QStringLiteral("worker%1").arg(number);
        return Tool(home,
                    {"krv-add-employee", "--login", login, "--name", QStringLiteral("员工%1").arg(number), "--password",
                     "pw123456"},
                    asNobody);
    }

    // The server started as an administrator starts it; back when its database is open (without a
    // display and without AutoRun it then says how to start the service), with what it said.
    QString StartAndStopServer(const QString &home, bool asNobody = false)
    {
        QProcess server;
        if (asNobody)
            server.setChildProcessModifier(BecomeNobody);
        server.setProcessEnvironment(Environment(home));
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QDir(BinFolder()).filePath("KRVServer"));
        server.waitForStarted();
        QByteArray log;
        QDeadlineTimer deadline(30000);
        while (!log.contains("AutoRun=1") && !deadline.hasExpired() && server.state() == QProcess::Running)
            if (server.waitForReadyRead(500))
                log += server.readAll();
        ::kill(pid_t(server.processId()), SIGTERM);
        server.waitForFinished(10000);
        return QString::fromUtf8(log + server.readAll());
    }

    QString AdminDigest(const TDatabaseSettings &settings)
    {
        TRWDatabaseClass db;
        if (!db.Connect(settings))
            return {};
        const TResult<std::optional<TAdminAccount>> login = FindAdminLogin(db, "admin");
        if (!login || !*login)
            return {};
        return (*login)->PasswordDigest;
    }

private slots:
    // After a crash the database's -wal file still holds rows the main file lacks. Before, the help
    // left it in place, and SQLite replayed it onto the copied backup: the "restored" database held
    // the newest rows instead of the backup's, and the kept old file lost them.
    void sqliteRestoreGivesTheBackup()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::Sqlite)
            QSKIP("the embedded database's recipe");
        QTemporaryDir home;
        QVERIFY(AddEmployee(home.path(), 1) && AddEmployee(home.path(), 2));
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(SqliteFile(home.filePath("KRVData.db"))));
            QString error;
            QVERIFY2(RunBackup(db, home.filePath("KRVData20250101053000.dat"), &error), qPrintable(error));
        }
        // A program that holds the database open, killed after five more employees came: its
        // journal keeps them, as a server's does when it crashes.
        QProcess holder;
        holder.setWorkingDirectory(home.path());
        holder.start("sqlite3", {"KRVData.db"});
        holder.write("select Count(*) from Staff;\n");
        QVERIFY(holder.waitForReadyRead(10000));
        for (int number = 3; number <= 7; ++number)
            QVERIFY(AddEmployee(home.path(), number));
        holder.kill();
        holder.waitForFinished();
        QVERIFY(QFileInfo(home.filePath("KRVData.db-wal")).size() > 0);

        QVERIFY(RunRecipe("recipe-restore-sqlite", home.path()));

        TRWDatabaseClass restored;
        QVERIFY(restored.Connect(SqliteFile(home.filePath("KRVData.db"))));
        QCOMPARE(Count(restored, "Staff"), 2);
        const QStringList kept = QDir(home.path()).entryList({QStringLiteral("恢复前*")}, QDir::Dirs);
        QCOMPARE(kept.size(), 1);
        TRWDatabaseClass old;
        QVERIFY(old.Connect(SqliteFile(QDir(home.filePath(kept.first())).filePath("KRVData.db"))));
        QCOMPARE(Count(old, "Staff"), 7);
    }

    // The service's folder is its user's and shared with its group, and its recipes are typed as root.
    // Before, the restore left KRVData.db root's (the service then ended for "无法访问" as a network
    // fault, and was started again every 5 s), and the help's password recipe ran the tool as root.
    void serviceRecipesTypedAsRootKeepTheServicesFiles()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::Sqlite)
            QSKIP("the embedded database's recipes");
        for (const char *program : {"KRVServer", "krv-add-employee", "krv-add-terminal", "krv-admin-password"})
            if (const QString why = WhyNotAsNobody(QDir(BinFolder()).filePath(program)); !why.isEmpty())
                QSKIP(qPrintable(why));
        // Every user's runtime folder beside the others', as in /tmp.
        QVERIFY(::chmod(QFile::encodeName(Runtime.path()).constData(), 01777) == 0);
        QTemporaryDir home; // as the unit makes /var/lib/krv: the service's user's, 0770
        const QByteArray folder = QFile::encodeName(home.path());
        QVERIFY(::chown(folder.constData(), NobodyId, NobodyId) == 0 && ::chmod(folder.constData(), 0770) == 0);
        QVERIFY(AddEmployee(home.path(), 1, true));
        // The test's sudo: the command as the user, with the test's PATH (sudo itself is not needed).
        QTemporaryDir bin;
        QFile sudo(bin.filePath("sudo"));
        QVERIFY(sudo.open(QIODevice::WriteOnly));
        sudo.write("#!/bin/sh\n[ \"$1\" = -u ] || exit 2\nuser=$2\nshift 2\n"
                   "exec setpriv --reuid=\"$user\" --regid=\"$(id -g \"$user\")\" --init-groups -- \"$@\"\n");
        sudo.close();
        QVERIFY(sudo.setPermissions(sudo.permissions() | QFileDevice::ExeOwner));
        const QMap<QString, QString> root{
            {"PATH", bin.path() + u':' + BinFolder() + u':' + qEnvironmentVariable("PATH")}};

        // The tools as the service's user, the installation's path and user named as in the test.
        QString tools = Recipe("recipe-service-tools");
        QVERIFY(tools.contains("-u krv env KRV_HOME=/var/lib/krv "));
        tools.replace("-u krv env KRV_HOME=/var/lib/krv ", "-u nobody env KRV_HOME=" + home.path() + ' ');
        QVERIFY(RunRecipe("recipe-service-tools", home.path(), root, "new-secret-1\n", tools));
        QCOMPARE(AdminDigest(SqliteFile(home.filePath("KRVData.db"))), Md5Hex(QStringLiteral("new-secret-1")));
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(SqliteFile(home.filePath("KRVData.db"))));
            QCOMPARE(Count(db, "Machine"), 1);
            QString error;
            QVERIFY2(RunBackup(db, home.filePath("KRVData20250101053000.dat"), &error), qPrintable(error));
        }

        QVERIFY(RunRecipe("recipe-restore-sqlite", home.path(), root));
        const QFileInfo restored(home.filePath("KRVData.db"));
        QCOMPARE(restored.ownerId(), NobodyId);
        QCOMPARE(restored.groupId(), NobodyId);
        const QString log = StartAndStopServer(home.path(), true);
        QVERIFY2(log.contains("AutoRun=1") && !log.contains(QStringLiteral("失败")), qPrintable(log));
        for (const QFileInfo &file : QDir(home.path()).entryInfoList(QDir::Files))
            QVERIFY2(file.ownerId() == NobodyId || file.fileName().endsWith(".dat"), qPrintable(file.fileName()));
    }

    // The user service's folder of earlier versions moves to the data folder, whose own installation
    // is kept aside; the service is stopped first and started after.
    void userFolderMovesToTheDataFolder()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::Sqlite)
            QSKIP("the embedded database's recipe");
        QTemporaryDir user;
        const QString oldFolder = user.filePath(".local/state/krv"), newFolder = user.filePath(".local/share/krv");
        QVERIFY(AddEmployee(oldFolder, 1) && AddEmployee(oldFolder, 2) && AddEmployee(newFolder, 3));
        QVERIFY(QDir().mkpath(user.filePath("bin")));
        QFile systemctl(user.filePath("bin/systemctl"));
        QVERIFY(systemctl.open(QIODevice::WriteOnly));
        systemctl.write("#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl.log\"\n");
        systemctl.close();
        QVERIFY(systemctl.setPermissions(systemctl.permissions() | QFileDevice::ExeOwner));

        QVERIFY(RunRecipe("recipe-user-folder", user.path(),
                          {{"HOME", user.path()},
                           {"XDG_DATA_HOME", user.filePath(".local/share")},
                           {"PATH", user.filePath("bin") + u':' + qEnvironmentVariable("PATH")}}));
        QVERIFY(!QFileInfo::exists(oldFolder));
        TRWDatabaseClass moved;
        QVERIFY(moved.Connect(SqliteFile(QDir(newFolder).filePath("KRVData.db"))));
        QCOMPARE(Count(moved, "Staff"), 2);
        const QStringList aside =
            QDir(user.filePath(".local/share")).entryList({QStringLiteral("krv.移动前*")}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        QFile log(user.filePath("systemctl.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("--user stop krv-server.service\n--user start krv-server.service\n"));
    }

    // Before, the help's md5sum stored a lower-case digest of the UTF-8 text, which no login matches.
    void adminPasswordOnTheEmbeddedDatabase()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::Sqlite)
            QSKIP("the PostgreSQL run sets the password after the move");
        QTemporaryDir home;
        QVERIFY(AddEmployee(home.path(), 1));
        QVERIFY(RunRecipe("recipe-admin-password", home.path(), {}, QStringLiteral("新密码Ab1\n").toUtf8()));
        QCOMPARE(AdminDigest(SqliteFile(home.filePath("KRVData.db"))), Md5Hex(QStringLiteral("新密码Ab1")));
    }

    // The move as the help writes it: a role that may create databases, the settings, a start that
    // creates and seeds KRVData, the copy of every table; then a backup restored both ways and the
    // administrator's password set on the new database. Before, the help created the database
    // itself and the server's start failed on its missing tables.
    void moveToPostgresqlAndBack()
    {
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::PostgreSql)
            QSKIP("the PostgreSQL recipes");
        KRV_REQUIRE_DATABASE();
        const QString host = qEnvironmentVariable("KRV_TEST_PG_HOST");
        const QString port = qEnvironmentVariable("KRV_TEST_PG_PORT");
        const QMap<QString, QString> admin{{"PGHOST", host},
                                           {"PGPORT", port},
                                           {"PGUSER", qEnvironmentVariable("KRV_TEST_PG_USER")},
                                           {"PGPASSWORD", qEnvironmentVariable("KRV_TEST_PG_PASSWORD")},
                                           {"PGDATABASE", "postgres"}};
        // As the help says: export PGHOST=… PGPORT=5432 PGUSER=krv PGPASSWORD=口令 PGDATABASE=KRVData
        const QMap<QString, QString> krv{{"PGHOST", host},
                                         {"PGPORT", port},
                                         {"PGUSER", "krv"},
                                         {"PGPASSWORD", QStringLiteral("口令")},
                                         {"PGDATABASE", "KRVData"}};
        QTemporaryDir home;
        const auto dropAll = [&] {
            QProcess psql;
            psql.setProcessEnvironment(Environment(home.path(), admin));
            psql.start("psql", {"-q", "-c", "DROP DATABASE IF EXISTS \"KRVData\" WITH (FORCE)", "-c",
                                "DROP ROLE IF EXISTS krv"});
            return psql.waitForFinished(30000) && psql.exitCode() == 0;
        };
        QVERIFY(dropAll());
        const auto cleanup = qScopeGuard([&] { dropAll(); });

        // An embedded installation with employees, a terminal and sign-ins.
        for (int number = 1; number <= 3; ++number)
            QVERIFY(AddEmployee(home.path(), number));
        QVERIFY(Tool(home.path(), {"krv-add-terminal", "--name", QStringLiteral("大门"), "--address", "10.0.0.5"}));
        const TDatabaseSettings embedded = SqliteFile(home.filePath("KRVData.db"));
        QMap<QString, int> counts;
        int lastSysLog = 0;
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(embedded));
            QString fillError;
            QVERIFY2(AddSignInHistory(db, 300, 3, 1, QDate(2025, 12, 31), fillError), qPrintable(fillError));
            for (const char *text : {"启动服务", "停止服务"})
                lastSysLog = db.InsertRow({SysLog::RecordTime, SysLog::Content},
                                          {QDateTime::currentDateTime(), QString::fromUtf8(text)})
                                 .value_or(0);
            for (const QString &table : Tables)
                counts[table] = Count(db, table);
        }
        QVERIFY(lastSysLog > 0);

        QVERIFY(RunRecipe("recipe-pg-role", home.path(), admin));
        QString config = Recipe("recipe-pg-config");
        QVERIFY(config.contains("Address=127.0.0.1\n") && config.contains("Port=5432\n"));
        config.replace("Address=127.0.0.1\n", "Address=" + host + "\n").replace("Port=5432\n", "Port=" + port + "\n");
        QFile configFile(home.filePath("config.ini"));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(config.toUtf8() + "\n");
        configFile.close();

        QString log = StartAndStopServer(home.path());
        QVERIFY2(log.contains("AutoRun=1") && !log.contains(QStringLiteral("失败")), qPrintable(log));
        QVERIFY(RunRecipe("recipe-pg-copy", home.path(), krv));

        TDatabaseSettings moved;
        moved.Engine = TDatabaseEngine::PostgreSql;
        moved.Address = host;
        moved.Port = port.toInt();
        moved.User = "krv";
        moved.Password = QStringLiteral("口令");
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(moved));
            for (const QString &table : Tables)
                QCOMPARE(Count(db, table), counts[table]);
            // New rows are numbered after the copied ones.
            QCOMPARE(
                db.InsertRow({SysLog::RecordTime, SysLog::Content}, {QDateTime::currentDateTime(), "x"}).value_or(0),
                lastSysLog + 1);
        }
        log = StartAndStopServer(home.path());
        QVERIFY2(log.contains("AutoRun=1") && !log.contains(QStringLiteral("失败")) &&
                     !log.contains(QStringLiteral("缺少")),
                 qPrintable(log));

        QVERIFY(RunRecipe("recipe-admin-password", home.path(), {}, QStringLiteral("新密码Ab1\n").toUtf8()));
        QCOMPARE(AdminDigest(moved), Md5Hex(QStringLiteral("新密码Ab1")));

        // A backup restored over the database, and into a new one.
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(moved));
            QString error;
            QVERIFY2(RunBackup(db, home.filePath("KRVData20250101053000.dat"), &error), qPrintable(error));
            QVERIFY(db.InsertRow({Staff::UserName}, {QStringLiteral("备份之后")}));
        }
        QVERIFY(RunRecipe("recipe-restore-postgresql", home.path(), krv));
        {
            TRWDatabaseClass db;
            QVERIFY(db.Connect(moved));
            QCOMPARE(Count(db, "Staff"), counts["Staff"]);
        }
        QProcess dropdb;
        dropdb.setProcessEnvironment(Environment(home.path(), krv));
        dropdb.start("dropdb", {"KRVData"});
        QVERIFY(dropdb.waitForFinished(30000) && dropdb.exitCode() == 0);
        QVERIFY(RunRecipe("recipe-restore-postgresql-new", home.path(), krv));
        TRWDatabaseClass db;
        QVERIFY(db.Connect(moved));
        QCOMPARE(Count(db, "Staff"), counts["Staff"]);
        QCOMPARE(Count(db, "LogList"), counts["LogList"]);
    }
};

QTEST_GUILESS_MAIN(TestHelpRecipes)
#include "tst_helprecipes.moc"
