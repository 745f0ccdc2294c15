/*
 * Runs the streamed transfer jobs against one terminal, one user per step. Arm stores the client
 * and request and starts the single-shot Timer; each timeout calls Step, whose first call finds
 * the terminal, turns it off (and, for jobs that load users, reads its user list and templates),
 * then calls Begin and Tick, while later calls go straight to Tick. Each subclass's Tick hands one
 * piece of work to the terminal's link and, from its answer, sends a progress message and Pauses,
 * or ends the job through Finish or Fail. The Steps counter discards answers that come back after
 * a newer step or after the end, and AnswerTimer fails a step the terminal leaves unanswered.
 * TSetUserDataJob writes users and then templates in two terminal batches and reads back what a
 * refused batch kept.
 */
#include "TransferJobs.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "RwDatabaseClass.h"
#include "StaffData.h"
#include "TerminalControl.h"

#include <QSet>
#include <optional>

namespace {

// The template slot passed to every face read and write in this file.
constexpr int FaceIndex = 50;
// Written for staff flagged Admin, and the privilege read back that marks a viewed user as an
// administrator; every other staff member is written with 0.
constexpr int AdministratorPrivilege = 3;

using ManagerProtocol::TCompleteCode;
namespace Word = ManagerProtocol::Word;

QString UserRefusedText(int staffNum) { return QStringLiteral("写入用户%1错误").arg(staffNum); }
QString UserNotReadText(int staffNum) { return QStringLiteral("读取用户%1错误").arg(staffNum); }
QString UserNotStoredText(int staffNum) { return QStringLiteral("保存用户%1错误").arg(staffNum); }

} // namespace

TTransferJob::TTransferJob(const QString &command, TMachineList &machines, QObject *parent)
    : QObject(parent), Command(command), Machines(machines)
{
    Timer.setSingleShot(true);
    // Every Step, the first and each one after a Pause, comes from this single-shot timer.
    connect(&Timer, &QTimer::timeout, this, [this] { Step(); });
    AnswerTimer.setSingleShot(true);
    // Set again for each posted step; on expiry the terminal is marked silent so that Finish does
    // not wait for it to be turned back on.
    connect(&AnswerTimer, &QTimer::timeout, this, [this] {
        TerminalSilent = true;
        Fail(UnansweredText());
    });
}

TTransferJob::~TTransferJob() { EnableTerminalAgain(); }

void TTransferJob::Arm(TManagerClient &client, const TTransferRequest &request)
{
    Client = &client;
    // A job nobody waits for keeps the terminal off and every other client's job refused.
    disconnect(ClientGone);
    // The previous client's connection is dropped first, so a client that has gone since its own
    // job cannot cancel this one.
    ClientGone = connect(&client, &QObject::destroyed, this, [this] {
        if (Armed && !Client)
            Cancelled = true;
    });
    Request = request;
    Cancelled = false;
    Started = false;
    Index = 0;
    // A job object is reused: every field of the former run is reset here, and the terminal is
    // looked up again on the first Step.
    Control = nullptr;
    TerminalDisabled = false;
    TerminalSilent = false;
    Armed = true;
    // The first Step comes StartDelayMs after the accepted Start.
    Timer.start(StartDelayMs);
}

void TTransferJob::Cancel(const TManagerClient &client)
{
    // Only a request from the job's own client counts; the flag is read at the next step, so the
    // work in progress still finishes.
    if (Armed && Client == &client)
        Cancelled = true;
}

void TTransferJob::Step()
{
    // The terminal is looked up only once per run; later steps keep the same Control and name.
    const bool first = !Started;
    if (first) {
        Started = true;
        const TMachine *machine = Machines.FindByMachID(Request.MachID);
        Control = machine ? machine->Control.get() : nullptr;
        TerminalName = machine ? machine->MachName : QString();
    }
    if (!Control) {
        Fail(QStringLiteral("指定考勤机不存在"));
        return;
    }
    // A terminal that cannot be reached when the job begins is its reason, not the first user.
    const QString unreachable = QStringLiteral("考勤机[%1]连接失败").arg(TerminalName);
    if (!Control->IsConnected()) {
        // On later steps a dropped link means the job was cut off mid-way, so it gets the
        // link-lost text rather than the unreachable one.
        Fail(first ? unreachable : LinkLostText());
        return;
    }
    if (!first) {
        Tick();
        return;
    }
    // Set before the work is posted, so Finish and the destructor turn the terminal back on even
    // if this answer never comes.
    TerminalDisabled = true;
    OnTerminal(
        [loadUsers = LoadsUsers()](TTerminalControl &terminal, int machID) {
            terminal.EnableDevice(machID, false);
            // The result of EnableDevice is ignored; with users to load, the terminal is ready
            // only if both its user list and its templates were read.
            return !loadUsers || (terminal.ReadAllUserID(machID) && terminal.ReadAllTemplate(machID));
        },
        [this, unreachable](bool ready) {
            if (!ready) {
                Fail(unreachable);
                return;
            }
            // The first user follows at once in the same step; only later users wait PauseMs.
            Begin();
            Tick();
        });
}

void TTransferJob::PostStep(std::function<void(TTerminalControl &, int)> work, std::function<void()> then)
{
    // Each posted step gets a new number; Finish increments it too, so an answer of an earlier
    // step or of an ended job fails the check below and is dropped.
    const quint64 step = ++Steps;
    TTerminalControl *control = Control.data();
    const int machID = Request.MachID;
    // One answer timer per step: it is restarted here and stopped only when the matching answer
    // arrives.
    AnswerTimer.start(AnswerTimeoutMs);
    // The control outlives the work queued on its link: its destructor waits for that queue.
    control->Post([control, machID, work = std::move(work)] { work(*control, machID); }, this,
                  [this, step, then = std::move(then)] {
                      if (!Armed || step != Steps)
                          return;
                      AnswerTimer.stop();
                      // Control is checked again on each answer; when it no longer points to a
                      // control, the job ends as if the terminal did not exist.
                      if (!Control) {
                          Fail(QStringLiteral("指定考勤机不存在"));
                          return;
                      }
                      then();
                  });
}

void TTransferJob::OnTerminalLater(std::function<void(TTerminalControl &, int)> work)
{
    if (!Control)
        return;
    TTerminalControl *control = Control.data();
    const int machID = Request.MachID;
    // Posted without an answer, step number or timeout, so it cannot advance or end a job; used
    // for the clean-up that follows a job's end.
    control->Post([control, machID, work = std::move(work)] { work(*control, machID); }, nullptr, {});
}

QString TTransferJob::LinkLostText() const { return QStringLiteral("考勤机[%1]连接中断").arg(TerminalName); }

QString TTransferJob::UnansweredText() const { return QStringLiteral("考勤机[%1]没有响应").arg(TerminalName); }

void TTransferJob::Fail(const QString &reason)
{
    qCWarning(lcManagerProtocol).noquote()
        << QStringLiteral("%1在考勤机%2上失败：%3").arg(Command).arg(Request.MachID).arg(reason);
    // Every failure is logged with the command and terminal number before the client gets the
    // Failed reply with its reason.
    Finish(ServerReply::Complete(Command, TCompleteCode::Failed, reason));
}

void TTransferJob::EnableTerminalAgain()
{
    if (TerminalDisabled)
        OnTerminalLater([](TTerminalControl &terminal, int machID) { terminal.EnableDevice(machID, true); });
    TerminalDisabled = false;
}

void TTransferJob::Send(const QString &message)
{
    // Progress goes only to a client that is still set; after Finish, Client is null, so late
    // progress is dropped.
    if (Client)
        Client->Send(message);
}

// The next user waits PauseMs; Step then checks the link before calling Tick.
void TTransferJob::Pause() { Timer.start(PauseMs); }

void TTransferJob::Finish(const QString &message)
{
    Timer.stop();
    AnswerTimer.stop();
    ++Steps; // an answer still to come is not this job's any more
    // The client is kept before Client is cleared, so the last message can still reach it later if
    // it still exists.
    const QPointer<TManagerClient> client = Client;
    Armed = false;
    Client = nullptr;
    // The last message comes once the terminal takes sign-ins again, unless it has stopped answering.
    if (TerminalDisabled && Control && !TerminalSilent) {
        TerminalDisabled = false;
        TTerminalControl *control = Control.data();
        const int machID = Request.MachID;
        // Ending stays true until the terminal has been turned back on and the final message sent.
        Ending = true;
        control->Post([control, machID] { control->EnableDevice(machID, true); }, this,
                      [this, client, message] {
                          Ending = false;
                          if (client)
                              client->Send(message);
                      });
    } else {
        // For a silent terminal the enable is still posted, without waiting, and the client is
        // answered at once.
        EnableTerminalAgain();
        if (client)
            client->Send(message);
    }
    // The job lets go of the terminal; a new Arm finds it again on its first Step.
    Control = nullptr;
}

// ---------------------------------------------------------------------------------------------

TViewUserJob::TViewUserJob(TMachineList &machines, QObject *parent) : TTransferJob(Word::ViewUser, machines, parent) {}

namespace {

// The next user of a loaded list that can be named in a step, with his templates, as the link read it.
struct TViewedUser {
    bool Listed = false; // false: the list has ended
    bool Connected = false;
    int Unnamed = 0; // users passed over: their enroll number is not a number
    TTerminalUser User;
};

} // namespace

void TViewUserJob::Tick()
{
    OnTerminal(
        [](TTerminalControl &terminal, int machID) {
            TViewedUser viewed;
            QString enroll, name, password;
            int privilege = 0;
            bool enabled = false;
            // Users with a non-numeric enroll number are skipped within this same step, so one
            // step may read past several users before it yields one.
            while ((viewed.Listed = terminal.SSR_GetAllUserInfo(machID, enroll, name, password, privilege, enabled))) {
                // Steps carry the enroll number in decimal; a user stored under another kind of number
                // cannot be named that way and is passed over.
                bool isNumber = false;
                // E.g. a stored enroll " 0012" gives 12, and the user is reported and his
                // templates read as "12".
                const qint64 number = enroll.trimmed().toLongLong(&isNumber);
                if (!isNumber) {
                    ++viewed.Unnamed;
                    continue;
                }
                const QString decimal = QString::number(number);
                int flag = 0, length = 0;
                QString templateText;
                // Only whether each template exists is kept; the text, flag and length of each
                // read are overwritten and dropped.
                const bool finger1 = terminal.GetUserTmpExStr(machID, decimal, 0, flag, templateText, length);
                const bool finger2 = terminal.GetUserTmpExStr(machID, decimal, 1, flag, templateText, length);
                const bool face = terminal.GetUserFaceStr(machID, decimal, FaceIndex, templateText, length);
                viewed.User = {decimal, name, privilege == AdministratorPrivilege, enabled, finger1, finger2, face};
                break;
            }
            // Read after the loop, so an end of the list can be told apart from a link that went.
            viewed.Connected = terminal.IsConnected();
            return viewed;
        },
        [this](const TViewedUser &viewed) {
            // One warning for each skipped user.
            for (int i = 0; i < viewed.Unnamed; ++i)
                qCWarning(lcManagerProtocol).noquote()
                    << QStringLiteral("考勤机%1中有登记号不是数字的用户").arg(Request.MachID);
            if (!viewed.Listed) {
                // A lost link ends the list too: it is then not the whole list.
                if (viewed.Connected)
                    Finish(ServerReply::Complete(Command, TCompleteCode::Done));
                else
                    Fail(LinkLostText());
                return;
            }
            // Cancel is checked only when a user was read: a list that has ended gives Done even
            // if a Cancel came.
            if (Cancelled) {
                Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
                return;
            }
            // A user read but with the link gone is not sent: his template flags may be false for
            // the lost link alone.
            if (!viewed.Connected) {
                Fail(LinkLostText());
                return;
            }
            Send(ServerReply::ViewUserProcess(viewed.User));
            Pause();
        });
}

// ---------------------------------------------------------------------------------------------

TGetUserDataJob::TGetUserDataJob(TMachineList &machines, TDatabaseThread &database, QObject *parent)
    : TTransferJob(Word::GetUserData, machines, parent), Database(database)
{
}

namespace {

// The templates a terminal gave of one user: only those it holds.
struct TFetchedTemplates {
    std::optional<QString> Finger1, Finger2, Photo;
    bool Connected = false;
};

} // namespace

void TGetUserDataJob::Tick()
{
    // Done once every requested staff number was handled; an empty list ends at the first Tick.
    if (Index >= Request.StaffNumbers.size()) {
        Finish(ServerReply::Complete(Command, TCompleteCode::Done));
        return;
    }
    // Cancel is checked before each employee, so the one in progress still gets stored.
    if (Cancelled) {
        Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
        return;
    }
    // The index moves on before the terminal is asked, so each number is tried only once.
    const int num = Request.StaffNumbers.at(Index++);
    OnTerminal(
        [request = Request, enroll = QString::number(num)](TTerminalControl &terminal, int machID) {
            TFetchedTemplates fetched;
            int flag = 0, length = 0;
            QString templateText;
            // A template is fetched only if the request asks for it; an empty optional means not
            // asked for or not held by the terminal.
            if (request.Finger1 && terminal.GetUserTmpExStr(machID, enroll, 0, flag, templateText, length))
                fetched.Finger1 = templateText;
            if (request.Finger2 && terminal.GetUserTmpExStr(machID, enroll, 1, flag, templateText, length))
                fetched.Finger2 = templateText;
            if (request.Face && terminal.GetUserFaceStr(machID, enroll, FaceIndex, templateText, length))
                fetched.Photo = templateText;
            fetched.Connected = terminal.IsConnected();
            return fetched;
        },
        [this, num](const TFetchedTemplates &fetched) {
            // A template that did not come for a lost link is not "not enrolled": nothing is stored.
            if (!fetched.Connected) {
                Fail(LinkLostText());
                return;
            }
            // Only the templates the terminal holds are written; the other columns keep what they had.
            OnDatabase(
                Database,
                [num, fetched](TRWDatabaseClass &database) {
                    return TStaffStore(database).StoreTemplates(num, fetched.Finger1, fetched.Finger2, fetched.Photo);
                },
                [this, num,
                 enrolled = fetched.Finger1 || fetched.Finger2 || fetched.Photo](const TResult<void> &stored) {
                    // A failed store ends the whole job; its reason goes only to the log, and the
                    // client gets the not-stored text.
                    if (!stored) {
                        qCWarning(lcManagerProtocol).noquote()
                            << QStringLiteral("员工%1的指纹和人脸模板没有保存：%2").arg(num).arg(stored.Reason());
                        Fail(UserNotStoredText(num));
                        return;
                    }
                    Send(ServerReply::GetUserDataProcess(num, enrolled));
                    Pause();
                });
        });
}

// ---------------------------------------------------------------------------------------------

TSetUserDataJob::TSetUserDataJob(TMachineList &machines, TDatabaseThread &database, const QString &terminalUserPassword,
                                 QObject *parent)
    : TTransferJob(Word::SetUserData, machines, parent), Database(database), TerminalUserPassword(terminalUserPassword)
{
}

void TSetUserDataJob::Begin()
{
    // Called once per run, after the terminal is off; every run starts with the users phase and no
    // batch open.
    Phase = TPhase::Users;
    Written.clear();
    BatchOpen = false;
}

void TSetUserDataJob::Tick()
{
    // Each phase first opens a batch; after that each Tick handles one employee of the current
    // phase.
    if (!BatchOpen)
        OpenBatch();
    else if (Phase == TPhase::Users)
        WriteNextUser();
    else
        WriteNextTemplates();
}

void TSetUserDataJob::NextEmployee(const TColumnList &columns, std::function<void(const TStaffRecord &staff)> then)
{
    // After the last number the phase's batch is applied instead of writing another employee.
    if (Index >= Request.StaffNumbers.size()) {
        ApplyBatch();
        return;
    }
    const auto cancelBatch = [this] {
        // Posted without an answer; it is queued on the link ahead of the enable that Finish
        // posts.
        OnTerminalLater([](TTerminalControl &terminal, int machID) { terminal.CancelBatchUpdate(machID); });
    };
    if (Cancelled) {
        cancelBatch();
        Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
        return;
    }
    const int num = Request.StaffNumbers.at(Index++);
    OnDatabase(
        Database, [num, columns](TRWDatabaseClass &database) { return TStaffStore(database).ReadUser(num, columns); },
        [this, num, columns, then = std::move(then), cancelBatch](const TResult<std::optional<TStaffRecord>> &read) {
            // A read that failed is not a missing employee: the job cannot say what it wrote.
            if (!read) {
                qCWarning(lcManagerProtocol).noquote()
                    << QStringLiteral("员工%1没有读出：%2").arg(num).arg(read.Reason());
                cancelBatch();
                Fail(UserNotReadText(num));
                return;
            }
            // No such employee: nothing written, no step, no pause.
            if (!*read) {
                // Missing employees are passed over within this step: for numbers 5, 7 and 9 with
                // 7 missing, the Tick after 5 reads 7 and then goes on to 9 at once.
                NextEmployee(columns, then);
                return;
            }
            TStaffRecord staff = **read;
            // The record is labelled with the number it was asked for, whatever the read filled
            // in.
            staff.Num = num;
            then(staff);
        });
}

void TSetUserDataJob::WriteNextUser()
{
    // The users phase reads only the admin flag and the name.
    NextEmployee(TColumnList{Staff::Admin, Staff::UserName}, [this](const TStaffRecord &staff) { WriteUser(staff); });
}

void TSetUserDataJob::WriteUser(const TStaffRecord &staff)
{
    const int num = staff.Num;
    struct TWrite {
        bool Written = false;
        bool Connected = false;
    };
    OnTerminal(
        [enroll = QString::number(num), name = staff.UserName, password = TerminalUserPassword,
         privilege = staff.Admin ? AdministratorPrivilege : 0](TTerminalControl &terminal, int machID) {
            TWrite write;
            // Every user is written enabled, with the configured password and privilege 3 or 0
            // from the Admin flag.
            write.Written = terminal.SSR_SetUserInfo(machID, enroll, name, password, privilege, true);
            if (!write.Written)
                terminal.CancelBatchUpdate(machID);
            write.Connected = terminal.IsConnected();
            return write;
        },
        [this, num](const TWrite &write) {
            if (!write.Written) {
                Fail(write.Connected ? UserRefusedText(num) : LinkLostText());
                return;
            }
            // Kept with no template flags; the users phase sends no progress, and what was stored
            // is reported when the batch is applied.
            Written << TWritten{num};
            Pause();
        });
}

void TSetUserDataJob::WriteNextTemplates()
{
    NextEmployee(TColumnList{Staff::Finger1, Staff::Finger2, Staff::Photo},
                 [this](const TStaffRecord &staff) { WriteTemplates(staff); });
}

void TSetUserDataJob::WriteTemplates(const TStaffRecord &staff)
{
    const int num = staff.Num;
    const auto &[finger1, finger2, photo] = staff.Templates;
    // A template counts as written only when it was asked for and the stored text is not empty.
    const TWritten written{num, Request.Finger1 && !finger1.isEmpty(), Request.Finger2 && !finger2.isEmpty(),
                           Request.Face && !photo.isEmpty()};
    OnTerminal(
        [written, finger1 = finger1, finger2 = finger2, photo = photo](TTerminalControl &terminal, int machID) {
            const QString enroll = QString::number(written.Num);
            if (written.Finger1)
                terminal.SetUserTmpExStr(machID, enroll, 0, 1, finger1);
            if (written.Finger2)
                terminal.SetUserTmpExStr(machID, enroll, 1, 1, finger2);
            if (written.Face)
                terminal.SetUserFaceStr(machID, enroll, FaceIndex, photo, int(photo.size()));
            // The results of the writes are not checked here; whether they were taken is found
            // when the batch is applied.
            return true;
        },
        [this, written](bool) {
            // Progress is sent for every employee found, even one with no template to write.
            Written << written;
            Send(ServerReply::UserDataProcess(Command, written.Num));
            Pause();
        });
}

void TSetUserDataJob::OpenBatch()
{
    // The users or templates written after this go into one batch that ApplyBatch sends in one go.
    OnTerminal([](TTerminalControl &terminal, int machID) { return terminal.BeginBatchUpdate(machID, 1); },
               [this](bool opened) {
                   // Without a batch nothing would be written: the job must not say it was.
                   if (!opened) {
                       Fail(LinkLostText());
                       return;
                   }
                   BatchOpen = true;
                   // The first employee follows at once in the same step.
                   Tick();
               });
}

void TSetUserDataJob::ApplyBatch()
{
    struct TApplied {
        bool Applied = false;
        bool Connected = false;
        QList<int> Held;
    };
    OnTerminal(
        [phase = Phase, written = Written](TTerminalControl &terminal, int machID) {
            TApplied result;
            result.Applied = terminal.BatchUpdate(machID);
            // Refreshed whether or not the batch was taken.
            terminal.RefreshData(machID);
            result.Connected = terminal.IsConnected();
            // A refused batch may have been taken in part: what the terminal holds is read back.
            if (!result.Applied && result.Connected)
                result.Held = Held(terminal, machID, phase, written);
            return result;
        },
        [this](const TApplied &result) {
            // Whatever the terminal took before its link went, it has not said so: nobody counts as stored.
            if (!result.Applied && !result.Connected) {
                Fail(LinkLostText());
                return;
            }
            // A taken batch counts every written employee as held.
            const QList<int> held = result.Applied ? WrittenNums() : result.Held;
            // The stored list is sent once, after the batch that ends the users' writing, see
            // CompletesUsers.
            if (CompletesUsers() && !held.isEmpty())
                Send(ServerReply::SetUserDataStored(held));
            // E.g. written 5 and 9, held only 5: the job fails with the refused text for 9, after
            // 5 was reported stored.
            if (held.size() != Written.size()) {
                const QSet<int> heldSet(held.begin(), held.end());
                for (const TWritten &written : std::as_const(Written))
                    if (!heldSet.contains(written.Num)) {
                        Fail(UserRefusedText(written.Num));
                        break;
                    }
                return;
            }
            if (Phase == TPhase::Templates) {
                Finish(ServerReply::Complete(Command, TCompleteCode::Done));
                return;
            }
            // The templates phase follows in every job, even with no template asked for; the
            // second batch opens at once, in this step.
            Phase = TPhase::Templates;
            Index = 0;
            Written.clear();
            BatchOpen = false;
            Tick();
        });
}

bool TSetUserDataJob::CompletesUsers() const
{
    const bool templatesWanted = Request.Finger1 || Request.Finger2 || Request.Face;
    // E.g. Finger1 asked: the stored list comes after the templates batch; nothing asked: after
    // the users batch.
    return (Phase == TPhase::Templates) == templatesWanted;
}

QList<int> TSetUserDataJob::WrittenNums() const
{
    QList<int> nums;
    nums.reserve(Written.size());
    for (const TWritten &written : Written)
        nums << written.Num;
    return nums;
}

QList<int> TSetUserDataJob::Held(TTerminalControl &terminal, int machID, TPhase phase, const QList<TWritten> &written)
{
    QList<int> held;
    if (phase == TPhase::Users) {
        // A user list that cannot be loaded leaves the list empty, so every written user counts as
        // refused.
        if (!terminal.ReadAllUserID(machID))
            return held;
        QSet<QString> stored;
        QString enroll, name, password;
        int privilege = 0;
        bool enabled = false;
        while (terminal.SSR_GetAllUserInfo(machID, enroll, name, password, privilege, enabled))
            stored.insert(enroll);
        for (const TWritten &user : written)
            if (stored.contains(QString::number(user.Num)))
                held << user.Num;
        return held;
    }
    int flag = 0, length = 0;
    QString templateText;
    for (const TWritten &user : written) {
        const QString enroll = QString::number(user.Num);
        // A user is held only if every template written for him reads back; one written with no
        // templates always counts as held.
        if ((!user.Finger1 || terminal.GetUserTmpExStr(machID, enroll, 0, flag, templateText, length)) &&
            (!user.Finger2 || terminal.GetUserTmpExStr(machID, enroll, 1, flag, templateText, length)) &&
            (!user.Face || terminal.GetUserFaceStr(machID, enroll, FaceIndex, templateText, length)))
            held << user.Num;
    }
    return held;
}
