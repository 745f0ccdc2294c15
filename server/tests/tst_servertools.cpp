// The server's command-line tools as an administrator uses them: krv-add-terminal refuses what the
// terminal dialog refuses before it touches the database, also while the server runs; every refusal
// has its exit code; a tool run by another user than the data folder's owner touches nothing and says
// how to run it, and no tool rewrites the server's own files.
#include "DbQuery.h"
#include "FreePort.h"
#include "RwDatabaseClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <unistd.h>

class TestServerTools : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    QTemporaryDir Runtime; // the runtime folders of every home, outside them

    struct TRun {
        int ExitCode = -1;
        QString Output;
        QString Errors;
    };
    QProcessEnvironment Environment(const QString &home) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", home);
        environment.insert("KRV_RUNTIME_DIR", Runtime.filePath(QFileInfo(home).fileName()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    TRun Run(const QString &program, const QStringList &arguments, const QString &home = QString(),
             const QByteArray &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(Environment(home.isEmpty() ? Home.path() : home));
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(program), arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QStringList Terminals()
    {
        TDatabaseSettings settings;
        settings.Address = Home.filePath("KRVData.db");
        TRWDatabaseClass db;
        QStringList rows;
        if (!db.Connect(settings))
            return rows;
        TDbQuery query(db);
        if (query.Exec("select MachID,MachName,Address,Port,MachPass from Machine order by Num"))
            while (query.Next())
                rows << QStringList{query.Text(Machine::MachID), query.Text(Machine::MachName),
                                    query.Text(Machine::Address), query.Text(Machine::Port),
                                    query.Text(Machine::MachPass)}
                            .join(u'|');
        return rows;
    }

private slots:
    // Before, a terminal without name or address, or with port 99999, was stored and 0 returned.
    void addTerminalRefusesWhatTheDialogRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("no options") << QStringList() << QStringLiteral("请填写");
        QTest::newRow("no address") << QStringList{"--name", "大门"} << QStringLiteral("请填写");
        QTest::newRow("port too high") << QStringList{"--name", "大门", "--address", "10.0.0.5", "--port", "99999"}
                                       << QStringLiteral("端口");
        QTest::newRow("port not a number")
            << QStringList{"--name", "大门", "--address", "10.0.0.5", "--port", "43x"} << QStringLiteral("端口");
        QTest::newRow("address no address")
            << QStringList{"--name", "大门", "--address", "10.0.5"} << QStringLiteral("IP地址无效");
        QTest::newRow("address a host name")
            << QStringList{"--name", "大门", "--address", "gate.local"} << QStringLiteral("IP地址无效");
        QTest::newRow("name too long") << QStringList{"--name", QString(31, u'门'), "--address", "10.0.0.5"}
                                       << QStringLiteral("30 个字符");
        QTest::newRow("password too long")
            << QStringList{"--name", "大门", "--address", "10.0.0.5", "--password", "1234567"}
            << QStringLiteral("通讯密码");
        QTest::newRow("machine number no number")
            << QStringList{"--name", "大门", "--address", "10.0.0.5", "--machine", "one"} << QStringLiteral("机器号");
        QTest::newRow("unknown option") << QStringList{"--name", "大门", "--adress", "10.0.0.5"}
                                        << QStringLiteral("未知的选项 --adress");
        QTest::newRow("stray argument") << QStringList{"--name", "大门", "--address", "10.0.0.5", "4370"}
                                        << QStringLiteral("多余的参数 4370");
    }
    void addTerminalRefusesWhatTheDialogRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const TRun run = Run("krv-add-terminal", arguments);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY2(run.Errors.contains(said), qPrintable(run.Errors));
        QCOMPARE(run.Errors.count(u'\n'), 1);
        QVERIFY(!QFile::exists(Home.filePath("KRVData.db"))); // refused before the database
    }

    void addTerminalStoresAValidTerminalOnce()
    {
        const QStringList arguments{"--name", "大门", "--address", "10.0.0.5", "--port", "4371", "--password", "123"};
        TRun run = Run("krv-add-terminal", arguments);
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(Terminals(), QStringList{"1|大门|10.0.0.5|4371|123"});
        // The same machine number again: refused by the database check, a failure, nothing stored.
        run = Run("krv-add-terminal", {"--name", "后门", "--address", "10.0.0.6"});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Errors.contains(QStringLiteral("机器号已经存在")), qPrintable(run.Errors));
        QCOMPARE(Terminals().size(), 1);
    }

    // The running server reads its terminals at its start: before, the tool stored one beside it,
    // said nothing and ended with 0, and the server did not contact the terminal until its restart.
    // Employees it reads at each sign-in, so those may be added meanwhile.
    void addTerminalIsRefusedWhileTheServerRuns()
    {
        QTemporaryDir home;
        QFile config(home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\nClientAddress=127.0.0.1\nWebAddress=127.0.0.1\nClientPort=" +
                     QByteArray::number(FreeTcpPort()) + "\nWebPort=" + QByteArray::number(FreeTcpPort()) + "\n");
        config.close();
        QProcess server;
        server.setProcessEnvironment(Environment(home.path()));
        server.start(QDir(QCoreApplication::applicationDirPath()).filePath("KRVServer"));
        QVERIFY(server.waitForStarted());
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("启动服务"), 20000);

        const QStringList gate{"--name", "大门", "--address", "10.0.0.5"};
        TRun run = Run("krv-add-terminal", gate, home.path());
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Errors.contains(QStringLiteral("请先停止服务再添加考勤机。")), qPrintable(run.Errors));
        QCOMPARE(
            Run("krv-add-employee", {"--login", "li", "--name", "李四", "--password", "123456"}, home.path()).ExitCode,
            0);

        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 0);
        run = Run("krv-add-terminal", gate, home.path());
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Errors));
    }

    // Run as root in the service's folder, the tools made the database and rewrote the server's
    // files as root:root, which the service could not open. Now they touch nothing and name the
    // command that runs them as the folder's owner.
    void toolsOfAnotherUserTouchNothing_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("krv-add-terminal") << QStringList{"krv-add-terminal", "--name", "大门", "--address", "10.0.0.5"};
        QTest::newRow("krv-add-employee")
            << QStringList{"krv-add-employee", "--login", "li", "--name", "李四", "--password", "123456"};
        QTest::newRow("krv-admin-password") << QStringList{"krv-admin-password", "admin"};
    }
    void toolsOfAnotherUserTouchNothing()
    {
        QFETCH(QStringList, command);
        if (::geteuid() != 0)
            QSKIP("needs root to give the data folder to another user");
        constexpr uid_t nobody = 65534;
        QTemporaryDir home;
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), nobody, nobody) == 0);
        const TRun run = Run(command.first(), command.mid(1), home.path(), "secret-1\n");
        QCOMPARE(run.ExitCode, 1);
        const QString expected = QStringLiteral("sudo -u nobody env KRV_HOME=%1 %2").arg(home.path(), command.first());
        QVERIFY2(run.Errors.contains(expected), qPrintable(run.Errors));
        QVERIFY2(!run.Errors.contains("123456"), qPrintable(run.Errors)); // no password said again
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Before, krv-admin-password and krv-add-employee read and wrote the management port's known login
    // places (as root: root:root 0600, which the service then could not read at its starts).
    void toolsLeaveTheServersFilesAlone()
    {
        QTemporaryDir home;
        QCOMPARE(Run("krv-add-terminal", {"--name", "大门", "--address", "10.0.0.5"}, home.path()).ExitCode, 0);
        QFile places(home.filePath("KRVServer.places"));
        QVERIFY(places.open(QIODevice::WriteOnly));
        places.write("not what a tool writes\n");
        places.close();
        const QDateTime written(QDate(2020, 1, 1), QTime(12, 0));
        QVERIFY(places.open(QIODevice::ReadWrite) && places.setFileTime(written, QFileDevice::FileModificationTime));
        places.close();
        QCOMPARE(Run("krv-admin-password", {"admin"}, home.path(), "secret-1\n").ExitCode, 0);
        QCOMPARE(
            Run("krv-add-employee", {"--login", "li", "--name", "李四", "--password", "123456"}, home.path()).ExitCode,
            0);
        QCOMPARE(QFileInfo(places.fileName()).lastModified(), written);
        QVERIFY(places.open(QIODevice::ReadOnly));
        QCOMPARE(places.readAll(), QByteArray("not what a tool writes\n"));
    }

    void addEmployeeRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown option") << QStringList{"--login", "a", "--name", "b", "--password", "c", "--x"};
        QTest::newRow("work code out of range")
            << QStringList{"--login", "a", "--name", "b", "--password", "123456", "--work-code", "8"};
        QTest::newRow("password of 2 characters") << QStringList{"--login", "a", "--name", "b", "--password", "12"};
        QTest::newRow("password of 17 characters")
            << QStringList{"--login", "a", "--name", "b", "--password", QString(17, u'1')};
        QTest::newRow("level 0") << QStringList{"--login", "a", "--name", "b", "--password", "123456", "--level", "0"};
        QTest::newRow("level no position")
            << QStringList{"--login", "a", "--name", "b", "--password", "123456", "--level", "99"};
    }
    void addEmployeeRefusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        const TRun run = Run("krv-add-employee", arguments);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY2(run.Errors.count(u'\n') == 1, qPrintable(run.Errors));
        QCOMPARE(run.Output, QString());
    }

    // Their help offers only their own options, in the system's language, and ends with the exit codes.
    void helpListsOnlyTheToolsOptions_data()
    {
        QTest::addColumn<QString>("tool");
        for (const char *tool : {"krv-add-terminal", "krv-add-employee", "krv-admin-password"})
            QTest::newRow(tool) << QString::fromLatin1(tool);
    }
    void helpListsOnlyTheToolsOptions()
    {
        QFETCH(QString, tool);
        const TRun run = Run(tool, {"--help"});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(!run.Output.contains("help-all") && !run.Output.contains("Displays"), qPrintable(run.Output));
        QVERIFY2(run.Output.contains(QStringLiteral("退出码：0 ")), qPrintable(run.Output));
        QCOMPARE(Run(tool, {"--help-all"}).ExitCode, 2);
    }

    // Before, a missing database was "数据库不存在或无法访问…：" with nothing after the colon, and a new
    // password left no trace in the system log.
    void adminPasswordSaysWhatIsMissingAndLeavesATrace()
    {
        QTemporaryDir empty;
        QProcess missing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", empty.path());
        environment.insert("KRV_RUNTIME_DIR", empty.filePath("runtime"));
        missing.setProcessEnvironment(environment);
        missing.start(QDir(QCoreApplication::applicationDirPath()).filePath("krv-admin-password"), {"admin"});
        QVERIFY(missing.waitForFinished(30000));
        QCOMPARE(missing.exitCode(), 1);
        const QString said = QString::fromUtf8(missing.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("数据库 %1 不存在").arg(empty.filePath("KRVData.db"))), qPrintable(said));

        QCOMPARE(Run("krv-add-terminal", {"--machine", "9", "--name", "侧门", "--address", "10.0.0.9"}).ExitCode,
                 0); // makes the database
        QProcess tool;
        environment.insert("KRV_HOME", Home.path());
        environment.insert("KRV_RUNTIME_DIR", Home.filePath("runtime"));
        tool.setProcessEnvironment(environment);
        tool.start(QDir(QCoreApplication::applicationDirPath()).filePath("krv-admin-password"), {"admin"});
        tool.write("secret-1\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        TDatabaseSettings settings;
        settings.Address = Home.filePath("KRVData.db");
        TRWDatabaseClass db;
        QVERIFY(db.Connect(settings));
        TDbQuery query(db);
        QVERIFY(query.Exec("select Content from SysLog order by Num desc"));
        QVERIFY(query.Next());
        QCOMPARE(query.Text(SysLog::Content), QStringLiteral("管理员 admin 的密码已修改（krv-admin-password）。"));
    }
};

QTEST_GUILESS_MAIN(TestServerTools)
#include "tst_servertools.moc"
