// The terminal page and the user data transfers against the real server and emulated terminals:
// every exchange ends with a result the operator reads, also when the terminal does not hold the
// users asked for or is switched off meanwhile.
#include "MachineListRefresh.h"
#include "MachinePage.h"
#include "MachineUserForm.h"
#include "ManagerSession.h"
#include "ProtocolTestSupport.h"
#include "UserDataTransfer.h"
#include "WaitExForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

namespace {

constexpr int TerminalTimeoutMs = 30000; // the server gives up on a terminal that stopped answering

// A client without a main window: the session, the terminal page and the transfers, logged in.
struct TTerminalClient {
    explicit TTerminalClient(quint16 port)
    {
        Context.Inform = [this](const QString &text) { Told << text; };
        Context.ShowError = [this](const QString &text) { Told << text; };
        Context.Ask = [](const QString &, const QString &, bool) { return true; };
        Context.CheckProtectionPassword = [] { return true; };
        TTransferUserList list;
        list.RowPicture = [](const QString &) { return std::optional<int>(0); };
        list.SetRowPicture = [](const QString &, int) {};
        list.SetTemplateMarks = [](const QString &, bool, bool, bool) {};
        Transfer = std::make_unique<TUserDataTransfer>(Context, WaitEx, list, &DialogParent);
        Session.Start(QStringLiteral("127.0.0.1"), port, QStringLiteral("admin"), QStringLiteral("pelto"));
    }

    // Runs a transfer of users whose dialog is confirmed once it has read the terminal list;
    // beforeOk, when given, runs just before the confirmation.
    void RunTransfer(bool get, const QList<TTransferUser> &users, const std::function<void()> &beforeOk = {})
    {
        TUserDataForm &dialog = get ? static_cast<TUserDataForm &>(*Transfer->GetUserDataForm)
                                    : static_cast<TUserDataForm &>(*Transfer->SetUserDataForm);
        auto *poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, beforeOk] {
            if (!dialog.isVisible() || dialog.MachineList->Reading())
                return;
            poll->deleteLater();
            if (beforeOk)
                beforeOk();
            dialog.ButtonOk->click();
        });
        poll->start(10);
        if (get)
            Transfer->BtnUserGetDataClick(users);
        else
            Transfer->BtnUserSetDataClick(users);
    }

    TManagerContext Context;
    QStringList Told;
    TManagerSession Session{Context};
    TWaitExForm WaitEx{Context};
    TMachinePage Page{Context, WaitEx};
    QWidget DialogParent; // owns the transfer's dialogs, as the main window does
    std::unique_ptr<TUserDataTransfer> Transfer;
};

} // namespace

class TestTerminalExchanges : public QObject {
    Q_OBJECT

    std::unique_ptr<TServerFixture> Fixture;
    TTerminalEmulator *Terminal = nullptr;
    std::unique_ptr<TTerminalClient> Client;

    // A server with terminal 3 holding users 11 (with templates) and 13, Staff rows 11, 12 and 13,
    // and a client that lists the terminal.
    bool StartServerAndClient(const TTerminalEmulatorSettings &settings = {})
    {
        Fixture = std::make_unique<TServerFixture>();
        if (!Fixture->Ready())
            return false;
        Fixture->Server->DatabaseSettings = [this] { return Fixture->Test.Settings; };
        Terminal = Fixture->AddConnectedTerminal(3, settings);
        if (!Terminal || !Terminal->AddUser(TerminalUser("11", "a", 0, "F", "G", "P")) ||
            !Terminal->AddUser(TerminalUser("13", "c")))
            return false;
        if (!Fixture->AddStaff(11, QStringLiteral("甲")) || !Fixture->AddStaff(12, QStringLiteral("乙")) ||
            !Fixture->AddStaff(13, QStringLiteral("丙")))
            return false;
        Client = std::make_unique<TTerminalClient>(Fixture->Server->Port());
        return QTest::qWaitFor([this] { return Client->Page.ListViewMachine->topLevelItemCount() == 1; }, 10000);
    }

private slots:
    void cleanup()
    {
        Client.reset();
        Fixture.reset();
    }

    void clearingTheUsersOfAStoppedTerminalKeepsTheList_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("rowsLeft");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("cleared") << false << 0 << QStringList();
        QTest::newRow("terminal switched off")
            << true << 2 << QStringList{"清空考勤机上的用户失败，用户仍保留在考勤机上。"};
    }
    void clearingTheUsersOfAStoppedTerminalKeepsTheList()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(StartServerAndClient(), qPrintable(Fixture->Error));
        Client->Page.ListViewMachine->topLevelItem(0)->setSelected(true);
        Client->Page.BtnMachViewClick();
        TMachineUserForm &users = *Client->Page.MachineUserForm;
        QTRY_VERIFY_WITH_TIMEOUT(users.isVisible(), 10000);
        QCOMPARE(users.ListView1->topLevelItemCount(), 2);
        QCOMPARE(users.Panel1->text(), QStringLiteral("共2个用户"));

        QFETCH(bool, stopped);
        if (stopped)
            Terminal->Stop();
        users.Button2Click();
        QTRY_VERIFY_WITH_TIMEOUT(Client->Context.PendingCommand.isEmpty(), TerminalTimeoutMs);
        QFETCH(int, rowsLeft);
        QCOMPARE(users.ListView1->topLevelItemCount(), rowsLeft);
        QCOMPARE(users.Panel1->text(), QStringLiteral("共%1个用户").arg(rowsLeft));
        QTEST(Client->Told, "told");
        QCOMPARE(Terminal->Users().size(), rowsLeft);
    }

    void fetchNamesTheUsersTheTerminalDoesNotHold()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(StartServerAndClient(), qPrintable(Fixture->Error));
        Client->RunTransfer(true, {{"11", "甲"}, {"12", "乙"}});
        QTRY_VERIFY_WITH_TIMEOUT(!Client->Told.isEmpty(), 10000);
        QCOMPARE(Client->Told, QStringList{"考勤机“考勤机3”：共2个用户，已获取1个。\n未获取到数据的用户：乙(12)"});
        QVERIFY(!Client->WaitEx.isVisible());
        QVERIFY(Client->Context.PendingCommand.isEmpty());
    }

    void sendToAStoppedTerminalNamesEveryUserNotSent()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(StartServerAndClient(), qPrintable(Fixture->Error));
        // Offered as connected, it stops before the send starts.
        Client->RunTransfer(false, {{"11", "甲"}, {"12", "乙"}}, [this] { Terminal->Stop(); });
        QTRY_VERIFY_WITH_TIMEOUT(!Client->Told.isEmpty(), TerminalTimeoutMs);
        QCOMPARE(Client->Told.size(), 1);
        QVERIFY2(Client->Told[0].endsWith(QStringLiteral("共2个用户，已下发0个。\n未下发的用户：甲(11)、乙(12)")),
                 qPrintable(Client->Told[0]));
        QCOMPARE(Client->Told[0].count(QStringLiteral("考勤机3")), 1); // named once, by the client
        QVERIFY(!Client->WaitEx.isVisible());
        QVERIFY(Client->Context.PendingCommand.isEmpty());
    }

    // Room for two more fingerprints: the first two users are sent, the third is named as refused.
    // A link lost while the templates are written leaves every user unsent.
    void sendCountsTheUsersTheTerminalHolds_data()
    {
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("told");
        QTest::newRow("terminal full")
            << false << "考勤机“考勤机3”：写入用户23错误。\n共3个用户，已下发2个。\n未下发的用户：己(23)";
        QTest::newRow("link lost in the templates")
            << true << "考勤机“考勤机3”：连接中断。\n共3个用户，已下发0个。\n未下发的用户：丁(21)、戊(22)、己(23)";
    }
    void sendCountsTheUsersTheTerminalHolds()
    {
        KRV_REQUIRE_DATABASE();
        QFETCH(bool, linkLost);
        TTerminalEmulatorSettings settings;
        settings.FingerprintCapacity = 4; // user 11 holds two
        QVERIFY2(StartServerAndClient(settings), qPrintable(Fixture->Error));
        QVERIFY(Fixture->AddStaff(21, QStringLiteral("丁"), false, "F21"));
        QVERIFY(Fixture->AddStaff(22, QStringLiteral("戊"), false, "F22"));
        QVERIFY(Fixture->AddStaff(23, QStringLiteral("己"), false, "F23"));
        if (linkLost)
            connect(Client->WaitEx.ProgressBar1, &QProgressBar::valueChanged, Terminal, [this](int value) {
                if (value == 1)
                    Terminal->Stop();
            });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("上失败：")));
        Client->RunTransfer(false, {{"21", "丁"}, {"22", "戊"}, {"23", "己"}});
        QTRY_VERIFY_WITH_TIMEOUT(!Client->Told.isEmpty(), TerminalTimeoutMs);
        QFETCH(QString, told);
        QCOMPARE(Client->Told, QStringList{told});
        QVERIFY(Client->Context.PendingCommand.isEmpty());
    }
};

QTEST_MAIN(TestTerminalExchanges)
#include "tst_terminalexchanges.moc"
