/*
 * Builds the management client's main window and connects it to the session and the shared
 * context. The constructor creates the tool bar, menus, status panels and pages, then fills every
 * context hook with a real dialog. Session signals drive the rest: an accepted login centres and
 * shows the window on the terminal page, then the fill signals walk the pages in LoginFillOrder,
 * and EndProgram closes the window. Page buttons, View entries and status panels are kept in
 * arrays indexed by page index, so ShowPage and UpdateStatusBar can address them directly.
 */
#include "shell/MainForm.h"
#include "AppPaths.h"
#include "LoginForms.h"
#include "PageWidgets.h"
#include "ProgramLog.h"
#include "ShellDialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

namespace manager {

namespace {

// Message boxes have no owner window, as every message of the client. A question defaults to "否":
// most of them ask before deleting, and one Enter must not delete.
bool ShowMessage(QMessageBox::Icon icon, const QString &caption, const QString &text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    // The box has no parent, so it is centred on the screen rather than over the main window.
    QMessageBox box(icon, caption, text, buttons);
    if (buttons.testFlag(QMessageBox::No))
        box.setDefaultButton(QMessageBox::No);
    // Only Yes returns true, so an OK-only box always gives false, and callers of Inform and
    // ShowError ignore that result.
    return box.exec() == QMessageBox::Yes;
}

QString HelpFileUrl() { return QUrl::fromLocalFile(ResourcePath(QStringLiteral("CHelp.html"))).toString(); }

// The order of the tool bar and the View menu.
constexpr std::array<int, PageCount> ButtonOrder = {PageMachine, PageLog,     PageRecord,  PageAdjust,
                                                    PageLeave,   PageReplace, PageSpecial, PageStat,
                                                    PageTime,    PageUser,    PageSystem};

// The page fills after the login: the sign-in log first, the system log last.
constexpr std::array<int, 8> LoginFillOrder = {PageLog,     PageAdjust, PageLeave, PageReplace,
                                               PageSpecial, PageTime,   PageUser,  PageSystem};

// A standard style icon for each page's tool-bar button; any index not listed gets the plain file
// icon.
QStyle::StandardPixmap PageIcon(int index)
{
    switch (index) {
    case PageMachine:
        return QStyle::SP_ComputerIcon;
    case PageLog:
    case PageSystem:
        return QStyle::SP_FileDialogDetailedView;
    case PageRecord:
    case PageStat:
        return QStyle::SP_FileDialogListView;
    case PageUser:
        return QStyle::SP_DirHomeIcon;
    case PageTime:
        return QStyle::SP_BrowserReload;
    case PageAdjust:
        return QStyle::SP_DialogResetButton;
    case PageLeave:
        return QStyle::SP_ArrowRight;
    case PageSpecial:
        return QStyle::SP_MediaPause;
    case PageReplace:
        return QStyle::SP_MediaSkipForward;
    default:
        return QStyle::SP_FileIcon;
    }
}

} // namespace

TMainForm::TMainForm(TManagerContext &context, const TClientConfig &config, const TPageFactory &createPages,
                     QWidget *parent)
    : QMainWindow(parent), Session(context), ToolBar1(new QToolBar), PageControl1(new QStackedWidget),
      PassForm(new TPassForm(this)), SelectMachineForm(new TSelectMachineForm(this)), WaitForm(new TWaitForm(this)),
      ConnectWaitForm(new TWaitForm(this)), AboutForm(new TAboutForm(this)),
      ResultListForm(new TResultListForm(context, this)), Context(context), AccessCode(config.AccessCode)
{
    setWindowTitle(QStringLiteral("分布式网络考勤系统"));
    resize(994, 622);
    setCentralWidget(PageControl1);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    CreateActions();

    // The minimum widths 200, 300 and 300 apply to the status panels in order; UpdateStatusBar
    // writes their texts.
    const std::array<int, 3> panelWidths = {200, 300, 300};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel;
        StatusPanels[i]->setMinimumWidth(panelWidths[i]);
        statusBar()->addWidget(StatusPanels[i]);
    }

    Pages = createPages(Context, PageControl1);
    // A page the factory left null gets an empty placeholder widget, so the stack position still
    // equals the page index for setCurrentIndex.
    for (TManagerPage *page : Pages.Pages)
        PageControl1->addWidget(page ? static_cast<QWidget *>(page) : new QWidget);

    SetContextHooks();
    connect(&Session, &TManagerSession::LoginAccepted, this, [this] {
        // Centres the window on the available desktop. For example, with the available area at 0,0
        // sized 1920×1040, its centre is (960,520); the 994×622 window's rect centre is (496,310),
        // so the window moves to (464,210).
        if (const QScreen *desktop = screen())
            move(desktop->availableGeometry().center() - rect().center());
        show();
        FormShow();
    });
    connect(&Session, &TManagerSession::PagesToFill, this, &TMainForm::FillPagesAfterLogin);
    connect(&Session, &TManagerSession::PagesToRefill, this, &TMainForm::RefillPagesAfterReconnection);
    connect(&Session, &TManagerSession::EndProgram, this, &QWidget::close);
}

void TMainForm::CreateActions()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    // Closing goes through closeEvent, which emits Finished.
    MExit = fileMenu->addAction(QStringLiteral("退出"), this, &QWidget::close);
    QMenu *viewMenu = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    for (const int index : ButtonOrder) {
        // Only the tool-bar caption of the terminal page is padded with spaces; its View entry
        // uses the plain title.
        const QString caption = index == PageMachine ? QStringLiteral("  考勤机  ") : PageTitle(index);
        PageButtons[index] = ToolBar1->addAction(style()->standardIcon(PageIcon(index)), caption);
        PageButtons[index]->setCheckable(true);
        PageMenuItems[index] = viewMenu->addAction(PageTitle(index));
        // Both the button and the menu entry go through ShowPage, so the protection check and the
        // checked button apply to either.
        for (QAction *action : {PageButtons[index], PageMenuItems[index]})
            connect(action, &QAction::triggered, this, [this, index] { ShowPage(index); });
    }
    ToolBar1->addSeparator();
    ButtonHelp = ToolBar1->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("使用帮助"));
    // Every tool-bar button, the help button included, gets the same minimum size; separators are
    // skipped.
    for (QAction *button : ToolBar1->actions())
        if (QWidget *widget = ToolBar1->widgetForAction(button); widget && !button->isSeparator())
            widget->setMinimumSize(67, 59);
    connect(ButtonHelp, &QAction::triggered, this, &TMainForm::ButtonHelpClick);
    QMenu *settingsMenu = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    MBusiness = settingsMenu->addAction(QStringLiteral("职务编辑..."), this, &TMainForm::MBusinessClick);
    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    MHelpDoc = helpMenu->addAction(QStringLiteral("帮助..."), this, &TMainForm::ButtonHelpClick);
    MAbout = helpMenu->addAction(QStringLiteral("关于..."), this, &TMainForm::MAboutClick);
}

void TMainForm::SetContextHooks()
{
    // Every message, result and answer is also a line on standard error, where the desktop's session
    // log keeps it.
    Context.Inform = [](const QString &text) {
        LogLine(text);
        ShowMessage(QMessageBox::Information, QStringLiteral("信息"), text);
    };
    Context.ShowError = [](const QString &text) {
        LogLine(text);
        ShowMessage(QMessageBox::Critical, QStringLiteral("错误"), text);
    };
    Context.Ask = [](const QString &text, const QString &caption, bool warning) {
        LogLine(text);
        const bool yes = ShowMessage(warning ? QMessageBox::Warning : QMessageBox::Question, caption, text,
                                     QMessageBox::Yes | QMessageBox::No);
        // The answer is logged together with the question so the log shows what was decided.
        LogLine(QStringLiteral("回答“%1”：%2").arg(text, yes ? QStringLiteral("是") : QStringLiteral("否")));
        return yes;
    };
    Context.CheckProtectionPassword = [this] {
        // The callback opens the password dialog; cancelling it gives nullopt to CheckProtection.
        return CheckProtection(Context, AccessCode, [this]() -> std::optional<QString> {
            if (PassForm->exec() != QDialog::Accepted)
                return std::nullopt;
            return PassForm->Password();
        });
    };
    Context.ShowResultList = [this](const TListedResult &result) {
        // Passing the full name count as shownNames logs every name, without the "等N个" cut-off a
        // message box would use.
        LogLine(ListedResultText(result, int(result.Names.size()))); // every name, as the window lists them
        ResultListForm->SetResult(result);
        ResultListForm->exec();
    };
    Context.ChooseSaveFile = [this](const QString &filter, const QString &fileName) {
        return QFileDialog::getSaveFileName(this, QString(), fileName, filter);
    };
    Context.ChooseOpenFile = [this](const QString &filter) {
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
    Context.UpdateStatusBar = [this] { UpdateStatusBar(); };
    Context.SelectMachines = [this](const QString &label, bool allowNone, bool allowMany) {
        return SelectMachines(label, allowNone, allowMany);
    };
    Context.ShowWait = [this](const QString &line1, const QString &line2) {
        WaitForm->Label1->setText(line1);
        WaitForm->Label2->setText(line2);
        // The wait window is modeless, so show() returns at once; raise() keeps it above other
        // windows while the work goes on.
        WaitForm->show();
        WaitForm->raise();
    };
    Context.SetWaitText = [this](const QString &line2) { WaitForm->Label2->setText(line2); };
    Context.CloseWait = [this] { WaitForm->hide(); };
    // The connecting window's texts are set once here; the hook below only shows or hides it.
    ConnectWaitForm->setWindowTitle(QStringLiteral("连接服务器"));
    ConnectWaitForm->Label1->setText(QStringLiteral("正在连接服务器，请稍候..."));
    ConnectWaitForm->Label2->clear();
    Context.ShowConnecting = [this](bool connecting) {
        ConnectWaitForm->setVisible(connecting);
        if (connecting)
            ConnectWaitForm->raise();
    };
    Context.AskPasswordAgain = [this](const QString &refusal, const QString &loginName) -> std::optional<QString> {
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("重新登录"));
        dialog.setLabelText(refusal + QStringLiteral("\n请重新输入用户“%1”的密码：").arg(loginName));
        dialog.setTextEchoMode(QLineEdit::Password);
        // The dialog's own line edit, when one is found, is masked the same way as other password
        // fields.
        if (auto *edit = dialog.findChild<QLineEdit *>())
            MaskAsPassword(edit);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    };
    // Needs no window; RunLoginDialog stores the offered server in the client config file.
    Context.AskLogin = [](const QString &host, int port) { return RunLoginDialog(host, port, ClientConfigFile()); };
    Context.AskNewPassword = [this](const QString &refusal,
                                    const QString &loginName) -> std::optional<TPasswordChange> {
        // An empty refusal means the first prompt after a login with the initial password, so that
        // explanation is shown instead of a server refusal.
        TChangePasswordForm form(
            loginName,
            refusal.isEmpty()
                ? QStringLiteral("您仍在使用初始密码，知道它的人都能登录。请现在修改密码（至少 6 个字符）；"
                                 "选“取消”则回到登录窗口。")
                : refusal,
            this);
        if (form.exec() != QDialog::Accepted)
            return std::nullopt;
        return TPasswordChange{form.EditOldPassword->text(), form.EditNewPassword->text()};
    };
    SelectMachineForm->KeepMachinesCurrent(Context);
}

bool TMainForm::SelectMachines(const QString &label, bool allowNone, bool allowMany)
{
    // An empty label falls back to the dialog's default text.
    SelectMachineForm->Label1->setText(label.isEmpty() ? TSelectMachineForm::DefaultLabel : label);
    SelectMachineForm->AllowNone = allowNone;
    SelectMachineForm->AllowMany = allowMany;
    SelectMachineForm->Fill(Context.Machines);
    // On cancel, SelectedMachIDs keeps the IDs of the last OK.
    if (SelectMachineForm->exec() != QDialog::Accepted)
        return false;
    Context.SelectedMachIDs = SelectMachineForm->CheckedMachIDs();
    return true;
}

int TMainForm::ActivePageIndex() const { return PageControl1->currentIndex(); }

void TMainForm::MarkPageButton(int index)
{
    // Exactly the button for index ends up checked; an index outside 0..PageCount−1 clears them
    // all.
    for (int i = 0; i < PageCount; ++i)
        PageButtons[i]->setChecked(i == index);
}

void TMainForm::ShowPage(int index)
{
    // The users page asks for the protection check on every switch to it.
    if (index == PageUser && !Context.CheckProtectionPassword()) {
        MarkPageButton(ActivePageIndex()); // the click may have toggled the button
        return;
    }
    MarkPageButton(index);
    PageControl1->setCurrentIndex(index);
    // Pages that are placeholders get no Activated call.
    if (TManagerPage *page = Pages.Pages[index])
        page->Activated();
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar()
{
    const TManagerPage *page = Pages.Pages[ActivePageIndex()];
    const QStringList panels = page ? page->StatusPanels() : QStringList();
    // value(i) gives an empty string past the list's end, so a page with fewer than three panels
    // clears the rest.
    for (int i = 0; i < 3; ++i)
        StatusPanels[i]->setText(panels.value(i));
}

void TMainForm::FormShow() { ShowPage(PageMachine); }

void TMainForm::FillPagesAfterLogin()
{
    // Only the eight pages in LoginFillOrder are filled; the terminal, record and statistics pages
    // are not filled here.
    for (const int index : LoginFillOrder)
        if (TManagerPage *page = Pages.Pages[index])
            page->LoginFill();
}

void TMainForm::RefillPagesAfterReconnection()
{
    for (const int index : LoginFillOrder)
        if (TManagerPage *page = Pages.Pages[index])
            page->RefillAfterReconnection();
}

void TMainForm::ButtonHelpClick()
{
    const QUrl helpFile(HelpFileUrl());
    // When no browser opens the file URL, the operator is told the native path to open by hand.
    if (!QDesktopServices::openUrl(helpFile))
        Context.Inform(QStringLiteral("无法打开浏览器，请用浏览器打开帮助文件：%1")
                           .arg(QDir::toNativeSeparators(helpFile.toLocalFile())));
}

void TMainForm::MBusinessClick()
{
    // The protection check runs first; the positions editor opens only if the check passes and the
    // pages supplied one.
    if (Context.CheckProtectionPassword() && Pages.EditPositions)
        Pages.EditPositions();
}

void TMainForm::MAboutClick()
{
    AboutForm->SetTexts(QStringLiteral("使用帮助"), QStringLiteral("技术支持：请与本单位的系统管理员联系。"),
                        HelpFileUrl(), QStringLiteral("考勤机、员工与考勤数据的管理程序"));
    AboutForm->exec();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close is always accepted; Finished then tells the owner that the program ends.
    event->accept();
    emit Finished();
}

} // namespace manager
