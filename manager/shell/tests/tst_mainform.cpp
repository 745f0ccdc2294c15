// The client's frame without a server: config.ini, the start-up dialogs, page switching and the
// status bar, the protection check and the terminal choice.
#include "ClientConfig.h"
#include "LoginForms.h"
#include "ManagerContext.h"
#include "ShellDialogs.h"
#include "TestPages.h"
#include "shell/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace manager;

namespace {

// A terminal record with only MachID, Status and MachName set. The terminal tests pass status 2
// for a connected terminal and 0 for one that is not.
TMachineRecord Machine(int machID, int status, const QString &name)
{
    TMachineRecord machine;
    machine.MachID = machID;
    machine.Status = status;
    machine.MachName = name;
    return machine;
}

// The status bar's panel texts, left to right, for comparison with a row's expected panels.
QStringList StatusTexts(const TMainForm &form)
{
    QStringList texts;
    for (const QLabel *panel : form.StatusPanels)
        texts << panel->text();
    return texts;
}

// Whether each page button is checked, in page order.
QList<bool> CheckedButtons(const TMainForm &form)
{
    QList<bool> checked;
    for (const QAction *button : form.PageButtons)
        checked << button->isChecked();
    return checked;
}

// The checked states expected when only page index is active: PageCount entries, all false except
// that one. For example, index 2 gives false, false, true, false and so on.
QList<bool> OnlyChecked(int index)
{
    QList<bool> checked(PageCount, false);
    checked[index] = true;
    return checked;
}

// Acts on the modal dialog of type Form as soon as it is open.
template <typename Form> void WhenOpen(QObject *owner, std::function<void(Form &)> act)
{
    // A zero-interval timer fires on each pass of whichever event loop is running, including the
    // loop exec() starts for the modal dialog, so act runs inside that loop once the dialog is the
    // active modal widget. The timer stops at the first match and deletes itself later, so act
    // runs once; until then it keeps polling under owner.
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, act] {
        if (auto *form = qobject_cast<Form *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*form);
        }
    });
    poll->start(0);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    // Each row's problem holds %1 for the config file's path, which is only known inside the test.
    // badPort.arg("%1", ...) fills %2 and puts %1 back. Rows without a problem expect a null
    // string; the fallbacks are port 5259 and access code 492.
    void configIsRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("accessCode");
        QTest::addColumn<QString>("problem"); // with %1 for the file
        const QString badPort =
            QStringLiteral("%1 中 [Server] Port 的值“%2”不是有效的端口（1到65535），改用端口5259。");
        QTest::newRow("no file") << QByteArray() << "" << 5259 << "492" << QString();
        QTest::newRow("host and port") << QByteArray("[Server]\nHost= srv.local \nPort= 6000 \n") << "srv.local" << 6000
                                       << "492" << QString();
        QTest::newRow("port not a number")
            << QByteArray("[Server]\nHost=h\nPort=abc\n") << "h" << 5259 << "492" << badPort.arg("%1", "abc");
        QTest::newRow("port out of range")
            << QByteArray("[Server]\nPort=70000\n") << "" << 5259 << "492" << badPort.arg("%1", "70000");
        QTest::newRow("empty port") << QByteArray("[Server]\nPort=\n") << "" << 5259 << "492" << QString();
        QTest::newRow("host of blanks") << QByteArray("[Server]\nHost=   \n") << "" << 5259 << "492" << QString();
        QTest::newRow("access code as written")
            << QByteArray("[Options]\nAccessCode=7 x\n") << "" << 5259 << "7 x" << QString();
        QTest::newRow("empty access code")
            << QByteArray("[Options]\nAccessCode=\n") << "" << 5259 << "492" << QString();
    }
    void configIsRead()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("config.ini"));
        // An empty text means no file at all: nothing is written, so ReadClientConfig reads a path
        // that does not exist.
        if (!text.isEmpty()) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        const TClientConfig config = ReadClientConfig(fileName);
        QTEST(config.Host, "host");
        QTEST(config.Port, "port");
        QTEST(config.AccessCode, "accessCode");
        QFETCH(QString, problem);
        // problem.arg(fileName) turns the kept %1 into the temporary path, matching the message
        // ReadClientConfig builds.
        QCOMPARE(config.Problem, problem.isEmpty() ? QString() : problem.arg(fileName));
    }

    // Writing Host and Port replaces the old values and keeps AccessCode in [Options], so writing
    // the address does not lose other settings.
    void serverAddressIsWrittenBesideOtherSettings()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("config.ini"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Options]\nAccessCode=123\n[Server]\nHost=old\nPort=1\n");
        file.close();
        QVERIFY(WriteServerAddress(fileName, QStringLiteral("服务器"), 6001));
        const TClientConfig config = ReadClientConfig(fileName);
        QCOMPARE(config.Host, QStringLiteral("服务器"));
        QCOMPARE(config.Port, 6001);
        QCOMPARE(config.AccessCode, QStringLiteral("123"));
    }

    // The name and the password must not be blank, the host must be set, and the port must be from
    // 1 to 65535. A name with blanks around it is accepted.
    void loginNeedsServerNameAndPassword_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("complete") << "srv" << 5259 << " admin "
                                  << "pw" << true;
        QTest::newRow("password of blanks") << "srv" << 5259 << "admin"
                                            << "   " << false;
        QTest::newRow("no name") << "srv" << 5259 << ""
                                 << "pw" << false;
        QTest::newRow("no host") << "" << 5259 << "admin"
                                 << "pw" << false;
        QTest::newRow("port 0") << "srv" << 0 << "admin"
                                << "pw" << false;
        QTest::newRow("port above 65535") << "srv" << 70000 << "admin"
                                          << "pw" << false;
    }
    void loginNeedsServerNameAndPassword()
    {
        TLoginForm login;
        QFETCH(QString, host);
        login.ServerHost = host;
        QFETCH(int, port);
        login.ServerPort = port;
        QFETCH(QString, name);
        login.EditLoginName->setText(name);
        QFETCH(QString, password);
        login.EditPassword->setText(password);
        // Button1Click is called directly rather than through the button, and Accepted holds its
        // verdict.
        login.Button1Click();
        QTEST(login.Accepted, "accepted");
        // Only an accepted login is checked for the trimmed name: " admin " becomes "admin".
        if (login.Accepted)
            QCOMPARE(login.LoginName(), QStringLiteral("admin"));
    }

    // OK needs a non-blank host and a port from 1 to 65535. The range hint shows only for a number
    // outside that range, not for an empty port. Eleven nines exceed what an int holds and still
    // count as out of range.
    void networkDialogTakesHostAndPort_data()
    {
        QTest::addColumn<QString>("hostText");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<bool>("rangeHint");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << " srv "
                                << "6000" << true << false << 6000;
        QTest::newRow("highest port") << "srv"
                                      << "65535" << true << false << 65535;
        QTest::newRow("above the port range") << "srv"
                                              << "65536" << false << true << 0;
        QTest::newRow("eleven nines") << "srv"
                                      << "99999999999" << false << true << 0;
        QTest::newRow("zero") << "srv"
                              << "0" << false << true << 0;
        QTest::newRow("no port") << "srv"
                                 << "" << false << false << 0;
        QTest::newRow("host of blanks") << "  "
                                        << "6000" << false << false << 0;
    }
    void networkDialogTakesHostAndPort()
    {
        TNetworkForm form;
        QFETCH(QString, hostText);
        form.EditHost->setText(hostText);
        QFETCH(QString, portText);
        form.EditPort->setText(portText);
        QTEST(form.ButtonOk->isEnabled(), "okEnabled");
        // isVisibleTo(&form) asks whether the hint would show along with the form. The form is
        // never shown here, so isVisible() would always be false.
        QTEST(form.LabelPortRange->isVisibleTo(&form), "rangeHint");
        if (!form.ButtonOk->isEnabled())
            return;
        // Only a form whose OK is enabled is taken over, and the host arrives trimmed: " srv "
        // becomes "srv".
        TLoginForm login;
        login.TakeNetworkSettings(form);
        QCOMPARE(login.ServerHost, QStringLiteral("srv"));
        QTEST(login.ServerPort, "port");
    }

    // A login without a host opens the network dialog by itself from Timer1, which waits 1000 ms
    // by default; the interval is set to 0 so the test does not wait. The dialog offers the port
    // the login already has, and answering it stops the timer. A login that has a host starts no
    // timer when shown.
    void networkDialogOpensByItselfWithoutServer()
    {
        TLoginForm login;
        login.ServerPort = 5259;
        QCOMPARE(login.Timer1->interval(), 1000);
        login.Timer1->setInterval(0);
        login.show();
        QVERIFY(login.Timer1->isActive());
        QString offeredPort;
        WhenOpen<TNetworkForm>(this, [&offeredPort](TNetworkForm &network) {
            offeredPort = network.EditPort->text();
            network.EditHost->setText(QStringLiteral("srv"));
            network.ButtonOk->click();
        });
        // QTRY_COMPARE spins the event loop until the timer has opened the dialog and WhenOpen has
        // answered it.
        QTRY_COMPARE(login.ServerHost, QStringLiteral("srv"));
        QCOMPARE(offeredPort, QStringLiteral("5259"));
        QVERIFY(!login.Timer1->isActive());

        TLoginForm configured;
        configured.ServerHost = QStringLiteral("srv");
        configured.ServerPort = 5259;
        configured.show();
        QVERIFY(!configured.Timer1->isActive());
    }

    // Each page's first panel is its name and the second its count. The users page puts the group
    // path second and the staff count third. The expected texts are written out per page because
    // each page words its count differently.
    void statusBarShowsTheActivePage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("groupPath");
        QTest::addColumn<QStringList>("panels");
        QTest::newRow("terminals") << int(PageMachine) << 2 << "" << QStringList{"考勤机", "2个考勤机", ""};
        QTest::newRow("work times") << int(PageTime) << 7 << "" << QStringList{"考勤时段", "7天共21个时段", ""};
        QTest::newRow("all users") << int(PageUser) << 3 << "所有用户"
                                   << QStringList{"用户管理", "所有用户", "3名员工"};
        QTest::newRow("subgroup") << int(PageUser) << 0 << "A\\B" << QStringList{"用户管理", "A\\B", "0名员工"};
        QTest::newRow("no group") << int(PageUser) << 0 << "" << QStringList{"用户管理", "", "0名员工"};
        QTest::newRow("daily records") << int(PageRecord) << 5 << "" << QStringList{"考勤记录", "5名用户", ""};
        QTest::newRow("replacements") << int(PageReplace) << 1 << "" << QStringList{"代班换班", "1条数据", ""};
        QTest::newRow("system log") << int(PageSystem) << 12 << "" << QStringList{"系统日志", "12条日志", ""};
    }
    void statusBarShowsTheActivePage()
    {
        QFETCH(int, index);
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        // The users page is protected, so this hook lets every check pass.
        context.CheckProtectionPassword = [] { return true; };
        QFETCH(int, rows);
        TestPage(form, index).Rows = rows;
        QFETCH(QString, groupPath);
        TestPage(form, index).GroupPath = groupPath;
        // Triggering the page button switches to the page, checks only that button, and activates
        // the page exactly once.
        form.PageButtons[index]->trigger();
        QCOMPARE(form.ActivePageIndex(), index);
        QTEST(StatusTexts(form), "panels");
        QCOMPARE(CheckedButtons(form), OnlyChecked(index));
        QCOMPARE(TestPage(form, index).Activations, 1);

        // A list changed in place shows through the context's hook.
        TestPage(form, index).Rows += 1;
        // The changed count shows only after UpdateStatusBar. It is compared with PageStatusPanels
        // for the same count in the panel that holds it: panel 2 on the users page and panel 1 on
        // the others.
        context.UpdateStatusBar();
        QCOMPARE(StatusTexts(form).at(index == PageUser ? 2 : 1),
                 PageStatusPanels(index, TestPage(form, index).Rows).at(index == PageUser ? 2 : 1));
    }

    // Every password box of the client shows a "*" for each character typed.
    void passwordBoxesShowAStarPerCharacter()
    {
        // Each of the five edits gets "密码abc", five characters, and must show five stars whatever
        // the script.
        TLoginForm login;
        TPassForm protection;
        TChangePasswordForm change(QStringLiteral("admin"), QString());
        for (QLineEdit *edit : {login.EditPassword, protection.Edit1, change.EditOldPassword, change.EditNewPassword,
                                change.EditRepeat}) {
            edit->setText(QStringLiteral("密码abc"));
            QCOMPARE(edit->displayText(), QStringLiteral("*****"));
        }
        // The password asked again after a lost connection.
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        QString shown;
        // The prompt after a lost connection is a QInputDialog. Its line edit shows "pelto1", six
        // characters, as six stars, and accepting it makes AskPasswordAgain return the typed text.
        WhenOpen<QInputDialog>(&form, [&shown](QInputDialog &dialog) {
            auto *edit = dialog.findChild<QLineEdit *>();
            edit->setText(QStringLiteral("pelto1"));
            shown = edit->displayText();
            dialog.accept();
        });
        QCOMPARE(context.AskPasswordAgain(QStringLiteral("帐号或密码错误。"), QStringLiteral("admin")),
                 std::optional<QString>(QStringLiteral("pelto1")));
        QCOMPARE(shown, QStringLiteral("******"));
    }

    void helpWithoutBrowserSaysWhereTheFileIs()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        QStringList told;
        context.Inform = [&told](const QString &text) { told.append(text); };
        // Marks Qt's warning about the missing platform service as expected, so it does not fail
        // the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not support QPlatformServices::openDocument"));
        form.ButtonHelpClick(); // the offscreen platform opens no browser
        // The operator is told exactly once. The text gives the help file's absolute path after
        // the prefix and ends with /CHelp.html.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(QStringLiteral("无法打开浏览器，请用浏览器打开帮助文件：/")) &&
                     told[0].endsWith("/CHelp.html"),
                 qPrintable(told[0]));
    }

    void viewMenuAndToolBarShowTheSamePage()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        // Toolbar buttons carry their page names with two blanks on each side; menu items carry
        // the bare names. Both switch the same pages.
        QCOMPARE(form.PageButtons[PageMachine]->text(), QStringLiteral("  考勤机  "));
        QCOMPARE(form.PageMenuItems[PageMachine]->text(), QStringLiteral("考勤机"));
        form.PageMenuItems[PageSystem]->trigger();
        QCOMPARE(form.ActivePageIndex(), int(PageSystem));
        QCOMPARE(CheckedButtons(form), OnlyChecked(PageSystem));
        QCOMPARE(StatusTexts(form).first(), QStringLiteral("系统日志"));
        // FormShow returns to the terminals page and activates it once, although the menu had
        // moved to the system log.
        form.FormShow();
        QCOMPARE(form.ActivePageIndex(), int(PageMachine));
        QCOMPARE(CheckedButtons(form), OnlyChecked(PageMachine));
        QCOMPARE(TestPage(form, PageMachine).Activations, 1);
    }

    void usersPageAndPositionsNeedTheProtectionCode()
    {
        TManagerContext context;
        QList<int> fills;
        int positionEdits = 0;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills, &positionEdits));
        bool passes = false;
        int asked = 0;
        // Counts every protection question. Trace: the leave page asks nothing. The users page
        // button asks (1) and is refused, so the leave page stays. MBusiness asks (2) and opens no
        // position editor. Then, with passing checks, the users menu item asks (3) and MBusiness
        // asks (4), opening one editor.
        context.CheckProtectionPassword = [&] {
            ++asked;
            return passes;
        };
        form.PageButtons[PageLeave]->trigger();
        form.PageButtons[PageUser]->trigger(); // refused
        QCOMPARE(form.ActivePageIndex(), int(PageLeave));
        QCOMPARE(CheckedButtons(form), OnlyChecked(PageLeave));
        QCOMPARE(TestPage(form, PageUser).Activations, 0);
        form.MBusiness->trigger();
        QCOMPARE(positionEdits, 0);

        passes = true;
        form.PageMenuItems[PageUser]->trigger();
        QCOMPARE(form.ActivePageIndex(), int(PageUser));
        form.MBusiness->trigger();
        QCOMPARE(positionEdits, 1);
        QCOMPARE(asked, 4);
    }

    void protectionCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("messages");
        // With access code 492, an exact match passes without a message. A trailing blank or a
        // different digit is refused with the wrong-password message, and a cancel is refused
        // silently.
        QTest::newRow("right") << "492" << false << true << QStringList();
        QTest::newRow("trailing space") << "492 " << false << false << QStringList{"密码错误。"};
        QTest::newRow("wrong") << "493" << false << false << QStringList{"密码错误。"};
        QTest::newRow("cancelled") << "492" << true << false << QStringList();
    }
    void protectionCheck()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancelled);
        QFETCH(bool, passes);
        TManagerContext context;
        QStringList messages;
        // messages receives what the context tells the operator, so the wrong-password text can be
        // compared.
        QuietOperatorHooks(context, messages);
        int prompts = 0;
        const auto ask = [&]() -> std::optional<QString> {
            ++prompts;
            return cancelled ? std::nullopt : std::optional<QString>(typed);
        };
        QCOMPARE(CheckProtection(context, TClientConfig::DefaultAccessCode, ask), passes);
        QCOMPARE(context.ProtectionUnlocked, passes);
        QTEST(messages, "messages");
        // Once passed, the check no longer asks; refused, it asks again.
        CheckProtection(context, TClientConfig::DefaultAccessCode, ask);
        // A pass is kept in ProtectionUnlocked, so the second call does not prompt. That gives 1
        // prompt after a pass and 2 after a refusal or a cancel.
        QCOMPARE(prompts, passes ? 1 : 2);
    }

    void protectionPromptNeedsText()
    {
        TPassForm form;
        form.Edit1->setText(QStringLiteral("x"));
        form.show();
        // The text set before show() is wiped by showEvent because show() is not spontaneous.
        // After that, blanks alone keep OK off and " 4" turns it on.
        QVERIFY(form.Edit1->text().isEmpty());
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit1->setText(QStringLiteral("   "));
        QVERIFY(!form.ButtonOk->isEnabled());
        form.Edit1->setText(QStringLiteral(" 4"));
        QVERIFY(form.ButtonOk->isEnabled());
    }

    void terminalChoiceEnablesOk_data()
    {
        QTest::addColumn<bool>("allowNone");
        QTest::addColumn<bool>("allowMany");
        QTest::addColumn<QList<int>>("checkedRows");
        QTest::addColumn<bool>("okEnabled");
        // Over two connected terminals: with AllowNone any count passes, with AllowMany one or
        // more, otherwise exactly one, so two checks disable OK.
        QTest::newRow("none allowed, none checked") << true << false << QList<int>{} << true;
        QTest::newRow("many, none checked") << false << true << QList<int>{} << false;
        QTest::newRow("many, two checked") << false << true << QList<int>{0, 1} << true;
        QTest::newRow("one, none checked") << false << false << QList<int>{} << false;
        QTest::newRow("one, one checked") << false << false << QList<int>{1} << true;
        QTest::newRow("one, two checked") << false << false << QList<int>{0, 1} << false;
    }
    void terminalChoiceEnablesOk()
    {
        TSelectMachineForm form;
        QFETCH(bool, allowNone);
        form.AllowNone = allowNone;
        QFETCH(bool, allowMany);
        form.AllowMany = allowMany;
        // The middle terminal has status 0 and is left out, so rows 0 and 1 are MachIDs 3 and 7.
        form.Fill({Machine(3, 2, "门口"), Machine(5, 0, "未连接"), Machine(7, 2, "二楼")});
        QCOMPARE(form.CheckListBox1->count(), 2);
        QCOMPARE(form.MachIDs, QStringList({"3", "7"}));
        QList<int> expected;
        QFETCH(QList<int>, checkedRows);
        for (const int row : checkedRows) {
            // Checks set outside Fill are not blocked, so each one reaches UpdateControls through
            // itemChanged.
            form.CheckListBox1->item(row)->setCheckState(Qt::Checked);
            expected << form.MachIDs.at(row).toInt();
        }
        QTEST(form.ButtonOk->isEnabled(), "okEnabled");
        QCOMPARE(form.CheckedMachIDs(), expected);
    }

    void terminalChoiceFillsTheSelection()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        context.Machines = {Machine(3, 2, "门口"), Machine(7, 2, "二楼")};
        // SelectMachines shows the choice with the given label and sets SelectedMachIDs from the
        // checks after OK. The earlier selection, 99, is not among the listed terminals and is
        // replaced by {7}, the MachID of the second row.
        context.SelectedMachIDs = {99};
        QString label;
        WhenOpen<TSelectMachineForm>(this, [&label](TSelectMachineForm &choice) {
            label = choice.Label1->text();
            choice.CheckListBox1->item(1)->setCheckState(Qt::Checked);
            choice.ButtonOk->click();
        });
        QVERIFY(context.SelectMachines(QStringLiteral("同时从以下考勤机删除用户："), true, true));
        QCOMPARE(context.SelectedMachIDs, QList<int>{7});
        QCOMPARE(label, QStringLiteral("同时从以下考勤机删除用户："));

        // Cancelled, the last selection stays.
        WhenOpen<TSelectMachineForm>(this, [](TSelectMachineForm &choice) { choice.ButtonCancel->click(); });
        QVERIFY(!context.SelectMachines(QString(), false, false));
        // A later call with an empty label shows the default label again. A cancel returns false
        // and leaves SelectedMachIDs as they were.
        QCOMPARE(form.SelectMachineForm->Label1->text(), TSelectMachineForm::DefaultLabel);
        QCOMPARE(context.SelectedMachIDs, QList<int>{7});
    }

    // A result with 2,001 names: the window stays within the screen, shows the counts and the first
    // names, lists every name, and copies or saves them all.
    void longResultFitsTheScreenAndCanBeCopiedOrSaved()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        QStringList errors;
        context.ShowError = [&errors](const QString &text) { errors << text; };
        QTemporaryDir folder;
        // The first save goes into the temporary folder. The second goes into a subfolder that
        // does not exist and must fail with one error. The hook returns a path only when the
        // offered name is 名单.txt, so a wrong offer would save nothing.
        QStringList chosen{folder.filePath("名单.txt"), folder.filePath("missing/名单.txt")};
        context.ChooseSaveFile = [&chosen](const QString &, const QString &offered) {
            return offered == QStringLiteral("名单.txt") ? chosen.takeFirst() : QString();
        };
        TListedResult result{QStringLiteral("共2001个用户，已下发0个。"), QStringLiteral("未下发的用户："), {}};
        for (int i = 1; i <= 2001; ++i)
            result.Names << QStringLiteral("用户%1(%1)").arg(i);

        QRect frame, screen;
        QString shown;
        int lines = 0;
        // Every check on the open window happens inside the poll. Clicking OK closes the window
        // and lets InformListed return.
        WhenOpen<TResultListForm>(this, [&](TResultListForm &window) {
            frame = window.frameGeometry();
            screen = window.screen()->availableGeometry();
            shown = window.Label1->text();
            lines = window.Memo1->blockCount();
            window.ButtonCopy->click();
            window.ButtonSave->click();
            window.ButtonSave->click(); // into a folder that does not exist
            window.ButtonOk->click();
        });
        context.InformListed(result);
        // The frame, title bar included, lies inside the available area even with 2,001 names.
        QVERIFY(screen.contains(frame));
        // The label holds the summary, the title, the first ten names and the total. Memo1 has one
        // block per name, and both the copy and the saved file carry the summary, the title and
        // all 2,001 names.
        QVERIFY(shown.startsWith(QStringLiteral("共2001个用户，已下发0个。\n未下发的用户：用户1(1)、用户2(2)、")));
        QVERIFY(shown.endsWith(QStringLiteral("用户10(10)等2001个")));
        QCOMPARE(lines, 2001);
        const QString whole = result.Summary + "\n" + result.ListTitle + "\n" + result.Names.join("\n") + "\n";
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
        QFile saved(folder.filePath("名单.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), whole);
        // Only the save into the missing folder fails, and its message carries a reason after the
        // 7-character prefix.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("保存文件出错：")) && errors[0].size() > 7, qPrintable(errors[0]));
    }

    // A question answered by Enter alone is answered "否": nothing is deleted by a slip of the key.
    void enterAnswersQuestionsNo_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::newRow("warning") << true;
        QTest::newRow("question") << false;
    }

    void enterAnswersQuestionsNo()
    {
        QFETCH(bool, warning);
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        QMessageBox::StandardButton offered = QMessageBox::NoButton;
        // The default button is read before Return is pressed, and Return presses it. For both the
        // warning and the question it is No, so Ask returns false.
        WhenOpen<QMessageBox>(this, [&offered](QMessageBox &box) {
            offered = box.standardButton(box.defaultButton());
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QVERIFY(!context.Ask(QStringLiteral("确定要清空吗？"), QStringLiteral("警告"), warning));
        QCOMPARE(offered, QMessageBox::No);
    }

    // What the operator is told and answers reaches standard error too, one line each: a result with
    // a long list as a whole, and the answer to a question.
    void resultsAndAnswersAreLogged()
    {
        // Static, because the handler must convert to a plain function pointer and a lambda that
        // captures cannot. Only info messages are kept.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                if (type == QtInfoMsg)
                    logged << text;
            });
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        QStringList names;
        for (int i = 1; i <= 13; ++i)
            names << QStringLiteral("员工%1").arg(i);
        WhenOpen<TResultListForm>(this, [](TResultListForm &list) { list.accept(); });
        context.InformListed({QStringLiteral("删除了0个用户。"), QStringLiteral("以下用户未能删除："), names});
        WhenOpen<QMessageBox>(this, [](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); });
        QVERIFY(context.Ask(QStringLiteral("确定要清空吗？"), QStringLiteral("警告"), true));
        // Restored before the comparison, so later tests log through the previous handler again.
        qInstallMessageHandler(previous);
        // The listed result is logged whole on one entry: the summary, a newline, the title and
        // all 13 names joined by the list separator. Then come the question and the answer line
        // quoting it.
        QCOMPARE(logged,
                 (QStringList{QStringLiteral("删除了0个用户。\n以下用户未能删除：") + names.join(QStringLiteral("、")),
                              QStringLiteral("确定要清空吗？"), QStringLiteral("回答“确定要清空吗？”：是")}));
    }

    // A write the database refused says why in words for a write: SQLite's driver adds those of a
    // failed read to every failed step, and a locked file is another program writing.
    void writeFailuresSayWhyAsAWrite_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("said");
        // The driver's trailing read text, in English or Chinese, is cut off. A locked database or
        // table is explained, with the driver's words in parentheses. Any other reason follows the
        // colon as it is, and an empty reason gives the sentence with a period alone.
        const QString locked = QStringLiteral("写入数据库失败：数据库正被其他程序写入（database is locked）");
        QTest::newRow("locked, the driver's English") << "database is locked Unable to fetch row" << locked;
        QTest::newRow("locked, the driver's Chinese") << QStringLiteral("database is locked 无法获取行") << locked;
        QTest::newRow("a table locked") << "database table is locked Unable to fetch row"
                                        << QStringLiteral(
                                               "写入数据库失败：数据库正被其他程序写入（database table is locked）");
        QTest::newRow("another reason") << "refused Unable to fetch row" << QStringLiteral("写入数据库失败：refused");
        QTest::newRow("no reason") << "" << QStringLiteral("写入数据库失败。");
    }
    void writeFailuresSayWhyAsAWrite()
    {
        QFETCH(QString, reason);
        QFETCH(QString, said);
        QCOMPARE(WriteFailedText(reason), said);
        TManagerContext context;
        QString asked;
        // Ask is replaced to record the question and answer no. AskWriteAgain must then return
        // false, having asked the write-failure text with the retry question on a new line.
        context.Ask = [&asked](const QString &text, const QString &, bool) {
            asked = text;
            return false;
        };
        QVERIFY(!context.AskWriteAgain(reason));
        QCOMPARE(asked, said + QStringLiteral("\n是否重试？"));
    }

    void waitWindowFollowsTheHooks()
    {
        TManagerContext context;
        QList<int> fills;
        TMainForm form(context, TClientConfig(), TestPageFactory(fills));
        // ShowWait shows the window modeless with both texts. Escape and close() leave it open,
        // SetWaitText changes only the second label, and CloseWait hides the window.
        context.ShowWait(QStringLiteral("正在删除，请稍候..."), QStringLiteral("删除用户[1]..."));
        QVERIFY(form.WaitForm->isVisible());
        QVERIFY(!form.WaitForm->isModal());
        // The operator cannot close it while the terminals are worked on.
        QTest::keyClick(form.WaitForm, Qt::Key_Escape);
        form.WaitForm->close();
        QVERIFY(form.WaitForm->isVisible());
        context.SetWaitText(QStringLiteral("删除用户[2]..."));
        QCOMPARE(form.WaitForm->Label1->text(), QStringLiteral("正在删除，请稍候..."));
        QCOMPARE(form.WaitForm->Label2->text(), QStringLiteral("删除用户[2]..."));
        context.CloseWait();
        QVERIFY(!form.WaitForm->isVisible());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
