#include "SingleInstance.h"
#include "AppPaths.h"

#include <QDir>
#include <QFile>

TSingleInstance::TSingleInstance(const QString &lockName) : Lock(QDir(RuntimeFolder()).filePath(lockName))
{
    // A lock left by a copy that died is taken over; a live one is never waited for.
    Lock.setStaleLockTime(0);
    Lock.tryLock(0);
}

bool OtherUserRunsProgram(const QString &programName, uint ownUid, const QString &procRoot)
{
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        QFile status(root.filePath(entry + QLatin1String("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // the process ended meanwhile
        QString name;
        bool otherUser = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5)).trimmed();
            else if (line.startsWith("Uid:")) {
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                otherUser = !ids.isEmpty() && ids.first().toUInt() != ownUid;
            }
        }
        if (otherUser && name == programName)
            return true;
    }
    return false;
}
