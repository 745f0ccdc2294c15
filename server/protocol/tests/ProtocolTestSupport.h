#pragma once
// What the protocol tests share: a manager server on a fresh database with its first administrator,
// open on a free loopback port, and a protocol client that collects the server's messages.

#include "Machine.h"
#include "ManagerServer.h"
#include "ServerLink.h"
#include "ServerMessages.h"
#include "TestDatabase.h"

#include <QStringList>
#include <memory>

// The client's view in a test: every message of the server is kept in order.
class TTestClient : public QObject {
    Q_OBJECT
public:
    explicit TTestClient(quint16 port);

    bool IsConnected() const { return Link.IsConnected(); }
    bool Send(const QString &message) { return Link.Send(message); }
    // The next message of the server, or NoReply when none came in time.
    QString NextReply(int timeoutMs = 10000);
    QString Request(const QString &message, int timeoutMs = 10000);
    // True when the server sent nothing for that long.
    bool Quiet(int ms);
    // True once the server has closed the connection (within timeoutMs).
    bool WaitClosed(int timeoutMs = 5000);
    // Logs in as the seeded administrator; the server's reply.
    QString LogIn(const QString &loginName = QStringLiteral("admin"),
                  const QString &password = QStringLiteral("pelto"));

    static inline const QString NoReply = QStringLiteral("<no reply>");

    TServerLink Link;
    QStringList Replies;
    bool Closed = false;
};

class TServerFixture {
public:
    TServerFixture();
    // The database, the server and its port are ready; Error says why not.
    bool Ready() const { return Error.isEmpty(); }

    TTestDatabase Test;
    TRWDatabaseClass Database;
    TMachineList Machines;
    std::unique_ptr<TManagerServer> Server;
    QString Error;
};
