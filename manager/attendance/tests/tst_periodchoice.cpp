// The period choice of the statistics options and the day details: the ranges of year and month, the
// days a choice stands for, the workbook title it gives, and the group choice.
#include "AttendanceWorkbooks.h"
#include "PeriodChoiceForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using namespace manager;

// Each slot builds its own form, so no state carries over from one test to the next; QtTest feeds
// the rows of each _data slot to the slot of the same name.
class TestPeriodChoice : public QObject {
    Q_OBJECT
private slots:
    void yearAndMonthStayInRange_data();
    void yearAndMonthStayInRange();
    void daysOfAChoice_data();
    void daysOfAChoice();
    void resetAndModes();
    void groupChoice();
    void reversedRangeIsRefused();
};

// Each row pairs a year and month typed into the spin boxes with the values they must keep. The
// bounds 2013 and 3013 for the year and 1 and 12 for the month are kept as set, and a value one
// past either end is held at that end, e.g. 2012 and 0 become 2013 and 1.
void TestPeriodChoice::yearAndMonthStayInRange_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("keptYear");
    QTest::addColumn<int>("keptMonth");
    QTest::newRow("lowest") << 2013 << 1 << 2013 << 1;
    QTest::newRow("highest") << 3013 << 12 << 3013 << 12;
    QTest::newRow("below") << 2012 << 0 << 2013 << 1;
    QTest::newRow("above") << 3014 << 13 << 3013 << 12;
}

void TestPeriodChoice::yearAndMonthStayInRange()
{
    QFETCH(int, year);
    QFETCH(int, month);
    TStatOptionsForm form;
    // QSpinBox::setValue clamps to the box's range, so the out-of-range rows test the minimum and
    // maximum set on UpDown1 and UpDown2.
    form.UpDown1->setValue(year);
    form.UpDown2->setValue(month);
    QFETCH(int, keptYear);
    QFETCH(int, keptMonth);
    QCOMPARE(form.UpDown1->value(), keptYear);
    QCOMPARE(form.UpDown2->value(), keptMonth);
    QCOMPARE(form.UpDown1->text(), QString::number(keptYear)); // no thousands separator
}

// In month mode only the year and month of a matter: March 20 gives March 1 and 31 days, and
// February 2016 gives 29. A range title joins both dates in ISO form even when they are reversed.
// Equal dates count 1 day, and an end a day before the start counts 0.
void TestPeriodChoice::daysOfAChoice_data()
{
    QTest::addColumn<bool>("monthMode");
    QTest::addColumn<QDate>("a"); // month mode: year and month of a
    QTest::addColumn<QDate>("b");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::newRow("March") << true << QDate(2014, 3, 20) << QDate() << QDate(2014, 3, 1) << 31 << "2014年3月考勤统计";
    QTest::newRow("December") << true << QDate(2014, 12, 1) << QDate() << QDate(2014, 12, 1) << 31
                              << "2014年12月考勤统计";
    QTest::newRow("leap February") << true << QDate(2016, 2, 1) << QDate() << QDate(2016, 2, 1) << 29
                                   << "2016年2月考勤统计";
    QTest::newRow("range") << false << QDate(2014, 3, 1) << QDate(2014, 3, 15) << QDate(2014, 3, 1) << 15
                           << "2014-03-01到2014-03-15考勤统计";
    QTest::newRow("one day") << false << QDate(2014, 3, 9) << QDate(2014, 3, 9) << QDate(2014, 3, 9) << 1
                             << "2014-03-09到2014-03-09考勤统计";
    QTest::newRow("end a day before") << false << QDate(2014, 3, 9) << QDate(2014, 3, 8) << QDate(2014, 3, 9) << 0
                                      << "2014-03-09到2014-03-08考勤统计";
    QTest::newRow("end ten days before") << false << QDate(2014, 3, 20) << QDate(2014, 3, 10) << QDate(2014, 3, 20) << 9
                                         << "2014-03-20到2014-03-10考勤统计";
}

void TestPeriodChoice::daysOfAChoice()
{
    QFETCH(bool, monthMode);
    QFETCH(QDate, a);
    QFETCH(QDate, b);
    QFETCH(QDate, first);
    QFETCH(int, count);
    QFETCH(QString, title);
    TStatDetailsForm form;
    // The range path clicks RadioButton2 before setting the pickers, so the dates are set in the
    // mode that reads them.
    if (monthMode) {
        form.UpDown1->setValue(a.year());
        form.UpDown2->setValue(a.month());
    } else {
        form.RadioButton2->click();
        form.DateTimePicker1->setDate(a);
        form.DateTimePicker2->setDate(b);
    }
    const TPeriodDays days = form.Days();
    QCOMPARE(days.First, first);
    QCOMPARE(days.Count, count);
    // Last() must equal First plus Count minus one. With a count of 0 this is the day before
    // First, e.g. 2014-03-08 for the row that ends a day before.
    QCOMPARE(days.Last(), first.addDays(count - 1));
    QCOMPARE(StatWorkbookTitle(form.Choice()), title);
}

// The range radio is checked to disable the month spin box and its label and to enable the first
// picker and its label. Values set afterwards show that Reset restores values as well as the mode.
void TestPeriodChoice::resetAndModes()
{
    TStatOptionsForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("统计范围"));
    form.RadioButton2->click();
    QVERIFY(!form.UpDown1->isEnabled());
    QVERIFY(!form.Label2->isEnabled());
    QVERIFY(form.DateTimePicker1->isEnabled());
    QVERIFY(form.Label3->isEnabled());
    form.UpDown1->setValue(2020);
    form.DateTimePicker1->setDate(QDate(2020, 5, 5));

    // After Reset the form must be in month mode with this year and month, and its range must run
    // from the first of this month to today with the second picker disabled.
    form.Reset();
    const QDate today = QDate::currentDate();
    QVERIFY(form.MonthMode());
    QVERIFY(form.UpDown1->isEnabled());
    QVERIFY(!form.DateTimePicker2->isEnabled());
    QCOMPARE(form.UpDown1->value(), today.year());
    QCOMPARE(form.UpDown2->value(), today.month());
    QCOMPARE(form.DateTimePicker1->date(), QDate(today.year(), today.month(), 1));
    QCOMPARE(form.DateTimePicker2->date(), today);
}

// FillGroups puts two fixed entries first, all users and ungrouped users with ids "-1" and "0",
// then one entry per group in the given order. GroupIdList holds the ids as strings, matched to
// the combo rows by index, and ChosenGroupID reads the id at the current index.
void TestPeriodChoice::groupChoice()
{
    TStatOptionsForm form;
    form.FillGroups({{4, QStringLiteral("办公室")}, {9, QStringLiteral("办公室\\财务")}});
    QCOMPARE(form.ComboBox1->count(), 4);
    QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("[所有用户]"));
    QCOMPARE(form.ComboBox1->itemText(1), QStringLiteral("[未分组用户]"));
    QCOMPARE(form.ComboBox1->itemText(3), QStringLiteral("办公室\\财务"));
    QCOMPARE(form.GroupIdList, (QStringList{"-1", "0", "4", "9"}));
    QVERIFY(!form.ComboBox1->isEditable());
    QCOMPARE(form.ChosenGroupID(), -1);
    form.ComboBox1->setCurrentIndex(3);
    QCOMPARE(form.ChosenGroupID(), 9);
    // Filled anew: the earlier groups are gone and the choice is back on all employees.
    form.FillGroups({});
    QCOMPARE(form.ComboBox1->count(), 2);
    QCOMPARE(form.ChosenGroupID(), -1);
}

// With range mode on, an end before the start must disable OK and show RangeWarning. Going back to
// month mode, or making the dates equal, must clear both.
void TestPeriodChoice::reversedRangeIsRefused()
{
    TStatOptionsForm form;
    form.RadioButton2->click();
    form.DateTimePicker1->setDate(QDate(2014, 3, 10));
    form.DateTimePicker2->setDate(QDate(2014, 3, 1));
    QVERIFY(!form.ButtonOk->isEnabled());
    QVERIFY(!form.RangeWarning->isHidden());
    QCOMPARE(form.RangeWarning->text(), QStringLiteral("结束日期不能早于开始日期。"));

    form.RadioButton1->click(); // a month ignores the dates
    QVERIFY(form.ButtonOk->isEnabled());
    QVERIFY(form.RangeWarning->isHidden());
    form.RadioButton2->click();
    // Equal dates count as a valid range.
    form.DateTimePicker2->setDate(QDate(2014, 3, 10));
    QVERIFY(form.ButtonOk->isEnabled());
    QVERIFY(form.RangeWarning->isHidden());
}

// QTEST_MAIN gives the program a main that runs every private slot. The moc include is needed
// because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestPeriodChoice)
#include "tst_periodchoice.moc"
