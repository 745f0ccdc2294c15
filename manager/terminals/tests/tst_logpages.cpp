// The sign-in and system log pages on the engine under test: the periods of every choice with their
// bounds, the one-employee choice, the names and labels of a row, and emptying the system log.
#include "LogPages.h"
#include "ManagerTestDatabase.h"
#include "SignInLog.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace manager;

namespace {

// The pages' today in most tests. Its week starts on the Monday two days before, which is where
// the expected week bounds below come from.
const QDate Wednesday(2026, 12, 9);

QDateTime At(QDate day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(day, QTime(hour, minute, second));
}

// Takes column 0 of every top-level row in list order, so comparisons check the order of the rows
// as well as which ones are listed.
QStringList Captions(const QTreeWidget *list)
{
    QStringList captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        captions << list->topLevelItem(i)->text(0);
    return captions;
}

} // namespace

// Each test opens its own database through TManagerTestDatabase and closes it in cleanup, so rows
// added by one test never reach the next.
class TestLogPages : public QObject, TManagerTestDatabase {
    Q_OBJECT

    void OpenLoggedIn()
    {
        // The pages read nothing before the login, so tests that expect rows set LoggedIn
        // themselves.
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        Context->LoggedIn = true;
    }

    int AddStaff(const QString &name)
    {
        // Sets both the login and the display name to name. A failed insert yields -1, a number no
        // row has, so later checks on that employee fail rather than this helper.
        return Context->Database
            .InsertRow({Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName},
                       {1, 0, 0, name, name})
            .value_or(-1);
    }

    // Machine and pass type are stored unchecked. This lets tests point at terminals that do not
    // exist and at pass types without a label of their own.
    void AddSignIn(int userID, const QDateTime &time, int machineID, int passType)
    {
        QVERIFY(
            Context->Database.InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                                        {userID, time, machineID, passType}));
    }

    void AddSysLog(const QDateTime &time, const QString &content)
    {
        QVERIFY(Context->Database.InsertRow({SysLog::RecordTime, SysLog::Content}, {time, content}));
    }

private slots:
    void init() { KRV_REQUIRE_DATABASE(); }
    void cleanup() { CloseDatabase(); }

    // Each row gives a today and the bounds every period should get. Each range ends on the day
    // after its last day: the month of a Wednesday in December ends on the 1st of January. A
    // Sunday still belongs to the week that began the Monday before, and a Monday starts its own
    // week.
    void periods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("weekFrom");
        QTest::addColumn<QDate>("monthFrom");
        QTest::addColumn<QDate>("monthTo");
        QTest::addColumn<QDate>("lastMonthFrom");
        QTest::newRow("Wednesday") << Wednesday << QDate(2026, 12, 7) << QDate(2026, 12, 1) << QDate(2027, 1, 1)
                                   << QDate(2026, 11, 9);
        QTest::newRow("Sunday") << QDate(2026, 12, 13) << QDate(2026, 12, 7) << QDate(2026, 12, 1) << QDate(2027, 1, 1)
                                << QDate(2026, 11, 13);
        QTest::newRow("Monday") << QDate(2026, 12, 7) << QDate(2026, 12, 7) << QDate(2026, 12, 1) << QDate(2027, 1, 1)
                                << QDate(2026, 11, 7);
        // Going a month back from a leap-year 31st of March lands on February 29, the last day
        // that month has.
        QTest::newRow("shorter month back")
            << QDate(2028, 3, 31) << QDate(2028, 3, 27) << QDate(2028, 3, 1) << QDate(2028, 4, 1) << QDate(2028, 2, 29);
        QTest::newRow("January") << QDate(2027, 1, 15) << QDate(2027, 1, 11) << QDate(2027, 1, 1) << QDate(2027, 2, 1)
                                 << QDate(2026, 12, 15);
    }
    void periods()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, weekFrom);
        QFETCH(QDate, monthFrom);
        QFETCH(QDate, monthTo);
        QFETCH(QDate, lastMonthFrom);
        // This is the last day of a February, so the one-day range of the picked date must end on
        // the 1st of March.
        const QDate picked(2026, 2, 28);
        const auto check = [](TDayRange range, QDate from, QDate to) {
            QCOMPARE(range.From, from);
            QCOMPARE(range.To, to);
        };
        check(SignLogPeriod(TSignLogChoice::Today, today, picked), today, today.addDays(1));
        check(SignLogPeriod(TSignLogChoice::ThisWeek, today, picked), weekFrom, weekFrom.addDays(7));
        check(SignLogPeriod(TSignLogChoice::ThisMonth, today, picked), monthFrom, monthTo);
        check(SignLogPeriod(TSignLogChoice::PickedDate, today, picked), picked, QDate(2026, 3, 1));
        check(SystemLogPeriod(TSystemLogChoice::ThisWeek, today), weekFrom, weekFrom.addDays(7));
        // The last week runs from seven days back through the whole of today, eight days in all.
        // For a Wednesday, that is from the Wednesday before up to Thursday's midnight.
        check(SystemLogPeriod(TSystemLogChoice::LastWeek, today), today.addDays(-7), today.addDays(1));
        check(SystemLogPeriod(TSystemLogChoice::ThisMonth, today), monthFrom, monthTo);
        // The last month likewise runs from the same day one month back through the end of today.
        check(SystemLogPeriod(TSystemLogChoice::LastMonth, today), lastMonthFrom, today.addDays(1));
    }

    void passTypeLabels()
    {
        // Type 5, like any number outside 0 to 4, reads "其它"; the checks of 7 and -1 cover both
        // sides of that range.
        const QStringList labels{"密码", "指纹", "刷卡", "人脸", "离线", "其它", "其它"};
        for (int passType = 0; passType <= 5; ++passType)
            QCOMPARE(PassTypeLabel(passType), labels[passType]);
        QCOMPARE(PassTypeLabel(7), QStringLiteral("其它"));
        QCOMPARE(PassTypeLabel(-1), QStringLiteral("其它"));
    }

    void signLogListsThePeriodOfTheChoice_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("listed");
        // Rows are listed latest first. Today takes both Wednesday times but not the following
        // midnight, which opens the next day.
        QTest::newRow("今天") << 0 << QStringList{"2026-12-09 23:59:59", "2026-12-09 08:00:00"};
        // The week keeps Monday's midnight and the Sunday 23:00 that ends it. It leaves out the
        // last second of the Sunday before and the next Monday's midnight.
        QTest::newRow("本周") << 1
                              << QStringList{"2026-12-13 23:00:00", "2026-12-10 00:00:00", "2026-12-09 23:59:59",
                                             "2026-12-09 08:00:00", "2026-12-07 00:00:00"};
        // The month keeps its first midnight and its last day. It leaves out the last second of
        // the month before and the midnight that opens the next month.
        QTest::newRow("本月") << 2 << QStringList{"2026-12-31 12:00:00", "2026-12-14 00:00:00", "2026-12-13 23:00:00",
                                                  "2026-12-10 00:00:00", "2026-12-09 23:59:59", "2026-12-09 08:00:00",
                                                  "2026-12-07 00:00:00", "2026-12-06 23:59:59", "2026-12-01 00:00:00"};
        // The picked date lists only the midnight that opens it.
        QTest::newRow("指定日期") << 3 << QStringList{"2026-12-14 00:00:00"};
    }
    void signLogListsThePeriodOfTheChoice()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, listed);
        OpenLoggedIn();
        // Times sit on both sides of each period bound, at the exact midnight and one second
        // before it.
        for (const QDateTime &time :
             {At(Wednesday, 8), At(Wednesday, 23, 59, 59), At(Wednesday.addDays(1), 0), At(QDate(2026, 12, 7), 0),
              At(QDate(2026, 12, 6), 23, 59, 59), At(QDate(2026, 12, 13), 23), At(QDate(2026, 12, 14), 0),
              At(QDate(2026, 12, 1), 0), At(QDate(2026, 11, 30), 23, 59, 59), At(QDate(2026, 12, 31), 12),
              At(QDate(2027, 1, 1), 0)})
            AddSignIn(1, time, 1, 1);

        TSignLogPage page(*Context);
        // Today is replaced so that the periods do not depend on the clock of the machine running
        // the test.
        page.Today = [] { return Wednesday; };
        page.DateTimePickerLog->setDate(QDate(2026, 12, 14));
        QRadioButton *radios[] = {page.RadioLogDay, page.RadioLogWeek, page.RadioLogMonth, page.RadioLogDate};
        page.RefreshSignLog();
        // The day choice is the one the page starts with, and the refresh above has already listed
        // it. Checking it again would emit no toggle and refill nothing.
        if (choice != 0)
            radios[choice]->setChecked(true); // a radio button that becomes the chosen one refills
        QCOMPARE(Captions(page.ListViewLog), listed);
        // The status bar holds the page caption, the row count followed by "条日志", and an empty
        // third panel.
        QCOMPARE(page.StatusPanels(), (QStringList{"签到日志", QString::number(listed.size()) + "条日志", ""}));
        QVERIFY(StatusUpdates >= 1);
    }

    void signLogRowShowsNamesLabelsAndHiddenNumbers()
    {
        OpenLoggedIn();
        const int wang = AddStaff("王小明");
        const int gone = AddStaff("离职");
        const std::optional<int> door =
            Context->Database.InsertRow({Machine::Active, Machine::MachID, Machine::MachName}, {1, 5, "前门"});
        QVERIFY(door);
        AddSignIn(wang, At(Wednesday, 9), *door, 2);
        // Terminal 999 is never added and pass type 7 has no label, so this row shows blanks and
        // "其它".
        AddSignIn(gone, At(Wednesday, 8), 999, 7);
        TDbQuery remove(Context->Database);
        // Removed after its sign-in, so the log row refers to an employee who is gone.
        QVERIFY(remove.Exec("delete from Staff where Num=?", {gone}));

        TSignLogPage page(*Context);
        page.Today = [] { return Wednesday; };
        page.RefreshSignLog();
        QCOMPARE(page.ListViewLog->topLevelItemCount(), 2);
        const QTreeWidgetItem *first = page.ListViewLog->topLevelItem(0);
        QCOMPARE(first->text(1), QStringLiteral("王小明"));
        QCOMPARE(first->text(2), QStringLiteral("前门"));
        QCOMPARE(first->text(3), QStringLiteral("刷卡"));
        // The employee, terminal and log numbers ride in hidden roles of column 0, while the
        // visible columns hold names.
        QCOMPARE(first->data(0, TSignLogPage::UserIDRole).toInt(), wang);
        QCOMPARE(first->data(0, TSignLogPage::MachineIDRole).toInt(), *door);
        QVERIFY(first->data(0, TSignLogPage::LogNumRole).toInt() > 0);
        const QTreeWidgetItem *second = page.ListViewLog->topLevelItem(1);
        QCOMPARE(second->text(1), QString()); // employee and terminal no longer there
        QCOMPARE(second->text(2), QString());
        QCOMPARE(second->text(3), QStringLiteral("其它"));
    }

    void signLogOfOneEmployee_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows");
        // The employee search ignores the period: both sign-ins of the named employee appear,
        // including the one years before today.
        QTest::newRow("name") << "O'Brien" << 2;
        // Blanks around the typed text are dropped before matching.
        QTest::newRow("blanks around") << "  O'Brien " << 2;
        QTest::newRow("other employee") << "张三" << 1;
        // The quotes and OR are taken as part of a name that no employee has, so nothing is
        // listed.
        QTest::newRow("nobody") << "Nobody' OR '1'='1" << 0;
        // An empty name lists nobody rather than every employee.
        QTest::newRow("empty") << "" << 0;
        // Matching ignores letter case and accepts any part of the name, the apostrophe included.
        QTest::newRow("other case") << "o'brien" << 2;
        QTest::newRow("part of the name") << "Bri" << 2;
        QTest::newRow("part of both") << "'b" << 2;
    }
    void signLogOfOneEmployee()
    {
        QFETCH(QString, typed);
        QFETCH(int, rows);
        OpenLoggedIn();
        const int obrien = AddStaff("O'Brien");
        const int zhang = AddStaff("张三");
        // Years before today and outside every date period, so only the employee choice can list
        // it.
        AddSignIn(obrien, At(QDate(2020, 1, 2), 8), 1, 1);
        AddSignIn(obrien, At(Wednesday, 8), 1, 1);
        AddSignIn(zhang, At(Wednesday, 9), 1, 3);

        TSignLogPage page(*Context);
        page.Today = [] { return Wednesday; };
        page.RefreshSignLog();
        // The default day choice lists the two Wednesday sign-ins.
        QCOMPARE(page.ListViewLog->topLevelItemCount(), 2);
        // Choosing the employee and typing the name reload nothing until "刷新日志".
        page.RadioLogUser->setChecked(true);
        page.EditLogUser->setText(typed);
        QCOMPARE(page.ListViewLog->topLevelItemCount(), 2);
        page.BtnLogRefresh->click();
        QCOMPARE(page.ListViewLog->topLevelItemCount(), rows);
        if (rows == 2)
            QCOMPARE(Captions(page.ListViewLog), (QStringList{"2026-12-09 08:00:00", "2020-01-02 08:00:00"}));
    }

    // Two employees of one name are both found, and Enter in the name box searches.
    void enterSearchesEveryNamesake()
    {
        OpenLoggedIn();
        const int first = AddStaff("王芳");
        const int second = AddStaff("王芳");
        AddSignIn(first, At(Wednesday, 8), 1, 1);
        AddSignIn(second, At(Wednesday, 9), 1, 1);
        AddSignIn(AddStaff("李明"), At(Wednesday, 10), 1, 1);
        TSignLogPage page(*Context);
        // A today with no sign-ins, so any rows after Enter can only come from the name search.
        page.Today = [] { return QDate(2000, 1, 1); };
        page.RefreshSignLog();
        QCOMPARE(page.ListViewLog->topLevelItemCount(), 0);
        page.EditLogUser->setText("王芳");
        // Enter alone both chooses the employee and searches.
        QTest::keyClick(page.EditLogUser, Qt::Key_Return);
        QVERIFY(page.RadioLogUser->isChecked());
        QCOMPARE(page.ListViewLog->topLevelItemCount(), 2);
        // Both namesakes' sign-ins are listed, latest first; the third employee's is left out.
        QCOMPARE(Captions(page.ListViewLog), (QStringList{"2026-12-09 09:00:00", "2026-12-09 08:00:00"}));
    }

    // Before the login nothing is read. After a lost connection a new choice empties the list
    // rather than keeping rows of another choice, and starts the new login (once, while it runs);
    // "清空日志" still empties the table.
    void nothingIsReadWithoutLogin()
    {
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        AddSignIn(1, At(Wednesday, 8), 1, 1);
        AddSysLog(At(Wednesday, 8), "服务启动");
        TSignLogPage signLog(*Context);
        signLog.Today = [] { return Wednesday; };
        TSystemLogPage systemLog(*Context);
        systemLog.Today = [] { return Wednesday; };
        QStringList newLogins;
        // Records every request the page hands over for a new login; false says that none could be
        // started.
        Context->SendAfterReconnect = [&newLogins](const QString &request) {
            newLogins << request;
            return false; // before the first login there is nothing to log in again to
        };
        signLog.LoginFill();
        systemLog.LoginFill();
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 0);
        // One request per page, and since none was started, nothing is left pending.
        QCOMPARE(newLogins.size(), 2);
        QVERIFY(Context->PendingCommand.isEmpty());

        Context->LoggedIn = true;
        signLog.LoginFill();
        systemLog.LoginFill();
        // Once logged in, each page lists the single entry of today.
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 1);
        QCOMPARE(systemLog.ListViewSystem->topLevelItemCount(), 1);

        Context->LoggedIn = false;
        newLogins.clear();
        Context->SendAfterReconnect = [&newLogins](const QString &request) {
            newLogins << request;
            return true;
        };
        AddSignIn(1, At(Wednesday, 9), 1, 1);
        // Clicking a radio button while logged out empties the list and asks for the new login.
        signLog.RadioLogWeek->click();
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 0);
        // The page hands over an empty request, and the login becomes the pending command.
        QCOMPARE(newLogins, QStringList{QString()});
        QCOMPARE(Context->PendingCommand, QStringLiteral("Login"));
        // Answer says yes to the question that the clear asks.
        Answer = true;
        systemLog.BtnSystemClear->click();
        QCOMPARE(systemLog.ListViewSystem->topLevelItemCount(), 0);
        // No second login is asked for while the first is pending.
        QCOMPARE(newLogins.size(), 1);
        TDbQuery count(Context->Database);
        // The table is emptied in the database, not only in the list.
        QVERIFY(count.Exec("select count(*) from SysLog") && count.Next());
        QCOMPARE(count.Int(OnlyValue), 0);

        // Logged in again: the page reads by its new choice.
        Context->PendingCommand.clear();
        Context->LoggedIn = true;
        signLog.LoginFill();
        // Both Wednesday sign-ins fall in this week, the choice made while logged out.
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 2);
    }

    // A read that fails is said with the database's reason; the list shows no rows as if none were
    // stored.
    void failedReadsAreSaid_data()
    {
        // The named table is renamed away before the second read, so that read fails.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("page");
        QTest::newRow("sign-ins of a period") << "LogList" << 0;
        QTest::newRow("employees by name") << "Staff" << 1;
        QTest::newRow("system log") << "SysLog" << 2;
    }

    void failedReadsAreSaid()
    {
        QFETCH(QString, table);
        QFETCH(int, page);
        OpenLoggedIn();
        AddSignIn(AddStaff("张三"), At(Wednesday, 8), 1, 1);
        AddSysLog(At(Wednesday, 8), "服务启动");
        TSignLogPage signLog(*Context);
        signLog.Today = [] { return Wednesday; };
        TSystemLogPage systemLog(*Context);
        systemLog.Today = [] { return Wednesday; };
        // Page 1 chooses the employee, so the sign-in read looks employees up by name; page 0
        // reads by period.
        signLog.RadioLogUser->setChecked(page == 1);
        signLog.EditLogUser->setText("张三");
        signLog.RefreshSignLog();
        systemLog.RefreshSystemLog();
        QTreeWidget *list = page == 2 ? systemLog.ListViewSystem : signLog.ListViewLog;
        // Before the table is renamed, every read finds its one row.
        QCOMPARE(list->topLevelItemCount(), 1);

        QVERIFY(TDbQuery(Context->Database).Exec(QStringLiteral("ALTER TABLE %1 RENAME TO Gone").arg(table)));
        if (page == 2)
            systemLog.RefreshSystemLog();
        else
            signLog.RefreshSignLog();
        // The rows of the earlier read are gone.
        QCOMPARE(list->topLevelItemCount(), 0);
        // Only one error is raised. The table name is matched in any letter case, since the reason
        // text comes from the database.
        QCOMPARE(Errors.size(), 1);
        QVERIFY2(Errors[0].startsWith(QStringLiteral("读取数据库失败")) &&
                     Errors[0].contains(table, Qt::CaseInsensitive),
                 qPrintable(Errors[0]));
    }

    // Rows are listed by entry number, newest first, except for the last month, which is listed by
    // time. A period's end is kept up to its closing midnight: the week keeps the following
    // Monday's midnight, and the last week keeps Thursday's midnight but not the second after it.
    void systemLogListsThePeriodWithItsEndDay_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("listed");
        // Num order (the order written) differs from time order.
        QTest::newRow("本周") << 0
                              << QStringList{"2026-12-14 00:00:00", "2026-12-10 00:00:01", "2026-12-10 00:00:00",
                                             "2026-12-07 00:00:00", "2026-12-09 12:00:00"};
        QTest::newRow("最近一周") << 1
                                  << QStringList{"2026-12-10 00:00:00", "2026-12-07 00:00:00", "2026-12-02 00:00:00",
                                                 "2026-12-09 12:00:00"};
        QTest::newRow("本月") << 2 << QStringList{"2026-12-14 00:00:00", "2026-12-10 00:00:01", "2026-12-10 00:00:00",
                                                  "2026-12-07 00:00:00", "2026-12-02 00:00:00", "2026-12-09 12:00:00"};
        // The last month starts on the same day a month back, so the last second of the day before
        // is left out.
        QTest::newRow("最近一月 by time")
            << 3
            << QStringList{"2026-12-10 00:00:00", "2026-12-09 12:00:00", "2026-12-07 00:00:00", "2026-12-02 00:00:00",
                           "2026-11-09 00:00:00"};
    }
    void systemLogListsThePeriodWithItsEndDay()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, listed);
        OpenLoggedIn();
        // Written out of time order, so entry order and time order differ; several times sit
        // exactly on a bound or one second past it.
        for (const QDateTime &time : {At(Wednesday, 12), At(QDate(2026, 11, 8), 23, 59, 59), At(QDate(2026, 11, 9), 0),
                                      At(QDate(2026, 12, 2), 0), At(QDate(2026, 12, 7), 0), At(QDate(2026, 12, 10), 0),
                                      At(QDate(2026, 12, 10), 0, 0, 1), At(QDate(2026, 12, 14), 0)})
            AddSysLog(time, "事件");

        TSystemLogPage page(*Context);
        page.Today = [] { return Wednesday; };
        QRadioButton *radios[] = {page.RadioSysThisWeek, page.RadioSysLastWeek, page.RadioSysThisMonth,
                                  page.RadioSysLastMonth};
        page.RefreshSystemLog();
        if (choice != 0)
            radios[choice]->setChecked(true);
        QCOMPARE(Captions(page.ListViewSystem), listed);
        // Column 1 holds the entry's text.
        QCOMPARE(page.ListViewSystem->topLevelItem(0)->text(1), QStringLiteral("事件"));
        QCOMPARE(page.StatusPanels(), (QStringList{"系统日志", QString::number(listed.size()) + "条日志", ""}));
    }

    // "清空日志" asks first, counting every entry (not only the period shown); a no keeps them all.
    // Cleared, the log's numbering starts again. A database busy with another writer is said with its
    // reason, and the operator may try again once the other writer is done.
    void clearingTheSystemLog_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("busy"); // empty, "retry" or "give up"
        QTest::newRow("yes") << true << "";
        QTest::newRow("no") << false << "";
        QTest::newRow("yes, busy, tried again") << true << "retry";
        QTest::newRow("yes, busy, given up") << true << "give up";
    }

    void clearingTheSystemLog()
    {
        QFETCH(bool, answer);
        QFETCH(QString, busy);
        if (!busy.isEmpty() && TTestDatabase::EngineUnderTest() == TDatabaseEngine::PostgreSql)
            QSKIP("a PostgreSQL writer waits for the lock without a time limit");
        OpenLoggedIn();
        AddSysLog(At(Wednesday, 8), "一");
        AddSysLog(At(Wednesday, 9), "二");
        // Three months back and outside every period shown, so the list has two rows while the
        // question counts three.
        AddSysLog(At(Wednesday.addMonths(-3), 9), "早");
        TSystemLogPage page(*Context);
        page.Today = [] { return Wednesday; };
        page.RefreshSystemLog();
        QCOMPARE(page.ListViewSystem->topLevelItemCount(), 2);
        // In the busy rows, this second connection holds an open write transaction, so the page's
        // delete meets a busy database. The short busy timeout makes that failure come quickly.
        TRWDatabaseClass other;
        if (!busy.isEmpty()) {
            QVERIFY(other.Connect(Test->Settings));
            Context->Database.SetSqliteBusyTimeout(50);
            QVERIFY(other.Transaction() && TDbQuery(other).Exec("update Staff set Remark='x'"));
        }
        Context->Ask = [&](const QString &text, const QString &caption, bool warning) {
            Asked << text;
            AskedAs << caption + (warning ? QStringLiteral(" warning") : QString());
            // This is the retry question. For "retry" the other writer rolls back first, so the
            // next attempt succeeds; for "give up" the answer is no.
            if (text.endsWith(QStringLiteral("是否重试？")))
                return busy == "retry" && other.Rollback();
            return answer;
        };
        page.BtnSystemClear->click();
        // One question, plus the retry question when the database was busy.
        QCOMPARE(Asked.size(), busy.isEmpty() ? 1 : 2);
        QCOMPARE(
            Asked[0],
            QStringLiteral("清空日志将删除系统日志的全部3条记录（不只是列表中显示的），且无法恢复。确定要清空吗？"));
        // The confirmation carries the "警告" caption and the warning flag.
        QCOMPARE(AskedAs[0], QStringLiteral("警告 warning"));
        if (!busy.isEmpty())
            QVERIFY2(Asked[1].startsWith(QStringLiteral("写入数据库失败：")), qPrintable(Asked[1]));
        if (busy == "give up")
            QVERIFY(other.Rollback());
        const bool cleared = answer && busy != "give up";
        // Counting yields -1 if it fails, which matches neither expected value.
        QCOMPARE(CountSystemLog(Context->Database).ValueOr(-1), cleared ? 0 : 3);
        QCOMPARE(page.ListViewSystem->topLevelItemCount(), cleared ? 0 : 2);
        if (cleared)
            QCOMPARE(Context->Database.InsertRow({SysLog::RecordTime, SysLog::Content}, {At(Wednesday, 10), "三"}), 1);
        // A busy database reaches the operator as the retry question, never as an error.
        QVERIFY(Errors.isEmpty());
    }
};

QTEST_MAIN(TestLogPages)
#include "tst_logpages.moc"
