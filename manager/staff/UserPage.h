#pragma once
// The user page: the group tree (the roots "未分组用户" and "所有用户", every group under
// "所有用户" by its path), the user list of the selected node, and the commands on users and
// groups. Dialogs are run through RunDialog and names asked through InputBox, so that tests answer
// them without a modal window.

#include "GroupPicker.h"
#include "ManagerPage.h"
#include "RunModal.h"
#include "StaffData.h"
#include "WorkTimeForm.h"
#include "staff/UserForms.h"

#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace manager {

class TUserPage : public TManagerPage {
    Q_OBJECT
public:
    explicit TUserPage(TManagerContext &context, QWidget *parent = nullptr);

    // "用户管理", the selected node's path (a root's own text), the number of listed users.
    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshGroupTree(); }
    // The tree and the list read again; the node and the users chosen before stay chosen while they are
    // still there.
    void RefillAfterReconnection() override;

    // Rebuilds the tree from GroupList and selects "所有用户", which lists its users. While the
    // client is not logged in the tree stays and the new login begins.
    void RefreshGroupTree();
    // Refills the list for the selected node in the chosen order; while the client is not logged in
    // the list empties and the new login begins.
    void RefreshUserList();
    // The node's group path from the top ("A\B"); empty for a root or no node.
    static QString NodeGroupPath(const QTreeWidgetItem *node);

    // What the import, export and terminal transfers of this page use.
    QTreeWidgetItem *SelectedNode() const;
    // The group of the selected node: 0 for the roots and for a path that has no GroupList row.
    TResult<int> SelectedNodeGroupID();
    // The group users added under the selected node join, read as they are about to be written: 0 for
    // a root or a node that only carries its subgroups' path. A group renamed or deleted meanwhile
    // (or that cannot be read) gives nullopt: the operator is told, with the group named and undone
    // saying what was not done ("没有添加用户"), and the tree is read again.
    std::optional<int> GroupOfNewUsers(const QString &undone);
    // The selected rows of the user list in list order, and their staff numbers.
    QList<QTreeWidgetItem *> SelectedUserRows() const;
    QStringList SelectedStaffNums() const;
    // The first row whose caption is num, or nullptr.
    QTreeWidgetItem *FindUserRow(const QString &num) const;
    // Appends a row for a user just added to Staff.
    QTreeWidgetItem *AppendUserRow(const TStaffRecord &staff, const QString &positionName);

    // The tree's click: the selected node's users and the status bar.
    void TreeViewGroupClick();
    void MPopSortNumClick();
    void MPopSortNameClick();
    void PopMenuSelectAllClick();
    // Add, modify and delete users.
    void ToolButton5Click();
    void ToolButton6Click();
    void ToolButton7Click();
    // Work periods, group, password and search for the selected users.
    void BtnUserSetWorkClick();
    void BtnUserSetGroupClick();
    void BtnUserSetPasswordClick();
    void BtnUserFindClick();
    // Add, rename and delete groups.
    void BtnGroupAddClick();
    void BtnGroupModifyClick();
    void BtnGroupDeleteClick();
    // The terminal deletion chain deleted this user: its first row goes.
    void RemoveStaffRow(const QString &num);

    // Runs a prepared dialog modally; true on OK.
    TRunModal RunDialog = ExecModal;
    // Asks for a name; the default text comes back when the operator cancels.
    std::function<QString(const QString &caption, const QString &prompt, const QString &text)> InputBox;

    QToolBar *ToolBar2;
    QToolButton *BtnGroupAdd;
    QToolButton *BtnGroupModify;
    QToolButton *BtnGroupDelete;
    QToolButton *ToolButton5; // "添加用户"
    QToolButton *ToolButton6; // "修改用户"
    QToolButton *ToolButton7; // "删除用户"
    QToolButton *BtnUserInput;
    QToolButton *BtnUserOutput;
    QToolButton *BtnUserGetData;
    QToolButton *BtnUserSetData;
    QToolButton *BtnUserSetWork;
    QToolButton *BtnUserSetGroup;
    QToolButton *BtnUserSetPassword;
    QToolButton *BtnUserFind;
    QToolButton *BtnUserSort;
    QMenu *PopupMenuSort;
    QAction *MPopSortNum;
    QAction *MPopSortName;
    QAction *PopMenuSelectAll;
    QTreeWidget *TreeViewGroup;
    QTreeWidget *ListViewUser;

    TUserAddForm *UserAddForm;
    TUserModifyForm *UserModifyForm;
    TWorkTimeForm *WorkTimeForm;
    TAllGroupForm *AllGroupForm;
    TSetPasswordForm *SetPasswordForm;
    TFindUserForm *FindUserForm;

signals:
    // "导入用户", "导出用户", "获取数据" and "下发数据": the commands of the import, export and
    // terminal transfer code.
    void ImportClicked();
    void ExportClicked();
    void GetDataClicked();
    void SetDataClicked();

private:
    QToolButton *AddToolButton(const QString &text);
    // The roots and every group's node, none of them selected.
    void BuildGroupTree();
    // Makes node the selected one without the tree's own signals, then runs the tree's click.
    void SelectNode(QTreeWidgetItem *node);
    void SelectedNodeChanged();
    // A group rename or deletion changed no row: says so and reads the groups again.
    void GroupChangedMeanwhile();
    // Writes each selected user by his number (write: whether his row was there) and hands each row
    // written to written; says which users the database refused, with its reason, and which were
    // deleted meanwhile (the list is then read again). what names the change ("设置密码").
    void WriteSelectedUsers(const QString &what, const std::function<TResult<bool>(int num)> &write,
                            const std::function<void(QTreeWidgetItem *row)> &written);
    // Whether no user but exceptNum has the input's login name or name; the operator is told when
    // one has, or when that cannot be read.
    bool NameFree(const TStaffInput &input, int exceptNum);
    QTreeWidgetItem *NewGroupNode(QTreeWidgetItem *parent, const QString &name);
    static QTreeWidgetItem *ChildNamed(const QTreeWidgetItem *parent, const QString &name);
    int TreeNodeCount() const;
    // The selected group's node; for no node or a root the operator reads the message and gets nullptr.
    QTreeWidgetItem *SelectedGroupNode(const QString &noneMessage, const QString &rootMessage);

    TStaffStore StaffStore;
};

} // namespace manager
