#include "ManagerServer.h"
#include "FieldList.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "MessageFraming.h"
#include "ProgramLog.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

Q_LOGGING_CATEGORY(lcManagerProtocol, "krv.protocol")

namespace {

using namespace ManagerProtocol;

// An address as people write it: an IPv4 peer of the dual-stack port without its IPv6 dress.
QString AddressText(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// What a connection that has not logged in may have waiting in its socket's buffer; the rest waits
// with the system.
constexpr qint64 PreLoginBufferBytes = 4 * MaxLoginMessageBytes;

// A client on a TCP connection, its messages framed.
class TSocketClient final : public TManagerClient {
public:
    TSocketClient(QTcpSocket *socket, TManagerServer &server, TConnectionWarnings &warnings, int loginTimeoutMs)
        : TManagerClient(&server), Socket(socket), Server(server), Warnings(warnings)
    {
        Socket->setParent(this);
        Address = AddressText(Socket->peerAddress());
        Peer = QStringLiteral("%1:%2").arg(Address).arg(Socket->peerPort());
        Opened.start();
        LoginTimer.setSingleShot(true);
        LoginTimer.setInterval(loginTimeoutMs);
        QObject::connect(&LoginTimer, &QTimer::timeout, this, [this] {
            Warnings.Warn(Peer, QStringLiteral("没有及时登录，已关闭"));
            Drop();
            deleteLater();
        });
        FollowLoginState();
    }

    void Send(const QString &message) override
    {
        if (!Closed && Socket->state() == QAbstractSocket::ConnectedState)
            Socket->write(FrameMessage(message));
    }
    void Close() override
    {
        if (Closed)
            return;
        Closed = true;
        LoginTimer.stop();
        Socket->disconnectFromHost(); // what was written still goes out
    }
    void Drop()
    {
        Closed = true;
        LoginTimer.stop();
        Socket->abort();
    }
    // A whole message came: the connection is no longer one that room is made from.
    bool MessageArrived = false;
    QElapsedTimer Opened;

    QString PeerText() const override { return Peer; }
    QString PeerAddress() const override { return Address; }
    QString LocalAddress() const override { return AddressText(Socket->localAddress()); }
    bool IsClosed() const override { return Closed; }
    void ResumeReading() override
    {
        LoginTimer.stop(); // a refused login gives the connection its time again
        FollowLoginState();
        ReadMessages();
    }

    // Takes the bytes that arrived and handles every whole message, until a login or a request is held.
    void ReadMessages()
    {
        if (Closed) {
            Socket->readAll(); // nothing more is taken from a connection being closed
            return;
        }
        if (LoginHeld || RequestHeld)
            return;
        Reader.Append(Socket->readAll());
        while (!Closed && !LoginHeld && !RequestHeld) {
            const std::optional<QString> message = Reader.Next();
            if (!message)
                break;
            MessageArrived = true;
            Server.HandleMessage(*this, *message);
            FollowLoginState();
        }
        if (Reader.Failed() && !Closed) {
            Warnings.Warn(Peer, QStringLiteral("因消息过长而关闭"));
            Drop();
        }
    }

private:
    // A logged-in client may send long messages and stay idle; one that is not has neither.
    void FollowLoginState()
    {
        if (LoggedIn) {
            Reader.SetLimit(MaxMessageBytes);
            Socket->setReadBufferSize(0);
            LoginTimer.stop();
            return;
        }
        Reader.SetLimit(MaxLoginMessageBytes);
        Socket->setReadBufferSize(PreLoginBufferBytes);
        if (LoginHeld)
            LoginTimer.stop();
        else if (!LoginTimer.isActive() && !Closed)
            LoginTimer.start();
    }

    QTcpSocket *const Socket;
    TManagerServer &Server;
    TConnectionWarnings &Warnings;
    TMessageReader Reader;
    QTimer LoginTimer;
    QString Address;
    QString Peer;
    bool Closed = false;
};

// The server's client connections not yet closed, oldest first.
QList<TSocketClient *> OpenClients(const TManagerServer &server)
{
    QList<TSocketClient *> open;
    for (TSocketClient *client : server.findChildren<TSocketClient *>(Qt::FindDirectChildrenOnly))
        if (!client->IsClosed())
            open << client;
    return open;
}

// The oldest of clients that has sent no whole message and is open for at least minAgeMs, or null.
TSocketClient *OldestSilent(const QList<TSocketClient *> &clients, qint64 minAgeMs)
{
    const auto silent = std::find_if(clients.cbegin(), clients.cend(), [minAgeMs](const TSocketClient *client) {
        return !client->MessageArrived && client->Opened.elapsed() >= minAgeMs;
    });
    return silent == clients.cend() ? nullptr : *silent;
}
} // namespace

TManagerServer::TManagerServer(TMachineList &machines, TRWDatabaseClass &database, TSysLogWriter *sysLog,
                               QObject *parent)
    : QObject(parent),
      OwnSysLog(sysLog ? nullptr
                       : std::make_unique<TSysLogWriter>(database, SqliteBusyTimeoutMs, DatabaseAnswerTimeoutMs)),
      Logins(
          database, DatabaseWork, sysLog ? *sysLog : *OwnSysLog, Warnings, *this,
          [this] { return DatabaseSettings ? DatabaseSettings() : Database.Settings(); }, this),
      Terminals(machines, DatabaseWork, this), Database(database), Listener(new QTcpServer(this))
{
    connect(Listener, &QTcpServer::newConnection, this, &TManagerServer::AcceptConnections);
    connect(Listener, &QTcpServer::acceptError, this, &TManagerServer::AcceptFailed);
    AcceptRetryTimer.setSingleShot(true);
    connect(&AcceptRetryTimer, &QTimer::timeout, Listener, &QTcpServer::resumeAccepting);
    RoomTimer.setSingleShot(true);
    connect(&RoomTimer, &QTimer::timeout, this, &TManagerServer::ResumeAcceptingForRoom);
    connect(&Logins, &TManagerLogins::LoggedIn, this, &TManagerServer::ManagerLoggedIn);
}

TManagerServer::~TManagerServer() { Close(); }

bool TManagerServer::Open(const QString &address, quint16 port)
{
    Close();
    const QHostAddress host = address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address);
    if (host.isNull()) {
        LastError = QStringLiteral("监听地址无效：%1").arg(address);
        return false;
    }
    if (!Listener->listen(host, port)) {
        LastError = Listener->errorString();
        return false;
    }
    LastError.clear();
    // The port's own connection, to the database the server has open now.
    if (Database.Connected())
        DatabaseWork.Start(Database.Settings());
    return true;
}

void TManagerServer::Close()
{
    Listener->close();
    AcceptRetryTimer.stop();
    WaitingForRoom = false;
    RoomTimer.stop();
    Logins.ReportRefusalBursts(true);
    for (TSocketClient *client : findChildren<TSocketClient *>(Qt::FindDirectChildrenOnly)) {
        client->Drop();
        client->deleteLater();
    }
}

bool TManagerServer::IsOpen() const { return Listener->isListening(); }
quint16 TManagerServer::Port() const { return Listener->serverPort(); }
QString TManagerServer::ErrorText() const { return LastError; }

void TManagerServer::AcceptConnections()
{
    AcceptFailing = false;
    while (Listener->hasPendingConnections()) {
        // Full of connections that may not go: newcomers wait in the listener's queue, in the order
        // they came, until a connection ends, rather than being closed unanswered.
        if (!RoomOverall()) {
            WaitForRoom();
            return;
        }
        QTcpSocket *socket = Listener->nextPendingConnection();
        const QString address = AddressText(socket->peerAddress());
        if (!MakeRoomFor(address)) {
            Warnings.Warn(address, QStringLiteral("因连接过多被立即关闭"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *client = new TSocketClient(socket, *this, Warnings, LoginTimeoutMs);
        connect(client, &QObject::destroyed, this, &TManagerServer::ResumeAcceptingForRoom);
        connect(socket, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, client, [client] {
            client->Drop();
            client->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, client, [client] { client->ReadMessages(); });
        // What came while it waited to be taken up was signalled to nobody.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            client->Drop();
            client->deleteLater();
            continue;
        }
        client->ReadMessages();
    }
}

bool TManagerServer::RoomOverall() const
{
    const QList<TSocketClient *> open = OpenClients(*this);
    return open.size() < MaxConnections || OldestSilent(open, FreshConnectionMs);
}

void TManagerServer::WaitForRoom()
{
    Listener->pauseAccepting();
    WaitingForRoom = true;
    // A silent connection that is still fresh may go once it is not.
    if (const TSocketClient *silent = OldestSilent(OpenClients(*this), 0))
        RoomTimer.start(int(std::max<qint64>(0, FreshConnectionMs - silent->Opened.elapsed())));
}

void TManagerServer::ResumeAcceptingForRoom()
{
    if (!WaitingForRoom || !IsOpen())
        return;
    WaitingForRoom = false;
    RoomTimer.stop();
    Listener->resumeAccepting();
    AcceptConnections(); // those the listener took up before it paused
}

bool TManagerServer::MakeRoomFor(const QString &address)
{
    const QList<TSocketClient *> open = OpenClients(*this);
    QList<TSocketClient *> fromAddress;
    for (TSocketClient *client : open)
        if (client->PeerAddress() == address)
            fromAddress << client;
    // The oldest connection that has sent nothing, or only part of a message, goes; one whose login
    // has come (waiting for its turn, or refused and trying again) never does.
    const auto makeRoom = [this](const QList<TSocketClient *> &clients, qint64 minAgeMs) {
        TSocketClient *oldest = OldestSilent(clients, minAgeMs);
        if (!oldest)
            return false;
        Warnings.Warn(oldest->PeerText(), QStringLiteral("没有登录，为新连接腾出位置而关闭"));
        oldest->Drop();
        oldest->deleteLater();
        return true;
    };
    if (fromAddress.size() >= MaxConnectionsPerAddress && !makeRoom(fromAddress, 0))
        return false;
    if (open.size() >= MaxConnections && fromAddress.size() < MaxConnectionsPerAddress &&
        !makeRoom(open, FreshConnectionMs))
        return false;
    return true;
}

void TManagerServer::AcceptFailed()
{
    // Out of descriptors, most likely: accepting again at once would only fail again.
    Listener->pauseAccepting();
    if (!AcceptFailing)
        qCWarning(lcManagerProtocol).noquote() << QStringLiteral("暂停接受连接：") + Listener->errorString();
    AcceptFailing = true;
    AcceptRetryTimer.start(AcceptRetryMs);
}

void TManagerServer::Refuse(TManagerClient &client, const QString &command)
{
    qCWarning(lcManagerProtocol).noquote()
        << QStringLiteral("来自[%1]的请求[%2]被拒绝：该连接没有登录").arg(client.PeerText(), LoggedInput(command));
    client.Close();
}

void TManagerServer::HandleMessage(TManagerClient &client, const QString &message)
{
    if (client.IsClosed())
        return;
    // A list that ends with a lone backslash is malformed; its fields before it are still read, and
    // each request then gives its failure reply.
    const std::optional<QStringList> split = TrySplitFields(message);
    const bool wellFormed = split.has_value();
    const QStringList fields = wellFormed ? *split : *TrySplitFields(message.chopped(1));
    const QString command = fields.first();

    if (command != Word::Login && !client.LoggedIn) {
        Refuse(client, command);
        return;
    }
    if (command == Word::Login)
        Logins.HandleLogin(client, fields, wellFormed);
    else if (command == Word::Time)
        client.Send(ServerReply::Time(QDateTime::currentDateTime()));
    else if (command == Word::Machine)
        Terminals.HandleMachine(client, false);
    else if (command == Word::DelUser)
        Terminals.HandleDelUser(client, fields, wellFormed);
    else if (command == Word::MachineState)
        Terminals.HandleMachine(client, true);
    else if (command == Word::SynTime)
        Terminals.HandleSynTime(client, fields, wellFormed);
    else if (command == Word::ViewUser)
        Terminals.HandleJobStep(client, command, fields, wellFormed);
    else if (command == Word::WorkTimeModify)
        HandleWorkTimeModify(client);
    else if (command == Word::WorkTimeSetup)
        client.Send(command);
    else if (command == Word::DelUserEx)
        Terminals.HandleDelUserEx(client, fields, wellFormed);
    else if (command == Word::ClearUser)
        Terminals.HandleClearUser(client, fields);
    else if (command == Word::GetUserData)
        Terminals.HandleJobStep(client, command, fields, wellFormed);
    else if (command == Word::SetUserData)
        Terminals.HandleJobStep(client, command, fields, wellFormed);
    else if (command == Word::AdminPassword)
        HandleAdminPassword(client, fields, wellFormed);
}

void TManagerServer::HandleAdminPassword(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const TAdminPasswordRequest request = ReadAdminPasswordRequest(fields);
    const auto answer = [](TManagerClient &asking, const QString &refusal) {
        // Never with a password; an accepted change is in the system log's line already.
        if (!refusal.isEmpty())
            qCInfo(lcManagerProtocol).noquote()
                << QStringLiteral("管理员从[%1]修改密码被拒绝：%2").arg(asking.PeerText(), refusal);
        asking.Send(ServerReply::AdminPassword(refusal));
    };
    if (!wellFormed || !ChangeAdminPassword) {
        answer(client,
               wellFormed ? QStringLiteral("服务器不能修改密码。") : QStringLiteral("请求不完整，密码没有修改。"));
        return;
    }
    const QPointer<TManagerClient> waiting(&client);
    AfterDatabase(
        DatabaseWork, client,
        [change = ChangeAdminPassword, managerNum = client.ManagerNum, request,
         initial = Logins.InitialAdminPassword](TRWDatabaseClass &database) -> TResult<QString> {
            return change(database, managerNum, request.OldPassword, request.NewPassword, initial);
        },
        [waiting, answer](const TResult<QString> &changed) {
            const QString refusal =
                changed ? *changed : QStringLiteral("读取数据库失败：%1，密码没有修改。").arg(changed.Reason());
            if (waiting && !waiting->IsClosed())
                answer(*waiting, refusal);
        },
        this);
}

void TManagerServer::HandleWorkTimeModify(TManagerClient &client)
{
    if (!WorkTimeModified) {
        client.Send(Word::WorkTimeModify);
        return;
    }
    const QPointer<TManagerClient> waiting(&client);
    TDatabaseThread::TConnectedWork<void> reload = WorkTimeModified();
    AfterDatabase(
        DatabaseWork, client, std::move(reload.Work),
        [then = std::move(reload.Then), waiting](TResult<void> loaded) {
            then(std::move(loaded));
            // The answer comes once the table is in use (or its failure said), as the client expects.
            if (waiting && !waiting->IsClosed())
                waiting->Send(Word::WorkTimeModify);
        },
        this);
}
