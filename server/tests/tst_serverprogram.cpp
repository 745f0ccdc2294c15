// KRVServer as a program: a fresh installation starts without any dialog, a second copy of the same
// user ends at once, AutoRun starts the service, and SIGTERM closes the server as "退出" does. Without
// a display a start that cannot go on ends the program with a non-zero code and its reason.
#include "DbQuery.h"
#include "FreePort.h"
#include "RwDatabaseClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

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
            texts << query.Text(0);
    return texts;
}

// True when a KRVWeb process runs with this KRV_HOME.
bool WebProgramRunsIn(const QString &home)
{
    const QByteArray wanted = "KRV_HOME=" + home.toUtf8();
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "KRVWeb" ||
            !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(wanted))
            return true;
    }
    return false;
}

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

        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(Program());
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(SysLogTexts(), QStringList());
    }

    void unattendedStartThatCannotGoOnEnds_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("reason");
        QTest::newRow("management port in use") << "[Options]\nAutoRun=1\nClientPort=%1\n"
                                                << QStringLiteral("端口已被占用");
        QTest::newRow("database unreachable")
            << "[Database]\nEngine=postgresql\nAddress=127.0.0.1\nPort=%1\nUserName=krv\nPassword=pw\n"
            << QStringLiteral("数据库 127.0.0.1:");
    }

    void unattendedStartThatCannotGoOnEnds()
    {
        QFETCH(QString, config);
        QFETCH(QString, reason);
        QTcpServer taken; // the management port in use
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const quint16 port = QTest::currentDataTag() == QLatin1String("management port in use")
                                 ? taken.serverPort()
                                 : quint16(FreeTcpPort());
        QTemporaryDir parent;
        const QString home = parent.filePath("home");
        QVERIFY(QDir().mkpath(home));
        QFile file(QDir(home).filePath("config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.arg(port).toUtf8() + "WebPort=" + QByteArray::number(FreeTcpPort()) + "\n");
        file.close();
        QProcessEnvironment environment = Environment();
        environment.insert("KRV_HOME", home);
        QProcess server;
        server.setProcessEnvironment(environment);
        server.start(Program());
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 1);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(reason), qPrintable(log));
        if (QTest::currentDataTag() == QLatin1String("management port in use"))
            QVERIFY(SysLogTexts(QDir(home).filePath("KRVData.db")).join('\n').contains(reason));
    }

    void missingHomeIsMade()
    {
        QTemporaryDir parent;
        QProcessEnvironment environment = Environment();
        const QString home = parent.filePath("new/home");
        environment.insert("KRV_HOME", home);
        QProcess server;
        server.setProcessEnvironment(environment);
        server.start(Program());
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(home).filePath("KRVData.db")), 10000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
    }

    void autoRunStartsTheServiceAndTerminationStopsIt()
    {
        QFile config(Home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\nClientPort=" + QByteArray::number(FreeTcpPort()) +
                     "\nWebPort=" + QByteArray::number(FreeTcpPort()) + "\n");
        config.close();
        QProcess server;
        server.setProcessEnvironment(Environment());
        server.start(Program());
        QVERIFY(server.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(SysLogTexts(), QStringList{QStringLiteral("启动服务")}, 10000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(SysLogTexts(), (QStringList{QStringLiteral("启动服务"), QStringLiteral("停止服务")}));
    }
};

QTEST_GUILESS_MAIN(TestServerProgram)
#include "tst_serverprogram.moc"
