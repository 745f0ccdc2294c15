// The employee choice lists every employee by name, finds them by name, number or group, and enables
// OK only with a choice; the group choice preselects its first entry.
#include "DatabaseSchema.h"
#include "GroupPicker.h"
#include "ManagerTestDatabase.h"
#include "UserPicker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace manager;

class TestPickers : public QObject, TManagerTestDatabase {
    Q_OBJECT

private slots:
    void cleanup() { CloseDatabase(); }

    void userPickerListsEveryEmployeeByName()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        TManagerContext &context = *Context;
        TDbQuery insert(context.Database);
        // Pinyin order: 安 (an), 陈 (chen), 张 (zhang), whatever their code points say.
        QList<int> nums;
        for (const auto &[name, active, group] : {std::tuple{"张", 1, 5}, {"安", 0, 0}, {"陈", 1, 3}})
            nums << context.Database
                        .InsertRow({Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName,
                                    Staff::GroupID},
                                   {active, 0, 0, name, name, group})
                        .value_or(0);
        QVERIFY(!nums.contains(0));
        QVERIFY(insert.Exec("insert into GroupList(Num,OrderID,GroupName) values(5,0,?)",
                            {QStringLiteral("办公室\\财务")}));

        TAllUserForm picker(context);
        picker.FillUserPicker(false);
        QCOMPARE(picker.ListView1->count(), 3);
        // Each with number and group, so that namesakes can be told apart.
        QCOMPARE(picker.ListView1->item(0)->text(), QStringLiteral("安（编号%1，未分组）").arg(nums[1])); // not active
        QCOMPARE(picker.ListView1->item(1)->text(), QStringLiteral("陈（编号%1，[3]）").arg(nums[2]));    // group gone
        QCOMPARE(picker.ListView1->item(2)->text(), QStringLiteral("张（编号%1，办公室\\财务）").arg(nums[0]));
        picker.show();
        QVERIFY(!picker.ButtonOk->isEnabled());

        // One choice: a second row replaces the first.
        picker.ListView1->setCurrentRow(0);
        picker.ListView1->setCurrentRow(2);
        QVERIFY(picker.ButtonOk->isEnabled());
        QCOMPARE(picker.SelectedUsers().size(), 1);
        QCOMPARE(picker.SelectedUsers().first().Name, QStringLiteral("张"));
        QCOMPARE(picker.SelectedUsers().first().GroupID, 5);
        picker.hide();

        // Shown again without a new fill, the previous choice stands and OK is enabled at once.
        picker.show();
        QVERIFY(picker.ButtonOk->isEnabled());
        picker.hide();

        // Several: every chosen row in list order.
        picker.FillUserPicker(true);
        picker.show();
        picker.ListView1->item(2)->setSelected(true);
        picker.ListView1->item(0)->setSelected(true);
        const auto chosen = picker.SelectedUsers();
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen[0].Name, QStringLiteral("安"));
        QCOMPARE(chosen[1].Name, QStringLiteral("张"));
    }

    void userPickerSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing") << "" << QStringList{"安", "陈", "张"};
        QTest::newRow("a name") << "陈" << QStringList{"陈"};
        QTest::newRow("a group") << "财务" << QStringList{"张"};
        QTest::newRow("no group") << "未分组" << QStringList{"安", "陈"};
        QTest::newRow("a number") << "陈's number" << QStringList{"陈"};
        QTest::newRow("blanks around") << " 张 " << QStringList{"张"};
        QTest::newRow("nobody") << "王" << QStringList{};
    }

    // Several choices add up over searches: a row the search hides stays chosen, a click on a shown
    // row, or Ctrl+A on the rows shown, adds to the picks without dropping the others; a new fill
    // empties the search.
    void userPickerSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        QMap<QString, int> nums;
        for (const auto &[name, group] : {std::pair{"张", 5}, {"安", 0}, {"陈", 0}})
            nums.insert(name, Context->Database
                                  .InsertRow({Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName,
                                              Staff::UserName, Staff::GroupID},
                                             {1, 0, 0, name, name, group})
                                  .value_or(0));
        QVERIFY(
            TDbQuery(Context->Database)
                .Exec("insert into GroupList(Num,OrderID,GroupName) values(5,0,?)", {QStringLiteral("办公室\\财务")}));
        if (typed == "陈's number")
            typed = QString::number(nums.value(QStringLiteral("陈")));
        TAllUserForm picker(*Context);
        picker.FillUserPicker(true);
        picker.show();
        for (int i = 0; i < picker.ListView1->count(); ++i)
            picker.ListView1->item(i)->setSelected(true);
        picker.EditSearch->setText(typed);
        QStringList visible;
        for (int i = 0; i < picker.ListView1->count(); ++i)
            if (!picker.ListView1->item(i)->isHidden())
                visible << picker.ListView1->item(i)->text().section(QStringLiteral("（"), 0, 0);
        QCOMPARE(visible, shown);
        const auto chosenNames = [&picker] {
            QStringList names;
            for (const TAllUserForm::TPickedUser &user : picker.SelectedUsers())
                names << user.Name;
            return names;
        };
        QCOMPARE(chosenNames(), (QStringList{"安", "陈", "张"}));
        QVERIFY(picker.ButtonOk->isEnabled());
        QCOMPARE(picker.LabelChosen->text(), QStringLiteral("已选择3人"));

        // Chosen one search at a time: the second click does not drop the first pick.
        picker.ListView1->clearSelection();
        picker.EditSearch->setText(QStringLiteral("张"));
        QTest::mouseClick(picker.ListView1->viewport(), Qt::LeftButton, {},
                          picker.ListView1->visualItemRect(picker.ListView1->item(2)).center());
        picker.EditSearch->setText(QStringLiteral("安"));
        QTest::mouseClick(picker.ListView1->viewport(), Qt::LeftButton, {},
                          picker.ListView1->visualItemRect(picker.ListView1->item(0)).center());
        QCOMPARE(chosenNames(), (QStringList{"安", "张"}));
        QCOMPARE(picker.LabelChosen->text(), QStringLiteral("已选择2人"));
        // Ctrl+A adds the rows shown to the picks; those the search hides stay picked.
        picker.EditSearch->setText(QStringLiteral("陈"));
        QTest::keyClick(picker.ListView1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(chosenNames(), (QStringList{"安", "陈", "张"}));
        QCOMPARE(picker.LabelChosen->text(), QStringLiteral("已选择3人"));

        picker.FillUserPicker(false);
        QVERIFY(picker.EditSearch->text().isEmpty());
        QCOMPARE(picker.ListView1->count(), 3);
    }

    void userPickerWithNoEmployeesOnlyCancels()
    {
        TManagerContext context; // not connected: the fill finds nothing
        TAllUserForm picker(context);
        picker.FillUserPicker(false);
        picker.show();
        QCOMPARE(picker.ListView1->count(), 0);
        QVERIFY(!picker.ButtonOk->isEnabled());
    }

    void groupPickerSelectsItsFirstEntry()
    {
        TAllGroupForm picker;
        picker.show();
        QVERIFY(!picker.ButtonOk->isEnabled());
        picker.hide();

        picker.ComboBox1->addItems({"[未分组]", "Office", "Office\\Accounts"});
        picker.GroupIDList = {0, 4, 9};
        picker.ComboBox1->setCurrentIndex(-1);
        picker.show();
        QCOMPARE(picker.ComboBox1->currentIndex(), 0);
        QVERIFY(picker.ButtonOk->isEnabled());
        picker.hide();

        picker.ComboBox1->setCurrentIndex(2);
        picker.show();
        QCOMPARE(picker.GroupIDList.at(picker.ComboBox1->currentIndex()), 9);
    }
};

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
