/*
 * Runs WalkStatMonths at most once a day on a worker thread, driven by a one-minute QTimer on the
 * job's own thread. Tick starts the walk when RunDue holds. Finish is reached through the thread's
 * finished signal; it logs the failed months and records the day in LastRun.txt unless the walk
 * was stopped.
 */
#include "MonthStatJob.h"
#include "ProgramLog.h"
#include "WebState.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>

const QTime TMonthStatJob::RunTime{3, 30};

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

void Report(const QString &text) { LogLine(text); }

} // namespace

TMonthStatJob::TMonthStatJob(TWebState &state, TClock clock, QObject *parent)
    : QObject(parent), State(state),
      Clock(clock ? std::move(clock) : TClock([] { return QDateTime::currentDateTime(); }))
{
    QFile file(LastRunFileName());
    if (file.open(QIODevice::ReadOnly))
        LastRunDate = QDate::fromString(QString::fromUtf8(file.readAll()).trimmed(), DateFormat);
    if (!LastRunDate.isValid()) {
        const QDateTime now = Clock();
        // Without a saved date, a start at 02:00 sets yesterday, so the run at 03:30 today goes
        // ahead. A start at 10:00 sets today, so the first run is at 03:30 tomorrow.
        LastRunDate = now.time() < RunTime ? now.date().addDays(-1) : now.date();
        SaveLastRun();
    }
    Timer.setInterval(TickMs);
    connect(&Timer, &QTimer::timeout, this, &TMonthStatJob::Tick);
    Timer.start();
}

TMonthStatJob::~TMonthStatJob()
{
    Stop();
    if (Worker) {
        Worker->wait();
        delete Worker;
    }
}

bool TMonthStatJob::RunDue(const QDateTime &now, const QDate &lastRun)
{
    // With lastRun 5 May, this is false at 03:29 on 6 May and true at 03:30. An invalid lastRun
    // needs only the time.
    return now.time() >= RunTime && (!lastRun.isValid() || lastRun < now.date());
}

QString TMonthStatJob::LastRunFileName() { return QDir(StatFolder()).filePath(QStringLiteral("LastRun.txt")); }

void TMonthStatJob::Tick()
{
    // A non-null Worker means a walk is still running. No walk starts while the site is not
    // serving.
    if (Worker || !State.WebActive)
        return;
    const QDateTime now = Clock();
    if (!RunDue(now, LastRunDate))
        return;
    StopRequested = false;
    // Kept from the start, so a walk that ends after midnight still records the day it began.
    RunDay = now.date();
    Worker = QThread::create(
        [this, now] { Result = WalkStatMonths(State, now, Clock, [this] { return StopRequested.load(); }); });
    connect(Worker, &QThread::finished, this, &TMonthStatJob::Finish);
    Worker->start();
}

void TMonthStatJob::Stop() { StopRequested = true; }

void TMonthStatJob::Finish()
{
    Worker->wait();
    delete Worker;
    Worker = nullptr;
    const QStringList errors = Result ? Result->FailedMonths : QStringList{Result.Reason()};
    for (const QString &error : errors)
        Report(QStringLiteral("月统计 %1").arg(error));
    // A walk that failed, or failed on some months, still counts: those are tried again the next night.
    const bool stopped = Result && Result->Stopped;
    // Only a stopped walk leaves LastRunDate unchanged, so Tick starts it again on the next due
    // tick.
    if (!stopped) {
        LastRunDate = RunDay;
        SaveLastRun();
    }
    emit RunFinished(stopped);
}

void TMonthStatJob::SaveLastRun()
{
    QSaveFile file(LastRunFileName());
    if (!QDir().mkpath(StatFolder()) || !file.open(QIODevice::WriteOnly) ||
        file.write((LastRunDate.toString(DateFormat) + QStringLiteral("\r\n")).toUtf8()) < 0 || !file.commit())
        Report(QStringLiteral("月统计的运行日期无法保存：%1").arg(QDir::toNativeSeparators(LastRunFileName())));
}
