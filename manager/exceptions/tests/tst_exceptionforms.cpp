// The checks of the exception dialogs: when OK may be pressed, what the dialogs give back after OK,
// and the refusal of a remark longer than its column.
#include "AdjustForms.h"
#include "GroupPicker.h"
#include "LeaveForms.h"
#include "ReplaceForms.h"
#include "SpecialForms.h"
#include "UserPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

namespace {

// A fixed reference date, so the expected end dates in the data rows can be written as day offsets
// from it and do not depend on the day the tests run.
const QDate Day(2014, 3, 10);

// Picks the start or end radio button for a period numbered 1, 2 or 3. For example, start=false
// with period 2 gives RadioButtonEnd2. Only these three numbers have a button, because at()
// indexes a three-element list.
QRadioButton *PeriodButton(TDateRangeForm &form, bool start, int period)
{
    const QList<QRadioButton *> buttons =
        start ? QList{form.RadioButtonStart1, form.RadioButtonStart2, form.RadioButtonStart3}
              : QList{form.RadioButtonEnd1, form.RadioButtonEnd2, form.RadioButtonEnd3};
    // Periods count from 1 and the list counts from 0, so period 1 is element 0.
    return buttons.at(period - 1);
}

// Sets dates and periods the way the operator does: picker changes and button clicks.
void EnterRange(TDateRangeForm &form, int endDayOffset, int startPeriod, int endPeriod)
{
    // The start date is always Day and the end date is moved by the offset. An offset of -1 puts
    // the end on 2014-03-09, the day before the start.
    form.DateTimePicker1->setDate(Day);
    form.DateTimePicker2->setDate(Day.addDays(endDayOffset));
    // click() toggles the button and also emits clicked, so a handler the dialog connects to
    // either signal sees the change, just as with a mouse press.
    PeriodButton(form, true, startPeriod)->click();
    PeriodButton(form, false, endPeriod)->click();
}

// These rows are shared by the date-range dialogs. On the same day, OK needs endPeriod >=
// startPeriod. A later end day allows any pair: "next day evening to morning" (offset 1, periods 3
// and 1) passes. An end day before the start fails even for morning to evening.
void AddRangeRows()
{
    QTest::addColumn<int>("endDayOffset");
    QTest::addColumn<int>("startPeriod");
    QTest::addColumn<int>("endPeriod");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("same day morning to morning") << 0 << 1 << 1 << true;
    QTest::newRow("same day afternoon to afternoon") << 0 << 2 << 2 << true;
    QTest::newRow("same day morning to evening") << 0 << 1 << 3 << true;
    QTest::newRow("same day afternoon to morning") << 0 << 2 << 1 << false;
    QTest::newRow("same day evening to morning") << 0 << 3 << 1 << false;
    QTest::newRow("same day evening to afternoon") << 0 << 3 << 2 << false;
    QTest::newRow("next day evening to morning") << 1 << 3 << 1 << true;
    QTest::newRow("start after end, morning to evening") << -1 << 1 << 3 << false;
}

} // namespace

// Each test builds its dialog on the stack from the shared Context. No dialog here opens a picker
// that answers, because RunModal reports every modal as cancelled.
class TestExceptionForms : public QObject {
    Q_OBJECT

    TManagerContext Context;
    // Collects every text the dialogs pass to Context.Inform. It is emptied before each test, so
    // its size counts one test's messages.
    QStringList Told;
    // Stands in for running a modal dialog. It shows nothing and answers false, so a picker opened
    // through it leaves the form unchanged.
    TRunModal RunModal = [](QDialog &) { return false; };

private slots:
    // QtTest runs init before every test function. The Inform hook is set again each time, so it
    // always appends to the freshly cleared list.
    void init()
    {
        Told.clear();
        Context.Inform = [this](const QString &text) { Told << text; };
    }

    void leaveFormStartAndEnd_data() { AddRangeRows(); }
    // Besides the OK state, Range() must give back what was entered even when OK is disabled. For
    // example, "same day afternoon to morning" still reads StartTime 2 and EndTime 1, with the end
    // date moved by the offset.
    void leaveFormStartAndEnd()
    {
        QFETCH(int, endDayOffset);
        QFETCH(int, startPeriod);
        QFETCH(int, endPeriod);
        QFETCH(bool, okEnabled);
        TLeaveAddForm form(Context, nullptr);
        form.show();
        EnterRange(form, endDayOffset, startPeriod, endPeriod);
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
        const TDatedRange range = form.Range();
        QCOMPARE(range.StartTime, startPeriod);
        QCOMPARE(range.EndTime, endPeriod);
        QCOMPARE(range.EndDate, Day.addDays(endDayOffset));
    }

    // A fresh add dialog checks type 1 and spans today from morning (1) to evening (3). That range
    // is valid, so OK starts enabled.
    void leaveAddFormStartsAsTodayAndGivesItsValues()
    {
        TLeaveAddForm form(Context, nullptr);
        form.show();
        QVERIFY(form.RadioButtonType1->isChecked());
        const TDatedRange range = form.Range();
        QCOMPARE(range.StartDate, QDate::currentDate());
        QCOMPARE(range.EndDate, QDate::currentDate());
        QCOMPARE(range.StartTime, 1);
        QCOMPARE(range.EndTime, 3);
        QVERIFY(form.ButtonOk->isEnabled());
        // LeaveType reads the number of the clicked type button (2 here). Remark gives the text
        // without its surrounding blanks.
        form.RadioButtonType2->click();
        form.EditRemark->setText(QStringLiteral("  出差北京 "));
        QCOMPARE(form.LeaveType(), 2);
        QCOMPARE(form.Remark(), QStringLiteral("出差北京"));
    }

    // A stored code of 1 or 2 checks its own button. Any other code, such as 0 or 4 written
    // elsewhere, checks the third button, so the type and both periods read back as 3.
    void leaveModifyFormChecksOutOfRangeCodesAsLast_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("shown");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("0 written elsewhere") << 0 << 3;
        QTest::newRow("4 written elsewhere") << 4 << 3;
    }
    void leaveModifyFormChecksOutOfRangeCodesAsLast()
    {
        QFETCH(int, code);
        QFETCH(int, shown);
        TLeaveModifyForm form(Context, nullptr);
        form.LeaveKind = code;
        // The one code is fed to the leave type and to both periods, so a single row checks all
        // three mappings.
        form.SetRange({Day, code, Day.addDays(1), code});
        form.show();
        QCOMPARE(form.LeaveType(), shown);
        QCOMPARE(form.Range().StartTime, shown);
        QCOMPARE(form.Range().EndTime, shown);
    }

    // The row names count these 256 repeated characters as 512 bytes. Adding one more ASCII
    // character makes 513, and that is refused.
    void remarkLongerThanItsColumnIsRefused_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("512 bytes") << QString(256, QChar(0x8003)) << true;
        QTest::newRow("513 bytes") << QString(256, QChar(0x8003)) + u'x' << false;
    }
    void remarkLongerThanItsColumnIsRefused()
    {
        QFETCH(QString, remark);
        QFETCH(bool, accepted);
        TLeaveAddForm form(Context, nullptr);
        form.show();
        form.EditRemark->setText(remark);
        // On an over-long remark, OK leaves the dialog open, its result not Accepted, and tells
        // the operator once through Inform. A remark that fits closes the dialog as Accepted and
        // tells nothing.
        form.ButtonOk->click();
        QCOMPARE(form.result() == QDialog::Accepted, accepted);
        QCOMPARE(form.isVisible(), !accepted);
        QCOMPARE(Told.size(), accepted ? 0 : 1);
    }

    // OK needs both names, two different employee numbers and a valid range. Names do not decide
    // sameness: namesakes numbered 3 and 5 pass, while number 3 twice fails. The last row has a
    // valid pair but a same-day evening-to-morning range, so it fails on the dates.
    void replaceFormNeedsTwoDifferentEmployees_data()
    {
        QTest::addColumn<QString>("workerName");
        QTest::addColumn<int>("workerNum");
        QTest::addColumn<QString>("replacedName");
        QTest::addColumn<int>("replacedNum");
        QTest::addColumn<int>("startPeriod");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("two employees") << "Wang" << 3 << "Li" << 4 << 1 << true;
        QTest::newRow("nobody chosen yet") << "" << 0 << "" << 0 << 1 << false;
        QTest::newRow("only the worker") << "Wang" << 3 << "" << 0 << 1 << false;
        QTest::newRow("the same employee twice") << "Wang" << 3 << "Wang" << 3 << 1 << false;
        QTest::newRow("namesakes told apart by number") << "Wang" << 3 << "Wang" << 5 << 1 << true;
        QTest::newRow("two employees, evening to morning") << "Wang" << 3 << "Li" << 4 << 3 << false;
    }
    void replaceFormNeedsTwoDifferentEmployees()
    {
        QFETCH(QString, workerName);
        QFETCH(int, workerNum);
        QFETCH(QString, replacedName);
        QFETCH(int, replacedNum);
        QFETCH(int, startPeriod);
        QFETCH(bool, okEnabled);
        // The picker is only handed to the form. RunModal refuses it, so the numbers and names are
        // put on the form directly rather than chosen.
        TAllUserForm picker(Context);
        TReplaceAddForm form(Context, picker, RunModal, nullptr);
        form.show();
        QVERIFY(!form.ButtonOk->isEnabled());
        form.WorkerNum = workerNum;
        form.ReplacedNum = replacedNum;
        form.EditName1->setText(workerName);
        form.EditName2->setText(replacedName);
        EnterRange(form, 0, startPeriod, 1);
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
    }

    // A reason is required and blanks do not count. Object 1 (all users) needs nothing more.
    // Object 2 needs at least one listed user. Object 3 needs a group name; in "a group, none
    // chosen" two listed users do not stand in for it. The range rule is the same as on the other
    // dialogs.
    void specialFormChecks_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("object");
        QTest::addColumn<int>("users");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("startPeriod");
        QTest::addColumn<int>("endPeriod");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("all users with a reason") << "停电" << 1 << 0 << "" << 1 << 3 << true;
        QTest::newRow("no reason") << "" << 1 << 0 << "" << 1 << 3 << false;
        QTest::newRow("a reason of blanks") << "   " << 1 << 0 << "" << 1 << 3 << false;
        QTest::newRow("listed users, none listed") << "停电" << 2 << 0 << "" << 1 << 3 << false;
        QTest::newRow("listed users") << "停电" << 2 << 2 << "" << 1 << 3 << true;
        QTest::newRow("a group, none chosen") << "停电" << 3 << 2 << "" << 1 << 3 << false;
        QTest::newRow("a group") << "停电" << 3 << 0 << "Office" << 1 << 3 << true;
        QTest::newRow("afternoon to morning") << "停电" << 1 << 0 << "" << 2 << 1 << false;
        QTest::newRow("afternoon to afternoon") << "停电" << 1 << 0 << "" << 2 << 2 << true;
    }
    void specialFormChecks()
    {
        QFETCH(QString, reason);
        QFETCH(int, object);
        QFETCH(int, users);
        QFETCH(QString, group);
        QFETCH(int, startPeriod);
        QFETCH(int, endPeriod);
        QFETCH(bool, okEnabled);
        TAllUserForm userPicker(Context);
        TAllGroupForm groupPicker;
        TSpecialAddForm form(Context, userPicker, groupPicker, RunModal, nullptr);
        form.show();
        QVERIFY(!form.ButtonOk->isEnabled()); // a new period lacks only its reason
        QVERIFY(form.RadioButtonObject1->isChecked());
        // Builds `users` pairs of name and number. For example, users=2 gives ("U1","1") and
        // ("U2","2"). Zero leaves the list empty.
        QList<QPair<QString, QString>> listed;
        for (int i = 1; i <= users; ++i)
            listed.append({QStringLiteral("U%1").arg(i), QString::number(i)});
        form.SetUsers(listed);
        form.EditGroup->setText(group);
        (object == 1   ? form.RadioButtonObject1
         : object == 2 ? form.RadioButtonObject2
                       : form.RadioButtonObject3)
            ->click();
        EnterRange(form, 0, startPeriod, endPeriod);
        // The reason is typed through the editable text, not chosen by index, so any text can be
        // tried, including an empty one or one of blanks.
        form.ComboBoxRemark->setEditText(reason);
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
    }

    // Record carries the listed users and the chosen group whatever object button is checked, so
    // switching the object does not discard them.
    void specialFormGivesEveryColumnWhateverTheObject()
    {
        TAllUserForm userPicker(Context);
        TAllGroupForm groupPicker;
        // The names and GroupIDList are in the same order, so picker index 1 stands for group 9.
        groupPicker.ComboBox1->addItems({"Office", "Office\\Accounts"});
        groupPicker.GroupIDList = {4, 9};
        // The group picker chooses its second entry.
        TRunModal chooseSecondGroup = [&groupPicker](QDialog &dialog) {
            // Any other dialog, such as the user picker, is answered as cancelled.
            if (&dialog != &groupPicker)
                return false;
            groupPicker.ComboBox1->setCurrentIndex(1);
            return true;
        };
        TSpecialAddForm form(Context, userPicker, groupPicker, chooseSecondGroup, nullptr);
        form.show();
        form.SetUsers({{"Li", "7"}, {"Zhao", "2"}, {"Wang", "5"}});
        // Opens the group picker through the runner. On a true answer, the form takes the name at
        // the picker's current index and the id at the same place in GroupIDList: index 1 gives
        // Office\Accounts and 9.
        form.SpeedButton2Click();
        QCOMPARE(form.EditGroup->text(), QStringLiteral("Office\\Accounts"));
        QCOMPARE(form.SelectedGroupID, 9);
        // Index 1 of the reason list reads back as 考勤机故障 in the record.
        form.ComboBoxRemark->setCurrentIndex(1);
        const TSpecialRecord record = form.Record();
        QCOMPARE(record.Object, 1); // still all users: the users and the group are kept all the same
        QCOMPARE(record.UserLines, QStringList({"7", "2", "5"}));
        // The numbers are joined with CR LF in list order, with nothing after the last one.
        QCOMPARE(JoinSpecialUserLines(record.UserLines), QStringLiteral("7\r\n2\r\n5"));
        QCOMPARE(record.GroupID, 9);
        QCOMPARE(record.Remark, QStringLiteral("考勤机故障"));

        // The picker opens on the group chosen before; "清除列表" empties the user list.
        groupPicker.ComboBox1->setCurrentIndex(0);
        // This runner answers false, so the modify form takes nothing back. The checks below only
        // see how the picker is positioned before it runs.
        TRunModal cancel = [](QDialog &) { return false; };
        TSpecialModifyForm again(Context, userPicker, groupPicker, cancel, nullptr);
        again.SelectedGroupID = 9;
        // The picker is set to the entry whose id equals SelectedGroupID: 9 is at index 1. In the
        // next call, 77 is in neither place, so the index is -1.
        again.SpeedButton2Click();
        QCOMPARE(groupPicker.ComboBox1->currentIndex(), 1);
        again.SelectedGroupID = 77; // no longer a group: the picker shows none
        again.SpeedButton2Click();
        QCOMPARE(groupPicker.ComboBox1->currentIndex(), -1);
        // Once the list widget is emptied, Record gives no user lines, so the record follows the
        // list as it now stands.
        form.SpeedButton3Click();
        QCOMPARE(form.ListViewUser->topLevelItemCount(), 0);
        QVERIFY(form.Record().UserLines.isEmpty());
    }

    // LeaveTime is the sum of the ticked periods: morning 1, afternoon 2, evening 4. All three
    // give 7, and morning with evening gives 5. A holiday needs at least one period ticked. A swap
    // needs two different dates in either order, and its LeaveTime is still read from the boxes (0
    // or 7 here).
    void adjustFormChecks_data()
    {
        QTest::addColumn<bool>("holiday");
        QTest::addColumn<bool>("morning");
        QTest::addColumn<bool>("afternoon");
        QTest::addColumn<bool>("evening");
        QTest::addColumn<int>("secondDateOffset");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<int>("leaveTime");
        QTest::newRow("holiday, all three") << true << true << true << true << 1 << true << 7;
        QTest::newRow("holiday, morning and evening") << true << true << false << true << 1 << true << 5;
        QTest::newRow("holiday, afternoon") << true << false << true << false << 1 << true << 2;
        QTest::newRow("holiday, no period") << true << false << false << false << 1 << false << 0;
        QTest::newRow("holiday, equal swap dates do not matter") << true << true << false << false << 0 << true << 1;
        QTest::newRow("swap of two dates") << false << false << false << false << 2 << true << 0;
        QTest::newRow("swap, first date after second") << false << true << true << true << -3 << true << 7;
        QTest::newRow("swap of equal dates") << false << true << true << true << 0 << false << 7;
    }
    void adjustFormChecks()
    {
        QFETCH(bool, holiday);
        QFETCH(bool, morning);
        QFETCH(bool, afternoon);
        QFETCH(bool, evening);
        QFETCH(int, secondDateOffset);
        QFETCH(bool, okEnabled);
        QFETCH(int, leaveTime);
        TAdjustAddForm form(Context, nullptr);
        form.show();
        (holiday ? form.RadioButton1 : form.RadioButton2)->click();
        form.CheckBox2->setChecked(morning);
        form.CheckBox3->setChecked(afternoon);
        form.CheckBox4->setChecked(evening);
        form.DateTimePicker1->setDate(Day);
        form.DateTimePicker2->setDate(Day.addDays(secondDateOffset));
        QCOMPARE(form.ButtonOk->isEnabled(), okEnabled);
        // Only the controls of the chosen type are usable.
        QCOMPARE(form.DateTimePicker3->isEnabled(), holiday);
        QCOMPARE(form.CheckBox2->isEnabled(), holiday);
        QCOMPARE(form.DateTimePicker1->isEnabled(), !holiday);
        QCOMPARE(form.CheckBox1->isEnabled(), !holiday);
        const TAdjustRecord record = form.Record();
        // Type is 1 for a holiday and 2 for a swap. AdjustDate2 is stored even for a holiday,
        // where its picker is greyed out.
        QCOMPARE(record.Row.Type, holiday ? 1 : 2);
        QCOMPARE(record.Row.LeaveTime, leaveTime);
        QCOMPARE(record.Row.AdjustDate2, Day.addDays(secondDateOffset));
    }

    // The defaults for a swap: leave date tomorrow with all three periods (7), swap dates tomorrow
    // and the day after, and KaoAdjust set. The two dates differ, so OK is enabled.
    void adjustAddFormDefaults()
    {
        TAdjustAddForm form(Context, nullptr);
        form.show();
        form.RadioButton2->click(); // a swap with the defaults
        const TAdjustRecord record = form.Record();
        const QDate today = QDate::currentDate();
        QCOMPARE(record.Row.Type, 2);
        QCOMPARE(record.Row.LeaveDate, today.addDays(1));
        QCOMPARE(record.Row.LeaveTime, 7);
        QCOMPARE(record.Row.AdjustDate1, today.addDays(1));
        QCOMPARE(record.Row.AdjustDate2, today.addDays(2));
        QVERIFY(record.Row.KaoAdjust);
        QVERIFY(form.ButtonOk->isEnabled());
    }

    void adjustModifyFormOutOfRangeCodeTicksNothing()
    {
        TAdjustModifyForm form(Context, nullptr);
        TAdjustRecord stored;
        // A stored holiday with LeaveTime 9. The check below shows that none of the three boxes is
        // ticked for it, so OK stays off until the operator ticks one.
        stored.Row = {0, 1, Day, 9, Day, Day.addDays(1), false};
        form.AdjustType = 1;
        form.SetRecord(stored);
        form.show();
        QVERIFY(!form.CheckBox2->isChecked() && !form.CheckBox3->isChecked() && !form.CheckBox4->isChecked());
        QVERIFY(!form.ButtonOk->isEnabled());
        form.CheckBox3->click();
        QVERIFY(form.ButtonOk->isEnabled());
    }
};

// Supplies main, which creates the application object the widgets need and runs every private slot
// in turn.
QTEST_MAIN(TestExceptionForms)
#include "tst_exceptionforms.moc"
