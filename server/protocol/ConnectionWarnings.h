#pragma once
// Warnings about the management port's connections (closed for room, too slow to log in, held too
// long), paced: one of each kind per IntervalMs reaches the log, with the count of those held back
// since the last.

#include <QElapsedTimer>
#include <QHash>
#include <QString>

class TConnectionWarnings {
public:
    // what: the kind, said after the peer ("来自[peer]的连接<what>").
    void Warn(const QString &peer, const QString &what);

    static constexpr qint64 IntervalMs = 10000;

private:
    struct TPace {
        QElapsedTimer Clock; // since the last line of its kind
        int Held = 0;        // lines of its kind held back since then
    };
    QHash<QString, TPace> Paces;
};
