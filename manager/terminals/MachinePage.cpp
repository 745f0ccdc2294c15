/*
 * Shows the attendance terminals the server reports and sends the server this page's requests:
 * refresh the list, refresh the states, set the clocks, and list one terminal's users. Requests go
 * out through Context.SendRequest, and replies come back to the handlers the constructor registers
 * for each reply word. List and state replies pass through FillMachineList into
 * Context.SetMachines, and ShowMachines redraws the list on MachinesChanged. A clock request keeps
 * the chosen numbers in SynTimeMachIDs until its reply arrives. A user listing runs step by step
 * through ViewUserReply, with WaitEx showing progress and MachineUserForm collecting the users.
 */
#include "MachinePage.h"
#include "CodedValues.h"
#include "MachineUserForm.h"
#include "ManagerPages.h"
#include "ReportList.h"
#include "WaitExForm.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace manager {

namespace {
// Indexes that follow the header order below: the name is column 1 and the terminal clock is
// column 5; column 0 holds the machine number and column 4 the state text.
constexpr int NameColumn = 1;
constexpr int ClockColumn = 5;

using namespace ManagerProtocol;
} // namespace

TMachinePage::TMachinePage(TManagerContext &context, TWaitExForm &waitEx, QWidget *parent)
    : TManagerPage(context, parent), WaitEx(waitEx)
{
    // The port column gets no width, so it uses the list's default.
    ListViewMachine = NewReportList({{QStringLiteral("机器号"), 80},
                                     {QStringLiteral("考勤机名称"), 100},
                                     {QStringLiteral("地址"), 100},
                                     {QStringLiteral("端口")},
                                     {QStringLiteral("状态"), 100},
                                     {QStringLiteral("考勤机时间"), 130},
                                     {QStringLiteral("用户数"), 80},
                                     {QStringLiteral("指纹数"), 80},
                                     {QStringLiteral("人脸数"), 80},
                                     {QStringLiteral("备注"), 200}},
                                    QAbstractItemView::SingleSelection, this);
    BtnMachRefresh = new QPushButton(QStringLiteral("刷新列表"), this);
    BtnMachState = new QPushButton(QStringLiteral("刷新状态"), this);
    BtnMachSynTime = new QPushButton(QStringLiteral("同步时间"), this);
    BtnMachView = new QPushButton(QStringLiteral("查看用户"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {BtnMachRefresh, BtnMachState, BtnMachSynTime, BtnMachView})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(ListViewMachine);
    // Made once and reused; each viewing sets its title and number and empties it first.
    MachineUserForm = new TMachineUserForm(context, this);

    connect(BtnMachRefresh, &QPushButton::clicked, this, &TMachinePage::BtnMachRefreshClick);
    connect(BtnMachState, &QPushButton::clicked, this, &TMachinePage::BtnMachStateClick);
    connect(BtnMachSynTime, &QPushButton::clicked, this, &TMachinePage::BtnMachSynTimeClick);
    connect(BtnMachView, &QPushButton::clicked, this, &TMachinePage::BtnMachViewClick);

    // Only the full list reply updates the status bar; the state reply refills the same list
    // without doing so.
    Context.SetReplyHandler(Word::Machine, [this](const QString &reply) {
        FillMachineList(reply);
        Context.UpdateStatusBar();
    });
    Context.SetReplyHandler(Word::MachineState, [this](const QString &reply) { FillMachineList(reply); });
    Context.SetReplyHandler(Word::SynTime, [this](const QString &reply) { SynTimeReply(reply); });
    Context.SetReplyHandler(Word::ViewUser, [this](const QString &reply) { ViewUserReply(reply); });
    // Replies to deleting and clearing terminal users free the pending command first, then hand
    // the parsed result to the form.
    Context.SetReplyHandler(Word::DelUserEx, [this](const QString &reply) {
        Context.PendingCommand.clear();
        MachineUserForm->DeleteUsers(ParseDelUserExReply(reply));
    });
    Context.SetReplyHandler(Word::ClearUser, [this](const QString &reply) {
        Context.PendingCommand.clear();
        MachineUserForm->ClearUsers(ParseClearUserReply(reply));
    });
    // Any change to Context.Machines redraws the list, whichever code makes it.
    connect(&Context, &TManagerContext::MachinesChanged, this, &TMachinePage::ShowMachines);
}

QStringList TMachinePage::StatusPanels() const
{
    return PageStatusPanels(PageMachine, ListViewMachine->topLevelItemCount());
}

// Each activation of the page asks the server for a fresh list.
void TMachinePage::Activated() { BtnMachRefreshClick(); }

void TMachinePage::BtnMachRefreshClick() { Context.SendRequest(Word::Machine, Word::Machine, false); }

void TMachinePage::BtnMachStateClick() { Context.SendRequest(Word::MachineState, Word::MachineState, false); }

void TMachinePage::BtnMachSynTimeClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedRowsInOrder(ListViewMachine);
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要同步时间的考勤机。"));
        return;
    }
    QList<int> machIDs;
    QStringList listed;
    for (const QTreeWidgetItem *row : rows) {
        // The machine number is sent as an int and kept as text, which is the form SynTimeReply
        // compares against.
        machIDs << row->text(0).toInt();
        listed << row->text(0);
    }
    // Kept only when the request actually went out, so a failed send leaves no numbers waiting for
    // a reply.
    if (Context.SendRequest(Word::SynTime, ServerRequest::SynTime(machIDs), false))
        SynTimeMachIDs = listed;
}

void TMachinePage::BtnMachViewClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedRowsInOrder(ListViewMachine);
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要查看的考勤机。"));
        return;
    }
    // Column 4 holds the state text; the unknown-state text marks a list that was kept without a
    // server connection.
    if (rows.first()->text(4) == TManagerContext::UnknownStateText) {
        // The terminal may well be connected: it is the server that cannot be asked. The list is asked
        // for again (after a new login); only what is under way is said, the new list shows itself.
        const bool asked = Context.SendRequest(Word::Machine, Word::Machine, false);
        Context.Inform(
            asked ? QStringLiteral("与服务器的连接已断开，考勤机的状态未知。正在重新读取考勤机列表，列表刷新后请再试。")
                  : QStringLiteral("与服务器的连接已断开，考勤机的状态未知，请稍后再试。"));
        return;
    }
    // Reads the state that ShowMachines stored with SetRowPicture.
    if (RowPicture(rows.first()) != msConnected) {
        Context.Inform(QStringLiteral("该考勤机未连接。"));
        return;
    }
    // A reply handled while the protection prompt is open may refill the list: keep texts, not the row.
    const QString machineName = rows.first()->text(NameColumn);
    const int machineNumber = rows.first()->text(0).toInt();
    if (!Context.CheckProtectionPassword())
        return;
    MachineUserForm->setWindowTitle(QStringLiteral("考勤机用户 - ") + machineName);
    MachineUserForm->MachineNumber = machineNumber;
    // Emptied before the listing starts, so users of an earlier terminal are not mixed in.
    MachineUserForm->ClearUsers();
    // Another command is still waiting for its reply, so no listing is started and no wait window
    // is opened.
    if (!Context.PendingCommand.isEmpty())
        return;
    WaitEx.Begin(Word::ViewUser, QStringLiteral("正在获取考勤机“%1”的用户列表，请稍候...").arg(machineName), QString(),
                 100);
    // If the request cannot be sent, the wait window opened just above is closed again.
    if (!Context.SendRequest(Word::ViewUser, ServerRequest::ViewUserStart(MachineUserForm->MachineNumber), false))
        WaitEx.Finish();
}

void TMachinePage::FillMachineList(const QString &reply)
{
    // The reply ends the pending command, and each reply line becomes one record, kept in the
    // order given.
    Context.PendingCommand.clear();
    QList<TMachineRecord> machines;
    for (const QString &line : ReplyRecords(reply))
        machines << ParseMachineRecord(line);
    // Context.Machines takes the new list; ShowMachines, connected to MachinesChanged, draws it.
    Context.SetMachines(machines);
}

// The list shows Context.Machines: the server's last list, or, without a connection, every state
// unknown. The selected terminal stays selected.
void TMachinePage::ShowMachines()
{
    // The selection is remembered by machine number, because clear() deletes the items and they
    // are rebuilt.
    const QTreeWidgetItem *selected = SelectedRow(ListViewMachine);
    const QString selectedMachID = selected ? selected->text(0) : QString();
    ListViewMachine->clear();
    QList<QTreeWidgetItem *> rows;
    for (const TMachineRecord &record : std::as_const(Context.Machines)) {
        auto *row = new QTreeWidgetItem;
        row->setText(0, QString::number(record.MachID));
        const QStringList cells{record.MachName,    record.Address,     QString::number(record.Port),
                                record.StateText,   record.MachineTime, record.UserUsage,
                                record.FingerUsage, record.FaceUsage,   record.Remark};
        // Columns 1 to 9 follow the header order that comes after the number.
        for (int i = 0; i < cells.size(); ++i)
            row->setText(i + 1, cells[i]);
        // The record's Num is kept hidden on column 0.
        row->setData(0, HiddenRole, record.Num);
        SetRowPicture(row, record.Status, MachineStatePicture(record.Status));
        rows << row;
    }
    ListViewMachine->addTopLevelItems(rows);
    // An empty remembered number selects nothing; otherwise the first row with that number becomes
    // current.
    for (QTreeWidgetItem *row : std::as_const(rows))
        if (!selectedMachID.isEmpty() && row->text(0) == selectedMachID) {
            ListViewMachine->setCurrentItem(row);
            break;
        }
}

void TMachinePage::SynTimeReply(const QString &reply)
{
    Context.PendingCommand.clear();
    // Taken and emptied in one step, so each reply is compared only with the numbers of its own
    // request.
    const QStringList listed = std::exchange(SynTimeMachIDs, {});
    if (!SynTimeAccepted(reply)) {
        Context.Inform(QStringLiteral("同步时间失败：服务器无法识别所选的考勤机。"));
        return;
    }
    QStringList synced;
    // Each reply line names a terminal by number; a number with no matching row is skipped.
    for (const QString &line : ReplyRecords(reply)) {
        const ServerReply::TSynTimeRecord record = ParseSynTimeRecord(line);
        for (int i = 0; i < ListViewMachine->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = ListViewMachine->topLevelItem(i);
            if (row->text(0) != record.MachID)
                continue;
            // Only a connected terminal's clock was set; the others keep the clock last read.
            if (RowPicture(row) == msConnected && !record.MachineTime.isEmpty()) {
                row->setText(ClockColumn, record.MachineTime);
                // Rows are built in Context.Machines order by ShowMachines, so the row index also
                // finds the record; the bounds check covers a model shorter than the list.
                if (i < Context.Machines.size())
                    Context.Machines[i].MachineTime = record.MachineTime;
                synced << record.MachID;
            }
            break;
        }
    }
    QStringList notSynced;
    // For example, with terminals 1 and 3 chosen and only 1 set by the reply, the message counts
    // one and names terminal 3.
    for (const QString &machID : listed)
        if (!synced.contains(machID))
            notSynced << MachineName(machID);
    if (notSynced.isEmpty())
        Context.Inform(QStringLiteral("已同步%1台考勤机的时间。").arg(synced.size()));
    else
        Context.Inform(
            QStringLiteral("已同步%1台考勤机的时间；以下考勤机未连接或已不存在，时间未同步：").arg(synced.size()) +
            notSynced.join(QStringLiteral("、")));
}

// Returns the number itself when the terminal is no longer in Context.Machines.
QString TMachinePage::MachineName(const QString &machID) const
{
    for (const TMachineRecord &machine : Context.Machines)
        if (QString::number(machine.MachID) == machID)
            return machine.MachName;
    return machID;
}

void TMachinePage::ViewUserReply(const QString &reply)
{
    // Each step of the listing arrives as a separate reply; the UserCount and Process steps are
    // answered with AnswerStep, and an unrecognised step is ignored.
    const QString step = StepWord(reply);
    const TStepFields fields = ParseStep(reply);
    if (IsStep(step, Step::UserCount)) {
        // The user count sets the progress bar's range; a negative or non-numeric value becomes 0.
        WaitEx.ProgressBar1->setMaximum(qMax(0, fields.Value.toInt()));
        WaitEx.AnswerStep(Word::ViewUser);
    } else if (IsStep(step, Step::Process)) {
        const QString &enroll = fields.Value;
        // Each enroll number is kept in Context.PendingUserList as well as being added to the
        // form.
        Context.PendingUserList << enroll;
        WaitEx.Advance(QStringLiteral("获取用户[") + enroll + QStringLiteral("]..."));
        MachineUserForm->AddUser(ParseTerminalUser(reply));
        WaitEx.AnswerStep(Word::ViewUser);
    } else if (IsStep(step, Step::Complete)) {
        const QString &code = fields.Value;
        Context.PendingCommand.clear();
        // Done closes the wait window, shows the user count and brings the form up if it is
        // hidden.
        if (code == QString::number(int(TCompleteCode::Done))) {
            WaitEx.Finish();
            MachineUserForm->ShowUserCount();
            if (!MachineUserForm->isVisible())
                MachineUserForm->show();
        } else if (code == QString::number(int(TCompleteCode::Cancelled)) && fields.Message.isEmpty()) {
            WaitEx.Finish(); // cancelled by the operator
        } else {
            // Any other code, or a cancel that carries a message, closes the wait window with that
            // message, or with a general failure text when there is none.
            WaitEx.Finish(fields.Message.isEmpty() ? QStringLiteral("获取用户列表失败。") : fields.Message);
        }
    }
}

} // namespace manager
