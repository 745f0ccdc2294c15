// The server's dialogs and main window without a display: enabling rules, the connection test and
// the refusals shown to the user.
#include "DbQuery.h"
#include "FreePort.h"
#include "MachineForms.h"
#include "MessageBox.h"
#include "ServerCore.h"
#include "SettingsForms.h"
#include "SmallForms.h"
#include "TerminalEmulator.h"
#include "TestDatabase.h"
#include "forms/MainForm.h"
#include "forms/UserForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace server;

// Drives the server's forms directly, without a display; every message box goes through
// MessageHook into Messages, so a test checks what the user would have been told without any box
// opening.
class TestServerForms : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    // Each box's kind and text in the order shown, appended by MessageHook and emptied by init
    // before every test.
    QList<QPair<TMessageKind, QString>> Messages;

    // Texts alone, in order, so a whole sequence of boxes can be compared with one QStringList.
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto &message : Messages)
            texts << message.second;
        return texts;
    }

private slots:
    // The environment must be set before any TServerCore is built, so that its config and database
    // land in the temporary Home. The hook returns true for every box; the busy-database test
    // swaps in a hook whose return depends on the row's retry flag.
    void initTestCase()
    {
        qputenv("KRV_HOME", Home.path().toUtf8());
        qputenv("KRV_RUNTIME_DIR", Home.filePath("runtime").toUtf8());
        MessageHook = [this](TMessageKind kind, const QString &text) {
            Messages.append({kind, text});
            return true;
        };
    }
    // Each test counts only the boxes it caused itself.
    void init() { Messages.clear(); }

    // OK is enabled only with a name, a valid address and a valid port; the machine number and
    // port start at 1 and 4370. A blank port, 99999 (above 65535) or a three-part address keeps it
    // disabled.
    void machineDialogEnablesOkOnlyWhenComplete()
    {
        TMachineAddForm form;
        QVERIFY(form.RadioButton1->isChecked());
        QCOMPARE(form.Edit2->text(), QStringLiteral("1"));
        QCOMPARE(form.Edit4->text(), QStringLiteral("4370"));
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit1->setText(QStringLiteral("大门"));
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit3->setText("127.0.0.1");
        QVERIFY(form.ButtonOk->isEnabled());
        form.Edit4->setText("   ");
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit4->setText("99999"); // no port
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit4->setText("4370");
        form.Edit3->setText("10.0.1"); // no address
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit3->setText("127.0.0.1");
        QVERIFY(form.ButtonOk->isEnabled());

        QTest::keyClicks(form.Edit5, "1a2b.3");
        QCOMPARE(form.Edit5->text(), QStringLiteral("123"));
        form.Edit3->clear();
        QTest::keyClicks(form.Edit3, "10.x0.0.1");
        QCOMPARE(form.Edit3->text(), QStringLiteral("10.0.0.1"));

        // An inactive machine selects the second radio button, and Input gives back the password,
        // number and state that Fill received.
        TMachine machine;
        machine.Active = false;
        machine.MachName = "Hall";
        machine.MachID = 4;
        machine.Address = "10.0.0.4";
        machine.Port = 4371;
        machine.CommPassword = 12;
        TMachineModifyForm modify;
        modify.Fill(machine);
        QVERIFY(modify.RadioButton2->isChecked());
        QVERIFY(modify.ButtonOk->isEnabled());
        QCOMPARE(modify.Input().CommPassword, 12);
        QCOMPARE(modify.Input().MachID, 4);
        QVERIFY(!modify.Input().Active);
    }

    // Port 0 lets the emulator take a free port, which terminal.Port() reports to the form. The
    // first test click uses the emulator's password 4321 and succeeds; the second uses 1111 and
    // fails.
    void connectionTestTellsTheResult()
    {
        TTerminalEmulatorSettings settings;
        settings.Address = "127.0.0.1";
        settings.Port = 0;
        settings.CommPassword = 4321;
        TTerminalEmulator terminal(settings);
        QVERIFY2(terminal.Start(), qPrintable(terminal.ErrorString()));

        TMachineAddForm form;
        form.Edit1->setText("Gate");
        form.Edit3->setText("127.0.0.1");
        form.Edit4->setText(QString::number(terminal.Port()));
        form.Edit5->setText("4321");
        form.ButtonTestClick();
        form.Edit5->setText("1111");
        form.ButtonTestClick();
        // ButtonTestClick reports its result before it returns, so both boxes are already recorded
        // here.
        QCOMPARE(Messages.size(), 2);
        QCOMPARE(Messages[0].first, TMessageKind::Information);
        QCOMPARE(Messages[0].second, QStringLiteral("连接考勤机成功！"));
        QCOMPARE(Messages[1].first, TMessageKind::Warning);
        QCOMPARE(Messages[1].second, QStringLiteral("连接考勤机失败！"));
        // After each test click all three buttons are usable again.
        QVERIFY(form.ButtonOk->isEnabled() && form.ButtonCancel->isEnabled() && form.ButtonTest->isEnabled());
        // Polls until the emulator has seen its connection close.
        QTRY_COMPARE(terminal.ConnectionCount(), 0); // the test disconnects
    }

    // A login of one blank counts as filled in; OK waits for login, user name and password.
    void userDialogCountsBlanksAsText()
    {
        TUserAddForm form;
        QVERIFY(form.RadioButtonActive1->isChecked());
        QVERIFY(!form.ButtonOk->isEnabled());
        form.EditLoginName->setText(" ");
        form.EditUserName->setText("u");
        QVERIFY(!form.ButtonOk->isEnabled());
        form.EditPassword->setText(" ");
        QVERIFY(form.ButtonOk->isEnabled());
        QCOMPARE(form.EditLoginName->maxLength(), 16);
        QCOMPARE(form.EditRemark->maxLength(), 120);

        TUserModifyForm modify;
        // The modify form shows a fixed text in the password field instead of a password, and
        // still enables OK.
        modify.Fill({5, false, "boss", QStringLiteral("校长"), {}, "r"});
        QVERIFY(modify.RadioButtonActive2->isChecked());
        QCOMPARE(modify.EditPassword->text(), QStringLiteral("[rgxakg]"));
        QVERIFY(modify.ButtonOk->isEnabled());
    }

    // The embedded engine (index 0) needs no server details, so OK is enabled at once and the user
    // name is disabled. The other engine needs address, port, user name and password, and port 0
    // disables OK again.
    void databaseDialogFollowsTheEngine()
    {
        TServerSettings settings;
        TDatabaseForm form;
        form.Fill(settings);
        QVERIFY(form.ButtonOk->isEnabled()); // the embedded file needs nothing
        QVERIFY(!form.EditUserName->isEnabled());
        QCOMPARE(form.EditPassword->text(), QString());

        form.ComboBoxEngine->setCurrentIndex(1);
        QVERIFY(!form.ButtonOk->isEnabled());
        form.ComboBoxAddress->setEditText("db.local");
        form.EditPort->setText("5432");
        form.EditUserName->setText("krv");
        QVERIFY(!form.ButtonOk->isEnabled());
        form.EditPassword->setText("pw");
        QVERIFY(form.ButtonOk->isEnabled());
        form.EditPort->setText("0");
        QVERIFY(!form.ButtonOk->isEnabled());

        settings.Database.Engine = TDatabaseEngine::PostgreSql;
        settings.Database.Address = "db.local";
        settings.Database.Port = 5432;
        settings.Database.User = "krv";
        settings.Database.Password = "stored";
        // Filled with a stored password, the field shows the fixed text, and Apply keeps "stored"
        // as long as that text is untouched. A typed password and user name are trimmed: " fresh "
        // becomes "fresh".
        form.Fill(settings);
        QCOMPARE(form.EditPassword->text(), QStringLiteral("[rgxakg]"));
        QVERIFY(form.ButtonOk->isEnabled());
        TServerSettings kept = settings;
        form.Apply(kept);
        QCOMPARE(kept.Database.Password, QStringLiteral("stored"));
        form.EditPassword->setText(" fresh ");
        form.EditUserName->setText(" admin ");
        TServerSettings replaced = settings;
        form.Apply(replaced);
        QCOMPARE(replaced.Database.Password, QStringLiteral("fresh"));
        QCOMPARE(replaced.Database.User, QStringLiteral("admin"));
    }

    // OK needs two filled-in ports in 1 to 65535 that differ; 5259 with 80 passes, while equal
    // ports, an empty one, 0 or 70000 do not.
    void setupDialogWantsTwoDifferentPorts_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("web");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("defaults") << "5259"
                                  << "80" << true;
        QTest::newRow("equal") << "8080"
                               << "8080" << false;
        QTest::newRow("empty") << ""
                               << "80" << false;
        QTest::newRow("zero") << "5259"
                              << "0" << false;
        QTest::newRow("beyond the port range") << "70000"
                                               << "80" << false;
    }
    // QTEST compares the button's state with the row's "enabled" column.
    void setupDialogWantsTwoDifferentPorts()
    {
        QFETCH(QString, client);
        QFETCH(QString, web);
        TSetupForm form;
        form.EditPortClient->setText(client);
        form.EditPortWeb->setText(web);
        QTEST(form.ButtonOk->isEnabled(), "enabled");
    }

    // The offscreen platform cannot open a document and warns; ignoreMessage expects that warning,
    // so the test also fails if the warning never comes. The box must then give an absolute path
    // ending in SHelp.html.
    void helpWithoutBrowserSaysWhereTheFileIs()
    {
        TServerCore core(Home.filePath("config.ini"));
        TMainForm window(core);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not support QPlatformServices::openDocument"));
        window.ButtonHelpClick(); // the offscreen platform opens no browser
        QCOMPARE(Messages.size(), 1);
        QCOMPARE(Messages[0].first, TMessageKind::Information);
        QVERIFY2(Messages[0].second.startsWith(QStringLiteral("无法打开浏览器，请用浏览器打开帮助文件：/")) &&
                     Messages[0].second.endsWith("/SHelp.html"),
                 qPrintable(Messages[0].second));
    }

    // The help describes the window as it is: its tool bar button by button, the page buttons on
    // the right.
    void helpDescribesTheWindow()
    {
        // The window is shown and exposed so that the tool bar and the page buttons have positions
        // that mapTo can compare.
        TServerCore core(Home.filePath("config.ini"));
        TMainForm window(core);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QToolBar *toolBar = window.findChild<QToolBar *>();
        QVERIFY(toolBar);
        QStringList buttons;
        // Separators carry no text and are skipped; the remaining texts are trimmed.
        for (const QAction *action : toolBar->actions())
            if (!action->isSeparator())
                buttons << action->text().trimmed();
        // KRV_SHELP is the help file's path, given to the build. The non-greedy match takes the
        // first toolbar span, whose text split on "、" must list the same buttons in the same
        // order.
        QFile help(QStringLiteral(KRV_SHELP));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(help.readAll());
        const QString described =
            QRegularExpression(QStringLiteral("<span id=\"toolbar\">(.*?)</span>")).match(text).captured(1);
        QCOMPARE(described.split(QStringLiteral("、")), buttons);
        const QWidget *pages = window.PageControl;
        const QToolButton *pageButton = nullptr;
        // A page button's text may be broken over lines, so newlines are removed before comparing
        // it with "考勤机".
        for (const QToolButton *button : window.findChildren<QToolButton *>())
            if (button->text().remove(u'\n') == QStringLiteral("考勤机"))
                pageButton = button;
        QVERIFY(pageButton);
        // The page button's left edge must lie to the right of the page area's left edge in window
        // coordinates.
        const bool right = pageButton->mapTo(&window, QPoint()).x() > pages->mapTo(&window, QPoint()).x();
        QVERIFY(right);
        QVERIFY(text.contains(QStringLiteral("窗口右侧竖排的三个按钮切换页面")));
    }

    // Before, a start that failed with a window to show it wrote its line twice: the event, and the
    // echo of its box.
    void failedStartIsLoggedOnce()
    {
        // The listening QTcpServer holds the client port, so the service's start must fail.
        QTemporaryDir home;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        TServerCore core(QDir(home.path()).filePath("config.ini"));
        // The embedded database lives in this test's own folder, apart from the shared Home.
        core.Settings.Database.Address = QDir(home.path()).filePath("KRVData.db");
        core.Settings.ClientPort = taken.serverPort();
        TMainForm window(core);
        window.FormShow();
        // The start finishes asynchronously; the spy waits for StartFinished.
        QSignalSpy started(&core.Service, &TServerService::StartFinished);
        // A capture-less lambda is needed to convert to QtMessageHandler, so the lines it collects
        // go into a static list, emptied first.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        window.ButtonStartClick();
        const bool finished = started.wait(10000);
        // The previous handler is back before any check, so failures are printed as usual.
        qInstallMessageHandler(previous);
        QVERIFY(finished);
        const QString said = logged.join(u'\n');
        // The failure text may appear in the collected lines only once, and in exactly one box.
        QCOMPARE(said.count(QStringLiteral("服务没有启动")), 1);
        QCOMPARE(Messages.size(), 1);
        QVERIFY(Messages.first().second.startsWith(QStringLiteral("服务没有启动：无法打开客户服务端口")));
    }

    // A fresh home gets a database with one administrator, admin, and a stopped service.
    void mainWindowStartsOnAFreshHome()
    {
        TServerCore core(Home.filePath("config.ini"));
        TMainForm window(core);
        QCOMPARE(window.windowTitle(), QStringLiteral("KRV网络考勤服务器"));
        window.FormShow();
        QVERIFY(Messages.isEmpty());
        QVERIFY(QFile::exists(Home.filePath("KRVData.db")));
        QCOMPARE(window.ListViewUsers->topLevelItemCount(), 1);
        QCOMPARE(window.ListViewUsers->topLevelItem(0)->text(0), QStringLiteral("admin"));
        QCOMPARE(window.StatusPanels[0]->text(), QStringLiteral("服务停止"));
        QCOMPARE(window.StatusPanels[1]->text(), QStringLiteral("0个考勤机"));
        QCOMPARE(window.StatusPanels[2]->text(), QStringLiteral("1个管理员"));
        QVERIFY(window.ButtonStart->isEnabled());
        QVERIFY(!window.ButtonStop->isEnabled());

        // No terminal chosen: modify and delete only say so.
        window.ButtonMachModifyClick();
        window.ButtonMachDeleteClick();
        window.ButtonUserModifyClick();
        QCOMPARE(MessageTexts(),
                 QStringList({QStringLiteral("请先选择一个考勤机。"), QStringLiteral("请先选择一个考勤机。"),
                              QStringLiteral("请先选择一个管理员。")}));

        // A terminal added through its dialog.
        QTimer::singleShot(0, &window, [&] {
            window.MachineAddForm->Edit1->setText("Gate");
            window.MachineAddForm->Edit3->setText("127.0.0.9");
            window.MachineAddForm->ButtonOk->click();
        });
        window.ButtonMachAddClick();
        QCOMPARE(window.ListViewMachines->topLevelItemCount(), 1);
        // Column 4 holds the terminal's state, "未连接" while the service is stopped.
        QCOMPARE(window.ListViewMachines->topLevelItem(0)->text(4), QStringLiteral("未连接"));
        QCOMPARE(window.StatusPanels[1]->text(), QStringLiteral("1个考勤机"));

        // While the service runs the list may not change; the window says so.
        core.Settings.ClientPort = FreeTcpPort();
        core.Service.StartPingWaitMs = 100; // the terminal at 127.0.0.9 does not answer
        QSignalSpy started(&core.Service, &TServerService::StartFinished);
        window.ButtonStartClick();
        // Right after the click the start is still running: the wait form is up and Start is
        // disabled. Both change once StartFinished arrives.
        QVERIFY(window.WaitForm->isVisible());
        QVERIFY(!window.ButtonStart->isEnabled());
        QVERIFY(started.wait(10000));
        QVERIFY(!window.WaitForm->isVisible());
        QCOMPARE(window.StatusPanels[0]->text(), QStringLiteral("服务启动"));
        QVERIFY(window.ButtonStop->isEnabled() && window.MControlStop->isEnabled());
        // The unreachable terminal is marked "网络不通" after the start.
        QCOMPARE(window.ListViewMachines->topLevelItem(0)->text(4), QStringLiteral("网络不通"));
        Messages.clear();
        // While the service runs, adding and deleting are refused with one box each.
        window.ButtonMachAddClick();
        window.ButtonMachDeleteClick();
        QCOMPARE(MessageTexts(), QStringList({QStringLiteral("请先停止服务再添加考勤机。"),
                                              QStringLiteral("请先停止服务再修改考勤机。")}));
        // Stopping takes effect before the call returns: the status, the terminal's state and both
        // buttons are back at once.
        window.ButtonStopClick();
        QCOMPARE(window.StatusPanels[0]->text(), QStringLiteral("服务停止"));
        QCOMPARE(window.ListViewMachines->topLevelItem(0)->text(4), QStringLiteral("未连接"));
        QVERIFY(window.ButtonStart->isEnabled() && !window.ButtonStop->isEnabled());
    }

    // Administrators that cannot be read are said with the reason: a modification is not told the
    // account was deleted, a refreshed list does not come up empty without a word.
    void unreadableAdministratorsAreSaid()
    {
        // The test uses a home of its own so that renaming a table does not spoil Home; the guard
        // restores KRV_HOME however the test ends.
        QTemporaryDir home;
        qputenv("KRV_HOME", home.path().toUtf8());
        const auto sharedHome = qScopeGuard([this] { qputenv("KRV_HOME", Home.path().toUtf8()); });
        TServerCore core(home.filePath("config.ini"));
        TMainForm window(core);
        window.FormShow();
        // A selected administrator takes the modify click past the "select first" refusal.
        window.ListViewUsers->setCurrentItem(window.ListViewUsers->topLevelItem(0));
        // With Manager renamed, every read of the administrators fails; modify and refresh must
        // each give one box naming the table.
        QVERIFY(TDbQuery(core.Database).Exec("ALTER TABLE Manager RENAME TO Gone"));
        Messages.clear();
        window.ButtonUserModifyClick();
        window.MPopRepaintClick();
        const QStringList texts = MessageTexts();
        QCOMPARE(texts.size(), 2);
        for (const QString &text : texts)
            QVERIFY2(text.startsWith(QStringLiteral("读取数据库失败：")) && text.contains("Manager"), qPrintable(text));
    }

    // A database busy with another writer gives up soon: the window says why and may try again; the
    // terminal or administrator is added, changed or deleted once the other writer is done, or, given
    // up, the list and the table stay as they were.
    void listChangesOnABusyDatabase_data()
    {
        // One row per action and kind of list; the action and retry columns are fetched below.
        AddBusyWriteRows({"terminal add", "terminal modify", "terminal delete", "administrator add",
                          "administrator modify", "administrator delete"});
    }
    void listChangesOnABusyDatabase()
    {
        QFETCH(QString, action);
        QFETCH(bool, retry);
        const bool terminals = action.startsWith("terminal");
        // The guard puts KRV_HOME back on every exit, including a failed check.
        QTemporaryDir home; // a fresh database for every row
        qputenv("KRV_HOME", home.path().toUtf8());
        const auto sharedHome = qScopeGuard([this] { qputenv("KRV_HOME", Home.path().toUtf8()); });
        TServerCore core(home.filePath("config.ini"));
        TMainForm window(core);
        window.FormShow();
        // Reads the names from the table itself, in Num order; a failed query gives an empty list.
        const auto storedNames = [&core, terminals] {
            QStringList names;
            TDbQuery query(core.Database);
            if (query.Exec(terminals ? "select MachName from Machine ORDER BY Num"
                                     : "select UserName from Manager ORDER BY Num"))
                while (query.Next())
                    names << query.Text(OnlyValue);
            return names;
        };
        const auto add = [&window, terminals](const QString &name, const QString &number) {
            QTimer::singleShot(0, &window, [&window, terminals, name, number] {
                if (terminals) {
                    window.MachineAddForm->Edit1->setText(name);
                    window.MachineAddForm->Edit2->setText(number);
                    window.MachineAddForm->Edit3->setText("127.0.0." + number);
                    window.MachineAddForm->ButtonOk->click();
                } else {
                    window.UserAddForm->EditLoginName->setText("login" + number);
                    window.UserAddForm->EditUserName->setText(name);
                    window.UserAddForm->EditPassword->setText("secret" + number);
                    window.UserAddForm->ButtonOk->click();
                }
            });
            (window.*(terminals ? &TMainForm::ButtonMachAddClick : &TMainForm::ButtonUserAddClick))();
        };
        QTreeWidget *list = terminals ? window.ListViewMachines : window.ListViewUsers;
        // The terminal list starts empty, so one terminal is added first; either list then holds
        // exactly one entry, which is selected for modify and delete.
        if (terminals)
            add("Gate", "1"); // the administrators' list starts with admin
        const QStringList before = storedNames();
        QCOMPARE(before.size(), 1);
        QCOMPARE(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));

        // The other writer holds the database's write lock. The replacement hook records each box
        // and lets other.Answer decide, from the row's retry flag, what the box returns; the guard
        // restores the shared hook afterwards.
        TOtherWriter other;
        QVERIFY(other.Hold(core.Database.Settings()));
        const auto previousHook = MessageHook;
        const auto restoreHook = qScopeGuard([&] { MessageHook = previousHook; });
        MessageHook = [&](TMessageKind kind, const QString &text) {
            Messages.append({kind, text});
            return other.Answer(text, retry);
        };
        if (action.endsWith("add")) {
            add("Door", "2");
        } else if (action.endsWith("modify")) {
            QTimer::singleShot(0, &window, [&window, terminals] {
                if (terminals) {
                    window.MachineModifyForm->Edit1->setText("Door");
                    window.MachineModifyForm->ButtonOk->click();
                } else {
                    window.UserModifyForm->EditUserName->setText("Door");
                    window.UserModifyForm->ButtonOk->click();
                }
            });
            (window.*(terminals ? &TMainForm::ButtonMachModifyClick : &TMainForm::ButtonUserModifyClick))();
        } else {
            (window.*(terminals ? &TMainForm::ButtonMachDeleteClick : &TMainForm::ButtonUserDeleteClick))();
        }
        // The busy write must raise exactly one retry question, a write failure whose text
        // mentions "locked".
        QVERIFY2(other.RetryQuestions.size() == 1, qPrintable(MessageTexts().join('|')));
        QVERIFY2(other.RetryQuestions[0].startsWith(QStringLiteral("写入数据库失败：")) &&
                     other.RetryQuestions[0].contains("locked"),
                 qPrintable(other.RetryQuestions[0]));
        // When the row gives up, the other writer is released here, before storedNames reads the
        // table.
        if (!retry)
            QVERIFY(other.Release());
        // Expected names after the action, for example terminals: before ["Gate"], add gives
        // ["Gate", "Door"], modify ["Door"], delete [].
        QStringList after = before;
        if (action.endsWith("add"))
            after << "Door";
        else if (action.endsWith("modify"))
            after[0] = "Door";
        else
            after.removeFirst();
        const QStringList stored = storedNames();
        // A retried action is stored; a given-up one leaves the table as before. Either way the
        // list widget shows as many entries as the table holds.
        QVERIFY2(stored == (retry ? after : before), qPrintable(stored.join('|')));
        QCOMPARE(list->topLevelItemCount(), stored.size());
        // The question, and nothing after it.
        QCOMPARE(Messages.size(), action.endsWith("delete") ? 2 : 1);
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in turn.
QTEST_MAIN(TestServerForms)
#include "tst_serverforms.moc"
