// Every program and tool of the build answers --help and refuses an unknown option with one line and
// exit code 2, before it touches a file: neither the data folder nor the runtime folder appears, and
// nothing is left in the temporary folder.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

class TestCommandLines : public QObject {
    Q_OBJECT

    QTemporaryDir Runtime;

    QProcessEnvironment Environment(const QTemporaryDir &scratch) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_HOME", scratch.filePath("home"));
        environment.insert("KRV_RUNTIME_DIR", scratch.filePath("runtime"));
        environment.insert("XDG_DATA_HOME", scratch.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", Runtime.path()); // else Qt warns of its own default
        environment.insert("TMPDIR", scratch.filePath("tmp"));
        // No display is needed for either answer, not even by the desktop programs.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        return environment;
    }

private slots:
    void programsAnswerAndRefuseBeforeTouchingFiles_data()
    {
        QTest::addColumn<QString>("program");
        for (const char *program :
             {"KRVServer", "KRVManager", "KRVWeb", "krv-terminal", "krv-add-employee", "krv-add-terminal",
              "krv-admin-password", "krv-attendance", "krv-bench-attendance", "krv-bench-signin", "krv-bench-port",
              "krv-bench-database", "krv-bench-terminal", "krv-bench-web", "krv-bench-manager-stat",
              "krv-bench-manager-import", "krv-bench-transfer", "krv-bench-commands"})
            QTest::newRow(program) << QString::fromLatin1(program);
    }
    void programsAnswerAndRefuseBeforeTouchingFiles()
    {
        QFETCH(QString, program);
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(program);
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir("tmp"));

        QProcess help;
        help.setProcessEnvironment(Environment(scratch));
        help.start(path, {"--help"});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitStatus(), QProcess::NormalExit);
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains(program.toUtf8()));

        QProcess unknown;
        unknown.setProcessEnvironment(Environment(scratch));
        unknown.start(path, {"--no-such-option"});
        QVERIFY(unknown.waitForFinished(30000));
        QCOMPARE(unknown.exitStatus(), QProcess::NormalExit);
        QCOMPARE(unknown.exitCode(), 2);
        const QString said = QString::fromUtf8(unknown.readAllStandardError());
        QVERIFY2(said.count(u'\n') == 1 && said.contains("no-such-option"), qPrintable(said));

        QCOMPARE(QDir(scratch.filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(QDir(scratch.path()).rmdir("tmp"));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCommandLines)
#include "tst_commandlines.moc"
