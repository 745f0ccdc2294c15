#include "SingleInstance.h"
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

TSingleInstance::TSingleInstance(const QString &lockName) : TSingleInstance(RuntimeFolder(), lockName) {}

TSingleInstance::TSingleInstance(const QString &folder, const QString &lockName)
    : FilePath(QDir(folder).filePath(lockName)), Lock(FilePath)
{
    // A lock left by a copy that died is taken over; a live one is never waited for.
    Lock.setStaleLockTime(0);
    Lock.tryLock(0);
}

uint TSingleInstance::HolderUid() const { return QFileInfo(FilePath).ownerId(); }

QString TSingleInstance::LockFailure() const
{
    return Lock.error() == QLockFile::PermissionError ? QStringLiteral("没有权限") : QStringLiteral("未知错误");
}
