#pragma once
// A wait clock that stands still until the test moves it, so that a test checks a wait of seconds
// without sleeping through it. Its time may be read from any thread (a portal's request threads);
// it is moved and its timers set from the test's thread only.

#include "SteadyClock.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <vector>

class TManualClock : public TWaitClock {
public:
    qint64 NowMs() const override { return Now; }
    void After(qint64 delayMs, QObject *context, std::function<void()> then) override
    {
        Due.push_back({Now + std::max<qint64>(delayMs, 0), NextSequence++, context, std::move(then)});
    }
    // Moves the clock forward by ms, running on the way what falls due, in the order it falls due
    // (what is set for the same time, in the order it was set).
    void Advance(qint64 ms)
    {
        const qint64 end = Now + ms;
        for (;;) {
            const auto next = std::min_element(Due.begin(), Due.end(), [](const TTimer &a, const TTimer &b) {
                return std::pair(a.At, a.Sequence) < std::pair(b.At, b.Sequence);
            });
            if (next == Due.end() || next->At > end)
                break;
            const TTimer timer = *next;
            Due.erase(next);
            Now = timer.At;
            if (timer.Context)
                timer.Then();
        }
        Now = end;
    }
    // What is still set to run.
    qsizetype Pending() const
    {
        return std::count_if(Due.cbegin(), Due.cend(), [](const TTimer &timer) { return !timer.Context.isNull(); });
    }

private:
    struct TTimer {
        qint64 At;
        quint64 Sequence;
        QPointer<QObject> Context;
        std::function<void()> Then;
    };
    std::atomic<qint64> Now{0};
    quint64 NextSequence = 0;
    std::vector<TTimer> Due;
};
