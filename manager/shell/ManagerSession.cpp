#include "ManagerSession.h"
#include "DecimalNumber.h"
#include "ManagerContext.h"
#include "ManagerProtocol.h"
#include "StaffData.h"

#include <QTimer>

namespace manager {

namespace {
namespace Word = ManagerProtocol::Word;
const QString ConnectFailedText = QStringLiteral("连接服务器失败，请与管理员联系。");
}

TManagerSession::TManagerSession(TManagerContext &context, QObject *parent)
    : QObject(parent), Context(context), ClientSocket(new TServerLink(this)), LoginReplyTimer(new QTimer(this))
{
    LoginReplyTimer->setSingleShot(true);
    connect(LoginReplyTimer, &QTimer::timeout, this, &TManagerSession::ConnectFailed);
    connect(ClientSocket, &TServerLink::Connected, this, &TManagerSession::ClientSocketConnect);
    connect(ClientSocket, &TServerLink::Disconnected, this, &TManagerSession::ClientSocketDisconnect);
    connect(ClientSocket, &TServerLink::ConnectionFailed, this,
            [this](QAbstractSocket::SocketError, bool whileConnecting) { ClientSocketError(whileConnecting); });
    connect(ClientSocket, &TServerLink::ReplyReceived, &Context, &TManagerContext::DispatchReply);

    Context.SendText = [this](const QString &message) { return ClientSocket->Send(message); };
    Context.SetReplyHandler(Word::Login, [this](const QString &reply) { LoginReply(reply); });
    Context.SetReplyHandler(Word::DelUser, [this](const QString &reply) { DelUserReply(reply); });
    for (const QString &word : {Word::Time, Word::WorkTimeModify, Word::WorkTimeSetup})
        Context.SetReplyHandler(word, [this](const QString &) { ClearPendingCommand(); });
}

void TManagerSession::Start(const QString &host, quint16 port, const QString &loginName, const QString &password)
{
    ManagerLogin = loginName;
    ManagerPassword = password;
    ClientSocket->ConnectToServer(host, port);
}

void TManagerSession::ClientSocketConnect()
{
    if (!Context.SendRequest(Word::Login, ServerRequest::Login(ManagerLogin, ManagerPassword), false))
        return;
    AwaitingLogin = true;
    LoginReplyTimer->start(LoginReplyTimeoutMs);
}

void TManagerSession::ClientSocketDisconnect()
{
    Context.LoggedIn = false;
    // Without a login the program would wait on without any window.
    if (AwaitingLogin)
        ConnectFailed();
}

void TManagerSession::ClientSocketError(bool whileConnecting)
{
    if (Ended)
        return;
    if (whileConnecting)
        Context.Inform(ConnectFailedText);
    ClientSocket->Disconnect();
    End();
}

void TManagerSession::ConnectFailed()
{
    if (Ended)
        return;
    AwaitingLogin = false;
    Context.Inform(ConnectFailedText);
    ClientSocket->Disconnect();
    End();
}

void TManagerSession::End()
{
    Ended = true;
    LoginReplyTimer->stop();
    emit EndProgram();
}

void TManagerSession::ClearPendingCommand() { Context.PendingCommand.clear(); }

void TManagerSession::LoginReply(const QString &reply)
{
    AwaitingLogin = false;
    LoginReplyTimer->stop();
    Context.PendingCommand.clear();
    const TLoginReply login = ParseLoginReply(reply);
    const auto isCode = [&login](ManagerProtocol::TLoginCode code) { return login.Code == QString::number(int(code)); };
    if (isCode(ManagerProtocol::TLoginCode::Accepted)) {
        Context.LoggedIn = true;
        if (!Context.Database.Connect(login.Database)) {
            Context.Inform(QStringLiteral("打开数据库失败，请与管理员联系。"));
            End();
            return;
        }
        emit LoginAccepted();
        LoadWorkTimeTable(Context.Database, Context.WorkTimeTable);
        emit PagesToFill();
        // Showing the terminal page may have asked for the list already: exactly one request goes out.
        if (Context.PendingCommand.isEmpty())
            Context.SendRequest(Word::Machine, Word::Machine, false);
        return;
    }
    if (isCode(ManagerProtocol::TLoginCode::OtherVersion))
        Context.Inform(QStringLiteral("版本号与服务器端不同。"));
    else if (isCode(ManagerProtocol::TLoginCode::DatabaseError))
        Context.Inform(QStringLiteral("连接数据库错误，请检查网络是否畅通。"));
    else
        Context.Inform(QStringLiteral("帐号或密码错误。"));
    End();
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
        if (staffNum && TStaffStore(Context.Database).DeleteUser(*staffNum))
            emit Context.StaffRowDeleted(num);
    }
    Context.PendingUserList.removeFirst();
    if (!Context.PendingUserList.isEmpty()) {
        const QString next = Context.PendingUserList.first();
        Context.SetWaitText(QStringLiteral("删除用户[") + next + QStringLiteral("]..."));
        Context.SendText(ServerRequest::DelUser(next.toInt(), Context.SelectedMachIDs));
    } else {
        Context.PendingCommand.clear();
        Context.CloseWait();
    }
    Context.UpdateStatusBar();
}

} // namespace manager
