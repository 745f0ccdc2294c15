// The waits after failed logins, with a clock the test moves: who waits for whose failures.
#include "LoginThrottle.h"

#include <QtTest>

class TestLoginThrottle : public QObject {
    Q_OBJECT

    qint64 Now = 1000;
    TLoginThrottle::TSettings Limits;

    TLoginThrottle Throttle()
    {
        return TLoginThrottle([this] { return Now; });
    }

    // One attempt that is checked and found wrong; false when it had to wait instead.
    static bool Fail(TLoginThrottle &throttle, const QString &name, const QString &address, const QString &device = {})
    {
        TLoginThrottle::TAttempt attempt = throttle.Admit(name, address, device);
        if (!attempt.Admitted())
            return false;
        attempt.Failed();
        return true;
    }
    static bool Succeed(TLoginThrottle &throttle, const QString &name, const QString &address,
                        const QString &device = {})
    {
        TLoginThrottle::TAttempt attempt = throttle.Admit(name, address, device);
        if (!attempt.Admitted())
            return false;
        attempt.Succeeded();
        return true;
    }

private slots:
    // A few mistakes never wait; after them a name from one address waits after each failure,
    // twice as long each time, up to the pace; a success starts it afresh.
    void mistakesOfOneNameAtOneAddress()
    {
        TLoginThrottle throttle = Throttle();
        for (int i = 0; i < Limits.PairAllowance; ++i)
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        for (const qint64 wait : {1000, 2000, 4000, 5000, 5000}) {
            QCOMPARE(throttle.Admit("zhang", "10.0.0.1").WaitMs(), wait);
            Now += wait - 1;
            QVERIFY(!throttle.Admit("zhang", "10.0.0.1").Admitted());
            Now += 1;
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        }
        // Nobody else waits for them: another address, another name.
        QVERIFY(throttle.Admit("zhang", "10.0.0.2").Admitted());
        QVERIFY(throttle.Admit("li", "10.0.0.1").Admitted());
        Now += Limits.PaceMs;
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        QVERIFY(throttle.Admit("zhang", "10.0.0.1").Admitted());
    }

    // An attempt counts as a failure only once its check failed: right logins at the same moment
    // all go on, and one beside a guess does too.
    void attemptsUnderWayAreNoFailures()
    {
        TLoginThrottle throttle = Throttle();
        std::vector<TLoginThrottle::TAttempt> attempts;
        for (int i = 0; i < 8; ++i) {
            attempts.push_back(throttle.Admit("zhang", "10.0.0.1"));
            QVERIFY(attempts.back().Admitted());
        }
        for (TLoginThrottle::TAttempt &attempt : attempts)
            attempt.Succeeded();
        QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        TLoginThrottle::TAttempt first = throttle.Admit("zhang", "10.0.0.1");
        TLoginThrottle::TAttempt second = throttle.Admit("zhang", "10.0.0.1");
        QVERIFY(first.Admitted() && second.Admitted());
        // One that could not be checked counts as nothing.
        first = TLoginThrottle::TAttempt();
        second.Succeeded();
        for (int i = 0; i < Limits.PairAllowance; ++i)
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
    }

    // Guesses at a name from any number of addresses are checked no faster than the pace once the
    // name's allowance is spent; the employee's own place and his own browser are let through.
    void guessesFromManyAddressesArePaced()
    {
        TLoginThrottle throttle = Throttle();
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        int checked = 0;
        for (int i = 0; i < 1000; ++i) {
            checked += Fail(throttle, "zhang", QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250));
            Now += 10;
        }
        // 10 s of guessing: the allowance, then one every 5 s.
        QCOMPARE(checked, Limits.NameAllowance + 2);
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        QVERIFY(throttle.IsKnownPlace("zhang", "10.0.0.1"));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.9").Admitted());
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.9", "browser-1"));
        // Others' names are not held up.
        QVERIFY(throttle.Admit("li", "10.1.0.1").Admitted());
    }

    // A trusted browser's own failures end its trust; the name's place counts them too.
    void aTrustedBrowserFailingOftenIsTrustedNoMore()
    {
        TLoginThrottle throttle = Throttle();
        for (int i = 0; i < Limits.DeviceAllowance; ++i)
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1", "browser-1"));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.1", "browser-1").Admitted());
        QVERIFY(throttle.Admit("zhang", "10.0.0.1", "browser-2").Admitted());
    }

    // An office behind one address has a day's mistakes free; then its names that are not known
    // there are paced, the known ones not. A success forgives the mistakes of the one who got in,
    // and the count leaks away.
    void anOfficeAddress()
    {
        TLoginThrottle throttle = Throttle();
        QVERIFY(Succeed(throttle, "boss", "10.0.0.1"));
        for (int i = 0; i < Limits.AddressAllowance; ++i)
            QVERIFY(Fail(throttle, QStringLiteral("made-up%1").arg(i), "10.0.0.1"));
        QVERIFY(Fail(throttle, "li", "10.0.0.1"));               // the one paced check
        QVERIFY(!throttle.Admit("wang", "10.0.0.1").Admitted()); // the next waits its turn
        QVERIFY(Succeed(throttle, "boss", "10.0.0.1"));          // a name known there does not
        QVERIFY(throttle.Admit("wang", "10.0.0.2").Admitted());  // nor one from elsewhere
        Now += Limits.PaceMs;
        QVERIFY(Succeed(throttle, "li", "10.0.0.1"));
        QVERIFY(Succeed(throttle, "wang", "10.0.0.1"));
        QVERIFY(Fail(throttle, "more", "10.0.0.1")); // the room li's success made
        QVERIFY(!throttle.Admit("zhao", "10.0.0.1").Admitted());
        Now += 3 * Limits.AddressLeakMs;
        QVERIFY(throttle.Admit("zhao", "10.0.0.1").Admitted());
    }

    void waitsSwitchedOffAndForgotten()
    {
        TLoginThrottle throttle = Throttle();
        for (int i = 0; i < Limits.PairAllowance; ++i)
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.1").Admitted());
        throttle.SetEnabled(false);
        QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
        throttle.SetEnabled(true);
        Now += Limits.ForgetAfterMs + 1;
        throttle.Forget();
        for (int i = 0; i < Limits.PairAllowance; ++i)
            QVERIFY(Fail(throttle, "zhang", "10.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "tst_loginthrottle.moc"
