#include "ServerService.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "ProgramLog.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"
#include "StoredRecords.h"
#include "WebControl.h"
#include "WorkTimeTable.h"

namespace {

constexpr int StartPingCount = 2, StartPingTimeoutMs = 1000;
constexpr int DetectPingCount = 4, DetectPingTimeoutMs = 2000;
constexpr int AllEvents = 65535;

} // namespace

TServerService::TServerService(TMachineList &machines, TRWDatabaseClass &database, const TWorkTimeTable &workTimeTable,
                               QObject *parent)
    : QObject(parent), Machines(machines), Database(database), Check(database, workTimeTable)
{
    NewPinger = [] { return std::make_unique<TNetworkPinger>(); };
    PingWaitTimer.setSingleShot(true);
    connect(&PingWaitTimer, &QTimer::timeout, this, [this] {
        PingWaitExpired = true;
        ContinuePass();
    });
    DetectTimer.setSingleShot(true);
    connect(&DetectTimer, &QTimer::timeout, this, &TServerService::Detect);
}

TServerService::~TServerService() = default;

bool TServerService::Start()
{
    if (CurrentState != TState::Stopped)
        return false;
    CurrentState = TState::Starting;
    emit StateChanged();
    BeginPass(TPass::Start, StartPingCount, StartPingTimeoutMs);
    return true;
}

void TServerService::Stop()
{
    switch (CurrentState) {
    case TState::Stopped:
        emit StateChanged();
        return;
    case TState::Starting:
        // A start given up: nothing was opened, logged or sent yet.
        EndPass();
        DisconnectAll();
        CurrentState = TState::Stopped;
        emit StartFinished(false, QString());
        emit StateChanged();
        return;
    case TState::Running:
        break;
    }
    CurrentState = TState::Stopped;
    DetectTimer.stop();
    EndPass();
    if (CloseManagementPort)
        CloseManagementPort();
    WriteSysLog(Database, QStringLiteral("停止服务"));
    SendWebControlMessage(wcStop, QStringLiteral("2"));
    DisconnectAll();
    emit StateChanged();
}

void TServerService::Detect()
{
    if (CurrentState != TState::Running || Pass != TPass::None)
        return;
    DetectTimer.stop();
    BeginPass(TPass::Detect, DetectPingCount, DetectPingTimeoutMs);
}

void TServerService::BeginPass(TPass pass, int pingCount, int pingTimeoutMs)
{
    Pass = pass;
    ++PassGeneration;
    PassIndex = 0;
    PingWaitExpired = false;
    PingTests.clear();
    // Every enabled terminal is pinged at once; the results are taken one terminal at a time, in order.
    for (const auto &item : Machines.Items) {
        TMachine *machine = item.get();
        if (!machine->Active)
            continue;
        machine->PingResult = -1;
        TPingTest &test = PingTests[machine];
        test.Pinger = NewPinger();
        connect(test.Pinger.get(), &TPinger::Finished, this,
                [this, machine](int replies) { PingFinished(machine, replies); });
    }
    for (auto &[machine, test] : PingTests)
        test.Pinger->Start(machine->Address, machine->Port, pingCount, pingTimeoutMs);
    ContinuePassLater();
}

void TServerService::ContinuePassLater()
{
    const quint64 generation = PassGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == PassGeneration)
            ContinuePass();
    });
}

void TServerService::PingFinished(TMachine *machine, int replies)
{
    const auto test = PingTests.find(machine);
    if (test == PingTests.end() || test->second.Result >= 0)
        return;
    test->second.Result = replies;
    machine->PingResult = replies;
    if (PassIndex < qsizetype(Machines.Items.size()) && Machines.Items[PassIndex].get() == machine)
        ContinuePassLater();
}

void TServerService::ContinuePass()
{
    if (Pass == TPass::None)
        return;
    while (PassIndex < qsizetype(Machines.Items.size())) {
        TMachine &machine = *Machines.Items[PassIndex];
        const auto test = PingTests.find(&machine);
        if (!machine.Active || test == PingTests.end()) {
            ++PassIndex;
            continue;
        }
        if (test->second.Result < 0 && !PingWaitExpired) {
            if (!PingWaitTimer.isActive()) {
                // The wait window names the terminal while its ping test runs.
                if (Pass == TPass::Start)
                    emit Progress(machine.MachName);
                PingWaitTimer.start(Pass == TPass::Start ? StartPingWaitMs : DetectPingWaitMs);
            }
            return; // resumed by the ping result or the end of the wait
        }
        PingWaitTimer.stop();
        PingWaitExpired = false;
        const int replies = test->second.Result;
        // A test given up is ended here, so that its late answer reaches nobody.
        PingTests.erase(test);
        ++PassIndex;
        if (Pass == TPass::Start)
            StartMachine(machine, replies);
        else
            DetectMachine(machine, replies);
        // Back to the event loop between terminals.
        ContinuePassLater();
        return;
    }
    const TPass finished = Pass;
    EndPass();
    if (finished == TPass::Start)
        FinishStart();
    else if (CurrentState == TState::Running)
        DetectTimer.start(DetectIntervalMs);
}

void TServerService::EndPass()
{
    Pass = TPass::None;
    ++PassGeneration;
    PingWaitTimer.stop();
    PingWaitExpired = false;
    PingTests.clear();
}

void TServerService::FinishStart()
{
    QString error;
    if (OpenManagementPort && !OpenManagementPort(error)) {
        DisconnectAll();
        CurrentState = TState::Stopped;
        emit StartFinished(false, error);
        emit StateChanged();
        return;
    }
    WriteSysLog(Database, QStringLiteral("启动服务"));
    CurrentState = TState::Running;
    DetectTimer.start(DetectIntervalMs);
    if (WebStartText)
        SendWebControlMessage(wcStart, WebStartText(), WebListenerWaitMs);
    emit StartFinished(true, QString());
    emit StateChanged();
}

void TServerService::StartMachine(TMachine &machine, int replies)
{
    emit Progress(machine.MachName);
    if (replies != StartPingCount)
        SetMachineState(machine, false, true, QStringLiteral("网络不通"), msFailed);
    else if (!ConnectMachine(machine))
        SetMachineState(machine, false, true, QStringLiteral("连接失败"), msFailed);
    else
        SetMachineState(machine, true, false, QStringLiteral("已连接"), msConnected);
}

void TServerService::DetectMachine(TMachine &machine, int replies)
{
    // A record still marked connected whose link has gone counts as not connected.
    const bool linked = machine.Connected && machine.Control->IsConnected();
    if (replies == DetectPingCount && !linked) {
        const bool wasConnected = machine.Connected;
        machine.Control->Disconnect();
        if (ConnectMachine(machine)) {
            SetMachineState(machine, true, false, QStringLiteral("已重新连接"), msConnected);
            WriteSysLog(Database, QStringLiteral("重新连接考勤机[") + machine.MachName + u']');
        } else if (wasConnected) {
            MachineLost(machine);
        }
    } else if (replies == 0 && machine.Connected) {
        machine.Control->Disconnect();
        MachineLost(machine);
    }
}

void TServerService::MachineLost(TMachine &machine)
{
    SetMachineState(machine, false, true, QStringLiteral("连接失败"), msFailed);
    WriteSysLog(Database, QStringLiteral("考勤机[") + machine.MachName + QStringLiteral("]断开"));
}

bool TServerService::ConnectMachine(TMachine &machine)
{
    TTerminalControl &control = *machine.Control;
    control.SetCommPassword(machine.CommPassword);
    if (!control.Connect_Net(machine.Address, machine.Port))
        return false;
    control.RegEvent(machine.MachID, AllEvents);
    machine.Connected = true;
    machine.ReadTerminalState();
    CopyRecords(machine);
    return true;
}

void TServerService::CopyRecords(TMachine &machine)
{
    // The terminal's log holds every live record that could not be stored yet: the copy takes them.
    Pending.remove(&machine);
    if (CopyStoredRecords(Database, machine) < 0)
        UncopiedLogs.insert(&machine);
    else
        UncopiedLogs.remove(&machine);
}

void TServerService::SetMachineState(TMachine &machine, bool connected, bool fault, const QString &text, int status)
{
    machine.Connected = connected;
    machine.Fault = fault;
    machine.StateText = text;
    machine.Status = status;
    if (fault)
        LogLine(QStringLiteral("考勤机[%1]：%2").arg(machine.MachName, text));
    emit MachineChanged(&machine);
}

void TServerService::DisconnectAll()
{
    for (const auto &item : Machines.Items) {
        TMachine &machine = *item;
        machine.Control->Disconnect();
        machine.MachineTime.clear();
        machine.UserUsage.clear();
        machine.FingerUsage.clear();
        machine.FaceUsage.clear();
        machine.Fault = false;
        machine.ResetState();
        emit MachineChanged(&machine);
    }
}

void TServerService::AttachControl(TMachine &machine)
{
    TTerminalControl *control = machine.Control.get();
    connect(control, &TTerminalControl::OnAttTransactionEx, this, [this, control](const QString &enrollNumber) {
        if (TMachine *machine = Machines.FindByControl(control))
            SignIn(*machine, enrollNumber);
    });
    connect(control, &TTerminalControl::OnVerify, this, [this, control](int userId) {
        if (TMachine *machine = Machines.FindByControl(control))
            machine->LastVerify = userId == -1 ? ptUnverified : ptVerified;
    });
    connect(control, &TTerminalControl::OnAlarm, this, [this, control](int alarmType) {
        TMachine *machine = Machines.FindByControl(control);
        if (!machine || alarmType == 58 || alarmType == 32 || alarmType == 34)
            return;
        machine->Fault = true;
        machine->StateText = alarmType == 55 ? QStringLiteral("门禁机后铁板未压紧") : QStringLiteral("其它原因报警");
    });
}

void TServerService::ForgetMachine(TMachine &machine)
{
    Pending.remove(&machine);
    UncopiedLogs.remove(&machine);
    PingTests.erase(&machine);
}

bool TServerService::StorePending(TMachine &machine)
{
    QList<TPendingRecord> &waiting = Pending[&machine];
    while (!waiting.isEmpty()) {
        const TPendingRecord &record = waiting.first();
        if (!InsertSignIn(Database, {record.UserID, record.RecordTime, machine.Num, record.PassType}))
            return false;
        waiting.removeFirst();
    }
    Pending.remove(&machine);
    return true;
}

void TServerService::SignIn(TMachine &machine, const QString &enrollNumber)
{
    const int userId = DecimalNumberOr(enrollNumber, 0);
    const int passType = machine.LastVerify;
    machine.LastVerify = ptUnverified;
    const QDateTime moment = QDateTime::currentDateTime();
    Pending[&machine].append({userId, moment, passType});
    // The terminal's log is erased only once every live record of it is in LogList; until then it
    // keeps them for the next copy.
    if (!StorePending(machine)) {
        machine.Control->PlayVoiceByIndex(machine.MachID, vpNoDuty);
        emit SignInHandled(&machine, userId, false, vpNoDuty);
        return;
    }
    // A copy that failed at the connection is made up for before the log may be erased.
    if (UncopiedLogs.contains(&machine))
        CopyRecords(machine);
    if (!UncopiedLogs.contains(&machine))
        machine.Control->ClearGLog(machine.MachID);
    const int prompt = Check.VoicePrompt(userId, moment);
    machine.Control->PlayVoiceByIndex(machine.MachID, prompt);
    emit SignInHandled(&machine, userId, true, prompt);
}
