// scripts/run as a developer uses it: in a console that is then closed, and beside a system that
// holds its ports. It uses the fixed ports of the demonstration; the test is skipped while another
// program holds them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const quint16 DemoPorts[] = {14370, 14371, 15259, 18080};

bool PortsFree()
{
    for (const quint16 port : DemoPorts) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(300))
            return false;
    }
    return true;
}

// The process of the program named so that runs with this installation folder; 0 when none.
pid_t ProgramIn(const QString &home, const QString &name)
{
    const QByteArray wanted = "KRV_HOME=" + home.toUtf8();
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8() &&
            environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            return pid_t(pid.toInt());
    }
    return 0;
}

// The programs of the system that run with this installation folder.
QStringList ProgramsRunningIn(const QString &home)
{
    QStringList found;
    for (const QString name : {"KRVServer", "KRVWeb", "krv-terminal"})
        if (ProgramIn(home, name))
            found << name;
    return found;
}

// scripts/run builds what it starts in the test's own build folder as that folder is configured:
// a KRV_WERROR of the caller would configure it again and rebuild everything there.
QStringList RunEnvironment(const QString &home)
{
    QStringList environment = QProcess::systemEnvironment();
    environment.removeIf([](const QString &entry) {
        return entry.startsWith("KRV_HOME=") || entry.startsWith("KRV_RUNTIME_DIR=") ||
               entry.startsWith("KRV_BUILD_DIR=") || entry.startsWith("KRV_WERROR=") || entry.startsWith("DISPLAY=") ||
               entry.startsWith("WAYLAND_DISPLAY=") || entry.startsWith("QT_QPA_PLATFORM=");
    });
    environment << "KRV_HOME=" + home << QStringLiteral("KRV_BUILD_DIR=" KRV_BUILD_DIR);
    return environment;
}

// scripts/run in a console of its own (a pseudo-terminal), as a developer starts it.
struct TConsoleRun {
    pid_t Run = -1;
    int Console = -1;
    QByteArray Output;

    bool Start(const QString &home, const QString &script)
    {
        QVector<QByteArray> environmentBytes;
        for (const QString &entry : RunEnvironment(home))
            environmentBytes << entry.toUtf8();
        std::vector<char *> environment;
        for (QByteArray &entry : environmentBytes)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
        QByteArray scriptPath = script.toUtf8();
        char bash[] = "bash";
        char *arguments[] = {bash, scriptPath.data(), nullptr};
        Run = ::forkpty(&Console, nullptr, nullptr, nullptr);
        if (Run == 0) {
            ::execve("/bin/bash", arguments, environment.data());
            ::_exit(127);
        }
        return Run > 0;
    }

    bool ReadUntil(const QByteArray &wanted, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!Output.contains(wanted) && !deadline.hasExpired()) {
            pollfd readable{Console, POLLIN, 0};
            if (::poll(&readable, 1, 200) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(Console, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                Output.append(buffer, count);
            }
        }
        return Output.contains(wanted);
    }

    // The script's exit status; -1 when it did not end in time.
    int Ended(int timeoutMs)
    {
        int status = 0;
        QDeadlineTimer deadline(timeoutMs);
        while (::waitpid(Run, &status, WNOHANG) == 0) {
            if (deadline.hasExpired())
                return -1;
            QThread::msleep(100);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

} // namespace

class TestRunScript : public QObject {
    Q_OBJECT

    const QString Script = QStringLiteral(KRV_SOURCE_DIR "/scripts/run");

private slots:
    void init()
    {
        if (!PortsFree())
            QSKIP("the demonstration's ports are in use (scripts/run running?)");
    }

    // Before, closing the console killed the server without stopping its service, the web program
    // ran on holding the script's lock, and the next scripts/run refused to start.
    void closingTheConsoleEndsEverything()
    {
        QTemporaryDir home;
        // Before, the folder, the server's log and the terminal's state were left readable by all.
        QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
        TConsoleRun console;
        QVERIFY(console.Start(home.path(), Script));
        const pid_t run = console.Run;
        QByteArray &output = console.Output;
        const auto readUntil = [&](const QByteArray &wanted, int timeoutMs) {
            return console.ReadUntil(wanted, timeoutMs);
        };
        QVERIFY2(readUntil("KRVServer is running", 600000), output.constData());
        for (const QString &path : {home.path(), home.filePath("KRVServer.log"), home.filePath("terminal.json")})
            QVERIFY2(QFileInfo::exists(path) && (QFileInfo(path).permissions() & 0x00ff) == 0, qPrintable(path));

        // The README's new employee: into the database first, then onto the terminal.
        QProcess add;
        QProcessEnvironment addEnvironment = QProcessEnvironment::systemEnvironment();
        addEnvironment.insert("KRV_HOME", home.path());
        add.setProcessEnvironment(addEnvironment);
        add.start(QStringLiteral(KRV_BUILD_DIR "/bin/krv-add-employee"),
                  {"--login", "zhangsan", "--name", QStringLiteral("张三"), "--password", "123456"});
        QVERIFY(add.waitForFinished(30000));
        QCOMPARE(add.exitCode(), 0);
        const QByteArray number = add.readAllStandardOutput().trimmed();
        QCOMPARE(number, QByteArray("2"));
        const QByteArray commands = "user add " + number + " 张三\nsignin " + number + " verify\n";
        QCOMPARE(::write(console.Console, commands.constData(), size_t(commands.size())), ssize_t(commands.size()));
        QVERIFY2(readUntil(QStringLiteral("语音 ").toUtf8(), 10000), output.constData());
        QVERIFY2(!output.contains(QStringLiteral("语音 3：").toUtf8()), output.constData());

        // The console's window is closed: the hang-up reaches every process of the job at once, as
        // the shell in that window passes it on to its foreground job.
        ::close(console.Console);
        ::kill(-run, SIGHUP);
        QVERIFY(console.Ended(30000) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(ProgramsRunningIn(home.path()), QStringList(), 15000);

        QProcess sysLog;
        sysLog.start("sqlite3", {home.filePath("KRVData.db"), "select Content from SysLog order by Num"});
        QVERIFY(sysLog.waitForFinished(10000));
        QVERIFY2(sysLog.readAllStandardOutput().endsWith(QStringLiteral("停止服务\n").toUtf8()), "service not stopped");
        // Nothing holds the script's lock any more.
        const int lock = ::open(QFile::encodeName(home.filePath("runtime/run.lock")).constData(), O_RDWR);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        ::close(lock);
    }

    // Before, a server or terminal that died left the console silent (sign-ins got no prompt) and the
    // next run said that the system still ran; the script ends with a line naming the program.
    void aProgramThatDiesEndsTheRun_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("said");
        QTest::newRow("server") << "KRVServer"
                                << "scripts/run: KRVServer ended (exit status 137)";
        QTest::newRow("terminal") << "krv-terminal"
                                  << "scripts/run: the emulated terminal (krv-terminal) ended (exit status 137)";
    }
    void aProgramThatDiesEndsTheRun()
    {
        QFETCH(QString, program);
        QFETCH(QString, said);
        QTemporaryDir home;
        TConsoleRun console;
        QVERIFY(console.Start(home.path(), Script));
        QVERIFY2(console.ReadUntil("KRVServer is running", 600000), console.Output.constData());
        const pid_t victim = ProgramIn(home.path(), program);
        QVERIFY(victim > 0);
        ::kill(victim, SIGKILL);
        QVERIFY2(console.ReadUntil(said.toUtf8(), 30000), console.Output.constData());
        QCOMPARE(console.Ended(30000), 1);
        ::close(console.Console);
        QTRY_COMPARE_WITH_TIMEOUT(ProgramsRunningIn(home.path()), QStringList(), 15000);
    }

    // Before, a second scripts/run (from another folder) whose terminal could not take its port
    // still said "KRVServer is running", with the first system's server answering.
    void portsInUseAreSaid()
    {
        // A system started from another folder holds the ports.
        QTcpServer first[4];
        for (int i = 0; i < 4; ++i)
            QVERIFY(first[i].listen(QHostAddress::LocalHost, DemoPorts[i]));
        QTemporaryDir home;
        QProcess run;
        QProcessEnvironment environment;
        for (const QString &entry : RunEnvironment(home.path()))
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        run.setProcessEnvironment(environment);
        run.start("bash", {Script});
        run.closeWriteChannel();
        QVERIFY(run.waitForFinished(600000));
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(!run.readAllStandardOutput().contains("is running"));
        const QString said = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(said.contains("port 14370 is in use"), qPrintable(said));
        QCOMPARE(ProgramsRunningIn(home.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
