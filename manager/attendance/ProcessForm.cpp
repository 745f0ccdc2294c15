/*
 * Drives the progress window: Begin shows it at 0 of a maximum, Step moves the bar and End hides
 * it. Begin and Step both end by running pending events and restarting SinceEvents, which Step
 * then uses to skip positions.
 */
#include "ProcessForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace manager {

TProcessForm::TProcessForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("处理进度"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("正在处理，请稍候..."), this));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);
    setFixedSize(304, 79);
}

void TProcessForm::Begin(int maximum)
{
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(0);
    show();
    LetEventsThrough();
}

void TProcessForm::Step(int position)
{
    // With a maximum of 100 and a 250 ms interval, positions 1 to 99 that come within 250 ms of
    // the last pass are dropped, but 100 always passes.
    if (position < ProgressBar1->maximum() && SinceEvents.isValid() && SinceEvents.elapsed() < EventIntervalMs)
        return;
    ProgressBar1->setValue(position);
    LetEventsThrough();
}

void TProcessForm::LetEventsThrough()
{
    QCoreApplication::processEvents();
    SinceEvents.start();
}

void TProcessForm::End() { hide(); }

} // namespace manager
