#pragma once
// Each program runs once per user: a lock file in the user's runtime folder. The server runs once per
// installation: its lock file lies in the data folder itself, so that every path to the folder (a
// symbolic link, another KRV_RUNTIME_DIR) and every user finds the same lock.

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// Holds the lock file lockName (e.g. "RunOnlyOneKRVServer.lock") while it lives.
class TSingleInstance {
public:
    // The lock file in RuntimeFolder().
    explicit TSingleInstance(const QString &lockName);
    // The lock file in folder.
    TSingleInstance(const QString &folder, const QString &lockName);
    ~TSingleInstance();
    bool Acquired() const { return Lock.isLocked(); }
    // Not acquired because another copy holds the lock (else the lock file could not be made).
    bool HeldByAnotherCopy() const { return Lock.error() == QLockFile::LockFailedError; }
    // Why the lock file could not be made, when no copy holds it.
    QString LockFailure() const;
    // The user id of the copy that holds the lock (the lock file's owner).
    uint HolderUid() const;
    // The process that holds the lock, as its lock file names it; 0 when it cannot be read.
    qint64 HolderPid() const;
    QString FileName() const { return FilePath; }

    // The copy holding the lock: show runs whenever a later copy asks for it (in the event loop), and
    // the later copy hears that it ran. False, with the reason, when the request channel cannot be
    // opened.
    [[nodiscard]] bool ShowWhenAsked(std::function<void()> show, QString &error);
    // A later copy: asks the copy holding the lock to show itself. A copy that does not answer within
    // two seconds (stopped, or hung) is told from one that cannot be reached at all.
    enum class TShowAnswer { Shown, NotAnswering, Unreachable };
    [[nodiscard]] TShowAnswer AskRunningCopyToShow() const;

private:
    QString ChannelName() const;

    const QString LockName;
    QString FilePath;
    QLockFile Lock;
    std::unique_ptr<QLocalServer> ShowRequests;
};
