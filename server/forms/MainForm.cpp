/*
 * The server's main window. Toolbar and menu entries share the same handlers, and checkable side
 * buttons switch between three pages: terminals, administrators and backup settings. A status bar
 * and an optional tray icon complete it. It drives TServerCore: FormShow bootstraps the database
 * once after the first show, fills the lists and may start the service, and service signals then
 * update the status, the terminal rows and the wait dialog. Terminal and account changes go
 * through ChangeRetrying. Row i of the terminal list stands for Core.Machines.Items[i], because
 * rows are found by index.
 */
#include "forms/MainForm.h"
#include "AppPaths.h"
#include "AutoStart.h"
#include "CodedValues.h"
#include "MachineForms.h"
#include "MessageBox.h"
#include "ProgramArguments.h"
#include "ProgramLog.h"
#include "ServerCore.h"
#include "SettingsForms.h"
#include "SignInLog.h"
#include "SmallForms.h"
#include "forms/UserForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace server {

namespace {

const QString Caption = QStringLiteral("KRV网络考勤服务器");
// Each account row keeps its account's Num under this role. The login handler, modify and delete
// use it to find the account, not the row's position.
constexpr int NumRole = Qt::UserRole;

// A round mark in one colour: the state pictures of terminals, accounts, the window and the tray.
QIcon RoundIcon(const QColor &color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(150), 2));
    painter.setBrush(color);
    painter.drawEllipse(4, 4, 24, 24);
    return QIcon(pixmap);
}

// Terminal states: 0 disabled, 1 not connected, 2 connected, 3 failed.
QIcon MachineStateIcon(int status)
{
    // Status values outside 0..3 are clamped: for example, 7 gets the failed red and -1 the
    // disabled grey.
    static const QColor colors[] = {Qt::gray, QColor(230, 180, 40), QColor(40, 170, 70), QColor(210, 50, 50)};
    return RoundIcon(colors[qBound(0, status, 3)]);
}

QIcon AccountIcon(bool active) { return RoundIcon(active ? QColor(40, 120, 210) : Qt::gray); }

// Captions of the side buttons are written top to bottom.
QString Vertical(const QString &text) { return text.split(QString(), Qt::SkipEmptyParts).join(u'\n'); }

QTreeWidget *NewListView(const QStringList &headers)
{
    // Flat, single-selection lists that select whole rows and cannot be edited in place; used for
    // both terminals and accounts.
    auto *list = new QTreeWidget;
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setUniformRowHeights(true);
    return list;
}

} // namespace

TMainForm::TMainForm(TServerCore &core, QWidget *parent) : QMainWindow(parent), Core(core)
{
    setWindowTitle(Caption);
    setWindowIcon(RoundIcon(QColor(40, 120, 210)));
    // Without a maximize button, and with setFixedSize at the end of the constructor, the window
    // keeps one size.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    CreateActions();

    PageControl = new QStackedWidget;
    PageControl->addWidget(CreateMachinePage());
    PageControl->addWidget(CreateUserPage());
    PageControl->addWidget(CreateBackupPage());
    auto *sideButtons = new QVBoxLayout;
    const QString pageNames[] = {QStringLiteral("考勤机"), QStringLiteral("管理员"), QStringLiteral("备份数据")};
    // Button index, page name and the order pages were added to PageControl all match, so
    // ShowPage(i) can check SpeedButtons[i] and show page i.
    for (int page = 0; page < 3; ++page) {
        SpeedButtons[page] = new QToolButton;
        SpeedButtons[page]->setText(Vertical(pageNames[page]));
        SpeedButtons[page]->setCheckable(true);
        // Auto-exclusive buttons sharing a parent act as one group, so checking one unchecks the
        // others.
        SpeedButtons[page]->setAutoExclusive(true);
        SpeedButtons[page]->setMinimumSize(36, 90);
        connect(SpeedButtons[page], &QToolButton::clicked, this, [this, page] { ShowPage(page); });
        sideButtons->addWidget(SpeedButtons[page]);
    }
    sideButtons->addStretch();
    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->addWidget(PageControl, 1);
    layout->addLayout(sideButtons);
    setCentralWidget(central);

    const int widths[] = {200, 250, 250};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel;
        StatusPanels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i]);
    }

    // Each dialog is created once, parented to the window, and reused by every exec; the add forms
    // are reset and the modify forms filled before each use.
    MachineAddForm = new TMachineAddForm(this);
    MachineModifyForm = new TMachineModifyForm(this);
    UserAddForm = new TUserAddForm(this);
    UserModifyForm = new TUserModifyForm(this);
    DatabaseForm = new TDatabaseForm(this);
    SetupForm = new TSetupForm(this);
    WaitForm = new TWaitForm(this);
    CloseQueryForm = new TCloseQueryForm(this);

    connect(&Core.Service, &TServerService::StateChanged, this, &TMainForm::RefreshStatus);
    connect(&Core.Service, &TServerService::MachineChanged, this, &TMainForm::UpdateMachineRow);
    // Progress names the item the service is working on, shown under the wait form's fixed first
    // line.
    connect(&Core.Service, &TServerService::Progress, this,
            [this](const QString &name) { WaitForm->Label2->setText(name); });
    connect(&Core.Service, &TServerService::StartFinished, this, &TMainForm::StartFinished);
    // Finds the account row whose stored Num matches and updates its last-login column; an unknown
    // Num changes nothing.
    connect(&Core.Manager, &TManagerServer::ManagerLoggedIn, this, [this](int num, const QDateTime &time) {
        for (int i = 0; i < ListViewUsers->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = ListViewUsers->topLevelItem(i);
            if (row->data(0, NumRole).toInt() == num) {
                row->setText(2, time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                break;
            }
        }
    });

    // Runs after the lists, actions and status panels exist, because RefreshStatus reads all of
    // them.
    ShowPage(0);
    RefreshStatus();
    resize(900, 560);
    // Fixed at the size hint, grown to at least 900 by 560 when the hint is smaller.
    setFixedSize(sizeHint().expandedTo(QSize(900, 560)));
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateActions()
{
    // Actions are owned by the window. The menu entries below connect to the same handlers, so
    // toolbar and menu do the same thing.
    auto action = [this](const QString &text, void (TMainForm::*handler)()) {
        auto *item = new QAction(text, this);
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    // Start and stop are kept as members, as are their menu twins MControlStart and MControlStop,
    // so RefreshStatus can switch them on and off.
    ButtonStart = action(QStringLiteral("  启动  "), &TMainForm::ButtonStartClick);
    ButtonStop = action(QStringLiteral("停止"), &TMainForm::ButtonStopClick);
    QAction *machAdd = action(QStringLiteral("添加"), &TMainForm::ButtonMachAddClick);
    QAction *machModify = action(QStringLiteral("修改"), &TMainForm::ButtonMachModifyClick);
    QAction *machDelete = action(QStringLiteral("删除"), &TMainForm::ButtonMachDeleteClick);
    QAction *userAdd = action(QStringLiteral("添加"), &TMainForm::ButtonUserAddClick);
    QAction *userModify = action(QStringLiteral("修改"), &TMainForm::ButtonUserModifyClick);
    QAction *userDelete = action(QStringLiteral("删除"), &TMainForm::ButtonUserDeleteClick);
    QAction *database = action(QStringLiteral("数据库"), &TMainForm::ButtonDatabaseClick);
    QAction *options = action(QStringLiteral("设置"), &TMainForm::ButtonOptionsClick);
    QAction *help = action(QStringLiteral("帮助"), &TMainForm::ButtonHelpClick);
    QAction *about = action(QStringLiteral("关于"), &TMainForm::ButtonAboutClick);

    QToolBar *toolBar = addToolBar(QStringLiteral("工具栏"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->addActions({ButtonStart, ButtonStop});
    toolBar->addSeparator();
    toolBar->addActions({machAdd, machModify, machDelete});
    toolBar->addSeparator();
    toolBar->addActions({userAdd, userModify, userDelete});
    toolBar->addSeparator();
    toolBar->addActions({database, options});
    toolBar->addSeparator();
    toolBar->addActions({help, about});

    QMenu *control = menuBar()->addMenu(QStringLiteral("控制(&C)"));
    MControlStart = control->addAction(QStringLiteral("启动"), this, &TMainForm::ButtonStartClick);
    MControlStop = control->addAction(QStringLiteral("停止"), this, &TMainForm::ButtonStopClick);
    control->addSeparator();
    control->addAction(QStringLiteral("退出"), this, &TMainForm::PopMenuExitClick);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    edit->addAction(QStringLiteral("添加考勤机"), this, &TMainForm::ButtonMachAddClick);
    edit->addAction(QStringLiteral("修改考勤机"), this, &TMainForm::ButtonMachModifyClick);
    edit->addAction(QStringLiteral("删除考勤机"), this, &TMainForm::ButtonMachDeleteClick);
    edit->addSeparator();
    edit->addAction(QStringLiteral("添加管理员"), this, &TMainForm::ButtonUserAddClick);
    edit->addAction(QStringLiteral("修改管理员"), this, &TMainForm::ButtonUserModifyClick);
    edit->addAction(QStringLiteral("删除管理员"), this, &TMainForm::ButtonUserDeleteClick);
    QMenu *optionsMenu = menuBar()->addMenu(QStringLiteral("选项(&O)"));
    optionsMenu->addAction(QStringLiteral("数据库"), this, &TMainForm::ButtonDatabaseClick);
    optionsMenu->addAction(QStringLiteral("设置"), this, &TMainForm::ButtonOptionsClick);
    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    helpMenu->addAction(QStringLiteral("帮助"), this, &TMainForm::ButtonHelpClick);
    helpMenu->addAction(QStringLiteral("关于"), this, &TMainForm::ButtonAboutClick);
}

QWidget *TMainForm::CreateMachinePage()
{
    ListViewMachines = NewListView({QStringLiteral("机器号"), QStringLiteral("考勤机名称"), QStringLiteral("地址"),
                                    QStringLiteral("端口"), QStringLiteral("状态"), QStringLiteral("备注")});
    const int widths[] = {80, 120, 100, 60, 140, 140};
    for (int column = 0; column < 6; ++column)
        ListViewMachines->setColumnWidth(column, widths[column]);
    return ListViewMachines;
}

QWidget *TMainForm::CreateUserPage()
{
    ListViewUsers = NewListView(
        {QStringLiteral("登录名"), QStringLiteral("姓名"), QStringLiteral("最近登录时间"), QStringLiteral("备注")});
    ListViewUsers->setColumnWidth(0, 120);
    ListViewUsers->setColumnWidth(1, 120);
    ListViewUsers->setColumnWidth(2, 160);
    // The list's own actions become its right-click menu, which holds only the refresh entry added
    // here.
    ListViewUsers->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *repaint = new QAction(QStringLiteral("刷新"), ListViewUsers);
    connect(repaint, &QAction::triggered, this, &TMainForm::MPopRepaintClick);
    ListViewUsers->addAction(repaint);
    return ListViewUsers;
}

QWidget *TMainForm::CreateBackupPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    CheckBox1 = new QCheckBox(QStringLiteral("定时自动备份数据库"));
    layout->addWidget(CheckBox1);

    auto *period = new QGroupBox(QStringLiteral("周期"));
    auto *periodLayout = new QGridLayout(period);
    PeriodButtons[0] = new QRadioButton(QStringLiteral("每月"));
    PeriodButtons[1] = new QRadioButton(QStringLiteral("每周"));
    PeriodButtons[2] = new QRadioButton(QStringLiteral("每日"));
    ComboBox1 = new QComboBox;
    // Index i holds day i + 1; TabSheet3Show and Button1Click convert between the two with that
    // offset.
    for (int day = 1; day <= 31; ++day)
        ComboBox1->addItem(QString::number(day));
    ComboBox2 = new QComboBox;
    // Weekdays 1..7 sit at indexes 0..6, the same offset as the day box.
    for (int weekday = 1; weekday <= 7; ++weekday)
        ComboBox2->addItem(WeekdayName(weekday));
    periodLayout->addWidget(PeriodButtons[0], 0, 0);
    periodLayout->addWidget(ComboBox1, 0, 1);
    periodLayout->addWidget(PeriodButtons[1], 1, 0);
    periodLayout->addWidget(ComboBox2, 1, 1);
    periodLayout->addWidget(PeriodButtons[2], 2, 0);
    periodLayout->setColumnStretch(2, 1);
    layout->addWidget(period);

    auto *time = new QGroupBox(QStringLiteral("时间"));
    auto *timeLayout = new QHBoxLayout(time);
    HourBox = new QSpinBox;
    HourBox->setRange(0, 23);
    MinuteBox = new QSpinBox;
    MinuteBox->setRange(0, 59);
    timeLayout->addWidget(HourBox);
    timeLayout->addWidget(new QLabel(QStringLiteral("时")));
    timeLayout->addWidget(MinuteBox);
    timeLayout->addWidget(new QLabel(QStringLiteral("分")));
    timeLayout->addStretch();
    layout->addWidget(time);

    auto *path = new QGroupBox(QStringLiteral("备份路径"));
    auto *pathLayout = new QHBoxLayout(path);
    Edit3 = new QLineEdit;
    // Read-only, so the path changes only through the browse button and its folder dialog.
    Edit3->setReadOnly(true);
    auto *browse = new QToolButton;
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &TMainForm::SpeedButton4Click);
    pathLayout->addWidget(Edit3, 1);
    pathLayout->addWidget(browse);
    layout->addWidget(path);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("保存参数"));
    auto *manual = new QPushButton(QStringLiteral("手动备份"));
    connect(save, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(manual, &QPushButton::clicked, this, &TMainForm::Button2Click);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(manual);
    layout->addLayout(buttons);
    layout->addStretch();
    return page;
}

void TMainForm::CreateTrayIcon()
{
    // Made at most once, and not at all without a system tray; every user of TrayIcon checks it
    // for null.
    if (TrayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setToolTip(Caption);
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("退出"), this, &TMainForm::PopMenuExitClick);
    TrayIcon->setContextMenu(menu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click or double-click on the tray icon brings the window back to normal size, raises
        // it and activates it.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showNormal();
            raise();
            activateWindow();
        }
    });
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // After the window has appeared, so that the database dialog (if needed) lies over it.
    if (!ShownOnce)
        QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::FormShow()
{
    // showEvent can queue this call more than once before it runs; the flag makes only the first
    // call do the work.
    if (ShownOnce)
        return;
    ShownOnce = true;
    ShowPage(0);
    TBootstrapUi ui;
    ui.ShowMessage = [this](const QString &text) { ShowInformation(this, text); };
    ui.AskDatabaseSettings = [this](TServerSettings &settings) {
        // When Unattended, nobody can answer the database dialog, so the question is declined
        // without being shown.
        if (Unattended)
            return false;
        DatabaseForm->Fill(settings);
        if (DatabaseForm->exec() != QDialog::Accepted)
            return false;
        DatabaseForm->Apply(settings);
        return true;
    };
    // Any outcome other than Opened ends the program. Refused exits with ExitBadArguments and
    // every other outcome exits with ExitFailure.
    if (const TBootstrapOutcome opened = Core.Bootstrap(ui); opened != TBootstrapOutcome::Opened) {
        // A start that only a person can mend is not repeated by the service unit.
        EndAfterFailedStart(opened == TBootstrapOutcome::Refused ? ExitBadArguments : ExitFailure);
        return;
    }
    // The initial password warning goes only to the log, not to a message box.
    if (const QString warning = Core.InitialPasswordWarning(); !warning.isEmpty())
        LogLine(warning);
    // The terminal rows are created before a possible start, so UpdateMachineRow finds a row for
    // each MachineChanged signal.
    RefreshMachineList();
    MPopRepaintClick();
    // AutoRun starts the service at once. When Unattended without AutoRun, nothing can start it,
    // so the log says which file and setting to change.
    if (Core.Settings.AutoRun)
        ButtonStartClick();
    else if (Unattended)
        LogLine(QStringLiteral("服务没有启动：没有显示，无法在窗口中启动服务。请在 %1 的 [Options] 中设置 AutoRun=1，"
                               "然后重新启动服务器。")
                    .arg(Core.ConfigFile));
    // The tray appears only after a successful bootstrap; until then, minimizing and closing act
    // without it.
    CreateTrayIcon();
    if (TrayIcon)
        TrayIcon->show();
    RefreshStatus();
}

void TMainForm::ShowPage(int page)
{
    // page must be 0..2, the size of SpeedButtons. Each time page 2 is shown, its fields are
    // reloaded from the settings, dropping any unsaved edits.
    SpeedButtons[page]->setChecked(true);
    PageControl->setCurrentIndex(page);
    if (page == 2)
        TabSheet3Show();
}

void TMainForm::RefreshStatus()
{
    // Start and stop are enabled oppositely by IsBusy, while the first panel follows IsRunning,
    // which is a separate state.
    const bool busy = Core.Service.IsBusy();
    ButtonStart->setEnabled(!busy);
    MControlStart->setEnabled(!busy);
    ButtonStop->setEnabled(busy);
    MControlStop->setEnabled(busy);
    const bool running = Core.Service.IsRunning();
    StatusPanels[0]->setText(running ? QStringLiteral("服务启动") : QStringLiteral("服务停止"));
    // The counts are taken from the rows shown, so this is called again after rows are added or
    // removed.
    StatusPanels[1]->setText(QString::number(ListViewMachines->topLevelItemCount()) + QStringLiteral("个考勤机"));
    StatusPanels[2]->setText(QString::number(ListViewUsers->topLevelItemCount()) + QStringLiteral("个管理员"));
    if (TrayIcon)
        TrayIcon->setIcon(running ? RoundIcon(QColor(40, 170, 70)) : RoundIcon(QColor(210, 50, 50)));
}

// One row per item, in Items order, so row i and Items[i] stay paired for UpdateMachineRow and
// SelectedMachine.
void TMainForm::RefreshMachineList()
{
    ListViewMachines->clear();
    for (const auto &machine : Core.Machines.Items) {
        new QTreeWidgetItem(ListViewMachines);
        UpdateMachineRow(machine.get());
    }
}

void TMainForm::UpdateMachineRow(TMachine *machine)
{
    const auto &items = Core.Machines.Items;
    // Looks up the machine's position in Items by pointer and uses it as the row index. A machine
    // not in Items, or an index with no row, leaves the list unchanged.
    const auto found =
        std::find_if(items.begin(), items.end(), [machine](const auto &item) { return item.get() == machine; });
    QTreeWidgetItem *row = found == items.end() ? nullptr : ListViewMachines->topLevelItem(int(found - items.begin()));
    if (!row)
        return;
    row->setText(0, QString::number(machine->MachID));
    row->setText(1, machine->MachName);
    row->setText(2, machine->Address);
    row->setText(3, QString::number(machine->Port));
    row->setText(4, machine->StateText);
    row->setText(5, machine->Remark);
    row->setIcon(0, MachineStateIcon(machine->Status));
}

TMachine *TMainForm::SelectedMachine() const
{
    const QTreeWidgetItem *row = ListViewMachines->currentItem();
    // The current item can stay set while nothing is selected; then no terminal counts as chosen.
    if (!row || !row->isSelected())
        return nullptr;
    // indexOfTopLevelItem takes a non-const pointer; the item is only looked up, not changed.
    const int index = ListViewMachines->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(row));
    return index >= 0 && index < int(Core.Machines.Items.size()) ? Core.Machines.Items[index].get() : nullptr;
}

void TMainForm::ButtonStartClick()
{
    // A second start while busy only brings the buttons up to date.
    if (Core.Service.IsBusy()) {
        RefreshStatus();
        return;
    }
    WaitForm->Label1->setText(QStringLiteral("正在连接考勤机，请稍候..."));
    WaitForm->Label2->clear();
    WaitForm->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Start returns before the start ends. StartFinished hides the wait form and restores the
    // cursor set here.
    Core.Service.Start();
}

void TMainForm::StartFinished(bool ok, const QString &error)
{
    QApplication::restoreOverrideCursor();
    WaitForm->hide();
    // A failure with an empty error text shows nothing; only the buttons and panels are refreshed.
    if (!ok && !error.isEmpty()) {
        const QString text = QStringLiteral("服务没有启动：%1。").arg(error);
        Core.SysLog.Write(text); // also in the program's log
        // Unattended, nobody can start it by hand: the start cannot go on.
        if (Unattended) {
            EndAfterFailedStart(ExitFailure);
            return;
        }
        ShowWarning(this, text, TLogging::AlreadyLogged);
    }
    RefreshStatus();
}

void TMainForm::EndAfterFailedStart(int exitCode)
{
    // ExitRequested makes closeEvent skip the close question. exit is called after close, whose
    // closeEvent calls quit, so exitCode is the last return code set.
    ExitRequested = true;
    close();
    QApplication::exit(exitCode);
}

void TMainForm::ButtonStopClick() { Core.Service.Stop(); }

void TMainForm::ButtonMachAddClick()
{
    // The terminal page is shown first, including when the request is refused because the service
    // is busy.
    ShowPage(0);
    if (Core.Service.IsBusy()) {
        ShowInformation(this, QStringLiteral("请先停止服务再添加考勤机。"));
        return;
    }
    MachineAddForm->Reset();
    if (MachineAddForm->exec() != QDialog::Accepted)
        return;
    const TMachineInput input = MachineAddForm->Input();
    // A row is appended only when Add succeeds, and it is filled from the last item of Items,
    // taken here as the new terminal.
    if (!ChangeRetrying([&] { return Core.MachineAdmin.Add(input); }).Ok)
        return;
    new QTreeWidgetItem(ListViewMachines);
    UpdateMachineRow(Core.Machines.Items.back().get());
    RefreshStatus();
}

TOperationResult TMainForm::ChangeRetrying(const std::function<TOperationResult()> &change)
{
    // A failed write is retried for as long as the user says yes. Any other failure is shown once,
    // and a failed write the user gives up on is not shown again, since the question already
    // showed its message.
    TOperationResult result = change();
    while (result.WriteFailed && AskQuestion(this, result.Message + QStringLiteral("\n是否重试？")))
        result = change();
    if (!result.Ok && !result.WriteFailed)
        ShowInformation(this, result.Message);
    return result;
}

TMachine *TMainForm::MachineToChange()
{
    ShowPage(0);
    // Modify and delete are both refused while the service is busy, which keeps the rows and Items
    // from changing under it.
    if (Core.Service.IsBusy()) {
        ShowInformation(this, QStringLiteral("请先停止服务再修改考勤机。"));
        return nullptr;
    }
    TMachine *machine = SelectedMachine();
    if (!machine)
        ShowInformation(this, QStringLiteral("请先选择一个考勤机。"));
    return machine;
}

void TMainForm::ButtonMachModifyClick()
{
    TMachine *machine = MachineToChange();
    if (!machine)
        return;
    MachineModifyForm->Fill(*machine);
    if (MachineModifyForm->exec() != QDialog::Accepted)
        return;
    const TMachineInput input = MachineModifyForm->Input();
    // The row is refreshed whatever the outcome, so it always shows the machine's current values.
    ChangeRetrying([&] { return Core.MachineAdmin.Modify(*machine, input); }); // a refusal is said there
    UpdateMachineRow(machine);
}

void TMainForm::ButtonMachDeleteClick()
{
    TMachine *machine = MachineToChange();
    if (!machine || !AskQuestion(this, QStringLiteral("您真的要删除该考勤机吗?")))
        return;
    // The row index is taken before the delete, while the current item still names the chosen
    // terminal.
    const int row = ListViewMachines->indexOfTopLevelItem(ListViewMachines->currentItem());
    // The service forgets the terminal before the delete is tried, and this is not reversed if the
    // delete fails or is abandoned.
    Core.Service.ForgetMachine(*machine);
    if (!ChangeRetrying([&] { return Core.MachineAdmin.Delete(*machine); }).Ok)
        return;
    // takeTopLevelItem detaches the row and delete frees it.
    delete ListViewMachines->takeTopLevelItem(row);
    RefreshStatus();
}

void TMainForm::FillUserRow(QTreeWidgetItem *row, const TAdminAccount &account)
{
    row->setText(0, account.LoginName);
    row->setText(1, account.UserName);
    row->setText(2, account.LoginDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    row->setText(3, account.Remark);
    // Num under NumRole ties the row to its account, whatever its position or displayed text.
    row->setData(0, NumRole, account.Num);
    row->setIcon(0, AccountIcon(account.Active));
}

void TMainForm::MPopRepaintClick()
{
    // The list is cleared before reading, so a failed read leaves it empty.
    ListViewUsers->clear();
    const TResult<std::vector<TAdminAccount>> accounts = Core.Accounts.List();
    if (!accounts) {
        ShowWarning(this, QStringLiteral("读取数据库失败：") + accounts.Reason());
        return;
    }
    for (const TAdminAccount &account : *accounts)
        FillUserRow(new QTreeWidgetItem(ListViewUsers), account);
}

void TMainForm::ButtonUserAddClick()
{
    ShowPage(1);
    UserAddForm->Reset();
    // A cancelled dialog still refreshes the status panels.
    if (UserAddForm->exec() != QDialog::Accepted) {
        RefreshStatus();
        return;
    }
    TAdminAccount added;
    const TAdminInput input = UserAddForm->Input();
    // Add fills added with the stored record, and the new row shows that record rather than the
    // raw input.
    if (ChangeRetrying([&] { return Core.Accounts.Add(input, &added); }).Ok)
        FillUserRow(new QTreeWidgetItem(ListViewUsers), added);
    RefreshStatus();
}

QTreeWidgetItem *TMainForm::SelectedUserRow()
{
    ShowPage(1);
    QTreeWidgetItem *row = ListViewUsers->currentItem();
    if (row && row->isSelected())
        return row;
    ShowInformation(this, QStringLiteral("请先选择一个管理员。"));
    return nullptr;
}

void TMainForm::ButtonUserModifyClick()
{
    QTreeWidgetItem *row = SelectedUserRow();
    if (!row)
        return;
    const int num = row->data(0, NumRole).toInt();
    // Read again before editing. A failed read gives a warning; an account that no longer exists
    // gives a notice, and nothing opens in either case.
    const TResult<std::optional<TAdminAccount>> account = Core.Accounts.Find(num);
    if (!account) {
        ShowWarning(this, QStringLiteral("读取数据库失败：") + account.Reason());
        return;
    }
    if (!*account) {
        ShowInformation(this, QStringLiteral("该用户已经被删除，不能修改。"));
        return;
    }
    UserModifyForm->Fill(**account);
    if (UserModifyForm->exec() != QDialog::Accepted)
        return;
    const TAdminInput input = UserModifyForm->Input();
    if (!ChangeRetrying([&] { return Core.Accounts.Modify(num, input); }).Ok)
        return;
    // The change is stored: a row that cannot be read again keeps what it showed.
    if (const TResult<std::optional<TAdminAccount>> changed = Core.Accounts.Find(num); changed && *changed)
        FillUserRow(row, **changed);
    RefreshStatus();
}

void TMainForm::ButtonUserDeleteClick()
{
    QTreeWidgetItem *row = SelectedUserRow();
    if (!row || !AskQuestion(this, QStringLiteral("您确定要删除该用户吗?")))
        return;
    const int num = row->data(0, NumRole).toInt();
    if (!ChangeRetrying([&] { return Core.Accounts.Delete(num); }).Ok)
        return;
    // Deleting a QTreeWidgetItem also removes it from its list.
    delete row;
    RefreshStatus();
}

void TMainForm::ButtonDatabaseClick()
{
    DatabaseForm->Fill(Core.Settings);
    if (DatabaseForm->exec() != QDialog::Accepted)
        return;
    // The open connection stays as it is until the restart; so do the settings that management
    // clients and the web program are given, which must name the database in use.
    TServerSettings changed = Core.Settings;
    DatabaseForm->Apply(changed);
    QString error;
    // On a save failure the window stays open. On success close() is not marked as requested, so
    // closeEvent still asks through CloseQueryForm.
    if (!SaveDatabaseSettings(changed, Core.ConfigFile, &error)) {
        ShowWarning(this, QStringLiteral("写入配置文件失败：") + error);
        return;
    }
    ShowInformation(this, QStringLiteral("修改数据库连接参数后，请重新重启程序。"));
    close();
}

void TMainForm::ButtonOptionsClick()
{
    const QString program = QApplication::applicationFilePath();
    SetupForm->SetValues(
        {Core.Settings.ClientPort, Core.Settings.WebPort, Core.Settings.AutoRun, AutoStartEnabled(program)});
    if (SetupForm->exec() != QDialog::Accepted)
        return;
    const TSetupOptions options = SetupForm->Values();
    // The autostart entry is written first; if that fails, a warning is shown but the options are
    // still applied and saved.
    if (!SetAutoStart(options.AutoRun, program, qEnvironmentVariable("KRV_HOME")))
        ShowWarning(this, QStringLiteral("无法写入自动启动项：") + AutoStartEntryFile());
    Core.Settings.ClientPort = options.ClientPort;
    Core.Settings.WebPort = options.WebPort;
    Core.Settings.AutoRun = options.AutoStart;
    QString error;
    if (!SaveOptionSettings(Core.Settings, Core.ConfigFile, &error))
        ShowWarning(this, QStringLiteral("写入配置文件失败：") + error);
}

void TMainForm::ButtonHelpClick()
{
    const QString helpFile = ResourcePath(QStringLiteral("SHelp.html"));
    // If no browser opens the file, its local path is shown so it can be opened by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile)))
        ShowInformation(
            this, QStringLiteral("无法打开浏览器，请用浏览器打开帮助文件：%1").arg(QDir::toNativeSeparators(helpFile)));
}

void TMainForm::ButtonAboutClick()
{
    TAboutForm about(this);
    about.exec();
}

void TMainForm::TabSheet3Show()
{
    const TServerSettings &s = Core.Settings;
    CheckBox1->setChecked(s.AutoBackup);
    // BackupPeriod 1 selects monthly, 2 weekly, and any other value daily. Day and weekday are
    // clamped: BackupDay 0 gives index 0 and 40 gives index 30.
    PeriodButtons[s.BackupPeriod == 1 ? 0 : s.BackupPeriod == 2 ? 1 : 2]->setChecked(true);
    ComboBox1->setCurrentIndex(qBound(0, s.BackupDay - 1, 30));
    ComboBox2->setCurrentIndex(qBound(0, s.BackupWeek - 1, 6));
    HourBox->setValue(s.BackupHour);
    MinuteBox->setValue(s.BackupMinute);
    Edit3->setText(s.BackupPath);
}

void TMainForm::Button1Click()
{
    TServerSettings &s = Core.Settings;
    s.AutoBackup = CheckBox1->isChecked();
    // The reverse of TabSheet3Show: monthly saves 1, weekly 2 and daily 3; indexes get 1 added
    // back.
    s.BackupPeriod = PeriodButtons[0]->isChecked() ? 1 : PeriodButtons[1]->isChecked() ? 2 : 3;
    s.BackupDay = ComboBox1->currentIndex() + 1;
    s.BackupWeek = ComboBox2->currentIndex() + 1;
    s.BackupHour = HourBox->value();
    s.BackupMinute = MinuteBox->value();
    s.BackupPath = Edit3->text().trimmed();
    QString error;
    // A save failure only warns. ConfigureBackup still runs with the settings in memory, which now
    // differ from the file.
    if (!SaveBackupSettings(s, Core.ConfigFile, &error))
        ShowWarning(this, QStringLiteral("写入配置文件失败：") + error);
    Core.ConfigureBackup();
}

void TMainForm::SpeedButton4Click()
{
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择备份文件的存储文件夹"));
    if (folder.isEmpty())
        return;
    // A missing trailing '/' is added, e.g. /data/backup becomes /data/backup/.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    Edit3->setText(folder);
}

void TMainForm::Button2Click()
{
    const QString suggested = BackupFileName(Core.Settings.BackupPath, QDateTime::currentDateTime());
    const QString fileName =
        QFileDialog::getSaveFileName(this, QString(), suggested, QStringLiteral("备份文件(*.dat);;所有文件(*.*)"));
    if (fileName.isEmpty())
        return;
    // Written beside the main thread, which keeps serving the terminals meanwhile.
    auto *run = new TBackupRun(Core.Database.Settings(), fileName, this);
    connect(run, &TBackupRun::Finished, this, [this, run](bool ok, const QString &error) {
        QApplication::restoreOverrideCursor();
        if (ok)
            ShowInformation(this, QStringLiteral("备份数据库成功：") + QDir::toNativeSeparators(run->FileName()));
        else
            ShowWarning(this, QStringLiteral("备份数据库失败：") + BackupFailureText(run->FileName(), error));
        run->deleteLater();
    });
    // The wait cursor set here is restored only in the Finished handler above.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    run->Start();
}

void TMainForm::PopMenuExitClick()
{
    ExitRequested = true;
    close();
}

// Returns false without a tray, so the caller can minimize instead.
bool TMainForm::HideToTray()
{
    if (!TrayIcon)
        return false;
    hide();
    return true;
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A minimised server lives in the tray (when the desktop has one).
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon)
        QTimer::singleShot(0, this, &TMainForm::HideToTray);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Without an exit request the question decides. A refusal keeps the program running, hidden in
    // the tray or else minimized.
    if (!ExitRequested && CloseQueryForm->exec() != QDialog::Accepted) {
        event->ignore();
        if (!HideToTray())
            showMinimized();
        return;
    }
    // Closing the window ends the whole program: the service is stopped if busy and the web
    // program closed before quit.
    if (Core.Service.IsBusy())
        Core.Service.Stop();
    Core.CloseWebProgram();
    event->accept();
    QApplication::quit();
}

} // namespace server
