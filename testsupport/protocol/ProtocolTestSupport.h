#pragma once
// What the protocol tests share: a manager server on a fresh database with its first administrator,
// open on a free loopback port, and a protocol client that collects the server's messages.

#include "Machine.h"
#include "ManagerProtocol.h"
#include "ManagerServer.h"
#include "ServerLink.h"
#include "TerminalEmulator.h"
#include "TestDatabase.h"

#include <QStringList>
#include <memory>
#include <vector>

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
    // True when the server sent nothing before the reply to a later request: replies keep the order
    // of their requests.
    bool NothingBefore(const QString &request, const QString &reply);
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
    // Short job pauses keep the exchanges quick; they still leave a step's answer ample time to
    // arrive before the next user.
    static constexpr int JobStartDelayMs = 30;
    static constexpr int JobPauseMs = 30;

    TServerFixture();
    // The database, the server and its port are ready; Error says why not.
    bool Ready() const { return Error.isEmpty(); }

    // A terminal record with this machine number, connected as the service does to an emulated
    // terminal on loopback; nullptr (with Error) when that failed.
    TTerminalEmulator *AddConnectedTerminal(int machID, TTerminalEmulatorSettings settings = {});
    // A terminal record that the service did not connect.
    TMachine &AddTerminalRecord(int machID);
    // A client logged in as the seeded administrator; nullptr when the login failed.
    std::unique_ptr<TTestClient> LoggedInClient();

    // Adds a Staff row with this Num.
    bool AddStaff(int num, const QString &userName, bool admin = false, const QString &finger1 = {},
                  const QString &finger2 = {}, const QString &photo = {});
    // Finger1, Finger2 and Photo of a Staff row.
    QStringList StaffTemplates(int num);

    TTestDatabase Test;
    TRWDatabaseClass Database;
    std::vector<std::unique_ptr<TTerminalEmulator>> Emulators; // outlive the controls that reach them
    TMachineList Machines;
    std::unique_ptr<TManagerServer> Server;
    QString Error;
};

// A terminal user with the given templates.
TEmulatedUser TerminalUser(const QString &enroll, const QString &name, int privilege = 0, const QString &finger0 = {},
                           const QString &finger1 = {}, const QString &face = {});
