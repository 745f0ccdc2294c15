#pragma once
// Slows down the guessing of passwords: every login attempt that is let through counts as a failure
// until it succeeds, and each failure doubles the time before the same login name, or the same
// client address, may try again. An attempt within that time is refused without a look at the
// password, so that parallel guesses gain nothing and no thread waits.

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

class TLoginThrottle {
public:
    // Milliseconds of a clock that never goes back; tests give their own.
    using TClock = std::function<qint64()>;

    // The wait after the first failure; the wait doubles up to LongestFactor times that. 0: no waits.
    static constexpr qint64 DefaultFirstDelayMs = 1000;
    static constexpr qint64 LongestFactor = 32;
    // An address shared by many employees (an office behind one router) may fail this often
    // before it has to wait.
    static constexpr int AddressAllowance = 5;
    // Failures older than this are forgotten.
    static constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;

    explicit TLoginThrottle(TClock clock = {});

    void SetFirstDelay(qint64 milliseconds);

    // loginName as the login compares it (one key for every spelling of one name).
    // 0 when the attempt may go on, which is then counted as failed; else the milliseconds to wait.
    qint64 Admit(const QString &loginName, const QString &address);
    // The password was right: the login name starts afresh, and the attempt is taken off the
    // address's count. The address keeps its earlier failures, so that a valid account of one's
    // own cannot wipe the record of guesses at others.
    void Succeeded(const QString &loginName, const QString &address);
    // Drops what is older than ForgetAfterMs; called now and then.
    void Forget();

private:
    struct TFailures {
        int Count = 0;
        qint64 Last = 0;      // the clock at the last counted attempt
        qint64 NotBefore = 0; // the clock before which no attempt is let through
    };

    qint64 DelayAfter(int failures) const;

    TClock Clock;
    mutable std::mutex Lock;
    qint64 FirstDelayMs = DefaultFirstDelayMs;
    QHash<QString, TFailures> Names;
    QHash<QString, TFailures> Addresses;
};
