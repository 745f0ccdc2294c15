/*
 * Builds the shared protocol test harness: a client whose link appends each server message to
 * Replies and sets Closed on disconnect, and a fixture that starts a server on a fresh database.
 * Every wait polls in 5 ms steps through QTest::qWait, so the event loop and the server on this
 * thread keep running until the condition holds or the deadline passes. The fixture stops at its
 * first failed step and stores the reason in Error, so Ready reflects the earliest failure.
 */
#include "ProtocolTestSupport.h"
#include "SeedRows.h"

#include <QDeadlineTimer>
#include <QHostAddress>

TTestClient::TTestClient(quint16 port)
{
    connect(&Link, &TServerLink::ReplyReceived, this, [this](const QString &reply) { Replies << reply; });
    connect(&Link, &TServerLink::Disconnected, this, [this] { Closed = true; });
    Link.ConnectToServer(QHostAddress(QHostAddress::LocalHost).toString(), port);
    // The constructor does not fail when the server is not reached within five seconds; callers
    // check IsConnected.
    QDeadlineTimer deadline(5000);
    while (!Link.IsConnected() && !deadline.hasExpired())
        QTest::qWait(5);
}

QString TTestClient::NextReply(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (Replies.isEmpty() && !deadline.hasExpired())
        QTest::qWait(5);
    return Replies.isEmpty() ? NoReply : Replies.takeFirst();
}

QString TTestClient::Request(const QString &message, int timeoutMs)
{
    if (!Send(message))
        return NoReply;
    return NextReply(timeoutMs);
}

bool TTestClient::Quiet(int ms)
{
    QTest::qWait(ms);
    return Replies.isEmpty();
}

bool TTestClient::WaitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!Closed && !deadline.hasExpired())
        QTest::qWait(5);
    return Closed;
}

QString TTestClient::LogIn(const QString &loginName, const QString &password)
{
    return Request(ServerRequest::Login(loginName, password));
}

TServerFixture::TServerFixture()
{
    if (!Test.Create()) {
        Error = QStringLiteral("database not created: ") + Test.Error;
        return;
    }
    if (!Database.Connect(Test.Settings, Test.Name) || !SeedDatabase(Database)) {
        Error = QStringLiteral("database not ready: ") + Database.LastError();
        return;
    }
    Server = std::make_unique<TManagerServer>(Machines, Database);
    // Port 0 lets the system choose a free port, which the tests read back through Port.
    if (!Server->Open(0))
        Error = QStringLiteral("port not opened: ") + Server->ErrorText();
}
