#pragma once
// The server's end of the manager-server protocol: management clients log in, receive the database
// settings and ask for everything that touches a terminal. Runs on the main thread; the port is open
// while the service runs. Messages are escaped comma lists, framed as MessageFraming.h says.

#include "RwDatabaseClass.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class TMachineList;
class TTransferJob;

// One client connection as the request handler sees it. A connection is served only after a Login
// accepted on it.
class TManagerClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool LoggedIn = false;
    // Sends one whole message; dropped when the connection is gone.
    virtual void Send(const QString &message) = 0;
    // Ends the connection; nothing more is read from it.
    virtual void Close() = 0;
    // Who the client is, for the log.
    virtual QString PeerText() const = 0;
    virtual bool IsClosed() const = 0;
};

class TManagerServer : public QObject {
    Q_OBJECT
public:
    TManagerServer(TMachineList &machines, TRWDatabaseClass &database, QObject *parent = nullptr);
    ~TManagerServer() override;

    // The settings handed out on Login; the database object's own settings when unset.
    std::function<TDatabaseSettings()> DatabaseSettings;
    // "WorkTimeModify": the server reloads its work-time table.
    std::function<void()> WorkTimeModified;
    // The password written to the terminal for every user that SetUserData sends.
    QString TerminalUserPassword = QStringLiteral("371942");

    // Listens on address (empty: every address); false, with ErrorText(), when that cannot be done.
    bool Open(const QString &address, quint16 port);
    void Close();            // drops every client connection; running jobs go on and send nothing
    bool IsOpen() const;
    quint16 Port() const;    // the port actually bound
    QString ErrorText() const;

    // Handles one whole message of a client, as a read of its connection does.
    void HandleMessage(TManagerClient &client, const QString &message);

    // True while a job of that command ("ViewUser", "GetUserData", "SetUserData") is armed or running.
    bool JobBusy(const QString &command) const;
    // How long every job waits from its accepted Start to the first user, and between two users.
    void SetJobTiming(int startDelayMs, int pauseMs);

signals:
    // An administrator logged in: the main window shows the time in its administrator list.
    void ManagerLoggedIn(int managerNum, const QDateTime &time);

private:
    void AcceptConnections();
    void Refuse(TManagerClient &client, const QString &command);

    void HandleLogin(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleMachine(TManagerClient &client, bool readTerminals);
    void HandleSynTime(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleDelUser(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleClearUser(TManagerClient &client, const QStringList &fields);
    void HandleJobStep(TManagerClient &client, TTransferJob &job, const QStringList &fields, bool wellFormed);
    void StartViewUser(TManagerClient &client, const QStringList &fields);
    void StartUserData(TManagerClient &client, TTransferJob &job, const QStringList &fields, bool wellFormed);
    TTransferJob *JobFor(const QString &command) const;

    TMachineList &Machines;
    TRWDatabaseClass &Database;
    QTcpServer *Listener;
    QString LastError;
    std::unique_ptr<TTransferJob> ViewUserJob;
    std::unique_ptr<TTransferJob> GetUserDataJob;
    std::unique_ptr<TTransferJob> SetUserDataJob;
};
