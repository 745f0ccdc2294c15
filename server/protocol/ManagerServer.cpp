#include "ManagerServer.h"
#include "DecimalNumber.h"
#include "FieldList.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "MessageFraming.h"
#include "ProgramLog.h"
#include "TerminalCalls.h"
#include "TerminalControl.h"
#include "TransferJobs.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcManagerProtocol, "krv.protocol")

namespace {

using namespace ManagerProtocol;

constexpr int DeleteUserWithAllData = 12;
const QString AnotherJobBusyText = QStringLiteral("另一项考勤机操作正在进行");
const QString TerminalUnansweredText = QStringLiteral("考勤机没有响应");

// Every text as a strict number; nullopt when one is not a number.
std::optional<QList<int>> StrictNumbers(const QStringList &texts)
{
    QList<int> numbers;
    for (const QString &text : texts) {
        const std::optional<int> number = DecimalNumber(text);
        if (!number)
            return std::nullopt;
        numbers << *number;
    }
    return numbers;
}

// A link lost a moment ago counts already, before the service has heard of it.
bool IsConnected(const TMachine *machine)
{
    return machine && machine->Connected && machine->Control && machine->Control->IsConnected();
}

// Takes a terminal's sign-ins off for one operation and gives them back on every way out; on the
// terminal's link.
class TDeviceDisabled {
public:
    TDeviceDisabled(TTerminalControl &control, int machID) : Control(control), MachID(machID)
    {
        Control.EnableDevice(MachID, false);
    }
    ~TDeviceDisabled() { Control.EnableDevice(MachID, true); }
    TDeviceDisabled(const TDeviceDisabled &) = delete;
    TDeviceDisabled &operator=(const TDeviceDisabled &) = delete;

private:
    TTerminalControl &Control;
    const int MachID;
};

TMachineRecord MachineRecord(const TMachine &machine)
{
    return {machine.Num,       machine.Status,      machine.MachID,    machine.MachName,
            machine.Address,   machine.Port,        machine.StateText, machine.MachineTime,
            machine.UserUsage, machine.FingerUsage, machine.FaceUsage, machine.Remark};
}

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
      Machines(machines), Database(database), Listener(new QTcpServer(this)),
      ViewUserJob(std::make_unique<TViewUserJob>(machines)),
      GetUserDataJob(std::make_unique<TGetUserDataJob>(machines, DatabaseWork)),
      SetUserDataJob(std::make_unique<TSetUserDataJob>(machines, DatabaseWork, TerminalUserPassword))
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

bool TManagerServer::JobBusy(const QString &command) const
{
    const TTransferJob *job = JobFor(command);
    return job && (job->Busy() || (job == ViewUserJob.get() && ViewUserCounting));
}

void TManagerServer::SetJobTiming(int startDelayMs, int pauseMs, int answerTimeoutMs)
{
    for (TTransferJob *job : {ViewUserJob.get(), GetUserDataJob.get(), SetUserDataJob.get()}) {
        job->StartDelayMs = startDelayMs;
        job->PauseMs = pauseMs;
        job->AnswerTimeoutMs = answerTimeoutMs;
    }
}

TTransferJob *TManagerServer::JobFor(const QString &command) const
{
    for (TTransferJob *job : {ViewUserJob.get(), GetUserDataJob.get(), SetUserDataJob.get()})
        if (job->Command == command)
            return job;
    return nullptr;
}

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
        HandleMachine(client, false);
    else if (command == Word::DelUser)
        HandleDelUser(client, fields, wellFormed);
    else if (command == Word::MachineState)
        HandleMachine(client, true);
    else if (command == Word::SynTime)
        HandleSynTime(client, fields, wellFormed);
    else if (command == Word::ViewUser)
        HandleJobStep(client, *ViewUserJob, fields, wellFormed);
    else if (command == Word::WorkTimeModify)
        HandleWorkTimeModify(client);
    else if (command == Word::WorkTimeSetup)
        client.Send(command);
    else if (command == Word::DelUserEx)
        HandleDelUserEx(client, fields, wellFormed);
    else if (command == Word::ClearUser)
        HandleClearUser(client, fields);
    else if (command == Word::GetUserData)
        HandleJobStep(client, *GetUserDataJob, fields, wellFormed);
    else if (command == Word::SetUserData)
        HandleJobStep(client, *SetUserDataJob, fields, wellFormed);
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

// A terminal whose link went (closed, or it stopped answering) is not shown with the state, clock
// and counts it had.
void TManagerServer::NoteIfLinkLost(TMachine &machine)
{
    if (!machine.Connected || !machine.Control || machine.Control->IsConnected())
        return;
    if (LinkLost)
        LinkLost(machine);
    else
        machine.MarkLinkLost();
}

TTerminalCalls &TManagerServer::NewCalls() { return *new TTerminalCalls(Machines, TerminalAnswerTimeoutMs, this); }

void TManagerServer::ReplyAfter(TManagerClient &client, TTerminalCalls &calls,
                                std::function<void(TManagerClient *client, const TTerminalCalls &calls)> reply)
{
    if (!calls.Waiting()) {
        calls.Run({});
        reply(&client, calls);
        return;
    }
    client.RequestHeld = true;
    const QPointer<TManagerClient> waiting(&client);
    calls.Run([waiting, &calls, reply = std::move(reply)] {
        TManagerClient *current = waiting && !waiting->IsClosed() ? waiting.data() : nullptr;
        if (waiting)
            waiting->RequestHeld = false;
        reply(current, calls);
        if (current && !current->RequestHeld && !current->IsClosed())
            current->ResumeReading();
    });
}

void TManagerServer::SayUnanswered(const TTerminalCalls &calls, const QString &command)
{
    for (const auto &machine : Machines.Items)
        if (calls.Unanswered(*machine))
            qCWarning(lcManagerProtocol).noquote()
                << QStringLiteral("考勤机[%1]没有响应（%2）").arg(machine->MachName, command);
}

void TManagerServer::HandleMachine(TManagerClient &client, bool readTerminals)
{
    TTerminalCalls &calls = NewCalls();
    for (const auto &machine : Machines.Items)
        if (readTerminals && IsConnected(machine.get()))
            calls.Add(
                *machine,
                [](TTerminalControl &control, int machID) {
                    TDeviceDisabled disabled(control, machID);
                    return ReadTerminalReadings(control, machID);
                },
                [](TMachine &current, const TTerminalReadings &readings) { current.TakeReadings(readings); });
    ReplyAfter(client, calls, [this, readTerminals](TManagerClient *waiting, const TTerminalCalls &ended) {
        SayUnanswered(ended, Word::MachineState);
        QList<TMachineRecord> records;
        for (const auto &machine : Machines.Items) {
            NoteIfLinkLost(*machine);
            TMachineRecord record = MachineRecord(*machine);
            if (ended.Unanswered(*machine))
                record.StateText = TerminalUnansweredText;
            records << record;
        }
        if (waiting)
            waiting->Send(ServerReply::Machines(readTerminals ? Word::MachineState : Word::Machine, records));
    });
}

void TManagerServer::HandleSynTime(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const QStringList listed = ListedFrom(fields, 2);
    // Every machine number is checked before any clock is touched.
    const std::optional<QList<int>> machIDs = StrictNumbers(listed);
    if (!wellFormed || !machIDs) {
        client.Send(ServerReply::SynTimeFailed());
        return;
    }
    TTerminalCalls &calls = NewCalls();
    for (const int machID : *machIDs) {
        TMachine *machine = Machines.FindByMachID(machID);
        if (!IsConnected(machine))
            continue;
        calls.Add(
            *machine,
            [](TTerminalControl &control, int number) -> std::optional<QDateTime> {
                TDeviceDisabled disabled(control, number);
                const QDateTime now = QDateTime::currentDateTime();
                if (!control.SetDeviceTime(number))
                    return std::nullopt;
                return now;
            },
            [](TMachine &current, const std::optional<QDateTime> &set) {
                if (set)
                    current.MachineTime = set->toString(MachineTimeFormat);
            });
    }
    ReplyAfter(client, calls, [this, listed, machIDs](TManagerClient *waiting, const TTerminalCalls &ended) {
        QList<ServerReply::TSynTimeRecord> records;
        for (qsizetype i = 0; i < listed.size(); ++i) {
            TMachine *machine = Machines.FindByMachID(machIDs->at(i));
            if (!machine)
                continue;
            NoteIfLinkLost(*machine);
            records << ServerReply::TSynTimeRecord{listed.at(i), machine->MachineTime};
        }
        SayUnanswered(ended, Word::SynTime);
        if (waiting)
            waiting->Send(ServerReply::SynTime(listed.size(), records));
    });
}

void TManagerServer::HandleDelUser(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const std::optional<int> staffNum = DecimalNumber(FieldOf(fields, 2));
    const std::optional<QList<int>> machIDs = StrictNumbers(ListedFrom(fields, 3));
    if (!wellFormed || !staffNum || !machIDs) {
        client.Send(ServerReply::DelUser(staffNum.value_or(0), false));
        return;
    }
    // 1 only when every listed terminal that is connected has let the user go.
    const auto deletedEverywhere = std::make_shared<bool>(true);
    const QString enroll = QString::number(*staffNum);
    TTerminalCalls &calls = NewCalls();
    for (const int machID : *machIDs) {
        TMachine *machine = Machines.FindByMachID(machID);
        if (!IsConnected(machine))
            continue;
        calls.Add(
            *machine,
            [enroll](TTerminalControl &control, int number) {
                TDeviceDisabled disabled(control, number);
                const bool deleted = control.SSR_DeleteEnrollDataExt(number, enroll, DeleteUserWithAllData);
                control.RefreshData(number);
                return deleted;
            },
            [deletedEverywhere](TMachine &, bool deleted) {
                if (!deleted)
                    *deletedEverywhere = false;
            });
    }
    ReplyAfter(client, calls,
               [this, staffNum, deletedEverywhere](TManagerClient *waiting, const TTerminalCalls &ended) {
                   SayUnanswered(ended, Word::DelUser);
                   if (waiting)
                       waiting->Send(ServerReply::DelUser(*staffNum, *deletedEverywhere && ended.AllAnswered()));
               });
}

void TManagerServer::HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(FieldOf(fields, 2), 0));
    const auto deleted = std::make_shared<QStringList>();
    TTerminalCalls &calls = NewCalls();
    if (wellFormed && IsConnected(machine))
        calls.Add(
            *machine,
            [enrolls = ListedFrom(fields, 3)](TTerminalControl &control, int number) {
                QStringList gone;
                TDeviceDisabled disabled(control, number);
                for (const QString &enroll : enrolls) {
                    if (control.SSR_DeleteEnrollDataExt(number, enroll, DeleteUserWithAllData))
                        gone << enroll;
                    if (!control.IsConnected())
                        break;
                }
                control.RefreshData(number);
                return gone;
            },
            [deleted](TMachine &, const QStringList &gone) { *deleted = gone; });
    ReplyAfter(client, calls, [this, deleted](TManagerClient *waiting, const TTerminalCalls &ended) {
        SayUnanswered(ended, Word::DelUserEx);
        if (waiting)
            waiting->Send(ServerReply::DelUserEx(*deleted));
    });
}

void TManagerServer::HandleClearUser(TManagerClient &client, const QStringList &fields)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(FieldOf(fields, 2), 0));
    const auto cleared = std::make_shared<bool>(false);
    TTerminalCalls &calls = NewCalls();
    if (IsConnected(machine))
        calls.Add(
            *machine,
            [](TTerminalControl &control, int number) {
                TDeviceDisabled disabled(control, number);
                const bool done = control.ClearKeeperData(number);
                control.RefreshData(number);
                return done;
            },
            [cleared](TMachine &, bool done) { *cleared = done; });
    ReplyAfter(client, calls, [this, cleared](TManagerClient *waiting, const TTerminalCalls &ended) {
        SayUnanswered(ended, Word::ClearUser);
        if (waiting)
            waiting->Send(ServerReply::ClearUser(*cleared));
    });
}

void TManagerServer::HandleJobStep(TManagerClient &client, TTransferJob &job, const QStringList &fields,
                                   bool wellFormed)
{
    const QString step = FieldOf(fields, 2);
    if (IsStep(step, Step::Start)) {
        if (&job == ViewUserJob.get())
            StartViewUser(client, fields);
        else
            StartUserData(client, job, fields, wellFormed);
    } else if (IsStep(step, Step::Cancel)) {
        job.Cancel(client);
    }
    // "Continue" needs nothing: the job does not wait for the client.
}

void TManagerServer::StartViewUser(TManagerClient &client, const QStringList &fields)
{
    const int machID = DecimalNumberOr(FieldOf(fields, 3), 0);
    if (ViewUserJob->Busy() || ViewUserCounting) {
        client.Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Failed, AnotherJobBusyText));
        return;
    }
    TMachine *machine = Machines.FindByMachID(machID);
    if (!IsConnected(machine)) {
        client.Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Cancelled,
                                          QStringLiteral("找不到指定考勤机或考勤机未连接")));
        return;
    }
    ViewUserCounting = true;
    const auto count = std::make_shared<std::optional<int>>();
    TTerminalCalls &calls = NewCalls();
    calls.Add(
        *machine,
        [](TTerminalControl &control, int number) -> std::optional<int> {
            TDeviceDisabled disabled(control, number);
            int users = 0;
            if (!control.GetDeviceStatus(number, 2, users))
                return std::nullopt;
            return users;
        },
        [count](TMachine &, std::optional<int> users) { *count = users; });
    ReplyAfter(client, calls, [this, machID, count](TManagerClient *waiting, const TTerminalCalls &ended) {
        ViewUserCounting = false;
        SayUnanswered(ended, Word::ViewUser);
        QString failure;
        if (!ended.AllAnswered()) {
            failure = TerminalUnansweredText;
        } else if (!*count) {
            failure = QStringLiteral("取获取数量出错");
        }
        if (!waiting)
            return;
        if (!failure.isEmpty()) {
            waiting->Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Cancelled, failure));
            return;
        }
        waiting->Send(ServerReply::UserCount(**count));
        TTransferRequest request;
        request.MachID = machID;
        ViewUserJob->Arm(*waiting, request);
    });
}

void TManagerServer::StartUserData(TManagerClient &client, TTransferJob &job, const QStringList &fields,
                                   bool wellFormed)
{
    const QString command = job.Command;
    // Staff numbers from field 8 on; their count has to be the one announced in field 4, and each
    // has to be a number.
    const TUserDataStart start = ReadUserDataStart(fields);
    TTransferRequest request;
    request.MachID = DecimalNumberOr(start.MachID, 0);
    request.Finger1 = start.Finger1;
    request.Finger2 = start.Finger2;
    request.Face = start.Face;
    const std::optional<QList<int>> staffNumbers = StrictNumbers(start.StaffNumbers);
    if (!wellFormed || !staffNumbers || DecimalNumberOr(start.Announced, 0) != start.Listed) {
        client.Send(ServerReply::Complete(command, TCompleteCode::Failed, QStringLiteral("用户列表接收不完整")));
        return;
    }
    if (job.Busy()) {
        client.Send(ServerReply::Complete(command, TCompleteCode::Failed, AnotherJobBusyText));
        return;
    }
    request.StaffNumbers = *staffNumbers;
    job.Arm(client, request);
}
