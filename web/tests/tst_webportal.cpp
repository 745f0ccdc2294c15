// The portal over HTTP: a KRVWeb process of its own, on the engine under test, started by the control
// message as the server starts it.
#include "CodedValues.h"
#include "Md5.h"
#include "PageText.h"
#include "SeedRows.h"
#include "StaffData.h"
#include "TestDatabase.h"
#include "WebSite.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

namespace {

// Body text of the time-out page. A request whose session id is unknown, ended or missing gets
// this page with status 200, not a redirect, so cases test for this text instead of a status.
const QString TimeOutText = QStringLiteral("超时：您有一段时间未进行任何操作，请重新登录！");
// Shown on the login page after a refused login. The no-session GET of Login.htm expects it too,
// so a login request without form fields counts as a failed login.
const QString LoginRefused = QStringLiteral("用户名或密码错误！");
// Prefix of every refused deletion. Cases append the expected reason after it, so the exact
// wording of both parts is checked.
const QString DeleteFailed = QStringLiteral("删除失败：");

// Requests store their dates as date-times at midnight. The same helper writes rows and builds the
// expected values: Day(2024-03-01) gives 2024-03-01 00:00, which is what a stored form date must
// compare equal to.
QDateTime Day(const QDate &date) { return QDateTime(date, QTime(0, 0)); }

} // namespace

// Runs one KRVWeb process against one fresh test database that every case shares. Cases run in
// declaration order and leave their rows behind, so checks compare counts before and after a
// request, or pick far-off months, rather than expect fixed totals. The cases that change pwuser's
// password set it back to "oldpass" with RestorePassword. controlMessages closes the shared
// process and so has to stay the last case.
class TestWebPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDatabase> Test;
    // The process that most cases talk to, started once in initTestCase. Cases that need their own
    // standard error, another database or a refused start make a local TWebProcess instead.
    std::unique_ptr<TWebProcess> Web;
    // Look up only the logins inserted in initTestCase. The non-const operator[] adds a key with 0
    // for any other name, and replacementFormListsEveryEmployee walks every key. approvalRights
    // therefore calls contains() before it indexes.
    QMap<QString, int> Staff; // login name -> Num

    // Each call opens a new connection that is dropped when the returned pointer goes out of
    // scope. It returns null when Connect fails, which initTestCase checks before seeding.
    std::unique_ptr<TRWDatabaseClass> Database()
    {
        auto database = std::make_unique<TRWDatabaseClass>();
        if (!database->Connect(Test->Settings))
            return nullptr;
        return database;
    }

    // Valid only after Web->Start has succeeded in initTestCase. The start messages sent by
    // databaseFailureIsAnErrorPage and controlMessages reuse this same port, so the value stays
    // right for the whole run.
    int Port() const { return Web->Port; }

    // The password of pwuser back as the cases expect it.
    void RestorePassword()
    {
        // Writes the digest straight into Staff rather than going through ModifyPW2.htm. This
        // works whatever an earlier case left behind, even one that failed halfway. A failing
        // QVERIFY here returns only from this helper.
        auto database = Database();
        TDbQuery restore(*database);
        QVERIFY(restore.Exec("update Staff set Password=? where Num=?", {Md5Hex("oldpass"), Staff["pwuser"]}));
    }
    // initTestCase copies the built WWW folder here, and the process serves its pages and
    // templates from this copy. Cases can therefore rename, edit or link files in it without
    // touching the build.
    QString Www() const { return QDir(Test->Home).filePath("WWW"); }

    // The session id is read from the redirect's Location. A refused login answers 200 without a
    // redirect, so an empty result means refused.
    QString Login(const QString &loginName, const QString &password)
    {
        return SessionFromRedirect(HttpPost(Port(), "/Login.htm", {{"LoginName", loginName}, {"Password", password}}));
    }

    // Returns the body only and ignores the status. Callers judge the outcome by page content,
    // such as the time-out text.
    QString Get(const QString &pathAndQuery) { return HttpGet(Port(), pathAndQuery).Text(); }

    // Inserts straight into Leave or Replace and skips every check of the web forms. Cases can
    // therefore make rows with any Active value, months far away, or a colleague who does not
    // exist. For Leave, second is the leave type; for any other table name it is the colleague's
    // number. It returns the new row's number, or 0 when the insert fails.
    int AddRequest(const QString &table, int applicant, int second, const QDate &start, int startTime, const QDate &end,
                   int endTime, int active = asPending, const QString &remark = QString())
    {
        auto database = Database();
        const bool leave = table == QLatin1String("Leave");
        // Both lists hold eight columns in the same order, so the single value list below fits
        // either table.
        const TColumnList columns =
            leave ? TColumnList{Leave::Active,    Leave::UserID,  Leave::Type,    Leave::StartDate,
                                Leave::StartTime, Leave::EndDate, Leave::EndTime, Leave::Remark}
                  : TColumnList{Replace::Active,    Replace::UserID1, Replace::UserID2, Replace::StartDate,
                                Replace::StartTime, Replace::EndDate, Replace::EndTime, Replace::Remark};
        return database
            ->InsertRow(columns, {active, applicant, second, Day(start), startTime, Day(end), endTime, remark})
            .value_or(0);
    }

    // Active of a request row; nothing when the row is gone.
    std::optional<int> ActiveOf(const QString &table, int num)
    {
        // A fresh connection, so the row is read as it stands after the web process answered.
        auto database = Database();
        TDbQuery query(*database);
        // The table name is pasted into the SQL; the cases pass only "Leave" or "Replace". A
        // failed query and a missing row both give nullopt, which the deletion checks read as "row
        // gone".
        if (!query.Exec(QStringLiteral("select Active from %1 where Num=?").arg(table), {num}) || !query.Next())
            return std::nullopt;
        return query.Int(OnlyValue);
    }

    int CountRows(const QString &table)
    {
        // Gives -1 when the query fails. Cases compare the count before and after a request,
        // because earlier cases have already added rows.
        auto database = Database();
        TDbQuery query(*database);
        return query.Exec(QStringLiteral("select Count(*) from %1").arg(table)) && query.Next() ? query.Int(OnlyValue)
                                                                                                : -1;
    }

    // The month pages of a session show month; steps there one month at a time.
    void GoToMonth(const QString &sid, const TMonth &month)
    {
        // Reads the month that the session's Record page shows. Month pages share the session's
        // month, so this also tells where Leave, Replace and the approval lists stand.
        const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("class=\"month\">(\\d+)年(\\d+)月<"))
                                                  .match(Get("/Record.htm?sid=" + sid));
        QVERIFY(shown.hasMatch());
        // Signed distance in months. Example: the page shows 2024年11月 and the target is 2025-02:
        // (2025−2024)·12 + 2 − 11 = 3, so three requests with ch=2. A negative distance is walked
        // back with ch=1.
        const int steps = (month.Year - shown.captured(1).toInt()) * 12 + month.Month - shown.captured(2).toInt();
        for (int i = 0; i < qAbs(steps); ++i)
            Get(QStringLiteral("/Record.htm?sid=%1&ch=%2").arg(sid).arg(steps > 0 ? 2 : 1));
    }

private slots:
    void initTestCase()
    {
        // Checked first, so that no database or process is made when the case cannot run.
        KRV_REQUIRE_DATABASE();
        Test = std::make_unique<TTestDatabase>();
        QVERIFY2(Test->Create(), qPrintable(Test->Error));
        auto database = Database();
        QVERIFY(database);
        // Seeds the base rows before any staff is added, so the staff added below land in a seeded
        // database.
        QVERIFY(SeedDatabase(*database));
        struct TPerson {
            const char *Login;
            const char16_t *Name;
            const char *Password;
            int Level;
            bool Active;
        };
        // Each login serves a case. Level 1 may approve everything; 3, 4 and 5 sit in between; 7
        // has no approval rights. "gone" is inactive and must be refused at login. "o'brien"
        // carries a quote, "evil" carries markup in its name for the escaping checks, and "pwuser"
        // exists only for the password-change cases.
        const TPerson people[] = {
            {"zhang", u"张三", "secret1", 7, true},     {"li", u"李四", "secret2", 7, true},
            {"boss", u"王校长", "bosspw", 1, true},     {"director", u"赵主任", "dirpw1", 3, true},
            {"deputy", u"钱副主任", "deppw1", 4, true}, {"chief", u"孙科长", "chiefpw", 5, true},
            {"gone", u"周离职", "gonepw", 7, false},    {"o'brien", u"欧布", "quote1", 7, true},
            {"evil", u"<b>坏</b>&", "evilpw", 7, true}, {"pwuser", u"改密码", "oldpass", 7, true},
        };
        for (const TPerson &p : people) {
            // The staff number is kept under the login name; a number of 0 or less means the
            // insert failed.
            const int num = AddStaff(*database, p.Login, QString::fromUtf16(p.Name), p.Password, p.Level, 0, p.Active);
            QVERIFY(num > 0);
            Staff.insert(p.Login, num);
        }
        // A digest stored in small letters, as older rows may hold it.
        const int lower = AddStaff(*database, "lower", QStringLiteral("小写"), "lowerpw", 7);
        TDbQuery update(*database);
        // Only the letter case of the stored digest differs from what AddStaff wrote. The login
        // "digest stored in small letters" then passes only if the digest is compared without
        // regard to case.
        QVERIFY(update.Exec("update Staff set Password=? where Num=?", {Md5Hex("lowerpw").toLower(), lower}));

        // The pages come from the WWW folder beside the test binary, copied into the test home
        // that the process is pointed at.
        QVERIFY(CopyFolder(QDir(QCoreApplication::applicationDirPath()).filePath("WWW"), Www()));
        Web = std::make_unique<TWebProcess>();
        // WebDatabaseSettings turns the test database's settings into the ones the site is started
        // with; a start failure prints the process's error.
        QVERIFY2(Web->Start(WebDatabaseSettings(Test->Settings)), qPrintable(Web->Error));
    }

    void cleanupTestCase()
    {
        // The process goes first, while the database it is connected to still exists.
        Web.reset();
        Test.reset();
    }

    // Every entry of PageTable gets a row, so a page added to the table is covered without editing
    // this list. The extra rows check the root path, page names in capitals or small letters, and
    // a page name below a folder, which is looked up as a file and answered 404.
    void everyPageNameWithoutSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Without a session, the login pages answer 200, Exit.htm redirects to Index.htm, and
        // every other page shows the time-out text.
        for (const TPageEntry &entry : PageTable()) {
            const QString name = QString::fromLatin1(entry.Name);
            if (name == "Index.htm")
                QTest::newRow(entry.Name) << "/" + name << 200 << "name=\"LoginName\"";
            else if (name == "Login.htm")
                QTest::newRow(entry.Name) << "/" + name << 200 << LoginRefused;
            else if (name == "Exit.htm")
                QTest::newRow(entry.Name) << "/" + name << 302 << "Index.htm";
            else
                QTest::newRow(entry.Name) << "/" + name << 200 << TimeOutText;
        }
        QTest::newRow("root") << "/" << 200 << "name=\"LoginName\"";
        QTest::newRow("capitals") << "/INDEX.HTM" << 200 << "name=\"LoginName\"";
        QTest::newRow("small letters") << "/leaveadd1.htm?sid=NOSUCHID" << 200 << TimeOutText;
        QTest::newRow("page name in a folder is a file") << "/docs/Login.htm" << 404 << "文件不存在！";
    }

    void everyPageNameWithoutSession()
    {
        QFETCH(QString, path);
        const THttpReply reply = HttpGet(Port(), path);
        QTEST(reply.Status, "status");
        QFETCH(QString, expected);
        // For a redirect the expected text is looked for in Location, since such an answer has no
        // page to search.
        QVERIFY2((reply.Status == 302 ? QString::fromUtf8(reply.Location()) : reply.Text()).contains(expected),
                 qPrintable(reply.Text()));
    }

    void pagesDeclareUtf8()
    {
        // The charset is checked both in the header and in the page's meta tag.
        const THttpReply reply = HttpGet(Port(), "/Index.htm");
        QCOMPARE(reply.Headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(reply.Text().contains("<meta charset=\"utf-8\">"));
        QVERIFY(reply.Text().contains(QStringLiteral("网络考勤系统")));
    }

    // Taken together, the rows show that the login name is trimmed and compared without regard to
    // case, while the password is compared exactly: no trimming, and letter case matters.
    void login_data()
    {
        QTest::addColumn<QString>("loginName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "zhang"
                               << "secret1" << true;
        QTest::newRow("name in capitals with trailing blanks") << "ZHANG  "
                                                               << "secret1" << true;
        QTest::newRow("wrong password") << "zhang"
                                        << "secret2" << false;
        QTest::newRow("password is not trimmed") << "zhang"
                                                 << " secret1" << false;
        QTest::newRow("password letter case") << "zhang"
                                              << "SECRET1" << false;
        QTest::newRow("unknown name") << "nobody"
                                      << "secret1" << false;
        QTest::newRow("inactive employee") << "gone"
                                           << "gonepw" << false;
        QTest::newRow("quote in the name") << "o'brien"
                                           << "quote1" << true;
        QTest::newRow("digest stored in small letters") << "lower"
                                                        << "lowerpw" << true;
        QTest::newRow("empty form") << ""
                                    << "" << false;
    }

    void login()
    {
        QFETCH(QString, loginName);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        const THttpReply reply = HttpPost(Port(), "/Login.htm", {{"LoginName", loginName}, {"Password", password}});
        if (accepted) {
            QCOMPARE(reply.Status, 302);
            // An accepted login redirects to Main.htm with an id of exactly eight capitals or
            // digits and nothing else after it.
            QVERIFY2(QRegularExpression("^Main\\.htm\\?sid=[0-9A-Z]{8}$")
                         .match(QString::fromUtf8(reply.Location()))
                         .hasMatch(),
                     reply.Location().constData());
        } else {
            // A refused login answers 200 and shows the message together with the login form
            // again, not a redirect.
            QCOMPARE(reply.Status, 200);
            QVERIFY(reply.Text().contains(LoginRefused));
            QVERIFY(reply.Text().contains("name=\"Password\""));
        }
    }

    // The log names who logged in, from where, and whether it failed, never the password; a burst
    // of failures is told when the site stops at the latest.
    void loginsAreLogged()
    {
        // A process of its own, because its standard error is read back after it closes. The
        // shared process's log would also hold the other cases' logins.
        TWebProcess web;
        web.ForwardErrors = false;
        QVERIFY2(web.Start(WebDatabaseSettings(Test->Settings)), qPrintable(web.Error));
        const auto login = [&web](const QString &name, const QString &password) {
            return HttpPost(web.Port, "/Login.htm", {{"LoginName", name}, {"Password", password}});
        };
        QCOMPARE(login("li", "secret2").Status, 302);
        QVERIFY(login("zhang", "guess-one").Text().contains(LoginRefused));
        QVERIFY(login("nobody", "guess-two").Text().contains(LoginRefused));
        // Closing comes before reading: the summary of a burst of failures is written at the
        // latest when the site stops.
        QVERIFY(web.Close());
        const QString log = QString::fromUtf8(web.Process.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("网站用户[li]从[127.0.0.1]登录\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("网站用户[zhang]从[127.0.0.1]登录失败；")), qPrintable(log));
        // The two failures after the first are told together, with both login names and a count of
        // 2.
        QVERIFY2(log.contains(QStringLiteral("网站用户[zhang，nobody]从[127.0.0.1]登录失败2次")), qPrintable(log));
        // Neither a tried password nor a correct one shows up anywhere in the log.
        QVERIFY(!log.contains("guess-") && !log.contains("secret2"));
    }

    // Every answer tells the browser not to leak the session id through the Referer, not to guess
    // types and to let only the site frame it; pages are never stored, static files may be.
    void protectiveHeaders_data()
    {
        // A %1 in the target is replaced by a fresh session id, so the page and redirect rows
        // reach a logged-in page.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("stored");
        QTest::newRow("page") << "/Top.htm?sid=%1" << false;
        QTest::newRow("time-out page") << "/Leave.htm?sid=NOSUCHID" << false;
        QTest::newRow("redirect") << "/Exit.htm?sid=%1" << false;
        QTest::newRow("login page") << "/Index.htm" << false;
        QTest::newRow("missing file") << "/nothing.gif" << false;
        QTest::newRow("style sheet") << "/Style.css" << true;
        QTest::newRow("picture") << "/Images/Button01.gif" << true;
    }

    void protectiveHeaders()
    {
        QFETCH(QString, target);
        QFETCH(bool, stored);
        const THttpReply reply =
            HttpGet(Port(), target.contains("%1") ? target.arg(Login("zhang", "secret1")) : target);
        // Status 0 means no answer came at all, which would make the header checks meaningless.
        QVERIFY(reply.Status != 0);
        QCOMPARE(reply.Headers.value("referrer-policy"), QByteArray("no-referrer"));
        QCOMPARE(reply.Headers.value("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(reply.Headers.value("x-frame-options"), QByteArray("SAMEORIGIN"));
        QCOMPARE(reply.Headers.value("content-security-policy"), QByteArray("frame-ancestors 'self'"));
        // Pages, redirects and error answers must carry no-store. Static files may carry anything
        // else.
        QCOMPARE(reply.Headers.value("cache-control") == "no-store", !stored);
    }

    // A value is everything after the first "=" of its pair, in the query and in a form.
    void valuesKeepTheirEqualsSigns()
    {
        // A GET carrying the form and a POST body must both store their remark with the extra
        // equals signs kept.
        const QString sid = Login("zhang", "secret1");
        const QString dates = "SYear=2024&SMonth=3&SDay=1&STime=1&EYear=2024&EMonth=3&EDay=1&ETime=3";
        // LeaveAdd2 also takes its fields from the query string; it redirects with 302 when the
        // request is stored.
        QCOMPARE(HttpGet(Port(), "/LeaveAdd2.htm?LeaveType=1&Remark=a=b=c&" + dates + "&sid=" + sid).Status, 302);
        QCOMPARE(
            HttpRequest(Port(), "POST", "/LeaveAdd2.htm", ("LeaveType=1&Remark=x=1&" + dates + "&sid=" + sid).toUtf8())
                .Status,
            302);
        auto database = Database();
        TDbQuery query(*database);
        // Both remarks arrive whole, so the count is 2. A value cut at its second "=" would match
        // neither text.
        QVERIFY(
            query.Exec("select Count(*) from Leave where UserID=? and Remark in ('a=b=c','x=1')", {Staff["zhang"]}));
        QVERIFY(query.Next());
        QCOMPARE(query.Int(OnlyValue), 2);
        // "num=3 or 1=1" names no request: it is no number.
        const int num = AddRequest("Leave", Staff["zhang"], 1, QDate(2024, 3, 1), 1, QDate(2024, 3, 1), 3);
        // The query decodes to "999999 or N=N", with N the row just made. The delete must be
        // refused, and the row must still be pending (Active 0) afterwards.
        QVERIFY(Get(QStringLiteral("/LeaveDel.htm?num=999999%20or%20%1=%1&sid=%2").arg(num).arg(sid))
                    .contains(DeleteFailed));
        QCOMPARE(ActiveOf("Leave", num), 0);
    }

    void sessionsAndLogout()
    {
        // Two logins of the same employee give two separate sessions with different ids.
        const QString first = Login("zhang", "secret1");
        const QString second = Login("zhang", "secret1");
        QVERIFY(!first.isEmpty() && first != second);
        // The id works in small letters and with blanks around it.
        QVERIFY(Get("/Top.htm?sid=%20" + first.toLower() + "%20").contains(QStringLiteral("张三")));
        QVERIFY(Get("/Top.htm?sid=+" + first + "+").contains(QStringLiteral("张三"))); // blanks as a form writes them

        // Exit without a session id still redirects to the login page and leaves every session
        // alive, as the next line checks.
        const THttpReply noSid = HttpGet(Port(), "/Exit.htm");
        QCOMPARE(noSid.Status, 302);
        QCOMPARE(noSid.Location(), QByteArray("Index.htm"));
        QVERIFY(Get("/Top.htm?sid=" + first).contains(QStringLiteral("张三")));

        // Exit ends only the named session. Every page then times out for that id, while the other
        // session of the same employee goes on.
        QCOMPARE(HttpGet(Port(), "/Exit.htm?sid=" + first).Status, 302);
        for (const QString page : {"/Top.htm", "/Leave.htm", "/Bottom.htm"})
            QVERIFY(Get(page + "?sid=" + first).contains(TimeOutText));
        QVERIFY(Get("/Main.htm?sid=" + first).contains(TimeOutText));
        QVERIFY(Get("/Top.htm?sid=" + second).contains(QStringLiteral("张三")));
    }

    void framePages()
    {
        const QString sid = Login("zhang", "secret1");
        // The frame set's links carry the session id, and no [SID] placeholder is left in the
        // page.
        const QString main = Get("/Main.htm?sid=" + sid);
        QVERIFY(main.contains("Top.htm?sid=" + sid));
        QVERIFY(main.contains("name=\"rightFrame\""));
        QVERIFY(!main.contains("[SID]"));

        static const char16_t *const weekdays[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                                   u"星期五", u"星期六", u"星期日"};
        const QDate today = QDate::currentDate();
        const QString top = Get("/Top.htm?sid=" + sid);
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so index 0 of weekdays is Monday.
        // Example: a Sunday gives 7, which picks the last entry.
        QVERIFY2(top.contains(today.toString("yyyy年MM月dd日 ") + QString::fromUtf16(weekdays[today.dayOfWeek() - 1])),
                 qPrintable(top));
        QVERIFY(top.contains("Exit.htm?sid=" + sid));

        // An employee's menu holds no approval link; a blank span stands in its place.
        const QString employeeMenu = Get("/Left.htm?sid=" + sid);
        QVERIFY(!employeeMenu.contains("AppLeave.htm"));
        QVERIFY(employeeMenu.contains("<span>&nbsp;</span>"));
        QVERIFY(employeeMenu.contains("Leave.htm?sid=" + sid));

        const QString boss = Login("boss", "bosspw");
        const QString approverMenu = Get("/Left.htm?sid=" + boss);
        // The approver's menu is checked in its exact markup, so a change of button, size or
        // target shows up here.
        QVERIFY(approverMenu.contains(
            QStringLiteral("<a href=\"AppLeave.htm?sid=%1\" target=\"rightFrame\"><img src=\"Images/Button07.gif\" "
                           "width=\"120\" height=\"30\" border=\"0\"></a>")
                .arg(boss)));
        QVERIFY(approverMenu.contains(
            QStringLiteral("<img src=\"Images/Button09.gif\" title=\"运算时间较长，请稍候\" width=\"120\"")));
        QVERIFY(approverMenu.contains("AppReplace.htm?sid=" + boss));

        QVERIFY(Get("/Bottom.htm?sid=" + sid).contains(QStringLiteral("网络考勤系统")));
    }

    // The length rule is checked after trimming ("  12345  " is refused like "12345"). Character
    // count does not fit the rows, since four characters pass; UTF-8 bytes do not fit either,
    // since two characters would make six. Counting two per character does fit: 密码 counts 4 and is
    // refused, 密码密码 counts 8 and is accepted.
    void passwordChange_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // the password that logs in afterwards
        QTest::newRow("five characters") << "12345" << QStringLiteral("密码长度必须大于或等于6个字符！") << "oldpass";
        QTest::newRow("five characters and blanks")
            << "  12345  " << QStringLiteral("密码长度必须大于或等于6个字符！") << "oldpass";
        QTest::newRow("two Chinese characters are four bytes")
            << QStringLiteral("密码") << QStringLiteral("密码长度必须大于或等于6个字符！") << "oldpass";
        QTest::newRow("six characters") << "123456" << QStringLiteral("修改密码成功！") << "123456";
        QTest::newRow("trimmed before storing")
            << QStringLiteral("  密码密码 ") << QStringLiteral("修改密码成功！") << QStringLiteral("密码密码");
    }

    void passwordChange()
    {
        QFETCH(QString, password);
        QFETCH(QString, stored);
        const QString sid = Login("pwuser", "oldpass");
        QVERIFY(!sid.isEmpty());
        // The first form carries the session id in a field value, so the second page gets it with
        // the post.
        QVERIFY(Get("/ModifyPW1.htm?sid=" + sid).contains("value=\"" + sid + "\""));
        const THttpReply reply =
            HttpPost(Port(), "/ModifyPW2.htm",
                     {{"sid", sid}, {"OldPassword", "oldpass"}, {"Password", password}, {"Password2", password}});
        QFETCH(QString, message);
        QVERIFY2(reply.Text().contains(message), qPrintable(reply.Text()));
        // The password the row expects to log in with afterwards: the old one when the change is
        // refused, the trimmed new one when it succeeds.
        QVERIFY(!Login("pwuser", stored).isEmpty());
        // Put back before the next row, which logs in with "oldpass".
        RestorePassword();
    }

    // The change takes the current password and the new one twice; nothing less changes it.
    void passwordChangeNeedsProof_data()
    {
        QTest::addColumn<TForm>("form");
        QTest::addColumn<QString>("message");
        // The rows cover a missing current password, a wrong one differing only in letter case,
        // and a second entry that differs or is missing. Each must leave the password as it was.
        QTest::newRow("new password alone") << TForm{{"Password", "newpass1"}} << QStringLiteral("原密码错误！");
        QTest::newRow("wrong current password")
            << TForm{{"OldPassword", "oldpasS"}, {"Password", "newpass1"}, {"Password2", "newpass1"}}
            << QStringLiteral("原密码错误！");
        QTest::newRow("new password typed twice differently")
            << TForm{{"OldPassword", "oldpass"}, {"Password", "newpass1"}, {"Password2", "newpass2"}}
            << QStringLiteral("两次输入的新密码不一致！");
        QTest::newRow("second entry missing") << TForm{{"OldPassword", "oldpass"}, {"Password", "newpass1"}}
                                              << QStringLiteral("两次输入的新密码不一致！");
    }
    void passwordChangeNeedsProof()
    {
        QFETCH(TForm, form);
        RestorePassword(); // whatever an earlier case left
        const QString sid = Login("pwuser", "oldpass");
        QVERIFY(!sid.isEmpty());
        // The session id goes first; the order of the other fields is as the row gives it.
        form.prepend({"sid", sid});
        const THttpReply reply = HttpPost(Port(), "/ModifyPW2.htm", form);
        QFETCH(QString, message);
        QVERIFY2(reply.Text().contains(message), qPrintable(reply.Text()));
        QVERIFY(!reply.Text().contains(QStringLiteral("修改密码成功！")));
        // Neither way of failing may store the new password, and the old one must keep working.
        QVERIFY(Login("pwuser", "newpass1").isEmpty());
        QVERIFY(!Login("pwuser", "oldpass").isEmpty());
        RestorePassword();
    }

    // A change ends every other session of the employee; the one that made it goes on.
    void passwordChangeEndsTheOtherSessions()
    {
        // Two sessions of pwuser and one of another employee: only pwuser's other session may end.
        RestorePassword();
        const QString changing = Login("pwuser", "oldpass");
        const QString other = Login("pwuser", "oldpass");
        const QString colleague = Login("zhang", "secret1");
        QVERIFY(!changing.isEmpty() && !other.isEmpty() && !colleague.isEmpty());
        const THttpReply reply = HttpPost(
            Port(), "/ModifyPW2.htm",
            {{"sid", changing}, {"OldPassword", "oldpass"}, {"Password", "newpass1"}, {"Password2", "newpass1"}});
        QVERIFY2(reply.Text().contains(QStringLiteral("修改密码成功！")), qPrintable(reply.Text()));
        QVERIFY(Get("/Top.htm?sid=" + other).contains(TimeOutText));
        // The session that made the change keeps working and still shows pwuser's name.
        QVERIFY(Get("/Top.htm?sid=" + changing).contains(QStringLiteral("改密码")));
        QVERIFY(Get("/Top.htm?sid=" + colleague).contains(QStringLiteral("张三")));
        RestorePassword();
    }

    void requestValidation_data()
    {
        QTest::addColumn<QString>("page");
        // Each change replaces a field of the valid form built in requestValidation.
        QTest::addColumn<QStringList>("changes"); // name=value pairs over a valid form; an empty value drops the field
        QTest::addColumn<QString>("message");
        // A missing leave type gets the general date message, not a message of its own.
        QTest::newRow("no leave type") << "LeaveAdd2.htm" << QStringList{"LeaveType="}
                                       << QStringLiteral("输入的日期错误！");
        QTest::newRow("day 0") << "LeaveAdd2.htm" << QStringList{"SDay=0"} << QStringLiteral("输入的日期错误！");
        QTest::newRow("31 February first")
            << "LeaveAdd2.htm" << QStringList{"SMonth=2", "SDay=31"} << QStringLiteral("输入的开始日期错误！");
        QTest::newRow("31 February last")
            << "LeaveAdd2.htm" << QStringList{"EMonth=2", "EDay=31"} << QStringLiteral("输入的结束日期错误！");
        // A year of five digits is refused as a start date error, not taken apart.
        QTest::newRow("year 10000") << "LeaveAdd2.htm" << QStringList{"SYear=10000"}
                                    << QStringLiteral("输入的开始日期错误！");
        QTest::newRow("first after last")
            << "LeaveAdd2.htm" << QStringList{"SDay=5", "EDay=4"} << QStringLiteral("开始日期大于结束日期！");
        QTest::newRow("same day, afternoon to morning")
            << "LeaveAdd2.htm" << QStringList{"EDay=1", "STime=2", "ETime=1"}
            << QStringLiteral("开始时间大于结束时间！");
        // SDay=0 would be a date error too, but the colleague message is expected. A missing
        // colleague is therefore reported before the dates.
        QTest::newRow("no colleague") << "ReplaceAdd2.htm" << QStringList{"UserID=", "SDay=0"}
                                      << QStringLiteral("请选择要代班的用户！");
        QTest::newRow("replacement, 31 February")
            << "ReplaceAdd2.htm" << QStringList{"SMonth=2", "SDay=31"} << QStringLiteral("输入的开始日期错误！");
    }

    void requestValidation()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, changes);
        const QString sid = Login("zhang", "secret1");
        // A form that would be stored, with every field both pages read. Each row changes only
        // what it tests.
        QMap<QString, QString> fields = {
            {"sid", sid},      {"LeaveType", "1"}, {"UserID", QString::number(Staff["li"])},
            {"SYear", "2024"}, {"SMonth", "3"},    {"SDay", "1"},
            {"STime", "1"},    {"EYear", "2024"},  {"EMonth", "3"},
            {"EDay", "2"},     {"ETime", "3"},     {"Remark", "x"}};
        // Example: "SDay=0" gives name SDay and value 0, which replaces the day. "UserID=" gives
        // an empty value, so UserID is dropped from the form.
        for (const QString &change : changes) {
            const QString name = change.section('=', 0, 0);
            const QString value = change.section('=', 1);
            if (value.isEmpty())
                fields.remove(name);
            else
                fields[name] = value;
        }
        TForm form;
        // A QMap iterates in key order, so the fields are sent sorted by name, not in the order
        // they were written.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            form.append({it.key(), it.value()});
        const QString table = page.startsWith("Leave") ? "Leave" : "Replace";
        // Counted before and after the request: a refused form may add no row.
        const int before = CountRows(table);
        const THttpReply reply = HttpPost(Port(), "/" + page, form);
        // A refusal answers 200 with a message; a stored request would redirect.
        QCOMPARE(reply.Status, 200);
        QFETCH(QString, message);
        QVERIFY2(reply.Text().contains(message), qPrintable(reply.Text()));
        QCOMPARE(CountRows(table), before);
    }

    // A control character (NUL above all) in any field's name or value is refused where the request is
    // read, for anonymous visitors too, with the same page on both engines: nothing is stored or
    // compared, and the database meets no error.
    void controlCharactersAreRefused_data()
    {
        // Each row puts one control character into one field or field name over a form that is
        // otherwise valid for every page. The refusal must therefore come from that character
        // alone.
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const auto row = [](const char *name, const char *page, bool loggedIn, const QString &field,
                            const QString &value) { QTest::newRow(name) << page << loggedIn << field << value; };
        // The login rows run without a session, so refusal applies to anonymous requests too.
        row("login name with NUL", "Login.htm", false, "LoginName", QStringLiteral("zhang") + QChar(0));
        row("made-up login name with NUL", "Login.htm", false, "LoginName", QStringLiteral("no") + QChar(0) + "one");
        row("password with NUL", "Login.htm", false, "Password", QStringLiteral("secret1") + QChar(0));
        row("leave reason with NUL", "LeaveAdd2.htm", true, "Remark", QStringLiteral("病") + QChar(0) + "假");
        row("leave reason with a line feed", "LeaveAdd2.htm", true, "Remark", "a\nb");
        row("replacement reason with an escape", "ReplaceAdd2.htm", true, "Remark", "\x1b[31m");
        // U+0085 is a C1 control character, outside the ASCII range.
        row("replacement reason with a C1 control", "ReplaceAdd2.htm", true, "Remark", QString(QChar(0x85)));
        // The literal is split because "\x01def" would read d, e and f as further hex digits of
        // one escape.
        row("new password with a control character", "ModifyPW2.htm", true, "Password",
            "abc\x01"
            "def");
        // A query key that only the list page reads, sent by POST like the other rows.
        row("query key with NUL", "Leave.htm", true, "ch", QStringLiteral("1") + QChar(0));
        // Here the control character sits in the field's name, and its value is ordinary.
        row("a field's name", "LeaveAdd2.htm", true, QStringLiteral("Re") + QChar(0) + "mark", "x");
        // The row is named after the DEL character U+007F. Its page name is only a marker that
        // controlCharactersAreRefused maps to LeaveAdd2.htm.
        row("delete", "DEL.htm", true, "Remark", QString(QChar(0x7f)));
    }

    void controlCharactersAreRefused()
    {
        QFETCH(QString, page);
        QFETCH(bool, loggedIn);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Taken before the request, so ErrorsOf at the end checks only this test database's errors
        // from the request on.
        const TPostgresLog serverLog;
        // pwuser logs in only for pages that need a session. Login rows send no sid, so their
        // refusal cannot come from a session check.
        const QString sid = loggedIn ? Login("pwuser", "oldpass") : QString();
        // One form serves every page: login fields, password-change fields and request fields all
        // hold valid values.
        QMap<QString, QString> fields = {{"LoginName", "pwuser"},
                                         {"Password", "oldpass"},
                                         {"OldPassword", "oldpass"},
                                         {"Password2", "newpass1"},
                                         {"LeaveType", "1"},
                                         {"UserID", "1"},
                                         {"SYear", "2024"},
                                         {"SMonth", "3"},
                                         {"SDay", "1"},
                                         {"STime", "1"},
                                         {"EYear", "2024"},
                                         {"EMonth", "3"},
                                         {"EDay", "2"},
                                         {"ETime", "3"},
                                         {"Remark", "x"}};
        if (loggedIn)
            fields["sid"] = sid;
        // Overwrites the valid value, or adds the field when its name holds the control character.
        fields[field] = value;
        TForm form;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            form.append({it.key(), it.value()});
        const int leave = CountRows("Leave");
        const int replace = CountRows("Replace");
        // The DEL row is sent to the leave form.
        const THttpReply reply = HttpPost(Port(), "/" + (page == "DEL.htm" ? QString("LeaveAdd2.htm") : page), form);
        // Refused with 400 where the request is read, unlike form validation, which answers 200.
        QCOMPARE(reply.Status, 400);
        QVERIFY2(reply.Text().contains(QStringLiteral("输入的内容含有控制字符")), qPrintable(reply.Text()));
        QCOMPARE(CountRows("Leave"), leave);
        QCOMPARE(CountRows("Replace"), replace);
        QCOMPARE(serverLog.ErrorsOf(Test->Settings.Name), QStringList());
        // The password stayed, and the session goes on.
        QVERIFY(!Login("pwuser", "oldpass").isEmpty());
        if (loggedIn)
            QVERIFY(Get("/Leave.htm?sid=" + sid).contains("<table"));
    }

    void requestsAreStoredPendingAndListed()
    {
        const QString sid = Login("zhang", "secret1");
        const QDate today = QDate::currentDate();
        // Period 0 at the start and 7 at the end lie outside the values 1 to 3 used elsewhere, and
        // they must still be stored exactly.
        const TForm dates = {{"SYear", QString::number(today.year())}, {"SMonth", QString::number(today.month())},
                             {"SDay", QString::number(today.day())},   {"STime", "0"},
                             {"EYear", QString::number(today.year())}, {"EMonth", QString::number(today.month())},
                             {"EDay", QString::number(today.day())},   {"ETime", "7"}};
        // The remark carries blanks on both sides.
        const THttpReply leave =
            HttpPost(Port(), "/LeaveAdd2.htm",
                     TForm{{"sid", sid}, {"LeaveType", "2"}, {"Remark", QStringLiteral("  出差去北京 ")}} + dates);
        QCOMPARE(leave.Status, 302);
        QCOMPARE(QString::fromUtf8(leave.Location()), "Leave.htm?sid=" + sid);

        auto database = Database();
        TDbQuery row(*database);
        // The row is found by the trimmed remark, so the blanks around it were removed before
        // storing.
        QVERIFY(
            row.Exec("select Active,UserID,Type,StartDate,StartTime,EndDate,EndTime,Remark from Leave where Remark=?",
                     {QStringLiteral("出差去北京")}));
        QVERIFY(row.Next());
        // 0 is the pending state; all the approval cases start from it.
        QCOMPARE(row.Int(Leave::Active), 0);
        QCOMPARE(row.Int(Leave::UserID), Staff["zhang"]);
        QCOMPARE(row.Int(Leave::Type), 2);
        QCOMPARE(row.DateTime(Leave::StartDate), Day(today));
        QCOMPARE(row.Int(Leave::StartTime), 0); // periods are stored as sent
        QCOMPARE(row.DateTime(Leave::EndDate), Day(today));
        QCOMPARE(row.Int(Leave::EndTime), 7);

        const QString list = Get("/Leave.htm?sid=" + sid);
        // The type number 2 is shown by its name, next to the "not approved" cell.
        QVERIFY(list.contains(QStringLiteral("<td>出差</td><td>否</td>")));
        QVERIFY(list.contains(QStringLiteral("出差去北京")));
        QVERIFY(list.contains(QStringLiteral("<a href=\"LeaveDel.htm?num=")));

        // A replacement request takes the same dates with li as the colleague; the remark is left
        // out.
        const THttpReply replace =
            HttpPost(Port(), "/ReplaceAdd2.htm", TForm{{"sid", sid}, {"UserID", QString::number(Staff["li"])}} + dates);
        QCOMPARE(replace.Status, 302);
        QCOMPARE(QString::fromUtf8(replace.Location()), "Replace.htm?sid=" + sid);
        const QString mine = Get("/Replace.htm?sid=" + sid);
        // The row names the applicant, then the colleague, then the approval state.
        QVERIFY2(mine.contains(QStringLiteral("<td>张三</td><td>李四</td><td>否</td>")), qPrintable(mine));
        QVERIFY(mine.contains("ReplaceDel.htm?num="));
        // The colleague sees the request with his own name, but may not delete it.
        const QString colleague = Get("/Replace.htm?sid=" + Login("li", "secret2"));
        QVERIFY(colleague.contains(QStringLiteral("<td>张三</td><td>李四</td><td>否</td>")));
        QVERIFY(!colleague.contains("ReplaceDel.htm"));
    }

    // After filing a request for another month, its list opens on that month and shows it.
    void listOpensOnTheMonthOfANewRequest_data()
    {
        // The second column names the form field that carries the request's second number: the
        // leave type for Leave, the colleague for Replace.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("number");
        QTest::newRow("leave") << "Leave"
                               << "LeaveType";
        QTest::newRow("replacement") << "Replace"
                                     << "UserID";
    }

    void listOpensOnTheMonthOfANewRequest()
    {
        QFETCH(QString, table);
        QFETCH(QString, number);
        const QString sid = Login("zhang", "secret1");
        // Three months ahead, so the list cannot be showing this month by default.
        const QDate start = QDate::currentDate().addMonths(3);
        const QString remark = QStringLiteral("三个月后%1").arg(table);
        const THttpReply filed = HttpPost(Port(), "/" + table + "Add2.htm",
                                          {{"sid", sid},
                                           {number, QString::number(table == "Leave" ? 1 : Staff["li"])},
                                           {"SYear", QString::number(start.year())},
                                           {"SMonth", QString::number(start.month())},
                                           {"SDay", "1"},
                                           {"STime", "1"},
                                           {"EYear", QString::number(start.year())},
                                           {"EMonth", QString::number(start.month())},
                                           {"EDay", "2"},
                                           {"ETime", "3"},
                                           {"Remark", remark}});
        QCOMPARE(filed.Status, 302);
        // The redirect's own target is fetched, so the month it opens on is the one the site chose
        // after filing.
        const QString list = Get("/" + QString::fromUtf8(filed.Location()));
        // The month is written without a leading zero, as int arguments give it, for example
        // 2025年3月.
        QVERIFY2(list.contains(QStringLiteral("%1年%2月").arg(start.year()).arg(start.month())), qPrintable(list));
        QVERIFY(list.contains(remark));
    }

    void replacementFormListsEveryEmployee()
    {
        const QString sid = Login("zhang", "secret1");
        const QString form = Get("/ReplaceAdd1.htm?sid=" + sid);
        // Staff includes the inactive "gone", so the list holds inactive employees as well.
        for (const QString &login : Staff.keys())
            QVERIFY2(form.contains(QStringLiteral("<option value=\"%1\">").arg(Staff[login])), qPrintable(login));
        // Each number stands beside its own employee's name.
        QVERIFY(form.contains(
            QStringLiteral("<option value=\"%1\">&lt;b&gt;坏&lt;/b&gt;&amp;</option>").arg(Staff["evil"])));
        QVERIFY(form.contains(QStringLiteral("<option value=\"%1\">改密码</option>").arg(Staff["pwuser"])));
        // Neither the list placeholder nor the [UserName] tag may be left in the page.
        QVERIFY(!form.contains("<!--UserList-->"));
        QVERIFY(form.contains(QStringLiteral("name=\"SYear\" value=\"%1\"").arg(QDate::currentDate().year())));
        QVERIFY(!form.contains("[UserName]"));
    }

    // The form's list is kept between requests, and a change of the staff made by another program, an
    // employee added, renamed or deleted, shows at the next request; a template's change too.
    void replacementFormFollowsTheStaff()
    {
        const QString sid = Login("zhang", "secret1");
        const auto form = [&] { return Get("/ReplaceAdd1.htm?sid=" + sid); };
        QVERIFY(form().contains(QStringLiteral("张三")));
        auto database = Database();
        // Changes go through the staff store as another program makes them, not through the site.
        TStaffStore staff(*database);
        TStaffInput input;
        input.LoginName = QStringLiteral("newcomer");
        input.UserName = QStringLiteral("新来的");
        input.Password = QStringLiteral("newcomer1");
        input.Business = 7;
        const TResult<int> added = staff.AddUser(input, 0, 0);
        QVERIFY(added);
        // The newcomer appears at the next request although the form was already built once.
        QVERIFY(form().contains(QStringLiteral("<option value=\"%1\">新来的</option>").arg(*added)));

        const std::optional<TStaffRecord> stored = *staff.ReadUser(*added, TColumnList{Staff::Num});
        input.UserName = QStringLiteral("改了名的");
        // The two false arguments are passed as they stand; only the name differs from the stored
        // row.
        QVERIFY(staff.ModifyUser(*stored, input, false, false).ValueOr(std::nullopt));
        QString text = form();
        QVERIFY(text.contains(QStringLiteral("<option value=\"%1\">改了名的</option>").arg(*added)));
        // The old name may not linger in a kept list.
        QVERIFY(!text.contains(QStringLiteral("新来的")));

        QVERIFY(staff.DeleteUser(*added).ValueOr(false));
        QVERIFY(!form().contains(QStringLiteral("<option value=\"%1\">").arg(*added)));

        // A password changed, as at every login's password change, is no change of the list: the kept
        // list stays in use, and it is still right.
        QVERIFY(staff.SetPasswordDigest(Staff["li"], Md5Hex("secret2")).ValueOr(false));
        QVERIFY(form().contains(QStringLiteral("<option value=\"%1\">李四</option>").arg(Staff["li"])));

        // The template's rows as the installation changes them.
        const QString path = QDir(Www()).filePath("ReplaceAdd1.htm");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The only change to the template is a class on the option row, so any output with it must
        // have been built from the new file.
        file.write(
            QByteArray(original).replace("<option value=\"[UserID]\">", "<option class=\"new\" value=\"[UserID]\">"));
        file.close();
        text = form();
        // The template is put back before the assertion, so a failed check does not leave the
        // changed file for later cases.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
        QVERIFY(text.contains(QStringLiteral("<option class=\"new\" value=\"%1\">李四</option>").arg(Staff["li"])));
    }

    void employeeDeletesOnlyHisOwnPendingRequests_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("deleted");
        // Active 0 is pending and -1 is an administrator's approval. A positive number such as 3
        // is the kind of value a web approval stores (see approvalRights).
        QTest::newRow("own pending leave") << "Leave"
                                           << "zhang" << 0 << true;
        QTest::newRow("another's pending leave") << "Leave"
                                                 << "li" << 0 << false;
        QTest::newRow("own leave approved by an administrator") << "Leave"
                                                                << "zhang" << -1 << false;
        QTest::newRow("own leave approved on the web") << "Leave"
                                                       << "zhang" << 3 << false;
        QTest::newRow("own pending replacement") << "Replace"
                                                 << "zhang" << 0 << true;
        QTest::newRow("a replacement of his shift by another") << "Replace"
                                                               << "li" << 0 << false;
    }

    void employeeDeletesOnlyHisOwnPendingRequests()
    {
        QFETCH(QString, table);
        QFETCH(QString, owner);
        QFETCH(int, active);
        QFETCH(bool, deleted);
        const QDate day(2024, 3, 1);
        // For Replace the colleague is always zhang. The row owned by li is then a replacement of
        // zhang's shift, which zhang still may not delete.
        const int num = AddRequest(table, Staff[owner], table == "Leave" ? 1 : Staff["zhang"], day, 1, day, 3, active);
        QVERIFY(num > 0);
        const QString sid = Login("zhang", "secret1");
        const THttpReply reply =
            HttpGet(Port(), QStringLiteral("/%1Del.htm?num=%2&sid=%3").arg(table).arg(num).arg(sid));
        if (deleted) {
            QCOMPARE(reply.Status, 302);
            QCOMPARE(QString::fromUtf8(reply.Location()), table + ".htm?sid=" + sid);
            // Deleted means the row is gone, not marked.
            QVERIFY(!ActiveOf(table, num));
        } else {
            // The reason differs: zhang's own decided request is "already approved", and another
            // employee's request is "only your own".
            QVERIFY(reply.Text().contains(DeleteFailed + (owner == "zhang" ? QStringLiteral("该申请已审批")
                                                                           : QStringLiteral("只能删除自己的申请"))));
            QCOMPARE(ActiveOf(table, num), active);
        }
        // A number with no row gets the "does not exist" reason, checked after every row.
        QVERIFY(Get(QStringLiteral("/%1Del.htm?num=999999&sid=%2").arg(table, sid))
                    .contains(DeleteFailed + QStringLiteral("该申请不存在")));
    }

    void approvalRights_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("approver");
        QTest::addColumn<QString>("applicant");
        QTest::addColumn<int>("days");
        // Active before the request; 0 is pending and -1 is an administrator's approval.
        QTest::addColumn<int>("active"); // before
        // The en value sent: 1 decides the request, 0 and 2 withdraw it, and an empty string sends
        // no en at all, which also withdraws.
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("refusal"); // empty: decided
        // Either a login name, whose staff number the approval stores in Active, or a plain number
        // such as 0 for pending.
        QTest::addColumn<QString>("after");   // Active afterwards: a login name's number, or a number
        // Level 3 may decide two days of a level 7 applicant. Three days are refused, and so is a
        // level 4 applicant, whatever the length.
        QTest::newRow("level 3 decides 2 days of level 7") << "AppLeaveEn"
                                                           << "director"
                                                           << "zhang" << 2 << 0 << "1"
                                                           << ""
                                                           << "director";
        QTest::newRow("level 3, 3 days") << "AppLeaveEn"
                                         << "director"
                                         << "zhang" << 3 << 0 << "1"
                                         << QStringLiteral("该请假条的请假时间过长，您只能审批 2 天或以内的请假条！")
                                         << "0";
        // The refusal names the position that is needed.
        QTest::newRow("level 3, a level 4 applicant")
            << "AppLeaveEn"
            << "director"
            << "deputy" << 1 << 0 << "1" << QStringLiteral("该职务的请假条，需要 校长 或以上职务的人员才有权审批！")
            << "0";
        QTest::newRow("level 1, 10 days of level 4") << "AppLeaveEn"
                                                     << "boss"
                                                     << "deputy" << 10 << 0 << "1"
                                                     << ""
                                                     << "boss";
        // An approver may decide his own request when it is within his limits.
        QTest::newRow("own request within the limit") << "AppLeaveEn"
                                                      << "boss"
                                                      << "boss" << 3 << 0 << "1"
                                                      << ""
                                                      << "boss";
        QTest::newRow("replaces an administrator's approval") << "AppLeaveEn"
                                                              << "director"
                                                              << "zhang" << 1 << -1 << "1"
                                                              << ""
                                                              << "director";
        QTest::newRow("withdraw") << "AppLeaveEn"
                                  << "boss"
                                  << "zhang" << 1 << -1 << "0"
                                  << ""
                                  << "0";
        QTest::newRow("en 2 withdraws") << "AppLeaveEn"
                                        << "boss"
                                        << "zhang" << 1 << 0 << "2"
                                        << ""
                                        << "0";
        QTest::newRow("no en withdraws") << "AppLeaveEn"
                                         << "boss"
                                         << "zhang" << 1 << 5 << ""
                                         << ""
                                         << "0";
        // Withdrawing a decision needs the same rights as making it; the administrator's -1 stays.
        QTest::newRow("withdraw needs the rights too")
            << "AppLeaveEn"
            << "director"
            << "deputy" << 1 << -1 << "0" << QStringLiteral("该职务的请假条，需要 校长 或以上职务的人员才有权审批！")
            << "-1";
        QTest::newRow("replacement decided") << "AppReplaceEn"
                                             << "director"
                                             << "chief" << 2 << 0 << "1"
                                             << ""
                                             << "director";
        QTest::newRow("replacement too long")
            << "AppReplaceEn"
            << "director"
            << "zhang" << 3 << 0 << "1" << QStringLiteral("该换班的时间过长，您只能审批 2 天或以内的换班请求！") << "0";
        QTest::newRow("replacement of level 4")
            << "AppReplaceEn"
            << "director"
            << "deputy" << 1 << 0 << "1" << QStringLiteral("该职务的换班请求，需要 校长 或以上职务的人员才有权审批！")
            << "0";
    }

    void approvalRights()
    {
        QFETCH(QString, page);
        QFETCH(QString, approver);
        QFETCH(QString, applicant);
        QFETCH(int, days);
        QFETCH(int, active);
        QFETCH(QString, en);
        QFETCH(QString, refusal);
        QFETCH(QString, after);
        const QString table = page.startsWith("AppLeave") ? "Leave" : "Replace";
        const QDate start(2024, 3, 30); // the range crosses a month end
        // The request runs from period 3 of its first day to period 1 of its last; days counts
        // both ends. Example: 3 days from 2024-03-30 ends on 2024-04-01, across the month end.
        const int num = AddRequest(table, Staff[applicant], table == "Leave" ? 1 : Staff["li"], start, 3,
                                   start.addDays(days - 1), 1, active);
        QVERIFY(num > 0);
        // Only boss and director approve in these rows, each with his own password.
        const QString sid = Login(approver, approver == "boss" ? "bosspw" : "dirpw1");
        QVERIFY(!sid.isEmpty());
        // An empty en leaves the parameter out entirely, which the "no en withdraws" row relies
        // on.
        const QString query = en.isEmpty() ? QString() : "&en=" + en;
        const THttpReply reply =
            HttpGet(Port(), QStringLiteral("/%1.htm?num=%2%3&sid=%4").arg(page).arg(num).arg(query, sid));
        // A decision, or a withdrawal, redirects back to the approval list; a refusal answers 200
        // with the reason.
        if (refusal.isEmpty()) {
            QCOMPARE(reply.Status, 302);
            QCOMPARE(QString::fromUtf8(reply.Location()), QStringLiteral("App%1.htm?sid=%2").arg(table, sid));
        } else {
            QCOMPARE(reply.Status, 200);
            QVERIFY2(reply.Text().contains(refusal), qPrintable(reply.Text()));
        }
        // Active must be the approver's staff number after a decision, 0 after a withdrawal, and
        // unchanged after a refusal.
        QCOMPARE(ActiveOf(table, num), Staff.contains(after) ? Staff[after] : after.toInt());
    }

    void approvalRefusedWithoutRights()
    {
        const QDate day(2024, 3, 1);
        // A pending leave of zhang's that none of these requests may decide.
        const int num = AddRequest("Leave", Staff["zhang"], 1, day, 1, day, 3);
        // An employee without approval rights reaches none of the approvers' pages.
        const QString employee = Login("zhang", "secret1");
        // Each prefix ends in "?" or "&", so num and sid follow directly. Every page answers 403
        // with a page that links the style sheet.
        for (const QString page : {"AppLeave.htm?", "AppReplace.htm?", "AppLeaveEn.htm?en=1&", "AppLeaveDel.htm?",
                                   "Stat.htm?", "StatContinue.htm?"}) {
            const THttpReply reply =
                HttpGet(Port(), QStringLiteral("/%1num=%2&sid=%3").arg(page).arg(num).arg(employee));
            QCOMPARE(reply.Status, 403);
            QVERIFY2(reply.Text().contains(QStringLiteral("您没有审批权限")) && reply.Text().contains("Style.css"),
                     qPrintable(page));
        }
        QCOMPARE(ActiveOf("Leave", num), 0);

        // A request number without a row: no position may decide it.
        const QString boss = Login("boss", "bosspw");
        QVERIFY(Get("/AppLeaveEn.htm?num=999999&en=1&sid=" + boss)
                    .contains(QStringLiteral("该职务的请假条，需要  或以上职务的人员才有权审批！")));

        // The refusal for the missing row leaves every real row undecided too.
        QCOMPARE(ActiveOf("Leave", num), 0);
    }

    // An employee deleted or deactivated after his login loses his sessions at their next request.
    void sessionsOfInactiveEmployeesEnd_data()
    {
        QTest::addColumn<QString>("change");
        // Both statements take the temporary employee's number as their only parameter.
        QTest::newRow("deleted") << "delete from Staff where Num=?";
        QTest::newRow("deactivated") << "update Staff set Active=0 where Num=?";
    }

    void sessionsOfInactiveEmployeesEnd()
    {
        QFETCH(QString, change);
        const QDate day(2024, 3, 1);
        const int num = AddRequest("Leave", Staff["zhang"], 1, day, 1, day, 3);
        auto database = Database();
        // A level 1 employee made for this row only. His request for approval would be decided if
        // his session still counted.
        const int temporary = AddStaff(*database, "acting", QStringLiteral("代理校长"), "actpw1", 1);
        const QString acting = Login("acting", "actpw1");
        QVERIFY(Get("/Top.htm?sid=" + acting).contains(QStringLiteral("代理校长")));
        TDbQuery query(*database);
        QVERIFY(query.Exec(change, {temporary}));
        // The first request after the change already times out, and the leave stays pending.
        QVERIFY(Get(QStringLiteral("/AppLeaveEn.htm?num=%1&en=1&sid=%2").arg(num).arg(acting)).contains(TimeOutText));
        QCOMPARE(ActiveOf("Leave", num), 0);
        // Made active again, he must log in again: the session is gone.
        QVERIFY(query.Exec("update Staff set Active=1 where Num=?", {temporary}));
        QVERIFY(Get("/Top.htm?sid=" + acting).contains(TimeOutText));
        QVERIFY(Get("/LeaveAdd1.htm?sid=" + acting).contains(TimeOutText));
    }

    void approverDeletesAnyPendingRequest_data()
    {
        // Only pending rows may be deleted, and an approver's level does not limit deleting the
        // way it limits deciding.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("approver");
        QTest::addColumn<QString>("applicant");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("pending leave") << "AppLeaveDel"
                                       << "boss"
                                       << "zhang" << 0 << true;
        QTest::newRow("approved leave") << "AppLeaveDel"
                                        << "boss"
                                        << "zhang" << -1 << false;
        QTest::newRow("level 3 may delete what only level 1 decides") << "AppLeaveDel"
                                                                      << "director"
                                                                      << "deputy" << 0 << true;
        // The empty applicant is stored as 9999, a number without a staff row.
        QTest::newRow("a deleted employee's pending leave") << "AppLeaveDel"
                                                            << "director"
                                                            << "" << 0 << true;
        QTest::newRow("level 3 for level 5") << "AppLeaveDel"
                                             << "director"
                                             << "chief" << 0 << true;
        QTest::newRow("pending replacement") << "AppReplaceDel"
                                             << "director"
                                             << "zhang" << 0 << true;
        // Active 7 stands for an approval already made, so the delete is refused.
        QTest::newRow("approved replacement") << "AppReplaceDel"
                                              << "boss"
                                              << "zhang" << 7 << false;
    }

    void approverDeletesAnyPendingRequest()
    {
        QFETCH(QString, page);
        QFETCH(QString, approver);
        QFETCH(QString, applicant);
        QFETCH(int, active);
        QFETCH(bool, deleted);
        const QString table = page.startsWith("AppLeave") ? "Leave" : "Replace";
        const QDate day(2024, 3, 1);
        // The Leave row's second value is the leave type 1; the Replace row's colleague is li.
        const int num = AddRequest(table, applicant.isEmpty() ? 9999 : Staff[applicant],
                                   table == "Leave" ? 1 : Staff["li"], day, 1, day, 3, active);
        const QString sid = Login(approver, approver == "boss" ? "bosspw" : "dirpw1");
        const THttpReply reply = HttpGet(Port(), QStringLiteral("/%1.htm?num=%2&sid=%3").arg(page).arg(num).arg(sid));
        if (deleted) {
            QCOMPARE(reply.Status, 302);
            // A deletion redirects back to the list for the table it was made from.
            QCOMPARE(QString::fromUtf8(reply.Location()), QStringLiteral("App%1.htm?sid=%2").arg(table, sid));
            QVERIFY(!ActiveOf(table, num));
        } else {
            QVERIFY2(reply.Text().contains(DeleteFailed + QStringLiteral("该申请已审批，不能删除！")),
                     qPrintable(reply.Text()));
            QCOMPARE(ActiveOf(table, num), active);
        }
    }

    void monthPagesMoveTheSessionsMonth()
    {
        const QString sid = Login("li", "secret2");
        // The session starts on the current month.
        const TMonth today = TMonth::Of(QDate::currentDate());
        QVERIFY(Get("/Leave.htm?sid=" + sid).contains(today.Title()));
        // ch=2 moves the session one month forward and ch=1 one month back. The month belongs to
        // the session, not to the page.
        QVERIFY(Get("/Leave.htm?sid=" + sid + "&ch=2").contains(today.Next().Title()));
        // Every month page of the session follows, and other values of ch keep the month.
        QVERIFY(Get("/Record.htm?sid=" + sid).contains(today.Next().Title()));
        QVERIFY(Get("/Replace.htm?sid=" + sid + "&ch=abc").contains(today.Next().Title()));
        QVERIFY(Get("/Replace.htm?sid=" + sid + "&ch=3").contains(today.Next().Title()));
        // Adjust.htm shares the month too: from next month, ch=1 brings it back to this month.
        QVERIFY(Get("/Adjust.htm?sid=" + sid + "&ch=1").contains(today.Title()));
        QVERIFY(Get("/Leave.htm?sid=" + sid + "&ch=1").contains(today.Previous().Title()));
        // Another session of the same employee keeps its own month.
        QVERIFY(Get("/Leave.htm?sid=" + Login("li", "secret2")).contains(today.Title()));
    }

    void listsShowEveryRequestThatOverlapsTheMonth()
    {
        // Months far from the other cases' rows, so only these four requests fall into them.
        const TMonth before{2031, 1}, month{2031, 2}, after{2031, 3};
        const int employee = Staff["chief"];
        // Example for February 2031: "across" (Jan 20 to Mar 10) and "ends-on-first" (ending Feb
        // 1) overlap it. "ends-before" (ending Jan 31) and "starts-after" (from Mar 1) do not.
        const int across = AddRequest("Leave", employee, 1, QDate(2031, 1, 20), 1, QDate(2031, 3, 10), 3, 0, "across");
        const int endsOnFirst =
            AddRequest("Leave", employee, 1, QDate(2031, 1, 25), 1, QDate(2031, 2, 1), 1, 0, "ends-on-first");
        const int endsBefore =
            AddRequest("Leave", employee, 1, QDate(2031, 1, 2), 1, QDate(2031, 1, 31), 3, 0, "ends-before");
        const int startsAfter =
            AddRequest("Leave", employee, 1, QDate(2031, 3, 1), 1, QDate(2031, 3, 2), 3, 0, "starts-after");
        QVERIFY(across && endsOnFirst && endsBefore && startsAfter);
        const QString sid = Login("chief", "chiefpw");
        // Moves the session to the month, then fetches the page, which shows that month.
        const auto shown = [&](const TMonth &m, const QString &page) {
            GoToMonth(sid, m);
            return Get(QStringLiteral("/%1?sid=%2").arg(page, sid));
        };
        const QString february = shown(month, "Leave.htm");
        QVERIFY(february.contains(month.Title()));
        QVERIFY(february.contains("across"));
        QVERIFY(february.contains("ends-on-first"));
        QVERIFY(!february.contains("ends-before"));
        QVERIFY(!february.contains("starts-after"));
        // The row shows the request's own dates, not the month's; periods 1 and 3 are written as
        // morning and evening.
        QVERIFY(february.contains(
            QStringLiteral("<td>请假</td><td>否</td><td>2031-01-20 上午</td><td>2031-03-10 晚上</td>")));
        // The same request also appears in the month it starts in and, for "starts-after", in
        // March.
        QVERIFY(shown(before, "Leave.htm").contains("across"));
        QVERIFY(shown(after, "Leave.htm").contains("starts-after"));
        // The approvers see the same month with the applicant's name.
        const QString boss = Login("boss", "bosspw");
        // boss has his own session, which starts on the current month and must be moved as well.
        GoToMonth(boss, month);
        const QString approvals = Get("/AppLeave.htm?sid=" + boss);
        QVERIFY2(approvals.contains(QStringLiteral("<td>孙科长</td><td>请假</td><td>否</td><td>2031-01-20 上午</td>")),
                 qPrintable(approvals));
        // The approval link sends en=1, and the delete link goes to AppLeaveDel, both for the same
        // row.
        QVERIFY(approvals.contains(
            QStringLiteral("AppLeaveEn.htm?num=%1&en=1&sid=%2\"><img src=\"Images/AppEn.gif\" width=\"16\" "
                           "height=\"16\" border=\"0\"  title=\"审批\" /></a>")
                .arg(across)
                .arg(boss)));
        QVERIFY(approvals.contains(
            QStringLiteral("AppLeaveDel.htm?num=%1&sid=%2\"><img src=\"Images/Delete.gif\"").arg(across).arg(boss)));
    }

    void replacementNamesAndMissingColleagues()
    {
        // A month of its own, so the page holds only these three rows.
        const QDate day(2032, 5, 3);
        const int chief = Staff["chief"];
        AddRequest("Replace", chief, Staff["li"], day, 1, day, 1, 0, "r-li");
        // chief is the colleague here. The row is approved by an administrator and shown as
        // approved.
        AddRequest("Replace", Staff["zhang"], chief, day, 2, day, 2, asAdministrator, "r-zhang");
        // 987654 names no staff row, so the colleague cell is empty.
        AddRequest("Replace", chief, 987654, day, 3, day, 3, 0, "r-nobody");
        const QString sid = Login("chief", "chiefpw");
        GoToMonth(sid, TMonth{2032, 5});
        const QString list = Get("/Replace.htm?sid=" + sid);
        QVERIFY2(list.contains(QStringLiteral("<td>孙科长</td><td>李四</td><td>否</td><td>2032-05-03 上午</td>")),
                 qPrintable(list));
        QVERIFY(list.contains(QStringLiteral("<td>张三</td><td>孙科长</td><td>是</td><td>2032-05-03 下午</td>")));
        QVERIFY(list.contains(QStringLiteral("<td>孙科长</td><td>&nbsp;</td><td>否</td><td>2032-05-03 晚上</td>")));
        // Only chief's own pending rows, r-li and r-nobody, get a delete link; the approved row
        // where he is the colleague gets none.
        QCOMPARE(list.count("ReplaceDel.htm?num="), 2);
        QVERIFY(list.contains(QStringLiteral("border=\"0\"  title=\"删除\" /></a>")));
    }

    void textsFromTheDatabaseAndTheRequestAreEscaped()
    {
        const QString sid = Login("evil", "evilpw");
        // The name from the database is escaped on the top page as well.
        QVERIFY(Get("/Top.htm?sid=" + sid).contains(QStringLiteral("&lt;b&gt;坏&lt;/b&gt;&amp;")));
        // The remark holds markup and two template tags. It must come out escaped and with the
        // tags left as text, not filled in.
        const QString remark = "<script>alert(\"x\")</script> [SID] & [Content]";
        const QDate today = QDate::currentDate();
        const TForm form = {{"sid", sid},
                            {"LeaveType", "1"},
                            {"SYear", QString::number(today.year())},
                            {"SMonth", QString::number(today.month())},
                            {"SDay", "1"},
                            {"STime", "1"},
                            {"EYear", QString::number(today.year())},
                            {"EMonth", QString::number(today.month())},
                            {"EDay", "1"},
                            {"ETime", "3"},
                            {"Remark", remark}};
        QCOMPARE(HttpPost(Port(), "/LeaveAdd2.htm", form).Status, 302);
        // Quotes become &quot;, while the bracketed tags stay as typed.
        const QString escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; [SID] &amp; [Content]";
        const QString own = Get("/Leave.htm?sid=" + sid);
        QVERIFY2(own.contains(escaped), qPrintable(own));
        QVERIFY(!own.contains("<script>"));
        const QString approvals = Get("/AppLeave.htm?sid=" + Login("boss", "bosspw"));
        QVERIFY(approvals.contains(escaped));
        // On the approver's list the applicant's name is escaped too.
        QVERIFY(approvals.contains(QStringLiteral("<td>&lt;b&gt;坏&lt;/b&gt;&amp;</td>")));
        QVERIFY(!approvals.contains("<script>"));
    }

    void staticFilesStayInsideWww_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("picture") << QByteArray("/Images/Delete.gif") << 200 << QByteArray("image/gif");
        QTest::newRow("style sheet") << QByteArray("/Style.css") << 200 << QByteArray("text/css; charset=utf-8");
        QTest::newRow("a template as it is")
            << QByteArray("/TimeOut.htm") << 200 << QByteArray("text/html; charset=utf-8");
        // A link inside WWW that points to a file also inside WWW is served with the target's
        // type.
        QTest::newRow("link that stays inside")
            << QByteArray("/inside.css") << 200 << QByteArray("text/css; charset=utf-8");
        // Each path below tries to leave the folder: by "..", encoded dots, an encoded backslash,
        // a doubled slash, or a link that points outside. Folders themselves are not served
        // either.
        QTest::newRow("dot dot") << QByteArray("/../KRVWeb") << 404 << QByteArray();
        QTest::newRow("dot dot below a folder") << QByteArray("/Images/../../KRVWeb") << 404 << QByteArray();
        QTest::newRow("encoded dot dot") << QByteArray("/%2e%2e/KRVWeb") << 404 << QByteArray();
        QTest::newRow("encoded backslashes") << QByteArray("/..%5cKRVWeb") << 404 << QByteArray();
        QTest::newRow("absolute path") << QByteArray("//etc/passwd") << 404 << QByteArray();
        QTest::newRow("link out of WWW") << QByteArray("/outside.txt") << 404 << QByteArray();
        QTest::newRow("folder") << QByteArray("/Images") << 404 << QByteArray();
        QTest::newRow("folder with slash") << QByteArray("/Images/") << 404 << QByteArray();
        QTest::newRow("missing") << QByteArray("/nothing.gif") << 404 << QByteArray();
    }

    void staticFilesStayInsideWww()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        const QString outside = QDir(Test->Home).filePath("secret.txt");
        // The secret file and both links are made by the first row; later rows find them in place.
        if (!QFile::exists(outside)) {
            QFile secret(outside);
            QVERIFY(secret.open(QIODevice::WriteOnly));
            secret.write("top secret");
            secret.close();
            // outside.txt points out of WWW; inside.css points to Style.css within it.
            QVERIFY(QFile::link(outside, QDir(Www()).filePath("outside.txt")));
            QVERIFY(QFile::link(QDir(Www()).filePath("Style.css"), QDir(Www()).filePath("inside.css")));
        }
        const THttpReply reply = HttpRequest(Port(), "GET", target);
        // A 400 is accepted wherever 404 is expected, since either refuses the path.
        QVERIFY2(reply.Status == status || (status == 404 && reply.Status == 400),
                 qPrintable(QString::number(reply.Status)));
        // The literal is split because "\x7fELF" would read the E as a further hex digit. A body
        // starting 0x7f "ELF" would be an executable file.
        QVERIFY(!reply.Body.startsWith("\x7f"
                                       "ELF"));
        // The bodies are also checked for the secret file's text and the start of a passwd line.
        QVERIFY(!reply.Body.contains("top secret"));
        QVERIFY(!reply.Body.contains("root:"));
        if (status == 200)
            QCOMPARE(reply.Headers.value("content-type"), contentType);
    }

    void missingTemplates()
    {
        const QString sid = Login("zhang", "secret1");
        QDir www(Www());
        // The template is renamed back before the assertions, so later cases find it whatever
        // happens here.
        QVERIFY(www.rename("Bottom.htm", "Bottom.htm.away"));
        const THttpReply bottom = HttpGet(Port(), "/Bottom.htm?sid=" + sid);
        QVERIFY(www.rename("Bottom.htm.away", "Bottom.htm"));
        // A missing page template answers 500 and names the file.
        QCOMPARE(bottom.Status, 500);
        QVERIFY(bottom.Text().contains("Bottom.htm"));

        QVERIFY(www.rename("Index.htm", "Index.htm.away"));
        const THttpReply index = HttpGet(Port(), "/");
        QVERIFY(www.rename("Index.htm.away", "Index.htm"));
        QCOMPARE(index.Status, 200);
        // A missing login page answers 200 with a fixed error text instead.
        QCOMPARE(index.Text(), QStringLiteral("<H1>错误</H1>文件不存在！"));
    }

    void otherMethodsGetAnEmptyAnswer()
    {
        // A body is sent with each request; the answer is still 200 with an empty body.
        for (const QByteArray method : {"PUT", "DELETE"}) {
            const THttpReply reply = HttpRequest(Port(), method, "/Index.htm", "x");
            QCOMPARE(reply.Status, 200);
            QVERIFY(reply.Body.isEmpty());
        }
        const THttpReply head = HttpRequest(Port(), "HEAD", "/Index.htm");
        QCOMPARE(head.Status, 200);
        QVERIFY(head.Body.isEmpty());
    }

    void databaseFailureIsAnErrorPage()
    {
        const QString sid = Login("zhang", "secret1");
        // A location where nothing can be opened: for SQLite a file in a folder that does not
        // exist, for a server engine a port where nothing listens.
        TDatabaseSettings broken = WebDatabaseSettings(Test->Settings);
        if (broken.Engine == TDatabaseEngine::Sqlite)
            broken.Address = QDir(Test->Home).filePath("no-such-folder/KRVData.db");
        else
            broken.Port = FreeTcpPort();
        // A new start on the same port swaps the database while the sessions stay, so sid is still
        // known afterwards.
        QVERIFY(Web->Send(wcStart, WebStartText(broken, Port())));
        const QString unavailable = QStringLiteral("数据库暂时无法访问，请稍后再试！");
        const THttpReply login = HttpPost(Port(), "/Login.htm", {{"LoginName", "zhang"}, {"Password", "secret1"}});
        const THttpReply list = HttpGet(Port(), "/Leave.htm?sid=" + sid);
        // The store request leaves out the period fields and is still answered 503.
        const THttpReply store = HttpPost(Port(), "/LeaveAdd2.htm",
                                          {{"sid", sid},
                                           {"LeaveType", "1"},
                                           {"SYear", "2024"},
                                           {"SMonth", "1"},
                                           {"SDay", "1"},
                                           {"EYear", "2024"},
                                           {"EMonth", "1"},
                                           {"EDay", "1"}});
        // Pages without the database still work.
        const THttpReply form = HttpGet(Port(), "/LeaveAdd1.htm?sid=" + sid);
        // The working settings are restored before any assertion, so a failed check leaves a
        // usable site for later cases.
        QVERIFY(Web->Send(wcStart, WebStartText(WebDatabaseSettings(Test->Settings), Port())));

        // Login, list and store each answer 503 with the message and a page that links the style
        // sheet.
        for (const THttpReply &reply : {login, list, store}) {
            QCOMPARE(reply.Status, 503);
            QVERIFY(reply.Text().contains(unavailable));
            QVERIFY(reply.Text().contains("Style.css"));
        }
        QCOMPARE(form.Status, 200);
        QVERIFY(!Login("zhang", "secret1").isEmpty());
    }

    // A database of another schema is not served: the start is refused with the reason, which the
    // program also writes to standard error.
    void databaseOfAnotherVersionIsNotServed_data() { AddOtherSchemaVersionRows(); }
    // The rows come from AddOtherSchemaVersionRows: the schema version written into the database
    // and the message expected for it.
    void databaseOfAnotherVersionIsNotServed()
    {
        QFETCH(int, stored);
        QFETCH(QString, message);
        TTestDatabase other;
        QVERIFY2(other.Create(), qPrintable(other.Error));
        QVERIFY(StoreSchemaVersion(other.Settings, stored));
        TWebProcess web;
        web.ForwardErrors = false;
        // Launch starts the process without a start message, so the refused start sent next is the
        // first one.
        QVERIFY2(web.Launch(), qPrintable(web.Error));
        const int port = FreeTcpPort();
        QVERIFY(web.Send(wcStart, WebStartText(WebDatabaseSettings(other.Settings), port)));
        // Each read empties the error pipe, so the text is collected until the message appears.
        QString errors;
        QTRY_VERIFY2((errors += QString::fromUtf8(web.Process.readAllStandardError())).contains(message),
                     qPrintable(errors));
        // A refused start opens no port; 200 ms is the time allowed for a listener to appear.
        QVERIFY(!WaitForListener(port, 200));
        QVERIFY(web.Close());
    }

    // A database that could not be opened at the start is checked once it can be: one of another
    // schema is refused on the pages with the start's message, which is logged once, not per request.
    void databaseOfAnotherVersionIsRefusedWhenItAppears_data() { AddOtherSchemaVersionRows(); }
    void databaseOfAnotherVersionIsRefusedWhenItAppears()
    {
        QFETCH(int, stored);
        QFETCH(QString, message);
        // The settings name a database that does not exist yet.
        TTestDatabase later; // named, not made yet
        TWebProcess web;
        web.ForwardErrors = false;
        QVERIFY2(web.Launch(), qPrintable(web.Error));
        const int port = FreeTcpPort();
        QVERIFY(web.Send(wcStart, WebStartText(WebDatabaseSettings(later.Settings), port)));
        // The site listens although the database cannot be opened, and it answers logins with 503.
        QVERIFY(WaitForListener(port, 5000));
        const TForm login{{"LoginName", "zhang"}, {"Password", "secret1"}};
        QCOMPARE(HttpPost(port, "/Login.htm", login).Status, 503);

        QVERIFY2(later.Create(), qPrintable(later.Error));
        {
            TRWDatabaseClass database;
            QVERIFY(database.Connect(later.Settings));
            QVERIFY(SeedDatabase(database));
            QVERIFY(AddStaff(database, "zhang", QStringLiteral("张三"), "secret1", 7) > 0);
        }
        QVERIFY(StoreSchemaVersion(later.Settings, stored));
        // Three logins, each refused with the start's message, while the log must name it once.
        for (int request = 0; request < 3; ++request) {
            const THttpReply reply = HttpPost(port, "/Login.htm", login);
            QVERIFY2(SessionFromRedirect(reply).isEmpty(), "a database of another schema served a login");
            QCOMPARE(reply.Status, 503);
            QVERIFY2(reply.Text().contains(message), qPrintable(reply.Text()));
        }
        QVERIFY(web.Close());
        // Read after Close, so everything the process wrote is in the text.
        const QString errors = QString::fromUtf8(web.Process.readAllStandardError());
        QVERIFY2(errors.count(message) == 1, qPrintable(errors));
    }

    // A pooled connection that the server ended is opened again only onto a database of this build's
    // schema: one replaced meanwhile is refused with the start's message.
    void reopenedDatabaseOfAnotherVersionIsRefused_data() { AddOtherSchemaVersionRows(); }
    void reopenedDatabaseOfAnotherVersionIsRefused()
    {
        // Only a server engine's connections can be ended from another session.
        if (TTestDatabase::EngineUnderTest() != TDatabaseEngine::PostgreSql)
            QSKIP("the embedded database's connections cannot be ended from outside the program");
        QFETCH(int, stored);
        QFETCH(QString, message);
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(test.Settings));
        QVERIFY(SeedDatabase(database));
        QVERIFY(AddStaff(database, "zhang", QStringLiteral("张三"), "secret1", 7) > 0);
        TWebProcess web;
        web.ForwardErrors = false;
        QVERIFY2(web.Launch(), qPrintable(web.Error));
        const int port = FreeTcpPort();
        QVERIFY(web.Send(wcStart, WebStartText(WebDatabaseSettings(test.Settings), port)));
        QVERIFY(WaitForListener(port, 5000));
        const TForm login{{"LoginName", "zhang"}, {"Password", "secret1"}};
        // A first login succeeds, so the process holds a pooled connection to this database.
        QVERIFY(!SessionFromRedirect(HttpPost(port, "/Login.htm", login)).isEmpty());

        QVERIFY(StoreSchemaVersion(test.Settings, stored));
        TDbQuery ending(database);
        // Ends every other connection to the test database, among them the web process's pooled
        // one; this test's own session survives.
        QVERIFY(ending.Exec("select pg_terminate_backend(pid) from pg_stat_activity "
                            "where datname = current_database() and pid <> pg_backend_pid()"));
        // Waits until the ended connections are gone, so the next login must reopen one.
        QTRY_VERIFY(ending.Exec("select Count(*) from pg_stat_activity where datname = current_database() and "
                                "pid <> pg_backend_pid()") &&
                    ending.Next() && ending.Int(OnlyValue) == 0);
        // The reopened connection meets the version stored above and must be refused with the
        // start's message.
        const THttpReply reply = HttpPost(port, "/Login.htm", login);
        QVERIFY2(SessionFromRedirect(reply).isEmpty(), "a database of another schema served a login");
        QCOMPARE(reply.Status, 503);
        QVERIFY2(reply.Text().contains(message), qPrintable(reply.Text()));
        QVERIFY(web.Close());
    }

    void portTakenIsReported()
    {
        QTcpServer taken;
        // Port 0 lets the system pick a free port; taken holds it for the whole case.
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        TWebProcess other;
        other.ForwardErrors = false;
        QVERIFY2(other.Launch(), qPrintable(other.Error));
        QVERIFY(other.Send(wcStart, WebStartText(WebDatabaseSettings(Test->Settings), taken.serverPort())));
        QString errors;
        // The error names the taken port, read in pieces until that number appears.
        QTRY_VERIFY((errors += QString::fromUtf8(other.Process.readAllStandardError()))
                        .contains(QString::number(taken.serverPort())));
        // It keeps running and serves once a start names a free port.
        const int port = FreeTcpPort();
        QVERIFY(other.Send(wcStart, WebStartText(WebDatabaseSettings(Test->Settings), port)));
        QVERIFY(WaitForListener(port, 5000));
        QVERIFY(other.Close());
    }

    void controlMessages()
    {
        const QString sid = Login("zhang", "secret1");
        // A second copy of the same installation says so and ends at once.
        QProcess copy;
        // Same environment as the running process, so the copy belongs to the same installation.
        copy.setProcessEnvironment(Web->Process.processEnvironment());
        copy.start(QDir(QCoreApplication::applicationDirPath()).filePath("KRVWeb"), {});
        QVERIFY(copy.waitForFinished(10000));
        // Exit code 1 and the "already running" message; the running process is left alone.
        QCOMPARE(copy.exitCode(), 1);
        QVERIFY(QString::fromUtf8(copy.readAllStandardError()).contains(QStringLiteral("网站程序已经在运行")));

        // Unknown commands do nothing; wcStop closes the port and keeps the sessions.
        QVERIFY(Web->Send(TWebCommand(4), "4"));
        // The port still listens after the unknown command.
        QVERIFY(WaitForListener(Port(), 1000));
        QVERIFY(Web->Send(wcStop, "2"));
        // After wcStop the port no longer answers within 300 ms.
        QVERIFY(!WaitForListener(Port(), 300));
        QVERIFY(Web->Send(wcStart, WebStartText(WebDatabaseSettings(Test->Settings), Port())));
        QVERIFY(WaitForListener(Port(), 5000));
        // The session made before the stop still works after the restart.
        QVERIFY(Get("/Top.htm?sid=" + sid).contains(QStringLiteral("张三")));

        // The shared process closes with exit code 0. No case may come after this one, as none
        // could reach the site.
        QVERIFY(Web->Close());
        QCOMPARE(Web->Process.exitCode(), 0);
    }
};

// Runs the cases with a non-GUI application object, which is all the processes and sockets used
// here need.
QTEST_GUILESS_MAIN(TestWebPortal)
#include "tst_webportal.moc"
