// The login's slow-downs as attackers and employees meet them: a KRVWeb process of its own with the
// waits it has in use, on the engine under test; browsers and guessers come from loopback addresses
// of their own.
#include "ManualClock.h"
#include "Md5.h"
#include "SeedRows.h"
#include "StaffData.h"
#include "WebProgram.h"
#include "WebTestSupport.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const QString LoginRefused = QStringLiteral("用户名或密码错误！");
const QString TooManyFailures = QStringLiteral("登录失败次数过多");

// A browser at one address: it keeps the cookies the site gives it and sends them back.
class TBrowser {
public:
    TBrowser(int port, const QString &address) : Port(port), Address(address) {}

    THttpReply Post(const QString &path, const TForm &form)
    {
        QByteArray headers;
        if (!Cookies.isEmpty())
            headers = "Cookie: " + Cookies.join("; ") + "\r\n";
        const THttpReply reply = HttpRequest(Port, "POST", path.toUtf8(), FormBody(form),
                                             "application/x-www-form-urlencoded", headers, Address);
        const QByteArray given = reply.Headers.value("set-cookie");
        if (!given.isEmpty()) {
            const QByteArray pair = given.split(';').first().trimmed();
            const QByteArray name = pair.left(pair.indexOf('=') + 1);
            Cookies.removeIf([&name](const QByteArray &kept) { return kept.startsWith(name); });
            Cookies << pair;
        }
        return reply;
    }
    // The session id of an accepted login, or empty text.
    QString Login(const QString &loginName, const QString &password)
    {
        return SessionFromRedirect(Post("/Login.htm", {{"LoginName", loginName}, {"Password", password}}));
    }

    int Port;
    QString Address;
    QByteArrayList Cookies;
};

// Wrong passwords for one login name, from the given addresses in turn, as fast as the portal
// answers, until it is destroyed.
class TGuesser {
public:
    TGuesser(int port, const QString &loginName, const QStringList &addresses)
    {
        Worker = std::thread([=, this] {
            // Every spelling the login takes for the same name.
            const QStringList spellings{loginName, loginName.toUpper(), loginName + QStringLiteral("  ")};
            for (int guess = 0; !Ending; ++guess) {
                const THttpReply reply =
                    HttpRequest(port, "POST", "/Login.htm",
                                FormBody({{"LoginName", spellings.at(guess % spellings.size())},
                                          {"Password", QStringLiteral("guess%1").arg(guess)}}),
                                "application/x-www-form-urlencoded", {}, addresses.at(guess % addresses.size()));
                if (reply.Text().contains(LoginRefused))
                    ++Checked;
                else if (reply.Text().contains(TooManyFailures))
                    ++ToldToWait;
            }
        });
    }
    ~TGuesser()
    {
        Ending = true;
        Worker.join();
    }

    std::atomic<int> Checked{0};
    std::atomic<int> ToldToWait{0};

private:
    std::atomic<bool> Ending{false};
    std::thread Worker;
};

QStringList Addresses(const QString &prefix, int count)
{
    QStringList addresses;
    for (int i = 1; i <= count; ++i)
        addresses << prefix + QString::number(i);
    return addresses;
}

} // namespace

class TestWebLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDatabase> Test;
    std::unique_ptr<TWebProcess> Web;

    int Port() const { return Web->Port; }

    // The portal run in this process on the test's database, its login's waits (the first 1 s) on a
    // clock the test moves: its port, or 0 when it does not serve.
    int ServeOnClock(TWebProgram &program, TManualClock &clock) const
    {
        program.State.UseWaitClock(clock);
        TLoginThrottle::TSettings waits = program.State.LoginThrottle.Settings();
        waits.FirstDelayMs = 1000;
        program.State.LoginThrottle.SetSettings(waits);
        const int port = FreeTcpPort();
        program.HandleCommand(wcStart, WebStartText(WebDatabaseSettings(Test->Settings), port));
        return program.State.WebActive && WaitForListener(port, 5000) ? port : 0;
    }

private slots:
    void initTestCase()
    {
        KRV_REQUIRE_DATABASE();
        Test = std::make_unique<TTestDatabase>();
        QVERIFY2(Test->Create(), qPrintable(Test->Error));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(Test->Settings));
        QVERIFY(SeedDatabase(database));
        for (const char *name : {"zhang", "li", "wang", "zhao", "qian", "sun", "zhou", "zheng", "feng"})
            QVERIFY(AddStaff(database, name, QString::fromLatin1(name), QStringLiteral("%1-pw").arg(name), 7) > 0);
    }

    // Each case meets a portal that has seen no failure yet, with the waits it has in use.
    void init()
    {
        Web = std::make_unique<TWebProcess>();
        Web->LoginDelayMs = 1000;
        QVERIFY2(Web->Start(WebDatabaseSettings(Test->Settings)), qPrintable(Web->Error));
    }
    void cleanup() { Web.reset(); }
    void cleanupTestCase() { Test.reset(); }

    // Someone guessing an employee's password elsewhere does not keep him out: his browser, which
    // logged in before, gets in with the right password every time, while the guesses are slowed.
    void guessingElsewhereKeepsNobodyOut_data()
    {
        QTest::addColumn<int>("guessingAddresses");
        QTest::addColumn<QString>("victimAddress");
        QTest::newRow("one guessing address") << 1 << "127.0.0.2";
        QTest::newRow("guesses from many addresses") << 50 << "127.0.0.2";
        QTest::newRow("guesses from many addresses, his browser in a new place") << 50 << "127.0.0.4";
    }
    void guessingElsewhereKeepsNobodyOut()
    {
        QFETCH(int, guessingAddresses);
        QFETCH(QString, victimAddress);
        TBrowser victim(Port(), QStringLiteral("127.0.0.2"));
        QVERIFY(!victim.Login("zhang", "zhang-pw").isEmpty());
        victim.Address = victimAddress;

        const TGuesser guesser(Port(), "zhang",
                               guessingAddresses == 1 ? QStringList{"127.0.0.3"}
                                                      : Addresses("127.0.1.", guessingAddresses));
        QTRY_VERIFY(guesser.ToldToWait > 0);
        QStringList refused;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const THttpReply reply = victim.Post("/Login.htm", {{"LoginName", "zhang"}, {"Password", "zhang-pw"}});
            if (SessionFromRedirect(reply).isEmpty())
                refused << reply.Text();
            QTest::qWait(100);
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
    }

    // Trust outlives a restart: the browser's mark and the places where names logged in are kept in
    // the data folder, so that guessing right after a restart keeps nobody out, at his usual place
    // without his browser's mark, or with it at a new place.
    void trustOutlivesARestart()
    {
        TBrowser victim(Port(), QStringLiteral("127.0.0.2"));
        QVERIFY(!victim.Login("zheng", "zheng-pw").isEmpty());
        QVERIFY(Web->Close());
        init();

        const TGuesser guesser(Port(), "zheng", Addresses("127.0.1.", 3));
        QTRY_VERIFY(guesser.ToldToWait > 0 && guesser.Checked > 10); // the name's checks are paced
        TBrowser usualPlace(Port(), QStringLiteral("127.0.0.2"));
        victim.Port = Port();
        victim.Address = QStringLiteral("127.0.0.4");
        QStringList refused;
        for (TBrowser *browser : {&usualPlace, &victim, &usualPlace, &victim}) {
            const THttpReply reply = browser->Post("/Login.htm", {{"LoginName", "zheng"}, {"Password", "zheng-pw"}});
            if (SessionFromRedirect(reply).isEmpty())
                refused << browser->Address + ": " + reply.Text();
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
    }

    // A computer shared by the whole staff: everyone who logs in on its browser gets in, however many
    // did before, and the browser's marks stay well within the request head's budget; the most recent
    // marks still let their employees through the waits that guessing elsewhere causes, in a new
    // place too.
    void aBrowserSharedByTheStaff()
    {
        constexpr int Staff = 200;
        TRWDatabaseClass database;
        QVERIFY(database.Connect(Test->Settings));
        for (int i = 0; i < Staff; ++i)
            QVERIFY(AddStaff(database, QStringLiteral("shared%1").arg(i), QStringLiteral("共用%1").arg(i), "shared-pw",
                             7) > 0);
        TBrowser browser(Port(), QStringLiteral("127.0.7.1"));
        for (int i = 0; i < Staff; ++i) {
            const THttpReply reply = browser.Post(
                "/Login.htm", {{"LoginName", QStringLiteral("shared%1").arg(i)}, {"Password", "shared-pw"}});
            QVERIFY2(
                !SessionFromRedirect(reply).isEmpty(),
                qPrintable(QStringLiteral("login %1: status %2, %3").arg(i + 1).arg(reply.Status).arg(reply.Text())));
        }
        QVERIFY2(browser.Cookies.join("; ").size() <= 4096, browser.Cookies.join("; ").constData());

        browser.Address = QStringLiteral("127.0.7.2");
        const auto guessed = [this, &browser](const QString &name) {
            for (int i = 0; i < 12; ++i)
                TBrowser(Port(), QStringLiteral("127.0.8.%1").arg(i + 1))
                    .Post("/Login.htm", {{"LoginName", name}, {"Password", "wrong-pw"}});
            return browser.Post("/Login.htm", {{"LoginName", name}, {"Password", "shared-pw"}});
        };
        const THttpReply recent = guessed(QStringLiteral("shared%1").arg(Staff - 1));
        QVERIFY2(!SessionFromRedirect(recent).isEmpty(), qPrintable(recent.Text()));
        QVERIFY(guessed(QStringLiteral("shared0")).Text().contains(TooManyFailures));
    }

    // A password reset by an administrator ends the employee's sessions and voids his browser's
    // mark: the old session sees the time-out page.
    void aPasswordResetEndsSessions()
    {
        TBrowser browser(Port(), QStringLiteral("127.0.0.6"));
        const QString sid = browser.Login("feng", "feng-pw");
        QVERIFY(!sid.isEmpty());
        QVERIFY(!HttpGet(Port(), QStringLiteral("/Top.htm?sid=") + sid).Text().contains(QStringLiteral("超时")));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(Test->Settings));
        TStaffStore staff(database);
        const QList<TStaffRecord> found = *staff.ReadUsersOfLogin("feng", TColumnList{Staff::Num}, true);
        QCOMPARE(found.size(), 1);
        QCOMPARE(staff.SetPasswordDigest(found.first().Num, Md5Hex("feng-new")).ValueOr(false), true);
        QVERIFY(HttpGet(Port(), QStringLiteral("/Top.htm?sid=") + sid).Text().contains(QStringLiteral("超时")));
        QVERIFY(!browser.Login("feng", "feng-new").isEmpty());
    }

    // A login name longer than the column matches nobody: refused at once however often, told to
    // wait never, and nobody else at that address is slowed by it.
    void overlongNamesAreRefusedAtOnce()
    {
        const QString address = QStringLiteral("127.0.0.7");
        TBrowser flooder(Port(), address);
        for (int i = 0; i < 100; ++i) {
            const THttpReply reply = flooder.Post(
                "/Login.htm", {{"LoginName", QString(30000, u'x') + QString::number(i)}, {"Password", "x"}});
            QVERIFY2(reply.Text().contains(LoginRefused), qPrintable(reply.Text()));
        }
        QVERIFY(!TBrowser(Port(), address).Login("li", "li-pw").isEmpty());
    }

    // One person behind an office's shared address trying a dozen made-up names does not lock his
    // colleagues there out.
    void anOfficeAddressOutlastsOnePersonsMistakes()
    {
        const QString office = QStringLiteral("127.0.0.5");
        TBrowser typist(Port(), office);
        for (int i = 0; i < 12; ++i)
            typist.Post("/Login.htm", {{"LoginName", QStringLiteral("made-up%1").arg(i)}, {"Password", "x"}});
        for (const char *colleague : {"li", "wang", "zhao", "qian", "sun"}) {
            TBrowser browser(Port(), office);
            const THttpReply reply = browser.Post(
                "/Login.htm", {{"LoginName", colleague}, {"Password", QStringLiteral("%1-pw").arg(colleague)}});
            QVERIFY2(!SessionFromRedirect(reply).isEmpty(), qPrintable(colleague + (": " + reply.Text())));
        }
    }

    // A few mistakes never wait: the right password typed at once after them is taken.
    void theRightPasswordAfterAFewMistakes_data()
    {
        QTest::addColumn<int>("mistakes");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void theRightPasswordAfterAFewMistakes()
    {
        QFETCH(int, mistakes);
        TBrowser browser(Port(), QStringLiteral("127.0.0.6"));
        for (int i = 0; i < mistakes; ++i)
            QVERIFY(browser.Post("/Login.htm", {{"LoginName", "zhou"}, {"Password", "zhou-pq"}})
                        .Text()
                        .contains(LoginRefused));
        const THttpReply reply = browser.Post("/Login.htm", {{"LoginName", "zhou"}, {"Password", "zhou-pw"}});
        QVERIFY2(!SessionFromRedirect(reply).isEmpty(), qPrintable(reply.Text()));
    }

    // Beyond a few mistakes a name at one address waits, every spelling of it and whatever the
    // password; nobody else waits meanwhile, and the wait ends. The portal runs in this process on a
    // clock the test moves, so that the second of the wait passes without being slept through.
    void mistakesBeyondTheFreeOnesWait()
    {
        TManualClock clock;
        TWebProgram program;
        const int port = ServeOnClock(program, clock);
        QVERIFY(port > 0);

        TBrowser browser(port, QStringLiteral("127.0.0.8"));
        for (const char *spelling : {"wang", "WANG", "wang  "})
            QVERIFY(browser.Post("/Login.htm", {{"LoginName", spelling}, {"Password", "wang-pq"}})
                        .Text()
                        .contains(LoginRefused));
        const QString waitASecond = TooManyFailures + QStringLiteral("，请等待 1 秒后再试！");
        const THttpReply refused = browser.Post("/Login.htm", {{"LoginName", "wang"}, {"Password", "wang-pw"}});
        QVERIFY2(refused.Text().contains(waitASecond), qPrintable(refused.Text()));
        QVERIFY(!TBrowser(port, QStringLiteral("127.0.0.8")).Login("li", "li-pw").isEmpty());
        clock.Advance(999);
        const THttpReply early = browser.Post("/Login.htm", {{"LoginName", "wang"}, {"Password", "wang-pw"}});
        QVERIFY2(early.Text().contains(waitASecond), qPrintable(early.Text()));
        clock.Advance(1);
        QVERIFY(!browser.Login("wang", "wang-pw").isEmpty());
    }

    // A made-up name and a real name with a wrong password get the same answers at every stage of the
    // slow-downs: the free mistakes and the waits at one address, the pace of a name tried from many
    // addresses, and at an address that has tried many made-up names, which make nobody wait there.
    // The portal runs in this process on a clock the test moves.
    void madeUpNamesAreAnsweredAsRealOnes()
    {
        TManualClock clock;
        TWebProgram program;
        const int port = ServeOnClock(program, clock);
        QVERIFY(port > 0);

        // What the login page says: refused, or the wait it names.
        const auto answer = [port](const QString &name, const QString &address) {
            const QString text =
                TBrowser(port, address).Post("/Login.htm", {{"LoginName", name}, {"Password", "wrong-pw"}}).Text();
            const qsizetype wait = text.indexOf(QStringLiteral("请等待"));
            return wait >= 0                     ? text.mid(wait, text.indexOf(u'！', wait) - wait)
                   : text.contains(LoginRefused) ? LoginRefused
                                                 : text;
        };
        // The same wrong logins for one name: at one address, then each from a new one.
        const auto run = [&](const QString &name, const QString &prefix) {
            QStringList answers;
            for (int i = 0; i < 8; ++i) {
                answers << answer(name, prefix + "1");
                clock.Advance(i % 2 ? 1000 : 0);
            }
            for (int i = 0; i < 14; ++i)
                answers << answer(name, prefix + QString::number(10 + i));
            return answers;
        };
        const QStringList real = run("zheng", "127.0.3.");
        QCOMPARE(run("made-up", "127.0.4."), real);
        QVERIFY(real.contains(LoginRefused));
        QVERIFY(real.filter(QStringLiteral("请等待")).size() >= 3);

        // An address past any budget of made-up names: both kinds are still answered alike, and the
        // people there get in.
        const QString office = QStringLiteral("127.0.5.1");
        for (int i = 0; i < 100; ++i)
            answer(QStringLiteral("made-up%1").arg(i), office);
        QCOMPARE(answer("made-up-again", office), LoginRefused);
        QCOMPARE(answer("feng", office), LoginRefused);
        QVERIFY(!TBrowser(port, office).Login("li", "li-pw").isEmpty());
    }

    // A session id that matches no session counts against its address as a failed login does: past the
    // allowance the address's ids are looked up only one a pace, so that guessing finds nothing, while
    // a session is never slowed at the address it logged in from. The id of a session that ended
    // (logout, time-out) is no guess: it gets the time-out page and counts nothing.
    void sessionIdGuessesArePaced()
    {
        TManualClock clock;
        TWebProgram program;
        const int port = ServeOnClock(program, clock);
        QVERIFY(port > 0);
        const QString home = QStringLiteral("127.0.6.1");
        const QString guesser = QStringLiteral("127.0.6.2");
        const auto page = [port](const QString &sid, const QString &address) {
            return HttpRequest(port, "GET", "/Leave.htm?sid=" + sid.toLatin1(), {}, {}, {}, address).Text();
        };
        const QString timeOut = QStringLiteral("超时：您有一段时间未进行任何操作，请重新登录！");
        const QString sid = TBrowser(port, home).Login("zhou", "zhou-pw");
        QVERIFY(!sid.isEmpty());
        const QString ended = TBrowser(port, home).Login("zheng", "zheng-pw");
        QCOMPARE(HttpRequest(port, "GET", "/Exit.htm?sid=" + ended.toLatin1(), {}, {}, {}, home).Status, 302);

        for (int i = 0; i < 100; ++i)
            QVERIFY(page(ended, guesser).contains(timeOut));
        QVERIFY(page(sid, guesser).contains("<table")); // nothing counted: the id is looked up
        for (int i = 0; i < 100; ++i)
            QVERIFY(page(QStringLiteral("GUESS%1").arg(i, 3, 10, QLatin1Char('0')), guesser).contains(timeOut));
        QVERIFY(page(sid, guesser).contains(timeOut)); // even the right id waits for the address's turn
        QVERIFY(page(sid, home).contains("<table"));
        clock.Advance(program.State.LoginThrottle.Settings().PaceMs);
        QVERIFY(page(sid, guesser).contains("<table")); // one look-up a pace
        QVERIFY(page(sid, guesser).contains(timeOut));
        // Names that never logged in there wait with it, as after failed logins.
        QVERIFY(TBrowser(port, guesser).Login("feng", "feng-pw").isEmpty());
    }

    // The password change checks the current password as a login does: guessing it there waits too.
    void guessingTheCurrentPasswordWaits()
    {
        TBrowser browser(Port(), QStringLiteral("127.0.0.9"));
        const QString sid = browser.Login("qian", "qian-pw");
        QVERIFY(!sid.isEmpty());
        const auto change = [&](int guess) {
            return browser
                .Post("/ModifyPW2.htm", {{"sid", sid},
                                         {"OldPassword", QStringLiteral("guess%1").arg(guess)},
                                         {"Password", "newpass1"},
                                         {"Password2", "newpass1"}})
                .Text();
        };
        for (int guess = 0; guess < 3; ++guess)
            QVERIFY(change(guess).contains(QStringLiteral("原密码错误！")));
        int guess = 3;
        while (guess < 10 && !change(guess).contains(TooManyFailures))
            ++guess;
        QVERIFY2(guess < 10, "ten guesses at the current password, none told to wait");
    }

    // Right logins of one name at the same moment are all taken, from a browser the portal has not
    // seen before as well.
    void concurrentRightLoginsAreAllTaken()
    {
        const QByteArray form = FormBody({{"LoginName", "sun"}, {"Password", "sun-pw"}});
        const QByteArray request = "POST /Login.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                   QByteArray::number(form.size()) + "\r\n\r\n" + form;
        int refused = 0;
        for (int round = 0; round < 30; ++round) {
            const QString address = QStringLiteral("127.0.2.%1").arg(1 + round);
            std::vector<std::unique_ptr<QTcpSocket>> browsers;
            for (int i = 0; i < 4; ++i) {
                browsers.push_back(std::make_unique<QTcpSocket>());
                QVERIFY(browsers.back()->bind(QHostAddress(address)));
                browsers.back()->connectToHost(QHostAddress::LocalHost, quint16(Port()));
                QVERIFY(browsers.back()->waitForConnected(5000));
            }
            for (const auto &browser : browsers)
                browser->write(request);
            for (const auto &browser : browsers) {
                QByteArray answer;
                while (browser->state() == QAbstractSocket::ConnectedState && browser->waitForReadyRead(10000))
                    answer += browser->readAll();
                answer += browser->readAll();
                QVERIFY(answer.startsWith("HTTP/1.1 "));
                if (!answer.contains("Location: Main.htm?sid="))
                    ++refused;
            }
        }
        QCOMPARE(refused, 0);
    }
};

QTEST_GUILESS_MAIN(TestWebLogin)
#include "tst_weblogin.moc"
