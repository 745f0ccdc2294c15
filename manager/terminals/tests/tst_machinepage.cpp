// The terminal page and the terminal users window against recorded server replies: the list fill and
// Context.Machines, the clock and view requests with their refusals, the ViewUser exchange with
// cancel and final message, deleting and clearing users, and the users export.
#include "CodedValues.h"
#include "MachinePage.h"
#include "MachineUserForm.h"
#include "ManagerTestDatabase.h"
#include "ReportList.h"
#include "WaitExForm.h"
#include "Workbook.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace manager;

namespace {

// Two connected terminals around a disconnected one, as the server writes them.
const QString MachineReply =
    QStringLiteral("Machine,3\r\n"
                   "11,2,5,前门,192.168.1.20,4370,已连接,2026-12-12 08:00:00,120/3000,200/3000,5/500,大厅\r\n"
                   "12,1,6,后门,192.168.1.21,4370,未连接,,,,,\r\n"
                   "13,2,7,仓库\\,北,192.168.1.22,4371,已连接,2026-12-12 08:01:00,1/3000,0/3000,0/500,");

} // namespace

// Runs the terminal page with a fake sender. Requests land in Sent, and questions and messages
// land in the fixture's Asked and Told. Replies are fed straight to Context.DispatchReply as the
// server would write them.
class TestMachinePage : public QObject, TManagerTestDatabase {
    Q_OBJECT

    std::unique_ptr<TWaitExForm> WaitEx;
    // Declared after WaitEx and released before it, since the page is built on a reference to that
    // window.
    std::unique_ptr<TMachinePage> Page;
    QStringList Sent;
    bool ProtectionPasses = true;
    // Counts how many times the protection password was checked; refusals must stop before that
    // check.
    int ProtectionAsked = 0;

    QTreeWidget *Users() const { return Page->MachineUserForm->ListView1; }

    // Selects the row without clicking, so no click handler of the list runs.
    void SelectMachineRow(int row) { Page->ListViewMachine->topLevelItem(row)->setSelected(true); }

    // The users window listing enroll numbers 1, 2 and 3 of terminal 5.
    void ListThreeUsers()
    {
        // Set directly, so that later requests name terminal 5 without a ViewUser exchange first.
        Page->MachineUserForm->MachineNumber = 5;
        // Each step gives the enroll number and name, then admin, enabled, first fingerprint,
        // second fingerprint and face as 0 or 1. The first user therefore reads as an enabled
        // administrator with fingerprint 1 and a face.
        for (const char *step : {"ViewUser,Process,1,张三,1,1,1,0,1", "ViewUser,Process,2,李四,0,1,0,0,0",
                                 "ViewUser,Process,3,王五,0,0,1,1,0"})
            Page->MachineUserForm->AddUser(ParseTerminalUser(QString::fromUtf8(step)));
    }

private slots:
    void init()
    {
        // A fresh context for each test, so pending commands and Machines never carry over.
        NewContext();
        // Every question is answered yes unless a test says otherwise.
        Answer = true;
        Sent.clear();
        ProtectionPasses = true;
        ProtectionAsked = 0;
        // Sending always succeeds here; a test that needs a failure replaces this.
        Context->SendText = [this](const QString &text) {
            Sent << text;
            return true;
        };
        // Errors land among the texts told, so that every check of those sees them too.
        Context->ShowError = [this](const QString &text) { Told << QStringLiteral("error: ") + text; };
        Context->CheckProtectionPassword = [this] {
            ++ProtectionAsked;
            return ProtectionPasses;
        };
        WaitEx = std::make_unique<TWaitExForm>(*Context);
        // The page gets the same wait window that the tests inspect.
        Page = std::make_unique<TMachinePage>(*Context, *WaitEx);
    }

    void cleanup()
    {
        Page.reset();
        WaitEx.reset();
        CloseDatabase();
    }

    void machineReplyFillsListAndSharedTerminals()
    {
        // Set as if the request had gone out, to show that the reply clears it.
        Context->PendingCommand = QStringLiteral("Machine");
        // Each record holds the row number (kept hidden), status, terminal number, name, address,
        // port, state text, clock, three counts and a remark. Status 2 is connected and 1 is not.
        Context->DispatchReply(MachineReply);
        QVERIFY(Context->PendingCommand.isEmpty());
        QCOMPARE(StatusUpdates, 1);
        QCOMPARE(Page->ListViewMachine->topLevelItemCount(), 3);
        const QTreeWidgetItem *first = Page->ListViewMachine->topLevelItem(0);
        const QStringList cells{"5",        "前门",     "192.168.1.20", "4370", "已连接", "2026-12-12 08:00:00",
                                "120/3000", "200/3000", "5/500",        "大厅"};
        for (int column = 0; column < cells.size(); ++column)
            QCOMPARE(first->text(column), cells[column]);
        QCOMPARE(first->data(0, HiddenRole).toInt(), 11);
        QCOMPARE(RowPicture(first), 2);
        QCOMPARE(RowPicture(Page->ListViewMachine->topLevelItem(1)), 1);
        // A backslash before a comma keeps the comma inside the name.
        QCOMPARE(Page->ListViewMachine->topLevelItem(2)->text(1), QStringLiteral("仓库,北")); // escaped comma

        QCOMPARE(Context->Machines.size(), 3);
        QCOMPARE(Context->Machines[2].MachID, 7);
        QCOMPARE(Context->Machines[1].Status, 1);
        QCOMPARE(Page->StatusPanels(), (QStringList{"考勤机", "3个考勤机", ""}));

        // A reply without records (and MachineState, which leaves the status bar alone) empties both.
        Context->DispatchReply(QStringLiteral("MachineState,0"));
        QCOMPARE(Page->ListViewMachine->topLevelItemCount(), 0);
        QVERIFY(Context->Machines.isEmpty());
        QCOMPARE(StatusUpdates, 1);
        // The count panel follows the emptied list even though the status bar was not updated.
        QCOMPARE(Page->StatusPanels().at(1), QStringLiteral("0个考勤机"));
    }

    // Each action sends one request and marks it pending. While it is pending, a second try sends
    // nothing and says nothing.
    void listRequestsAreDroppedSilentlyWhenBusy_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("request");
        QTest::newRow("page shown") << 0 << "Machine";
        QTest::newRow("刷新列表") << 1 << "Machine";
        QTest::newRow("刷新状态") << 2 << "MachineState";
    }
    void listRequestsAreDroppedSilentlyWhenBusy()
    {
        QFETCH(int, action);
        QFETCH(QString, request);
        // These are the page being shown, "刷新列表" and "刷新状态", in the order of the data rows.
        const std::function<void()> actions[] = {[this] { Page->Activated(); }, [this] { Page->BtnMachRefreshClick(); },
                                                 [this] { Page->BtnMachStateClick(); }};
        actions[action]();
        QCOMPARE(Sent, QStringList{request});
        QCOMPARE(Context->PendingCommand, request);
        actions[action]();
        QCOMPARE(Sent.size(), 1);
        QVERIFY(Told.isEmpty());
    }

    // After SynTime, 1 means accepted, and each following line pairs a terminal number with the
    // clock read from it. A selected terminal with no line, or with an empty clock, counts as not
    // synced and keeps its own clock.
    void synTimeSendsSelectedAndTellsTheResult_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("message");
        QTest::newRow("connected") << 0 << "SynTime,1\r\n5,2026-12-12 09:30:00"
                                   << "2026-12-12 09:30:00"
                                   << "已同步1台考勤机的时间。";
        // The server sends the clock it last read, empty for a terminal never read: the row keeps its own.
        QTest::newRow("not connected") << 1 << "SynTime,1\r\n6,"
                                       << "2026-12-11 07:00:00"
                                       << "已同步0台考勤机的时间；以下考勤机未连接或已不存在，时间未同步：后门";
        QTest::newRow("removed meanwhile") << 0 << "SynTime,1"
                                           << "2026-12-12 08:00:00"
                                           << "已同步0台考勤机的时间；以下考勤机未连接或已不存在，时间未同步：前门";
        // 0 means the server refused the whole request.
        QTest::newRow("refused") << 0 << "SynTime,0"
                                 << "2026-12-12 08:00:00"
                                 << "同步时间失败：服务器无法识别所选的考勤机。";
    }
    void synTimeSendsSelectedAndTellsTheResult()
    {
        Context->DispatchReply(MachineReply);
        // Gives the disconnected row a clock, to show that an empty clock in the reply leaves it
        // in place.
        Page->ListViewMachine->topLevelItem(1)->setText(5, QStringLiteral("2026-12-11 07:00:00"));
        // With nothing selected, the operator is told so and nothing is sent.
        Page->BtnMachSynTimeClick();
        QCOMPARE(Told, QStringList{"请选择要同步时间的考勤机。"});
        QVERIFY(Sent.isEmpty());
        Told.clear();

        QFETCH(int, row);
        SelectMachineRow(row); // a disconnected one is still sent
        Page->BtnMachSynTimeClick();
        // The request carries the terminal numbers from column 0.
        QCOMPARE(Sent, QStringList{QStringLiteral("SynTime,") + Page->ListViewMachine->topLevelItem(row)->text(0)});
        QCOMPARE(Context->PendingCommand, QStringLiteral("SynTime"));

        QFETCH(QString, reply);
        Context->DispatchReply(reply);
        QVERIFY(Context->PendingCommand.isEmpty());
        QTEST(Page->ListViewMachine->topLevelItem(row)->text(5), "clock");
        // The row that was not selected keeps its clock.
        QCOMPARE(Page->ListViewMachine->topLevelItem(2)->text(5), QStringLiteral("2026-12-12 08:01:00"));
        QTEST(Told.join(QString()), "message");
    }

    // Only status 2 counts as connected. Statuses 0, 1 and 3 are refused with the same text before
    // the protection check. When the protection check fails, the page adds no message of its own.
    void viewUsersRefusals_data()
    {
        QTest::addColumn<int>("row"); // -1: none selected
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("protectionPasses");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("protectionAsked");
        QTest::newRow("no row") << -1 << "2" << true << "请选择要查看的考勤机。" << 0;
        QTest::newRow("disabled") << 0 << "0" << true << "该考勤机未连接。" << 0;
        QTest::newRow("not connected") << 0 << "1" << true << "该考勤机未连接。" << 0;
        QTest::newRow("failed") << 0 << "3" << true << "该考勤机未连接。" << 0;
        QTest::newRow("protection refused") << 0 << "2" << false << "" << 1;
    }
    void viewUsersRefusals()
    {
        QFETCH(int, row);
        QFETCH(QString, status);
        QFETCH(bool, protectionPasses);
        QFETCH(QString, message);
        QFETCH(int, protectionAsked);
        // One terminal with the row's status; its other fields are empty.
        Context->DispatchReply("Machine,1\r\n11," + status + ",5,前门,10.0.0.1,4370,,,,,,");
        ListThreeUsers();
        ProtectionPasses = protectionPasses;
        if (row >= 0)
            SelectMachineRow(row);
        Page->BtnMachViewClick();
        QCOMPARE(Told, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ProtectionAsked, protectionAsked);
        QVERIFY(Sent.isEmpty());
        // A refusal leaves the users already listed in place.
        QCOMPARE(Users()->topLevelItemCount(), 3);
        QVERIFY(!WaitEx->isVisible());
    }

    void viewUsersWhileBusyEmptiesTheWindowAndSendsNothing()
    {
        Context->DispatchReply(MachineReply);
        ListThreeUsers();
        // Another exchange is pending.
        Context->PendingCommand = QStringLiteral("DelUser");
        SelectMachineRow(2);
        Page->BtnMachViewClick();
        // The window is retitled for the chosen terminal and its number is set; the title shows
        // the name without the escape.
        QCOMPARE(Page->MachineUserForm->windowTitle(), QStringLiteral("考勤机用户 - 仓库,北"));
        QCOMPARE(Page->MachineUserForm->MachineNumber, 7);
        QCOMPARE(Users()->topLevelItemCount(), 0);
        QVERIFY(Sent.isEmpty());
        QVERIFY(Told.isEmpty());
        QVERIFY(!WaitEx->isVisible());
    }

    void viewUserExchangeListsUsersAndShowsTheWindow()
    {
        Context->DispatchReply(MachineReply);
        SelectMachineRow(0);
        Page->BtnMachViewClick();
        // The start request names terminal 5, the number of row 0.
        QCOMPARE(Sent, QStringList{"ViewUser,Start,5"});
        QCOMPARE(Context->PendingCommand, QStringLiteral("ViewUser"));
        QVERIFY(WaitEx->isVisible());
        QVERIFY(WaitEx->Timer1.isActive());
        QCOMPARE(WaitEx->Label1->text(), QStringLiteral("正在获取考勤机“前门”的用户列表，请稍候..."));

        Context->PendingUserList = QStringList{"99"}; // the exchange adds to the list, never empties it
        // The announced count becomes the bar's maximum.
        Context->DispatchReply(QStringLiteral("ViewUser,UserCount,2"));
        QCOMPARE(WaitEx->ProgressBar1->maximum(), 2);
        Context->DispatchReply(QStringLiteral("ViewUser,Process,1,张\\,三,1,1,1,0,1"));
        Context->DispatchReply(QStringLiteral("VIEWUSER,process,2,李四,0,x,0,1,0")); // word case-sensitive
        Context->DispatchReply(QStringLiteral("ViewUser,PROCESS,2,李四,0,x,0,1,0")); // step word not
        // Three answers go out: one for UserCount and one per Process step taken. The reply in the
        // wrong letter case got none.
        QCOMPARE(Sent.mid(1), (QStringList{"ViewUser,Continue", "ViewUser,Continue", "ViewUser,Continue"}));
        QCOMPARE(WaitEx->Label2->text(), QStringLiteral("获取用户[2]..."));
        QCOMPARE(WaitEx->ProgressBar1->value(), 2);
        // Enroll numbers are appended after the entry already there.
        QCOMPARE(Context->PendingUserList, (QStringList{"99", "1", "2"}));

        QCOMPARE(Users()->topLevelItemCount(), 2);
        const QTreeWidgetItem *first = Users()->topLevelItem(0);
        QCOMPARE(first->text(0), QStringLiteral("1"));
        QCOMPARE(first->text(1), QStringLiteral("张,三"));
        QCOMPARE(first->text(2), QStringLiteral("管理员"));
        QCOMPARE(first->text(3), QStringLiteral("启用"));
        // A fingerprint or face that is present carries 1 in PictureRole and shows an icon; an
        // absent one has no value.
        QCOMPARE(first->data(4, PictureRole).toInt(), 1);
        QVERIFY(first->data(5, PictureRole).isNull());
        QCOMPARE(first->data(6, PictureRole).toInt(), 1);
        QVERIFY(!first->icon(4).isNull());
        const QTreeWidgetItem *second = Users()->topLevelItem(1);
        QCOMPARE(second->text(2), QStringLiteral("普通用户"));
        QCOMPARE(second->text(3), QStringLiteral("禁用")); // a bad number reads 0
        QCOMPARE(second->data(5, PictureRole).toInt(), 1);

        // Complete with 1 and no text hides the wait window at once and opens the users window
        // with the count.
        Context->DispatchReply(QStringLiteral("ViewUser,Complete,1"));
        QVERIFY(Context->PendingCommand.isEmpty());
        QVERIFY(!WaitEx->isVisible());
        QVERIFY(!WaitEx->Timer1.isActive());
        QVERIFY(Page->MachineUserForm->isVisible());
        QCOMPARE(Page->MachineUserForm->Panel1->text(), QStringLiteral("共2个用户"));
        // Complete is not answered.
        QCOMPARE(Sent.size(), 4);
        QVERIFY(Told.isEmpty());
    }

    void viewUserCancelledEndsWithoutWindowOrMessage()
    {
        Context->DispatchReply(MachineReply);
        SelectMachineRow(0);
        Page->BtnMachViewClick();
        Context->DispatchReply(QStringLiteral("ViewUser,UserCount,50"));
        // Cancel goes out at once, before any further step arrives.
        WaitEx->ButtonCancel->click();
        QVERIFY(WaitEx->isVisible()); // the window waits for the server's end
        Context->DispatchReply(QStringLiteral("ViewUser,Process,1,张三,0,1,0,0,0"));
        // The UserCount step got Continue, the click sent Cancel, and the step after the click was
        // answered with Cancel too.
        QCOMPARE(Sent.mid(1), (QStringList{"ViewUser,Continue", "ViewUser,Cancel", "ViewUser,Cancel"}));
        // Code 2 without a text after a cancel ends quietly: no users window and no message, even
        // on a later tick.
        Context->DispatchReply(QStringLiteral("ViewUser,Complete,2"));
        QVERIFY(Context->PendingCommand.isEmpty());
        QVERIFY(!WaitEx->isVisible());
        QVERIFY(!Page->MachineUserForm->isVisible());
        WaitEx->Timer1Timer();
        QVERIFY(Told.isEmpty());
    }

    // A text after the code is shown as given; code 0 without one gets a default text.
    void viewUserFailureShowsItsTextOnceByTheTimer_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed") << "ViewUser,Complete,0,另一项考勤机操作正在进行"
                                << "另一项考勤机操作正在进行";
        QTest::newRow("terminal gone") << "ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"
                                       << "找不到指定考勤机或考勤机未连接";
        QTest::newRow("failed without a reason") << "ViewUser,Complete,0"
                                                 << "获取用户列表失败。";
    }
    void viewUserFailureShowsItsTextOnceByTheTimer()
    {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        Context->DispatchReply(MachineReply);
        SelectMachineRow(0);
        Page->BtnMachViewClick();
        WaitEx->Timer1Timer(); // nothing to show yet: keeps ticking
        QVERIFY(WaitEx->Timer1.isActive());
        QVERIFY(Told.isEmpty());

        Context->DispatchReply(reply);
        QVERIFY(Context->PendingCommand.isEmpty());
        // The window stays open until the tick shows the text.
        QVERIFY(WaitEx->isVisible());
        WaitEx->Timer1Timer();
        QCOMPARE(Told, QStringList{message});
        QVERIFY(!WaitEx->isVisible());
        QVERIFY(!WaitEx->Timer1.isActive());
        QVERIFY(!Page->MachineUserForm->isVisible());
        // A second tick has nothing left to show.
        WaitEx->Timer1Timer();
        QCOMPARE(Told.size(), 1);
    }

    void deleteUsersSendsOneRequestAndRemovesOnlyConfirmedRows()
    {
        ListThreeUsers();
        TMachineUserForm &form = *Page->MachineUserForm;
        // With no rows selected, the operator is told so and nothing is asked.
        form.Button1Click();
        QCOMPARE(Told, QStringList{"请选择要删除的用户。"});
        QVERIFY(Asked.isEmpty());

        for (int row = 0; row < 3; ++row)
            Users()->topLevelItem(row)->setSelected(true);
        Answer = false;
        // A no to the question sends nothing.
        form.Button1Click();
        QCOMPARE(Asked.size(), 1);
        QCOMPARE(AskedAs.first(), QStringLiteral("提示 warning"));
        QVERIFY(Sent.isEmpty());

        Answer = true;
        form.Button1Click();
        // One request covers all selected rows: the terminal number first, then each enroll
        // number.
        QCOMPARE(Sent, QStringList{"DelUserEx,5,1,2,3"});
        QCOMPARE(Context->PendingCommand, QStringLiteral("DelUserEx"));
        form.Button1Click(); // busy: dropped after the question, without a word
        QCOMPARE(Sent.size(), 1);
        QCOMPARE(Told.size(), 1);

        // Only the enroll number that the reply lists as not deleted stays; the count and the
        // message follow from it.
        Context->DispatchReply(QStringLiteral("DelUserEx,1,3,,2"));
        QVERIFY(Context->PendingCommand.isEmpty());
        QCOMPARE(Users()->topLevelItemCount(), 1);
        QCOMPARE(Users()->topLevelItem(0)->text(0), QStringLiteral("2"));
        QCOMPARE(form.Panel1->text(), QStringLiteral("共1个用户"));
        QCOMPARE(Told.last(), QStringLiteral("1个用户未能从考勤机删除，仍保留在考勤机上。\n未删除的用户：2"));

        // A reply handled while the question is open empties the list: nothing is left to delete.
        Context->DispatchReply(QStringLiteral("ClearUser,1"));
        ListThreeUsers();
        for (int row = 0; row < 3; ++row)
            Users()->topLevelItem(row)->setSelected(true);
        // The reply arrives while the question is open and empties the list, so the page then
        // finds nothing selected to send.
        Context->Ask = [this](const QString &, const QString &, bool) {
            Context->DispatchReply(QStringLiteral("ClearUser,1"));
            return true;
        };
        Sent.clear();
        form.Button1Click();
        QVERIFY(Sent.isEmpty());
    }

    void clearUsersEmptiesTheListOnlyWhenCleared_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("rowsLeft");
        QTest::addColumn<QString>("message");
        QTest::newRow("cleared") << "ClearUser,1" << 0 << "";
        QTest::newRow("refused") << "ClearUser,0" << 3 << "清空考勤机上的用户失败，用户仍保留在考勤机上。";
    }
    void clearUsersEmptiesTheListOnlyWhenCleared()
    {
        QFETCH(QString, reply);
        QFETCH(int, rowsLeft);
        QFETCH(QString, message);
        ListThreeUsers();
        Answer = false;
        // Declined, so nothing is sent.
        Page->MachineUserForm->Button2Click();
        QVERIFY(Sent.isEmpty());
        Answer = true;
        Page->MachineUserForm->Button2Click();
        QCOMPARE(Sent, QStringList{"ClearUser,5"});
        // The list is kept until the server answers.
        QCOMPARE(Users()->topLevelItemCount(), 3);
        // Sets the count panel beforehand, so the refused case can check that it still reads
        // three.
        Page->MachineUserForm->ShowUserCount();
        Context->DispatchReply(reply);
        QVERIFY(Context->PendingCommand.isEmpty());
        QCOMPARE(Users()->topLevelItemCount(), rowsLeft);
        QCOMPARE(Page->MachineUserForm->Panel1->text(), QStringLiteral("共%1个用户").arg(rowsLeft));
        QCOMPARE(Told, message.isEmpty() ? QStringList() : QStringList{message});
    }

    void closingTheProgressWindowCancelsAndTheResultStillComes()
    {
        Context->DispatchReply(MachineReply);
        SelectMachineRow(0);
        Page->BtnMachViewClick();
        Context->DispatchReply(QStringLiteral("ViewUser,UserCount,50"));
        WaitEx->reject(); // the close box or Escape
        QVERIFY(!WaitEx->isVisible());
        // Closing marked the cancel as well as hiding the window.
        QVERIFY(WaitEx->CancelRequested);
        Context->DispatchReply(QStringLiteral("ViewUser,Process,1,张三,0,1,0,0,0"));
        QCOMPARE(Sent.last(), QStringLiteral("ViewUser,Cancel"));
        Context->DispatchReply(QStringLiteral("ViewUser,Complete,2,找不到指定考勤机或考勤机未连接"));
        // The result still comes through the tick, although the window was closed.
        WaitEx->Timer1Timer();
        QCOMPARE(Told, QStringList{"找不到指定考勤机或考勤机未连接"});
    }

    void lostConnectionClosesTheProgressWindowAndMakesStatesUnknown()
    {
        Context->DispatchReply(MachineReply);
        SelectMachineRow(0);
        Page->BtnMachViewClick();
        QVERIFY(WaitEx->isVisible());
        // As the session tells of a lost connection.
        Context->PendingCommand.clear();
        Context->ForgetMachineStates();
        // The wait window's connection to this signal ends the exchange.
        emit Context->ConnectionLost();
        QVERIFY(!WaitEx->isVisible());
        QVERIFY(!WaitEx->Timer1.isActive());
        for (int row = 0; row < 3; ++row) {
            // Every row's state reads "未知", and none shows as connected.
            QCOMPARE(Page->ListViewMachine->topLevelItem(row)->text(4), QStringLiteral("未知"));
            QVERIFY(RowPicture(Page->ListViewMachine->topLevelItem(row)) != msConnected);
            QVERIFY(Context->Machines[row].Status != msConnected);
        }
        // Nothing can be viewed until the server lists the terminals again: the operator reads that
        // the server connection, not the terminal, is lost, and the list is asked for again. What is
        // said is what happens at that moment, not a refresh that has yet to happen.
        Sent.clear();
        Page->BtnMachViewClick();
        QCOMPARE(Told,
                 QStringList{"与服务器的连接已断开，考勤机的状态未知。正在重新读取考勤机列表，列表刷新后请再试。"});
        // The page asks for the list again on its own.
        QCOMPARE(Sent, QStringList{"Machine"});
        // The list cannot even be asked for (the new login is refused, the program ends): nothing is
        // promised.
        Told.clear();
        Sent.clear();
        Context->PendingCommand.clear();
        // Sending now fails, as it does when the new login is refused.
        Context->SendText = [](const QString &) { return false; };
        Page->BtnMachViewClick();
        QCOMPARE(Told, QStringList{"与服务器的连接已断开，考勤机的状态未知，请稍后再试。"});
        QVERIFY(Sent.isEmpty());
    }

    // An extension in any letter case is kept; any other name gets .xlsx added.
    void exportWritesTheListedUsers_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("own extension kept") << "users.XLSX"
                                            << "users.XLSX";
        QTest::newRow("other extension") << "users.txt"
                                         << "users.txt.xlsx";
    }
    void exportWritesTheListedUsers()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        ListThreeUsers();
        QTemporaryDir dir;
        QString offered;
        // Records the name the page offers and answers with a path in the temporary folder.
        Context->ChooseSaveFile = [&](const QString &, const QString &name) {
            offered = name;
            return dir.filePath(chosen);
        };
        // A no keeps the exported file from being opened.
        Answer = false;
        Page->MachineUserForm->Button4Click();
        QCOMPARE(offered, QStringLiteral("考勤机用户.xlsx"));
        QCOMPARE(Asked, QStringList{"文件导出完毕，是否要打开该文件？"});
        QVERIFY(Told.isEmpty());

        TWorkbookReader sheet;
        QString error;
        QVERIFY2(sheet.Open(dir.filePath(written), &error), qPrintable(error));
        // The sheet has a header row and three users across seven columns; cells count from 1.
        QCOMPARE(sheet.RowCount(), 4);
        QCOMPARE(sheet.ColumnCount(), 7);
        const QList<QStringList> expected{{"编号", "姓名", "类型", "状态", "指纹1", "指纹2", "人脸"},
                                          {"1", "张三", "管理员", "启用", "1", "0", "1"},
                                          {"2", "李四", "普通用户", "启用", "0", "0", "0"},
                                          {"3", "王五", "普通用户", "禁用", "1", "1", "0"}};
        for (int row = 0; row < expected.size(); ++row)
            for (int column = 0; column < 7; ++column)
                QCOMPARE(sheet.Cell(row + 1, column + 1), expected[row][column]);
    }

    void exportCancelledOrFailing()
    {
        ListThreeUsers();
        // An empty path is a cancelled choice, so nothing is said or asked.
        Context->ChooseSaveFile = [](const QString &, const QString &) { return QString(); };
        Page->MachineUserForm->Button4Click();
        QVERIFY(Told.isEmpty());
        QVERIFY(Asked.isEmpty());

        // The reason is said.
        QTemporaryDir dir;
        // A folder that does not exist makes the write fail.
        Context->ChooseSaveFile = [&](const QString &, const QString &) { return dir.filePath("missing/users.xlsx"); };
        Page->MachineUserForm->Button4Click();
        QCOMPARE(Told.size(), 1);
        QVERIFY2(Told[0].startsWith("error: 操作Excel出错！") &&
                     Told[0].size() > QString("error: 操作Excel出错！").size(),
                 qPrintable(Told[0]));
        QVERIFY(Asked.isEmpty());

        // "users" becomes "users.xlsx", which exists: asked, and a no keeps it.
        Told.clear();
        QFile existing(dir.filePath("users.xlsx"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        // A name without an extension gets .xlsx, and that file already exists.
        Context->ChooseSaveFile = [&](const QString &, const QString &) { return dir.filePath("users"); };
        Answer = false;
        Page->MachineUserForm->Button4Click();
        QCOMPARE(Asked, QStringList{QStringLiteral("文件“users.xlsx”已存在，是否替换？")});
        // A no keeps the old three bytes.
        QCOMPARE(QFileInfo(existing).size(), 3);
        QVERIFY(Told.isEmpty());
    }
};

QTEST_MAIN(TestMachinePage)
#include "tst_machinepage.moc"
