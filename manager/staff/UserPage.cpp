/*
 * Runs the user page: a toolbar, a tree of groups, and the list of users for the chosen node. Once
 * built, the tree has two top nodes, the ungrouped users at index 0 and all users at index 1, with
 * group nodes built under all users from the GroupList paths. Choosing a node lists its users
 * through StaffStore. Most commands read what they need before their dialog, check again
 * afterwards what other administrators or server replies may have changed, and write through
 * Context.WriteRetrying. They then update only the touched rows, or reread and say why. Deleting
 * users on terminals is passed to the server one user at a time.
 */
#include "UserPage.h"
#include "ExceptionData.h"
#include "GroupData.h"
#include "GroupPaths.h"
#include "ManagerPages.h"
#include "ManagerProtocol.h"
#include "Md5.h"
#include "PageWidgets.h"
#include "PositionData.h"
#include "ReportView.h"
#include "TextLimits.h"
#include "UserList.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

namespace {

const QString NoUserChosen = QStringLiteral("请选择要设置的用户。");
const QString NameTaken = QStringLiteral("该用户名或登录名已经存在。");
const QString GroupNameTaken = QStringLiteral("该组名称已经存在。");
// The choice with group id 0, which leaves a user in no group.
const QString UngroupedChoice = QStringLiteral("[未分组]");
// Set on a tree node that stands for a GroupList row, not only for the path of its subgroups.
constexpr int GroupRowRole = Qt::UserRole;
// Starting codes of the work time dialog when several users are chosen: the same code Monday to
// Friday, and 0 at the weekend.
const std::array<int, 7> WorkingWeek{4, 4, 4, 4, 4, 0, 0};

// Column 0 holds the number as text; text that is not a number gives 0.
int StaffNum(const QTreeWidgetItem *row) { return row->text(UserListColumn::Num).toInt(); }

// What the group name dialogs refuse: a name the tree cannot hold, or one with a control character.
QString GroupNameRefusal(const QString &name)
{
    // Only one refusal is given: the control-character check runs only when GroupNameError finds
    // nothing.
    const QString refusal = GroupNameError(name);
    return refusal.isEmpty() ? ControlCharacterMessage(QStringLiteral("组名"), name) : refusal;
}

} // namespace

TUserPage::TUserPage(TManagerContext &context, QWidget *parent)
    : TManagerPage(context, parent), StaffStore(context.Database)
{
    // On cancel the box returns its starting text. A cancelled add therefore gives an empty name
    // and a cancelled rename the old one, which both callers take as nothing to do.
    InputBox = [this](const QString &caption, const QString &prompt, const QString &text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        return ok ? answer : text;
    };

    ToolBar2 = new QToolBar(this);
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnGroupAdd = AddToolButton(QStringLiteral(" 添加组 "));
    BtnGroupModify = AddToolButton(QStringLiteral("修改组"));
    BtnGroupDelete = AddToolButton(QStringLiteral("删除组"));
    ToolBar2->addSeparator();
    ToolButton5 = AddToolButton(QStringLiteral("添加用户"));
    ToolButton6 = AddToolButton(QStringLiteral("修改用户"));
    ToolButton7 = AddToolButton(QStringLiteral("删除用户"));
    ToolBar2->addSeparator();
    BtnUserInput = AddToolButton(QStringLiteral("导入用户"));
    BtnUserOutput = AddToolButton(QStringLiteral("导出用户"));
    ToolBar2->addSeparator();
    BtnUserGetData = AddToolButton(QStringLiteral("获取数据"));
    BtnUserSetData = AddToolButton(QStringLiteral("下发数据"));
    ToolBar2->addSeparator();
    BtnUserSetWork = AddToolButton(QStringLiteral("工作时段"));
    BtnUserSetGroup = AddToolButton(QStringLiteral("设置分组"));
    BtnUserSetPassword = AddToolButton(QStringLiteral("重置密码"));
    BtnUserFind = AddToolButton(QStringLiteral("查找用户"));
    ToolBar2->addSeparator();
    BtnUserSort = AddToolButton(QStringLiteral("排序"));

    PopupMenuSort = new QMenu(this);
    MPopSortNum = PopupMenuSort->addAction(QStringLiteral("按编号排列"));
    MPopSortName = PopupMenuSort->addAction(QStringLiteral("按姓名排列"));
    // The action group makes the two sort choices exclusive; number order is checked first.
    auto *sortChoice = new QActionGroup(this);
    for (QAction *action : {MPopSortNum, MPopSortName}) {
        action->setCheckable(true);
        sortChoice->addAction(action);
    }
    MPopSortNum->setChecked(true);
    BtnUserSort->setMenu(PopupMenuSort);
    // A click on the sort button opens its menu straight away.
    BtnUserSort->setPopupMode(QToolButton::InstantPopup);

    TreeViewGroup = new QTreeWidget(this);
    TreeViewGroup->setHeaderHidden(true);
    TreeViewGroup->setIndentation(19);
    // Group names are never edited in the tree; renaming goes through BtnGroupModifyClick.
    TreeViewGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewUser = new QTreeWidget(this);
    SetUpUserList(ListViewUser);
    PopMenuSelectAll = new QAction(QStringLiteral("全选"), this);
    // A right click on the list shows its actions, here only select all.
    ListViewUser->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListViewUser->addAction(PopMenuSelectAll);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(TreeViewGroup);
    splitter->addWidget(ListViewUser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({183, 600});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar2);
    layout->addWidget(splitter);

    // The dialogs are made once, owned by the page and reused; each FormShow resets them.
    UserAddForm = new TUserAddForm(context, this);
    UserModifyForm = new TUserModifyForm(context, this);
    WorkTimeForm = new TWorkTimeForm(this);
    AllGroupForm = new TAllGroupForm(this);
    SetPasswordForm = new TSetPasswordForm(this);
    FindUserForm = new TFindUserForm(this);

    connect(BtnGroupAdd, &QToolButton::clicked, this, &TUserPage::BtnGroupAddClick);
    connect(BtnGroupModify, &QToolButton::clicked, this, &TUserPage::BtnGroupModifyClick);
    connect(BtnGroupDelete, &QToolButton::clicked, this, &TUserPage::BtnGroupDeleteClick);
    connect(ToolButton5, &QToolButton::clicked, this, &TUserPage::ToolButton5Click);
    connect(ToolButton6, &QToolButton::clicked, this, &TUserPage::ToolButton6Click);
    connect(ToolButton7, &QToolButton::clicked, this, &TUserPage::ToolButton7Click);
    connect(BtnUserInput, &QToolButton::clicked, this, &TUserPage::ImportClicked);
    connect(BtnUserOutput, &QToolButton::clicked, this, &TUserPage::ExportClicked);
    connect(BtnUserGetData, &QToolButton::clicked, this, &TUserPage::GetDataClicked);
    connect(BtnUserSetData, &QToolButton::clicked, this, &TUserPage::SetDataClicked);
    connect(BtnUserSetWork, &QToolButton::clicked, this, &TUserPage::BtnUserSetWorkClick);
    connect(BtnUserSetGroup, &QToolButton::clicked, this, &TUserPage::BtnUserSetGroupClick);
    connect(BtnUserSetPassword, &QToolButton::clicked, this, &TUserPage::BtnUserSetPasswordClick);
    connect(BtnUserFind, &QToolButton::clicked, this, &TUserPage::BtnUserFindClick);
    connect(MPopSortNum, &QAction::triggered, this, &TUserPage::MPopSortNumClick);
    connect(MPopSortName, &QAction::triggered, this, &TUserPage::MPopSortNameClick);
    connect(PopMenuSelectAll, &QAction::triggered, this, &TUserPage::PopMenuSelectAllClick);
    // Both signals lead to a listing. SelectedNodeChanged lets a left press wait for its click, so
    // one click lists once.
    connect(TreeViewGroup, &QTreeWidget::itemClicked, this, &TUserPage::TreeViewGroupClick);
    connect(TreeViewGroup, &QTreeWidget::currentItemChanged, this, &TUserPage::SelectedNodeChanged);
    // Rows the context deletes elsewhere, such as after a delete reply, leave this list too.
    connect(&context, &TManagerContext::StaffRowDeleted, this, &TUserPage::RemoveStaffRow);
}

QToolButton *TUserPage::AddToolButton(const QString &text)
{
    // ToolBar2 must exist before the first button is added.
    auto *button = new QToolButton(ToolBar2);
    button->setText(text);
    ToolBar2->addWidget(button);
    return button;
}

QStringList TUserPage::StatusPanels() const
{
    const QTreeWidgetItem *node = SelectedNode();
    // No node gives an empty path, a top node gives its caption, and a group node gives its path.
    const QString path = !node ? QString() : node->parent() ? NodeGroupPath(node) : node->text(0);
    return PageStatusPanels(PageUser, ListViewUser->topLevelItemCount(), path);
}

// ---------------------------------------------------------------------------------------------
// Tree and list

QString TUserPage::NodeGroupPath(const QTreeWidgetItem *node)
{
    // Collects captions up to, but not including, the top node: B under A under all users gives
    // "A\B". A top node or null gives an empty path.
    QStringList names;
    for (; node && node->parent(); node = node->parent())
        names.prepend(node->text(0));
    return names.join(u'\\');
}

QTreeWidgetItem *TUserPage::SelectedNode() const { return TreeViewGroup->currentItem(); }

TResult<int> TUserPage::SelectedNodeGroupID() { return GroupIdOfPath(Context.Database, NodeGroupPath(SelectedNode())); }

std::optional<int> TUserPage::GroupOfNewUsers(const QString &undone)
{
    // No node, or either top node, puts new users in group 0.
    const QTreeWidgetItem *node = SelectedNode();
    if (!node || !node->parent())
        return 0;
    // A path that is found gives its group number. A path with no row, on a node that never stood
    // for a row, gives 0. A node marked as a row whose row is gone causes a reread and a refusal.
    const QString path = NodeGroupPath(node);
    const TResult<std::optional<int>> group = GroupNumOfPath(Context.Database, path);
    if (!group) {
        // A read failure is said here, and nullopt stops the caller.
        Context.ShowError(ReadFailedText(group.Reason()));
        return std::nullopt;
    }
    // A node that only carries the path of its subgroups puts its users in no group, as it always did.
    if (*group || !node->data(0, GroupRowRole).toBool())
        return group->value_or(0);
    RefreshGroupTree(); // before it is said
    Context.Inform(
        QStringLiteral("分组“%1”已不存在（可能已被其他管理员修改或删除），%2。分组已重新读取。").arg(path, undone));
    return std::nullopt;
}

QTreeWidgetItem *TUserPage::NewGroupNode(QTreeWidgetItem *parent, const QString &name)
{
    auto *node = new QTreeWidgetItem(parent, {name});
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    return node;
}

QTreeWidgetItem *TUserPage::ChildNamed(const QTreeWidgetItem *parent, const QString &name)
{
    // Compares with SameGroupName, by which BuildGroupTree also merges paths. The first matching
    // child is returned, or null when none matches.
    for (int i = 0; i < parent->childCount(); ++i)
        if (SameGroupName(parent->child(i)->text(0), name))
            return parent->child(i);
    return nullptr;
}

void TUserPage::RefreshGroupTree()
{
    // Nothing is rebuilt until the context is ready to fill.
    if (!Context.ReadyToFill())
        return;
    BuildGroupTree();
    // Selecting all users also lists them, through SelectNode.
    SelectNode(TreeViewGroup->topLevelItem(1));
    Context.UpdateStatusBar();
}

void TUserPage::RefillAfterReconnection()
{
    // The chosen node, its path and the chosen users are read before the rebuild, because the
    // rebuild clears the tree and the list.
    QTreeWidgetItem *chosen = SelectedNode();
    // A top node keeps its index. A group node, or no node, restarts from all users and then walks
    // the path.
    const int root = chosen && !chosen->parent() ? TreeViewGroup->indexOfTopLevelItem(chosen) : 1;
    const QString path = NodeGroupPath(chosen);
    const QStringList selectedNums = SelectedStaffNums();
    if (!Context.ReadyToFill())
        return;
    BuildGroupTree();
    QTreeWidgetItem *node = TreeViewGroup->topLevelItem(root);
    // The path is followed as far as its groups still exist: "A\B" with B gone selects A.
    for (const QString &piece : path.isEmpty() ? QStringList() : path.split(u'\\'))
        if (QTreeWidgetItem *child = ChildNamed(node, piece))
            node = child;
    SelectNode(node);
    // The users chosen stay chosen: a request that waited for the new login may be for them.
    for (int i = 0; i < ListViewUser->topLevelItemCount(); ++i)
        if (selectedNums.contains(ListViewUser->topLevelItem(i)->text(UserListColumn::Num)))
            ListViewUser->topLevelItem(i)->setSelected(true);
    Context.UpdateStatusBar();
}

void TUserPage::BuildGroupTree()
{
    // Blocked so that clearing and refilling the tree fires no node change and no listing.
    QSignalBlocker blocker(TreeViewGroup);
    TreeViewGroup->clear();
    const QIcon rootIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
    // Top index 0 is the ungrouped node and 1 is all users, the positions every other method
    // relies on.
    for (const QString &text : {UngroupedNodeText, AllUsersNodeText})
        (new QTreeWidgetItem(TreeViewGroup, {text}))->setIcon(0, rootIcon);
    QTreeWidgetItem *allUsers = TreeViewGroup->topLevelItem(1);
    // Rows merge by path: a missing parent row still gets its node, and paths that differ only in
    // case share one.
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Context.Database);
    // On a read failure only the two top nodes remain.
    if (!groups)
        Context.ShowError(ReadFailedText(groups.Reason()));
    for (const TGroupRow &group : groups.ValueOr({})) {
        QStringList pieces;
        SplitGroupPath(group.GroupName, pieces);
        QTreeWidgetItem *node = allUsers;
        for (const QString &piece : pieces) {
            QTreeWidgetItem *child = ChildNamed(node, piece);
            // Nodes for missing parents are made on the way: a lone row "A\B" still gets an A
            // node, as a plain path node.
            node = child ? child : NewGroupNode(node, piece);
        }
        // Only the node of a row's last piece is marked as a row. A row whose path splits into
        // nothing marks no node.
        if (node != allUsers)
            node->setData(0, GroupRowRole, true);
    }
    TreeViewGroup->expandAll();
}

void TUserPage::SelectNode(QTreeWidgetItem *node)
{
    {
        // The node is changed quietly, and the listing is asked for once below, whether or not the
        // node changed.
        QSignalBlocker blocker(TreeViewGroup);
        TreeViewGroup->setCurrentItem(node);
    }
    TreeViewGroupClick();
}

void TUserPage::SelectedNodeChanged()
{
    // A left press changes the node before its click arrives, and the click lists the users; a node
    // reached by the keyboard or the right button has no click.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        TreeViewGroupClick();
}

void TUserPage::TreeViewGroupClick()
{
    RefreshUserList();
    Context.UpdateStatusBar();
}

void TUserPage::RefreshUserList()
{
    // Returns without clearing when the list may not be filled yet.
    if (!ReadyToFillList(Context, ListViewUser))
        return;
    ListViewUser->clear();
    if (const QTreeWidgetItem *node = SelectedNode()) {
        // The default scope covers all users; the ungrouped node and group nodes narrow it.
        TUserListScope scope;
        if (node == TreeViewGroup->topLevelItem(0))
            scope.Kind = TUserListScope::Ungrouped;
        else if (node != TreeViewGroup->topLevelItem(1)) {
            const TResult<std::optional<int>> group = GroupNumOfPath(Context.Database, NodeGroupPath(node));
            if (!group) {
                // On a failed read the list stays empty.
                Context.ShowError(ReadFailedText(group.Reason()));
                Context.UpdateStatusBar();
                return;
            }
            // A path with no GroupList row gives group -1.
            scope = {TUserListScope::Group, group->value_or(-1)};
        }
        // Without the position names the users are still listed, their positions left empty.
        const TResult<QStringList> positions = ReadPositionNames(Context.Database);
        // Name order when that menu choice is checked, number order otherwise.
        const TResult<QList<TStaffRecord>> rows = StaffStore.ReadUserList(scope, MPopSortName->isChecked());
        if (rows) {
            QList<QTreeWidgetItem *> items;
            for (const TStaffRecord &row : *rows)
                items << NewUserRow(row, PositionNameAt(positions.ValueOr({}), row.Business));
            // The rows are added in one call rather than one by one.
            ListViewUser->addTopLevelItems(items);
        }
        // Rows read without positions are still shown. The message then carries the positions'
        // reason; otherwise it carries the rows' reason.
        if (!rows || !positions)
            Context.ShowError(ReadFailedText(rows ? positions.Reason() : rows.Reason()));
    }
    Context.UpdateStatusBar();
}

QTreeWidgetItem *TUserPage::AppendUserRow(const TStaffRecord &staff, const QString &positionName)
{
    // The row goes at the end, whatever the sort order.
    QTreeWidgetItem *row = NewUserRow(staff, positionName);
    ListViewUser->addTopLevelItem(row);
    return row;
}

QList<QTreeWidgetItem *> TUserPage::SelectedUserRows() const { return SelectedRowsInOrder(ListViewUser); }

QStringList TUserPage::SelectedStaffNums() const
{
    // Kept as the shown texts, so the numbers outlive a rebuild of the list.
    QStringList nums;
    for (const QTreeWidgetItem *row : SelectedUserRows())
        nums << row->text(UserListColumn::Num);
    return nums;
}

QTreeWidgetItem *TUserPage::FindUserRow(const QString &num) const
{
    // Matches the number text exactly and returns the first match, or null when none matches.
    for (int i = 0; i < ListViewUser->topLevelItemCount(); ++i)
        if (ListViewUser->topLevelItem(i)->text(UserListColumn::Num) == num)
            return ListViewUser->topLevelItem(i);
    return nullptr;
}

// Deleting null does nothing, so a number that is not listed is ignored.
void TUserPage::RemoveStaffRow(const QString &num) { delete FindUserRow(num); }

void TUserPage::MPopSortNumClick()
{
    // The list is read again in the new order.
    MPopSortNum->setChecked(true);
    RefreshUserList();
}

void TUserPage::MPopSortNameClick()
{
    MPopSortName->setChecked(true);
    RefreshUserList();
}

void TUserPage::PopMenuSelectAllClick() { ListViewUser->selectAll(); }

// ---------------------------------------------------------------------------------------------
// Users

void TUserPage::ToolButton5Click()
{
    // Any node will do, a top node included.
    if (!SelectedNode()) {
        Context.Inform(QStringLiteral("请选择要该用户所在的组。"));
        return;
    }
    const QString undone = QStringLiteral("没有添加用户");
    // Read before the dialog, so that nothing typed is lost to a failure.
    const TResult<QStringList> positions = ReadPositionNames(Context.Database);
    if (!positions) {
        Context.ShowError(ReadFailedText(positions.Reason()));
        return;
    }
    // The group is checked before the dialog, so a vanished group or a failed read stops the
    // command before anything is typed.
    if (!GroupOfNewUsers(undone))
        return;
    UserAddForm->FillPositions(*positions);
    UserAddForm->FormShow();
    if (!RunDialog(*UserAddForm))
        return;
    const TStaffInput input = UserAddForm->Input();
    // 0 as the excepted number compares the names against every user.
    if (!NameFree(input, 0))
        return;
    // Read again: the group may have been renamed or deleted while the dialog was open.
    const std::optional<int> groupId = GroupOfNewUsers(undone);
    if (!groupId)
        return;
    TStaffRecord staff = NewStaffRecord(input, *groupId, 0);
    // A failure the operator gave up on was said with its reason.
    if (const TResult<int> num = Context.WriteRetrying([&] { return StaffStore.AddStaff(staff); })) {
        // The number given by AddStaff goes into the record before its row is shown.
        staff.Num = *num;
        AppendUserRow(staff, PositionNameAt(*positions, staff.Business));
    }
    Context.UpdateStatusBar();
}

void TUserPage::ToolButton6Click()
{
    // Only the first selected user is modified.
    const QList<QTreeWidgetItem *> rows = SelectedUserRows();
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要修改的用户。"));
        return;
    }
    // The number text is kept so the row can be found again after the dialog.
    const QString numText = rows.first()->text(UserListColumn::Num);
    const int num = StaffNum(rows.first());
    const TResult<std::optional<TStaffRecord>> read = StaffStore.ReadListedUser(num);
    if (!read) {
        Context.ShowError(ReadFailedText(read.Reason()));
        return;
    }
    const std::optional<TStaffRecord> &stored = *read;
    // nullopt means the user no longer exists.
    if (!stored) {
        Context.Inform(QStringLiteral("该用户不存在。"));
        return;
    }
    const TResult<QStringList> positions = ReadPositionNames(Context.Database);
    if (!positions) {
        Context.ShowError(ReadFailedText(positions.Reason()));
        return;
    }
    TUserModifyForm &form = *UserModifyForm;
    form.FillPositions(*positions);
    form.FormShow(*stored);
    if (!RunDialog(form))
        return;
    const TStaffInput input = form.Input();
    // The terminals hold the name and the type: changing either makes the user unsynchronised.
    const bool syn = stored->Syn && input.UserName == stored->UserName && input.Administrator == stored->Admin;
    // Excepting the user's own number lets him keep his own names.
    if (!NameFree(input, num))
        return;
    // The password is written only when the box no longer shows StoredPasswordMark.
    const TResult<std::optional<TStaffRecord>> modified = Context.WriteRetrying(
        [&] { return StaffStore.ModifyUser(*stored, input, input.Password != StoredPasswordMark, syn); });
    if (!modified)
        return;
    // An empty result means the user was deleted before the write.
    if (!*modified) {
        RefreshUserList(); // before it is said
        Context.Inform(QStringLiteral("该用户已被删除（可能是其他管理员所为），没有做任何更改。用户列表已重新读取。"));
        return;
    }
    // Found again: a reply handled while the dialog was open may have removed the row.
    if (QTreeWidgetItem *row = FindUserRow(numText))
        ShowUserRow(row, **modified, PositionNameAt(*positions, (*modified)->Business));
}

void TUserPage::ToolButton7Click()
{
    const QList<QTreeWidgetItem *> rows = SelectedUserRows();
    if (rows.isEmpty()) {
        Context.Inform(QStringLiteral("请选择要删除的用户。"));
        return;
    }
    // Only one server command may wait at a time.
    if (!Context.PendingCommand.isEmpty()) {
        Context.Inform(QStringLiteral("请等待上一条命令完成。"));
        return;
    }
    if (!Context.Ask(QStringLiteral("删除用户的同时，还需要从指定的考勤机上删除这些用户。您确定要删除选中的用户吗？"),
                     QStringLiteral("提示"), false))
        return;
    // Nothing happens when the machine choice is cancelled.
    if (Context.SelectMachines(QStringLiteral("同时从以下考勤机删除用户："), true, true)) {
        // With no machine chosen, the users are deleted from the database only, after a second
        // question.
        if (Context.SelectedMachIDs.isEmpty()) {
            if (!Context.Ask(
                    QStringLiteral(
                        "您没有选中任何考勤机。如果继续删除，将只从数据库中删除这些用户，考勤机上可能会残留有这些被"
                        "删除的用户信息，您确定要继续吗？"),
                    QStringLiteral("提示"), false))
                return;
            for (QTreeWidgetItem *row : SelectedUserRows()) { // taken again after the questions
                // A user deleted meanwhile is gone as asked; one given up on keeps his row and the
                // rest stay with him.
                if (!Context.WriteRetrying([&] { return StaffStore.DeleteUser(StaffNum(row)); }))
                    break;
                // A row is removed only after its write did not fail.
                delete row;
            }
        } else {
            // The server deletes one user at a time; the reply handler deletes the row from Staff
            // and sends the next request.
            Context.PendingUserList = SelectedStaffNums(); // taken again after the questions
            // The list is empty when the rows were removed while the questions were open.
            if (Context.PendingUserList.isEmpty())
                return;
            const QString first = Context.PendingUserList.first();
            Context.ShowWait(QStringLiteral("正在删除，请稍候..."),
                             QStringLiteral("删除用户[") + first + QStringLiteral("]..."));
            // Only the first number is sent; the rest wait in PendingUserList.
            Context.SendRequest(ManagerProtocol::Word::DelUser,
                                ServerRequest::DelUser(first.toInt(), Context.SelectedMachIDs), true);
        }
    }
    Context.UpdateStatusBar();
}

void TUserPage::BtnUserSetWorkClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedUserRows();
    if (rows.isEmpty()) {
        Context.Inform(NoUserChosen);
        return;
    }
    // Several users start from WorkingWeek; a single user starts from his own codes.
    WorkTimeForm->WeekCodes = WorkingWeek;
    if (rows.size() == 1)
        for (int day = 0; day < 7; ++day)
            WorkTimeForm->WeekCodes[day] = rows.first()->text(UserListColumn::Monday + day).toInt();
    WorkTimeForm->FormShow();
    if (!RunDialog(*WorkTimeForm))
        return;
    const std::array<int, 7> codes = WorkTimeForm->WeekCodes;
    // Only rows whose write succeeded get the new codes.
    WriteSelectedUsers(
        QStringLiteral("设置工作时段"), [&](int num) { return StaffStore.SetWorkTimes(num, codes); },
        [&](QTreeWidgetItem *row) {
            for (int day = 0; day < 7; ++day)
                row->setText(UserListColumn::Monday + day, QString::number(codes[day]));
        });
}

void TUserPage::BtnUserSetGroupClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedUserRows();
    if (rows.isEmpty()) {
        Context.Inform(NoUserChosen);
        return;
    }
    const QTreeWidgetItem *node = SelectedNode();
    // The group of the shown node, used to preselect a choice and to decide which rows leave the
    // list.
    const TResult<int> shownGroup = SelectedNodeGroupID();
    // The choices start with the ungrouped one, id 0, followed by every group row.
    QList<TGroupChoice> choices{{0, UngroupedChoice}};
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Context.Database);
    if (!shownGroup || !groups) {
        Context.ShowError(ReadFailedText(groups ? shownGroup.Reason() : groups.Reason()));
        return;
    }
    for (const TGroupRow &group : *groups)
        choices.append({group.Num, group.GroupName});
    AllGroupForm->SetGroups(choices);
    // One user starts at the shown node's group; several users start at ungrouped.
    AllGroupForm->SelectGroup(rows.size() == 1 ? *shownGroup : 0);
    if (!RunDialog(*AllGroupForm))
        return;
    const std::optional<TGroupChoice> chosen = AllGroupForm->ChosenGroup();
    // When nothing is chosen, nothing changes.
    if (!chosen)
        return;
    const int target = chosen->GroupID;
    // A row leaves the list when it no longer belongs to the shown node: moved into a group while
    // ungrouped is shown, or moved out of the shown group. Under all users every row stays. For
    // example, moving users of the shown group 5 to group 5 keeps them.
    const bool underUngrouped = node && node == TreeViewGroup->topLevelItem(0);
    const bool underGroup = node && node->parent();
    WriteSelectedUsers(
        QStringLiteral("设置分组"), [&](int num) { return StaffStore.SetGroup(num, target); },
        [&](QTreeWidgetItem *row) {
            if ((underUngrouped && target != 0) || (underGroup && target != *shownGroup))
                delete row;
        });
    Context.UpdateStatusBar();
}

void TUserPage::BtnUserSetPasswordClick()
{
    const QList<QTreeWidgetItem *> rows = SelectedUserRows();
    if (rows.isEmpty()) {
        Context.Inform(NoUserChosen);
        return;
    }
    SetPasswordForm->FormShow();
    if (!RunDialog(*SetPasswordForm))
        return;
    // A password with a control character is refused before anything is written.
    if (const QString refusal = ControlCharacterMessage(QStringLiteral("密码"), SetPasswordForm->Password());
        !refusal.isEmpty()) {
        Context.Inform(refusal);
        return;
    }
    // One digest is made and written for every selected user. The list has no password column, so
    // no row changes.
    const QString digest = Md5Hex(SetPasswordForm->Password());
    WriteSelectedUsers(
        QStringLiteral("设置密码"), [&](int num) { return StaffStore.SetPasswordDigest(num, digest); },
        [](QTreeWidgetItem *) {});
}

void TUserPage::WriteSelectedUsers(const QString &what, const std::function<TResult<bool>(int num)> &write,
                                   const std::function<void(QTreeWidgetItem *row)> &written)
{
    // reason keeps the last failure's reason. A failure does not stop the loop, so every selected
    // user is tried.
    QString reason;
    QStringList failed, gone;
    for (QTreeWidgetItem *row : SelectedUserRows()) { // a reply during the dialog may have removed rows
        const QString name = row->text(UserListColumn::Name);
        // An error counts as a failure, false as a user who no longer exists, and true as a write
        // made.
        const TResult<bool> result = write(StaffNum(row));
        if (!result) {
            reason = result.Reason();
            failed << name;
        } else if (!*result) {
            gone << name;
        } else {
            // written may delete its row; the loop does not touch the row after this call.
            written(row);
        }
    }
    if (!failed.isEmpty())
        Context.ShowError(
            ListedResultText({WriteFailedText(reason), QStringLiteral("未能%1的用户：").arg(what), failed}));
    if (!gone.isEmpty()) {
        Context.InformListed(
            {QStringLiteral("%1个用户已被删除（可能是其他管理员所为），没有%2。").arg(gone.size()).arg(what),
             QStringLiteral("已删除的用户："), gone});
        // The list is reread so the deleted users leave it.
        RefreshUserList();
    }
}

void TUserPage::BtnUserFindClick()
{
    FindUserForm->FormShow();
    if (!RunDialog(*FindUserForm))
        return;
    const QString text = FindUserForm->SearchText();
    if (const QString refusal = ControlCharacterMessage(QStringLiteral("用户名"), text); !refusal.isEmpty()) {
        Context.Inform(refusal);
        return;
    }
    QTreeWidgetItem *match = nullptr;
    // Takes the first row, in list order, whose name contains the text, with case counted.
    for (int i = 0; i < ListViewUser->topLevelItemCount() && !match; ++i)
        if (ListViewUser->topLevelItem(i)->text(UserListColumn::Name).contains(text, Qt::CaseSensitive))
            match = ListViewUser->topLevelItem(i);
    if (!match) {
        Context.Inform(QStringLiteral("当前列表找不到该用户。"));
        return;
    }
    // The match is added to the selection; rows already selected stay selected.
    match->setSelected(true);
    QTreeWidgetItem *first = SelectedUserRows().first();
    ListViewUser->setFocus();
    // The first selected row becomes current without changing the selection, and is scrolled into
    // view.
    ListViewUser->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    ListViewUser->scrollToItem(first);
}

// ---------------------------------------------------------------------------------------------
// Groups

int TUserPage::TreeNodeCount() const
{
    int count = 0;
    // Counts every node, the two top nodes included.
    for (QTreeWidgetItemIterator it(TreeViewGroup); *it; ++it)
        ++count;
    return count;
}

QTreeWidgetItem *TUserPage::SelectedGroupNode(const QString &noneMessage, const QString &rootMessage)
{
    QTreeWidgetItem *node = SelectedNode();
    // No node, or a top node, is refused; only group nodes can be modified or deleted.
    if (!node || !node->parent()) {
        Context.Inform(node ? rootMessage : noneMessage);
        return nullptr;
    }
    return node;
}

void TUserPage::BtnGroupAddClick()
{
    QTreeWidgetItem *node = SelectedNode();
    // A group may be added under all users or under a group, never under the ungrouped node.
    if (!node || node == TreeViewGroup->topLevelItem(0)) {
        Context.Inform(QStringLiteral("请先选择该组要添加到的位置。"));
        return;
    }
    // A cancelled box gives an empty name, which adds nothing.
    const QString name = InputBox(QStringLiteral("添加分组"), QStringLiteral("请输入组名："), QString()).trimmed();
    if (!name.isEmpty()) {
        if (const QString refusal = GroupNameRefusal(name); !refusal.isEmpty()) {
            Context.Inform(refusal);
            return;
        }
        // The name must differ from every sibling's name.
        if (ChildNamed(node, name)) {
            Context.Inform(GroupNameTaken);
        } else {
            const QString parentPath = NodeGroupPath(node);
            // Under A, the name B gives "A\B"; under all users the path is just the name.
            const QString path = parentPath.isEmpty() ? name : parentPath + u'\\' + name;
            // A failure the operator gave up on was said with its reason.
            if (const TResult<void> fits = GroupPathFits(path); !fits)
                Context.Inform(QStringLiteral("添加组失败：%1").arg(fits.Reason()));
            else if (Context.WriteRetrying([&] { return AddGroup(Context.Database, TreeNodeCount() - 1, path); })) {
                // The node is added without a rebuild and marked as a row, and selecting it lists
                // its users.
                QTreeWidgetItem *added = NewGroupNode(node, name);
                added->setData(0, GroupRowRole, true);
                SelectNode(added);
            }
        }
    }
    Context.UpdateStatusBar();
}

void TUserPage::BtnGroupModifyClick()
{
    QTreeWidgetItem *node = SelectedGroupNode(QStringLiteral("请选择要修改的组。"), QStringLiteral("该组不允许修改。"));
    if (!node)
        return;
    const QString oldName = node->text(0);
    const QString name = InputBox(QStringLiteral("修改分组"), QStringLiteral("请输入组名："), oldName).trimmed();
    // A cancelled box returns the old name, so nothing happens.
    if (SameGroupName(name, oldName))
        return;
    // An empty name changes nothing.
    if (!name.isEmpty()) {
        if (const QString refusal = GroupNameRefusal(name); !refusal.isEmpty()) {
            Context.Inform(refusal);
            return;
        }
        // Checked among the siblings; the node's own name was ruled out above.
        if (ChildNamed(node->parent(), name)) {
            Context.Inform(GroupNameTaken);
        } else {
            const QString parentPath = NodeGroupPath(node->parent());
            const QString prefix = parentPath.isEmpty() ? QString() : parentPath + u'\\';
            // Renaming B under A to C gives "A\B" and "A\C". Child nodes follow, since their paths
            // are read from the captions.
            const QString oldPath = prefix + oldName, newPath = prefix + name;
            // A path too long is no failure of the database: trying again would not help. A failure
            // the operator gave up on was said with its reason.
            if (const TResult<void> fits = GroupRenameFits(Context.Database, oldPath, newPath); !fits) {
                Context.ShowError(QStringLiteral("修改组名失败：%1").arg(fits.Reason()));
            } else if (const TResult<bool> renamed =
                           Context.WriteRetrying([&] { return RenameGroup(Context.Database, oldPath, newPath); })) {
                // false means the old path was no longer there to rename.
                if (*renamed)
                    node->setText(0, name);
                else
                    GroupChangedMeanwhile();
            }
        }
    }
    Context.UpdateStatusBar();
}

bool TUserPage::NameFree(const TStaffInput &input, int exceptNum)
{
    // exceptNum is the user being modified, or 0 for a new one.
    const TResult<bool> taken = StaffStore.UserNameTaken(input.LoginName, input.UserName, exceptNum);
    if (!taken)
        Context.ShowError(ReadFailedText(taken.Reason()));
    else if (*taken)
        Context.Inform(NameTaken);
    // True only when the read worked and neither name is taken.
    return taken && !*taken;
}

void TUserPage::GroupChangedMeanwhile()
{
    RefreshGroupTree(); // before it is said
    Context.Inform(QStringLiteral("该组已被修改或删除（可能是其他管理员所为），没有做任何更改。分组已重新读取。"));
}

void TUserPage::BtnGroupDeleteClick()
{
    QTreeWidgetItem *node = SelectedGroupNode(QStringLiteral("请选择要删除的组。"), QStringLiteral("该组不允许删除。"));
    if (!node)
        return;
    // The node's path, under which GroupNumsUnder finds the groups.
    const QString path = NodeGroupPath(node);
    // Special periods for the group would exempt nobody once it is gone: name them in the question.
    const TResult<QList<int>> groups = GroupNumsUnder(Context.Database, path);
    if (!groups) {
        Context.ShowError(ReadFailedText(groups.Reason()));
        return;
    }
    const TResult<QList<TSpecialRecord>> periods = LoadSpecialRecordsOfGroups(Context.Database, *groups);
    if (!periods) {
        Context.ShowError(ReadFailedText(periods.Reason()));
        return;
    }
    QString question = QStringLiteral("您真的要删除该组吗？该组下的所有用户将会退回未分组状态！");
    if (!periods->isEmpty()) {
        QStringList lines;
        // Each line shows start, end and remark; trimming drops the trailing space left by an
        // empty remark.
        for (const TSpecialRecord &period : *periods)
            lines << QStringLiteral("%1 到 %2 %3")
                         .arg(DatePeriodText(period.Range.StartDate, period.Range.StartTime),
                              DatePeriodText(period.Range.EndDate, period.Range.EndTime), period.Remark)
                         .trimmed();
        // The periods are placed before the usual question.
        question = QStringLiteral("以下%1个特殊时段针对该组，删除后它们将不再对任何人生效：\n%2\n")
                       .arg(periods->size())
                       .arg(lines.join(u'\n')) +
                   question;
    }
    if (Context.Ask(question, QStringLiteral("警告"), true)) {
        // true means the group was deleted; false means it was already gone.
        const TResult<bool> deleted = Context.WriteRetrying([&] { return DeleteGroup(Context.Database, path); });
        // A failure the operator gave up on was said with its reason.
        if (deleted && *deleted) {
            {
                // Blocked so that deleting the current node lists nothing. Deleting a node also
                // deletes its subgroup nodes, and the users are then listed once below for the new
                // current node.
                QSignalBlocker blocker(TreeViewGroup);
                delete node;
            }
            TreeViewGroupClick();
        } else if (deleted) {
            GroupChangedMeanwhile();
        }
    }
    Context.UpdateStatusBar();
}

} // namespace manager
