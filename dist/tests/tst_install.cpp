// The installation as an operator makes it: cmake --install into a fresh prefix, then the installed
// server started the way a service starts it, without a display, serving the web site.
#include "FreePort.h"
#include "KrvVersion.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir Prefix;

    QString Installed(const QString &path) const { return QDir(Prefix.path()).filePath(path); }

    // The installed server started as a unit starts it, without a display, its service and web site
    // on free ports of 127.0.0.1: the management and the web port.
    std::pair<quint16, quint16> StartInstalledServer(QProcess &server, const QString &home,
                                                     const QString &runtime) const
    {
        const quint16 webPort = FreeTcpPort();
        quint16 clientPort = FreeTcpPort();
        while (clientPort == webPort)
            clientPort = FreeTcpPort();
        QFile config(QDir(home).filePath("config.ini"));
        if (config.open(QIODevice::WriteOnly))
            config.write(QStringLiteral("[Options]\nClientPort=%1\nWebPort=%2\nClientAddress=127.0.0.1\n"
                                        "WebAddress=127.0.0.1\nAutoRun=1\n")
                             .arg(clientPort)
                             .arg(webPort)
                             .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("KRV_HOME", home);
        environment.insert("KRV_RUNTIME_DIR", runtime);
        server.setProcessEnvironment(environment);
        server.start(Installed("bin/KRVServer"), {});
        server.waitForStarted();
        return {clientPort, webPort};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // As the README says: stripped, without the debugging information of the build.
        install.start(KRV_CMAKE_COMMAND, {"--install", KRV_BUILD_DIR, "--prefix", Prefix.path(), "--strip"});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    void filesAreInPlace_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path :
             {"bin/KRVServer", "bin/KRVManager", "bin/KRVWeb", "bin/krv-terminal", "bin/krv-admin-password",
              "share/krv/WWW/Login.htm", "share/krv/WWW/Images/Button01.gif", "share/krv/SHelp.html",
              "share/krv/CHelp.html", "share/applications/krv-server.desktop", "share/applications/krv-manager.desktop",
              "share/icons/hicolor/scalable/apps/krv-server.svg", "share/icons/hicolor/scalable/apps/krv-manager.svg",
              "lib/systemd/system/krv-server.service", "lib/systemd/user/krv-server.service",
              "lib/sysusers.d/krv.conf"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void filesAreInPlace()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(Installed(path)), qPrintable(path));
    }

    void unitsStartTheInstalledServer_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("system") << "lib/systemd/system/krv-server.service";
        QTest::newRow("user") << "lib/systemd/user/krv-server.service";
    }
    void unitsStartTheInstalledServer()
    {
        QFETCH(QString, unit);
        QFile file(Installed(unit));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("\nExecStart=" + Installed("bin/KRVServer") + '\n'));
        QVERIFY(!text.contains('@'));
        // A wrong setting ends the server with exit code 2, which must not start it again and again.
        QVERIFY(text.contains("\nRestart=on-failure\n"));
        QVERIFY(text.contains("\nRestartPreventExitStatus=2\n"));
        if (unit.contains("/user/")) {
            // The desktop entries' installation: the server's own default, no folder of the unit's.
            QVERIFY(!text.contains("KRV_HOME"));
            QVERIFY(!text.contains("StateDirectory"));
        } else {
            // Shared with the group krv, whose members' clients open the embedded database.
            QVERIFY(text.contains("\nUser=krv\nGroup=krv\n"));
            QVERIFY(text.contains("\nStateDirectoryMode=0770\n"));
            QVERIFY(text.contains("\nUMask=0007\n"));
        }
        // A read-only system leaves a backup folder outside the state folder unwritable unless named.
        if (text.contains("ProtectSystem=strict"))
            QVERIFY(text.contains("ReadWritePaths="));
    }

    // The stop as the service manager carries it out with the unit's KillMode: by default SIGTERM
    // to every process of the service at once, with mixed SIGTERM to the server alone and SIGKILL to
    // what is left once it ended. Before (the default), the web program died at the signal without
    // its stop lines, and the server waited for it in vain for seconds.
    void unitsStopWithEveryStopLine_data() { unitsStartTheInstalledServer_data(); }
    void unitsStopWithEveryStopLine()
    {
        QFETCH(QString, unit);
        QFile file(Installed(unit));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch killMode =
            QRegularExpression("\nKillMode=(\\S+)\n").match(QString::fromUtf8(file.readAll()));
        const QString mode = killMode.hasMatch() ? killMode.captured(1) : QStringLiteral("control-group");

        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcess server;
        StartInstalledServer(server, home.path(), runtime.path());
        QVERIFY(server.processId() != 0);
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("网站开始服务"), 60000);
        const qint64 web = WebProgramIn(home.path());
        QVERIFY(web != 0);

        ::kill(pid_t(server.processId()), SIGTERM);
        if (mode == QLatin1String("control-group"))
            ::kill(pid_t(web), SIGTERM);
        QVERIFY(server.waitForFinished(30000));
        if (mode == QLatin1String("mixed"))
            ::kill(pid_t(web), SIGKILL);
        log += server.readAllStandardError();
        QTRY_VERIFY_WITH_TIMEOUT(WebProgramIn(home.path()) == 0, 10000);
        const QString said = QString::fromUtf8(log);
        for (const char *line : {"KRVServer: 停止服务", "KRVWeb: 网站停止服务", "KRVWeb: 退出", "KRVServer: 退出"})
            QVERIFY2(said.contains(QString::fromUtf8(line)), qPrintable(QString::fromUtf8(line) + '\n' + said));
    }

    void programsAreStripped()
    {
        for (const char *program : {"bin/KRVServer", "bin/KRVManager", "bin/KRVWeb"}) {
            QFile file(Installed(program));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(".debug_info"), program);
        }
    }

    // Without KRV_HOME an installed program keeps its data in the user's data folder and says so;
    // nothing is written beside the programs.
    void installedServerKeepsItsDataInTheUsersDataFolder()
    {
        QTemporaryDir scratch;
        QVERIFY(QDir().mkpath(scratch.filePath("runtime")));
        QFile::setPermissions(scratch.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KRV_HOME", "KRV_RUNTIME_DIR"})
            environment.remove(name);
        environment.insert("XDG_DATA_HOME", scratch.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", scratch.filePath("runtime"));
        server.setProcessEnvironment(environment);
        server.start(Installed("bin/KRVServer"), {});
        QVERIFY(server.waitForStarted());
        const QString home = scratch.filePath("data/krv");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(home).filePath("KRVData.db")), 20000);
        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 0);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("数据目录 %1（未设置 KRV_HOME，使用用户数据目录）").arg(home)),
                 qPrintable(log));
        QCOMPARE(QDir(Installed("bin")).entryList({"KRVData*", "config.ini", "Stat"}), QStringList());
    }

    void programsTellTheirVersion_data()
    {
        QTest::addColumn<QString>("program");
        for (const char *program : {"KRVServer", "KRVManager", "KRVWeb", "krv-terminal", "krv-add-employee",
                                    "krv-add-terminal", "krv-admin-password", "krv-attendance"})
            QTest::newRow(program) << QString::fromLatin1(program);
    }
    void programsTellTheirVersion()
    {
        QFETCH(QString, program);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY"); // --version needs no display, not even the client's
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(Installed("bin/" + program), {"--version"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), program + ' ' + KRV_VERSION + '\n');
    }

    void installedServerServesTheSiteWithoutDisplay()
    {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcess server;
        const auto [clientPort, webPort] = StartInstalledServer(server, home.path(), runtime.path());
        QVERIFY(server.processId() != 0);

        // The login page and a picture come from share/krv: neither KRV_HOME nor bin holds them.
        QTRY_VERIFY_WITH_TIMEOUT(HttpGet(webPort, "/Login.htm").Status == 200, 60000);
        const THttpReply picture = HttpGet(webPort, "/Images/Button01.gif");
        QCOMPARE(picture.Status, 200);
        QFile installedPicture(Installed("share/krv/WWW/Images/Button01.gif"));
        QVERIFY(installedPicture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.Body, installedPicture.readAll());
        QVERIFY(WaitForListener(clientPort, 1000));

        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        // The web program ends with the server.
        QTRY_VERIFY_WITH_TIMEOUT(HttpGet(webPort, "/Login.htm").Status == 0, 10000);

        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains("offscreen"), qPrintable(log));
        QVERIFY2(log.contains("启动服务"), qPrintable(log));
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d KRVServer: ").match(log).hasMatch(),
                 qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
