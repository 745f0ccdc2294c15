// The manager-server protocol end to end: a management client's link on loopback against the server,
// its terminals emulated, on the database engine under test.
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "FieldList.h"
#include "LoginPeers.h"
#include "ManualClock.h"
#include "Md5.h"
#include "ProtocolTestSupport.h"
#include "TerminalCalls.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Matches a date and time to the second, as yyyy-MM-dd HH:mm:ss; synTime puts it in place of NOW
// in its expected replies.
const QString TimePattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

bool Matches(const QString &text, const QString &pattern)
{
    // anchoredPattern requires the whole text to match, so a pattern must also cover every record
    // line after the first.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// Runs a streamed exchange: sends the start, answers every UserCount and Process step (with Cancel
// once cancelAfter steps have come) and returns every message of the server up to the Complete.
QStringList RunExchange(TTestClient &client, const QString &start, int cancelAfter = -1)
{
    // The command word is the start's first field, and every answer is sent under it.
    const QString command = GetField(start, 1);
    QStringList messages;
    client.Send(start);
    for (;;) {
        const QString message = client.NextReply();
        messages << message;
        // The loop ends on a Complete in any letter case, or when nothing comes within NextReply's
        // default timeout; either way that message is the last element, so a failed comparison
        // shows where the exchange stopped.
        if (message == TTestClient::NoReply || StepWord(message).compare("Complete", Qt::CaseInsensitive) == 0)
            return messages;
        // messages already holds the current step, so cancelAfter counts the steps answered
        // normally: with 2, the first two steps are answered without Cancel and the third and
        // every later one with Cancel.
        const bool cancel = cancelAfter >= 0 && messages.size() > cancelAfter;
        client.Link.AnswerStep(command, cancel);
    }
}

// The list is sorted so comparisons do not depend on the order the emulator keeps its users in;
// the sort is textual, so "10" comes before "2".
QStringList EnrollsOf(const TTerminalEmulator &emulator)
{
    QStringList enrolls;
    for (const TEmulatedUser &user : emulator.Users())
        enrolls << user.Enroll;
    enrolls.sort();
    return enrolls;
}

// Returns an invalid QDateTime when the query fails or no row has that login name, and an invalid
// date never equals the seeded one.
QDateTime LoginDate(TRWDatabaseClass &database, const QString &loginName)
{
    TDbQuery query(database);
    if (!query.Exec("select LoginDate from Manager where LoginName=?", {loginName}) || !query.Next())
        return {};
    return query.DateTime(Manager::LoginDate);
}

// A raw connection to the server that frames its messages itself. Its waits run the event loop:
// the server answers on this thread.
class TRawClient {
public:
    // Binding first sets the source address, so a test can open connections that come from several
    // loopback addresses and meet the per-address cap separately. Connecting is asynchronous:
    // nothing happens until a wait runs the event loop.
    explicit TRawClient(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
    {
        Socket.bind(QHostAddress(from));
        Socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // False at once when the connection is closed before it is seen connected.
    bool WaitConnected()
    {
        WaitFor(
            [this] {
                // An unconnected socket also ends the wait, so a connection the server refuses or
                // closes returns at once instead of after five seconds.
                const QAbstractSocket::SocketState state = Socket.state();
                return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
            },
            5000);
        return Socket.state() == QAbstractSocket::ConnectedState;
    }
    bool WaitClosed(int timeoutMs = 5000)
    {
        return WaitFor([this] { return Socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    // The next whole message, or nullopt when none came in time or the connection closed without one.
    std::optional<QString> NextMessage(int timeoutMs = 5000)
    {
        std::optional<QString> message;
        WaitFor(
            [this, &message] {
                // The state is taken before the last readAll, so bytes that arrived just before a
                // close are still read, and a message they complete is returned rather than
                // nullopt.
                const bool closed = Socket.state() == QAbstractSocket::UnconnectedState;
                // Reader keeps an incomplete message across calls; a later call or later bytes
                // finish it.
                Reader.Append(Socket.readAll());
                message = Reader.Next();
                return message.has_value() || closed;
            },
            timeoutMs);
        return message;
    }

    QTcpSocket Socket;
    TMessageReader Reader;

private:
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a zero timeout; each qWait runs the event loop for 5 ms so the socket and the server
    // can move on.
    template <typename F> static bool WaitFor(F done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
};

// Takes every file descriptor of the process but one, and gives them back on every way out.
class TDescriptorsTaken {
public:
    // Lowers the soft descriptor limit to those now open plus 16, then duplicates standard input
    // until dup fails, so every slot under the limit is held; the last one is closed again so
    // exactly one free descriptor is left for the test's client. The lowered limit keeps the loop
    // to about 16 descriptors rather than the hard limit.
    TDescriptorsTaken()
    {
        getrlimit(RLIMIT_NOFILE, &Saved);
        rlimit lowered = Saved;
        // Each entry under /proc/self/fd is one descriptor open now, so the count is the process's
        // current use on Linux.
        const auto open = QDir(QStringLiteral("/proc/self/fd"))
                              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                              .size();
        lowered.rlim_cur = rlim_t(open + 16);
        // Lowered records whether setrlimit took effect; Ready and GiveBack both depend on it.
        Lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int fd = dup(0); fd >= 0; fd = dup(0))
            Taken << fd;
        if (!Taken.isEmpty())
            close(Taken.takeLast());
    }
    ~TDescriptorsTaken() { GiveBack(); }
    // Closes the held descriptors before the old limit is restored. A second call does nothing,
    // because Taken is emptied and Lowered cleared; the destructor calls it on every way out.
    void GiveBack()
    {
        for (const int fd : std::as_const(Taken))
            close(fd);
        Taken.clear();
        if (Lowered)
            setrlimit(RLIMIT_NOFILE, &Saved);
        Lowered = false;
    }
    // False when the limit could not be lowered or no descriptor could be duplicated; then the
    // descriptors would not run out and the test checks this first.
    bool Ready() const { return Lowered && !Taken.isEmpty(); }

private:
    rlimit Saved{};
    bool Lowered = false;
    QList<int> Taken;
};

// Returns -1 when the query fails, so a failure never equals an expected count of 0 or 1.
qint64 SysLogCount(TRWDatabaseClass &database, const QString &content)
{
    TDbQuery query(database);
    if (!query.Exec("select Count(*) from SysLog where Content=?", {content}) || !query.Next())
        return -1;
    return query.Int(OnlyValue);
}

// The system log's lines that contain text (all of them for empty text).
QStringList SysLogLines(TRWDatabaseClass &database, const QString &text)
{
    QStringList lines;
    TDbQuery query(database);
    // The LIKE pattern wraps text in percent signs; for empty text it is a lone percent sign and
    // every line matches. A percent sign or underscore inside text acts as a wildcard. Lines come
    // in Num order.
    if (query.Exec("select Content from SysLog where Content like ? order by Num", {"%" + text + "%"}))
        while (query.Next())
            lines << query.Text(SysLog::Content);
    return lines;
}

// Messages logged while it lives.
class TLogCapture {
public:
    // The previous handler is restored on destruction. Lines is static and not cleared here, so
    // each test clears it after making its capture.
    TLogCapture() { Previous = qInstallMessageHandler(&TLogCapture::Handler); }
    ~TLogCapture() { qInstallMessageHandler(Previous); }
    static inline QStringList Lines;

private:
    // Every message type is kept and none is passed to the previous handler, so captured messages
    // do not reach the test's output.
    static void Handler(QtMsgType, const QMessageLogContext &, const QString &text) { Lines << text; }
    QtMessageHandler Previous;
};

} // namespace

// Each test gets a new manual clock and fixture in init and drops both in cleanup, so no server,
// terminal, connection or login-throttle state carries from one test to the next.
class TestManagerServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TManualClock> Clock; // the server's wait clock, moved by the tests
    std::unique_ptr<TServerFixture> Fixture;

    // The login waits in use, the first after firstDelayMs.
    TLoginThrottle::TSettings UseWaits(qint64 firstDelayMs)
    {
        // Turns the throttle on and changes only FirstDelayMs; the returned copy lets a test read
        // PairAllowance, PaceMs and the other values the server already had.
        TLoginThrottle &throttle = Fixture->Server->Logins.Throttle;
        throttle.SetEnabled(true);
        TLoginThrottle::TSettings settings = throttle.Settings();
        settings.FirstDelayMs = firstDelayMs;
        throttle.SetSettings(settings);
        return settings;
    }
    // Waits as UseWaits sets them, after a guesser used up the free mistakes at "admin" from
    // 127.0.0.1: that name's next logins from there are held. Nothing when the guesser was not refused.
    std::optional<TLoginThrottle::TSettings> GuessedOut(qint64 firstDelayMs)
    {
        // Sends PairAllowance wrong passwords for admin on one connection from the loopback
        // address; each must be refused with code 0 and the server must then close the connection.
        // The guesser goes out of scope on return, so the held state lives in the server's
        // throttle, not in an open connection.
        const TLoginThrottle::TSettings settings = UseWaits(firstDelayMs);
        TTestClient guesser(Fixture->Server->Port());
        for (int i = 0; i < settings.PairAllowance; ++i)
            if (guesser.LogIn("admin", "guess") != QStringLiteral("Login,0"))
                return std::nullopt;
        if (!guesser.WaitClosed())
            return std::nullopt;
        return settings;
    }
    // The logins the server holds back now.
    int HeldLogins() const
    {
        // Counts the server's client objects whose login is held and whose connection is still
        // open, so a closed client not yet deleted is not counted.
        const QList<TManagerClient *> clients = Fixture->Server->findChildren<TManagerClient *>();
        return int(std::count_if(clients.cbegin(), clients.cend(), [](const TManagerClient *client) {
            return client->LoginHeld && !client->IsClosed();
        }));
    }
    // The next message of client, the wait clock moved on 100 ms at a time up to limitMs.
    std::optional<QString> NextMessageWithin(TRawClient &client, qint64 limitMs)
    {
        // Each round waits up to 20 ms of real time for a message, then moves the manual clock 100
        // ms; with limitMs 2000 at most 21 rounds run and the clock moves at most 2000 ms. The
        // real wait lets the server act on one clock step before the next.
        for (qint64 waited = 0;; waited += 100) {
            if (std::optional<QString> message = client.NextMessage(20))
                return message;
            if (waited >= limitMs)
                return std::nullopt;
            Clock->Advance(100);
        }
    }

private slots:
    // Informational protocol logging is switched off for the whole run;
    // preLoginClosingsAreLoggedPaced turns it on only around its own checks.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("krv.protocol.info=false")); }
    void init()
    {
        KRV_REQUIRE_DATABASE();
        Clock = std::make_unique<TManualClock>();
        Fixture = std::make_unique<TServerFixture>();
        QVERIFY2(Fixture->Ready(), qPrintable(Fixture->Error));
        // The clock is handed to the server's logins only after the fixture proved ready, so every
        // login wait in a test is measured on this manual clock.
        Fixture->Server->Logins.UseWaitClock(*Clock);
    }
    void cleanup()
    {
        // The fixture, with the server that was given the clock, is destroyed before the clock.
        Fixture.reset();
        Clock.reset();
    }

    // ---- login -------------------------------------------------------------------------------

    void login_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("code");
        QTest::newRow("accepted") << JoinFields({"Login", "1.0", "admin", "pelto"}) << "1";
        // The name is found regardless of letter case and trailing blanks.
        QTest::newRow("name in another case, trailing blanks")
            << JoinFields({"Login", "1.0", "ADMIN  ", "pelto"}) << "1";
        // ServerRequest::Login escapes the comma and backslash, so name and password arrive as
        // written and match the row inserted in login().
        QTest::newRow("name and password with escapes") << ServerRequest::Login("a,b\\c", "p,w\\d") << "1";
        // A right password with version 1.00 gets code 2 but a wrong one gets 0, so the version is
        // only reported once the credentials are accepted.
        QTest::newRow("other version") << JoinFields({"Login", "1.00", "admin", "pelto"}) << "2";
        QTest::newRow("wrong password, other version") << JoinFields({"Login", "1.00", "admin", "x"}) << "0";
        QTest::newRow("wrong password") << JoinFields({"Login", "1.0", "admin", "Pelto"}) << "0";
        QTest::newRow("disabled account") << JoinFields({"Login", "1.0", "off", "secret1"}) << "0";
        QTest::newRow("unknown account") << JoinFields({"Login", "1.0", "nobody", "pelto"}) << "0";
        // A request with too few fields is refused like a wrong password.
        QTest::newRow("too few fields") << "Login,1.0"
                                        << "0";
        // A backslash at the end escapes nothing, so the message cannot be split into fields and
        // the login is refused.
        QTest::newRow("lone backslash") << "Login,1.0,admin,pelto\\"
                                        << "0";
    }
    void login()
    {
        QFETCH(QString, request);
        QFETCH(QString, code);
        // Every Manager row's LoginDate is moved a day back, so an accepted login shows as a date
        // within a minute of now and a refused one leaves each date equal to seeded.
        const QDateTime seeded = QDateTime::currentDateTime().addDays(-1);
        // A disabled account and an account whose name and password hold a comma and a backslash,
        // for the rows that use them.
        QVERIFY(Fixture->Database.InsertRow(
            {Manager::Active, Manager::LoginName, Manager::UserName, Manager::Password, Manager::LoginDate},
            {false, "off", "off", Md5Hex("secret1"), seeded}));
        QVERIFY(Fixture->Database.InsertRow(
            {Manager::Active, Manager::LoginName, Manager::UserName, Manager::Password, Manager::LoginDate},
            {true, "a,b\\c", "escaped", Md5Hex("p,w\\d"), seeded}));
        TDbQuery reset(Fixture->Database);
        QVERIFY(reset.Exec("update Manager set LoginDate=?", {seeded}));
        QSignalSpy loggedIn(Fixture->Server.get(), &TManagerServer::ManagerLoggedIn);

        TTestClient client(Fixture->Server->Port());
        const QString reply = client.Request(request);
        QCOMPARE(GetField(reply, 1), QStringLiteral("Login"));
        QCOMPARE(GetField(reply, 2), code);
        // Field 3 is the name as sent; trimmed, and any spelling of admin mapped to the stored
        // name, it finds the row whose LoginDate must have moved.
        const QString loginName = GetField(request, 3).trimmed();
        if (code == "1") {
            QCOMPARE(loggedIn.size(), 1);
            QVERIFY(qAbs(LoginDate(Fixture->Database, loginName.toLower() == "admin" ? "admin" : loginName)
                             .secsTo(QDateTime::currentDateTime())) < 60);
            // A request after an accepted login is served; no terminal is configured, so Machine
            // reports a count of 0.
            QCOMPARE(client.Request("Machine"), QStringLiteral("Machine,0"));
        } else {
            QCOMPARE(reply, "Login," + code);
            QCOMPARE(loggedIn.size(), 0);
            for (const char *name : {"admin", "off", "a,b\\c"})
                QCOMPARE(LoginDate(Fixture->Database, name), seeded);
            // Still not logged in: the next request is refused.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("的请求\\[Machine\\]被拒绝")));
            // A refused login leaves the connection not logged in, so the next request makes the
            // server close it without any reply; the warning is declared beforehand so QTest does
            // not fail on it.
            client.Send("Machine");
            QVERIFY(client.WaitClosed());
            QVERIFY(client.Replies.isEmpty());
        }
    }

    void failedLoginEndsAnEarlierOne()
    {
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // A wrong password on a connection that is already logged in takes that login away: the
        // next request is refused and the connection closed.
        QCOMPARE(client->LogIn("admin", "wrong"), QStringLiteral("Login,0"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("的请求\\[Time\\]被拒绝")));
        client->Send("Time");
        QVERIFY(client->WaitClosed());
        QVERIFY(client->Replies.isEmpty());
    }

    void loginReportsUnreachableDatabase()
    {
        TMachineList machines;
        // A database object that was never connected makes the server answer a login with code 3
        // rather than 0 or 1.
        TRWDatabaseClass unconnected;
        TManagerServer server(machines, unconnected);
        // An empty address listens on every address; port 0 takes any free port.
        QVERIFY(server.Open(QString(), 0));
        TTestClient client(server.Port());
        QCOMPARE(client.LogIn(), QStringLiteral("Login,3"));
    }

    void openListensOnTheGivenAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("error");
        QTest::newRow("every address") << QString() << true << QString();
        QTest::newRow("loopback") << "127.0.0.1" << true << QString();
        // An address this host does not hold fails to open; only its error text's presence is
        // checked, since the system's wording is not fixed.
        QTest::newRow("not this host's") << "192.0.2.1" << false << QString();
        // A text that is no address at all is rejected by the server itself, with a fixed error
        // text.
        QTest::newRow("not an address") << "localhost:1" << false << QStringLiteral("监听地址无效：localhost:1");
    }

    void openListensOnTheGivenAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QFETCH(QString, error);
        TMachineList machines;
        TRWDatabaseClass unconnected;
        TManagerServer server(machines, unconnected);
        QCOMPARE(server.Open(address, 0), opens);
        QCOMPARE(server.IsOpen(), opens);
        // The error text is empty exactly when the port opened, so a failed Open always says why.
        QVERIFY(opens == server.ErrorText().isEmpty());
        if (!error.isEmpty())
            QCOMPARE(server.ErrorText(), error);
    }

    void loginHandsOutTheDatabaseWithItsEngine()
    {
        // DatabaseSettings supplies the connection details sent in the login reply; here they are
        // the test database's own, so a second connection made from the reply must reach the same
        // database.
        Fixture->Server->DatabaseSettings = [this] { return Fixture->Test.Settings; };
        TTestClient client(Fixture->Server->Port());
        const TLoginReply login = ParseLoginReply(client.LogIn());
        QCOMPARE(login.Code, QStringLiteral("1"));
        QCOMPARE(login.Database.Engine, TTestDatabase::EngineUnderTest());
        QCOMPARE(login.Database.User, Fixture->Test.Settings.User);
        QCOMPARE(login.Database.Password, Fixture->Test.Settings.Password);
        // What the client receives opens the server's database, from wherever the client runs.
        TRWDatabaseClass clientDatabase;
        QVERIFY2(clientDatabase.Connect(login.Database), qPrintable(clientDatabase.LastError()));
    }

    void requestsBeforeLoginAreRefused_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("logged");
        QTest::newRow("Time") << "Time"
                              << "Time";
        QTest::newRow("Machine") << "Machine"
                                 << "Machine";
        // The warning names the command word of the refused request, so a job's Cancel or Start is
        // logged under its command, not its step word.
        QTest::newRow("a job's Cancel") << "ViewUser,Cancel"
                                        << "ViewUser";
        QTest::newRow("a job's Start") << "GetUserData,Start,1,0,1,1,1"
                                       << "GetUserData";
        // The login word is matched with its case, so a lower-case login is an ordinary request
        // before login and is refused.
        QTest::newRow("Login in lower case") << "login,1.0,admin,pelto"
                                             << "login";
        // An empty message is refused too, with an empty word in the warning.
        QTest::newRow("empty message") << ""
                                       << "";
    }
    void requestsBeforeLoginAreRefused()
    {
        QFETCH(QString, request);
        QFETCH(QString, logged);
        TTestClient client(Fixture->Server->Port());
        // escape keeps the word's characters literal in the expected warning's pattern.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("的请求\\[") + QRegularExpression::escape(logged) +
                                                QStringLiteral("\\]被拒绝")));
        client.Send(request);
        QVERIFY(client.WaitClosed());
        QVERIFY(client.Replies.isEmpty());
        // A refused Start must not arm its job.
        QVERIFY(!Fixture->Server->Terminals.JobBusy("GetUserData"));
    }

    void logsCarryNoSecrets()
    {
        const QString databasePassword = QStringLiteral("db-secret-42");
        // The database password handed out in the login reply is set to a known value so the scan
        // below can look for it.
        Fixture->Server->DatabaseSettings = [&] {
            TDatabaseSettings settings = Fixture->Test.Settings;
            settings.Password = databasePassword;
            return settings;
        };
        TLogCapture capture;
        TLogCapture::Lines.clear();
        {
            // The clients live in an inner block so both connections close, and anything logged on
            // their closing is captured, before the lines are scanned.
            TTestClient refused(Fixture->Server->Port());
            QCOMPARE(refused.LogIn("admin", "wrong-secret-7"), QStringLiteral("Login,0"));
            // The wrong password goes out again as a field of a request the server refuses, so the
            // refusal warning is checked not to echo request fields either.
            refused.Send("Time,wrong-secret-7");
            QVERIFY(refused.WaitClosed());
            TTestClient accepted(Fixture->Server->Port());
            QCOMPARE(GetField(accepted.LogIn(), 2), QStringLiteral("1"));
        }
        // At least one line must have been captured, or the scan below would pass with nothing to
        // scan.
        QVERIFY(!TLogCapture::Lines.isEmpty());
        for (const QString &line : std::as_const(TLogCapture::Lines)) {
            QVERIFY2(!line.contains("wrong-secret-7") && !line.contains("pelto") && !line.contains(databasePassword),
                     qPrintable(line));
        }
    }

    // ---- the port before a login ---------------------------------------------------------------

    void longMessagesOnlyAfterALogin()
    {
        // Five thousand characters: more than the server accepts from a connection that has not
        // logged in, yet taken once it has.
        const QString longTime = "Time," + QString(5000, u'x');
        TRawClient stranger(Fixture->Server->Port());
        QVERIFY(stranger.WaitConnected());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("因消息过长而关闭")));
        // FrameMessage adds the framing the server reads; sent on a raw connection before any
        // login, the message is judged by the limit for connections without a login.
        stranger.Socket.write(FrameMessage(longTime));
        QVERIFY(stranger.WaitClosed());

        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        QVERIFY(client->Request(longTime).startsWith("Time,"));
    }

    void connectionsWithoutALoginTimeOut()
    {
        // A connection has 200 ms to log in; the logged-in client made first must stay usable past
        // that.
        Fixture->Server->LoginTimeoutMs = 200;
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        TRawClient silent(Fixture->Server->Port());
        TRawClient refused(Fixture->Server->Port());
        QVERIFY(silent.WaitConnected() && refused.WaitConnected());
        refused.Socket.write(FrameMessage(ServerRequest::Login("admin", "wrong")));
        // The refusal is answered before the connection is closed.
        QCOMPARE(refused.NextMessage(), std::optional<QString>("Login,0"));
        QVERIFY(silent.WaitClosed());
        // A refused login gives the connection its time again, no more.
        QVERIFY(refused.WaitClosed());
        // The logged-in client, idle for longer than that, is still served.
        QVERIFY(client->Request("Time").startsWith("Time,"));
    }

    void connectionsAreCapped_data()
    {
        QTest::addColumn<int>("overall");
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<bool>("newcomersWait");
        // A cap of 2 per address: a third connection from the full address is closed at once.
        QTest::newRow("per address") << 100 << 2 << false;
        // An overall cap of 2: a third connection waits instead of being closed.
        QTest::newRow("overall") << 2 << 100 << true;
    }
    // At a cap the oldest connection without a login makes room for a new one. When every held
    // connection has logged in, a new one from a full address is closed at once; at the overall cap
    // new ones wait to be taken up.
    void connectionsAreCapped()
    {
        QFETCH(int, overall);
        QFETCH(int, perAddress);
        QFETCH(bool, newcomersWait);
        Fixture->Server->MaxConnections = overall;
        Fixture->Server->MaxConnectionsPerAddress = perAddress;
        const quint16 port = Fixture->Server->Port();
        // Opens a raw connection and logs in, returning it only when the reply's code is 1, else
        // nullptr so QVERIFY fails.
        const auto loggedIn = [port] {
            auto client = std::make_unique<TRawClient>(port);
            client->Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
            const std::optional<QString> reply = client->NextMessage();
            return reply && reply->startsWith("Login,1,") ? std::move(client) : nullptr;
        };
        const auto first = loggedIn();
        QVERIFY(first);
        TRawClient silent(port);
        QVERIFY(silent.WaitConnected());
        QTest::qWait(50); // the server takes it up
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("为新连接腾出位置而关闭")));
        // With first logged in and silent connected, both caps are full in either row; the second
        // login gets its place only by closing silent, the oldest connection without a login.
        const auto second = loggedIn();
        QVERIFY(second);
        QVERIFY(silent.WaitClosed());

        // Now every held connection has logged in, so none can be closed for room: at the
        // per-address cap the third connection is closed at once with a warning, at the overall
        // cap it stays open and waits.
        if (!newcomersWait)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("因连接过多被立即关闭")));
        TRawClient third(port);
        // WaitClosed(300) is false when the connection is still open after 300 ms.
        QCOMPARE(!third.WaitClosed(300), newcomersWait);
        // A connection from a second loopback address: under its own address's cap in the first
        // row and waiting in the second, so in neither is it closed within 300 ms.
        TRawClient elsewhere(port, QStringLiteral("127.0.0.2"));
        QVERIFY(elsewhere.WaitConnected() && !elsewhere.WaitClosed(300));
    }

    // At the overall cap, with every connection's login come and waiting for its turn, a new
    // connection is not closed: it is answered once a connection ends.
    void aNewcomerWaitsForAPlace()
    {
        // Three places in all; after GuessedOut every admin login from the loopback address is
        // held for a second, so each of the three held connections keeps its place with its login
        // waiting.
        Fixture->Server->MaxConnections = 3;
        const quint16 port = Fixture->Server->Port();
        QVERIFY(GuessedOut(1000));
        std::vector<std::unique_ptr<TRawClient>> held;
        for (int i = 0; i < Fixture->Server->MaxConnections; ++i) {
            held.push_back(std::make_unique<TRawClient>(port));
            QVERIFY(held.back()->WaitConnected());
            held.back()->Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        }
        // All three places are taken by connections whose login has come and waits its turn; none
        // of them may be closed to make room.
        QTRY_COMPARE(HeldLogins(), Fixture->Server->MaxConnections);

        TRawClient newcomer(port, QStringLiteral("127.0.0.2"));
        QVERIFY(newcomer.WaitConnected());
        // The login is for an unknown name and is answered only once the newcomer is taken up; 300
        // ms with no answer and the socket still connected shows it waits rather than being
        // closed.
        newcomer.Socket.write(FrameMessage(ServerRequest::Login("nobody", "guess")));
        QVERIFY(!newcomer.NextMessage(300).has_value());
        QCOMPARE(newcomer.Socket.state(), QAbstractSocket::ConnectedState);

        // Closing one held connection frees a place: the newcomer is taken up and refused with
        // code 0, and two held logins remain.
        held.front().reset();
        QCOMPARE(newcomer.NextMessage(), std::optional<QString>("Login,0"));
        QCOMPARE(HeldLogins(), Fixture->Server->MaxConnections - 1);
    }

    void acceptingWaitsOutTheDescriptorLimit()
    {
        // AcceptRetryMs is made short so the server tries to accept again every 50 ms while
        // descriptors are short.
        Fixture->Server->AcceptRetryMs = 50;
        // The port's connection, opened on its own thread as the port opened, has its descriptors
        // before the test takes the rest.
        QTest::qWait(300);
        TLogCapture capture;
        TLogCapture::Lines.clear();
        std::unique_ptr<TRawClient> client;
        {
            // The client gets the last descriptor; the server's accept finds none.
            TDescriptorsTaken descriptors;
            QVERIFY(descriptors.Ready());
            // The client socket takes the one free descriptor; the system still completes the
            // connection, but the server's accept has no descriptor for its side.
            client = std::make_unique<TRawClient>(Fixture->Server->Port());
            QVERIFY(client->WaitConnected());
            // The log line is what is checked, since from the client's side the connection looks
            // connected either way.
            QTRY_VERIFY_WITH_TIMEOUT(TLogCapture::Lines.join('\n').contains(QStringLiteral("暂停接受连接")), 5000);
        }
        // Descriptors free again: the waiting connection is taken and served.
        client->Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        // The descriptors were given back when the block ended; a later accept retry takes the
        // waiting connection and answers its login.
        const std::optional<QString> reply = client->NextMessage();
        QVERIFY(reply && reply->startsWith("Login,1,"));
    }

    // Beyond a few free mistakes a name's logins from one address wait, a right one too; the
    // refusals are reported in one system log line that names the account as it is stored, and
    // no password.
    void refusedLoginsWaitAndAreReported()
    {
        // The first held wait is 300 ms, and a burst of refusals is written once its address has
        // been quiet for 1000 ms of the manual clock.
        UseWaits(300);
        Fixture->Server->Logins.RefusalBursts.QuietMs = 1000;
        TLogCapture capture;
        TLogCapture::Lines.clear();
        TTestClient guesser(Fixture->Server->Port());
        // Three spellings of one name count as one name, so all three refusals add to the same
        // count and the third closes the connection.
        for (const char *spelling : {"admin", "ADMIN ", "Admin"})
            QCOMPARE(guesser.LogIn(spelling, "guess-1"), QStringLiteral("Login,0"));
        QVERIFY(guesser.WaitClosed()); // after its third refusal

        TRawClient other(Fixture->Server->Port());
        QVERIFY(other.WaitConnected());
        other.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        QTRY_COMPARE(HeldLogins(), 1);
        // The right login waits exactly the first delay: still held 1 ms short of it and answered
        // once the clock reaches 300 ms.
        Clock->Advance(299);
        QCOMPARE(HeldLogins(), 1);
        Clock->Advance(1);
        const std::optional<QString> reply = other.NextMessage();
        QVERIFY2(reply && reply->startsWith("Login,1,"), qPrintable(reply.value_or("no reply")));

        // Reported once the address has been quiet for a second, not before.
        const QString burstLine = QStringLiteral("管理员[admin]从[127.0.0.1]登录失败3次");
        // Quiet time counts from the third refusal, made when the clock had not moved: 300 ms have
        // passed, so 699 more leave it 1 ms short of 1000 and the next 1 ms completes it.
        Clock->Advance(699);
        QCOMPARE(SysLogCount(Fixture->Database, burstLine), 0);
        Clock->Advance(1);
        QTRY_COMPARE(SysLogCount(Fixture->Database, burstLine), 1);
        // Two lines on the console for the three refusals: when the burst began and when it ended.
        QCOMPARE(TLogCapture::Lines.filter(QStringLiteral("登录失败")).size(), 2);
        // None of the guessed passwords appears in any captured line.
        QVERIFY(TLogCapture::Lines.filter("guess-").isEmpty());
    }

    // Connections that never log in, from a few addresses, do not keep an administrator out: the
    // oldest of them make room for him.
    void preLoginConnectionsMakeRoomForALogin()
    {
        const quint16 port = Fixture->Server->Port();
        std::vector<std::unique_ptr<TRawClient>> silent;
        // MaxConnections connections that never log in, from eight source addresses taken in turn
        // by i % 8, filling the server's overall cap.
        for (int i = 0; i < Fixture->Server->MaxConnections; ++i)
            silent.push_back(std::make_unique<TRawClient>(port, QStringLiteral("127.0.0.%1").arg(10 + i % 8)));
        for (const auto &client : silent)
            QVERIFY(client->WaitConnected());
        QTest::qWait(200); // the server takes up every waiting connection

        // From a loopback address none of the silent ones used; its login must be answered, and
        // the oldest silent connection is closed to make room.
        TRawClient admin(port, QStringLiteral("127.0.0.2"));
        admin.WaitConnected();
        admin.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        const std::optional<QString> reply = admin.NextMessage();
        QVERIFY2(reply && reply->startsWith("Login,1,"), qPrintable(reply.value_or("no reply")));
        QVERIFY(silent.front()->WaitClosed());
    }

    // A connection whose login has come is never closed to make room, held for its turn or refused
    // and trying again: only one that sent nothing or part of a message is; with none of those left,
    // the newcomer is refused.
    void aLoginThatCameKeepsItsConnection()
    {
        // Three places per address: partial, held and refused, all from the loopback address, fill
        // it.
        Fixture->Server->MaxConnectionsPerAddress = 3;
        const quint16 port = Fixture->Server->Port();
        const std::optional<TLoginThrottle::TSettings> settings = GuessedOut(1000);
        QVERIFY(settings);

        TRawClient partial(port);
        QVERIFY(partial.WaitConnected());
        // Only the first three bytes of the framed login, less than its four-byte length header,
        // so the server has no whole message from this connection.
        partial.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")).left(3));
        TRawClient held(port); // waits out the guesser's failures
        QVERIFY(held.WaitConnected());
        held.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        TTestClient refused(port);
        // A single refusal for another name does not close the connection, so refused stays open
        // with its login answered.
        QCOMPARE(refused.LogIn("root", "guess"), QStringLiteral("Login,0"));
        QTRY_COMPARE(HeldLogins(), 1);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("为新连接腾出位置而关闭")));
        // A fourth connection from the full address: partial is the only one without a whole
        // login, so it is the one closed for room.
        TRawClient first(port);
        QVERIFY(partial.WaitClosed());
        QVERIFY(first.WaitConnected());
        // first's login is read and answered, so it also becomes a connection whose login came.
        first.Socket.write(FrameMessage(ServerRequest::Login("nobody", "guess")));
        QVERIFY(first.NextMessage().has_value());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("因连接过多被立即关闭")));
        // No connection from the address is left without a login, so the next newcomer is closed
        // at once.
        TRawClient second(port);
        QVERIFY(second.WaitClosed());

        QCOMPARE(HeldLogins(), 1);
        // Advancing by the first delay releases the held login; the refused connection is still
        // open after all of this.
        Clock->Advance(settings->FirstDelayMs);
        const std::optional<QString> reply = held.NextMessage();
        QVERIFY2(reply && reply->startsWith("Login,1,"), qPrintable(reply.value_or("no reply")));
        QVERIFY(refused.IsConnected());
    }

    // At the overall cap a newcomer from elsewhere does not close a fresh connection before its
    // login is read: the newcomer waits.
    void aFreshConnectionKeepsItsPlace()
    {
        Fixture->Server->MaxConnections = 2;
        // A connection stays fresh for 60 seconds, longer than the test runs, so fresh can never
        // be closed to make room.
        Fixture->Server->FreshConnectionMs = 60000;
        const quint16 port = Fixture->Server->Port();
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        TRawClient fresh(port, QStringLiteral("127.0.0.3"));
        QVERIFY(fresh.WaitConnected());
        QTest::qWait(50); // the server takes it up
        // client and fresh fill the overall cap of 2; the newcomer from another loopback address
        // connects at the socket level but is not taken up.
        TRawClient newcomer(port, QStringLiteral("127.0.0.2"));
        QVERIFY(newcomer.WaitConnected());
        QVERIFY(!fresh.WaitClosed(300));

        fresh.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        const std::optional<QString> reply = fresh.NextMessage();
        QVERIFY2(reply && reply->startsWith("Login,1,"), qPrintable(reply.value_or("no reply")));
        // fresh's login takes no place away, and the newcomer is still left waiting, not closed.
        QVERIFY(!newcomer.WaitClosed(300));
    }

    // Connections closed for want of a login, however many, reach the log a few lines at a time.
    void preLoginClosingsAreLoggedPaced()
    {
        // A connection is closed after 100 ms without a login.
        Fixture->Server->LoginTimeoutMs = 100;
        QLoggingCategory::setFilterRules(QStringLiteral("krv.protocol.info=true"));
        TLogCapture capture;
        TLogCapture::Lines.clear();
        {
            std::vector<std::unique_ptr<TRawClient>> silent;
            // Twenty connections from twenty source addresses, ending 10 to 29, each closed for
            // want of a login.
            for (int i = 0; i < 20; ++i)
                silent.push_back(
                    std::make_unique<TRawClient>(Fixture->Server->Port(), QStringLiteral("127.0.0.%1").arg(10 + i)));
            for (const auto &client : silent)
                QVERIFY(client->WaitClosed());
        }
        QLoggingCategory::setFilterRules(QStringLiteral("krv.protocol.info=false"));
        const QStringList closings = TLogCapture::Lines.filter(QStringLiteral("关闭"));
        // Twenty closings must reach the log in at most two lines containing the closing word.
        QVERIFY2(closings.size() <= 2, qPrintable(closings.join('\n')));
    }

    // Others guessing at other names from his address or at his name from elsewhere do not hold an
    // administrator's login past a few seconds (his client gives up after 30); guessing his name from
    // his own address on several connections holds it one paced turn, two at most: a login on a
    // connection not yet refused goes before those of connections that were.
    void guessersHoldAnAdministratorBriefly_data()
    {
        QTest::addColumn<QString>("guessedHere");
        QTest::addColumn<int>("connectionsHere");
        QTest::addColumn<int>("guessingMs");
        QTest::addColumn<int>("paces"); // his longest wait, in paces of the name's checks
        // Six connections from his address guess at another name while three elsewhere guess at
        // admin; his login must come within 2000 ms with no pace added.
        QTest::newRow("other names here") << QStringLiteral("root") << 6 << 4500 << 0;
        // Four connections from his own address guess at admin; his login may wait two paces plus
        // 2000 ms.
        QTest::newRow("his name here") << QStringLiteral("admin") << 4 << 10000 << 2;
    }
    void guessersHoldAnAdministratorBriefly()
    {
        QFETCH(QString, guessedHere);
        QFETCH(int, connectionsHere);
        QFETCH(int, guessingMs);
        QFETCH(int, paces);
        Fixture->Server->Logins.Throttle.SetEnabled(true); // the waits in use
        const quint16 port = Fixture->Server->Port();
        TRawClient earlier(port);
        QVERIFY(earlier.WaitConnected());
        // Admin logs in once from the loopback address before any guessing starts.
        earlier.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        QVERIFY(earlier.NextMessage().value_or(QString()).startsWith("Login,1,"));

        const TLoginPeers here(port, connectionsHere, {QStringLiteral("127.0.0.1")}, guessedHere);
        const TLoginPeers elsewhere(port, 3, {"127.0.0.9", "127.0.0.10", "127.0.0.11"}, QStringLiteral("admin"));
        // Their guessing, each of their waits served.
        for (int waited = 0; waited < guessingMs; waited += 100) {
            QTRY_VERIFY(HeldLogins() > 0);
            Clock->Advance(100);
        }
        TRawClient admin(port);
        QVERIFY(admin.WaitConnected());
        admin.Socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")));
        // With paces 2 the limit is twice PaceMs plus 2000 ms of manual clock; with 0 it is 2000
        // ms.
        const qint64 limitMs = paces * Fixture->Server->Logins.Throttle.Settings().PaceMs + 2000;
        const std::optional<QString> reply = NextMessageWithin(admin, limitMs);
        QVERIFY2(reply && reply->startsWith("Login,1,"),
                 qPrintable(reply.value_or(QStringLiteral("no reply within %1 ms").arg(limitMs))));
    }

    // Guesses at one name from many addresses at once are checked no faster than from one.
    void guessesFromManyAddressesArePaced()
    {
        Fixture->Server->Logins.Throttle.SetEnabled(true);
        const quint16 port = Fixture->Server->Port();
        std::vector<std::unique_ptr<TRawClient>> guessers;
        // Forty connections, each from its own source address, all guessing at admin with
        // different passwords.
        for (int i = 1; i <= 40; ++i)
            guessers.push_back(std::make_unique<TRawClient>(port, QStringLiteral("127.0.3.%1").arg(i)));
        for (qsizetype i = 0; i < qsizetype(guessers.size()); ++i) {
            QVERIFY(guessers[size_t(i)]->WaitConnected());
            guessers[size_t(i)]->Socket.write(
                FrameMessage(ServerRequest::Login("admin", QStringLiteral("guess%1").arg(i))));
        }
        // Every guess is answered, held or its connection closed; then two and a half seconds pass.
        int answered = 0;
        // answered lives outside the lambda, so each message read counts once across calls; the
        // state is settled when answered, held and closed connections together cover all forty.
        const auto settled = [&] {
            int closed = 0;
            for (const auto &guesser : guessers) {
                guesser->Reader.Append(guesser->Socket.readAll());
                while (guesser->Reader.Next())
                    ++answered;
                closed += guesser->Socket.state() == QAbstractSocket::UnconnectedState;
            }
            return answered + HeldLogins() + closed >= int(guessers.size());
        };
        QTRY_VERIFY(settled());
        // Two and a half seconds of manual clock let the name's pace release whatever it will; the
        // second settle counts the answers that came from it.
        Clock->Advance(2500);
        // Answers are limited to NameAllowance plus one, so forty addresses get no more checks
        // than a single address would in that time.
        QTRY_VERIFY(settled());
        // The name's free allowance, and then the one check its pace lets through.
        QVERIFY2(answered <= Fixture->Server->Logins.Throttle.Settings().NameAllowance + 1,
                 qPrintable(QString::number(answered)));
    }

    // The system log names who was refused only as far as it can safely: an attempted name that
    // is no administrator's is not written at all, a known one escaped and short.
    void refusedNamesInTheSystemLog()
    {
        // A name with a quote, a newline, markup and 300 more characters, which matches no
        // administrator.
        const QString attacker = QStringLiteral("x'\n<script>") + QString(300, u'A');
        TTestClient guesser(Fixture->Server->Port());
        QCOMPARE(guesser.LogIn(attacker, "p1"), QStringLiteral("Login,0"));
        QCOMPARE(guesser.LogIn("admin", "p2"), QStringLiteral("Login,0"));
        Fixture->Server->Close(); // ends the burst: its line is written
        // Both refusals come from one address, so their burst is written as a single line.
        QTRY_COMPARE(SysLogLines(Fixture->Database, QString()).size(), 1);
        const QStringList lines = SysLogLines(Fixture->Database, QString());
        const QString line = lines.first();
        // The unknown name appears only as an unknown-account word, while admin is named.
        QVERIFY2(line.contains(QStringLiteral("未知账号")) && line.contains("admin") &&
                     line.contains(QStringLiteral("登录失败")),
                 qPrintable(line));
        // AAAA would appear if any part of the long name's tail had been written.
        QVERIFY2(!line.contains("<script>") && !line.contains('\n') && !line.contains("AAAA"), qPrintable(line));
    }

    // ---- one-reply requests ------------------------------------------------------------------

    void wordsAreComparedExactly()
    {
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // Wrong case, a trailing blank, the login word in capitals and an unknown word: each is
        // dropped without a reply and without closing the connection, so the first reply is the
        // Time's.
        for (const char *request : {"time", "machine", "LOGIN,1.0,admin,pelto", "Time ", "Unknown"})
            client->Send(request);
        client->Send("Time");
        const QString time = client->NextReply();
        QVERIFY(client->IsConnected());
        // The reply carries the time to the minute, with no seconds, and must be within two
        // minutes of this host's clock.
        QVERIFY2(Matches(time, "Time,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"), qPrintable(time));
        const QDateTime serverTime = QDateTime::fromString(GetField(time, 2), "yyyy-MM-dd HH:mm");
        QVERIFY(qAbs(serverTime.secsTo(QDateTime::currentDateTime())) < 120);
        // WorkTimeSetup is answered with its word alone.
        QCOMPARE(client->Request("WorkTimeSetup"), QStringLiteral("WorkTimeSetup"));
    }

    // The table is read on the port's database thread, not the main one, and is in use before the
    // client hears the answer.
    void workTimeModifyReloadsTheTable()
    {
        int reloads = 0;
        std::atomic<int> readsOnTheMainThread = 0;
        // WorkTimeModified returns work for the database thread and a step run with its result;
        // the work counts runs on the main thread and the second step counts reloads.
        Fixture->Server->WorkTimeModified = [&] {
            return TDatabaseThread::TConnectedWork<void>{[&](TRWDatabaseClass &) {
                                                             if (QThread::currentThread() == qApp->thread())
                                                                 ++readsOnTheMainThread;
                                                             return TResult<void>();
                                                         },
                                                         [&reloads](const TResult<void> &) { ++reloads; }};
        };
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // reloads is already 1 when the reply is read, so the reload finished before the answer
        // went out; fields after the word change nothing.
        QCOMPARE(client->Request("WorkTimeModify,3"), QStringLiteral("WorkTimeModify"));
        QCOMPARE(reloads, 1);
        QCOMPARE(client->Request("WorkTimeModify,x,y"), QStringLiteral("WorkTimeModify"));
        QCOMPARE(reloads, 2);
        QCOMPARE(client->Request("WorkTimeSetup"), QStringLiteral("WorkTimeSetup"));
        // No reload ran on the main thread.
        QCOMPARE(readsOnTheMainThread, 0);
    }

    // A login whose database answer is on its way when the server ends is dropped while the server's
    // members still live: its attempt is finished on the login throttle and its clock, never after.
    void loginAnsweredWhileTheServerEnds()
    {
        // A clock that counts the reads made once ServerGone is set.
        class TClockOfTheEnd : public TManualClock {
        public:
            qint64 NowMs() const override
            {
                if (ServerGone)
                    ++ReadsAfterTheServer;
                return TManualClock::NowMs();
            }
            std::atomic<bool> ServerGone = false;
            mutable std::atomic<int> ReadsAfterTheServer = 0;
        };
        TClockOfTheEnd clock;
        Fixture->Server->Logins.UseWaitClock(clock);
        UseWaits(1000);
        // The port's database thread is held by a work-time reload until the gate opens.
        QSemaphore started;
        QSemaphore gate;
        Fixture->Server->WorkTimeModified = [&] {
            return TDatabaseThread::TConnectedWork<void>{[&](TRWDatabaseClass &) {
                                                             started.release();
                                                             gate.acquire();
                                                             return TResult<void>();
                                                         },
                                                         [](const TResult<void> &) {}};
        };
        const auto holder = Fixture->LoggedInClient();
        QVERIFY(holder);
        QVERIFY(holder->Send("WorkTimeModify"));
        // started is released inside the work, so once tryAcquire succeeds the database thread is
        // inside the reload and blocked on the gate.
        QVERIFY(QTest::qWaitFor([&] { return started.tryAcquire(); }));
        TTestClient login(Fixture->Server->Port());
        QVERIFY(login.Send(ServerRequest::Login("admin", "pelto")));
        // Both wait for the database: the login's check is queued behind the reload.
        QTRY_COMPARE(int(std::ranges::count_if(Fixture->Server->findChildren<TManagerClient *>(),
                                               [](const TManagerClient *client) { return client->RequestHeld; })),
                     2);
        // destroyed is emitted from QObject's destructor, after TManagerServer's own members are
        // gone, so any clock read from then on comes after the throttle.
        QObject::connect(Fixture->Server.get(), &QObject::destroyed, [&clock] { clock.ServerGone = true; });
        // The gate opens before the reset, so the queued login check can finish while the server
        // is being destroyed.
        gate.release();
        Fixture->Server.reset();
        // Zero reads means the login's attempt was settled while the server's members lived, or
        // dropped without touching the clock.
        QCOMPARE(clock.ReadsAfterTheServer.load(), 0);
    }

    void framingKeepsMessagesApart()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Fixture->Server->Port());
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // Three requests in one write are three requests, each answered in order.
        socket.write(FrameMessage(ServerRequest::Login("admin", "pelto")) + FrameMessage("Machine") +
                     FrameMessage("WorkTimeSetup"));
        // The reader splits the byte stream into messages however the bytes are grouped on
        // arrival.
        TMessageReader reader;
        QStringList replies;
        QDeadlineTimer deadline(5000);
        while (replies.size() < 3 && !deadline.hasExpired()) {
            QTest::qWait(5);
            reader.Append(socket.readAll());
            while (const std::optional<QString> reply = reader.Next())
                replies << *reply;
        }
        QCOMPARE(replies.size(), 3);
        QVERIFY(replies.at(0).startsWith("Login,1,"));
        QCOMPARE(replies.at(1), QStringLiteral("Machine,0"));
        QCOMPARE(replies.at(2), QStringLiteral("WorkTimeSetup"));
        // A message announced longer than the limit ends the connection.
        QByteArray header(4, '\0');
        // A four-byte big-endian length one over MaxMessageBytes; the server closes on the header
        // alone, with no body sent.
        qToBigEndian<quint32>(quint32(MaxMessageBytes + 1), header.data());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("因消息过长而关闭")));
        socket.write(header);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void machineRecords()
    {
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        QCOMPARE(client->Request("Machine"), QStringLiteral("Machine,0"));
        QCOMPARE(client->Request("MachineState"), QStringLiteral("MachineState,0"));

        TTerminalEmulatorSettings settings;
        settings.UserCapacity = 100;
        settings.FingerprintCapacity = 200;
        settings.FaceCapacity = 50;
        // Terminal 3 with set capacities; its users below hold three fingerprints and one face
        // between them, which MachineState reports as 3/200 and 1/50.
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(3, settings);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QVERIFY(emulator->AddUser(TerminalUser("1", "a", 0, "F", "G", "P")));
        QVERIFY(emulator->AddUser(TerminalUser("2", "b", 0, "F")));
        // Two hours behind, so MachineState's clock is compared with now minus 7200 s.
        emulator->SetClockOffset(-7200);
        TMachine &connected = *Fixture->Machines.Items.front();
        // A comma in the name and a backslash, CR and LF in the remark exercise the reply's
        // escaping.
        connected.MachName = "门口,一号";
        connected.Remark = "a\\b\r\nc";
        TMachine &stopped = Fixture->AddTerminalRecord(5);
        stopped.MachineTime = "2020-01-02 03:04:05";
        stopped.UserUsage = "9/10";

        const QString port = QString::number(connected.Port);
        const QString before = client->Request("Machine");
        // Machine answers from the records without asking a terminal: the connected one's time and
        // usage are empty, the stopped record shows what was set on it, and its name is generated
        // from its number.
        QCOMPARE(before, "Machine,2\r\n1,2,3,门口\\,一号,127.0.0.1," + port + ",已连接,,,,,a\\\\b\\r\\nc" +
                             "\r\n2,1,5,考勤机5,127.0.0.1,4370,未连接,2020-01-02 03:04:05,9/10,,,");
        const TMachineRecord record = ParseMachineRecord(ReplyRecords(before).first());
        QCOMPARE(record.MachName, QStringLiteral("门口,一号"));
        QCOMPARE(record.Remark, QStringLiteral("a\\b\r\nc"));
        QCOMPARE(record.Status, int(msConnected));

        // MachineState reads the connected terminal: usage and clock come fresh, while the stopped
        // record's line equals what Machine gave.
        const QStringList state = ReplyRecords(client->Request("MachineState"));
        QCOMPARE(state.size(), 2);
        const TMachineRecord fresh = ParseMachineRecord(state.at(0));
        QCOMPARE(fresh.UserUsage, QStringLiteral("2/100"));
        QCOMPARE(fresh.FingerUsage, QStringLiteral("3/200"));
        QCOMPARE(fresh.FaceUsage, QStringLiteral("1/50"));
        const QDateTime terminalTime = QDateTime::fromString(fresh.MachineTime, "yyyy-MM-dd HH:mm:ss");
        QVERIFY(qAbs(terminalTime.secsTo(QDateTime::currentDateTime().addSecs(-7200))) < 60);
        QCOMPARE(state.at(1), ReplyRecords(before).at(1));
        // Reading the terminal left it taking sign-ins.
        QVERIFY(emulator->IsEnabled());
    }

    void synTime_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("pattern"); // NOW: the server's clock; OLD: the disconnected record's time
        QTest::addColumn<bool>("clockSet");
        QTest::newRow("no fields") << "SynTime"
                                   << "SynTime,0" << false;
        QTest::newRow("one terminal") << "SynTime,1"
                                      << "SynTime,1\r\n1,NOW" << true;
        QTest::newRow("same terminal twice") << "SynTime,1,1"
                                             << "SynTime,2\r\n1,NOW\r\n1,NOW" << true;
        // An unknown number counts in the reply's total but has no line: count 2, one line.
        QTest::newRow("unknown number is counted") << "SynTime,8,1"
                                                   << "SynTime,2\r\n1,NOW" << true;
        QTest::newRow("disconnected keeps its time") << "SynTime,2"
                                                     << "SynTime,1\r\n2,OLD" << false;
        // Parsing stops at the first empty field, so terminal 1 after it is never set.
        QTest::newRow("empty field ends the list") << "SynTime,2,,1"
                                                   << "SynTime,1\r\n2,OLD" << false;
        // A field that is not a number spoils the whole request: count 0 and nothing set.
        QTest::newRow("not a number") << "SynTime,1,x"
                                      << "SynTime,0" << false;
        QTest::newRow("lone backslash") << "SynTime,1,2\\"
                                        << "SynTime,0" << false;
    }
    void synTime()
    {
        QFETCH(QString, request);
        QFETCH(QString, pattern);
        QFETCH(bool, clockSet);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        emulator->SetClockOffset(-86400);
        Fixture->AddTerminalRecord(2).MachineTime = "2020-01-02 03:04:05";
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);

        const QString reply = client->Request(request);
        // The pattern is escaped first and NOW and OLD replaced afterwards, so the inserted
        // expressions keep their backslashes.
        pattern = QRegularExpression::escape(pattern)
                      .replace("NOW", TimePattern)
                      .replace("OLD", QRegularExpression::escape("2020-01-02 03:04:05"));
        QVERIFY2(Matches(reply, pattern), qPrintable(reply));
        const qint64 offset = emulator->Clock().secsTo(QDateTime::currentDateTime());
        // The emulator starts a day, 86400 s, behind: a set clock is within a minute of now, an
        // unset one still over 80000 s behind.
        QVERIFY2(clockSet ? qAbs(offset) < 60 : offset > 80000, qPrintable(QString::number(offset)));
        // The record keeps the time the reply sent.
        if (clockSet)
            QCOMPARE(Fixture->Machines.Items.front()->MachineTime, GetField(ReplyRecords(reply).first(), 2));
        QVERIFY(emulator->IsEnabled());
    }

    void delUser_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("left1"); // users left on terminal 1
        QTest::addColumn<QStringList>("left2");
        const QStringList all1 = {"5", "6"};
        const QStringList all2 = {"5", "6", "7"};
        // Reply is the staff number and 1; terminal 3 is a record with no connection and is
        // skipped rather than failing the request.
        QTest::newRow("from every listed terminal") << "DelUser,5,1,2,3"
                                                    << "DelUser,5,1" << QStringList{"6"} << QStringList{"6", "7"};
        // Terminal 1 never held user 7: it could not be deleted there.
        QTest::newRow("missing on one terminal") << "DelUser,7,1,2"
                                                 << "DelUser,7,0" << all1 << QStringList{"5", "6"};
        // A disconnected terminal and an unknown number are both skipped: nothing is deleted and
        // the reply is still 1.
        QTest::newRow("unknown and disconnected terminals") << "DelUser,5,3,9"
                                                            << "DelUser,5,1" << all1 << all2;
        QTest::newRow("no terminals") << "DelUser,5"
                                      << "DelUser,5,1" << all1 << all2;
        // A terminal field that is not a number fails the request before any deletion, so both
        // terminals keep user 5.
        QTest::newRow("machine field not a number") << "DelUser,5,1,x"
                                                    << "DelUser,5,0" << all1 << all2;
        // A staff number that is not a number gives 0 in both fields and deletes nothing.
        QTest::newRow("staff number not a number") << "DelUser,abc,1"
                                                   << "DelUser,0,0" << all1 << all2;
        // The empty field ends the list, so only terminal 2 loses user 6.
        QTest::newRow("empty field ends the list") << "DelUser,6,2,,1"
                                                   << "DelUser,6,1" << all1 << QStringList{"5", "7"};
    }
    void delUser()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QStringList, left1);
        QFETCH(QStringList, left2);
        TTerminalEmulator *first = Fixture->AddConnectedTerminal(1);
        TTerminalEmulator *second = Fixture->AddConnectedTerminal(2);
        QVERIFY2(first && second, qPrintable(Fixture->Error));
        Fixture->AddTerminalRecord(3);
        for (const char *enroll : {"5", "6"}) {
            QVERIFY(first->AddUser(TerminalUser(enroll, "x")));
            QVERIFY(second->AddUser(TerminalUser(enroll, "x")));
        }
        QVERIFY(second->AddUser(TerminalUser("7", "x")));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);

        QCOMPARE(client->Request(request), reply);
        QCOMPARE(EnrollsOf(*first), left1);
        QCOMPARE(EnrollsOf(*second), left2);
        QVERIFY(first->IsEnabled() && second->IsEnabled());
    }

    void delUserExAndClearUser_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("left");
        const QStringList all = {"1", "2", "3"};
        // After the terminal number come the staff numbers; the reply lists those deleted in
        // request order and leaves out 9, which the terminal did not hold.
        QTest::newRow("delete listed") << "DelUserEx,1,3,1,9"
                                       << "DelUserEx,3,1" << QStringList{"2"};
        QTest::newRow("nothing listed") << "DelUserEx,1"
                                        << "DelUserEx" << all;
        QTest::newRow("unknown terminal") << "DelUserEx,7,1"
                                          << "DelUserEx" << all;
        QTest::newRow("disconnected terminal") << "DelUserEx,2,1"
                                               << "DelUserEx" << all;
        // A malformed request deletes nothing and is answered with the word alone.
        QTest::newRow("malformed") << "DelUserEx,1,1\\"
                                   << "DelUserEx" << all;
        QTest::newRow("clear") << "ClearUser,1"
                               << "ClearUser,1" << QStringList{};
        // ClearUser answers 0 for an unknown, disconnected or unparsable terminal and clears
        // nothing.
        QTest::newRow("clear unknown terminal") << "ClearUser,7"
                                                << "ClearUser,0" << all;
        QTest::newRow("clear disconnected terminal") << "ClearUser,2"
                                                     << "ClearUser,0" << all;
        QTest::newRow("clear, number not a number") << "ClearUser,x"
                                                    << "ClearUser,0" << all;
    }
    void delUserExAndClearUser()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QStringList, left);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        Fixture->AddTerminalRecord(2);
        for (const char *enroll : {"1", "2", "3"})
            QVERIFY(emulator->AddUser(TerminalUser(enroll, "x")));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        QCOMPARE(client->Request(request), reply);
        QCOMPARE(EnrollsOf(*emulator), left);
        QVERIFY(emulator->IsEnabled());
    }

    // ---- streamed jobs -----------------------------------------------------------------------

    void viewUserListsTheTerminalsUsers()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        // Enroll 007 with privilege 3 is reported as 7 and as an administrator.
        QVERIFY(emulator->AddUser(TerminalUser("007", "张,三", 3, "F0", {}, "P")));
        QVERIFY(emulator->AddUser(TerminalUser("12", "李四", 0, "F0", {}, "P")));
        // An enroll that is not a number counts in UserCount but gets no Process step.
        TEmulatedUser disabled = TerminalUser("abc", "not a number");
        disabled.Enabled = false;
        QVERIFY(emulator->AddUser(disabled));
        const auto client = Fixture->LoggedInClient();
        const auto other = Fixture->LoggedInClient();
        QVERIFY(client && other);

        // A Cancel while no job runs does not reach the next one; the step word's case does not matter.
        client->Send("ViewUser,CANCEL");
        // The Cancel sent before was dropped, and start in lower case begins the job.
        client->Send("ViewUser,start,1");
        QCOMPARE(client->NextReply(), QStringLiteral("ViewUser,UserCount,3"));
        client->Link.AnswerStep("ViewUser", false);
        const QString step = client->NextReply();
        // The enroll number goes out in decimal, and its templates are asked under that number.
        QCOMPARE(step, QStringLiteral("ViewUser,Process,7,张\\,三,1,1,0,0,0"));
        QVERIFY(!emulator->IsEnabled()); // no sign-ins while the job reads the users
        // The parse undoes the escaping of the name's comma.
        const TTerminalUser user = ParseTerminalUser(step);
        QCOMPARE(user.Enroll, QStringLiteral("7"));
        QCOMPARE(user.Name, QStringLiteral("张,三"));
        QVERIFY(user.Administrator && user.Enabled);
        // A Cancel of another connection does not touch this job.
        other->Send("ViewUser,Cancel");
        client->Link.AnswerStep("ViewUser", false);
        QCOMPARE(client->NextReply(), QStringLiteral("ViewUser,Process,12,李四,0,1,1,0,1"));
        // A user whose enroll number is not a number cannot be named in a step.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("登记号不是数字")));
        client->Link.AnswerStep("ViewUser", false);
        // Two Process steps for three counted users; the third produced only the warning, and the
        // job still completes with 1.
        QCOMPARE(client->NextReply(), QStringLiteral("ViewUser,Complete,1"));
        // The other client got nothing for its Cancel.
        QVERIFY(other->Replies.isEmpty());
        QVERIFY(emulator->IsEnabled());
        QVERIFY(!Fixture->Server->Terminals.JobBusy("ViewUser"));
    }

    void jobsCanBeCancelledPartWay_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("expected");
        // Four users on the terminal; after the cancelled second Process the job ends with code 2
        // and no third step.
        QTest::newRow("ViewUser") << "ViewUser,Start,1"
                                  << QStringList{"ViewUser,UserCount,4", "ViewUser,Process,1,t1,0,1,1,0,0",
                                                 "ViewUser,Process,2,t2,0,1,1,0,0", "ViewUser,Complete,2"};
        // Start fields: terminal, count, the three template flags, then the four staff numbers;
        // two are processed before the cancel takes effect.
        QTest::newRow("GetUserData") << "GetUserData,Start,1,4,1,1,1,1,2,3,4"
                                     << QStringList{"GetUserData,Process,1,1", "GetUserData,Process,2,1",
                                                    "GetUserData,Complete,2"};
        QTest::newRow("SetUserData") << "SetUserData,Start,1,4,1,1,1,1,2,3,4"
                                     << QStringList{"SetUserData,Process,1", "SetUserData,Process,2",
                                                    "SetUserData,Complete,2"};
    }
    void jobsCanBeCancelledPartWay()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, expected);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        for (int num = 1; num <= 4; ++num) {
            const QString n = QString::number(num);
            QVERIFY(emulator->AddUser(TerminalUser(n, "t" + n, 0, "T" + n)));
            QVERIFY(Fixture->AddStaff(num, "u" + n, false, "S" + n));
        }
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // The second step is answered with Cancel: the job ends at the next user.
        const int steps = expected.size() - 1;
        // For ViewUser four expected messages give steps 3 and cancelAfter 2: UserCount and the
        // first Process are answered normally, the second Process with Cancel.
        QCOMPARE(RunExchange(*client, start, steps - 1), expected);
        QVERIFY(emulator->IsEnabled());
        QVERIFY(!Fixture->Server->Terminals.JobBusy(GetField(start, 1)));
        if (start.startsWith("GetUserData")) {
            // User 2's template came from the terminal before the cancel; user 3 still has its
            // Staff template.
            QCOMPARE(Fixture->StaffTemplates(2).first(), QStringLiteral("T2"));
            QCOMPARE(Fixture->StaffTemplates(3).first(), QStringLiteral("S3"));
        }
        if (start.startsWith("SetUserData")) {
            // The names went out; the templates' batch was dropped.
            QCOMPARE(emulator->User("4")->Name, QStringLiteral("u4"));
            // The templates batch was dropped at the cancel, so user 1 keeps the fingerprint the
            // terminal had.
            QCOMPARE(emulator->User("1")->Fingers[0], QStringLiteral("T1"));
        }
    }

    void secondStartWhileBusy_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("busy");
        QTest::newRow("ViewUser") << "ViewUser,Start,1"
                                  << "ViewUser,Complete,0,另一项考勤机操作正在进行";
        QTest::newRow("GetUserData") << "GetUserData,Start,1,2,1,1,1,1,2"
                                     << "GetUserData,Complete,0,另一项考勤机操作正在进行";
        QTest::newRow("SetUserData") << "SetUserData,Start,1,2,1,1,1,1,2"
                                     << "SetUserData,Complete,0,另一项考勤机操作正在进行";
    }
    void secondStartWhileBusy()
    {
        QFETCH(QString, start);
        QFETCH(QString, busy);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        for (int num = 1; num <= 2; ++num) {
            QVERIFY(emulator->AddUser(TerminalUser(QString::number(num), "u")));
            QVERIFY(Fixture->AddStaff(num, "u"));
        }
        // The job of the other kind reads another terminal: on the same one, its reading restarted the
        // first job's whenever it began before the first had ended (under load, the first's steps came twice).
        QVERIFY2(Fixture->AddConnectedTerminal(2), qPrintable(Fixture->Error));
        const auto first = Fixture->LoggedInClient();
        const auto second = Fixture->LoggedInClient();
        QVERIFY(first && second);
        // A 200 ms start delay keeps the first job armed while the second client's Start is
        // answered.
        Fixture->Server->Terminals.SetJobTiming(200, TServerFixture::JobPauseMs);
        first->Send(start);
        if (start.startsWith("ViewUser"))
            QCOMPARE(first->NextReply(), QStringLiteral("ViewUser,UserCount,2"));
        // Armed: a second Start of the kind is refused.
        QCOMPARE(second->Request(start), busy);
        const QString otherKind =
            start.startsWith("GetUserData") ? "SetUserData,Start,2,0,0,0,0" : "GetUserData,Start,2,0,1,1,1";
        QStringList steps;
        for (;;) {
            const QString message = first->NextReply();
            if (message == TTestClient::NoReply)
                QFAIL("the first job did not end");
            // Stored steps need no answer and are not counted.
            if (StepWord(message) == "Stored")
                continue;
            if (StepWord(message) != "Complete") {
                steps << message;
                if (steps.size() == 1) {
                    // Running: still refused, while a Start of another kind is taken.
                    QCOMPARE(second->Request(start), busy);
                    second->Send(otherKind);
                }
                first->Link.AnswerStep(GetField(start, 1), false);
                continue;
            }
            QCOMPARE(message, GetField(start, 1) + ",Complete,1");
            break;
        }
        QCOMPARE(steps.size(), 2);
        // The other kind's job ran beside the first and completed.
        QCOMPARE(second->NextReply(), GetField(otherKind, 1) + ",Complete,1");
        QVERIFY(emulator->IsEnabled());
    }

    void startForAnUnknownTerminal_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("atOnce");
        QTest::addColumn<QString>("later");
        // ViewUser checks its terminal at the Start and answers at once with code 2, for an
        // unknown number and for a disconnected record alike.
        QTest::newRow("ViewUser, unknown") << "ViewUser,Start,9"
                                           << "ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"
                                           << "";
        QTest::newRow("ViewUser, disconnected") << "ViewUser,Start,2"
                                                << "ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"
                                                << "";
        // The user-data jobs accept the Start and find the terminal missing only at their first
        // tick, ending with code 0.
        QTest::newRow("GetUserData") << "GetUserData,Start,9,1,1,1,1,5"
                                     << ""
                                     << "GetUserData,Complete,0,指定考勤机不存在";
        QTest::newRow("SetUserData") << "SetUserData,Start,9,1,1,1,1,5"
                                     << ""
                                     << "SetUserData,Complete,0,指定考勤机不存在";
    }
    void startForAnUnknownTerminal()
    {
        QFETCH(QString, start);
        QFETCH(QString, atOnce);
        QFETCH(QString, later);
        QVERIFY2(Fixture->AddConnectedTerminal(1), qPrintable(Fixture->Error));
        Fixture->AddTerminalRecord(2);
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // Long enough that a request sent right after the Start is answered first; a Start refused
        // at once arms nothing that could come in between.
        if (atOnce.isEmpty())
            Fixture->Server->Terminals.SetJobTiming(300, TServerFixture::JobPauseMs);
        client->Send(start);
        if (!atOnce.isEmpty()) {
            QCOMPARE(client->NextReply(), atOnce);
            // The refused Start armed nothing: no late message, and the next Start is not busy.
            QVERIFY(!Fixture->Server->Terminals.JobBusy(GetField(start, 1)));
            // A new ViewUser on terminal 1, which has no users, must be answered with a count of 0
            // before any other message arrives.
            QVERIFY(client->NothingBefore("ViewUser,Start,1", QStringLiteral("ViewUser,UserCount,0")));
            QCOMPARE(client->NextReply(), QStringLiteral("ViewUser,Complete,1"));
        } else {
            // No reply at once: the job itself finds the terminal missing, once its start delay has passed.
            QVERIFY(client->NothingBefore("WorkTimeSetup", QStringLiteral("WorkTimeSetup")));
            // 2000 ms covers the 300 ms start delay.
            QCOMPARE(client->NextReply(2000), later);
        }
        QVERIFY(!Fixture->Server->Terminals.JobBusy(GetField(start, 1)));
    }

    void incompleteStaffList_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reply");
        const QString incomplete = ",Complete,0,用户列表接收不完整";
        for (const QString command : {"GetUserData", "SetUserData"}) {
            QTest::addRow("%s, fewer than announced", qPrintable(command))
                << command + ",Start,1,3,1,1,1,5,6" << command + incomplete;
            QTest::addRow("%s, more than announced", qPrintable(command))
                << command + ",Start,1,1,1,1,1,5,6" << command + incomplete;
            QTest::addRow("%s, escaped comma is no separator", qPrintable(command))
                << command + ",Start,1,2,1,1,1,5\\,6" << command + incomplete;
            QTest::addRow("%s, not a number", qPrintable(command))
                << command + ",Start,1,2,1,1,1,5,x" << command + incomplete;
            // Too few fields: not even a count.
            QTest::addRow("%s, too few fields", qPrintable(command)) << command + ",Start,1" << command + incomplete;
            QTest::addRow("%s, none announced, none listed", qPrintable(command))
                << command + ",Start,1,0,1,1,1" << command + ",Complete,1";
        }
    }
    void incompleteStaffList()
    {
        QFETCH(QString, start);
        QFETCH(QString, reply);
        QVERIFY2(Fixture->AddConnectedTerminal(1), qPrintable(Fixture->Error));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // The reply comes straight from the Start, before any job is armed.
        QCOMPARE(client->Request(start), reply);
        QVERIFY(!Fixture->Server->Terminals.JobBusy(GetField(start, 1)));
        // Nothing armed, so nothing more comes.
        QVERIFY(client->NothingBefore("WorkTimeSetup", QStringLiteral("WorkTimeSetup")));
    }

    void getUserDataStoresTheTemplatesInStaff()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        // A 100000-character template checks that a long value is stored whole.
        const QString longTemplate = QString(100000, u'T');
        QVERIFY(emulator->AddUser(TerminalUser("5", "u5", 0, "F5a", longTemplate, "P5")));
        QVERIFY(emulator->AddUser(TerminalUser("6", "u6", 0, "F6a")));
        QVERIFY(Fixture->AddStaff(5, "u5"));
        QVERIFY(Fixture->AddStaff(6, "u6", false, "old1", "old2", "oldP"));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);

        // Staff number 8 has no row and is not on the terminal: its step still comes, saying the
        // terminal gave nothing.
        QCOMPARE(RunExchange(*client, ServerRequest::UserDataStart("GetUserData", 1, true, true, true, {5, 6, 8})),
                 (QStringList{"GetUserData,Process,5,1", "GetUserData,Process,6,1", "GetUserData,Process,8,0",
                              "GetUserData,Complete,1"}));
        QCOMPARE(Fixture->StaffTemplates(5), (QStringList{"F5a", longTemplate, "P5"}));
        // A template the terminal lacks leaves the Staff value, so user 6 keeps old2 and oldP.
        QCOMPARE(Fixture->StaffTemplates(6), (QStringList{"F6a", "old2", "oldP"}));
        // No row is created for staff number 8.
        QCOMPARE(Fixture->StaffTemplates(8), QStringList{"<no row>"});
        QVERIFY(emulator->IsEnabled());

        // Only the wanted templates are fetched.
        QVERIFY(emulator->AddUser(TerminalUser("6", "u6", 0, "new1", "new2", "newP")));
        QCOMPARE(RunExchange(*client, ServerRequest::UserDataStart("GetUserData", 1, false, true, false, {6})).last(),
                 QStringLiteral("GetUserData,Complete,1"));
        // Only the second finger changed; the first finger and the face keep what the first
        // exchange stored.
        QCOMPARE(Fixture->StaffTemplates(6), (QStringList{"F6a", "new2", "oldP"}));
    }

    void setUserDataWritesEmployeesToTheTerminal()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        // The password every written user gets on the terminal.
        Fixture->Server->Terminals.TerminalUserPassword = "246810";
        QVERIFY(Fixture->AddStaff(5, "张三", true, "F5a", "", "P5"));
        QVERIFY(Fixture->AddStaff(6, "李四", false, "F6a", "F6b", "P6"));
        // User 6 is already on the terminal, disabled with privilege 3; it is overwritten as
        // enabled with privilege 0.
        TEmulatedUser before = TerminalUser("6", "old", 3, "x", "y", "z");
        before.Enabled = false;
        QVERIFY(emulator->AddUser(before));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);

        // Staff number 8 has no row: no step, nothing written.
        QCOMPARE(RunExchange(*client, ServerRequest::UserDataStart("SetUserData", 1, true, true, true, {5, 8, 6})),
                 (QStringList{"SetUserData,Process,5", "SetUserData,Process,6", "SetUserData,Stored,5,6",
                              "SetUserData,Complete,1"}));
        QCOMPARE(EnrollsOf(*emulator), (QStringList{"5", "6"}));
        const TEmulatedUser admin = *emulator->User("5");
        QCOMPARE(admin.Name, QStringLiteral("张三"));
        QCOMPARE(admin.Privilege, 3);
        QCOMPARE(admin.Password, QStringLiteral("246810"));
        QVERIFY(admin.Enabled);
        QCOMPARE(admin.Fingers[0], QStringLiteral("F5a"));
        // Staff's empty second finger is written as empty.
        QCOMPARE(admin.Fingers[1], QString());
        QCOMPARE(admin.Face, QStringLiteral("P5"));
        const TEmulatedUser user = *emulator->User("6");
        QCOMPARE(user.Privilege, 0);
        QVERIFY(user.Enabled);
        QCOMPARE(user.Fingers[0], QStringLiteral("F6a"));
        QCOMPARE(user.Fingers[1], QStringLiteral("F6b"));
        QCOMPARE(user.Face, QStringLiteral("P6"));
        QVERIFY(emulator->IsEnabled());

        // With no template wanted, each employee with a row still gets a step and no template moves;
        // the users' batch is all he needs.
        QVERIFY(Fixture->AddStaff(7, "王五", false, "F7a", "F7b", "P7"));
        QCOMPARE(RunExchange(*client, ServerRequest::UserDataStart("SetUserData", 1, false, false, false, {7})),
                 (QStringList{"SetUserData,Stored,7", "SetUserData,Process,7", "SetUserData,Complete,1"}));
        // No template moved, although Staff holds them for user 7.
        QCOMPARE(emulator->User("7")->Fingers[0], QString());
        QCOMPARE(emulator->User("7")->Face, QString());
    }

    // A full terminal stores what fits: the Stored step names exactly the employees it holds with all
    // that was wanted of them, the Complete the first it refused.
    void setUserDataReportsAUserTheTerminalRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("userCapacity");
        QTest::addColumn<int>("fingerprintCapacity");
        QTest::addColumn<bool>("templates");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("stored");
        // A 17-character password that the terminal refuses when user 5 is written: nothing is
        // stored and no Stored step comes.
        QTest::newRow("user refused as written")
            << "12345678901234567" << 100 << 100 << true << QStringList{"SetUserData,Complete,0,写入用户5错误"}
            << QStringList{};
        // Room for two users: the batch keeps 5 and 6 and refuses 7; with templates wanted the
        // users batch is not the last, so no Stored step is sent.
        QTest::newRow("user refused by the batch, templates wanted")
            << "371942" << 2 << 100 << true << QStringList{"SetUserData,Complete,0,写入用户7错误"}
            << QStringList{"5", "6"};
        QTest::newRow("user refused by the batch, no template wanted")
            << "371942" << 2 << 100 << false
            << QStringList{"SetUserData,Stored,5,6", "SetUserData,Complete,0,写入用户7错误"} << QStringList{"5", "6"};
        // Room for two fingerprints: 5 takes one, 6 needs two and is refused, 7 needs none; Stored
        // names 5 and 7 and the Complete names 6.
        QTest::newRow("template refused by the batch")
            << "371942" << 100 << 2 << true
            << QStringList{"SetUserData,Process,5", "SetUserData,Process,6", "SetUserData,Process,7",
                           "SetUserData,Stored,5,7", "SetUserData,Complete,0,写入用户6错误"}
            << QStringList{"5", "6", "7"};
    }
    void setUserDataReportsAUserTheTerminalRefused()
    {
        QFETCH(QString, password);
        QFETCH(int, userCapacity);
        QFETCH(int, fingerprintCapacity);
        QFETCH(bool, templates);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, stored);
        TTerminalEmulatorSettings settings;
        settings.UserCapacity = userCapacity;
        settings.FingerprintCapacity = fingerprintCapacity;
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1, settings);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        Fixture->Server->Terminals.TerminalUserPassword = password;
        // 6 needs two fingerprints where one place is left; 7 needs none.
        QVERIFY(Fixture->AddStaff(5, "u5", false, "F5"));
        QVERIFY(Fixture->AddStaff(6, "u6", false, "F6a", "F6b"));
        QVERIFY(Fixture->AddStaff(7, "u7", false));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // One flag is used for both fingers and the face.
        QCOMPARE(RunExchange(*client, ServerRequest::UserDataStart("SetUserData", 1, templates, templates, templates,
                                                                   {5, 6, 7})),
                 messages);
        QCOMPARE(EnrollsOf(*emulator), stored);
        QVERIFY(emulator->IsEnabled());
        QVERIFY(!Fixture->Server->Terminals.JobBusy("SetUserData"));
    }

    // A failed read of an employee is a failure, not a missing employee: the job ends with code 0 and
    // the reason instead of reporting the users as written.
    void setUserDataWhenTheDatabaseFails_data()
    {
        QTest::addColumn<bool>("partWay");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("from the first employee") << false << QStringList{"SetUserData,Complete,0,读取用户5错误"};
        QTest::newRow("part-way") << true
                                  << QStringList{"SetUserData,Process,5", "SetUserData,Complete,0,读取用户6错误"};
    }
    void setUserDataWhenTheDatabaseFails()
    {
        QFETCH(bool, partWay);
        QFETCH(QStringList, messages);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QVERIFY(Fixture->AddStaff(5, "u5", false, "F5"));
        QVERIFY(Fixture->AddStaff(6, "u6", false, "F6"));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        TDbQuery alter(Fixture->Database);
        // Renaming Staff makes the read fail: before the Start for the first row, or after the
        // first Process step for the second.
        if (!partWay)
            QVERIFY(alter.Exec("ALTER TABLE Staff RENAME TO StaffAway"));
        client->Send(ServerRequest::UserDataStart("SetUserData", 1, true, true, true, {5, 6}));
        QStringList received;
        for (;;) {
            const QString message = client->NextReply();
            received << message;
            if (message == TTestClient::NoReply || StepWord(message) == "Complete")
                break;
            // The database goes while the templates of the first employee are written.
            if (partWay && received.size() == 1)
                QVERIFY(alter.Exec("ALTER TABLE Staff RENAME TO StaffAway"));
            client->Link.AnswerStep("SetUserData", false);
        }
        QCOMPARE(received, messages);
        QVERIFY(emulator->IsEnabled());
        QVERIFY(!Fixture->Server->Terminals.JobBusy("SetUserData"));
        // The table gets its name back.
        QVERIFY(alter.Exec("ALTER TABLE StaffAway RENAME TO Staff"));
    }

    void jobsOnATerminalWhoseLinkIsDown_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("complete");
        QTest::newRow("GetUserData") << "GetUserData,Start,1,2,1,1,1,5,6"
                                     << "GetUserData,Complete,0,考勤机[考勤机1]连接失败";
        QTest::newRow("SetUserData") << "SetUserData,Start,1,2,1,1,1,5,6"
                                     << "SetUserData,Complete,0,考勤机[考勤机1]连接失败";
    }
    void jobsOnATerminalWhoseLinkIsDown()
    {
        QFETCH(QString, start);
        QFETCH(QString, complete);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QVERIFY(Fixture->AddStaff(5, "u5", false, "S5"));
        QVERIFY(Fixture->AddStaff(6, "u6", false, "S6"));
        // The emulator stops and the link is seen down before the client logs in.
        emulator->Stop();
        QTRY_VERIFY(!Fixture->Machines.Items.front()->Control->IsConnected());
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("上失败：")));
        // The Start is accepted, but the first tick cannot reach the terminal, so a Complete with
        // code 0 naming it is the only message.
        QCOMPARE(RunExchange(*client, start), QStringList{complete});
        // Staff is left untouched.
        QCOMPARE(Fixture->StaffTemplates(5).first(), QStringLiteral("S5"));
        QVERIFY(!Fixture->Server->Terminals.JobBusy(GetField(start, 1)));
    }

    void jobsCutOffByALostLink_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("complete");
        // The terminal is named, not a user the job happened to be at.
        QTest::newRow("ViewUser") << "ViewUser,Start,1"
                                  << "ViewUser,Complete,0,考勤机[考勤机1]连接中断";
        QTest::newRow("GetUserData") << "GetUserData,Start,1,3,1,1,1,1,2,3"
                                     << "GetUserData,Complete,0,考勤机[考勤机1]连接中断";
        QTest::newRow("SetUserData") << "SetUserData,Start,1,3,1,1,1,1,2,3"
                                     << "SetUserData,Complete,0,考勤机[考勤机1]连接中断";
    }
    void jobsCutOffByALostLink()
    {
        QFETCH(QString, start);
        QFETCH(QString, complete);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        for (int num = 1; num <= 3; ++num) {
            const QString n = QString::number(num);
            QVERIFY(emulator->AddUser(TerminalUser(n, "t" + n, 0, "T" + n)));
            QVERIFY(Fixture->AddStaff(num, "u" + n, false, "S" + n));
        }
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        const QString command = GetField(start, 1);
        client->Send(start);
        // The link goes at the first step about a user.
        for (QString step = client->NextReply(); StepWord(step) != "Process"; step = client->NextReply()) {
            QVERIFY2(step != TTestClient::NoReply, qPrintable(step));
            client->Link.AnswerStep(command, false);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("上失败：")));
        // The link goes after the first Process step; answering that step sends the job into a
        // terminal call that fails.
        emulator->Stop();
        client->Link.AnswerStep(command, false);
        QString last;
        // Process steps already on their way are answered and passed over until the final message.
        do {
            last = client->NextReply();
            client->Link.AnswerStep(command, false);
        } while (StepWord(last) == "Process");
        QCOMPARE(last, complete);
        QVERIFY(!Fixture->Server->Terminals.JobBusy(command));
    }

    // A terminal that closed its link or stopped answering (it hangs) shows as lost.
    void requestsToATerminalWhoseLinkWasLost_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("link closed") << false;
        QTest::newRow("terminal hangs") << true;
    }
    void requestsToATerminalWhoseLinkWasLost()
    {
        QFETCH(bool, hangs);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        TMachine &machine = *Fixture->Machines.Items.front();
        // A 300 ms link timeout makes a hanging terminal count as lost quickly.
        machine.Control->TimeoutMs = 300;
        emulator->SetClockOffset(-86400);
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // This MachineState fills in clock and usage, so their emptiness afterwards shows they
        // were cleared on the loss.
        const TMachineRecord before = ParseMachineRecord(ReplyRecords(client->Request("MachineState")).first());
        QVERIFY(!before.MachineTime.isEmpty() && !before.UserUsage.isEmpty());

        if (hangs) {
            emulator->SetAnswering(false);
        } else {
            emulator->Stop();
            QTRY_VERIFY(!machine.Control->IsConnected());
        }
        // Neither the old clock as if it had been set, nor the counts read before.
        QCOMPARE(client->Request("SynTime,1"), QStringLiteral("SynTime,1\r\n1,"));
        const TMachineRecord after = ParseMachineRecord(ReplyRecords(client->Request("MachineState")).first());
        QVERIFY(after.MachineTime.isEmpty() && after.UserUsage.isEmpty() && after.FingerUsage.isEmpty());
        QCOMPARE(after.StateText, QStringLiteral("连接失败"));
        QCOMPARE(after.Status, int(msFailed));
        QVERIFY(!machine.Connected);
        // ClearUser now fails with 0, as for a disconnected terminal.
        QCOMPARE(client->Request("ClearUser,1"), QStringLiteral("ClearUser,0"));
        QCOMPARE(client->Request(ServerRequest::ViewUserStart(1)),
                 QStringLiteral("ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"));
    }

    void viewUserStartWhenTheCountCannotBeRead()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        Fixture->Machines.Items.front()->Control->TimeoutMs = 300;
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        emulator->SetAnswering(false);
        // The count is read at the Start; when it cannot be, the Start is answered with code 2 and
        // nothing is armed.
        QCOMPARE(client->Request(ServerRequest::ViewUserStart(1)),
                 QStringLiteral("ViewUser,Complete,2,取获取数量出错"));
        QVERIFY(!Fixture->Server->Terminals.JobBusy("ViewUser"));
        QVERIFY(client->NothingBefore("WorkTimeSetup", QStringLiteral("WorkTimeSetup")));
    }

    void jobEndsWhenItsTerminalIsRemoved()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        for (int num = 1; num <= 3; ++num)
            QVERIFY(Fixture->AddStaff(num, "u"));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        client->Send(ServerRequest::UserDataStart("GetUserData", 1, true, true, true, {1, 2, 3}));
        // The emulator holds no users, so the first step reports that nothing was taken.
        QCOMPARE(client->NextReply(), QStringLiteral("GetUserData,Process,1,0"));
        // The terminal is deleted from the list (its record and control freed) while the job pauses.
        Fixture->Machines.Items.clear();
        // Clearing Items during the pause makes the next tick end the job with the
        // unknown-terminal message.
        QCOMPARE(client->NextReply(), QStringLiteral("GetUserData,Complete,0,指定考勤机不存在"));
        QVERIFY(!Fixture->Server->Terminals.JobBusy("GetUserData"));
    }

    // A request whose terminal does not answer in time is answered without it.
    void requestsToATerminalThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::newRow("DelUser") << "DelUser,5,1"
                                 << "DelUser,5,0";
        QTest::newRow("DelUserEx") << "DelUserEx,1,5"
                                   << "DelUserEx";
        QTest::newRow("ClearUser") << "ClearUser,1"
                                   << "ClearUser,0";
        QTest::newRow("ViewUser") << "ViewUser,Start,1"
                                  << "ViewUser,Complete,2,考勤机没有响应";
    }
    void requestsToATerminalThatDoesNotAnswer()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QVERIFY(emulator->AddUser(TerminalUser("5", "u5")));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        // 300 ms for a terminal answer against an emulator delay of 1000 ms.
        Fixture->Server->Terminals.TerminalAnswerTimeoutMs = 300;
        emulator->SetAnswerDelay(1000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("考勤机\\[考勤机1\\]没有响应")));
        QCOMPARE(client->Request(request), reply);
        QVERIFY(!Fixture->Server->Terminals.JobBusy("ViewUser"));
        emulator->SetAnswerDelay(0);
    }

    // A terminal removed while a request waits for it ends the request with its failure; nothing of
    // the request is left behind.
    void requestToATerminalRemovedMeanwhile()
    {
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QVERIFY(emulator->AddUser(TerminalUser("5", "u5")));
        const auto client = Fixture->LoggedInClient();
        QVERIFY(client);
        emulator->SetAnswerDelay(300);
        client->Send("ClearUser,1");
        QTest::qWait(50); // the request is at the terminal
        Fixture->Machines.Items.clear();
        QCOMPARE(client->NextReply(), QStringLiteral("ClearUser,0"));
        QCOMPARE(client->Request("Machine"), QStringLiteral("Machine,0"));
        // The call objects for the request are all deleted under the server once it has been
        // answered.
        QTRY_COMPARE(Fixture->Server->findChildren<TTerminalCalls *>().size(), 0);
        emulator->SetAnswerDelay(0);
    }

    // A job whose terminal stops answering holds up nobody else: another client's request on another
    // terminal is answered while the job waits, and the job ends naming the silent terminal.
    void jobOnAFrozenTerminalHoldsUpNobodyElse()
    {
        TTerminalEmulator *frozen = Fixture->AddConnectedTerminal(1);
        TTerminalEmulator *hall = Fixture->AddConnectedTerminal(2);
        QVERIFY2(frozen && hall, qPrintable(Fixture->Error));
        QVERIFY(Fixture->AddStaff(5, "u5"));
        Fixture->Machines.Items.front()->Control->TimeoutMs = 60000; // the link itself waits on
        // The job's wait for its terminal, the third timing value, is far shorter than the link's
        // 60 s, so the job ends on its own wait.
        Fixture->Server->Terminals.SetJobTiming(TServerFixture::JobStartDelayMs, TServerFixture::JobPauseMs, 1000);
        const auto client = Fixture->LoggedInClient();
        const auto other = Fixture->LoggedInClient();
        QVERIFY(client && other);
        frozen->SetAnswering(false);
        client->Send(ServerRequest::UserDataStart("GetUserData", 1, true, true, true, {5}));
        QTest::qWait(TServerFixture::JobStartDelayMs * 5); // the job's first step is at the terminal
        // SynTime on terminal 2 is answered while the job's step on terminal 1 hangs.
        QVERIFY(other->Request("SynTime,2").startsWith("SynTime,1\r\n2,2"));
        QVERIFY(client->Replies.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("上失败：考勤机\\[考勤机1\\]没有响应")));
        QCOMPARE(client->NextReply(), QStringLiteral("GetUserData,Complete,0,考勤机[考勤机1]没有响应"));
        QVERIFY(!Fixture->Server->Terminals.JobBusy("GetUserData"));
        frozen->SetAnswering(true);
    }

    // A job nobody waits for any more ends at its next user, as after a Cancel: its terminal takes
    // sign-ins again and another client's job may start.
    void jobEndsWithItsClient()
    {
        constexpr int Users = 20;
        TTerminalEmulator *emulator = Fixture->AddConnectedTerminal(1);
        QVERIFY2(emulator, qPrintable(Fixture->Error));
        QList<int> nums;
        for (int num = 1; num <= Users; ++num) {
            QVERIFY(emulator->AddUser(TerminalUser(QString::number(num), "u", 0, "T")));
            QVERIFY(Fixture->AddStaff(num, "u"));
            nums << num;
        }
        Fixture->Server->Terminals.SetJobTiming(0, 100); // the whole job would take two seconds
        {
            const auto client = Fixture->LoggedInClient();
            QVERIFY(client);
            client->Send(ServerRequest::UserDataStart("GetUserData", 1, true, true, true, nums));
            QCOMPARE(client->NextReply(), QStringLiteral("GetUserData,Process,1,1"));
        } // the client quits
        const auto other = Fixture->LoggedInClient();
        QVERIFY(other);
        // The job ends within a second, well before the two seconds twenty users would take.
        QTRY_VERIFY_WITH_TIMEOUT(!Fixture->Server->Terminals.JobBusy("GetUserData"), 1000);
        QVERIFY(emulator->IsEnabled());
        // The last user's templates were never fetched.
        QVERIFY(Fixture->StaffTemplates(Users).first() != QStringLiteral("T"));
        QVERIFY(other->Replies.isEmpty());

        // Stopping the service drops the connections, and with them the job.
        other->Send(ServerRequest::ViewUserStart(1));
        QCOMPARE(other->NextReply(), QStringLiteral("ViewUser,UserCount,%1").arg(Users));
        // Closing the server drops every connection, and the running ViewUser job with its client.
        Fixture->Server->Close();
        QVERIFY(!Fixture->Server->IsOpen());
        QVERIFY(other->WaitClosed());
        QTRY_VERIFY_WITH_TIMEOUT(!Fixture->Server->Terminals.JobBusy("ViewUser"), 1000);
        QVERIFY(emulator->IsEnabled());
    }
};

QTEST_GUILESS_MAIN(TestManagerServer)
#include "tst_managerserver.moc"
