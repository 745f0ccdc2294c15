#include "ManagerServer.h"
#include "AdminData.h"
#include "DecimalNumber.h"
#include "FieldList.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "Md5.h"
#include "MessageFraming.h"
#include "TerminalControl.h"
#include "TransferJobs.h"

#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcManagerProtocol, "krv.protocol")

namespace {

using namespace ManagerProtocol;

constexpr int DeleteUserWithAllData = 12;
const QString AnotherClientBusyText = QStringLiteral("另一个管理程序正在下发数据");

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

// A text from outside, fit for one log line.
QString LogText(const QString &text)
{
    QString shown = text.left(32);
    for (QChar &c : shown)
        if (!c.isPrint())
            c = u'?';
    return text.size() > 32 ? shown + QStringLiteral("...") : shown;
}

bool IsConnected(const TMachine *machine) { return machine && machine->Connected && machine->Control; }

// Takes a terminal's sign-ins off for one operation and gives them back on every way out.
class TDeviceDisabled {
public:
    explicit TDeviceDisabled(TMachine &machine) : Machine(machine)
    {
        Machine.Control->EnableDevice(Machine.MachID, false);
    }
    ~TDeviceDisabled()
    {
        if (Machine.Control)
            Machine.Control->EnableDevice(Machine.MachID, true);
    }
    TDeviceDisabled(const TDeviceDisabled &) = delete;
    TDeviceDisabled &operator=(const TDeviceDisabled &) = delete;

private:
    TMachine &Machine;
};

TMachineRecord MachineRecord(const TMachine &machine)
{
    return {machine.Num,         machine.Status,    machine.MachID,      machine.MachName,
            machine.Address,     machine.Port,      machine.StateText,   machine.MachineTime,
            machine.UserUsage,   machine.FingerUsage, machine.FaceUsage, machine.Remark};
}

// A client on a TCP connection, its messages framed.
class TSocketClient final : public TManagerClient {
public:
    TSocketClient(QTcpSocket *socket, QObject *parent) : TManagerClient(parent), Socket(socket)
    {
        Socket->setParent(this);
        Peer = QStringLiteral("%1:%2").arg(Socket->peerAddress().toString()).arg(Socket->peerPort());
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
        Socket->disconnectFromHost(); // what was written still goes out
    }
    void Drop()
    {
        Closed = true;
        Socket->abort();
    }
    QString PeerText() const override { return Peer; }
    bool IsClosed() const override { return Closed; }

    QTcpSocket *const Socket;
    TMessageReader Reader;

private:
    QString Peer;
    bool Closed = false;
};

} // namespace

TManagerServer::TManagerServer(TMachineList &machines, TRWDatabaseClass &database, QObject *parent)
    : QObject(parent), Machines(machines), Database(database), Listener(new QTcpServer(this)),
      ViewUserJob(std::make_unique<TViewUserJob>(machines)),
      GetUserDataJob(std::make_unique<TGetUserDataJob>(machines, database)),
      SetUserDataJob(std::make_unique<TSetUserDataJob>(machines, database, TerminalUserPassword))
{
    connect(Listener, &QTcpServer::newConnection, this, &TManagerServer::AcceptConnections);
}

TManagerServer::~TManagerServer()
{
    Close();
}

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
    return true;
}

void TManagerServer::Close()
{
    Listener->close();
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
    return job && job->Busy();
}

void TManagerServer::SetJobTiming(int startDelayMs, int pauseMs)
{
    for (TTransferJob *job : {ViewUserJob.get(), GetUserDataJob.get(), SetUserDataJob.get()}) {
        job->StartDelayMs = startDelayMs;
        job->PauseMs = pauseMs;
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
    while (QTcpSocket *socket = Listener->nextPendingConnection()) {
        auto *client = new TSocketClient(socket, this);
        connect(socket, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, client, [client] {
            client->Drop();
            client->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, client, [this, client] {
            const QByteArray bytes = client->Socket->readAll();
            if (client->IsClosed())
                return; // nothing more is taken from a connection being closed
            client->Reader.Append(bytes);
            while (!client->IsClosed()) {
                const std::optional<QString> message = client->Reader.Next();
                if (!message)
                    break;
                HandleMessage(*client, *message);
            }
            if (client->Reader.Failed() && !client->IsClosed()) {
                qCWarning(lcManagerProtocol).noquote()
                    << "connection from" << client->PeerText() << "closed: message too long";
                client->Drop();
            }
        });
    }
}

void TManagerServer::Refuse(TManagerClient &client, const QString &command)
{
    qCWarning(lcManagerProtocol).noquote() << "request" << LogText(command) << "from" << client.PeerText()
                                           << "refused: no accepted login on this connection";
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
        HandleLogin(client, fields, wellFormed);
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
    else if (command == Word::WorkTimeModify) {
        if (WorkTimeModified)
            WorkTimeModified();
        client.Send(command);
    } else if (command == Word::WorkTimeSetup)
        client.Send(command);
    else if (command == Word::DelUserEx)
        HandleDelUserEx(client, fields, wellFormed);
    else if (command == Word::ClearUser)
        HandleClearUser(client, fields);
    else if (command == Word::GetUserData)
        HandleJobStep(client, *GetUserDataJob, fields, wellFormed);
    else if (command == Word::SetUserData)
        HandleJobStep(client, *SetUserDataJob, fields, wellFormed);
}

void TManagerServer::HandleLogin(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const TLoginRequest request = ReadLoginRequest(fields);
    const QString &loginName = request.LoginName;

    // Login names compare as the accounts' database always did: without regard to case or
    // trailing blanks.
    bool lookupFailed = false;
    bool match = false;
    int managerNum = 0;
    if (!Database.Connected) {
        lookupFailed = true;
    } else if (wellFormed) {
        std::optional<TAdminLogin> account;
        if (!FindAdminLogin(Database, loginName, account))
            lookupFailed = true;
        else if (account) {
            managerNum = account->Num;
            match = account->Active && Md5Hex(request.Password) == account->PasswordDigest;
        }
    }

    TLoginCode code = TLoginCode::Accepted;
    if (lookupFailed)
        code = TLoginCode::DatabaseError;
    else if (!match)
        code = TLoginCode::Refused;
    else if (request.Version != Version)
        code = TLoginCode::OtherVersion;
    client.LoggedIn = code == TLoginCode::Accepted;
    if (!client.LoggedIn) {
        qCInfo(lcManagerProtocol).noquote() << "login of" << LogText(loginName) << "from" << client.PeerText()
                                            << "refused with code" << int(code);
        client.Send(ServerReply::LoginRefused(code));
        return;
    }

    TDatabaseSettings settings = DatabaseSettings ? DatabaseSettings() : Database.Settings();
    // A client elsewhere on this machine finds the embedded database only by its full path.
    if (settings.Engine == TDatabaseEngine::Sqlite)
        settings.Address = TRWDatabaseClass::SqliteFilePath(settings);

    const QDateTime now = QDateTime::currentDateTime();
    if (!StoreAdminLoginDate(Database, managerNum, now))
        qCWarning(lcManagerProtocol) << "login time of administrator" << managerNum << "not stored";
    qCInfo(lcManagerProtocol).noquote() << "administrator" << LogText(loginName) << "logged in from"
                                        << client.PeerText();
    emit ManagerLoggedIn(managerNum, now);
    client.Send(ServerReply::LoginAccepted(settings));
}

void TManagerServer::HandleMachine(TManagerClient &client, bool readTerminals)
{
    QList<TMachineRecord> records;
    for (const auto &machine : Machines.Items) {
        if (readTerminals && IsConnected(machine.get())) {
            TDeviceDisabled disabled(*machine);
            machine->ReadTerminalState();
        }
        records << MachineRecord(*machine);
    }
    client.Send(ServerReply::Machines(readTerminals ? Word::MachineState : Word::Machine, records));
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
    QList<ServerReply::TSynTimeRecord> records;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        TMachine *machine = Machines.FindByMachID(machIDs->at(i));
        if (!machine)
            continue;
        if (IsConnected(machine)) {
            TDeviceDisabled disabled(*machine);
            const QDateTime now = QDateTime::currentDateTime();
            if (machine->Control->SetDeviceTime(machine->MachID))
                machine->MachineTime = now.toString(MachineTimeFormat);
        }
        records << ServerReply::TSynTimeRecord{listed.at(i), machine->MachineTime};
    }
    client.Send(ServerReply::SynTime(listed.size(), records));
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
    bool deletedEverywhere = true;
    for (const int machID : *machIDs) {
        TMachine *machine = Machines.FindByMachID(machID);
        if (!IsConnected(machine))
            continue;
        TDeviceDisabled disabled(*machine);
        if (!machine->Control->SSR_DeleteEnrollDataExt(machine->MachID, QString::number(*staffNum), DeleteUserWithAllData))
            deletedEverywhere = false;
        machine->Control->RefreshData(machine->MachID);
    }
    client.Send(ServerReply::DelUser(*staffNum, deletedEverywhere));
}

void TManagerServer::HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(FieldOf(fields, 2), 0));
    QStringList deleted;
    if (wellFormed && IsConnected(machine)) {
        TDeviceDisabled disabled(*machine);
        for (const QString &enroll : ListedFrom(fields, 3)) {
            if (machine->Control->SSR_DeleteEnrollDataExt(machine->MachID, enroll, DeleteUserWithAllData))
                deleted << enroll;
            if (!machine->Control->IsConnected())
                break;
        }
        machine->Control->RefreshData(machine->MachID);
    }
    client.Send(ServerReply::DelUserEx(deleted));
}

void TManagerServer::HandleClearUser(TManagerClient &client, const QStringList &fields)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(FieldOf(fields, 2), 0));
    bool cleared = false;
    if (IsConnected(machine)) {
        TDeviceDisabled disabled(*machine);
        cleared = machine->Control->ClearKeeperData(machine->MachID);
        machine->Control->RefreshData(machine->MachID);
    }
    client.Send(ServerReply::ClearUser(cleared));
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
    if (ViewUserJob->Busy()) {
        client.Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Failed, AnotherClientBusyText));
        return;
    }
    TMachine *machine = Machines.FindByMachID(machID);
    if (!IsConnected(machine)) {
        client.Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Cancelled,
                                          QStringLiteral("找不到指定考勤机或考勤机未连接")));
        return;
    }
    int count = 0;
    bool counted = false;
    {
        TDeviceDisabled disabled(*machine);
        counted = machine->Control->GetDeviceStatus(machine->MachID, 2, count);
    }
    if (!counted) {
        client.Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Cancelled, QStringLiteral("取获取数量出错")));
        return;
    }
    client.Send(ServerReply::UserCount(count));
    TTransferRequest request;
    request.MachID = machID;
    ViewUserJob->Arm(client, request);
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
        client.Send(ServerReply::Complete(command, TCompleteCode::Failed, AnotherClientBusyText));
        return;
    }
    request.StaffNumbers = *staffNumbers;
    job.Arm(client, request);
}
