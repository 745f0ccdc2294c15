#pragma once
// The management client's session with the server: the connection, the login, and the reply
// branches that belong to no page (Login, Time, WorkTimeModify, WorkTimeSetup and the user deletion
// chain DelUser). Works through the context's hooks only, so that tests run it without windows.

#include "ServerLink.h"

#include <QObject>
#include <QString>

class QTimer;

namespace manager {

class TManagerContext;

class TManagerSession : public QObject {
    Q_OBJECT
public:
    explicit TManagerSession(TManagerContext &context, QObject *parent = nullptr);

    // How long the client waits for the reply to its Login before it gives up.
    int LoginReplyTimeoutMs = 30000;

    TServerLink &Link() { return *ClientSocket; }

    // Connects to the server; once connected, the Login request goes out.
    void Start(const QString &host, quint16 port, const QString &loginName, const QString &password);

signals:
    // The login was accepted and the database is open: the main window shows itself.
    void LoginAccepted();
    // The work-time table is loaded: the pages fill their lists.
    void PagesToFill();
    // The program ends (the message, if any, was shown).
    void EndProgram();

private:
    void ClientSocketConnect();
    void ClientSocketDisconnect();
    void ClientSocketError(bool whileConnecting);
    void LoginReply(const QString &reply);
    void DelUserReply(const QString &reply);
    void ClearPendingCommand();
    void ConnectFailed();
    void End();

    TManagerContext &Context;
    TServerLink *ClientSocket;
    QTimer *LoginReplyTimer;
    QString ManagerLogin;
    QString ManagerPassword; // in memory only, for the Login request
    bool AwaitingLogin = false;
    bool Ended = false;
};

} // namespace manager
