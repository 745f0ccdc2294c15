#pragma once
// Slows down the guessing of administrator passwords: every refused login makes the next answer to
// its address wait longer, and each burst of refusals from one address is reported once.

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

class TLoginGuard {
public:
    // The first refusal is answered after BaseDelayMs; each further one from the same address waits
    // twice as long, up to MaxDelayMs: below the 30 s a management client waits for its answer. An
    // address without a refusal for QuietMs starts afresh.
    int BaseDelayMs = 1000;
    int MaxDelayMs = 20000;
    int QuietMs = 60000;

    // How long a login from this address has to wait before it is looked at.
    qint64 WaitMs(const QString &address) const;
    // Counts a refusal; the time until its answer.
    qint64 Refused(const QString &address, const QString &loginName);
    // An accepted login lets the address's next login through at once; the refusals before it are
    // still reported with their burst.
    void Accepted(const QString &address);

    struct TBurst {
        QString Address;
        QStringList LoginNames; // each name once, in the order tried
        int Count = 0;
    };
    // The bursts that have been quiet for QuietMs (all of them with everything), taken out.
    QList<TBurst> TakeEndedBursts(bool everything = false);
    bool HasBursts() const { return !Bursts.isEmpty(); }
    bool HasBurst(const QString &address) const { return Bursts.contains(address); }

private:
    struct TState {
        TBurst Burst;
        qint64 LastRefusalMs = 0;
        qint64 ReleaseMs = 0; // no answer before this
    };
    qint64 NowMs() const;

    QElapsedTimer Clock;
    QHash<QString, TState> Bursts;
};
