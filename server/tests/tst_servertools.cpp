// The server's command-line tools as an administrator uses them: krv-add-terminal refuses what the
// terminal dialog refuses before it touches the database, and every refusal has its exit code.
#include "DbQuery.h"
#include "RwDatabaseClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

class TestServerTools : public QObject {
    Q_OBJECT

    QTemporaryDir Home;

    struct TRun {
        int ExitCode = -1;
        QString Output;
        QString Errors;
    };
    TRun Run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", Home.path());
        environment.insert("KRV_RUNTIME_DIR", Home.filePath("runtime"));
        process.setProcessEnvironment(environment);
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(program), arguments);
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
