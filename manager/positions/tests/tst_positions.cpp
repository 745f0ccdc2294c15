// The job position editor: list edits that keep levels running from 1, the position dialogs' checks
// and ranges, the table written as a whole or not at all and only over the table as read, employees
// keeping their positions and approvers keeping their rights.
#include "BusinessForm.h"
#include "ExceptionData.h"
#include "ManagerTestDatabase.h"
#include "SeedRows.h"
#include "StaffData.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

using namespace manager;

namespace {

// Seven positions whose Examine equals their level and whose Approve is ten times it, so level 3
// has Examine 3 and Approve 30.
QList<TPosition> SevenPositions()
{
    QList<TPosition> positions;
    for (int level = 1; level <= 7; ++level)
        positions.append({level, QStringLiteral("职务%1").arg(level), level, level * 10});
    return positions;
}

QList<int> Levels(const QList<TPosition> &positions)
{
    QList<int> levels;
    for (const TPosition &position : positions)
        levels << position.Level;
    return levels;
}

QList<int> Levels(const TBusinessForm &form)
{
    QList<int> levels;
    for (const TPosition &position : form.Positions())
        levels << position.Level;
    return levels;
}

// Fills the position dialog as soon as it is shown modally, then presses OK.
void AcceptWhenShown(TBusinessEditForm *dialog, const QString &name, int examine, int approve)
{
    // The dialog is the context object, and the lambda runs once the event loop spins, which
    // happens inside the dialog's exec(). A failing QVERIFY only returns from the lambda.
    QTimer::singleShot(0, dialog, [=] {
        QVERIFY(dialog->isVisible());
        dialog->Edit1->setText(name);
        dialog->UpDown1->setValue(examine);
        dialog->UpDown2->setValue(approve);
        dialog->ButtonOk->click();
    });
}

// Runs action on the next modal dialog (the position editor) once it shows.
template <typename Action> void OnModalDialog(Action action)
{
    // Without a context object the lambda runs on the next pass of the event loop, which is inside
    // the exec() that EditPositions starts.
    QTimer::singleShot(0, [action] {
        // The cast gives null when the active modal widget is not the position list.
        auto *form = qobject_cast<TBusinessForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        action(*form);
    });
}

// The table as it stands, for a write over it.
QList<TPosition> Stored(TRWDatabaseClass &db) { return ReadPositions(db).ValueOr({}); }

bool Write(TRWDatabaseClass &db, const QList<TPosition> &positions, const QList<int> &heldPlaces = {})
{
    // Writing over the table as it stands means the staleness check passes. Both a failed write
    // and a refused stale write come back as false.
    const TResult<bool> written = WritePositions(db, Stored(db), positions, heldPlaces);
    return written && *written;
}

// A database whose Business table refuses the position named "拒绝" on insert.
bool RefuseOnePositionName(TRWDatabaseClass &db)
{
    TDbQuery query(db);
    // Each engine needs its own trigger syntax: SQLite aborts with RAISE in a WHEN trigger, and
    // PostgreSQL needs a plpgsql function. Both reject the insert with the text 'refused', which
    // the tests then look for in the failure reason.
    if (db.Engine() == TDatabaseEngine::Sqlite)
        return query.Exec("CREATE TRIGGER RefuseName BEFORE INSERT ON Business WHEN NEW.BusinName = '拒绝' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return query.Exec("CREATE FUNCTION RefuseName() RETURNS trigger AS $$ BEGIN IF NEW.BusinName = '拒绝' THEN "
                      "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql") &&
           query.Exec("CREATE TRIGGER RefuseName BEFORE INSERT ON Business FOR EACH ROW EXECUTE FUNCTION RefuseName()");
}

} // namespace

class TestPositions : public QObject, TManagerTestDatabase {
    Q_OBJECT

private slots:
    // Each test gets a freshly opened and seeded database, which cleanup closes again.
    void init()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        QVERIFY(SeedDatabase(Context->Database));
    }

    void cleanup() { CloseDatabase(); }

    void listEditsKeepLevelsRunning_data()
    {
        QTest::addColumn<int>("deleteRow"); // -1: nothing selected
        QTest::addColumn<bool>("addAfter");
        QTest::addColumn<QList<int>>("levels");
        // Deleting one row and then adding one gives seven rows again, so the levels end at 1 to 7
        // and the added row takes level 7.
        QTest::newRow("middle row deleted, then one added") << 2 << true << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("last row deleted, then one added") << 6 << true << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("first row deleted") << 0 << false << QList<int>{1, 2, 3, 4, 5, 6};
        // With no current item, ButtonDeleteClick returns at once and the list stays whole.
        QTest::newRow("delete without a selection") << -1 << false << QList<int>{1, 2, 3, 4, 5, 6, 7};
    }

    void listEditsKeepLevelsRunning()
    {
        QFETCH(int, deleteRow);
        QFETCH(bool, addAfter);
        QFETCH(QList<int>, levels);
        TBusinessForm form(*Context);
        form.SetPositions(SevenPositions());
        if (deleteRow >= 0)
            form.ListView1->setCurrentItem(form.ListView1->topLevelItem(deleteRow));
        form.ButtonDelete->click();
        if (addAfter) {
            // The blanks around the name check that Position() trims it before the row is added.
            AcceptWhenShown(form.BusinessAddForm, QStringLiteral("  新职务 "), 4, 15);
            form.ButtonAdd->click();
            const TPosition added = form.Positions().last();
            QCOMPARE(added.Name, QStringLiteral("新职务"));
            QCOMPARE(added.Examine, 4);
            QCOMPARE(added.Approve, 15);
        }
        QCOMPARE(Levels(form), levels);
    }

    void modifyKeepsTheLevel()
    {
        TBusinessForm form(*Context);
        form.SetPositions(SevenPositions());
        form.ButtonModify->click(); // nothing selected: no dialog, nothing changes
        QCOMPARE(form.Positions(), SevenPositions());

        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(3));
        // The timer fires inside the modify dialog's exec(), after SetPosition has filled it from
        // row 3.
        QTimer::singleShot(0, form.BusinessModifyForm, [&form] {
            // The dialog shows the selected row's values.
            QCOMPARE(form.BusinessModifyForm->Edit1->text(), QStringLiteral("职务4"));
            QCOMPARE(form.BusinessModifyForm->UpDown1->value(), 4);
            QCOMPARE(form.BusinessModifyForm->UpDown2->value(), 40);
            form.BusinessModifyForm->Edit1->setText(QStringLiteral("组长"));
            form.BusinessModifyForm->UpDown2->setValue(3);
            form.BusinessModifyForm->ButtonOk->click();
        });
        form.ButtonModify->click();
        QList<TPosition> expected = SevenPositions();
        // Level 4 stays with the row, while the name and both numbers come from the dialog.
        expected[3] = {4, QStringLiteral("组长"), 4, 3};
        QCOMPARE(form.Positions(), expected);
    }

    void positionDialogChecksItsValues_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<int>("typedExamine");
        QTest::addColumn<int>("typedApprove");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<QString>("refusal"); // empty: OK closes the dialog
        QTest::addColumn<TPosition>("returned");
        const QString tooLong = QStringLiteral("名称太长，最多32个字节（一个汉字占2个字节）。");
        // A name of blanks alone leaves OK disabled, so this row ends before any click.
        QTest::newRow("blanks only") << QStringLiteral("   ") << 1 << 0 << false << QString() << TPosition{};
        QTest::newRow("trimmed name") << QStringLiteral(" 主任 ") << 2 << 5 << true << QString()
                                      << TPosition{0, QStringLiteral("主任"), 2, 5};
        // The spin boxes clamp the values: 9999 becomes 512 and -5 becomes 0.
        QTest::newRow("numbers held in range")
            << QStringLiteral("a") << 9999 << -5 << true << QString() << TPosition{0, "a", 512, 0};
        QTest::newRow("upper bounds") << QStringLiteral("a") << 512 << 99999 << true << QString()
                                      << TPosition{0, "a", 512, 3650};
        // BusinName holds 32 GBK bytes: 16 Chinese characters fit, 17 do not.
        QTest::newRow("32 bytes") << QString(16, QChar(0x804C)) << 1 << 0 << true << QString()
                                  << TPosition{0, QString(16, QChar(0x804C)), 1, 0};
        // Sixteen 2-byte characters plus one 1-byte letter make 33 bytes, one over the limit.
        QTest::newRow("33 bytes") << QString(16, QChar(0x804C)) + "a" << 1 << 0 << true << tooLong << TPosition{};
        // A tab is refused with its own message, although the name is short enough.
        QTest::newRow("a tab") << QStringLiteral("主\t任") << 1 << 0 << true << QStringLiteral("名称中不能有制表符。")
                               << TPosition{};
    }

    void positionDialogChecksItsValues()
    {
        QFETCH(QString, typedName);
        QFETCH(int, typedExamine);
        QFETCH(int, typedApprove);
        QFETCH(bool, okEnabled);
        QFETCH(QString, refusal);
        QFETCH(TPosition, returned);
        TBusinessAddForm dialog(*Context);
        // Values set before the show check that the add dialog resets them when it is shown.
        dialog.Edit1->setText(QStringLiteral("旧的"));
        dialog.UpDown2->setValue(7);
        dialog.show(); // the add dialog starts empty with 1 and 0
        QCOMPARE(dialog.Edit1->text(), QString());
        QCOMPARE(dialog.UpDown1->value(), 1);
        QCOMPARE(dialog.UpDown2->value(), 0);
        QVERIFY(!dialog.ButtonOk->isEnabled());
        dialog.Edit1->setText(typedName);
        dialog.UpDown1->setValue(typedExamine);
        dialog.UpDown2->setValue(typedApprove);
        QCOMPARE(dialog.ButtonOk->isEnabled(), okEnabled);
        if (!okEnabled)
            return;
        // The click goes through ButtonOkClick: an accepted name closes the dialog, and a refused
        // one leaves it visible with a message.
        dialog.ButtonOk->click();
        if (refusal.isEmpty()) {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.Position(), returned);
        } else {
            QVERIFY(dialog.isVisible());
            // Exactly one message is expected: the refusal that ButtonOkClick passed to Inform.
            QCOMPARE(Told, QStringList{refusal});
        }
    }

    void tableWrittenWhole()
    {
        const TResult<QList<TPosition>> seeded = ReadPositions(Context->Database);
        QVERIFY(seeded);
        QCOMPARE(seeded->size(), 7);
        QCOMPARE(seeded->first(), (TPosition{1, QStringLiteral("校长"), 1, 3650}));

        // Levels given with gaps or twice are stored as 1 to n in list order.
        QList<TPosition> edited = SevenPositions();
        // Removing 职务3 leaves levels 1, 2 and 4 to 7, and the appended row repeats 7. The stored
        // levels still come out as 1 to 7, with 职务4 now at index 2.
        edited.removeAt(2);
        edited.append({7, QStringLiteral("新职务"), 3, 0});
        QVERIFY(Write(Context->Database, edited));
        const TResult<QList<TPosition>> stored = ReadPositions(Context->Database);
        QVERIFY(stored);
        QCOMPARE(Levels(*stored), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(stored->at(2).Name, QStringLiteral("职务4"));
        QCOMPARE(stored->last().Name, QStringLiteral("新职务"));

        // An empty list writes an empty table rather than failing.
        QVERIFY(Write(Context->Database, {}));
        QCOMPARE(Stored(Context->Database), QList<TPosition>{});
    }

    void failedWriteKeepsEveryPosition()
    {
        const QList<TPosition> before = Stored(Context->Database);
        // The trigger is created after before was read, so only the new write meets the refusal.
        QVERIFY(RefuseOnePositionName(Context->Database));
        const QList<TPosition> edited = {{1, "a", 1, 0}, {2, QStringLiteral("拒绝"), 1, 0}, {3, "b", 1, 0}};
        // The refused second row fails the whole write, so the first row, "a", is not left stored
        // either, as the comparison below checks.
        const TResult<bool> refused = WritePositions(Context->Database, before, edited, {});
        QVERIFY(!refused);
        QVERIFY2(refused.Reason().contains("refused"), qPrintable(refused.Reason()));
        QCOMPARE(Stored(Context->Database), before);

        // Through the editor the operator is told why and, declining to try again, finds the table
        // still whole.
        OnModalDialog([&edited](TBusinessForm &form) {
            form.SetPositions(edited);
            form.ButtonOk->click();
        });
        QVERIFY(!EditPositions(*Context, nullptr));
        // The write failure reaches the operator through the retry question, not through
        // ShowError.
        QVERIFY(Errors.isEmpty());
        QCOMPARE(Asked.size(), 1);
        QVERIFY2(Asked[0].startsWith(QStringLiteral("写入数据库失败：")) && Asked[0].contains("refused") &&
                     Asked[0].endsWith(QStringLiteral("是否重试？")),
                 qPrintable(Asked[0]));
        QCOMPARE(Stored(Context->Database), before);
        // The connection is usable afterwards: the next write goes through.
        QVERIFY(Write(Context->Database, SevenPositions()));
        QCOMPARE(Stored(Context->Database), SevenPositions());
    }

    void editorWritesOnlyAfterOk_data()
    {
        QTest::addColumn<bool>("pressOk");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }

    void editorWritesOnlyAfterOk()
    {
        QFETCH(bool, pressOk);
        const QList<TPosition> before = Stored(Context->Database);
        Answer = true; // the deletions' questions
        OnModalDialog([pressOk, &before](TBusinessForm &form) {
            QCOMPARE(form.Positions(), before); // the dialog shows the table
            // Deletes from the top until the list is empty; each delete may ask about holders or
            // approvers, and Answer says yes.
            while (form.ListView1->topLevelItemCount() > 0) {
                form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
                form.ButtonDelete->click();
            }
            (pressOk ? form.ButtonOk : form.ButtonCancel)->click();
        });
        // OK writes the empty list and returns true; Cancel writes nothing and returns false.
        QCOMPARE(EditPositions(*Context, nullptr), pressOk);
        QVERIFY(Errors.isEmpty());
        QCOMPARE(Stored(Context->Database), pressOk ? QList<TPosition>{} : before);
    }

    // Employees holding places 2, 3, 4 and 7 of seven positions; their staff numbers in that order.
    QList<int> AddHolders()
    {
        // The QVERIFY sits in a void lambda because QVERIFY returns from its enclosing function,
        // and AddHolders returns a list.
        [this] { QVERIFY(Write(Context->Database, SevenPositions())); }();
        TStaffStore staff(Context->Database);
        QList<int> nums;
        // One employee at each of places 2, 3, 4 and 7. A failed add gives 0, which the callers
        // check for.
        for (int place : {2, 3, 4, 7}) {
            TStaffInput input;
            input.LoginName = input.UserName = QStringLiteral("员工%1").arg(place);
            input.Business = place;
            nums << staff.AddUser(input, 0, 0).ValueOr(0);
        }
        return nums;
    }

    QList<int> PlacesHeld(const QList<int> &nums)
    {
        TStaffStore staff(Context->Database);
        QList<int> places;
        for (int num : nums)
            places << staff.ReadListedUser(num).ValueOr({}).value_or(TStaffRecord{}).Business;
        return places;
    }

    void holdersKeepTheirPositions()
    {
        const QList<int> nums = AddHolders();
        QVERIFY(!nums.contains(0));
        Answer = true;
        OnModalDialog([](TBusinessForm &form) {
            // Deleting row 2, place 3, and then adding a row: places 1 and 2 stay, places 4 to 7
            // move to 3 to 6, and the new row becomes 7.
            form.ListView1->setCurrentItem(form.ListView1->topLevelItem(2));
            form.ButtonDelete->click();
            AcceptWhenShown(form.BusinessAddForm, QStringLiteral("新职务"), 1, 0);
            form.ButtonAdd->click();
            form.ButtonOk->click();
        });
        EditPositions(*Context, nullptr);
        QVERIFY(Errors.isEmpty());
        // The holder of the deleted position has none; every other keeps the one he held.
        QCOMPARE(PlacesHeld(nums), (QList<int>{2, 0, 3, 6}));
        const QStringList names = ReadPositionNames(Context->Database).ValueOr({});
        // names is 0-based, so index 3 - 1 is level 3, where 职务4 now stands.
        QCOMPARE(names.at(3 - 1), QStringLiteral("职务4"));
        QCOMPARE(names.at(6 - 1), QStringLiteral("职务7"));
        // The web reads the same number as a level: it names the same position.
        TDbQuery query(Context->Database);
        // The level column is read directly to check that it matches the number now stored in the
        // staff rows.
        QVERIFY(query.Exec("select BusinName from Business where BusinLevel=?", {6}) && query.Next());
        QCOMPARE(query.Text(Business::BusinName), QStringLiteral("职务7"));
    }

    void failedWriteKeepsTheHolders()
    {
        const QList<int> nums = AddHolders();
        QVERIFY(RefuseOnePositionName(Context->Database));
        QList<TPosition> edited = SevenPositions();
        edited.removeAt(0);
        edited.append({7, QStringLiteral("拒绝"), 1, 0});
        // heldPlaces gives each edited row its place as read: 职务2 to 职务7 were places 2 to 7, and
        // the new row has 0.
        QVERIFY(!WritePositions(Context->Database, Stored(Context->Database), edited, {2, 3, 4, 5, 6, 7, 0}));
        // With the position write refused, no holder is moved to a new place either.
        QCOMPARE(PlacesHeld(nums), (QList<int>{2, 3, 4, 7}));
    }

    void deleteAsksNamingTheHolders_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("rowsLeft");
        const QString question =
            QStringLiteral("有1名员工担任职务“职务%1”，删除后他们将没有职务，他们的申请将无人能审批。确定要删除吗？");
        // Row 1 is place 2, held by one employee from AddHolders; answering yes removes it and
        // leaves six rows.
        QTest::newRow("held, yes") << 1 << true << QStringList{question.arg(2)} << 6;
        // Row 6 is place 7, also held; answering no keeps all seven rows.
        QTest::newRow("held, no") << 6 << false << QStringList{question.arg(7)} << 7;
        // Row 0 has no holder, and every other row's approvers only lose the deleted place, so the
        // row is removed without a question.
        QTest::newRow("held by nobody") << 0 << false << QStringList{} << 6;
    }

    void deleteAsksNamingTheHolders()
    {
        QFETCH(int, row);
        QFETCH(bool, answer);
        QFETCH(QStringList, asked);
        QFETCH(int, rowsLeft);
        AddHolders();
        Answer = answer;
        TBusinessForm form(*Context);
        form.SetPositions(Stored(Context->Database));
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(row));
        form.ButtonDelete->click();
        QCOMPARE(Asked, asked);
        QCOMPARE(form.ListView1->topLevelItemCount(), rowsLeft);
        // When a question is asked, it must carry the title that ButtonDeleteClick passes to Ask.
        if (!asked.isEmpty())
            QCOMPARE(AskedAs, QStringList{QStringLiteral("警告 warning")});
    }

    void examineFollowsTheRenumbering_data()
    {
        QTest::addColumn<int>("examine");
        QTest::addColumn<QList<int>>("newPlaces"); // seven positions: place p goes to newPlaces[p - 1], 0 removed
        QTest::addColumn<int>("renumbered");
        QTest::addColumn<bool>("kept");
        const QList<int> third = {1, 2, 0, 3, 4, 5, 6};
        // Place 3 is removed; places 1 and 2 are still the top two, so Examine 2 stays.
        QTest::newRow("removed below the threshold") << 2 << third << 2 << true;
        // Approvers 1 to 5 lose place 3, and old places 1, 2, 4 and 5 become 1 to 4, so the same
        // people remain and the value counts as kept.
        QTest::newRow("removed above the threshold") << 5 << third << 4 << true;
        // The threshold place itself is gone, so only old places 1 and 2 remain, now up to 2, and
        // a change is reported.
        QTest::newRow("the threshold removed") << 3 << third << 2 << false;
        // The only approver is removed; old place 2 becomes place 1 and approves instead, so this
        // is not kept.
        QTest::newRow("the top removed, the top the threshold") << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6} << 1 << false;
        QTest::newRow("the last position the threshold") << 7 << third << 6 << true;
        // An Examine beyond the list drops by one, like any place below the removed one.
        QTest::newRow("beyond the last position") << 10 << third << 9 << true;
        // Places 1 to 3 are only reordered among themselves, so the same three positions still
        // approve.
        QTest::newRow("moved among the approvers") << 3 << QList<int>{3, 1, 2, 4, 5, 6, 7} << 3 << true;
        // Old place 2 moves to 3 and old 3 to 2. Keeping both old approvers would need 3, which
        // takes in old 3, so Examine becomes 1 and a change is reported.
        QTest::newRow("one that did not approve moved in front") << 2 << QList<int>{1, 3, 2, 4, 5, 6, 7} << 1 << false;
        // Old place 2 moves to 4, so only old place 1 is still a prefix of the approvers and
        // Examine becomes 1, not kept.
        QTest::newRow("the threshold moved behind") << 2 << QList<int>{1, 4, 2, 3, 5, 6, 7} << 1 << false;
        // Examine 0 stays 0 whatever moves.
        QTest::newRow("nobody approves") << 0 << third << 0 << true;
    }

    void examineFollowsTheRenumbering()
    {
        QFETCH(int, examine);
        QFETCH(QList<int>, newPlaces);
        QFETCH(int, renumbered);
        QFETCH(bool, kept);
        QCOMPARE(RenumberExamine(examine, newPlaces), (TRenumberedExamine{renumbered, kept}));
    }

    void deletionSaysWhoseApproversChange_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("holderPlace"); // 0: nobody holds a position
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("asked"); // empty: no question
        QTest::addColumn<QList<int>>("examines");
        // The seeded positions: 校长, 副校长, 主任, 副主任 approved by level 1; 科长, 副科长, 教职工 by 1 to 3.
        const QString byTop = QStringLiteral("“%1”的请假改由“副校长”审批");
        // Level-1 approval passes to 副校长 alone, so the three rows with Examine 1 change approver.
        // Examine 3 becomes 2 on the last three rows, the same people, who are not listed.
        QTest::newRow("the top removed") << 0 << 0 << true
                                         << QStringLiteral(
                                                "删除后以下职务的请假审批人将改变：%1，%2，%3。确定要删除吗？")
                                                .arg(byTop.arg(QStringLiteral("副校长")),
                                                     byTop.arg(QStringLiteral("主任")),
                                                     byTop.arg(QStringLiteral("副主任")))
                                         << QList<int>{1, 1, 1, 2, 2, 2};
        // Removing 主任 at place 3 takes away the threshold of the last three rows, whose Examine 3
        // becomes 2. The holder count comes first in the question.
        QTest::newRow("the threshold removed, held")
            << 2 << 3 << true
            << QStringLiteral("有1名员工担任职务“主任”，删除后他们将没有职务，他们的申请将无人能审批。"
                              "删除后以下职务的请假审批人将改变：“科长”的请假改由“校长”、“副校长”审批，"
                              "“副科长”的请假改由“校长”、“副校长”审批，“教职工”的请假改由“校长”、“副校长”审批。"
                              "确定要删除吗？")
            << QList<int>{1, 1, 1, 2, 2, 2};
        // When the question is declined, the list keeps seven rows with their old Examine values.
        QTest::newRow("declined") << 2 << 0 << false
                                  << QStringLiteral("删除后以下职务的请假审批人将改变：“科长”的请假改由“校长”、“副校长”"
                                                    "审批，“副科长”的请假改由“校长”、“副校长”审批，“教职工”的请假改由"
                                                    "“校长”、“副校长”审批。确定要删除吗？")
                                  << QList<int>{1, 1, 1, 1, 3, 3, 3};
        // Removing the last row, which nobody holds, changes no approvers, so it goes without a
        // question.
        QTest::newRow("approvers kept") << 6 << 0 << false << QString() << QList<int>{1, 1, 1, 1, 3, 3};
    }

    void deletionSaysWhoseApproversChange()
    {
        QFETCH(int, row);
        QFETCH(int, holderPlace);
        QFETCH(bool, answer);
        QFETCH(QString, asked);
        QFETCH(QList<int>, examines);
        // A holder is added only where the data row asks for one, at the place it names.
        if (holderPlace > 0) {
            TStaffInput input;
            input.LoginName = input.UserName = QStringLiteral("员工");
            input.Business = holderPlace;
            QVERIFY(TStaffStore(Context->Database).AddUser(input, 0, 0));
        }
        Answer = answer;
        TBusinessForm form(*Context);
        form.SetPositions(Stored(Context->Database));
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(row));
        form.ButtonDelete->click();
        QCOMPARE(Asked, asked.isEmpty() ? QStringList{} : QStringList{asked});
        QList<int> shown;
        for (const TPosition &position : form.Positions())
            shown << position.Examine;
        QCOMPARE(shown, examines);
    }

    // Who may decide whose request, as the web's approval page decides it: "approver>applicant" for
    // every pair of the employees, each a request of one day pending.
    QSet<QString> Deciders(const QMap<QString, int> &staff, const QMap<QString, int> &requests)
    {
        QSet<QString> pairs;
        TStaffStore store(Context->Database);
        for (auto approver = staff.cbegin(); approver != staff.cend(); ++approver) {
            // The approver's position number is read as a level, and that level's Approve caps the
            // days they may grant.
            const int place = store.ReadListedUser(approver.value()).ValueOr({}).value_or(TStaffRecord{}).Business;
            const TResult<std::optional<TPosition>> position = ReadPositionAtLevel(Context->Database, place);
            // An approver with no position, or one whose position cannot be read, may approve 0
            // days.
            const int approveDays = position && *position ? (*position)->Approve : 0;
            for (auto request = requests.cbegin(); request != requests.cend(); ++request) {
                // A withdrawal of a pending request is decided as an approval and changes nothing.
                const TResult<TRequestDecision> decision = DecideRequest(
                    Context->Database, TRequestTable::Leave, request.value(), approver.value(), approveDays, false);
                // A failed decision counts the same as a refusal.
                if (decision && decision->Verdict == TApprovalVerdict::Allowed)
                    pairs << approver.key() + u'>' + request.key();
            }
        }
        return pairs;
    }

    void approversStayWhoTheyWere_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("gained"); // besides the pairs of the removed position's holder, who loses all
        QTest::newRow("the top removed: its deputy approves his own position")
            << 0 << true << QStringList{QStringLiteral("副校长>副校长")};
        QTest::newRow("a threshold removed") << 2 << true << QStringList{};
        QTest::newRow("the last removed") << 4 << true << QStringList{};
        QTest::newRow("removal declined") << 2 << false << QStringList{};
    }

    void approversStayWhoTheyWere()
    {
        QFETCH(int, row);
        QFETCH(bool, answer);
        QFETCH(QStringList, gained);
        // Examine n means levels 1 to n approve, so 主任, with Examine 2, is approved by 校长 and 副校长.
        const QList<TPosition> positions = {{1, QStringLiteral("校长"), 1, 3650},
                                            {2, QStringLiteral("副校长"), 1, 10},
                                            {3, QStringLiteral("主任"), 2, 5},
                                            {4, QStringLiteral("科长"), 3, 3},
                                            {5, QStringLiteral("教职工"), 4, 0}};
        QVERIFY(Write(Context->Database, positions));
        QMap<QString, int> staff, requests;
        TStaffStore store(Context->Database);
        // One employee per position, named after it, each with one pending one-day leave request,
        // so every approver and applicant pair can be tried.
        for (int place = 1; place <= int(positions.size()); ++place) {
            TStaffInput input;
            input.LoginName = input.UserName = positions[place - 1].Name;
            input.Business = place;
            const TResult<int> num = store.AddUser(input, 0, 0);
            QVERIFY(num);
            staff.insert(input.UserName, *num);
            const QDate day(2024, 5, 6);
            const TResult<int> request =
                InsertLeaveRecord(Context->Database, {{0, asPending, *num, ltLeave, {day, 1, day, 3}}, QString()});
            QVERIFY(request);
            requests.insert(input.UserName, *request);
        }
        const QSet<QString> before = Deciders(staff, requests);
        // A check of the starting point: 主任 decides 教职工's request but not his own.
        QVERIFY(before.contains(QStringLiteral("主任>教职工")) && !before.contains(QStringLiteral("主任>主任")));

        Answer = answer;
        OnModalDialog([row](TBusinessForm &form) {
            form.ListView1->setCurrentItem(form.ListView1->topLevelItem(row));
            form.ButtonDelete->click();
            form.ButtonOk->click();
        });
        // The write succeeds even when the removal was declined, since OK then writes the
        // unchanged list.
        QVERIFY(EditPositions(*Context, nullptr));
        QVERIFY(Errors.isEmpty());

        QSet<QString> expected;
        // A declined removal leaves removed empty, so every earlier pair is expected to stay.
        const QString removed = answer ? positions[row].Name : QString();
        for (const QString &pair : before)
            if (removed.isEmpty() || (!pair.startsWith(removed + u'>') && !pair.endsWith(u'>' + removed)))
                expected << pair;
        for (const QString &pair : gained)
            expected << pair;
        QCOMPARE(Deciders(staff, requests), expected);
    }

    // Another administrator adds a position while the dialog is open: OK stores nothing, says so and
    // shows the table as it now is.
    void okStoresOnlyOverTheTableAsRead()
    {
        const QList<TPosition> before = Stored(Context->Database);
        QList<TPosition> theirs = before;
        theirs.append({8, QStringLiteral("他人添加"), 3, 0});
        QList<TPosition> shownAgain;
        OnModalDialog([&](TBusinessForm &form) {
            form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
            form.ButtonDelete->click();
            // Written while the dialog is open, so the table now differs from the one
            // EditPositions read.
            QVERIFY(Write(Context->Database, theirs));
            // The nested handler runs when the loop reopens the dialog after telling the operator
            // the data was stale.
            OnModalDialog([&shownAgain](TBusinessForm &again) {
                shownAgain = again.Positions();
                again.ButtonCancel->click();
            });
            // OK starts the write, which finds the table changed and stores nothing.
            form.ButtonOk->click();
        });
        // The result is false because the reopened dialog was cancelled.
        QVERIFY(!EditPositions(*Context, nullptr));
        QCOMPARE(Told, QStringList{StaleDataText});
        QCOMPARE(Stored(Context->Database), theirs);
        QCOMPARE(shownAgain, theirs);
    }

    void unreadableTableIsNotOffered()
    {
        TDbQuery drop(Context->Database);
        // With the table gone, the read fails, and EditPositions must return before any dialog
        // opens.
        QVERIFY(drop.Exec("DROP TABLE Business"));
        bool dialogShown = false;
        // Closes any dialog that does open, so a failure here cannot hang the test.
        QTimer::singleShot(0, [&dialogShown] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                dialogShown = true;
                dialog->close();
            }
        });
        QVERIFY(!EditPositions(*Context, nullptr));
        QVERIFY(!dialogShown);
        QCOMPARE(Errors.size(), 1);
        // The read error names the table that is missing.
        QVERIFY2(Errors[0].startsWith(QStringLiteral("读取数据库失败：")) && Errors[0].contains("Business"),
                 qPrintable(Errors[0]));
    }
};

QTEST_MAIN(TestPositions)
#include "tst_positions.moc"
