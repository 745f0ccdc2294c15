// The session list: ids, look-up rules and the idle time-out, with a clock the test moves.
#include "Sessions.h"

#include <QSet>
#include <QtTest>

class TestWebSessions : public QObject {
    Q_OBJECT

    qint64 Now = 1000;
    TSessionList::TClock Clock() { return [this] { return Now; }; }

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
};

QTEST_GUILESS_MAIN(TestWebSessions)
#include "tst_websessions.moc"
