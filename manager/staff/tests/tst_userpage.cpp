// The user page on the engine under test: the group tree and the user list, adding, modifying and
// deleting users (with the start of the terminal deletion chain), work periods, groups, passwords
// and the search for selected users, and adding, renaming and deleting groups.
#include "CodedValues.h"
#include "ExceptionData.h"
#include "GroupPaths.h"
#include "ManagerTestDatabase.h"
#include "Md5.h"
#include "SeedRows.h"
#include "UserList.h"
#include "UserPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

using namespace manager;

namespace {

// One Staff row as the tests seed it: Business defaults to 7 and every work code to 0. An empty
// Login makes AddUser use Name as the login name.
struct TStaffRow {
    QString Name;
    int GroupID = 0;
    QString Login = {};
    int Business = 7;
    bool Admin = false;
    bool Syn = false;
    std::array<int, 7> WorkTimes{};
    QString Finger1 = {};
    QString Photo = {};
};

// Opens the seeded test database and swaps the callbacks of the context and the page for
// recorders. Messages, questions, dialogs, terminal commands and input boxes are then answered
// from fields that a test sets beforehand.
class TFixture : public TManagerTestDatabase {
public:
    bool Open()
    {
        // Nothing else is set up if the database cannot be opened or seeded; OPEN_FIXTURE then
        // fails with the error text.
        if (!OpenDatabase() || !SeedDatabase(Context->Database))
            return false;
        // Marked as logged in so that LoginFill and node changes read the tree and the list.
        Context->LoggedIn = true;
        // Each question is kept with its caption, plus " warning" when flagged. It is answered
        // from Answers front to back, and yes once the queue is empty, so {true, false} answers
        // yes, then no, then yes to any later question.
        Context->Ask = [this](const QString &text, const QString &caption, bool warning) {
            Asked << text;
            AskedAs << caption + (warning ? QStringLiteral(" warning") : QString());
            return Answers.isEmpty() || Answers.takeFirst();
        };
        // Terminal commands are only recorded, and every one is reported as sent.
        Context->SendText = [this](const QString &message) {
            Sent << message;
            return true;
        };
        // Records the label. With TickedMachines empty the operator confirms without picking any
        // machine. A call that forbids an empty or a multiple choice counts as cancelled.
        Context->SelectMachines = [this](const QString &label, bool allowNone, bool allowMany) {
            MachineLabel = label;
            if (!allowNone || !allowMany)
                return false;
            Context->SelectedMachIDs = TickedMachines;
            return true;
        };
        // Keeps only the latest pair of wait lines.
        Context->ShowWait = [this](const QString &line1, const QString &line2) { WaitLines = {line1, line2}; };
        Page = std::make_unique<TUserPage>(*Context);
        // RunDialog hands each dialog to Dialog instead of running it, and Dialog's return stands
        // for OK. With no Dialog set, each dialog counts as cancelled.
        Page->RunDialog = [this](QDialog &dialog) { return Dialog ? Dialog(dialog) : false; };
        // Records caption, prompt and preset text joined with nothing between them, so renaming
        // A\B records 修改分组请输入组名：B. It returns Typed whatever was shown.
        Page->InputBox = [this](const QString &caption, const QString &prompt, const QString &text) {
            InputPrompts << caption + prompt + text;
            return Typed;
        };
        return true;
    }

    int AddGroup(const QString &path)
    {
        // Each seeded group gets OrderID 0. Returns the new Num, or 0 when the insert fails.
        return Context->Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {0, path}).value_or(0);
    }
    int AddUser(const TStaffRow &row)
    {
        // Values follow the column list below: active, the two flags, login name, name, gender
        // true (listed as 男), the digest of 123456, position, group, an empty remark, Finger1 and
        // Photo, then Monday to Sunday appended.
        QVariantList values{true,        row.Admin, row.Syn,          row.Login.isEmpty() ? row.Name : row.Login,
                            row.Name,    true,      Md5Hex("123456"), row.Business,
                            row.GroupID, QString(), row.Finger1,      row.Photo};
        for (int code : row.WorkTimes)
            values << code;
        return Context->Database
            .InsertRow({Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName, Staff::Gender,
                        Staff::Password, Staff::Business, Staff::GroupID, Staff::Remark, Staff::Finger1, Staff::Photo,
                        Staff::WorkTime1, Staff::WorkTime2, Staff::WorkTime3, Staff::WorkTime4, Staff::WorkTime5,
                        Staff::WorkTime6, Staff::WorkTime7},
                       values)
            .value_or(0);
    }
    QVariant StaffValue(int num, const QString &column)
    {
        TDbQuery query(Context->Database);
        // An invalid QVariant when the statement fails or the row is gone, which lets a test check
        // whether a row still exists with isValid.
        if (!query.Exec("select " + column + " from Staff where Num=?", {num}) || !query.Next())
            return {};
        return query.Value(OnlyValue);
    }
    // Every later update of the user's Staff row fails with "refused".
    bool RefuseStaffUpdates(const QString &userName)
    {
        // Installs a trigger that aborts only updates whose new UserName equals userName; other
        // rows still update. The error text contains "refused", which the tests look for.
        TDbQuery change(Context->Database);
        if (Context->Database.Engine() == TDatabaseEngine::Sqlite)
            return change.Exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE UPDATE ON Staff WHEN NEW.UserName = '%1' "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                   .arg(userName));
        // PostgreSQL needs the trigger function before the trigger, and both statements must
        // succeed.
        return change.Exec(QStringLiteral("CREATE FUNCTION Refuse() RETURNS trigger AS $$ BEGIN IF NEW.UserName = "
                                          "'%1' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
                                          "LANGUAGE plpgsql")
                               .arg(userName)) &&
               change.Exec("CREATE TRIGGER Refuse BEFORE UPDATE ON Staff FOR EACH ROW EXECUTE FUNCTION Refuse()");
    }
    QStringList GroupNames()
    {
        QStringList names;
        TDbQuery query(Context->Database);
        // In Num order; the list is empty when the statement fails.
        if (query.Exec("select GroupName from GroupList ORDER BY Num"))
            while (query.Next())
                names << query.Text(GroupList::GroupName);
        return names;
    }

    // The tree node of a group path, or a root by its text.
    QTreeWidgetItem *Node(const QString &path)
    {
        // Root nodes have no path and are matched by their text; all other nodes are matched by
        // the full path the page gives them. The first hit in tree order wins.
        for (QTreeWidgetItemIterator it(Page->TreeViewGroup); *it; ++it)
            if ((*it)->parent() ? TUserPage::NodeGroupPath(*it) == path : (*it)->text(0) == path)
                return *it;
        return nullptr;
    }
    bool ShowNode(const QString &path)
    {
        QTreeWidgetItem *node = Node(path);
        // Making the node current is what makes the page list its users; the checks of Listed
        // after ShowNode rely on this.
        if (node)
            Page->TreeViewGroup->setCurrentItem(node);
        return node;
    }
    QStringList ChildTexts(const QString &path)
    {
        QStringList texts;
        if (const QTreeWidgetItem *node = Node(path))
            for (int i = 0; i < node->childCount(); ++i)
                texts << node->child(i)->text(0);
        return texts;
    }
    QStringList Listed(int column = UserListColumn::Name)
    {
        QStringList texts;
        // The column defaults to the name; other columns read, for example, the Monday work code.
        for (int i = 0; i < Page->ListViewUser->topLevelItemCount(); ++i)
            texts << Page->ListViewUser->topLevelItem(i)->text(column);
        return texts;
    }
    void SelectRows(const QStringList &names)
    {
        // Clears first, so the selection is exactly the named rows; a name must match the whole
        // cell text.
        Page->ListViewUser->clearSelection();
        for (int i = 0; i < Page->ListViewUser->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = Page->ListViewUser->topLevelItem(i);
            row->setSelected(names.contains(row->text(UserListColumn::Name)));
        }
    }

    std::unique_ptr<TUserPage> Page;
    std::function<bool(QDialog &)> Dialog;
    QString Typed;
    QStringList Sent, InputPrompts, WaitLines;
    QList<bool> Answers;
    QList<int> TickedMachines;
    QString MachineLabel;
};

// Declares the fixture as f and fails the test with the fixture's and the connection's last error
// when Open fails.
#define OPEN_FIXTURE(f)                                                                                                \
    KRV_REQUIRE_DATABASE();                                                                                            \
    TFixture f;                                                                                                        \
    QVERIFY2(f.Open(), qPrintable(f.DatabaseError + f.Context->Database.LastError()))

// A dialog answer that fills the add or modify dialog.
std::function<bool(QDialog &)> FillUser(const QString &name, const QString &login, const QString &password,
                                        bool admin = false, int position = -2)
{
    // Captures by value because the returned function outlives this call. The reference
    // dynamic_cast throws std::bad_cast for any dialog that is no TUserForm. RadioButton4 makes an
    // administrator, RadioButton3 an ordinary user.
    return [=](QDialog &dialog) {
        auto &form = dynamic_cast<TUserForm &>(dialog);
        form.Edit1->setText(name);
        form.Edit2->setText(login);
        form.Edit3->setText(password);
        (admin ? form.RadioButton4 : form.RadioButton3)->setChecked(true);
        // -2 leaves the preset position alone; -1 would clear the combo's choice.
        if (position > -2)
            form.ComboBox1->setCurrentIndex(position);
        // A disabled OK is answered as Cancel, like an operator who cannot accept the dialog.
        return form.ButtonOk->isEnabled();
    };
}

} // namespace

class TestUserPage : public QObject {
    Q_OBJECT

private slots:
    // a\y merges into the same node A as A\B, and A has no GroupList row of its own. The user of
    // the missing group 999 is listed under all users only, not as ungrouped.
    void treeMergesGroupsByPath()
    {
        OPEN_FIXTURE(f);
        const int ab = f.AddGroup(R"(A\B)");
        f.AddGroup(R"(A\B\C)");
        const int ay = f.AddGroup(R"(a\y)");
        const int quote = f.AddGroup("O'Brien");
        f.AddUser({"inB", ab});
        f.AddUser({"inY", ay});
        f.AddUser({"quoted", quote});
        f.AddUser({"free", 0});
        f.AddUser({"lost", 999}); // its group was deleted
        f.Page->LoginFill();

        // Two roots: first the ungrouped node, which has no children, then all users, which holds
        // the group tree.
        QCOMPARE(f.Page->TreeViewGroup->topLevelItemCount(), 2);
        QCOMPARE(f.Page->TreeViewGroup->topLevelItem(0)->text(0), UngroupedNodeText);
        QCOMPARE(f.ChildTexts(UngroupedNodeText), QStringList());
        QCOMPARE(f.ChildTexts(AllUsersNodeText), (QStringList{"A", "O'Brien"}));
        QCOMPARE(f.ChildTexts("A"), (QStringList{"B", "y"}));
        QCOMPARE(f.ChildTexts(R"(A\B)"), QStringList{"C"});
        QCOMPARE(f.Page->SelectedNode(), f.Node(AllUsersNodeText));
        // All users is current after LoginFill and lists every user, the lost one included.
        QCOMPARE(f.Listed(), (QStringList{"inB", "inY", "quoted", "free", "lost"}));
        // The status panels show the page name, the current node's path or text, and the count of
        // listed users.
        QCOMPARE(f.Page->StatusPanels(), (QStringList{"用户管理", "所有用户", "5名员工"}));

        // A with no row and A\B\C without members list nobody. A\y finds the user stored under
        // a\y, and the ungrouped node holds only the user with group 0.
        const QList<QPair<QString, QStringList>> lists = {
            {"A", {}}, // no row of its own
            {R"(A\B)", {"inB"}},
            {R"(A\B\C)", {}},
            {R"(A\y)", {"inY"}},
            {"O'Brien", {"quoted"}},
            {UngroupedNodeText, {"free"}},
        };
        for (const auto &[path, names] : lists) {
            QVERIFY(f.ShowNode(path));
            QCOMPARE(f.Listed(), names);
        }
        QVERIFY(f.ShowNode(R"(A\B)"));
        QCOMPARE(f.Page->StatusPanels(), (QStringList{"用户管理", R"(A\B)", "1名员工"}));
        // With no current node the second panel is empty and the count is 0.
        f.Page->TreeViewGroup->setCurrentItem(nullptr);
        QCOMPARE(f.Page->StatusPanels(), (QStringList{"用户管理", "", "0名员工"}));

        // Not logged in: nothing is filled.
        f.Context->LoggedIn = false;
        // Logged out, a refresh leaves the old tree in place rather than clearing it.
        f.Page->RefreshGroupTree();
        QCOMPARE(f.ChildTexts(AllUsersNodeText), (QStringList{"A", "O'Brien"}));
    }

    void clickingANodeListsItsUsersAgain()
    {
        OPEN_FIXTURE(f);
        const int group = f.AddGroup("教学部");
        f.AddUser({"a", group});
        // Shown at a real size so that visualItemRect gives a point to click.
        f.Page->resize(800, 400);
        f.Page->show();
        f.Page->LoginFill();
        QTreeWidget *tree = f.Page->TreeViewGroup;
        const auto click = [&](const QString &path) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(f.Node(path)).center());
        };
        click("教学部");
        QCOMPARE(f.Page->SelectedNode(), f.Node("教学部"));
        QCOMPARE(f.Listed(), QStringList{"a"});
        // Clicking the node that is already current must still read the list again, which is why b
        // appears.
        f.AddUser({"b", group});
        click("教学部");
        QCOMPARE(f.Listed(), (QStringList{"a", "b"}));
    }

    // Without a login the page keeps nothing that no longer answers the choice and begins the new login;
    // once it is accepted the page reads the tree and the list again, keeping the node and the users
    // chosen.
    void readAgainAfterALostConnection()
    {
        OPEN_FIXTURE(f);
        const int group = f.AddGroup("教学部");
        f.AddUser({"a", group});
        f.AddUser({"b", group});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("教学部"));
        f.SelectRows({"b"});
        int logins = 0;
        // Counts the logins sent after a reconnection.
        f.Context->SendAfterReconnect = [&logins](const QString &) {
            ++logins;
            return true;
        };

        f.Context->LoggedIn = false;
        // Logged out: c is added to the database, and the refill sends one login, leaves Login
        // pending and keeps the old list a, b.
        f.AddUser({"c", group});
        f.Page->RefillAfterReconnection();
        QCOMPARE(logins, 1);
        QCOMPARE(f.Context->PendingCommand, QStringLiteral("Login"));
        QCOMPARE(f.Listed(), (QStringList{"a", "b"}));

        // Simulates the accepted login: with nothing pending, the refill reads both the tree and
        // the list again.
        f.Context->LoggedIn = true; // the new login accepted
        f.Context->PendingCommand.clear();
        f.Page->RefillAfterReconnection();
        QCOMPARE(f.Page->SelectedNode(), f.Node("教学部"));
        QCOMPARE(f.Listed(), (QStringList{"a", "b", "c"}));
        // The selection survives the refill: still only b.
        QCOMPARE(f.Page->SelectedStaffNums().size(), 1);
        QCOMPARE(f.Page->SelectedUserRows().first()->text(UserListColumn::Name), QStringLiteral("b"));

        f.Context->LoggedIn = false;
        f.Context->PendingCommand.clear();
        // Changing the node while logged out empties the list and starts a second login.
        QVERIFY(f.ShowNode(AllUsersNodeText));
        QCOMPARE(f.Listed(), QStringList{});
        QCOMPARE(logins, 2);
    }

    // A list that cannot be read is said with its reason; without the position names the users are
    // still listed.
    void listFailureIsSaid_data()
    {
        // Renaming a table away makes its reads fail. Without Staff nothing is listed; without
        // Business the user is listed with no position name. In both cases exactly one error names
        // the table.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("employees") << "Staff" << QStringList{};
        QTest::newRow("positions") << "Business" << QStringList{"a"};
    }

    void listFailureIsSaid()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, listed);
        OPEN_FIXTURE(f);
        f.AddUser({"a", 0});
        QVERIFY(TDbQuery(f.Context->Database).Exec(QStringLiteral("ALTER TABLE %1 RENAME TO Gone").arg(table)));
        f.Page->LoginFill();
        QCOMPARE(f.Listed(), listed);
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("读取数据库失败：")) &&
                     f.Errors[0].contains(table, Qt::CaseInsensitive),
                 qPrintable(f.Errors[0]));
    }

    void listRowShowsTheStaffColumns_data()
    {
        QTest::addColumn<int>("business");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("syn");
        QTest::addColumn<QString>("finger1");
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("image");
        QTest::addColumn<bool>("mark");
        // Position 3 reads 主任; positions 0 and 8 read nothing. Image 2 marks a synchronised
        // ordinary user, 1 a synchronised administrator and 0 an unsynchronised administrator; the
        // mark of column 0 follows Finger1.
        QTest::newRow("third position, synchronised user") << 3 << false << true << ""
                                                           << "主任" << 2 << false;
        QTest::newRow("no position, synchronised admin") << 0 << true << true << "tpl"
                                                         << "" << 1 << true;
        QTest::newRow("position past the list, not synchronised admin") << 8 << true << false << "tpl"
                                                                        << "" << 0 << true;
    }
    void listRowShowsTheStaffColumns()
    {
        QFETCH(int, business);
        QFETCH(bool, admin);
        QFETCH(bool, syn);
        QFETCH(QString, finger1);
        QFETCH(QString, position);
        QFETCH(int, image);
        QFETCH(bool, mark);
        OPEN_FIXTURE(f);
        // Work codes run from 7 on Monday to 0 on Sunday, so each day's column can be told apart.
        const int num = f.AddUser({"张三", 0, "zhang", business, admin, syn, {7, 1, 2, 3, 4, 5, 0}, finger1, "face"});
        f.AddUser({"next", 0}); // the fill goes on after the row
        f.Page->LoginFill();
        QCOMPARE(f.Listed().size(), 2);
        const QTreeWidgetItem *row = f.Page->ListViewUser->topLevelItem(0);
        QStringList cells;
        for (int column = 0; column < UserListColumn::Count; ++column)
            cells << row->text(column);
        // Sixteen cells: Num, name, gender, type and position, then three empty cells, the seven
        // work codes and an empty last cell.
        QCOMPARE(cells, (QStringList{QString::number(num), "张三", "男", admin ? "管理员" : "普通用户", position, "",
                                     "", "", "7", "1", "2", "3", "4", "5", "0", ""}));
        QCOMPARE(RowImage(row), image);
        QCOMPARE(HasTemplateMark(row, 0), mark);
        QVERIFY(!HasTemplateMark(row, 1));
        // Mark 2 is expected in every row here, mark 1 in none.
        QVERIFY(HasTemplateMark(row, 2));
        f.Page->resize(1000, 400);
        // Grabbing runs the list's own paint code for these rows.
        QVERIFY(!f.Page->ListViewUser->grab().isNull()); // the rows' own drawing
    }

    void sortByNameKeepsTheGroup()
    {
        OPEN_FIXTURE(f);
        // Three users in the group and one outside it, to show that sorting keeps the list to the
        // current node.
        const int group = f.AddGroup("教学部");
        for (const char *name : {"张三", "李四", "王五"})
            f.AddUser({name, group});
        f.AddUser({"安然", 0});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("教学部"));
        QCOMPARE(f.Listed(), (QStringList{"张三", "李四", "王五"}));
        f.Page->MPopSortNameClick();
        QVERIFY(f.Page->MPopSortName->isChecked() && !f.Page->MPopSortNum->isChecked());
        QCOMPARE(f.Page->SelectedNode(), f.Node("教学部"));
        // Name order gives 李四, 王五, 张三, and number order restores insertion order.
        QCOMPARE(f.Listed(), (QStringList{"李四", "王五", "张三"}));
        f.Page->MPopSortNumClick();
        QCOMPARE(f.Listed(), (QStringList{"张三", "李四", "王五"}));
    }

    void addUser_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("group"); // the group path the user joins
        // group is the path that the new row must join; it is empty for GroupID 0. All users,
        // ungrouped, and A (a node without a row of its own) add ungrouped users.
        QTest::newRow("under a group") << R"(A\B)"
                                       << "李四"
                                       << "lisi"
                                       << ""
                                       << R"(A\B)";
        QTest::newRow("under all users") << AllUsersNodeText << "李四"
                                         << "lisi"
                                         << ""
                                         << "";
        QTest::newRow("under ungrouped") << UngroupedNodeText << "李四"
                                         << "lisi"
                                         << ""
                                         << "";
        QTest::newRow("under a node without a row") << "A"
                                                    << "李四"
                                                    << "lisi"
                                                    << ""
                                                    << "";
        // Names are checked against names and login names against login names, without regard to
        // case. ZHANG clashes with zhang and 张三 with 张三, but a login name equal to another user's
        // name is accepted.
        QTest::newRow("login name taken, other case") << AllUsersNodeText << "李四"
                                                      << "ZHANG"
                                                      << "该用户名或登录名已经存在。"
                                                      << "";
        QTest::newRow("name taken") << AllUsersNodeText << "张三"
                                    << "zs"
                                    << "该用户名或登录名已经存在。"
                                    << "";
        QTest::newRow("login equal to another's name") << AllUsersNodeText << "李四"
                                                       << "张三"
                                                       << ""
                                                       << "";
    }
    void addUser()
    {
        QFETCH(QString, node);
        QFETCH(QString, name);
        QFETCH(QString, login);
        QFETCH(QString, message);
        QFETCH(QString, group);
        OPEN_FIXTURE(f);
        const int groupNum = f.AddGroup(R"(A\B)");
        f.AddUser({"张三", groupNum, "zhang"});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(node));
        const int listedBefore = f.Listed().size();
        bool shownEmpty = false;
        f.Dialog = [&](QDialog &dialog) {
            auto &form = dynamic_cast<TUserAddForm &>(dialog);
            // The add dialog starts blank, with the first radio button and the position 教职工
            // preset.
            shownEmpty = form.Edit1->text().isEmpty() && form.RadioButton1->isChecked() &&
                         form.ComboBox1->currentText() == QStringLiteral("教职工");
            // Blanks around the name, password and remark are trimmed before storing. RadioButton2
            // stores gender 0, which is listed as 女.
            form.Edit1->setText(" " + name + " ");
            form.Edit2->setText(login);
            form.Edit3->setText(" secret6 ");
            form.Edit4->setText(" 备注 ");
            form.RadioButton2->setChecked(true);
            return true;
        };
        f.Page->ToolButton5Click();
        QVERIFY(shownEmpty);
        if (!message.isEmpty()) {
            QCOMPARE(f.Told, QStringList{message});
            QCOMPARE(f.Listed().size(), listedBefore);
            return;
        }
        QCOMPARE(f.Told, QStringList());
        QCOMPARE(f.Listed().size(), listedBefore + 1);
        // The new row is appended after the rows already listed.
        const QTreeWidgetItem *row = f.Page->ListViewUser->topLevelItem(listedBefore);
        const int num = row->text(0).toInt();
        QCOMPARE(row->text(UserListColumn::Name), name);
        QCOMPARE(row->text(UserListColumn::Gender), QStringLiteral("女"));
        QCOMPARE(row->text(UserListColumn::Position), QStringLiteral("教职工"));
        QCOMPARE(row->text(UserListColumn::Monday + 6), QStringLiteral("0"));
        QCOMPARE(row->text(UserListColumn::Remark), QStringLiteral("备注"));
        QCOMPARE(RowImage(row), 0);
        QCOMPARE(f.StaffValue(num, "UserName").toString(), name);
        QCOMPARE(f.StaffValue(num, "Password").toString(), Md5Hex("secret6"));
        // Business 7 is the preset 教职工: positions are stored as their list index plus one.
        QCOMPARE(f.StaffValue(num, "Business").toInt(), 7);
        QCOMPARE(f.StaffValue(num, "Active").toInt(), 1);
        QCOMPARE(f.StaffValue(num, "Gender").toInt(), 0);
        QCOMPARE(f.StaffValue(num, "GroupID").toInt(), group.isEmpty() ? 0 : groupNum);
        // LoginDate is filled when the row is inserted.
        QVERIFY(!f.StaffValue(num, "LoginDate").toString().isEmpty());
    }

    // A user added under a group whose rows cannot be read is refused with the reason, before the
    // dialog, rather than added ungrouped.
    void addUserUnderAnUnreadableGroupIsSaid()
    {
        OPEN_FIXTURE(f);
        f.AddGroup(R"(A\B)");
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(R"(A\B)"));
        // GroupList is renamed away after the tree was read, so the lookup of the group's row
        // fails before any dialog.
        QVERIFY(TDbQuery(f.Context->Database).Exec(QStringLiteral("ALTER TABLE GroupList RENAME TO Gone")));
        bool shown = false;
        f.Dialog = [&shown](QDialog &) { return shown = true; };
        f.Page->ToolButton5Click();
        QVERIFY(!shown);
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("读取数据库失败：")), qPrintable(f.Errors[0]));
    }

    // A user added under a group that another administrator renamed or deleted while the dialog was
    // open is refused with the group named, nothing is written, and the tree is read again; a rename
    // in case only leaves the same group.
    void addedUserWhoseGroupWentMeanwhileIsRefused_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("added");
        QTest::newRow("deleted") << R"(delete from GroupList where GroupName='A\B')" << false;
        QTest::newRow("renamed") << R"(update GroupList set GroupName='A\C' where GroupName='A\B')" << false;
        QTest::newRow("renamed in case only")
            << R"(update GroupList set GroupName='a\b' where GroupName='A\B')" << true;
    }
    void addedUserWhoseGroupWentMeanwhileIsRefused()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, added);
        OPEN_FIXTURE(f);
        const int group = f.AddGroup(R"(A\B)");
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(R"(A\B)"));
        // The other administrator's change happens while the dialog is open, before OK.
        f.Dialog = [&](QDialog &dialog) {
            TDbQuery change(f.Context->Database);
            return change.Exec(meanwhile) && FillUser("李四", "lisi", "123456")(dialog);
        };
        f.Page->ToolButton5Click();
        TDbQuery staff(f.Context->Database);
        QVERIFY(staff.Exec("select GroupID from Staff where UserName=?", {QStringLiteral("李四")}));
        // A rename that changes only case still finds the group: the user joins its Num and
        // nothing is said.
        if (added) {
            QVERIFY(staff.Next());
            QCOMPARE(staff.Int(Staff::GroupID), group);
            QVERIFY(f.Told.isEmpty());
            return;
        }
        QVERIFY(!staff.Next());
        // Deleted or renamed: nothing is written, the tree is read again, all users becomes
        // current and A\B is gone.
        QCOMPARE(f.Told, QStringList{QStringLiteral("分组“A\\B”已不存在（可能已被其他管理员修改或删除），没有添加用户。"
                                                    "分组已重新读取。")});
        QCOMPARE(f.Page->SelectedNode(), f.Node(AllUsersNodeText));
        QVERIFY(!f.Node(R"(A\B)"));
    }

    // Control characters are refused before anything reaches the database, so that both engines
    // store the same (one would keep a NUL, the other refuse the statement).
    void controlCharactersReachNoTable_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a user's name") << "add user" << QStringLiteral("李\t五")
                                       << QStringLiteral("姓名中不能有制表符。");
        QTest::newRow("a user's password") << "add user" << QStringLiteral("123") + QChar(0) + QStringLiteral("456")
                                           << QStringLiteral("密码中不能有空字符。");
        QTest::newRow("a new password") << "set password" << QStringLiteral("123") + QChar(0) + QStringLiteral("456")
                                        << QStringLiteral("密码中不能有空字符。");
        QTest::newRow("a group's name") << "add group" << QStringLiteral("两\n行")
                                        << QStringLiteral("组名中不能有换行符。");
        QTest::newRow("a group's new name")
            << "rename group" << QStringLiteral("两\n行") << QStringLiteral("组名中不能有换行符。");
    }
    void controlCharactersReachNoTable()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        OPEN_FIXTURE(f);
        f.AddGroup("B");
        const int zhang = f.AddUser({"张三", 0});
        f.Page->LoginFill();
        f.SelectRows({"张三"});
        // The dialogs' own OK: a refused text keeps the dialog open, and the operator then cancels.
        f.Dialog = [&](QDialog &dialog) {
            // A user form gets a valid input, with the text placed in the password edit when it
            // holds a NUL and in the name otherwise; then the real OK is clicked.
            if (auto *user = dynamic_cast<TUserForm *>(&dialog)) {
                FillUser("李四", "lisi", "123456")(dialog);
                (text.contains(QChar(0)) ? user->Edit3 : user->Edit1)->setText(text);
                user->ButtonOk->click();
            } else if (auto *password = dynamic_cast<TSetPasswordForm *>(&dialog)) {
                // The password form answers with its OK button's state after the click, not with
                // the dialog's result.
                password->EditPassword->setText(text);
                password->ButtonOk->click();
                return password->ButtonOk->isEnabled();
            }
            // A user form answers with its result, which stays Rejected when OK refused the text.
            return dialog.result() == QDialog::Accepted;
        };
        // The group commands read their text from InputBox.
        f.Typed = text;
        if (command == "add user") {
            f.Page->ToolButton5Click();
        } else if (command == "set password") {
            f.Page->BtnUserSetPasswordClick();
        } else {
            QVERIFY(f.ShowNode(command == "add group" ? AllUsersNodeText : QStringLiteral("B")));
            (command == "add group" ? f.Page->BtnGroupAddClick() : f.Page->BtnGroupModifyClick());
        }
        // One refusal each. Afterwards Staff still holds only 张三 with the seeded password, and
        // GroupList holds only B.
        QCOMPARE(f.Told, QStringList{refusal});
        TDbQuery count(f.Context->Database);
        QVERIFY(count.Exec("select Count(*) from Staff") && count.Next());
        QCOMPARE(count.Int(OnlyValue), 1);
        QCOMPARE(f.StaffValue(zhang, "Password").toString(), Md5Hex("123456"));
        QCOMPARE(f.GroupNames(), QStringList{"B"});
    }

    void addUserNeedsANode()
    {
        OPEN_FIXTURE(f);
        f.Page->LoginFill();
        // Without a current node, adding a user is refused with a message.
        f.Page->TreeViewGroup->setCurrentItem(nullptr);
        f.Dialog = FillUser("李四", "lisi", "123456");
        f.Page->ToolButton5Click();
        QCOMPARE(f.Told, QStringList{"请选择要该用户所在的组。"});
    }

    void modifyUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("syn");
        QTest::addColumn<QString>("digest");
        // kept is the seeded digest; leaving StoredPasswordMark in the password edit keeps it.
        const QString kept = Md5Hex("123456");
        // syn: changing only the login name or the password keeps the user synchronised. Changing
        // the name (even only its case) or the type clears the flag.
        QTest::newRow("login name only: stays synchronised") << "zhang"
                                                             << "zs"
                                                             << "[rgxakg]" << false << "" << true << kept;
        QTest::newRow("case of the name") << "Zhang"
                                          << "zhang"
                                          << "[rgxakg]" << false << "" << false << kept;
        QTest::newRow("type") << "zhang"
                              << "zhang"
                              << "[rgxakg]" << true << "" << false << kept;
        // The mark with an inner blank is a different string, so it is hashed as the new password;
        // a typed password is trimmed first.
        QTest::newRow("marker with a blank is a password") << "zhang"
                                                           << "zhang"
                                                           << "[rgxakg ]" << false << "" << true << Md5Hex("[rgxakg ]");
        QTest::newRow("new password trimmed") << "zhang"
                                              << "zhang"
                                              << " abcdef " << false << "" << true << Md5Hex("abcdef");
        // A name or login name that matches another user's, case aside, refuses the whole change:
        // the row and the stored name stay zhang.
        QTest::newRow("another's name, other case")
            << "LI"
            << "zhang"
            << "[rgxakg]" << false << "该用户名或登录名已经存在。" << true << kept;
        QTest::newRow("another's login name") << "zhang"
                                              << "LISI"
                                              << "[rgxakg]" << false << "该用户名或登录名已经存在。" << true << kept;
    }
    void modifyUser()
    {
        QFETCH(QString, name);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, admin);
        QFETCH(QString, message);
        QFETCH(bool, syn);
        QFETCH(QString, digest);
        OPEN_FIXTURE(f);
        // Position 3 (主任), ordinary and synchronised: this is what the modify dialog must show.
        const int num = f.AddUser({"zhang", 0, "zhang", 3, false, true});
        f.AddUser({"li", 0, "lisi"});
        f.Page->LoginFill();
        f.SelectRows({"zhang"});
        bool shownRight = false;
        f.Dialog = [&](QDialog &dialog) {
            auto &form = dynamic_cast<TUserModifyForm &>(dialog);
            shownRight = form.Edit1->text() == "zhang" && form.Edit2->text() == "zhang" &&
                         form.Edit3->text() == StoredPasswordMark && form.RadioButton3->isChecked() &&
                         form.ComboBox1->currentText() == "主任";
            return FillUser(name, login, password, admin)(dialog);
        };
        f.Page->ToolButton6Click();
        QVERIFY(shownRight);
        QCOMPARE(f.Told, message.isEmpty() ? QStringList() : QStringList{message});
        const QTreeWidgetItem *row = f.Page->FindUserRow(QString::number(num));
        QCOMPARE(f.StaffValue(num, "Password").toString(), digest);
        QCOMPARE(f.StaffValue(num, "Syn").toInt(), int(syn));
        // UserRowImage gives the image for the stored flags. A refused change keeps 2, the image
        // of the synchronised ordinary user.
        QCOMPARE(RowImage(row), message.isEmpty() ? UserRowImage(syn, admin) : 2);
        QCOMPARE(row->text(UserListColumn::Name), message.isEmpty() ? name : QStringLiteral("zhang"));
        QCOMPARE(f.StaffValue(num, "UserName").toString(), message.isEmpty() ? name : QStringLiteral("zhang"));
    }

    void modifyPresetsThePosition_data()
    {
        QTest::addColumn<int>("business");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("stored");
        // Business 9 is past the seven positions, so the last one (index 6) is shown and OK stores
        // 7. Business 0 shows no choice and keeps 0; business 1 shows index 0.
        QTest::newRow("past the list: the last") << 9 << 6 << 7;
        QTest::newRow("none") << 0 << -1 << 0;
        QTest::newRow("the first") << 1 << 0 << 1;
    }
    void modifyPresetsThePosition()
    {
        QFETCH(int, business);
        QFETCH(int, index);
        QFETCH(int, stored);
        OPEN_FIXTURE(f);
        const int num = f.AddUser({"zhang", 0, "zhang", business});
        f.Page->LoginFill();
        f.SelectRows({"zhang"});
        int shown = -2;
        f.Dialog = [&](QDialog &dialog) {
            shown = dynamic_cast<TUserModifyForm &>(dialog).ComboBox1->currentIndex();
            return true;
        };
        f.Page->ToolButton6Click();
        QCOMPARE(shown, index);
        QCOMPARE(f.StaffValue(num, "Business").toInt(), stored);
    }

    void modifyNeedsAUserThatExists()
    {
        OPEN_FIXTURE(f);
        const int num = f.AddUser({"zhang", 0});
        f.Page->LoginFill();
        // First with no row selected, which only tells the operator to choose one.
        f.Page->ToolButton6Click();
        // The row vanishes from the database but stays listed, so the selected user no longer
        // exists when it is modified.
        QVERIFY(TDbQuery(f.Context->Database).Exec("DELETE FROM Staff WHERE Num=?", {num}));
        f.SelectRows({"zhang"});
        f.Dialog = [](QDialog &) { return true; };
        f.Page->ToolButton6Click();
        QCOMPARE(f.Told, (QStringList{"请选择要修改的用户。", "该用户不存在。"}));
    }

    // The employees cannot be read when a user is added or changed: the reason is said, nothing is
    // written and no user is taken as missing.
    void unreadableEmployeesAreSaid_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("add") << true;
        QTest::newRow("modify") << false;
    }

    void unreadableEmployeesAreSaid()
    {
        QFETCH(bool, adding);
        OPEN_FIXTURE(f);
        f.AddUser({"zhang", 0});
        f.Page->LoginFill();
        f.SelectRows({"zhang"});
        f.Dialog = FillUser("李四", "lisi", "123456");
        // Staff is renamed away after the list was read, so the page's read of the employees
        // fails.
        QVERIFY(TDbQuery(f.Context->Database).Exec("ALTER TABLE Staff RENAME TO Gone"));
        if (adding)
            f.Page->ToolButton5Click();
        else
            f.Page->ToolButton6Click();
        // The failure is reported as one error naming Staff, not as a missing user or a name
        // clash.
        QCOMPARE(f.Told, QStringList{});
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("读取数据库失败：")) &&
                     f.Errors[0].contains("Staff", Qt::CaseInsensitive),
                 qPrintable(f.Errors[0]));
        // Restored; the list still shows zhang alone, so nothing was added or changed.
        QVERIFY(TDbQuery(f.Context->Database).Exec("ALTER TABLE Gone RENAME TO Staff"));
        QCOMPARE(f.Listed(), QStringList{"zhang"});
    }

    void deleteFromTheDatabaseOnly()
    {
        OPEN_FIXTURE(f);
        for (const char *name : {"a", "b", "c", "d"})
            f.AddUser({name, 0});
        f.Page->LoginFill();
        f.SelectRows({"a", "b", "c"});
        // The first question is answered yes, and the second, which says that no terminal is
        // ticked, is answered no.
        f.Answers = {true, false}; // no terminal ticked, and no to going on
        f.Page->ToolButton7Click();
        QCOMPARE(f.Listed(), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(f.MachineLabel, QStringLiteral("同时从以下考勤机删除用户："));
        QCOMPARE(f.Asked.size(), 2);
        QVERIFY(f.Asked[1].startsWith("您没有选中任何考勤机。"));

        // With both answered yes, the rows go from the database only: no terminal command is sent
        // and nothing is pending.
        f.Answers = {true, true};
        f.Page->ToolButton7Click();
        QCOMPARE(f.Listed(), QStringList{"d"});
        TDbQuery count(f.Context->Database);
        QVERIFY(count.Exec("select Count(*) from Staff") && count.Next());
        QCOMPARE(count.Int(OnlyValue), 1);
        QVERIFY(f.Sent.isEmpty());
        QVERIFY(f.Context->PendingCommand.isEmpty());
    }

    void deleteStartsTheTerminalChain()
    {
        OPEN_FIXTURE(f);
        QStringList nums;
        for (const char *name : {"a", "b", "c"})
            nums << QString::number(f.AddUser({name, 0}));
        f.Page->LoginFill();
        f.SelectRows({"a", "c"});
        // Terminals 3 and 5 are ticked. The pending list holds both selected Nums in list order,
        // and the chain starts with the first one.
        f.TickedMachines = {3, 5};
        f.Page->ToolButton7Click();
        QCOMPARE(f.Asked.size(), 1);
        QCOMPARE(f.Context->PendingUserList, (QStringList{nums[0], nums[2]}));
        QCOMPARE(f.Context->PendingCommand, QStringLiteral("DelUser"));
        // DelUser, the first Num, then the ticked machines, comma-separated.
        QCOMPARE(f.Sent, QStringList{"DelUser," + nums[0] + ",3,5"});
        QCOMPARE(f.WaitLines, (QStringList{"正在删除，请稍候...", "删除用户[" + nums[0] + "]..."}));
        QCOMPARE(f.Listed().size(), 3); // the reply handler deletes
        QVERIFY(f.StaffValue(nums[0].toInt(), "Num").isValid());

        // While the chain runs, nothing else starts.
        f.Page->ToolButton7Click();
        // A second delete while the chain runs is refused without asking any question.
        QCOMPARE(f.Told, QStringList{"请等待上一条命令完成。"});
        QCOMPARE(f.Asked.size(), 1);

        // The reply handler's signal removes just that row from the list.
        emit f.Context->StaffRowDeleted(nums[0]);
        QCOMPARE(f.Listed(), (QStringList{"b", "c"}));

        f.Page->ListViewUser->clearSelection();
        f.Page->ToolButton7Click();
        // An empty selection is reported as such.
        QCOMPARE(f.Told.last(), QStringLiteral("请选择要删除的用户。"));
    }

    void setWorkPeriods()
    {
        OPEN_FIXTURE(f);
        const int a = f.AddUser({"a", 0, "a", 7, false, false, {1, 2, 3, 4, 5, 6, 0}});
        const int b = f.AddUser({"b", 0, "b", 7, false, false, {7, 7, 7, 7, 7, 7, 7}});
        const int c = f.AddUser({"c", 0});
        f.Page->LoginFill();
        std::array<int, 7> shown{};
        // shown converts the dialog's ticks back into codes, so it records what FormShow preset.
        f.Dialog = [&](QDialog &dialog) {
            auto &form = dynamic_cast<TWorkTimeForm &>(dialog);
            for (int day = 0; day < 7; ++day)
                shown[day] = WorkPeriodCode::FromPeriods(form.CheckBoxes[day][0]->isChecked(),
                                                         form.CheckBoxes[day][1]->isChecked(),
                                                         form.CheckBoxes[day][2]->isChecked());
            form.CheckBoxes[6][1]->setChecked(true); // Sunday afternoon
            form.ButtonOkClick();
            return true;
        };
        f.SelectRows({"a"});
        f.Page->BtnUserSetWorkClick();
        // One user: the dialog shows that user's own codes.
        QCOMPARE(shown, (std::array<int, 7>{1, 2, 3, 4, 5, 6, 0}));
        QCOMPARE(f.StaffValue(a, "WorkTime7").toInt(), 2);

        f.SelectRows({"a", "b"});
        f.Page->BtnUserSetWorkClick();
        // Two users: the dialog starts from the fixed preset of 4 on weekdays and 0 at the
        // weekend, not from either user's codes, and OK writes the same seven codes to both.
        QCOMPARE(shown, (std::array<int, 7>{4, 4, 4, 4, 4, 0, 0}));
        for (int num : {a, b}) {
            QCOMPARE(f.StaffValue(num, "WorkTime1").toInt(), 4);
            QCOMPARE(f.StaffValue(num, "WorkTime6").toInt(), 0);
            QCOMPARE(f.StaffValue(num, "WorkTime7").toInt(), 2);
        }
        // Only the selected rows' cells change; c keeps 0.
        QCOMPARE(f.Listed(UserListColumn::Monday), (QStringList{"4", "4", "0"}));
        QCOMPARE(f.Listed(UserListColumn::Monday + 6), (QStringList{"2", "2", "0"}));
        QCOMPARE(f.StaffValue(c, "WorkTime7").toInt(), 0);

        f.Page->ListViewUser->clearSelection();
        f.Page->BtnUserSetWorkClick();
        QCOMPARE(f.Told, QStringList{"请选择要设置的用户。"});

        // A deletion reply handled while the dialog is open removes a chosen row: the others
        // still get the change.
        f.SelectRows({"a", "c"});
        // Row a is removed while the dialog is open, yet c still gets the codes, leaving b and c
        // listed.
        f.Dialog = [&](QDialog &dialog) {
            emit f.Context->StaffRowDeleted(QString::number(a));
            dynamic_cast<TWorkTimeForm &>(dialog).ButtonOkClick();
            return true;
        };
        f.Page->BtnUserSetWorkClick();
        QCOMPARE(f.Listed(UserListColumn::Monday), (QStringList{"4", "4"}));
        QCOMPARE(f.StaffValue(c, "WorkTime1").toInt(), 4);
    }

    void moveUsersToAGroup()
    {
        OPEN_FIXTURE(f);
        const int shown = f.AddGroup("教学部");
        const int other = f.AddGroup("O'Brien");
        const int a = f.AddUser({"a", shown});
        const int b = f.AddUser({"b", shown});
        f.AddUser({"c", shown});
        f.AddUser({"free", 0});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("教学部"));

        // One user: the picker starts at the shown group; two adjacent rows leave the list.
        QStringList entries;
        int preset = -1;
        int choose = 2;
        // Records each picker entry as its text and GroupIDList value, and the preset index, then
        // picks choose, which carries over from one call to the next.
        f.Dialog = [&](QDialog &dialog) {
            auto &form = dynamic_cast<TAllGroupForm &>(dialog);
            entries.clear();
            for (int i = 0; i < form.ComboBox1->count(); ++i)
                entries << form.ComboBox1->itemText(i) + "=" + QString::number(form.GroupIDList[i]);
            preset = form.ComboBox1->currentIndex();
            form.ComboBox1->setCurrentIndex(choose);
            return true;
        };
        f.SelectRows({"a"});
        choose = 1;
        // Moving a into the group already shown keeps every row.
        f.Page->BtnUserSetGroupClick();
        // [未分组] with ID 0 comes first, then the groups.
        QCOMPARE(entries,
                 (QStringList{"[未分组]=0", "教学部=" + QString::number(shown), "O'Brien=" + QString::number(other)}));
        // One user: the picker is preset to the shown node's group, 教学部 at index 1.
        QCOMPARE(preset, 1);
        QCOMPARE(f.Listed(), (QStringList{"a", "b", "c"}));

        f.SelectRows({"a", "b"});
        choose = 2;
        f.Page->BtnUserSetGroupClick();
        // Two users: preset 0. Moved to O'Brien, they leave the 教学部 list and c stays.
        QCOMPARE(preset, 0);
        QCOMPARE(f.Listed(), QStringList{"c"});
        QCOMPARE(f.StaffValue(a, "GroupID").toInt(), other);
        QCOMPARE(f.StaffValue(b, "GroupID").toInt(), other);

        // Under "所有用户" every row stays, and one user's picker starts at "[未分组]".
        QVERIFY(f.ShowNode(AllUsersNodeText));
        f.SelectRows({"a"});
        // Under all users nobody leaves the list; a goes back to group 0.
        choose = 0;
        f.Page->BtnUserSetGroupClick();
        QCOMPARE(preset, 0);
        QCOMPARE(f.Listed().size(), 4);
        QCOMPARE(f.StaffValue(a, "GroupID").toInt(), 0);

        // Under "未分组用户": "[未分组]" keeps the row, a group removes it.
        QVERIFY(f.ShowNode(UngroupedNodeText));
        QCOMPARE(f.Listed(), (QStringList{"a", "free"}));
        f.SelectRows({"a", "free"});
        // choose is still 0, so both stay ungrouped and listed; then free alone is moved into 教学部
        // and leaves the list.
        f.Page->BtnUserSetGroupClick();
        QCOMPARE(f.Listed(), (QStringList{"a", "free"}));
        f.SelectRows({"free"});
        choose = 1;
        f.Page->BtnUserSetGroupClick();
        QCOMPARE(f.Listed(), QStringList{"a"});
    }

    void resetPasswords()
    {
        OPEN_FIXTURE(f);
        QList<int> nums;
        for (const char *name : {"a", "b", "c", "d"})
            nums << f.AddUser({name, 0});
        f.Page->LoginFill();
        f.SelectRows({"a", "b", "c"});
        f.Dialog = [](QDialog &dialog) {
            auto &form = dynamic_cast<TSetPasswordForm &>(dialog);
            // Blanks around the new password are trimmed before hashing; d, not selected, keeps
            // 123456.
            form.EditPassword->setText(" 新密码123 ");
            return form.ButtonOk->isEnabled();
        };
        f.Page->BtnUserSetPasswordClick();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.StaffValue(nums[i], "Password").toString(), i < 3 ? Md5Hex("新密码123") : Md5Hex("123456"));
        QVERIFY(f.Told.isEmpty());

        // One deleted meanwhile, one refused by the database: each is said, the others are set.
        TDbQuery change(f.Context->Database);
        // b is deleted and c refused by the trigger. One database error names c, one message names
        // b, a is set, and b leaves the list.
        QVERIFY(change.Exec("delete from Staff where Num=?", {nums[1]}));
        QVERIFY(f.RefuseStaffUpdates("c"));
        f.SelectRows({"a", "b", "c"});
        f.Page->BtnUserSetPasswordClick();
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("写入数据库失败：")) && f.Errors[0].contains("refused") &&
                     f.Errors[0].endsWith(QStringLiteral("\n未能设置密码的用户：c")),
                 qPrintable(f.Errors[0]));
        QCOMPARE(f.Told, QStringList{"1个用户已被删除（可能是其他管理员所为），没有设置密码。\n已删除的用户：b"});
        QCOMPARE(f.Listed(), (QStringList{"a", "c", "d"}));
    }

    // Work periods and groups of several users: a user the database refuses and one deleted meanwhile
    // are each said (with the reason), the others are written.
    void refusedChangesOfSelectedUsersAreSaid_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("work periods") << QStringLiteral("设置工作时段");
        QTest::newRow("group") << QStringLiteral("设置分组");
    }
    void refusedChangesOfSelectedUsersAreSaid()
    {
        QFETCH(QString, change);
        // Both commands share one way of reporting: the change's caption fills in the text of the
        // error and of the message.
        const bool workPeriods = change == QStringLiteral("设置工作时段");
        OPEN_FIXTURE(f);
        const int group = f.AddGroup("教学部");
        QList<int> nums;
        for (const char *name : {"a", "b", "c"})
            nums << f.AddUser({name, 0});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(AllUsersNodeText));
        QVERIFY(TDbQuery(f.Context->Database).Exec("delete from Staff where Num=?", {nums[1]}));
        QVERIFY(f.RefuseStaffUpdates("c"));
        f.SelectRows({"a", "b", "c"});
        // The buttons are clicked rather than their slots called, so the path goes through the
        // signal connections.
        f.Dialog = [&](QDialog &dialog) {
            if (workPeriods) {
                auto &form = dynamic_cast<TWorkTimeForm &>(dialog);
                form.CheckBoxes[6][1]->setChecked(true); // Sunday afternoon
                form.ButtonOkClick();
            } else {
                dynamic_cast<TAllGroupForm &>(dialog).ComboBox1->setCurrentIndex(1);
            }
            return true;
        };
        (workPeriods ? f.Page->BtnUserSetWork : f.Page->BtnUserSetGroup)->click();
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("写入数据库失败：")) && f.Errors[0].contains("refused") &&
                     f.Errors[0].endsWith(QStringLiteral("\n未能%1的用户：c").arg(change)),
                 qPrintable(f.Errors[0]));
        QCOMPARE(f.Told,
                 QStringList{
                     QStringLiteral("1个用户已被删除（可能是其他管理员所为），没有%1。\n已删除的用户：b").arg(change)});
        QCOMPARE(f.Listed(), (QStringList{"a", "c"}));
        // a, the only user neither deleted nor refused, was written.
        if (workPeriods)
            QCOMPARE(f.StaffValue(nums[0], "WorkTime7").toInt(), 2);
        else
            QCOMPARE(f.StaffValue(nums[0], "GroupID").toInt(), group);
    }

    // A database busy with another writer gives up soon: the operator reads why and may try again;
    // the user is added, changed or deleted once the other writer is done, or, given up, stays as he was.
    void userWritesOnABusyDatabase_data() { AddBusyWriteRows({"add", "modify", "delete"}); }
    void userWritesOnABusyDatabase()
    {
        QFETCH(QString, action);
        QFETCH(bool, retry);
        // Skipped on PostgreSQL, where the write would wait for the other writer instead of
        // failing.
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        OPEN_FIXTURE(f);
        f.AddUser({"zhang", 0});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(AllUsersNodeText));
        f.SelectRows({"zhang"});
        f.Dialog = FillUser("李四", "lisi", "123456");
        // Another connection holds the write lock, and a 50 ms busy timeout makes the page's write
        // fail quickly.
        TOtherWriter other;
        QVERIFY(other.Hold(f.Test->Settings));
        f.Context->Database.SetSqliteBusyTimeout(50);
        // The retry question goes to the other writer, which answers with retry.
        f.Context->Ask = [&](const QString &text, const QString &, bool) { return other.Answer(text, retry); };
        (action == "add"      ? f.Page->ToolButton5
         : action == "modify" ? f.Page->ToolButton6
                              : f.Page->ToolButton7)
            ->click();
        // Exactly one question, quoting the engine's locked text, and no error or message beyond
        // it.
        QCOMPARE(
            other.RetryQuestions,
            QStringList{QStringLiteral("写入数据库失败：数据库正被其他程序写入（database is locked）\n是否重试？")});
        QVERIFY(f.Errors.isEmpty() && f.Told.isEmpty());
        // When the operator gave up, the writer is released here so that the rows can be read.
        if (!retry)
            QVERIFY(other.Release());
        QStringList stored;
        TDbQuery names(f.Context->Database);
        QVERIFY(names.Exec("select UserName from Staff ORDER BY Num"));
        while (names.Next())
            stored << names.Text(Staff::UserName);
        const QStringList before{"zhang"};
        const QStringList after = action == "add"      ? QStringList{"zhang", "李四"}
                                  : action == "modify" ? QStringList{"李四"}
                                                       : QStringList{};
        // The database and the list agree: the change when retried, the old state when given up.
        QCOMPARE(stored, retry ? after : before);
        QCOMPARE(f.Listed(), retry ? after : before);
    }

    void findUser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("message");
        // A case-sensitive substring match in list order. The first match joins the earlier
        // selection of 赵六, while 李四四 and zhang si stay unselected.
        QTest::newRow("one Chinese character anywhere") << "四" << QStringList{"李四", "赵六"} << "";
        QTest::newRow("the first match in list order") << "zhang" << QStringList{"zhang san", "赵六"} << "";
        // With no match the message appears and the selection stays as it was.
        QTest::newRow("case matters") << "ZHANG" << QStringList{"赵六"} << "当前列表找不到该用户。";
    }
    void findUser()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, selected);
        QFETCH(QString, message);
        OPEN_FIXTURE(f);
        for (const char *name : {"zhang san", "李四", "赵六", "zhang si", "李四四"})
            f.AddUser({name, 0});
        f.Page->LoginFill();
        f.SelectRows({"赵六"});
        f.Dialog = [&](QDialog &dialog) {
            dynamic_cast<TFindUserForm &>(dialog).Edit1->setText(text);
            return true;
        };
        f.Page->BtnUserFindClick();
        QCOMPARE(f.Told, message.isEmpty() ? QStringList() : QStringList{message});
        QStringList names;
        for (const QTreeWidgetItem *row : f.Page->SelectedUserRows())
            names << row->text(UserListColumn::Name);
        QCOMPARE(names, selected);
    }

    void addGroups()
    {
        OPEN_FIXTURE(f);
        f.Page->LoginFill();
        // The typed name is trimmed, and the new group becomes current, so the next group is added
        // under it.
        f.Typed = "  B  ";
        f.Page->BtnGroupAddClick();
        QCOMPARE(f.InputPrompts, QStringList{"添加分组请输入组名："});
        QCOMPARE(f.Page->SelectedNode(), f.Node("B"));
        f.Typed = "C";
        f.Page->BtnGroupAddClick();
        QCOMPARE(f.GroupNames(), (QStringList{"B", R"(B\C)"}));
        QCOMPARE(f.ChildTexts("B"), QStringList{"C"});
        QCOMPARE(f.Page->SelectedNode(), f.Node(R"(B\C)"));
        // For B, ungrouped and all users come before it: 2 minus 1 is 1. B\C also has B before it:
        // 3 minus 1 is 2.
        TDbQuery order(f.Context->Database);
        // The count of the tree's nodes before the new one, minus one.
        QVERIFY(order.Exec("select OrderID from GroupList ORDER BY Num") && order.Next());
        QCOMPARE(order.Int(GroupList::OrderID), 1);
        QVERIFY(order.Next());
        QCOMPARE(order.Int(GroupList::OrderID), 2);

        // The same name under another parent is a new group; an empty name adds nothing.
        QVERIFY(f.ShowNode(AllUsersNodeText));
        // C under all users is a top-level C, separate from B\C; a blank name adds nothing and
        // says nothing.
        f.Typed = "C";
        f.Page->BtnGroupAddClick();
        f.Typed = "   ";
        f.Page->BtnGroupAddClick();
        QCOMPARE(f.GroupNames(), (QStringList{"B", R"(B\C)", "C"}));
        QVERIFY(f.Told.isEmpty());

        QVERIFY(f.ShowNode(UngroupedNodeText));
        // The ungrouped root takes no subgroups.
        f.Page->BtnGroupAddClick();
        QCOMPARE(f.Told, QStringList{"请先选择该组要添加到的位置。"});
    }

    void addGroupRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Sibling names clash without regard to case. The too-long name is 257 Chinese characters,
        // 514 bytes against the 512 limit, and it is told with the name.
        QTest::newRow("sibling in other case") << "b"
                                               << "该组名称已经存在。";
        QTest::newRow("separator") << R"(x\y)"
                                   << "组名中不能包含字符“\\”。";
        QTest::newRow("root name") << "所有用户"
                                   << "禁止使用该组名。";
        QTest::newRow("a tab") << "x\ty"
                               << "组名中不能有制表符。";
        QTest::newRow("too long") << QString(257, u'组')
                                  << QStringLiteral("添加组失败：分组“%1”的名称超过512字节").arg(QString(257, u'组'));
    }
    void addGroupRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        OPEN_FIXTURE(f);
        f.AddGroup("B");
        f.Page->LoginFill();
        f.Typed = name;
        f.Page->BtnGroupAddClick();
        QCOMPARE(f.Told, QStringList{message});
        QCOMPARE(f.GroupNames(), QStringList{"B"});
        // A refusal leaves both the table and the tree as they were.
        QCOMPARE(f.ChildTexts(AllUsersNodeText), QStringList{"B"});
    }

    void renameMovesSubgroupPaths()
    {
        OPEN_FIXTURE(f);
        for (const char *path : {"A", R"(A\B)", R"(A\B\C)", R"(A\BC)", R"(a\b\d)", "B"})
            f.AddGroup(path);
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(R"(A\B)"));
        // Renaming A\B to the trimmed D also moves A\B\C and a\b\d, matched without regard to
        // case, while A\BC and the top-level B keep their paths.
        f.Typed = " D ";
        f.Page->BtnGroupModifyClick();
        // The input box is preset with the node's last piece, B.
        QCOMPARE(f.InputPrompts, QStringList{"修改分组请输入组名：B"});
        QCOMPARE(f.GroupNames(), (QStringList{"A", R"(A\D)", R"(A\D\C)", R"(A\BC)", R"(A\D\d)", "B"}));
        QCOMPARE(f.ChildTexts("A"), (QStringList{"D", "BC"}));
        QCOMPARE(f.ChildTexts(R"(A\D)"), (QStringList{"C", "d"}));
        // The status shows the renamed node's new path.
        QCOMPARE(f.Page->StatusPanels()[1], QStringLiteral(R"(A\D)"));

        // The same name in another case changes nothing; a sibling's name is refused.
        f.Typed = "d";
        // d differs from D only in case, so nothing changes and nothing is said; the single
        // message comes from bc.
        f.Page->BtnGroupModifyClick();
        f.Typed = "bc";
        f.Page->BtnGroupModifyClick();
        QCOMPARE(f.Told, QStringList{"该组名称已经存在。"});
        QCOMPARE(f.GroupNames()[1], QStringLiteral(R"(A\D)"));

        // A top-level group renames its whole subtree.
        QVERIFY(f.ShowNode("A"));
        // Renaming a top-level group rewrites the first piece of every path below it.
        f.Typed = "E";
        f.Page->BtnGroupModifyClick();
        QCOMPARE(f.GroupNames(), (QStringList{"E", R"(E\D)", R"(E\D\C)", R"(E\BC)", R"(E\D\d)", "B"}));

        QVERIFY(f.ShowNode(AllUsersNodeText));
        // The all-users root cannot be renamed.
        f.Page->BtnGroupModifyClick();
        QCOMPARE(f.Told.last(), QStringLiteral("该组不允许修改。"));
    }

    void renameLongerThanTheColumnChangesNothing()
    {
        OPEN_FIXTURE(f);
        f.AddGroup("A");
        // A child path of 2 plus 500 bytes. Renaming A to 10 Chinese characters makes it 20 + 1 +
        // 500 = 521 bytes, over 512.
        f.AddGroup(R"(A\)" + QString(250, u'子'));
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("A"));
        f.Typed = QString(10, u'长'); // the subgroup's path grows past 512 bytes
        f.Page->BtnGroupModifyClick();
        // The overlength is reported as an error, not a message, and the group and its node keep
        // the name A.
        QVERIFY(f.Told.isEmpty());
        QCOMPARE(f.Errors.size(), 1);
        QVERIFY2(f.Errors[0].startsWith(QStringLiteral("修改组名失败：分组“")) && f.Errors[0].endsWith("超过512字节"),
                 qPrintable(f.Errors[0]));
        QCOMPARE(f.GroupNames()[0], QStringLiteral("A"));
        QCOMPARE(f.Node("A")->text(0), QStringLiteral("A"));
    }

    // Another administrator renamed the group after the tree was read: neither the rename nor the
    // deletion changes a row, the operator is told so, and the tree shows the groups as stored.
    void groupChangedMeanwhileIsSaid_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("rename") << false;
        QTest::newRow("delete") << true;
    }

    void groupChangedMeanwhileIsSaid()
    {
        QFETCH(bool, deleting);
        OPEN_FIXTURE(f);
        const int group = f.AddGroup("教学部");
        const int member = f.AddUser({"张三", group});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("教学部"));
        // The page still shows 教学部 while the stored row now reads 后勤部.
        QVERIFY(TDbQuery(f.Context->Database).Exec("update GroupList set GroupName=? where Num=?", {"后勤部", group}));
        f.Typed = "办公室";
        if (deleting)
            f.Page->BtnGroupDeleteClick();
        else
            f.Page->BtnGroupModifyClick();
        // Rename and delete both find the row changed, write nothing and read the tree again.
        QCOMPARE(f.Told, QStringList{"该组已被修改或删除（可能是其他管理员所为），没有做任何更改。分组已重新读取。"});
        QCOMPARE(f.GroupNames(), QStringList{"后勤部"});
        QCOMPARE(f.StaffValue(member, "GroupID").toInt(), group);
        QCOMPARE(f.ChildTexts(AllUsersNodeText), QStringList{"后勤部"});
    }

    // A database busy with another writer gives up soon: the operator reads why and may try again;
    // the group is added, renamed or deleted once the other writer is done, or, given up, stays as it
    // was with its member.
    void groupChangesOnABusyDatabase_data() { AddBusyWriteRows({"add", "rename", "delete"}); }

    void groupChangesOnABusyDatabase()
    {
        QFETCH(QString, action);
        QFETCH(bool, retry);
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        OPEN_FIXTURE(f);
        const int group = f.AddGroup("教学部");
        const int member = f.AddUser({"张三", group});
        f.Page->LoginFill();
        // Adding happens under all users; renaming and deleting happen on 教学部.
        QVERIFY(f.ShowNode(action == "add" ? AllUsersNodeText : QStringLiteral("教学部")));
        f.Typed = QStringLiteral("教务处");
        TOtherWriter other;
        QVERIFY(other.Hold(f.Test->Settings));
        f.Context->Database.SetSqliteBusyTimeout(50);
        f.Context->Ask = [&](const QString &text, const QString &, bool) { return other.Answer(text, retry); };
        if (action == "add")
            f.Page->BtnGroupAddClick();
        else if (action == "rename")
            f.Page->BtnGroupModifyClick();
        else
            f.Page->BtnGroupDeleteClick();
        QCOMPARE(other.RetryQuestions.size(), 1);
        QVERIFY2(other.RetryQuestions[0].startsWith(QStringLiteral("写入数据库失败：")),
                 qPrintable(other.RetryQuestions[0]));
        QVERIFY(f.Errors.isEmpty() && f.Told.isEmpty());
        if (!retry)
            QVERIFY(other.Release());
        const QStringList before{"教学部"};
        const QStringList after = action == "add"      ? QStringList{"教学部", "教务处"}
                                  : action == "rename" ? QStringList{"教务处"}
                                                       : QStringList{};
        QCOMPARE(f.GroupNames(), retry ? after : before);
        QCOMPARE(f.ChildTexts(AllUsersNodeText), retry ? after : before);
        // Only a completed deletion sends the member back to group 0.
        QCOMPARE(f.StaffValue(member, "GroupID").toInt(), retry && action == "delete" ? 0 : group);
    }

    void deleteGroupWithItsSubgroups()
    {
        OPEN_FIXTURE(f);
        QList<int> groups;
        for (const char *path : {"A", R"(A\B)", R"(A\B\C)", R"(A\BC)"})
            groups << f.AddGroup(path);
        const int inB = f.AddUser({"inB", groups[1]});
        const int inC = f.AddUser({"inC", groups[2]});
        const int inBC = f.AddUser({"inBC", groups[3]});
        f.Page->LoginFill();
        QVERIFY(f.ShowNode(R"(A\B)"));
        // Answering no to the question keeps all four groups.
        f.Answers = {false};
        f.Page->BtnGroupDeleteClick();
        QCOMPARE(f.GroupNames().size(), 4);

        // Answers is empty now, so the question is answered yes.
        f.Page->BtnGroupDeleteClick();
        QCOMPARE(f.Asked.last(), QStringLiteral("您真的要删除该组吗？该组下的所有用户将会退回未分组状态！"));
        QCOMPARE(f.AskedAs.last(), QStringLiteral("警告 warning"));
        // A\B goes together with its subgroup A\B\C, and their members become ungrouped; A\BC and
        // its member stay.
        QCOMPARE(f.GroupNames(), (QStringList{"A", R"(A\BC)"}));
        QCOMPARE(f.StaffValue(inB, "GroupID").toInt(), 0);
        QCOMPARE(f.StaffValue(inC, "GroupID").toInt(), 0);
        QCOMPARE(f.StaffValue(inBC, "GroupID").toInt(), groups[3]);
        QCOMPARE(f.ChildTexts("A"), QStringList{"BC"});
        // Some node is still current, and the status count matches the list.
        QVERIFY(f.Page->SelectedNode());
        QCOMPARE(f.Page->StatusPanels()[2], QString::number(f.Listed().size()) + "名员工");

        // The ungrouped root now lists the two moved users and refuses deletion.
        QVERIFY(f.ShowNode(UngroupedNodeText));
        QCOMPARE(f.Listed(), (QStringList{"inB", "inC"}));
        f.Page->BtnGroupDeleteClick();
        QCOMPARE(f.Told, QStringList{"该组不允许删除。"});
    }

    // Special periods for the group or a subgroup would exempt nobody afterwards: the question names
    // them, and No keeps everything.
    void deleteGroupNamesItsSpecialPeriods()
    {
        OPEN_FIXTURE(f);
        f.AddGroup("A");
        const int ab = f.AddGroup(R"(A\B)");
        const int other = f.AddGroup("Other");
        const QDate day(2024, 3, 4);
        // One period for the subgroup A\B, one for Other and one for all users. Only the first is
        // named when A is deleted, because it targets a group below A.
        QVERIFY(InsertSpecialRecord(f.Context->Database,
                                    {0, {day, 1, day.addDays(1), 3}, soGroup, ab, {}, QStringLiteral("运动会")}));
        QVERIFY(InsertSpecialRecord(f.Context->Database,
                                    {0, {day, 2, day, 2}, soGroup, other, {}, QStringLiteral("别的组")}));
        QVERIFY(
            InsertSpecialRecord(f.Context->Database, {0, {day, 1, day, 1}, soAllUsers, 0, {}, QStringLiteral("全体")}));
        f.Page->LoginFill();
        QVERIFY(f.ShowNode("A"));
        f.Answers = {false};
        f.Page->BtnGroupDeleteClick();
        QCOMPARE(
            f.Asked.last(),
            QStringLiteral(
                "以下1个特殊时段针对该组，删除后它们将不再对任何人生效：\n2024-03-04 上午 到 2024-03-05 晚上 运动会\n"
                "您真的要删除该组吗？该组下的所有用户将会退回未分组状态！"));
        // Answering no kept all three groups.
        QCOMPARE(f.GroupNames().size(), 3);
    }
};

QTEST_MAIN(TestUserPage)
#include "tst_userpage.moc"
