// The client's session against a server that speaks the framing of the real one: the login and what
// follows it, the failures that end the program, the reply dispatch with the pending-command rules,
// and the user deletion chain on a real database.
#include "DatabaseSchema.h"
#include "FieldList.h"
#include "LoginForms.h"
#include "ManagerContext.h"
#include "ManagerSession.h"
#include "ManagerTestDatabase.h"
#include "MessageFraming.h"
#include "ProtocolTestSupport.h"
#include "ShellDialogs.h"
#include "TestDatabase.h"
#include "TestPages.h"
#include "shell/MainForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace manager;

namespace {

// The server's end: takes one connection, collects its messages and answers when told.
class TFakeServer : public QObject {
public:
    // Accepts each connection that arrives and keeps the latest one in Peer; a client that
    // reconnects after disconnectFromHost becomes the new Peer, so Send reaches it without the
    // test doing anything.
    TFakeServer()
    {
        // Listening without a port lets the system pick a free one, which Port() reads back, so
        // tests never clash over a fixed port.
        Listener.listen(QHostAddress::LocalHost);
        connect(&Listener, &QTcpServer::newConnection, this, [this] {
            Peer = Listener.nextPendingConnection();
            connect(Peer, &QTcpSocket::readyRead, this, [this] {
                // Bytes are appended first because one read may hold only part of a framed
                // message; the reader keeps the rest until the next readyRead completes it.
                Reader.Append(Peer->readAll());
                // Loops until Next returns no message, so several messages in one read are all
                // added to Received, in the order they were sent.
                while (const std::optional<QString> message = Reader.Next())
                    Received << *message;
            });
        });
    }
    // Tests pass this to the client; it is only meaningful while the listener is open.
    quint16 Port() const { return Listener.serverPort(); }
    // Needs a client to have connected first, since Peer stays null until then; FrameMessage uses
    // the same framing that Reader parses on the other end.
    void Send(const QString &message) { Peer->write(FrameMessage(message)); }

    // Owned by value, so the listening socket closes when the fake server goes out of scope at the
    // end of each test.
    QTcpServer Listener;
    // Created and owned by the listener; replaced on every new connection.
    QTcpSocket *Peer = nullptr;
    // Shared by every connection the server accepts, and holds partial data between reads.
    TMessageReader Reader;
    // Every complete message from the client, unframed and in arrival order; tests wait on its
    // size to follow the exchange.
    QStringList Received;
};

// Builds an accepted login whose fields point the client at the test database: address, port,
// user, password, engine name and database name, each escaped by JoinFields. Tests append ",1" as
// a further field to mark a login with the initial password.
QString LoginAccepted(const TDatabaseSettings &settings)
{
    return QStringLiteral("Login,1,") + JoinFields({settings.Address, QString::number(settings.Port), settings.User,
                                                    settings.Password, EngineName(settings.Engine), settings.Name});
}

// A main window with test pages, quiet hooks and its session started against server.
struct TClient {
    // The default password holds a comma and a backslash so every login passes through field
    // escaping. Both spies are built before Start, so any signal emitted while the session starts
    // is counted.
    TClient(quint16 port, const QString &loginName = QStringLiteral("admin"),
            const QString &password = QStringLiteral("p,w\\1"))
        : Form(Context, TClientConfig(), TestPageFactory(Fills)), Ended(&Form.Session, &TManagerSession::EndProgram),
          Finished(&Form, &TMainForm::Finished)
    {
        // The operator's messages land in Messages instead of dialogs, which lets tests compare
        // what the operator would have been told.
        QuietOperatorHooks(Context, Messages);
        // Only starts the connection; the login reaches the server later, so tests wait on
        // server.Received before replying.
        Form.Session.Start(QStringLiteral("127.0.0.1"), port, loginName, password);
    }

    // Declared ahead of Form because the form's constructor takes it; moving it below Form would
    // hand the form an unconstructed context.
    TManagerContext Context;
    // Page indexes in the order the test pages were filled, appended through TestPageFactory; also
    // declared before Form for the same reason.
    QList<int> Fills;
    QStringList Messages;
    // Owns the session that the tests reach as Form.Session.
    TMainForm Form;
    // Counts EndProgram, the session's request to end the whole program.
    QSignalSpy Ended;
    // Counts the main form's Finished signal.
    QSignalSpy Finished;
};

// The Staff rows left, by number.
QStringList StaffNums(TRWDatabaseClass &database)
{
    // A failing select returns an empty list, which looks the same as a table with no rows left.
    TDbQuery query(database);
    QStringList nums;
    if (query.Exec(QStringLiteral("select Num from Staff order by Num")))
        while (query.Next())
            nums << query.Text(Staff::Num);
    return nums;
}

} // namespace

// The base supplies OpenDatabase, CloseDatabase, Context, Test, Told and DatabaseError for the
// tests that work on the database directly rather than through a server.
class TestManagerSession : public QObject, TManagerTestDatabase {
    Q_OBJECT
private slots:
    // Closes what OpenDatabase opened, so no test leaves a connection behind for the next one.
    void cleanup() { CloseDatabase(); }

    // Both ways the terminal list may be requested: by the client right after login, or by the
    // Machine page's own activation.
    void acceptedLoginOpensTheDatabaseAndFillsThePages_data()
    {
        QTest::addColumn<bool>("terminalPageAsks");
        QTest::newRow("client asks for the terminals") << false;
        QTest::newRow("terminal page asks when shown") << true;
    }
    // Expects exactly one terminal request either way, which the 50 ms wait below checks.
    void acceptedLoginOpensTheDatabaseAndFillsThePages()
    {
        KRV_REQUIRE_DATABASE();
        QFETCH(bool, terminalPageAsks);
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        // The login name holds a comma and a trailing backslash, so field escaping is tested in
        // both directions.
        TClient client(server.Port(), QStringLiteral("ad,min\\"));
        // In this row the page sends Machine on activation; the client must then not send a second
        // one.
        if (terminalPageAsks)
            TestPage(client.Form, PageMachine).OnActivated = [&client] {
                client.Context.SendRequest(QStringLiteral("Machine"), QStringLiteral("Machine"), false);
            };
        // Only the login has gone out so far.
        QTRY_COMPARE(server.Received.size(), 1);
        QVERIFY(client.Form.ConnectWaitForm->isVisible()); // the wait is visible until the reply
        // Name and password arrive unchanged through the escapes.
        QCOMPARE(GetField(server.Received[0], 1), QStringLiteral("Login"));
        // The protocol version the client sends with its login.
        QCOMPARE(GetField(server.Received[0], 2), QStringLiteral("1.0"));
        QCOMPARE(GetField(server.Received[0], 3), QStringLiteral("ad,min\\"));
        QCOMPARE(GetField(server.Received[0], 4), QStringLiteral("p,w\\1"));
        // The client counts as busy with Login until the server answers.
        QCOMPARE(client.Context.PendingCommand, QStringLiteral("Login"));
        // The main window stays hidden until the login is accepted.
        QVERIFY(!client.Form.isVisible());

        // The reply carries the test database's own settings, so the client connects to the
        // database that Create made.
        server.Send(LoginAccepted(database.Settings));
        QTRY_VERIFY(client.Form.isVisible());
        QVERIFY(!client.Form.ConnectWaitForm->isVisible());
        QVERIFY(client.Context.LoggedIn);
        QVERIFY(client.Context.Database.Connected());
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::Sqlite) {
            TDbQuery bound(client.Context.Database);
            QVERIFY(bound.Exec("PRAGMA busy_timeout") && bound.Next());
            QCOMPARE(bound.Int(OnlyValue), TRWDatabaseClass::ShortSqliteBusyTimeoutMs);
        }
        // After login the terminal page is the one shown.
        QCOMPARE(client.Form.ActivePageIndex(), int(PageMachine));
        // Every page except Machine is filled, in this order; Machine gets its data from the
        // server's reply instead.
        QCOMPARE(client.Fills, QList<int>({PageLog, PageAdjust, PageLeave, PageReplace, PageSpecial, PageTime, PageUser,
                                           PageSystem}));
        // The terminal request is now the pending command.
        QCOMPARE(client.Context.PendingCommand, QStringLiteral("Machine"));
        QTRY_COMPARE(server.Received.size(), 2);
        QCOMPARE(server.Received[1], QStringLiteral("Machine"));
        // Waiting 50 ms gives a possible second Machine request time to arrive, so its absence is
        // proved rather than assumed.
        QTest::qWait(50);
        QCOMPARE(server.Received.size(), 2);
        // An accepted login tells the operator nothing and does not end the program.
        QVERIFY(client.Messages.isEmpty());
        QVERIFY(client.Ended.isEmpty());
    }

    // A login with the initial password asks for a new one before the pages fill; the server's
    // refusal asks again with its reason; the changed password serves the next login.
    void initialPasswordIsChangedFirst()
    {
        // Uses "pelto" as the password, together with the ",1" flag below that marks it as the
        // initial one.
        KRV_REQUIRE_DATABASE();
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port(), QStringLiteral("admin"), QStringLiteral("pelto"));
        QStringList asked;
        // Each ask consumes one answer. The first shows that the old password is trimmed and that
        // a comma in the new one is escaped; the second shows that the new password is trimmed.
        QList<TPasswordChange> answers{{" pelto ", "first,try"}, {"pelto", " a-new-secret "}};
        bool shownBefore = false;
        // Gets the server's refusal text, empty on the first ask, and the login name. shownBefore
        // records whether the window or any page appeared before some ask.
        client.Context.AskNewPassword = [&](const QString &refusal, const QString &loginName) {
            asked << refusal + QStringLiteral("|") + loginName;
            shownBefore = shownBefore || client.Form.isVisible() || !client.Fills.isEmpty();
            return std::optional<TPasswordChange>(answers.takeFirst());
        };
        QTRY_COMPARE(server.Received.size(), 1);
        // The added ",1" field is what starts the password change.
        server.Send(LoginAccepted(database.Settings) + QStringLiteral(",1"));
        QTRY_COMPARE(server.Received.size(), 2);
        // Worked example: old " pelto " is sent as "pelto", and new "first,try" is sent as
        // "first\,try".
        QCOMPARE(server.Received[1], QStringLiteral("AdminPassword,pelto,first\\,try"));
        // Code 0 is a refusal; its text is handed to the next ask as the reason.
        server.Send(QStringLiteral("AdminPassword,0,密码长度不能少于6个字符。密码没有修改。"));
        QTRY_COMPARE(server.Received.size(), 3);
        QCOMPARE(server.Received[2], QStringLiteral("AdminPassword,pelto,a-new-secret"));
        // No page is filled while the change is still open.
        QVERIFY(client.Fills.isEmpty());
        // Code 1 accepts the change; only then do the window and the terminal request follow.
        server.Send(QStringLiteral("AdminPassword,1"));
        QTRY_VERIFY(client.Form.isVisible());
        QTRY_COMPARE(server.Received.last(), QStringLiteral("Machine"));
        // All eight non-Machine pages were filled once the change was accepted.
        QCOMPARE(client.Fills.size(), 8);
        QVERIFY(!shownBefore); // the main window and its pages only after the change
        // A completed change leaves the session's exit code at 0.
        QCOMPARE(client.Form.Session.ExitCode(), 0);
        // The first ask has an empty reason and the second one carries the server's text, each
        // joined to the login name by "|".
        const QStringList askedWhy{"|admin", QStringLiteral("密码长度不能少于6个字符。密码没有修改。|admin")};
        QCOMPARE(asked, askedWhy);
        // The operator gets exactly one message, the confirmation of the change.
        QCOMPARE(client.Messages, QStringList{QStringLiteral("密码已修改。")});

        // A lost connection logs in again with the password in use now.
        server.Peer->disconnectFromHost(); // the terminal list stays unanswered
        // A lost connection clears both the pending command and the logged-in state.
        QTRY_VERIFY(client.Context.PendingCommand.isEmpty() && !client.Context.LoggedIn);
        // Remembers how many messages the server had, so the reconnecting login can be picked out
        // after it.
        const qsizetype sent = server.Received.size();
        // Sending a request while disconnected makes the client connect again and log in before
        // the request goes out.
        QVERIFY(client.Context.SendRequest(QStringLiteral("Time"), QStringLiteral("Time"), true));
        QTRY_COMPARE(server.Received.size(), sent + 1);
        // Field 4 of the new login is the changed password, trimmed, not "pelto".
        QCOMPARE(GetField(server.Received.last(), 4), QStringLiteral("a-new-secret"));
    }

    // Cancel at the change of the initial password leads back to the login window: the main window
    // and its pages never open with the initial password in use. From there the operator quits
    // (exit code 0), or logs in again, here with another account.
    void cancelledChangeReturnsToTheLogin_data()
    {
        // Whether the login window, reopened after the cancel, gets a new account or is closed.
        QTest::addColumn<bool>("again");
        QTest::newRow("then quits") << false;
        QTest::newRow("then logs in again") << true;
    }
    void cancelledChangeReturnsToTheLogin()
    {
        // Every row cancels the password change; the rows differ only in what the login window
        // returns.
        KRV_REQUIRE_DATABASE();
        QFETCH(bool, again);
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port(), QStringLiteral("admin"), QStringLiteral("pelto"));
        bool shownBefore = false;
        // An empty optional is how the hook reports Cancel.
        client.Context.AskNewPassword = [&](const QString &, const QString &) {
            return std::optional<TPasswordChange>();
        };
        QStringList offered;
        // Gets the address of the failed session; nullopt means quit, and a value starts a new
        // login to that host and port.
        client.Context.AskLogin = [&](const QString &host, int port) -> std::optional<TLoginInput> {
            offered << QStringLiteral("%1:%2").arg(host).arg(port);
            shownBefore = shownBefore || client.Form.isVisible() || !client.Fills.isEmpty();
            // Quitting is reported by returning nullopt from the login window.
            if (!again)
                return std::nullopt;
            // A different account at the same address.
            return TLoginInput{host, port, QStringLiteral("zhang"), QStringLiteral("secret6")};
        };
        QTRY_COMPARE(server.Received.size(), 1);
        // The ",1" flag asks for a password change, which the hook above cancels.
        server.Send(LoginAccepted(database.Settings) + QStringLiteral(",1"));
        QTRY_COMPARE(offered.size(), 1);
        // The login window is offered the same address the session was started with.
        QCOMPARE(offered[0], QStringLiteral("127.0.0.1:%1").arg(server.Port()));
        // Neither the main window nor any page appeared before the login window came back.
        QVERIFY(!shownBefore);
        if (!again) {
            // Quitting ends the program once, and with exit code 0 because the operator chose it.
            QTRY_COMPARE(client.Ended.size(), 1);
            QVERIFY(!client.Form.isVisible());
            QVERIFY(client.Fills.isEmpty());
            QCOMPARE(client.Form.Session.ExitCode(), 0);
            QCOMPARE(server.Received.size(), 1); // no password change, no terminal list
            return;
        }
        // Only the second login follows; no password change request was sent in between.
        QTRY_COMPARE(server.Received.size(), 2);
        QCOMPARE(GetField(server.Received[1], 1), QStringLiteral("Login"));
        QCOMPARE(GetField(server.Received[1], 3), QStringLiteral("zhang"));
        QCOMPARE(GetField(server.Received[1], 4), QStringLiteral("secret6"));
        // The main window stays hidden until this second login is accepted.
        QVERIFY(!client.Form.isVisible());
        // A plain accept, without ",1", so this account opens the pages directly.
        server.Send(LoginAccepted(database.Settings));
        QTRY_VERIFY(client.Form.isVisible());
        QTRY_COMPARE(server.Received.last(), QStringLiteral("Machine"));
        QCOMPARE(client.Fills.size(), 8);
        // The first, cancelled account did not end the program once the second succeeded.
        QVERIFY(client.Ended.isEmpty());
    }

    // The password change dialog gives OK only with the old password and two equal new ones.
    void passwordDialogNeedsTwoEqualNewPasswords_data()
    {
        // The three fields as typed: old password, new password and its repetition.
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("ok");
        // Whether the label that reports two different new passwords is visible.
        QTest::addColumn<bool>("mismatchShown");
        QTest::newRow("all given, equal") << QStringList{"old", "new-one", "new-one"} << true << false;
        // Blanks at either end are ignored when the two new passwords are compared.
        QTest::newRow("blanks around") << QStringList{"old", "new-one ", " new-one"} << true << false;
        QTest::newRow("repetition differs") << QStringList{"old", "new-one", "new-two"} << false << true;
        // An empty repetition disables OK but does not yet report a mismatch.
        QTest::newRow("not repeated yet") << QStringList{"old", "new-one", ""} << false << false;
        // An old password made only of blanks counts as missing.
        QTest::newRow("no old password") << QStringList{" ", "new-one", "new-one"} << false << false;
    }
    void passwordDialogNeedsTwoEqualNewPasswords()
    {
        QFETCH(QStringList, typed);
        // Built from a login name and a reason text, with no session and no server.
        TChangePasswordForm form(QStringLiteral("admin"), QStringLiteral("why"));
        form.EditOldPassword->setText(typed[0]);
        form.EditNewPassword->setText(typed[1]);
        form.EditRepeat->setText(typed[2]);
        // QTEST compares the value with the row's "ok" column.
        QTEST(form.ButtonOk->isEnabled(), "ok");
        QTEST(!form.LabelMismatch->isHidden(), "mismatchShown");
        // The new password is masked while it is typed.
        QCOMPARE(form.EditNewPassword->echoMode(), QLineEdit::Password);
    }

    // The server ends the connection, or does not answer in time, while a request is pending: the
    // operator is told, the client is idle again and the window stays.
    void pendingRequestEndsWhenTheServerGoes_data()
    {
        // True means the server just stops answering instead of closing the connection.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("message");
        // Each row expects its own loss message, so the operator can tell a closed connection from
        // a silent server.
        QTest::newRow("connection closed") << false << "与服务器的连接已断开。服务器恢复后，再次操作时将自动重新连接。";
        QTest::newRow("no reply") << true
                                  << "与服务器的连接已断开：服务器没有应答。服务器恢复后，再次操作时将自动重新连接。";
    }
    // The client reaches the same idle state in both rows: pending cleared, waiting list emptied,
    // wait closed once and logged out, with the window still up.
    void pendingRequestEndsWhenTheServerGoes()
    {
        KRV_REQUIRE_DATABASE();
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port());
        // A short reply time-out makes the silent row fail within QTRY's default wait of five
        // seconds.
        client.Form.Session.ReplyTimeoutMs = 200;
        int lost = 0, waitClosed = 0;
        connect(&client.Context, &TManagerContext::ConnectionLost, this, [&lost] { ++lost; });
        // Counts how often the wait display is closed; the test expects exactly one close.
        client.Context.CloseWait = [&waitClosed] { ++waitClosed; };
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_COMPARE(server.Received.size(), 2); // the terminal list, never answered
        QCOMPARE(client.Context.PendingCommand, QStringLiteral("Machine"));
        // Stands in for a deletion chain in progress, to show that the loss also clears its queued
        // users.
        client.Context.PendingUserList = {QStringLiteral("11")};

        QFETCH(bool, silent);
        // In the silent row nothing happens here; the 200 ms reply time-out on the pending Machine
        // request ends the connection.
        if (!silent)
            server.Peer->disconnectFromHost();
        QTRY_COMPARE(lost, 1);
        QFETCH(QString, message);
        QCOMPARE(client.Messages, QStringList{message});
        QVERIFY(client.Context.PendingCommand.isEmpty());
        QVERIFY(client.Context.PendingUserList.isEmpty());
        QCOMPARE(waitClosed, 1);
        QVERIFY(!client.Context.LoggedIn);
        QVERIFY(client.Form.isVisible());
        QVERIFY(client.Ended.isEmpty());
    }

    // A cancelled exchange ends at the server's next user: a server that stays silent after the
    // Cancel ends the wait soon, not after the exchange's own wait of minutes.
    void silentServerAfterCancelEndsTheWaitSoon()
    {
        // Shows that a cancelled exchange waits only the short cancel time-out for its reply, not
        // the exchange's own longer time-out.
        KRV_REQUIRE_DATABASE();
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port());
        // Sixty seconds for the exchange itself against 200 ms after Cancel; the loss arriving
        // within five seconds can only come from the shorter time-out.
        client.Form.Session.NameListTimeoutMs = 60000;
        client.Form.Session.CancelReplyTimeoutMs = 200;
        int lost = 0;
        connect(&client.Context, &TManagerContext::ConnectionLost, this, [&lost] { ++lost; });
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_COMPARE(server.Received.size(), 2);
        // A pending command would make SendRequest refuse the new one, as busyClientSendsNothing
        // shows.
        client.Context.PendingCommand.clear(); // the terminal list is not waited for here
        QVERIFY(client.Context.SendRequest(QStringLiteral("SetUserData"),
                                           QStringLiteral("SetUserData,Start,1,1,1,1,1,11"), false));
        // SendText writes the message as it is, without the pending-command check that SendRequest
        // applies.
        QVERIFY(client.Context.SendText(QStringLiteral("SetUserData,Cancel")));
        // Login, Machine, the exchange's start and its Cancel.
        QTRY_COMPARE(server.Received.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 5000);
        // The loss is reported as a silent server, with no further message.
        QCOMPARE(client.Messages,
                 QStringList{"与服务器的连接已断开：服务器没有应答。服务器恢复后，再次操作时将自动重新连接。"});
        QVERIFY(client.Context.PendingCommand.isEmpty());
    }

    // A deletion cut off by the lost connection names every user whose Staff row it kept: the one
    // refused, the one the server did not answer for and the one not reached.
    void interruptedDeletionNamesTheUsersKept()
    {
        // Shows that a deletion chain cut off by a lost connection reports every user it did not
        // delete.
        KRV_REQUIRE_DATABASE();
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port());
        // Replaces the page's Machine handling with one that only clears the pending command, so
        // the deletion can start.
        client.Context.SetReplyHandler(QStringLiteral("Machine"),
                                       [&client](const QString &) { client.Context.PendingCommand.clear(); });
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_COMPARE(server.Received.size(), 2);
        server.Send(QStringLiteral("Machine,0"));
        QTRY_VERIFY(client.Context.PendingCommand.isEmpty());

        // Deletes on terminal 3 only; 12 and 13 wait in the list until the reply for the user
        // before them arrives.
        client.Context.SelectedMachIDs = {3};
        client.Context.PendingUserList = {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
        QVERIFY(client.Context.SendRequest(QStringLiteral("DelUser"), ServerRequest::DelUser(11, {3}), true));
        QTRY_COMPARE(server.Received.size(), 3);
        // A refusal for 11 keeps his row but moves the chain on to 12.
        server.Send(ServerReply::DelUser(11, false));
        QTRY_COMPARE(server.Received.size(), 4);
        QCOMPARE(server.Received.last(), ServerRequest::DelUser(12, {3}));
        // The connection drops while 12 is pending and before 13 is sent.
        server.Peer->disconnectFromHost();
        // First the loss is told, then one message naming all three users whose rows were kept.
        QTRY_COMPARE(client.Messages.size(), 2);
        QCOMPARE(client.Messages[0], QStringLiteral("与服务器的连接已断开。服务器恢复后，再次操作时将自动重新连接。"));
        QCOMPARE(client.Messages[1], QStringLiteral("以下用户未能删除，资料已保留：11、12、13"));
        // The queued users are dropped along with the loss.
        QVERIFY(client.Context.PendingUserList.isEmpty());
    }

    // The server is stopped and started again on its port: the loss is told, a request while it is
    // away says that no connection could be made, and the first request once it is back logs in
    // again and goes out.
    void lostConnectionIsRecoveredByTheNextRequest()
    {
        // Uses a real server instead of the fake one, so that it can be closed and opened again on
        // the same port.
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        // The server hands the test database's settings to every login it accepts.
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        const quint16 port = fixture.Server->Port();
        TClient client(port, QStringLiteral("admin"), QStringLiteral("pelto"));
        QStringList machineReplies;
        // Records each Machine reply and clears the pending command, so that later requests are
        // not refused as busy.
        client.Context.SetReplyHandler(QStringLiteral("Machine"), [&](const QString &reply) {
            machineReplies << reply;
            client.Context.PendingCommand.clear();
        });
        // The first reply shows that the first login finished.
        QTRY_COMPARE(machineReplies.size(), 1);
        int lost = 0;
        connect(&client.Context, &TManagerContext::ConnectionLost, this, [&lost] { ++lost; });

        // Stops the server, which ends the client's connection.
        fixture.Server->Close();
        QTRY_COMPARE(lost, 1);
        QCOMPARE(client.Messages, QStringList{"与服务器的连接已断开。服务器恢复后，再次操作时将自动重新连接。"});

        // The request is accepted even though the reconnect then fails; the failure is counted as
        // a second loss.
        QVERIFY(client.Context.SendRequest(QStringLiteral("Machine"), QStringLiteral("Machine"), true));
        QTRY_COMPARE(lost, 2);
        // The same connection-failure text that ends the program at start, but here the program
        // keeps running.
        QVERIFY2(
            client.Messages.last().startsWith(QStringLiteral("连接服务器失败，请与管理员联系。\n服务器 127.0.0.1:")),
            qPrintable(client.Messages.last()));
        // The failed reconnect leaves the client idle, with nothing pending.
        QVERIFY(client.Context.PendingCommand.isEmpty());
        QVERIFY(client.Ended.isEmpty());

        // Reopens on the port the client already knows.
        QVERIFY(fixture.Server->Open(QString(), port));
        // Still the eight fills of the first login; reopening the server alone fills nothing.
        QCOMPARE(client.Fills.size(), 8); // the login's
        QVERIFY(client.Context.SendRequest(QStringLiteral("Machine"), QStringLiteral("Machine"), true));
        // The request is pending as soon as SendRequest returns, before the new login has
        // completed.
        QCOMPARE(client.Context.PendingCommand, QStringLiteral("Machine"));
        // The Machine request went out after the automatic login, and its reply arrived.
        QTRY_COMPARE(machineReplies.size(), 2);
        QVERIFY(client.Context.LoggedIn);
        // The pages read again.
        QCOMPARE(client.Fills.mid(8), QList<int>({PageLog, PageAdjust, PageLeave, PageReplace, PageSpecial, PageTime,
                                                  PageUser, PageSystem}));
        // Only the two earlier messages; a successful reconnect tells the operator nothing.
        QCOMPARE(client.Messages.size(), 2);
        QVERIFY(client.Ended.isEmpty());
        QVERIFY(client.Form.isVisible());
    }

    // After a lost connection the window stays whatever the server answers the new login: a
    // refused account has its password asked for again (the request that waits goes out after the
    // login with it), any other refusal is told and leaves the client without a connection.
    void refusedNewLoginKeepsTheProgram_data()
    {
        // The server's answer to the login that follows the lost connection.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("typed"); // empty: the operator gives up
        // What the password prompt was asked, as "reason|login name".
        QTest::addColumn<QStringList>("asked");
        // What the operator is told.
        QTest::addColumn<QStringList>("told");
        // A wrong-account refusal asks again for admin's password, giving the refusal text as the
        // reason.
        const QStringList askedAgain{"帐号或密码错误。|admin"};
        // The retyped password has blanks around it; the login sends it trimmed.
        QTest::newRow("password changed") << "Login,0"
                                          << " neu " << askedAgain << QStringList();
        QTest::newRow("operator gives up") << "Login,0"
                                           << "" << askedAgain << QStringList();
        // A version refusal asks nothing and only tells the operator.
        QTest::newRow("other version") << "Login,2"
                                       << "" << QStringList() << QStringList{"版本号与服务器端不同。"};
        QTest::newRow("server database") << "Login,3"
                                         << "" << QStringList() << QStringList{"连接数据库错误，请检查网络是否畅通。"};
    }
    // Unlike refusedLoginEndsTheProgram, the refused login here is an automatic one after a loss,
    // so no row ends the program.
    void refusedNewLoginKeepsTheProgram()
    {
        KRV_REQUIRE_DATABASE();
        QFETCH(QString, refusal);
        QFETCH(QString, typed);
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        // The first login uses TClient's default password "p,w\1".
        TClient client(server.Port());
        QStringList asked;
        // An empty typed value stands for giving up at the prompt.
        client.Context.AskPasswordAgain = [&](const QString &why, const QString &loginName) {
            asked << why + QStringLiteral("|") + loginName;
            return typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
        };
        int lost = 0;
        connect(&client.Context, &TManagerContext::ConnectionLost, this, [&lost] { ++lost; });
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_COMPARE(server.Received.size(), 2); // the terminal list, never answered
        // Drops the connection while the terminal request is still pending.
        server.Peer->disconnectFromHost();
        QTRY_COMPARE(lost, 1);
        // Cleared so that "told" holds only what the new login produced.
        client.Messages.clear();

        // The Time request makes the client log in again before sending it.
        QVERIFY(client.Context.SendRequest(QStringLiteral("Time"), QStringLiteral("Time"), true));
        QTRY_COMPARE(server.Received.size(), 3);
        // The automatic login reuses the password of the first login.
        QCOMPARE(GetField(server.Received[2], 4), QStringLiteral("p,w\\1"));
        server.Send(refusal);
        // A retyped password yields a second login, and Time goes out only after that login is
        // accepted.
        if (!typed.isEmpty()) {
            QTRY_COMPARE(server.Received.size(), 4);
            QCOMPARE(GetField(server.Received[3], 1), QStringLiteral("Login"));
            QCOMPARE(GetField(server.Received[3], 4), typed.trimmed());
            server.Send(LoginAccepted(database.Settings));
            QTRY_COMPARE(server.Received.size(), 5);
            QCOMPARE(server.Received[4], QStringLiteral("Time"));
            QVERIFY(client.Context.LoggedIn);
            QCOMPARE(client.Context.PendingCommand, QStringLiteral("Time"));
            // The successful retry adds no loss of its own.
            QCOMPARE(lost, 1);
        } else {
            // Giving up, or a refusal that asks nothing, counts as a second loss and leaves the
            // client logged out.
            QTRY_COMPARE(lost, 2);
            QVERIFY(client.Context.PendingCommand.isEmpty());
            QVERIFY(!client.Context.LoggedIn);
        }
        // QTEST compares against the row's "asked" column.
        QTEST(asked, "asked");
        QTEST(client.Messages, "told");
        QVERIFY(client.Ended.isEmpty());
        QVERIFY(client.Finished.isEmpty());
        QVERIFY(client.Form.isVisible());
    }

    // The first login's refusals, each with the start of its message.
    void refusedLoginEndsTheProgram_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong account") << "Login,0"
                                       << "帐号或密码错误。";
        // An empty code is treated like a wrong account.
        QTest::newRow("empty code") << "Login,"
                                    << "帐号或密码错误。";
        QTest::newRow("other version") << "Login,2"
                                       << "版本号与服务器端不同。";
        QTest::newRow("server database") << "Login,3"
                                         << "连接数据库错误，请检查网络是否畅通。";
        // A reply that names a database file which cannot be opened; the message goes on with a
        // reason that is not compared, so the test checks only its start.
        QTest::newRow("database cannot be opened")
            << "Login,1,/nonexistent/KRVData.db,0,,,sqlite"
            << "打开数据库失败，请与管理员联系。\n数据库 /nonexistent/KRVData.db：";
    }
    // Needs no test database, since no row opens a usable one.
    void refusedLoginEndsTheProgram()
    {
        TFakeServer server;
        TClient client(server.Port());
        QTRY_COMPARE(server.Received.size(), 1);
        QFETCH(QString, reply);
        server.Send(reply);
        // Every row ends the program once, says one thing, never shows the window and sends
        // nothing after the login.
        QTRY_COMPARE(client.Ended.size(), 1);
        QFETCH(QString, message);
        QCOMPARE(client.Messages.size(), 1);
        QVERIFY2(client.Messages.first().startsWith(message), qPrintable(client.Messages.first()));
        QCOMPARE(client.Finished.size(), 1);
        QVERIFY(!client.Form.isVisible());
        QVERIFY(client.Fills.isEmpty());
        QCOMPARE(server.Received.size(), 1);
    }

    // A database of another schema is not used: the operator is told which is older, and the program ends.
    void databaseOfAnotherVersionEndsTheProgram_data() { AddOtherSchemaVersionRows(); }
    // The rows from AddOtherSchemaVersionRows supply the stored version and the message expected
    // for it.
    void databaseOfAnotherVersionEndsTheProgram()
    {
        KRV_REQUIRE_DATABASE();
        QFETCH(int, stored);
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        // Writes a different schema version into the database before the client logs in to it.
        QVERIFY(StoreSchemaVersion(database.Settings, stored));
        TFakeServer server;
        TClient client(server.Port());
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_COMPARE(client.Ended.size(), 1);
        QFETCH(QString, message);
        QCOMPARE(client.Messages, QStringList{message});
        QVERIFY(!client.Form.isVisible());
        QVERIFY(client.Fills.isEmpty());
    }

    // The database may be replaced while the client runs: a connection opened again after a break
    // meets the same check as the first one, and a statement on it fails with the check's reason.
    void reopenedDatabaseOfAnotherVersionIsRefused_data() { AddOtherSchemaVersionRows(); }
    // Shows that the schema check runs again on a reconnection, not only on the first opening.
    void reopenedDatabaseOfAnotherVersionIsRefused()
    {
        KRV_REQUIRE_DATABASE();
        QFETCH(int, stored);
        QFETCH(QString, message);
        TTestDatabase database;
        QVERIFY2(database.Create(), qPrintable(database.Error));
        TFakeServer server;
        TClient client(server.Port());
        QTRY_COMPARE(server.Received.size(), 1);
        server.Send(LoginAccepted(database.Settings));
        QTRY_VERIFY(client.Context.LoggedIn);
        // A reference to the client's live connection, which is broken and reopened below.
        TRWDatabaseClass &connection = client.Context.Database;
        // The version is changed after login and before the break, so only the reopened connection
        // sees it.
        QVERIFY(StoreSchemaVersion(database.Settings, stored));
        QVERIFY(BreakConnection(connection, database.Settings));
        // The first statement after the break reopens the connection and meets the check.
        QVERIFY(!TDbQuery(connection).Exec("select Count(*) from Staff"));
        QCOMPARE(connection.LastError(), message);
        // Refused again on every statement, until the database is of this build's schema again.
        QVERIFY(!connection.Transaction());
        // A transaction is refused with the same reason as the statement.
        QCOMPARE(connection.LastError(), message);
        // With the schema version set back to the current one, the same connection works again
        // without being recreated.
        QVERIFY(StoreSchemaVersion(database.Settings, CurrentSchemaVersion));
        QVERIFY2(TDbQuery(connection).Exec("select Count(*) from Staff"), qPrintable(connection.LastError()));
    }

    // The four ways a first connection can fail: refused, closed before the login reply, no login
    // reply and no connection at all.
    void connectionFailureEndsTheProgram_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << "refused";
        QTest::newRow("closed before the reply") << "closed";
        QTest::newRow("no reply") << "silent";
        // An address nothing answers at: the connect time-out (or the network's own refusal) ends it.
        QTest::newRow("no connection") << "unreachable";
    }
    // Runs a bare session without a main window; every row ends the program with exit code 1.
    void connectionFailureEndsTheProgram()
    {
        QFETCH(QString, failure);
        TFakeServer server;
        if (failure == QLatin1String("refused"))
            server.Listener.close();
        TManagerContext context;
        QStringList messages;
        QuietOperatorHooks(context, messages);
        TManagerSession session(context);
        // 200 ms for the login reply is what the message quotes as "0.2" seconds in the silent
        // row.
        session.LoginReplyTimeoutMs = 200;
        // Bounds the unreachable row, whose connect time-out is 300 ms.
        session.ConnectTimeoutMs = 300;
        QSignalSpy ended(&session, &TManagerSession::EndProgram);
        const QString host =
            failure == QLatin1String("unreachable") ? QStringLiteral("10.255.255.1") : QStringLiteral("127.0.0.1");
        session.Start(host, server.Port(), QStringLiteral("admin"), QStringLiteral("pw"));
        // Waits until the login has arrived, so that the close happens before the reply rather
        // than before the connection.
        if (failure == QLatin1String("closed")) {
            QTRY_COMPARE(server.Received.size(), 1);
            server.Peer->disconnectFromHost();
        }
        QTRY_COMPARE(ended.size(), 1);
        // The address and the reason, and a failure's exit code for the program.
        QCOMPARE(messages.size(), 1);
        // The fixed start with host and port; everything after it is the reason.
        const QString said =
            QStringLiteral("连接服务器失败，请与管理员联系。\n服务器 %1:%2：").arg(host).arg(server.Port());
        QVERIFY2(messages[0].startsWith(said), qPrintable(messages[0]));
        const QString reason = messages[0].mid(said.size());
        if (failure == QLatin1String("refused"))
            QVERIFY2(reason.startsWith(QStringLiteral("连接被拒绝（")), qPrintable(reason));
        else if (failure == QLatin1String("closed"))
            QCOMPARE(reason, QStringLiteral("服务器关闭了连接"));
        else if (failure == QLatin1String("silent"))
            QCOMPARE(reason, QStringLiteral("服务器在 0.2 秒内没有回答登录请求"));
        else
            QVERIFY(!reason.isEmpty());
        // A connection failure gives the failure's exit code.
        QCOMPARE(session.ExitCode(), 1);
        // Waiting past both time-outs shows that no later timer ends the program a second time.
        QTest::qWait(300);
        QCOMPARE(ended.size(), 1);
    }

    // The pending command before a reply, the reply, and the pending command after it.
    void repliesFollowThePendingCommandRules_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("pendingAfter");
        // A Time reply while idle leaves the client idle.
        QTest::newRow("time while idle") << ""
                                         << "Time,2026-01-01 08:00"
                                         << "";
        // A Time reply clears a pending Machine request as well.
        QTest::newRow("time while the terminals are asked for") << "Machine"
                                                                << "Time,2026-01-01 08:00"
                                                                << "";
        QTest::newRow("work time change") << "WorkTimeModify"
                                          << "WorkTimeModify"
                                          << "";
        // A WorkTimeSetup reply also clears a pending Machine.
        QTest::newRow("work time setup") << "Machine"
                                         << "WorkTimeSetup"
                                         << "";
        // The reply word is case-sensitive: a lower-case one is ignored and the pending command
        // stays.
        QTest::newRow("word in lower case") << "Machine"
                                            << "time,2026-01-01 08:00"
                                            << "Machine";
        QTest::newRow("login in lower case") << "Login"
                                             << "login,0"
                                             << "Login";
        // An unknown word leaves the pending command as it is.
        QTest::newRow("unknown word") << "Machine"
                                      << "Hello"
                                      << "Machine";
        // A deletion reply counts only while a deletion is pending; here it changes nothing.
        QTest::newRow("deletion reply without a deletion") << "Machine"
                                                           << "DelUser,5,1"
                                                           << "Machine";
    }
    // No row tells the operator anything, ends the program or deletes a row.
    void repliesFollowThePendingCommandRules()
    {
        TManagerContext context;
        QStringList messages;
        QuietOperatorHooks(context, messages);
        TManagerSession session(context);
        QSignalSpy ended(&session, &TManagerSession::EndProgram);
        QSignalSpy deleted(&context, &TManagerContext::StaffRowDeleted);
        QFETCH(QString, pending);
        context.PendingCommand = pending;
        QFETCH(QString, reply);
        context.DispatchReply(reply);
        QTEST(context.PendingCommand, "pendingAfter");
        QVERIFY(messages.isEmpty());
        QVERIFY(ended.isEmpty());
        QVERIFY(deleted.isEmpty());
    }

    // SendText is replaced, so this test needs no session or server.
    void busyClientSendsNothing()
    {
        TManagerContext context;
        QStringList messages;
        QuietOperatorHooks(context, messages);
        QStringList sent;
        context.SendText = [&sent](const QString &message) {
            sent << message;
            return true;
        };
        // The first request goes out and becomes the pending command.
        QVERIFY(context.SendRequest(QStringLiteral("Machine"), QStringLiteral("Machine"), false));
        // With Machine still pending a new request is refused; passing false keeps the operator
        // uninformed.
        QVERIFY(!context.SendRequest(QStringLiteral("SynTime"), QStringLiteral("SynTime,3"), false));
        QVERIFY(messages.isEmpty());
        // Passing true tells the operator to wait for the previous command.
        QVERIFY(!context.SendRequest(QStringLiteral("DelUser"), QStringLiteral("DelUser,1,3"), true));
        QCOMPARE(messages, QStringList{"请等待上一条命令完成。"});
        // Only the first request reached the wire.
        QCOMPARE(sent, QStringList{"Machine"});
        QCOMPARE(context.PendingCommand, QStringLiteral("Machine"));
    }

    // Runs the deletion chain directly through DispatchReply on a real database, without a server.
    void deletionChainDeletesUserByUser()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        TManagerContext &context = *Context;
        QStringList nums;
        // Three Staff rows; their numbers come from the database, so the test does not assume any
        // values.
        for (const QString &name : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}) {
            const std::optional<int> num = context.Database.InsertRow({Staff::UserName}, {name});
            QVERIFY(num);
            nums << QString::number(*num);
        }
        TManagerSession session(context);
        QStringList sent, waitTexts;
        int waitClosed = 0, statusUpdates = 0;
        // Captures what the chain sends instead of writing to a socket.
        context.SendText = [&sent](const QString &message) {
            sent << message;
            return true;
        };
        context.SetWaitText = [&waitTexts](const QString &line2) { waitTexts << line2; };
        context.CloseWait = [&waitClosed] { ++waitClosed; };
        context.UpdateStatusBar = [&statusUpdates] { ++statusUpdates; };
        QSignalSpy deleted(&context, &TManagerContext::StaffRowDeleted);

        // As the users page starts it: the first request is out, the other users wait.
        context.SelectedMachIDs = {3, 7};
        // The state the users page leaves once it has sent the first user's request.
        context.PendingUserList = nums;
        context.PendingCommand = QStringLiteral("DelUser");
        // Code 1 for the first user deletes his row and sends the request for the second.
        context.DispatchReply(QStringLiteral("DelUser,%1,1").arg(nums[0]));
        // Each request carries every selected terminal: number, then 3, then 7.
        QCOMPARE(sent, QStringList{QStringLiteral("DelUser,%1,3,7").arg(nums[1])});
        // The wait display names the user now being deleted.
        QCOMPARE(waitTexts, QStringList{QStringLiteral("删除用户[%1]...").arg(nums[1])});
        QCOMPARE(context.PendingCommand, QStringLiteral("DelUser"));
        // A code other than 1 keeps the user, and the chain goes on.
        context.DispatchReply(QStringLiteral("DelUser,%1,0").arg(nums[1]));
        // The kept second user does not stop the chain; the third request goes out.
        QCOMPARE(sent.last(), QStringLiteral("DelUser,%1,3,7").arg(nums[2]));
        // The wait stays open while users remain.
        QCOMPARE(waitClosed, 0);
        context.DispatchReply(QStringLiteral("DelUser,%1,1").arg(nums[2]));
        // The last reply sends nothing more and closes the wait.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(waitClosed, 1);
        QVERIFY(context.PendingCommand.isEmpty());
        QVERIFY(context.PendingUserList.isEmpty());
        // One status bar update for each of the three replies.
        QCOMPARE(statusUpdates, 3);
        // StaffRowDeleted fires only for rows actually deleted, with the row number as its first
        // argument.
        QCOMPARE(deleted.size(), 2);
        QCOMPARE(deleted[0][0].toString(), nums[0]);
        QCOMPARE(deleted[1][0].toString(), nums[2]);
        QCOMPARE(StaffNums(context.Database), QStringList{nums[1]});
        // The kept user is named once the chain ends.
        QCOMPARE(Told, QStringList{QStringLiteral("以下用户未能删除，资料已保留：") + nums[1]});
    }

    // The server deleted the user from its terminals; his row, on a database busy with another writer,
    // goes once the operator has it tried again, or, given up, stays and is named with the reason.
    void deletionChainOnABusyDatabase_data() { AddBusyWriteRows({"delete"}); }
    // The retry column decides whether the operator tries the deletion again or gives up.
    void deletionChainOnABusyDatabase()
    {
        QFETCH(bool, retry);
        KRV_REQUIRE_DATABASE();
        // Skips PostgreSQL, where the writer would wait without a time limit and the retry
        // question would never come.
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        TManagerContext &context = *Context;
        const std::optional<int> num = context.Database.InsertRow({Staff::UserName}, {QStringLiteral("甲")});
        QVERIFY(num);
        TManagerSession session(context);
        QSignalSpy deleted(&context, &TManagerContext::StaffRowDeleted);
        // Holds a write lock so that the client's delete fails.
        TOtherWriter other;
        QVERIFY(other.Hold(Test->Settings));
        // A 50 ms busy timeout makes the delete fail quickly instead of stalling the test.
        context.Database.SetSqliteBusyTimeout(50);
        // The retry question is passed to the other writer, which answers it according to the row.
        context.Ask = [&](const QString &text, const QString &, bool) { return other.Answer(text, retry); };
        context.PendingUserList = {QString::number(*num)};
        context.PendingCommand = QStringLiteral("DelUser");
        // The server has deleted the user, so the client tries to delete his row and meets the
        // lock.
        context.DispatchReply(QStringLiteral("DelUser,%1,1").arg(*num));
        // Exactly one retry question, whose text starts with the write-failure message.
        QCOMPARE(other.RetryQuestions.size(), 1);
        QVERIFY2(other.RetryQuestions[0].startsWith(QStringLiteral("写入数据库失败：")),
                 qPrintable(other.RetryQuestions[0]));
        // When the operator gives up, the lock is held until after the chain has ended.
        if (!retry)
            QVERIFY(other.Release());
        // The chain ends either way.
        QVERIFY(context.PendingCommand.isEmpty());
        // Deleted and signalled only after the retry; a given-up row stays.
        QCOMPARE(deleted.size(), retry ? 1 : 0);
        QCOMPARE(StaffNums(context.Database), retry ? QStringList{} : QStringList{QString::number(*num)});
        if (retry) {
            QVERIFY(Told.isEmpty());
        } else {
            QCOMPARE(Told.size(), 1);
            // The kept row is named with the database's own reason, which contains "locked".
            QVERIFY2(Told[0].contains(QStringLiteral("删除资料出错：")) && Told[0].contains("locked"),
                     qPrintable(Told[0]));
        }
    }

    // Replies whose user field names no row to delete.
    void deletionReplyThatNamesNoDeletedUserDeletesNothing_data()
    {
        QTest::addColumn<QString>("num");
        QTest::addColumn<bool>("deletionRuns");
        // A number field of text, of a statement or empty must delete nothing, even while a
        // deletion runs.
        QTest::newRow("text") << "abc" << true;
        QTest::newRow("statement") << "1 or 1=1" << true;
        QTest::newRow("empty") << "" << true;
        // A terminal's user list leaves its users in PendingUserList; no deletion runs.
        QTest::newRow("no deletion running") << "" << false;
    }
    void deletionReplyThatNamesNoDeletedUserDeletesNothing()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        TManagerContext &context = *Context;
        const std::optional<int> staffNum = context.Database.InsertRow({Staff::UserName}, {QStringLiteral("甲")});
        QVERIFY(staffNum);
        TManagerSession session(context);
        QSignalSpy deleted(&context, &TManagerContext::StaffRowDeleted);
        QFETCH(QString, num);
        QFETCH(bool, deletionRuns);
        // Fills in the real row number for the last row only.
        if (num.isEmpty() && !deletionRuns)
            num = QString::number(*staffNum);
        context.PendingUserList = {num};
        // The last row has no deletion pending.
        context.PendingCommand = deletionRuns ? QStringLiteral("DelUser") : QString();
        // Escaping keeps the field whole, so the statement row still arrives as one field.
        context.DispatchReply(QStringLiteral("DelUser,") + EscapeField(num) + QStringLiteral(",1"));
        QVERIFY(deleted.isEmpty());
        QVERIFY(context.PendingCommand.isEmpty());
        // An unrequested reply leaves the waiting list as it was.
        QCOMPARE(context.PendingUserList.size(), deletionRuns ? 0 : 1);
        // The Staff row survives in every row.
        QCOMPARE(StaffNums(context.Database), QStringList{QString::number(*staffNum)});
    }

    // Logs in and deletes through a real server and one emulated terminal.
    void loginAndDeletionAgainstTheServer()
    {
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        // One connected terminal with id 3.
        TTerminalEmulator *terminal = fixture.AddConnectedTerminal(3);
        QVERIFY(terminal);
        // User 12 is not on the terminal: the server answers code 0 for him and his row stays.
        QVERIFY(terminal->AddUser(TerminalUser("11", "a")) && terminal->AddUser(TerminalUser("13", "c")));
        // Staff rows 11 to 13 in the server's database.
        QVERIFY(fixture.AddStaff(11, QStringLiteral("甲")) && fixture.AddStaff(12, QStringLiteral("乙")) &&
                fixture.AddStaff(13, QStringLiteral("丙")));

        // Logs in with "pelto" through the real server.
        TClient client(fixture.Server->Port(), QStringLiteral("admin"), QStringLiteral("pelto"));
        QStringList machineReplies;
        client.Context.SetReplyHandler(QStringLiteral("Machine"), [&](const QString &reply) {
            machineReplies << reply;
            client.Context.PendingCommand.clear();
        });
        QTRY_COMPARE(machineReplies.size(), 1);
        QVERIFY(client.Form.isVisible());
        QVERIFY(client.Messages.isEmpty());
        // The Machine reply lists one record, the one terminal.
        QCOMPARE(ReplyRecords(machineReplies[0]).size(), 1);
        // Login has read the seeded work times; Monday is not left at its default.
        QVERIFY(client.Context.WorkTimeTable[1] != TWorkTimeDay()); // the seeded Monday

        client.Context.SelectedMachIDs = {3};
        client.Context.PendingUserList = {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
        // Starts the chain with 11 on terminal 3; 12 and 13 follow as each reply arrives.
        QVERIFY(client.Context.SendRequest(QStringLiteral("DelUser"), ServerRequest::DelUser(11, {3}), true));
        QTRY_VERIFY(client.Context.PendingCommand.isEmpty());
        // Only 12 is kept, since the server reported code 0 for him.
        QCOMPARE(StaffNums(fixture.Database), QStringList{QStringLiteral("12")});
        QCOMPARE(client.Messages, QStringList{"以下用户未能删除，资料已保留：12"});
        QVERIFY(client.Context.PendingUserList.isEmpty());
        // 11 and 13 are gone from the terminal as well.
        QVERIFY(terminal->Users().isEmpty());
    }
};

// Builds the application object that the sockets and widgets need and runs every private slot as a
// test.
QTEST_MAIN(TestManagerSession)
#include "tst_managersession.moc"
