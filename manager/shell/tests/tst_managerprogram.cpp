// KRVManager as a program: a second copy of the same installation brings the first, waiting at its
// login dialog, to the front and ends at once, saying so and with a failure's exit code, or says that
// the first does not answer; without a display it says so and ends.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Copies of the client in an installation and a runtime folder of their own, on the offscreen
// platform unless told otherwise.
struct TInstallation {
    TInstallation()
    {
        Environment.insert("KRV_HOME", Home.path());
        Environment.insert("KRV_RUNTIME_DIR", Runtime.path());
        Environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    void Start(QProcess &copy) const
    {
        copy.setProcessEnvironment(Environment);
        copy.start(QDir(QCoreApplication::applicationDirPath()).filePath("KRVManager"));
    }
    // Whether the running copy takes requests to show itself.
    bool Listening() const
    {
        return QFileInfo::exists(QDir(Runtime.path()).filePath("RunOnlyOneKRVManager.lock.show"));
    }

    QTemporaryDir Home, Runtime;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
};

} // namespace

class TestManagerProgram : public QObject {
    Q_OBJECT
private slots:
    void secondCopyEndsAtOnce()
    {
        TInstallation installation;
        QProcess first;
        installation.Start(first);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY(QFileInfo::exists(QDir(installation.Runtime.path()).filePath("RunOnlyOneKRVManager.lock")));
        QTRY_VERIFY(installation.Listening());

        QProcess second;
        installation.Start(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("管理程序已经在运行")) &&
                     said.contains(QStringLiteral("已把它切换到前台")),
                 qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);
        QString firstSaid;
        QTRY_VERIFY((firstSaid += QString::fromUtf8(first.readAllStandardError()))
                        .contains(QStringLiteral("显示正在运行的窗口")));
        // Nothing was accepted at the login dialog, so config.ini is not written.
        QVERIFY(!QFileInfo::exists(QDir(installation.Home.path()).filePath("config.ini")));

        first.kill();
        QVERIFY(first.waitForFinished());
    }

    // A first copy that does not answer (stopped here, as a hung one would be) is not said to have
    // come to the front: the second copy says that it does not answer, with its process to end.
    void secondCopyTellsOfAFirstThatDoesNotAnswer()
    {
        TInstallation installation;
        QProcess first;
        installation.Start(first);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY(installation.Listening());
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

        QProcess second;
        installation.Start(second);
        QString said;
        // It then shows the same in a box, which nobody closes here.
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromUtf8(second.readAllStandardError())).contains(QStringLiteral("但它没有响应")), 10000);
        QVERIFY2(said.contains(QStringLiteral("管理程序已经在运行")) &&
                     said.contains(QStringLiteral("进程 %1").arg(first.processId())) &&
                     !said.contains(QStringLiteral("已把它切换到前台")),
                 qPrintable(said));
        second.kill();
        QVERIFY(second.waitForFinished());
        ::kill(pid_t(first.processId()), SIGCONT);
        first.kill();
        QVERIFY(first.waitForFinished());
    }

    // Without a display the client cannot show its login: it says so and ends as for a setting it
    // cannot take, rather than aborting in the platform plugin.
    void withoutADisplayItSaysSoAndEnds()
    {
        TInstallation installation;
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            installation.Environment.remove(name);
        QProcess client;
        installation.Start(client);
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 2);
        const QString said = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(said.contains(
                     QStringLiteral("没有可用的显示（DISPLAY、WAYLAND_DISPLAY），管理程序无法显示窗口，没有启动。")),
                 qPrintable(said));
    }
};

QTEST_MAIN(TestManagerProgram)
#include "tst_managerprogram.moc"
