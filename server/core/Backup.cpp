/*
 * Runs database backups, by hand or on a schedule. TBackupSchedule turns the settings into the
 * next due time. TBackupScheduler checks once a minute and starts a TBackupRun when a due time
 * fell between its previous check and now. The run opens its own connection on a worker thread and
 * writes a timestamped file through RunBackup. It then emits Finished, and the scheduler logs the
 * outcome, re-emits it and deletes the run.
 */
#include "Backup.h"
#include "AppPaths.h"
#include "RwDatabaseClass.h"
#include "ServerSettings.h"

#include <QDir>
#include <QFileInfo>

TBackupSchedule TBackupSchedule::FromSettings(const TServerSettings &s)
{
    return {s.BackupPeriod, s.BackupDay, s.BackupWeek, s.BackupHour, s.BackupMinute};
}

QDateTime TBackupSchedule::NextDueTime(const QDateTime &after) const
{
    // An invalid time yields an invalid QDateTime, which Check treats as never due.
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59)
        return {};
    const QTime time(Hour, Minute);
    // A monthly day 31 comes at most 12 months on; no schedule needs a longer search.
    for (QDate day = after.date(); day <= after.date().addDays(400); day = day.addDays(1)) {
        // Period 1 matches the day of the month, 2 the day of the week, and any other value every
        // day. A Day of 31 is never matched in shorter months, so those months are passed over.
        const bool dayMatches = Period == 1 ? day.day() == Day : Period == 2 ? day.dayOfWeek() == Week : true;
        const QDateTime due(day, time);
        // The due time must be strictly later than after. Example: after 02:00:30 with a daily
        // 02:00 gives the next day's 02:00.
        if (dayMatches && due > after)
            return due;
    }
    return {};
}

QString BackupFileName(const QString &folder, const QDateTime &time)
{
    const QString base =
        QStringLiteral("KRVData") + time.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".dat");
    // An empty folder puts backups in the application home.
    return QDir(folder.isEmpty() ? AppHome() : folder).filePath(base);
}

bool RunBackup(TRWDatabaseClass &database, const QString &fileName, QString *error)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (database.BackupDatabase(fileName))
        return true;
    if (error)
        *error = database.LastError();
    return false;
}

TBackupRun::TBackupRun(const TDatabaseSettings &settings, const QString &fileName, QObject *parent)
    : QObject(parent), File(fileName)
{
    // The worker connects separately from the same settings; it writes Ok and Error, which are
    // read only once the thread has finished.
    Worker.reset(QThread::create([this, settings] {
        TRWDatabaseClass database;
        if (database.Connect(settings))
            Ok = RunBackup(database, File, &Error);
        else
            Error = database.LastError();
    }));
    // The run object is the context, so Finished is emitted in its thread after the worker ends.
    connect(Worker.get(), &QThread::finished, this, [this] { emit Finished(Ok, Error); });
}

// Waiting keeps the worker, which captures this, from outliving the object.
TBackupRun::~TBackupRun() { Worker->wait(); }

void TBackupRun::Start() { Worker->start(); }

QString BackupFailureText(const QString &fileName, const QString &error)
{
    return QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(fileName), SystemReasonText(error));
}

TBackupScheduler::TBackupScheduler(TRWDatabaseClass &database, TSysLogWriter &sysLog, QObject *parent)
    : QObject(parent), Database(database), SysLog(sysLog)
{
    Timer.setInterval(60000);
    connect(&Timer, &QTimer::timeout, this, [this] { Check(QDateTime::currentDateTime()); });
}

void TBackupScheduler::Configure(bool enabled, const TBackupSchedule &schedule, const QString &folder,
                                 const QDateTime &since)
{
    Schedule = schedule;
    Folder = folder;
    if (!enabled) {
        Timer.stop();
        return;
    }
    if (!Timer.isActive()) {
        // since is taken only when the timer was stopped, so reconfiguring a running scheduler
        // keeps its last check.
        LastCheck = since;
        Timer.start();
    }
}

bool TBackupScheduler::Check(const QDateTime &now)
{
    // Example: checks at 01:59:40 and 02:00:40 with a daily 02:00. The second check finds 02:00
    // not later than now and starts one backup. LastCheck then moves past 02:00, so that backup
    // does not run again.
    const QDateTime due = Schedule.NextDueTime(LastCheck);
    LastCheck = now;
    if (!due.isValid() || due > now)
        return false;
    // The scheduler is the Qt parent until deleteLater runs after Finished.
    auto *run = new TBackupRun(Database.Settings(), BackupFileName(Folder, now), this);
    connect(run, &TBackupRun::Finished, this, [this, run](bool ok, const QString &error) {
        SysLog.Write(ok ? QStringLiteral("自动备份数据库成功：") + QDir::toNativeSeparators(run->FileName())
                        : QStringLiteral("自动备份数据库失败：") + BackupFailureText(run->FileName(), error));
        emit BackupFinished(ok, run->FileName(), error);
        run->deleteLater();
    });
    run->Start();
    return true;
}
