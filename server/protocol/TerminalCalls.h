#pragma once
// The terminal work of one management request: each piece runs on its terminal's own link thread, so
// that a slow or hanging terminal holds up only the requests aimed at it, and its result comes back
// on the main thread. The request ends once, when every piece has answered or when the time-out has
// passed; a piece that had not answered by then counts as unanswered and its late result is dropped.
//
// Owner: the object deletes itself after its end. The work holds the control it runs on and copies of
// what it needs, never the terminal record; a result finds its record again by the control, so a
// terminal removed meanwhile ends its piece as gone.

#include "Machine.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TTerminalCalls : public QObject {
    Q_OBJECT
public:
    enum class TOutcome { Waiting, Answered, Unanswered, Gone };

    // parent outlives the terminals' links (it receives their answers).
    TTerminalCalls(TMachineList &machines, int timeoutMs, QObject *parent);

    // Adds work for machine's link (it gets the control and the machine number); done then runs on
    // this thread with the record found again and work's result, when that came in time. The index
    // of the piece, for Outcome.
    template <typename TWork, typename TDone> std::size_t Add(TMachine &machine, TWork work, TDone done)
    {
        using TValue = decltype(work(std::declval<TTerminalControl &>(), 0));
        auto value = std::make_shared<std::optional<TValue>>();
        return Post(
            machine,
            [work = std::move(work), value](TTerminalControl &control, int machID) { *value = work(control, machID); },
            [done = std::move(done), value](TMachine &current) { done(current, std::move(**value)); });
    }
    // Starts the wait; finished runs once at the end (at once when nothing was added), then the
    // object goes.
    void Run(std::function<void()> finished);
    TOutcome Outcome(std::size_t index) const { return Outcomes.at(index); }
    // Whether every piece came back from its terminal in time.
    bool AllAnswered() const;
    // Whether some piece still waits for its terminal.
    bool Waiting() const { return Open > 0; }
    // Whether a piece for this terminal had not answered by the end.
    bool Unanswered(const TMachine &machine) const;

private:
    std::size_t Post(TMachine &machine, std::function<void(TTerminalControl &, int)> work,
                     std::function<void(TMachine &)> done);
    void PieceEnded(std::size_t index, TOutcome outcome);
    void Finish();

    TMachineList &Machines;
    QTimer Timeout;
    std::vector<TOutcome> Outcomes;
    std::vector<const TTerminalControl *> Controls;
    std::size_t Open = 0;
    bool Running = false;
    bool Ended = false;
    std::function<void()> Finished;
};
