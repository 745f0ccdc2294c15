/*
 * Serves the manager requests that reach terminals. Each handler checks its fields, builds a
 * TTerminalCalls with a piece for each connected terminal it concerns, and passes it to
 * ReplyAfter. ReplyAfter holds the client's further messages until the pieces end, then sends a
 * reply built from the refreshed terminal records. Each piece turns the terminal's sign-ins off
 * for its work through TDeviceDisabled on the link thread. The three transfer jobs are owned here:
 * HandleJobStep starts or cancels them, and for ViewUser the user count is read before its job is
 * armed.
 */
#include "TerminalRequests.h"
#include "DecimalNumber.h"
#include "FieldList.h"
#include "Machine.h"
#include "ManagerClient.h"
#include "ManagerProtocol.h"
#include "TerminalCalls.h"
#include "TerminalControl.h"
#include "TransferJobs.h"

#include <optional>

namespace {

using namespace ManagerProtocol;

constexpr int DeleteUserWithAllData = 12;
const QString AnotherJobBusyText = QStringLiteral("另一项考勤机操作正在进行");
const QString TerminalUnansweredText = QStringLiteral("考勤机没有响应");

// Every text as a strict number; nullopt when one is not a number.
std::optional<QList<int>> StrictNumbers(const QStringList &texts)
{
    // One text that is not a number rejects the whole list, so a caller can refuse before touching
    // any terminal. An empty list gives an empty result, not nullopt.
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
    // A null machine, from a number that matched no record, counts as not connected, so callers
    // skip it.
    return machine && machine->Connected && machine->Control && machine->Control->IsConnected();
}

// Takes a terminal's sign-ins off for one operation and gives them back on every way out; on the
// terminal's link.
class TDeviceDisabled {
public:
    // The destructor turns sign-ins back on for every way out of the work, including an early
    // return such as a failed SetDeviceTime. Copying is deleted so that only one object turns them
    // back on.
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
    // The fields are given in the order TMachineRecord's braces take them, so a change to either
    // side's order must be followed on the other.
    return {machine.Num,       machine.Status,      machine.MachID,    machine.MachName,
            machine.Address,   machine.Port,        machine.StateText, machine.MachineTime,
            machine.UserUsage, machine.FingerUsage, machine.FaceUsage, machine.Remark};
}

} // namespace

TTerminalRequests::TTerminalRequests(TMachineList &machines, TDatabaseThread &database, QObject *parent)
    : QObject(parent), Machines(machines), ViewUserJob(std::make_unique<TViewUserJob>(machines)),
      GetUserDataJob(std::make_unique<TGetUserDataJob>(machines, database)),
      SetUserDataJob(std::make_unique<TSetUserDataJob>(machines, database, TerminalUserPassword))
{
}

TTerminalRequests::~TTerminalRequests() = default;

bool TTerminalRequests::JobBusy(const QString &command) const
{
    const TTransferJob *job = JobFor(command);
    // ViewUser counts as busy while its user count is being read, before the job itself is armed
    // and Busy() turns true.
    return job && (job->Busy() || (job == ViewUserJob.get() && ViewUserCounting));
}

void TTerminalRequests::SetJobTiming(int startDelayMs, int pauseMs, int answerTimeoutMs)
{
    // All three jobs get the same three timings.
    for (TTransferJob *job : {ViewUserJob.get(), GetUserDataJob.get(), SetUserDataJob.get()}) {
        job->StartDelayMs = startDelayMs;
        job->PauseMs = pauseMs;
        job->AnswerTimeoutMs = answerTimeoutMs;
    }
}

TTransferJob *TTerminalRequests::JobFor(const QString &command) const
{
    // Matches the command against each job's Command word. Any other command gives null, which
    // JobBusy treats as not busy and HandleJobStep ignores.
    for (TTransferJob *job : {ViewUserJob.get(), GetUserDataJob.get(), SetUserDataJob.get()})
        if (job->Command == command)
            return job;
    return nullptr;
}

// A terminal whose link went (closed, or it stopped answering) is not shown with the state, clock
// and counts it had.
void TTerminalRequests::NoteIfLinkLost(TMachine &machine)
{
    // Only a terminal still held as connected, whose control now reports its link gone, is marked.
    // LinkLost, when set, is used in place of MarkLinkLost.
    if (!machine.Connected || !machine.Control || machine.Control->IsConnected())
        return;
    if (LinkLost)
        LinkLost(machine);
    else
        machine.MarkLinkLost();
}

// The calls are a Qt child of this object until they delete themselves after their end, so no
// pointer to them is kept here.
TTerminalCalls &TTerminalRequests::NewCalls() { return *new TTerminalCalls(Machines, TerminalAnswerTimeoutMs, this); }

void TTerminalRequests::ReplyAfter(TManagerClient &client, TTerminalCalls &calls,
                                   std::function<void(TManagerClient *client, const TTerminalCalls &calls)> reply)
{
    // With no piece added, Run ends at once and the reply is sent now, without holding the client.
    if (!calls.Waiting()) {
        calls.Run({});
        reply(&client, calls);
        return;
    }
    // RequestHeld makes ReadMessages leave further bytes in the socket, so this client's replies
    // keep the order of its requests.
    client.RequestHeld = true;
    const QPointer<TManagerClient> waiting(&client);
    calls.Run([waiting, &calls, reply = std::move(reply)] {
        // A client that is closed or deleted meanwhile gets no reply. The reply still runs, so
        // shared state such as terminal records and ViewUserCounting is updated.
        TManagerClient *current = waiting && !waiting->IsClosed() ? waiting.data() : nullptr;
        if (waiting)
            waiting->RequestHeld = false;
        reply(current, calls);
        // The reply may hold the client again. Only when it did not are the messages that waited
        // in the socket read now, because their readyRead came while reading was held and will not
        // come again.
        if (current && !current->RequestHeld && !current->IsClosed())
            current->ResumeReading();
    });
}

void TTerminalRequests::SayUnanswered(const TTerminalCalls &calls, const QString &command)
{
    // Logs each terminal whose piece was cut off by the time-out, naming the command.
    for (const auto &machine : Machines.Items)
        if (calls.Unanswered(*machine))
            qCWarning(lcManagerProtocol).noquote()
                << QStringLiteral("考勤机[%1]没有响应（%2）").arg(machine->MachName, command);
}

void TTerminalRequests::HandleMachine(TManagerClient &client, bool readTerminals)
{
    TTerminalCalls &calls = NewCalls();
    // For Word::Machine (readTerminals false) no piece is added, so the reply goes out at once
    // with the records as they stand.
    for (const auto &machine : Machines.Items)
        if (readTerminals && IsConnected(machine.get()))
            calls.Add(
                *machine,
                [](TTerminalControl &control, int machID) {
                    TDeviceDisabled disabled(control, machID);
                    return ReadTerminalReadings(control, machID);
                },
                [](TMachine &current, const TTerminalReadings &readings) { current.TakeReadings(readings); });
    // For each terminal, a link found lost is marked first, and a terminal that did not answer
    // shows TerminalUnansweredText in place of its state.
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

void TTerminalRequests::HandleSynTime(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    // The machine numbers are listed from field 2.
    const QStringList listed = ListedFrom(fields, 2);
    // Every machine number is checked before any clock is touched.
    const std::optional<QList<int>> machIDs = StrictNumbers(listed);
    if (!wellFormed || !machIDs) {
        client.Send(ServerReply::SynTimeFailed());
        return;
    }
    TTerminalCalls &calls = NewCalls();
    // Unknown or unconnected numbers get no piece, but a known one still appears in the reply with
    // the clock its record holds.
    for (const int machID : *machIDs) {
        TMachine *machine = Machines.FindByMachID(machID);
        if (!IsConnected(machine))
            continue;
        calls.Add(
            *machine,
            [](TTerminalControl &control, int number) -> std::optional<QDateTime> {
                TDeviceDisabled disabled(control, number);
                // The time read just before the call is the one recorded as the terminal's clock,
                // and only when the call succeeds.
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
        // listed and machIDs are walked together by index, since StrictNumbers keeps their order
        // and count. The reply's count is listed.size() even when unknown numbers left fewer
        // records.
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

void TTerminalRequests::HandleDelUser(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    // The staff number is field 2 and the machine numbers are listed from field 3. A refused
    // request carries 0 when the staff number itself was unreadable.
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
                // The terminal's data is refreshed after the delete, whatever its result.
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
                   // Success needs every answered terminal to have deleted and none to have been
                   // cut off. Unconnected terminals get no piece, so they do not count against it;
                   // with no piece at all the answer is success.
                   if (waiting)
                       waiting->Send(ServerReply::DelUser(*staffNum, *deletedEverywhere && ended.AllAnswered()));
               });
}

void TTerminalRequests::HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed)
{
    // An unreadable machine number becomes 0 and is looked up like any other. No record means no
    // piece, and the reply carries an empty list.
    TMachine *machine = Machines.FindByMachID(DecimalNumberOr(FieldOf(fields, 2), 0));
    const auto deleted = std::make_shared<QStringList>();
    TTerminalCalls &calls = NewCalls();
    // A malformed request adds no piece, so it gets the empty list.
    if (wellFormed && IsConnected(machine))
        calls.Add(
            *machine,
            [enrolls = ListedFrom(fields, 3)](TTerminalControl &control, int number) {
                QStringList gone;
                TDeviceDisabled disabled(control, number);
                for (const QString &enroll : enrolls) {
                    if (control.SSR_DeleteEnrollDataExt(number, enroll, DeleteUserWithAllData))
                        gone << enroll;
                    // Stops at a lost link so that the remaining numbers are not tried. Those
                    // already deleted are still reported.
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

void TTerminalRequests::HandleClearUser(TManagerClient &client, const QStringList &fields)
{
    // When no connected terminal has this number, cleared stays false and the reply says not
    // cleared.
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

void TTerminalRequests::HandleJobStep(TManagerClient &client, const QString &command, const QStringList &fields,
                                      bool wellFormed)
{
    TTransferJob *job = JobFor(command);
    if (!job) // the port hands only the jobs' words here
        return;
    const QString step = FieldOf(fields, 2);
    // A step other than Start or Cancel gets no reply.
    if (IsStep(step, Step::Start)) {
        if (job == ViewUserJob.get())
            StartViewUser(client, fields);
        else
            StartUserData(client, *job, fields, wellFormed);
    } else if (IsStep(step, Step::Cancel)) {
        job->Cancel(client);
    }
    // "Continue" needs nothing: the job does not wait for the client.
}

void TTerminalRequests::StartViewUser(TManagerClient &client, const QStringList &fields)
{
    // The machine number is field 3; an unreadable one gives 0.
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
    // Set before the piece is posted and cleared first in the reply, whether or not the client is
    // still there, so a second start is refused meanwhile.
    ViewUserCounting = true;
    const auto count = std::make_shared<std::optional<int>>();
    TTerminalCalls &calls = NewCalls();
    calls.Add(
        *machine,
        [](TTerminalControl &control, int number) -> std::optional<int> {
            TDeviceDisabled disabled(control, number);
            int users = 0;
            // The count comes from GetDeviceStatus with code 2, written into users; a failed call
            // gives nullopt.
            if (!control.GetDeviceStatus(number, 2, users))
                return std::nullopt;
            return users;
        },
        [count](TMachine &, std::optional<int> users) { *count = users; });
    ReplyAfter(client, calls, [this, machID, count](TManagerClient *waiting, const TTerminalCalls &ended) {
        ViewUserCounting = false;
        SayUnanswered(ended, Word::ViewUser);
        QString failure;
        // An unanswered terminal is reported as such. A terminal that answered but could not give
        // its count gets the count failure text instead.
        if (!ended.AllAnswered()) {
            failure = TerminalUnansweredText;
        } else if (!*count) {
            failure = QStringLiteral("取获取数量出错");
        }
        // With the client gone nothing is sent and the job is not armed.
        if (!waiting)
            return;
        if (!failure.isEmpty()) {
            waiting->Send(ServerReply::Complete(Word::ViewUser, TCompleteCode::Cancelled, failure));
            return;
        }
        // The count goes out first, then the job is armed for this client with only the machine
        // number set.
        waiting->Send(ServerReply::UserCount(**count));
        TTransferRequest request;
        request.MachID = machID;
        ViewUserJob->Arm(*waiting, request);
    });
}

void TTerminalRequests::StartUserData(TManagerClient &client, TTransferJob &job, const QStringList &fields,
                                      bool wellFormed)
{
    const QString command = job.Command;
    // Staff numbers from field 8 on; their count has to be the one announced in field 4, and each
    // has to be a number.
    const TUserDataStart start = ReadUserDataStart(fields);
    // The request is filled before the checks but used only once they pass.
    TTransferRequest request;
    request.MachID = DecimalNumberOr(start.MachID, 0);
    request.Finger1 = start.Finger1;
    request.Finger2 = start.Finger2;
    request.Face = start.Face;
    const std::optional<QList<int>> staffNumbers = StrictNumbers(start.StaffNumbers);
    // For example, Announced "3" with three listed numbers passes; "3" with two listed, or any
    // non-number among them, fails with the incomplete-list text.
    if (!wellFormed || !staffNumbers || DecimalNumberOr(start.Announced, 0) != start.Listed) {
        client.Send(ServerReply::Complete(command, TCompleteCode::Failed, QStringLiteral("用户列表接收不完整")));
        return;
    }
    // The list is checked before busyness, so a bad list is reported as incomplete even while the
    // job runs.
    if (job.Busy()) {
        client.Send(ServerReply::Complete(command, TCompleteCode::Failed, AnotherJobBusyText));
        return;
    }
    request.StaffNumbers = *staffNumbers;
    job.Arm(client, request);
}
