#include "ManagerServer.h"
#include "DecimalNumber.h"
#include "FieldList.h"
#include "Machine.h"
#include "Md5.h"
#include "MessageFraming.h"
#include "TerminalControl.h"
#include "TransferJobs.h"

#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcManagerProtocol, "krv.protocol")

namespace {

const QString ProtocolVersion = QStringLiteral("1.0");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
constexpr int DeleteUserWithAllData = 12;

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

QString Field(const QStringList &fields, int n) { return fields.value(n - 1); }

// Fields n, n + 1, ... up to the first empty one.
QStringList CollectFrom(const QStringList &fields, int n)
{
    QStringList collected;
    for (qsizetype i = n - 1; i < fields.size() && !fields.at(i).isEmpty(); ++i)
        collected << fields.at(i);
    return collected;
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

QString MachineRecord(const TMachine &machine)
{
    return QStringList{QString::number(machine.Num), QString::number(machine.Status), QString::number(machine.MachID),
                       EscapeField(machine.MachName), EscapeField(machine.Address), QString::number(machine.Port),
                       EscapeField(machine.StateText), EscapeField(machine.MachineTime),
                       EscapeField(machine.UserUsage), EscapeField(machine.FingerUsage),
                       EscapeField(machine.FaceUsage), EscapeField(machine.Remark)}
        .join(u',');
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

    if (command != QLatin1String("Login") && !client.LoggedIn) {
        Refuse(client, command);
        return;
    }
    if (command == QLatin1String("Login"))
        HandleLogin(client, fields, wellFormed);
    else if (command == QLatin1String("Time"))
        client.Send(QStringLiteral("Time,") + QDateTime::currentDateTime().toString(TimeFormat));
    else if (command == QLatin1String("Machine"))
        HandleMachine(client, false);
    else if (command == QLatin1String("DelUser"))
        HandleDelUser(client, fields, wellFormed);
    else if (command == QLatin1String("MachineState"))
        HandleMachine(client, true);
    else if (command == QLatin1String("SynTime"))
        HandleSynTime(client, fields, wellFormed);
    else if (command == QLatin1String("ViewUser"))
        HandleJobStep(client, *ViewUserJob, fields, wellFormed);
    else if (command == QLatin1String("WorkTimeModify")) {
        if (WorkTimeModified)
            WorkTimeModified();
        client.Send(command);
    } else if (command == QLatin1String("WorkTimeSetup"))
        client.Send(command);
    else if (command == QLatin1String("DelUserEx"))
        HandleDelUserEx(client, fields, wellFormed);
    else if (command == QLatin1String("ClearUser"))
        HandleClearUser(client, fields);
    else if (command == QLatin1String("GetUserData"))
        HandleJobStep(client, *GetUserDataJob, fields, wellFormed);
    else if (command == QLatin1String("SetUserData"))
        HandleJobStep(client, *SetUserDataJob, fields, wellFormed);
}

void TManagerServer::HandleLogin(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const QString version = Field(fields, 2);
    const QString loginName = Field(fields, 3);
    const QString password = Field(fields, 4);

    // Login names compare as the accounts' database always did: without regard to case or
    // trailing blanks.
    bool lookupFailed = false;
    bool match = false;
    int managerNum = 0;
    if (!Database.Connected) {
        lookupFailed = true;
    } else if (wellFormed) {
        TDbQuery lookup(Database);
        if (!lookup.Exec(QStringLiteral("select Num,Active,Password from Manager "
                                        "where lower(rtrim(LoginName))=lower(rtrim(?)) order by Num"),
                         {loginName}))
            lookupFailed = true;
        else if (lookup.Next()) {
            managerNum = lookup.Int(0);
            match = lookup.Bool(1) && Md5Hex(password) == lookup.Text(2);
        } else if (lookup.HasError())
            lookupFailed = true;
    }

    int code = 1;
    if (lookupFailed)
        code = 3;
    else if (!match)
        code = 0;
    else if (version != ProtocolVersion)
        code = 2;
    client.LoggedIn = code == 1;
    if (code != 1) {
        qCInfo(lcManagerProtocol).noquote() << "login of" << LogText(loginName) << "from" << client.PeerText()
                                            << "refused with code" << code;
        client.Send(QStringLiteral("Login,%1").arg(code));
        return;
    }

    TDatabaseSettings settings = DatabaseSettings ? DatabaseSettings() : Database.Settings();
    // A client elsewhere on this machine finds the embedded database only by its full path.
    if (settings.Engine == TDatabaseEngine::Sqlite)
        settings.Address = TRWDatabaseClass::SqliteFilePath(
            settings, Database.SqlDatabase.isEmpty() ? QStringLiteral("KRVData") : Database.SqlDatabase);

    const QDateTime now = QDateTime::currentDateTime();
    TDbQuery loginDate(Database);
    if (!loginDate.Exec(QStringLiteral("update Manager set LoginDate=? where Num=?"), {now, managerNum}))
        qCWarning(lcManagerProtocol) << "login time of administrator" << managerNum << "not stored";
    qCInfo(lcManagerProtocol).noquote() << "administrator" << LogText(loginName) << "logged in from"
                                        << client.PeerText();
    emit ManagerLoggedIn(managerNum, now);
    client.Send(QStringLiteral("Login,1,") + JoinFields({settings.Address, QString::number(settings.Port), settings.User,
                                                         settings.Password, EngineName(settings.Engine)}));
}

void TManagerServer::HandleMachine(TManagerClient &client, bool readTerminals)
{
    QString reply = (readTerminals ? QStringLiteral("MachineState,") : QStringLiteral("Machine,")) +
                    QString::number(Machines.Items.size());
    for (const auto &machine : Machines.Items) {
        if (readTerminals && IsConnected(machine.get())) {
            TDeviceDisabled disabled(*machine);
            machine->ReadTerminalState();
        }
        reply += QStringLiteral("\r\n") + MachineRecord(*machine);
    }
    client.Send(reply);
}

void TManagerServer::HandleSynTime(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const QStringList listed = CollectFrom(fields, 2);
    // Every machine number is checked before any clock is touched.
    const std::optional<QList<int>> machIDs = StrictNumbers(listed);
    if (!wellFormed || !machIDs) {
        client.Send(QStringLiteral("SynTime,0"));
        return;
    }
    QString reply = QStringLiteral("SynTime,") + QString::number(listed.size());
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
        reply += QStringLiteral("\r\n") + EscapeField(listed.at(i)) + u',' + EscapeField(machine->MachineTime);
    }
    client.Send(reply);
}

void TManagerServer::HandleDelUser(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    const std::optional<int> staffNum = DecimalNumber(Field(fields, 2));
    const QString header = QStringLiteral("DelUser,%1,").arg(staffNum.value_or(0));
    const std::optional<QList<int>> machIDs = StrictNumbers(CollectFrom(fields, 3));
    if (!wellFormed || !staffNum || !machIDs) {
        client.Send(header + u'0');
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
    client.Send(header + (deletedEverywhere ? u'1' : u'0'));
}

void TManagerServer::HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(Field(fields, 2), 0));
    QStringList deleted;
    if (wellFormed && IsConnected(machine)) {
        TDeviceDisabled disabled(*machine);
        for (const QString &enroll : CollectFrom(fields, 3)) {
            if (machine->Control->SSR_DeleteEnrollDataExt(machine->MachID, enroll, DeleteUserWithAllData))
                deleted << enroll;
            if (!machine->Control->IsConnected())
                break;
        }
        machine->Control->RefreshData(machine->MachID);
    }
    client.Send(deleted.isEmpty() ? QStringLiteral("DelUserEx") : QStringLiteral("DelUserEx,") + JoinFields(deleted));
}

void TManagerServer::HandleClearUser(TManagerClient &client, const QStringList &fields)
{
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(Field(fields, 2), 0));
    bool cleared = false;
    if (IsConnected(machine)) {
        TDeviceDisabled disabled(*machine);
        cleared = machine->Control->ClearKeeperData(machine->MachID);
        machine->Control->RefreshData(machine->MachID);
    }
    client.Send(QStringLiteral("ClearUser,") + (cleared ? u'1' : u'0'));
}

void TManagerServer::HandleJobStep(TManagerClient &client, TTransferJob &job, const QStringList &fields,
                                   bool wellFormed)
{
    const QString step = Field(fields, 2);
    if (step.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0) {
        if (&job == ViewUserJob.get())
            StartViewUser(client, fields);
        else
            StartUserData(client, job, fields, wellFormed);
    } else if (step.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0) {
        job.Cancel(client);
    }
    // "Continue" needs nothing: the job does not wait for the client.
}

void TManagerServer::StartViewUser(TManagerClient &client, const QStringList &fields)
{
    const int machID = DecimalNumberOr(Field(fields, 3), 0);
    if (ViewUserJob->Busy()) {
        client.Send(QStringLiteral("ViewUser,Complete,0,另一个管理程序正在下发数据"));
        return;
    }
    TMachine *machine = Machines.FindByMachID(machID);
    if (!IsConnected(machine)) {
        client.Send(QStringLiteral("ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"));
        return;
    }
    int count = 0;
    bool counted = false;
    {
        TDeviceDisabled disabled(*machine);
        counted = machine->Control->GetDeviceStatus(machine->MachID, 2, count);
    }
    if (!counted) {
        client.Send(QStringLiteral("ViewUser,Complete,2,取获取数量出错"));
        return;
    }
    client.Send(QStringLiteral("ViewUser,UserCount,") + QString::number(count));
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
    TTransferRequest request;
    request.MachID = DecimalNumberOr(Field(fields, 3), 0);
    request.Finger1 = DecimalNumberOr(Field(fields, 5), 0) == 1;
    request.Finger2 = DecimalNumberOr(Field(fields, 6), 0) == 1;
    request.Face = DecimalNumberOr(Field(fields, 7), 0) == 1;
    const std::optional<QList<int>> staffNumbers = StrictNumbers(fields.mid(7));
    if (!wellFormed || !staffNumbers || DecimalNumberOr(Field(fields, 4), 0) != fields.size() - 7) {
        client.Send(command + QStringLiteral(",Complete,0,用户列表接收不完整"));
        return;
    }
    if (job.Busy()) {
        client.Send(command + QStringLiteral(",Complete,0,另一个管理程序正在下发数据"));
        return;
    }
    request.StaffNumbers = *staffNumbers;
    job.Arm(client, request);
}
