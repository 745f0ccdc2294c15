/*
 * Runs a modeless progress window for one streamed server exchange at a time. Begin resets the
 * bar, the cancel flag and any stored result, then shows the window and starts the one-second
 * Timer1. Advance moves the bar one step at a time, and AnswerStep answers each step with
 * CancelRequested. Finish, or a lost connection, clears Running. A non-empty result waits in
 * FinalResult until the next tick, which hides the window and hands the result to
 * Context.InformListed; an empty one hides the window at once.
 */
#include "WaitExForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace manager {

TWaitExForm::TWaitExForm(TManagerContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Context(context)
{
    setWindowTitle(QStringLiteral("操作考勤机"));
    setModal(false);
    Label1 = new QLabel(QStringLiteral("请稍候..."), this);
    Label2 = new QLabel(QStringLiteral("正在处理"), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ButtonCancel, 0, Qt::AlignHCenter);
    setMinimumWidth(320);
    Timer1.setInterval(1000);
    connect(ButtonCancel, &QPushButton::clicked, this, &TWaitExForm::ButtonCancelClick);
    // A lost connection ends the exchange without a Complete step.
    connect(&Context, &TManagerContext::ConnectionLost, this, [this] { Finish(); });
    connect(&Timer1, &QTimer::timeout, this, &TWaitExForm::Timer1Timer);
}

void TWaitExForm::Begin(const QString &command, const QString &line1, const QString &line2, int maximum)
{
    Command = command;
    Label1->setText(line1);
    Label2->setText(line2);
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
    CancelRequested = false;
    // Cleared so that a result an earlier exchange left unshown never appears under this one.
    FinalResult = {};
    ButtonCancel->setEnabled(true);
    Running = true;
    show();
    Timer1.start();
}

void TWaitExForm::Advance(const QString &line2)
{
    Label2->setText(line2);
    // More steps than announced leave the bar full.
    ProgressBar1->setValue(qMin(ProgressBar1->value() + 1, ProgressBar1->maximum()));
}

void TWaitExForm::AnswerStep(const QString &command)
{
    Context.SendText(ServerRequest::StepAnswer(command, CancelRequested));
}

void TWaitExForm::Finish(const TListedResult &result)
{
    // Cleared before anything else, so a tick that then finds no result stops Timer1 for good
    // instead of restarting it.
    Running = false;
    FinalResult = result;
    if (!result.IsEmpty()) {
        // start() restarts a running timer, so the result appears one full interval after the end.
        Timer1.start();
        return;
    }
    hide();
    Timer1.stop();
}

void TWaitExForm::Timer1Timer()
{
    Timer1.stop();
    if (!FinalResult.IsEmpty()) {
        // Taken out before InformListed runs, so any later tick finds nothing and the result is
        // shown only once.
        const TListedResult result = std::exchange(FinalResult, {});
        hide();
        Context.InformListed(result);
        return;
    }
    if (Running)
        Timer1.start();
}

void TWaitExForm::ButtonCancelClick()
{
    // Only the first click of a running exchange sends the cancel; each later step carries it
    // through AnswerStep.
    if (Running && !CancelRequested)
        Context.SendText(ServerRequest::StepAnswer(Command, true));
    CancelRequested = true;
    ButtonCancel->setEnabled(false);
    Label2->setText(QStringLiteral("正在取消..."));
}

void TWaitExForm::reject()
{
    if (Running)
        ButtonCancelClick();
    hide();
}

} // namespace manager
