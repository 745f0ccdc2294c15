/*
 * Tracks one request's terminal pieces. Post records each piece as Waiting with its control,
 * queues the work on that control's link and counts it open. Run arms the time-out. Each returning
 * answer, or the time-out, can reach Finish, which runs the finished callback once and deletes the
 * object. All Posts come before Run, since a piece that ends before Run only lowers the count.
 */
#include "TerminalCalls.h"

#include <QPointer>
#include <algorithm>

TTerminalCalls::TTerminalCalls(TMachineList &machines, int timeoutMs, QObject *parent)
    : QObject(parent), Machines(machines)
{
    Timeout.setSingleShot(true);
    Timeout.setInterval(timeoutMs);
    // Pieces still waiting when the time runs out become Unanswered; their late answers then find
    // Ended set and are dropped.
    connect(&Timeout, &QTimer::timeout, this, [this] {
        for (TOutcome &outcome : Outcomes)
            if (outcome == TOutcome::Waiting)
                outcome = TOutcome::Unanswered;
        Finish();
    });
}

std::size_t TTerminalCalls::Post(TMachine &machine, std::function<void(TTerminalControl &, int)> work,
                                 std::function<void(TMachine &)> done)
{
    const std::size_t index = Outcomes.size();
    Outcomes.push_back(TOutcome::Waiting);
    TTerminalControl *control = machine.Control.get();
    Controls.push_back(control);
    ++Open;
    const QPointer<TTerminalControl> alive(control);
    const int machID = machine.MachID;
    // The control outlives the work queued on its link: its destructor waits for that queue. The
    // answer goes by way of the long-lived parent, since this object may be gone by then.
    const QPointer<TTerminalCalls> self(this);
    control->Post([control, machID, work = std::move(work)] { work(*control, machID); }, parent(),
                  [this, self, index, alive, done = std::move(done)] {
                      if (!self || Ended)
                          return;
                      // The record is found again by its control, because the terminal may have
                      // been removed while the work ran; with no record the piece ends as Gone and
                      // done is not called.
                      TMachine *current = alive ? Machines.FindByControl(alive) : nullptr;
                      if (current)
                          done(*current);
                      PieceEnded(index, current ? TOutcome::Answered : TOutcome::Gone);
                  });
    return index;
}

void TTerminalCalls::Run(std::function<void()> finished)
{
    Finished = std::move(finished);
    Running = true;
    if (Open == 0) {
        Finish();
        return;
    }
    Timeout.start();
}

bool TTerminalCalls::Unanswered(const TMachine &machine) const
{
    for (std::size_t i = 0; i < Outcomes.size(); ++i)
        if (Controls[i] == machine.Control.get() && Outcomes[i] == TOutcome::Unanswered)
            return true;
    return false;
}

bool TTerminalCalls::AllAnswered() const
{
    return std::all_of(Outcomes.cbegin(), Outcomes.cend(),
                       [](TOutcome outcome) { return outcome == TOutcome::Answered; });
}

void TTerminalCalls::PieceEnded(std::size_t index, TOutcome outcome)
{
    Outcomes[index] = outcome;
    // Finish waits for Running, so pieces that end before Run leave the end to Run's own check of
    // Open.
    if (--Open == 0 && Running)
        Finish();
}

void TTerminalCalls::Finish()
{
    if (Ended)
        return;
    Ended = true;
    Timeout.stop();
    if (Finished)
        Finished();
    deleteLater();
}
