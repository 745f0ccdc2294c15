// The terminal emulator's control input: its line commands, its loopback control port and the
// krv-terminal program around them.
#include "EmulatorConsole.h"
#include "TerminalEmulator.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Listens only on loopback, on any free port, with room for 3 users, so a fourth enrollment is
// refused.
TTerminalEmulatorSettings SmallTerminal()
{
    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.1");
    settings.Port = 0;
    settings.UserCapacity = 3;
    return settings;
}

// Reads one answer of the control port, which ends with an empty line; waits with the event loop
// running, so that a control port in this process can answer.
QStringList ReadAnswer(QTcpSocket &socket)
{
    QStringList answer;
    for (;;) {
        // qWaitFor keeps the event loop running, so a control port in this same process can
        // answer. After 5 s a marker line is added so the comparison fails visibly.
        if (!QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 5000))
            return answer << QStringLiteral("<no answer>");
        // Drops the trailing newline; an empty line ends the answer.
        const QString read = QString::fromUtf8(socket.readLine()).chopped(1);
        if (read.isEmpty())
            return answer;
        answer << read;
    }
}

QStringList Ask(QTcpSocket &socket, const QString &line)
{
    socket.write((line + QLatin1Char('\n')).toUtf8());
    return ReadAnswer(socket);
}

// krv-terminal on loopback with its state file in a folder, and a connection to its control port.
struct TRunningProgram {
    QProcess Process;
    QTcpSocket Control;
    QString Output; // what it printed so far

    // Points KRV_RUNTIME_DIR at the temporary folder and asks for free ports. It collects standard
    // output until the control port line appears, then connects to that port.
    bool Start(const QTemporaryDir &dir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KRV_RUNTIME_DIR", dir.path());
        Process.setProcessEnvironment(environment);
        Process.start(QCoreApplication::applicationDirPath() + "/krv-terminal",
                      {"--address", "127.0.0.1", "--port", "0", "--control-port", "0", "--machine", "3", "--state-file",
                       dir.filePath("state.json")});
        const QRegularExpression controlLine("控制端口 127.0.0.1:(\\d+)");
        if (!Process.waitForStarted(10000) ||
            !QTest::qWaitFor(
                [&] { return (Output += QString::fromUtf8(Process.readAllStandardOutput())).contains(controlLine); },
                10000))
            return false;
        // Output already holds the matched line, so the captured group is the port number.
        Control.connectToHost(QHostAddress::LocalHost, quint16(controlLine.match(Output).captured(1).toInt()));
        return Control.waitForConnected(5000);
    }
};

} // namespace

class TestEmulatorConsole : public QObject {
    Q_OBJECT

private slots:
    void liveCommandsRaiseEvents()
    {
        TTerminalEmulator emulator(SmallTerminal());
        TEmulatorConsole console(emulator);
        // The word verify makes the terminal send a verify event before the attendance event, as
        // SentEvents shows below.
        QCOMPARE(console.Execute("signin 1001 verify"), QStringList("已签到 1001"));
        // Leading and trailing blanks, repeated blanks and upper case are all accepted.
        QCOMPARE(console.Execute("  SIGNIN   1002 "), QStringList("已签到 1002"));
        QCOMPARE(console.Execute("verify-fail"), QStringList("已发送验证失败"));
        QCOMPARE(console.Execute("alarm 55"), QStringList("已报警 55"));
        QCOMPARE(emulator.SentEvents(),
                 QStringList({"verify 1001", "attendance 1001", "attendance 1002", "verify -1", "alarm 55"}));
        // Only the two sign-ins store records; verify-fail and alarm store none.
        QCOMPARE(emulator.StoredRecordCount(), 2);
        QVERIFY(!console.QuitRequested());
        console.Execute("quit");
        QVERIFY(console.QuitRequested());
    }

    void usersAndRecordsAreAdded()
    {
        TTerminalEmulator emulator(SmallTerminal());
        TEmulatorConsole console(emulator);
        QCOMPARE(console.Execute("user add 7 欧阳 小明"), QStringList("已登记用户 7 欧阳 小明"));
        QCOMPARE(emulator.User("7")->Name, QStringLiteral("欧阳 小明"));
        // No enroll numbers are given, so the one stored user, 7, is used. Four records over one
        // day are spread 6 hours apart, starting at midnight.
        QCOMPARE(console.Execute("records 4 2026-03-01 2026-03-01"), QStringList("已添加 4 条记录，共 4 条"));
        // "1,2 3" gives enrolls 1, 2 and 3 in turn. Six records over two days are 8 hours apart:
        // 0, 8 and 16 o'clock on each day.
        QCOMPARE(console.Execute("records 6 2026-03-02 2026-03-03 1,2 3"), QStringList("已添加 6 条记录，共 10 条"));
        QStringList enrolls;
        for (const TEmulatedRecord &record : emulator.StoredRecords())
            enrolls << record.Enroll;
        QCOMPARE(enrolls, QStringList({"7", "7", "7", "7", "1", "2", "3", "1", "2", "3"}));
        const QList<TEmulatedRecord> records = emulator.StoredRecords();
        QCOMPARE(records.at(1).Time, QDateTime(QDate(2026, 3, 1), QTime(6, 0)));
        // The sixth record of the second batch falls at 16:00 on its last day, as traced above.
        QCOMPARE(records.last().Time, QDateTime(QDate(2026, 3, 3), QTime(16, 0)));
    }

    void refusedCommandsChangeNothing_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown") << QStringLiteral("bogus 1");
        QTest::newRow("signin without number") << QStringLiteral("signin");
        QTest::newRow("signin with a stray word") << QStringLiteral("signin 5 twice");
        QTest::newRow("alarm without a number") << QStringLiteral("alarm x");
        QTest::newRow("no records") << QStringLiteral("records 0 2026-01-01 2026-01-02 1");
        QTest::newRow("records not a number") << QStringLiteral("records many 2026-01-01 2026-01-02 1");
        QTest::newRow("impossible date") << QStringLiteral("records 5 2026-02-30 2026-03-01 1");
        QTest::newRow("dates reversed") << QStringLiteral("records 5 2026-03-02 2026-03-01 1");
        // With no enrolls given and no stored users, there is nobody to take the records.
        QTest::newRow("records without users") << QStringLiteral("records 5 2026-03-01 2026-03-02");
        QTest::newRow("user without name") << QStringLiteral("user add 1");
        QTest::newRow("user delete") << QStringLiteral("user del 1 a");
        // A name exactly one character longer than Link::MaxNameChars.
        QTest::newRow("name too long") << QStringLiteral("user add 1 ") + QString(Link::MaxNameChars + 1, 'n');
    }

    // Each refused line must give exactly one error line and leave records, users and events
    // untouched.
    void refusedCommandsChangeNothing()
    {
        QFETCH(QString, line);
        TTerminalEmulator emulator(SmallTerminal());
        TEmulatorConsole console(emulator);
        const QStringList answer = console.Execute(line);
        QCOMPARE(answer.size(), 1);
        QVERIFY2(answer.at(0).startsWith(QStringLiteral("错误：")), qPrintable(answer.at(0)));
        QCOMPARE(emulator.StoredRecordCount(), 0);
        QVERIFY(emulator.Users().isEmpty());
        QVERIFY(emulator.SentEvents().isEmpty());
    }

    void fullTerminalRefusesAnotherUser()
    {
        TTerminalEmulator emulator(SmallTerminal());
        TEmulatorConsole console(emulator);
        for (const char *enroll : {"1", "2", "3"})
            console.Execute(QStringLiteral("user add %1 x").arg(enroll));
        // The capacity of 3 from SmallTerminal is full, so the fourth user is refused and the
        // count stays 3.
        QVERIFY(console.Execute("user add 4 x").at(0).startsWith(QStringLiteral("错误：")));
        QCOMPARE(emulator.Users().size(), 3);
    }

    void stateShowsCountersAndPrompts()
    {
        TTerminalEmulator emulator(SmallTerminal());
        // Started so that the state answer can report the listening address and port.
        QVERIFY(emulator.Start());
        TEmulatorConsole console(emulator);
        TEmulatedUser user;
        user.Enroll = "1";
        user.Fingers = {"a", "b"};
        QVERIFY(emulator.AddUser(user));
        const QString state = console.Execute("state").join('\n');
        QVERIFY2(state.contains(QStringLiteral("监听 127.0.0.1:%1").arg(emulator.Port())), qPrintable(state));
        // One user with two finger templates counts 2 against the fingerprint capacity; faces stay
        // at 0.
        QVERIFY2(state.contains(QStringLiteral("用户 1/3，指纹 2/3000，人脸 0/1200")), qPrintable(state));
        QVERIFY2(state.contains(QStringLiteral("未播放语音")), qPrintable(state));
        QVERIFY(console.Execute("help").join('\n').contains("records <条数>"));
    }

    void controlPortAnswersEachCommand()
    {
        TTerminalEmulator emulator(SmallTerminal());
        TEmulatorConsole console(emulator);
        TEmulatorControlPort port(console);
        QSignalSpy quit(&port, &TEmulatorControlPort::QuitRequested);
        QVERIFY(port.Listen(0));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port.Port()));
        QVERIFY(socket.waitForConnected(5000));
        // Both lines in one write: each still gets its own answer.
        socket.write("signin 5\r\nalarm 2\n");
        QCOMPARE(ReadAnswer(socket), QStringList("已签到 5"));
        QCOMPARE(ReadAnswer(socket), QStringList("已报警 2"));
        // An empty command gets an empty answer, which is just the closing empty line.
        QCOMPARE(Ask(socket, ""), QStringList());
        QCOMPARE(Ask(socket, "nonsense").size(), 1);
        QCOMPARE(Ask(socket, "quit"), QStringList("退出"));
        // quit is answered and also emits QuitRequested once.
        QCOMPARE(quit.count(), 1);
        QCOMPARE(emulator.SentEvents(), QStringList({"attendance 5", "alarm 2"}));
    }

    // The program end to end: it prints its control port, takes commands there and prints the live
    // events it sends; --help explains options and commands.
    void programServesItsControlPort()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = QCoreApplication::applicationDirPath() + "/krv-terminal";
        QProcess help;
        help.start(program, {"--help"});
        QVERIFY(help.waitForFinished(10000));
        const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
        for (const char *word :
             {"--port", "--machine", "--password", "--state-file", "--control-port", "--faces",
              "signin <编号> [verify]", "verify-fail", "alarm <类型>", "records <条数>", "user add", "state", "quit"})
            QVERIFY2(helpText.contains(QString::fromUtf8(word)), word);

        TRunningProgram terminal;
        QVERIFY(terminal.Start(dir));
        QCOMPARE(Ask(terminal.Control, "signin 42 verify"), QStringList("已签到 42"));
        QCOMPARE(Ask(terminal.Control, "quit"), QStringList("退出"));
        // After quit, the program leaves its event loop, writes its state and exits with 0.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.Process.state(), QProcess::NotRunning, 10000);
        QCOMPARE(terminal.Process.exitCode(), 0);
        const QString output = terminal.Output + QString::fromUtf8(terminal.Process.readAllStandardOutput());
        QVERIFY2(output.contains("事件 验证 42") && output.contains("事件 签到 42"), qPrintable(output));
        // Present because the program stopped normally and wrote its state.
        QVERIFY(QFile::exists(dir.filePath("state.json")));

        // A wrong command line ends with exit code 2 and one line in the system's language.
        const QList<QPair<QStringList, QString>> refusals{{{"--password", "1234567"}, "选项 --password 的值无效"},
                                                          {{"--address", "nohost"}, "选项 --address 的值无效：nohost"},
                                                          {{"--colour"}, "未知的选项 --colour"},
                                                          {{"--port"}, "选项 --port 缺少值"},
                                                          {{"--help=yes"}, "选项 --help 不带值"},
                                                          {{"extra"}, "多余的参数 extra"}};
        // Each faulty command line must exit with 2 and write exactly one line to standard error.
        for (const auto &[arguments, message] : refusals) {
            QProcess refused;
            refused.start(program, arguments);
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 2);
            const QString error = QString::fromUtf8(refused.readAllStandardError());
            QVERIFY2(error.contains(message) && error.count(u'\n') == 1, qPrintable(error));
        }
    }

    // A program killed the moment it answered keeps every record it said it holds.
    void killedProgramKeepsWhatItAcknowledged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TRunningProgram terminal;
        QVERIFY(terminal.Start(dir));
        QCOMPARE(Ask(terminal.Control, "records 30000 2026-01-05 2026-01-09 7"),
                 QStringList("已添加 30000 条记录，共 30000 条"));
        QCOMPARE(Ask(terminal.Control, "signin 42"), QStringList("已签到 42"));
        terminal.Process.kill();
        QVERIFY(terminal.Process.waitForFinished(10000));

        TTerminalEmulatorSettings settings = SmallTerminal();
        settings.StateFile = dir.filePath("state.json");
        TTerminalEmulator restarted(settings);
        // 30000 generated records plus the one from the sign-in, read back from the file at
        // construction.
        QCOMPARE(restarted.StoredRecordCount(), 30001);
        QCOMPARE(restarted.StoredRecords().last().Enroll, QStringLiteral("42"));
    }
};

QTEST_MAIN(TestEmulatorConsole)
#include "tst_emulatorconsole.moc"
