// KRVManager as a program: a second copy of the same installation ends at once, without a window but
// saying why and with a failure's exit code, while the first one waits at its login dialog.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestManagerProgram : public QObject {
    Q_OBJECT
private slots:
    void secondCopyEndsAtOnce()
    {
        QTemporaryDir home, runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", home.path());
        environment.insert("KRV_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("KRVManager");

        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(program);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY(QFileInfo::exists(QDir(runtime.path()).filePath("RunOnlyOneKRVManager.lock")));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(program);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("管理程序已经在运行")), qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);
        // Nothing was accepted at the login dialog, so config.ini is not written.
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath("config.ini")));

        first.kill();
        QVERIFY(first.waitForFinished());
    }
};

QTEST_MAIN(TestManagerProgram)
#include "tst_managerprogram.moc"
