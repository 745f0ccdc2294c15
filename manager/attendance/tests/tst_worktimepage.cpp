// The work-time page: the list of the weekday rows, and a change through the editor going to the
// in-memory table, the database and the server, or stopping on the way.
#include "DbQuery.h"
#include "PageFixture.h"
#include "TimeModifyForm.h"
#include "WorkTimeData.h"
#include "WorkTimePage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

namespace {

// Only the first five columns are visible: the weekday, the three periods and the remark. The
// hidden columns after them are checked in listShowsTheWeekdayRows.
QStringList VisibleTexts(const QTreeWidgetItem *row)
{
    return {row->text(0), row->text(1), row->text(2), row->text(3), row->text(4)};
}

// A failed read gives an empty list through ValueOr, and a missing Num gives a default
// TWorkTimeDay, so either case shows up as a failed comparison rather than an abort.
TWorkTimeDay StoredDay(TRWDatabaseClass &database, int num)
{
    for (const TWorkTimeRecord &record : ReadWorkTimeRecords(database).ValueOr({}))
        if (record.Num == num)
            return record.Day;
    return {};
}

// "-" stands for a failed query or a missing row, and no test expects it.
QString StoredRemark(TRWDatabaseClass &database, int num)
{
    TDbQuery query(database);
    return query.Exec("select Remark from TimeList where Num=?", {num}) && query.Next() ? query.Text(TimeList::Remark)
                                                                                        : QString("-");
}

} // namespace

class TestWorkTimePage : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so each one starts with the
    // KRV_REQUIRE_DATABASE check.
    void init() { KRV_REQUIRE_DATABASE(); }
    void listShowsTheWeekdayRows();
    void lostLoginAndUnreadableTable();
    void changeGoesToTableDatabaseAndServer();
    void changeStops_data();
    void changeStops();
    void savedChangeWaitsWhenBusyMeanwhile();
    void unsavedChangeIsReported();
    void busyDatabaseIsSaidAndTriedAgain_data();
    void busyDatabaseIsSaidAndTriedAgain();
    void overlongRemarkKeepsTheEditorOpen();
    void editorRanges();
    void timesRefused_data();
    void timesRefused();
};

void TestWorkTimePage::listShowsTheWeekdayRows()
{
    TPageFixture f;
    // The table is changed before the page is built, so Wednesday (Num 3) shows an afternoon start
    // hour of 100, an afternoon end minute of 5 and a remark.
    QVERIFY2(f.Open(), qPrintable(f.Context->Database.LastError()));
    QVERIFY(TDbQuery(f.Context->Database)
                .Exec("update TimeList set StartHour2=?,EndMinute2=?,Remark=? where Num=3", {100, 5, "周三"}));
    TWorkTimePage page(*f.Context);

    // LoginFill fills the list only while LoggedIn is true.
    f.Context->LoggedIn = false;
    page.LoginFill();
    QCOMPARE(page.ListViewTime->topLevelItemCount(), 0);

    f.Context->LoggedIn = true;
    page.LoginFill();
    // Seven weekday rows with three periods each give the 21 periods in the status panel.
    // StatusUpdates confirms that only the logged-in pass set the status.
    QCOMPARE(page.ListViewTime->topLevelItemCount(), 7);
    QCOMPARE(f.StatusUpdates, 1);
    QCOMPARE(page.StatusPanels(), (QStringList{"考勤时段", "7天共21个时段", ""}));
    QCOMPARE(VisibleTexts(page.ListViewTime->topLevelItem(0)),
             (QStringList{"星期一", "08:00 - 11:30", "15:00 - 18:00", "20:00 - 22:00", ""}));
    const QTreeWidgetItem *wednesday = page.ListViewTime->topLevelItem(2);
    // Hours are not clamped on display: a stored 100 appears as "100:00".
    QCOMPARE(VisibleTexts(wednesday),
             (QStringList{"星期三", "08:00 - 11:30", "100:00 - 18:05", "20:00 - 22:00", "周三"}));
    // Hidden sub-items: Num, then the 27 values with the switches as "1".
    QCOMPARE(wednesday->text(5), QStringLiteral("3"));
    // Column 6 plus i holds value i, so column 6 is value 0 (the morning start hour, 8) and column
    // 22 is value 16. The 5 visible columns, Num and the 27 values make the 33 columns.
    QCOMPARE(wednesday->text(6), QStringLiteral("8"));
    QCOMPARE(wednesday->text(18), QStringLiteral("1"));
    QCOMPARE(wednesday->text(22), QStringLiteral("60"));
    QCOMPARE(page.ListViewTime->columnCount(), 33);
    QVERIFY(page.ListViewTime->isColumnHidden(5));
    QVERIFY(!page.ListViewTime->isColumnHidden(4));
}

// Filled without a login, the page begins the new login (after which the pages read again); a table
// that cannot be read is said with its reason.
void TestWorkTimePage::lostLoginAndUnreadableTable()
{
    TPageFixture f;
    QVERIFY2(f.Open(), qPrintable(f.Context->Database.LastError()));
    TWorkTimePage page(*f.Context);
    int logins = 0;
    // SendAfterReconnect is replaced by a counter so no connection is made. LoginFill without a
    // login must call it once and leave "Login" pending.
    f.Context->SendAfterReconnect = [&logins](const QString &) {
        ++logins;
        return true;
    };
    f.Context->LoggedIn = false;
    page.LoginFill();
    QCOMPARE(logins, 1);
    QCOMPARE(f.Context->PendingCommand, QStringLiteral("Login"));

    f.Context->LoggedIn = true;
    f.Context->PendingCommand.clear();
    // Renaming the table makes the read fail. The error must start with the read-failure prefix
    // and carry the database's reason, which names the missing table.
    QVERIFY(TDbQuery(f.Context->Database).Exec("ALTER TABLE TimeList RENAME TO Gone"));
    page.LoginFill();
    QCOMPARE(page.ListViewTime->topLevelItemCount(), 0);
    QCOMPARE(f.Errors.size(), 1);
    QVERIFY2(f.Errors[0].startsWith(QStringLiteral("读取数据库失败：")) &&
                 f.Errors[0].contains("TimeList", Qt::CaseInsensitive),
             qPrintable(f.Errors[0]));
}

void TestWorkTimePage::changeGoesToTableDatabaseAndServer()
{
    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(2));
    // Row 3 of the in-memory table is the third list row, Wednesday; the expected day is built
    // from this copy.
    const TWorkTimeDay before = f.Context->WorkTimeTable[3];

    bool shown = false;
    // ExecDialog replaces the modal run of the dialog. It gets the editor, edits it and clicks OK,
    // and its return value tells the page whether the dialog was accepted.
    page.ExecDialog = [&](QDialog &dialog) {
        shown = true;
        TTimeModifyForm *form = page.TimeModifyForm;
        // QCOMPARE returns from the function it is in on failure, so the checks sit in an inner
        // void lambda instead of the bool-returning one.
        [&] {
            QCOMPARE(&dialog, static_cast<QDialog *>(form));
            // The editor starts from the row.
            QCOMPARE(form->EditWeek->text(), QStringLiteral("星期三"));
            QCOMPARE(form->Values().Times, before);
        }();
        form->UpDown[0]->setValue(9);   // start hour, morning
        form->UpDown[7]->setValue(45);  // end minute, afternoon
        form->UpDown[13]->setValue(15); // late limit, morning
        form->UpDown[23]->setValue(0);  // sign-out closes, evening
        form->CheckBox[1]->setChecked(false);
        form->EditRemark->setText("  调整后  ");
        form->ButtonOk->click();
        return dialog.result() == QDialog::Accepted;
    };
    page.BtnTimeModifyClick();
    QVERIFY(shown);

    // The editor's controls are not numbered like the values: UpDown[13] lands in Values[14],
    // UpDown[23] in Values[26] and CheckBox[1] in Values[17]. Values[17] is also the hidden column
    // 23 checked below.
    TWorkTimeDay expected = before;
    expected.Values[0] = 9;
    expected.Values[7] = 45;
    expected.Values[14] = 15;
    expected.Values[26] = 0;
    expected.Values[17] = 0;
    QCOMPARE(f.Context->WorkTimeTable[3], expected);
    QCOMPARE(StoredDay(f.Context->Database, 3), expected);
    // The remark is stored trimmed.
    QCOMPARE(StoredRemark(f.Context->Database, 3), QStringLiteral("调整后"));
    const QTreeWidgetItem *row = page.ListViewTime->topLevelItem(2);
    QCOMPARE(VisibleTexts(row), (QStringList{"星期三", "09:00 - 11:30", "15:00 - 18:45", "20:00 - 22:00", "调整后"}));
    QCOMPARE(row->text(23), QStringLiteral("0"));
    // The page sends "WorkTimeModify,<Num>" and keeps WorkTimeModify pending until the reply,
    // which DispatchReply clears below.
    QCOMPARE(f.Sent, QStringList{"WorkTimeModify,3"});
    QCOMPARE(f.Context->PendingCommand, QStringLiteral("WorkTimeModify"));
    QVERIFY(f.Errors.isEmpty());
    // Other weekdays are untouched.
    QCOMPARE(f.Context->WorkTimeTable[2], StoredDay(f.Context->Database, 2));

    f.Context->DispatchReply("WorkTimeModify,1");
    QVERIFY(f.Context->PendingCommand.isEmpty());
}

// Each row stops the change at one point. Nothing selected, or a command pending, is told and the
// dialog never opens. A failed protection check stops silently before the dialog. A cancel opens
// the dialog but stores nothing.
void TestWorkTimePage::changeStops_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<bool>("protectionPasses");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("informed");
    QTest::addColumn<bool>("dialogShown");
    QTest::newRow("nothing selected") << false << "" << true << true << QStringList{"请先选择一条工作时间。"} << false;
    QTest::newRow("busy") << true << "SynTime" << true << true << QStringList{"请等待上一条命令完成。"} << false;
    QTest::newRow("protection refused") << true << "" << false << true << QStringList{} << false;
    QTest::newRow("cancelled") << true << "" << true << false << QStringList{} << true;
}

void TestWorkTimePage::changeStops()
{
    QFETCH(bool, selected);
    QFETCH(QString, pending);
    QFETCH(bool, protectionPasses);
    QFETCH(bool, accept);
    QFETCH(QStringList, informed);
    QFETCH(bool, dialogShown);

    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    if (selected)
        page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(0));
    f.Context->PendingCommand = pending;
    f.ProtectionPasses = protectionPasses;
    bool shown = false;
    page.ExecDialog = [&](QDialog &) {
        shown = true;
        // The editor changes a value even on cancel, so any change leaking into the table,
        // database or list would show.
        page.TimeModifyForm->UpDown[0]->setValue(10);
        return accept;
    };
    const TWorkTimeTable table = f.Context->WorkTimeTable;
    page.BtnTimeModifyClick();

    QCOMPARE(shown, dialogShown);
    QCOMPARE(f.Told, informed);
    QCOMPARE(f.Context->WorkTimeTable, table);
    QCOMPARE(StoredDay(f.Context->Database, 1), table[1]);
    QCOMPARE(page.ListViewTime->topLevelItem(0)->text(1), QStringLiteral("08:00 - 11:30"));
    QVERIFY(f.Sent.isEmpty());
    // A pending command such as "SynTime" must stay as it was.
    QCOMPARE(f.Context->PendingCommand, pending);
}

// The editor is modal but socket events run: a request sent meanwhile keeps the change from being
// announced, while the change itself is stored.
void TestWorkTimePage::savedChangeWaitsWhenBusyMeanwhile()
{
    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(6));
    page.ExecDialog = [&](QDialog &) {
        // Setting PendingCommand while the dialog is open stands for a request sent during the
        // modal loop. The change to Num 7 (the seventh row) still reaches the table and the
        // database, but nothing is sent and nothing is told.
        f.Context->PendingCommand = "Machine";
        page.TimeModifyForm->UpDown[4]->setValue(14);
        return true;
    };
    page.BtnTimeModifyClick();
    QCOMPARE(StoredDay(f.Context->Database, 7).Values[4], 14);
    QCOMPARE(f.Context->WorkTimeTable[7].Values[4], 14);
    QVERIFY(f.Sent.isEmpty());
    QCOMPARE(f.Context->PendingCommand, QStringLiteral("Machine"));
    QVERIFY(f.Told.isEmpty());
}

// The row went away after the list was filled: the operator learns that the change was not stored;
// this client's table, the list and the server stay as they were.
void TestWorkTimePage::unsavedChangeIsReported()
{
    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    // Num 2 is deleted after the fill, so the list row still shows a row the update cannot find.
    // The page then reports an error instead of changing its table or list.
    QVERIFY(TDbQuery(f.Context->Database).Exec("delete from TimeList where Num=2"));
    page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(1));
    page.ExecDialog = [&](QDialog &) {
        page.TimeModifyForm->UpDown[0]->setValue(7);
        return true;
    };
    page.BtnTimeModifyClick();
    QCOMPARE(f.Context->WorkTimeTable[2].Values[0], 8);
    QCOMPARE(f.Errors, QStringList{"工作时间保存失败。"});
    QCOMPARE(page.ListViewTime->topLevelItem(1)->text(1), QStringLiteral("08:00 - 11:30"));
    QVERIFY(f.Sent.isEmpty());
    QVERIFY(f.Context->PendingCommand.isEmpty());
}

// A database busy with another writer gives up soon: the operator reads why and may try again; the
// change is stored once the other writer is done, or, given up, nowhere.
void TestWorkTimePage::busyDatabaseIsSaidAndTriedAgain_data()
{
    QTest::addColumn<bool>("retry");
    QTest::newRow("tried again") << true;
    QTest::newRow("given up") << false;
}

void TestWorkTimePage::busyDatabaseIsSaidAndTriedAgain()
{
    QFETCH(bool, retry);
    if (TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
        QSKIP("a PostgreSQL writer waits for the lock without a time limit");
    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(1));
    page.ExecDialog = [&](QDialog &) {
        page.TimeModifyForm->UpDown[0]->setValue(7);
        return true;
    };
    // A second connection holds a write transaction open, so the page's write meets a locked
    // database. The 50 ms busy timeout makes the write give up quickly.
    TRWDatabaseClass other;
    QVERIFY(other.Connect(f.Test->Settings));
    f.Context->Database.SetSqliteBusyTimeout(50);
    QVERIFY(other.Transaction() && TDbQuery(other).Exec("update Staff set Remark='x'"));
    // Ask replaces the retry question. To retry, it first rolls back the other writer so the
    // second attempt gets through; when giving up, it returns false. Either way exactly one
    // question is asked and no error is shown.
    f.Context->Ask = [&](const QString &text, const QString &, bool) {
        f.Asked << text;
        return retry && other.Rollback();
    };
    page.BtnTimeModifyClick();
    QCOMPARE(f.Asked.size(), 1);
    QVERIFY2(f.Asked[0].startsWith(QStringLiteral("写入数据库失败：")) &&
                 f.Asked[0].endsWith(QStringLiteral("是否重试？")),
             qPrintable(f.Asked[0]));
    QVERIFY(f.Errors.isEmpty());
    // When the write is given up, the other transaction is still open, so it is ended here before
    // the stored value is read back.
    if (!retry)
        QVERIFY(other.Rollback());
    // 7 is the edited start hour and 8 the one before the change.
    const int hour = retry ? 7 : 8;
    QCOMPARE(StoredDay(f.Context->Database, 2).Values[0], hour);
    QCOMPARE(f.Context->WorkTimeTable[2].Values[0], hour);
}

void TestWorkTimePage::overlongRemarkKeepsTheEditorOpen()
{
    TPageFixture f;
    QVERIFY(f.Open());
    TWorkTimePage page(*f.Context);
    page.LoginFill();
    page.ListViewTime->setCurrentItem(page.ListViewTime->topLevelItem(0));
    int attempts = 0;
    // The result is set to Rejected first so a stale result cannot pass. 65 copies of a two-byte
    // character make 130 bytes, over 128, so the first OK is refused and told. 64 copies plus two
    // spaces trim to 128 bytes and are accepted, all within one run of the dialog.
    page.ExecDialog = [&](QDialog &dialog) {
        dialog.setResult(QDialog::Rejected);
        page.TimeModifyForm->EditRemark->setText(QString(65, QChar(u'备'))); // 130 bytes
        page.TimeModifyForm->ButtonOk->click();
        ++attempts;
        if (dialog.result() == QDialog::Accepted)
            return true;
        page.TimeModifyForm->EditRemark->setText(QString(64, QChar(u'备')) + "  "); // 128 bytes once trimmed
        page.TimeModifyForm->ButtonOk->click();
        return dialog.result() == QDialog::Accepted;
    };
    page.BtnTimeModifyClick();
    QCOMPARE(attempts, 1);
    QCOMPARE(f.Told, QStringList{"备注太长，最多128个字节（一个汉字占2个字节）。"});
    QCOMPARE(StoredRemark(f.Context->Database, 1), QString(64, QChar(u'备')));
}

void TestWorkTimePage::editorRanges()
{
    TTimeModifyForm form;
    TWorkTimeDay day;
    for (int i = 0; i < 27; ++i)
        day.Values[std::size_t(i)] = 1000; // every field at its maximum
    // SetValues goes through the spin boxes and Values reads them back, so the result is whatever
    // their ranges let through: time fields stop at 99 and MinPos(2, 3) at 600.
    form.SetValues({{}, day, {}});
    const TWorkTimeDay shown = form.Values().Times;
    QCOMPARE(shown.StartHour(1), 99); // two digits, refused by OK
    QCOMPARE(shown.StartMinute(2), 99);
    QCOMPARE(shown.EndHour(3), 99);
    QCOMPARE(shown.EndMinute(3), 99);
    QCOMPARE(shown.MinPos(2, 3), 600);
    QVERIFY(!shown.CheckLeave(1)); // only 1 sets a switch

    // Typing "25" into an hour keeps it as typed, and OK says what is wrong instead of storing 02:00.
    form.SetValues({{}, TWorkTimeDay(), {}});
    QStringList refused;
    form.Refuse = [&refused](const QString &message) { refused << message; };
    // Typing into the spin box's inner QLineEdit acts as a user would. interpretText makes the box
    // take the typed text before Values is read.
    QLineEdit *edit = form.UpDown[0]->findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "25");
    form.UpDown[0]->interpretText();
    QCOMPARE(form.Values().Times.StartHour(1), 25);
    // The result is reset to Rejected so the check after the click proves that OK did not accept.
    form.setResult(QDialog::Rejected);
    form.ButtonOk->click();
    QCOMPARE(refused, QStringList{QStringLiteral("上午的工作时间无效：小时应在0到23之间，分钟应在0到59之间。")});
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestWorkTimePage::timesRefused_data()
{
    // Start hour, start minute, end hour, end minute of the morning, afternoon and evening; missing
    // values are 0 (0:00-0:00 is an unused period).
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    QTest::newRow("morning ends before it starts") << QList<int>{9, 0, 8, 30} << "上午的下班时间不能早于上班时间。";
    QTest::newRow("evening a minute early")
        << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 19, 59} << "晚上的下班时间不能早于上班时间。";
    QTest::newRow("every period unused") << QList<int>{} << "";
    QTest::newRow("to the last minute") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 23, 59} << "";
    // 24:00 is refused even as an end time; 23:59 is the latest accepted end.
    QTest::newRow("hour 24") << QList<int>{8, 0, 24, 0} << "上午的工作时间无效：小时应在0到23之间，分钟应在0到59之间。";
    QTest::newRow("minute 60") << QList<int>{8, 0, 12, 0, 13, 0, 13, 60}
                               << "下午的工作时间无效：小时应在0到23之间，分钟应在0到59之间。";
    // Every pair of periods is checked for overlap: a morning ending 12:30 after an afternoon
    // starting 12:00 is refused, while periods meeting at 12:00 are accepted. A 9:00-9:00 period
    // is unused even inside the morning.
    QTest::newRow("morning into the afternoon")
        << QList<int>{8, 0, 12, 30, 12, 0, 17, 0} << "上午和下午的工作时间重叠。";
    QTest::newRow("evening inside the morning")
        << QList<int>{8, 0, 12, 0, 0, 0, 0, 0, 9, 0, 10, 0} << "上午和晚上的工作时间重叠。";
    QTest::newRow("back to back") << QList<int>{8, 0, 12, 0, 12, 0, 17, 0} << "";
    QTest::newRow("unused period within another") << QList<int>{8, 0, 12, 0, 9, 0, 9, 0} << "";
}

void TestWorkTimePage::timesRefused()
{
    QFETCH(QList<int>, times);
    QFETCH(QString, refusal);
    TTimeModifyForm form;
    TWorkTimeDay day;
    for (qsizetype i = 0; i < times.size(); ++i)
        day.Values[std::size_t(i)] = times[i];
    form.SetValues({{}, day, {}});
    QStringList refused;
    form.Refuse = [&refused](const QString &message) { refused << message; };
    // The result starts as Rejected, so Accepted afterwards can only come from OK.
    form.setResult(QDialog::Rejected);
    form.ButtonOk->click();
    QCOMPARE(refused, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(form.result(), refusal.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

QTEST_MAIN(TestWorkTimePage)
#include "tst_worktimepage.moc"
