#pragma once
// Each program runs once per user: a lock file in the user's runtime folder. The server runs once per
// installation: its lock file lies in the data folder itself, so that every path to the folder (a
// symbolic link, another KRV_RUNTIME_DIR) and every user finds the same lock.

#include <QLockFile>
#include <QString>

// Holds the lock file lockName (e.g. "RunOnlyOneKRVServer.lock") while it lives.
class TSingleInstance {
public:
    // The lock file in RuntimeFolder().
    explicit TSingleInstance(const QString &lockName);
    // The lock file in folder.
    TSingleInstance(const QString &folder, const QString &lockName);
    bool Acquired() const { return Lock.isLocked(); }
    // Not acquired because another copy holds the lock (else the lock file could not be made).
    bool HeldByAnotherCopy() const { return Lock.error() == QLockFile::LockFailedError; }
    // Why the lock file could not be made, when no copy holds it.
    QString LockFailure() const;
    // The user id of the copy that holds the lock (the lock file's owner).
    uint HolderUid() const;
    QString FileName() const { return FilePath; }

private:
    QString FilePath;
    QLockFile Lock;
};
