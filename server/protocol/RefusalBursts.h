#pragma once
// Refused administrator logins gathered per address into bursts, so that the system log reports
// each burst in one line once its address has been quiet for QuietMs, and so that many addresses
// refused at once fill no more than a few lines.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class TRefusalBursts {
public:
    // Milliseconds of a clock that never goes back; the steady clock when none is given.
    using TClock = std::function<qint64()>;
    explicit TRefusalBursts(TClock clock = {});

    int QuietMs = 60000;
    // Lines written in one report at most; the bursts beyond them are summed up in one more line.
    static constexpr int MaxLinesPerReport = 5;
    // A burst names at most this many accounts; its count still counts all.
    static constexpr qsizetype MaxNamesPerBurst = 5;

    struct TBurst {
        QString Address;
        QStringList LoginNames; // as the log shows them, each once, in the order tried
        int Count = 0;
    };

    // Counts a refusal; true when it begins a burst.
    bool Refused(const QString &address, const QString &shownName);
    // The bursts quiet for QuietMs (all of them with everything), taken out.
    QList<TBurst> TakeEnded(bool everything = false);
    bool IsEmpty() const { return Bursts.isEmpty(); }

private:
    struct TState {
        TBurst Burst;
        qint64 LastMs = 0;
    };
    TClock Clock;
    QHash<QString, TState> Bursts;
};
