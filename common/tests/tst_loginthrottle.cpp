// The waits after failed logins, with a clock the test moves: who waits for whose failures.
#include "LoginThrottle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

    // The name's failures from places it is not known at, up to its allowance: its checks are paced.
    bool SpendNameAllowance(TLoginThrottle &throttle, const QString &name) const
    {
        for (int i = 0; i < Limits.NameAllowance; ++i)
            if (!Fail(throttle, name, QStringLiteral("10.1.0.%1").arg(i)))
                return false;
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
        // 10 s of guessing: the allowance, then at most one every 5 s.
        QVERIFY2(checked <= Limits.NameAllowance + 2, qPrintable(QString::number(checked)));
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        QVERIFY(throttle.IsKnownPlace("zhang", "10.0.0.1"));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.9").Admitted());
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.9", "browser-1"));
        // Others' names are not held up.
        QVERIFY(throttle.Admit("li", "10.1.0.1").Admitted());
    }

    // While three addresses guess at a name every few milliseconds, a person at a new place, who
    // comes back a moment after the wait he is told, gets the paced check at that turn, the next
    // one: the checks go to the asking addresses one place each, those that failed least recently
    // (or never) first.
    void aNewPlaceGetsItsTurnAmongPollingGuessers()
    {
        TLoginThrottle throttle = Throttle();
        const QStringList guessers{"10.1.0.1", "10.1.0.2", "10.1.0.3"};
        int guessesChecked = 0;
        const auto guessFor = [&](qint64 ms) {
            for (const qint64 end = Now + ms; Now < end; Now += 5)
                for (const QString &guesser : guessers)
                    guessesChecked += Fail(throttle, "zhang", guesser);
        };
        guessFor(60000);
        QVERIFY(guessesChecked <= Limits.NameAllowance + 1 + 60000 / Limits.PaceMs);
        for (int person = 0; person < 5; ++person) {
            const QString address = QStringLiteral("10.0.0.%1").arg(person);
            const qint64 since = Now;
            TLoginThrottle::TAttempt attempt = throttle.Admit("zhang", address);
            if (!attempt.Admitted()) {
                // One place: asking in between changes nothing.
                const qint64 told = attempt.WaitMs();
                guessFor(told / 2);
                QVERIFY(!throttle.Admit("zhang", address).Admitted());
                guessFor(told - told / 2 + 500);
                attempt = throttle.Admit("zhang", address);
            }
            QVERIFY2(attempt.Admitted(), qPrintable(QStringLiteral("person %1").arg(person)));
            QVERIFY2(Now - since <= Limits.PaceMs + 1000, qPrintable(QString::number(Now - since)));
            attempt.Failed(); // a mistyped password: he tries again from elsewhere
        }
        // Still no more than the pace.
        QVERIFY(guessesChecked <= Limits.NameAllowance + 1 + (Now - 1000) / Limits.PaceMs);
    }

    // A paced name's queue holds MaxTurns places, one per address: a newcomer beyond them takes the
    // last place when its holder failed more lately, else gets none and is told when the first turn
    // comes; a place whose holder does not come is given up after TurnGraceMs.
    void theTurnsAreBounded()
    {
        TLoginThrottle throttle = Throttle();
        TLoginThrottle::TSettings settings = Limits;
        settings.MaxTurns = 3;
        throttle.SetSettings(settings);
        QVERIFY(SpendNameAllowance(throttle, "zhang"));
        QVERIFY(Fail(throttle, "zhang", "10.2.0.0")); // the check open: taken at once
        const qsizetype entries = throttle.EntryCount();
        for (int place = 1; place <= settings.MaxTurns; ++place)
            QCOMPARE(throttle.Admit("zhang", QStringLiteral("10.2.0.%1").arg(place)).WaitMs(), place * Limits.PaceMs);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(throttle.Admit("zhang", "10.2.0.2").WaitMs(), 2 * Limits.PaceMs);
        QCOMPARE(throttle.Admit("zhang", "10.2.0.0").WaitMs(), Limits.PaceMs); // full, and it failed last
        QCOMPARE(throttle.EntryCount(), entries + settings.MaxTurns);
        Now += Limits.PaceMs;
        QVERIFY(!throttle.Admit("zhang", "10.2.0.2").Admitted());
        QVERIFY(Fail(throttle, "zhang", "10.2.0.1"));
        QCOMPARE(throttle.Admit("zhang", "10.2.0.1").WaitMs(), 3 * Limits.PaceMs); // behind the others again
        // A newcomer that never failed here goes before it, and it loses its place.
        QCOMPARE(throttle.Admit("zhang", "10.2.0.9").WaitMs(), 3 * Limits.PaceMs);
        QCOMPARE(throttle.Admit("zhang", "10.2.0.1").WaitMs(), Limits.PaceMs);
        QCOMPARE(throttle.EntryCount(), entries + settings.MaxTurns + 2);
        // 10.2.0.2 does not come: its place goes after TurnGraceMs, and the next one's turn is due.
        Now += Limits.PaceMs + Limits.TurnGraceMs + 1;
        QVERIFY(!throttle.Admit("zhang", "10.2.0.9").Admitted());
        QVERIFY(Fail(throttle, "zhang", "10.2.0.3"));
        Now += Limits.PaceMs;
        QVERIFY(Fail(throttle, "zhang", "10.2.0.9"));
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

    // A made-up name is admitted and told to wait exactly as an account's name with the same mistakes
    // behind it, at every stage: the free mistakes and the waits at one address, the name's pace from
    // unknown places, an address past its allowance. Two throttles take the same attempts; in one the
    // name is an account's, in the other made up.
    void madeUpNamesAreAnsweredAsRealOnes()
    {
        TLoginThrottle real = Throttle();
        TLoginThrottle madeUp = Throttle();
        int waited = 0;
        const auto attempt = [&](const QString &address) {
            TLoginThrottle::TAttempt account = real.Admit("x", address);
            TLoginThrottle::TAttempt other = madeUp.AdmitMadeUpName("x", address);
            QCOMPARE(other.Admitted(), account.Admitted());
            QCOMPARE(other.WaitMs(), account.WaitMs());
            waited += !account.Admitted();
            if (account.Admitted()) {
                account.Failed();
                other.Failed();
            }
        };
        for (int i = 0; i < 12; ++i) { // one address: the free mistakes, then the waits
            attempt("10.0.0.1");
            Now += i % 3 == 0 ? 1000 : 0;
        }
        for (int i = 0; i < 12; ++i) // many addresses: the name's pace, in turns
            attempt(QStringLiteral("10.0.1.%1").arg(i));
        // An address past its allowance by the failures of other names.
        for (int i = 0; i < Limits.AddressAllowance; ++i) {
            QVERIFY(Fail(real, QStringLiteral("other%1").arg(i), "10.0.2.1"));
            QVERIFY(Fail(madeUp, QStringLiteral("other%1").arg(i), "10.0.2.1"));
        }
        Now += Limits.ForgetAfterMs + 1;
        for (int i = 0; i < 4; ++i)
            attempt("10.0.2.1");
        QVERIFY(waited >= 10);
    }

    // The mistakes of made-up names make nobody at their address wait, and a flood of them leaves the
    // counts of real names in place.
    void madeUpNamesMakeNobodyWait()
    {
        TLoginThrottle throttle = Throttle();
        TLoginThrottle::TSettings settings = Limits;
        settings.MaxEntries = 200;
        throttle.SetSettings(settings);
        QVERIFY(SpendNameAllowance(throttle, "zhang"));
        for (int i = 0; i < 2000; ++i) { // every 50 ms for 100 s
            TLoginThrottle::TAttempt attempt = throttle.AdmitMadeUpName(QStringLiteral("made-up%1").arg(i), "10.0.0.1");
            QVERIFY(attempt.Admitted());
            attempt.Failed();
            Now += 50;
        }
        for (const char *colleague : {"li", "wang", "zhao"})
            QVERIFY(Succeed(throttle, colleague, "10.0.0.1"));
        // zhang's name is still paced: one check, and the next waits its turn.
        QVERIFY(Fail(throttle, "zhang", "10.0.0.3"));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.4").Admitted());
    }

    // Look-ups of ids that find nothing count against their address as failed logins do; once its
    // allowance is spent they are paced with the address's checks of names not known there.
    void idLookUpsCountAgainstTheAddress()
    {
        TLoginThrottle throttle = Throttle();
        for (int i = 0; i < Limits.AddressAllowance; ++i) {
            TLoginThrottle::TAttempt lookUp = throttle.AdmitIdLookUp("10.0.0.1");
            QVERIFY(lookUp.Admitted());
            lookUp.Failed();
        }
        TLoginThrottle::TAttempt paced = throttle.AdmitIdLookUp("10.0.0.1");
        QVERIFY(paced.Admitted());
        paced.Succeeded();
        QCOMPARE(throttle.AdmitIdLookUp("10.0.0.1").WaitMs(), Limits.PaceMs);
        QVERIFY(!throttle.Admit("li", "10.0.0.1").Admitted());
        QVERIFY(throttle.AdmitIdLookUp("10.0.0.2").Admitted());
        Now += Limits.PaceMs;
        QVERIFY(Succeed(throttle, "li", "10.0.0.1"));
    }

    // What a flood leaves behind is bounded: an attempt told to wait makes no entry, and a full table
    // forgets its least recently used entries first, never the counts in use.
    void floodsLeaveBoundedTables()
    {
        TLoginThrottle throttle = Throttle();
        TLoginThrottle::TSettings settings = Limits;
        settings.MaxEntries = 200;
        throttle.SetSettings(settings);
        QVERIFY(SpendNameAllowance(throttle, "zhang"));
        const qsizetype before = throttle.EntryCount();
        int admitted = 0;
        // The name paced: one check, a place in its queue for the next few, the rest told to wait.
        for (int i = 0; i < 1000; ++i)
            admitted += throttle.Admit("zhang", QStringLiteral("10.1.1.%1").arg(i)).Admitted();
        QCOMPARE(admitted, 1);
        QCOMPARE(throttle.EntryCount(), before + 1 + Limits.MaxTurns);

        for (int i = 0; i < 10000; ++i) {
            Now += 1;
            Fail(throttle, QStringLiteral("name-%1").arg(i), QStringLiteral("10.2.%1.%2").arg(i / 250).arg(i % 250));
            Fail(throttle, "zhang", "10.0.0.1"); // kept in use: never the least recently used
            TLoginThrottle::TAttempt madeUp = throttle.AdmitMadeUpName(
                QStringLiteral("made-up-%1").arg(i), QStringLiteral("10.3.%1.%2").arg(i / 250).arg(i % 250));
            madeUp.Failed();
        }
        QVERIFY2(throttle.EntryCount() <= 6 * settings.MaxEntries, qPrintable(QString::number(throttle.EntryCount())));
        QVERIFY(!throttle.Admit("zhang", "10.0.0.1").Admitted());
    }

    // The places where names logged in are written out and taken up again by the next run, by the
    // wall clock: those older than KnownForMs, and lines that are none, are passed over.
    void knownPlacesOutliveARestart()
    {
        TLoginThrottle throttle = Throttle();
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        Now += 1000;
        QVERIFY(Succeed(throttle, "li wei", "10.0.0.2"));
        const qint64 wall = 1700000000000;
        const QByteArray text = throttle.KnownPlacesText(wall) + "junk\n12 \nnot-a-number zhang%0A10.0.0.3\n";

        Now = 5;
        TLoginThrottle restarted = Throttle();
        restarted.RestoreKnownPlaces(text, wall + 60000);
        QVERIFY(restarted.IsKnownPlace("zhang", "10.0.0.1"));
        QVERIFY(restarted.IsKnownPlace("li wei", "10.0.0.2"));
        QVERIFY(!restarted.IsKnownPlace("zhang", "10.0.0.2"));
        QVERIFY(!restarted.IsKnownPlace("zhang", "10.0.0.3"));
        // A known place lets its name through while the name is guessed from elsewhere.
        for (int i = 0; i < 100; ++i)
            Fail(restarted, "zhang", QStringLiteral("10.1.0.%1").arg(i));
        QVERIFY(Succeed(restarted, "zhang", "10.0.0.1"));

        TLoginThrottle late = Throttle();
        late.RestoreKnownPlaces(text, wall + Limits.KnownForMs);
        QVERIFY(!late.IsKnownPlace("zhang", "10.0.0.1"));
        QVERIFY(late.IsKnownPlace("li wei", "10.0.0.2"));
    }

    // The file of the known places: written only when they changed, readable by its owner only, and
    // taken up by the next run; a file that cannot be read is reported.
    void knownPlacesFile()
    {
        QTemporaryDir home;
        const QString path = home.filePath("places");
        QString error;
        TLoginThrottle throttle = Throttle();
        QVERIFY(throttle.UseKnownPlacesFile(path, &error));
        QVERIFY(throttle.SaveKnownPlaces(&error));
        QVERIFY(Succeed(throttle, "zhang", "10.0.0.1"));
        QVERIFY2(throttle.SaveKnownPlaces(&error), qPrintable(error));
        QCOMPARE(QFile::permissions(path) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        TLoginThrottle restarted = Throttle();
        QVERIFY(restarted.UseKnownPlacesFile(path, &error));
        QVERIFY(restarted.IsKnownPlace("zhang", "10.0.0.1"));

        QVERIFY(QDir(home.path()).mkdir("folder"));
        error.clear();
        QVERIFY(!Throttle().UseKnownPlacesFile(home.filePath("folder"), &error));
        QVERIFY(!error.isEmpty());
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
