#include "TransferJobs.h"
#include "Machine.h"
#include "ManagerProtocol.h"
#include "ManagerServer.h"
#include "RwDatabaseClass.h"
#include "StaffData.h"
#include "TerminalControl.h"

#include <QSet>
#include <optional>

namespace {

constexpr int FaceIndex = 50;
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
    connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
}

TTransferJob::~TTransferJob() { EnableTerminalAgain(); }

void TTransferJob::Arm(TManagerClient &client, const TTransferRequest &request)
{
    Client = &client;
    // A job nobody waits for keeps the terminal off and every other client's job refused.
    disconnect(ClientGone);
    ClientGone = connect(&client, &QObject::destroyed, this, [this] {
        if (Armed && !Client)
            Cancelled = true;
    });
    Request = request;
    Cancelled = false;
    Started = false;
    Index = 0;
    Control = nullptr;
    TerminalDisabled = false;
    Armed = true;
    Timer.start(StartDelayMs);
}

void TTransferJob::Cancel(const TManagerClient &client)
{
    if (Armed && Client == &client)
        Cancelled = true;
}

TTerminalControl *TTransferJob::BeginTick(bool loadUsers)
{
    const bool first = !Started;
    if (first) {
        Started = true;
        const TMachine *machine = Machines.FindByMachID(Request.MachID);
        Control = machine ? machine->Control.get() : nullptr;
        TerminalName = machine ? machine->MachName : QString();
    }
    if (!Control) {
        Fail(QStringLiteral("指定考勤机不存在"));
        return nullptr;
    }
    // A terminal that cannot be reached when the job begins is its reason, not the first user.
    const QString unreachable = QStringLiteral("考勤机[%1]连接失败").arg(TerminalName);
    if (!Control->IsConnected()) {
        Fail(first ? unreachable : LinkLostText());
        return nullptr;
    }
    if (first) {
        Control->EnableDevice(Request.MachID, false);
        TerminalDisabled = true;
        if (loadUsers && !(Control->ReadAllUserID(Request.MachID) && Control->ReadAllTemplate(Request.MachID))) {
            Fail(unreachable);
            return nullptr;
        }
    }
    return Control;
}

QString TTransferJob::LinkLostText() const { return QStringLiteral("考勤机[%1]连接中断").arg(TerminalName); }

void TTransferJob::Fail(const QString &reason)
{
    qCWarning(lcManagerProtocol).noquote()
        << QStringLiteral("%1在考勤机%2上失败：%3").arg(Command).arg(Request.MachID).arg(reason);
    Finish(ServerReply::Complete(Command, TCompleteCode::Failed, reason));
}

void TTransferJob::EnableTerminalAgain()
{
    if (TerminalDisabled && Control)
        Control->EnableDevice(Request.MachID, true);
    TerminalDisabled = false;
}

void TTransferJob::Send(const QString &message)
{
    if (Client)
        Client->Send(message);
}

void TTransferJob::Pause() { Timer.start(PauseMs); }

void TTransferJob::Finish(const QString &message)
{
    Timer.stop();
    EnableTerminalAgain();
    Send(message);
    Armed = false;
    Client = nullptr;
    Control = nullptr;
}

// ---------------------------------------------------------------------------------------------

TViewUserJob::TViewUserJob(TMachineList &machines, QObject *parent) : TTransferJob(Word::ViewUser, machines, parent) {}

void TViewUserJob::Tick()
{
    TTerminalControl *terminal = BeginTick(true);
    if (!terminal)
        return;
    const int machID = Request.MachID;
    for (;;) {
        QString enroll, name, password;
        int privilege = 0;
        bool enabled = false;
        if (!terminal->SSR_GetAllUserInfo(machID, enroll, name, password, privilege, enabled)) {
            // A lost link ends the list too: it is then not the whole list.
            if (terminal->IsConnected())
                Finish(ServerReply::Complete(Command, TCompleteCode::Done));
            else
                Fail(LinkLostText());
            return;
        }
        if (Cancelled) {
            Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
            return;
        }
        // Steps carry the enroll number in decimal; a user stored under another kind of number
        // cannot be named that way and is passed over.
        bool isNumber = false;
        const qint64 number = enroll.trimmed().toLongLong(&isNumber);
        if (!isNumber) {
            qCWarning(lcManagerProtocol).noquote() << QStringLiteral("考勤机%1中有登记号不是数字的用户").arg(machID);
            continue;
        }
        const QString decimal = QString::number(number);
        int flag = 0, length = 0;
        QString templateText;
        const bool finger1 = terminal->GetUserTmpExStr(machID, decimal, 0, flag, templateText, length);
        const bool finger2 = terminal->GetUserTmpExStr(machID, decimal, 1, flag, templateText, length);
        const bool face = terminal->GetUserFaceStr(machID, decimal, FaceIndex, templateText, length);
        if (!terminal->IsConnected()) {
            Fail(LinkLostText());
            return;
        }
        Send(ServerReply::ViewUserProcess(
            {decimal, name, privilege == AdministratorPrivilege, enabled, finger1, finger2, face}));
        Pause();
        return;
    }
}

// ---------------------------------------------------------------------------------------------

TGetUserDataJob::TGetUserDataJob(TMachineList &machines, TRWDatabaseClass &database, QObject *parent)
    : TTransferJob(Word::GetUserData, machines, parent), Database(database)
{
}

void TGetUserDataJob::Tick()
{
    TTerminalControl *terminal = BeginTick(true);
    if (!terminal)
        return;
    const int machID = Request.MachID;
    if (Index >= Request.StaffNumbers.size()) {
        Finish(ServerReply::Complete(Command, TCompleteCode::Done));
        return;
    }
    if (Cancelled) {
        Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
        return;
    }
    const int num = Request.StaffNumbers.at(Index++);
    const QString enroll = QString::number(num);
    // Only the templates the terminal holds are written; the other columns keep what they had.
    std::optional<QString> finger1, finger2, photo;
    int flag = 0, length = 0;
    QString templateText;
    if (Request.Finger1 && terminal->GetUserTmpExStr(machID, enroll, 0, flag, templateText, length))
        finger1 = templateText;
    if (Request.Finger2 && terminal->GetUserTmpExStr(machID, enroll, 1, flag, templateText, length))
        finger2 = templateText;
    if (Request.Face && terminal->GetUserFaceStr(machID, enroll, FaceIndex, templateText, length))
        photo = templateText;
    // A template that did not come for a lost link is not "not enrolled": nothing is stored.
    if (!terminal->IsConnected()) {
        Fail(LinkLostText());
        return;
    }
    if (const TResult<void> stored = TStaffStore(Database).StoreTemplates(num, finger1, finger2, photo); !stored) {
        qCWarning(lcManagerProtocol).noquote()
            << QStringLiteral("员工%1的指纹和人脸模板没有保存：%2").arg(num).arg(stored.Reason());
        Fail(UserNotStoredText(num));
        return;
    }
    Send(ServerReply::GetUserDataProcess(num, finger1 || finger2 || photo));
    Pause();
}

// ---------------------------------------------------------------------------------------------

TSetUserDataJob::TSetUserDataJob(TMachineList &machines, TRWDatabaseClass &database,
                                 const QString &terminalUserPassword, QObject *parent)
    : TTransferJob(Word::SetUserData, machines, parent), Database(database), TerminalUserPassword(terminalUserPassword)
{
}

void TSetUserDataJob::Tick()
{
    const bool first = !Started;
    TTerminalControl *terminal = BeginTick(false);
    if (!terminal)
        return;
    if (first) {
        Phase = TPhase::Users;
        Written.clear();
        if (!OpenBatch(*terminal))
            return;
    }
    if (Phase == TPhase::Users) {
        if (WriteNextUser(*terminal))
            return;
        if (!ApplyBatch(*terminal))
            return;
        Phase = TPhase::Templates;
        Index = 0;
        Written.clear();
        if (!OpenBatch(*terminal))
            return;
    }
    if (WriteNextTemplates(*terminal))
        return;
    if (ApplyBatch(*terminal))
        Finish(ServerReply::Complete(Command, TCompleteCode::Done));
}

TSetUserDataJob::TNext TSetUserDataJob::NextEmployee(TTerminalControl &terminal, const QStringList &columns,
                                                     TStaffRecord &staff)
{
    while (Index < Request.StaffNumbers.size()) {
        if (Cancelled) {
            terminal.CancelBatchUpdate(Request.MachID);
            Finish(ServerReply::Complete(Command, TCompleteCode::Cancelled));
            return TNext::Ended;
        }
        const int num = Request.StaffNumbers.at(Index++);
        const TResult<std::optional<TStaffRecord>> read = TStaffStore(Database).ReadUser(num, columns);
        // A read that failed is not a missing employee: the job cannot say what it wrote.
        if (!read) {
            qCWarning(lcManagerProtocol).noquote() << QStringLiteral("员工%1没有读出：%2").arg(num).arg(read.Reason());
            terminal.CancelBatchUpdate(Request.MachID);
            Fail(UserNotReadText(num));
            return TNext::Ended;
        }
        if (*read) {
            staff = **read;
            staff.Num = num;
            return TNext::Row;
        }
        // No such employee: nothing written, no step, no pause.
    }
    return TNext::PhaseDone;
}

bool TSetUserDataJob::WriteNextUser(TTerminalControl &terminal)
{
    TStaffRecord staff;
    const TNext next = NextEmployee(terminal, ColumnNames({Staff::Admin, Staff::UserName}), staff);
    if (next != TNext::Row)
        return next == TNext::Ended;
    const int num = staff.Num;
    const bool admin = staff.Admin;
    const QString userName = staff.UserName;
    const int machID = Request.MachID;
    const QString enroll = QString::number(num);
    if (!terminal.SSR_SetUserInfo(machID, enroll, userName, TerminalUserPassword, admin ? AdministratorPrivilege : 0,
                                  true)) {
        terminal.CancelBatchUpdate(machID);
        Fail(terminal.IsConnected() ? UserRefusedText(num) : LinkLostText());
        return true;
    }
    Written << TWritten{num};
    Pause();
    return true;
}

bool TSetUserDataJob::WriteNextTemplates(TTerminalControl &terminal)
{
    TStaffRecord staff;
    const TNext next = NextEmployee(terminal, ColumnNames({Staff::Finger1, Staff::Finger2, Staff::Photo}), staff);
    if (next != TNext::Row)
        return next == TNext::Ended;
    const int num = staff.Num;
    const auto &[finger1, finger2, photo] = staff.Templates;
    const int machID = Request.MachID;
    const QString enroll = QString::number(num);
    const TWritten written{num, Request.Finger1 && !finger1.isEmpty(), Request.Finger2 && !finger2.isEmpty(),
                           Request.Face && !photo.isEmpty()};
    if (written.Finger1)
        terminal.SetUserTmpExStr(machID, enroll, 0, 1, finger1);
    if (written.Finger2)
        terminal.SetUserTmpExStr(machID, enroll, 1, 1, finger2);
    if (written.Face)
        terminal.SetUserFaceStr(machID, enroll, FaceIndex, photo, int(photo.size()));
    Written << written;
    Send(ServerReply::UserDataProcess(Command, num));
    Pause();
    return true;
}

bool TSetUserDataJob::OpenBatch(TTerminalControl &terminal)
{
    // Without a batch nothing would be written: the job must not say it was.
    if (terminal.BeginBatchUpdate(Request.MachID, 1))
        return true;
    Fail(LinkLostText());
    return false;
}

bool TSetUserDataJob::ApplyBatch(TTerminalControl &terminal)
{
    const int machID = Request.MachID;
    const bool applied = terminal.BatchUpdate(machID);
    terminal.RefreshData(machID);
    // Whatever the terminal took before its link went, it has not said so: nobody counts as stored.
    if (!applied && !terminal.IsConnected()) {
        Fail(LinkLostText());
        return false;
    }
    // A refused batch may have been taken in part: what the terminal holds is read back.
    const QList<int> held = applied ? WrittenNums() : Held(terminal);
    if (CompletesUsers() && !held.isEmpty())
        Send(ServerReply::SetUserDataStored(held));
    if (held.size() == Written.size())
        return true;
    const QSet<int> heldSet(held.begin(), held.end());
    for (const TWritten &written : std::as_const(Written))
        if (!heldSet.contains(written.Num)) {
            Fail(UserRefusedText(written.Num));
            break;
        }
    return false;
}

bool TSetUserDataJob::CompletesUsers() const
{
    const bool templatesWanted = Request.Finger1 || Request.Finger2 || Request.Face;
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

QList<int> TSetUserDataJob::Held(TTerminalControl &terminal) const
{
    const int machID = Request.MachID;
    QList<int> held;
    if (Phase == TPhase::Users) {
        if (!terminal.ReadAllUserID(machID))
            return held;
        QSet<QString> stored;
        QString enroll, name, password;
        int privilege = 0;
        bool enabled = false;
        while (terminal.SSR_GetAllUserInfo(machID, enroll, name, password, privilege, enabled))
            stored.insert(enroll);
        for (const TWritten &written : Written)
            if (stored.contains(QString::number(written.Num)))
                held << written.Num;
        return held;
    }
    int flag = 0, length = 0;
    QString templateText;
    for (const TWritten &written : Written) {
        const QString enroll = QString::number(written.Num);
        if ((!written.Finger1 || terminal.GetUserTmpExStr(machID, enroll, 0, flag, templateText, length)) &&
            (!written.Finger2 || terminal.GetUserTmpExStr(machID, enroll, 1, flag, templateText, length)) &&
            (!written.Face || terminal.GetUserFaceStr(machID, enroll, FaceIndex, templateText, length)))
            held << written.Num;
    }
    return held;
}
