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

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <optional>
#include <span>

namespace {

constexpr int StartPingCount = 2, StartPingTimeoutMs = 1000;
constexpr int DetectPingCount = 4, DetectPingTimeoutMs = 2000;
constexpr int AllEvents = 65535;

} // namespace

TServerService::TServerService(TMachineList &machines, TRWDatabaseClass &database, TSysLogWriter &sysLog,
                               const TWorkTimeTable &workTimeTable, QObject *parent)
    : QObject(parent), Machines(machines), Database(database), SysLog(sysLog), WorkTimeTable(workTimeTable)
{
    // Every connection the server opens, or opens again, waits at most this long for a lock.
    Database.SetSqliteBusyTimeout(SqliteBusyTimeoutMs);
    // ...and a database server that stops answering holds it up no longer than this.
    Database.SetAnswerTimeout(MainAnswerTimeoutMs);
    NewPinger = [] { return std::make_unique<TNetworkPinger>(); };
    PingWaitTimer.setSingleShot(true);
    connect(&PingWaitTimer, &QTimer::timeout, this, [this] {
        // Tests without an answer by now count as failed; their late answers reach nobody.
        std::vector<TMachine *> late;
        for (const auto &test : PingTests)
            late.push_back(test.first);
        for (TMachine *machine : late) {
            PingTests.erase(machine);
            TakePingResult(*machine, -1);
        }
    });
    DetectTimer.setSingleShot(true);
    connect(&DetectTimer, &QTimer::timeout, this, &TServerService::Detect);
    RetryTimer.setSingleShot(true);
    connect(&RetryTimer, &QTimer::timeout, this, [this] { StoreWaiting(); });
    KeptPromptTimer.setSingleShot(true);
    connect(&KeptPromptTimer, &QTimer::timeout, this, &TServerService::AnswerKept);
    // A millisecond's wait is meant as one.
    CompanyTimer.setSingleShot(true);
    CompanyTimer.setTimerType(Qt::PreciseTimer);
    connect(&CompanyTimer, &QTimer::timeout, this, [this] {
        AwaitedCompany.clear();
        StoreWaiting();
    });
}

TServerService::~TServerService() = default;

bool TServerService::Start()
{
    if (CurrentState != TState::Stopped)
        return false;
    CurrentState = TState::Starting;
    emit StateChanged();
    // The store's connection waits as the main one does.
    Store = std::make_unique<TSignInStore>(Database.Settings(), SqliteBusyTimeoutMs, DatabaseAnswerTimeoutMs);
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
        // A start given up: nothing was opened, logged or sent yet; what its terminals brought is kept.
        CurrentState = TState::Stopped;
        EndPass();
        StoreBeforeStop();
        DisconnectAll();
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
    // No web program listening: there is no site to stop.
    static_cast<void>(SendWebControlMessage(wcStop, QStringLiteral("2")));
    StoreBeforeStop();
    // After the last batch: on SQLite a row written meanwhile on another connection could fail it.
    SysLog.Write(QStringLiteral("停止服务"));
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

// Every enabled terminal is pinged at once and dealt with as its answer comes, each on its own link.
void TServerService::BeginPass(TPass pass, int pingCount, int pingTimeoutMs)
{
    Pass = pass;
    PassPingCount = pingCount;
    ++PassGeneration;
    PingTests.clear();
    PassPending.clear();
    NamedPending.clear();
    for (const auto &item : Machines.Items) {
        TMachine *machine = item.get();
        if (!machine->Active)
            continue;
        machine->PingResult = -1;
        PassPending.insert(machine);
        std::unique_ptr<TPinger> &pinger = PingTests[machine];
        pinger = NewPinger();
        connect(pinger.get(), &TPinger::Finished, this,
                [this, machine](int replies) { PingFinished(machine, replies); });
    }
    PingWaitTimer.start(pass == TPass::Start ? StartPingWaitMs : DetectPingWaitMs);
    NameFirstPending();
    // A pass with nothing to do ends from the event loop, as every other pass does.
    const quint64 generation = PassGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == PassGeneration && PassPending.empty())
            PassEnded();
    });
    std::vector<std::pair<TMachine *, TPinger *>> pingers;
    for (const auto &[machine, pinger] : PingTests)
        pingers.emplace_back(machine, pinger.get());
    for (const auto &[machine, pinger] : pingers)
        pinger->Start(machine->Address, machine->Port, pingCount, pingTimeoutMs);
}

void TServerService::PingFinished(TMachine *machine, int replies)
{
    const auto test = PingTests.find(machine);
    if (test == PingTests.end())
        return;
    machine->PingResult = replies;
    // Its pinger goes once its signal has returned.
    test->second.release()->deleteLater();
    PingTests.erase(test);
    TakePingResult(*machine, replies);
}

void TServerService::TakePingResult(TMachine &machine, int replies)
{
    if (Pass == TPass::Start) {
        if (replies != StartPingCount) {
            SetMachineState(machine, false, true, QStringLiteral("网络不通"), msFailed);
            MachineDone(&machine);
        } else {
            ConnectMachine(machine, false);
        }
        return;
    }
    // A record still marked connected whose link has gone counts as not connected.
    const bool linked = machine.Connected && machine.Control->IsConnected();
    if (replies == DetectPingCount && !linked) {
        ConnectMachine(machine, true);
        return;
    }
    if (replies == 0 && machine.Connected) {
        machine.Control->Disconnect();
        MachineLost(machine);
    }
    MachineDone(&machine);
}

void TServerService::MachineDone(TMachine *machine)
{
    if (PassPending.erase(machine) == 0)
        return;
    NameFirstPending();
    if (PassPending.empty())
        PassEnded();
}

// The wait window names the first terminal that the start still works on.
void TServerService::NameFirstPending()
{
    if (Pass != TPass::Start)
        return;
    for (const auto &item : Machines.Items)
        if (PassPending.contains(item.get())) {
            if (item->MachName != NamedPending) {
                NamedPending = item->MachName;
                emit Progress(NamedPending);
            }
            return;
        }
}

void TServerService::EndPass()
{
    Pass = TPass::None;
    ++PassGeneration;
    PingWaitTimer.stop();
    PingTests.clear();
    PassPending.clear();
}

void TServerService::PassEnded()
{
    const TPass finished = Pass;
    EndPass();
    // A start ends with its terminals' copies stored; those of a detection pass go in parts, between
    // the prompts of the terminals in service.
    if (finished == TPass::Start) {
        WaitForStore();
        StoreWaiting(AllCopies);
        WaitForStore();
        FinishStart();
    } else if (StoreQueued) {
        StoreWaiting();
    }
    if (finished == TPass::Start)
        return;
    if (CurrentState == TState::Running)
        DetectTimer.start(DetectIntervalMs);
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
    if (WebStartText && !SendWebControlMessage(wcStart, WebStartText(), WebListenerWaitMs, 5000, &webRefusal) &&
        webRefusal.isEmpty())
        LogLine(QStringLiteral("员工网站程序没有应答，网站未开始服务"));
    if (!webRefusal.isEmpty()) {
        if (CloseManagementPort)
            CloseManagementPort();
        FailStart(QStringLiteral("员工网站%1").arg(webRefusal) + (WebPortHint ? WebPortHint() : QString()));
        return;
    }
    // The system log keeps its word; the program's log says where the service listens.
    const QString started = QStringLiteral("启动服务");
    const QString detail = StartDetail ? StartDetail() : QString();
    LogLine(detail.isEmpty() ? started : QStringLiteral("%1（%2）").arg(started, detail));
    SysLog.Add(started);
    CurrentState = TState::Running;
    DetectTimer.start(DetectIntervalMs);
    emit StartFinished(true, QString());
    emit StateChanged();
}

void TServerService::FailStart(const QString &error)
{
    CurrentState = TState::Stopped;
    StoreBeforeStop();
    DisconnectAll();
    emit StartFinished(false, error);
    emit StateChanged();
}

void TServerService::MachineLost(TMachine &machine)
{
    machine.ForgetTerminalState();
    Logs[&machine].Disconnected();
    SetMachineState(machine, false, true, QStringLiteral("连接失败"), msFailed);
    SysLog.Write(QStringLiteral("考勤机[") + machine.MachName + QStringLiteral("]断开"));
}

void TServerService::PostToLink(TMachine &machine, std::function<void()> work, std::function<void(TMachine &)> done)
{
    const QPointer<TTerminalControl> control(machine.Control.get());
    const std::shared_ptr<std::atomic<int>> linkWork = LinkWork;
    ++*linkWork;
    machine.Control->Post(
        [work = std::move(work), linkWork] {
            work();
            --*linkWork;
        },
        this,
        [this, control, done = std::move(done)] {
            if (TMachine *current = control ? Machines.FindByControl(control) : nullptr)
                done(*current);
        });
}

void TServerService::ConnectMachine(TMachine &machine, bool reconnection)
{
    const quint64 connection = Logs[&machine].Connecting();
    const bool wasConnected = machine.Connected;
    struct TConnected {
        bool Linked = false;
        TTerminalControl::TConnectFailure Failure = TTerminalControl::TConnectFailure::None;
        TTerminalReadings Readings;
        std::optional<TTerminalControl::TLogRead> Log;
    };
    const auto result = std::make_shared<TConnected>();
    TTerminalControl *control = machine.Control.get();
    const int machID = machine.MachID, password = machine.CommPassword, port = machine.Port;
    const QString address = machine.Address;
    const quint64 generation = PassGeneration;
    PostToLink(
        machine,
        [control, machID, password, port, address, result] {
            control->SetCommPassword(password);
            if (!control->Connect_Net(address, port)) {
                result->Failure = control->LastConnectFailure();
                return;
            }
            result->Linked = true;
            control->RegEvent(machID, AllEvents);
            result->Readings = ReadTerminalReadings(*control, machID);
            // The terminal takes no sign-ins while its log is read: the read holds all it has.
            control->EnableDevice(machID, false);
            result->Log = control->ReadLog(machID);
            control->EnableDevice(machID, true);
        },
        [this, result, reconnection, wasConnected, connection, generation](TMachine &current) {
            const bool currentConnection = Logs[&current].ReadAnswered(connection);
            // A pass that ended (a stop) has let its terminals go.
            if (generation != PassGeneration) {
                if (result->Linked && !IsBusy())
                    current.Control->Disconnect();
                return;
            }
            SayConnectFailure(current, result->Failure);
            if (!result->Linked) {
                if (!reconnection)
                    SetMachineState(current, false, true, QStringLiteral("连接失败"), msFailed);
                else if (wasConnected)
                    MachineLost(current);
            } else {
                current.Connected = true;
                current.TakeReadings(result->Readings);
                if (result->Log && currentConnection)
                    TakeLogRead(current, *result->Log);
                if (reconnection) {
                    SetMachineState(current, true, false, QStringLiteral("已重新连接"), msConnected);
                    SysLog.Write(QStringLiteral("重新连接考勤机[") + current.MachName + u']');
                } else {
                    SetMachineState(current, true, false, QStringLiteral("已连接"), msConnected);
                    LogLine(QStringLiteral("考勤机[%1]已连接（%2:%3）")
                                .arg(current.MachName, current.Address)
                                .arg(current.Port));
                }
            }
            MachineDone(&current);
        });
}

void TServerService::ReadLog(TMachine &machine)
{
    if (!machine.Connected)
        return;
    const std::optional<quint64> started = Logs[&machine].ReadStarted();
    if (!started)
        return;
    const quint64 connection = *started;
    const auto read = std::make_shared<std::optional<TTerminalControl::TLogRead>>();
    TTerminalControl *control = machine.Control.get();
    const int machID = machine.MachID;
    PostToLink(
        machine, [control, machID, read] { *read = control->ReadLog(machID); },
        [this, read, connection](TMachine &current) {
            if (Logs[&current].ReadAnswered(connection) && *read)
                TakeLogRead(current, **read);
        });
}

void TServerService::TakeLogRead(TMachine &machine, const TTerminalControl::TLogRead &read)
{
    Logs[&machine].Read(read);
    QueueStore();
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

void TServerService::SayConnectFailure(TMachine &machine, TTerminalControl::TConnectFailure failure)
{
    if (Logs[&machine].FailureChanged(failure) && failure != TTerminalControl::TConnectFailure::None)
        SysLog.Write(QStringLiteral("考勤机[%1]连接失败：%2")
                         .arg(machine.MachName, TTerminalControl::ConnectFailureText(failure)));
}

void TServerService::DisconnectAll()
{
    for (const auto &item : Machines.Items) {
        TMachine &machine = *item;
        machine.Control->Disconnect();
        machine.ForgetTerminalState();
        machine.Fault = false;
        machine.ResetState();
        Logs[&machine].Disconnected();
        emit MachineChanged(&machine);
    }
}

void TServerService::AttachControl(TMachine &machine)
{
    TTerminalControl *control = machine.Control.get();
    connect(control, &TTerminalControl::OnAttTransactionEx, this,
            [this, control](const QString &enrollNumber, int, const QDateTime &time, qint64 record) {
                if (TMachine *found = Machines.FindByControl(control))
                    SignIn(*found, enrollNumber, time, record);
            });
    connect(control, &TTerminalControl::OnVerify, this, [this, control](int userId) {
        if (TMachine *found = Machines.FindByControl(control))
            found->LastVerify = userId == -1 ? ptUnverified : ptVerified;
    });
    // A link lost between two detection passes shows at once; the detection reconnects it.
    connect(control, &TTerminalControl::OnDisConnected, this, [this, control] {
        TMachine *found = Machines.FindByControl(control);
        if (found && found->Connected && IsBusy())
            MachineLost(*found);
    });
    connect(control, &TTerminalControl::OnAlarm, this, [this, control](int alarmType) {
        TMachine *found = Machines.FindByControl(control);
        if (!found || alarmType == 58 || alarmType == 32 || alarmType == 34)
            return;
        found->Fault = true;
        found->StateText = alarmType == 55 ? QStringLiteral("门禁机后铁板未压紧") : QStringLiteral("其它原因报警");
    });
}

void TServerService::ForgetMachine(TMachine &machine)
{
    const auto ofMachine = [&machine](const TLiveRecord &record) { return record.Machine == &machine; };
    std::erase_if(Waiting, ofMachine);
    // The batch under way keeps its order: its outcome's prompts follow it.
    for (TLiveRecord &record : InStore)
        if (ofMachine(record))
            record.Machine = nullptr;
    InStoreLogs.erase(&machine);
    CompanyCame(machine);
    Logs.erase(&machine);
    PingTests.erase(&machine);
    MachineDone(&machine);
}

void TServerService::SignIn(TMachine &machine, const QString &enrollNumber, const QDateTime &terminalTime,
                            qint64 number)
{
    const int passType = machine.LastVerify;
    machine.LastVerify = ptUnverified;
    LetGoBeyondBound(MaxWaitingSignIns - 1);
    Waiting.push_back(
        {&machine, DecimalNumberOr(enrollNumber, 0), QDateTime::currentDateTime(), passType, terminalTime, number});
    ArmKeptPrompt();
    // The numbers tell whether the log holds a record that no sign-in announced: it is read before
    // an erase goes past it.
    if (Logs[&machine].Announced(number))
        ReadLog(machine);
    CompanyCame(machine);
    // Sign-ins of other terminals that are already in the event queue join this one's batch.
    QueueStore();
}

void TServerService::LetGoBeyondBound(std::size_t bound)
{
    while (Waiting.size() > bound) {
        const auto kept = std::find_if(Waiting.begin(), Waiting.end(),
                                       [](const TLiveRecord &record) { return record.Number > 0 && record.Answered; });
        if (kept == Waiting.end())
            return;
        if (!WaitingBoundSaid)
            LogLine(QStringLiteral("等待保存的签到记录已达%1条，更早的签到记录留在考勤机中，数据库恢复后读取")
                        .arg(MaxWaitingSignIns));
        WaitingBoundSaid = true;
        Logs[kept->Machine].SignInsLetGo();
        Waiting.erase(kept);
    }
}

void TServerService::QueueStore()
{
    if (!StoreQueued) {
        StoreQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                StoreQueued = false;
                if (!CompanyTimer.isActive())
                    StoreWaiting();
            },
            Qt::QueuedConnection);
    }
}

void TServerService::AwaitCompany(std::set<TMachine *> answered)
{
    AwaitedCompany = std::move(answered);
    CompanyTimer.start(CompanyWaitMs);
}

void TServerService::CompanyCame(TMachine &machine)
{
    if (AwaitedCompany.erase(&machine) == 0 || !AwaitedCompany.empty())
        return;
    CompanyTimer.stop();
    QueueStore();
}

void TServerService::StoreWaiting(std::size_t copyBudget)
{
    // The batch under way ends with another when anything waits.
    if (Storing || !Store)
        return;
    RetryTimer.stop();
    const bool copies =
        std::any_of(Logs.begin(), Logs.end(), [](const auto &log) { return log.second.HasStoreWork(); });
    if (Waiting.empty() && !copies)
        return;
    TSignInBatch batch;
    batch.WorkTimes = WorkTimeTable;
    std::map<TMachine *, std::set<qint64>> waiting;
    batch.Live.reserve(Waiting.size());
    for (TLiveRecord &record : Waiting) {
        record.PromptAsked = !record.Answered;
        batch.Live.push_back({record.Machine->Num, record.UserID, record.RecordTime, record.PassType,
                              record.TerminalTime, record.Number, record.PromptAsked});
        if (record.Number > 0)
            waiting[record.Machine].insert(record.Number);
    }
    std::size_t copied = 0;
    for (auto &[machine, log] : Logs) {
        // A read goes in pieces that fill the budget; an empty one (or its end) goes in any case.
        const TTerminalLog::TStorePlan plan = log.PlanStore(copyBudget - copied);
        InStoreLogs.insert(machine);
        if (!plan.Copies && !plan.Forgets)
            continue;
        copied += plan.Piece.size();
        batch.Copies.push_back({machine->Num, plan.Copies,
                                std::vector<TStoredRecord>(plan.Piece.begin(), plan.Piece.end()), plan.LastPiece,
                                plan.NumbersUpTo, waiting[machine], plan.Forgets, plan.ForgetFrom, plan.ForgetUpTo});
    }
    InStore = std::exchange(Waiting, {});
    Storing = true;
    ArmKeptPrompt();
    Store->Store(std::move(batch), this, [this](const TSignInOutcome &outcome) { StoreEnded(outcome); });
}

void TServerService::StoreEnded(const TSignInOutcome &outcome)
{
    Storing = false;
    KeptPromptTimer.stop();
    std::vector<TLiveRecord> records = std::exchange(InStore, {});
    const TPromptsToPlay play = PromptsOfBatch(records, outcome.Prompts);
    // A record of a terminal forgotten meanwhile has no machine any more.
    std::erase_if(records, [](const TLiveRecord &record) { return !record.Machine; });
    const bool copiesLeft = TakeLogOutcomes(outcome.Stored);
    if (!outcome.Stored) {
        KeepFailedBatch(std::move(records), play);
        return;
    }
    WaitingBoundSaid = false;
    for (const TLiveRecord &record : records)
        Logs[record.Machine].LiveStored();
    // Per terminal: the erase that the store allows (below what waits now), then the prompts, in one
    // hand-over.
    const std::vector<TTerminalAnswers> answers = AnswersPerTerminal(Machines, play, [this](TMachine &machine) {
        return Logs[&machine].TakeErase(machine.Connected, FirstUnstored(machine));
    });
    GoOnAfterBatch(copiesLeft, answers);
    for (const TTerminalAnswers &answer : answers)
        SendAnswers(*answer.Machine, answer.EraseUpTo, answer.Play, true);
    ArmKeptPrompt();
}

bool TServerService::TakeLogOutcomes(bool stored)
{
    bool copiesLeft = false;
    for (TMachine *machine : std::exchange(InStoreLogs, {}))
        if (const auto log = Logs.find(machine); log != Logs.end()) {
            if (stored)
                copiesLeft = log->second.Stored() || copiesLeft;
            else
                log->second.StoreFailed();
        }
    return copiesLeft;
}

void TServerService::KeepFailedBatch(std::vector<TLiveRecord> records, const TPromptsToPlay &play)
{
    Answer(play, false);
    for (TLiveRecord &record : records)
        record.Answered = true;
    Waiting.insert(Waiting.begin(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    LetGoBeyondBound(MaxWaitingSignIns);
    RetryTimer.start(RetryIntervalMs);
    ArmKeptPrompt();
}

void TServerService::GoOnAfterBatch(bool copiesLeft, const std::vector<TTerminalAnswers> &answers)
{
    // A start's or a stop's wait hands its own batches over. Else the store goes on at once with the
    // copies left, whose pieces wait for nobody, while the answers are handed to the links; without
    // copies the next batch waits a moment for the terminals answered that have nobody waiting, whose
    // next people sign in once they hear their prompts, so that it carries them with what waits. A
    // terminal with people waiting already (a queue that does not wait for each prompt) fills the
    // next batch as it is, and holds nothing up.
    std::set<TMachine *> withWaiting;
    for (const TLiveRecord &record : Waiting)
        withWaiting.insert(record.Machine);
    std::set<TMachine *> answered;
    for (const TTerminalAnswers &answer : answers)
        if (!answer.Play.Records.empty() && answer.Machine->Control->IsConnected() &&
            !withWaiting.contains(answer.Machine))
            answered.insert(answer.Machine);
    if (AwaitingStore) {
        if (copiesLeft || !Waiting.empty())
            QueueStore();
    } else if (copiesLeft || answered.empty()) {
        if (copiesLeft || !Waiting.empty())
            StoreWaiting();
    } else {
        AwaitCompany(std::move(answered));
    }
}

void TServerService::WaitForStore()
{
    // The links' events and the service's own calls are taken in the order they came, as the event
    // loop would: a read answered after a sign-in was announced must not be taken in before it.
    AwaitingStore = true;
    while (Storing) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (Storing)
            QThread::msleep(1);
    }
    AwaitingStore = false;
}

qint64 TServerService::FirstUnstored(const TMachine &machine) const
{
    qint64 first = std::numeric_limits<qint64>::max();
    for (const TLiveRecord &record : Waiting)
        if (record.Machine == &machine && record.Number > 0)
            first = std::min(first, record.Number);
    return first;
}

void TServerService::Answer(const TPromptsToPlay &play, bool stored)
{
    for (const TTerminalAnswers &answer : AnswersPerTerminal(Machines, play))
        SendAnswers(*answer.Machine, 0, answer.Play, stored);
}

void TServerService::ArmKeptPrompt()
{
    if (!Store || KeptPromptTimer.isActive())
        return;
    // Each sign-in's wait counts from when it came, whatever the batches around it do.
    std::optional<QDateTime> oldest;
    for (const std::vector<TLiveRecord> *records : {&InStore, &Waiting})
        for (const TLiveRecord &record : *records)
            if (!record.Answered && record.Number > 0 && record.Machine && (!oldest || record.RecordTime < *oldest))
                oldest = record.RecordTime;
    if (!oldest)
        return;
    const qint64 waited = oldest->msecsTo(QDateTime::currentDateTime());
    KeptPromptTimer.start(int(std::clamp<qint64>(KeptPromptWaitMs - waited, 0, KeptPromptWaitMs)));
}

void TServerService::AnswerKept()
{
    TPromptsToPlay play;
    for (std::vector<TLiveRecord> *records : {&InStore, &Waiting})
        for (TLiveRecord &record : *records)
            if (!record.Answered && record.Number > 0 && record.Machine) {
                record.Answered = true;
                play.Records.push_back(record);
                play.Prompts.push_back(vpAccepted);
            }
    Answer(play, false);
}

void TServerService::SendAnswers(TMachine &machine, qint64 eraseUpTo, const TPromptsToPlay &play, bool stored)
{
    const auto tell = [this, play, stored](TMachine &current) {
        for (std::size_t i = 0; i < play.Records.size(); ++i)
            emit SignInHandled(&current, play.Records[i].UserID, stored, play.Prompts[i]);
    };
    if (!machine.Control->IsConnected()) {
        tell(machine);
        return;
    }
    if (eraseUpTo > 0)
        Logs[&machine].EraseSent(eraseUpTo);
    const auto erased = std::make_shared<bool>(false);
    TTerminalControl *control = machine.Control.get();
    const int machID = machine.MachID;
    // The erase and the prompts go out together; the terminal answers them in order.
    PostToLink(
        machine,
        [control, machID, eraseUpTo, prompts = play.Prompts, erased] {
            if (eraseUpTo > 0)
                control->SendClearGLogUpTo(machID, eraseUpTo);
            for (const TVoicePrompt prompt : prompts)
                control->SendPlayVoiceByIndex(machID, prompt);
            const std::vector<bool> results = control->FinishSent();
            *erased = eraseUpTo > 0 && !results.empty() && results.front();
        },
        [this, eraseUpTo, erased, tell](TMachine &current) {
            // The keys of the records erased go with the next store.
            if (*erased)
                Logs[&current].EraseAnswered(eraseUpTo);
            tell(current);
        });
}

void TServerService::StoreBeforeStop()
{
    // Sign-ins whose events the links have received already are stored too, in the order they came.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    WaitForStore();
    StoreWaiting(AllCopies);
    WaitForStore();
    const QDeadlineTimer deadline(StopAnswerWaitMs);
    while (*LinkWork > 0 && !deadline.hasExpired())
        QThread::msleep(5);
    // The answers that came: their keys, and the sign-ins told handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    WaitForStore();
    StoreWaiting(AllCopies);
    WaitForStore();
    RetryTimer.stop();
    KeptPromptTimer.stop();
    CompanyTimer.stop();
    AwaitedCompany.clear();
    Store.reset();
}
