#pragma once
// Backups of the database: the file names, the schedule (monthly, weekly or daily at a set time) and
// the timer that runs the scheduled backup once per due time, however late its tick comes.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class TRWDatabaseClass;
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

// Runs the scheduled backup and writes its success or failure to SysLog.
class TBackupScheduler : public QObject {
    Q_OBJECT
public:
    explicit TBackupScheduler(TRWDatabaseClass &database, QObject *parent = nullptr);

    // Takes the schedule; switches the timer on exactly when enabled. When the schedule was off, due
    // times up to `since` do not count.
    void Configure(bool enabled, const TBackupSchedule &schedule, const QString &folder,
                   const QDateTime &since = QDateTime::currentDateTime());
    bool Enabled() const { return Timer.isActive(); }
    // One tick: runs the backup when a due time has come since the previous tick. True when it ran.
    bool Check(const QDateTime &now);

signals:
    void BackupFinished(bool ok, const QString &fileName);

private:
    TRWDatabaseClass &Database;
    QTimer Timer;
    TBackupSchedule Schedule;
    QString Folder;
    QDateTime LastCheck;
};
