#pragma once
// The nightly statistics job: once a night, from 03:30 on, the web program walks the months since
// January 2014 and writes their statistics files (MonthStat.h). The job remembers the date of its
// last run in Stat/LastRun.txt, so that a late timer tick, or a program that was not serving at
// 03:30, still gets that night's run, and no night runs twice. The walk runs on a thread of its own,
// so that control messages, sessions and pages are served meanwhile; a stop ends it without saving
// the month it was building.

#include "MonthStat.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class QThread;
class TWebState;

class TMonthStatJob : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<QDateTime()>; // called on the job's thread too
    static constexpr int TickMs = 60 * 1000;
    static const QTime RunTime; // 03:30

    // Reads the date of the last run; without one, the first night after the program's first start
    // is the first to run.
    explicit TMonthStatJob(TWebState &state, TClock clock = {}, QObject *parent = nullptr);
    ~TMonthStatJob() override;

    // From RunTime on, on a day after lastRun.
    static bool RunDue(const QDateTime &now, const QDate &lastRun);
    static QString LastRunFileName();

    // The timer's handler: starts the walk when it is due, none is running and the site is serving.
    void Tick();
    // Ends a walk in progress without saving the month being built; the night then counts as not run.
    void Stop();
    bool IsRunning() const { return Worker != nullptr; }
    QDate LastRun() const { return LastRunDate; }

signals:
    void RunFinished(bool stopped);

private:
    void Finish();
    void SaveLastRun();

    TWebState &State;
    TClock Clock;
    QTimer Timer;
    QThread *Worker = nullptr;
    std::atomic<bool> StopRequested{false};
    QDate RunDay;
    TResult<TStatWalk> Result{TStatWalk()}; // written by the worker, read after it ended
    QDate LastRunDate;
};
