#pragma once
// "操作考勤机" with a progress bar and "取消": the modeless window of the streamed exchanges with the
// server (a terminal's user list, user data fetched from or sent to a terminal). Cancel is sent to the
// server at once, also in a phase without steps to answer, and every later step is answered with it.
// Closing the window asks for the cancel too and hides it; the exchange still ends with its result. The result text of
// the exchange is shown by Timer1Timer, once a second while the exchange runs, so that no box opens inside a reply.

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
    TListedResult FinalResult; // empty: none
    QTimer Timer1;             // off until an exchange starts, 1000 ms

    // The exchange command starts: both lines, an empty bar of maximum steps, no cancel, no final
    // message; the window shows and Timer1 runs.
    void Begin(const QString &command, const QString &line1, const QString &line2, int maximum);
    // One step arrived: the second line and one more on the bar.
    void Advance(const QString &line2);
    // Answers a UserCount or Process step of the exchange command: Cancel once the operator asked
    // for it, else Continue. Sent at once, whatever request is pending.
    void AnswerStep(const QString &command);
    // The exchange is over. Without a result the window closes and Timer1 stops; with one,
    // Timer1's next tick shows it (a long list in its own window) and closes the window.
    void Finish(const TListedResult &result = {});
    void Finish(const QString &result) { Finish(TListedResult{result, {}, {}}); }
    // Timer1's tick: shows a final message once and closes the window; keeps ticking while the
    // exchange runs without one.
    void Timer1Timer();
    // "取消": the server is told at once; its job ends at the next user.
    void ButtonCancelClick();
    // The close box and Escape cancel the exchange and hide the window.
    void reject() override;

private:
    TManagerContext &Context;
    QString Command; // of the running exchange
    bool Running = false;
};

} // namespace manager
