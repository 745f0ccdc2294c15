#include "ManagerSession.h"
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "ManagerContext.h"
#include "ManagerProtocol.h"
#include "ProgramArguments.h"
#include "ProgramLog.h"
#include "SchemaUpgrade.h"
#include "StaffData.h"
#include "WorkTimeData.h"

#include <QTimer>

#include <utility>

namespace manager {

namespace {
namespace Word = ManagerProtocol::Word;
const QString ConnectFailedText = QStringLiteral("连接服务器失败，请与管理员联系。");
const QString DeletionsKeptText = QStringLiteral("以下用户未能删除，资料已保留：");
} // namespace

TManagerSession::TManagerSession(TManagerContext &context, QObject *parent)
    : QObject(parent), Context(context), ClientSocket(new TServerLink(this)), WaitTimer(new QTimer(this))
{
    WaitTimer->setSingleShot(true);
    connect(WaitTimer, &QTimer::timeout, this, &TManagerSession::WaitTimerExpired);
    connect(ClientSocket, &TServerLink::Connected, this, &TManagerSession::ClientSocketConnect);
    connect(ClientSocket, &TServerLink::Disconnected, this,
            [this] { ClientSocketDisconnect(QStringLiteral("服务器关闭了连接")); });
    // An error on an open connection ends it as a close does; the link reports both.
    connect(ClientSocket, &TServerLink::ConnectionFailed, this,
            [this](QAbstractSocket::SocketError, bool, const QString &reason) {
                ClientSocketDisconnect(SystemReasonText(reason));
            });
    connect(ClientSocket, &TServerLink::ReplyReceived, this, &TManagerSession::ReplyArrived);

    Context.SendText = [this](const QString &message) { return Send(message); };
    Context.SendAfterReconnect = [this](const QString &message) { return SendAfterReconnect(message); };
    Context.SetReplyHandler(Word::Login, [this](const QString &reply) { LoginReply(reply); });
    Context.SetReplyHandler(Word::DelUser, [this](const QString &reply) { DelUserReply(reply); });
    Context.SetReplyHandler(Word::AdminPassword, [this](const QString &reply) { AdminPasswordReply(reply); });
    for (const QString &word : {Word::Time, Word::WorkTimeModify, Word::WorkTimeSetup})
        Context.SetReplyHandler(word, [this](const QString &) { ClearPendingCommand(); });
}

void TManagerSession::Start(const QString &host, quint16 port, const QString &loginName, const QString &password)
{
    ServerHost = host;
    ServerPort = port;
    ManagerLogin = loginName;
    ManagerPassword = password;
    Connect();
}

void TManagerSession::Connect()
{
    State = TState::Connecting;
    Context.ShowConnecting(true);
    WaitTimer->start(ConnectTimeoutMs);
    ClientSocket->ConnectToServer(ServerHost, ServerPort);
}

void TManagerSession::ClientSocketConnect()
{
    State = TState::AwaitingLogin;
    WaitTimer->start(LoginReplyTimeoutMs);
    const QString login = ServerRequest::Login(ManagerLogin, ManagerPassword);
    // A new login keeps the request it was made for pending.
    if (WasLoggedIn)
        ClientSocket->Send(login);
    else
        Context.SendRequest(Word::Login, login, false);
}

void TManagerSession::ClientSocketDisconnect(const QString &reason)
{
    Context.LoggedIn = false;
    if (State == TState::Connecting || State == TState::AwaitingLogin)
        ConnectFailed(reason);
    else if (State == TState::LoggedIn)
        ConnectionLost(QString());
}

bool TManagerSession::Send(const QString &message)
{
    if (!ClientSocket->Send(message))
        return false;
    // A new request ends the short wait of a cancelled exchange; its steps' answers do not.
    if (message == ServerRequest::StepAnswer(Context.PendingCommand, true))
        CancelledCommand = Context.PendingCommand;
    else if (message != ServerRequest::StepAnswer(Context.PendingCommand, false))
        CancelledCommand.clear();
    if (State == TState::LoggedIn)
        WaitTimer->start(ReplyWaitMs());
    return true;
}

int TManagerSession::ReplyWaitMs() const
{
    if (!CancelledCommand.isEmpty() && CancelledCommand == Context.PendingCommand)
        return CancelReplyTimeoutMs;
    return Context.PendingCommand == Word::SetUserData ? NameListTimeoutMs : ReplyTimeoutMs;
}

void TManagerSession::ReplyArrived(const QString &reply)
{
    if (State == TState::LoggedIn)
        WaitTimer->start(ReplyWaitMs());
    Context.DispatchReply(reply);
    if (Context.PendingCommand.isEmpty())
        CancelledCommand.clear();
}

bool TManagerSession::SendAfterReconnect(const QString &message)
{
    if (!WasLoggedIn || State != TState::Disconnected || Ended || AskingPassword)
        return false;
    QueuedRequest = message;
    Connect();
    return true;
}

void TManagerSession::WaitTimerExpired()
{
    const auto seconds = [](int ms) { return QString::number(double(ms) / 1000.0); };
    if (State == TState::Connecting)
        ConnectFailed(QStringLiteral("%1 秒内没有连上").arg(seconds(ConnectTimeoutMs)));
    else if (State == TState::AwaitingLogin)
        ConnectFailed(QStringLiteral("服务器在 %1 秒内没有回答登录请求").arg(seconds(LoginReplyTimeoutMs)));
    else if (State == TState::LoggedIn && !Context.PendingCommand.isEmpty())
        ConnectionLost(QStringLiteral("服务器没有应答"));
}

void TManagerSession::ConnectFailed(const QString &reason)
{
    if (Ended)
        return;
    State = TState::Disconnected;
    WaitTimer->stop();
    Context.ShowConnecting(false);
    Context.LoggedIn = false;
    ClientSocket->Disconnect();
    const QString text =
        ConnectFailedText + QStringLiteral("\n服务器 %1:%2：%3").arg(ServerHost).arg(ServerPort).arg(reason);
    if (!WasLoggedIn) {
        Context.Inform(text);
        End(ExitFailure);
        return;
    }
    const TListedResult undone = DropPendingRequest();
    Context.Inform(text);
    TellUndone(undone);
}

void TManagerSession::ConnectionLost(const QString &reason)
{
    // Lost before the main window was shown (while the initial password was being changed): the
    // program ends as after a failed login.
    if (!WasLoggedIn) {
        Context.Inform(QStringLiteral("与服务器的连接已断开") +
                       (reason.isEmpty() ? QString() : QStringLiteral("：") + reason) + QStringLiteral("。"));
        ClientSocket->Disconnect();
        End(ExitFailure);
        return;
    }
    State = TState::Disconnected;
    WaitTimer->stop();
    Context.LoggedIn = false;
    ClientSocket->Disconnect();
    const TListedResult undone = DropPendingRequest();
    Context.Inform(QStringLiteral("与服务器的连接已断开") +
                   (reason.isEmpty() ? QString() : QStringLiteral("：") + reason) +
                   QStringLiteral("。服务器恢复后，再次操作时将自动重新连接。"));
    TellUndone(undone);
}

// Nothing awaits a reply any more: the client is idle and every window waiting for one closes.
TListedResult TManagerSession::DropPendingRequest()
{
    // A deletion cut off keeps the Staff rows of every user the server had not confirmed.
    TListedResult undone;
    if (Context.PendingCommand == Word::DelUser)
        undone = {QString(), DeletionsKeptText, FailedDeletions + Context.PendingUserList};
    QueuedRequest.clear();
    FailedDeletions.clear();
    Context.PendingCommand.clear();
    Context.PendingUserList.clear();
    Context.CloseWait();
    Context.ForgetMachineStates();
    emit Context.ConnectionLost();
    return undone;
}

void TManagerSession::TellUndone(const TListedResult &undone)
{
    if (!undone.IsEmpty())
        Context.InformListed(undone);
}

void TManagerSession::End(int exitCode)
{
    Ended = true;
    EndCode = exitCode;
    State = TState::Disconnected;
    WaitTimer->stop();
    Context.ShowConnecting(false);
    emit EndProgram();
}

void TManagerSession::ClearPendingCommand() { Context.PendingCommand.clear(); }

void TManagerSession::LoginReply(const QString &reply)
{
    if (State != TState::AwaitingLogin)
        return;
    WaitTimer->stop();
    Context.ShowConnecting(false);
    const TLoginReply login = ParseLoginReply(reply);
    const auto isCode = [&login](ManagerProtocol::TLoginCode code) { return login.Code == QString::number(int(code)); };
    if (isCode(ManagerProtocol::TLoginCode::Accepted)) {
        State = TState::LoggedIn;
        Context.LoggedIn = true;
        if (WasLoggedIn) {
            // Logged in again for the request that waits, if any; the database stayed open.
            const QString request = std::exchange(QueuedRequest, QString());
            if (request.isEmpty())
                Context.PendingCommand.clear();
            else
                Send(request);
            emit PagesToRefill();
            return;
        }
        Context.PendingCommand.clear();
        // The window must not freeze behind another program's write.
        Context.Database.SetSqliteBusyTimeout(TRWDatabaseClass::ShortSqliteBusyTimeoutMs);
        if (!Context.Database.Connect(login.Database)) {
            if (Context.Database.RefusedByCheck()) {
                Context.ShowError(Context.Database.LastError());
                End(ExitFailure);
                return;
            }
            // Where and why, for the administrator: the embedded database's file needs access to its
            // folder, a database server an address this machine reaches.
            const QString reason = Context.Database.LastError().trimmed();
            Context.ShowError(QStringLiteral("打开数据库失败，请与管理员联系。\n数据库 %1：%2")
                                  .arg(TRWDatabaseClass::LocationText(login.Database),
                                       reason.isEmpty() ? QStringLiteral("无法访问") : SystemReasonText(reason)));
            End(ExitFailure);
            return;
        }
        if (login.InitialPassword)
            AskNewPassword(QString());
        else
            FinishFirstLogin();
        return;
    }
    QString refusal = QStringLiteral("帐号或密码错误。");
    bool forTheAccount = true;
    if (isCode(ManagerProtocol::TLoginCode::OtherVersion)) {
        refusal = QStringLiteral("版本号与服务器端不同。");
        forTheAccount = false;
    } else if (isCode(ManagerProtocol::TLoginCode::DatabaseError)) {
        refusal = QStringLiteral("连接数据库错误，请检查网络是否畅通。");
        forTheAccount = false;
    }
    if (WasLoggedIn) {
        LoginRefusedAgain(forTheAccount, refusal);
        return;
    }
    Context.PendingCommand.clear();
    Context.Inform(refusal);
    End(ExitFailure);
}

void TManagerSession::FinishFirstLogin()
{
    WasLoggedIn = true;
    emit LoginAccepted();
    if (const TResult<void> loaded = LoadWorkTimeTable(Context.Database, Context.WorkTimeTable); !loaded)
        Context.ShowError(ReadFailedText(loaded.Reason()));
    emit PagesToFill();
    // Showing the terminal page may have asked for the list already: exactly one request goes out.
    if (Context.PendingCommand.isEmpty())
        Context.SendRequest(Word::Machine, Word::Machine, false);
}

void TManagerSession::AskNewPassword(const QString &refusal)
{
    const std::optional<TPasswordChange> change = Context.AskNewPassword(refusal, ManagerLogin);
    if (Ended)
        return;
    if (!change) {
        // Not from within the reply's handling: the login starts a new connection on the same link.
        QTimer::singleShot(0, this, &TManagerSession::ReturnToLogin);
        return;
    }
    NewPassword = change->NewPassword.trimmed();
    if (!Context.SendRequest(Word::AdminPassword,
                             ServerRequest::AdminPassword(change->OldPassword.trimmed(), NewPassword), false))
        ConnectionLost(QString());
}

void TManagerSession::ReturnToLogin()
{
    State = TState::Disconnected;
    WaitTimer->stop();
    Context.LoggedIn = false;
    Context.PendingCommand.clear();
    ClientSocket->Disconnect();
    LogLine(QStringLiteral("初始密码没有修改，回到登录窗口"));
    const std::optional<TLoginInput> login = Context.AskLogin(ServerHost, ServerPort);
    if (!login) {
        End(0);
        return;
    }
    Start(login->Host, quint16(login->Port), login->LoginName, login->Password);
}

void TManagerSession::AdminPasswordReply(const QString &reply)
{
    if (Context.PendingCommand != Word::AdminPassword)
        return;
    Context.PendingCommand.clear();
    if (const std::optional<QString> refusal = ParseAdminPasswordRefusal(reply)) {
        AskNewPassword(*refusal);
        return;
    }
    // A later login (after a lost connection) uses the new password.
    ManagerPassword = std::exchange(NewPassword, QString());
    Context.Inform(QStringLiteral("密码已修改。"));
    FinishFirstLogin();
}

// The main window stays: a refused account gets its password typed again (the request that waits
// goes out after the new login); any other refusal leaves the client without a connection.
void TManagerSession::LoginRefusedAgain(bool forTheAccount, const QString &refusal)
{
    State = TState::Disconnected;
    Context.LoggedIn = false;
    ClientSocket->Disconnect();
    if (forTheAccount) {
        AskingPassword = true;
        const std::optional<QString> password = Context.AskPasswordAgain(refusal, ManagerLogin);
        AskingPassword = false;
        if (password && !password->trimmed().isEmpty() && !Ended) {
            ManagerPassword = password->trimmed();
            Connect();
            return;
        }
    } else {
        Context.Inform(refusal);
    }
    TellUndone(DropPendingRequest());
}

void TManagerSession::DelUserReply(const QString &reply)
{
    // Only a running deletion awaits this reply; any other one is ignored (the users listed by a
    // terminal's user list also stand in PendingUserList, so the list alone does not tell).
    if (Context.PendingCommand != Word::DelUser || Context.PendingUserList.isEmpty())
        return;
    const TDelUserReply deletion = ParseDelUserReply(reply);
    const QString &num = deletion.StaffNum;
    if (deletion.Deleted) {
        // The Staff row goes only as the server confirms the user; a failed statement keeps it.
        const std::optional<int> staffNum = DecimalNumber(num);
        const TResult<bool> deleted =
            staffNum ? Context.WriteRetrying([&] { return TStaffStore(Context.Database).DeleteUser(*staffNum); })
                     : TResult<bool>(Failure(QStringLiteral("编号无效")));
        if (deleted)
            emit Context.StaffRowDeleted(num);
        else
            FailedDeletions << num + QStringLiteral("（删除资料出错：") + deleted.Reason() + QStringLiteral("）");
    } else {
        FailedDeletions << num;
    }
    Context.PendingUserList.removeFirst();
    if (!Context.PendingUserList.isEmpty()) {
        const QString next = Context.PendingUserList.first();
        Context.SetWaitText(QStringLiteral("删除用户[") + next + QStringLiteral("]..."));
        Context.SendText(ServerRequest::DelUser(next.toInt(), Context.SelectedMachIDs));
        Context.UpdateStatusBar();
        return;
    }
    Context.PendingCommand.clear();
    Context.CloseWait();
    Context.UpdateStatusBar();
    if (!FailedDeletions.isEmpty())
        Context.InformListed({QString(), DeletionsKeptText, std::exchange(FailedDeletions, {})});
}

} // namespace manager
