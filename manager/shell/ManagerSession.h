#pragma once
// The management client's session with the server: the connection, the login, and the reply
// branches that belong to no page (Login, Time, WorkTimeModify, WorkTimeSetup and the user deletion
// chain DelUser). Works through the context's hooks only, so that tests run it without windows.
//
// A login with the initial password opens nothing before the password is changed: cancelling the
// change leads back to the login dialog.
//
// A connection lost after the login (closed, broken, or a reply that does not come in time) is
// told to the operator, with the users a deletion cut off has kept, and leaves the client idle; the
// next request, or a page that is to read the database, logs in again first, and then the pages
// read again. A new login that the server refuses for the account asks for the password again; no
// refusal then ends the program.

#include "ServerLink.h"

#include <QObject>
#include <QString>

class QTimer;

namespace manager {

class TManagerContext;
struct TListedResult;

class TManagerSession : public QObject {
    Q_OBJECT
public:
    explicit TManagerSession(TManagerContext &context, QObject *parent = nullptr);

    // How long the client waits for the connection, for the reply to its Login, and for a reply or
    // the next step of an exchange before it gives up.
    int ConnectTimeoutMs = 10000;
    int LoginReplyTimeoutMs = 30000;
    int ReplyTimeoutMs = 120000;
    // SetUserData writes the whole name list to the terminal before its first step.
    int NameListTimeoutMs = 600000;
    // Once an exchange is cancelled the server ends it at the next user: a server that says nothing
    // for this long is taken for gone, rather than keeping the window the whole exchange's wait.
    int CancelReplyTimeoutMs = 10000;

    TServerLink &Link() { return *ClientSocket; }

    // Connects to the server; once connected, the Login request goes out.
    void Start(const QString &host, quint16 port, const QString &loginName, const QString &password);
    // The program's exit code once the session ended it: a failure's when it ended after one (no
    // connection, a refused login, no database), else 0.
    int ExitCode() const { return EndCode; }

signals:
    // The login was accepted and the database is open: the main window shows itself.
    void LoginAccepted();
    // The work-time table is loaded: the pages fill their lists.
    void PagesToFill();
    // Logged in again after a lost connection: the pages read their lists again.
    void PagesToRefill();
    // The program ends (the message, if any, was shown).
    void EndProgram();

private:
    enum class TState { Disconnected, Connecting, AwaitingLogin, LoggedIn };

    void Connect();
    void ClientSocketConnect();
    // The connection ended or failed; reason: why, for a connection not yet logged in.
    void ClientSocketDisconnect(const QString &reason);
    void ReplyArrived(const QString &reply);
    bool Send(const QString &message);
    bool SendAfterReconnect(const QString &message);
    void WaitTimerExpired();
    // The reply time-out of the pending request, as sent so far.
    int ReplyWaitMs() const;
    void LoginReply(const QString &reply);
    void LoginRefusedAgain(bool forTheAccount, const QString &refusal);
    // The first login with the initial password: the operator is asked for a new one first.
    void AskNewPassword(const QString &refusal);
    // The change was cancelled: the connection ends and the login dialog asks again.
    void ReturnToLogin();
    void AdminPasswordReply(const QString &reply);
    void FinishFirstLogin();
    void DelUserReply(const QString &reply);
    void ClearPendingCommand();
    // No connection or no login reply: the message names the server and reason.
    void ConnectFailed(const QString &reason);
    void ConnectionLost(const QString &reason);
    // Returns what an interrupted deletion leaves undone, for the caller to tell after its message.
    TListedResult DropPendingRequest();
    void TellUndone(const TListedResult &undone);
    void End(int exitCode);

    TManagerContext &Context;
    TServerLink *ClientSocket;
    QTimer *WaitTimer; // the connect, login or reply time-out of the current state
    QString ServerHost;
    quint16 ServerPort = 0;
    QString ManagerLogin;
    QString ManagerPassword; // in memory only, for the Login request
    QString NewPassword;     // sent in the AdminPassword request that awaits its reply
    TState State = TState::Disconnected;
    bool WasLoggedIn = false; // the main window is shown: a lost connection is recovered
    QString CancelledCommand; // the pending exchange whose Cancel went out
    QString QueuedWord;       // the request that waits for a new login
    QString QueuedRequest;
    QStringList FailedDeletions; // users of the running deletion that stay
    bool Ended = false;
    int EndCode = 0;
    bool AskingPassword = false; // no new connection while the operator types it
};

} // namespace manager
