// The four exception pages against a real database: the lists newest first with their looked-up
// names, adding, changing in place, deleting, approving and withdrawing, rows gone or changed by
// others meanwhile, and the special period's users and group.
#include "AdjustPage.h"
#include "GroupPicker.h"
#include "LeavePage.h"
#include "ManagerTestDatabase.h"
#include "ReplacePage.h"
#include "SpecialPage.h"
#include "UserPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace manager;

namespace {

// A fixed date, so expected list texts such as "2014-03-10 上午" do not depend on the day the tests
// run.
const QDate Day(2014, 3, 10);

using TDialogStep = std::function<void(QDialog &)>;

// Answers the pages' dialogs in turn: each step fills the dialog shown and presses its buttons.
class TDialogScript {
public:
    // Steps are used first in, first out, one for each modal dialog a page opens, in the order it
    // opens them.
    void Add(TDialogStep step) { Steps.append(std::move(step)); }
    // cleanup checks this, so a queued step whose dialog never opened fails the test.
    bool Done() const { return Steps.isEmpty(); }
    // Pages call this function instead of running the dialog themselves. It captures the script,
    // which lives as long as the test object, so pages made inside a test can use it.
    TRunModal Runner()
    {
        return [this](QDialog &dialog) {
            // A dialog with no step waiting is recorded by its title and answered as cancelled.
            // The page then goes on as if the operator pressed Cancel, and cleanup fails the test
            // on the title.
            if (Steps.isEmpty()) {
                Unexpected << dialog.windowTitle();
                return false;
            }
            // The step is taken off before it runs, so a step may queue further steps for pickers
            // it opens; those nested dialogs take the next ones.
            const TDialogStep step = Steps.takeFirst();
            // The result is reset to Rejected first. If the step never accepts, or the dialog's
            // own check keeps OK from closing it, the answer is false.
            dialog.setResult(QDialog::Rejected);
            dialog.show();
            step(dialog);
            dialog.hide();
            // The answer is true only if the step's button press or accept() left the dialog
            // Accepted.
            return dialog.result() == QDialog::Accepted;
        };
    }
    // The titles of dialogs that opened with no step queued.
    QStringList Unexpected;

private:
    QList<TDialogStep> Steps;
};

// The employee picker: choose these names, then OK.
TDialogStep ChooseUsers(const QStringList &names)
{
    // The dynamic_cast on a reference throws std::bad_cast if the dialog shown is not the employee
    // picker.
    return [names](QDialog &dialog) {
        auto &picker = dynamic_cast<TAllUserForm &>(dialog);
        // Clears any earlier selection, so only the given names are selected. An item's name is
        // its text before the full-width "（", compared whole.
        picker.ListView1->clearSelection();
        for (int i = 0; i < picker.ListView1->count(); ++i)
            if (names.contains(picker.ListView1->item(i)->text().section(QStringLiteral("（"), 0, 0)))
                picker.ListView1->item(i)->setSelected(true);
        picker.ButtonOk->click();
    };
}

// Casts the dialog to the expected form, lets fill set the fields, then presses OK. Whether that
// closes the form as Accepted depends on the form's own checks.
template <typename Form> TDialogStep Fill(std::function<void(Form &)> fill)
{
    return [fill](QDialog &dialog) {
        auto &form = dynamic_cast<Form &>(dialog);
        fill(form);
        form.ButtonOk->click();
    };
}

// Rejects whatever dialog is shown, so the page treats it as cancelled.
TDialogStep Cancel()
{
    return [](QDialog &dialog) { dialog.reject(); };
}

// Period 1 or 2 picks its own button; any other number picks the third. Each choice is clicked, so
// the form's handlers run.
void SetDates(TDateRangeForm &form, const QDate &start, int startPeriod, const QDate &end, int endPeriod)
{
    form.DateTimePicker1->setDate(start);
    form.DateTimePicker2->setDate(end);
    (startPeriod == 1   ? form.RadioButtonStart1
     : startPeriod == 2 ? form.RadioButtonStart2
                        : form.RadioButtonStart3)
        ->click();
    (endPeriod == 1 ? form.RadioButtonEnd1 : endPeriod == 2 ? form.RadioButtonEnd2 : form.RadioButtonEnd3)->click();
}

// Reads columns first through last, both included. For example, 0 to 6 gives seven texts.
QStringList RowTexts(const QTreeWidgetItem *row, int first, int last)
{
    QStringList texts;
    for (int column = first; column <= last; ++column)
        texts << row->text(column);
    return texts;
}

// One column's texts, from the top row down.
QStringList Column(const QTreeWidget *list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// The page buttons act on the current item, so selecting means making a row current.
void Select(QTreeWidget *list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

} // namespace

// Each test opens a fresh database that init fills with two groups and three employees. Every
// dialog the pages open is answered by Script.
class TestExceptionPages : public QObject, TManagerTestDatabase {
    Q_OBJECT

    TDialogScript Script;
    int Wang = 0; // in group Office\Accounts
    int Li = 0;   // no group
    int Zhao = 0; // in group Office
    int Office = 0;
    int Accounts = 0;

    // Inserts an active, non-admin employee whose login and display name are both `name`. It
    // returns the new Num, or 0 if the insert gave none; init fails on 0.
    int AddStaff(const QString &name, int groupId)
    {
        const auto num = Context->Database.InsertRow(
            {Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName, Staff::GroupID},
            {1, 0, 0, name, name, groupId});
        return num.value_or(0);
    }

    // The group name is its full path, for example "Office\\Accounts" for Accounts under Office.
    int AddGroup(const QString &path)
    {
        return Context->Database.InsertRow({GroupList::OrderID, GroupList::GroupName}, {0, path}).value_or(0);
    }

    // Gives -1 when the count cannot be read, so a failed query is not mistaken for an empty
    // table.
    int Count(const QString &table)
    {
        TDbQuery query(Context->Database);
        return query.Exec("select count(*) from " + table) && query.Next() ? query.Int(OnlyValue) : -1;
    }

    QString StoredText(const QString &sql, int num)
    {
        TDbQuery query(Context->Database);
        return query.Exec(sql, {num}) && query.Next() ? query.Text(OnlyValue) : QStringLiteral("<none>");
    }

    // Every page gets the script's runner, so its dialogs are answered by the queued steps.
    template <typename Page> std::unique_ptr<Page> NewPage()
    {
        auto page = std::make_unique<Page>(*Context);
        page->RunModal = Script.Runner();
        return page;
    }

private slots:
    // Each test starts logged in, with questions answered yes and an empty script. Office is
    // inserted before Accounts and the staff after the groups, so the group numbers exist when the
    // staff refer to them.
    void init()
    {
        KRV_REQUIRE_DATABASE();
        NewContext();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        Context->LoggedIn = true;
        Answer = true;
        // Assigning keeps the same object, so runners made earlier still point at the live script.
        Script = TDialogScript();
        Office = AddGroup("Office");
        Accounts = AddGroup("Office\\Accounts");
        Wang = AddStaff("Wang", Accounts);
        Li = AddStaff("Li", 0);
        Zhao = AddStaff("Zhao", Office);
        QVERIFY(Wang > 0 && Li > 0 && Zhao > 0);
    }

    // While logged out, LoginFill shows nothing and updates no status. After login, the same call
    // shows the row and updates the status once. The panels read the page name, the count and an
    // empty third text.
    void listsAreEmptyUntilLoggedIn()
    {
        Context->LoggedIn = false;
        // Inserted before the page exists, so only the fill can put it on the list.
        QVERIFY(InsertLeaveRecord(Context->Database, {{0, 0, Wang, 1, {Day, 1, Day, 3}}, ""}));
        auto page = NewPage<TLeavePage>();
        page->LoginFill();
        QCOMPARE(page->ListViewLeave->topLevelItemCount(), 0);
        QCOMPARE(StatusUpdates, 0);
        Context->LoggedIn = true;
        page->LoginFill();
        QCOMPARE(page->ListViewLeave->topLevelItemCount(), 1);
        QCOMPARE(StatusUpdates, 1);
        QCOMPARE(page->StatusPanels(), QStringList({"请假出差", "1条数据", ""}));
    }

    // A list that cannot be read is said with its reason, on every page.
    void listFailureIsSaid_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("adjustments") << "Adjust";
        QTest::newRow("leave") << "Leave";
        QTest::newRow("replacements") << "Replace";
        QTest::newRow("special periods") << "Special";
    }

    void listFailureIsSaid()
    {
        QFETCH(QString, table);
        // Renaming the table makes the page's read fail, so the error path runs. The message names
        // the table, compared without regard to case.
        QVERIFY(TDbQuery(Context->Database).Exec(QStringLiteral("ALTER TABLE %1 RENAME TO Gone").arg(table)));
        // The pages differ in type, so LoginFill and StatusPanels are called through the common
        // base.
        std::unique_ptr<TManagerPage> page;
        if (table == "Adjust")
            page = NewPage<TAdjustPage>();
        else if (table == "Leave")
            page = NewPage<TLeavePage>();
        else if (table == "Replace")
            page = NewPage<TReplacePage>();
        else
            page = NewPage<TSpecialPage>();
        page->LoginFill();
        QCOMPARE(Errors.size(), 1);
        QVERIFY2(Errors[0].startsWith(QStringLiteral("读取数据库失败：")) &&
                     Errors[0].contains(table, Qt::CaseInsensitive),
                 qPrintable(Errors[0]));
        // After a failed read the count panel reads zero rows.
        QCOMPARE(page->StatusPanels().value(1), QStringLiteral("0条数据"));
    }

    void leaveListShowsNamesGroupsAndApprovers()
    {
        // Oldest first here; the list shows the newest first.
        const QList<TLeaveRecord> rows = {
            {{0, 0, Wang, 1, {Day, 1, Day, 3}}, "pending"},
            {{0, -1, Li, 2, {Day, 2, Day.addDays(2), 1}}, "by an administrator"},
            {{0, Zhao, 9999, 0, {Day, 3, Day, 3}}, "employee gone, approved on the web"},
            {{0, 8888, Zhao, 4, {Day, 0, Day, 7}}, "web approver gone"},
        };
        for (const TLeaveRecord &row : rows)
            QVERIFY(InsertLeaveRecord(Context->Database, row));
        TDbQuery approve(Context->Database); // the insert writes pending rows; approvals come afterwards
        QVERIFY(approve.Exec("update Leave set Active=? where Remark=?", {-1, "by an administrator"}));
        QVERIFY(approve.Exec("update Leave set Active=? where Remark=?", {Zhao, "employee gone, approved on the web"}));
        QVERIFY(approve.Exec("update Leave set Active=? where Remark=?", {8888, "web approver gone"}));

        auto page = NewPage<TLeavePage>();
        page->RefreshLeaveList();
        const QTreeWidget *list = page->ListViewLeave;
        QCOMPARE(list->topLevelItemCount(), 4);
        // The newest row is first. Type 4 and period codes 0 and 7 all read as the third choice
        // (外勤, 晚上). Approver 8888 matches no employee, so it is blank. In the next row, employee
        // 9999 is gone, so its name and group are blank while approver Zhao shows. Active -1 reads
        // 管理员, and 0 leaves the approver empty.
        QCOMPARE(RowTexts(list->topLevelItem(0), 0, 6), QStringList({"Zhao", "Office", "外勤", "", "2014-03-10 晚上",
                                                                     "2014-03-10 晚上", "web approver gone"}));
        QCOMPARE(RowTexts(list->topLevelItem(1), 0, 6),
                 QStringList({"", "", "外勤", "Zhao", "2014-03-10 晚上", "2014-03-10 晚上",
                              "employee gone, approved on the web"}));
        QCOMPARE(RowTexts(list->topLevelItem(2), 0, 6), QStringList({"Li", "", "出差", "管理员", "2014-03-10 下午",
                                                                     "2014-03-12 上午", "by an administrator"}));
        QCOMPARE(RowTexts(list->topLevelItem(3), 0, 6), QStringList({"Wang", "Office\\Accounts", "请假", "",
                                                                     "2014-03-10 上午", "2014-03-10 晚上", "pending"}));
        // The hidden columns from ColUserID to ColActive hold the employee number, the group
        // number and the stored Active.
        QCOMPARE(RowTexts(list->topLevelItem(3), TLeavePage::ColUserID, TLeavePage::ColActive),
                 QStringList({QString::number(Wang), QString::number(Accounts), "0"}));
        // Image 1 marks a row with a non-zero Active, even for an approver who is gone; image 0
        // marks a pending row.
        QCOMPARE(TApprovalPage::RowImage(list->topLevelItem(0)), 1);
        QCOMPARE(TApprovalPage::RowImage(list->topLevelItem(3)), 0);
        // Num falls down the list: the highest, newest Num is first.
        const QStringList nums = Column(list, TLeavePage::ColNum);
        QVERIFY(nums[0].toInt() > nums[1].toInt() && nums[1].toInt() > nums[2].toInt() &&
                nums[2].toInt() > nums[3].toInt());
    }

    void leaveAddModifyApproveWithdrawDelete()
    {
        QVERIFY(InsertLeaveRecord(Context->Database, {{0, 0, Li, 1, {Day, 1, Day, 3}}, "older"}));
        auto page = NewPage<TLeavePage>();
        page->RefreshLeaveList();
        // Reset after the first read, so the count below belongs to the add alone.
        StatusUpdates = 0;

        // Add: the employee, then the dialog.
        Script.Add(ChooseUsers({"Wang"}));
        Script.Add(Fill<TLeaveAddForm>([](TLeaveAddForm &form) {
            QCOMPARE(form.EditName->text(), QStringLiteral("Wang"));
            form.RadioButtonType2->click();
            SetDates(form, Day, 2, Day.addDays(1), 1);
            form.EditRemark->setText("  trip ");
        }));
        // One status update for the add. The new row goes to the top, its remark stored without
        // blanks, still pending (Active 0).
        page->BtnLeaveAddClick();
        QCOMPARE(StatusUpdates, 1);
        QTreeWidget *list = page->ListViewLeave;
        QCOMPARE(list->topLevelItemCount(), 2);
        QTreeWidgetItem *added = list->topLevelItem(0);
        QCOMPARE(RowTexts(added, 0, 6),
                 QStringList({"Wang", "Office\\Accounts", "出差", "", "2014-03-10 下午", "2014-03-11 上午", "trip"}));
        const int num = added->text(TLeavePage::ColNum).toInt();
        // ValueOr(std::nullopt) turns a failed read into the same empty result as a missing row.
        std::optional<TLeaveRecord> stored = ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt);
        QVERIFY(stored);
        QCOMPARE(stored->Row.Active, 0);
        QCOMPARE(stored->Row.UserID, Wang);
        QCOMPARE(stored->Row.Type, 2);
        QCOMPARE(stored->Row.Range.StartDate, Day);
        QCOMPARE(stored->Row.Range.StartTime, 2);
        QCOMPARE(stored->Row.Range.EndDate, Day.addDays(1));
        QCOMPARE(stored->Row.Range.EndTime, 1);
        QCOMPARE(stored->Remark, QStringLiteral("trip"));

        // Cancelling the picker or the dialog adds nothing.
        Script.Add(Cancel());
        page->BtnLeaveAddClick();
        Script.Add(ChooseUsers({"Zhao"}));
        Script.Add(Cancel());
        page->BtnLeaveAddClick();
        QCOMPARE(Count("Leave"), 2);

        // Approve, then change: the row stays in place and approved.
        Select(list, 0);
        // Approving writes Active -1 and shows 管理员 in the row.
        page->BtnLeavePassClick();
        QCOMPARE(added->text(TLeavePage::ColApprover), QStringLiteral("管理员"));
        QCOMPARE(ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt)->Row.Active, -1);
        // The modify dialog opens on the stored type, periods and remark. On OK, the same list
        // item is rewritten, shown by the pointer check, and the approval is kept.
        Script.Add(Fill<TLeaveModifyForm>([](TLeaveModifyForm &form) {
            QVERIFY(form.RadioButtonType2->isChecked());
            QVERIFY(form.RadioButtonStart2->isChecked());
            QVERIFY(form.RadioButtonEnd1->isChecked());
            QCOMPARE(form.EditRemark->text(), QStringLiteral("trip"));
            form.RadioButtonType3->click();
            SetDates(form, Day.addDays(3), 1, Day.addDays(3), 1);
            form.EditRemark->setText("field");
        }));
        page->BtnLeaveModifyClick();
        QCOMPARE(list->topLevelItem(0), added);
        QCOMPARE(RowTexts(added, 0, 6), QStringList({"Wang", "Office\\Accounts", "外勤", "管理员", "2014-03-13 上午",
                                                     "2014-03-13 上午", "field"}));
        stored = ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt);
        QCOMPARE(stored->Row.Active, -1);
        QCOMPARE(stored->Row.UserID, Wang);
        QCOMPARE(stored->Row.Type, 3);
        QCOMPARE(stored->Row.Range.StartDate, Day.addDays(3));
        QCOMPARE(stored->Remark, QStringLiteral("field"));

        // Approving an approved row and withdrawing a pending one do nothing and ask nothing.
        page->BtnLeavePassClick();
        QCOMPARE(ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt)->Row.Active, -1);
        QVERIFY(Told.isEmpty());
        // With the answer no, the withdrawal is asked once and writes nothing. With yes, the row
        // goes back to pending, with a blank approver and image 0. A pending row is then withdrawn
        // without any question.
        Answer = false;
        page->BtnLeaveUnpassClick();
        QCOMPARE(Asked, QStringList({"您确定要取消该项目的审批吗？"}));
        QCOMPARE(ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt)->Row.Active, -1);
        Answer = true;
        page->BtnLeaveUnpassClick();
        QCOMPARE(ReadLeaveRecord(Context->Database, num).ValueOr(std::nullopt)->Row.Active, 0);
        QCOMPARE(added->text(TLeavePage::ColApprover), QString());
        QCOMPARE(added->text(TLeavePage::ColActive), QStringLiteral("0"));
        QCOMPARE(TApprovalPage::RowImage(added), 0);
        Asked.clear();
        page->BtnLeaveUnpassClick();
        QVERIFY(Asked.isEmpty());

        // Delete: No keeps the row, Yes removes it from table and list.
        Answer = false;
        page->BtnLeaveDeleteClick();
        QCOMPARE(Count("Leave"), 2);
        QCOMPARE(list->topLevelItemCount(), 2);
        Answer = true;
        page->BtnLeaveDeleteClick();
        // The delete asks this question. Answer is true here, so the row leaves the table and the
        // list.
        QCOMPARE(Asked.last(), QStringLiteral("您确定要删除选中的数据吗？"));
        QCOMPARE(Count("Leave"), 1);
        QCOMPARE(list->topLevelItemCount(), 1);
    }

    void goneRowCannotBeChanged_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("adjustment") << "Adjust";
        QTest::newRow("leave") << "Leave";
        QTest::newRow("replacement") << "Replace";
        QTest::newRow("special period") << "Special";
    }
    void goneRowCannotBeChanged()
    {
        QFETCH(QString, page);
        // One row in each of the four tables, so whichever page is tested lists exactly one.
        QVERIFY(InsertAdjustRecord(Context->Database, {{0, 1, Day, 7, Day, Day.addDays(1), false}, "a"}));
        QVERIFY(InsertLeaveRecord(Context->Database, {{0, 0, Wang, 1, {Day, 1, Day, 3}}, "a"}));
        QVERIFY(InsertReplaceRecord(Context->Database, {{0, 0, Wang, Li, {Day, 1, Day, 3}}, "a"}));
        QVERIFY(InsertSpecialRecord(Context->Database, {0, {Day, 1, Day, 3}, 1, 0, {}, "a"}));
        std::unique_ptr<TExceptionPage> shown;
        QTreeWidget *list = nullptr;
        std::function<void()> modify;
        // The typed pointer is kept only to reach the list and the modify button. `shown` owns the
        // page for the rest of the test.
        if (page == "Adjust") {
            auto adjust = NewPage<TAdjustPage>();
            list = adjust->ListViewAdjust;
            modify = [p = adjust.get()] { p->BtnAdjustModifyClick(); };
            shown = std::move(adjust);
        } else if (page == "Leave") {
            auto leave = NewPage<TLeavePage>();
            list = leave->ListViewLeave;
            modify = [p = leave.get()] { p->BtnLeaveModifyClick(); };
            shown = std::move(leave);
        } else if (page == "Replace") {
            auto replace = NewPage<TReplacePage>();
            list = replace->ListViewReplace;
            modify = [p = replace.get()] { p->BtnReplaceModifyClick(); };
            shown = std::move(replace);
        } else {
            auto special = NewPage<TSpecialPage>();
            list = special->ListViewSpecial;
            modify = [p = special.get()] { p->BtnSpecialModifyClick(); };
            shown = std::move(special);
        }
        shown->LoginFill();
        QCOMPARE(list->topLevelItemCount(), 1);

        modify(); // nothing selected
        QCOMPARE(Told.size(), 1);
        // With no row selected, the page tells the operator to select one.
        QVERIFY(Told.first().startsWith(QStringLiteral("请")));

        Select(list, 0);
        // A row that cannot be read again is not taken for one deleted: the reason is said, the list kept.
        QVERIFY(TDbQuery(Context->Database).Exec(QStringLiteral("ALTER TABLE %1 RENAME TO Gone").arg(page)));
        modify();
        QCOMPARE(Errors.size(), 1);
        QVERIFY2(Errors[0].startsWith(QStringLiteral("读取数据库失败：")), qPrintable(Errors[0]));
        QCOMPARE(Told.size(), 1);
        QCOMPARE(list->topLevelItemCount(), 1);
        // The table is given its name back, so the next step tests a row really gone rather than a
        // failed read.
        QVERIFY(TDbQuery(Context->Database).Exec(QStringLiteral("ALTER TABLE Gone RENAME TO %1").arg(page)));

        QVERIFY(Context->Database.EmptyTable(page)); // deleted elsewhere meanwhile
        modify();
        QCOMPARE(Told.last(), QStringLiteral("该数据不存在，可能已被他人删除，列表已重新读取。"));
        QCOMPARE(list->topLevelItemCount(), 0); // the list was read again
        // No step was queued and none was needed: each modify stopped before opening its dialog.
        QVERIFY(Script.Done());
    }

    // An action on a row that another client or the web changed or deleted since the list was read:
    // nothing is written, the operator reads why, and the list shows the table as it is now.
    void staleRowIsNotDecided_data()
    {
        QTest::addColumn<QString>("meanwhile"); // SQL run behind the list's back, %1 the row's Num
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("activeAfter"); // -2: the row is gone
        const QString changed = QStringLiteral("该数据已被他人修改，列表已重新读取，请核对后再操作。");
        const QString gone = QStringLiteral("该数据不存在，可能已被他人删除，列表已重新读取。");
        const QString webApproves = QStringLiteral("update Leave set Active=4444 where Num=%1");
        // Each row changes the stored row behind the list: Active, existence or EndTime. Every
        // action then refuses, tells the operator and reads the list again. In the last row,
        // Remark is rewritten with itself, so the row is as listed and approval goes through to -1
        // without a message. -2 in activeAfter stands for a row that is gone.
        QTest::newRow("approve, approved on the web") << webApproves << "approve" << changed << 4444;
        QTest::newRow("approve, withdrawn by the employee") << "delete from Leave where Num=%1"
                                                            << "approve" << gone << -2;
        QTest::newRow("approve, dates changed") << "update Leave set EndTime=1 where Num=%1"
                                                << "approve" << changed << 0;
        QTest::newRow("delete, approved on the web") << webApproves << "delete" << changed << 4444;
        QTest::newRow("modify, approved on the web") << webApproves << "modify" << changed << 4444;
        QTest::newRow("nothing changed: approve") << "update Leave set Remark=Remark where Num=%1"
                                                  << "approve" << QString() << -1;
    }

    void staleRowIsNotDecided()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, action);
        QFETCH(QString, told);
        QFETCH(int, activeAfter);
        const TResult<int> num = InsertLeaveRecord(Context->Database, {{0, 0, Wang, 1, {Day, 1, Day, 3}}, "a"});
        QVERIFY(num);
        auto page = NewPage<TLeavePage>();
        page->RefreshLeaveList();
        Select(page->ListViewLeave, 0);
        TDbQuery query(Context->Database);
        // %1 takes the row's Num, so the SQL run meanwhile touches only this row.
        QVERIFY(query.Exec(meanwhile.arg(*num)));
        if (action == "approve")
            page->BtnLeavePassClick();
        else if (action == "delete")
            page->BtnLeaveDeleteClick();
        else
            page->BtnLeaveModifyClick(); // no dialog may open
        QCOMPARE(Told, told.isEmpty() ? QStringList() : QStringList{told});
        // Modify must not open its dialog. Nothing is queued, so an empty Unexpected shows that no
        // dialog opened.
        QVERIFY(Script.Unexpected.isEmpty());
        const std::optional<TLeaveRecord> stored = ReadLeaveRecord(Context->Database, *num).ValueOr(std::nullopt);
        QCOMPARE(stored ? stored->Row.Active : -2, activeAfter);
        // The list was read again, so it shows the row, or its absence, as stored now.
        QCOMPARE(page->ListViewLeave->topLevelItemCount(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(page->ListViewLeave->topLevelItem(0)->text(TLeavePage::ColActive), QString::number(activeAfter));
    }

    // Whatever the list shows, 审批 and 取消审批 decide on the row as stored: a row decided elsewhere
    // since the list was read is not decided by the list's word, and one still as shown is left alone.
    void approvalDecidedOnTheStoredRow_data()
    {
        QTest::addColumn<int>("listed");    // Active when the list was read
        QTest::addColumn<int>("meanwhile"); // Active written behind the list's back
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("told"); // the operator reads that it changed, and the list is read again
        QTest::addColumn<int>("activeAfter");
        // The stored Active is compared with the listed one. If they differ, nothing is written,
        // the operator is told and the list is read again. If they match, approving an approved
        // row keeps its approver (4444 stays) and withdrawing sets 0. For example, listed 4444 and
        // meanwhile -1 means told, and -1 stays.
        QTest::newRow("approve, shown approved, withdrawn meanwhile") << -1 << 0 << "approve" << true << 0;
        QTest::newRow("approve, shown approved, still so") << 4444 << 4444 << "approve" << false << 4444;
        QTest::newRow("approve, shown pending, approved on the web") << 0 << 4444 << "approve" << true << 4444;
        QTest::newRow("withdraw, shown pending, approved on the web") << 0 << 4444 << "withdraw" << true << 4444;
        QTest::newRow("withdraw, shown pending, still so") << 0 << 0 << "withdraw" << false << 0;
        QTest::newRow("withdraw, another approver meanwhile") << 4444 << -1 << "withdraw" << true << -1;
        QTest::newRow("withdraw, still as shown") << 4444 << 4444 << "withdraw" << false << 0;
    }

    void approvalDecidedOnTheStoredRow()
    {
        QFETCH(int, listed);
        QFETCH(int, meanwhile);
        QFETCH(QString, action);
        QFETCH(bool, told);
        QFETCH(int, activeAfter);
        const TResult<int> num = InsertLeaveRecord(Context->Database, {{0, 0, Wang, 1, {Day, 1, Day, 3}}, "a"});
        // Writes the listed Active straight to the row before the list is read, so the list shows
        // it.
        QVERIFY(num && SetApproval(Context->Database, TRequestTable::Leave, *num, listed));
        auto page = NewPage<TLeavePage>();
        page->RefreshLeaveList();
        Select(page->ListViewLeave, 0);
        QVERIFY(SetApproval(Context->Database, TRequestTable::Leave, *num, meanwhile));
        (action == "approve" ? page->BtnLeavePass : page->BtnLeaveUnpass)->click();
        QCOMPARE(Told, told ? QStringList{QStringLiteral("该数据已被他人修改，列表已重新读取，请核对后再操作。")}
                            : QStringList());
        QCOMPARE(ReadLeaveRecord(Context->Database, *num).ValueOr(std::nullopt)->Row.Active, activeAfter);
        QCOMPARE(page->ListViewLeave->topLevelItem(0)->text(TLeavePage::ColActive), QString::number(activeAfter));
        // These cases take the changed-row path, so no database error is reported.
        QVERIFY(Errors.isEmpty());
    }

    // A database that cannot take the decision (busy with another writer, or broken) is said with its
    // reason and the operator may try again: the busy one takes it once the other writer is done; the
    // broken one, given up, leaves the row and the list as they were.
    void approvalFailureIsSaid_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason"); // a part of the message
        // The part each message must contain: "locked" for a busy database, and the table's name
        // for one whose table was renamed.
        QTest::newRow("approve, busy") << "busy"
                                       << "approve"
                                       << "locked";
        QTest::newRow("withdraw, busy") << "busy"
                                        << "withdraw"
                                        << "locked";
        QTest::newRow("approve, broken") << "broken"
                                         << "approve"
                                         << "replace";
        QTest::newRow("withdraw, broken") << "broken"
                                          << "withdraw"
                                          << "replace";
    }

    void approvalFailureIsSaid()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        const bool busy = trouble == "busy";
        if (busy && TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        // Approving starts from pending (0) and withdrawing from an administrator's approval (-1),
        // so each action has a change to make.
        const int listed = action == "approve" ? 0 : -1;
        const TResult<int> num = InsertReplaceRecord(Context->Database, {{0, listed, Wang, Li, {Day, 1, Day, 3}}, "a"});
        QVERIFY(num && SetApproval(Context->Database, TRequestTable::Replace, *num, listed));
        auto page = NewPage<TReplacePage>();
        page->RefreshReplaceList();
        Select(page->ListViewReplace, 0);

        // A second connection causes the trouble. When busy, it holds an open transaction with an
        // uncommitted write. When broken, it renames the Replace table so the page's write fails.
        TRWDatabaseClass other;
        QVERIFY(other.Connect(Test->Settings));
        TDbQuery hold(other);
        if (busy) {
            // A short busy timeout, so the page's write gives up soon instead of waiting.
            Context->Database.SetSqliteBusyTimeout(50);
            QVERIFY(other.Transaction() && hold.Exec("update Staff set Remark='x'"));
        } else {
            QVERIFY(hold.Exec("ALTER TABLE Replace RENAME TO ReplaceGone"));
        }
        QStringList retries;
        // Only questions ending in 是否重试？ are retry offers. When busy, the other transaction is
        // rolled back first and the retry is accepted if that succeeded. When broken, the retry is
        // refused. Other questions, such as the withdrawal's confirmation, get yes.
        Context->Ask = [&](const QString &text, const QString &, bool) {
            if (!text.endsWith(QStringLiteral("是否重试？")))
                return true; // the withdrawal's own question
            retries << text;
            return busy && other.Rollback();
        };
        (action == "approve" ? page->BtnReplacePass : page->BtnReplaceUnpass)->click();
        // Exactly one retry offer: the second try either succeeds (busy) or is given up (broken).
        QCOMPARE(retries.size(), 1);
        QVERIFY2(retries[0].startsWith(QStringLiteral("写入数据库失败：")) &&
                     retries[0].contains(reason, Qt::CaseInsensitive),
                 qPrintable(retries[0]));
        QVERIFY(Errors.isEmpty());
        const QString shown = page->ListViewReplace->topLevelItem(0)->text(TReplacePage::ColActive);
        // When busy, the retried write went through, so the list shows the stored Active, no
        // longer the listed one. When broken, the list keeps the value it was read with.
        if (busy) {
            QVERIFY(shown != QString::number(listed));
            QCOMPARE(QString::number(ReadReplaceRecord(Context->Database, *num).ValueOr(std::nullopt)->Row.Active),
                     shown);
        } else {
            QCOMPARE(shown, QString::number(listed));
        }
    }

    // The page's own add, change and delete on a database busy with another writer: the operator reads
    // why and may try again; the write is done once the other writer is done, or, given up, the table
    // and the list stay as they were.
    void writesOnABusyDatabase_data() { AddBusyWriteRows({"add", "modify", "delete"}); }
    void writesOnABusyDatabase()
    {
        QFETCH(QString, action);
        QFETCH(bool, retry);
        if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        // One stored adjustment with remark "a". Add and modify queue their dialogs; delete only
        // asks, and that is answered through Ask.
        const TResult<int> num = InsertAdjustRecord(Context->Database, {{0, 1, Day, 7, Day, Day, false}, "a"});
        QVERIFY(num);
        auto page = NewPage<TAdjustPage>();
        page->RefreshAdjustList();
        Select(page->ListViewAdjust, 0);
        if (action == "add")
            Script.Add(Fill<TAdjustAddForm>([](TAdjustAddForm &form) { form.DateTimePicker3->setDate(Day); }));
        if (action == "modify")
            Script.Add(Fill<TAdjustModifyForm>([](TAdjustModifyForm &form) { form.EditRemark->setText("b"); }));

        TOtherWriter other;
        QVERIFY(other.Hold(Test->Settings));
        Context->Database.SetSqliteBusyTimeout(50);
        Context->Ask = [&](const QString &text, const QString &, bool) { return other.Answer(text, retry); };
        if (action == "add")
            page->BtnAdjustAddClick();
        else if (action == "modify")
            page->BtnAdjustModifyClick();
        else
            page->BtnAdjustDeleteClick();
        QCOMPARE(other.RetryQuestions.size(), 1);
        QVERIFY2(other.RetryQuestions[0].startsWith(QStringLiteral("写入数据库失败：")) &&
                     other.RetryQuestions[0].contains("locked"),
                 qPrintable(other.RetryQuestions[0]));
        QVERIFY(Errors.isEmpty() && Told.isEmpty());
        // Given up, the other writer is released here, so the table can be read back below.
        if (!retry)
            QVERIFY(other.Release());
        const int rows = retry ? (action == "add" ? 2 : action == "delete" ? 0 : 1) : 1;
        QCOMPARE(Count("Adjust"), rows);
        QCOMPARE(page->ListViewAdjust->topLevelItemCount(), rows);
        QCOMPARE(StoredText("select Remark from Adjust where Num=?", *num),
                 retry && action == "delete"   ? QStringLiteral("<none>")
                 : retry && action == "modify" ? QStringLiteral("b")
                                               : QStringLiteral("a"));
        QVERIFY(Script.Done());
    }

    // A change made elsewhere while the dialog was open is not overwritten.
    void changeDuringTheDialogIsKept()
    {
        const TResult<int> num = InsertReplaceRecord(Context->Database, {{0, 0, Wang, Li, {Day, 1, Day, 3}}, "a"});
        QVERIFY(num);
        auto page = NewPage<TReplacePage>();
        page->RefreshReplaceList();
        Select(page->ListViewReplace, 0);
        // The approval is written from the dialog's step, before OK is pressed. The page finds the
        // stored row no longer matches the one it opened, so it writes nothing and reads the list
        // again, which now shows Zhao as approver.
        Script.Add(Fill<TReplaceModifyForm>([this, num](TReplaceModifyForm &form) {
            form.EditRemark->setText("mine");
            QVERIFY(SetApproval(Context->Database, TRequestTable::Replace, *num, Zhao));
        }));
        page->BtnReplaceModifyClick();
        QCOMPARE(Told, QStringList{QStringLiteral("该数据已被他人修改，列表已重新读取，请核对后再操作。")});
        QCOMPARE(ReadReplaceRecord(Context->Database, *num).ValueOr(std::nullopt)->Remark, QStringLiteral("a"));
        QCOMPARE(page->ListViewReplace->topLevelItem(0)->text(TReplacePage::ColApprover), QStringLiteral("Zhao"));
    }

    // Requests filed meanwhile (on the web) show as soon as the page is shown again.
    void listReadAgainWhenShown()
    {
        // Showing the page reads the list. After hiding it, the row inserted meanwhile appears on
        // the next show.
        auto page = NewPage<TAdjustPage>();
        page->show();
        QCOMPARE(page->ListViewAdjust->topLevelItemCount(), 0);
        page->hide();
        QVERIFY(InsertAdjustRecord(Context->Database, {{0, 1, Day, 7, Day, Day.addDays(1), false}, "a"}));
        page->show();
        QCOMPARE(page->ListViewAdjust->topLevelItemCount(), 1);
    }

    void replaceAddAndModifyKeepTheApproval()
    {
        auto page = NewPage<TReplacePage>();
        page->RefreshReplaceList();
        // Before any row: the page name, zero rows and an empty third panel.
        QCOMPARE(page->StatusPanels(), QStringList({"代班换班", "0条数据", ""}));

        // Both employees through the dialog's "..." buttons.
        Script.Add(Fill<TReplaceAddForm>([this](TReplaceAddForm &form) {
            QVERIFY(!form.ButtonOk->isEnabled());
            Script.Add(ChooseUsers({"Zhao"}));
            form.SpeedButton1->click();
            Script.Add(ChooseUsers({"Zhao"}));
            form.SpeedButton2->click();
            QVERIFY(!form.ButtonOk->isEnabled()); // the same employee twice
            Script.Add(ChooseUsers({"Wang"}));
            form.SpeedButton2->click();
            QVERIFY(form.ButtonOk->isEnabled());
            form.EditRemark->setText("swap");
        }));
        page->BtnReplaceAddClick();
        QTreeWidget *list = page->ListViewReplace;
        QCOMPARE(list->topLevelItemCount(), 1);
        QTreeWidgetItem *row = list->topLevelItem(0);
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        // Zhao is the worker, so his group Office shows. The default range is today from morning
        // to evening, and the new row is pending with no approver.
        QCOMPARE(RowTexts(row, 0, 6),
                 QStringList({"Zhao", "Office", "Wang", "", today + " 上午", today + " 晚上", "swap"}));
        const int num = row->text(TReplacePage::ColNum).toInt();
        std::optional<TReplaceRecord> stored = ReadReplaceRecord(Context->Database, num).ValueOr(std::nullopt);
        QVERIFY(stored);
        QCOMPARE(stored->Row.Active, 0);
        QCOMPARE(stored->Row.UserID1, Zhao);
        QCOMPARE(stored->Row.UserID2, Wang);

        Select(list, 0);
        page->BtnReplacePassClick();
        QCOMPARE(ReadReplaceRecord(Context->Database, num).ValueOr(std::nullopt)->Row.Active, -1);

        // Another worker: his group shows; the approval stays.
        Script.Add(Fill<TReplaceModifyForm>([this](TReplaceModifyForm &form) {
            QCOMPARE(form.EditName1->text(), QStringLiteral("Zhao"));
            QCOMPARE(form.WorkerNum, Zhao);
            Script.Add(ChooseUsers({"Li"}));
            form.SpeedButton1->click();
            SetDates(form, Day, 3, Day.addDays(1), 3);
        }));
        page->BtnReplaceModifyClick();
        QCOMPARE(list->topLevelItem(0), row);
        // The group column follows the worker: Li has none, so it is blank. The hidden columns
        // from ColUserID1 to ColActive hold both numbers, "0" and the kept approval -1.
        QCOMPARE(RowTexts(row, 0, 6),
                 QStringList({"Li", "", "Wang", "管理员", "2014-03-10 晚上", "2014-03-11 晚上", "swap"}));
        QCOMPARE(RowTexts(row, TReplacePage::ColUserID1, TReplacePage::ColActive),
                 QStringList({QString::number(Li), QString::number(Wang), "0", "-1"}));
        stored = ReadReplaceRecord(Context->Database, num).ValueOr(std::nullopt);
        QCOMPARE(stored->Row.Active, -1);
        QCOMPARE(stored->Row.UserID1, Li);
        QCOMPARE(stored->Row.Range.StartTime, 3);

        // After the next login: the worker's group, never the replaced employee's, and "管理员".
        QVERIFY(InsertReplaceRecord(Context->Database, {{0, 0, Wang, Zhao, {Day, 1, Day, 1}}, "newer"}));
        page->RefreshReplaceList();
        // The newer row is listed first.
        QCOMPARE(Column(list, TReplacePage::ColWorker), QStringList({"Wang", "Li"}));
        QCOMPARE(Column(list, TReplacePage::ColGroup), QStringList({"Office\\Accounts", ""}));
        QCOMPARE(Column(list, TReplacePage::ColApprover), QStringList({"", "管理员"}));

        // The older row is deleted; Answer is true, so the question is answered yes.
        Select(list, 1);
        page->BtnReplaceDeleteClick();
        QCOMPARE(Column(list, TReplacePage::ColWorker), QStringList({"Wang"}));
        QCOMPARE(Count("Replace"), 1);
    }

    void adjustAddModifyDelete()
    {
        auto page = NewPage<TAdjustPage>();
        page->RefreshAdjustList();
        QTreeWidget *list = page->ListViewAdjust;

        // A swap: its type reads "工作日期调整" until the next login; every column is stored.
        Script.Add(Fill<TAdjustAddForm>([](TAdjustAddForm &form) {
            form.RadioButton2->click();
            form.DateTimePicker1->setDate(QDate(2014, 3, 1));
            form.DateTimePicker2->setDate(QDate(2014, 3, 3));
            form.CheckBox1->setChecked(false);
            form.EditRemark->setText(" swap ");
        }));
        page->BtnAdjustAddClick();
        // CheckBox1 unticked stores KaoAdjust false, which reads 考勤时间按前者进行. A stored true reads
        // 按后者 after the next read. The remark is stored without blanks.
        QCOMPARE(RowTexts(list->topLevelItem(0), 0, 3),
                 QStringList({"工作日期调整", "2014-03-01 上 2014-03-03 的班", "考勤时间按前者进行", "swap"}));
        const int swapNum = list->topLevelItem(0)->text(TAdjustPage::ColNum).toInt();
        std::optional<TAdjustRecord> stored = ReadAdjustRecord(Context->Database, swapNum).ValueOr(std::nullopt);
        QVERIFY(stored);
        QCOMPARE(stored->Row.Type, 2);
        // The greyed holiday fields keep their defaults: tomorrow and all three periods (7).
        QCOMPARE(stored->Row.LeaveDate, QDate::currentDate().addDays(1));
        QCOMPARE(stored->Row.LeaveTime, 7);
        QCOMPARE(stored->Row.AdjustDate1, QDate(2014, 3, 1));
        QCOMPARE(stored->Row.AdjustDate2, QDate(2014, 3, 3));
        QVERIFY(!stored->Row.KaoAdjust);
        QCOMPARE(stored->Remark, QStringLiteral("swap"));

        // A holiday goes to the top.
        Script.Add(Fill<TAdjustAddForm>([](TAdjustAddForm &form) {
            form.DateTimePicker3->setDate(Day);
            form.CheckBox3->setChecked(false);
        }));
        page->BtnAdjustAddClick();
        QCOMPARE(RowTexts(list->topLevelItem(0), 0, 3), QStringList({"放假", "2014-03-10 放假", "上午,晚上", ""}));
        QCOMPARE(list->topLevelItemCount(), 2);
        // Three updates: the first read and one for each add.
        QCOMPARE(StatusUpdates, 3);

        // Changing the swap into a holiday rewrites its row in place.
        Select(list, 1);
        Script.Add(Fill<TAdjustModifyForm>([](TAdjustModifyForm &form) {
            QVERIFY(form.RadioButton2->isChecked());
            QCOMPARE(form.DateTimePicker2->date(), QDate(2014, 3, 3));
            QVERIFY(form.CheckBox2->isChecked() && form.CheckBox3->isChecked() && form.CheckBox4->isChecked());
            form.RadioButton1->click();
            form.CheckBox2->setChecked(false);
            form.CheckBox4->setChecked(false);
        }));
        page->BtnAdjustModifyClick();
        // The swap's row stays second, with its Num in column 4. The date shown is the LeaveDate
        // kept from the add (tomorrow), and only afternoon is left ticked, so it reads 下午.
        QCOMPARE(RowTexts(list->topLevelItem(1), 0, 4),
                 QStringList({"放假", QDate::currentDate().addDays(1).toString("yyyy-MM-dd") + " 放假", "下午", "swap",
                              QString::number(swapNum)}));
        stored = ReadAdjustRecord(Context->Database, swapNum).ValueOr(std::nullopt);
        QCOMPARE(stored->Row.Type, 1);
        QCOMPARE(stored->Row.LeaveTime, 2);
        QCOMPARE(stored->Row.AdjustDate1, QDate(2014, 3, 1)); // the greyed swap dates are kept

        // After the next login a swap reads "工作日期调换".
        QVERIFY(UpdateAdjustRecord(Context->Database, swapNum, {{0, 2, Day, 0, Day, Day.addDays(1), true}, ""}));
        page->RefreshAdjustList();
        QCOMPARE(Column(list, TAdjustPage::ColType), QStringList({"放假", "工作日期调换"}));
        QCOMPARE(list->topLevelItem(1)->text(TAdjustPage::ColDescription), QStringLiteral("考勤时间按后者进行"));

        Select(list, 0);
        // Answered no, the delete is asked once with the page's own text and removes nothing.
        Answer = false;
        page->BtnAdjustDeleteClick();
        QCOMPARE(Asked, QStringList({"您真的要删除该调整数据吗?"}));
        QCOMPARE(Count("Adjust"), 2);
        Answer = true;
        page->BtnAdjustDeleteClick();
        QCOMPARE(Count("Adjust"), 1);
        // Only the swap row is left.
        QCOMPARE(Column(list, TAdjustPage::ColNum), QStringList({QString::number(swapNum)}));
    }

    void specialPeriodUsersAndGroup()
    {
        auto page = NewPage<TSpecialPage>();
        page->RefreshSpecialList();
        QTreeWidget *list = page->ListViewSpecial;

        // Three users, stored in the picker's order (by name) joined by CR LF.
        Script.Add(Fill<TSpecialAddForm>([this](TSpecialAddForm &form) {
            form.RadioButtonObject2->click();
            Script.Add(ChooseUsers({"Zhao", "Li"}));
            form.SpeedButton1->click();
            Script.Add(ChooseUsers({"Zhao", "Li", "Wang"})); // choosing again replaces the list
            form.SpeedButton1->click();
            QCOMPARE(form.ListViewUser->topLevelItemCount(), 3);
            SetDates(form, Day, 2, Day.addDays(1), 1);
            form.ComboBoxRemark->setEditText(" 停电 ");
        }));
        page->BtnSpecialAddClick();
        // Object 2 reads 指定用户 and its name column gives the count of users. The reason is stored
        // without blanks.
        QCOMPARE(RowTexts(list->topLevelItem(0), 0, 4),
                 QStringList({"2014-03-10 下午", "2014-03-11 上午", "指定用户", "3个用户", "停电"}));
        const int usersNum = list->topLevelItem(0)->text(TSpecialPage::ColNum).toInt();
        // Stored as Li, Wang, Zhao. This is the picker's order by name, not the order chosen.
        QCOMPARE(StoredText("select UserList from Special where Num=?", usersNum),
                 QStringLiteral("%1\r\n%2\r\n%3").arg(Li).arg(Wang).arg(Zhao));

        // A group through the group picker.
        Script.Add(Fill<TSpecialAddForm>([this](TSpecialAddForm &form) {
            // The second add dialog starts with an empty user list.
            QCOMPARE(form.ListViewUser->topLevelItemCount(), 0);
            form.RadioButtonObject3->click();
            Script.Add([this](QDialog &dialog) {
                auto &picker = dynamic_cast<TAllGroupForm &>(dialog);
                // The picker lists the groups in the order they were inserted.
                QCOMPARE(picker.GroupIDList, QList<int>({Office, Accounts}));
                picker.ComboBox1->setCurrentIndex(1);
                picker.ButtonOk->click();
            });
            form.SpeedButton2->click();
            QCOMPARE(form.EditGroup->text(), QStringLiteral("Office\\Accounts"));
            // Index 2 of the reasons reads 网络故障.
            form.ComboBoxRemark->setCurrentIndex(2);
        }));
        page->BtnSpecialAddClick();
        // Columns 5 and 6 are the hidden Num and GroupID. The group row is newest, so it goes to
        // the top.
        QCOMPARE(
            RowTexts(list->topLevelItem(0), 0, 6),
            QStringList({QDate::currentDate().toString("yyyy-MM-dd") + " 上午",
                         QDate::currentDate().toString("yyyy-MM-dd") + " 晚上", "指定组", "Office\\Accounts",
                         "网络故障", list->topLevelItem(0)->text(TSpecialPage::ColNum), QString::number(Accounts)}));
        QCOMPARE(StoredText("select GroupID from Special where Num=?", list->topLevelItem(0)->text(5).toInt()),
                 QString::number(Accounts));

        // After the group and a listed user are deleted: "[0]" at the next login, and the modify
        // dialog keeps the number of the user who is gone.
        TDbQuery remove(Context->Database);
        QVERIFY(remove.Exec("delete from GroupList where Num=?", {Accounts}));
        QVERIFY(remove.Exec("delete from Staff where Num=?", {Wang}));
        page->RefreshSpecialList();
        // A deleted group reads "[0]". The user row still counts three users, because it counts
        // the stored lines.
        QCOMPARE(Column(list, TSpecialPage::ColObjectName), QStringList({"[0]", "3个用户"}));

        Select(list, 1);
        Script.Add(Fill<TSpecialModifyForm>([this](TSpecialModifyForm &form) {
            QVERIFY(form.RadioButtonObject2->isChecked());
            QVERIFY(form.RadioButtonStart2->isChecked());
            QVERIFY(form.RadioButtonEnd1->isChecked());
            QCOMPARE(form.ComboBoxRemark->currentText(), QStringLiteral("停电"));
            // Wang is gone, so his name is blank, but his number stays in column 1. Choosing again
            // below replaces the three with two.
            QCOMPARE(Column(form.ListViewUser, 0), QStringList({"Li", "", "Zhao"}));
            QCOMPARE(Column(form.ListViewUser, 1),
                     QStringList({QString::number(Li), QString::number(Wang), QString::number(Zhao)}));
            Script.Add(ChooseUsers({"Zhao", "Li"}));
            form.SpeedButton1->click();
            form.ComboBoxRemark->setEditText("考勤机故障");
        }));
        page->BtnSpecialModifyClick();
        QCOMPARE(RowTexts(list->topLevelItem(1), 0, 5),
                 QStringList({"2014-03-10 下午", "2014-03-11 上午", "指定用户", "2个用户", "考勤机故障",
                              QString::number(usersNum)}));
        QCOMPARE(StoredText("select UserList from Special where Num=?", usersNum),
                 QStringLiteral("%1\r\n%2").arg(Li).arg(Zhao));

        // The group row opens with an empty group, so "指定组" waits for a new choice.
        Select(list, 0);
        Script.Add([](QDialog &dialog) {
            auto &form = dynamic_cast<TSpecialModifyForm &>(dialog);
            QVERIFY(form.RadioButtonObject3->isChecked());
            QCOMPARE(form.EditGroup->text(), QString());
            QVERIFY(!form.ButtonOk->isEnabled());
            // Rejected, so the group row is not written.
            form.reject();
        });
        page->BtnSpecialModifyClick();

        // Deletes the current row, the group row, answered yes, so one row is left and the count
        // panel follows.
        page->BtnSpecialDeleteClick();
        QCOMPARE(Count("Special"), 1);
        QCOMPARE(page->StatusPanels(), QStringList({"特殊情况", "1条数据", ""}));
    }

    // After every test: each queued step has been used, no dialog opened without one, and the
    // database is closed.
    void cleanup()
    {
        QVERIFY2(Script.Done(), "a dialog the test expected was not shown");
        QCOMPARE(Script.Unexpected, QStringList());
        CloseDatabase();
    }
};

QTEST_MAIN(TestExceptionPages)
#include "tst_exceptionpages.moc"
