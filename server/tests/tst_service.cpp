// The service with emulated terminals on loopback: start and stop, the copy of stored records, the
// detection pass, live sign-ins with their voice prompts, and what happens when things fail.
#include "FieldList.h"
#include "FreePort.h"
#include "LinkRelay.h"
#include "ProtocolTestSupport.h"
#include "ServerCore.h"
#include "TerminalEmulator.h"
#include "TestDatabase.h"
#include "WebControl.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

// A ping test whose answer the test decides: replies per address, given after a delay.
class TFakePinger : public TPinger {
public:
    // pending counts the pings started and not yet answered or dropped with their pinger.
    TFakePinger(const QHash<QString, int> &replies, int delayMs, int &pending)
        : Replies(replies), DelayMs(delayMs), Pending(pending)
    {
    }
    ~TFakePinger() override { Pending -= Running; }
    void Start(const QString &address, int, int count, int) override
    {
        const int replies = Replies.value(address, count);
        ++Running;
        ++Pending;
        QTimer::singleShot(DelayMs, this, [this, replies] {
            --Running;
            --Pending;
            emit Finished(replies); // its handler may delete this pinger
        });
    }

private:
    QHash<QString, int> Replies;
    int DelayMs;
    int &Pending;
    int Running = 0;
};

// The web program's end of the control socket, on a thread of its own (the sender blocks).
class TWebListener {
public:
    // refusal: the reason with which it refuses wcStart, as a web program that cannot open its port.
    explicit TWebListener(const QString &refusal = QString())
    {
        Receiver = new TWebControlReceiver;
        Receiver->moveToThread(&Thread);
        QObject::connect(
            Receiver, &TWebControlReceiver::MessageReceived, Receiver,
            [this, refusal](int command, const QString &text) {
                QMutexLocker lock(&Mutex);
                Received.append({command, text});
                if (command == wcStart && !refusal.isEmpty())
                    Receiver->Refuse(refusal);
            },
            Qt::DirectConnection);
        Thread.start();
        QMetaObject::invokeMethod(
            Receiver, [this] { Listening = Receiver->Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~TWebListener()
    {
        QMetaObject::invokeMethod(
            Receiver, [this] { delete Receiver; }, Qt::BlockingQueuedConnection);
        Thread.quit();
        Thread.wait();
    }
    QList<QPair<int, QString>> Messages()
    {
        QMutexLocker lock(&Mutex);
        return Received;
    }
    bool Listening = false;

private:
    QThread Thread;
    TWebControlReceiver *Receiver;
    QMutex Mutex;
    QList<QPair<int, QString>> Received;
};

int Count(TRWDatabaseClass &db, const QString &sql, const QVariantList &values = {})
{
    TDbQuery query(db);
    return query.Exec(sql, values) && query.Next() ? query.Int(OnlyValue) : -1;
}

QDateTime Today(int hour, int minute) { return QDateTime(QDate::currentDate(), QTime(hour, minute)); }

QStringList Enrolls(const QList<TEmulatedRecord> &records)
{
    QStringList enrolls;
    for (const TEmulatedRecord &record : records)
        enrolls << record.Enroll;
    return enrolls;
}

// The program's own log lines while it lives.
class TLogCapture {
public:
    TLogCapture()
    {
        Lines.clear();
        Previous = qInstallMessageHandler(&TLogCapture::Handler);
    }
    ~TLogCapture() { qInstallMessageHandler(Previous); }
    static inline QStringList Lines;

private:
    static void Handler(QtMsgType, const QMessageLogContext &, const QString &text) { Lines << text; }
    QtMessageHandler Previous;
};

// PostgreSQL: the server's processes of one database stopped (SIGSTOP), as a server that stops
// answering; whatever happens to the test, they run again at the object's end or 40 s after the freeze.
class TDatabaseFreeze {
public:
    TDatabaseFreeze() = default;
    TDatabaseFreeze(const TDatabaseFreeze &) = delete;
    TDatabaseFreeze &operator=(const TDatabaseFreeze &) = delete;
    ~TDatabaseFreeze()
    {
        Done = true;
        if (Resume.joinable())
            Resume.join();
    }
    // Stops every backend that database's database has now; false when none or one could not be stopped.
    bool Freeze(TRWDatabaseClass &database)
    {
        TDbQuery query(database);
        if (!query.Exec("select pid from pg_stat_activity where datname = current_database()"))
            return false;
        while (query.Next())
            Backends << query.Int(OnlyValue);
        if (Backends.isEmpty())
            return false;
        Resume = std::thread([this] {
            for (int waited = 0; waited < 40000 && !Done; waited += 50)
                QThread::msleep(50);
            for (const int backend : std::as_const(Backends))
                ::kill(backend, SIGCONT);
        });
        bool stopped = true;
        for (const int backend : std::as_const(Backends))
            stopped = ::kill(backend, SIGSTOP) == 0 && stopped;
        return stopped;
    }
    bool Thaw()
    {
        bool resumed = true;
        for (const int backend : std::as_const(Backends))
            resumed = ::kill(backend, SIGCONT) == 0 && resumed;
        return resumed;
    }

private:
    QList<int> Backends;
    std::atomic<bool> Done = false;
    std::thread Resume;
};

// A weekday schedule whose morning period starts `startOffsetMinutes` from now; the afternoon and
// evening lie hours later, and no period checks the sign-out.
TWorkTimeDay ScheduleAround(int startOffsetMinutes)
{
    const QTime now = QTime::currentTime();
    const int start = now.hour() * 60 + now.minute() + startOffsetMinutes;
    TWorkTimeDay day;
    for (int period = 1; period <= 3; ++period) {
        const int begin = start + (period - 1) * 360, end = begin + 120;
        const int base = (period - 1) * 4;
        day.Values[base] = begin / 60;
        day.Values[base + 1] = begin % 60;
        day.Values[base + 2] = end / 60;
        day.Values[base + 3] = end % 60;
        const int windows = 12 + (period - 1) * 5;
        day.Values[windows] = 0;
        for (int k = 1; k <= 4; ++k)
            day.Values[windows + k] = 30;
    }
    return day;
}

} // namespace

class TestService : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDatabase> Test;
    int PendingPings = 0; // outlives the core's pingers
    std::unique_ptr<TServerCore> Core;
    std::vector<std::unique_ptr<TTerminalEmulator>> Terminals;
    std::vector<std::unique_ptr<TLinkRelay>> Relays;
    QHash<QString, int> PingReplies;
    int PingDelayMs = 0;

    // A server on the test's database, as the program makes one at its start.
    void MakeCore()
    {
        Core = std::make_unique<TServerCore>(QDir(Test->Home).filePath("config.ini"));
        Core->Settings.Database = Test->Settings;
        Core->Settings.WebPort = 8123;
        Core->Settings.ClientPort = FreeTcpPort();
        QStringList messages;
        QCOMPARE(
            Core->Bootstrap({[&](const QString &text) { messages << text; }, [](TServerSettings &) { return false; }}),
            TBootstrapOutcome::Opened);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        Core->Service.NewPinger = [this] {
            return std::make_unique<TFakePinger>(PingReplies, PingDelayMs, PendingPings);
        };
    }

    // The server program ends at once, as a crash ends it (nothing it kept in memory survives), and
    // starts again.
    void RestartAfterCrash()
    {
        Core.reset();
        MakeCore();
    }

    // Each terminal on a loopback address of its own (127.0.0.<10 + machID>), as the list wants
    // distinct addresses.
    TTerminalEmulator &AddTerminal(int machID, const QString &name, bool active = true, int password = 0)
    {
        TTerminalEmulator &terminal = StartEmulator(machID, password);
        RegisterTerminal(machID, name, QStringLiteral("127.0.0.%1").arg(10 + machID), terminal.Port(), active,
                         password);
        return terminal;
    }

    // A terminal that the server reaches through a relay on 127.0.0.<60 + machID>.
    std::pair<TTerminalEmulator &, TLinkRelay &> AddRelayedTerminal(int machID, const QString &name)
    {
        TTerminalEmulator &terminal = StartEmulator(machID, 0);
        const QString address = QStringLiteral("127.0.0.%1").arg(60 + machID);
        Relays.push_back(
            std::make_unique<TLinkRelay>(address, QStringLiteral("127.0.0.%1").arg(10 + machID), terminal.Port()));
        RegisterTerminal(machID, name, address, Relays.back()->Port(), true, 0);
        return {terminal, *Relays.back()};
    }

    TTerminalEmulator &StartEmulator(int machID, int password)
    {
        TTerminalEmulatorSettings settings;
        settings.Address = QStringLiteral("127.0.0.%1").arg(10 + machID);
        settings.Port = 0;
        settings.MachineNumber = machID;
        settings.CommPassword = password;
        Terminals.push_back(std::make_unique<TTerminalEmulator>(settings));
        TTerminalEmulator &terminal = *Terminals.back();
        if (!terminal.Start())
            qFatal("emulator: %s", qPrintable(terminal.ErrorString()));
        return terminal;
    }

    void RegisterTerminal(int machID, const QString &name, const QString &address, int port, bool active, int password)
    {
        TMachineInput input;
        input.Active = active;
        input.MachID = machID;
        input.MachName = name;
        input.Address = address;
        input.Port = port;
        input.CommPassword = password;
        const TOperationResult added = Core->MachineAdmin.Add(input);
        if (!added.Ok)
            qFatal("add: %s", qPrintable(added.Message));
    }

    TMachine &Machine(int index) { return *Core->Machines.Items[std::size_t(index)]; }

    bool StartService()
    {
        QSignalSpy finished(&Core->Service, &TServerService::StartFinished);
        if (!Core->Service.Start())
            return false;
        return finished.wait(20000) && finished.first().at(0).toBool();
    }

    // A live sign-in on a terminal, waited for until the server has answered it.
    int SignIn(TTerminalEmulator &terminal, const QString &enroll, bool verifyFirst = false)
    {
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        if (!terminal.SignIn(enroll, verifyFirst) || !handled.wait(5000))
            return -1;
        return handled.first().at(3).toInt();
    }

    // A sign-in at each of two terminals at once, answered by one batch; false when they were not
    // both answered.
    bool AnsweredTogether(TTerminalEmulator &first, const QString &firstEnroll, TTerminalEmulator &second,
                          const QString &secondEnroll)
    {
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        if (!first.SignIn(firstEnroll, false) || !second.SignIn(secondEnroll, false))
            return false;
        QThread::msleep(500); // both queued before the event loop comes round
        return QTest::qWaitFor([&handled] { return handled.size() == 2; }, 5000);
    }

    void AddStaff(int num, int code)
    {
        TDbQuery insert(Core->Database);
        QVERIFY(
            insert.Exec("insert into Staff(Num,Active,Admin,Syn,LoginName,UserName,WorkTime1,WorkTime2,WorkTime3,"
                        "WorkTime4,WorkTime5,WorkTime6,WorkTime7) values(?,1,0,0,?,?,?,?,?,?,?,?,?)",
                        {num, QString::number(num), QString::number(num), code, code, code, code, code, code, code}));
    }

    // The employee's code for one weekday only.
    void SetWorkTime(int num, int weekday, int code)
    {
        TDbQuery update(Core->Database);
        QVERIFY(update.Exec(QStringLiteral("update Staff set WorkTime%1=? where Num=?").arg(weekday), {code, num}));
    }

private slots:
    void initTestCase()
    {
        static QTemporaryDir runtime;
        qputenv("KRV_RUNTIME_DIR", runtime.path().toUtf8());
    }

    void init()
    {
        KRV_REQUIRE_DATABASE();
        Test = std::make_unique<TTestDatabase>();
        PingReplies.clear();
        PingDelayMs = 0;
        PendingPings = 0;
        MakeCore();
    }

    void cleanup()
    {
        Core.reset();
        Relays.clear();
        Terminals.clear();
        Test.reset();
    }

    void startConnectsTheEnabledTerminalsAndStopDisconnectsThem()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate", true, 1234);
        QVERIFY(gate.AddStoredRecords(5, QDate(2026, 1, 5), QDate(2026, 1, 6), {"11", "12"}));
        TTerminalEmulator &disabled = AddTerminal(2, "Store", false);
        AddTerminal(3, "Far");
        PingReplies["127.0.0.13"] = 1; // one of the two echoes answered
        TTerminalEmulator &refusing = AddTerminal(4, "Hall", true, 777);
        Machine(3).CommPassword = 778; // the terminal refuses this password

        TWebListener web;
        QVERIFY(web.Listening);
        // Each connection at the start is in the program's log, with where the terminal is.
        QTest::ignoreMessage(QtInfoMsg,
                             QStringLiteral("考勤机[Gate]已连接（127.0.0.11:%1）").arg(gate.Port()).toUtf8());
        QVERIFY(StartService());
        QVERIFY(Core->Service.IsRunning());

        QCOMPARE(Machine(0).StateText, QStringLiteral("已连接"));
        QCOMPARE(Machine(0).Status, int(msConnected));
        QVERIFY(Machine(0).Connected && !Machine(0).Fault);
        QCOMPARE(Machine(0).UserUsage, QStringLiteral("0/3000"));
        QVERIFY(!Machine(0).MachineTime.isEmpty());
        QCOMPARE(Machine(1).StateText, QStringLiteral("禁用"));
        QCOMPARE(disabled.ConnectionCount(), 0);
        QCOMPARE(Machine(2).StateText, QStringLiteral("网络不通"));
        QCOMPARE(Machine(2).Status, int(msFailed));
        QCOMPARE(Machine(3).StateText, QStringLiteral("连接失败"));
        QCOMPARE(Machine(3).Status, int(msFailed));
        QCOMPARE(refusing.ConnectionCount(), 0);
        const QString refusal = QStringLiteral("考勤机[Hall]连接失败：考勤机拒绝了通讯密码");
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content=?", {refusal}), 1);

        QCOMPARE(
            Count(Core->Database, "select Count(*) from LogList where MachineID=? and PassType=4", {Machine(0).Num}),
            5);
        QCOMPARE(gate.StoredRecordCount(), 5); // a copy leaves the terminal's log as it is
        QTRY_COMPARE(Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='启动服务'")), 1);
        QTRY_COMPARE(web.Messages().size(), 1);
        QCOMPARE(web.Messages().first().first, int(wcStart));
        QCOMPARE(web.Messages().first().second, WebStartText(Core->Settings.Database, 8123));
        QVERIFY(!Core->Service.Start()); // already running

        Core->Service.Stop();
        QVERIFY(!Core->Service.IsBusy());
        QTRY_COMPARE(Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='停止服务'")), 1);
        QTRY_COMPARE(web.Messages().size(), 2);
        QCOMPARE(web.Messages().last(), (QPair<int, QString>(wcStop, "2")));
        QTRY_COMPARE(gate.ConnectionCount(), 0);
        for (int i : {0, 2, 3}) {
            QCOMPARE(Machine(i).StateText, QStringLiteral("未连接"));
            QCOMPARE(Machine(i).Status, int(msNotConnected));
            QVERIFY(!Machine(i).Fault && !Machine(i).Connected);
        }
        QVERIFY(Machine(0).UserUsage.isEmpty() && Machine(0).MachineTime.isEmpty());

        // The next start copies the same stored records without storing them again.
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 5);
        // The same refusal again is not said again.
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content=?", {refusal}), 1);
        Core->Service.Stop();
    }

    // A web program that ends unasked (killed) is started again and serves the site again.
    void webProgramThatDiesIsStartedAgain()
    {
        const int port = FreeTcpPort();
        Core->Settings.WebPort = port;
        Core->Settings.WebAddress = QStringLiteral("127.0.0.1");
        Core->WebFirstRestartPauseMs = 100;
        QVERIFY(Core->StartWebProgram());
        const auto closeAtEnd = qScopeGuard([this] { Core->CloseWebProgram(); });
        QVERIFY(StartService());
        const auto serves = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!socket.waitForConnected(2000))
                return false;
            socket.write("GET / HTTP/1.0\r\n\r\n");
            return socket.waitForReadyRead(5000) && socket.readAll().startsWith("HTTP/1.");
        };
        QVERIFY(serves());

        const qint64 first = Core->WebProgramPid();
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Core->WebProgramPid() != first, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(serves(), 10000);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content like '员工网站程序意外结束%'"),
                     1);
        Core->Service.Stop();
    }

    // Before, a web program started again while another program held its port ran on without a site
    // and was never asked again, and its reason was the system's English text.
    void restartedWebProgramOnABusyPortServesOnceThePortIsFree()
    {
        const int port = FreeTcpPort();
        Core->Settings.WebPort = port;
        Core->Settings.WebAddress = QStringLiteral("127.0.0.1");
        Core->WebFirstRestartPauseMs = 1000; // the test takes the port meanwhile
        QVERIFY(Core->StartWebProgram());
        const auto closeAtEnd = qScopeGuard([this] { Core->CloseWebProgram(); });
        QVERIFY(StartService());
        const qint64 first = Core->WebProgramPid();
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTcpServer occupant;
        QTRY_VERIFY_WITH_TIMEOUT(occupant.isListening() || occupant.listen(QHostAddress::LocalHost, quint16(port)),
                                 5000);
        const auto refusal = [this] {
            TDbQuery query(Core->Database);
            return query.Exec("select Content from SysLog where Content like '员工网站程序已重新启动，但%'") &&
                           query.Next()
                       ? query.Text(SysLog::Content)
                       : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!refusal().isEmpty(), 10000);
        const QString said = refusal();
        QVERIFY2(said.contains(QStringLiteral("端口已被占用")) && !said.contains(QStringLiteral("Address")),
                 qPrintable(said));

        occupant.close();
        const auto serves = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!socket.waitForConnected(2000))
                return false;
            socket.write("GET / HTTP/1.0\r\n\r\n");
            return socket.waitForReadyRead(5000) && socket.readAll().startsWith("HTTP/1.");
        };
        QTRY_VERIFY_WITH_TIMEOUT(serves(), 20000);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content='员工网站已重新开始服务'"), 1);
        Core->Service.Stop();
    }

    void startWithNoTerminalStillServes()
    {
        TWebListener web;
        QVERIFY(StartService());
        QTRY_COMPARE(Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='启动服务'")), 1);
        QTRY_COMPARE(web.Messages().size(), 1);
    }

    void managementPortListensWhileTheServiceRuns()
    {
        QVERIFY(StartService());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(Core->Settings.ClientPort));
        QVERIFY(client.waitForConnected(3000));
        Core->Service.Stop();
        QVERIFY(!Core->Manager.IsOpen());
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, quint16(Core->Settings.ClientPort));
        QVERIFY(!late.waitForConnected(1000));
    }

    void portInUseUndoesTheStart()
    {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::Any, 0));
        Core->Settings.ClientPort = occupant.serverPort();
        QSignalSpy finished(&Core->Service, &TServerService::StartFinished);
        QVERIFY(Core->Service.Start());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(!finished.first().at(1).toString().isEmpty());
        QVERIFY(!Core->Service.IsBusy());
    }

    void managementPortFailureUndoesTheStart()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        int closed = 0;
        Core->Service.OpenManagementPort = [](QString &error) {
            error = "address in use";
            return false;
        };
        Core->Service.CloseManagementPort = [&] { ++closed; };
        QSignalSpy finished(&Core->Service, &TServerService::StartFinished);
        QVERIFY(Core->Service.Start());
        QVERIFY(!Core->Service.Start()); // a start under way refuses another
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("address in use"));
        QVERIFY(!Core->Service.IsBusy());
        QCOMPARE(Machine(0).StateText, QStringLiteral("未连接"));
        QTRY_COMPARE(gate.ConnectionCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from SysLog"), 0);
        Core->Service.Stop();
        QCOMPARE(closed, 0); // nothing was open
    }

    // A web program that cannot open its port fails the start as a management port does: before,
    // the service ran on without its site and nothing said so.
    void webPortFailureUndoesTheStart()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TWebListener web(QStringLiteral("端口 *:8123 无法使用：端口已被占用"));
        QSignalSpy finished(&Core->Service, &TServerService::StartFinished);
        QVERIFY(Core->Service.Start());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("员工网站端口 *:8123 无法使用：端口已被占用"));
        QVERIFY(!Core->Service.IsBusy());
        QVERIFY(!Core->Manager.IsOpen());
        QTRY_COMPARE(gate.ConnectionCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from SysLog where Content='启动服务'"), 0);
    }

    void stopDuringTheStartGivesItUp()
    {
        AddTerminal(1, "Gate");
        PingDelayMs = 300;
        QSignalSpy finished(&Core->Service, &TServerService::StartFinished);
        QVERIFY(Core->Service.Start());
        Core->Service.Stop();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!Core->Service.IsBusy());
        QTRY_COMPARE(PendingPings, 0); // the ping answer comes after the start was given up
        QVERIFY(!Machine(0).Connected);
        QCOMPARE(Count(Core->Database, "select Count(*) from SysLog"), 0);
    }

    void startNamesEachTerminalWhileItsPingRuns()
    {
        AddTerminal(1, "Gate");
        PingDelayMs = 200;
        QStringList named; // the terminal named, and whether its ping test was still running then
        connect(&Core->Service, &TServerService::Progress, this,
                [&](const QString &name) { named << name + (Machine(0).PingResult < 0 ? ":pinging" : ":done"); });
        QVERIFY(StartService());
        QVERIFY(!named.isEmpty());
        QCOMPARE(named.first(), QStringLiteral("Gate:pinging"));
        Core->Service.Stop();
    }

    void latePingAnswerDoesNotCount()
    {
        AddTerminal(1, "Gate");
        Core->Service.StartPingWaitMs = 200;
        PingDelayMs = 600;
        QVERIFY(StartService());
        QCOMPARE(Machine(0).StateText, QStringLiteral("网络不通"));
        QTRY_COMPARE(PendingPings, 0);
        QCOMPARE(Machine(0).PingResult, -1);
        // The next test gets its own answer only.
        PingDelayMs = 0;
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QCOMPARE(Machine(0).PingResult, 4);
        QCOMPARE(Machine(0).StateText, QStringLiteral("已重新连接"));
        Core->Service.Stop();
    }

    void detectionDropsAndReconnects()
    {
        TTerminalEmulator &gate = AddTerminal(1, QStringLiteral("大门"));
        QVERIFY(StartService());

        // A terminal gone silent without closing its link: the detection finds it.
        gate.SetAnswering(false);
        PingReplies["127.0.0.11"] = 2; // some echoes answered: nothing happens
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QCOMPARE(Machine(0).StateText, QStringLiteral("已连接"));

        PingReplies["127.0.0.11"] = 0;
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QCOMPARE(Machine(0).StateText, QStringLiteral("连接失败"));
        QCOMPARE(Machine(0).Status, int(msFailed));
        QVERIFY(!Machine(0).Connected && Machine(0).Fault);
        QTRY_COMPARE(
            Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='考勤机[大门]断开'")), 1);
        gate.Stop();
        gate.SetAnswering(true);

        QVERIFY(gate.Start());
        QVERIFY(gate.AddStoredRecords(3, QDate(2026, 2, 1), QDate(2026, 2, 1), {"5"}));
        PingReplies["127.0.0.11"] = 4;
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QCOMPARE(Machine(0).StateText, QStringLiteral("已重新连接"));
        QCOMPARE(Machine(0).Status, int(msConnected));
        // The system log's writer and the sign-in store write on threads of their own.
        QTRY_COMPARE(
            Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='重新连接考勤机[大门]'")),
            1);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList"), 3);

        // A link lost between two passes shows at once; the next pass reconnects it.
        QVERIFY(!Machine(0).MachineTime.isEmpty());
        gate.Stop();
        QVERIFY(gate.Start());
        QTRY_COMPARE(Machine(0).StateText, QStringLiteral("连接失败"));
        QVERIFY(!Machine(0).Connected && Machine(0).Fault);
        QVERIFY(Machine(0).MachineTime.isEmpty() && Machine(0).UserUsage.isEmpty());
        QTRY_COMPARE(
            Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='考勤机[大门]断开'")), 2);
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QVERIFY(Machine(0).Control->IsConnected());
        QTRY_COMPARE(gate.ConnectionCount(), 1);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 3);

        // A stop ends a pass that waits for a ping, and the detection stays off.
        PingDelayMs = 400;
        Core->Service.Detect();
        QVERIFY(Core->Service.Detecting());
        Core->Service.Stop();
        QVERIFY(!Core->Service.Detecting());
        QTRY_COMPARE(PendingPings, 0);
        QCOMPARE(Machine(0).StateText, QStringLiteral("未连接"));
    }

    void liveSignInPrompts_data()
    {
        QTest::addColumn<int>("startOffset"); // morning start, minutes from now
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("enroll");
        QTest::addColumn<int>("prompt");
        QTest::newRow("on time") << 5 << ""
                                 << "21" << 9;
        QTest::newRow("later than every window") << -90 << ""
                                                 << "21" << 10;
        QTest::newRow("holiday") << 5 << "holiday"
                                 << "21" << 10;
        QTest::newRow("holiday of another period") << 5 << "evening holiday"
                                                   << "21" << 9;
        QTest::newRow("day given away by a swap") << 5 << "swap away"
                                                  << "21" << 10;
        QTest::newRow("works another weekday's duty") << 5 << "swap in"
                                                      << "22" << 9;
        QTest::newRow("no duty of his own") << 5 << ""
                                            << "22" << 10;
        QTest::newRow("replaces a colleague") << 5 << "replacement"
                                              << "22" << 9;
        QTest::newRow("replacement not approved") << 5 << "pending replacement"
                                                  << "22" << 10;
        // A read that fails is no answer: the stored sign-in is answered as the service answers one it
        // cannot check, and the reason is logged.
        QTest::newRow("adjustments unreadable") << 5 << "Adjust unreadable"
                                                << "22" << 9;
        QTest::newRow("replacements unreadable") << 5 << "Replace unreadable"
                                                 << "22" << 9;
        QTest::newRow("unknown employee") << 5 << ""
                                          << "999" << 3;
        QTest::newRow("enroll number not a number") << 5 << ""
                                                    << "A7" << 3;
    }
    void liveSignInPrompts()
    {
        QFETCH(int, startOffset);
        QFETCH(QString, setup);
        QFETCH(QString, enroll);
        const QDate today = QDate::currentDate();
        const int weekday = today.dayOfWeek();
        if (QTime::currentTime() < QTime(0, 10) || QTime::currentTime() > QTime(23, 50))
            QSKIP("too close to midnight for windows around now");
        for (int day = 1; day <= 7; ++day)
            Core->WorkTimeTable[std::size_t(day)] = ScheduleAround(startOffset);
        AddStaff(21, 7);
        AddStaff(22, 7);
        SetWorkTime(22, weekday, 0); // no duty on today's weekday
        AddStaff(23, 1);             // the colleague, on duty in the mornings
        const int otherWeekday = weekday % 7 + 1;
        TDbQuery row(Core->Database);
        if (setup == "holiday" || setup == "evening holiday")
            QVERIFY(row.Exec("insert into Adjust(Type,LeaveDate,LeaveTime) values(1,?,?)",
                             {Today(0, 0), setup == "holiday" ? 4 : 3}));
        if (setup == "swap away")
            QVERIFY(row.Exec("insert into Adjust(Type,AdjustDate1,AdjustDate2,KaoAdjust) values(2,?,?,0)",
                             {Today(0, 0).addDays(1), Today(0, 0)}));
        if (setup == "swap in")
            QVERIFY(row.Exec("insert into Adjust(Type,AdjustDate1,AdjustDate2,KaoAdjust) values(2,?,?,1)",
                             {Today(0, 0), Today(0, 0).addDays(otherWeekday - weekday)}));
        if (setup == "replacement" || setup == "pending replacement")
            QVERIFY(row.Exec("insert into Replace(Active,UserID1,UserID2,StartDate,StartTime,EndDate,EndTime) "
                             "values(?,22,23,?,1,?,3)",
                             {setup == "replacement" ? -1 : 0, Today(0, 0), Today(0, 0)}));
        if (setup.endsWith(" unreadable")) {
            const QString table = setup.section(' ', 0, 0);
            QVERIFY(row.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1Away").arg(table)));
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(table == "Adjust" ? "读取调整记录失败，.*：.+"
                                                                                 : "读取换班记录失败，.*：.+"));
        }

        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        QTEST(SignIn(gate, enroll), "prompt");
        QCOMPARE(gate.PlayedPrompts().size(), 1);
        QTEST(gate.PlayedPrompts().first(), "prompt");
        bool isNumber = false;
        const int userId = enroll.toInt(&isNumber);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=? and MachineID=? and PassType=3",
                       {isNumber ? userId : 0, Machine(0).Num}),
                 1);
        QCOMPARE(gate.StoredRecordCount(), 0); // stored, so the terminal's log was cleared
    }

    void passTypeComesFromTheLastVerification()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        QVERIFY(SignIn(gate, "31", true) > 0);
        QVERIFY(SignIn(gate, "32") > 0);
        QVERIFY(gate.VerifyFailed());
        QVERIFY(SignIn(gate, "33") > 0);
        TDbQuery rows(Core->Database);
        QVERIFY(rows.Exec("select UserID,PassType from LogList order by Num"));
        QList<QPair<int, int>> stored;
        while (rows.Next())
            stored.append({rows.Int(LogList::UserID), rows.Int(LogList::PassType)});
        QCOMPARE(stored, (QList<QPair<int, int>>{{31, 1}, {32, 3}, {33, 3}}));
    }

    void signInWhileTheDatabaseFailsStaysOnTheTerminal()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        TDbQuery alter(Core->Database);
        QVERIFY(alter.Exec("ALTER TABLE LogList RENAME TO LogListAway"));
        QCOMPARE(SignIn(gate, "41"), 3);
        QCOMPARE(gate.StoredRecordCount(), 1); // kept for the next copy
        QCOMPARE(SignIn(gate, "42"), 3);
        QCOMPARE(gate.StoredRecordCount(), 2);
        QVERIFY(alter.Exec("ALTER TABLE LogListAway RENAME TO LogList"));

        // Once the database takes records again, the waiting ones go first, then the log is cleared.
        QVERIFY(SignIn(gate, "43") > 0);
        // The kept records may wait for the store's retry (RetryIntervalMs), longer than QTRY's default.
        QTRY_COMPARE_WITH_TIMEOUT(gate.StoredRecordCount(), 0, 15000);
        TDbQuery rows(Core->Database);
        QVERIFY(rows.Exec("select UserID from LogList order by Num"));
        QList<int> users;
        while (rows.Next())
            users << rows.Int(LogList::UserID);
        QCOMPARE(users, (QList<int>{41, 42, 43}));
    }

    void storedRecordsNotCopiedAtTheConnectionAreNotErased()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(gate.AddStoredRecords(3, QDate(2026, 1, 5), QDate(2026, 1, 6), {"51"}));
        // A sign-in that comes before the failed copy's batch has ended is stored at the store's retry.
        Core->Service.RetryIntervalMs = 100;
        TDbQuery alter(Core->Database);
        QVERIFY(alter.Exec("ALTER TABLE LogList RENAME TO LogListAway"));
        QVERIFY(StartService()); // the copy fails
        QVERIFY(alter.Exec("ALTER TABLE LogListAway RENAME TO LogList"));

        // The live sign-in makes up for the copy before the terminal's log is erased.
        QVERIFY(SignIn(gate, "52") > 0);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=51 and PassType=4"), 3);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=52 and PassType=3"), 1);
    }

    void recordsInTheLogAreStoredBeforeItIsErased()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        // Records the terminal kept after its connection's copy, e.g. typed on the terminal.
        QVERIFY(gate.AddStoredRecords(5, QDate(2026, 3, 2), QDate(2026, 3, 2), {"61"}));
        // The sign-in's number shows records it did not announce: they are read, stored, then erased.
        QVERIFY(SignIn(gate, "62") > 0);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=61 and PassType=4"), 5);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=62 and PassType=3"), 1);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 6);

        // Again after an erase, when the log held only announced sign-ins.
        QVERIFY(gate.AddStoredRecords(4, QDate(2026, 3, 3), QDate(2026, 3, 3), {"63"}));
        QVERIFY(SignIn(gate, "64") > 0);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=63 and PassType=4"), 4);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 11);
    }

    void signInStoredLiveIsNotCopiedAgainAtTheReconnection()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        QVERIFY(gate.AddStoredRecords(1, QDate(2026, 3, 3), QDate(2026, 3, 3), {"71"}));
        // The link goes before the log could be read and erased: the sign-in is stored live and stays
        // in the terminal's log.
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        QVERIFY(gate.SignIn("72", false));
        gate.Stop();
        QVERIFY(handled.wait(5000));
        QVERIFY(handled.first().at(2).toBool());
        QCOMPARE(gate.StoredRecordCount(), 2);

        QVERIFY(gate.Start());
        QTRY_VERIFY(!Machine(0).Control->IsConnected());
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QVERIFY(Machine(0).Control->IsConnected());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=72"), 1);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=71 and PassType=4"), 1);

        // The next sign-in erases the log; nothing is stored twice.
        QVERIFY(SignIn(gate, "73") > 0);
        QCOMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 3);
    }

    // A terminal replaced by one whose numbers start again: the keys of the old numbers go with its
    // first copy, and those of the new ones as its log is erased; nothing is stored twice.
    void replacedTerminalLeavesNoKeysBehind()
    {
        TTerminalEmulator &old = AddTerminal(1, "Gate");
        QVERIFY(old.AddStoredRecords(20, QDate(2026, 3, 2), QDate(2026, 3, 2), {"61"}));
        QVERIFY(StartService());
        QVERIFY(SignIn(old, "62") > 0);
        QTRY_COMPARE(old.StoredRecordCount(), 0);
        old.Stop();
        QTRY_VERIFY(!Machine(0).Control->IsConnected());

        TTerminalEmulator &fresh = StartEmulator(1, 0);
        Machine(0).Port = fresh.Port();
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QVERIFY(Machine(0).Control->IsConnected());
        for (int i = 0; i < 8; ++i)
            QVERIFY(SignIn(fresh, "63") > 0);
        QTRY_COMPARE(fresh.StoredRecordCount(), 0);
        // At most the last sign-in's key, let go with the next store.
        const int keys = Count(Core->Database, "select Count(*) from LiveRecord where RecordNo>0");
        QVERIFY2(keys >= 0 && keys <= 1, qPrintable(QString::number(keys)));
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=63"), 8);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 20 + 1 + 8);
    }

    void recordsOfOneSecondAreEachCopiedOnce()
    {
        // One employee's records kept while the server is away can share a second.
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        const QDate day(2026, 3, 9);
        const auto keepRecord = [&] { QVERIFY(gate.AddStoredRecords(1, day, day, {"81"})); };
        keepRecord();
        keepRecord();
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81 and PassType=4"), 2);

        // The log still holds them; the next start's copy adds none.
        RestartAfterCrash();
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81"), 2);

        // Once they are erased, a record of the same second is a new one.
        QVERIFY(SignIn(gate, "82") > 0);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        RestartAfterCrash();
        keepRecord();
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81 and PassType=4"), 3);
        RestartAfterCrash();
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81"), 3);
    }

    void reconnectionCopiesAndLiveSignInsAreStoredOnce()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        TTerminalEmulator &yard = AddTerminal(3, "Yard");
        PingReplies["127.0.0.12"] = 0;
        PingReplies["127.0.0.13"] = 0;
        QVERIFY(StartService());
        QVERIFY(!Machine(1).Connected && !Machine(2).Connected);
        QVERIFY(hall.AddStoredRecords(40, QDate(2026, 3, 2), QDate(2026, 3, 2), {"91"}));
        QVERIFY(yard.AddStoredRecords(60, QDate(2026, 3, 2), QDate(2026, 3, 3), {"92"}));
        PingReplies["127.0.0.12"] = 4;
        PingReplies["127.0.0.13"] = 4;

        // The gate signs in as each terminal comes back, while that terminal's copy waits to be stored.
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        connect(&Core->Service, &TServerService::MachineChanged, this, [&](TMachine *machine) {
            if (machine->Connected)
                QVERIFY(gate.SignIn("93", false) && gate.SignIn("94", false));
        });
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        // The copies are stored after the pass, by the store's thread; the terminals' logs still hold them.
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=91 and PassType=4"), 40);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=92 and PassType=4"), 60);
        QCOMPARE(hall.StoredRecordCount(), 40);
        QCOMPARE(yard.StoredRecordCount(), 60);
        QTRY_COMPARE(handled.size(), 4);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID in (93,94) and PassType=3"), 4);
        QCOMPARE(gate.StoredRecordCount(), 0);

        // A sign-in on a copied terminal erases its log without storing a record twice; records kept
        // without a sign-in since the copy are stored first.
        disconnect(&Core->Service, &TServerService::MachineChanged, this, nullptr);
        QVERIFY(SignIn(hall, "95") > 0);
        QCOMPARE(hall.StoredRecordCount(), 0);
        QVERIFY(yard.AddStoredRecords(2, QDate(2026, 3, 4), QDate(2026, 3, 4), {"96"}));
        QVERIFY(SignIn(yard, "97") > 0);
        QTRY_COMPARE(yard.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=96 and PassType=4"), 2);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 40 + 60 + 4 + 1 + 2 + 1);
    }

    // A large log read at a reconnection goes in pieces, and a live sign-in meanwhile is stored between
    // them instead of after the whole copy; each record is stored once.
    void largeCopyGoesInPiecesBetweenLiveSignIns()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        PingReplies["127.0.0.12"] = 0;
        QVERIFY(StartService());
        QVERIFY(!Machine(1).Connected);
        QVERIFY(hall.AddStoredRecords(5000, QDate(2026, 3, 2), QDate(2026, 3, 6), {"101"}));
        PingReplies["127.0.0.12"] = 4;
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        connect(&Core->Service, &TServerService::MachineChanged, this, [&](TMachine *machine) {
            if (machine->Connected && machine->MachName == QLatin1String("Hall"))
                QVERIFY(gate.SignIn("102", false));
        });
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QTRY_COMPARE(handled.size(), 1);
        disconnect(&Core->Service, &TServerService::MachineChanged, this, nullptr);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=101 and PassType=4"), 5000);
        const int live = Count(Core->Database, "select Num from LogList where UserID=102");
        QVERIFY(live > 0);
        QVERIFY2(Count(Core->Database, "select Count(*) from LogList where UserID=101 and Num>?", {live}) > 0,
                 "the live sign-in waited for the whole copy");
        QVERIFY(SignIn(hall, "103") > 0);
        QTRY_COMPARE(hall.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 5000 + 2);
    }

    void lockedSqliteFileDelaysNoSignIn()
    {
        if (Core->Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 100;
        // The failed store answers, with the prompt it reads, not the wait for a slow one.
        Core->Service.KeptPromptWaitMs = 5000;
        // Another program holds the write lock.
        TOtherWriter other;
        QVERIFY(other.Hold(Core->Database.Settings()));

        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(gate.SignIn("81", false));
        QVERIFY(handled.wait(2000)); // the lock would hold it for ten seconds
        QCOMPARE(handled.first().at(3).toInt(), 3);
        QVERIFY(!handled.first().at(2).toBool());
        QCOMPARE(gate.StoredRecordCount(), 1);
        const QDateTime released = QDateTime::currentDateTime();
        QVERIFY(other.Release());

        // The timer stores the record, with the time it came, and then erases the log.
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81"), 1);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        TDbQuery row(Core->Database);
        QVERIFY(row.Exec("select RecordTime from LogList where UserID=81") && row.Next());
        QVERIFY(row.DateTime(LogList::RecordTime) >= before.addMSecs(-1000) &&
                row.DateTime(LogList::RecordTime) <= released);
    }

    // A sign-in that comes while a store fails hears its prompt when its own wait is over, not when
    // the store is tried again.
    void signInDuringAFailedStoreHearsItsPromptInTime()
    {
        if (Core->Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 60000;
        Core->Service.KeptPromptWaitMs = 1000;
        TOtherWriter other;
        QVERIFY(other.Hold(Core->Database.Settings()));
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        QVERIFY(gate.SignIn("81", false));
        // The first sign-in's store waits for the lock; the second comes during that wait.
        QTest::qWait(60);
        QVERIFY(handled.isEmpty());
        QVERIFY(gate.SignIn("82", false));
        QElapsedTimer second;
        second.start();
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 5000);
        QVERIFY2(second.elapsed() < 3000, qPrintable(QString::number(second.elapsed())));
        QCOMPARE(handled.at(1).at(1).toInt(), 82);
        QVERIFY(!handled.at(1).at(2).toBool());
        QVERIFY(other.Release());
    }

    // A terminal forgotten while a batch with its sign-in is under way leaves the other terminals'
    // sign-ins of that batch their own answers.
    void terminalForgottenDuringABatchLeavesTheOthersTheirAnswers()
    {
        if (Core->Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TTerminalEmulator &store = AddTerminal(2, "Store");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 60000;
        Core->Service.KeptPromptWaitMs = 5000;
        TOtherWriter other;
        QVERIFY(other.Hold(Core->Database.Settings()));
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        QVERIFY(gate.SignIn("81", false));
        QVERIFY(store.SignIn("82", false));
        QVERIFY(store.SignIn("83", false));
        QThread::msleep(500); // all three queued before the event loop comes round: one batch
        QTest::qWait(60);     // which waits for the lock
        QVERIFY(handled.isEmpty());
        Core->Service.ForgetMachine(Machine(0));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 5000);
        QCOMPARE(handled.at(0).at(1).toInt(), 82);
        QCOMPARE(handled.at(1).at(1).toInt(), 83);
        QTRY_COMPARE(store.PlayedPrompts().size(), 2);
        QVERIFY(other.Release());
    }

    // Beyond the bound of sign-ins waiting in memory the oldest kept ones are let go: they stay in
    // their terminal's log, which is read again, and each is stored once when the store works again.
    void signInsBeyondTheMemoryBoundWaitInTheirTerminal()
    {
        if (Core->Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 100;
        Core->Service.KeptPromptWaitMs = 100;
        Core->Service.MaxWaitingSignIns = 2;
        TLogCapture log;
        {
            TOtherWriter other;
            QVERIFY(other.Hold(Core->Database.Settings()));
            QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
            for (int i = 1; i <= 6; ++i) {
                QVERIFY(gate.SignIn(QString::number(80 + i), false));
                QTRY_COMPARE(handled.size(), i);
            }
            QCOMPARE(gate.StoredRecordCount(), 6);
            QCOMPARE(log.Lines.filter(QStringLiteral("等待保存的签到记录已达2条")).size(), 1);
            QVERIFY(other.Release());
        }
        // A sign-in after the outage has the log read, and everything is stored once.
        QVERIFY(gate.SignIn("87", false));
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID between 81 and 87"), 7);
        QCOMPARE(Count(Core->Database, "select Count(distinct UserID) from LogList where UserID between 81 and 87"), 7);
    }

    // PostgreSQL: a database that stops answering holds up no prompt of a record its terminal keeps,
    // neither while an administrator logs in nor while a terminal is lost; the sign-ins wait on their
    // terminal and in memory and are stored once each after the thaw, the login hears the database
    // error, and the system log's lines go in after the thaw.
    void frozenDatabaseHoldsUpNoPrompt()
    {
        if (Core->Database.Engine() != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        AddStaff(91, 127);
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 200;
        // Every connection of the server is open before the freeze: the management port's (a login)
        // and the system log's (the start's line).
        TTestClient client(Core->Manager.Port());
        QCOMPARE(GetField(client.LogIn(), 2), QStringLiteral("1"));
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content = '启动服务'"), 1);
        // Every backend of the test's database: the store's connection, the main one and the others.
        TDatabaseFreeze freeze;
        QVERIFY(freeze.Freeze(Core->Database));

        TLogCapture log;
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        TTestClient late(Core->Manager.Port());
        QElapsedTimer clock;
        clock.start();
        qint64 loginAt = -1;
        qint64 answeredAt = -1;
        connect(&Core->Service, &TServerService::SignInHandled, this, [&] { answeredAt = clock.elapsed(); });
        for (int i = 1; i <= 3; ++i) {
            // The second sign-in comes while an administrator logs in, the third while a terminal is
            // lost: each comes from the terminal while this thread, the server's, handles the other.
            std::atomic<qint64> sentAt = -1;
            std::atomic<bool> sent = false;
            std::thread signIn([&] {
                QThread::msleep(300);
                sentAt = clock.elapsed();
                sent = gate.SignIn("91", false);
            });
            if (i == 2) {
                loginAt = clock.elapsed();
                QVERIFY(late.Send(ServerRequest::Login(QStringLiteral("admin"), QStringLiteral("pelto"))));
            } else if (i == 3) {
                hall.Stop();
            }
            QTRY_COMPARE_WITH_TIMEOUT(handled.size(), i, 15000); // the answer watch would hold it for ten seconds
            signIn.join();
            QVERIFY(sent);
            QVERIFY2(answeredAt - sentAt < 2000, qPrintable(QString::number(answeredAt - sentAt)));
            QVERIFY(!handled.last().at(2).toBool());
            QCOMPARE(handled.last().at(3).toInt(), int(vpAccepted));
        }
        QCOMPARE(gate.StoredRecordCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(late.Replies.size(), 1, 10000);
        QCOMPARE(late.Replies.first(), QStringLiteral("Login,3"));
        QVERIFY2(clock.elapsed() - loginAt < 15000, qPrintable(QString::number(clock.elapsed() - loginAt)));
        QTRY_VERIFY(!Machine(1).Connected);
        // The store gives up on its connection after the answer time-out and opens another.
        QTRY_VERIFY_WITH_TIMEOUT(!log.Lines.filter(QStringLiteral("保存签到记录失败")).isEmpty(),
                                 TServerService::DatabaseAnswerTimeoutMs + 5000);
        QVERIFY(freeze.Thaw());

        QTRY_COMPARE_WITH_TIMEOUT(Count(Core->Database, "select Count(*) from LogList where UserID=91"), 3, 30000);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(handled.size(), 3);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content = '签到记录已恢复保存'"), 1);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content like '保存签到记录失败%'"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            Count(Core->Database, "select Count(*) from SysLog where Content = '考勤机[Hall]断开'"), 1, 15000);
    }

    // PostgreSQL: while the database does not answer, a client's request that needs it (a transfer
    // job's employee, the work-time table's reload, a login) hears the database error within the port's
    // answer bound, and the prompts of a terminal that signs in meanwhile are not held up.
    void managementDuringAFrozenDatabaseHoldsUpNoPrompt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("logged"); // the line that says why, on standard error
        QTest::newRow("GetUserData stores an employee's templates")
            << ServerRequest::UserDataStart("GetUserData", 2, true, true, true, {5})
            << "GetUserData,Complete,0,保存用户5错误"
            << "员工5的指纹和人脸模板没有保存";
        QTest::newRow("SetUserData reads an employee")
            << ServerRequest::UserDataStart("SetUserData", 2, true, true, true, {5})
            << "SetUserData,Complete,0,读取用户5错误"
            << "员工5没有读出";
        QTest::newRow("WorkTimeModify reloads the table") << ServerRequest::WorkTimeModify(1) << "WorkTimeModify"
                                                          << "读取工作时间表失败，仍使用原来的工作时间";
        // The port's connection is open from the service's start, so that the port's first work meets
        // the freeze with the answer bound, not the connect time-out of a server that stopped answering.
        QTest::newRow("a login is the port's first work")
            << ServerRequest::Login(QStringLiteral("admin"), QStringLiteral("pelto")) << "Login,3"
            << "";
    }
    void managementDuringAFrozenDatabaseHoldsUpNoPrompt()
    {
        if (Core->Database.Engine() != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        QFETCH(QString, request);
        QFETCH(QString, answer);
        QFETCH(QString, logged);
        const bool login = request.startsWith(QStringLiteral("Login"));
        AddStaff(91, 127);
        AddStaff(5, 127);
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        QVERIFY(hall.AddUser(TerminalUser("5", "u5", 0, "T5")));
        QVERIFY(StartService());
        // The table in use differs from the stored one: a reload that failed leaves it so.
        Core->WorkTimeTable[1].Values[0] = 23;
        const TWorkTimeTable table = Core->WorkTimeTable;
        TTestClient client(Core->Manager.Port());
        if (!login)
            QCOMPARE(GetField(client.LogIn(), 2), QStringLiteral("1"));
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from SysLog where Content = '启动服务'"), 1);
        // Every connection the start opened is open, and has rested longer than the answer bound: a
        // resting connection is not taken for one that waits.
        QTest::qWait(TManagerServer::DatabaseAnswerTimeoutMs + 500);
        TDatabaseFreeze freeze;
        QVERIFY(freeze.Freeze(Core->Database));

        TLogCapture log;
        QElapsedTimer clock;
        clock.start();
        std::mutex mutex;
        QList<qint64> sentAt, answeredAt;
        connect(&Core->Service, &TServerService::SignInHandled, this, [&] { answeredAt << clock.elapsed(); });
        std::atomic<bool> stop = false;
        std::thread signIns([&] {
            while (!stop) {
                const qint64 at = clock.elapsed();
                if (gate.SignIn("91", false)) {
                    const std::lock_guard locked(mutex);
                    sentAt << at;
                }
                QThread::msleep(300);
            }
        });
        const auto stopSignIns = qScopeGuard([&] {
            stop = true;
            if (signIns.joinable())
                signIns.join();
        });
        const qint64 requestedAt = clock.elapsed();
        QVERIFY(client.Send(request));
        QCOMPARE(client.NextReply(15000), answer);
        const qint64 answerMs = clock.elapsed() - requestedAt;
        QVERIFY2(answerMs < TManagerServer::DatabaseAnswerTimeoutMs + 2500, qPrintable(QString::number(answerMs)));
        QTest::qWait(500);
        stop = true;
        signIns.join();
        QTRY_COMPARE(answeredAt.size(), sentAt.size());
        QVERIFY(sentAt.size() >= 5);
        for (qsizetype i = 0; i < sentAt.size(); ++i)
            QVERIFY2(
                answeredAt.at(i) - sentAt.at(i) < 2000,
                qPrintable(
                    QStringLiteral("sign-in %1 answered after %2 ms").arg(i).arg(answeredAt.at(i) - sentAt.at(i))));
        if (!logged.isEmpty())
            QVERIFY2(!log.Lines.filter(logged).isEmpty(), qPrintable(log.Lines.join('\n')));
        QVERIFY(Core->WorkTimeTable == table);
        QVERIFY(freeze.Thaw());
        // Nothing was lost: the sign-ins are stored once the database answers.
        QTRY_COMPARE_WITH_TIMEOUT(Count(Core->Database, "select Count(*) from LogList where UserID=91"),
                                  int(sentAt.size()), 30000);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        if (answer == QStringLiteral("WorkTimeModify")) {
            QCOMPARE(client.Request(request), answer);
            QVERIFY(Core->WorkTimeTable != table);
        }
    }

    void signInsThatArriveTogetherAreStoredTogether()
    {
        AddStaff(22, 0); // never on duty: prompt 10 at any time
        TTerminalEmulator &first = AddTerminal(1, "Gate");
        TTerminalEmulator &second = AddTerminal(2, "Hall");
        TTerminalEmulator &third = AddTerminal(3, "Yard");
        QVERIFY(StartService());
        const QStringList burst = {"22", "999", "22"};
        const QList<TTerminalEmulator *> terminals = {&first, &second, &third};
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        int storedAtFirstPrompt = -1;
        connect(&Core->Service, &TServerService::SignInHandled, this, [&] {
            if (storedAtFirstPrompt < 0)
                storedAtFirstPrompt = Count(Core->Database, "select Count(*) from LogList");
        });
        for (const QString &enroll : burst)
            for (TTerminalEmulator *terminal : terminals)
                QVERIFY(terminal->SignIn(enroll, false));
        // The links read on threads of their own: give them time to queue all nine before this
        // thread's event loop comes round, as a burst at a busy entrance does.
        QThread::msleep(500);
        QTRY_COMPARE(handled.size(), 9);
        // All nine were waiting when the event loop came round: one transaction before any prompt.
        QCOMPARE(storedAtFirstPrompt, 9);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(terminals[i]->PlayedPrompts(), (QList<int>{10, 3, 10}));
            QCOMPARE(terminals[i]->StoredRecordCount(), 0);
            TDbQuery rows(Core->Database);
            QVERIFY(rows.Exec("select UserID from LogList where MachineID=? order by Num", {Machine(i).Num}));
            QList<int> users;
            while (rows.Next())
                users << rows.Int(LogList::UserID);
            QCOMPARE(users, (QList<int>{22, 999, 22}));
        }
    }

    // People at a busy entrance each wait for their prompt: the terminals answered by a batch send
    // their next sign-ins a moment after it, and the next batch waits for them rather than begin with
    // the others alone.
    void nextBatchWaitsForTheTerminalsJustAnswered()
    {
        // Long enough that here only the answered terminal's sign-in ends the wait, and that no kept
        // sign-in hears its prompt before it is stored.
        Core->Service.CompanyWaitMs = 60000;
        Core->Service.KeptPromptWaitMs = 60000;
        TTerminalEmulator &first = AddTerminal(1, "Gate");
        TTerminalEmulator &second = AddTerminal(2, "Hall");
        QVERIFY(StartService());
        QVERIFY(AnsweredTogether(first, "71", second, "72"));
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 2);

        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        int storedAtNextPrompt = -1;
        connect(&Core->Service, &TServerService::SignInHandled, this, [&] {
            if (storedAtNextPrompt < 0)
                storedAtNextPrompt = Count(Core->Database, "select Count(*) from LogList");
        });
        // The second terminal's next person comes first: taken in, and given time to be stored if
        // nothing held it back, he waits for the first terminal's.
        QVERIFY(second.SignIn("73", false));
        QTest::qWait(500);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=73"), 0);
        QCOMPARE(handled.size(), 0);
        QVERIFY(first.SignIn("74", false));
        QTRY_COMPARE(handled.size(), 2);
        QCOMPARE(storedAtNextPrompt, 4);
        QCOMPARE(first.PlayedPrompts().size(), 2);
        QCOMPARE(second.PlayedPrompts().size(), 2);
    }

    // The wait for company is bounded: a terminal answered that sends nothing more holds up nobody.
    void signInWithoutCompanyIsStillStored()
    {
        TTerminalEmulator &first = AddTerminal(1, "Gate");
        TTerminalEmulator &second = AddTerminal(2, "Hall");
        QVERIFY(StartService());
        QVERIFY(AnsweredTogether(first, "81", second, "82"));
        // The first terminal stays silent: the second's sign-in goes alone, and so does the first's later.
        QVERIFY(SignIn(second, "83") > 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=83"), 1);
        QVERIFY(SignIn(first, "84") > 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=84"), 1);
        QCOMPARE(first.StoredRecordCount(), 0);
        QCOMPARE(second.StoredRecordCount(), 0);
    }

    void lockBoundHoldsOnEveryConnection_data()
    {
        QTest::addColumn<bool>("loginDuringTheLock");
        QTest::newRow("a login meets the lock") << true;
        QTest::newRow("a broken connection opened again") << false;
    }
    void lockBoundHoldsOnEveryConnection()
    {
        if (Core->Database.Engine() != TDatabaseEngine::Sqlite)
            QSKIP("a file lock is SQLite's");
        QFETCH(bool, loginDuringTheLock);
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 100;
        if (!loginDuringTheLock) {
            Core->Database.Connection().close();
            QVERIFY(TDbQuery(Core->Database).Exec("select Count(*) from Machine"));
        }
        {
            TOtherWriter other;
            QVERIFY(other.Hold(Core->Database.Settings()));
            // An administrator logs in meanwhile: the login's write of its time meets the lock.
            if (loginDuringTheLock)
                QVERIFY(!TDbQuery(Core->Database)
                             .Exec("update Manager set LoginDate=? where Num=1", {QDateTime::currentDateTime()}));

            QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
            QElapsedTimer waited;
            waited.start();
            QVERIFY(gate.SignIn("81", false));
            QVERIFY(handled.wait(15000));
            // The driver's own bound would hold it for ten seconds.
            QVERIFY2(waited.elapsed() < 2000, qPrintable(QStringLiteral("answered after %1 ms").arg(waited.elapsed())));
            QVERIFY(!handled.first().at(2).toBool());
            QVERIFY(other.Release());
        }
        TDbQuery bound(Core->Database);
        QVERIFY(bound.Exec("PRAGMA busy_timeout") && bound.Next());
        QCOMPARE(bound.Int(OnlyValue), TServerService::SqliteBusyTimeoutMs);
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=81"), 1);
    }

    // A terminal that hangs, while it is connected or as it is connected again, holds up its own
    // sign-ins only: the others are answered meanwhile.
    void frozenTerminalDelaysOnlyItself_data()
    {
        QTest::addColumn<bool>("atReconnection");
        QTest::newRow("hangs at its sign-in") << false;
        QTest::newRow("hangs as it is connected again") << true;
    }
    void frozenTerminalDelaysOnlyItself()
    {
        QFETCH(bool, atReconnection);
        TTerminalEmulator &frozen = AddTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        QVERIFY(StartService());
        Machine(0).Control->TimeoutMs = 10000;
        if (atReconnection) {
            frozen.Stop();
            QTRY_VERIFY(!Machine(0).Connected);
            QVERIFY(frozen.Start());
            frozen.SetAnswering(false);
            Core->Service.Detect();
        } else {
            QVERIFY(frozen.SignIn("1", false));
            frozen.SetAnswering(false);
        }
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> signedInAt = -1;
        qint64 answeredAt = -1;
        connect(&Core->Service, &TServerService::SignInHandled, this, [&](TMachine *machine) {
            if (machine == &Machine(1) && answeredAt < 0)
                answeredAt = clock.elapsed();
        });
        // Somebody signs in at the other terminal while the server waits for the frozen one.
        std::unique_ptr<QThread> other(QThread::create([&] {
            QThread::msleep(300);
            signedInAt = clock.elapsed();
            hall.SignIn("2", false);
        }));
        other->start();
        QTRY_VERIFY_WITH_TIMEOUT(answeredAt >= 0, 15000);
        other->wait();
        QVERIFY2(answeredAt - signedInAt < 2000,
                 qPrintable(QStringLiteral("answered after %1 ms").arg(answeredAt - signedInAt)));
        frozen.SetAnswering(true);
    }

    // A store that fails is told once, with its reason, on standard error and in the system log, and
    // once when it works again. The employee whose record the terminal keeps for the next attempt hears
    // the prompt of a stored sign-in, not the failure, so that he does not sign in again.
    void failingStoreIsToldOncePerEpisode()
    {
        AddStaff(41, 0); // never on duty: prompt 10
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        Core->Service.RetryIntervalMs = 50;
        TLogCapture log;
        TDbQuery alter(Core->Database);
        QVERIFY(alter.Exec("ALTER TABLE LogList RENAME TO LogListAway"));
        QCOMPARE(SignIn(gate, "41"), 10);
        QCOMPARE(SignIn(gate, "41"), 10);
        QTest::qWait(300); // tried again several times
        QCOMPARE(gate.StoredRecordCount(), 2);
        QVERIFY(alter.Exec("ALTER TABLE LogListAway RENAME TO LogList"));
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=41"), 2);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);

        const QStringList failures = log.Lines.filter(QStringLiteral("保存签到记录失败："));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains("loglist", Qt::CaseInsensitive), qPrintable(failures.first()));
        QCOMPARE(log.Lines.filter(QStringLiteral("签到记录已恢复保存")).size(), 1);
        QCOMPARE(Count(Core->Database,
                       QStringLiteral("select Count(*) from SysLog where Content like '保存签到记录失败：%'")),
                 1);
        QCOMPARE(
            Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='签到记录已恢复保存'")), 1);
    }

    // A sign-in that reaches the terminal while the server erases its log stays there until it is
    // stored, even when the server never hears of it (it went down first): the next start stores it.
    void signInsTheServerHasNotStoredAreNotErased()
    {
        // References of their own: not every compiler lets a lambda take a structured binding.
        const auto relayed = AddRelayedTerminal(1, "Gate");
        TTerminalEmulator &gate = relayed.first;
        TLinkRelay &relay = relayed.second;
        QVERIFY(StartService());
        std::atomic<bool> late = false;
        relay.SetToTerminal([&gate, &late](const QJsonObject &message) {
            if (message.value("op").toString() == "clearLog" && !late.exchange(true))
                gate.SignIn("2", false);
            return TLinkRelay::TPass::Forward;
        });
        relay.SetToControl([](const QJsonObject &message) {
            return message.value("event").toString() == "attendance" && message.value("enroll").toString() == "2"
                       ? TLinkRelay::TPass::Drop
                       : TLinkRelay::TPass::Forward;
        });
        QVERIFY(SignIn(gate, "1") > 0);
        QTRY_VERIFY(late);
        QTRY_COMPARE(Enrolls(gate.StoredRecords()), QStringList{"2"});

        RestartAfterCrash();
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=1"), 1);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=2 and PassType=4"), 1);
    }

    // The server goes down after a live sign-in is stored and before the terminal's log is erased:
    // the next start finds the record in the log and does not store it again.
    void downBetweenStoreAndEraseDoublesNothing()
    {
        // References of their own: not every compiler lets a lambda take a structured binding.
        const auto relayed = AddRelayedTerminal(1, "Gate");
        TTerminalEmulator &gate = relayed.first;
        TLinkRelay &relay = relayed.second;
        QVERIFY(StartService());
        relay.SetToTerminal([](const QJsonObject &message) {
            return message.value("op").toString() == "clearLog" ? TLinkRelay::TPass::Cut : TLinkRelay::TPass::Forward;
        });
        QVERIFY(gate.SignIn("1", false));
        QTRY_COMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=1"), 1);
        QTRY_VERIFY(!Machine(0).Control->IsConnected());
        QCOMPARE(gate.StoredRecordCount(), 1);

        RestartAfterCrash();
        relay.SetToTerminal({});
        QVERIFY(StartService());
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList where UserID=1"), 1);
        // The next sign-in erases the log; still nothing twice.
        QVERIFY(SignIn(gate, "2") > 0);
        QTRY_COMPARE(gate.StoredRecordCount(), 0);
        QCOMPARE(Count(Core->Database, "select Count(*) from LogList"), 2);
    }

    // A stop stores the sign-ins that wait before it lets their terminals go: the program may end
    // right after it.
    void stopStoresTheSignInsThatWait()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        int storedAtStop = -1;
        connect(Machine(0).Control.get(), &TTerminalControl::OnAttTransactionEx, this, [&] {
            Core->Service.Stop();
            storedAtStop = Count(Core->Database, "select Count(*) from LogList where UserID=5");
        });
        QVERIFY(gate.SignIn("5", false));
        QTRY_VERIFY(storedAtStop >= 0);
        QCOMPARE(storedAtStop, 1);
    }

    void alarmsChangeTheStateText()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        QVERIFY(StartService());
        QSignalSpy alarms(Machine(0).Control.get(), &TTerminalControl::OnAlarm);
        gate.RaiseAlarm(58);
        QTRY_COMPARE(alarms.size(), 1);
        QCOMPARE(Machine(0).StateText, QStringLiteral("已连接"));
        gate.RaiseAlarm(55);
        QTRY_COMPARE(Machine(0).StateText, QStringLiteral("门禁机后铁板未压紧"));
        QVERIFY(Machine(0).Fault);
        QCOMPARE(Machine(0).Status, int(msConnected));
        gate.RaiseAlarm(1);
        QTRY_COMPARE(Machine(0).StateText, QStringLiteral("其它原因报警"));
    }

    // A client still logged in with the initial password is told so and changes it over its
    // connection; the server keeps the account's rules and refuses the initial password again.
    void administratorChangesTheInitialPassword()
    {
        QString error;
        QVERIFY2(Core->Service.OpenManagementPort(error), qPrintable(error));
        const quint16 port = Core->Manager.Port();
        const auto loginSays = [port](const QString &password) {
            TTestClient client(port);
            const QString reply = client.LogIn(QStringLiteral("admin"), password);
            return GetField(reply, 2) + GetField(reply, 9);
        };
        QCOMPARE(loginSays(QStringLiteral("pelto")), QStringLiteral("11"));

        TTestClient client(port);
        QCOMPARE(GetField(client.LogIn(), 2), QStringLiteral("1"));
        const QList<QPair<QStringList, QString>> refusals{
            {{"Pelto", "a-new-secret"}, QStringLiteral("原密码错误")},
            {{"pelto", "abc"}, QStringLiteral("密码长度不能少于6个字符")},
            {{"pelto", " pelto "}, QStringLiteral("新密码不能是初始密码")},
            {{"pelto", StoredPasswordMark}, QStringLiteral("不能使用这个密码")},
            {{"pelto", "a,new\\secret"}, QString()}};
        for (const auto &[passwords, reason] : refusals) {
            const QString reply = client.Request(ServerRequest::AdminPassword(passwords[0], passwords[1]));
            QCOMPARE(GetField(reply, 1), QStringLiteral("AdminPassword"));
            QCOMPARE(GetField(reply, 2), reason.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
            QVERIFY2(GetField(reply, 3).contains(reason), qPrintable(reply));
        }
        QCOMPARE(loginSays(QStringLiteral("a,new\\secret")), QStringLiteral("10"));
        QCOMPARE(Count(Core->Database,
                       QStringLiteral(
                           "select Count(*) from SysLog where Content='管理员 admin 的密码已修改（管理客户端）。'")),
                 1);
        QVERIFY(Core->InitialPasswordWarning().isEmpty());
        Core->Manager.Close();
    }

    // A hanging terminal that a client's "刷新状态" finds is lost for the service too: its row and
    // the system log say so, and the detection connects it again once it answers.
    void hangingTerminalFoundByAClientIsLost()
    {
        TTerminalEmulator &gate = AddTerminal(1, QStringLiteral("大门"));
        QVERIFY(StartService());
        QVERIFY(Core->Manager.IsOpen());
        Machine(0).Control->TimeoutMs = 300;
        TTestClient client(Core->Manager.Port());
        QCOMPARE(GetField(client.LogIn(), 2), QStringLiteral("1"));
        QSignalSpy changed(&Core->Service, &TServerService::MachineChanged);
        gate.SetAnswering(false);
        const TMachineRecord record = ParseMachineRecord(ReplyRecords(client.Request("MachineState")).first());
        QCOMPARE(record.StateText, QStringLiteral("连接失败"));
        QVERIFY(record.MachineTime.isEmpty());
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(
            Count(Core->Database, QStringLiteral("select Count(*) from SysLog where Content='考勤机[大门]断开'")), 1);

        gate.SetAnswering(true);
        PingReplies["127.0.0.11"] = 4;
        Core->Service.Detect();
        QTRY_VERIFY(!Core->Service.Detecting());
        QCOMPARE(Machine(0).StateText, QStringLiteral("已重新连接"));
        Core->Service.Stop();
    }

    // A management request to a slow terminal (each answer 2.5 s late) or a frozen one holds up only
    // what is aimed at that terminal: another terminal's sign-in and another client's request on
    // another terminal are answered meanwhile. The asking client's next request waits for the reply to
    // its first, which comes after the time-out with the terminal said to be silent.
    void managementRequestsHoldUpOnlyTheirTerminal_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<QString>("gateState"); // in a MachineState reply
        QTest::newRow("刷新状态, slow terminal") << "MachineState" << false << "考勤机没有响应";
        QTest::newRow("刷新状态, frozen terminal") << "MachineState" << true << "连接失败";
        QTest::newRow("同步时间, slow terminal") << "SynTime,1" << false << "";
        QTest::newRow("同步时间, frozen terminal") << "SynTime,1" << true << "";
    }
    void managementRequestsHoldUpOnlyTheirTerminal()
    {
        QFETCH(QString, request);
        QFETCH(bool, frozen);
        QFETCH(QString, gateState);
        auto [gate, relay] = AddRelayedTerminal(1, "Gate");
        TTerminalEmulator &hall = AddTerminal(2, "Hall");
        QVERIFY(StartService());
        Core->Manager.Terminals.TerminalAnswerTimeoutMs = 4000;
        TTestClient asking(Core->Manager.Port()), other(Core->Manager.Port());
        QCOMPARE(GetField(asking.LogIn(), 2), QStringLiteral("1"));
        QCOMPARE(GetField(other.LogIn(), 2), QStringLiteral("1"));
        std::atomic<bool> reached = false;
        relay.SetToTerminal([&reached](const QJsonObject &message) {
            if (message.value("op").toString() == Link::Op::Enable)
                reached = true;
            return TLinkRelay::TPass::Forward;
        });
        if (frozen)
            gate.SetAnswering(false);
        else
            gate.SetAnswerDelay(2500);

        asking.Send(request);
        asking.Send("WorkTimeSetup");
        QTRY_VERIFY(reached); // the request is at the terminal
        QSignalSpy handled(&Core->Service, &TServerService::SignInHandled);
        // Refused for a moment while a 刷新状态 reads the hall too: the employee tries again.
        bool signedIn = false;
        for (QDeadlineTimer deadline(5000); !signedIn && !deadline.hasExpired(); QTest::qWait(10))
            signedIn = hall.SignIn("2", false);
        QVERIFY(signedIn);
        const QString hallTime = other.Request("SynTime,2");
        QVERIFY2(hallTime.startsWith("SynTime,1\r\n2,2"), qPrintable(hallTime));
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY2(asking.Replies.isEmpty(), qPrintable(asking.Replies.join('|')));

        const QString reply = asking.NextReply(20000);
        QCOMPARE(asking.NextReply(), QStringLiteral("WorkTimeSetup"));
        if (request == "MachineState")
            QCOMPARE(ParseMachineRecord(ReplyRecords(reply).first()).StateText, gateState);
        else
            QVERIFY2(reply.startsWith("SynTime,1\r\n1,"), qPrintable(reply));
        gate.SetAnswering(true);
        gate.SetAnswerDelay(0);
    }

    void networkPingerCountsReplies()
    {
        TTerminalEmulator &gate = AddTerminal(1, "Gate");
        TNetworkPinger pinger(10);
        QSignalSpy finished(&pinger, &TPinger::Finished);
        pinger.Start("127.0.0.11", gate.Port(), 2, 1000);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(0).toInt(), 2);

        TNetworkPinger nowhere(10);
        QSignalSpy none(&nowhere, &TPinger::Finished);
        nowhere.Start("not an address", 1, 2, 100);
        QVERIFY(none.wait(5000));
        QCOMPARE(none.first().at(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
