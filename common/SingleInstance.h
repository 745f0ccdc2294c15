#pragma once
// Each program runs once per user: a lock file in the user's runtime folder. The server also refuses
// to run while another user runs it.

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// Holds the lock file lockName (e.g. "RunOnlyOneKRVServer.lock") in RuntimeFolder() while it lives.
class TSingleInstance {
public:
    explicit TSingleInstance(const QString &lockName);
    ~TSingleInstance();
    // False when another copy of this user holds the lock.
    bool Acquired() const { return Lock.isLocked(); }

    // The copy holding the lock: show runs whenever a later copy asks for it (in the event loop).
    // False, with the reason, when the request channel cannot be opened.
    [[nodiscard]] bool ShowWhenAsked(std::function<void()> show, QString &error);
    // A later copy: asks the copy holding the lock to show itself; false when it cannot be reached.
    [[nodiscard]] bool AskRunningCopyToShow() const;

private:
    QString ChannelName() const;

    const QString LockName;
    QLockFile Lock;
    std::unique_ptr<QLocalServer> ShowRequests;
};

// True when procRoot (normally /proc) lists a process named programName whose real user id is not
// ownUid.
bool OtherUserRunsProgram(const QString &programName, uint ownUid, const QString &procRoot = QStringLiteral("/proc"));
