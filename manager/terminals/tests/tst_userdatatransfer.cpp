// The user data transfers on the engine under test: the start with its refusals and dialogs, the
// request, the steps with cancel, and the Complete handling that refreshes template marks and the
// synchronised state of the users page's rows and of Staff.Syn.
#include "DatabaseSchema.h"
#include "ManagerTestDatabase.h"
#include "UserDataTransfer.h"
#include "WaitExForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

namespace {

// The users page's rows as the transfers see them.
struct TFakeUserRow {
    // Picture index of the row, read and set through the list's RowPicture and SetRowPicture; the
    // send test expects an administrator that the terminal stored to show 1 and a plain user 2.
    int Picture = 0;
    // Template marks in the order SetTemplateMarks passes them: finger 1, finger 2, face.
    QList<bool> Marks{false, false, false};
};

// Only the ID, name and status are set; in these tests status 2 is the one the dialogs offer, so
// terminals 7 and 9 are listed while 5 (status 1) and 6 (status 3) are not.
TMachineRecord Terminal(int machID, const QString &name, int status)
{
    TMachineRecord machine;
    machine.MachID = machID;
    machine.MachName = name;
    machine.Status = status;
    return machine;
}

} // namespace

// Context, Told, Listed, NewContext, OpenDatabase and CloseDatabase are used here without being
// declared, so they come from the TManagerTestDatabase base.
class TestUserDataTransfer : public QObject, TManagerTestDatabase {
    Q_OBJECT

    std::unique_ptr<TWaitExForm> WaitEx;
    // Transfer keeps a pointer to this widget, so cleanup destroys Transfer first.
    std::unique_ptr<QWidget> DialogParent; // owns the transfer's dialogs, as the main window does
    std::unique_ptr<TUserDataTransfer> Transfer;
    // Keyed by user number; RowPicture returns nullopt for a number with no entry, so a user
    // without a row, such as "404", is never given one unless SetRowPicture is called for it.
    QMap<QString, TFakeUserRow> Rows;
    // Every text the engine sends, in order, except a "Machine" request that init answers itself.
    QStringList Sent;
    QList<TMachineRecord> ServerMachines; // the list the server gives
    // When false, a "Machine" request is recorded in Sent and left pending, and the test plays the
    // server's reply.
    bool AnswerMachines = true;           // at once; else the test answers

    // Inserts an active Staff row using the name as both login and user name; returns the new Num,
    // or -1 when the insert yields no value.
    int AddStaff(const QString &name, bool admin, bool syn, const QString &finger1, const QString &finger2,
                 const QString &photo)
    {
        return Context->Database
            .InsertRow({Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName, Staff::Finger1,
                        Staff::Finger2, Staff::Photo},
                       {1, int(admin), int(syn), name, name, finger1, finger2, photo})
            .value_or(-1);
    }

    // The Syn column of row num, or -1 when the query fails or finds no row.
    int Syn(int num)
    {
        TDbQuery query(Context->Database);
        return query.Exec("select Syn from Staff where Num=?", {num}) && query.Next() ? query.Int(Staff::Syn) : -1;
    }

    // Runs a start whose dialog is answered by answer (OK or Cancel) once it shows.
    void StartWithDialog(bool get, const QList<TTransferUser> &selected,
                         const std::function<void(TUserDataForm &)> &answer)
    {
        // Both forms are used through their common TUserDataForm base, so one helper drives the
        // fetch and the send dialogs.
        TUserDataForm &dialog = get ? static_cast<TUserDataForm &>(*Transfer->GetUserDataForm)
                                    : static_cast<TUserDataForm &>(*Transfer->SetUserDataForm);
        // The zero-delay timer fires on the next event-loop pass and, being parented to the
        // dialog, dies with it; because the tests check Sent as soon as the start returns, the
        // answer must run inside the start's own wait on the dialog.
        QTimer::singleShot(0, &dialog, [&dialog, answer] { answer(dialog); });
        if (get)
            Transfer->BtnUserGetDataClick(selected);
        else
            Transfer->BtnUserSetDataClick(selected);
    }

    // Starts a transfer of these users, named "U" + number, through its dialog's OK.
    void StartTransfer(bool get, const QStringList &nums)
    {
        QList<TTransferUser> users;
        for (const QString &num : nums)
            users << TTransferUser{num, QStringLiteral("U") + num};
        // The dialog is confirmed unchanged, so the first offered terminal (7, "仓库") and every
        // content box are used.
        StartWithDialog(get, users, [](TUserDataForm &dialog) { dialog.ButtonOk->click(); });
        // Clears the request and any list read, so the tests see only the replies to the steps
        // that follow.
        Sent.clear();
    }

    // The result the progress window shows once its timer ticks.
    QString ShownResult()
    {
        // Calls the timer slot directly rather than waiting for it; the messages are joined with
        // "|" so a test can compare several as one string.
        WaitEx->Timer1Timer();
        return Told.join(QStringLiteral("|"));
    }

private slots:
    // Rebuilds the context, the fake server and the fake rows for each test, so no state carries
    // over between rows.
    void init()
    {
        KRV_REQUIRE_DATABASE();
        NewContext();
        Sent.clear();
        Rows.clear();
        AnswerMachines = true;
        Context->SendText = [this](const QString &text) {
            // Plays the server for the list request: it clears the pending command and loads
            // ServerMachines, just as a reply would.
            if (text == QLatin1String("Machine") && AnswerMachines) {
                // A dialog that opens reads the terminal list again; the server answers at once.
                Context->PendingCommand.clear();
                Context->SetMachines(ServerMachines);
            } else {
                Sent << text;
            }
            // Every send reports success, so the engine never takes a failed-send path in these
            // tests.
            return true;
        };
        // ServerMachines starts as a copy, so a list read returns the same terminals unless a test
        // changes it.
        Context->Machines = {Terminal(5, "前门", 1), Terminal(7, "仓库", 2), Terminal(9, "后门", 2)};
        ServerMachines = Context->Machines;
        WaitEx = std::make_unique<TWaitExForm>(*Context);
        TTransferUserList list;
        // Records only for numbers that already have a row, as the users page would.
        list.RowPicture = [this](const QString &num) {
            return Rows.contains(num) ? std::optional<int>(Rows[num].Picture) : std::nullopt;
        };
        list.SetRowPicture = [this](const QString &num, int picture) { Rows[num].Picture = picture; };
        list.SetTemplateMarks = [this](const QString &num, bool finger1, bool finger2, bool face) {
            Rows[num].Marks = {finger1, finger2, face};
        };
        DialogParent = std::make_unique<QWidget>();
        // The list of callbacks is given by value here; its lambdas capture this, so they reach
        // Rows for the test's lifetime.
        Transfer = std::make_unique<TUserDataTransfer>(*Context, *WaitEx, list, DialogParent.get());
    }

    void cleanup()
    {
        // Transfer is reset before the parent of its dialogs and before WaitEx, both of which it
        // refers to.
        Transfer.reset();
        DialogParent.reset();
        WaitEx.reset();
        CloseDatabase();
    }

    // Four refusals: nothing selected, or another command still pending, for each direction.
    void startRefusals_data()
    {
        QTest::addColumn<bool>("get");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("message");
        QTest::newRow("fetch, none selected") << true << false << "请选择要获取的用户。";
        QTest::newRow("send, none selected") << false << false << "请选择要下发的用户。";
        QTest::newRow("fetch, busy") << true << true << "请等待上一条命令完成。";
        QTest::newRow("send, busy") << false << true << "请等待上一条命令完成。";
    }
    void startRefusals()
    {
        QFETCH(bool, get);
        QFETCH(bool, selected);
        QFETCH(QString, message);
        // The busy state holds in every row, yet with no users the selection message is shown, so
        // the selection is checked before the pending command.
        Context->PendingCommand = QStringLiteral("DelUser");
        const QList<TTransferUser> users = selected ? QList<TTransferUser>{{"1", "张三"}} : QList<TTransferUser>{};
        bool dialogShown = false;
        StartWithDialog(get, users, [&](TUserDataForm &dialog) {
            dialogShown = dialog.isVisible();
            dialog.reject();
        });
        QCoreApplication::processEvents(); // the unused answer runs now, on a hidden dialog
        QCOMPARE(Told, QStringList{message});
        QVERIFY(!dialogShown);
        QVERIFY(Sent.isEmpty());
    }

    void dialogsOfferConnectedTerminalsAndRequiredContents_data()
    {
        QTest::addColumn<bool>("get");
        QTest::addColumn<bool>("okWithSomeUnticked");
        QTest::newRow("fetch takes every content") << true << false;
        QTest::newRow("send takes what is ticked") << false << true;
    }
    void dialogsOfferConnectedTerminalsAndRequiredContents()
    {
        QFETCH(bool, get);
        QFETCH(bool, okWithSomeUnticked);
        TUserDataForm &dialog = get ? static_cast<TUserDataForm &>(*Transfer->GetUserDataForm)
                                    : static_cast<TUserDataForm &>(*Transfer->SetUserDataForm);
        dialog.Fill(Context->Machines, {{"11", "张三"}, {"12", "李四"}});
        // Of 5 (status 1), 7 and 9 (status 2), only the two with status 2 are offered, and the
        // first is current.
        QCOMPARE(dialog.ComboBox1->count(), 2);
        QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("仓库"));
        // MachIDs holds the IDs of the offered entries as strings, in combo order.
        QCOMPARE(dialog.MachIDs, (QStringList{"7", "9"}));
        QCOMPARE(dialog.ListedNums(), (QStringList{"11", "12"}));
        QCOMPARE(dialog.ListView1->topLevelItem(1)->text(0), QStringLiteral("李四"));
        QVERIFY(dialog.ButtonOk->isEnabled());
        // Unticking any one box turns OK off for a fetch, which needs every content, but not for a
        // send.
        for (QCheckBox *box : {dialog.CheckBox1, dialog.CheckBox2, dialog.CheckBox3}) {
            box->click();
            QCOMPARE(dialog.ButtonOk->isEnabled(), okWithSomeUnticked);
            box->click();
            QVERIFY(dialog.ButtonOk->isEnabled());
        }
        dialog.ComboBox1->setCurrentIndex(1);
        // Index 1 is terminal 9, so OK records 9 and accepts.
        dialog.ButtonOkClick();
        QCOMPARE(dialog.SelectedMachID, 9);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // The terminal last used is offered again; while it is away none is chosen, never another.
        dialog.Fill(Context->Machines, {{"11", "张三"}});
        QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("后门"));
        // Terminal 9 now has status 1: 7 is still offered but not chosen, so the index stays at -1
        // and OK is disabled.
        dialog.Fill({Terminal(7, "仓库", 2), Terminal(9, "后门", 1)}, {{"11", "张三"}});
        QCOMPARE(dialog.ComboBox1->currentIndex(), -1);
        QVERIFY(!dialog.ButtonOk->isEnabled());
        // Refilling just the terminals brings 9 back as current, so the remembered choice survived
        // the Fill in which it was absent.
        dialog.FillMachines(Context->Machines);
        QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("后门"));

        // Filled again: every box ticked again; without a connected terminal OK stays off.
        dialog.CheckBox2->setChecked(false);
        // Neither 5 (status 1) nor 6 (status 3) can be offered, so the combo is empty even though
        // a user is listed.
        dialog.Fill({Terminal(5, "前门", 1), Terminal(6, "侧门", 3)}, {{"11", "张三"}});
        QVERIFY(dialog.CheckBox2->isChecked());
        QCOMPARE(dialog.ComboBox1->count(), 0);
        QVERIFY(!dialog.ButtonOk->isEnabled());
    }

    // After a lost connection every state is unknown: the dialog reads the list when it opens, OK
    // waits for it, and a line says what keeps a terminal from being offered.
    void dialogReadsTheTerminalListWhenItOpens()
    {
        // A new login after the states were forgotten: the dialog must read the list again before
        // it can offer anything.
        Context->LoggedIn = true; // again
        Context->ForgetMachineStates();
        ServerMachines = {Terminal(5, "前门", 2), Terminal(7, "仓库", 3)};
        // The list request stays pending so the state while reading can be seen.
        AnswerMachines = false;
        QStringList seen;
        StartWithDialog(false, {{"11", "张三"}}, [&](TUserDataForm &dialog) {
            // Each snapshot records the combo count, OK enabled (1 or 0) and the note text while
            // it is visible.
            const auto look = [&] {
                seen << QStringLiteral("%1|%2|%3")
                            .arg(dialog.ComboBox1->count())
                            .arg(dialog.ButtonOk->isEnabled())
                            .arg(dialog.MachineNote->isVisible() ? dialog.MachineNote->text() : QString());
            };
            look();
            // The test delivers the server's list; terminal 5 has status 2 and is the only one
            // offered.
            Context->PendingCommand.clear();
            Context->SetMachines(ServerMachines);
            look();
            Context->ForgetMachineStates(); // the connection goes again
            emit Context->ConnectionLost();
            look();
            dialog.reject();
        });
        // Reading: nothing offered and OK off; answered: one terminal, OK on, note hidden; lost:
        // the offer is withdrawn and the note explains why.
        QCOMPARE(seen, (QStringList{"0|0|正在读取考勤机状态...", "1|1|", "0|0|无法连接服务器，考勤机状态未知。"}));
        // Rejecting the dialog sends nothing; only the list request went out.
        QCOMPARE(Sent, QStringList{"Machine"});

        // The server lists no connected terminal.
        AnswerMachines = true;
        Sent.clear();
        ServerMachines = {Terminal(7, "仓库", 3)};
        // With AnswerMachines back on, the list arrives before the answer runs; it holds only a
        // status-3 terminal, so the note sends the operator to the terminal page.
        StartWithDialog(true, {{"11", "张三"}}, [&](TUserDataForm &dialog) {
            seen = QStringList{dialog.MachineNote->text()};
            dialog.reject();
        });
        QCOMPARE(seen, QStringList{"没有已连接的考勤机，请到考勤机页面查看考勤机的状态。"});
        // The answered list request is not recorded, and the rejected dialog sends no transfer.
        QVERIFY(Sent.isEmpty());
    }

    void startSendsTheRequestAfterOk_data()
    {
        QTest::addColumn<bool>("get");
        QTest::addColumn<bool>("untick");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        // The fetch sends flags 1,1,1 even though its boxes cannot be unticked; the send with
        // every box unticked sends 0,0,0, and in both the user numbers close the request.
        QTest::newRow("fetch") << true << false << "GetUserData,Start,7,2,1,1,1,11,12"
                               << "正在从考勤机“仓库”获取用户数据，请稍候..."
                               << "";
        QTest::newRow("send without contents") << false << true << "SetUserData,Start,7,2,0,0,0,11,12"
                                               << "正在下发用户数据到考勤机“仓库”，请稍候..."
                                               << "先下发名单，可能需要几分钟...";
    }
    void startSendsTheRequestAfterOk()
    {
        QFETCH(bool, get);
        QFETCH(bool, untick);
        QFETCH(QString, request);
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        // A first start rejected at its dialog leaves nothing sent and nothing pending, so the
        // second start runs from a clean state.
        StartWithDialog(get, {{"11", "张三"}, {"12", "李四"}}, [](TUserDataForm &dialog) { dialog.reject(); });
        QVERIFY(Sent.isEmpty());
        QVERIFY(Context->PendingCommand.isEmpty());

        StartWithDialog(get, {{"11", "张三"}, {"12", "李四"}}, [untick](TUserDataForm &dialog) {
            if (untick)
                for (QCheckBox *box : {dialog.CheckBox1, dialog.CheckBox2, dialog.CheckBox3})
                    box->click();
            dialog.ButtonOk->click();
        });
        QCOMPARE(Sent, QStringList{request});
        // The pending command is the request's first field, e.g. "GetUserData", which is how the
        // replies are routed back.
        QCOMPARE(Context->PendingCommand, request.section(',', 0, 0));
        QVERIFY(WaitEx->isVisible());
        QVERIFY(WaitEx->Timer1.isActive());
        QCOMPARE(WaitEx->Label1->text(), line1);
        QCOMPARE(WaitEx->Label2->text(), line2);
        // The progress maximum equals the two users, and no step has been answered yet.
        QCOMPARE(WaitEx->ProgressBar1->maximum(), 2);
        QCOMPARE(WaitEx->ProgressBar1->value(), 0);
    }

    // Fetch cancelled part-way: the users received so far get their marks from the templates now
    // stored, and lose their synchronised state.
    void cancelledFetchUpdatesTheUsersReceived()
    {
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        // Four users: all templates with Syn 1; none at all, administrator, Syn 1; photo only, Syn
        // 0; all templates with Syn 1, never reported.
        const int full = AddStaff("全", false, true, "F1", "F2", "P");
        const int empty = AddStaff("空", true, true, "", QString(), "");
        const int faceOnly = AddStaff("脸", false, false, "", "", "P");
        const int notReached = AddStaff("未", false, true, "F1", "F2", "P");
        const QString fullNum = QString::number(full), emptyNum = QString::number(empty),
                      faceNum = QString::number(faceOnly), notReachedNum = QString::number(notReached);
        // The rows start with marks and pictures that differ from the database, so every update
        // can be seen.
        Rows[fullNum] = {2, {false, false, false}};
        Rows[emptyNum] = {1, {true, true, true}};
        Rows[faceNum] = {0, {true, false, false}};
        Rows[notReachedNum] = {2, {false, false, false}};

        StartTransfer(true, {fullNum, emptyNum, faceNum, notReachedNum});
        // Only the first user is reported with 1; the empty user, a malformed number and an
        // unknown one follow with 0, and each step is answered with Continue.
        Context->DispatchReply("GetUserData,Process," + fullNum + ",1");
        for (const QString &num : {emptyNum, QStringLiteral("x1"), QStringLiteral("404")})
            Context->DispatchReply("GetUserData,Process," + num + ",0");
        // The label names the last step's number even when no such user was asked for.
        QCOMPARE(WaitEx->Label2->text(), QStringLiteral("获取用户[404]..."));
        // The Cancel goes out at once, and the following step, spelled in lower case, is still
        // taken as a step and answered with a second Cancel instead of Continue.
        WaitEx->ButtonCancel->click();
        Context->DispatchReply("GetUserData,process," + faceNum + ",1");
        QCOMPARE(Sent, (QStringList{"GetUserData,Continue", "GetUserData,Continue", "GetUserData,Continue",
                                    "GetUserData,Continue", "GetUserData,Cancel", "GetUserData,Cancel"}));
        QCOMPARE(WaitEx->ProgressBar1->value(), 4);
        // A step this exchange does not have is ignored: nothing is sent in reply.
        Context->DispatchReply("GetUserData,UserCount,9"); // no such step in this exchange
        QCOMPARE(Sent.size(), 6);

        // Code 2 goes with the cancelled text here, as in the "cancelled" row of the send test.
        Context->DispatchReply(QStringLiteral("GetUserData,Complete,2"));
        QVERIFY(Context->PendingCommand.isEmpty());
        // The users without templates and the one never reached are named.
        QCOMPARE(
            ShownResult(),
            QStringLiteral("考勤机“仓库”：操作已取消。\n共4个用户，已获取2个。\n未获取到数据的用户：U%1(%1)、U%2(%2)")
                .arg(emptyNum, notReachedNum));
        QVERIFY(!WaitEx->isVisible());
        QVERIFY(!WaitEx->Timer1.isActive());
        // Each reported user takes its marks from the templates now stored and picture 0: full
        // gets all three, empty none, faceOnly the face alone.
        QCOMPARE(Rows[fullNum].Marks, (QList<bool>{true, true, true}));
        QCOMPARE(Rows[fullNum].Picture, 0);
        QCOMPARE(Rows[emptyNum].Marks, (QList<bool>{false, false, false}));
        QCOMPARE(Rows[emptyNum].Picture, 0);
        QCOMPARE(Rows[faceNum].Marks, (QList<bool>{false, false, true}));
        QCOMPARE(Rows[notReachedNum].Picture, 2);
        QCOMPARE(Rows[notReachedNum].Marks, (QList<bool>{false, false, false}));
        // Reported users lose their synchronised state; the user never reached keeps Syn 1, its
        // row unchanged.
        QCOMPARE(Syn(full), 0);
        QCOMPARE(Syn(empty), 0);
        QCOMPARE(Syn(notReached), 1);
        // The unknown number never gains a row, because RowPicture returns nullopt for it.
        QVERIFY(!Rows.contains("404"));
    }

    // The names go to the terminal without steps to answer: "取消" reaches the server at once (once,
    // however often it is asked for), and the result says it was cancelled with the counts.
    void cancelIsSentAtOnceWithoutAStep()
    {
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        // A send has no steps to answer, so the click and the window's reject both ask to cancel,
        // yet only one Cancel is sent.
        const QString num = QString::number(AddStaff("员", false, false, "", "", ""));
        StartTransfer(false, {num, "404"});
        WaitEx->ButtonCancel->click();
        WaitEx->reject();
        QCOMPARE(Sent, QStringList{"SetUserData,Cancel"});
        // The result names both users, the one with a Staff row and "404", since none was stored.
        Context->DispatchReply("SetUserData,Complete,2");
        QCOMPARE(ShownResult(),
                 QStringLiteral("考勤机“仓库”：操作已取消。\n共2个用户，已下发0个。\n未下发的用户：U%1(%1)、U404(404)")
                     .arg(num));
    }

    void failedFetchShowsItsTextAndStillUpdates()
    {
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        const QString num = QString::number(AddStaff("全", false, true, "F1", "", ""));
        Rows[num] = {2, {false, false, false}};
        StartTransfer(true, {num, QStringLiteral("404")});
        Context->DispatchReply("GetUserData,Process," + num + ",1");
        // A Complete with 0 carries the server's text, which becomes the reason line.
        Context->DispatchReply(QStringLiteral("GetUserData,Complete,0,指定考勤机不存在"));
        QVERIFY(Context->PendingCommand.isEmpty());
        // Even after the failure, the user reported with 1 takes its marks from the stored
        // templates (finger 1 only).
        QCOMPARE(Rows[num].Marks, (QList<bool>{true, false, false}));
        QCOMPARE(Rows[num].Picture, 0);
        // The window stays up until its timer tick shows the result.
        QVERIFY(WaitEx->isVisible());
        QCOMPARE(
            ShownResult(),
            QStringLiteral("考勤机“仓库”：指定考勤机不存在。\n共2个用户，已获取1个。\n未获取到数据的用户：U404(404)"));
        QVERIFY(!WaitEx->isVisible());
    }

    // Templates the database held before count as fetched only when the terminal gave them.
    void fetchCountsWhatTheTerminalReturned()
    {
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        const QString held = QString::number(AddStaff("旧", false, true, "F1", "F2", "P"));
        const QString given = QString::number(AddStaff("新", false, true, "", "", ""));
        Rows[held] = {2, {true, true, true}};
        Rows[given] = {2, {false, false, false}};
        StartTransfer(true, {held, given});
        // The held user had templates in the database but is reported with 0, so it counts as not
        // fetched.
        Context->DispatchReply("GetUserData,Process," + held + ",0");
        Context->DispatchReply("GetUserData,Process," + given + ",1");
        Context->DispatchReply(QStringLiteral("GetUserData,Complete,1"));
        QCOMPARE(ShownResult(),
                 QStringLiteral("考勤机“仓库”：共2个用户，已获取1个。\n未获取到数据的用户：U%1(%1)").arg(held));
    }

    // A long list of users not sent: the message gives the counts and the first names, the list
    // window all of them.
    void longResultNamesTheFirstAndListsAll_data()
    {
        QTest::addColumn<int>("notSent");
        QTest::addColumn<int>("listed");
        QTest::newRow("ten names fit the message") << 10 << 0;
        QTest::newRow("eleven go to the list") << 11 << 1;
        QTest::newRow("six hundred and one") << 601 << 1;
    }
    void longResultNamesTheFirstAndListsAll()
    {
        QFETCH(int, notSent);
        QFETCH(int, listed);
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        QStringList nums;
        // 2001 users, so the number not sent can range from 10 to 601.
        for (int i = 1; i <= 2001; ++i)
            nums << QString::number(i);
        StartTransfer(false, nums);
        // The users not sent have no Staff row: the job passed over them.
        for (int i = 0; i < 2001 - notSent; ++i)
            Context->DispatchReply("SetUserData,Process," + nums[i]);
        // The terminal reports holding every user before the unsent ones; e.g. with 10 not sent,
        // users 1 to 1991.
        Context->DispatchReply("SetUserData,Stored," + nums.mid(0, 2001 - notSent).join(','));
        Context->DispatchReply(QStringLiteral("SetUserData,Complete,1"));
        WaitEx->Timer1Timer();
        QVERIFY(!WaitEx->isVisible());
        // Ten names stay in one message; from eleven on there is only the list window entry and no
        // message.
        QCOMPARE(Listed.size(), listed);
        QCOMPARE(Told.size(), 1 - listed);
        const QString summary = QStringLiteral("考勤机“仓库”：共2001个用户，已下发%1个。").arg(2001 - notSent);
        // The first two unsent names, e.g. 1992 and 1993 when 10 are not sent, which shows the
        // names keep their order.
        const QString firstNames =
            QStringLiteral("\n未下发的用户：U%1(%1)、U%2(%2)").arg(nums[2001 - notSent], nums[2002 - notSent]);
        if (listed == 0) {
            QVERIFY(Told[0].startsWith(summary + firstNames));
            // Ten names joined need nine separators, so every name is in the message.
            QCOMPARE(Told[0].count(QStringLiteral("、")), notSent - 1);
            return;
        }
        const TListedResult &result = Listed[0];
        QCOMPARE(result.Summary, summary);
        QCOMPARE(result.Names.size(), notSent);
        QCOMPARE(result.Names.last(), QStringLiteral("U2001(2001)"));
        const QString message = ListedResultText(result);
        QVERIFY(message.startsWith(summary + firstNames));
        // The listed message holds only the first NamesInAMessage names and ends with the full
        // count, e.g. "等601个".
        QCOMPARE(message.count(QStringLiteral("、")), NamesInAMessage - 1);
        QVERIFY2(message.endsWith(QStringLiteral("等%1个").arg(notSent)), qPrintable(message));
    }

    // A user counts as sent, and is marked by his administrator flag, only once the server says the
    // terminal holds him; the Process steps before are progress only.
    void sendCountsAndMarksTheUsersTheTerminalHolds_data()
    {
        QTest::addColumn<QString>("complete"); // empty: the connection to the server is lost instead
        QTest::addColumn<int>("stored");       // of the first three users, in order
        QTest::addColumn<QString>("reason");
        QTest::newRow("done") << "1" << 3 << "";
        QTest::newRow("terminal full after the first") << "0,写入用户2错误" << 1 << "写入用户2错误。\n";
        QTest::newRow("cancelled") << "2" << 0 << "操作已取消。\n";
        QTest::newRow("link lost in the templates") << "0,写入用户1错误" << 0 << "写入用户1错误。\n";
        QTest::newRow("server lost after the first") << "" << 1 << "与服务器的连接已断开。\n";
        QTest::newRow("server lost before the batch") << "" << 0 << "与服务器的连接已断开。\n";
    }
    void sendCountsAndMarksTheUsersTheTerminalHolds()
    {
        QFETCH(QString, complete);
        QFETCH(int, stored);
        QFETCH(QString, reason);
        QVERIFY2(OpenDatabase(), qPrintable(DatabaseError));
        // "already" is an administrator whose row shows 2 while Syn is 0, so a send that never
        // stores it must leave both as they are.
        const int admin = AddStaff("管", true, false, "", "", "");
        const int user = AddStaff("员", false, false, "", "", "");
        const int already = AddStaff("已", true, false, "", "", ""); // its row shows 2 although Syn is 0
        const QStringList nums{QString::number(admin), QString::number(user), QString::number(already)};
        Rows[nums[0]] = {0, {}};
        Rows[nums[1]] = {0, {}};
        Rows[nums[2]] = {2, {}};

        // "404" has no Staff row, so four users are asked for and it is never sent.
        StartTransfer(false, nums + QStringList{"404"});
        for (const QString &num : nums)
            Context->DispatchReply("SetUserData,Process," + num);
        // The label follows the last Process step; each step is answered with Continue but counts
        // nothing.
        QCOMPARE(WaitEx->Label2->text(), "下发用户[" + nums[2] + "]...");
        QCOMPARE(Sent.size(), 3);
        QCOMPARE(Sent.first(), QStringLiteral("SetUserData,Continue"));
        // Stored names the first users the terminal holds, in order; only these count as sent.
        if (stored > 0)
            Context->DispatchReply("SetUserData,Stored," + nums.mid(0, stored).join(','));
        if (complete.isEmpty()) { // as the session drops a lost connection
            Context->PendingCommand.clear();
            emit Context->ConnectionLost();
        } else
            Context->DispatchReply("SetUserData,Complete," + complete);
        QVERIFY(Context->PendingCommand.isEmpty());
        QStringList notSent;
        for (const QString &num : nums.mid(stored) + QStringList{"404"})
            notSent << QStringLiteral("U%1(%1)").arg(num);
        // The reason, if any, comes first, then the counts, then every user not stored, ending
        // with "404".
        QCOMPARE(ShownResult(), "考勤机“仓库”：" + reason +
                                    QStringLiteral("共4个用户，已下发%1个。\n未下发的用户：").arg(stored) +
                                    notSent.join(QStringLiteral("、")));
        // A stored administrator shows picture 1, a stored plain user 2, and both get Syn 1; a
        // user not stored keeps its picture and Syn.
        QCOMPARE(Rows[nums[0]].Picture, stored >= 1 ? 1 : 0);
        QCOMPARE(Rows[nums[1]].Picture, stored >= 2 ? 2 : 0);
        QCOMPARE(Rows[nums[2]].Picture, 2);
        QCOMPARE(Syn(admin), stored >= 1 ? 1 : 0);
        QCOMPARE(Syn(user), stored >= 2 ? 1 : 0);
        QCOMPARE(Syn(already), 0);
    }
};

// Generates main, with an application object that can run the widget dialogs these tests open.
QTEST_MAIN(TestUserDataTransfer)
#include "tst_userdatatransfer.moc"
