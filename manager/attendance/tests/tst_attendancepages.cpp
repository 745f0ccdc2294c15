// The daily record page, the period statistics with their details and the two workbooks, against
// fixtures (holiday, leave, late, missing sign-out, replacement, groups) and against the rules read
// statement by statement on a generated database.
#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "BenchDatabase.h"
#include "KaoDetailsForm.h"
#include "PageFixture.h"
#include "PeriodChoiceForm.h"
#include "ProcessForm.h"
#include "RecordPage.h"
#include "StatPage.h"
#include "StatementReading.h"
#include "Workbook.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

namespace {

const QDate Monday(2024, 3, 4);
const QDate Tuesday = Monday.addDays(1);

// Builds the "yyyy-MM-dd time" text the pages show; the time may carry a suffix, as in
// "08:10:00(迟到)".
QString At(const QDate &day, const char *time) { return day.toString("yyyy-MM-dd ") + time; }

// Five employees of one Monday: the rules' worked example, a late sign-in without its sign-out, a
// whole day of leave, a replaced employee, one without duty; Tuesday is a holiday.
struct TWeekFixture : TPageFixture {
    // Empty when the insert failed; Fill checks both before their ids are used.
    std::optional<int> Office, Finance;

    bool Fill()
    {
        Office = AddGroup("办公室");
        // A subgroup of 办公室, so the test choosing 办公室 alone shows that subgroups are left out.
        Finance = AddGroup("办公室\\财务");
        bool ok = Office && Finance && AddEmployee(1, "张三") && AddEmployee(2, "李四", *Office) &&
                  AddEmployee(3, "王五", *Finance) && AddEmployee(4, "赵六") && AddEmployee(5, "钱七", 0, 0);
        for (const char *time : {"07:45:00", "07:58:00", "08:10:00", "11:20:00", "11:40:00", "15:31:00", "17:45:00"})
            ok = ok && AddRecord(1, Monday, time);
        // 李四's leave is only pending, so it does not excuse him and he stays late with his
        // sign-out missing; 王五's approved leave covers the whole Monday.
        return ok && AddRecord(2, Monday, "08:10:00") && AddRecord(4, Monday, "07:50:00") &&
               AddLeave(3, ltLeave, Monday, 1, Monday, 3) && AddLeave(2, ltLeave, Monday, 1, Monday, 3, asPending) &&
               AddReplace(1, 4, Monday) && AddHoliday(Tuesday, 7);
    }
};

// The texts of a list's row as its model shows them, of the item lists and of the row models alike.
QStringList Row(const QTreeView *list, int index, int columns)
{
    QStringList texts;
    const QAbstractItemModel *model = list->model();
    // For an index past the last row the loop does not run and the result is empty, not a list of
    // invalid cells.
    for (int c = 0; c < columns && index < model->rowCount(); ++c)
        texts << model->index(index, c).data().toString();
    return texts;
}

int RowCount(const QTreeView *list) { return list->model()->rowCount(); }

QStringList Captions(const QTreeView *list)
{
    QStringList captions;
    for (int i = 0; i < RowCount(list); ++i)
        captions << Row(list, i, 1);
    return captions;
}

// Sheet columns count from 1.
QStringList SheetRow(const TWorkbookReader &sheet, int row, int columns)
{
    QStringList texts;
    for (int c = 1; c <= columns; ++c)
        texts << sheet.Cell(row, c);
    return texts;
}

// Answers the statistics options with a range and a group (index in the choice).
TRunModal AnswerRange(TStatPage &page, const QDate &from, const QDate &to, int groupIndex = 0)
{
    // The page is captured by reference and must outlive the answer; only the statistics options
    // get a group index, since the details dialog shares the same form type without that choice.
    return [&page, from, to, groupIndex](QDialog &dialog) {
        auto *form = static_cast<TPeriodChoiceForm *>(&dialog);
        form->RadioButton2->click();
        form->DateTimePicker1->setDate(from);
        form->DateTimePicker2->setDate(to);
        if (&dialog == page.StatOptionsForm)
            page.StatOptionsForm->ComboBox1->setCurrentIndex(groupIndex);
        // The result is set to Rejected first, so when OK refuses the input (a reversed range) the
        // dialog stays rejected and the answer is false.
        dialog.setResult(QDialog::Rejected);
        form->ButtonOk->click();
        return dialog.result() == QDialog::Accepted;
    };
}

} // namespace

class TestAttendancePages : public QObject {
    Q_OBJECT
private slots:
    void init() { KRV_REQUIRE_DATABASE(); }
    void dailyRecords_data();
    void dailyRecords();
    void dailyRecordsWaitForTheButton();
    void statisticsCountThePeriod_data();
    void statisticsCountThePeriod();
    void statisticsCancelledKeepsTheList();
    void statisticsOfALostDatabaseSayWhy();
    void dayDetails();
    void statisticsWorkbook();
    void detailsWorkbook();
    void detailsShowEveryColumn();
    void sameAsTheRulesReadStatementByStatement();
    void progressLetsEventsThroughNowAndThen();
};

void TestAttendancePages::dailyRecords_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QList<QStringList>>("rows");
    const QStringList empty(6, QString());
    const QStringList example = {At(Monday, "07:45:00"), At(Monday, "11:40:00"), "", At(Monday, "17:45:00"), "", ""};
    const QStringList holiday(6, QStringLiteral("放假"));
    // Names in pinyin order: li, qian, wang, zhang, zhao.
    QTest::newRow("Monday") << Monday
                            << QList<QStringList>{
                                   QStringList{"李四", At(Monday, "08:10:00(迟到)"), "", "", "", "", ""},
                                   QStringList{"钱七"} + empty,
                                   QStringList{"王五", "请假", "请假", "请假", "请假", "请假", "请假"},
                                   QStringList{"张三"} + example,
                                   QStringList{"赵六"} + example, // judged by 张三's records
                               };
    QTest::newRow("holiday") << Tuesday
                             << QList<QStringList>{QStringList{"李四"} + holiday, QStringList{"钱七"} + holiday,
                                                   QStringList{"王五"} + holiday, QStringList{"张三"} + holiday,
                                                   QStringList{"赵六"} + holiday};
}

void TestAttendancePages::dailyRecords()
{
    QFETCH(QDate, day);
    QFETCH(QList<QStringList>, rows);
    TWeekFixture f;
    QVERIFY2(f.Open() && f.Fill(), qPrintable(f.Context->Database.LastError()));
    TRecordPage page(*f.Context);
    page.RadioRecordDate->setChecked(true);
    page.DateTimePickerRecord->setDate(day);
    // Clicking the button exercises the same path as the operator, not only RefreshDailyRecords.
    page.BtnRecordRefresh->click();

    QCOMPARE(RowCount(page.ListViewRecord), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(Row(page.ListViewRecord, i, 7), rows[i]);
    // Hidden: Num, GroupID, WorkTime1..7.
    QCOMPARE(Row(page.ListViewRecord, 0, 16).mid(7),
             (QStringList{"2", QString::number(*f.Office), "7", "7", "7", "7", "7", "7", "7"}));
    QVERIFY(page.ListViewRecord->isColumnHidden(7));
    QCOMPARE(page.StatusPanels(), (QStringList{"考勤记录", "5名用户", ""}));
    // Exactly one status update per refresh.
    QCOMPARE(f.StatusUpdates, 1);
    QVERIFY(f.Errors.isEmpty());
    QVERIFY(!page.ProcessForm->isVisible());
    // One progress step per employee: five rows give maximum and value 5.
    QCOMPARE(page.ProcessForm->ProgressBar1->maximum(), 5);
    QCOMPARE(page.ProcessForm->ProgressBar1->value(), 5);
    QVERIFY(page.BtnRecordRefresh->isEnabled());
}

void TestAttendancePages::dailyRecordsWaitForTheButton()
{
    TWeekFixture f;
    QVERIFY(f.Open());
    TRecordPage page(*f.Context);
    QVERIFY(page.RadioRecordDay->isChecked());
    QCOMPARE(page.DateTimePickerRecord->date(), QDate::currentDate());

    // Today with nobody on the staff: an empty list.
    page.RefreshDailyRecords();
    QCOMPARE(RowCount(page.ListViewRecord), 0);
    QCOMPARE(page.ProcessForm->ProgressBar1->maximum(), 0);

    QVERIFY(f.AddEmployee(1, "张三"));
    QVERIFY(f.AddRecord(1, QDate::currentDate(), "07:59:00"));
    page.RefreshDailyRecords();
    QCOMPARE(Row(page.ListViewRecord, 0, 2), (QStringList{"张三", At(QDate::currentDate(), "07:59:00")}));

    // Neither a new choice nor a new employee changes the list until the next refresh; nor does a
    // refresh while not logged in.
    QVERIFY(f.AddEmployee(2, "李四"));
    page.RadioRecordDate->setChecked(true);
    page.DateTimePickerRecord->setDate(QDate(2020, 1, 1));
    f.Context->LoggedIn = false;
    page.RefreshDailyRecords();
    QCOMPARE(RowCount(page.ListViewRecord), 1);
    f.Context->LoggedIn = true;
    page.RefreshDailyRecords();
    // After logging in again the refresh takes both the new date and the new employee; 张三 has no
    // sign-in on 2020-01-01, so his cell is empty.
    QCOMPARE(Captions(page.ListViewRecord), (QStringList{"李四", "张三"}));
    QCOMPARE(Row(page.ListViewRecord, 1, 2), (QStringList{"张三", ""}));
}

void TestAttendancePages::statisticsCountThePeriod_data()
{
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<QStringList>>("rows");
    // Scheduled, BusinessTrip, FieldWork, Attended, OnLeave, Absent, Late, EarlyLeave.
    const QStringList example = {"3", "0", "0", "1", "0", "2", "0", "0"};
    const QList<QStringList> everybody = {
        QStringList{"李四", "3", "0", "0", "1", "0", "2", "1", "1"}, // late, and the sign-out missing
        QStringList{"钱七", "0", "0", "0", "0", "0", "0", "0", "0"},
        QStringList{"王五", "3", "0", "0", "0", "3", "0", "0", "0"},
        QStringList{"张三"} + example,
        QStringList{"赵六"} + example,
    };
    // The holiday on Tuesday counts nowhere.
    QTest::newRow("all") << 0 << Tuesday << everybody;
    // The end lies before the start, so OK refuses the range, the dialog answers false and no rows
    // are made.
    QTest::newRow("reversed range refused") << 0 << Monday.addDays(-2) << QList<QStringList>{};
    // Index 1 is 未分组用户: employees 1, 4 and 5 have group 0, which are 钱七, 张三 and 赵六 in pinyin
    // order.
    QTest::newRow("no group") << 1 << Tuesday << QList<QStringList>{everybody[1], everybody[3], everybody[4]};
    // Index 2 is 办公室 itself: only 李四, since 王五 belongs to its subgroup 财务.
    QTest::newRow("group without its subgroups") << 2 << Tuesday << QList<QStringList>{everybody[0]};
}

void TestAttendancePages::statisticsCountThePeriod()
{
    QFETCH(int, groupIndex);
    QFETCH(QDate, to);
    QFETCH(QList<QStringList>, rows);
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    TStatPage page(*f.Context);
    QStringList choice;
    // Records the group choices as the dialog offers them, then answers with the range and group
    // of this case.
    page.ExecDialog = [&](QDialog &dialog) {
        for (int i = 0; i < page.StatOptionsForm->ComboBox1->count(); ++i)
            choice << page.StatOptionsForm->ComboBox1->itemText(i);
        return AnswerRange(page, Monday, to, groupIndex)(dialog);
    };
    page.BtnStatAll->click();

    QCOMPARE(choice, (QStringList{"[所有用户]", "[未分组用户]", "办公室", "办公室\\财务"}));
    QCOMPARE(page.ListViewStat->topLevelItemCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(Row(page.ListViewStat, i, 9), rows[i]);
    QCOMPARE(page.StatusPanels(), (QStringList{"考勤统计", QStringLiteral("%1名用户").arg(rows.size()), ""}));
    QVERIFY(f.Errors.isEmpty());
    QVERIFY(!page.ProcessForm->isVisible());
    QVERIFY(page.BtnStatAll->isEnabled() && page.BtnStatUser->isEnabled() && page.BtnStatOutput->isEnabled());

    // Every caption whole, and all nine columns within the main window's default width.
    QTRY_VERIFY(page.ListViewStat->columnWidth(4) >= page.ListViewStat->header()->sectionSizeHint(4));
    int width = 0;
    for (int i = 0; i < 9; ++i) {
        QVERIFY(page.ListViewStat->columnWidth(i) >= page.ListViewStat->header()->sectionSizeHint(i));
        width += page.ListViewStat->columnWidth(i);
    }
    // 960 is taken as the main window's default width that all nine columns must fit.
    QVERIFY2(width <= 960, qPrintable(QString::number(width)));
}

void TestAttendancePages::statisticsCancelledKeepsTheList()
{
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    TStatPage page(*f.Context);
    page.ExecDialog = AnswerRange(page, Monday, Monday);
    page.BtnStatAllClick();
    QCOMPARE(page.ListViewStat->topLevelItemCount(), 5);

    // A cancelled dialog must leave the earlier list: row 3 is still 张三 with 3 scheduled periods.
    page.ExecDialog = [](QDialog &) { return false; };
    page.BtnStatAllClick();
    QCOMPARE(Row(page.ListViewStat, 3, 2), (QStringList{"张三", "3"}));
    // The options were reset when shown: they name the current month now.
    QVERIFY(page.StatOptionsForm->MonthMode());
    QCOMPARE(page.StatOptionsForm->UpDown2->value(), QDate::currentDate().month());
}

void TestAttendancePages::statisticsOfALostDatabaseSayWhy()
{
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    TStatPage page(*f.Context);
    page.ExecDialog = AnswerRange(page, Monday, Monday);
    page.BtnStatAllClick();
    // With the Leave table gone, the next read of leave and replacements fails.
    QVERIFY(TDbQuery(f.Context->Database).Exec("drop table Leave"));
    // The progress window shows while the month is read, and goes with the failure.
    bool shownBeforeTheRead = false;
    // A zero timer fires only when the page lets events through during its run, so it observes the
    // progress window while the month is being read.
    QTimer::singleShot(0, &page, [&] {
        shownBeforeTheRead = page.ProcessForm->isVisible() && page.ProcessForm->ProgressBar1->maximum() == 0;
    });
    page.RunStatistics();
    QVERIFY(shownBeforeTheRead);
    QVERIFY(!page.ProcessForm->isVisible());
    // No list of counts that would show the leave as absence.
    QCOMPARE(page.ListViewStat->topLevelItemCount(), 0);
    QCOMPARE(f.Errors.size(), 1);
    QVERIFY2(f.Errors.first().startsWith(QStringLiteral("读取请假和代班失败")), qPrintable(f.Errors.first()));

    // The record page reads the same table and fails too, adding a second error and leaving its
    // list empty.
    TRecordPage records(*f.Context);
    records.RefreshDailyRecords();
    QCOMPARE(RowCount(records.ListViewRecord), 0);
    QCOMPARE(f.Errors.size(), 2);
}

void TestAttendancePages::dayDetails()
{
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    TStatPage page(*f.Context);
    // With no row selected the operator is told to choose a user and nothing else opens.
    page.BtnStatUserClick();
    QCOMPARE(f.Told, QStringList{"请先选择一个用户。"});

    page.ExecDialog = AnswerRange(page, Monday, Monday);
    page.BtnStatAllClick();
    // The details use the values the statistics were made with, not today's Staff row.
    QVERIFY(TDbQuery(f.Context->Database).Exec("update Staff set WorkTime1=0 where Num=4"));
    // Index 4 is 赵六, the last in pinyin order.
    page.ListViewStat->setCurrentItem(page.ListViewStat->topLevelItem(4));

    bool detailsShown = false;
    TPeriodChoice detailsStart;
    page.ExecDialog = [&](QDialog &dialog) {
        // The details window itself is accepted at once; every other dialog is the range choice.
        if (&dialog == page.KaoDetailsForm) {
            detailsShown = true;
            return true;
        }
        // The details start on the period counted.
        detailsStart = page.StatDetailsForm->Choice();
        // Sunday to Tuesday gives three rows: Sunday without records, Monday with 张三's times,
        // Tuesday the holiday.
        return AnswerRange(page, Monday.addDays(-1), Tuesday)(dialog);
    };
    page.BtnStatUserClick();
    QVERIFY(detailsShown);
    QVERIFY(!detailsStart.MonthMode);
    QCOMPARE(detailsStart.From, Monday);
    QCOMPARE(detailsStart.To, Monday);
    const QTreeWidget *list = page.KaoDetailsForm->ListView1;
    QCOMPARE(page.KaoDetailsForm->windowTitle(), QStringLiteral("考勤详情 - 赵六"));
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(Row(list, 0, 8), (QStringList{"2024-03-03", "星期日", "", "", "", "", "", ""}));
    // 赵六 shows 张三's times because 张三 replaced him, even though his Staff row now has no Monday
    // duty.
    QCOMPARE(Row(list, 1, 8), (QStringList{"2024-03-04", "星期一", At(Monday, "07:45:00"), At(Monday, "11:40:00"), "",
                                           At(Monday, "17:45:00"), "", ""}));
    QCOMPARE(Row(list, 2, 8), (QStringList{"2024-03-05", "星期二", "放假", "放假", "放假", "放假", "放假", "放假"}));

    // Cancelled: the window is not shown again.
    detailsShown = false;
    // The range dialog is cancelled, so the details window must not be reached.
    page.ExecDialog = [&](QDialog &dialog) {
        detailsShown = &dialog == page.KaoDetailsForm;
        return false;
    };
    page.BtnStatUserClick();
    QVERIFY(!detailsShown);
}

void TestAttendancePages::statisticsWorkbook()
{
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    QTemporaryDir dir;
    TStatPage page(*f.Context);

    // Before any run: the title and the captions only.
    f.ChosenFile = dir.filePath("empty");
    page.BtnStatOutputClick();
    TWorkbookReader sheet;
    QString error;
    QVERIFY2(sheet.Open(dir.filePath("empty.xlsx"), &error), qPrintable(error));
    const QDate today = QDate::currentDate();
    QCOMPARE(sheet.Cell(1, 1), QStringLiteral("%1年%2月考勤统计").arg(today.year()).arg(today.month()));
    // Two rows only: the title and the captions.
    QCOMPARE(sheet.RowCount(), 2);
    QCOMPARE(f.Offered, QStringList{"考勤统计.xlsx"});
    QCOMPARE(f.Asked, QStringList{"文件导出完毕，是否要打开该文件？"});
    QCOMPARE(f.AskedAs, QStringList{"信息"});

    page.ExecDialog = AnswerRange(page, Monday, Tuesday);
    page.BtnStatAllClick();
    // An uppercase .XLSX counts as the extension, so the file is written under exactly this name.
    f.ChosenFile = dir.filePath("统计.XLSX");
    page.BtnStatOutputClick();
    QVERIFY2(sheet.Open(f.ChosenFile, &error), qPrintable(error));
    QCOMPARE(sheet.Cell(1, 1), QStringLiteral("2024-03-04到2024-03-05考勤统计"));
    QCOMPARE(SheetRow(sheet, 2, 9),
             (QStringList{"姓名", "应该工作时段", "出差", "外勤", "出勤 (含出差、外勤、迟到、早退和因故障取消的考勤)",
                          "请假", "缺勤", "迟到", "早退"}));
    QCOMPARE(SheetRow(sheet, 3, 9), (QStringList{"李四", "3", "0", "0", "1", "0", "2", "1", "1"}));
    QCOMPARE(SheetRow(sheet, 7, 9), (QStringList{"赵六", "3", "0", "0", "1", "0", "2", "0", "0"}));
    // Title, captions and the five employees: seven rows.
    QCOMPARE(sheet.RowCount(), 7);
    QCOMPARE(sheet.ColumnCount(), 9); // the hidden values stay out

    // A cancelled "统计" leaves the rows, and the title keeps naming their period.
    page.ExecDialog = [](QDialog &) { return false; };
    page.BtnStatAllClick();
    f.ChosenFile = dir.filePath("again");
    page.BtnStatOutputClick();
    QVERIFY2(sheet.Open(dir.filePath("again.xlsx"), &error), qPrintable(error));
    QCOMPARE(sheet.Cell(1, 1), QStringLiteral("2024-03-04到2024-03-05考勤统计"));

    // Cancelled: nothing written, nothing asked; a place that cannot be written: the error.
    f.Asked.clear();
    // An empty answer means the save dialog was cancelled: no file and no question follow.
    f.ChosenFile.clear();
    page.BtnStatOutputClick();
    // A folder that does not exist cannot be written, which gives the single error below.
    f.ChosenFile = dir.filePath("missing/folder/x");
    page.BtnStatOutputClick();
    QVERIFY(f.Asked.isEmpty());
    QCOMPARE(f.Errors.size(), 1);
    QVERIFY2(f.Errors.first().startsWith(QStringLiteral("操作Excel出错！无法写入文件")), qPrintable(f.Errors.first()));
}

void TestAttendancePages::detailsWorkbook()
{
    TWeekFixture f;
    QVERIFY(f.Open() && f.Fill());
    TAttendanceBook book;
    // Reads only employee 2 for Monday and Tuesday, with the fixture's work-time table.
    const TResult<void> read =
        book.Read(f.Context->Database, Monday, Tuesday, TStaffChoice::Numbers({2}), f.Context->WorkTimeTable);
    QVERIFY2(read, qPrintable(read.Reason()));
    TKaoDetailsForm form(*f.Context);
    form.ShowDays("李四", book);
    QTemporaryDir dir;
    // ".txt" is not taken as the workbook extension, so ".xlsx" is added after it.
    f.ChosenFile = dir.filePath("details.txt");
    form.Button1->click();
    QCOMPARE(f.Offered, QStringList{"考勤详情 - 李四.xlsx"});

    TWorkbookReader sheet;
    QString error;
    QVERIFY2(sheet.Open(dir.filePath("details.txt.xlsx"), &error), qPrintable(error));
    QCOMPARE(SheetRow(sheet, 1, 8),
             (QStringList{"日期", "星期", "上午签到", "上午签退", "下午签到", "下午签退", "晚上签到", "晚上签退"}));
    QCOMPARE(SheetRow(sheet, 2, 8),
             (QStringList{"2024-03-04", "星期一", At(Monday, "08:10:00(迟到)"), "", "", "", "", ""}));
    // The holiday row is checked on its first three cells.
    QCOMPARE(SheetRow(sheet, 3, 3), (QStringList{"2024-03-05", "星期二", "放假"}));
    QCOMPARE(sheet.RowCount(), 3);
}

// A month of details shows all eight columns within the window, the last one ("晚上签退") included,
// and the window within the screen.
void TestAttendancePages::detailsShowEveryColumn()
{
    // A bare context without a database: the rows are put into the list directly.
    TManagerContext context;
    TKaoDetailsForm form(context);
    // Thirty-one rows with the widest texts, so a vertical scroll bar is needed and narrows the
    // viewport.
    for (int day = 1; day <= 31; ++day)
        new QTreeWidgetItem(form.ListView1, {QStringLiteral("2024-03-%1").arg(day, 2, 10, QLatin1Char('0')),
                                             QStringLiteral("星期一"), "08:10:00(迟到)", "11:40:00", "放假", "放假",
                                             QStringLiteral("取消考勤"), QStringLiteral("取消考勤")});
    form.show();
    const QHeaderView *header = form.ListView1->header();
    QCOMPARE(header->count(), 8);
    // The right edge of the eighth column must lie within the visible area.
    QVERIFY2(header->sectionPosition(7) + header->sectionSize(7) <= form.ListView1->viewport()->width(),
             qPrintable(QStringLiteral("%1 + %2 > %3")
                            .arg(header->sectionPosition(7))
                            .arg(header->sectionSize(7))
                            .arg(form.ListView1->viewport()->width())));
    QVERIFY(form.frameGeometry().width() <= form.screen()->availableGeometry().width());
    // Each column still holds its texts.
    for (int column = 2; column < 8; ++column)
        QVERIFY(header->sectionSize(column) >= form.ListView1->fontMetrics().horizontalAdvance("08:10:00(迟到)"));
}

// A generated month with every kind of exception: the pages show what the rules read statement by
// statement give.
void TestAttendancePages::sameAsTheRulesReadStatementByStatement()
{
    // The fixture is not seeded; the generated data is written first and LogIn follows, so the
    // work-time table is read from the generated database.
    TPageFixture f;
    QVERIFY2(f.OpenDatabase(), qPrintable(f.DatabaseError));
    TBenchSizes sizes;
    sizes.Employees = 40;
    sizes.Days = 45;
    sizes.ReplacesPerFiveEmployeesMonth = 2;
    sizes.Adjustments = 12;
    sizes.Specials = 12;
    QString error;
    QVERIFY2(GenerateBenchDatabase(f.Context->Database, sizes, error), qPrintable(error));
    // Everything from here on uses the generated rows, so the reference reading sees the same
    // database as the pages.
    QVERIFY(f.LogIn());
    TStatementReading statements(f.Context->Database, f.Context->WorkTimeTable);

    TStatPage page(*f.Context);
    const QDate first = TBenchSizes::MonthStart();
    const QDate last = TBenchSizes::LastDay();
    page.ExecDialog = AnswerRange(page, first, last);
    page.BtnStatAllClick();
    QCOMPARE(page.ListViewStat->topLevelItemCount(), sizes.Employees);
    for (int i = 0; i < page.ListViewStat->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = page.ListViewStat->topLevelItem(i);
        const TAttendanceEmployee employee = StatRowEmployee(row);
        TAttendanceTotals totals;
        QVERIFY2(statements.Totals(employee, first, last, totals), qPrintable(statements.Error()));
        QCOMPARE(Row(page.ListViewStat, i, 9).mid(1), StatCounterTexts(totals));
    }

    // Every day of every employee on the record page.
    TRecordPage records(*f.Context);
    records.RadioRecordDate->setChecked(true);
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        records.DateTimePickerRecord->setDate(day);
        records.RefreshDailyRecords();
        QCOMPARE(RowCount(records.ListViewRecord), sizes.Employees);
        for (int i = 0; i < RowCount(records.ListViewRecord); ++i) {
            // Both reading ways get the same employee, taken from the row's sixteen texts
            // including the hidden values.
            const TAttendanceEmployee employee = AttendanceList::EmployeeOfRow(Row(records.ListViewRecord, i, 16), 6);
            QStringList ancestry;
            TDayAttendance expected;
            // The group's ancestry is read first, as EvaluateDay takes it as input.
            QVERIFY(statements.Ancestry(employee.GroupID, ancestry));
            QVERIFY(statements.EvaluateDay(employee, ancestry, day, expected));
            QStringList cells;
            // Each period gives two cells, sign-in and sign-out, in the order of the page's
            // columns after the name.
            for (const TPeriodAttendance &period : expected.Periods)
                cells << PeriodCellTexts(period).SignIn << PeriodCellTexts(period).SignOut;
            QCOMPARE(Row(records.ListViewRecord, i, 7).mid(1), cells);
        }
    }
    QVERIFY(f.Errors.isEmpty());
}

// Events (painting, timers, the list's own work) run when the window opens, at the last row, and
// between them only once the interval has passed, not after every row.
void TestAttendancePages::progressLetsEventsThroughNowAndThen()
{
    TProcessForm progress;
    // With an interval of an hour only Begin and the last Step let events through.
    progress.EventIntervalMs = 60 * 60 * 1000;
    int passes = 0;
    // Each call queues a zero timer; passes counts how many times events have been let through
    // since.
    const auto countNextPass = [&passes] { QTimer::singleShot(0, [&passes] { ++passes; }); };
    countNextPass();
    progress.Begin(3);
    // Begin let events through once when the window opened.
    QCOMPARE(passes, 1);
    countNextPass();
    progress.Step(1);
    progress.Step(2);
    QCOMPARE(passes, 1);
    // Steps between passes leave the bar unchanged: still 0 after two of three.
    QCOMPARE(progress.ProgressBar1->value(), 0);
    progress.Step(3);
    QCOMPARE(passes, 2);
    // The last step lets events through and shows the full value 3.
    QCOMPARE(progress.ProgressBar1->value(), 3);

    // With no interval, every step lets events through and updates the bar.
    progress.EventIntervalMs = 0;
    progress.Begin(3);
    countNextPass();
    progress.Step(1);
    QCOMPARE(passes, 3);
    QCOMPARE(progress.ProgressBar1->value(), 1);
    progress.End();
    // End hides the progress window.
    QVERIFY(!progress.isVisible());
}

QTEST_MAIN(TestAttendancePages)
#include "tst_attendancepages.moc"
