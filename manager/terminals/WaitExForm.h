#pragma once
// "操作考勤机" with a progress bar and "取消": the modeless window of the streamed exchanges with the
// server (a terminal's user list, user data fetched from or sent to a terminal). Cancel only raises
// CancelRequested; the exchange answers its next step with Cancel. A final error text of the
// exchange is shown by Timer1Timer, once a second while the window is open.

#include "ManagerContext.h"

#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace manager {

class TWaitExForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitExForm(TManagerContext &context, QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QProgressBar *ProgressBar1;
    QPushButton *ButtonCancel;
    bool CancelRequested = false;
    QString FinalMessage; // empty: none
    QTimer Timer1;        // off until an exchange starts, 1000 ms

    // An exchange starts: both lines, an empty bar of maximum steps, no cancel, no final message;
    // the window shows and Timer1 runs.
    void Begin(const QString &line1, const QString &line2, int maximum);
    // One step arrived: the second line and one more on the bar.
    void Advance(const QString &line2);
    // Answers a UserCount or Process step of the exchange command: Cancel once the operator asked
    // for it, else Continue. Sent at once, whatever request is pending.
    void AnswerStep(const QString &command);
    // The exchange is over: the window closes and Timer1 stops.
    void Finish();
    // Timer1's tick: shows a final message once and closes the window; keeps ticking while the
    // window is open without one.
    void Timer1Timer();

protected:
    // The window has no close box; Escape does not close it either.
    void reject() override {}

private:
    TManagerContext &Context;
};

} // namespace manager
