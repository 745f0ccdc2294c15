// The whole client with its real pages against the server's end of the protocol: after the login
// every page shows what the database and the server hold, and the pages reach each other where the
// program joins them.
#include "LeavePage.h"
#include "LogPages.h"
#include "MachinePage.h"
#include "ManagerPages.h"
#include "ProtocolTestSupport.h"
#include "TestDatabase.h"
#include "TestPages.h"
#include "UserPage.h"
#include "WorkTimePage.h"
#include "shell/MainForm.h"

#include <QTreeWidget>
#include <QtTest>

using namespace manager;

class TestManagerClient : public QObject {
    Q_OBJECT

private slots:
    void loginFillsEveryPageFromTheServerAndTheDatabase()
    {
        KRV_REQUIRE_DATABASE();
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        fixture.Server->DatabaseSettings = [&fixture] { return fixture.Test.Settings; };
        QVERIFY(fixture.AddConnectedTerminal(3));
        QVERIFY(fixture.AddStaff(11, QStringLiteral("甲")) && fixture.AddStaff(12, QStringLiteral("乙")));
        QVERIFY(fixture.Database.InsertRow(
            "Leave", {"Active", "UserID", "Type", "StartDate", "StartTime", "EndDate", "EndTime", "Remark"},
            {0, 11, 1, QDateTime(QDate(2026, 3, 2), QTime()), 1, QDateTime(QDate(2026, 3, 2), QTime()), 2,
             QStringLiteral("看病")}));
        QVERIFY(fixture.Database.InsertRow("LogList", {"UserID", "MachineID", "PassType", "RecordTime"},
                                           {11, 3, 1, QDateTime(QDate::currentDate(), QTime(8, 1))}));

        TManagerContext context;
        QStringList messages;
        TMainForm form(context, TClientConfig(), CreateManagerPages);
        QuietOperatorHooks(context, messages);
        context.CheckProtectionPassword = [] { return true; };
        form.Session.Start(QStringLiteral("127.0.0.1"), fixture.Server->Port(), QStringLiteral("admin"),
                           QStringLiteral("pelto"));

        // The one "Machine" request after the login fills the terminal page and the shared list.
        auto &machines = *static_cast<TMachinePage *>(form.Pages.Pages[PageMachine]);
        QTRY_COMPARE(machines.ListViewMachine->topLevelItemCount(), 1);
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
        form.ShowPage(PageUser);
        QCOMPARE(users.ListViewUser->topLevelItemCount(), 2);
        QCOMPARE(form.Pages.Pages[PageUser]->StatusPanels().value(2), QStringLiteral("2名员工"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }
};

QTEST_MAIN(TestManagerClient)
#include "tst_managerclient.moc"
