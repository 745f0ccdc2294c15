#pragma once
// The portal's login lines in the program's log, so that an administrator sees who logged in and
// whether somebody guesses: each accepted login at once, with the login name and the address; the
// first refused login from an address at once, the whole burst of refusals from there as one line
// once the address has been quiet for QuietMs, as the management port reports them. At most
// MaxBursts addresses are followed: beyond them the bursts refused least recently are reported at
// once, so that many addresses cannot grow the log's memory. Passwords never appear. Safe from any
// thread.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

class TLoginLog {
public:
    // Milliseconds of a clock that never goes back; tests give their own.
    using TClock = std::function<qint64()>;
    static constexpr qint64 QuietMs = 60 * 1000;
    static constexpr qsizetype MaxBursts = 10000;

    explicit TLoginLog(TClock clock = {}, qsizetype maxBursts = MaxBursts);

    void Accepted(const QString &loginName, const QString &address);
    void Refused(const QString &loginName, const QString &address);
    // Writes the bursts quiet for QuietMs (all of them with everything) and forgets them.
    void ReportEnded(bool everything = false);

private:
    struct TBurst {
        QStringList LoginNames; // each once, in the order tried, at most a few
        int Count = 0;
        qint64 Last = 0;
    };

    static QString BurstLine(const QString &address, const TBurst &burst);
    // Bursts to be reported now, taken out of the table: room for a newcomer in a full table.
    QStringList MakeRoom();

    TClock Clock;
    const qsizetype Capacity;
    std::mutex Lock;
    QHash<QString, TBurst> Bursts; // by address
};
