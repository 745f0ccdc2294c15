/*
 * Builds the world of the protocol tests. TServerFixture creates and seeds a test database, then
 * opens a TManagerServer on it with short job timing and no login throttle. It adds terminal
 * records, and the connected ones are backed by TTerminalEmulator instances. TTestClient connects
 * a TServerLink to the server's loopback port and queues every reply, so NextReply and Request
 * read them in arrival order. The fixture's Error names the first step that failed, and the steps
 * after it are not attempted.
 */
#include "ProtocolTestSupport.h"
#include "DbQuery.h"
#include "SeedRows.h"

#include <QHostAddress>
#include <QSignalSpy>

TTestClient::TTestClient(quint16 port)
{
    // These handlers are connected before the link connects, so no early reply or close is missed.
    // Because they come before any QSignalSpy, a reply is already queued when the spy's wait
    // returns.
    connect(&Link, &TServerLink::ReplyReceived, this, [this](const QString &reply) { Replies << reply; });
    connect(&Link, &TServerLink::Disconnected, this, [this] { Closed = true; });
    // The spy exists before ConnectToServer, so a Connected emitted during that call still ends
    // the wait. After 5 s the client stays unconnected and IsConnected says so.
    QSignalSpy connected(&Link, &TServerLink::Connected);
    Link.ConnectToServer(QHostAddress(QHostAddress::LocalHost).toString(), port);
    if (!Link.IsConnected())
        connected.wait(5000);
}

QString TTestClient::NextReply(int timeoutMs)
{
    // Waits only when nothing is queued, and for at most one arrival; a timeout leaves Replies
    // empty and gives NoReply.
    if (Replies.isEmpty()) {
        QSignalSpy received(&Link, &TServerLink::ReplyReceived);
        received.wait(timeoutMs);
    }
    return Replies.isEmpty() ? NoReply : Replies.takeFirst();
}

QString TTestClient::Request(const QString &message, int timeoutMs)
{
    if (!Send(message))
        return NoReply;
    return NextReply(timeoutMs);
}

bool TTestClient::NothingBefore(const QString &request, const QString &reply)
{
    // A message already queued fails the check before the request is even sent.
    return Replies.isEmpty() && Request(request) == reply;
}

bool TTestClient::WaitClosed(int timeoutMs)
{
    if (!Closed) {
        QSignalSpy disconnected(&Link, &TServerLink::Disconnected);
        disconnected.wait(timeoutMs);
    }
    return Closed;
}

QString TTestClient::LogIn(const QString &loginName, const QString &password)
{
    return Request(ServerRequest::Login(loginName, password));
}

TServerFixture::TServerFixture()
{
    if (!Test.Create()) {
        Error = QStringLiteral("database not created: ") + Test.Error;
        return;
    }
    if (!Database.Connect(Test.Settings) || !SeedDatabase(Database)) {
        Error = QStringLiteral("database not ready: ") + Database.LastError();
        return;
    }
    // Server is made only once the database is ready, so it stays null after the earlier failures.
    Server = std::make_unique<TManagerServer>(Machines, Database);
    Server->Terminals.SetJobTiming(JobStartDelayMs, JobPauseMs);
    // Logins fail freely but in the tests of the waits after failures.
    Server->Logins.Throttle.SetEnabled(false);
    if (!Server->Open(QString(), 0))
        Error = QStringLiteral("port not opened: ") + Server->ErrorText();
}

TMachine &TServerFixture::AddTerminalRecord(int machID)
{
    auto machine = std::make_unique<TMachine>();
    machine->Control = std::make_unique<TTerminalControl>();
    // Num counts records from 1: the third record added gets 3 whatever its machID.
    machine->Num = int(Machines.Items.size()) + 1;
    machine->MachID = machID;
    machine->Active = true;
    machine->MachName = QStringLiteral("考勤机%1").arg(machID);
    machine->Address = QStringLiteral("127.0.0.1");
    machine->ResetState();
    Machines.Items.push_back(std::move(machine));
    // The reference points at the heap object, so it stays valid as later records grow Items.
    return *Machines.Items.back();
}

TTerminalEmulator *TServerFixture::AddConnectedTerminal(int machID, TTerminalEmulatorSettings settings)
{
    // Address, port, machine number and password are forced; port 0 lets the emulator pick a free
    // port, which is read back below.
    settings.Address = QStringLiteral("127.0.0.1");
    settings.Port = 0;
    settings.MachineNumber = machID;
    settings.CommPassword = 4321;
    auto emulator = std::make_unique<TTerminalEmulator>(settings);
    if (!emulator->Start()) {
        Error = QStringLiteral("emulator not started: ") + emulator->ErrorString();
        return nullptr;
    }
    TMachine &machine = AddTerminalRecord(machID);
    machine.Port = emulator->Port();
    machine.CommPassword = settings.CommPassword;
    machine.Control->SetCommPassword(settings.CommPassword);
    if (!machine.Control->Connect_Net(machine.Address, machine.Port)) {
        Error = QStringLiteral("terminal %1 not connected").arg(machID);
        return nullptr;
    }
    machine.Connected = true;
    machine.Status = msConnected;
    machine.StateText = QStringLiteral("已连接");
    // Emulators is declared before Machines, so the controls are destroyed before the emulators
    // they reach.
    Emulators.push_back(std::move(emulator));
    return Emulators.back().get();
}

std::unique_ptr<TTestClient> TServerFixture::LoggedInClient()
{
    auto client = std::make_unique<TTestClient>(Server->Port());
    // Only a reply beginning "Login,1," counts as success; any other reply, NoReply included,
    // gives nullptr.
    if (!client->LogIn().startsWith(QLatin1String("Login,1,")))
        return nullptr;
    return client;
}

bool TServerFixture::AddStaff(int num, const QString &userName, bool admin, const QString &finger1,
                              const QString &finger2, const QString &photo)
{
    TDbQuery insert(Database);
    return insert.Exec(QStringLiteral("insert into Staff(Num,Active,Admin,Syn,UserName,Finger1,Finger2,Photo) "
                                      "values(?,1,?,0,?,?,?,?)"),
                       {num, admin, userName, finger1, finger2, photo});
}

QStringList TServerFixture::StaffTemplates(int num)
{
    TDbQuery query(Database);
    // A failed query and a missing row both give the single entry "<no row>", so a comparison
    // against three templates fails.
    if (!query.Exec(QStringLiteral("select Finger1,Finger2,Photo from Staff where Num=?"), {num}) || !query.Next())
        return {QStringLiteral("<no row>")};
    return {query.Text(Staff::Finger1), query.Text(Staff::Finger2), query.Text(Staff::Photo)};
}

TEmulatedUser TerminalUser(const QString &enroll, const QString &name, int privilege, const QString &finger0,
                           const QString &finger1, const QString &face)
{
    TEmulatedUser user;
    user.Enroll = enroll;
    user.Name = name;
    user.Privilege = privilege;
    user.Fingers = {finger0, finger1};
    user.Face = face;
    return user;
}
