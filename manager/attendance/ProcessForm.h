#pragma once
// "处理进度": the progress window of the daily records and the period statistics. Modeless, always
// on top, without a close button; its users drive the bar. Events run a few times a second during
// the work, not after every row: each pass (painting, timers, list layouts) costs far more than a row.

#include <QDialog>
#include <QElapsedTimer>

class QProgressBar;

namespace manager {

class TProcessForm : public QDialog {
    Q_OBJECT
public:
    explicit TProcessForm(QWidget *parent = nullptr);

    // Shows the window with the bar at 0 of maximum and lets the window appear.
    void Begin(int maximum);
    // Moves the bar and lets pending events run, at most every EventIntervalMs; the last position
    // always shows.
    void Step(int position);
    void End();

    QProgressBar *ProgressBar1;
    int EventIntervalMs = 250;

protected:
    void reject() override {} // Escape does not close it either

private:
    void LetEventsThrough();

    QElapsedTimer SinceEvents;
};

} // namespace manager
