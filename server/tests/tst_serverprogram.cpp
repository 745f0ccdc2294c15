// KRVServer as a program: a fresh installation starts without any dialog, a second copy of the same
// user ends at once, AutoRun starts the service, and SIGTERM closes the server as "退出" does.
#include "FreePort.h"
#include "RwDatabaseClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// The system log of the installation's embedded database (KRV_HOME).
QStringList SysLogTexts()
{
    const TDatabaseSettings settings;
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
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "KRVWeb" || !environ.open(QIODevice::ReadOnly))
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

    void autoRunStartsTheServiceAndTerminationStopsIt()
    {
        QFile config(Home.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Options]\nAutoRun=1\nClientPort=" + QByteArray::number(FreeTcpPort()) + "\nWebPort=" +
                     QByteArray::number(FreeTcpPort()) + "\n");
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
