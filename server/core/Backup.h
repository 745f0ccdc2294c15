#pragma once
// Backups of the database: the file names, the schedule (monthly, weekly or daily at a set time) and
// the timer that runs the scheduled backup once per due time, however late its tick comes.

#include "RwDatabaseClass.h"
#include "SysLogWriter.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <memory>

struct TServerSettings;

struct TBackupSchedule {
    int Period = 1; // 1 monthly, 2 weekly, any other value daily
    int Day = 1;    // day of the month
    int Week = 1;   // 1 Monday .. 7 Sunday
    int Hour = 5;
    int Minute = 30;

    static TBackupSchedule FromSettings(const TServerSettings &settings);
    // The first due time strictly after `after`; invalid when the schedule never comes due (an hour
    // or minute out of range, a day of the month above 31).
    QDateTime NextDueTime(const QDateTime &after) const;
};

// folder + "KRVData" + time as yyyyMMddHHmmss + ".dat"; an empty folder stands for AppHome().
QString BackupFileName(const QString &folder, const QDateTime &time);

// Writes the backup, creating its folder first when missing. False with error when it failed.
bool RunBackup(TRWDatabaseClass &database, const QString &fileName, QString *error = nullptr);

// One backup written on a worker thread over a connection of its own, so that the main thread keeps
// answering terminals and clients however long the copy takes. Finished comes on the owner's thread;
// the destructor waits for a copy still being written.
class TBackupRun : public QObject {
    Q_OBJECT
public:
    TBackupRun(const TDatabaseSettings &settings, const QString &fileName, QObject *parent = nullptr);
    ~TBackupRun() override;
    void Start();
    QString FileName() const { return File; }

signals:
    void Finished(bool ok, const QString &error);

private:
    const QString File;
    std::unique_ptr<QThread> Worker;
    // Written by the worker, read after it finished.
    bool Ok = false;
    QString Error;
};

// "<file>（<reason>）" for the message of a failed backup.
QString BackupFailureText(const QString &fileName, const QString &error);

// Runs the scheduled backup and writes its success or failure (with the file and the reason) to SysLog,
// through the system log's writer: the main thread does not wait for the database.
class TBackupScheduler : public QObject {
    Q_OBJECT
public:
    // database: the settings of the backup's own connection.
    TBackupScheduler(TRWDatabaseClass &database, TSysLogWriter &sysLog, QObject *parent = nullptr);

    // Takes the schedule; switches the timer on exactly when enabled. When the schedule was off, due
    // times up to `since` do not count.
    void Configure(bool enabled, const TBackupSchedule &schedule, const QString &folder,
                   const QDateTime &since = QDateTime::currentDateTime());
    bool Enabled() const { return Timer.isActive(); }
    // One tick: starts the backup when a due time has come since the previous tick. True when it started.
    bool Check(const QDateTime &now);

signals:
    void BackupFinished(bool ok, const QString &fileName, const QString &error);

private:
    TRWDatabaseClass &Database;
    TSysLogWriter &SysLog;
    QTimer Timer;
    TBackupSchedule Schedule;
    QString Folder;
    QDateTime LastCheck;
};
