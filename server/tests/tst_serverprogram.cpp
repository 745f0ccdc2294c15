// KRVServer as a program: a fresh installation starts without any dialog, a second copy of the same
// installation ends at once while another installation runs beside it, AutoRun starts the service,
// the termination signals close the server as "退出" does, and a server killed outright takes its web
// program along. Without a display a start that cannot go on (a port, the database, a setting it
// cannot take) ends the program with exit code 1 and its reason. Sign-ins outlive the program's stops
// and its deaths.
#include "DbQuery.h"
#include "FreePort.h"
#include "LinkRelay.h"
#include "OtherUser.h"
#include "RwDatabaseClass.h"
#include "ServerCore.h"
#include "TerminalEmulator.h"
#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system log of the installation's embedded database (KRV_HOME, or the given file).
QStringList SysLogTexts(const QString &file = QString())
{
    TDatabaseSettings settings;
    settings.Address = file;
    TRWDatabaseClass db;
    QStringList texts;
    if (!db.Connect(settings))
        return texts;
    TDbQuery query(db);
    if (query.Exec("select Content from SysLog order by Num"))
        while (query.Next())
            texts << query.Text(SysLog::Content);
    return texts;
}

int LogListCount(const QString &file, int userId)
{
    TDatabaseSettings settings;
    settings.Address = file;
    TRWDatabaseClass db;
    TDbQuery query(db);
    return db.Connect(settings) && query.Exec("select Count(*) from LogList where UserID=?", {userId}) && query.Next()
               ? query.Int(OnlyValue)
               : -1;
}

// An emulated terminal on loopback, machine number 1.
TTerminalEmulatorSettings TerminalSettings()
{
    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.1");
    settings.Port = 0;
    return settings;
}

bool WebProgramRunsIn(const QString &home) { return WebProgramIn(home) != 0; }

} // namespace

class TestServerProgram : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    QTemporaryDir Runtime;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", Home.path());
        environment.insert("KRV_RUNTIME_DIR", Runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    QString Program() const { return QDir(QCoreApplication::applicationDirPath()).filePath("KRVServer"); }

    // Starts the server of the installation in home.
    void Start(QProcess &server, const QString &home) const
    {
        QProcessEnvironment environment = Environment();
        environment.insert("KRV_HOME", home);
        server.setProcessEnvironment(environment);
        server.start(Program());
    }

    // An installation in home whose database lists one terminal, at address:port, and whose service
    // starts with the program.
    void PrepareInstallation(const QString &home, const QString &address, int port)
    {
        QFile config(QDir(home).filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\nClientPort=" + QByteArray::number(FreeTcpPort()) +
                     "\nWebPort=" + QByteArray::number(FreeTcpPort()) + "\n");
        config.close();
        TServerCore core(config.fileName());
        core.Settings.Database.Address = QDir(home).filePath("KRVData.db");
        QCOMPARE(core.Bootstrap(
                     {[](const QString &text) { QFAIL(qPrintable(text)); }, [](TServerSettings &) { return false; }}),
                 TBootstrapOutcome::Opened);
        TMachineInput input;
        input.Active = true;
        input.MachID = 1;
        input.MachName = QStringLiteral("Gate");
        input.Address = address;
        input.Port = port;
        QVERIFY(core.MachineAdmin.Add(input).Ok);
    }

    // Starts the server of home and waits until its service has started (the count-th time).
    void StartService(QProcess &server, const QString &home, int count = 1)
    {
        Start(server, home);
        QVERIFY(server.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(SysLogTexts(QDir(home).filePath("KRVData.db")).count(QStringLiteral("启动服务")),
                                  count, 20000);
    }

private slots:
    void initTestCase() { qputenv("KRV_HOME", Home.path().toUtf8()); }

    void cleanupTestCase()
    {
        // The web program that the server started (it lies beside it) was ended by the server.
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(Home.path()), 5000);
    }

    void freshInstallationRunsOnceAndClosesOnTermination()
    {
        QProcess first;
        first.setProcessEnvironment(Environment());
        first.start(Program());
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Home.filePath("KRVData.db")), 10000);

        // A second copy of the same installation says so and ends with a failure, for a service
        // manager to see; so does one that reaches it through a symbolic link with a runtime folder
        // of its own (the lock lies in the data folder), before it makes or contacts anything.
        QTemporaryDir other;
        QVERIFY(QFile::link(Home.path(), other.filePath("link")));
        QVERIFY(QDir().mkpath(other.filePath("runtime")));
        for (const auto &[home, runtime] :
             {std::pair{Home.path(), Runtime.path()}, std::pair{other.filePath("link"), other.filePath("runtime")}}) {
            QProcess second;
            QProcessEnvironment environment = Environment();
            environment.insert("KRV_HOME", home);
            environment.insert("KRV_RUNTIME_DIR", runtime);
            second.setProcessEnvironment(environment);
            second.start(Program());
            QVERIFY(second.waitForFinished(5000));
            QCOMPARE(second.exitCode(), 1);
            const QString said = QString::fromUtf8(second.readAllStandardError());
            QVERIFY2(said.contains(QStringLiteral("服务程序已经在运行")), qPrintable(said));
            QCOMPARE(first.state(), QProcess::Running);
        }

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(SysLogTexts(), QStringList());
    }

    // Another user's server stops a start only when it runs the same installation; one of another
    // installation is no copy of this one, whatever its program's name.
    void anotherUsersServerCountsOnlyForTheSameInstallation()
    {
        // Before, the test failed where the build lay in a folder closed to others (root's home).
        if (const QString why = WhyNotAsNobody(Program()); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir shared; // both installations and the other user's runtime folder
        for (const char *folder : {"mine", "theirs", "runtime"}) {
            QVERIFY(QDir().mkpath(shared.filePath(folder)));
            QVERIFY(::chmod(QFile::encodeName(shared.filePath(folder)).constData(), 0777) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        auto startAsNobody = [&](QProcess &server, const QString &home) {
            QProcessEnvironment environment = Environment();
            environment.insert("KRV_HOME", home);
            environment.insert("KRV_RUNTIME_DIR", shared.filePath("runtime"));
            server.setProcessEnvironment(environment);
            server.setChildProcessModifier(BecomeNobody);
            server.start(Program());
        };
        auto stop = [](QProcess &server) {
            ::kill(pid_t(server.processId()), SIGTERM);
            QVERIFY(server.waitForFinished(10000));
        };

        QProcess theirs;
        startAsNobody(theirs, shared.filePath("theirs"));
        QVERIFY(theirs.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared.filePath("theirs/KRVData.db")), 10000);
        QProcess mine;
        Start(mine, shared.filePath("mine"));
        QVERIFY(mine.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared.filePath("mine/KRVData.db")), 10000);
        QCOMPARE(mine.state(), QProcess::Running);
        stop(mine);
        QCOMPARE(mine.exitCode(), 0);

        QProcess again;
        Start(again, shared.filePath("theirs"));
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(again.exitCode(), 1);
        const QString said = QString::fromUtf8(again.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("服务程序已经被另一个登录帐户运行。")), qPrintable(said));
        QCOMPARE(theirs.state(), QProcess::Running);
        stop(theirs);
    }

    // The service unit's set-up: a data folder its group may write keeps the group's access to the
    // database that the umask allows; a private folder keeps it the owner's alone.
    void databaseModesFollowTheFolder_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("databaseMode");
        QTest::newRow("service folder shared with its group") << 0770 << 0007 << 0660;
        QTest::newRow("shared folder, umask 027") << 0770 << 0027 << 0640;
        QTest::newRow("private folder") << 0700 << 0007 << 0600;
        QTest::newRow("private folder, open umask") << 0755 << 0 << 0600;
    }
    void databaseModesFollowTheFolder()
    {
        QFETCH(int, folderMode);
        QFETCH(int, umask);
        QFETCH(int, databaseMode);
        // As root the server runs in a group of its own, as the unit's user krv does.
        const bool root = ::getuid() == 0;
        const gid_t serviceGroup = 4242;
        QTemporaryDir home;
        QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), mode_t(folderMode)) == 0);
        if (root)
            QVERIFY(::chown(QFile::encodeName(home.path()).constData(), 0, serviceGroup) == 0);
        QProcess server;
        server.setChildProcessModifier([umask, root] {
            ::umask(mode_t(umask));
            if (root && ::setgid(serviceGroup) != 0)
                ::_exit(99);
        });
        Start(server, home.path());
        QVERIFY(server.waitForStarted());
        const QString database = home.filePath("KRVData.db");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(database), 10000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        struct stat status = {};
        QVERIFY(::stat(QFile::encodeName(database).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 0777), databaseMode);
        if (!root)
            return;

        // Another user who is a member of the group reads and writes the database, as a management
        // client of an administrator does, exactly when the group may write it.
        QProcess member;
        member.setChildProcessModifier([] {
            const gid_t groups[] = {serviceGroup};
            if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        member.start("sqlite3", {database, "update Manager set Remark=Remark; select count(*) from Manager;"});
        QVERIFY(member.waitForFinished(10000));
        const bool groupWrites = (databaseMode & 0020) != 0;
        QVERIFY2((member.exitCode() == 0) == groupWrites, member.readAllStandardError().constData());
    }

    // Another installation (another KRV_HOME) of the same user runs beside the first one.
    void secondInstallationRunsBesideTheFirst()
    {
        QTemporaryDir homes[2];
        QProcess servers[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment environment = Environment();
            environment.remove("KRV_RUNTIME_DIR"); // each installation finds its own runtime folder
            environment.insert("XDG_RUNTIME_DIR", Runtime.path());
            environment.insert("KRV_HOME", homes[i].path());
            servers[i].setProcessEnvironment(environment);
            servers[i].start(Program());
        }
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(homes[i].filePath("KRVData.db")), 10000);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(servers[i].state(), QProcess::Running);
            ::kill(pid_t(servers[i].processId()), SIGTERM);
            QVERIFY(servers[i].waitForFinished(10000));
            QCOMPARE(servers[i].exitStatus(), QProcess::NormalExit);
            QCOMPARE(servers[i].exitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(homes[i].path()), 5000);
        }
    }

    // A start that cannot go on ends with a line naming why. A setting the server cannot take ends it
    // with exit code 2 (which the service unit does not restart on) before anything is made; a port or
    // a database that fails ends it with 1, and what the database can keep is also in SysLog.
    void startThatCannotGoOnEnds_data()
    {
        QTest::addColumn<QString>("config"); // %1: a port in use, %2 and %3: free ports
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("inSysLog");
        QTest::newRow("management port in use") << "[Options]\nAutoRun=1\nClientPort=%1\nWebPort=%2\n"
                                                << QStringLiteral("端口已被占用") << 1 << true;
        QTest::newRow("web port in use") << "[Options]\nAutoRun=1\nClientPort=%2\nWebPort=%1\nWebAddress=127.0.0.1\n"
                                         << QStringLiteral("服务没有启动：员工网站端口 127.0.0.1:") << 1 << true;
        QTest::newRow("database unreachable")
            << "[Database]\nEngine=postgresql\nAddress=127.0.0.1\nPort=%2\nUserName=krv\nPassword=pw\n"
            << QStringLiteral("数据库 127.0.0.1:") << 1 << false;
        const struct {
            const char *name;
            const char *config;
            const char *named;
        } settings[] = {
            {"unknown engine", "[Database]\nEngine=postgres\nAddress=dbhost\n", "[Database] Engine=postgres"},
            {"database port not a number", "[Database]\nEngine=postgresql\nAddress=h\nPort=5432x\n",
             "[Database] Port=5432x"},
            {"client port not a number", "[Options]\nAutoRun=1\nClientPort=abc\n", "[Options] ClientPort=abc"},
            {"client port 0", "[Options]\nAutoRun=1\nClientPort=0\n", "[Options] ClientPort=0"},
            {"web port out of range", "[Options]\nAutoRun=1\nWebPort=70000\n", "[Options] WebPort=70000"},
            {"client address a name", "[Options]\nAutoRun=1\nClientAddress=localhost\n",
             "[Options] ClientAddress=localhost"},
            {"web address short form", "[Options]\nAutoRun=1\nWebAddress=1.2.3\n", "[Options] WebAddress=1.2.3"},
            {"auto run not a flag", "[Options]\nAutoRun=yes\n", "[Options] AutoRun=yes"},
            {"backup hour out of range", "[Backup]\nAutoBackup=1\nHour=24\n", "[Backup] Hour=24"},
            {"backup period unknown", "[Backup]\nPeriod=weekly\n", "[Backup] Period=weekly"},
        };
        for (const auto &setting : settings)
            QTest::newRow(setting.name) << QString::fromUtf8(setting.config) << QString::fromUtf8(setting.named) << 2
                                        << false;
        QTest::newRow("unreadable config.ini") << QString() << QStringLiteral("无法读取配置文件") << 2 << false;
        // Before, these ended with 1 after the database, the portal's key and the statistics folder were
        // made (one port twice), or after the portal had started, as a network fault (the folder).
        QTest::newRow("one port for both") << "[Options]\nAutoRun=1\nClientPort=%2\nWebPort=%2\n"
                                           << QStringLiteral("与 WebPort 是同一个端口") << 2 << false;
        QTest::newRow("embedded database in a missing folder")
            << "[Options]\nAutoRun=1\n[Database]\nAddress=missing/KRVData.db\n"
            << QStringLiteral("[Database] Address=missing/KRVData.db 所在的目录") << 2 << false;
    }

    void startThatCannotGoOnEnds()
    {
        QFETCH(QString, config);
        QFETCH(QString, reason);
        QFETCH(int, exitCode);
        QFETCH(bool, inSysLog);
        QTcpServer taken; // a port in use
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir parent;
        const QString home = parent.filePath("home");
        QVERIFY(QDir().mkpath(home));
        const QString configFile = QDir(home).filePath("config.ini");
        if (config.isEmpty()) {
            QVERIFY(QDir().mkpath(configFile)); // no file that can be read
        } else {
            QFile file(configFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            quint16 free1 = quint16(FreeTcpPort()), free2 = quint16(FreeTcpPort());
            while (free2 == free1)
                free2 = quint16(FreeTcpPort());
            if (config.contains(u'%'))
                config =
                    config.arg(QString::number(taken.serverPort()), QString::number(free1), QString::number(free2));
            file.write(config.toUtf8());
        }
        QProcess server;
        Start(server, home);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), exitCode);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(reason), qPrintable(log));
        if (inSysLog)
            QVERIFY2(SysLogTexts(QDir(home).filePath("KRVData.db")).join('\n').contains(reason), qPrintable(log));
        else
            QVERIFY(!QFile::exists(QDir(home).filePath("KRVData.db"))); // nothing was made on a guess
        if (exitCode == 2) {
            QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{"config.ini"});
            QCOMPARE(log.count(reason), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(home), 5000);
    }

    // A database file copied in by root into the service's folder: before, the server blamed the network
    // and ended with 1, and the unit started it again every 5 s; no restart mends it.
    void databaseFileItMayNotOpenEndsForGood()
    {
        if (const QString why = WhyNotAsNobody(Program()); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir home;
        const QByteArray folder = QFile::encodeName(home.path());
        QVERIFY(::chown(folder.constData(), NobodyId, NobodyId) == 0 && ::chmod(folder.constData(), 0770) == 0);
        QFile database(home.filePath("KRVData.db"));
        QVERIFY(database.open(QIODevice::WriteOnly)); // root's, 0640 as cp leaves it
        database.close();
        QVERIFY(::chmod(QFile::encodeName(database.fileName()).constData(), 0640) == 0);
        QFile config(home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\n");
        config.close();
        QVERIFY(::chown(QFile::encodeName(config.fileName()).constData(), NobodyId, NobodyId) == 0);
        QTemporaryDir runtime;
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0777) == 0);
        QProcess server;
        QProcessEnvironment environment = Environment();
        environment.insert("KRV_HOME", home.path());
        environment.insert("KRV_RUNTIME_DIR", runtime.path());
        server.setProcessEnvironment(environment);
        server.setChildProcessModifier(BecomeNobody);
        server.start(Program());
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 2);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("数据库 %1：权限不够").arg(database.fileName())) &&
                     !log.contains(QStringLiteral("网络")),
                 qPrintable(log));
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(home.path()), 5000);
    }

    // Before, a database of a newer build ended the server with 1, and the unit started it again for ever.
    void databaseOfANewerBuildEndsForGood()
    {
        QTemporaryDir home;
        PrepareInstallation(home.path(), QStringLiteral("127.0.0.1"), FreeTcpPort());
        {
            TDatabaseSettings settings;
            settings.Address = home.filePath("KRVData.db");
            TRWDatabaseClass db;
            QVERIFY(db.Connect(settings));
            TDbQuery query(db);
            QVERIFY(query.Exec("update SchemaVersion set Version=Version+1"));
        }
        QProcess server;
        Start(server, home.path());
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 2);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("请使用新版的程序")), qPrintable(log));
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(home.path()), 5000);
    }

    // Without a display nobody can press "启动": a server without AutoRun says how to start its service.
    void headlessServerWithoutAutoRunSaysHowToStart()
    {
        QTemporaryDir home;
        QProcess server;
        Start(server, home.path());
        QVERIFY(server.waitForStarted());
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("AutoRun=1"), 10000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
    }

    // The initial password opens the management port to anyone who knows the product: each start says
    // so while an active administrator still has it, and stops saying so once it is changed.
    void initialPasswordIsWarnedAtEachStart()
    {
        QTemporaryDir home;
        auto startAndRead = [&](QString &said) {
            QProcess server;
            Start(server, home.path());
            QByteArray log;
            QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("AutoRun=1"), 10000);
            ::kill(pid_t(server.processId()), SIGTERM);
            QVERIFY(server.waitForFinished(10000));
            said = QString::fromUtf8(log + server.readAllStandardError());
        };
        const QString warning = QStringLiteral("警告：管理员 admin 仍在使用初始密码");
        for (int start = 0; start < 2; ++start) {
            QString log;
            startAndRead(log);
            QCOMPARE(log.count(warning), 1);
        }
        QProcess tool;
        QProcessEnvironment environment = Environment();
        environment.insert("KRV_HOME", home.path());
        tool.setProcessEnvironment(environment);
        tool.start(QDir(QCoreApplication::applicationDirPath()).filePath("krv-admin-password"), {"admin"});
        tool.write("a-new-secret\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QString log;
        startAndRead(log);
        QVERIFY2(!log.contains(QStringLiteral("初始密码")), qPrintable(log));
    }

    void missingHomeIsMade()
    {
        QTemporaryDir parent;
        const QString home = parent.filePath("new/home");
        QProcess server;
        Start(server, home);
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(home).filePath("KRVData.db")), 10000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
    }

    // SIGTERM (the service manager), SIGINT (Ctrl-C) and SIGHUP (the console closed) all stop the
    // service as "退出" does: SysLog says so, the web program ends, the exit code is 0.
    void terminationStopsTheService_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationStopsTheService()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QFile config(home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        const int clientPort = FreeTcpPort();
        config.write("[Options]\nAutoRun=1\nClientPort=" + QByteArray::number(clientPort) +
                     "\nWebPort=" + QByteArray::number(FreeTcpPort()) + "\n");
        config.close();
        QProcess server;
        Start(server, home.path());
        QVERIFY(server.waitForStarted());
        const QString database = home.filePath("KRVData.db");
        QTRY_COMPARE_WITH_TIMEOUT(SysLogTexts(database), QStringList{QStringLiteral("启动服务")}, 10000);
        // The start's line names the management port; the system log keeps its word.
        QByteArray log;
        const QString started = QStringLiteral("启动服务（客户服务端口 %1）").arg(clientPort);
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(log += server.readAllStandardError()).contains(started), 5000);
        QVERIFY(WebProgramRunsIn(home.path()));
        ::kill(pid_t(server.processId()), signal);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(SysLogTexts(database), (QStringList{QStringLiteral("启动服务"), QStringLiteral("停止服务")}));
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(home.path()), 5000);
    }

    // A stop, however it comes, stores the sign-in that waits in the server before the program ends.
    void stopStoresTheSignInThatWaits_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopStoresTheSignInThatWaits()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        TTerminalEmulator gate(TerminalSettings());
        QVERIFY(gate.Start());
        PrepareInstallation(home.path(), "127.0.0.1", gate.Port());
        QProcess server;
        StartService(server, home.path());
        const QString file = QDir(home.path()).filePath("KRVData.db");
        {
            // Another program holds the database's write lock: the sign-in waits in the server.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-program");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec("BEGIN IMMEDIATE"));
            QVERIFY(lock.exec("insert into SysLog(RecordTime,Content) values('2026-03-04 08:00:00','x')"));
            QVERIFY(gate.SignIn("7", false));
            QTRY_VERIFY_WITH_TIMEOUT(!gate.PlayedPrompts().isEmpty(), 5000);
            QVERIFY(lock.exec("ROLLBACK"));
            lock.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase("other-program");
        ::kill(pid_t(server.processId()), signal);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(LogListCount(file, 7), 1);
        QVERIFY(SysLogTexts(file).contains(QStringLiteral("停止服务")));
    }

    // The server is killed after it stored a live sign-in and before the terminal erased its log: the
    // next start stores nothing twice.
    void killBetweenStoreAndEraseDoublesNothing()
    {
        QTemporaryDir home;
        TTerminalEmulator gate(TerminalSettings());
        QVERIFY(gate.Start());
        TLinkRelay relay("127.0.0.1", "127.0.0.1", gate.Port());
        std::atomic<bool> eraseHeld = false;
        relay.SetToTerminal([&eraseHeld](const QJsonObject &message) {
            if (message.value("op").toString() != "clearLog")
                return TLinkRelay::TPass::Forward;
            eraseHeld = true;
            return TLinkRelay::TPass::Drop;
        });
        PrepareInstallation(home.path(), "127.0.0.1", relay.Port());
        const QString file = QDir(home.path()).filePath("KRVData.db");
        QProcess server;
        StartService(server, home.path());
        QVERIFY(gate.SignIn("7", false));
        QTRY_VERIFY_WITH_TIMEOUT(eraseHeld, 5000);
        ::kill(pid_t(server.processId()), SIGKILL);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(LogListCount(file, 7), 1);
        QCOMPARE(gate.StoredRecordCount(), 1);

        relay.SetToTerminal({});
        QProcess again;
        StartService(again, home.path(), 2);
        QCOMPARE(LogListCount(file, 7), 1);
        ::kill(pid_t(again.processId()), SIGTERM);
        QVERIFY(again.waitForFinished(10000));
    }

    // A server killed outright takes its web program with it, which leaves its port and its lock to
    // the next server's portal.
    void killedServerTakesItsWebProgramAlong()
    {
        QTemporaryDir home;
        const int webPort = FreeTcpPort();
        QFile config(home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\nClientPort=" + QByteArray::number(FreeTcpPort()) +
                     "\nWebPort=" + QByteArray::number(webPort) + "\nWebAddress=127.0.0.1\n");
        config.close();
        const auto portalServes = [webPort] {
            return WaitForListener(webPort, 20000) && HttpGet(webPort, "/Index.htm").Status == 200;
        };

        QProcess killed;
        Start(killed, home.path());
        QVERIFY(killed.waitForStarted());
        QVERIFY(portalServes());
        const qint64 web = WebProgramIn(home.path());
        QVERIFY(web > 0);
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(web)), 5000);

        QProcess next;
        Start(next, home.path());
        QVERIFY(next.waitForStarted());
        QVERIFY(portalServes());
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!WebProgramRunsIn(home.path()), 5000);
    }
};

QTEST_GUILESS_MAIN(TestServerProgram)
#include "tst_serverprogram.moc"
