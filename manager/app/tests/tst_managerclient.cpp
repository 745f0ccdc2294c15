// The whole client with its real pages against the server's end of the protocol: after the login
// every page shows what the database and the server hold, and the pages reach each other where the
// program joins them.
#include "BusinessForm.h"
#include "CodedValues.h"
#include "LeavePage.h"
#include "LogPages.h"
#include "MachineListRefresh.h"
#include "MachinePage.h"
#include "ManagerPages.h"
#include "ProtocolTestSupport.h"
#include "ShellDialogs.h"
#include "TestDatabase.h"
#include "TestPages.h"
#include "UserDataTransfer.h"
#include "UserList.h"
#include "UserPage.h"
#include "WorkTimePage.h"
#include "shell/MainForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace manager;

namespace {

// The client with its real pages, logging in to a server; what it would tell the operator is kept.
struct TLoggedInClient {
    // Form is built from Context, so Context and Messages are declared before Form and already
    // exist when it is made; Form is also the first of the three to be destroyed.
    explicit TLoggedInClient(quint16 port) : Form(Context, TClientConfig(), CreateManagerPages)
    {
        // What the client would tell the operator goes into Messages, so the tests can count and
        // read it instead of a dialog waiting for an answer.
        QuietOperatorHooks(Context, Messages);
        // The protection password always counts as right, so no prompt stops the test.
        Context.CheckProtectionPassword = [] { return true; };
        // The login only starts here; each test waits for its outcome with QTRY_VERIFY or
        // QTRY_COMPARE.
        Form.Session.Start(QStringLiteral("127.0.0.1"), port, QStringLiteral("admin"), QStringLiteral("pelto"));
    }
    TManagerContext Context;
    QStringList Messages;
    TMainForm Form;
};

} // namespace

class TestManagerClient : public QObject {
    Q_OBJECT

private slots:
    void loginFillsEveryPageFromTheServerAndTheDatabase()
    {
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        // The server reads its database settings through this callback, so it uses the fixture's
        // test database.
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        // Terminal 3 is what the client must later report as the one machine with MachID 3.
        QVERIFY(fixture.AddConnectedTerminal(3));
        // Two staff rows, so the users page must show 2 rows and "2名员工".
        QVERIFY(fixture.AddStaff(11, QStringLiteral("甲")) && fixture.AddStaff(12, QStringLiteral("乙")));
        // The only leave row, so the leave page must show exactly one line.
        QVERIFY(fixture.Database.InsertRow({Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate,
                                            Leave::StartTime, Leave::EndDate, Leave::EndTime, Leave::Remark},
                                           {0, 11, 1, QDateTime(QDate(2026, 3, 2), QTime()), 1,
                                            QDateTime(QDate(2026, 3, 2), QTime()), 2, QStringLiteral("看病")}));
        // One sign record at 08:01 today; the log page must show it right after the login.
        QVERIFY(
            fixture.Database.InsertRow({LogList::UserID, LogList::MachineID, LogList::PassType, LogList::RecordTime},
                                       {11, 3, 1, QDateTime(QDate::currentDate(), QTime(8, 1))}));

        TLoggedInClient client(fixture.Server->Port());
        TManagerContext &context = client.Context;
        QStringList &messages = client.Messages;
        TMainForm &form = client.Form;

        // The one "Machine" request after the login fills the terminal page and the shared list.
        auto &machines = *static_cast<TMachinePage *>(form.Pages.Pages[PageMachine]);
        // QTRY_COMPARE keeps processing events until the server's reply has filled the terminal
        // page.
        QTRY_COMPARE(machines.ListViewMachine->topLevelItemCount(), 1);
        // An empty PendingCommand means no request is still waiting for its answer.
        QTRY_VERIFY(context.PendingCommand.isEmpty());
        QVERIFY(form.isVisible());
        QCOMPARE(context.Machines.size(), 1);
        QCOMPARE(context.Machines.first().MachID, 3);
        QCOMPARE(form.Pages.Pages[PageMachine]->StatusPanels().value(1), QStringLiteral("1个考勤机"));

        // The database pages were filled once at the login.
        QCOMPARE(static_cast<TWorkTimePage *>(form.Pages.Pages[PageTime])->ListViewTime->topLevelItemCount(), 7);
        QCOMPARE(static_cast<TLeavePage *>(form.Pages.Pages[PageLeave])->ListViewLeave->topLevelItemCount(), 1);
        QCOMPARE(static_cast<TSignLogPage *>(form.Pages.Pages[PageLog])->ListViewLog->topLevelItemCount(), 1);
        auto &users = *static_cast<TUserPage *>(form.Pages.Pages[PageUser]);
        // The users page is shown before its rows and its status panel 2 are checked.
        form.ShowPage(PageUser);
        QCOMPARE(users.ListViewUser->topLevelItemCount(), 2);
        QCOMPARE(form.Pages.Pages[PageUser]->StatusPanels().value(2), QStringLiteral("2名员工"));
        // A clean login must not tell the operator anything; on failure the joined texts show what
        // it did say.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    // "职务编辑..." renames a position: the users page names it at once.
    void userPageShowsTheNewPositionNames()
    {
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        QVERIFY(fixture.AddStaff(11, QStringLiteral("甲")));
        // Staff 11 gets position 3; row 2 of the positions dialog is expected to be this same
        // position.
        QVERIFY(TDbQuery(fixture.Database).Exec("update Staff set Business=3 where Num=11"));

        TLoggedInClient client(fixture.Server->Port());
        TManagerContext &context = client.Context;
        QStringList &messages = client.Messages;
        TMainForm &form = client.Form;
        QTRY_VERIFY(form.isVisible());
        // The positions dialog opens only after the login has finished and no request is pending.
        QTRY_VERIFY(context.PendingCommand.isEmpty());
        auto &users = *static_cast<TUserPage *>(form.Pages.Pages[PageUser]);
        form.ShowPage(PageUser);
        QCOMPARE(users.ListViewUser->topLevelItem(0)->text(UserListColumn::Position), QStringLiteral("主任"));

        // The zero-delay timer fires inside the modal dialog's own event loop, after
        // MBusinessClick has opened it, and works the dialog from there.
        QTimer::singleShot(0, [] {
            auto *positions = qobject_cast<TBusinessForm *>(QApplication::activeModalWidget());
            QVERIFY(positions);
            // Column 1 of the positions list holds the name; row 2 is renamed before OK is
            // clicked.
            positions->ListView1->topLevelItem(2)->setText(1, QStringLiteral("教务主任"));
            positions->ButtonOk->click();
        });
        // This blocks until the timer above clicks OK.
        form.MBusinessClick();
        // No QTRY here: the users page must show the new name as soon as the dialog returns.
        QCOMPARE(users.ListViewUser->topLevelItem(0)->text(UserListColumn::Position), QStringLiteral("教务主任"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    // The server goes and comes back. A new choice on the log page empties it and tries the new
    // login; the transfer dialog and the deletion picker log in again when they open and offer the
    // terminal connected now; after the new login the log and list pages read again.
    void lostConnectionIsRecoveredByEveryPage()
    {
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        // The port is kept so the server can be opened again at the address the client knows.
        const quint16 port = fixture.Server->Port();
        QVERIFY(fixture.AddConnectedTerminal(3));
        QVERIFY(fixture.AddStaff(11, QStringLiteral("甲")) && fixture.AddStaff(12, QStringLiteral("乙")));
        const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0));
        QVERIFY(
            fixture.Database.InsertRow({LogList::UserID, LogList::MachineID, LogList::PassType, LogList::RecordTime},
                                       {11, 3, 1, today.addSecs(8 * 3600)}));

        TLoggedInClient client(port);
        TManagerContext &context = client.Context;
        QStringList &messages = client.Messages;
        TMainForm &form = client.Form;
        QTRY_VERIFY(form.isVisible());
        QTRY_VERIFY(context.PendingCommand.isEmpty());
        QCOMPARE(context.Machines.size(), 1);
        auto &signLog = *static_cast<TSignLogPage *>(form.Pages.Pages[PageLog]);
        auto &leave = *static_cast<TLeavePage *>(form.Pages.Pages[PageLeave]);
        auto &users = *static_cast<TUserPage *>(form.Pages.Pages[PageUser]);
        // The starting state: one sign record and no leave, so the later counts show that the
        // pages really read again.
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 1);
        QCOMPARE(leave.ListViewLeave->topLevelItemCount(), 0);

        // Closing the server drops the connection; the client reports this once, and terminal 3
        // becomes not connected.
        fixture.Server->Close();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(context.Machines.first().Status, int(msNotConnected));
        // The new choice first empties the log list and then tries a login, which fails and adds
        // the second message.
        signLog.RadioLogWeek->click();
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 0);
        QTRY_COMPARE(messages.size(), 2);
        // The failure message names the server, starting with its address.
        QVERIFY2(messages.last().startsWith(QStringLiteral("连接服务器失败，请与管理员联系。\n服务器 127.0.0.1:")),
                 qPrintable(messages.last()));
        // The failed login leaves no request pending.
        QVERIFY(context.PendingCommand.isEmpty());

        // While the server is down the database gains a second sign record, a leave row and a
        // third staff member, which the pages may show only after reading again.
        QVERIFY(
            fixture.Database.InsertRow({LogList::UserID, LogList::MachineID, LogList::PassType, LogList::RecordTime},
                                       {12, 3, 1, today.addSecs(9 * 3600)}));
        QVERIFY(fixture.Database.InsertRow({Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate,
                                            Leave::StartTime, Leave::EndDate, Leave::EndTime, Leave::Remark},
                                           {0, 12, 1, today, 1, today, 3, QStringLiteral("探亲")}));
        QVERIFY(fixture.AddStaff(13, QStringLiteral("丙")));
        // The server comes back on the same port; the client is not told and must log in again by
        // itself.
        QVERIFY(fixture.Server->Open(QString(), port));
        form.ShowPage(PageUser);
        // Both current users are chosen before the transfer dialog opens.
        users.ListViewUser->selectAll();
        // The transfer dialog already exists as a child of the form.
        auto *sendForm = form.findChild<TSetUserDataForm *>();
        QVERIFY(sendForm);
        QStringList offered;
        // Once the dialog has read its terminal list, the offered entries are collected, OK must
        // be enabled and the note hidden; then the dialog is cancelled.
        AnswerWhenListRead(*sendForm, *sendForm->MachineList, [&] {
            for (int i = 0; i < sendForm->ComboBox1->count(); ++i)
                offered << sendForm->ComboBox1->itemText(i);
            QVERIFY(sendForm->ButtonOk->isEnabled());
            QVERIFY(sendForm->MachineNote->isHidden());
        });
        // Opening the dialog logs in again; the emit returns once the dialog has been cancelled.
        emit users.SetDataClicked();
        QCOMPARE(offered, QStringList{"考勤机3"});
        QVERIFY(context.LoggedIn);
        // After the new login the log, leave and users pages show the rows added while the server
        // was down.
        QCOMPARE(signLog.ListViewLog->topLevelItemCount(), 2);
        QCOMPARE(leave.ListViewLeave->topLevelItemCount(), 1);
        QCOMPARE(users.ListViewUser->topLevelItemCount(), 3);    // read again
        // Two of the three rows are chosen, so the new user 丙 did not become chosen by the
        // reading.
        QCOMPARE(users.ListViewUser->selectedItems().size(), 2); // the users chosen stay chosen

        // Lost once more: the deletion picker offers the terminal again.
        fixture.Server->Close();
        // The second loss adds the third message.
        QTRY_COMPARE(messages.size(), 3);
        QVERIFY(fixture.Server->Open(QString(), port));
        // Every question is answered yes, so the deletion goes on to the terminal picker.
        context.Ask = [](const QString &, const QString &, bool) { return true; };
        QStringList picked;
        AnswerWhenListRead(*form.SelectMachineForm, *form.SelectMachineForm->MachineList, [&] {
            for (int i = 0; i < form.SelectMachineForm->CheckListBox1->count(); ++i)
                picked << form.SelectMachineForm->CheckListBox1->item(i)->text();
        });
        // Opening the picker logs in again; it is then cancelled by the poll.
        users.ToolButton7Click();
        QCOMPARE(picked, QStringList{"考勤机3"});
        QCOMPARE(users.ListViewUser->topLevelItemCount(), 3); // cancelled: nobody deleted
        // The new login succeeded, so no further message was added.
        QCOMPARE(messages.size(), 3);
    }

private:
    // Once dialog has shown and read the terminal list: look at it, then cancel it.
    static void AnswerWhenListRead(QDialog &dialog, const TMachineListRefresh &list, std::function<void()> look)
    {
        // The poll belongs to the dialog and so cannot outlive it.
        auto *poll = new QTimer(&dialog);
        connect(poll, &QTimer::timeout, &dialog, [&dialog, &list, poll, look] {
            // The dialog opens on its own after the login, so the poll waits until it is visible
            // and its list has finished reading.
            if (!dialog.isVisible() || list.Reading())
                return;
            // deleteLater rather than delete, because this code runs inside the timer's own
            // timeout.
            poll->deleteLater();
            look();
            // Rejecting ends the dialog's exec, so the call that opened it returns.
            dialog.reject();
        });
        // The poll checks every 10 ms.
        poll->start(10);
    }
};

QTEST_MAIN(TestManagerClient)
#include "tst_managerclient.moc"
