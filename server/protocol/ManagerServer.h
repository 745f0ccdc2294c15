#pragma once
// The server's end of the manager-server protocol: management clients log in (TManagerLogins), receive
// the database settings and ask for everything that touches a terminal (TTerminalRequests). Runs on
// the main thread; the port is open while the service runs. Messages are escaped comma lists, framed
// as MessageFraming.h says. This class keeps the port's connections (their caps, a connection's time
// to log in, the room made for newcomers) and hands each whole message to its request; a request's
// database work runs on the port's own database thread, and meanwhile the asking connection's further
// messages wait, so that its replies keep the order of its requests.

#include "ConnectionWarnings.h"
#include "DatabaseThread.h"
#include "ManagerClient.h"
#include "ManagerLogins.h"
#include "RwDatabaseClass.h"
#include "SysLogWriter.h"
#include "TerminalRequests.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpServer;
class TMachineList;

class TManagerServer : public QObject {
    Q_OBJECT

    // Made before the parts below, which use them.
    std::unique_ptr<TSysLogWriter> OwnSysLog;
    TConnectionWarnings Warnings;

public:
    // Its system log lines go to sysLog; without one, to a writer of its own.
    TManagerServer(TMachineList &machines, TRWDatabaseClass &database, TSysLogWriter *sysLog = nullptr,
                   QObject *parent = nullptr);
    ~TManagerServer() override;

    // The logins, their waits after failures and their reports.
    TManagerLogins Logins;
    // The requests that reach the terminals, and the transfer jobs.
    TTerminalRequests Terminals;

    // The settings handed out on Login; the database object's own settings when unset.
    std::function<TDatabaseSettings()> DatabaseSettings;
    // "WorkTimeModify": the server reloads its work-time table. The work it gives runs on the port's
    // database thread, and what that returns on the main thread before the client hears the answer.
    std::function<TDatabaseThread::TConnectedWork<void>()> WorkTimeModified;
    // "AdminPassword": changes the password of the account managerNum when oldPassword is its
    // password; the refusal's reason, or an empty text when the password was changed. Runs on the
    // port's database thread, with its connection; initialPassword is the logins' InitialAdminPassword.
    std::function<QString(TRWDatabaseClass &database, int managerNum, const QString &oldPassword,
                          const QString &newPassword, const QString &initialPassword)>
        ChangeAdminPassword;
    // How long the port's database work waits for a PostgreSQL server that stops answering (a login
    // then hears the database error), and for a locked SQLite file.
    static constexpr int DatabaseAnswerTimeoutMs = 3000;
    static constexpr int SqliteBusyTimeoutMs = TRWDatabaseClass::ShortSqliteBusyTimeoutMs;

    // Before its login a connection may send messages of MaxLoginMessageBytes at most and is closed
    // after LoginTimeoutMs without an accepted login (counted afresh after each refused one).
    int LoginTimeoutMs = 10000;
    // At these many connections, overall or from one address, the oldest that has sent nothing or only
    // part of a message is closed to make room for a new one. When there is none (every one logged in
    // or with its login come), a new one from that address is closed; overall, new ones wait to be
    // accepted until a connection ends.
    int MaxConnections = 64;
    int MaxConnectionsPerAddress = 8;
    // At the overall cap a connection that has sent nothing is closed for room only once it is open
    // this long: newcomers from elsewhere do not close a client's fresh connection before its login
    // is read.
    int FreshConnectionMs = 1000;
    // While the process has no descriptor left, accepting waits this long before it is tried again.
    int AcceptRetryMs = 1000;

    // Listens on address (empty: every address); false, with ErrorText(), when that cannot be done.
    bool Open(const QString &address, quint16 port);
    void Close(); // drops every client connection; running jobs go on and send nothing
    bool IsOpen() const;
    quint16 Port() const; // the port actually bound
    QString ErrorText() const;

    // Handles one whole message of a client, as a read of its connection does.
    void HandleMessage(TManagerClient &client, const QString &message);

signals:
    // An administrator logged in: the main window shows the time in its administrator list.
    void ManagerLoggedIn(int managerNum, const QDateTime &time);

private:
    void AcceptConnections();
    void AcceptFailed();
    // Below the overall cap, or a connection there may be closed for a new one.
    bool RoomOverall() const;
    // Stops accepting until a connection ends or a silent one is no longer fresh.
    void WaitForRoom();
    // Accepting goes on when it waited for room.
    void ResumeAcceptingForRoom();
    // Room for a connection from address, made by closing the oldest connection without a whole message
    // when a cap is reached; false when there is none to close.
    bool MakeRoomFor(const QString &address);
    void Refuse(TManagerClient &client, const QString &command);
    void HandleAdminPassword(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleWorkTimeModify(TManagerClient &client);

    TRWDatabaseClass &Database; // the main thread's: its settings only, for the port's own connection
    QTcpServer *Listener;
    QString LastError;
    QTimer AcceptRetryTimer;
    bool AcceptFailing = false;  // logged once until a connection is accepted again
    bool WaitingForRoom = false; // accepting paused at the overall cap
    QTimer RoomTimer;            // a silent connection is no longer fresh
    // The port's own database connection, on a thread of its own. Declared last, so that it ends
    // first: what follows its works is dropped while the parts it would reach (a login's attempt on
    // the throttle) still live.
    TDatabaseThread DatabaseWork{QStringLiteral("ManagerDatabase"), SqliteBusyTimeoutMs, DatabaseAnswerTimeoutMs};
};
