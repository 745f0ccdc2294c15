/*
 * Runs fetches and sends of user templates between the database and one terminal. Start checks the
 * selection and the pending command, shows the dialog, and sends UserDataStart; Running stays set
 * until Finish. StepReply handles each streamed reply. Process steps record the user and answer
 * the step, Stored steps of a send collect the users the terminal holds, and Complete ends the
 * exchange. A lost connection also ends it. Finish updates the users page through CompleteFetch or
 * MarkSent and hands the summary to WaitEx. Processed, Returned and Stored are reset at Start;
 * Processed and Stored are also cleared at Finish.
 */
#include "UserDataTransfer.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "DialogButtons.h"
#include "MachineListRefresh.h"
#include "ProgramLog.h"
#include "ReportList.h"
#include "StaffData.h"
#include "WaitExForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace manager {

namespace {

using namespace ManagerProtocol;
// These words serve as the request commands, as the keys of the reply handlers and as the choice
// of texts in TextsOf.
const QString &GetWord = Word::GetUserData;
const QString &SetWord = Word::SetUserData;

// The texts of one kind of transfer.
struct TTransferTexts {
    QString NoneSelected;
    QString WaitLine1;
    QString WaitLine2;
    QString StepPrefix;
    QString Verb;
    QString NotHandled;
};

TTransferTexts TextsOf(const QString &command)
{
    // Any command other than GetWord gets the send texts.
    if (command == GetWord)
        return {QStringLiteral("请选择要获取的用户。"),
                QStringLiteral("正在从考勤机“%1”获取用户数据，请稍候..."),
                QString(),
                QStringLiteral("获取用户["),
                QStringLiteral("获取"),
                QStringLiteral("未获取到数据的用户：")};
    return {QStringLiteral("请选择要下发的用户。"),
            QStringLiteral("正在下发用户数据到考勤机“%1”，请稍候..."),
            QStringLiteral("先下发名单，可能需要几分钟..."),
            QStringLiteral("下发用户["),
            QStringLiteral("下发"),
            QStringLiteral("未下发的用户：")};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The two dialogs

TUserDataForm::TUserDataForm(const QString &caption, const QString &contentTitle, const QString &usersTitle,
                             bool needsEveryContent, QWidget *parent)
    : QDialog(parent), NeedsEveryContent(needsEveryContent)
{
    setWindowTitle(caption);
    Label1 = new QLabel(QStringLiteral("考勤机："), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(false);
    ComboBox1->setPlaceholderText(QStringLiteral("请选择考勤机"));
    ComboBox1->setMinimumWidth(200);
    GroupBox1 = new QGroupBox(contentTitle, this);
    GroupBox2 = new QGroupBox(usersTitle, this);
    CheckBox1 = new QCheckBox(QStringLiteral("指纹1"), GroupBox1);
    CheckBox2 = new QCheckBox(QStringLiteral("指纹2"), GroupBox1);
    CheckBox3 = new QCheckBox(QStringLiteral("人脸"), GroupBox1);
    auto *contents = new QHBoxLayout(GroupBox1);
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3})
        contents->addWidget(box);
    // A single untitled column with no selection: the list only shows who will go, and every
    // listed user is sent.
    ListView1 = NewReportList({{QString(), 85}}, QAbstractItemView::NoSelection, GroupBox2);
    ListView1->setHeaderHidden(true);
    auto *users = new QVBoxLayout(GroupBox2);
    users->addWidget(ListView1);
    MachineNote = new QLabel(this);
    // MachineNote starts hidden. KeepMachinesCurrent hands it to the terminal list refresh.
    MachineNote->hide();
    auto *buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);
    auto *machine = new QHBoxLayout;
    machine->addWidget(Label1);
    machine->addWidget(ComboBox1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(machine);
    layout->addWidget(MachineNote);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(buttons);
    resize(320, 360);

    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3})
        connect(box, &QCheckBox::clicked, this, &TUserDataForm::UpdateControls);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TUserDataForm::UpdateControls);
    connect(ButtonOk, &QPushButton::clicked, this, &TUserDataForm::ButtonOkClick);
}

void TUserDataForm::KeepMachinesCurrent(TManagerContext &context)
{
    MachineList = new TMachineListRefresh(context, *this, *MachineNote);
    connect(MachineList, &TMachineListRefresh::Changed, this, [this] {
        FillMachines(MachineList->Machines());
        UpdateControls();
    });
}

void TUserDataForm::FillMachines(const QList<TMachineRecord> &machines)
{
    // An index of -1 yields an empty text from MachIDs, which falls back to the last used
    // terminal. Example: nothing chosen and SelectedMachID 7 gives "7".
    QString chosen = MachIDs.value(ComboBox1->currentIndex());
    if (chosen.isEmpty() && SelectedMachID != 0)
        chosen = QString::number(SelectedMachID);
    // Signals are blocked so that the clear and the adds do not run UpdateControls midway. The
    // callers run it once afterwards.
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    MachIDs.clear();
    for (const TMachineRecord &machine : machines)
        if (machine.Status == msConnected) {
            ComboBox1->addItem(machine.MachName);
            MachIDs << QString::number(machine.MachID);
        }
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(chosen.isEmpty() ? 0 : int(MachIDs.indexOf(chosen)));
}

void TUserDataForm::Fill(const QList<TMachineRecord> &machines, const QList<TTransferUser> &users)
{
    // Clearing MachIDs first makes FillMachines take its choice from SelectedMachID rather than
    // from the last showing's combo box.
    ComboBox1->clear();
    MachIDs.clear();
    FillMachines(machines);
    ListView1->clear();
    for (const TTransferUser &user : users) {
        auto *row = new QTreeWidgetItem(ListView1, {user.Name});
        // The caption is the name; the Staff.Num that ListedNums returns travels in HiddenRole.
        row->setData(0, HiddenRole, user.Num);
    }
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3})
        box->setChecked(true);
    UpdateControls();
}

void TUserDataForm::UpdateControls()
{
    // MachineList is null until KeepMachinesCurrent runs, and then OK waits while the list is
    // being read.
    bool enabled = ComboBox1->currentIndex() >= 0 && ListView1->topLevelItemCount() > 0 &&
                   !(MachineList && MachineList->Reading());
    if (enabled && NeedsEveryContent)
        enabled = CheckBox1->isChecked() && CheckBox2->isChecked() && CheckBox3->isChecked();
    ButtonOk->setEnabled(enabled);
}

void TUserDataForm::ButtonOkClick()
{
    // With no terminal text, the MachID becomes 0.
    SelectedMachID = DecimalNumberOr(MachIDs.value(ComboBox1->currentIndex()), 0);
    accept();
}

QStringList TUserDataForm::ListedNums() const
{
    QStringList nums;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        nums << ListView1->topLevelItem(i)->data(0, HiddenRole).toString();
    return nums;
}

TTransferContents TUserDataForm::Contents() const
{
    return {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()};
}

TGetUserDataForm::TGetUserDataForm(QWidget *parent)
    : TUserDataForm(QStringLiteral("获取考勤机上用户的数据"), QStringLiteral("获取内容"), QStringLiteral("获取用户"),
                    true, parent)
{
}

TSetUserDataForm::TSetUserDataForm(QWidget *parent)
    : TUserDataForm(QStringLiteral("下发用户数据到考勤机"), QStringLiteral("下发内容"), QStringLiteral("下发用户"),
                    false, parent)
{
}

// ---------------------------------------------------------------------------------------------
// The exchange

TUserDataTransfer::TUserDataTransfer(TManagerContext &context, TWaitExForm &waitEx, TTransferUserList userList,
                                     QWidget *dialogParent)
    : QObject(dialogParent), GetUserDataForm(new TGetUserDataForm(dialogParent)),
      SetUserDataForm(new TSetUserDataForm(dialogParent)), Context(context), WaitEx(waitEx),
      UserList(std::move(userList))
{
    GetUserDataForm->KeepMachinesCurrent(Context);
    SetUserDataForm->KeepMachinesCurrent(Context);
    // The handlers capture this, so the transfer must outlive its registration on the context.
    Context.SetReplyHandler(GetWord, [this](const QString &reply) { StepReply(GetWord, reply); });
    Context.SetReplyHandler(SetWord, [this](const QString &reply) { StepReply(SetWord, reply); });
    // A lost connection ends the exchange without a Complete: the operator learns what was done.
    connect(&Context, &TManagerContext::ConnectionLost, this, [this] {
        // Running is set only while a request is out, so a lost connection with no transfer
        // running does nothing. The Failed code is passed as text, as the server sends it.
        if (!Running.isEmpty())
            Finish(Running, QString::number(int(TCompleteCode::Failed)), QStringLiteral("与服务器的连接已断开"));
    });
}

void TUserDataTransfer::BtnUserGetDataClick(const QList<TTransferUser> &selected)
{
    Start(GetWord, *GetUserDataForm, selected);
}

void TUserDataTransfer::BtnUserSetDataClick(const QList<TTransferUser> &selected)
{
    Start(SetWord, *SetUserDataForm, selected);
}

void TUserDataTransfer::Start(const QString &command, TUserDataForm &dialog, const QList<TTransferUser> &selected)
{
    const TTransferTexts texts = TextsOf(command);
    if (selected.isEmpty()) {
        Context.Inform(texts.NoneSelected);
        return;
    }
    // Only one request may be pending at a time. The dialog is not even shown while another one
    // runs.
    if (!Context.PendingCommand.isEmpty()) {
        Context.Inform(QStringLiteral("请等待上一条命令完成。"));
        return;
    }
    // The dialog is refilled at each showing, so the users and the ticks never carry over from the
    // last one.
    dialog.Fill(Context.Machines, selected);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A reply handled while the dialog was open may have started another request.
    if (!Context.PendingCommand.isEmpty())
        return;
    QList<int> staffNumbers;
    // A caption that is not a number becomes 0.
    for (const QString &num : dialog.ListedNums())
        staffNumbers << num.toInt();
    TerminalName = dialog.ComboBox1->currentText();
    // The progress window expects one step per listed user.
    WaitEx.Begin(command, texts.WaitLine1.arg(TerminalName), texts.WaitLine2, int(staffNumbers.size()));
    Requested = selected;
    Processed.clear();
    Returned.clear();
    Stored.clear();
    const TTransferContents contents = dialog.Contents();
    Context.SendRequest(command,
                        ServerRequest::UserDataStart(command, dialog.SelectedMachID, contents.Finger1, contents.Finger2,
                                                     contents.Face, staffNumbers),
                        false);
    // Running is set only when the request left, so a lost connection never finishes an exchange
    // that was not started.
    if (Context.PendingCommand.isEmpty()) // nothing went out
        WaitEx.Finish();
    else
        Running = command;
}

void TUserDataTransfer::StepReply(const QString &command, const QString &reply)
{
    const QString step = StepWord(reply);
    const TStepFields fields = ParseStep(reply);
    if (IsStep(step, Step::Process)) {
        const QString &num = fields.Value;
        // Every Process step is kept, repeats included. A fetch also records the user whose step
        // carries Message "1" as one whose templates the terminal gave.
        Processed << num;
        if (command == GetWord && fields.Message == QStringLiteral("1"))
            Returned << num;
        WaitEx.Advance(TextsOf(command).StepPrefix + num + QStringLiteral("]..."));
        WaitEx.AnswerStep(command);
        // Process steps return here and never reach the Complete check.
        return;
    }
    if (command == SetWord && IsStep(step, Step::Stored)) {
        // A Stored step that does not parse falls through and is logged as unrecognised.
        if (const std::optional<QStringList> stored = ParseStoredStep(reply)) {
            Stored += *stored;
            return;
        }
    }
    if (!IsStep(step, Step::Complete)) {
        // Only the first 200 characters of the reply go to the log.
        LogLine(QStringLiteral("服务器发来无法识别的消息：%1").arg(reply.left(200)));
        return;
    }
    // The Complete step clears PendingCommand before Finish, which lets the next request out.
    Context.PendingCommand.clear();
    Finish(command, fields.Value, fields.Message);
}

void TUserDataTransfer::Finish(const QString &command, const QString &code, const QString &reason)
{
    // Running is cleared first, so a later lost connection does not finish the same transfer
    // twice.
    Running.clear();
    // Sent counts only what the terminal confirmed holding, whatever the end; the fetched users are
    // those received so far.
    const QStringList handled = command == GetWord ? CompleteFetch() : MarkSent();
    Processed.clear();
    Stored.clear();
    WaitEx.Finish(TransferResult(command, code, reason, handled));
}

// "考勤机“name”：" and "共N个用户，已获取M个。", the server's reason between them when the job failed
// or was cancelled, with the users not handled as its list.
TListedResult TUserDataTransfer::TransferResult(const QString &command, const QString &code, const QString &reason,
                                                const QStringList &handled) const
{
    const TTransferTexts texts = TextsOf(command);
    TListedResult result{QStringLiteral("考勤机“%1”：").arg(TerminalName), texts.NotHandled, {}};
    // The server names the terminal in its reason ("考勤机[name]连接中断"); the summary names it first.
    QString told = reason;
    // Example: for terminal "A", the reason "考勤机[A]连接中断" becomes "连接中断", because the summary
    // already begins with the terminal's name.
    if (const QString named = QStringLiteral("考勤机[%1]").arg(TerminalName); told.startsWith(named))
        told.remove(0, named.size());
    // Any code other than Done or Cancelled counts as a failure. Example: a failed send with no
    // reason adds "下发失败。".
    if (code == QString::number(int(TCompleteCode::Cancelled)))
        result.Summary += told.isEmpty() ? QStringLiteral("操作已取消。\n") : told + QStringLiteral("。\n");
    else if (code != QString::number(int(TCompleteCode::Done)))
        result.Summary += (told.isEmpty() ? texts.Verb + QStringLiteral("失败") : told) + QStringLiteral("。\n");
    // Handled users are matched against Requested through a set, so repeats count once and users
    // that were not requested never count. The names of the unhandled users keep the list order.
    const QSet<QString> handledNums(handled.begin(), handled.end());
    qsizetype handledCount = 0;
    for (const TTransferUser &user : Requested) {
        if (handledNums.contains(user.Num))
            ++handledCount;
        else
            result.Names << user.Name + QStringLiteral("(") + user.Num + QStringLiteral(")");
    }
    // Example: 3 requested and 2 fetched gives "共3个用户，已获取2个。".
    result.Summary += QStringLiteral("共%1个用户，已%2%3个。").arg(Requested.size()).arg(texts.Verb).arg(handledCount);
    return result;
}

// The fetched users' marks follow the templates now stored; a changed user is no longer
// synchronised with the terminals. Returns the users the terminal gave templates of: one whose
// templates the database held before counts only when the terminal holds them too.
QStringList TUserDataTransfer::CompleteFetch()
{
    QStringList returned;
    TStaffStore staff(Context.Database);
    for (const QString &num : std::as_const(Processed)) {
        // The returned users follow the order of Processed.
        if (Returned.contains(num))
            returned << num;
        const std::optional<int> staffNum = DecimalNumber(num);
        if (!staffNum)
            continue;
        // A failed read is logged and skipped. A read with no value is skipped without a log.
        const TResult<std::optional<std::array<bool, 3>>> read = staff.TemplatesHeld(*staffNum);
        if (!read)
            LogLine(QStringLiteral("用户%1的模板标记没有更新：%2").arg(num, read.Reason()));
        if (!read || !*read)
            continue;
        const std::array<bool, 3> &held = **read;
        // A user with no row on the page leaves both the marks and the database as they are.
        const std::optional<int> picture = UserList.RowPicture(num);
        if (!picture)
            continue;
        UserList.SetTemplateMarks(num, held[0], held[1], held[2]);
        // A row already showing 0 is already unsynchronised, so the database is not written again.
        if (*picture == 0)
            continue;
        // The row shows 0 only after the database accepted the change.
        if (const TResult<void> marked = staff.SetSyn(*staffNum, false); !marked)
            LogLine(QStringLiteral("用户%1没有标记为未同步：%2").arg(num, marked.Reason()));
        else
            UserList.SetRowPicture(num, 0);
    }
    return returned;
}

// The users the terminal holds are synchronised now: picture 1 for an administrator, else 2.
// Returns them.
QStringList TUserDataTransfer::MarkSent()
{
    TStaffStore staff(Context.Database);
    for (const QString &num : std::as_const(Stored)) {
        const std::optional<int> staffNum = DecimalNumber(num);
        // Only rows showing 0 are marked. Rows already synchronised and users without a row, where
        // nullopt differs from 0, are skipped.
        if (!staffNum || UserList.RowPicture(num) != 0)
            continue;
        const TResult<bool> administrator = staff.IsAdministrator(*staffNum);
        if (!administrator) {
            LogLine(QStringLiteral("用户%1没有标记为已同步：%2").arg(num, administrator.Reason()));
            continue;
        }
        if (const TResult<void> marked = staff.SetSyn(*staffNum, true); !marked)
            LogLine(QStringLiteral("用户%1没有标记为已同步：%2").arg(num, marked.Reason()));
        else
            UserList.SetRowPicture(num, *administrator ? 1 : 2);
    }
    // Every confirmed user is returned, skipped ones included. TransferResult then counts only the
    // requested ones.
    return Stored;
}

} // namespace manager
