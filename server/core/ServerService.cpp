#include "ServerService.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "ProgramLog.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"
#include "StoredRecords.h"
#include "Transaction.h"
#include "WebControl.h"
#include "WorkTimeTable.h"

#include <algorithm>
#include <set>

namespace {

constexpr int StartPingCount = 2, StartPingTimeoutMs = 1000;
constexpr int DetectPingCount = 4, DetectPingTimeoutMs = 2000;
constexpr int AllEvents = 65535;

} // namespace

TServerService::TServerService(TMachineList &machines, TRWDatabaseClass &database, const TWorkTimeTable &workTimeTable,
                               QObject *parent)
    : QObject(parent), Machines(machines), Database(database), Check(database, workTimeTable)
{
    // Every connection the server opens, or opens again, waits at most this long for a lock.
    Database.SetSqliteBusyTimeout(SqliteBusyTimeoutMs);
    NewPinger = [] { return std::make_unique<TNetworkPinger>(); };
    PingWaitTimer.setSingleShot(true);
    connect(&PingWaitTimer, &QTimer::timeout, this, [this] {
        PingWaitExpired = true;
        ContinuePass();
    });
    DetectTimer.setSingleShot(true);
    connect(&DetectTimer, &QTimer::timeout, this, &TServerService::Detect);
    RetryTimer.setSingleShot(true);
    connect(&RetryTimer, &QTimer::timeout, this, &TServerService::StoreWaiting);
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
        // Sign-ins that wait are answered before a terminal's connection and copy, not after it.
        if (StoreQueued)
            StoreWaiting();
        if (Pass == TPass::Start)
            StartMachine(machine, replies);
        else
            DetectMachine(machine, replies);
        // Back to the event loop between terminals.
        ContinuePassLater();
        return;
    }
    // A pass ends with its terminals' copies stored.
    if (StoreQueued)
        StoreWaiting();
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
        FailStart(error);
        return;
    }
    // A web program that cannot open its port fails the start: the site would be missing silently.
    QString webRefusal;
    if (WebStartText)
        SendWebControlMessage(wcStart, WebStartText(), WebListenerWaitMs, 5000, &webRefusal);
    if (!webRefusal.isEmpty()) {
        if (CloseManagementPort)
            CloseManagementPort();
        FailStart(QStringLiteral("员工网站%1").arg(webRefusal));
        return;
    }
    WriteSysLog(Database, QStringLiteral("启动服务"));
    CurrentState = TState::Running;
    DetectTimer.start(DetectIntervalMs);
    emit StartFinished(true, QString());
    emit StateChanged();
}

void TServerService::FailStart(const QString &error)
{
    DisconnectAll();
    CurrentState = TState::Stopped;
    emit StartFinished(false, error);
    emit StateChanged();
}

void TServerService::StartMachine(TMachine &machine, int replies)
{
    emit Progress(machine.MachName);
    if (replies != StartPingCount)
        SetMachineState(machine, false, true, QStringLiteral("网络不通"), msFailed);
    else if (!ConnectMachine(machine))
        SetMachineState(machine, false, true, QStringLiteral("连接失败"), msFailed);
    else {
        SetMachineState(machine, true, false, QStringLiteral("已连接"), msConnected);
        LogLine(QStringLiteral("考勤机[%1]已连接（%2:%3）").arg(machine.MachName, machine.Address).arg(machine.Port));
    }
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
    machine.ForgetTerminalState();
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
    // Live records in the log are stored as such, not again as copies; nothing is erased here. A
    // sign-in whose event is still on its way leaves the copy to its own step, which reads the log again.
    const auto records = ReadStoredRecords(machine, true);
    if (records && !records->empty() && !machine.Control->HasQueuedSignIns()) {
        ConnectionCopies[&machine] = {WithoutRecords(*records, LiveKeys(machine)), machine.Control->LogReadNumber()};
        QueueStore();
    }
}

QHash<TRecordKey, int> TServerService::LiveKeys(TMachine &machine) const
{
    QHash<TRecordKey, int> keys;
    for (const TRecordKey &key : StoredLive.value(&machine))
        ++keys[key];
    for (const TLiveRecord &record : Waiting)
        if (record.Machine == &machine)
            ++keys[RecordKey(record.UserID, record.TerminalTime)];
    return keys;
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
        machine.ForgetTerminalState();
        machine.Fault = false;
        machine.ResetState();
        emit MachineChanged(&machine);
    }
}

void TServerService::AttachControl(TMachine &machine)
{
    TTerminalControl *control = machine.Control.get();
    connect(control, &TTerminalControl::OnAttTransactionEx, this,
            [this, control](const QString &enrollNumber, int, const QDateTime &time) {
                if (TMachine *machine = Machines.FindByControl(control))
                    SignIn(*machine, enrollNumber, time);
            });
    connect(control, &TTerminalControl::OnVerify, this, [this, control](int userId) {
        if (TMachine *machine = Machines.FindByControl(control))
            machine->LastVerify = userId == -1 ? ptUnverified : ptVerified;
    });
    // A link lost between two detection passes shows at once; the detection reconnects it.
    connect(control, &TTerminalControl::OnDisConnected, this, [this, control] {
        TMachine *machine = Machines.FindByControl(control);
        if (machine && machine->Connected && IsBusy())
            MachineLost(*machine);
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
    std::erase_if(Waiting, [&machine](const TLiveRecord &record) { return record.Machine == &machine; });
    ConnectionCopies.erase(&machine);
    StoredLive.remove(&machine);
    PingTests.erase(&machine);
}

void TServerService::SignIn(TMachine &machine, const QString &enrollNumber, const QDateTime &terminalTime)
{
    const int passType = machine.LastVerify;
    machine.LastVerify = ptUnverified;
    Waiting.push_back(
        {&machine, DecimalNumberOr(enrollNumber, 0), QDateTime::currentDateTime(), passType, terminalTime});
    // Sign-ins of other terminals that are already in the event queue join this one's transaction.
    QueueStore();
}

void TServerService::QueueStore()
{
    if (!StoreQueued) {
        StoreQueued = true;
        QMetaObject::invokeMethod(this, &TServerService::StoreWaiting, Qt::QueuedConnection);
    }
}

void TServerService::StoreWaiting()
{
    StoreQueued = false;
    RetryTimer.stop();
    // A copy that fails is not tried again: its records stay in the terminal's log for the next read.
    std::map<TMachine *, TConnectionCopy> connectionCopies = std::exchange(ConnectionCopies, {});
    if (Waiting.empty() && connectionCopies.empty())
        return;
    TMachineLogs logs;
    const std::vector<TMachine *> machines = ReadWaitingLogs(logs, connectionCopies);
    const bool stored = StoreBatch(logs, connectionCopies);
    if (stored)
        // Their next sign-in need not read those logs again when its log count shows nothing new.
        for (const auto &[machine, copy] : connectionCopies)
            machine->Control->LogReadStored(copy.ReadNumber);
    if (Waiting.empty())
        return; // only connection copies: no log to erase, nobody to answer
    if (!stored) {
        // Kept with the time they came, and tried again; the terminals' logs keep them meanwhile.
        Answer(machines, Waiting, {}, false);
        RetryTimer.start(RetryIntervalMs);
        return;
    }
    std::vector<TLiveRecord> done = std::exchange(Waiting, {});
    RememberStoredLive(machines, done);
    // Only a log read (or known) within this step is erased: everything it held is stored now.
    std::set<TMachine *> erase;
    for (const auto &log : logs)
        erase.insert(log.first);
    Answer(machines, done, erase, true);
}

std::vector<TMachine *> TServerService::ReadWaitingLogs(TMachineLogs &logs,
                                                        std::map<TMachine *, TConnectionCopy> &connectionCopies)
{
    std::vector<TMachine *> machines;
    for (const TLiveRecord &record : Waiting) {
        TMachine *machine = record.Machine;
        if (std::find(machines.begin(), machines.end(), machine) != machines.end())
            continue;
        machines.push_back(machine);
        const TTerminalControl &control = *machine->Control;
        if (!control.IsConnected())
            continue;
        // A log that holds only records announced live needs no reading: each is stored here or its
        // sign-in is on its way, and is stored when it comes.
        if (control.LogHoldsOnlyAnnounced()) {
            logs[machine];
            continue;
        }
        // A sign-in whose event is still on its way may be in the log read: that log waits for the
        // next step, which stores the sign-in live.
        if (const auto records = ReadStoredRecords(*machine, false); records && !control.HasQueuedSignIns()) {
            logs[machine] = WithoutRecords(*records, LiveKeys(*machine));
            // The log read now holds everything its connection's copy held.
            connectionCopies.erase(machine);
        }
    }
    return machines;
}

bool TServerService::StoreBatch(const TMachineLogs &logs, const std::map<TMachine *, TConnectionCopy> &connectionCopies)
{
    std::vector<TSignInRow> rows;
    rows.reserve(Waiting.size());
    for (const TLiveRecord &record : Waiting)
        rows.push_back({record.UserID, record.RecordTime, record.Machine->Num, record.PassType});
    TTransaction transaction(Database);
    bool stored = transaction.IsOpen() && InsertSignIns(Database, rows);
    for (auto log = logs.begin(); stored && log != logs.end(); ++log)
        stored = AddCopiedRecords(Database, log->first->Num, log->second) >= 0;
    for (auto copy = connectionCopies.begin(); stored && copy != connectionCopies.end(); ++copy)
        stored = AddCopiedRecords(Database, copy->first->Num, copy->second.Records) >= 0;
    return stored && transaction.Commit();
}

void TServerService::RememberStoredLive(const std::vector<TMachine *> &machines,
                                        const std::vector<TLiveRecord> &records)
{
    for (TMachine *machine : machines) {
        QList<TRecordKey> &live = StoredLive[machine];
        for (const TLiveRecord &record : records)
            if (record.Machine == machine)
                live.append(RecordKey(record.UserID, record.TerminalTime));
    }
}

void TServerService::Answer(const std::vector<TMachine *> &machines, std::vector<TLiveRecord> &records,
                            const std::set<TMachine *> &erase, bool stored)
{
    std::vector<TLiveRecord *> answering;
    std::vector<TSignInMoment> moments;
    for (TLiveRecord &record : records)
        if (!record.Answered) {
            answering.push_back(&record);
            moments.push_back({record.UserID, record.RecordTime});
        }
    const std::vector<TVoicePrompt> prompts =
        stored ? Check.VoicePrompts(moments) : std::vector<TVoicePrompt>(moments.size(), vpNoDuty);
    // Every terminal's requests go out before any answer is awaited: the terminals work at once.
    std::set<TMachine *> erasing;
    for (TMachine *machine : machines) {
        TTerminalControl &control = *machine->Control;
        if (erase.contains(machine) && control.SendClearGLog(machine->MachID))
            erasing.insert(machine);
        for (std::size_t i = 0; i < answering.size(); ++i)
            if (answering[i]->Machine == machine) {
                answering[i]->Answered = true;
                control.SendPlayVoiceByIndex(machine->MachID, prompts[i]);
            }
    }
    for (TMachine *machine : machines) {
        const std::vector<bool> results = machine->Control->FinishSent();
        if (erasing.contains(machine) && !results.empty() && results.front())
            StoredLive.remove(machine);
    }
    for (std::size_t i = 0; i < answering.size(); ++i)
        emit SignInHandled(answering[i]->Machine, answering[i]->UserID, stored, prompts[i]);
}
