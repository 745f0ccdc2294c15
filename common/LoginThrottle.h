#pragma once
// Slows down password guessing without keeping out the people guessed at. Failures are counted per
// login name and client address together, per address and per name:
// - a name from one address has a few mistakes free; after them it waits, longer with each failure,
//   up to the name's pace;
// - a name's checks from places it is not known at are paced once its allowance is spent, however
//   many addresses they come from, and taken in turn: each address asking for the paced check holds
//   one place in the name's queue, those whose last check failed least recently (or never) first,
//   in the order they came among equals; so a guesser asking every few milliseconds never overtakes a
//   person who tries every few seconds, and guessers from a few addresses take turns behind him;
// - an address has a day's mistakes of an office free before its unknown names wait, and a success
//   there forgives the mistakes of the one who succeeded.
// A name that matches no account is admitted and told to wait exactly as an account's name would be
// with the same mistakes behind it, so that the answers tell no names apart; its mistakes count
// against that name only, in tables of their own, so that made-up names neither make the people at
// their address wait nor push the counts of real names out.
// A place is known for a name once the name logged in there; a browser is trusted for a name while
// it carries the device mark of a login with it (the portal's signed cookie) and has not failed
// often since. Known places and trusted browsers wait only for their own failures, never for those
// from elsewhere. An attempt counts as a failure only once its password was checked and found
// wrong; attempts under way count against the allowances only while failures are on record, so
// that concurrent right logins never wait for each other. An attempt told to wait leaves nothing
// behind, and every table holds at most its stated number of entries, the least recently used
// forgotten first: a flood of names or addresses costs a bounded amount of memory. Safe from any
// thread.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>

class TLoginThrottle {
public:
    // Milliseconds of a clock that never goes back; tests give their own.
    using TClock = std::function<qint64()>;

    struct TSettings {
        int PairAllowance = 3;         // failures of a name from one address that never wait
        qint64 FirstDelayMs = 1000;    // the wait after the first failure beyond them, doubled with each further
        qint64 PaceMs = 5000;          // the longest wait, and the pace of a name's checks from unknown places
        int NameAllowance = 10;        // failures of a name from unknown places before its checks are paced
        int AddressAllowance = 60;     // failures from an address before its unknown names are paced...
        qint64 AddressLeakMs = 60000;  // ...of which one is forgotten every this often
        int DeviceAllowance = 5;       // failures with a trusted browser before it is trusted no more
        qint64 ForgetAfterMs = 900000; // a name's or a pair's failures are forgotten after this quiet time
        qint64 KnownForMs = qint64(30) * 24 * 3600 * 1000; // how long a place stays known after a login
        int MaxKnownPlaces = 100000;                       // the oldest are forgotten beyond these
        int MaxEntries = 50000;                            // per table of counts (pairs, names, addresses, browsers)
        int MaxTurns = 4;          // places in a paced name's queue (a newcomer beyond them: see TurnWait)
        qint64 TurnGraceMs = 5000; // a place is kept this long after its turn came, then given up
    };

    // One attempt let through: its password is checked, then Succeeded or Failed says how it went.
    // An attempt ended otherwise (the check could not be made) counts as nothing.
    class TAttempt {
    public:
        TAttempt() = default;
        TAttempt(TAttempt &&other) noexcept;
        TAttempt &operator=(TAttempt &&other) noexcept;
        TAttempt(const TAttempt &) = delete;
        TAttempt &operator=(const TAttempt &) = delete;
        ~TAttempt();

        // Not let through: to be tried again after waitMs.
        static TAttempt Waiting(qint64 waitMs)
        {
            TAttempt attempt;
            attempt.Wait = waitMs;
            return attempt;
        }

        bool Admitted() const { return Throttle != nullptr; }
        // Milliseconds to wait before trying again; 0 when admitted.
        qint64 WaitMs() const { return Wait; }
        void Succeeded();
        void Failed();

    private:
        friend class TLoginThrottle;
        void End(int outcome);
        TLoginThrottle *Throttle = nullptr;
        QString Name;
        QString Address;
        QString Device;
        bool Trusted = false;
        bool MadeUpName = false;
        bool IdLookUp = false;
        bool Counted = false; // false while the waits are switched off
        qint64 Wait = 0;
    };

    explicit TLoginThrottle(TClock clock = {});

    // Switches the waits off (tests that fail logins freely), or on again.
    void SetEnabled(bool enabled);
    void SetSettings(const TSettings &settings);
    TSettings Settings() const;

    // nameKey: the login name as the login compares it (one key for every spelling of a name).
    // device: what identifies a browser that carries a valid device mark for this name; empty when
    // none.
    TAttempt Admit(const QString &nameKey, const QString &address, const QString &device = {});
    // An attempt at a name that matches no account: admitted and told to wait as Admit would an
    // account's name (without a device) with the same mistakes behind it; its failures never count
    // against the address.
    TAttempt AdmitMadeUpName(const QString &nameKey, const QString &address);
    // A look-up of an id (the portal's session ids) from address, which fails when it finds nothing:
    // its failures count against the address as failed logins do, and once the allowance is spent its
    // look-ups are paced with the address's checks of the names not known there.
    TAttempt AdmitIdLookUp(const QString &address);
    // True when the name logged in from the address lately.
    bool IsKnownPlace(const QString &nameKey, const QString &address) const;
    // The known places as lines of text for a file, so that they outlive a restart; wallNowMs: the
    // wall clock now (milliseconds since the epoch), which the lines' times are written in.
    QByteArray KnownPlacesText(qint64 wallNowMs) const;
    // Takes up the known places of KnownPlacesText, those still known; lines that are no such line
    // are passed over.
    void RestoreKnownPlaces(const QByteArray &text, qint64 wallNowMs);
    // Keeps the known places in the file at path (readable by its owner only), so that they outlive a
    // restart: takes up what it holds now; SaveKnownPlaces writes them there. False, with the reason,
    // when the file is there but cannot be read. Both from one thread.
    bool UseKnownPlacesFile(const QString &path, QString *error);
    // Writes the known places to that file when they changed since; false, with the reason, when it
    // cannot be written.
    bool SaveKnownPlaces(QString *error);
    // Drops what is forgotten anyway; called now and then.
    void Forget();
    // The entries of every table together.
    qsizetype EntryCount() const;

private:
    struct TCount {
        int Failures = 0;
        int InFlight = 0;
        qint64 LastFailure = 0;
        qint64 NextCheck = 0; // paced: no check before this
        qint64 LastUse = 0;
    };
    // An address waiting for a paced name's check: its turn comes At, the check's pace permitting.
    struct TTurn {
        QString Address;
        qint64 At = 0;
        qint64 LastFailed = 0; // its last failed check of the name; 0: none on record
    };
    struct TTurns {
        QList<TTurn> Places; // in their turns' order: by LastFailed, then as they came
        qint64 LastUse = 0;
    };
    struct TAddressCount {
        double Failures = 0; // leaks away
        qint64 Since = 0;    // when Failures was last brought up to date
        qint64 NextCheck = 0;
        qint64 LastUse = 0;
    };
    enum { Abandoned, Success, Failure };

    // The counts of one kind of name: of accounts, or made up.
    struct TNameCounts {
        QHash<QString, TCount> Pairs;
        QHash<QString, TCount> Names; // failures from unknown places only
    };

    static QString PairKey(const QString &nameKey, const QString &address);
    TAttempt AdmitName(const QString &nameKey, const QString &address, const QString &device, bool madeUp);
    TNameCounts &CountsOf(bool madeUp) { return madeUp ? MadeUp : Accounts; }
    // An attempt let through, not yet counted.
    TAttempt NewAttempt(const QString &nameKey, const QString &address);
    void Finish(const TAttempt &attempt, int outcome);
    // The count with what leaked away since it was last looked at taken off.
    double AddressFailures(TAddressCount &count, qint64 now) const;
    qint64 PairWait(const TCount &pair, qint64 now) const;
    // Failures older than ForgetAfterMs are dropped from count.
    void ForgetIfQuiet(TCount &count, qint64 now) const;
    // The entry of key, made when missing; room is made for it in a table of capacity entries first.
    template <typename TValue>
    TValue &Entry(QHash<QString, TValue> &table, const QString &key, qint64 now, qsizetype capacity);
    template <typename TValue> TValue &Entry(QHash<QString, TValue> &table, const QString &key, qint64 now)
    {
        return Entry(table, key, now, Limits.MaxEntries);
    }
    // How long the address waits for the paced check of nameKey, whose pace opens it at nextCheck: 0
    // when its turn is now. An address not yet in the queue (its last failed check of the name at
    // lastFailed) is given a place when mayQueue, in a full queue only instead of one that comes after
    // it.
    qint64 TurnWait(const QString &nameKey, const QString &address, qint64 lastFailed, qint64 nextCheck, qint64 now,
                    bool mayQueue);
    // Places whose holders did not come within TurnGraceMs of their turn are given up.
    void DropMissedTurns(TTurns &turns, qint64 nextCheck, qint64 now) const;

    TClock Clock;
    mutable std::mutex Lock;
    bool Enabled = true;
    TSettings Limits;
    TNameCounts Accounts;
    TNameCounts MadeUp;
    QHash<QString, TAddressCount> Addresses;
    QHash<QString, TCount> Devices;
    QHash<QString, TTurns> Turns;       // per paced name; at most MaxEntries places in all
    QHash<QString, qint64> KnownPlaces; // pair key -> the last login there
    QString KnownPlacesFile;            // empty until UseKnownPlacesFile
    QByteArray SavedKnownPlaces;        // as last read or written there
};
