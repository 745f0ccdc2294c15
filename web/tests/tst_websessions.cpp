// The session list: ids, look-up rules and the idle time-out; the waits after failed logins and the
// login lines of the log; all with a clock the test moves.
#include "LoginLog.h"
#include "LoginThrottle.h"
#include "Sessions.h"

#include <QSet>
#include <QtTest>

class TestWebSessions : public QObject {
    Q_OBJECT

    qint64 Now = 1000;
    TSessionList::TClock Clock()
    {
        return [this] { return Now; };
    }

    static TUserSession Employee(int num)
    {
        TUserSession session;
        session.StaffNum = num;
        session.UserName = QStringLiteral("员工%1").arg(num);
        session.ViewYear = 2024;
        session.ViewMonth = 5;
        return session;
    }

private slots:
    void idsAreEightCharactersOfTheAlphabetAndUnique()
    {
        TSessionList sessions(Clock());
        QSet<QString> ids;
        for (int i = 0; i < 2000; ++i) {
            const QString sid = sessions.Add(Employee(i));
            QCOMPARE(sid.size(), TSessionList::IdLength);
            for (const QChar c : sid)
                QVERIFY(TSessionList::IdAlphabet.contains(c));
            ids.insert(sid);
        }
        QCOMPARE(ids.size(), 2000);
        QCOMPARE(sessions.Count(), 2000);
    }

    void lookUpIgnoresCaseAndBlanks()
    {
        TSessionList sessions(Clock());
        const QString sid = sessions.Add(Employee(7));
        QCOMPARE(sessions.Find(" " + sid.toLower() + "\t")->StaffNum, 7);
        QVERIFY(!sessions.Find(QString()));
        QVERIFY(!sessions.Find("        "));
        QVERIFY(!sessions.Find(sid.left(7)));
    }

    void twoLoginsOfOneEmployeeKeepTheirOwnMonth()
    {
        TSessionList sessions(Clock());
        const QString first = sessions.Add(Employee(3));
        const QString second = sessions.Add(Employee(3));
        QVERIFY(first != second);
        sessions.SetViewMonth(first, 2023, 12);
        QCOMPARE(sessions.Find(first)->ViewMonth, 12);
        QCOMPARE(sessions.Find(second)->ViewMonth, 5);
    }

    void idleSessionsExpire_data()
    {
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("19 min 59 s") << qint64(19 * 60 * 1000 + 59 * 1000) << true;
        QTest::newRow("exactly 20 min") << TSessionList::IdleLimitMs << true;
        QTest::newRow("20 min and 1 ms") << TSessionList::IdleLimitMs + 1 << false;
        QTest::newRow("a day") << qint64(24) * 3600 * 1000 << false;
    }

    void idleSessionsExpire()
    {
        QFETCH(qint64, idleMs);
        QFETCH(bool, kept);
        TSessionList sessions(Clock());
        const QString sid = sessions.Add(Employee(1));
        Now += idleMs;
        QCOMPARE(sessions.ExpireIdle(), kept ? 0 : 1);
        QCOMPARE(bool(sessions.Find(sid)), kept);
    }

    void onlyCheckedRequestsKeepASessionAlive()
    {
        TSessionList sessions(Clock());
        const QString checked = sessions.Add(Employee(1));
        const QString looked = sessions.Add(Employee(2));
        Now += 15 * 60 * 1000;
        QVERIFY(sessions.Check(checked));
        QVERIFY(sessions.Find(looked)); // the frame page's look-up does not refresh
        Now += 10 * 60 * 1000;
        QCOMPARE(sessions.ExpireIdle(), 1);
        QVERIFY(sessions.Find(checked));
        QVERIFY(!sessions.Find(looked));
    }

    void removedSessionIsGoneEverywhere()
    {
        TSessionList sessions(Clock());
        const QString sid = sessions.Add(Employee(1));
        QVERIFY(!sessions.Remove(QString()));
        QVERIFY(sessions.Remove(sid.toLower()));
        QVERIFY(!sessions.Check(sid));
        sessions.SetViewMonth(sid, 2000, 1); // a page that outlived its session writes nothing
        sessions.Touch(sid);
        QCOMPARE(sessions.Count(), 0);
    }

    // Each failure doubles the name's wait, up to 32 times the first; a success starts it afresh.
    void failedLoginsWaitLongerAndLonger()
    {
        TLoginThrottle throttle(Clock());
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        qint64 expected = TLoginThrottle::DefaultFirstDelayMs;
        for (int failure = 1; failure <= 8; ++failure) {
            // Each from an address of its own, so that only the name's count matters.
            const QString address = QStringLiteral("10.0.1.%1").arg(failure);
            QCOMPARE(throttle.Admit("ZHANG", address), expected); // refused: the wait stays as it was
            Now += expected - 1;
            QCOMPARE(throttle.Admit("ZHANG", address), 1);
            Now += 1;
            QCOMPARE(throttle.Admit("ZHANG", address), 0);
            expected = std::min(2 * expected, TLoginThrottle::LongestFactor * TLoginThrottle::DefaultFirstDelayMs);
        }
        QCOMPARE(expected, 32000);
        QCOMPARE(throttle.Admit("LI", "10.0.0.5"), 0); // other names are not held up
        throttle.Succeeded("ZHANG", "10.0.1.8");
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.6"), 0);
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.7"), TLoginThrottle::DefaultFirstDelayMs);
    }

    // An address waits once it failed more often than an office of colleagues would; its own
    // successes are no failures, and do not wipe the earlier ones.
    void oneAddressGuessingManyNamesWaits()
    {
        TLoginThrottle throttle(Clock());
        QCOMPARE(throttle.Admit("OWN", "10.0.0.9"), 0);
        throttle.Succeeded("OWN", "10.0.0.9");
        for (int i = 0; i <= TLoginThrottle::AddressAllowance; ++i)
            QCOMPARE(throttle.Admit(QStringLiteral("NAME%1").arg(i), "10.0.0.9"), 0);
        QCOMPARE(throttle.Admit("OTHER", "10.0.0.9"), TLoginThrottle::DefaultFirstDelayMs);
        QCOMPARE(throttle.Admit("OTHER", "10.0.0.10"), 0);
        Now += TLoginThrottle::DefaultFirstDelayMs;
        QCOMPARE(throttle.Admit("OWN", "10.0.0.9"), 0);
        throttle.Succeeded("OWN", "10.0.0.9");
        QCOMPARE(throttle.Admit("NEXT", "10.0.0.9"), 0);
        QCOMPARE(throttle.Admit("AGAIN", "10.0.0.9"), 2 * TLoginThrottle::DefaultFirstDelayMs);
    }

    // Attempts under way at the same time are no failures: a right login beside another one goes on.
    void attemptsUnderWayAreNoFailures()
    {
        TLoginThrottle throttle(Clock());
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        throttle.Succeeded("ZHANG", "10.0.0.1");
        throttle.Succeeded("ZHANG", "10.0.0.1");
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
    }

    void failuresAreForgottenAndWaitsCanBeSwitchedOff()
    {
        TLoginThrottle throttle(Clock());
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        Now += TLoginThrottle::ForgetAfterMs + 1;
        throttle.Forget();
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), TLoginThrottle::DefaultFirstDelayMs);
        throttle.SetFirstDelay(0);
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
        QCOMPARE(throttle.Admit("ZHANG", "10.0.0.1"), 0);
    }

    // Refusals from one address are told at once and then once more as a burst, when the address has
    // been quiet for a minute; an accepted login at once.
    void loginLinesSummariseBursts()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { lines << text; });
        TLoginLog log(Clock());
        log.Refused("zhang", "10.0.0.7");
        Now += 10000;
        log.Refused("ZHANG", "10.0.0.7");
        log.Refused("li", "10.0.0.7");
        log.Accepted("wang", "10.0.0.8");
        Now += TLoginLog::QuietMs - 1;
        log.ReportEnded();
        const QStringList before = lines;
        Now += 1;
        log.ReportEnded();
        log.ReportEnded(); // told once
        qInstallMessageHandler(previous);
        QCOMPARE(
            before,
            (QStringList{QStringLiteral("网站用户[zhang]从[10.0.0.7]登录失败；此地址此后的失败在停止一分钟后汇总报告"),
                         QStringLiteral("网站用户[wang]从[10.0.0.8]登录")}));
        QCOMPARE(lines.mid(2), QStringList{QStringLiteral("网站用户[zhang，ZHANG，li]从[10.0.0.7]登录失败3次")});
    }
};

QTEST_GUILESS_MAIN(TestWebSessions)
#include "tst_websessions.moc"
