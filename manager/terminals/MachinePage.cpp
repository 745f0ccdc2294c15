#include "MachinePage.h"
#include "ManagerPages.h"
#include "CodedValues.h"
#include "FieldList.h"
#include "MachineUserForm.h"
#include "ReportList.h"
#include "WaitExForm.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace manager {

namespace {
constexpr int NameColumn = 1;
constexpr int ClockColumn = 5;

const QString ViewUserWord = QStringLiteral("ViewUser");
} // namespace

TMachinePage::TMachinePage(TManagerContext &context, TWaitExForm &waitEx, QWidget *parent)
    : TManagerPage(context, parent), WaitEx(waitEx)
{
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
    MachineUserForm = new TMachineUserForm(context, this);

    connect(BtnMachRefresh, &QPushButton::clicked, this, &TMachinePage::BtnMachRefreshClick);
    connect(BtnMachState, &QPushButton::clicked, this, &TMachinePage::BtnMachStateClick);
    connect(BtnMachSynTime, &QPushButton::clicked, this, &TMachinePage::BtnMachSynTimeClick);
    connect(BtnMachView, &QPushButton::clicked, this, &TMachinePage::BtnMachViewClick);

    Context.SetReplyHandler(QStringLiteral("Machine"), [this](const QString &reply) {
        FillMachineList(reply);
        Context.UpdateStatusBar();
    });
    Context.SetReplyHandler(QStringLiteral("MachineState"), [this](const QString &reply) { FillMachineList(reply); });
    Context.SetReplyHandler(QStringLiteral("SynTime"), [this](const QString &reply) { SynTimeReply(reply); });
    Context.SetReplyHandler(ViewUserWord, [this](const QString &reply) { ViewUserReply(reply); });
    Context.SetReplyHandler(QStringLiteral("DelUserEx"), [this](const QString &reply) {
        Context.PendingCommand.clear();
        QStringList deleted;
        for (int n = 2;; ++n) {
            const QString enroll = GetField(reply, n);
            if (enroll.isEmpty())
                break;
            deleted << enroll;
        }
        MachineUserForm->DeleteUsers(deleted);
    });
    Context.SetReplyHandler(QStringLiteral("ClearUser"), [this](const QString &) {
        Context.PendingCommand.clear();
        MachineUserForm->ListView1->clear();
    });
}

QStringList TMachinePage::StatusPanels() const
{
    return PageStatusPanels(PageMachine, ListViewMachine->topLevelItemCount());
}

void TMachinePage::Activated() { BtnMachRefreshClick(); }

void TMachinePage::BtnMachRefreshClick()
{
    Context.SendRequest(QStringLiteral("Machine"), QStringLiteral("Machine"), false);
}

void TMachinePage::BtnMachStateClick()
{
    Context.SendRequest(QStringLiteral("MachineState"), QStringLiteral("MachineState"), false);
}

void TMachinePage::BtnMachSynTimeClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedRowsInOrder(ListViewMachine);
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要同步时间的考勤机。"));
        return;
    }
    QList<int> machIDs;
    for (const QTreeWidgetItem *row : rows)
        machIDs << row->text(0).toInt();
    Context.SendRequest(QStringLiteral("SynTime"), ServerRequest::SynTime(machIDs), false);
}

void TMachinePage::BtnMachViewClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedRowsInOrder(ListViewMachine);
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要查看的考勤机。"));
        return;
    }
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
    MachineUserForm->ListView1->clear();
    if (!Context.PendingCommand.isEmpty())
        return;
    WaitEx.Begin(QStringLiteral("正在获取用户列表，请稍候..."), QString(), 100);
    Context.SendRequest(ViewUserWord, ServerRequest::ViewUserStart(MachineUserForm->MachineNumber), false);
}

void TMachinePage::FillMachineList(const QString &reply)
{
    Context.PendingCommand.clear();
    ListViewMachine->clear();
    Context.Machines.clear();
    QList<QTreeWidgetItem *> rows;
    for (const QString &line : ReplyRecords(reply)) {
        const TMachineRecord record = ParseMachineRecord(line);
        Context.Machines << record;
        auto *row = new QTreeWidgetItem;
        row->setText(0, GetField(line, 3));
        const QStringList cells{record.MachName,   record.Address,   GetField(line, 6),
                                record.StateText,  record.MachineTime, record.UserUsage,
                                record.FingerUsage, record.FaceUsage, record.Remark};
        for (int i = 0; i < cells.size(); ++i)
            row->setText(i + 1, cells[i]);
        row->setData(0, HiddenRole, record.Num);
        SetRowPicture(row, record.Status, MachineStatePicture(record.Status));
        rows << row;
    }
    ListViewMachine->addTopLevelItems(rows);
}

void TMachinePage::SynTimeReply(const QString &reply)
{
    Context.PendingCommand.clear();
    for (const QString &line : ReplyRecords(reply)) {
        const QString machID = GetField(line, 1);
        for (int i = 0; i < ListViewMachine->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = ListViewMachine->topLevelItem(i);
            if (row->text(0) != machID)
                continue;
            const QString clock = GetField(line, 2);
            row->setText(ClockColumn, clock);
            if (i < Context.Machines.size())
                Context.Machines[i].MachineTime = clock;
            break;
        }
    }
}

void TMachinePage::ViewUserReply(const QString &reply)
{
    const QString step = StepWord(reply);
    if (step.compare(QLatin1String("UserCount"), Qt::CaseInsensitive) == 0) {
        WaitEx.ProgressBar1->setMaximum(qMax(0, GetField(reply, 3).toInt()));
        WaitEx.AnswerStep(ViewUserWord);
    } else if (step.compare(QLatin1String("Process"), Qt::CaseInsensitive) == 0) {
        const QString enroll = GetField(reply, 3);
        Context.PendingUserList << enroll;
        WaitEx.Advance(QStringLiteral("获取用户[") + enroll + QStringLiteral("]..."));
        MachineUserForm->AddUser(ParseTerminalUser(reply));
        WaitEx.AnswerStep(ViewUserWord);
    } else if (step.compare(QLatin1String("Complete"), Qt::CaseInsensitive) == 0) {
        const QString code = GetField(reply, 3);
        if (code == QLatin1String("1")) {
            WaitEx.Finish();
            MachineUserForm->ShowUserCount();
            if (!MachineUserForm->isVisible())
                MachineUserForm->show();
        } else if (code == QLatin1String("0")) {
            WaitEx.FinalMessage = GetField(reply, 4);
        } else {
            WaitEx.Finish();
        }
        Context.PendingCommand.clear();
    }
}

} // namespace manager
