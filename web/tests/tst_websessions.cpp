// The session list: ids, look-up rules and the idle time-out; the browsers' device marks and the
// login lines of the log; all with a clock the test moves.
#include "DeviceMark.h"
#include "LoginLog.h"
#include "Sessions.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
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
        QCOMPARE(sessions.Ended(sid), !kept);
    }

    void onlyCheckedRequestsKeepASessionAlive()
    {
        TSessionList sessions(Clock());
        const QString checked = sessions.Add(Employee(1));
        const QString looked = sessions.Add(Employee(2));
        Now += 15 * 60 * 1000;
        sessions.Touch(checked);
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
        QVERIFY(!sessions.Find(sid));
        QVERIFY(sessions.Ended(" " + sid.toLower()));
        QVERIFY(!sessions.Ended(sid == "ZZZZZZZZ" ? "YYYYYYYY" : "ZZZZZZZZ"));
        sessions.SetViewMonth(sid, 2000, 1); // a page that outlived its session writes nothing
        sessions.Touch(sid);
        QCOMPARE(sessions.Count(), 0);
    }

    // The value of a Set-Cookie line.
    static QString CookieValue(const QByteArray &setCookie)
    {
        return QString::fromLatin1(setCookie.mid(setCookie.indexOf('=') + 1).split(';').first());
    }

    // A browser's mark holds for the name it was given with, unchanged, for 30 days, while the
    // account keeps the password it had then; the cookie does not give the name away.
    void deviceMarks()
    {
        qint64 seconds = 1700000000;
        const QString digest = QStringLiteral("E10ADC3949BA59ABBE56E057F20F883E");
        const TDeviceMarks marks("secret of this test", [&seconds] { return seconds; });
        const QByteArray cookie = marks.Issue("zhang", digest, {});
        QVERIFY(cookie.startsWith(TDeviceMarks::CookieName.toLatin1() + '='));
        QVERIFY(!cookie.contains("zhang"));
        QVERIFY(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"));
        const QString mark = CookieValue(cookie);
        const QString browser = marks.Check(mark, "zhang", digest);
        QVERIFY(!browser.isEmpty());
        QCOMPARE(marks.Check(mark, "zhang", digest.toLower()), browser);
        QVERIFY(marks.Check(mark, "li", digest).isEmpty());
        QVERIFY(marks.Check(mark, "zhang", "0" + digest.mid(1)).isEmpty()); // the password changed
        QVERIFY(TDeviceMarks("another secret").Check(mark, "zhang", digest).isEmpty());
        for (const qsizetype at : {qsizetype(0), mark.size() - 1}) { // the browser's identity, the signature
            QString tampered = mark;
            tampered[at] = tampered[at] == u'A' ? u'B' : u'A';
            QVERIFY(marks.Check(tampered, "zhang", digest).isEmpty());
        }
        QVERIFY(marks.Check("no mark", "zhang", digest).isEmpty());
        seconds += TDeviceMarks::ValidForSeconds;
        QCOMPARE(marks.Check(mark, "zhang", digest), browser);
        seconds += 1;
        QVERIFY(marks.Check(mark, "zhang", digest).isEmpty());
    }

    // One browser's cookie holds the marks of the names that logged in there most recently, at most
    // MaxMarks, under one identity of the browser: a name's new mark takes the place of its old one,
    // and the oldest and the expired ones go.
    void aBrowsersMarksAreBounded()
    {
        qint64 seconds = 1700000000;
        const TDeviceMarks marks("secret of this test", [&seconds] { return seconds; });
        const auto name = [](int i) { return QStringLiteral("user%1").arg(i); };
        QString cookie;
        QByteArray line;
        for (int i = 0; i < 3 * TDeviceMarks::MaxMarks; ++i) {
            line = marks.Issue(name(i), "D1", cookie);
            cookie = CookieValue(line);
            seconds += 60;
        }
        QVERIFY2(line.size() <= 4096, line.constData());
        const int newest = 3 * TDeviceMarks::MaxMarks - 1;
        const QString browser = marks.Check(cookie, name(newest), "D1");
        QVERIFY(!browser.isEmpty());
        QVERIFY(!marks.Check(cookie, name(newest - TDeviceMarks::MaxMarks + 1), "D1").isEmpty());
        QVERIFY(marks.Check(cookie, name(newest - TDeviceMarks::MaxMarks), "D1").isEmpty());
        // Each name's mark tells the same browser apart from the others' and from other browsers.
        QVERIFY(browser != marks.Check(cookie, name(newest - 1), "D1"));
        QVERIFY(browser != marks.Check(CookieValue(marks.Issue(name(newest), "D1", {})), name(newest), "D1"));

        // A name that logs in again moves to the front and holds one mark; expired marks are dropped.
        cookie = CookieValue(marks.Issue(name(newest - TDeviceMarks::MaxMarks + 1), "D1", cookie));
        QCOMPARE(cookie.count('~'), TDeviceMarks::MaxMarks);
        seconds += TDeviceMarks::ValidForSeconds - 60;
        cookie = CookieValue(marks.Issue(name(0), "D1", cookie));
        QVERIFY(cookie.count('~') < TDeviceMarks::MaxMarks);
        QVERIFY(!marks.Check(cookie, name(newest), "D1").isEmpty());
    }

    // The marks' secret is made once, readable by its owner only, and taken up again by the next run;
    // a file that is no secret is reported and the run's own secret stays.
    void markSecretOutlivesARestart()
    {
        QTemporaryDir home;
        const QString path = home.filePath(TDeviceMarks::KeyFileName);
        QString error;
        TDeviceMarks first;
        QVERIFY2(first.UseKeyFile(path, &error), qPrintable(error));
        QCOMPARE(QFile::permissions(path) &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        const QString mark = CookieValue(first.Issue("zhang", "D1", {}));
        TDeviceMarks restarted;
        QVERIFY(restarted.Check(mark, "zhang", "D1").isEmpty());
        QVERIFY2(restarted.UseKeyFile(path, &error), qPrintable(error));
        QVERIFY(!restarted.Check(mark, "zhang", "D1").isEmpty());

        QFile broken(home.filePath("broken.key"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("short") == 5);
        broken.close();
        error.clear();
        QVERIFY(!restarted.UseKeyFile(broken.fileName(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!restarted.Check(mark, "zhang", "D1").isEmpty());
    }

    // The list is bounded whoever logs in how often: an employee's least recently used session goes
    // when he opens one too many, and the list's when it is full.
    void sessionsAreBounded()
    {
        TSessionList sessions(Clock());
        const QString oldest = sessions.Add(Employee(1));
        Now += 1;
        const QString used = sessions.Add(Employee(1));
        for (qsizetype i = 2; i < TSessionList::MaxPerEmployee; ++i)
            sessions.Add(Employee(1));
        Now += 1;
        QVERIFY(sessions.Find(used));
        sessions.Touch(used);
        const QString other = sessions.Add(Employee(2));
        Now += 1;
        const QString newest = sessions.Add(Employee(1));
        QCOMPARE(sessions.Count(), TSessionList::MaxPerEmployee + 1);
        QVERIFY(!sessions.Find(oldest));
        QVERIFY(sessions.Find(used) && sessions.Find(newest) && sessions.Find(other));

        // The full list drops the least recently used: a checked request makes a session recent.
        TSessionList full(Clock());
        const QString first = full.Add(Employee(0));
        const QString second = full.Add(Employee(0));
        Now += 1;
        QVERIFY(full.Find(first));
        full.Touch(first);
        for (qsizetype i = 1; i < TSessionList::MaxSessions; ++i)
            full.Add(Employee(int(i)));
        QCOMPARE(full.Count(), TSessionList::MaxSessions);
        QVERIFY(full.Find(first));
        QVERIFY(!full.Find(second));
        QVERIFY(full.Remove(first));
        QCOMPARE(full.ExpireIdle(), 0);
        Now += TSessionList::IdleLimitMs + 1;
        QCOMPARE(full.ExpireIdle(), TSessionList::MaxSessions - 1);
        QCOMPARE(full.Count(), 0);
    }

    // The ids of ended sessions are kept for a while and in bounded number, the oldest forgotten first.
    void endedIdsAreBounded()
    {
        TSessionList sessions(Clock());
        const QString first = sessions.Add(Employee(1));
        QVERIFY(sessions.Remove(first));
        QString last;
        for (qsizetype i = 0; i < TSessionList::MaxEndedIds; ++i) {
            last = sessions.Add(Employee(1));
            sessions.Remove(last);
        }
        QVERIFY(!sessions.Ended(first));
        QVERIFY(sessions.Ended(last));
        Now += TSessionList::EndedForMs + 1;
        QVERIFY(!sessions.Ended(last));
    }

    // A password changed in the portal ends the employee's other sessions; the one that changed it
    // goes on with the new password.
    void passwordChangeEndsTheOtherSessions()
    {
        TSessionList sessions(Clock());
        const QString changing = sessions.Add(Employee(1));
        const QString elsewhere = sessions.Add(Employee(1));
        const QString colleague = sessions.Add(Employee(2));
        QCOMPARE(sessions.PasswordChanged(1, changing.toLower(), "NEW"), 1);
        QCOMPARE(sessions.Find(changing)->PasswordDigest, QStringLiteral("NEW"));
        QVERIFY(!sessions.Find(elsewhere));
        QVERIFY(sessions.Find(colleague));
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

    // Bursts from more addresses than the log follows: those refused least recently are reported at
    // once and forgotten, so that many addresses cannot grow it, and every refusal is still told.
    void loginBurstsAreBounded()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { lines << text; });
        constexpr int Kept = 4, Addresses = 10;
        TLoginLog log(Clock(), Kept);
        for (int address = 0; address < Addresses; ++address)
            for (int attempt = 0; attempt < 2; ++attempt) {
                log.Refused("zhang", QStringLiteral("10.0.0.%1").arg(address));
                Now += 1;
            }
        const QStringList early = lines.filter(QStringLiteral("登录失败2次"));
        log.ReportEnded(true);
        qInstallMessageHandler(previous);
        QCOMPARE(early.size(), Addresses - Kept);
        for (int address = 0; address < Addresses - Kept; ++address)
            QCOMPARE(early.at(address), QStringLiteral("网站用户[zhang]从[10.0.0.%1]登录失败2次").arg(address));
        QCOMPARE(lines.filter(QStringLiteral("登录失败2次")).size(), Addresses);
    }
};

QTEST_GUILESS_MAIN(TestWebSessions)
#include "tst_websessions.moc"
